// Traffic files kept decoded between searches: a file changed on disk is read again, and
// the indexed search answers as the file read field by field does.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <thread>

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
    std::string Path(const std::string& name) const
    {
        return QDir(dir.path()).absolutePath().toStdString() + "/" + name;
    }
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

// A file as large as 64 GiB (sparse) is never read whole: no exception leaves the cache or
// its worker, and the file is searched plan by plan with the answer it always gave.
TEST_F(TrafficCacheTest, HugeFileIsSearchedAsReadWithoutReadingItWhole)
{
    const std::string path = Path("Traffic_Huge.bgl");
    ASSERT_TRUE(OneFlight(4711).Write(path));
    ASSERT_EQ(::truncate(path.c_str(), off_t(64) << 30), 0);
    SetOldTimes(path);

    TTrafficFileCache cache;
    std::shared_ptr<const TTrafficPlanIndex> plans;
    EXPECT_NO_THROW(plans = cache.Get(path));
    EXPECT_EQ(plans, nullptr);
    cache.DecodeInBackground({path});
    cache.WaitIdle();
    const auto found = cache.Search(path, 0, 1.0f, "KLAX", "KLAX", 3);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->FlightNo, 4711);
    cache.WaitIdle();
    EXPECT_EQ(cache.Reads(), 0u);
    EXPECT_EQ(cache.MemoryBytes(), 0u);
    // The program's search, through the shared cache and its worker.
    EXPECT_EQ(FindTrafficLeg(Path(""), "Traffic_Huge.bgl", 0, 0, 1.0f, "KLAX", "KLAX", 3).FlightNo, 4711);
    TTrafficFileCache::Shared().WaitIdle();
}

// Many plans between a few airports, and queries drawn from their legs.
struct BigFile {
    TrafficFileWriter w;
    explicit BigFile(int plans, uint32_t seed)
    {
        std::mt19937 rng(seed);
        const char* airports[] = {"EGLL", "LFPG", "KJFK", "EDDF"};
        w.AddAircraft("A");
        for (int p = 0; p < plans; ++p) {
            std::vector<TrafficPlanLeg> legs;
            int t = int(rng() % 8192);
            for (int l = 0; l < 3; ++l) {
                legs.push_back(MakeTrafficLeg(t, (t + 100) % 8192, W, airports[rng() % 4], 1 + rng() % 9000));
                t = (t + 700) % 8192;
            }
            w.AddPlan(legs);
        }
    }
    // from, to, hours, day of the k-th plan's second leg, asked for just before it leaves.
    std::tuple<std::string, std::string, float, uint8_t> Query(size_t k) const
    {
        const TrafficPlan& plan = w.Plans[k % w.Plans.size()];
        const float hours = float(std::max(0, TimeWordUnits(plan.Legs[1].DepTime) - 3)) * 168.0f / 8192.0f;
        return {plan.Legs[0].Icao, plan.Legs[1].Icao, hours, uint8_t(int(hours / 24) % 7)};
    }
};

// A file whose decoded form may not fit the cap is never read whole: it is searched as read,
// with the same answers, and evicts nothing.
TEST_F(TrafficCacheTest, FileBeyondTheCapIsSearchedAsReadAndEvictsNothing)
{
    const std::string small = Path("Traffic_small.bgl"), big = Path("Traffic_big.bgl"), mid = Path("Traffic_mid.bgl");
    ASSERT_TRUE(OneFlight(100).Write(small));
    const BigFile bigFile(4000, 1), midFile(40, 2);
    ASSERT_TRUE(bigFile.w.Write(big));
    ASSERT_TRUE(midFile.w.Write(mid));
    for (const std::string& p : {small, big, mid}) SetOldTimes(p);
    const std::vector<uint8_t> midBytes = midFile.w.Build();
    const uint64_t midDecoded = TTrafficPlanIndex(TTrafficBytes(midBytes.begin(), midBytes.end())).MemoryBytes();
    ASSERT_GT(midDecoded, midBytes.size() + 64);

    TTrafficFileCache cache;
    cache.SetRecentMargin(0);
    cache.SetCapacity(midBytes.size() + 64);  // holds the small file; the middle one as a file, not decoded
    ASSERT_LT(midBytes.size() * 4, bigFile.w.Build().size());
    EXPECT_EQ(Flight(cache, small), 100);
    const uint64_t held = cache.MemoryBytes();

    EXPECT_EQ(cache.Get(big), nullptr);
    int found = 0;
    for (size_t k = 0; k < 40; ++k) {
        const auto [from, to, hours, day] = bigFile.Query(k * 97);
        const auto got = cache.Search(big, 0, hours, from, to, day);
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(ShowLegInfo(*got), ShowLegInfo(ReferenceFindTrafficLeg(big, hours, from, to, day))) << k;
        found += got->FlightNo != 0;
    }
    EXPECT_GT(found, 10);
    cache.WaitIdle();

    for (int i = 0; i < 3; ++i) {
        cache.Get(mid);
        const auto [from, to, hours, day] = midFile.Query(size_t(i));
        const auto got = cache.Search(mid, 0, hours, from, to, day);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(ShowLegInfo(*got), ShowLegInfo(ReferenceFindTrafficLeg(mid, hours, from, to, day)));
    }
    cache.WaitIdle();
    EXPECT_EQ(cache.Reads(), 1u);  // the small file only
    EXPECT_EQ(cache.Files(), 1u);  // and it stayed
    EXPECT_EQ(cache.MemoryBytes(), held);
    EXPECT_EQ(Flight(cache, small), 100);
    EXPECT_EQ(cache.Reads(), 1u);

    // Handed over decoded (start-up's indexing), it is not kept either, nor evicts anything.
    TTrafficBytes bytes;
    TTrafficFileId id;
    ASSERT_TRUE(ReadTrafficFileWhole(mid, bytes, id));
    cache.Put(mid, id, std::move(bytes));
    EXPECT_EQ(cache.Files(), 1u);
    EXPECT_EQ(cache.MemoryBytes(), held);
    EXPECT_EQ(cache.Get(mid), nullptr);
    EXPECT_EQ(Flight(cache, small), 100);
    EXPECT_EQ(cache.Reads(), 2u);  // the Put's decoding, and no other
}

// Overlapping plans found late in the decoding: the index built so far is let go.
TEST(TrafficIndex, FileSearchedAsReadHoldsOnlyItsBytes)
{
    TrafficFileWriter w;
    w.AddPlan({MakeTrafficLeg(10, 20, W, "EGLL", 1)});
    TrafficFileLayout layout;
    std::vector<uint8_t> bytes = w.Build(&layout);
    // An index of 100,000 entries, all at the one plan, at the end of the file.
    const uint32_t entries = 100000, index = uint32_t(bytes.size());
    bytes.resize(bytes.size() + 4 + 8 * size_t(entries));
    for (uint32_t e = 0; e < entries; ++e) PutTrafficU32(bytes, index + 4 + 8 * e, layout.PlanOffsets[0]);
    PutTrafficU32(bytes, TrafficPlanCountPos, entries);
    PutTrafficU32(bytes, TrafficPlanIndexPos, index);
    TTrafficPlanIndex plans(TTrafficBytes(bytes.begin(), bytes.end()));
    EXPECT_TRUE(plans.SearchedAsRead());
    EXPECT_LT(plans.MemoryBytes(), bytes.size() + 4096);
}

TEST(TrafficFileSystems, OnlyThoseWithTheirOwnChangeTimeAreTrusted)
{
    const struct {
        uint64_t type;
        bool trusted;
        const char* name;
    } cases[] = {
        {0xEF53, true, "ext4"},      {0x58465342, true, "xfs"}, {0x9123683E, true, "btrfs"},
        {0x01021994, true, "tmpfs"}, {0x4D44, false, "FAT"},    {0x2011BAB0, false, "exFAT"},
        {0x65735546, false, "FUSE"}, {0x6969, false, "NFS"},    {0xFF534D42, false, "CIFS"},
        {0x5346544E, false, "NTFS"}, {0, false, "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileSystemKeepsChangeTime(c.type), c.trusted) << c.name;
}

// Where the times cannot show a rewrite in place (same size, times put back as cp -p does),
// the file is never kept: every search sees what the file holds.
TEST_F(TrafficCacheTest, FileSystemWhoseTimesHideRewritesIsNotCached)
{
    TTrafficFileCache cache;
    cache.SetRecentMargin(0);
    std::vector<std::string> asked;
    cache.SetChangeTimeCheck([&asked](const std::string& p) {
        asked.push_back(p);
        return false;
    });
    const std::string path = Path("Traffic_fat.bgl");
    for (uint32_t flight : {100u, 200u, 300u}) {
        ASSERT_TRUE(OneFlight(flight).Write(path));
        SetOldTimes(path);
        for (int i = 0; i < 2; ++i) {
            const auto got = cache.Search(path, 0, 1.0f, "KLAX", "KLAX", 3);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->FlightNo, flight);
            cache.WaitIdle();
        }
    }
    EXPECT_EQ(cache.Get(path), nullptr);
    EXPECT_EQ(cache.Reads(), 0u);
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), path);
}

// Searches on one thread while the worker decodes on another: every answer is the file's,
// and the worker ends with every file kept, each read once.
TEST_F(TrafficCacheTest, SearchesAnswerWhileTheWorkerDecodes)
{
    std::vector<std::string> paths;
    std::vector<BigFile> files;
    for (int f = 0; f < 6; ++f) {
        files.emplace_back(300 + 200 * f, uint32_t(10 + f));
        paths.push_back(Path("Traffic_w" + std::to_string(f) + ".bgl"));
        ASSERT_TRUE(files.back().w.Write(paths.back()));
        SetOldTimes(paths.back());
    }
    TTrafficFileCache cache;
    cache.SetRecentMargin(0);
    cache.DecodeInBackground(paths);
    for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < 60; ++k) {
            const size_t f = k % files.size();
            const auto [from, to, hours, day] = files[f].Query(k * 31 + size_t(round));
            const auto got = cache.Search(paths[f], 0, hours, from, to, day);
            ASSERT_TRUE(got.has_value());
            ASSERT_EQ(ShowLegInfo(*got), ShowLegInfo(ReferenceFindTrafficLeg(paths[f], hours, from, to, day)))
                << "round " << round << " query " << k;
        }
        if (round == 1) cache.WaitIdle();
    }
    cache.WaitIdle();
    EXPECT_EQ(cache.Files(), files.size());
    EXPECT_EQ(cache.Reads(), files.size());
    // A file a search missed is queued: after a clear, one search brings it back.
    cache.Clear();
    const auto [from, to, hours, day] = files[0].Query(0);
    ASSERT_TRUE(cache.Search(paths[0], 0, hours, from, to, day).has_value());
    cache.WaitIdle();
    EXPECT_EQ(cache.Files(), 1u);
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
                legs.push_back(
                    MakeTrafficLeg(t, (t + pick(400)) % 8192, code, airports[pick(8)], uint32_t(pick(16384))));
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

// A file naming hundreds of airports, most sharing their first letters, some codes shorter
// than four letters and one empty: every leg of it is found as the plan-by-plan search finds
// it, and codes the file lacks find nothing.
TEST(TrafficIndexDiff, ManyAirportsAnswerAsThePlanByPlanSearch)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).absolutePath().toStdString() + "/Traffic_many.bgl";
    std::mt19937 rng(1214);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::vector<std::string> airports = {"", "E", "ED", "EDD"};
    for (int i = 0; i < 700; ++i)
        airports.push_back(std::string(1, "EKL"[i % 3]) + char('A' + i / 26 % 26) + char('A' + i % 26) + "X");
    TrafficFileWriter w;
    w.AddAircraft("A");
    for (int p = 0; p < 200; ++p) {
        std::vector<TrafficPlanLeg> legs;
        int t = pick(8192);
        for (int l = 0, n = 2 + pick(4); l < n; ++l) {
            legs.push_back(MakeTrafficLeg(t, (t + 50) % 8192, W, airports[size_t(pick(int(airports.size())))],
                                          uint32_t(1 + pick(16000))));
            t = (t + 1 + pick(1500)) % 8192;
        }
        w.AddPlan(legs);
    }
    const std::vector<uint8_t> bytes = w.Build();
    ASSERT_TRUE(WriteTrafficBytes(path, bytes));
    TTrafficPlanIndex index(TTrafficBytes(bytes.begin(), bytes.end()));
    ASSERT_FALSE(index.SearchedAsRead());
    int found = 0;
    for (const TrafficPlan& plan : w.Plans)
        for (size_t k = 0; k < plan.Legs.size(); ++k) {
            const std::string from = plan.Legs[k == 0 ? plan.Legs.size() - 1 : k - 1].Icao, to = plan.Legs[k].Icao;
            const float hours = float(std::max(0, TimeWordUnits(plan.Legs[k].DepTime) - 1)) * 168.0f / 8192.0f;
            const uint8_t day = uint8_t(int(hours / 24) % 7);
            const TrafficLegInfo ref = ReferenceFindTrafficLeg(path, hours, from, to, day);
            ASSERT_EQ(ShowLegInfo(index.Search(0, hours, from, to, day)), ShowLegInfo(ref)) << from << " " << to;
            found += ref.FlightNo != 0;
        }
    EXPECT_GT(found, 200);
    for (const char* missing : {"EAAA", "KZZX", "EDDF", "X"})
        EXPECT_EQ(index.Search(0, 10.0f, missing, "EDD", 0), TrafficLegInfo{}) << missing;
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
            PutTrafficU32(bytes, layout.PlanIndex + 4 + 8 * uint32_t(pick(plans)),
                          uint32_t(pick(int(bytes.size()) + 64)));
            break;
        case 3:  // every entry at the first plan, which claims all the legs after it
            for (int p = 0; p < plans; ++p)
                PutTrafficU32(bytes, layout.PlanIndex + 4 + 8 * uint32_t(p), layout.PlanOffsets[0]);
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
            ASSERT_EQ(ShowLegInfo(index.Search(0, hours, from, to, day)), ShowLegInfo(plain))
                << "file " << f << " query " << q;
            ++compared;
        }
    }
    EXPECT_GT(asRead, 0);  // overlapping plans took the plan-by-plan way
    EXPECT_EQ(compared, 150 * 60);
}

}  // namespace
