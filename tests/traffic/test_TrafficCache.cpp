// Traffic files kept decoded between searches: a file changed on disk is read again, and
// the indexed search answers as the file read field by field does.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>

#include "simlink/TrafficCache.h"
#include "simlink/TrafficFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"

namespace {

constexpr int W = PeriodCodeWeekly;
constexpr int D = PeriodCodeDaily;

// One plan of one leg to KLAX: the same size whatever the flight number.
TrafficFileWriter OneFlight(uint32_t flightNo)
{
    TrafficFileWriter w;
    w.AddAircraft("Some Airliner");
    w.AddPlan({MakeTrafficLeg(4096, 4200, W, "KLAX", flightNo)});
    return w;
}

void SetOldTimes(const std::string& path)
{
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class TrafficCacheTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string Path(const std::string& name) const { return QDir(dir.path()).absolutePath().toStdString() + "/" + name; }
    static uint16_t Flight(TTrafficFileCache& cache, const std::string& path)
    {
        auto plans = cache.Get(path);
        return plans ? plans->Search(0, 1.0f, "KLAX", "KLAX", 3).FlightNo : 0;
    }
};

// With no margin for recent changes the cache trusts the file's identity alone: a file
// that stays the same is read once; one replaced by a rename, or rewritten in place with
// the same size, is read again at the next search.
TEST_F(TrafficCacheTest, ReplacedFileIsReadAgainAtTheNextSearch)
{
    TTrafficFileCache cache;
    cache.SetRecentMargin(0);
    const std::string path = Path("Traffic_live.bgl");
    ASSERT_TRUE(OneFlight(100).Write(path));
    SetOldTimes(path);

    EXPECT_EQ(Flight(cache, path), 100);
    EXPECT_EQ(Flight(cache, path), 100);
    EXPECT_EQ(cache.Reads(), 1u);  // the second search used the decoded file

    // Same size, other content, put in place by a rename (another inode).
    ASSERT_TRUE(OneFlight(200).Write(path + ".new"));
    SetOldTimes(path + ".new");
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    EXPECT_EQ(Flight(cache, path), 200);
    EXPECT_EQ(cache.Reads(), 2u);

    // Same size, other content, written over the old bytes (same inode, new times).
    ASSERT_TRUE(OneFlight(300).Write(path));
    EXPECT_EQ(Flight(cache, path), 300);
    EXPECT_EQ(Flight(cache, path), 300);

    // Gone, or no longer a regular file.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(cache.Get(path), nullptr);
    ASSERT_TRUE(QDir(dir.path()).mkdir("Traffic_live.bgl"));
    EXPECT_EQ(cache.Get(path), nullptr);
}

// A file changed within the margin may change again without its times showing it (they
// move in ticks of the file system's clock): it is read at every search until it is older.
TEST_F(TrafficCacheTest, RecentlyChangedFileIsReadAtEverySearch)
{
    TTrafficFileCache cache;  // the program's margin
    const std::string path = Path("Traffic_new.bgl");
    ASSERT_TRUE(OneFlight(100).Write(path));
    EXPECT_EQ(Flight(cache, path), 100);
    // Rewritten in place at once, same size: the times may well read as before.
    ASSERT_TRUE(OneFlight(101).Write(path));
    EXPECT_EQ(Flight(cache, path), 101);
    ASSERT_TRUE(OneFlight(102).Write(path));
    EXPECT_EQ(Flight(cache, path), 102);
    EXPECT_EQ(cache.Reads(), 3u);
    // Through the program's search too.
    ASSERT_TRUE(OneFlight(103).Write(path));
    EXPECT_EQ(FindTrafficLeg(Path(""), "Traffic_new.bgl", 0, 0, 1.0f, "KLAX", "KLAX", 3).FlightNo, 103);
}

TEST_F(TrafficCacheTest, CapacityKeepsTheMostRecentlyUsedFiles)
{
    TTrafficFileCache cache;
    cache.SetRecentMargin(0);
    const std::vector<uint8_t> bytes = OneFlight(1).Build();
    const uint64_t one = TTrafficPlanIndex(TTrafficBytes(bytes.begin(), bytes.end())).MemoryBytes();
    cache.SetCapacity(2 * one + one / 2);  // two decoded files, not three
    for (int i = 0; i < 3; ++i) {
        const std::string p = Path("Traffic_" + std::to_string(i) + ".bgl");
        ASSERT_TRUE(OneFlight(uint32_t(10 + i)).Write(p));
        SetOldTimes(p);
        EXPECT_EQ(Flight(cache, p), 10 + i);
    }
    EXPECT_LE(cache.Files(), 2u);
    EXPECT_LE(cache.MemoryBytes(), 2 * one + one / 2);
    EXPECT_EQ(Flight(cache, Path("Traffic_2.bgl")), 12);
    EXPECT_EQ(cache.Reads(), 3u);  // the latest is still there
}

// A generated set: random plans, many sharing airport pairs, daily and weekly, one-leg
// plans, other period codes. The indexed search gives the answer of the file read field by
// field for queries drawn from the plans' own legs (so that many are found) and at random.
TEST(TrafficIndexDiff, AgreesWithStraightforwardReadingOnAGeneratedSet)
{
    QTemporaryDir dir;
    const std::string folder = QDir(dir.path()).absolutePath().toStdString() + "/";
    std::mt19937 rng(20261214);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* airports[] = {"EGLL", "LFPG", "KJFK", "EDDF", "LIRF", "EHAM", "LF", "K"};
    int found = 0, queries = 0;
    for (int f = 0; f < 8; ++f) {
        TrafficFileWriter w;
        w.AddAircraft("A");
        const int plans = 1 + pick(150);
        for (int p = 0; p < plans; ++p) {
            std::vector<TrafficPlanLeg> legs;
            const int n = 1 + pick(6);
            const int code = pick(5) == 0 ? D : (pick(10) == 0 ? pick(8) : W);
            int t = pick(8192);
            for (int l = 0; l < n; ++l) {
                legs.push_back(MakeTrafficLeg(t, (t + pick(400)) % 8192, code, airports[pick(8)],
                                              uint32_t(pick(16384))));
                t = pick(3) ? (t + pick(2000)) % 8192 : t;
            }
            w.AddPlan(legs);
        }
        const std::string name = "Traffic_gen" + std::to_string(f) + ".bgl";
        const std::vector<uint8_t> bytes = w.Build();
        ASSERT_TRUE(WriteTrafficBytes(folder + name, bytes));
        TTrafficPlanIndex index(TTrafficBytes(bytes.begin(), bytes.end()));
        EXPECT_FALSE(index.SearchedAsRead());
        for (int q = 0; q < 150; ++q) {
            std::string from = airports[pick(8)], to = airports[pick(8)];
            float hours = float(pick(168 * 60)) / 60.0f;
            if (q % 2 == 0) {  // a leg of the file, asked for shortly before it departs
                const TrafficPlan& plan = w.Plans[size_t(pick(int(w.Plans.size())))];
                const size_t k = size_t(pick(int(plan.Legs.size())));
                from = plan.Legs[k == 0 ? plan.Legs.size() - 1 : k - 1].Icao;
                to = plan.Legs[k].Icao;
                const int units = std::max(0, TimeWordUnits(plan.Legs[k].DepTime) - pick(20));
                hours = float(units) * 168.0f / 8192.0f;
            }
            const uint8_t day = uint8_t(pick(3) ? int(hours / 24) % 7 : pick(7));
            const TrafficLegInfo fast = index.Search(0, hours, from, to, day);
            const TrafficLegInfo ref = ReferenceFindTrafficLeg(folder + name, hours, from, to, day);
            ASSERT_EQ(ShowLegInfo(fast), ShowLegInfo(ref)) << name << " query " << q;
            if (q % 10 == 0) {  // the program's way in, through the shared cache
                ASSERT_EQ(ShowLegInfo(FindTrafficLeg(folder, name, 0, 0, hours, from, to, day)), ShowLegInfo(ref));
            }
            found += fast.FlightNo != 0 || fast.DepIcao[0] != '-';
            ++queries;
        }
    }
    EXPECT_GT(found, queries / 10);  // found legs were compared, not only misses
}

// Damaged files: cut short anywhere, plans whose sizes or offsets point astray, plans that
// overlap. The indexed search keeps the plan-by-plan search's answers and bounds (a plan
// that cannot be read ends the search; overlapping plans are searched as read).
TEST(TrafficIndexDiff, DamagedFilesAnswerAsThePlanByPlanSearch)
{
    std::mt19937 rng(4242);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* airports[] = {"EGLL", "LFPG", "KJFK"};
    int asRead = 0, compared = 0;
    for (int f = 0; f < 150; ++f) {
        TrafficFileWriter w;
        const int plans = 1 + pick(20);
        for (int p = 0; p < plans; ++p) {
            std::vector<TrafficPlanLeg> legs;
            for (int l = 0, n = 1 + pick(4); l < n; ++l)
                legs.push_back(MakeTrafficLeg(pick(8192), pick(8192), W, airports[pick(3)], uint32_t(1 + pick(999))));
            w.AddPlan(legs);
        }
        TrafficFileLayout layout;
        std::vector<uint8_t> bytes = w.Build(&layout);
        switch (f % 5) {
        case 0:  // cut short
            bytes.resize(size_t(pick(int(bytes.size()))));
            break;
        case 1:  // a plan's size too large, or too small for a leg
            PutTrafficU32(bytes, layout.PlanOffsets[size_t(pick(plans))], pick(2) ? 0x7FFFFFF0u : uint32_t(pick(34)));
            break;
        case 2:  // an index entry pointing astray
            PutTrafficU32(bytes, layout.PlanIndex + 4 + 8 * uint32_t(pick(plans)), uint32_t(pick(int(bytes.size()) + 64)));
            break;
        case 3:  // every entry at the first plan, which claims all the legs after it
            for (int p = 0; p < plans; ++p) PutTrafficU32(bytes, layout.PlanIndex + 4 + 8 * uint32_t(p), layout.PlanOffsets[0]);
            PutTrafficU32(bytes, layout.PlanOffsets[0], layout.Size - layout.PlanOffsets[0]);
            break;
        default:  // a plan count beyond the index
            PutTrafficU32(bytes, TrafficPlanCountPos, uint32_t(plans + 1 + pick(1000)));
            break;
        }
        TTrafficPlanIndex index(TTrafficBytes(bytes.begin(), bytes.end()));
        asRead += index.SearchedAsRead();
        for (int q = 0; q < 60; ++q) {
            const float hours = float(pick(168 * 60)) / 60.0f;
            const std::string from = airports[pick(3)], to = airports[pick(3)];
            const uint8_t day = uint8_t(pick(7));
            TrafficFile file;
            file.OpenMemory(bytes.data(), bytes.size());
            const TrafficLegInfo plain = SearchTrafficPlans(file, 0, hours, from, to, day);
            ASSERT_EQ(ShowLegInfo(index.Search(0, hours, from, to, day)), ShowLegInfo(plain)) << "file " << f << " query " << q;
            ++compared;
        }
    }
    EXPECT_GT(asRead, 0);  // overlapping plans took the plan-by-plan way
    EXPECT_EQ(compared, 150 * 60);
}

}  // namespace
