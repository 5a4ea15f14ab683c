// One scan tick at a busy airport: 1,000 aircraft in range, 300 of them at the board
// airport, 150 parked departures whose schedules are looked up in an aircraft index of
// 100,000 titles over 300 traffic files with 200,000 flight plans. The simulator is the
// in-process scripted one with ExtraDelay 0. The same tick is measured again with the
// look-ups of a straightforward reference: a linear scan of the aircraft index and one
// seek and small read per traffic-file field. Prints ms per tick for both and the ratio.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/BoardEngine.h"
#include "engine/BoardRemarks.h"
#include "engine/DataModule.h"
#include "simlink/SimConnect.h"
#include "simlink/SimQueries.h"
#include "tests/engine/RecordingView.h"
#include "tests/fixtures/ScriptedSim.h"
#include "tests/fixtures/TableFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"

namespace {

constexpr int kFiles = 300;
constexpr int kTitles = 100000;
constexpr int kPlans = 200000;
constexpr int kInRange = 1000;
constexpr int kAtBoard = 300;
constexpr int kParked = 150;
constexpr int kDayOfWeek = 2;  // Tuesday
constexpr int32_t kZulu = 10 * 3600;
const char* const kBoard = "EDDF";

struct Thresholds : IBoardThresholds {
    std::string LandToleranceText() const override { return "2"; }
    std::string BoardNationalText() const override { return "25"; }
    std::string BoardInterText() const override { return "45"; }
};

struct Parked {
    std::string title, dest;
    int32_t etd;
    uint32_t flightNo;
};

// The program, its tables, traffic files and simulator, set up once.
struct Busy {
    QTemporaryDir dir;
    MainState st;
    std::unique_ptr<TDataModule> dm;
    RecordingView view;
    Thresholds thresholds;
    std::shared_ptr<ScriptedSim> sim;
    std::vector<Parked> parked;
    uint64_t bytes = 0;

    Busy()
    {
        QLocale::setDefault(QLocale::c());
        st.AppPath = dir.path().toStdString() + "/";
        fixtures::WriteAirlineTable(st.AppPath + "icao.cds", fixtures::SampleAirlines());
        fixtures::WriteAirportTable(st.AppPath + "airport.cds", fixtures::SampleAirports());
        dm = std::make_unique<TDataModule>(st);
        dm->DataModuleCreate();
        st.TrafficPath = st.AppPath + "scenery/";
        QDir().mkpath(QString::fromStdString(st.TrafficPath));
        WriteTraffic();
        IndexTrafficFiles(st.TrafficPath, dm->AircraftIndex);
        dm->AircraftIndex.First();  // sorted once, as start-up leaves it

        sim = ScriptedSim::Install();
        FillSky();
        int32_t status = 1;
        OpenSimLink(st, &st.hSimConnect, status);
        if (status != 0)
            std::abort();
        DefineSimData(st.hSimConnect);
        st.SimConnected = true;
        st.ExtraDelay = 0;
        st.SelectedIcao = kBoard;
        st.ZuluSecs = kZulu;
        st.FSDayOfWeek = kDayOfWeek;
    }

    void WriteTraffic()
    {
        TrafficSetGenerator gen(20261214, 'L');
        auto pick = [&](int n) { return gen.Pick(n); };
        for (int f = 0; f < kFiles; ++f) {
            TrafficFileWriter w;
            const int titles = kTitles / kFiles + (f < kTitles % kFiles ? 1 : 0);
            gen.AddAircraft(w, titles, f);
            const int plans = kPlans / kFiles + (f < kPlans % kFiles ? 1 : 0);
            // Parked departures at the board airport: half of the files hold one each, its
            // plan placed among the others so the search walks the file.
            const int parkedPlan = f < kParked ? pick(plans) : -1;
            for (int p = 0; p < plans; ++p) {
                if (p == parkedPlan) {
                    const int i = int(parked.size());
                    // Departures every four minutes from 10:10 UTC.
                    const int32_t etd = 600 + 240 * i;
                    std::string text;
                    FormatClockSecs(kZulu + etd, text);
                    text = RoundClockTo5Min(text);
                    const float ref = float(kDayOfWeek * 24 + std::stoi(text.substr(0, 2))) +
                                      float(std::stoi(text.substr(3, 2))) / 60.0f;
                    const int units = int(std::ceil(ref * 8192.0f / 168.0f)) + 2;
                    const std::string dest = gen.RandomAirport();
                    const uint32_t flightNo = uint32_t(1000 + i);
                    w.AddPlan({MakeTrafficLeg(units - 300, units - 200, PeriodCodeWeekly, kBoard, 7),
                               MakeTrafficLeg(units, units + 100, PeriodCodeWeekly, dest, flightNo)});
                    parked.push_back({w.Aircraft[size_t(pick(titles))].Title, dest, etd, flightNo});
                    continue;
                }
                w.AddPlan(gen.RotationPlan());
            }
            const std::vector<uint8_t> file = w.Build();
            bytes += file.size();
            if (!WriteTrafficBytes(st.TrafficPath + "Traffic_Set" + std::to_string(f) + ".bgl", file))
                std::abort();
        }
    }

    void FillSky()
    {
        std::mt19937 rng(7);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const char* airlines[] = {"Alitalia", "Speedbird", "Lufthansa", "Air France", "Ryanair", "Tarvelo"};
        const char* others[] = {"LIRF", "EGLL", "LFPG", "LIMC", "EDDM", "LEMD", "EHAM", "LOWW"};
        auto add = [&](uint32_t id, const std::string& title, const std::string& dep, const std::string& arr,
                       const std::string& state, int64_t etd, int64_t eta) {
            sim->aircraft.push_back(
                {id,
                 {{"TITLE", title},
                  {"ATC AIRLINE", std::string(airlines[pick(6)])},
                  {"ATC TYPE", std::string("Airbus")},
                  {"ATC MODEL", std::string("A320")},
                  {"ATC ID", std::string("D-AB") + std::to_string(id)},
                  {"ATC FLIGHT NUMBER", std::to_string(100 + pick(900))},
                  {"AI TRAFFIC STATE", state},
                  {"AI TRAFFIC FROMAIRPORT", dep},
                  {"AI TRAFFIC TOAIRPORT", arr},
                  {"AI TRAFFIC ASSIGNED PARKING", std::string("GATE ") + std::to_string(pick(80)) + ", MEDIUM"},
                  {"AI TRAFFIC ETD", etd},
                  {"AI TRAFFIC ETA", eta},
                  {"AI TRAFFIC ISIFR", int64_t{1}},
                  {"EXIT TYPE", int64_t{0}}}});
        };
        uint32_t id = 2;
        for (const Parked& p : parked)
            add(id++, p.title, kBoard, p.dest, "sleep", p.etd, p.etd + 7200);
        const int moving = (kAtBoard - kParked) / 2;
        for (int i = 0; i < moving; ++i)
            add(id++, "Moving departure " + std::to_string(i), kBoard, others[pick(8)], "taxi out", 60 * pick(30),
                3600 + 60 * pick(300));
        for (int i = 0; i < kAtBoard - kParked - moving; ++i)
            add(id++, "Arrival " + std::to_string(i), others[pick(8)], kBoard, "enroute", -3600, 60 * pick(600));
        while (int(sim->aircraft.size()) < kInRange) {
            const std::string title = "Elsewhere " + std::to_string(id);
            add(id++, title, others[pick(8)], others[pick(8)], "enroute", -3600, 60 * pick(600));
        }
    }
};

Busy& World()
{
    static Busy busy;
    return busy;
}

// The reference look-ups: the index scanned row by row, the traffic file read field by field.
void UseReference(TBoardEngine& engine, Busy& w)
{
    engine.Lookups.AircraftTrafficFile = [&w](const std::string& title) {
        TClientDataSet& ac = w.dm->AircraftIndex;
        const int aircraft = ac.FieldIndex("Aircraft"), file = ac.FieldIndex("FileName");
        for (int row = 0, n = ac.ViewRowCount(); row < n; ++row)
            if (ac.ValueAt(row, aircraft).compare(0, title.size(), title) == 0)
                return ac.ValueAt(row, file);
        return std::string();
    };
    engine.Lookups.FlightPlanSearch = [&w](const std::string& file, float hours, const std::string& dep,
                                           const std::string& arr, uint8_t day) {
        return ReferenceFindTrafficLeg(w.st.TrafficPath + file, hours, dep, arr, day);
    };
}

int g_found = 0;

// Rows and found flight numbers of the last tick, so both ticks are seen to do the work.
bool CheckTick(Busy& w)
{
    int found = 0;
    for (const auto& rec : w.st.AIAircraftList)
        for (const Parked& p : w.parked)
            if (rec->Title == p.title && rec->StateCode == 0x81 && uint32_t(rec->FlightNo) == p.flightNo)
                ++found;
    g_found = found;
    return w.view.errors.empty() && w.dm->Departures.RecordCount() > kParked &&
           w.dm->Arrivals.RecordCount() > 0 && found == kParked;
}

void BM_ScanTick(benchmark::State& state)
{
    Busy& w = World();
    TBoardEngine engine(w.st, *w.dm, w.view, w.thresholds);
    for (auto _ : state)
        engine.ScanTimerTick();
    if (!CheckTick(w))
        state.SkipWithError("the tick did not build the expected boards");
}

void BM_ScanTick_Reference(benchmark::State& state)
{
    Busy& w = World();
    TBoardEngine engine(w.st, *w.dm, w.view, w.thresholds);
    UseReference(engine, w);
    for (auto _ : state)
        engine.ScanTimerTick();
    if (!CheckTick(w))
        state.SkipWithError("the tick did not build the expected boards");
}

BENCHMARK(BM_ScanTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTick_Reference)->Unit(benchmark::kMillisecond);

class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const auto start = std::chrono::steady_clock::now();
    Busy& w = World();
    const double setupSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("traffic: %d files, %d titles, %d flight plans, %.1f MiB; %d aircraft in range, %d at %s, "
                "%zu parked departures; set up in %.2f s\n",
                kFiles, w.dm->AircraftIndex.RecordCount(), kPlans, double(w.bytes) / 1048576.0, kInRange, kAtBoard,
                kBoard, w.parked.size(), setupSecs);

    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (reporter.ms.count("BM_ScanTick") && reporter.ms.count("BM_ScanTick_Reference")) {
        const double f = reporter.ms["BM_ScanTick"], r = reporter.ms["BM_ScanTick_Reference"];
        std::printf("scan tick: %.2f ms per tick, reference %.2f ms per tick, %.1fx faster (goal: under 20 ms)\n",
                    f, r, r / f);
    }
    std::printf("parked departures with their scheduled flight number: %d of %zu\n", g_found, w.parked.size());
    if (w.st.hSimConnect)
        SimConnect_Close(w.st.hSimConnect);
    ScriptedSim::Uninstall();
    return 0;
}
