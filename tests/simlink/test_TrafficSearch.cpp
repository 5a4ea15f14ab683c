// The flight-plan search of a parked departure.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>

#include "core/MainState.h"
#include "simlink/TrafficFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"

namespace {

constexpr int W = PeriodCodeWeekly;
constexpr int D = PeriodCodeDaily;

// Week hours whose reference position in a weekly period is `units`.
float WeekHoursAt(int units) { return (float(units) + 0.5f) * 168.0f / 8192.0f; }

// Builds an expected answer. Codes start as four NULs and take at most four characters, so a
// shorter code stays NUL-padded. The hours are whole week hours, given directly.
TrafficLegInfo Info(const char* dep, int depHours, const char* arr, int arrHours, uint16_t flightNo)
{
    TrafficLegInfo info;
    info.DepIcao = {};
    info.ArrIcao = {};
    for (int i = 0; i < 4 && dep[i]; ++i) info.DepIcao[size_t(i)] = dep[i];
    for (int i = 0; i < 4 && arr[i]; ++i) info.ArrIcao[size_t(i)] = arr[i];
    info.DepHours = depHours;
    info.ArrHours = arrHours;
    info.FlightNo = flightNo;
    return info;
}

// A default-constructed answer: what every search that finds no leg is expected to return.
const TrafficLegInfo kNotFound;

// A weekly plan whose window (8000, 100] crosses the end of the week:
// leg 1 departs at 100 (day 0) for EGLL, leg 2 at 8000 for KJFK.
std::vector<TrafficPlanLeg> AcrossTheEnd()
{
    // Leg 1 to EGLL follows leg 2 to KJFK around the week, so the KJFK-to-EGLL leg has the window
    // (8000, 100], which crosses the week's end.
    return {MakeTrafficLeg(100, 500, W, "EGLL", 101), MakeTrafficLeg(8000, 8150, W, "KJFK", 102)};
}

// One search case. Plans go into the file in this order, and the query is hours into the week, the
// two airports and the day. A non-zero flightNo asks for that flight only.
struct SearchCase {
    const char* what;
    std::vector<std::vector<TrafficPlanLeg>> plans;  // in index order
    float refWeekHours;
    const char* from;
    const char* to;
    uint8_t day;
    TrafficLegInfo expected;
    int32_t flightNo = 0;
};

// Equal departure times make whole-period windows, so twoDays matches EGLL to LFPG on day 2 and on
// day 3. The pair that decides is the day-2 one, flight 302, so asking for day 3 finds nothing
// even though 303/304 depart that day.
std::vector<SearchCase> Cases()
{
    // Two legs with one departure time make a window of the whole period.
    const std::vector<TrafficPlanLeg> sameTimes = {MakeTrafficLeg(2000, 2100, W, "EGLL", 201),
                                                   MakeTrafficLeg(2000, 2100, W, "KJFK", 202)};
    // Day 2 (units 2500) and day 3 (units 3700), each pair a whole-period window.
    const std::vector<TrafficPlanLeg> twoDays = {
        MakeTrafficLeg(2500, 2600, W, "EGLL", 301), MakeTrafficLeg(2500, 2600, W, "LFPG", 302),
        MakeTrafficLeg(3700, 3800, W, "EGLL", 303), MakeTrafficLeg(3700, 3800, W, "LFPG", 304)};
    // Leg 402, from EGLL to LFPG, departs at 1200 after 1000, so its window is (1000, 1200], and
    // 1200 units are 24 week hours. dailyParis repeats the same airports with the daily code.
    const std::vector<TrafficPlanLeg> weeklyParis = {MakeTrafficLeg(1000, 1100, W, "EGLL", 401),
                                                     MakeTrafficLeg(1200, 1300, W, "LFPG", 402)};
    const std::vector<TrafficPlanLeg> dailyParis = {MakeTrafficLeg(1000, 1100, D, "EGLL", 501),
                                                    MakeTrafficLeg(1000, 1100, D, "LFPG", 502)};
    // The pair (1000, 2000]: t = 1500 is as near to one departure as to the other.
    const std::vector<TrafficPlanLeg> midway = {MakeTrafficLeg(1000, 2050, W, "EGLL", 451),
                                                MakeTrafficLeg(2000, 2100, W, "LFPG", 452)};

    // Expected hours are units turned into truncated week hours: 1200 × 168 / 8192 ≈ 24.6 gives
    // 24, and 8000 gives 164. When t lies nearer the window's start, the answer is the leg that
    // departed at that start, in the opposite direction: 1499 in (1000, 2000] gives flight 451
    // from LFPG to EGLL, while 1500, a tie, gives 452. The stored code "LF\0X" matches "LF", and
    // the X does not show in the answer.
    return {
        {"window across the end, t before the end",
         {AcrossTheEnd()},
         WeekHoursAt(8100),
         "KJFK",
         "EGLL",
         0,
         Info("KJFK", 2, "EGLL", 10, 101)},
        {"window across the end, t after the end",
         {AcrossTheEnd()},
         WeekHoursAt(50),
         "KJFK",
         "EGLL",
         0,
         Info("KJFK", 2, "EGLL", 10, 101)},
        {"window across the end, t outside", {AcrossTheEnd()}, WeekHoursAt(4000), "KJFK", "EGLL", 0, kNotFound},
        {"t near the previous departure chooses the previous leg",
         {AcrossTheEnd()},
         WeekHoursAt(8010),
         "KJFK",
         "EGLL",
         0,
         Info("EGLL", 164, "KJFK", 167, 102)},
        {"t at the previous departure is outside", {weeklyParis}, WeekHoursAt(1000), "EGLL", "LFPG", 1, kNotFound},
        {"t at the current departure is inside",
         {weeklyParis},
         WeekHoursAt(1200),
         "EGLL",
         "LFPG",
         1,
         Info("EGLL", 24, "LFPG", 26, 402)},
        {"airports compare with case", {weeklyParis}, WeekHoursAt(1200), "egll", "LFPG", 1, kNotFound},
        {"equal departure times match at any t",
         {sameTimes},
         WeekHoursAt(7000),
         "KJFK",
         "EGLL",
         1,
         Info("KJFK", 41, "EGLL", 43, 201)},
        {"equal departure times, another day", {sameTimes}, WeekHoursAt(7000), "KJFK", "EGLL", 2, kNotFound},
        {"one-leg plan",
         {{MakeTrafficLeg(4096, 4200, W, "KLAX", 601)}},
         WeekHoursAt(10),
         "KLAX",
         "KLAX",
         3,
         Info("KLAX", 84, "KLAX", 86, 601)},
        {"one-leg plan needs both airports",
         {{MakeTrafficLeg(4096, 4200, W, "KLAX", 601)}},
         WeekHoursAt(10),
         "KSFO",
         "KLAX",
         3,
         kNotFound},
        {"t one unit nearer the previous departure chooses the previous leg",
         {midway},
         WeekHoursAt(1499),
         "EGLL",
         "LFPG",
         1,
         Info("LFPG", 20, "EGLL", 42, 451)},
        {"t midway between the departures chooses the current leg",
         {midway},
         WeekHoursAt(1500),
         "EGLL",
         "LFPG",
         1,
         Info("EGLL", 41, "LFPG", 43, 452)},
        {"daily plan passed over, weekly found in an earlier plan",
         {weeklyParis, dailyParis},
         WeekHoursAt(1150),
         "EGLL",
         "LFPG",
         1,
         Info("EGLL", 24, "LFPG", 26, 402)},
        {"daily plan alone gives nothing", {dailyParis}, WeekHoursAt(1150), "EGLL", "LFPG", 1, kNotFound},
        {"weekly leg on another day decides its plan", {twoDays}, WeekHoursAt(100), "EGLL", "LFPG", 3, kNotFound},
        {"weekly leg on its day", {twoDays}, WeekHoursAt(100), "EGLL", "LFPG", 2, Info("EGLL", 51, "LFPG", 53, 302)},
        {"the last plan in the index wins",
         {weeklyParis, {MakeTrafficLeg(1000, 1100, W, "EGLL", 701), MakeTrafficLeg(1200, 1250, W, "LFPG", 702)}},
         WeekHoursAt(1150),
         "EGLL",
         "LFPG",
         1,
         Info("EGLL", 24, "LFPG", 25, 702)},
        {"a wanted flight number passes over other flights",
         {weeklyParis, {MakeTrafficLeg(1000, 1100, W, "EGLL", 701), MakeTrafficLeg(1200, 1250, W, "LFPG", 702)}},
         WeekHoursAt(1150),
         "EGLL",
         "LFPG",
         1,
         Info("EGLL", 24, "LFPG", 26, 402),
         402},
        {"refWeekHours 34.5 lies at 1682",
         {{MakeTrafficLeg(1681, 1700, W, "EGLL", 801), MakeTrafficLeg(1682, 1700, W, "LFPG", 802),
           MakeTrafficLeg(1683, 1700, W, "EGLL", 803), MakeTrafficLeg(1684, 1700, W, "LFPG", 804)}},
         34.5f,
         "EGLL",
         "LFPG",
         1,
         Info("EGLL", 34, "LFPG", 34, 802)},
        {"short codes keep their NUL bytes",
         {{MakeTrafficLeg(10, 20, W, "EG", 901), MakeTrafficLeg(10, 20, W, std::string("LF\0X", 4), 902)}},
         WeekHoursAt(3000),
         "LF",
         "EG",
         0,
         Info("LF", 0, "EG", 0, 901)},
    };
}

// Each test gets its own temporary folder, and folder() ends in a slash so that folder() + name is
// a full path.
class TrafficSearch : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string folder() const { return QDir(dir.path()).absolutePath().toStdString() + "/"; }
    std::string Write(const std::string& name, const TrafficFileWriter& w)
    {
        // EXPECT rather than ASSERT, so a failed write is reported and the test carries on; the
        // name comes back for the search call.
        EXPECT_TRUE(w.Write(folder() + name));
        return name;
    }
};

TEST_F(TrafficSearch, Cases)
{
    for (const SearchCase& c : Cases()) {
        TrafficFileWriter w;
        w.AddAircraft("Some Airliner");
        for (const auto& legs : c.plans) w.AddPlan(legs);
        // Every case rewrites the same file name, so each search must see the new content, not
        // what the previous case left.
        const std::string name = Write("Traffic_case.bgl", w);
        const TrafficLegInfo got = FindTrafficLeg(folder(), name, c.flightNo, 0, c.refWeekHours, c.from, c.to, c.day);
        EXPECT_EQ(ShowLegInfo(got), ShowLegInfo(c.expected)) << c.what;
        // Only searches for any flight are checked against the reference reader, whose call here
        // takes no flight number.
        if (c.flightNo == 0) {
            const TrafficLegInfo ref = ReferenceFindTrafficLeg(folder() + name, c.refWeekHours, c.from, c.to, c.day);
            EXPECT_EQ(ShowLegInfo(ref), ShowLegInfo(c.expected)) << "reference: " << c.what;
        }
    }
}

TEST_F(TrafficSearch, NothingToSearch)
{
    TrafficFileWriter noPlans;
    noPlans.AddAircraft("A");
    Write("Traffic_none.bgl", noPlans);
    MainState state;
    // This overload of FindTrafficLeg takes its folder from TrafficPath.
    state.TrafficPath = folder();
    EXPECT_EQ(FindTrafficLeg(state, "", 0, 0, 10.0f, "EGLL", "LFPG", 0), kNotFound);
    EXPECT_EQ(FindTrafficLeg(state, "Traffic_missing.bgl", 0, 0, 10.0f, "EGLL", "LFPG", 0), kNotFound);
    EXPECT_EQ(FindTrafficLeg(state, "Traffic_none.bgl", 0, 0, 10.0f, "EGLL", "LFPG", 0), kNotFound);
    const TrafficLegInfo none = FindTrafficLeg(state, "", 0, 0, 10.0f, "", "", 0);
    EXPECT_EQ(std::string(none.DepIcao.data(), 4), "----");
    EXPECT_EQ(std::string(none.ArrIcao.data(), 4), "----");
}

// Only regular files are read: a pipe of that name would block for ever.
TEST_F(TrafficSearch, NotARegularFile)
{
    // Both a FIFO and a directory must be refused before any read, and TrafficFile::Open also
    // returns false for the FIFO.
    ASSERT_EQ(::mkfifo((folder() + "Traffic_pipe.bgl").c_str(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("Traffic_dir.bgl"));
    EXPECT_EQ(FindTrafficLeg(folder(), "Traffic_pipe.bgl", 0, 0, 1.0f, "KLAX", "KLAX", 3), kNotFound);
    EXPECT_EQ(FindTrafficLeg(folder(), "Traffic_dir.bgl", 0, 0, 1.0f, "KLAX", "KLAX", 3), kNotFound);
    TrafficFile file;
    EXPECT_FALSE(file.Open(folder() + "Traffic_pipe.bgl"));
}

TEST_F(TrafficSearch, WindowsPathSeparators)
{
    QDir(dir.path()).mkpath("scenery/World/scenery");
    TrafficFileWriter w;
    w.AddPlan({MakeTrafficLeg(4096, 4200, W, "KLAX", 77)});
    ASSERT_TRUE(w.Write(folder() + "scenery/World/scenery/Traffic_x.bgl"));
    // The folder is written with backslashes, yet the search must still reach the file written
    // through slashes.
    const std::string trafficPath = folder() + "scenery\\World\\scenery\\";
    EXPECT_EQ(FindTrafficLeg(trafficPath, "Traffic_x.bgl", 0, 0, 1.0f, "KLAX", "KLAX", 3).FlightNo, 77);
}

// Searches that follow one another in other folders, or with other names, each find
// their own file: nothing of the path of the search before is left in the next.
TEST_F(TrafficSearch, EachSearchNamesItsOwnFolderAndFile)
{
    QDir(dir.path()).mkpath("a/sub");
    QDir(dir.path()).mkpath("bb/sub");
    auto plan = [](uint32_t flightNo) {
        TrafficFileWriter w;
        w.AddPlan({MakeTrafficLeg(4096, 4200, W, "KLAX", flightNo)});
        return w;
    };
    ASSERT_TRUE(plan(11).Write(folder() + "a/Traffic_1.bgl"));
    ASSERT_TRUE(plan(12).Write(folder() + "a/Traffic_22.bgl"));
    ASSERT_TRUE(plan(13).Write(folder() + "a/sub/Traffic_3.bgl"));
    ASSERT_TRUE(plan(21).Write(folder() + "bb/Traffic_1.bgl"));
    ASSERT_TRUE(plan(23).Write(folder() + "bb/sub/Traffic_3.bgl"));
    // The order matters: a shorter name after a longer one, a switch of folder, backslashes both
    // in a folder and inside a name with a subfolder, and a file present only in the other folder,
    // which must give 0 rather than the earlier folder's flight.
    const struct {
        std::string folder, name;
        uint16_t flightNo;
    } cases[] = {
        {folder() + "a/", "Traffic_22.bgl", 12},
        {folder() + "a/", "Traffic_1.bgl", 11},  // a shorter name after a longer one
        {folder() + "bb/", "Traffic_1.bgl", 21},
        {folder() + "a\\", "Traffic_1.bgl", 11},
        {folder() + "a/", "sub\\Traffic_3.bgl", 13},
        {folder() + "bb\\", "sub\\Traffic_3.bgl", 23},
        {folder() + "bb/", "Traffic_22.bgl", 0},  // only the other folder has it
        {folder() + "a/", "Traffic_22.bgl", 12},
    };
    // A second round repeats every case after all have run once, so anything left over from an
    // earlier search would show.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases)
            EXPECT_EQ(FindTrafficLeg(c.folder, c.name, 0, 0, 1.0f, "KLAX", "KLAX", 3).FlightNo, c.flightNo)
                << c.folder << c.name;
}

TEST_F(TrafficSearch, FileReplacedOnDiskIsSeenAtOnce)
{
    auto plan = [](uint32_t flightNo) {
        TrafficFileWriter w;
        w.AddPlan({MakeTrafficLeg(4096, 4200, W, "KLAX", flightNo)});
        return w;
    };
    const std::string path = folder() + "Traffic_live.bgl";
    // Each change below must be visible to the very next search, whether the bytes change in
    // place, the name points at a new file, or the file is gone.
    auto search = [&] { return FindTrafficLeg(folder(), "Traffic_live.bgl", 0, 0, 1.0f, "KLAX", "KLAX", 3); };

    ASSERT_TRUE(plan(100).Write(path));
    EXPECT_EQ(search().FlightNo, 100);
    // Overwritten in place.
    ASSERT_TRUE(plan(200).Write(path));
    EXPECT_EQ(search().FlightNo, 200);
    // Replaced by a rename.
    ASSERT_TRUE(plan(300).Write(path + ".new"));
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    EXPECT_EQ(search().FlightNo, 300);
    // Removed.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    // A removed file gives not found, not the last answer read.
    EXPECT_EQ(search(), kNotFound);
}

// Random schedules against the straightforward reader: same answer every time.
TEST_F(TrafficSearch, AgreesWithStraightforwardReader)
{
    // A fixed seed makes every run draw the same files and queries.
    std::mt19937 rng(4711);
    const char* airports[] = {"EGLL", "LFPG", "KJFK", "EDDF", "LIRF", "EHAM"};
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    int found = 0, queries = 0;
    for (int file = 0; file < 30; ++file) {
        TrafficFileWriter w;
        const int plans = 1 + pick(40);
        for (int p = 0; p < plans; ++p) {
            std::vector<TrafficPlanLeg> legs;
            const int n = 1 + pick(6);
            // One plan in five is daily; of the rest, one in ten takes a random code from 0 to 7
            // and the others are weekly, so uncommon period codes are searched too.
            const int code = pick(5) == 0 ? D : (pick(10) == 0 ? pick(8) : W);
            for (int l = 0; l < n; ++l) {
                // Departures are drawn independently for each leg, so a plan's legs are not in
                // time order and windows may wrap.
                const int dep = pick(8192);
                legs.push_back(
                    MakeTrafficLeg(dep, (dep + pick(400)) % 8192, code, airports[pick(6)], uint32_t(pick(16384))));
            }
            w.AddPlan(legs);
        }
        // The same name is rewritten for each of the 30 files.
        Write("Traffic_rand.bgl", w);
        for (int q = 0; q < 60; ++q) {
            const float hours = float(pick(168 * 60)) / 60.0f;
            const std::string from = airports[pick(6)], to = airports[pick(6)];
            // The day asked is the day the hours fall in, from 0 for the first 24 hours up to 6.
            const uint8_t day = uint8_t(hours / 24);
            const TrafficLegInfo got = FindTrafficLeg(folder(), "Traffic_rand.bgl", 0, 0, hours, from, to, day);
            const TrafficLegInfo ref = ReferenceFindTrafficLeg(folder() + "Traffic_rand.bgl", hours, from, to, day);
            ASSERT_EQ(ShowLegInfo(got), ShowLegInfo(ref)) << file << "/" << q;
            ++queries;
            found += got.FlightNo != 0 || got.DepIcao[0] != '-';
        }
    }
    // Requires more than one answer in twenty to be counted, so agreement on misses alone does not
    // pass.
    EXPECT_GT(found, queries / 20);  // the comparison covered found legs, not only misses
}

}  // namespace
