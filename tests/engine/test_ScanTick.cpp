// The scan tick end to end: scripted simulator, traffic files, tables, recording view.
#include "tests/engine/EngineFixture.h"

#include <climits>

using namespace enginetest;

namespace {

// Runs whole scans against the scripted simulator. SetUp indexes two traffic files and wraps the
// engine's aircraft-file and flight-plan lookups so tests can count and check their calls.
class ScanTick : public EngineTest {
protected:
    // Titles passed to the aircraft-file lookup, in call order.
    std::vector<std::string> titlesLookedUp;
    int planSearches = 0;

    void SetUp() override
    {
        EngineTest::SetUp();
        st.FSDayOfWeek = 1;  // Monday
        // Lufthansa's A320 flies Monday EDDF-EGLL as 4711, leaving at 10:21 (units of a week).
        TrafficFileWriter lh;
        lh.AddAircraft("Airbus A320 Lufthansa");
        lh.AddPlan({MakeTrafficLeg(1463, 1500, PeriodCodeWeekly, "EDDF", 4000),
                    MakeTrafficLeg(1675, 1700, PeriodCodeWeekly, "EGLL", 4711)});
        TrafficFileWriter other;
        other.AddAircraft("Boeing 737-800 Generic");
        // The second file has an aircraft but no plan.
        IndexTraffic({{"Traffic_LH.bgl", lh}, {"Traffic_Other.bgl", other}});

        // The original lookup is copied into the lambda before it is replaced. Calling
        // engine->Lookups.AircraftTrafficFile from inside the lambda would call the wrapper
        // itself.
        auto file = engine->Lookups.AircraftTrafficFile;
        engine->Lookups.AircraftTrafficFile = [this, file](const std::string& title) {
            titlesLookedUp.push_back(title);
            return file(title);
        };
        auto search = engine->Lookups.FlightPlanSearch;
        engine->Lookups.FlightPlanSearch = [this, search](const std::string& f, float h, const std::string& d,
                                                          const std::string& a, uint8_t dow) {
            ++planSearches;
            return search(f, h, d, a, dow);
        };
        sim->user["GPS IS ACTIVE FLIGHT PLAN"] = int64_t{1};
    }

    // The busy airport of the board tests (board airport EDDF, 10:00 UTC).
    std::vector<Ai> Busy() const
    {
        std::vector<Ai> a;
        a.push_back({.id = 1, .airline = "Lufthansa", .dep = "EDDF", .arr = "EDDF", .state = "sleep"});
        a.push_back({.id = 2,
                     .title = "Airbus A320 Lufthansa",
                     .airline = "Lufthansa",
                     .dep = "EDDF",
                     .arr = "EGLL",
                     .state = "sleep",
                     .etd = 13 * 60,
                     .parking = "GATE A 12, HEAVY",
                     .flightNo = "88",
                     .model = "A320"});
        // Same airline on a similar route, earlier in the list: the guess's reference.
        a.push_back(
            {.id = 4, .airline = "Speedbird", .dep = "EDDM", .arr = "EGKK", .state = "enroute", .flightNo = "915"});
        // Its title is in neither traffic file, so the lookup finds no file and its flight number
        // is guessed.
        a.push_back({.id = 3,
                     .title = "Boeing 777 Speedbird",
                     .airline = "Speedbird",
                     .dep = "EDDF",
                     .arr = "EGLL",
                     .state = "sleep",
                     .etd = 3600,
                     .parking = "GATE B 3, HEAVY",
                     .flightNo = "",
                     .model = "B777"});
        a.push_back({.id = 5,
                     .airline = "Alitalia",
                     .dep = "LIRF",
                     .arr = "EDDF",
                     .state = "enroute",
                     .eta = 3600,
                     .parking = "",
                     .flightNo = "123",
                     .model = "A321"});
        // Departs and arrives at the board airport, so it shows on both boards.
        a.push_back({.id = 6,
                     .airline = "Air France",
                     .dep = "EDDF",
                     .arr = "EDDF",
                     .state = "taxi out",
                     .etd = 600,
                     .eta = 1800,
                     .parking = "GATE C 7, MEDIUM",
                     .flightNo = "1001",
                     .model = "A319"});
        a.push_back({.id = 7,
                     .airline = "Lufthansa",
                     .dep = "EDDF",
                     .arr = "LIRF",
                     .state = "taxi out",
                     .etd = H(14, 10),
                     .flightNo = "302"});
        a.push_back({.id = 8,
                     .airline = "Lufthansa",
                     .dep = "EDDF",
                     .arr = "LFPG",
                     .state = "taxi out",
                     .etd = H(15),
                     .flightNo = "303"});
        // Airline and airport unknown to the tables; row 2 of the departure board shows how that
        // looks.
        a.push_back({.id = 9,
                     .airline = "Tarvelo",
                     .dep = "EDDF",
                     .arr = "KJFK",
                     .state = "taxi out",
                     .etd = 1200,
                     .parking = "RAMP 3",
                     .flightNo = ""});
        // Parked, but its time is no board time: no look-up, no row.
        a.push_back({.id = 10,
                     .title = "Airbus A320 Lufthansa",
                     .airline = "Lufthansa",
                     .dep = "EDDF",
                     .arr = "LIMC",
                     .state = "sleep",
                     .etd = H(16)});
        return a;
    }
};

TEST_F(ScanTick, BusyAirportGivesTheBoardsRows)
{
    SetAircraft(Busy());
    view.boardExists = true;
    engine->RunScan();
    // The streamed front() is only evaluated when the assertion fails, that is, when errors is not
    // empty.
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();

    auto dep = Rows(dm->Departures);
    // Ids 6, 2, 9, 3 and 7, ordered by time. Ids 8 and 10 fall at 25:00 and later.
    ASSERT_EQ(dep.size(), 5u);
    // ETD 600 s after the 10:00 clock gives 10:10. The slot keeps only the text before the comma.
    EXPECT_EQ(dep[0], (Row{"Air France", "AF 1001", "Frankfurt Main", "10:10", "Closed", "A319", "GATE C 7"}));
    // Parked: time on the five-minute step, flight number from the traffic file.
    EXPECT_EQ(dep[1], (Row{"Lufthansa", "LH 4711", "London Heathrow", "10:15", "Boarding", "A320", "GATE A 12"}));
    // Unknown airline and airport: blank before the number, the code as the name.
    EXPECT_EQ(dep[2], (Row{"Tarvelo", " 0", "KJFK", "10:20", "Closed", "B738", ""}));
    // Parked without a schedule: a guess in the hundred of the same airline's 915.
    EXPECT_EQ(dep[3].Time, "11:00");
    EXPECT_EQ(dep[3].Remarks, "On time");
    EXPECT_EQ(dep[3].Slot, "GATE B 3");
    ASSERT_EQ(dep[3].Flight.substr(0, 3), "BA ");
    // The guess is only known to lie in the 900s, so only its bounds are checked.
    const int guessed = std::stoi(dep[3].Flight.substr(3));
    EXPECT_GE(guessed, 900);
    EXPECT_LT(guessed, 1000);
    // 24:10 is a board time; 25:00 is not.
    EXPECT_EQ(dep[4], (Row{"Lufthansa", "LH 302", "Roma Fiumicino", "24:10", "Closed", "B738", "GATE A 1"}));

    auto arr = Rows(dm->Arrivals);
    ASSERT_EQ(arr.size(), 2u);
    // ETA 1800 s gives 10:30, and Alitalia's 3600 s gives 11:00.
    EXPECT_EQ(arr[0], (Row{"Air France", "AF 1001", "Frankfurt Main", "10:30", "", "A319", "GATE C 7"}));
    EXPECT_EQ(arr[1], (Row{"Alitalia", "AZ 123", "Roma Fiumicino", "11:00", "On Time", "A321", ""}));

    // Only the two parked departures with a board time were looked up; the unindexed
    // title found no file, so only one plan search ran.
    EXPECT_EQ(titlesLookedUp, (std::vector<std::string>{"Airbus A320 Lufthansa", "Boeing 777 Speedbird"}));
    EXPECT_EQ(planSearches, 1);
    // The found number is kept on the record.
    ASSERT_GE(st.AIAircraftList.size(), 2u);
    // Index 1 is id 2, the A320 whose plan leg carries 4711.
    EXPECT_EQ(st.AIAircraftList[1]->FlightNo, 4711);

    // Entries are "ICAO-name", with the code standing in for a name the tables lack (EDDM). None
    // of the arrival-only codes (EGLL, EGKK, KJFK, LFPG) appear.
    EXPECT_EQ(st.AirportList, (std::vector<std::string>{"EDDF-Frankfurt Main", "EDDM-EDDM", "LIRF-Roma Fiumicino"}));
    EXPECT_EQ(view.liveAirports, st.AirportList);
    EXPECT_EQ(st.SelectedIcao, "EDDF");
    EXPECT_TRUE(st.SimConnected);
    EXPECT_TRUE(st.UserFlightAvailable);
    for (ViewItem c : {ViewItem::MonitorLive, ViewItem::RefreshLiveAirports, ViewItem::TableAirportChoice,
                       ViewItem::LiveAirportChoice, ViewItem::UserFlight})
        EXPECT_TRUE(view.IsAvailable(c)) << int(c);
    EXPECT_FALSE(view.IsAvailable(ViewItem::Connect));
    EXPECT_EQ(view.boardStatusHistory, (std::vector<std::string>{" Collecting data...", " "}));
    // Both are painted at once: the first before the thread is held by the scan.
    EXPECT_EQ(view.boardStatusPaintedNow, (std::vector<bool>{true, true}));
    EXPECT_EQ(view.gridRefreshes, 1);
    EXPECT_EQ(view.boardClockRepaints, 1);
    EXPECT_FALSE(dm->Departures.ControlsDisabled());
    EXPECT_FALSE(dm->Arrivals.ControlsDisabled());
    EXPECT_TRUE(MutexFree());
}

// "Monitor live": the board airport from the choice shown, the board window made once and
// brought up before the main window goes, the boards filled by one scan at once, then the
// timers; the swap timer only on "Auto".
TEST_F(ScanTick, MonitorLiveFillsTheBoardsOfTheChosenAirportAndStartsTheTimers)
{
    SetAircraft(Busy());
    st.FlagPath = "/flags";
    struct Case {
        bool live;
        int display;
        std::string icao, name;
        bool swap;
    } cases[] = {
        {true, 2, "EDDF", "Frankfurt Main", true},
        {false, 0, "EDDF", "Frankfurt am Main", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view per case, so requests, timers and availability do not carry over.
        view = RecordingView();
        st.SelectedIcao.clear();
        view.allowLive = c.live;
        view.liveText = "EDDF-Frankfurt Main";
        view.lookupText = "Frankfurt am Main";
        view.lookupCode = "EDDF";
        view.displayChoice = c.display;
        // The swap timer starts in the opposite state, so the check below proves MonitorLive
        // switched it.
        view.timerEnabled[EngineTimer::SwapTimer] = !c.swap;
        engine->MonitorLive();
        ASSERT_TRUE(view.errors.empty()) << view.errors.front();
        EXPECT_EQ(st.SelectedIcao, c.icao);
        // The live choice takes its name from liveText, the table choice from lookupText.
        EXPECT_EQ(st.AirportName, c.name);
        EXPECT_EQ(view.requests, (std::vector<std::string>{"board window for " + c.name, "picture /flags EDDF",
                                                           "bring up board", "hide main window", "on top as set",
                                                           "restart scan timer", "restart other timer"}));
        EXPECT_TRUE(view.IsAvailable(ViewItem::DisplayChoice));
        // One scan ran for the chosen airport, and one clock update.
        EXPECT_FALSE(Rows(dm->Departures).empty());
        EXPECT_EQ(view.liveAirports, st.AirportList);
        EXPECT_FALSE(view.liveAirports.empty());
        EXPECT_FALSE(view.boardClock.empty());
        EXPECT_EQ(view.TimerEnabled(EngineTimer::SwapTimer), c.swap);

        // Again: the board window is not made anew.
        view.requests.clear();
        // The board window exists now, so the first request is the flag picture.
        engine->MonitorLive();
        ASSERT_FALSE(view.requests.empty());
        EXPECT_EQ(view.requests.front(), "picture /flags EDDF");
    }
}

TEST_F(ScanTick, LongTextsAreCutToTheirBoardsWidths)
{
    const std::string airline = "Compagnia Aerea Lunghissima 12";  // 30 characters
    SetAircraft({Ai{.id = 2,
                    .airline = airline,
                    .dep = "EDDF",
                    .arr = "EDDF",
                    .etd = 600,
                    .eta = 900,
                    .parking = "PARKING NAME OF 24 CHARS, X"}});
    engine->RunScan();
    const auto dep = Rows(dm->Departures), arr = Rows(dm->Arrivals);
    ASSERT_EQ(dep.size(), 1u);
    ASSERT_EQ(arr.size(), 1u);
    EXPECT_EQ(dep[0].Airline, airline.substr(0, 20));
    // Arrivals keep all 30 characters, while departures cut the airline to 20.
    EXPECT_EQ(arr[0].Airline, airline);
    // "PARKING NAME OF 24 CHARS, X" is cut at the comma to 24 characters, then to the board's 20.
    EXPECT_EQ(dep[0].Slot, "PARKING NAME OF 24 C");
}

TEST_F(ScanTick, TimesAtThe32BitLimitGiveNoRow)
{
    // ETD/ETA are the peer's numbers: adding the clock to them must not overflow
    // (undefined behaviour), and such times are no board times.
    SetAircraft({Ai{.id = 2, .dep = "EDDF", .arr = "EDDF", .etd = INT32_MAX, .eta = INT32_MAX},
                 Ai{.id = 3, .dep = "EDDF", .arr = "EDDF", .etd = INT32_MIN, .eta = INT32_MIN},
                 Ai{.id = 4, .dep = "EDDF", .arr = "EDDF", .etd = 600, .eta = 600}});
    engine->RunScan();
    // Only id 4, with ETD and ETA 600, makes a row on each board.
    EXPECT_EQ(Rows(dm->Departures).size(), 1u);
    EXPECT_EQ(Rows(dm->Arrivals).size(), 1u);
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(ScanTick, EveryRebuildStartsFromEmptyBoards)
{
    SetAircraft({Ai{.id = 2, .etd = 600}});
    engine->RunScan();
    engine->RunScan();
    // The second scan replaces the first one's row instead of adding to it.
    EXPECT_EQ(Rows(dm->Departures).size(), 1u);
}

TEST_F(ScanTick, PausedSimulationKeepsTheBoardsAndEmptiesTheLiveList)
{
    SetAircraft(Busy());
    engine->RunScan();
    const auto depBefore = Rows(dm->Departures);
    ASSERT_FALSE(depBefore.empty());

    for (bool board : {false, true}) {
        SCOPED_TRACE(board ? "board window" : "no board window");
        view.boardExists = board;
        view.boardStatusHistory.clear();
        view.boardStatusPaintedNow.clear();
        // A Sim state of 0 is what the scan treats as frozen.
        sim->systemStates["Sim"].integer = 0;
        const int repaints = view.boardRepaints;
        engine->RunScan();

        EXPECT_EQ(Rows(dm->Departures), depBefore);
        // The aircraft and airport lists are emptied, while the boards keep their rows.
        EXPECT_TRUE(st.AIAircraftList.empty());
        EXPECT_TRUE(st.AirportList.empty());
        EXPECT_TRUE(view.liveAirports.empty());
        EXPECT_TRUE(st.SimConnected);
        EXPECT_FALSE(view.IsAvailable(ViewItem::Connect));
        EXPECT_TRUE(view.IsAvailable(ViewItem::MonitorLive));
        EXPECT_TRUE(view.IsAvailable(ViewItem::RefreshLiveAirports));
        if (board) {
            EXPECT_EQ(view.boardStatusHistory,
                      (std::vector<std::string>{" Collecting data...", "FS Freezed...Waiting", " "}));
            // The frozen text goes out with the whole board's repaint.
            EXPECT_EQ(view.boardStatusPaintedNow, (std::vector<bool>{true, false, true}));
            EXPECT_EQ(view.boardRepaints, repaints + 1);
        } else {
            // With no board window, the frozen text goes to the first panel instead.
            EXPECT_EQ(view.panel[0], "FS Freezed...Waiting");
        }
    }
}

TEST_F(ScanTick, SimulatorThatStalledGivesTheBoardsBackAtTheNextTick)
{
    SimClock(0, H(10), H(10));  // the clock ticks keep the scan's 10:00
    SetAircraft(Busy());
    engine->RunScan();
    const auto depBefore = Rows(dm->Departures);
    const auto arrBefore = Rows(dm->Arrivals);
    ASSERT_FALSE(depBefore.empty());

    // The hung simulator's late answers to a clock and a scan tick arrive together.
    view.boardExists = true;
    // The clock reply and the scan reply are held, then delivered together, as from a simulator
    // that stalled and came back.
    sim->HoldReplies(true);
    engine->UpdateClock();
    engine->RunScan();
    sim->HoldReplies(false);
    sim->ReleaseHeld();
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        engine->UpdateClock();
        engine->RunScan();
        // Each later tick must rebuild the same boards; the stale replies must not leave them
        // empty or show the reconnect text.
        EXPECT_EQ(Rows(dm->Departures), depBefore);
        EXPECT_EQ(Rows(dm->Arrivals), arrBefore);
        EXPECT_NE(view.boardClock, "Waiting to reconnect...");
        EXPECT_TRUE(view.IsAvailable(ViewItem::MonitorLive));
    }
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(ScanTick, LostLinkKeepsTheBoardsAndOffersConnect)
{
    SetAircraft(Busy());
    engine->RunScan();
    const auto depBefore = Rows(dm->Departures);

    // Both the rows and the error list must survive the lost link.
    sim->CloseConnection();
    engine->RunScan();

    EXPECT_FALSE(st.SimConnected);
    EXPECT_EQ(Rows(dm->Departures), depBefore);
    EXPECT_TRUE(view.liveAirports.empty());
    EXPECT_TRUE(view.IsAvailable(ViewItem::Connect));
    for (ViewItem c : {ViewItem::MonitorLive, ViewItem::RefreshLiveAirports, ViewItem::TableAirportChoice,
                       ViewItem::LiveAirportChoice})
        EXPECT_FALSE(view.IsAvailable(c)) << int(c);
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(ScanTick, FailedScanKeepsTheBoardsButRefillsTheAirportChoice)
{
    SetAircraft(Busy());
    engine->RunScan();
    const auto depBefore = Rows(dm->Departures);
    const auto arrBefore = Rows(dm->Arrivals);

    // Only the first of three announced replies comes: the scan's last read fails.
    const Ai lone{.id = 20, .dep = "LIMC", .arr = "EDDF"};
    // Every data request is answered with one object flagged as the first of three. The scan keeps
    // waiting for the other two, and that read fails.
    sim->onMessage = [lone](const SimProtocol::ClientMessage& m, ScriptedSim& s) {
        const auto* req = std::get_if<SimProtocol::RequestDataOnSimObjectTypeRequest>(&m.body);
        if (!req) return false;
        s.QueueData(SimProtocol::RecvSimObjectDataByType, req->requestId, req->defineId, lone.id, lone.Make().values, 1,
                    3);
        return true;
    };
    engine->RunScan();

    EXPECT_EQ(Rows(dm->Departures), depBefore);
    EXPECT_EQ(Rows(dm->Arrivals), arrBefore);
    // The airport choice is rebuilt from the one aircraft that did arrive.
    EXPECT_EQ(view.liveAirports, (std::vector<std::string>{"LIMC-Milano Malpensa"}));
    EXPECT_TRUE(view.errors.empty());
    EXPECT_TRUE(st.SimConnected);
}

TEST_F(ScanTick, OneDepartureTickWritesTheExactLog)
{
    StartLog();
    SetAircraft({Ai{.id = 2,
                    .airline = "Lufthansa",
                    .dep = "EDDF",
                    .arr = "EGLL",
                    .state = "taxi out",
                    .etd = 600,
                    .flightNo = "100",
                    .atcType = "Boeing"}});
    engine->RunScan();
    // Log lines are expected run together with no separators. The flight number "100" gets the
    // airline prefix, and the ATC type stands where the model goes.
    EXPECT_EQ(LogText(),
              "TMonitorScanTimer: checkFSFreezing"
              "TMonitorScanTimer: checkFSFreezing==false - Entering RTAirList"
              "TMonitorScanTimer: checkFSFreezing==false - Exiting RTAirList"
              "TMonitorScanTimer: checkFSFreezing==false - Filling grids"
              "TMonitorScanTimer: checkFSFreezing==false - getTrafficBGLInfo - Dep"
              "TMonitorScanTimer: checkFSFreezing==false - AddDatDep:LufthansaLH 100London Heathrow10:10"
              "ClosedBoeing"
              "Added to DataDep"
              "TMonitorScanTimer: Exiting");
    // LogLine holds the last line written.
    EXPECT_EQ(st.LogLine, "TMonitorScanTimer: Exiting");
}

TEST_F(ScanTick, DroppedRowStillWritesItsTwoLinesAndDebugOffWritesNothing)
{
    StartLog();
    // ETA of -11 h gives no board time, so the row is dropped after its two log lines.
    SetAircraft({Ai{.id = 2, .dep = "LIRF", .arr = "EDDF", .state = "enroute", .eta = -H(11)}});
    engine->RunScan();
    const std::string log = LogText();
    EXPECT_NE(log.find("TMonitorScanTimer: checkFSFreezing==false - getTrafficBGLInfo - Arr"), std::string::npos);
    EXPECT_NE(log.find("AddDatArr:"), std::string::npos);
    EXPECT_EQ(log.find("Added to DataArr"), std::string::npos);
    EXPECT_TRUE(Rows(dm->Arrivals).empty());

    st.Debug = false;
    const size_t size = log.size();
    engine->RunScan();
    // With Debug off, a whole scan adds nothing to the log.
    EXPECT_EQ(LogText().size(), size);
}

TEST_F(ScanTick, FailedRebuildGivesBackControlsAndLockAndShowsTheError)
{
    // Id 2 is not parked, so its row is appended without a lookup. Id 3 is parked with a title, so
    // its lookup throws.
    SetAircraft({Ai{.id = 2, .etd = 600}, Ai{.id = 3, .title = "Airbus A320 Lufthansa", .state = "sleep", .etd = 900}});
    engine->Lookups.AircraftTrafficFile = [](const std::string&) -> std::string {
        throw EDatabaseError("cdsDataAC: index damaged");
    };
    view.boardExists = true;
    engine->RunScan();

    EXPECT_EQ(view.errors, (std::vector<std::string>{"cdsDataAC: index damaged"}));
    EXPECT_FALSE(dm->Departures.ControlsDisabled());
    EXPECT_FALSE(dm->Arrivals.ControlsDisabled());
    EXPECT_TRUE(MutexFree());
    // The row appended before the failure stays.
    EXPECT_EQ(Rows(dm->Departures).size(), 1u);

    // The next tick starts afresh.
    engine->Lookups.AircraftTrafficFile = [](const std::string&) { return std::string(); };
    engine->RunScan();
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(Rows(dm->Departures).size(), 2u);
}

TEST_F(ScanTick, EmptyThresholdEditDoesNotEndTheTick)
{
    // Both threshold edits are empty; the scan must still finish and fill the board.
    thresholds.inter.clear();
    thresholds.tolerance.clear();
    SetAircraft({Ai{.id = 2, .state = "sleep", .etd = 600}});
    engine->RunScan();
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(Rows(dm->Departures).size(), 1u);
}

TEST_F(ScanTick, FrozenCheckSwitchesTheSwapTimerOnlyWhenRunningWithABoard)
{
    struct Case {
        bool running, board;
        int choice;
        bool swapSet, swapOn;
    } cases[] = {
        {true, true, 2, true, true},    {true, true, 0, true, false},   {true, true, 1, true, false},
        {true, false, 2, false, false}, {false, true, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.running << c.board << c.choice);
        view.timerEnabled.clear();
        // Connect starts available, so a running simulator is seen to switch it off.
        view.available[ViewItem::Connect] = true;
        view.boardExists = c.board;
        view.displayChoice = c.choice;
        sim->systemStates["Sim"].integer = c.running ? 1 : 0;
        // Starts false, so a running simulator is seen to leave it untouched.
        bool connected = false;
        EXPECT_EQ(engine->CheckSimFrozen(connected), !c.running);
        EXPECT_EQ(view.timerEnabled.count(EngineTimer::SwapTimer) == 1, c.swapSet);
        EXPECT_EQ(view.TimerEnabled(EngineTimer::SwapTimer), c.swapOn);
        EXPECT_EQ(view.IsAvailable(ViewItem::Connect), !c.running);
        EXPECT_EQ(connected, !c.running);  // frozen with an answer: connected; running: untouched
    }
}

}  // namespace
