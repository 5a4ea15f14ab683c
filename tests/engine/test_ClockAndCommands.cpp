// The clock tick, "Connect...", the live-airport refresh, the intervals, the swap
// tick, the display choice and the response-time check.
#include "tests/engine/EngineFixture.h"

using namespace enginetest;

namespace {

// Starts every test with the simulator on Sunday 14 Feb 2010, 06:45 UTC and 07:45 local, so the
// first tick has a known date to show.
class Clock : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        SimClock(-3600, H(6, 45), H(7, 45), 0, 14, 2, 2010);
    }

    // Gives -1 when the engine never set the clock interval, which tells "not set" apart from any
    // real interval.
    int ClockInterval() const
    {
        auto it = view.timerInterval.find(EngineTimer::ClockTimer);
        return it == view.timerInterval.end() ? -1 : it->second;
    }
};

TEST_F(Clock, ShowsTheSimulatorsLocalDateAndOffset)
{
    // The offset is in seconds with the opposite sign to the hours shown: -3600 shows +1. Half
    // hours are truncated toward zero, so -19800 (5.5 h) shows +5 and 12600 shows -3.
    struct Case {
        int64_t zoneOffset;
        int32_t hours;
        std::string clock;
    } cases[] = {
        {-3600, 1, "Sun 14 Feb 2010 07:45 +1 UTC"},
        {0, 0, "Sun 14 Feb 2010 07:45 +0 UTC"},
        {10800, -3, "Sun 14 Feb 2010 07:45 -3 UTC"},
        {-19800, 5, "Sun 14 Feb 2010 07:45 +5 UTC"},  // half hours are dropped
        {12600, -3, "Sun 14 Feb 2010 07:45 -3 UTC"},
    };
    view.boardExists = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        SimClock(c.zoneOffset, H(6, 45), H(7, 45), 0, 14, 2, 2010);
        // Preset so each tick is seen clearing the status.
        view.boardStatus = "old status";
        engine->UpdateClock();
        EXPECT_EQ(view.boardClock, c.clock);
        EXPECT_EQ(st.UtcOffsetHours, c.hours);
        EXPECT_EQ(st.FSDateText, "14 Feb 2010");
        EXPECT_EQ(st.ZuluSecs, H(6, 45));
        EXPECT_EQ(st.FSDayOfWeek, 0);
        EXPECT_EQ(view.boardStatus, "");
        // A running simulator gets the 60-second tick; the frozen and lost cases below drop to 20
        // seconds.
        EXPECT_EQ(ClockInterval(), 60000);
        EXPECT_TRUE(st.SimConnected);
        EXPECT_FALSE(view.IsAvailable(ViewItem::Connect));
        EXPECT_TRUE(view.IsAvailable(ViewItem::RefreshLiveAirports));
        EXPECT_TRUE(view.IsAvailable(ViewItem::MonitorLive));
    }
    // At least one clock repaint per tick, for the five ticks above.
    EXPECT_GE(view.boardClockRepaints, 5);
}

TEST_F(Clock, WithoutBoardWindowOnlyTheMainWindowChanges)
{
    // Without a board window the tick still stores the date and sets the interval, but writes no
    // board clock, status or repaint.
    engine->UpdateClock();
    EXPECT_EQ(view.boardClock, "");
    EXPECT_EQ(view.boardStatusHistory.size(), 0u);
    EXPECT_EQ(view.boardClockRepaints, 0);
    EXPECT_EQ(ClockInterval(), 60000);
    EXPECT_EQ(st.FSDateText, "14 Feb 2010");

    // The scripted simulator then reports Sim state 0, which these tests treat as frozen and 1 as
    // running.
    sim->systemStates["Sim"].integer = 0;
    engine->UpdateClock();
    EXPECT_EQ(view.panel[0], "FS Freezed...Waiting");
    EXPECT_EQ(view.boardClock, "");
    EXPECT_EQ(ClockInterval(), 20000);
}

TEST_F(Clock, FrozenThenRunningAgain)
{
    view.boardExists = true;
    sim->systemStates["Sim"].integer = 0;
    // Two frozen ticks in a row both keep the link up (connected, Connect unavailable) and show
    // the waiting text, so freezing is not taken as a lost link.
    for (int tick = 0; tick < 2; ++tick) {
        engine->UpdateClock();
        EXPECT_EQ(view.boardClock, "Waiting to reconnect...");
        EXPECT_EQ(view.boardStatus, "FS Freezed...Waiting");
        EXPECT_EQ(ClockInterval(), 20000);
        EXPECT_TRUE(st.SimConnected);
        EXPECT_FALSE(view.IsAvailable(ViewItem::Connect));
        EXPECT_TRUE(view.IsAvailable(ViewItem::MonitorLive));
    }
    sim->systemStates["Sim"].integer = 1;
    engine->UpdateClock();
    EXPECT_EQ(view.boardClock, "Sun 14 Feb 2010 07:45 +1 UTC");
    EXPECT_EQ(ClockInterval(), 60000);
}

TEST_F(Clock, SimulatorThatStalledIsInStepAgainAtTheNextTick)
{
    // A simulator that hangs for a while answers every request of that time at once
    // when it comes back: those replies must not stand in for the next ticks' own.
    view.boardExists = true;
    // Held replies are queued without delivery, so the two ticks get no answer and show the
    // waiting text.
    sim->HoldReplies(true);
    engine->UpdateClock();
    engine->UpdateClock();
    EXPECT_EQ(view.boardClock, "Waiting to reconnect...");
    sim->HoldReplies(false);
    // Releasing delivers the stale replies at once. The next three ticks must each show their own
    // minute (46, 47, 48), not a reply queued earlier.
    sim->ReleaseHeld();
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        SimClock(-3600, H(6, 46 + tick), H(7, 46 + tick), 0, 14, 2, 2010);
        engine->UpdateClock();
        EXPECT_EQ(view.boardClock, "Sun 14 Feb 2010 07:" + std::to_string(46 + tick) + " +1 UTC");
        EXPECT_EQ(ClockInterval(), 60000);
    }
}

TEST_F(Clock, LostLinkOffersConnect)
{
    // Run with and without a board: the error goes to the board status or to panel 0. Connect is
    // offered, the live items are disabled and the interval drops to 20 seconds.
    for (bool board : {true, false}) {
        SCOPED_TRACE(board);
        view.boardExists = board;
        sim->CloseConnection();
        engine->UpdateClock();
        EXPECT_FALSE(st.SimConnected);
        EXPECT_EQ(board ? view.boardStatus : view.panel[0], "Error connecting to FSX");
        EXPECT_TRUE(view.IsAvailable(ViewItem::Connect));
        EXPECT_FALSE(view.IsAvailable(ViewItem::RefreshLiveAirports));
        EXPECT_FALSE(view.IsAvailable(ViewItem::MonitorLive));
        EXPECT_EQ(ClockInterval(), 20000);
    }
}

TEST_F(Clock, DateQueryThatSetNothingChangesNothing)
{
    view.boardExists = true;
    engine->UpdateClock();
    ASSERT_EQ(view.boardClock, "Sun 14 Feb 2010 07:45 +1 UTC");

    struct Case {
        const char* name;
        bool otherMessage;  // a message that is not the reply: the query's result is not negative
    } cases[] = {{"reply of another request", true}, {"no reply at all", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A different date, so any value taken from an unexpected reply would show up as a change.
        SimClock(0, H(1), H(1), 3, 1, 1, 2011);
        // Claims only the time request by returning true; any other message returns false and is
        // left to the scripted simulator.
        sim->onMessage = [c](const SimProtocol::ClientMessage& m, ScriptedSim& s) {
            const auto* r = std::get_if<SimProtocol::RequestDataOnSimObjectRequest>(&m.body);
            if (!r || r->requestId != REQ_SIM_TIME) return false;
            if (c.otherMessage) s.QueueSystemState(99, 0);
            return true;
        };
        // Preset to an odd value so any interval the tick sets would be visible.
        view.timerInterval[EngineTimer::ClockTimer] = 12345;
        view.boardStatus = "kept";
        engine->UpdateClock();
        EXPECT_EQ(view.boardClock, "Sun 14 Feb 2010 07:45 +1 UTC");
        EXPECT_EQ(view.boardStatus, "kept");
        EXPECT_EQ(ClockInterval(), 12345);
        EXPECT_EQ(st.ZuluSecs, H(6, 45));
        EXPECT_EQ(st.UtcOffsetHours, 1);
        EXPECT_EQ(st.FSDateText, "14 Feb 2010");
        // The lock is released even though the query produced nothing.
        EXPECT_TRUE(MutexFree());
    }
}

TEST_F(Clock, DayAndMonthOutOfRangeShowNoInventedNames)
{
    view.boardExists = true;
    // Preset so the test can show an out-of-range day leaves the stored day as it was.
    st.FSDayOfWeek = 3;
    SimClock(-3600, H(6, 45), H(7, 45), 9, 14, 13, 2010);
    engine->UpdateClock();
    // Day of week 9 and month 13 have no names, so the clock shows only the numbers. The same
    // holds for -1 and month 0 below.
    EXPECT_EQ(view.boardClock, "14 13 2010 07:45 +1 UTC");
    EXPECT_EQ(st.FSDayOfWeek, 3);  // the flight-plan search keeps a day it can use

    SimClock(-3600, H(6, 45), H(7, 45), -1, 14, 0, 2010);
    engine->UpdateClock();
    EXPECT_EQ(view.boardClock, "14 0 2010 07:45 +1 UTC");

    SimClock(-3600, H(6, 45), H(7, 45), 6, 31, 12, 2010);
    engine->UpdateClock();
    EXPECT_EQ(view.boardClock, "Sat 31 Dec 2010 07:45 +1 UTC");
    EXPECT_EQ(st.FSDayOfWeek, 6);
}

TEST_F(Clock, LogLines)
{
    StartLog();
    engine->UpdateClock();
    sim->systemStates["Sim"].integer = 0;
    engine->UpdateClock();
    // The expected text is the log of both ticks run together: false for the running tick, then
    // true after Sim state 0.
    EXPECT_EQ(LogText(),
              "TTimer: checkFSFreezingTTimer: checkFSFreezing=false"
              "TTimer: checkFSFreezingTTimer: checkFSFreezing=true");
}

// --- "Connect..." and the live airport list -------------------------------------------

class Commands : public EngineTest {};

TEST_F(Commands, ConnectFailing)
{
    SetAircraft({Ai{.id = 2, .dep = "EDDF"}});
    engine->RunScan();
    // Snapshot taken so the failed connect is shown to leave the live list as it was.
    const auto before = st.AirportList;
    sim->RefuseConnections(true);
    engine->Reconnect();
    EXPECT_EQ(view.panel[0], "Error connecting to FSX");
    EXPECT_FALSE(st.SimConnected);
    EXPECT_TRUE(view.IsAvailable(ViewItem::Connect));
    EXPECT_FALSE(view.IsAvailable(ViewItem::MonitorLive));
    EXPECT_FALSE(view.IsAvailable(ViewItem::RefreshLiveAirports));
    EXPECT_EQ(st.AirportList, before);
    // The handle it replaced was closed, not leaked.
    EXPECT_EQ(sim->disconnects, 1);
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(Commands, ConnectSucceeding)
{
    // The link is closed and a scan run while it is down, so Reconnect starts from a disconnected
    // state.
    sim->CloseConnection();
    engine->RunScan();
    ASSERT_FALSE(st.SimConnected);

    SetAircraft({Ai{.id = 2, .dep = "EGLL"}, Ai{.id = 3, .dep = "LIRF"}});
    sim->user["GPS IS ACTIVE FLIGHT PLAN"] = int64_t{1};
    SimClock();
    view.boardExists = true;
    // Seeded with an airport no aircraft departs from, to show that Reconnect replaces the list
    // rather than adding to it.
    st.AirportList = {"LIMC-Milano Malpensa"};
    engine->Reconnect();

    EXPECT_TRUE(view.errors.empty());
    // Panel 0 is built from the four version fields of the simulator's open reply, and panel 1
    // gets a single blank.
    EXPECT_EQ(view.panel[0], "SimConnect Rel." + std::to_string(sim->openReply.versionMajor) + "." +
                                 std::to_string(sim->openReply.versionMinor) + "." +
                                 std::to_string(sim->openReply.buildMajor) + "." +
                                 std::to_string(sim->openReply.buildMinor));
    EXPECT_EQ(view.panel[1], " ");
    EXPECT_EQ(st.AirportList, (std::vector<std::string>{"EGLL-London Heathrow", "LIRF-Roma Fiumicino"}));
    EXPECT_EQ(view.liveAirports, st.AirportList);
    EXPECT_TRUE(st.SimConnected);
    // The user flight becomes available because the simulator reports an active GPS flight plan.
    EXPECT_TRUE(st.UserFlightAvailable);
    EXPECT_TRUE(view.IsAvailable(ViewItem::UserFlight));
    EXPECT_TRUE(view.IsAvailable(ViewItem::MonitorLive));
    EXPECT_TRUE(view.IsAvailable(ViewItem::RefreshLiveAirports));
    EXPECT_FALSE(view.IsAvailable(ViewItem::Connect));
    EXPECT_FALSE(sim->Definition(DEF_SIM_TIME).empty());
    // With a board window a clock tick ran first.
    EXPECT_EQ(view.boardClock, "Mon 15 Feb 2010 12:00 +0 UTC");
    EXPECT_TRUE(MutexFree());
}

TEST_F(Commands, RefreshAddsToTheLiveListWithoutEmptyingIt)
{
    SetAircraft({Ai{.id = 2, .dep = "EGLL"}});
    st.AirportList = {"LIMC-Milano Malpensa"};
    engine->RefreshLiveAirports();
    // Unlike Reconnect, the refresh appends airports found by the scan after the entries already
    // listed, and keeps the selected airport.
    EXPECT_EQ(view.liveAirports, (std::vector<std::string>{"LIMC-Milano Malpensa", "EGLL-London Heathrow"}));
    EXPECT_EQ(st.SelectedIcao, "EDDF");
    EXPECT_EQ(view.panel[1], "");
    EXPECT_TRUE(view.IsAvailable(ViewItem::RefreshLiveAirports));
    EXPECT_TRUE(MutexFree());

    // Link down: no query, the combo shows the list as it is.
    st.SimConnected = false;
    // The count of messages sent so far, to prove that nothing is sent while the link is down.
    const size_t sent = sim->received.size();
    st.AirportList = {"LFPG-Paris Charles de Gaulle"};
    engine->RefreshLiveAirports();
    EXPECT_EQ(sim->received.size(), sent);
    EXPECT_EQ(view.liveAirports, st.AirportList);
}

// --- intervals, swap, display choice, response time ---------------------------------------

TEST_F(Commands, IntervalsChangeOnlyWithinTheirRange)
{
    // Scan takes 1 to 4 minutes and swap takes 2 to 6, each set as minutes times 60000 ms: scan 4
    // gives 240000. A value outside its range sets nothing, and clearing the map per case lets its
    // size show that.
    struct Case {
        bool scan;
        int value;
        int interval;  // -1: unchanged
    } cases[] = {{true, 0, -1},  {true, 1, 60000},   {true, 4, 240000},  {true, 5, -1},
                 {false, 1, -1}, {false, 2, 120000}, {false, 6, 360000}, {false, 7, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.scan ? "scan " : "swap ") << c.value);
        view.timerInterval.clear();
        if (c.scan)
            engine->SetScanInterval(c.value);
        else
            engine->SetSwapInterval(c.value);
        const EngineTimer t = c.scan ? EngineTimer::ScanTimer : EngineTimer::SwapTimer;
        const auto it = view.timerInterval.find(t);
        EXPECT_EQ(it == view.timerInterval.end() ? -1 : it->second, c.interval);
        EXPECT_EQ(view.timerInterval.size(), c.interval < 0 ? 0u : 1u);
    }
}

// A table editor is open: no scan or swap runs meanwhile; afterwards each timer runs again
// only if it ran before, also when the editor ends by an error; the clock is not touched.
TEST_F(Commands, ScanAndSwapPausedWhileAModalWindowIsOpen)
{
    struct Case {
        bool scan, swap, throws;
    } cases[] = {{true, false, false}, {false, true, false}, {true, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scan " << c.scan << " swap " << c.swap << " throws " << c.throws);
        view.timerEnabled = {
            {EngineTimer::ScanTimer, c.scan}, {EngineTimer::SwapTimer, c.swap}, {EngineTimer::ClockTimer, true}};
        bool pausedDuring = false;
        // Records the timer states seen while the editor runs; that is the only point where both
        // must be off.
        const auto modal = [&] {
            pausedDuring = !view.TimerEnabled(EngineTimer::ScanTimer) && !view.TimerEnabled(EngineTimer::SwapTimer) &&
                           view.TimerEnabled(EngineTimer::ClockTimer);
            if (c.throws) throw std::runtime_error("editor failed");
        };
        if (c.throws)
            EXPECT_THROW(RunWithScanPaused(view, modal), std::runtime_error);
        else
            RunWithScanPaused(view, modal);
        EXPECT_TRUE(pausedDuring);
        EXPECT_EQ(view.TimerEnabled(EngineTimer::ScanTimer), c.scan);
        EXPECT_EQ(view.TimerEnabled(EngineTimer::SwapTimer), c.swap);
        EXPECT_TRUE(view.TimerEnabled(EngineTimer::ClockTimer));
    }
}

// The table choice's row changed under it: the board airport follows the row only when the
// board shows that row's airport from the table choice; a row gone leaves no airport.
TEST_F(Commands, BoardAirportFollowsTheChosenTableRow)
{
    struct Case {
        const char* name;
        bool live, board;
        std::string selected, oldCode;
        std::optional<TAirportChoice> now;
        // The cases show the rule. When the board was on the old code from the table choice, a
        // renamed row updates name and label, a changed code updates code and name but not the
        // label, and a removed row clears both and labels the board "No airport selected" if a
        // board exists. With the live choice in use, another airport selected or nothing chosen,
        // nothing changes.
        std::string icao, airport, label;  // label "-": not set
    } cases[] = {
        {"renamed", false, true, "LIRF", "LIRF", TAirportChoice{"LIRF", "Roma Leonardo"}, "LIRF", "Roma Leonardo",
         "Roma Leonardo"},
        {"code changed", false, true, "LIRF", "LIRF", TAirportChoice{"LIRX", "Roma Fiumicino"}, "LIRX",
         "Roma Fiumicino", "-"},
        {"gone", false, true, "LIRF", "LIRF", std::nullopt, "", "", "No airport selected"},
        {"gone, no board", false, false, "LIRF", "LIRF", std::nullopt, "", "", "-"},
        {"live choice in use", true, true, "LIRF", "LIRF", std::nullopt, "LIRF", "Roma Fiumicino", "-"},
        {"board on another airport", false, true, "EDDF", "LIRF", std::nullopt, "EDDF", "Roma Fiumicino", "-"},
        {"nothing was chosen", false, true, "", "", TAirportChoice{"EDDF", "Frankfurt"}, "", "Roma Fiumicino", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.allowLive = c.live;
        view.boardExists = c.board;
        // Preset to "-" so a case that sets no label reads "-".
        view.boardAirport = "-";
        st.SelectedIcao = c.selected;
        st.AirportName = "Roma Fiumicino";
        engine->FollowTableAirport(c.oldCode, c.now);
        EXPECT_EQ(st.SelectedIcao, c.icao);
        EXPECT_EQ(st.AirportName, c.airport);
        EXPECT_EQ(view.boardAirport, c.label);
        EXPECT_TRUE(view.errors.empty());
    }
}

TEST_F(Commands, SwapTickAlternatesTheBoards)
{
    // With no board window the swap leaves everything untouched.
    engine->SwapBoards();  // no board window: nothing
    EXPECT_EQ(view.boardTitle, "");
    EXPECT_EQ(view.gridRefreshes, 0);

    view.boardExists = true;
    st.DeparturesShown = true;
    engine->SwapBoards();
    EXPECT_EQ(view.boardTitle, "ARRIVALS");
    EXPECT_FALSE(st.DeparturesShown);
    engine->SwapBoards();
    EXPECT_EQ(view.boardTitle, "DEPARTURES");
    EXPECT_TRUE(st.DeparturesShown);
    // Each swap with a board refreshes the grids once and repaints once.
    EXPECT_EQ(view.gridRefreshes, 2);
    EXPECT_EQ(view.boardRepaints, 2);
}

TEST_F(Commands, DisplayChoice)
{
    view.displayChoice = 0;
    // With no board window no timer is touched at all.
    engine->ApplyDisplayChoice();  // no board window: nothing
    EXPECT_TRUE(view.timerEnabled.empty());

    view.boardExists = true;
    st.DeparturesShown = false;
    view.timerEnabled[EngineTimer::SwapTimer] = true;
    view.boardStatus = "x";
    engine->ApplyDisplayChoice();
    EXPECT_TRUE(st.DeparturesShown);
    EXPECT_EQ(view.boardTitle, "DEPARTURES");
    EXPECT_FALSE(view.TimerEnabled(EngineTimer::SwapTimer));
    EXPECT_EQ(view.boardStatus, "");

    view.displayChoice = 1;
    engine->ApplyDisplayChoice();
    EXPECT_FALSE(st.DeparturesShown);
    EXPECT_EQ(view.boardTitle, "ARRIVALS");
    EXPECT_FALSE(view.TimerEnabled(EngineTimer::SwapTimer));

    // "Auto": swapping starts, the board keeps what it shows until the next swap tick.
    view.displayChoice = 2;
    engine->ApplyDisplayChoice();
    EXPECT_TRUE(view.TimerEnabled(EngineTimer::SwapTimer));
    EXPECT_EQ(view.boardTitle, "ARRIVALS");
    // One repaint for each of the three choices applied with a board; "Auto" repaints without
    // changing the title.
    EXPECT_EQ(view.boardRepaints, 3);
}

TEST_F(Commands, ResponseTime)
{
    engine->MeasureResponseTime();
    ASSERT_FALSE(view.responseTime.empty());
    // "-1" is allowed here, since the check may fail. Otherwise the text must parse as a
    // non-negative number in the current locale, whose decimal separator may differ from a point.
    if (view.responseTime != "-1") {
        bool ok = false;
        EXPECT_GE(QLocale().toDouble(QString::fromStdString(view.responseTime), &ok), 0.0);
        EXPECT_TRUE(ok) << view.responseTime;
    }
    sim->CloseConnection();
    // With the link closed the result is always "-1".
    engine->MeasureResponseTime();
    EXPECT_EQ(view.responseTime, "-1");
}

}  // namespace

namespace {

// Every simulator request of the ticks, "Connect..." and the refresh is made under the
// program's lock; the check box and the response-time check take none.
TEST_F(Commands, SimulatorWorkHoldsTheLock)
{
    SetAircraft({Ai{.id = 2}});
    SimClock();
    // The flight-plan state's text is set to empty before the runs.
    sim->systemStates["FlightPlan"].text = "";
    struct Case {
        const char* name;
        std::function<void()> run;
        bool locked;
    } cases[] = {
        {"scan tick", [this] { engine->RunScan(); }, true},
        {"clock tick", [this] { engine->UpdateClock(); }, true},
        {"refresh", [this] { engine->RefreshLiveAirports(); }, true},
        {"connect", [this] { engine->Reconnect(); }, true},
        {"user-flight box", [this] { engine->SetUserFlightEnabled(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> free;
        // Records whether the lock was free when each message arrived, skipping open and
        // data-definition messages. Returning false leaves every message to the scripted
        // simulator's usual handling.
        sim->onMessage = [&](const SimProtocol::ClientMessage& m, ScriptedSim&) {
            if (!std::holds_alternative<SimProtocol::OpenRequest>(m.body) &&
                !std::holds_alternative<SimProtocol::AddToDataDefinitionRequest>(m.body))
                free.push_back(MutexFree());
            return false;
        };
        c.run();
        sim->onMessage = nullptr;
        // An empty record would mean the case sent nothing, which would make the lock check pass
        // vacuously.
        ASSERT_FALSE(free.empty());
        for (bool f : free) EXPECT_EQ(f, !c.locked);
        EXPECT_TRUE(MutexFree());
    }
}

}  // namespace

namespace {

// Without a board window "Connect..." runs no clock tick: no date is asked for.
TEST_F(Commands, ConnectWithoutBoardWindowRunsNoClockTick)
{
    sim->CloseConnection();
    engine->RunScan();
    SetAircraft({Ai{.id = 2, .dep = "EGLL"}});
    const size_t sent = sim->received.size();
    engine->Reconnect();
    EXPECT_TRUE(view.errors.empty());
    EXPECT_TRUE(st.SimConnected);
    EXPECT_EQ(view.liveAirports, (std::vector<std::string>{"EGLL-London Heathrow"}));
    // Only messages sent by Reconnect are examined: none may be a time request or a
    // simulator-state request.
    for (size_t i = sent; i < sim->received.size(); ++i) {
        const auto* r = std::get_if<SimProtocol::RequestDataOnSimObjectRequest>(&sim->received[i].body);
        EXPECT_FALSE(r && r->requestId == REQ_SIM_TIME);
        const auto* s = std::get_if<SimProtocol::RequestSystemStateRequest>(&sim->received[i].body);
        EXPECT_FALSE(s && s->requestId == REQ_SIM_STATE);
    }
    EXPECT_EQ(view.boardClock, "");
    EXPECT_TRUE(view.boardStatusHistory.empty());
}

}  // namespace

namespace {

// An open answered by an exception reply fails like a refused one.
TEST_F(Commands, ConnectAnsweredByAnException)
{
    SetAircraft({Ai{.id = 2, .dep = "EDDF"}});
    engine->RunScan();
    const auto before = st.AirportList;
    view.boardExists = true;
    sim->onMessage = [](const SimProtocol::ClientMessage& m, ScriptedSim& s) {
        if (!std::holds_alternative<SimProtocol::OpenRequest>(m.body)) return false;
        // The open request gets an exception reply in place of its open reply.
        s.QueueException(1, 1, 0);
        return true;
    };
    engine->Reconnect();
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(view.panel[0], "Error connecting to FSX");
    EXPECT_FALSE(st.SimConnected);
    EXPECT_TRUE(view.IsAvailable(ViewItem::Connect));
    EXPECT_FALSE(view.IsAvailable(ViewItem::MonitorLive));
    EXPECT_FALSE(view.IsAvailable(ViewItem::RefreshLiveAirports));
    EXPECT_EQ(st.AirportList, before);
    // Unlike a successful connect, panel 1 stays empty.
    EXPECT_EQ(view.panel[1], "");
    EXPECT_EQ(view.boardClock, "");      // no clock tick on a failed open
    // The handle is set because the open call returned one; only the reply marked the connect as
    // failed.
    EXPECT_NE(st.hSimConnect, nullptr);  // the open call itself succeeded
}

}  // namespace
