// The user's own flight: the check box's flight-plan reading and the rows of each tick.
#include "tests/engine/EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace enginetest;

namespace {

const char* const kPlan = R"(<?xml version="1.0" encoding="UTF-8"?>
<SimBase.Document Type="AceXML" version="1,0">
    <Descr>AceXML Document</Descr>
    <FlightPlan.FlightPlan>
        <DepartureID>EDDF</DepartureID>
        <DeparturePosition>GATE A 12</DeparturePosition>
        <DestinationID>LIRF</DestinationID>
    </FlightPlan.FlightPlan>
</SimBase.Document>
)";

class UserFlight : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        sim->user["ATC AIRLINE"] = std::string("Lufthansa");
        sim->user["ATC MODEL"] = std::string("A320");
        SetRoute("EDDF", "LIRF");
        sim->user["GPS IS ACTIVE FLIGHT PLAN"] = int64_t{1};
        Motion(0, 0, 0, 0);
        sim->systemStates["FlightPlan"].text = WritePlan("EDDF-LIRF.PLN", kPlan);
        view.userDepartureTime = "10:20";
        st.UtcOffsetHours = 2;
        st.ZuluSecs = H(8);
    }

    void SetRoute(const std::string& dep, const std::string& arr)
    {
        sim->user["AI TRAFFIC FROMAIRPORT"] = dep;
        sim->user["AI TRAFFIC TOAIRPORT"] = arr;
        // The user's aircraft as the AI scan reports it, with an AI to show beside it.
        SetAircraft({Ai{.id = 1,
                        .airline = "Lufthansa",
                        .dep = dep,
                        .arr = arr,
                        .state = "",
                        .parking = "GATE A 12",
                        .flightNo = "400",
                        .model = "A320"}});
    }

    void Motion(int64_t groundSpeed, int64_t rpm, int64_t wpIndex, int64_t wpCount, int64_t verticalSpeed = 0,
                int64_t altitude = 0, int64_t gpsEta = 0)
    {
        sim->user["GROUND VELOCITY"] = groundSpeed;
        sim->user["GENERAL ENG RPM:1"] = rpm;
        sim->user["GPS FLIGHT PLAN WP INDEX"] = wpIndex;
        sim->user["GPS FLIGHT PLAN WP COUNT"] = wpCount;
        sim->user["VERTICAL SPEED"] = verticalSpeed;
        sim->user["PLANE ALT ABOVE GROUND"] = altitude;
        sim->user["GPS ETA"] = gpsEta;
    }

    std::string WritePlan(const std::string& name, const std::string& text)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
        return path;
    }

    void Enable()
    {
        engine->SetUserFlightEnabled(true);
        ASSERT_TRUE(view.errors.empty()) << view.errors.front();
        ASSERT_TRUE(st.UserFlightEnabled);
    }

    int32_t UserStateOnRecord() const
    {
        for (const auto& r : st.AIAircraftList)
            if (r->ObjectID == 1) return r->StateCode;
        return -1;
    }
};

TEST_F(UserFlight, CheckBoxReadsAircraftAndGate)
{
    struct Case {
        const char* name;
        std::string xml;
        bool enabled;
        std::string gate;  // "OLD": kept from before
        bool error;
    } cases[] = {
        {"plan with gate", kPlan, true, "GATE A 12", false},
        {"no departure position", "<a><DepartureID>EDDF</DepartureID></a>", false, "OLD", false},
        {"empty departure position", "<a><DeparturePosition></DeparturePosition></a>", true, "", false},
        {"opening tag only", "<a><DeparturePosition>GATE 1</a>", false, "OLD", true},
        {"broken after the gate", "<a><DeparturePosition>GATE 1</DeparturePosition><b></a>", false, "OLD", true},
        {"not xml at all", "GATE 1", false, "OLD", true},
        {"entity in the gate", "<a><DeparturePosition>A &amp; B</DeparturePosition></a>", true, "A & B", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        st.UserGate = "OLD";
        st.UserFlightEnabled = true;
        sim->systemStates["FlightPlan"].text = WritePlan("plan.pln", c.xml);
        engine->SetUserFlightEnabled(true);
        EXPECT_EQ(st.UserFlightEnabled, c.enabled);
        EXPECT_EQ(st.UserGate, c.gate);
        EXPECT_EQ(view.errors.size(), c.error ? 1u : 0u);
        EXPECT_EQ(view.userDep, "EDDF");
        EXPECT_EQ(view.userArr, "LIRF");
        EXPECT_EQ(st.UserAirline, "Lufthansa");
        EXPECT_EQ(st.UserModel, "A320");
    }
}

TEST_F(UserFlight, ClearingTheBoxTurnsItOffWithoutQueries)
{
    Enable();
    const size_t sent = sim->received.size();
    engine->SetUserFlightEnabled(false);
    EXPECT_FALSE(st.UserFlightEnabled);
    EXPECT_EQ(sim->received.size(), sent);
}

TEST_F(UserFlight, WithoutAPathTheLastPlanIsReadAgain)
{
    sim->systemStates["FlightPlan"].text = "";
    engine->SetUserFlightEnabled(true);
    EXPECT_FALSE(st.UserFlightEnabled);
    ASSERT_EQ(view.errors.size(), 1u);
    view.errors.clear();

    const std::string path = WritePlan("first.pln", kPlan);
    sim->systemStates["FlightPlan"].text = path;
    Enable();
    sim->systemStates["FlightPlan"].text = "";
    st.UserGate.clear();
    Enable();
    EXPECT_EQ(st.UserGate, "GATE A 12");
    EXPECT_EQ(engine->LoadedPlanPath(), path);
}

TEST_F(UserFlight, WindowsPlanPathIsReadThroughTheWinePrefix)
{
    // A simulator in a Wine prefix names its plan by a Windows path; the prefix's C: drive
    // is its drive_c folder (letter case of the path as Windows users type it).
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_TRUE(QDir(prefix.path()).mkpath("drive_c/Users/Pilot/Flight Plans"));
    const std::string plan = prefix.filePath("drive_c/Users/Pilot/Flight Plans/EDDF-LIRF.PLN").toStdString();
    {
        QFile f(QString::fromStdString(plan));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kPlan);
    }
    const char* old = std::getenv("WINEPREFIX");
    const std::string oldPrefix = old ? old : "";
    setenv("WINEPREFIX", prefix.path().toLocal8Bit().constData(), 1);
    struct Restore {
        std::string value;
        bool had;
        ~Restore() { had ? setenv("WINEPREFIX", value.c_str(), 1) : unsetenv("WINEPREFIX"); }
    } restore{oldPrefix, old != nullptr};

    for (const std::string& path :
         {std::string("C:\\Users\\Pilot\\Flight Plans\\EDDF-LIRF.PLN"),
          std::string("c:\\users\\pilot\\flight plans\\eddf-lirf.pln"), plan /* already local */}) {
        SCOPED_TRACE(path);
        view.errors.clear();
        st.UserGate.clear();
        sim->systemStates["FlightPlan"].text = path;
        engine->SetUserFlightEnabled(true);
        EXPECT_TRUE(view.errors.empty()) << (view.errors.empty() ? "" : view.errors.front());
        EXPECT_TRUE(st.UserFlightEnabled);
        EXPECT_EQ(st.UserGate, "GATE A 12");
    }
    // A plan missing from the prefix is still an error that names the path as given.
    view.errors.clear();
    sim->systemStates["FlightPlan"].text = "C:\\plans\\missing.PLN";
    engine->SetUserFlightEnabled(true);
    EXPECT_FALSE(st.UserFlightEnabled);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("C:\\plans\\missing.PLN"), std::string::npos);
}

TEST_F(UserFlight, WindowsPlanPathIsReadThroughThePrefixThatHoldsTheSimulator)
{
    // A game launcher's prefix, neither $WINEPREFIX nor ~/.wine: the simulator folder in
    // it tells where its drive letters lie.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString prefix = home.filePath("games/fsx-prefix");
    ASSERT_TRUE(QDir().mkpath(prefix + "/drive_c/Program Files/Microsoft Games/FSX"));
    ASSERT_TRUE(QDir().mkpath(prefix + "/dosdevices"));
    ASSERT_TRUE(QFile::link("../drive_c", prefix + "/dosdevices/c:"));
    for (const QString folder : {QString("Pilot"), QString::fromUtf8("Bj\xC3\xB8rn")}) {
        const QString plans = prefix + "/drive_c/users/" + folder + "/Documents/Flight Simulator X Files";
        ASSERT_TRUE(QDir().mkpath(plans));
        QFile f(plans + "/EDDF-LIRF.PLN");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kPlan);
    }
    struct Env {
        const char* name;
        std::string value;
        bool had;
        explicit Env(const char* n) : name(n), had(std::getenv(n) != nullptr) { value = had ? std::getenv(n) : ""; }
        ~Env() { had ? setenv(name, value.c_str(), 1) : unsetenv(name); }
    } winePrefix("WINEPREFIX"), homeDir("HOME");
    unsetenv("WINEPREFIX");
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);  // no ~/.wine there

    const std::string local = prefix.toStdString();
    const struct {
        const char* fsPath;  // below the prefix
        const char* plan;    // as the simulator names it, in its 8-bit code page
    } cases[] = {
        {"/drive_c/Program Files/Microsoft Games/FSX/",
         "C:\\users\\Pilot\\Documents\\Flight Simulator X Files\\EDDF-LIRF.PLN"},
        {"/dosdevices/c:/Program Files/Microsoft Games/FSX/",
         "C:\\users\\Pilot\\Documents\\Flight Simulator X Files\\EDDF-LIRF.PLN"},
        {"/drive_c/Program Files/Microsoft Games/FSX/",
         "C:\\users\\Bj\xF8rn\\Documents\\Flight Simulator X Files\\EDDF-LIRF.PLN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fsPath) + " " + c.plan);
        st.FSPath = local + c.fsPath;
        view.errors.clear();
        st.UserGate.clear();
        sim->systemStates["FlightPlan"].text = c.plan;
        engine->SetUserFlightEnabled(true);
        EXPECT_TRUE(view.errors.empty()) << (view.errors.empty() ? "" : view.errors.front());
        EXPECT_TRUE(st.UserFlightEnabled);
        EXPECT_EQ(st.UserGate, "GATE A 12");
    }

    // A missing plan names the Windows path and where it was looked for.
    st.FSPath = local + "/drive_c/Program Files/Microsoft Games/FSX/";
    view.errors.clear();
    sim->systemStates["FlightPlan"].text = "C:\\users\\Pilot\\missing.PLN";
    engine->SetUserFlightEnabled(true);
    EXPECT_FALSE(st.UserFlightEnabled);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0], "Cannot open flight plan C:\\users\\Pilot\\missing.PLN (" + local +
                                  "/dosdevices/c:/users/Pilot/missing.PLN): No such file or directory");
}

TEST_F(UserFlight, UnreadablePlanIsAnErrorAndTheFlightStaysOff)
{
    const std::string folder = dir.filePath("plans.pln").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    for (const std::string& path : {dir.filePath("nowhere.pln").toStdString(), folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        view.errors.clear();
        sim->systemStates["FlightPlan"].text = path;
        engine->SetUserFlightEnabled(true);
        EXPECT_FALSE(st.UserFlightEnabled);
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_NE(view.errors[0].find(path), std::string::npos);
    }
}

TEST_F(UserFlight, DepartureProgression)
{
    Enable();
    struct Step {
        const char* name;
        int64_t groundSpeed, rpm, wpIndex;
        int32_t state;
        std::string remark, slot;
    } steps[] = {
        {"parked, engine off", 0, 0, 0, 0x82, "Boarding", "GATE A 12"},
        {"engine started", 0, 900, 0, 0x86, "Closed", ""},
        {"still standing: startup stays", 0, 900, 0, 0x86, "Closed", ""},
        {"engine off again: gate stays empty", 0, 0, 0, 0x82, "Boarding", ""},
        {"taxiing on the first waypoints", 12, 900, 1, 0x88, "Closed", ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Motion(s.groundSpeed, s.rpm, s.wpIndex, 6);
        engine->RunScan();
        ASSERT_TRUE(view.errors.empty()) << view.errors.front();
        EXPECT_EQ(UserStateOnRecord(), s.state);
        const auto dep = Rows(dm->Departures);
        ASSERT_EQ(dep.size(), 1u);  // the user's aircraft gives no AI row
        // 10:20 local at UTC+2 shows 08:20.
        EXPECT_EQ(dep[0], (Row{"Lufthansa", "LH 400", "Roma Fiumicino", "08:20", s.remark, "A320", s.slot}));
        EXPECT_EQ(st.UserETDText, "08:20");
        EXPECT_TRUE(Rows(dm->Arrivals).empty());
    }
}

TEST_F(UserFlight, DepartureRulesLaterRuleWins)
{
    Enable();
    struct Case {
        const char* name;
        int32_t carried;
        int64_t groundSpeed, wpIndex, wpCount;
        int32_t state;
    } cases[] = {
        {"after landing, moving on index 1 of 3: taxi in, then taxi out", 0x8E, 10, 1, 3, 0x88},
        {"after landing, moving on the last leg: taxi in", 0x8E, 10, 2, 3, 0x91},
        {"moving later in the flight: state kept", 0x8C, 10, 3, 6, 0x8C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.AIAircraftList.clear();  // nothing to carry over: the state stays as set
        st.UserState = c.carried;
        Motion(c.groundSpeed, 900, c.wpIndex, c.wpCount);
        engine->RunScan();
        EXPECT_EQ(UserStateOnRecord(), c.state);
        EXPECT_EQ(Rows(dm->Departures).at(0).Remarks, "Closed");
    }
}

TEST_F(UserFlight, ArrivalProgression)
{
    SetRoute("LIRF", "EDDF");
    Enable();
    st.ZuluSecs = H(10);
    struct Step {
        const char* name;
        int64_t wpIndex, verticalSpeed, altitude, gpsEta;
        bool row;
        int32_t state;
        std::string time, remark;
    } steps[] = {
        {"before half of the waypoints", 3, 0, 30000, H(12, 30), false, 0, "", ""},
        {"half of the waypoints", 4, 0, 30000, H(12, 30), true, 0x8C, "10:30", "On Time"},
        {"final leg, high", 8, -10, 3000, H(12, 30), true, 0x8C, "10:30", "On Time"},
        {"final leg, low and sinking", 8, -10, 500, H(12, 30), true, 0x8E, "10:30", "Landing"},
        {"GPS arrival time gone after landing", 9, 0, 0, 0, true, 0x91, "10:00", "Landed"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Motion(100, 900, s.wpIndex, 10, s.verticalSpeed, s.altitude, s.gpsEta);
        engine->RunScan();
        ASSERT_TRUE(view.errors.empty()) << view.errors.front();
        const auto arr = Rows(dm->Arrivals);
        ASSERT_EQ(arr.size(), s.row ? 1u : 0u);
        if (!s.row) continue;
        EXPECT_EQ(UserStateOnRecord(), s.state);
        EXPECT_EQ(arr[0], (Row{"Lufthansa", "LH 400", "Roma Fiumicino", s.time, s.remark, "A320", "GATE A 12"}));
        EXPECT_TRUE(Rows(dm->Departures).empty());
    }
}

TEST_F(UserFlight, TouchdownSeconds)
{
    SetRoute("LIRF", "EDDF");
    Enable();
    struct Case {
        int64_t altitude, verticalSpeed;
        int32_t touchdown;
    } cases[] = {{1000, -10, 100}, {1000, -1, 0}, {1785, -10, 0}, {1784, -10, 178}, {1000, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.altitude << " ft at " << c.verticalSpeed << " ft/s");
        Motion(100, 900, 8, 10, c.verticalSpeed, c.altitude, H(12));
        engine->RunScan();
        ASSERT_FALSE(st.AIAircraftList.empty());
        EXPECT_EQ(st.AIAircraftList[0]->TouchdownSecs, c.touchdown);
    }
}

TEST_F(UserFlight, ArrivalRowFromHalfTheWaypoints)
{
    SetRoute("LIRF", "EDDF");
    Enable();
    struct Case {
        int64_t wpCount, wpIndex;
        bool row;
    } cases[] = {{10, 3, false},
                 {10, 4, true},
                 {0, 0, true},
                 {0, -1, true},
                 {3, 0, true},
                 {6, 1, false},
                 // (1 - 2) / 2 truncates to 0, not down to -1.
                 {1, -1, false},
                 {1, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wpIndex << " of " << c.wpCount);
        Motion(100, 900, c.wpIndex, c.wpCount, 0, 20000, H(12));
        engine->RunScan();
        EXPECT_EQ(Rows(dm->Arrivals).size(), c.row ? 1u : 0u);
    }
}

// "GPS ETA" is the local time of day of the arrival; the board keeps UTC.
TEST_F(UserFlight, ArrivalTimeIsLocalGpsTimeOnTheUtcClock)
{
    SetRoute("LIRF", "EDDF");
    Enable();
    struct Case {
        int32_t gpsEta, offset, zulu;
        std::string time, remark;
        int32_t etaSecs;
    } cases[] = {
        {H(12, 30), 2, H(10), "10:30", "On Time", H(10, 30)},
        {H(10, 30), 0, H(10, 40), "10:30", "Delayed", H(10, 30)},
        // Local 01:10 at UTC+2 is 23:10 UTC of the day before.
        {H(1, 10), 2, H(23, 0), "23:10", "On Time", H(23, 10)},
        // Local 00:20 at UTC-1 is 01:20 UTC, the next UTC day: still ahead of 23:50.
        {H(0, 20), -1, H(23, 50), "01:20", "On Time", H(25, 20)},
        // Seconds are dropped from the row's time and from the remark's schedule alike.
        {H(12, 30) + 59, 2, H(10, 30), "10:30", "Delayed", H(10, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        st.UtcOffsetHours = c.offset;
        st.ZuluSecs = c.zulu;
        st.AIAircraftList.clear();
        st.UserState = 0;
        Motion(300, 900, 5, 10, 0, 30000, c.gpsEta);
        engine->RunScan();
        const auto arr = Rows(dm->Arrivals);
        ASSERT_EQ(arr.size(), 1u);
        EXPECT_EQ(arr[0].Time, c.time);
        EXPECT_EQ(arr[0].Remarks, c.remark);
        EXPECT_EQ(st.AIAircraftList[0]->EtaSecs, c.etaSecs);
        EXPECT_EQ(st.UserETAText, c.time);
    }
}

TEST_F(UserFlight, NoGpsReplyFallsBackToTheSimulatorsUtcTime)
{
    SetRoute("LIRF", "EDDF");
    Enable();
    st.ZuluSecs = H(10, 7);
    Motion(300, 900, 5, 10, 0, 30000, H(14));
    sim->onMessage = [](const SimProtocol::ClientMessage& m, ScriptedSim&) {
        const auto* r = std::get_if<SimProtocol::RequestDataOnSimObjectRequest>(&m.body);
        return r && r->requestId == REQ_GPS_ETA;  // swallowed: no reply
    };
    engine->RunScan();
    EXPECT_EQ(st.UserETASecs, H(10, 7));
    const auto arr = Rows(dm->Arrivals);
    ASSERT_EQ(arr.size(), 1u);
    EXPECT_EQ(arr[0].Time, "10:07");
}

TEST_F(UserFlight, BothAirportsTheBoardAirportGivesBothRows)
{
    SetRoute("EDDF", "EDDF");
    Enable();
    Motion(0, 0, 0, 0);
    engine->RunScan();
    EXPECT_EQ(Rows(dm->Departures).size(), 1u);
    EXPECT_EQ(Rows(dm->Arrivals).size(), 1u);
    // The arrival's state is the one carried on.
    EXPECT_EQ(UserStateOnRecord(), 0x8C);
}

TEST_F(UserFlight, UntickedBoxStopsTheRows)
{
    Enable();
    engine->RunScan();
    EXPECT_EQ(Rows(dm->Departures).size(), 1u);
    engine->SetUserFlightEnabled(false);
    engine->RunScan();
    EXPECT_TRUE(Rows(dm->Departures).empty());
}

TEST_F(UserFlight, NoUserRecordGivesNoRowsButStillQueries)
{
    Enable();
    SetAircraft({});
    auto userRequests = [this] {
        size_t n = 0;
        for (const auto& m : sim->received)
            n += std::holds_alternative<SimProtocol::RequestDataOnSimObjectRequest>(m.body);
        return n;
    };
    const size_t before = userRequests();
    engine->RunScan();
    EXPECT_TRUE(Rows(dm->Departures).empty());
    // Flight-plan flag, waypoint, motion and arrival time.
    EXPECT_EQ(userRequests(), before + 4);
}

}  // namespace

namespace {

// "Closed" empties the gate on both of the user's rows, the following ticks keep it empty,
// and ticking the box again reads the aircraft and the gate afresh.
TEST_F(UserFlight, ClosedEmptiesTheGateOnBothRowsUntilTheBoxIsTickedAgain)
{
    SetRoute("EDDF", "EDDF");
    Enable();
    struct Step {
        const char* name;
        int64_t rpm;
        std::string slot;
    } steps[] = {{"parked, engine off", 0, "GATE A 12"}, {"engine on: closed", 900, ""}, {"engine off again", 0, ""}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Motion(0, s.rpm, 0, 0);
        engine->RunScan();
        const auto dep = Rows(dm->Departures), arr = Rows(dm->Arrivals);
        ASSERT_EQ(dep.size(), 1u);
        ASSERT_EQ(arr.size(), 1u);
        EXPECT_EQ(dep[0].Slot, s.slot);
        EXPECT_EQ(arr[0].Slot, s.slot);
    }

    sim->user["ATC AIRLINE"] = std::string("Alitalia");
    Enable();
    EXPECT_EQ(st.UserGate, "GATE A 12");
    engine->RunScan();
    const auto dep = Rows(dm->Departures);
    ASSERT_EQ(dep.size(), 1u);
    EXPECT_EQ(dep[0].Airline, "Alitalia");
    EXPECT_EQ(dep[0].Slot, "GATE A 12");
}

// The typed local departure time on the UTC clock; a time that falls on another UTC day
// still gives its row.
TEST_F(UserFlight, DepartureTimeOnTheUtcClock)
{
    Enable();
    struct Case {
        std::string local;
        int32_t offset;
        std::string time;
    } cases[] = {
        {"09:05", 2, "07:05"},  {"01:00", 2, "23:00"},  // before the UTC midnight
        {"23:10", -3, "02:10"},  // past 24:59: the time of day it falls on, as the board can show it
        {"19:10", -5, "24:10"},  // hour 24 is a board time
        {"10:20", 0, "10:20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        view.userDepartureTime = c.local;
        st.UtcOffsetHours = c.offset;
        engine->RunScan();
        ASSERT_TRUE(view.errors.empty()) << view.errors.front();
        const auto dep = Rows(dm->Departures);
        ASSERT_EQ(dep.size(), 1u);
        EXPECT_EQ(dep[0].Time, c.time);
        EXPECT_EQ(st.UserETDText, c.time);
    }
}

}  // namespace

namespace {

// The GPS and clock values come from the simulator: the rules compare them as numbers,
// without wrapping at the 32-bit limits.
TEST_F(UserFlight, PeerValuesAtThe32BitLimitsAreComparedAsNumbers)
{
    SetRoute("EDDF", "EDDF");
    Enable();
    // (count - 2) / 2 = -1073741825 is below index 0: the arrival row comes; rule a holds.
    st.UserState = 0x8E;
    st.AIAircraftList.clear();
    Motion(5, 900, 0, INT32_MIN, 0, 30000, H(12));
    engine->RunScan();
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    EXPECT_EQ(Rows(dm->Arrivals).size(), 1u);

    // A zone offset of the simulator's largest: the departure still gets its row.
    st.UtcOffsetHours = -596523;
    Motion(0, 0, 0, 10);
    engine->RunScan();
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    const auto dep = Rows(dm->Departures);
    ASSERT_EQ(dep.size(), 1u);
    std::string expected;
    FormatClockSecs(INT32_MAX % 86400, expected);
    EXPECT_EQ(dep[0].Time, expected);

    // A UTC time at the bottom of the range: the arrival's whole minutes stay in range.
    st.UtcOffsetHours = 0;
    st.ZuluSecs = INT32_MIN;
    Motion(0, 0, 9, 10, 0, 0, 0);
    engine->RunScan();
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    ASSERT_FALSE(st.AIAircraftList.empty());
    EXPECT_EQ(st.AIAircraftList[0]->EtaSecs, INT32_MIN + 8);  // the lowest whole minute, not wrapped upward
}

}  // namespace

namespace {

// The typed departure time is a time of day: around midnight the remark compares it with
// now on the nearer day, so a night departure half an hour ahead is not taken as a day
// late. The row's time text stays the UTC clock text of the typed time.
TEST_F(UserFlight, DepartureRemarkAcrossMidnightUsesTheNearerDay)
{
    Enable();
    struct Case {
        std::string local;
        int32_t offset, zulu;
        std::string time, remark;
    } cases[] = {
        {"01:00", 2, H(22, 30), "23:00", "Boarding"},  // 00:30 local, half an hour ahead
        {"23:50", 2, H(22, 30), "21:50", "Delayed"},   // 00:30 local, forty minutes late
        {"23:00", -3, H(1, 30), "02:00", "Boarding"},  // 22:30 local, half an hour ahead
        {"10:20", 2, H(8), "08:20", "Boarding"},      {"10:00", 0, H(13), "10:00", "Delayed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local + " at UTC " + std::to_string(c.zulu / 3600));
        view.userDepartureTime = c.local;
        st.UtcOffsetHours = c.offset;
        st.ZuluSecs = c.zulu;
        Motion(0, 0, 0, 6);
        engine->RunScan();
        const auto dep = Rows(dm->Departures);
        ASSERT_EQ(dep.size(), 1u);
        EXPECT_EQ(dep[0].Time, c.time);
        EXPECT_EQ(dep[0].Remarks, c.remark);
    }
}

}  // namespace

namespace {

// Waypoint and motion queries without their replies: index 0, standing, engine off, and
// the waypoint count of the last reply.
TEST_F(UserFlight, MotionWithoutRepliesCountsAsStandingWithTheEngineOff)
{
    Enable();
    Motion(0, 900, 0, 10);
    engine->RunScan();
    ASSERT_EQ(st.UserWPCount, 10);
    ASSERT_EQ(UserStateOnRecord(), 0x86);

    Motion(40, 900, 5, 12, -20, 500);
    sim->onMessage = [](const SimProtocol::ClientMessage& m, ScriptedSim&) {
        const auto* r = std::get_if<SimProtocol::RequestDataOnSimObjectRequest>(&m.body);
        return r && (r->requestId == REQ_GPS_WAYPOINT || r->requestId == REQ_USER_MOTION);
    };
    st.AIAircraftList.clear();
    st.UserState = 0;
    engine->RunScan();
    EXPECT_EQ(st.UserWPCount, 10);
    EXPECT_EQ(UserStateOnRecord(), 0x82);  // rule c: no speed, no engine
    const auto dep = Rows(dm->Departures);
    ASSERT_EQ(dep.size(), 1u);
    EXPECT_EQ(dep[0].Remarks, "Boarding");
}

}  // namespace
