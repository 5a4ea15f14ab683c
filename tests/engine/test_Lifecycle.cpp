// Start-up and shut-down run without a window: what they ask of the view, what they
// leave in the shared state, and what the close writes or refuses to tear down.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdlib>
#include <algorithm>
#include <optional>

#include "engine/BoardRemarks.h"
#include "engine/DataModule.h"
#include "engine/Lifecycle.h"
#include "platform/ClientDataSet.h"
#include "platform/IniFile.h"
#include "simlink/SimConnect.h"
#include "simlink/SimQueries.h"
#include "simlink/TrafficCache.h"
#include "tests/engine/RecordingView.h"
#include "tests/fixtures/TableFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"

namespace {

struct Thresholds : IBoardThresholds {
    std::string LandToleranceText() const override { return "2"; }
    std::string BoardNationalText() const override { return "25"; }
    std::string BoardInterText() const override { return "45"; }
};

class LifecycleView : public RecordingViewOf<ILifecycleView> {
public:
    bool splashOpen = false;
    int splashShown = 0;
    std::vector<std::string> splashTexts;
    std::optional<std::string> folderAnswer;  // nullopt: the prompt is cancelled
    std::vector<std::string> prompts;
    TSettingsValues settings;
    std::map<ViewItem, bool> shown;
    int departureTimeResets = 0;
    bool settled = false;
    int boardClosed = 0;
    std::optional<int> exitCode;

    void ShowSplash() override
    {
        splashOpen = true;
        ++splashShown;
    }
    void SetSplashText(const std::string& t) override { splashTexts.push_back(t); }
    void CloseSplash() override { splashOpen = false; }
    std::optional<std::string> PromptFolder(const std::string& start) override
    {
        prompts.push_back(start);
        return folderAnswer;
    }
    void ApplySettings(const TSettingsValues& v) override
    {
        settings = v;
        allowLive = v.AllowRTAirport;
    }
    TSettingsValues CurrentSettings() const override { return settings; }
    void SetShown(ViewItem c, bool v) override { shown[c] = v; }
    void ResetUserDepartureTime() override { ++departureTimeResets; }
    void SettleStartupLayout() override { settled = true; }
    void CloseBoardWindow() override
    {
        ++boardClosed;
        boardExists = false;
    }
    int dataModulesCreated = 0;
    void DataModuleCreated(TDataModule&) override { ++dataModulesCreated; }
    void ShowException(std::exception_ptr e) override
    {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            errors.push_back(x.what());
        }
    }
    void Exit(int code) override { exitCode = code; }
    // What the whole start-up asked once the splash steps were over, in order.
    std::vector<std::string> afterSplash;
    bool splashOpenAtShowing = false;
    size_t errorsAtShowing = 0;
    void ShowMainWindow() override
    {
        afterSplash.push_back("show");
        splashOpenAtShowing = splashOpen;
        errorsAtShowing = errors.size();
    }
    void CreateForms(TDataModule* dm) override { afterSplash.push_back(dm ? "forms" : "about box only"); }
    void StartupFinished() override { afterSplash.push_back("finished"); }
    // The user's answer to "close anyway?"; every question is also a shown error.
    bool closeAnyway = false;
    int asked = 0;
    bool AskCloseWithoutSaving(std::exception_ptr e) override
    {
        ++asked;
        ShowException(e);
        return closeAnyway;
    }
};

class Lifecycle : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string app, exe, ini, sim;
    MainState st;
    LifecycleView view;
    Thresholds thresholds;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        app = dir.path().toStdString() + "/app/";
        sim = dir.path().toStdString() + "/fsx/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(app)));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sim + "scenery/World/scenery")));
        exe = app + "Tarv2fsx";
        ini = app + "Tarv2fsx.ini";
        fixtures::WriteAirlineTable(app + "icao.cds", fixtures::SampleAirlines());
        fixtures::WriteAirportTable(app + "airport.cds", fixtures::SampleAirports());
        TrafficFileWriter w;
        w.AddAircraft("Boeing 737-800 Generic").AddAircraft("Airbus A320 Generic");
        ASSERT_TRUE(w.Write(sim + "scenery/World/scenery/Traffic_test.bgl"));

        // A port where nothing listens: the simulator is not running.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        QFile cfg(QString::fromStdString(app + "SimConnect.cfg"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(QString("[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=%1\n").arg(port).toUtf8());
        cfg.close();
        SimConnectSetConfigPath(app + "SimConnect.cfg");
        SetSimSleep([](int32_t) {});
    }

    void TearDown() override
    {
        SimConnectSetConfigPath("");
        SetSimSleep(nullptr);
    }

    void WriteIni(const std::string& text)
    {
        QFile f(QString::fromStdString(ini));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
    }

    std::unique_ptr<TLifecycle> Make()
    {
        TLifecycleSetup setup;
        setup.ExePath = exe;
        setup.SplashPauseMs = 0;
        setup.ReadSetupPath = [] { return std::optional<std::string>(); };
        return std::make_unique<TLifecycle>(st, view, thresholds, setup);
    }
};

TEST_F(Lifecycle, CancelledFolderPromptEndsTheProgramWithCodeOneAndMakesNothing)
{
    auto life = Make();
    EXPECT_FALSE(life->Start());
    EXPECT_EQ(view.exitCode, 1);
    EXPECT_EQ(view.prompts, (std::vector<std::string>{"C:\\"}));
    EXPECT_FALSE(view.splashOpen);
    EXPECT_EQ(life->Data(), nullptr);
    EXPECT_EQ(life->Engine(), nullptr);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ini)));
}

// The whole start-up in its order: the splash steps, the flight plans handed to the worker
// thread, the window shown, the forms made, start-up finished. A failing splash step is
// shown and the rest still runs; a cancelled folder prompt ends it with nothing shown.
TEST_F(Lifecycle, RunIsTheWholeStartUpInItsOrder)
{
    struct Case {
        const char* name;
        std::string ini;
        bool removeAirlines;
        std::optional<std::string> folder;
        bool result;
        std::vector<std::string> afterSplash;
        bool errorShown;
        size_t decoded;  // traffic files the worker thread decoded
    } cases[] = {
        {"started",
         "[General]\nFSPath=" + sim + "\n",
         false,
         std::nullopt,
         true,
         {"show", "forms", "finished"},
         false,
         1},
        {"a step failed",
         "[General]\nFSPath=" + sim + "\n",
         true,
         std::nullopt,
         true,
         {"show", "forms", "finished"},
         true,
         0},
        {"prompt cancelled", "", false, std::nullopt, false, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = LifecycleView();
        view.folderAnswer = c.folder;
        if (c.ini.empty())
            QFile::remove(QString::fromStdString(ini));
        else
            WriteIni(c.ini);
        fixtures::WriteAirlineTable(app + "icao.cds", fixtures::SampleAirlines());
        if (c.removeAirlines) ASSERT_TRUE(QFile::remove(QString::fromStdString(app + "icao.cds")));
        TTrafficFileCache::Shared().WaitIdle();
        TTrafficFileCache::Shared().Clear();
        auto life = Make();
        EXPECT_EQ(life->Run(), c.result);
        EXPECT_EQ(view.afterSplash, c.afterSplash);
        EXPECT_FALSE(view.splashOpenAtShowing);
        EXPECT_EQ(!view.errors.empty(), c.errorShown);
        EXPECT_EQ(view.errorsAtShowing, view.errors.size());  // every error came before the showing
        EXPECT_EQ(life->TrafficFilesToDecode(), 0u);
        EXPECT_EQ(view.exitCode.has_value(), !c.result);
        TTrafficFileCache::Shared().WaitIdle();
        EXPECT_EQ(TTrafficFileCache::Shared().Files(), c.decoded);
        life->Close();
    }
}

// Every showing of the main window reads the tables again: a table file changed while the
// program runs is seen at the next showing.
TEST_F(Lifecycle, ShowingReadsTheTablesAgain)
{
    WriteIni("[General]\nFSPath=" + sim + "\n");
    auto life = Make();
    life->ShowingTables();  // before start-up: nothing to read
    ASSERT_TRUE(life->Run());
    auto rows = fixtures::SampleAirports();
    rows.push_back({"ZZZZ", "Nowhere International"});
    fixtures::WriteAirportTable(app + "airport.cds", rows);
    EXPECT_EQ(life->Data()->AirportDescription("ZZZZ"), "ZZZZ");
    life->ShowingTables();
    EXPECT_EQ(life->Data()->AirportDescription("ZZZZ"), "Nowhere International");
    TTrafficFileCache::Shared().WaitIdle();
    life->Close();
}

TEST_F(Lifecycle, StartWithoutSimulatorBuildsTheIndexAndLeavesConnectOpen)
{
    WriteIni("[General]\nFSPath=" + sim + "\nRefreshTime=3\nMonitorTime=5\n[RealTime]\nAirport=0\n");
    view.lookupText = "Frankfurt Main";
    auto life = Make();
    ASSERT_TRUE(life->Start());

    EXPECT_EQ(view.splashShown, 1);
    EXPECT_FALSE(view.splashOpen);
    EXPECT_EQ(view.splashTexts, (std::vector<std::string>{
                                    "Reading configuration...", "Finding Flight Simulator path...",
                                    "Creating SimConnect link...", "Creating DB link...",
                                    "Reading live airports and live traffic files...", "Building aircraft index..."}));
    EXPECT_TRUE(view.prompts.empty());
    EXPECT_EQ(view.departureTimeResets, 1);
    EXPECT_EQ(st.AppPath, app);
    EXPECT_EQ(st.FlagPath, app + "flag");
    EXPECT_EQ(st.FSPath, sim);
    EXPECT_EQ(st.TrafficPath, sim + "scenery/World/scenery/");
    EXPECT_EQ(view.timerInterval[EngineTimer::ScanTimer], 3 * 60000);
    EXPECT_EQ(view.timerInterval[EngineTimer::SwapTimer], 5 * 60000);

    EXPECT_FALSE(st.SimConnected);
    EXPECT_EQ(view.panel[0], "Error connecting to FSX");
    EXPECT_FALSE(view.IsAvailable(ViewItem::MonitorLive));
    EXPECT_TRUE(view.IsAvailable(ViewItem::Connect));
    EXPECT_FALSE(view.IsAvailable(ViewItem::RefreshLiveAirports));
    EXPECT_FALSE(view.IsAvailable(ViewItem::UserFlight));

    // Live airports not allowed: the board airport comes from the airport table's choice.
    EXPECT_TRUE(view.shown[ViewItem::TableAirportChoice]);
    EXPECT_FALSE(view.shown[ViewItem::RefreshLiveAirports]);
    EXPECT_EQ(st.AirportName, "Frankfurt Main");
    EXPECT_TRUE(view.settled);

    ASSERT_NE(life->Data(), nullptr);
    EXPECT_EQ(view.dataModulesCreated, 1);
    EXPECT_TRUE(life->Data()->AircraftIndex.Active());
    EXPECT_EQ(life->Data()->TitleIndex.Count(), 2u);
    EXPECT_EQ(life->Data()->AircraftTrafficFile("Airbus A320 Generic"), "Traffic_test.bgl");
    // The one traffic file's flight plans are left for the worker thread.
    EXPECT_EQ(life->TrafficFilesToDecode(), 1u);
    TTrafficFileCache::Shared().Clear();
    const uint64_t reads = TTrafficFileCache::Shared().Reads();
    life->DecodeTrafficInBackground();
    EXPECT_EQ(life->TrafficFilesToDecode(), 0u);
    TTrafficFileCache::Shared().WaitIdle();
    EXPECT_EQ(TTrafficFileCache::Shared().Reads(), reads + 1);
    EXPECT_EQ(TTrafficFileCache::Shared().Files(), 1u);
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(Lifecycle, SimulatorFolderWithANonAsciiNameIsFoundInEverySettingsEncoding)
{
    // "C:\FSX é\" in a Wine prefix: Linux names the folder in UTF-8, whatever encoding
    // the settings file gave it in.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const std::string folder = prefix.path().toStdString() + "/drive_c/FSX \xC3\xA9/";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName((folder + "scenery/World/scenery").c_str())));
    TrafficFileWriter w;
    w.AddAircraft("Fokker 100 Generic");
    ASSERT_TRUE(w.Write(folder + "scenery/World/scenery/Traffic_e.bgl"));
    const char* old = std::getenv("WINEPREFIX");
    const std::string oldPrefix = old ? old : "";
    setenv("WINEPREFIX", prefix.path().toLocal8Bit().constData(), 1);
    struct Restore {
        std::string value;
        bool had;
        ~Restore() { had ? setenv("WINEPREFIX", value.c_str(), 1) : unsetenv("WINEPREFIX"); }
    } restore{oldPrefix, old != nullptr};

    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : QString::fromUtf8("[General]\r\nFSPath=C:\\FSX \xC3\xA9\\\r\n")) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"Windows-1252", "[General]\r\nFSPath=C:\\FSX \xE9\\\r\n"},
        {"UTF-16", utf16.toStdString()},
        {"UTF-8", "[General]\nFSPath=C:\\FSX \xC3\xA9\\\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.file);
        MainState fresh;
        TLifecycleSetup setup;
        setup.ExePath = exe;
        setup.SplashPauseMs = 0;
        setup.ReadSetupPath = [] { return std::optional<std::string>(); };
        TLifecycle life(fresh, view, thresholds, setup);
        ASSERT_TRUE(life.Start());
        EXPECT_EQ(fresh.FSPath, folder);
        ASSERT_NE(life.Data(), nullptr);
        EXPECT_EQ(life.Data()->AircraftTrafficFile("Fokker 100 Generic"), "Traffic_e.bgl");
    }
}

TEST_F(Lifecycle, CloseWritesSettingsAndChangedTablesThenTearsDown)
{
    WriteIni("[General]\nFSPath=" + sim + "\n");
    auto life = Make();
    ASSERT_TRUE(life->Start());
    view.settings.RefreshTime = "4";
    TClientDataSet& airports = life->Data()->Airports;
    airports.Append();
    airports.FieldByName("ICAO_CODE").SetAsString("LOWW");
    airports.FieldByName("DESCRIPTION").SetAsString("Wien Schwechat");
    airports.Post();
    for (EngineTimer t : {EngineTimer::ScanTimer, EngineTimer::SwapTimer, EngineTimer::ClockTimer})
        view.SetTimerEnabled(t, true);
    view.boardExists = true;

    ASSERT_EQ(life->TrafficFilesToDecode(), 1u);
    ASSERT_TRUE(life->Close());
    EXPECT_TRUE(life->ShutDown());
    EXPECT_EQ(life->TrafficFilesToDecode(), 0u);  // nothing left for the idle decoding
    EXPECT_EQ(TIniFile(ini).ReadString("General", "RefreshTime", ""), "4");
    for (EngineTimer t : {EngineTimer::ScanTimer, EngineTimer::SwapTimer, EngineTimer::ClockTimer})
        EXPECT_FALSE(view.TimerEnabled(t));
    EXPECT_EQ(view.boardClosed, 1);
    EXPECT_FALSE(airports.Active());
    EXPECT_TRUE(view.errors.empty());

    TClientDataSet reread("cdsAirport");
    reread.LoadFromFile(app + "airport.cds");
    EXPECT_TRUE(reread.Locate("ICAO_CODE", "LOWW", 0));
}

TEST_F(Lifecycle, SettingsThatCannotBeWrittenAbandonTheCloseWithNothingTornDown)
{
    WriteIni("[General]\nFSPath=" + sim + "\n");
    auto life = Make();
    ASSERT_TRUE(life->Start());
    // A folder where the settings file should be: the write fails.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(ini)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ini)));
    view.SetTimerEnabled(EngineTimer::ScanTimer, true);
    view.boardExists = true;

    EXPECT_FALSE(life->Close());
    EXPECT_FALSE(life->ShutDown());
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_TRUE(view.TimerEnabled(EngineTimer::ScanTimer));
    EXPECT_EQ(view.boardClosed, 0);
    EXPECT_TRUE(life->Data()->Airports.Active());
}

// A write of the close that fails asks the user; "close anyway" tears everything down as
// usual and writes nothing more, "keep running" leaves everything as it was.
TEST_F(Lifecycle, AFailedWriteAsksWhetherToCloseWithoutWriting)
{
    struct Case {
        const char* what;
        std::string blocked;  // where a folder stands instead of the file
        bool closeAnyway;
        std::string failure;  // how the error begins, before the path
    } cases[] = {
        {"settings, close anyway", "Tarv2fsx.ini", true, "Unable to write to "},
        {"settings, keep running", "Tarv2fsx.ini", false, "Unable to write to "},
        {"table, close anyway", "airport.cds", true, "Cannot create file "},
        {"table, keep running", "airport.cds", false, "Cannot create file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::WriteAirlineTable(app + "icao.cds", fixtures::SampleAirlines());
        fixtures::WriteAirportTable(app + "airport.cds", fixtures::SampleAirports());
        WriteIni("[General]\nFSPath=" + sim + "\n");
        view = LifecycleView();
        view.closeAnyway = c.closeAnyway;
        auto life = Make();
        ASSERT_TRUE(life->Start());
        view.settings.RefreshTime = "4";
        TClientDataSet& airlines = life->Data()->Airlines;
        airlines.Append();
        airlines.FieldByName("AIRLINE").SetAsString("Changed Airways");
        airlines.Post();
        TClientDataSet& airports = life->Data()->Airports;
        airports.Append();
        airports.FieldByName("ICAO_CODE").SetAsString("LOWW");
        airports.Post();
        const QString blocked = QString::fromStdString(app + c.blocked);
        ASSERT_TRUE(QFile::remove(blocked));
        ASSERT_TRUE(QDir().mkpath(blocked));
        view.SetTimerEnabled(EngineTimer::ScanTimer, true);
        view.boardExists = true;

        EXPECT_EQ(life->Close(), c.closeAnyway);
        EXPECT_EQ(view.asked, 1);
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_EQ(view.errors[0].rfind(c.failure + app + c.blocked, 0), 0u) << view.errors[0];
        EXPECT_EQ(life->ShutDown(), c.closeAnyway);
        EXPECT_EQ(view.TimerEnabled(EngineTimer::ScanTimer), !c.closeAnyway);
        EXPECT_EQ(view.boardClosed, c.closeAnyway ? 1 : 0);
        EXPECT_EQ(airlines.Active(), !c.closeAnyway);
        EXPECT_EQ(airports.Active(), !c.closeAnyway);
        // The airline table is written before the airport table, after the settings: only
        // what comes before the failure is on the disk.
        const bool settingsFailed = c.blocked == "Tarv2fsx.ini";
        TClientDataSet reread("cdsIcao");
        reread.LoadFromFile(app + "icao.cds");
        EXPECT_EQ(reread.Locate("AIRLINE", "Changed Airways", 0), !settingsFailed);
        if (!settingsFailed) EXPECT_EQ(TIniFile(ini).ReadString("General", "RefreshTime", ""), "4");
        life.reset();
        ASSERT_TRUE(QDir(blocked).removeRecursively());
    }
}

// A settings file that is there but cannot be read is reported at start, by its name and
// the reason, and the close never replaces it with the defaults.
TEST_F(Lifecycle, UnreadableSettingsFileIsReportedAndNotReplaced)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ini)));  // there, and not readable as a file
    view.folderAnswer = sim;
    view.closeAnyway = true;
    auto life = Make();
    ASSERT_TRUE(life->Start());
    ASSERT_EQ(view.errors.size(), 1u);
    const std::string& report = view.errors[0];
    EXPECT_EQ(report.rfind("Unable to read " + ini + ": ", 0), 0u) << report;
    EXPECT_NE(report.find("The settings start from their defaults and the file is not replaced."), std::string::npos)
        << report;
    EXPECT_EQ(view.prompts.size(), 1u);  // no folder from the file: the prompt, as without one

    EXPECT_TRUE(life->Close());
    EXPECT_EQ(view.asked, 1);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(ini)).isDir());
}

}  // namespace

namespace {

void Truncate(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.resize(f.size() / 2));
}

QByteArray Bytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// A truncated table file: one box per damaged file, naming it, and start-up goes
// on to the end with that table empty: the aircraft index, the boards' datasets
// and the lookups work (codes where the table would give names). The showing's
// reload right after does not show the same damage again, and nothing is ever
// written over the damaged file.
TEST_F(Lifecycle, ADamagedTableIsShownOnceAndStartUpGoesOnWithoutIt)
{
    struct Case {
        std::vector<std::string> damaged;
    } cases[] = {{{"icao.cds"}}, {{"airport.cds"}}, {{"icao.cds", "airport.cds"}}};
    for (const Case& c : cases) {
        fixtures::WriteAirlineTable(app + "icao.cds", fixtures::SampleAirlines());
        fixtures::WriteAirportTable(app + "airport.cds", fixtures::SampleAirports());
        for (const std::string& file : c.damaged) Truncate(app + file);
        const QByteArray airlineBytes = Bytes(app + "icao.cds");
        const QByteArray airportBytes = Bytes(app + "airport.cds");
        const bool airlinesDamaged = std::find(c.damaged.begin(), c.damaged.end(), "icao.cds") != c.damaged.end();
        const bool airportsDamaged = std::find(c.damaged.begin(), c.damaged.end(), "airport.cds") != c.damaged.end();
        view = LifecycleView();
        WriteIni("[General]\nFSPath=" + sim + "\n[RealTime]\nAirport=0\n");
        view.lookupText = "Frankfurt Main";
        auto life = Make();
        ASSERT_TRUE(life->Start());

        ASSERT_EQ(view.errors.size(), c.damaged.size()) << c.damaged.front();
        for (size_t i = 0; i < c.damaged.size(); ++i) {
            // Airlines are loaded first.
            const std::string& file = c.damaged.size() == 2 ? (i == 0 ? "icao.cds" : "airport.cds") : c.damaged[i];
            EXPECT_EQ(view.errors[i].rfind("Table file " + app + file + " is damaged: ", 0), 0u) << view.errors[i];
        }
        // Start-up went to its end.
        EXPECT_TRUE(view.settled) << c.damaged.front();
        EXPECT_TRUE(view.shown[ViewItem::TableAirportChoice]);
        EXPECT_EQ(st.AirportName, "Frankfurt Main");
        TDataModule& dm = *life->Data();
        for (TClientDataSet* ds : {&dm.Airlines, &dm.Airports, &dm.Arrivals, &dm.Departures, &dm.AircraftIndex})
            EXPECT_TRUE(ds->Active()) << ds->Name();
        EXPECT_EQ(dm.TitleIndex.Count(), 2u);
        EXPECT_EQ(dm.AircraftTrafficFile("Airbus A320 Generic"), "Traffic_test.bgl");
        EXPECT_EQ(dm.AirlineIATA("Speedbird"), airlinesDamaged ? "" : "BA");
        EXPECT_EQ(dm.AirportDescription("EDDF"), airportsDamaged ? "EDDF" : "Frankfurt Main");
        EXPECT_EQ(dm.Airlines.RecordCount(), airlinesDamaged ? 0 : 5);
        AppendBoardRow(dm.Departures, "Speedbird", "BA 1", "EDDF", "10:00", "", "", "");
        EXPECT_EQ(dm.Departures.RecordCount(), 1);

        // The window's first showing reloads both tables: no second box.
        EXPECT_NO_THROW(dm.ReloadTables());
        EXPECT_EQ(view.errors.size(), c.damaged.size());
        // Rows given to the empty stand-in are never written over the damaged file.
        TClientDataSet& standIn = airlinesDamaged ? dm.Airlines : dm.Airports;
        standIn.AppendRecord({"XX", "Xray"});
        EXPECT_NO_THROW(dm.ReloadTables());
        ASSERT_TRUE(life->Close());
        EXPECT_EQ(Bytes(app + "icao.cds"), airlineBytes);
        EXPECT_EQ(Bytes(app + "airport.cds"), airportBytes);
        life.reset();
    }
}
