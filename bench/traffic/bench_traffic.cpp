// Traffic files of a large add-on traffic set (300 files, 100,000 aircraft
// records, 200,000 flight plans), generated once into a temporary folder:
// start-up's indexing and the search for 200 parked departures, each against
// the straightforward reader that reads in pieces of 4 or 12 bytes (a whole
// leg), each at a seek. Prints the times, the ratios and the peak memory of the index.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/ClientDataSet.h"
#include "simlink/TrafficFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"

// --- heap accounting, for the peak memory of the index ---
namespace {
// Bytes currently held by blocks from the replaced operator new, measured with malloc_usable_size,
// so allocator rounding is counted rather than the requested size.
std::atomic<int64_t> g_live{0};
// Highest g_live seen since the last reset; IndexPeakBytes resets it to the live total before
// building.
std::atomic<int64_t> g_peak{0};
void Count(void* p)
{
    const int64_t now = g_live += int64_t(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    // The CAS loop raises the peak only while the new total is above it; a failed weak exchange
    // reloads peak and compares again, so concurrent allocations cannot lower it.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

void* operator new(size_t n)
{
    // A zero-byte request is made as one byte, so each call gets a distinct non-null block; a
    // failed malloc throws bad_alloc as operator new must.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    Count(p);
    return p;
}
void operator delete(void* p) noexcept
{
    // Subtracts the same usable size that Count added for this block, so g_live returns to its
    // baseline once everything is freed.
    if (p) g_live -= int64_t(malloc_usable_size(p));
    std::free(p);
}
// The sized and array forms forward to the two counted functions, so each allocation is added once
// and removed once whichever form is used.
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void* operator new[](size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kFiles = 300;
constexpr int kAircraft = 100000;
constexpr int kPlans = 200000;
constexpr int kDepartures = 200;

struct Departure {
    std::string file;
    float hours;
    std::string from, to;
    uint8_t day;
};

struct TrafficSet {
    std::string folder;  // with a trailing separator
    std::vector<std::string> names;
    std::vector<Departure> departures;
    uint64_t bytes = 0;

    TrafficSet()
    {
        char tmpl[] = "/tmp/tarv2-bench-traffic-XXXXXX";
        folder = std::string(mkdtemp(tmpl)) + "/";
        TrafficSetGenerator gen(20261214, 'K');
        auto pick = [&](int n) { return gen.Pick(n); };

        for (int f = 0; f < kFiles; ++f) {
            TrafficFileWriter w;
            // Records are spread evenly: 100000 / 300 = 333 with remainder 100, so files 0 to 99
            // get 334 and the rest get 333, which sums to 100000. Plans split the same way: 666
            // each, plus one for files 0 to 199.
            gen.AddAircraft(w, kAircraft / kFiles + (f < kAircraft % kFiles ? 1 : 0), f);
            const int plans = kPlans / kFiles + (f < kPlans % kFiles ? 1 : 0);
            for (int p = 0; p < plans; ++p) w.AddPlan(gen.RotationPlan());
            const std::string name = "Traffic_Set" + std::to_string(f) + ".bgl";
            const std::vector<uint8_t> file = w.Build();
            bytes += file.size();
            if (!WriteTrafficBytes(folder + name, file)) std::abort();
            names.push_back(name);

            // Parked departures of this file: a weekly leg of one of its plans,
            // asked for a little before it departs.
            if (int(departures.size()) < kDepartures * (f + 1) / kFiles) {
                // Up to 50 random legs are tried; only weekly legs are accepted.
                for (int tries = 0; tries < 50; ++tries) {
                    const TrafficPlan& plan = w.Plans[size_t(pick(int(w.Plans.size())))];
                    const size_t n = size_t(pick(int(plan.Legs.size())));
                    const TrafficPlanLeg& cur = plan.Legs[n];
                    // The departure airport comes from the previous leg, and the first leg wraps
                    // to the last, so from and to form the pair the search is given.
                    const TrafficPlanLeg& prev = plan.Legs[n == 0 ? plan.Legs.size() - 1 : n - 1];
                    if (TimeWordCode(cur.DepTime) != PeriodCodeWeekly) continue;
                    // A leg holding only the departure time word, built so LegDepartureSeconds can
                    // give the day: seconds / 86400, so 90000 s gives day 1.
                    TrafficLeg leg;
                    leg.DepTime = cur.DepTime;
                    // Week units are turned into hours as units * 168 / 8192 after moving 5 units
                    // earlier, clamped at 0: 4101 units gives 4096, which is 84.0 hours; 3 units
                    // gives 0.
                    const int units = std::max(0, TimeWordUnits(cur.DepTime) - 5);
                    departures.push_back({name, float(units) * 168.0f / 8192.0f, prev.Icao, cur.Icao,
                                          uint8_t(LegDepartureSeconds(leg) / 86400)});
                    break;
                }
            }
        }
    }
    ~TrafficSet()
    {
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing, so destroying
        // the static at exit cannot throw.
        std::filesystem::remove_all(folder, ec);
    }
};

TrafficSet& Set()
{
    // Built on the first call, which main makes and times, and removed from disk when statics are
    // destroyed at exit.
    static TrafficSet set;
    return set;
}

void DefineAircraftIndex(TClientDataSet& cds)
{
    // Rows hold the title, its file name and an auto-increment id, indexed on the title, as each
    // index benchmark and IndexPeakBytes expect.
    cds.AddFieldDef("Aircraft", TFieldType::String, 256);
    cds.AddFieldDef("FileName", TFieldType::String, 256);
    cds.AddFieldDef("RecId", TFieldType::AutoInc);
    cds.SetIndexFieldNames("Aircraft");
}

void BM_IndexAllFiles(benchmark::State& state)
{
    TrafficSet& set = Set();
    for (auto _ : state) {
        auto owned = std::make_unique<TClientDataSet>("cdsDataAC");
        TClientDataSet& cds = *owned;
        DefineAircraftIndex(cds);
        cds.CreateDataSet();
        IndexTrafficFiles(set.folder, cds);
        cds.First();  // the first look-up sorts the appended rows
        if (cds.RecordCount() != kAircraft) state.SkipWithError("wrong row count");
        state.PauseTiming();  // the program never frees its index before shut-down
        // Freeing the dataset happens with the timer paused, so only the building is measured.
        owned.reset();
        state.ResumeTiming();
    }
}

void BM_IndexAllFiles_Reference(benchmark::State& state)
{
    TrafficSet& set = Set();
    for (auto _ : state) {
        auto owned = std::make_unique<TClientDataSet>("cdsDataAC");
        TClientDataSet& cds = *owned;
        DefineAircraftIndex(cds);
        cds.CreateDataSet();
        // Reference path: one row is appended and posted for each title the reference reader
        // returns, with the file name alongside.
        for (const std::string& name : set.names) {
            std::vector<std::string> titles;
            ReferenceReadTrafficAircraft(set.folder + name, titles);
            for (const std::string& t : titles) {
                cds.Append();
                cds.FieldByName("Aircraft").SetAsString(t);
                cds.FieldByName("FileName").SetAsString(name);
                cds.Post();
            }
        }
        cds.First();
        if (cds.RecordCount() != kAircraft) state.SkipWithError("wrong row count");
        state.PauseTiming();
        owned.reset();
        state.ResumeTiming();
    }
}

void BM_ReadAircraftOnly(benchmark::State& state)
{
    TrafficSet& set = Set();
    for (auto _ : state) {
        size_t n = 0;
        // Only the reader is timed here, with no dataset; adding a bool counts the non-empty
        // titles, which must be 100000.
        IndexTrafficFiles(set.folder, [&](const std::string& t, const std::string&) { n += t.size() > 0; });
        if (n != size_t(kAircraft)) state.SkipWithError("wrong record count");
    }
}

void BM_ReadAircraftOnly_Reference(benchmark::State& state)
{
    TrafficSet& set = Set();
    for (auto _ : state) {
        size_t n = 0;
        for (const std::string& name : set.names) {
            std::vector<std::string> titles;
            ReferenceReadTrafficAircraft(set.folder + name, titles);
            n += titles.size();
        }
        if (n != size_t(kAircraft)) state.SkipWithError("wrong record count");
    }
}

// Written after every timed loop of the departure search, so main can report how many searches
// found a flight.
int g_found = 0;

void BM_Search200Departures(benchmark::State& state)
{
    TrafficSet& set = Set();
    for (auto _ : state) {
        int found = 0;
        for (const Departure& d : set.departures)
            found += FindTrafficLeg(set.folder, d.file, 0, 0, d.hours, d.from, d.to, d.day).FlightNo > 0;
        g_found = found;
    }
}

void BM_Search200Departures_Reference(benchmark::State& state)
{
    TrafficSet& set = Set();
    for (auto _ : state) {
        int found = 0;
        for (const Departure& d : set.departures)
            found += ReferenceFindTrafficLeg(set.folder + d.file, d.hours, d.from, d.to, d.day).FlightNo > 0;
        // DoNotOptimize keeps found in use, so the reference searches cannot be dropped as dead
        // code.
        benchmark::DoNotOptimize(found);
    }
}

// Departures no plan serves: every plan of the file is visited.
void BM_Search200Misses(benchmark::State& state)
{
    TrafficSet& set = Set();
    for (auto _ : state) {
        int found = 0;
        for (const Departure& d : set.departures)
            found += FindTrafficLeg(set.folder, d.file, 0, 0, d.hours, d.from, "ZZZZ", d.day).FlightNo > 0;
        if (found) state.SkipWithError("a miss was found");
    }
}

void BM_Search200Misses_Reference(benchmark::State& state)
{
    TrafficSet& set = Set();
    for (auto _ : state) {
        int found = 0;
        for (const Departure& d : set.departures)
            found += ReferenceFindTrafficLeg(set.folder + d.file, d.hours, d.from, "ZZZZ", d.day).FlightNo > 0;
        if (found) state.SkipWithError("a miss was found");
    }
}

// Each benchmark reports in milliseconds, so the adjusted real times that Collect stores are in ms
// on both sides of each ratio.
BENCHMARK(BM_IndexAllFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexAllFiles_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAircraftOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAircraftOnly_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search200Departures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search200Departures_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search200Misses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search200Misses_Reference)->Unit(benchmark::kMillisecond);

class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    // Keeps the time of each iteration run by benchmark name and skips aggregate rows such as mean
    // or median; with several repetitions the last run stored wins. Output still goes to the
    // console.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// Heap bytes the aircraft index holds at its peak while it is built.
int64_t IndexPeakBytes()
{
    TrafficSet& set = Set();
    const int64_t before = g_live.load();
    // Peak is reset to the live total, so the printed values count only what building the index
    // adds on top of the generated set already in memory.
    g_peak = before;
    int64_t held = 0;
    {
        TClientDataSet cds("cdsDataAC");
        DefineAircraftIndex(cds);
        cds.CreateDataSet();
        IndexTrafficFiles(set.folder, cds);
        cds.First();
        // Taken before the block ends, while the dataset still holds its rows.
        held = g_live.load() - before;
    }
    std::printf("aircraft index: %d rows, %.1f MiB held after building, %.1f MiB at the peak\n", kAircraft,
                double(held) / 1048576.0, double(g_peak.load() - before) / 1048576.0);
    return g_peak.load() - before;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The first call to Set() generates and writes every file, so this span is the generation
    // time.
    const auto start = std::chrono::steady_clock::now();
    TrafficSet& set = Set();
    const double genSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "traffic set: %d files, %d aircraft records, %d flight plans, %.1f MiB, %zu parked departures, "
        "written in %.2f s\n",
        kFiles, kAircraft, kPlans, double(set.bytes) / 1048576.0, set.departures.size(), genSecs);
    // Runs once, before any benchmark, so the peak is not mixed with their allocations; its return
    // value is not used.
    IndexPeakBytes();

    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto ratio = [&](const char* what, const std::string& fast, const std::string& ref) {
        // A pair is skipped when either side did not run, for example after a benchmark filter;
        // the ratio is reference time over fast time.
        if (!reporter.ms.count(fast) || !reporter.ms.count(ref)) return;
        const double f = reporter.ms[fast], r = reporter.ms[ref];
        std::printf("%-34s %9.2f ms, reference %9.2f ms, %6.1fx faster\n", what, f, r, r / f);
    };
    ratio("index all files (into dataset)", "BM_IndexAllFiles", "BM_IndexAllFiles_Reference");
    ratio("read aircraft records only", "BM_ReadAircraftOnly", "BM_ReadAircraftOnly_Reference");
    ratio("search 200 parked departures", "BM_Search200Departures", "BM_Search200Departures_Reference");
    ratio("search 200 departures, no plan", "BM_Search200Misses", "BM_Search200Misses_Reference");
    // g_found is set only by BM_Search200Departures, so the count is printed only when that
    // benchmark ran.
    if (reporter.ms.count("BM_Search200Departures"))
        std::printf("found a flight for %d of %zu departures\n", g_found, set.departures.size());
    return 0;
}
