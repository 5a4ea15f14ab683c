#pragma once
// The settings file beside the executable: its keys, defaults and value rules as the main
// window shows them, read at start-up and written back at every close.

#include <QString>

#include <cstdint>
#include <string>

#include "core/MainState.h"

// Wait after each simulator request when the settings file has none: a real simulator
// answers on its frame loop, two frames at 20 frames per second.
inline constexpr int32_t kDefaultExtraDelayMs = 100;

// What the main window shows and holds for the settings; texts are the edits' texts.
struct TSettingsValues {
    std::string RefreshTime = "2";                  // minutes between scans, one digit, 1 to 4
    std::string MonitorTime = "4";                  // minutes between board swaps, one digit, 2 to 6
    std::string FSPath;                             // only read; a local file name
    bool AllowRTAirport = true;                     // board airport chosen from the live airports
    std::string BoardingNational = "25";            // minutes of boarding, national, 0 to 60
    std::string BoardingInter = "45";               // minutes of boarding, international, 0 to 60
    std::string LandTolerance = "2";                // minutes of landing tolerance, 0 to 5
    QString FontName = QStringLiteral("MS Serif");  // as read: a UTF-16 file may name any font
    int32_t FontSize = 8;
    TFontStyles FontStyle = 0;
    std::string BackColor = "clHotLight";  // name of the selected colour, empty: none selected
    std::string ForeColor = "clYellow";
    bool EnableAOT = true;                      // board window stays on top
    int32_t ExtraDelay = kDefaultExtraDelayMs;  // written back
    bool Debug = false;                         // only read
    bool ActiveGA = false;                      // only read
    bool ActiveCargo = false;                   // only read
};

// The executable's full path with its extension replaced by ".ini".
std::string SettingsFilePath(const std::string& exePath);

// Reads every key in the file's order; a missing file, section or key, or a value that
// breaks the rules, gives the default. Numbers outside a control's range are brought
// into it, since the edit cannot show them.
// readError, when given, gets why a file that is there could not be read (empty otherwise).
TSettingsValues ReadSettings(const std::string& iniPath, std::string* readError = nullptr);

// The values that live in the shared state rather than in a control.
void ApplySettingsToState(MainState& state, const TSettingsValues& values);

// Writes the 12 keys the main window shows, plus "ExtraDelay", keeping all other keys and
// sections, in one save. Throws EConvertError when an interval edit shows no number and
// EIniFileException ("Unable to write to %s") when the file cannot be written; the file then
// stays as it was.
void WriteSettings(const std::string& iniPath, const TSettingsValues& values);

// Font style names: the first of "fsBold", "fsItalic", "fsUnderline", "fsStrikeOut" that
// equals the text (letter case respected); the first style held, or empty, when writing.
TFontStyles FontStyleFromName(const std::string& name);
std::string FontStyleName(TFontStyles styles);

// Colour names as the colour choices hold them: a name the list does not hold selects no
// colour (empty); no colour selected is written as "clNullColor".
std::string SelectableColorName(const std::string& stored);
std::string StoredColorName(const std::string& selected);
