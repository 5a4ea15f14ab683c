// One scan tick at a busy airport of a real installation: 1,000 aircraft in range, 300 of
// them at the board airport, 150 parked departures whose schedules are looked up in an
// aircraft index of 100,000 titles and 200,000 flight plans, with an airline table of 1,000
// rows and an airport table of 24,000. The traffic set is laid out three times: in 300 files,
// in 30 and in 3 (of about 7 MB each). The simulator is the in-process scripted one with ExtraDelay 0;
// its answer to the scan, the same at every tick, is encoded once (see TimedPeer).
//
// Each layout's tick is timed against a straightforward reference in the same run: the
// tables searched row by row without regard to case, the aircraft index walked in title
// order, each traffic file read in pieces of 4 or 12 bytes (a whole leg), each at a seek.
// Each layout is also measured in a process whose traffic cache has not decoded the files
// (searched as read, as while the worker thread is still busy). The first tick after
// start-up (median of three started afresh) is timed apart from the later ones. Start-up's work (tables, aircraft index and
// flight plans, the first airport scan, the main window's reload of the tables) and the
// index alone are timed in a fresh child process, with their peak memory. A growth table
// scales the whole set from 1/4 to 4 times.
//
// Usage: bench_scan [--no-growth] [--no-reference] [--scale S] [--files N]... [--ticks N]

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <fcntl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "engine/BoardEngine.h"
#include "engine/BoardRemarks.h"
#include "engine/DataModule.h"
#include "simlink/AircraftIndex.h"
#include "simlink/SimConnect.h"
#include "simlink/TrafficCache.h"
#include "simlink/SimQueries.h"
#include "tests/engine/RecordingView.h"
#include "tests/fixtures/ScriptedSim.h"
#include "tests/fixtures/TableFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"

namespace {

constexpr int kDayOfWeek = 2;  // Tuesday
constexpr int32_t kZulu = 10 * 3600;
const char* const kBoard = "EDDF";
const char* const kOthers[] = {"LIRF", "EGLL", "LFPG", "LIMC", "EDDM", "LEMD", "EHAM", "LOWW"};

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// High-water mark of the resident set (VmHWM: unlike getrusage's maxrss it does not keep the
// parent's figure across fork and exec).
long MaxRssKiB()
{
    long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld", &kib) == 1) break;
        std::fclose(f);
    }
    return kib;
}

struct Thresholds : IBoardThresholds {
    std::string LandToleranceText() const override { return "2"; }
    std::string BoardNationalText() const override { return "25"; }
    std::string BoardInterText() const override { return "45"; }
};

// The sizes of one set, the full one times scale.
struct Sizes {
    int files, titles, plans, inRange, atBoard, parked, airlines, airports;
    static Sizes Of(double scale, int files)
    {
        auto n = [scale](int v) { return std::max(1, int(std::lround(v * scale))); };
        return {files, n(100000), n(200000), n(1000), n(300), n(150), n(1000), n(24000)};
    }
};

struct Parked {
    std::string title, dest;
    int32_t etd;
    uint32_t flightNo;
};

std::string AirlineName(int i) { return "Airline " + std::to_string(i); }

// Airport codes: the board airport, the eight others, every code the traffic generator
// makes ('L' and three letters), then made-up codes up to the table's size.
std::vector<fixtures::AirportRow> AirportRows(int count)
{
    std::vector<fixtures::AirportRow> rows;
    auto add = [&](const std::string& code) { rows.push_back({code, "Airport " + code}); };
    add(kBoard);
    for (const char* o : kOthers) add(o);
    for (int i = 0; i < 26 * 26 * 26 && int(rows.size()) < count; ++i)
        add(std::string("L") + char('A' + i / 676) + char('A' + i / 26 % 26) + char('A' + i % 26));
    for (int i = 0; int(rows.size()) < count; ++i)
        add(std::string(i % 2 ? "K" : "Y") + char('A' + i / 676 % 26) + char('A' + i / 26 % 26) + char('A' + i % 26) +
            std::to_string(i / 17576));
    return rows;
}

// The world of one set, written into a folder: tables beside the "executable", traffic files
// under scenery/.
struct World {
    Sizes sz;
    QTemporaryDir dir;
    std::string appPath, trafficPath;
    std::vector<Parked> parked;
    uint64_t bytes = 0;

    explicit World(const Sizes& s) : sz(s)
    {
        appPath = dir.path().toStdString() + "/";
        trafficPath = appPath + "scenery/";
        QDir().mkpath(QString::fromStdString(trafficPath));
        std::vector<fixtures::AirlineRow> airlines;
        for (int i = 0; i < sz.airlines; ++i)
            airlines.push_back({std::string(1, char('A' + i % 26)) + char('A' + i / 26 % 26), AirlineName(i),
                                "LOGO" + std::to_string(i), "Airline number " + std::to_string(i)});
        fixtures::WriteAirlineTable(appPath + "icao.cds", airlines);
        fixtures::WriteAirportTable(appPath + "airport.cds", AirportRows(sz.airports));
        WriteTraffic();
        // A file changed in the last seconds is read again at each search (its times may not
        // show a change within the same tick of the file system's clock). Real traffic files
        // are old; let these become so before start-up reads them.
        std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    }

    void WriteTraffic()
    {
        TrafficSetGenerator gen(20261214, 'L');
        auto pick = [&](int n) { return gen.Pick(n); };
        static const char* const types[] = {"Boeing 737-800", "Airbus A320", "Airbus A321",      "Boeing 777-200ER",
                                            "Embraer 190",    "Dash 8 Q400", "Boeing 767-300ER", "CRJ 700"};
        int titleNo = 0;
        for (int f = 0; f < sz.files; ++f) {
            TrafficFileWriter w;
            const int titles = sz.titles / sz.files + (f < sz.titles % sz.files ? 1 : 0);
            // Numbers of one width: no title is the beginning of another.
            for (int a = 0; a < titles; ++a) {
                char no[16];
                std::snprintf(no, sizeof no, "%07d", titleNo++);
                w.AddAircraft(std::string("AI ") + types[pick(8)] + " Airline " + std::to_string(pick(500)) +
                              " livery " + no);
            }
            const int plans = sz.plans / sz.files + (f < sz.plans % sz.files ? 1 : 0);
            const int parkedHere = sz.parked / sz.files + (f < sz.parked % sz.files ? 1 : 0);
            // Parked departures at the board airport, their plans among the others so the
            // search has the file to go through.
            std::vector<int> parkedPlans;
            std::vector<std::string> destsHere;
            for (int k = 0; k < parkedHere; ++k) parkedPlans.push_back(pick(plans));
            for (int p = 0; p < plans; ++p) {
                const int here = int(std::count(parkedPlans.begin(), parkedPlans.end(), p));
                for (int k = 0; k < here; ++k) {
                    const int i = int(parked.size());
                    // Departures every four minutes from 10:10 UTC, wrapping at four hours.
                    const int32_t etd = 600 + 240 * (i % 60) + 60 * (i / 60 % 4);
                    std::string text;
                    FormatClockSecs(kZulu + etd, text);
                    text = RoundClockTo5Min(text);
                    const float ref = float(kDayOfWeek * 24 + std::stoi(text.substr(0, 2))) +
                                      float(std::stoi(text.substr(3, 2))) / 60.0f;
                    const int units = int(std::ceil(ref * 8192.0f / 168.0f)) + 2;
                    // One destination per parked departure of a file: two plans of a file
                    // between the same airports at nearly the same time would answer for
                    // each other.
                    std::string dest = gen.RandomAirport();
                    while (std::count(destsHere.begin(), destsHere.end(), dest)) dest = gen.RandomAirport();
                    destsHere.push_back(dest);
                    const auto flightNo = uint32_t(1000 + i % 9000);
                    w.AddPlan({MakeTrafficLeg(units - 300, units - 200, PeriodCodeWeekly, kBoard, 7),
                               MakeTrafficLeg(units, units + 100, PeriodCodeWeekly, dest, flightNo)});
                    parked.push_back({w.Aircraft[size_t(pick(titles))].Title, dest, etd, flightNo});
                }
                w.AddPlan(gen.RotationPlan());
            }
            const std::vector<uint8_t> file = w.Build();
            bytes += file.size();
            const std::string path = trafficPath + "Traffic_Set" + std::to_string(f) + ".bgl";
            if (!WriteTrafficBytes(path, file)) std::abort();
            // An installation's traffic files were written long before the program starts;
            // a file written a moment ago is read afresh at each search until it has settled.
            const timespec dayAgo[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
            if (utimensat(AT_FDCWD, path.c_str(), dayAgo, 0) != 0) std::abort();
        }
    }
};

// The simulator's sky: the parked departures, moving departures and arrivals at the board
// airport, the rest elsewhere.
void FillSky(ScriptedSim& sim, const Sizes& sz, const std::vector<Parked>& parked)
{
    std::mt19937 rng(7);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto airline = [&]() {
        // Airlines as the simulator reports them: some with blanks around, some in other case.
        std::string a = AirlineName(pick(sz.airlines));
        switch (pick(4)) {
        case 0: return " " + a + " ";
        case 1: std::transform(a.begin(), a.end(), a.begin(), ::toupper); return a;
        default: return a;
        }
    };
    auto add = [&](uint32_t id, const std::string& title, const std::string& dep, const std::string& arr,
                   const std::string& state, int64_t etd, int64_t eta) {
        sim.aircraft.push_back({id,
                                {{"TITLE", title},
                                 {"ATC AIRLINE", airline()},
                                 {"ATC TYPE", std::string("Airbus")},
                                 {"ATC MODEL", std::string("A320")},
                                 {"ATC ID", std::string("D-AB") + std::to_string(id)},
                                 {"ATC FLIGHT NUMBER", std::to_string(100 + pick(900))},
                                 {"AI TRAFFIC STATE", state},
                                 {"AI TRAFFIC FROMAIRPORT", dep},
                                 {"AI TRAFFIC TOAIRPORT", arr},
                                 {"AI TRAFFIC ASSIGNED PARKING", "GATE " + std::to_string(pick(80)) + ", MEDIUM"},
                                 {"AI TRAFFIC ETD", etd},
                                 {"AI TRAFFIC ETA", eta},
                                 {"AI TRAFFIC ISIFR", int64_t{1}},
                                 {"EXIT TYPE", int64_t{0}}}});
    };
    // Airports the traffic uses, in lower case now and then (the table's look-up ignores case).
    auto other = [&]() {
        std::string a = kOthers[pick(8)];
        if (pick(10) == 0) std::transform(a.begin(), a.end(), a.begin(), ::tolower);
        return a;
    };
    uint32_t id = 2;
    for (const Parked& p : parked) add(id++, p.title, kBoard, p.dest, "sleep", p.etd, p.etd + 7200);
    const int moving = (sz.atBoard - int(parked.size())) / 2;
    for (int i = 0; i < moving; ++i)
        add(id++, "Moving departure " + std::to_string(i), kBoard, other(), "taxi out", 60 * pick(30),
            3600 + 60 * pick(300));
    for (int i = 0; i < sz.atBoard - int(parked.size()) - moving; ++i)
        add(id++, "Arrival " + std::to_string(i), other(), kBoard, "enroute", -3600, 60 * pick(600));
    while (int(sim.aircraft.size()) < sz.inRange) {
        const std::string title = "Elsewhere " + std::to_string(id);
        // Departure airports from all over the table: the live airport list grows long.
        std::string dep = std::string("L") + char('A' + pick(26)) + char('A' + pick(26)) + char('A' + pick(26));
        add(id++, title, dep, other(), "enroute", -3600, 60 * pick(600));
    }
}

// Stands between the client and the scripted simulator and clocks the time spent inside
// the simulator: a real simulator does that work in its own process, not in the tick.
// The sky does not change between ticks, so the answer to the scan's by-type request is
// encoded once (at start-up's airport scan) and handed out again for the same request, as
// a simulator in its own process would have it ready: the tick still takes every byte of
// it, but does not pay for the scripted simulator's encoding.
class TimedPeer : public SimInProcessPeer {
public:
    explicit TimedPeer(std::shared_ptr<ScriptedSim> sim) : sim_(std::move(sim)) {}
    bool Connect() override
    {
        return Timed([&] { return sim_->Connect(); });
    }
    bool Deliver(const uint8_t* data, size_t size) override
    {
        return Timed([&] {
            if (!IsScanRequest(data, size)) return sim_->Deliver(data, size);
            // What the simulator had queued before goes first.
            Drain();
            // The request without its send id, which changes from packet to packet.
            const std::vector<uint8_t> key(data + 16, data + size);
            if (key != scanRequest_ || scanReply_.empty()) {
                if (!sim_->Deliver(data, size)) return false;
                scanReply_.clear();
                sim_->Fetch(scanReply_);
                scanRequest_ = key;
            }
            pending_.insert(pending_.end(), scanReply_.begin(), scanReply_.end());
            return true;
        });
    }
    bool Fetch(std::vector<uint8_t>& out) override
    {
        // The client looks for input before each message it hands out; a look that finds
        // nothing is a swap of empty buffers, not clocked (the clock would cost more).
        if (pending_.empty()) {
            if (sim_->PendingBytes() == 0) return sim_->Fetch(out);
            return Timed([&] { return sim_->Fetch(out); });
        }
        return Timed([&] {
            Drain();
            if (out.empty())
                out.swap(pending_);
            else
                out.insert(out.end(), pending_.begin(), pending_.end());
            pending_.clear();
            return true;
        });
    }
    void Disconnect() override { sim_->Disconnect(); }
    double ms = 0;  // inside the simulator since last set to 0

private:
    static bool IsScanRequest(const uint8_t* data, size_t size)
    {
        if (size < 16) return false;
        uint32_t type = 0;
        std::memcpy(&type, data + 8, 4);
        return type == (SimProtocol::kSendTypeFlag | SimProtocol::SendRequestDataOnSimObjectType);
    }
    // The simulator's queued bytes, behind what this peer holds.
    void Drain()
    {
        if (sim_->PendingBytes() == 0) return;
        std::vector<uint8_t> queued;
        sim_->Fetch(queued);
        pending_.insert(pending_.end(), queued.begin(), queued.end());
    }
    template <class F>
    bool Timed(F f)
    {
        const auto t = Clock::now();
        const bool r = f();
        ms += MsSince(t);
        return r;
    }
    std::shared_ptr<ScriptedSim> sim_;
    std::vector<uint8_t> scanRequest_, scanReply_, pending_;
};

// The program as start-up leaves it, over a world.
struct Program {
    MainState st;
    std::unique_ptr<TDataModule> dm;
    RecordingView view;
    Thresholds thresholds;
    std::shared_ptr<ScriptedSim> sim;
    std::shared_ptr<TimedPeer> timed;
    std::unique_ptr<TBoardEngine> engine;
    double startupMs = 0, idleDecodeMs = 0;

    Program(const World& w, bool startupOnly = false)
    {
        QLocale::setDefault(QLocale::c());
        TTrafficFileCache::Shared().Clear();
        sim = ScriptedSim::Install();
        timed = std::make_shared<TimedPeer>(sim);
        SimConnectSetInProcessPeer(timed);
        FillSky(*sim, w.sz, w.parked);
        st.ExtraDelay = 0;
        st.AppPath = w.appPath;

        // Start-up's own work, without its splash pauses: the data module, the link, the
        // aircraft index with the flight plans, the first airport scan, the main window's
        // first showing (which loads the tables again).
        const auto t0 = Clock::now();
        dm = std::make_unique<TDataModule>(st);
        dm->DataModuleCreate();
        int32_t status = 1;
        OpenSimLink(st, &st.hSimConnect, status);
        if (status != 0) std::abort();
        st.SimConnected = true;
        st.TrafficPath = w.trafficPath;
        dm->IndexTrafficFiles(st.TrafficPath);
        engine = std::make_unique<TBoardEngine>(st, *dm, view, thresholds);
        engine->StartupAskSimulator();
        dm->ReloadTables();
        startupMs = MsSince(t0);
        // What the main window then does: the flight plans of every traffic file decoded on
        // the traffic cache's worker thread.
        const auto t1 = Clock::now();
        TTrafficFileCache::Shared().DecodeInBackground(TrafficFilePaths(st.TrafficPath));
        TTrafficFileCache::Shared().WaitIdle();
        idleDecodeMs = MsSince(t1);
        if (startupOnly) return;

        st.SelectedIcao = kBoard;
        st.ZuluSecs = kZulu;
        st.FSDayOfWeek = kDayOfWeek;
    }
    ~Program()
    {
        engine.reset();
        if (st.hSimConnect) SimConnect_Close(st.hSimConnect);
        ScriptedSim::Uninstall();
    }
};

// The reference look-ups: as the description says, the way it says it.
struct Reference {
    std::vector<std::pair<std::string, std::string>> airports;  // ICAO_CODE, DESCRIPTION
    std::vector<std::pair<std::string, std::string>> airlines;  // AIRLINE, IATA

    explicit Reference(TDataModule& dm)
    {
        for (auto [ds, key, value, out] : {std::tuple{&dm.Airports, "ICAO_CODE", "DESCRIPTION", &airports},
                                           std::tuple{&dm.Airlines, "AIRLINE", "IATA", &airlines}}) {
            const int k = ds->FieldIndex(key), v = ds->FieldIndex(value);
            for (int r = 0; r < ds->ViewRowCount(); ++r) out->emplace_back(ds->ValueAt(r, k), ds->ValueAt(r, v));
        }
    }

    void Use(Program& p) const
    {
        TBoardLookups& l = p.engine->Lookups;
        l.AirportDescription = [this](const std::string& icao) {
            for (const auto& [code, description] : airports)
                if (TClientDataSet::SameText(code, icao)) return description;
            return icao;
        };
        l.AirlineIATA = [this](const std::string& airline) {
            if (airline.empty()) return std::string();
            size_t b = 0, e = airline.size();
            while (b < e && static_cast<unsigned char>(airline[b]) <= ' ') ++b;
            while (e > b && static_cast<unsigned char>(airline[e - 1]) <= ' ') --e;
            const std::string trimmed = airline.substr(b, e - b);
            for (const auto& [name, iata] : airlines)
                if (TClientDataSet::SameText(name, trimmed)) return iata;
            return std::string();
        };
        const TAircraftIndex& index = p.dm->TitleIndex;
        l.AircraftTrafficFile = [&index](const std::string& title) {
            for (size_t r = 0; r < index.Count(); ++r)
                if (index.Title(r).substr(0, title.size()) == title) return index.FileName(r);
            return std::string();
        };
        const std::string folder = p.st.TrafficPath;
        l.FlightPlanSearch = [folder](const std::string& file, float hours, const std::string& dep,
                                      const std::string& arr, uint8_t day) {
            return ReferenceFindTrafficLeg(folder + file, hours, dep, arr, day);
        };
    }
};

// The tick built the boards, and found the scheduled flight of every parked departure.
bool CheckTick(Program& p, const World& w)
{
    int found = 0;
    for (const auto& rec : p.st.AIAircraftList)
        for (const Parked& pk : w.parked)
            if (rec->Title == pk.title && rec->StateCode == 0x81 && uint32_t(rec->FlightNo) == pk.flightNo) ++found;
    return p.view.errors.empty() && p.dm->Departures.RecordCount() >= int(w.parked.size()) &&
           p.dm->Arrivals.RecordCount() > 0 && found == int(w.parked.size());
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Wall time of one tick; its processor time (which the machine's other work does not
// stretch) into *cpuMs, the time of it spent inside the scripted simulator into *simMs.
double TimeTick(Program& p, double* cpuMs = nullptr, double* simMs = nullptr)
{
    p.timed->ms = 0;
    const double c = ThreadCpuMs();
    const auto t = Clock::now();
    p.engine->RunScan();
    const double ms = MsSince(t);
    if (cpuMs) *cpuMs = ThreadCpuMs() - c;
    if (simMs) *simMs = p.timed->ms;
    return ms;
}

struct TickFigures {
    double first = 0, later = 0, reference = 0, laterCpu = 0, firstCpu = 0, laterCold = 0, asRead = 0,
           whileDecoding = 0;
    double firstSim = 0, laterSim = 0;  // of those, inside the scripted simulator
    std::string depRows;                // rows of the fast tick, to compare with the reference's
    bool ok = true;
};

std::string BoardRows(TDataModule& dm)
{
    std::string rows;
    for (TClientDataSet* ds : {&dm.Departures, &dm.Arrivals})
        for (int r = 0; r < ds->ViewRowCount(); ++r) {
            for (int c = 0; c < 7; ++c) rows += ds->ValueAt(r, c) + "|";
            rows += "\n";
        }
    return rows;
}

TickFigures MeasureTicks(const World& w, int ticks, bool reference)
{
    TickFigures f;
    auto check = [&f](bool good, const char* what) {
        if (!good) std::printf("  ** %s\n", what);
        f.ok = f.ok && good;
    };
    // The first tick after start-up, in three programs started afresh (one tick is one
    // sample; the median stands against the machine's other work).
    std::vector<double> first, firstCpu, firstSim;
    double cpu = 0, sim = 0;
    for (int i = 0; i < 2; ++i) {
        Program fresh(w);
        first.push_back(TimeTick(fresh, &cpu, &sim));
        firstCpu.push_back(cpu);
        firstSim.push_back(sim);
        check(CheckTick(fresh, w), "a first tick did not build the expected boards");
    }
    Program p(w);
    first.push_back(TimeTick(p, &cpu, &sim));
    firstCpu.push_back(cpu);
    firstSim.push_back(sim);
    f.first = Median(first);
    f.firstCpu = Median(firstCpu);
    f.firstSim = Median(firstSim);
    check(CheckTick(p, w), "the first tick did not build the expected boards");
    std::vector<double> later, laterCpu, laterSim;
    for (int i = 0; i < ticks; ++i) {
        // Under callgrind started with --instr-atstart=no, only the later ticks are counted.
        CALLGRIND_START_INSTRUMENTATION;
        later.push_back(TimeTick(p, &cpu, &sim));
        CALLGRIND_STOP_INSTRUMENTATION;
        laterCpu.push_back(cpu);
        laterSim.push_back(sim);
    }
    f.later = Median(later);
    f.laterCpu = Median(laterCpu);
    f.laterSim = Median(laterSim);
    // Back to back, a tick finds the last one's data in the processor caches; a scan
    // minutes after the last, as the program makes them, finds them taken by other work.
    {
        std::vector<char> other(256u << 20);
        std::vector<double> cold;
        for (int i = 0; i < 5; ++i) {
            for (size_t j = 0; j < other.size(); j += 64) other[j] = char(other[j] + i + 1);
            cold.push_back(TimeTick(p));
        }
        f.laterCold = Median(cold);
    }
    check(CheckTick(p, w), "the later ticks did not build the expected boards");
    f.depRows = BoardRows(*p.dm);
    {
        // Nothing decoded: every search plan by plan, as while the worker is still busy.
        TTrafficFileCache& cache = TTrafficFileCache::Shared();
        const uint64_t cap = cache.Capacity();
        cache.SetCapacity(0);
        cache.Clear();
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) {
            runs.push_back(TimeTick(p));
            cache.WaitIdle();
        }
        f.asRead = Median(runs);
        check(CheckTick(p, w), "the tick searching as read did not build the expected boards");
        check(BoardRows(*p.dm) == f.depRows, "the tick searching as read built other boards");
        cache.SetCapacity(cap);
        // A scan at once after start-up, the worker just begun: the longest the window is
        // held by a tick while flight plans are decoded.
        runs.clear();
        for (int i = 0; i < 3; ++i) {
            cache.Clear();
            cache.DecodeInBackground(TrafficFilePaths(p.st.TrafficPath));
            runs.push_back(TimeTick(p));
            cache.WaitIdle();
            check(BoardRows(*p.dm) == f.depRows, "the tick while decoding built other boards");
        }
        f.whileDecoding = Median(runs);
    }
    if (reference) {
        Reference ref(*p.dm);
        ref.Use(p);
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) runs.push_back(TimeTick(p));
        f.reference = Median(runs);
        check(CheckTick(p, w), "the reference tick did not build the expected boards");
        if (BoardRows(*p.dm) != f.depRows) {
            std::printf("  the reference's boards differ from the fast tick's\n");
            f.ok = false;
        }
    }
    return f;
}

// --- fresh child processes -------------------------------------------------------------------

struct ChildFigures {
    double ms = 0, peakMiB = 0, heldMiB = 0, idleMs = 0;
    bool ok = false;
};

// Runs this program again as a child in `mode` over the world's folder; reads its one line.
ChildFigures RunChild(const char* self, const std::string& mode, const World& w)
{
    ChildFigures f;
    int fds[2];
    if (pipe(fds) != 0) return f;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        const std::string dims = std::to_string(w.sz.inRange) + "," + std::to_string(w.sz.atBoard);
        execl(self, self, mode.c_str(), w.appPath.c_str(), dims.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(out.c_str(), "%lf %lf %lf %lf", &f.ms, &f.peakMiB, &f.heldMiB, &f.idleMs) >= 3;
    return f;
}

// Child: the aircraft index alone, as start-up builds it, in a process that has done
// nothing else. Peak: growth of the resident set's high-water mark while building.
int IndexChild(const std::string& appPath)
{
    const long before = MaxRssKiB();
    const auto t = Clock::now();
    TAircraftIndex index;
    IndexTrafficFiles(appPath + "scenery/", index);
    const double ms = MsSince(t);
    const long after = MaxRssKiB();
    std::printf("%.2f %.2f %.2f\n", ms, double(after - before) / 1024.0, double(index.MemoryBytes()) / 1048576.0);
    return index.Count() > 0 ? 0 : 1;
}

// Child: start-up's work in a fresh process (see Program).
int StartupChild(const std::string& appPath, const std::string& dims)
{
    Sizes sz = Sizes::Of(1.0, 1);
    std::sscanf(dims.c_str(), "%d,%d", &sz.inRange, &sz.atBoard);
    const long before = MaxRssKiB();
    QLocale::setDefault(QLocale::c());
    TTrafficFileCache::Shared().Clear();
    auto sim = ScriptedSim::Install();
    FillSky(*sim, sz, {});
    MainState st;
    st.ExtraDelay = 0;
    st.AppPath = appPath;
    RecordingView view;
    Thresholds thresholds;
    const auto t0 = Clock::now();
    // Each step's time goes to the standard error, for a closer look.
    auto step = [t = Clock::now()](const char* what) mutable {
        std::fprintf(stderr, "  %-28s %8.1f ms\n", what, MsSince(t));
        t = Clock::now();
    };
    TDataModule dm(st);
    dm.DataModuleCreate();
    step("tables loaded");
    int32_t status = 1;
    OpenSimLink(st, &st.hSimConnect, status);
    if (status != 0) return 1;
    st.SimConnected = true;
    st.TrafficPath = appPath + "scenery/";
    step("link opened");
    dm.IndexTrafficFiles(st.TrafficPath);
    step("index and flight plans");
    TBoardEngine engine(st, dm, view, thresholds);
    engine.StartupAskSimulator();
    step("airport scan");
    dm.ReloadTables();
    step("tables loaded again");
    const double ms = MsSince(t0);
    TTrafficFileCache::Shared().DecodeInBackground(TrafficFilePaths(st.TrafficPath));
    TTrafficFileCache::Shared().WaitIdle();
    step("flight plans, worker thread");
    const long after = MaxRssKiB();
    std::printf("%.2f %.2f %.2f %.2f\n", ms, double(after - before) / 1024.0,
                double(TTrafficFileCache::Shared().MemoryBytes()) / 1048576.0, MsSince(t0) - ms);
    SimConnect_Close(st.hSimConnect);
    ScriptedSim::Uninstall();
    return st.AirportList.size() > 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--index-child") == 0) return IndexChild(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "--startup-child") == 0) return StartupChild(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "--keep-world") == 0) {
        // Writes a world and leaves it, for profiling the children by hand.
        World w(Sizes::Of(1.0, std::atoi(argv[2])));
        w.dir.setAutoRemove(false);
        std::printf("%s\n", w.appPath.c_str());
        return 0;
    }
    bool growth = true, reference = true, layouts = true;
    std::vector<double> scales = {0.25, 0.5, 1.0, 2.0, 4.0};
    int ticks = 15;
    std::vector<int> layoutFiles;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-growth") == 0)
            growth = false;
        else if (std::strcmp(argv[i], "--no-reference") == 0)
            reference = false;
        else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            scales = {std::atof(argv[++i])};  // only this row of the growth table
            layouts = false;
        } else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            layoutFiles.push_back(std::max(1, std::atoi(argv[++i])));  // only these layouts
        else if (std::strcmp(argv[i], "--ticks") == 0 && i + 1 < argc)
            ticks = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--no-growth] [--no-reference] [--scale S] [--files N]... [--ticks N]\n",
                         argv[0]);
            return 2;
        }
    }
    const char* self = "/proc/self/exe";
    bool ok = true;

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Load average of the machine at the start: %.1f (on %ld processors)\n", load[0],
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf(
        "Busy airport, %d in range, %d at %s, %d parked departures; %d airlines, %d airports;\n"
        "%d titles, %d flight plans. Tick: median of %d later ticks; reference: median of 3.\n\n",
        1000, 300, kBoard, 150, 1000, 24000, 100000, 200000, ticks);
    if (layoutFiles.empty()) layoutFiles = {300, 30, 3};
    for (int files : layoutFiles) {
        if (!layouts) break;
        const auto t = Clock::now();
        World w(Sizes::Of(1.0, files));
        std::printf("layout %d files (%.1f MiB, written in %.1f s)\n", files, double(w.bytes) / 1048576.0,
                    MsSince(t) / 1000.0);
        const TickFigures f = MeasureTicks(w, ticks, reference);
        std::printf("  tick            %8.2f ms   (goal < 5 ms); first tick %.2f ms; processor time %.2f ms\n", f.later,
                    f.first, f.laterCpu);
        // A first tick costs no more than the next ones when it does the same work; what it
        // still pays is caches start-up left cold, as a later tick minutes after the last does.
        std::printf(
            "  first tick      %8.2f ms   = %.2fx a later one back to back, %.2fx a later one with cold caches "
            "(goal <= 1.2x);\n                             processor time %.2f ms = %.2fx\n",
            f.first, f.first / f.later, f.first / f.laterCold, f.firstCpu, f.firstCpu / f.laterCpu);
        std::printf(
            "  of the tick inside the in-process scripted simulator %.2f ms (%.0f%%), of the first "
            "tick %.2f ms;\n    the rest, the program's own, %.2f ms and %.2f ms (the ratio below is "
            "against the whole tick)\n",
            f.laterSim, 100.0 * f.laterSim / f.later, f.firstSim, f.later - f.laterSim, f.first - f.firstSim);
        std::printf("  later tick, caches cold %6.2f ms (a scan minutes after the last)\n", f.laterCold);
        if (f.reference > 0)
            std::printf(
                "  reference tick  %8.2f ms   (legs read whole, 12 bytes at a seek) -> tick %.0fx faster "
                "(goal >= 200x)\n",
                f.reference, f.reference / f.later);
        std::printf(
            "  tick at once after start-up, the worker decoding: %.2f ms; with nothing decoded "
            "(every file searched as read): %.2f ms\n",
            f.whileDecoding, f.asRead);
        const ChildFigures idx = RunChild(self, "--index-child", w);
        const ChildFigures up = RunChild(self, "--startup-child", w);
        std::printf(
            "  index, fresh process:    %7.1f ms, peak +%.1f MiB resident, %.1f MiB held "
            "(goals < 200 ms, < 25 MiB)\n",
            idx.ms, idx.peakMiB, idx.heldMiB);
        std::printf(
            "  start-up work, fresh process (tables, link, index, airport scan, tables again):\n"
            "                            %7.1f ms (goal < 200 ms)\n"
            "  then, while idle, every file's flight plans decoded: %.1f ms, %.1f MiB kept; "
            "peak +%.1f MiB resident in all\n\n",
            up.ms, up.idleMs, up.heldMiB, up.peakMiB);
        ok = ok && f.ok && idx.ok && up.ok;
        if (!f.ok) std::printf("  ** the tick did not build the expected boards\n");
    }

    if (growth) {
        std::printf("growth (300 files at 1x, everything scaled):\n");
        std::printf("  %5s %6s %8s %8s %7s | %9s %9s %9s | %9s %9s %9s\n", "scale", "files", "titles", "plans", "range",
                    "tick ms", "cpu ms", "first ms", "index ms", "peak MiB", "start ms");
        for (double scale : scales) {
            const int files = std::max(1, int(std::lround(300 * scale)));
            World w(Sizes::Of(scale, files));
            const TickFigures f = MeasureTicks(w, ticks, false);
            const ChildFigures idx = RunChild(self, "--index-child", w);
            const ChildFigures up = RunChild(self, "--startup-child", w);
            std::printf("  %5.2f %6d %8d %8d %7d | %9.2f %9.2f %9.2f | %9.1f %9.1f %9.1f\n", scale, files, w.sz.titles,
                        w.sz.plans, w.sz.inRange, f.later, f.laterCpu, f.first, idx.ms, idx.peakMiB, up.ms);
            ok = ok && f.ok && idx.ok && up.ok;
        }
    }
    if (!ok) std::printf("\n** some run did not do the expected work\n");
    return ok ? 0 : 1;
}
