// Start-up of the program itself on a real installation's set: an airport table of 24,000
// rows, an airline table of 1,000, and 100,000 aircraft titles with 200,000 flight plans in
// 3 traffic files of ~7 MB each, then in 300 files (beside the demo world's own files).
//
// - The window's event loop after start-up: the real program against the stand-in, asked
//   for its state every 10 ms through its remote control; the longest time between two
//   answers once it is ready (goal < 50 ms).
// - Start-up's work in a fresh process, as the program does it but with no splash pauses
//   and ExtraDelay 0, the simulator in-process with 1,000 aircraft in range: the main window
//   made, its start-up handler, its first showing (the tables loaded again, the airport
//   lookup), the About box, editors and report form (goal < 200 ms).
// - An edit in the Airport Manager over the 24,000 airports, from "Mod" to the main window's
//   airport lookup showing it (goal < 10 ms).
//
// Usage: bench_startup [--files N[,N...]] [--watch SECONDS] [--edits N]
// BENCH_EDITS=1 prints each edit's time and parts; BENCH_GAPS=1 each longer wait for an answer; BENCH_KEEP=1 keeps the installations
// (then: QT_QPA_PLATFORM=offscreen bench_startup --startup-child DIR/bin EDITS).

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/ProgramForms.h"
#include "core/MainState.h"
#include "engine/DataModule.h"
#include "platform/ClientDataSet.h"
#include "tests/e2e/RemoteClient.h"
#include "tests/fixtures/ScriptedSim.h"
#include "tests/fixtures/TableFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"
#include "windows/AirportEditor.h"

namespace {

const QString kBin = QStringLiteral(TARV2_BINARY_DIR);
constexpr int kAirports = 24000, kAirlines = 1000, kTitles = 100000, kPlans = 200000, kInRange = 1000;

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// An installation's files were written long before the program starts.
bool MakeOld(const QString& path)
{
    const timespec dayAgo[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), dayAgo, 0) == 0;
}

// The demo world with the executable beside its tables, grown to a real installation's size.
struct Installation {
    QTemporaryDir tmp;
    QString bin, world, traffic;
    double trafficMiB = 0;
    std::string error;

    explicit Installation(int files)
    {
        bin = tmp.filePath("bin");
        world = tmp.filePath("world");
        traffic = world + "/scenery/World/scenery";
        QDir().mkpath(bin);
        if (!QFile::copy(kBin + "/app/Tarv2fsx", bin + "/Tarv2fsx")) {
            error = "cannot copy the program";
            return;
        }
        QProcess gen;
        gen.start(kBin + "/tools/demo/tarv2-demo-world", {"--world", world, "--exe-dir", bin, "--extra-delay", "0"});
        if (!gen.waitForFinished(60000) || gen.exitCode() != 0) {
            error = "the demo world was not written: " + gen.readAllStandardError().toStdString();
            return;
        }
        GrowTables();
        WriteTraffic(files);
        for (const QString& folder : {bin, traffic})
            for (const QString& name : QDir(folder).entryList(QDir::Files))
                if (!MakeOld(folder + "/" + name)) error = "cannot date " + name.toStdString();
    }

    void GrowTables()
    {
        // The demo's own rows first (the stand-in's airports and airlines), then made-up ones.
        const std::string airportFile = (bin + "/airport.cds").toStdString();
        const std::string airlineFile = (bin + "/icao.cds").toStdString();
        std::vector<fixtures::AirportRow> airports;
        std::vector<fixtures::AirlineRow> airlines;
        {
            TClientDataSet t;
            t.LoadFromFile(airportFile);
            for (t.First(); !t.Eof(); t.Next())
                airports.push_back({t.FieldByName("ICAO_CODE").AsString(), t.FieldByName("DESCRIPTION").AsString()});
            TClientDataSet a;
            a.LoadFromFile(airlineFile);
            for (a.First(); !a.Eof(); a.Next())
                airlines.push_back({a.FieldByName("IATA").AsString(), a.FieldByName("AIRLINE").AsString(),
                                    a.FieldByName("LOGO").AsString(), a.FieldByName("DES_AIRLINE").AsString()});
        }
        for (int i = 0; int(airports.size()) < kAirports; ++i) {
            const std::string code =
                std::string(1, "KYZW"[i % 4]) + char('A' + i / 676 % 26) + char('A' + i / 26 % 26) + char('A' + i % 26);
            airports.push_back({code, "Airfield " + code + " " + std::to_string(i)});
        }
        for (int i = 0; int(airlines.size()) < kAirlines; ++i)
            airlines.push_back({std::string(1, char('A' + i % 26)) + char('0' + i / 26 % 10),
                                "Carrier " + std::to_string(i), "", "Carrier number " + std::to_string(i)});
        fixtures::WriteAirportTable(airportFile, airports);
        fixtures::WriteAirlineTable(airlineFile, airlines);
    }

    void WriteTraffic(int files)
    {
        TrafficSetGenerator gen(20261214, 'K');
        static const char* const types[] = {"Boeing 737-800", "Airbus A320", "Airbus A321",      "Boeing 777-200ER",
                                            "Embraer 190",    "Dash 8 Q400", "Boeing 767-300ER", "CRJ 700"};
        uint64_t bytes = 0;
        int titleNo = 0;
        for (int f = 0; f < files; ++f) {
            TrafficFileWriter w;
            const int titles = kTitles / files + (f < kTitles % files ? 1 : 0);
            for (int a = 0; a < titles; ++a) {
                char no[16];
                std::snprintf(no, sizeof no, "%07d", titleNo++);
                w.AddAircraft(std::string("AI ") + types[gen.Pick(8)] + " Airline " + std::to_string(gen.Pick(500)) +
                              " livery " + no);
            }
            const int plans = kPlans / files + (f < kPlans % files ? 1 : 0);
            for (int p = 0; p < plans; ++p) w.AddPlan(gen.RotationPlan());
            const std::vector<uint8_t> file = w.Build();
            bytes += file.size();
            char name[64];
            std::snprintf(name, sizeof name, "/Traffic_Large%03d.bgl", f);
            if (!WriteTrafficBytes((traffic + name).toStdString(), file)) error = "cannot write the traffic files";
        }
        trafficMiB = double(bytes) / 1048576.0;
    }
};

// ---------------------------------------------------------------- the event loop

struct LoopFigures {
    double readyMs = 0;    // launch to ready, splash pauses included
    double longestMs = 0;  // longest time between two answers once ready
    double medianMs = 0;
    double longestAtMs = 0;  // when it ended, after ready
    int answers = 0;
    bool ok = false;
};

LoopFigures WatchEventLoop(Installation& inst, double watchSeconds)
{
    LoopFigures fig;
    QProcess standin, program;
    standin.start(kBin + "/standin/tarv2-standin", {"--world", inst.world, "--port", "0"});
    if (!standin.waitForStarted(5000)) return fig;
    QElapsedTimer wait;
    wait.start();
    while (!standin.canReadLine() && wait.elapsed() < 10000) standin.waitForReadyRead(200);
    const QString line = QString::fromUtf8(standin.readLine()).trimmed();
    const int port = line.section(':', -1).toInt();
    QFile cfg(inst.bin + "/SimConnect.cfg");
    if (port <= 0 || !cfg.open(QIODevice::WriteOnly)) return fig;
    cfg.write(QString("[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=%1\n").arg(port).toUtf8());
    cfg.close();

    const QString sock = inst.tmp.filePath("remote.sock");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TARV2FSX_REMOTE", sock);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(inst.bin);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto launch = Clock::now();
    program.start(inst.bin + "/Tarv2fsx", {});
    if (program.waitForStarted(5000)) {
        bool ready = false;
        while (!ready && MsSince(launch) < 60000) {
            ready = e2e::RemoteState(sock).value("ready") == "1";
            if (!ready) QThread::msleep(10);
        }
        fig.readyMs = MsSince(launch);
        std::vector<double> gaps;
        const auto readyAt = Clock::now();
        auto last = readyAt;
        const auto end = last + std::chrono::milliseconds(int(watchSeconds * 1000));
        bool answered = ready;
        while (answered && Clock::now() < end) {
            std::this_thread::sleep_until(last + std::chrono::milliseconds(10));
            answered = e2e::RemoteState(sock).value("ready") == "1";
            const auto now = Clock::now();
            gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            if (std::getenv("BENCH_GAPS") && gaps.back() > 15)
                std::fprintf(stderr, "    %.1f ms held until %.0f ms after ready\n", gaps.back(),
                             std::chrono::duration<double, std::milli>(now - readyAt).count());
            if (gaps.back() >= fig.longestMs) {
                fig.longestMs = gaps.back();
                fig.longestAtMs = std::chrono::duration<double, std::milli>(now - readyAt).count();
            }
            last = now;
        }
        fig.answers = int(gaps.size());
        fig.medianMs = Median(gaps);
        fig.ok = ready && answered;
        program.terminate();  // closed as by the close box
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
    standin.kill();
    standin.waitForFinished(5000);
    return fig;
}

// ---------------------------------------------------------------- start-up in a fresh process

// The simulator's sky: aircraft leaving from all over the airport table, so the live
// airport list is long, some of them at the demo's home airport.
void FillSky(ScriptedSim& sim, const std::vector<std::string>& codes)
{
    std::mt19937 rng(7);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    for (uint32_t id = 2; int(sim.aircraft.size()) < kInRange; ++id) {
        const std::string dep = codes[pick(codes.size())], arr = codes[pick(codes.size())];
        sim.aircraft.push_back({id,
                                {{"TITLE", "AI aircraft " + std::to_string(id)},
                                 {"ATC AIRLINE", "Carrier " + std::to_string(pick(kAirlines))},
                                 {"ATC TYPE", std::string("Airbus")},
                                 {"ATC MODEL", std::string("A320")},
                                 {"ATC ID", "D-AB" + std::to_string(id)},
                                 {"ATC FLIGHT NUMBER", std::to_string(100 + pick(900))},
                                 {"AI TRAFFIC STATE", std::string(pick(3) ? "enroute" : "sleep")},
                                 {"AI TRAFFIC FROMAIRPORT", dep},
                                 {"AI TRAFFIC TOAIRPORT", arr},
                                 {"AI TRAFFIC ASSIGNED PARKING", "GATE " + std::to_string(pick(80)) + ", MEDIUM"},
                                 {"AI TRAFFIC ETD", int64_t(600 + 60 * int64_t(pick(300)))},
                                 {"AI TRAFFIC ETA", int64_t(3600 + 60 * int64_t(pick(300)))},
                                 {"AI TRAFFIC ISIFR", int64_t{1}},
                                 {"EXIT TYPE", int64_t{0}}}});
    }
}

// Prints: total, window, start-up handler, showing, forms (ms); edit median, edit max,
// edit of the chosen airport's code (ms); items in the lookup; the longest turn of the
// event loop while idle after start-up and when the idle work ended (ms).
int StartupChild(const QString& bin, int edits)
{
    int argc = 1;
    char arg0[] = "bench_startup";
    char* argv[] = {arg0};
    QApplication app(argc, argv);
    auto sim = ScriptedSim::Install();
    {
        TClientDataSet t;
        t.LoadFromFile((bin + "/airport.cds").toStdString());
        std::vector<std::string> codes;
        for (t.First(); !t.Eof(); t.Next()) codes.push_back(t.FieldByName("ICAO_CODE").AsString());
        FillSky(*sim, codes);
    }
    MainState state;
    TMainWindowHooks hooks;
    hooks.ExePath = (bin + "/Tarv2fsx").toStdString();
    hooks.SplashPauseMs = 0;
    hooks.ReadSetupPath = [] { return std::optional<std::string>(); };
    hooks.PromptFolder = [](const std::string&) { return std::optional<std::string>(); };
    hooks.Exit = [](int code) { std::_Exit(100 + code); };

    // The program's own order (TLifecycle::Run): the window, the steps under the splash, its showing, the forms.
    const auto t0 = Clock::now();
    auto step = [t = Clock::now()]() mutable {
        const double ms = MsSince(t);
        t = Clock::now();
        return ms;
    };
    auto window = std::make_unique<TMainWindow>(state, hooks);
    const double windowMs = step();
    window->FormCreate();
    const double createMs = step();
    window->show();
    const double showMs = step();
    window->CreateForms(window->Data());
    window->StartupFinished();
    const double formsMs = step();
    const double totalMs = MsSince(t0);
    TAirportEditor* airportEditor = window->Forms() ? window->Forms()->AirportEditor() : nullptr;
    if (!window->Data() || !airportEditor || state.ExtraDelay != 0 || state.AirportList.size() < 100) {
        std::fprintf(stderr, "start-up did not do the expected work\n");
        return 1;
    }

    // What the program does once idle (the traffic files' flight plans decoded, a file a
    // turn of the event loop) is done before the edits are timed: it is not theirs.
    const auto idle = Clock::now();
    double longestTurnMs = 0, idleWorkMs = 0;
    for (auto quietSince = Clock::now(); MsSince(quietSince) < 500 && MsSince(idle) < 30000;) {
        const auto turn = Clock::now();
        QApplication::processEvents();
        const double ms = MsSince(turn);
        longestTurnMs = std::max(longestTurnMs, ms);
        if (ms > 1.0) {
            quietSince = Clock::now();
            idleWorkMs = MsSince(idle);
        }
        QThread::msleep(1);
    }

    // The Airport Manager open over the table, the main window's lookup on an airport.
    TClientDataSet& table = window->Data()->Airports;
    QComboBox* lookup = window->cbAirportLookup;
    window->cbAllowLiveAirports->setChecked(false);  // the table's lookup is the airport choice
    window->cbAllowLiveAirportsClick();
    lookup->setCurrentIndex(lookup->count() / 2);
    window->cbAirportLookupClick();
    const std::string chosen = state.SelectedIcao;
    airportEditor->show();
    QApplication::processEvents();
    TDataSetModel* source = airportEditor->AirportsSource;
    int descColumn = -1, codeColumn = -1;
    for (int c = 0; c < source->columnCount(); ++c) {
        if (source->Column(c) && source->Column(c)->FieldName == "DESCRIPTION") descColumn = c;
        if (source->Column(c) && source->Column(c)->FieldName == "ICAO_CODE") codeColumn = c;
    }
    auto edit = [&](int row, int column, const QString& text) {
        table.MoveTo(row);
        QApplication::processEvents();
        const auto t = Clock::now();
        QElapsedTimer probe;
        probe.start();
        // "Mod", the new text typed into the cell, "Accept" (its button enabled by the typing).
        airportEditor->btnModClick();
        const qint64 a = probe.nsecsElapsed();
        source->setData(source->index(row, column), text);
        const qint64 b = probe.nsecsElapsed();
        airportEditor->btnPostClick();
        const qint64 c = probe.nsecsElapsed();
        QApplication::processEvents();  // whatever the post left to the event loop
        if (std::getenv("BENCH_EDITS"))
            std::fprintf(stderr, "      mod %.2f set %.2f post %.2f events %.2f\n", a / 1e6, (b - a) / 1e6,
                         (c - b) / 1e6, (probe.nsecsElapsed() - c) / 1e6);
        return MsSince(t);
    };
    std::vector<double> times;
    for (int i = 0; i < edits; ++i) {
        const int row = int((int64_t(i) * 7919 + 13) % table.RecordCount());
        times.push_back(edit(row, descColumn, QString("Renamed airfield %1").arg(i)));
        if (std::getenv("BENCH_EDITS")) std::fprintf(stderr, "    edit %d, row %d: %.2f ms\n", i, row, times.back());
    }
    // The chosen airport's code changed: the lookup and the board airport follow it.
    const int chosenRow = [&] {
        for (int r = 0; r < table.ViewRowCount(); ++r)
            if (table.ValueAt(r, table.FieldIndex("ICAO_CODE")) == chosen) return r;
        return -1;
    }();
    const double codeMs = chosenRow < 0 ? -1 : edit(chosenRow, codeColumn, "ZZZ9");
    const bool followed = state.SelectedIcao == "ZZZ9" && lookup->currentData().toString() == "ZZZ9";
    bool shown = table.State() == TDataSetState::Browse;
    bool found = false;
    for (int i = 0; i < lookup->count() && !found; ++i) found = lookup->itemText(i) == "Renamed airfield 0";
    shown = shown && found;
    std::printf("%.2f %.2f %.2f %.2f %.2f %.3f %.3f %.3f %d %.2f %.2f\n", totalMs, windowMs, createMs, showMs, formsMs,
                Median(times), times.empty() ? 0 : *std::max_element(times.begin(), times.end()), codeMs,
                lookup->count(), longestTurnMs, idleWorkMs);
    airportEditor->hide();
    window.reset();
    ScriptedSim::Uninstall();
    if (!followed || !shown) {
        std::fprintf(stderr, "the lookup did not follow the edits (chosen %s, now %s, renamed row %s)\n",
                     chosen.c_str(), state.SelectedIcao.c_str(), shown ? "shown" : "not shown");
        return 1;
    }
    return 0;
}

struct ChildFigures {
    double total = 0, window = 0, create = 0, show = 0, forms = 0, editMedian = 0, editMax = 0, codeEdit = 0;
    int lookupItems = 0;
    double idleTurn = 0, idleWork = 0;
    bool ok = false;
};

ChildFigures RunStartupChild(const Installation& inst, int edits)
{
    ChildFigures f;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--startup-child", inst.bin, QString::number(edits)});
    if (!child.waitForFinished(120000)) return f;
    const QByteArray out = child.readAllStandardOutput();
    const bool parsed = std::sscanf(out.constData(), "%lf %lf %lf %lf %lf %lf %lf %lf %d %lf %lf", &f.total, &f.window,
                                    &f.create, &f.show, &f.forms, &f.editMedian, &f.editMax, &f.codeEdit,
                                    &f.lookupItems, &f.idleTurn, &f.idleWork) == 11;
    f.ok = parsed && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--startup-child") == 0)
        return StartupChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    std::vector<int> layouts = {3, 300};
    double watch = 5;
    int edits = 25;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            layouts.clear();
            for (const QString& n : QString(argv[++i]).split(',')) layouts.push_back(std::max(1, n.toInt()));
        } else if (std::strcmp(argv[i], "--watch") == 0 && i + 1 < argc) {
            watch = std::max(0.5, std::atof(argv[++i]));
        } else if (std::strcmp(argv[i], "--edits") == 0 && i + 1 < argc) {
            edits = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--files N[,N...]] [--watch SECONDS] [--edits N]\n", argv[0]);
            return 2;
        }
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Load average of the machine at the start: %.1f (on %ld processors)\n", load[0],
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%d airports, %d airlines, %d titles, %d flight plans, %d aircraft in range.\n\n", kAirports, kAirlines,
                kTitles, kPlans, kInRange);
    bool ok = true;
    for (int files : layouts) {
        Installation inst(files);
        inst.tmp.setAutoRemove(!std::getenv("BENCH_KEEP"));  // kept for a closer look at the child
        if (std::getenv("BENCH_KEEP")) std::printf("installation kept in %s\n", qPrintable(inst.tmp.path()));
        if (!inst.error.empty()) {
            std::printf("layout %d files: %s\n", files, inst.error.c_str());
            ok = false;
            continue;
        }
        std::printf("layout %d files (%.1f MiB of traffic files, %.1f MiB each)\n", files, inst.trafficMiB,
                    inst.trafficMiB / files);
        const LoopFigures loop = WatchEventLoop(inst, watch);
        std::printf(
            "  the program against the stand-in: ready %.0f ms after launch (splash pauses included)\n"
            "  event loop after start-up, asked every 10 ms for %.0f s: longest between answers %.1f ms "
            "(goal < 50 ms), %.0f ms after ready; median %.1f ms, %d answers\n",
            loop.readyMs, watch, loop.longestMs, loop.longestAtMs, loop.medianMs, loop.answers);
        const ChildFigures up = RunStartupChild(inst, edits);
        std::printf(
            "  start-up work, fresh process, no pauses: %.1f ms (goal < 200 ms)\n"
            "    window %.1f, start-up handler %.1f, first showing %.1f, other forms %.1f\n"
            "    then idle work (flight plans decoded) for %.0f ms, its longest turn of the event loop %.1f ms\n"
            "  Airport Manager edit, %d airports in the lookup: median %.2f ms, longest %.2f ms "
            "(goal < 10 ms); the chosen airport's code %.2f ms\n\n",
            up.total, up.window, up.create, up.show, up.forms, up.idleWork, up.idleTurn, up.lookupItems, up.editMedian,
            up.editMax, up.codeEdit);
        if (!loop.ok) std::printf("  ** the program did not answer throughout\n");
        if (!up.ok) std::printf("  ** the start-up child did not do the expected work\n");
        ok = ok && loop.ok && up.ok;
    }
    return ok ? 0 : 1;
}
