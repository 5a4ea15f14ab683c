#pragma once
// The state the whole program shares: the main window's members and the
// program-wide variables. The engine and the windows receive it by reference.

#include <QString>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/DebugLog.h"
#include "core/AIAircraft.h"

// Font style set of the board font.
enum FontStyleBits : uint8_t {
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8,
};
using TFontStyles = uint8_t;

struct MainState {
    MainState() = default;
    MainState(const MainState&) = delete;
    MainState& operator=(const MainState&) = delete;

    // --- main window members, in declaration order ---
    std::string AppPath;      // executable's folder, trailing separator
    std::string FlagPath;     // AppPath + "flag", no trailing separator
    std::string FSPath;       // simulator folder, trailing separator; a local file name
    std::string TrafficPath;  // FSPath + "scenery\World\scenery\"
    bool Debug = false;
    bool SimConnected = false;
    bool DeparturesShown = false;
    bool ActiveGA = false;
    bool UserFlightEnabled = false;
    bool UserFlightAvailable = false;
    bool ActiveCargo = false;
    int32_t UtcOffsetHours = 0;
    std::string AirportName;
    QString BoardFontName;  // a font name, not a simulator text: kept as the settings file holds it
    std::string FSDateText;
    std::string UserETDText;
    int32_t BoardFontSize = 0;
    int32_t ExtraDelay = 0;  // milliseconds after each simulator request
    int32_t UserState = 0;
    int32_t UserETASecs = 0;
    std::vector<std::string> AirportList;  // live airports: "ICAO-Description"
    TFontStyles BoardFontStyle = 0;
    std::recursive_mutex hMutex;  // re-entrant: the frozen check takes it again inside the ticks

    // Selected colours of the board colour choosers (0xRRGGBB): background and text.
    uint32_t BoardBackColor = 0;
    uint32_t BoardFrontColor = 0;

    // --- program-wide variables ---
    HANDLE hSimConnect = nullptr;
    TAIAircraftList AIAircraftList;
    // Records of an earlier scan, filled again by the next instead of made anew.
    TAIAircraftList SpareAircraft;
    DebugLog LogFile;
    std::string LogLine;  // text of the last entry made by the main window's code
    int32_t ZuluSecs = 0;
    int32_t FSDayOfWeek = 0;  // simulator local day of week, 0 = Sunday
    std::string SelectedIcao;
    std::string UserETAText;
    int32_t UserWPCount = 0;
    std::string UserGate;
    std::string UserAirline;
    std::string UserModel;
    std::string UserDepAirport;
    std::string UserArrAirport;
};

// Writes an entry when Debug is set; entries made before the log exists are lost.
void WriteLogEntry(MainState& state, const std::string& text);

// The main window's writers: the text goes through LogLine, kept also when Debug is off.
void MainLogLine(MainState& state, const std::string& text);
// The same for a fixed text: no string is made for it on the way.
void MainLogLine(MainState& state, const char* text);
