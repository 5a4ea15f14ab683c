#pragma once
// The board engine: the work of the main window's tick and command handlers,
// done on the shared state and the data module. What the windows must show is
// reported through IBoardView, which the main window implements (tests record it).

#include <string>
#include <vector>

#include "app/MainState.h"

class TDMTarv2;
class TClientDataSet;

// Main-window controls that the engine switches.
enum class MainControl {
    btnInfoTraffic,    // "Monitor live"
    btnRTAirports,     // live-airport refresh
    dbl_ListAirports,  // airport-table choice
    cb_ListAirports,   // live airport choice
    btnReconnect,      // "Connect..."
    gbUserFlight,      // user-flight group
    rgMonitorDisplay,  // display choice
};

enum class EngineTimer { abfTFSTime, abfTMonitorScan, abfTMonitorSwap };

class IBoardView {
public:
    virtual ~IBoardView() = default;

    // --- main window ---
    virtual void SetControlEnabled(MainControl control, bool enabled) = 0;
    // Panel 0: link state; panel 1: work in progress.
    virtual void SetStatusPanel(int panel, const std::string& text) = 0;
    // Replaces the live airport choice's items; shows item 0 when there is one,
    // without running the choice's handlers (the board airport stays as chosen).
    virtual void SetLiveAirports(const std::vector<std::string>& items) = 0;
    // Selected item of the display choice: 0 "Departure", 1 "Arrival", 2 "Auto".
    virtual int DisplayChoice() const = 0;
    // The user flight's departure time edit, local time, as "hh:mm".
    virtual std::string UserDepartureTime() const = 0;
    virtual void SetUserFlightAirports(const std::string& dep, const std::string& arr) = 0;
    virtual void SetResponseTimeText(const std::string& text) = 0;

    // --- timers ---
    virtual void SetTimerEnabled(EngineTimer timer, bool enabled) = 0;
    virtual bool TimerEnabled(EngineTimer timer) const = 0;
    virtual void SetTimerInterval(EngineTimer timer, int milliseconds) = 0;

    // --- board window (calls below are made only when BoardExists()) ---
    virtual bool BoardExists() const = 0;
    // Status line; repaintNow paints it at once (the scan is about to hold the thread).
    virtual void SetBoardStatus(const std::string& text, bool repaintNow) = 0;
    virtual void SetBoardClock(const std::string& text) = 0;
    virtual void RepaintBoardClock() = 0;
    // Title "DEPARTURES"/"ARRIVALS" and which grid is visible.
    virtual void ShowBoard(bool departures) = 0;
    // Fully refreshes the arrivals grid, then the departures grid, from their datasets.
    virtual void RefreshGrids() = 0;
    virtual void RepaintBoard() = 0;

    // --- the program's one error box ---
    virtual void ShowError(const std::string& message) = 0;
};
