/*
 * Records the engine's view calls for tests. Each setter stores its argument in a public field,
 * bumps a counter or appends a line to requests. Each getter returns a field the test fills
 * beforehand, so one object both steers the engine's input and exposes what the engine showed.
 * Timer states and item availability live in maps keyed by enum, where a missing key reads as off.
 * The Base parameter lets the same recorder implement an interface derived from IBoardView.
 */
#pragma once
// A board view that records what the engine shows, for driving the engine without windows.

#include "engine/BoardEngine.h"

#include <map>
#include <string>
#include <vector>

// Base: IBoardView, or a view interface derived from it.
template <class Base = IBoardView>
class RecordingViewOf : public Base {
public:
    // Only items the engine has set appear here; IsAvailable treats an absent item as unavailable.
    std::map<ViewItem, bool> available;
    std::string panel[2];
    std::vector<std::string> liveAirports;
    // Counts SetLiveAirports calls, so a test can tell a list that was sent again unchanged from
    // one that was never sent.
    int liveAirportsSetCount = 0;
    // Returned by DisplayChoice. The tests use 0 for departures, 1 for arrivals and 2 for
    // automatic swapping, so the default is swapping.
    int displayChoice = 2;
    std::string userDepartureTime = "00:00";
    std::string userDep, userArr;
    std::string responseTime;
    std::map<EngineTimer, bool> timerEnabled;
    std::map<EngineTimer, int> timerInterval;
    bool boardExists = false;
    // Starts non-empty so a test can see when the engine clears the status.
    std::string boardStatus = "fclMonitorStatus";
    std::vector<std::string> boardStatusHistory;
    std::vector<bool> boardStatusPaintedNow;  // per entry of the history
    std::string boardClock;
    std::string boardAirport;
    int boardClockRepaints = 0;
    bool departuresShown = true;
    std::string boardTitle;
    int gridRefreshes = 0;
    int boardRepaints = 0;
    std::vector<std::string> errors;
    bool allowLive = true;
    std::string liveText, lookupText, lookupCode;
    // The "Monitor live" requests, in order.
    std::vector<std::string> requests;

    void SetAvailable(ViewItem c, bool a) override { available[c] = a; }
    void SetStatusPanel(int p, const std::string& t) override { panel[p] = t; }
    void SetLiveAirports(const std::vector<std::string>& items) override
    {
        liveAirports = items;
        ++liveAirportsSetCount;
    }
    int DisplayChoice() const override { return displayChoice; }
    std::string UserDepartureTime() const override { return userDepartureTime; }
    void SetUserFlightAirports(const std::string& d, const std::string& a) override
    {
        userDep = d;
        userArr = a;
    }
    void SetResponseTimeText(const std::string& t) override { responseTime = t; }
    bool LiveAirportsAllowed() const override { return allowLive; }
    std::string LiveAirportChoiceText() const override { return liveText; }
    std::string TableAirportChoiceText() const override { return lookupText; }
    std::string TableAirportChoiceCode() const override { return lookupCode; }
    void HideMainWindow() override { requests.push_back("hide main window"); }
    // Both enables the timer and logs the call; only the scan timer gets its own request text, and
    // every other timer shares one text.
    void RestartTimer(EngineTimer t) override
    {
        timerEnabled[t] = true;
        requests.push_back(t == EngineTimer::ScanTimer ? "restart scan timer" : "restart other timer");
    }
    void CreateBoardWindow(const std::string& airportName) override
    {
        boardExists = true;
        requests.push_back("board window for " + airportName);
    }
    void ShowAirportPicture(const std::string& flagPath, const std::string& icao) override
    {
        requests.push_back("picture " + flagPath + " " + icao);
    }
    void BringUpBoardWindow() override { requests.push_back("bring up board"); }
    void ApplyBoardStaysOnTop() override { requests.push_back("on top as set"); }
    void SetTimerEnabled(EngineTimer t, bool e) override { timerEnabled[t] = e; }
    // A timer never set reads as disabled, the same rule IsAvailable uses for items.
    bool TimerEnabled(EngineTimer t) const override
    {
        auto it = timerEnabled.find(t);
        return it != timerEnabled.end() && it->second;
    }
    void SetTimerInterval(EngineTimer t, int ms) override { timerInterval[t] = ms; }
    bool BoardExists() const override { return boardExists; }
    // Keeps the latest text and the full history, with the repaint flag stored at the same index
    // as its text.
    void SetBoardStatus(const std::string& t, bool repaintNow) override
    {
        boardStatus = t;
        boardStatusHistory.push_back(t);
        boardStatusPaintedNow.push_back(repaintNow);
    }
    void SetBoardClock(const std::string& t) override { boardClock = t; }
    void SetBoardAirport(const std::string& t) override { boardAirport = t; }
    void RepaintBoardClock() override { ++boardClockRepaints; }
    void ShowBoard(bool departures) override
    {
        departuresShown = departures;
        boardTitle = departures ? "DEPARTURES" : "ARRIVALS";
    }
    void RefreshGrids() override { ++gridRefreshes; }
    void RepaintBoard() override { ++boardRepaints; }
    void ShowError(const std::string& m) override { errors.push_back(m); }

    bool IsAvailable(ViewItem c) const
    {
        auto it = available.find(c);
        return it != available.end() && it->second;
    }
};

using RecordingView = RecordingViewOf<>;
