#pragma once
// The board engine: the scan, the clock, the link and the user's commands, done on the
// shared state and the data module. What the windows must show is reported through
// IBoardView, which the main window implements (tests record it).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/FlightNumberGuess.h"
#include "core/MainState.h"
#include "simlink/TrafficFiles.h"

class TDataModule;
class TClientDataSet;

// What the user can use or see on the main window, as the engine asks for it; the main
// window maps each to its widget.
enum class ViewItem {
    MonitorLive,          // the "Monitor live" action
    RefreshLiveAirports,  // the live-airport refresh action
    TableAirportChoice,   // the airport choice from the airport table
    LiveAirportChoice,    // the airport choice from the live airports
    Connect,              // the "Connect..." action
    UserFlight,           // the user's flight and its on/off switch
    DisplayChoice,        // the choice of the board shown
};

enum class EngineTimer { ClockTimer, ScanTimer, SwapTimer };

class IBoardView {
public:
    virtual ~IBoardView() = default;

    // --- main window ---
    // The item can be used (true) or is greyed out (false).
    virtual void SetAvailable(ViewItem item, bool available) = 0;
    // Panel 0: link state; panel 1: work in progress.
    virtual void SetStatusPanel(int panel, const std::string& text) = 0;
    // Replaces the live airport choice's items; shows item 0 when there is one,
    // without choosing it as the board airport (that stays as chosen).
    virtual void SetLiveAirports(const std::vector<std::string>& items) = 0;
    // Selected item of the display choice: 0 "Departure", 1 "Arrival", 2 "Auto".
    virtual int DisplayChoice() const = 0;
    // The user flight's departure time edit, local time, as "hh:mm".
    virtual std::string UserDepartureTime() const = 0;
    virtual void SetUserFlightAirports(const std::string& dep, const std::string& arr) = 0;
    virtual void SetResponseTimeText(const std::string& text) = 0;
    // The board airport's choices: from the live airports when allowed, else from the
    // airport table (its name and code).
    virtual bool LiveAirportsAllowed() const = 0;
    virtual std::string LiveAirportChoiceText() const = 0;
    virtual std::string TableAirportChoiceText() const = 0;
    virtual std::string TableAirportChoiceCode() const = 0;
    // The main window goes to the notification area (minimised where there is none).
    virtual void HideMainWindow() = 0;

    // --- timers ---
    virtual void SetTimerEnabled(EngineTimer timer, bool enabled) = 0;
    virtual bool TimerEnabled(EngineTimer timer) const = 0;
    virtual void SetTimerInterval(EngineTimer timer, int milliseconds) = 0;
    // Starts the timer, or starts its interval again when it runs.
    virtual void RestartTimer(EngineTimer timer) = 0;

    // --- board window (calls below are made only when BoardExists()) ---
    virtual bool BoardExists() const = 0;
    // Makes the board window, showing the airport's name and the departures.
    virtual void CreateBoardWindow(const std::string& airportName) = 0;
    // The airport's picture from the flag folder, none when it has none.
    virtual void ShowAirportPicture(const std::string& flagPath, const std::string& icao) = 0;
    // Shown, in front and painted at once.
    virtual void BringUpBoardWindow() = 0;
    // On top of other windows or not, as the settings say.
    virtual void ApplyBoardStaysOnTop() = 0;
    // Status line; repaintNow paints it at once (the scan is about to hold the thread).
    virtual void SetBoardStatus(const std::string& text, bool repaintNow) = 0;
    virtual void SetBoardClock(const std::string& text) = 0;
    virtual void SetBoardAirport(const std::string& text) = 0;
    virtual void RepaintBoardClock() = 0;
    // Title "DEPARTURES"/"ARRIVALS" and which grid is visible.
    virtual void ShowBoard(bool departures) = 0;
    // Fully refreshes the arrivals grid, then the departures grid, from their datasets.
    virtual void RefreshGrids() = 0;
    virtual void RepaintBoard() = 0;

    // --- the program's one error box ---
    virtual void ShowError(const std::string& message) = 0;
};

class IBoardThresholds;

// Runs a modal window (a table editor) with the scan and swap timers stopped, so no scan
// works on the tables being edited; afterwards each runs again only if it ran before, also
// when the modal window throws. The clock keeps running.
void RunWithScanPaused(IBoardView& view, const std::function<void()>& modal);

// The look-ups of the scan: the tables' for every reply and row, and the two a parked
// departure costs. The engine uses the data module and the traffic reader; the benchmark
// swaps in a plain reference.
struct TBoardLookups {
    // Airport name of an ICAO code (the code when none) and airline code of an airline.
    std::function<std::string(const std::string& icao)> AirportDescription;
    std::function<std::string(const std::string& airline)> AirlineIATA;
    // Traffic file of an aircraft title; "" when none.
    std::function<std::string(const std::string& title)> AircraftTrafficFile;
    // Flight-plan search of a traffic file (only FlightNo is read).
    std::function<TrafficLegInfo(const std::string& fileName, float refWeekHours, const std::string& dep,
                                 const std::string& arr, uint8_t dayOfWeek)>
        FlightPlanSearch;
};

// A live airport choice's text as the airport list makes it, "ICAO-Name": the
// first 4 characters are the code (fewer when shorter), the 6th on the name.
struct TAirportChoice {
    std::string icao;
    std::string name;
};
TAirportChoice ParseAirportChoice(const std::string& text);

// The work of the user's commands and the timers. Every public operation runs on the
// user-interface thread, never throws, and shows a failure in the view's error box after
// giving back the lock and the dataset controls.
class TBoardEngine {
public:
    TBoardEngine(MainState& state, TDataModule& dm, IBoardView& view, const IBoardThresholds& thresholds);

    // --- scan ---
    void RunScan();
    // True when the simulation does not run or the link failed; then connected tells
    // whether the link answered.
    bool CheckSimFrozen(bool& connected);
    void AddDeparture(const std::string& airline, const std::string& flight, const std::string& airport,
                      const std::string& time, const std::string& remarks, const std::string& model,
                      const std::string& slot);
    void AddArrival(const std::string& airline, const std::string& flight, const std::string& airport,
                    const std::string& time, const std::string& remarks, const std::string& model,
                    const std::string& slot);

    // "Monitor live": the board window for the chosen airport, made once and brought up,
    // the main window out of the way, one clock update and one scan, then the timers.
    // Errors reach the caller.
    void MonitorLive();

    // The airport table's rows changed under the table airport choice (an edit, a reload):
    // oldCode was the chosen row's code, now is that row as it is now, nullopt when it is
    // gone. A board showing that airport follows the row, or shows none once it is gone.
    void FollowTableAirport(const std::string& oldCode, const std::optional<TAirportChoice>& now);

    // --- user flight: on or off as the user just switched it ---
    void SetUserFlightEnabled(bool enabled);

    // --- clock, link and timers ---
    void UpdateClock();
    void Reconnect();
    // Minutes between scans (1 to 4) and between board swaps (2 to 6); other values
    // leave the interval as it is.
    void SetScanInterval(int minutes);
    void SetSwapInterval(int minutes);
    void SwapBoards();
    // Shows the board of the view's display choice, or swaps the boards for "Auto".
    void ApplyDisplayChoice();
    void MeasureResponseTime();
    void RefreshLiveAirports();
    // Start-up's questions once the link is open: data definitions, the user's flight
    // plan, the live airports. Takes no lock; errors reach the caller.
    void StartupAskSimulator();

    // --- seams for tests and the benchmark ---
    TBoardLookups Lookups;
    SecondsClock GuessClock = SystemSeconds;  // seeds the flight-number guess
    // Short month name of the regional settings (month 1 is January).
    std::function<std::string(int month)> MonthShortName;

    // Path of the flight plan read by the last successful load ("" before any).
    const std::string& LoadedPlanPath() const { return planPath_; }

    static constexpr int kClockIntervalMs = 60000;
    static constexpr int kClockWaitIntervalMs = 20000;

private:
    void Guarded(const std::function<void()>& work);

    void ScanTick();
    void ClockTick();
    void RebuildBoards();
    void DepartureRow(TAIAircraft& rec);
    void ArrivalRow(TAIAircraft& rec);
    void AppendRow(TClientDataSet& ds, const char* logText, const std::string& airline, const std::string& flight,
                   const std::string& airport, const std::string& time, const std::string& remarks,
                   const std::string& model, const std::string& slot);
    void StatusText(const std::string& text);  // board status line, else panel 0
    void Log(const std::string& text);
    void Log(const char* text);  // the scan logs fixed texts for every row
    void RunAirList(int32_t& result);

    // user flight
    void UserCarryOver();
    void UserRows();
    std::string ReadDepartureGate(const std::string& path, bool& found);

    MainState& st_;
    TDataModule& dm_;
    IBoardView& view_;
    const IBoardThresholds& thresholds_;
    std::string planPath_;
};
