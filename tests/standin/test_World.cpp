// The stand-in's world: reading world.json and what it derives from the clock.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "standin/World.h"

using namespace standin;

namespace {

// Sunday is weekday 0, as the day-of-week results further down show; AIFlight.days bit n stands
// for weekday n.
constexpr int64_t kSunday20100214 = 1266105600;  // 2010-02-14 00:00:00 UTC, a Sunday
constexpr int64_t H = 3600, M = 60;

// Times are seconds after 00:00 UTC, and the delay is given in minutes here but stored in seconds;
// 0x7F sets all seven weekday bits.
AIFlight Flight(int32_t dep, int32_t arr, int32_t delayMin = 0, uint8_t days = 0x7F)
{
    AIFlight f;
    f.departure = "EDDF";
    f.arrival = "LIRF";
    f.departureTime = dep;
    f.arrivalTime = arr;
    f.delaySecs = delayMin * 60;
    f.days = days;
    return f;
}

struct DayCase {
    // Tracing with the values given is easier from the field layout: etd and eta are seconds from
    // the moment to the scheduled departure and arrival, and turn negative once these have passed.
    int64_t at;  // seconds after Sunday 00:00 UTC
    const char* state;
    int32_t etd, eta;
    Whereabouts where;
};

const char* WhereName(Whereabouts w)
{
    return w == Whereabouts::AtDeparture ? "departure" : w == Whereabouts::AtArrival ? "arrival" : "away";
}

void RunDay(const AIFlight& f, const std::vector<DayCase>& cases)
{
    for (const DayCase& c : cases) {
        const FlightNow n = DeriveFlight(f, kSunday20100214 + c.at);
        // Builds an h:m:s label for failure messages, e.g. 36090 becomes "10:1:30".
        const std::string at =
            std::to_string(c.at / H) + ":" + std::to_string(c.at % H / M) + ":" + std::to_string(c.at % M);
        EXPECT_EQ(n.state, c.state) << "at " << at;
        EXPECT_EQ(n.etdSecs, c.etd) << "at " << at;
        EXPECT_EQ(n.etaSecs, c.eta) << "at " << at;
        EXPECT_STREQ(WhereName(n.where), WhereName(c.where)) << "at " << at;
    }
}

}  // namespace

TEST(DeriveFlight, DayOfADailyFlight)
{
    // 10:00 to 12:00 UTC every day.
    const AIFlight f = Flight(10 * H, 12 * H);
    using W = Whereabouts;
    // The phase switches expected here, relative to 10:00: preflight from -10 min; push back 1 at
    // 0 and push back 2 at +90 s; taxi out at +3 min; takeoff 1 at +10 min and takeoff 2 at
    // +10:30; enroute at +11:30. The aircraft counts as away from +16:30 until 15 min before
    // arrival. Landing starts 7 min before arrival, then rollout at arrival, taxi in at +1 min,
    // shutdown at +6 min and sleep from +8 min.
    RunDay(f, {
                  {0, "sleep", 10 * H, 12 * H, W::AtDeparture},
                  {9 * H + 49 * M + 59, "sleep", 601, 2 * H + 601, W::AtDeparture},
                  {9 * H + 50 * M, "preflight support", 600, 2 * H + 600, W::AtDeparture},
                  {9 * H + 59 * M + 59, "preflight support", 1, 2 * H + 1, W::AtDeparture},
                  {10 * H, "push back 1", 0, 2 * H, W::AtDeparture},
                  {10 * H + 90, "push back 2", -90, 2 * H - 90, W::AtDeparture},
                  {10 * H + 3 * M, "taxi out", -180, 2 * H - 180, W::AtDeparture},
                  {10 * H + 10 * M, "takeoff 1", -600, 2 * H - 600, W::AtDeparture},
                  {10 * H + 10 * M + 30, "takeoff 2", -630, 2 * H - 630, W::AtDeparture},
                  {10 * H + 11 * M + 30, "enroute", -690, 2 * H - 690, W::AtDeparture},
                  {10 * H + 16 * M + 29, "enroute", -989, 2 * H - 989, W::AtDeparture},
                  {10 * H + 16 * M + 30, "enroute", -990, 2 * H - 990, W::Away},
                  {11 * H + 44 * M + 59, "enroute", -6299, 901, W::Away},
                  {11 * H + 45 * M, "enroute", -6300, 900, W::AtArrival},
                  {11 * H + 53 * M, "landing", -(H + 53 * M), 7 * M, W::AtArrival},
                  {12 * H, "rollout", -2 * H, 0, W::AtArrival},
                  {12 * H + 1 * M, "taxi in", -2 * H - 60, -60, W::AtArrival},
                  {12 * H + 6 * M, "shutdown", -2 * H - 360, -360, W::AtArrival},
                  {12 * H + 7 * M + 59, "shutdown", -2 * H - 479, -479, W::AtArrival},
                  // Shut down: the next day's leg is in play, parked at its departure airport.
                  {12 * H + 8 * M, "sleep", 21 * H + 52 * M, 23 * H + 52 * M, W::AtDeparture},
                  {23 * H + 59 * M, "sleep", 10 * H + 1 * M, 12 * H + 1 * M, W::AtDeparture},
              });
}

TEST(DeriveFlight, OvernightLegArrivesNextDay)
{
    // The arrival time is earlier in the day than the departure, so the leg lands on the following
    // day; at 24:30 the ETA of 01:30 is one hour away.
    const AIFlight f = Flight(23 * H, 1 * H + 30 * M);  // 23:00 to 01:30
    using W = Whereabouts;
    RunDay(f, {
                  {22 * H + 55 * M, "preflight support", 5 * M, 2 * H + 35 * M, W::AtDeparture},
                  {24 * H + 30 * M, "enroute", -90 * M, 60 * M, W::Away},
                  {25 * H + 25 * M, "landing", -145 * M, 5 * M, W::AtArrival},
                  // The previous evening's leg is still on its way at 00:30 of the same day.
                  {30 * M, "enroute", -90 * M, 60 * M, W::Away},
              });
}

TEST(DeriveFlight, DelayMovesTheAircraftButNotTheSchedule)
{
    // All phases shift by 20 minutes while etd and eta keep the timetable. At 10:05 etd is already
    // -5 min, yet the aircraft still sleeps, because preflight now starts at 10:10.
    const AIFlight f = Flight(10 * H, 12 * H, 20);  // moves 20 minutes late
    using W = Whereabouts;
    RunDay(f, {
                  {10 * H + 5 * M, "sleep", -5 * M, 2 * H - 5 * M, W::AtDeparture},
                  {10 * H + 15 * M, "preflight support", -15 * M, 2 * H - 15 * M, W::AtDeparture},
                  {10 * H + 20 * M, "push back 1", -20 * M, 2 * H - 20 * M, W::AtDeparture},
                  {12 * H + 5 * M, "enroute", -2 * H - 5 * M, -5 * M, W::AtArrival},
                  {12 * H + 20 * M, "rollout", -2 * H - 20 * M, -20 * M, W::AtArrival},
                  {12 * H + 28 * M, "sleep", 21 * H + 32 * M, 23 * H + 32 * M, W::AtDeparture},
              });
}

TEST(DeriveFlight, WeekdaysPickTheNextFlyingDay)
{
    // Mondays only (bit 1); on Sunday 08:00 the leg in play is Monday's.
    const AIFlight f = Flight(10 * H, 12 * H, 0, 1u << 1);
    FlightNow n = DeriveFlight(f, kSunday20100214 + 8 * H);
    EXPECT_EQ(n.state, "sleep");
    // From Sunday 08:00 to Monday 10:00 is 26 hours.
    EXPECT_EQ(n.etdSecs, 26 * H);
    // After Monday's leg has shut down, the next is a week later.
    n = DeriveFlight(f, kSunday20100214 + 24 * H + 13 * H);
    EXPECT_EQ(n.etdSecs, 6 * 24 * H + 21 * H);
}

TEST(SimClock, RunsAtItsRateAndStopsWhilePaused)
{
    // At rate 2 each real millisecond adds two simulated ones; the clock's origin is the real time
    // passed to SetRunning.
    SimClock c(ClockConfig{kSunday20100214, 60, 2.0});
    c.SetRunning(true, 1000);
    EXPECT_EQ(c.UtcNowMs(1000), kSunday20100214 * 1000);
    // 5000 real ms after starting give 10000 simulated ms.
    EXPECT_EQ(c.UtcNowMs(6000), kSunday20100214 * 1000 + 10000);
    c.SetRunning(false, 6000);
    EXPECT_FALSE(c.Running());
    // Paused from 6000 to 60000 real ms, the clock stays at +10000 ms; after resuming, 1000 real
    // ms add 2000 more.
    EXPECT_EQ(c.UtcNowMs(60000), kSunday20100214 * 1000 + 10000);
    c.SetRunning(true, 60000);
    EXPECT_EQ(c.UtcNowMs(61000), kSunday20100214 * 1000 + 12000);
}

TEST(SimDatums, ClockVariablesFollowTheZoneOffset)
{
    World w;
    struct Case {
        int32_t zoneMinutes;
        int64_t utc;
        int32_t tzOffset, zulu, local, dow, dom, month, year;
    } cases[] = {
        // India, +5:30: the simulator reports UTC minus local.
        {330, kSunday20100214 + 12 * H, -19800, 12 * H, 17 * H + 30 * M, 0, 14, 2, 2010},
        // Local time past midnight: the local date moves on, the UTC date does not.
        {120, kSunday20100214 + 23 * H, -7200, 23 * H, 1 * H, 1, 15, 2, 2010},
        // West of UTC, local still the day before.
        {-300, kSunday20100214 + 2 * H, 18000, 2 * H, 21 * H, 6, 13, 2, 2010},
        {59, kSunday20100214, -3540, 0, 59 * M, 0, 14, 2, 2010},
    };
    for (const Case& c : cases) {
        w.clock.zoneOffsetMinutes = c.zoneMinutes;
        auto num = [&](const char* n) { return UserDatum(w, n, c.utc).number; };
        EXPECT_EQ(num("TIME ZONE OFFSET"), c.tzOffset) << c.zoneMinutes;
        EXPECT_EQ(num("ZULU TIME"), c.zulu) << c.zoneMinutes;
        EXPECT_EQ(num("LOCAL TIME"), c.local) << c.zoneMinutes;
        EXPECT_EQ(num("LOCAL DAY OF WEEK"), c.dow) << c.zoneMinutes;
        EXPECT_EQ(num("LOCAL DAY OF MONTH"), c.dom) << c.zoneMinutes;
        EXPECT_EQ(num("LOCAL MONTH OF YEAR"), c.month) << c.zoneMinutes;
        EXPECT_EQ(num("LOCAL YEAR"), c.year) << c.zoneMinutes;
    }
}

TEST(SimDatums, AircraftNearTheUserAirport)
{
    World w;
    // The lower-case code still matches the flights' "EDDF".
    w.user.airport = "eddf";  // letter case does not matter
    w.flights = {
        Flight(10 * H, 12 * H),        // parked at EDDF at 09:00
        Flight(7 * H, 10 * H),         // en route at 09:00
        Flight(6 * H, 9 * H + 5 * M),  // landing at LIRF
        Flight(6 * H, 9 * H + 5 * M),  // landing at EDDF (below)
    };
    std::swap(w.flights[3].departure, w.flights[3].arrival);
    // At 09:00 flight 0 is parked at EDDF and flight 1 is away. Flight 2 has reached its arrival
    // phase but at LIRF, and flight 3 is landing at EDDF five minutes before arrival. So only
    // indices 0 and 3 count as near.
    EXPECT_EQ(FlightsNearUser(w, kSunday20100214 + 9 * H), (std::vector<size_t>{0, 3}));
    EXPECT_EQ(FlightDatum(w, 3, "AI TRAFFIC STATE", kSunday20100214 + 9 * H).text, "landing");
    EXPECT_EQ(FlightDatum(w, 3, "AI TRAFFIC ETA", kSunday20100214 + 9 * H).number, 300);
}

TEST(SimDatums, UserValuesAndUnknownNames)
{
    World w;
    w.user.airline = "Tarvelo";
    w.user.simvars["GPS ETA"] = SimValue::Num(4242);
    // The name goes through UpperDatumName before the lookup.
    EXPECT_TRUE(IsKnownDatum(w, UpperDatumName(" atc airline")));
    // A name with an index suffix counts as known without being in simvars.
    EXPECT_TRUE(IsKnownDatum(w, "GENERAL ENG RPM:1"));
    EXPECT_FALSE(IsKnownDatum(w, "NO SUCH VARIABLE"));
    EXPECT_EQ(UserDatum(w, "ATC AIRLINE", 0).text, "Tarvelo");
    EXPECT_EQ(UserDatum(w, "GPS ETA", 0).number, 4242);
    // A known variable that the world does not set reads as 0.
    EXPECT_EQ(UserDatum(w, "VERTICAL SPEED", 0).number, 0);  // not given: 0
}

// ---- world.json ----

namespace {

// Uses every field the reader supports: a numeric flight number, simvars keys in mixed case, a
// plan path with "..", a non-ASCII title, a time with seconds, weekdays and a delay.
const char* kWorld = R"({
  "clock": {"utcStart": "2010-02-14T06:45:00Z", "zoneOffsetMinutes": 60, "rate": 2},
  "simRunning": false,
  "user": {"title": "Boeing 737-800", "airline": "Tarvelo", "atcModel": "B738", "flightNumber": 123,
           "departure": "EDDF", "arrival": "LIRF", "parking": "GATE A 12", "ifr": 1,
           "flightPlanFile": "plans/../plans/EDDF-LIRF.PLN",
           "simvars": {"gps eta": 36000, "GENERAL ENG RPM:1": 1200.5}},
  "flights": [
    {"title": "Airbus A320 Caf\u00e9", "airline": "Lufthansa", "flightNumber": "4711",
     "departure": "EDDF", "arrival": "EGLL", "departureTime": "08:30", "arrivalTime": "09:45:30",
     "days": [1, 3], "delayMinutes": 15, "parking": "GATE B 3", "ifr": 0}
  ]
})";

}  // namespace

TEST(WorldFile, ReadsEveryField)
{
    // The second argument is the world's folder, against which relative paths are resolved.
    const World w = ParseWorld(kWorld, "/worlds/demo");
    EXPECT_EQ(w.clock.utcStart, kSunday20100214 + 6 * H + 45 * M);
    EXPECT_EQ(w.clock.zoneOffsetMinutes, 60);
    EXPECT_EQ(w.clock.rate, 2.0);
    EXPECT_FALSE(w.simRunning);
    // A JSON number given as the flight number is kept as the text "123".
    EXPECT_EQ(w.user.flightNumber, "123");
    EXPECT_EQ(w.user.airport, "EDDF");  // defaults to the departure
    // "plans/../plans" collapses to "plans", joined to the folder.
    EXPECT_EQ(w.user.flightPlanFile, "/worlds/demo/plans/EDDF-LIRF.PLN");
    // simvars keys are stored upper-cased, so "gps eta" is found as "GPS ETA".
    EXPECT_EQ(w.user.simvars.at("GPS ETA").number, 36000);
    EXPECT_EQ(w.user.simvars.at("GENERAL ENG RPM:1").number, 1200.5);
    ASSERT_EQ(w.flights.size(), 1u);
    const AIFlight& f = w.flights[0];
    // The JSON escape for é becomes the single byte 0xE9, not UTF-8.
    EXPECT_EQ(f.title, "Airbus A320 Caf\xe9");  // 8-bit text
    EXPECT_EQ(f.departureTime, 8 * H + 30 * M);
    EXPECT_EQ(f.arrivalTime, 9 * H + 45 * M + 30);
    // Days [1, 3] set bits 1 and 3 of the mask.
    EXPECT_EQ(f.days, (1u << 1) | (1u << 3));
    EXPECT_EQ(f.delaySecs, 15 * 60);
    EXPECT_EQ(f.ifr, 0);
    EXPECT_EQ(f.parking, "GATE B 3");
}

TEST(WorldFile, BadFilesGiveClearErrors)
{
    const std::string flight =
        R"("departure": "EDDF", "arrival": "EGLL", "departureTime": "08:30", "arrivalTime": "09:45")";
    // Appends extra inside a flight that is otherwise valid, so any error comes from the appended
    // member.
    auto with = [&](const std::string& extra) {
        return R"({"clock": {"utcStart": "2010-02-14T06:45:00Z"}, "flights": [{)" + flight + extra + "}]}";
    };
    struct Case {
        std::string json;
        std::string message;
    } cases[] = {
        {"{\n  \"clock\": {,\n}", "world.json: not valid JSON at line 2, column"},
        {"[1, 2]", "top level must be a JSON object"},
        {R"({"flights": []})", "clock: missing"},
        {R"({"clock": {"utcStart": "yesterday"}})", "clock.utcStart: expected a date and time"},
        {R"({"clock": {"utcStart": "2010-02-14T06:45:00Z", "rate": 0}})", "clock.rate"},
        {R"({"clock": {"utcStart": "2010-02-14T06:45:00Z", "zoneOffsetMinutes": 30.5}})", "clock.zoneOffsetMinutes"},
        {R"({"clock": {"utcStart": "2010-02-14T06:45:00Z"}, "flights": [{"departure": "EDDF"}]})",
         "flights[0].arrival: missing"},
        {with(R"(, "departureTime": "25:00")"), "flights[0].departureTime: expected a UTC time of day"},
        {with(R"(, "days": [7])"), "flights[0].days: expected weekday numbers"},
        {with(R"(, "days": [])"), "flights[0].days: lists no weekday"},
        {with(R"(, "ifr": "yes")"), "flights[0].ifr: expected a number"},
        {with(R"(, "title": ["a"])"), "flights[0].title: expected a text"},
        {R"({"clock": {"utcStart": "2010-02-14T06:45:00Z"}, "user": {"simvars": {"X": [1]}}})",
         "user.simvars.X: expected a number or a text"},
    };
    // Each case must throw WorldError whose text contains the expected part; parsing without an
    // exception counts as a failure.
    for (const Case& c : cases) {
        try {
            ParseWorld(c.json, "/w");
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const WorldError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "message: " << e.what() << "\nexpected: " << c.message;
        }
    }
    // The good flight itself is accepted.
    EXPECT_EQ(ParseWorld(with(""), "/w").flights.size(), 1u);
}

TEST(WorldFile, LoadsFromAFolderAndNamesAMissingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    try {
        // A folder without world.json must throw, naming the file.
        LoadWorld(dir.path().toStdString());
        ADD_FAILURE() << "a folder without world.json was accepted";
    } catch (const WorldError& e) {
        EXPECT_NE(std::string(e.what()).find("world.json: cannot read the world file"), std::string::npos) << e.what();
    }
    QFile f(QDir(dir.path()).filePath("world.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kWorld);
    f.close();
    const World w = LoadWorld(dir.path().toStdString());
    // The plan path is resolved against the folder LoadWorld was given.
    EXPECT_EQ(w.user.flightPlanFile, QDir(dir.path()).filePath("plans/EDDF-LIRF.PLN").toStdString());
    EXPECT_EQ(w.flights.size(), 1u);
}
