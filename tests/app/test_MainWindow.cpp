// The main window without the simulator: layout, airport choice, settings, close and
// the start-up paths that end early.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <mutex>
#include <thread>

#include "engine/DataModule.h"
#include "app/MainWindow.h"
#include "app/ProgramForms.h"
#include "app/UpDown.h"
#include "engine/Startup.h"
#include "platform/DataPacket.h"
#include "simlink/SimConnect.h"
#include "simlink/TrafficCache.h"
#include "tests/fixtures/TableFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"
#include "windows/AirlineEditor.h"
#include "windows/AirportEditor.h"
#include "windows/DataSetModel.h"
#include "windows/ErrorBox.h"
#include "windows/BoardWindow.h"
#include "windows/SplashWindow.h"

namespace {

// Creates the one QApplication on the first call and keeps it for the whole run; argc and argv are
// static because QApplication keeps referring to them, and the object is never deleted.
QApplication* App()
{
    static int argc = 1;
    static char arg0[] = "test_mainwin";
    static char* argv[] = {arg0};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Each test gets a fresh temporary folder. It holds the executable path, the ini and both table
// files, and the settings and the simulator link configuration are pointed there.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(dir.isValid());
        // The board window keeps its grids' layout in the user's settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        // The executable path lies inside the temporary folder, so the paths the window derives
        // from it (AppPath, FlagPath, the ini) land there too.
        exe = dir.filePath("Tarv2fsx").toStdString();
        ini = dir.filePath("Tarv2fsx.ini");
        fixtures::WriteAirlineTable(dir.filePath("icao.cds").toStdString(), fixtures::SampleAirlines());
        fixtures::WriteAirportTable(dir.filePath("airport.cds").toStdString(), fixtures::SampleAirports());
        // Error boxes become collected texts instead of windows, so tests can count and read them;
        // TearDown puts the previous hook back.
        previousHook = SetErrorBoxHook([this](QWidget*, const QString& m) { errors << m; });
        // A port where nothing listens: the simulator is not running.
        QTcpServer probe;
        // Port 0 lets the system pick a free port; closing the server at once leaves a port known
        // to have no listener.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        QFile cfg(dir.filePath("SimConnect.cfg"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(QString("[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=%1\n").arg(port).toUtf8());
        cfg.close();
        // Makes the window's connection attempts during start-up go to that closed port.
        SimConnectSetConfigPath(dir.filePath("SimConnect.cfg").toStdString());
    }
    void TearDown() override
    {
        SetErrorBoxHook(previousHook);
        SimConnectSetConfigPath("");
    }

    // Builds a window over the fixture's shared state, filling in only the hooks a test left
    // empty. There is no splash pause, no setup path is found, and Exit records the code instead
    // of ending the process.
    std::unique_ptr<TMainWindow> MakeForm(TMainWindowHooks hooks = {})
    {
        hooks.ExePath = exe;
        hooks.SplashPauseMs = 0;
        if (!hooks.ReadSetupPath) hooks.ReadSetupPath = [] { return std::optional<std::string>(); };
        if (!hooks.Exit) hooks.Exit = [this](int code) { exitCode = code; };
        return std::make_unique<TMainWindow>(state, hooks);
    }

    // Replaces the whole ini; an ASSERT failure here ends only this helper, not the calling test.
    void WriteIni(const QByteArray& text)
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QTemporaryDir dir;
    std::string exe;
    QString ini;
    MainState state;
    QStringList errors;
    ErrorBoxHook previousHook;
    // Stays empty until the window calls its Exit hook; tests use it to tell an early end from a
    // finished start-up.
    std::optional<int> exitCode;
};

// Looks up a named child of the given type and records a non-fatal failure naming it when absent;
// the result may be null.
template <class T>
T* Find(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

}  // namespace

TEST_F(MainWindowTest, LayoutCaptionsHintsAndRanges)
{
    auto f = MakeForm();
    EXPECT_EQ(f->windowTitle(), "Tarvelo 2 for FSX");
    EXPECT_EQ(f->size(), QSize(455, 279));
    struct Btn {
        const char* name;
        const char* text;
        const char* hint;
    } buttons[] = {
        {"btnAirlineManager", "Airline Manager", "Open the Airline Manager window"},
        {"btnAirportManager", "Airport Manager", "Open the Airport Manager window"},
        {"btnMonitorLive", "Monitor live", "Show the live traffic monitor(s)"},
        {"btnConnect", "Connect...", "Connect again to FS through FSUIPC"},
        {"btnBoardFont", "Zokula Font and Size", "Show Zokula font attributes"},
        {"btnCheckResponse", "Check response time", ""},
    };
    for (const auto& b : buttons) {
        auto* w = Find<QPushButton>(f.get(), b.name);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->text(), b.text);
        EXPECT_EQ(w->toolTip(), b.hint);
    }
    EXPECT_EQ(Find<QToolButton>(f.get(), "btnRefreshLiveAirports")->toolTip(), "Refresh RT Airport list");
    EXPECT_EQ(Find<QGroupBox>(f.get(), "gbMonitorLive")->title(), " InfoTraffic Builder");
    EXPECT_EQ(Find<QGroupBox>(f.get(), "gbUserFlight")->title(), "Enable User flight ");
    EXPECT_FALSE(f->gbUserFlight->isChecked());
    EXPECT_FALSE(f->gbUserFlight->isEnabled());
    // Id 2 is the "Auto" button, the default display choice.
    EXPECT_EQ(f->rgDisplayItems->checkedId(), 2);
    EXPECT_EQ(f->rgDisplayItems->checkedButton()->text(), "Auto");
    EXPECT_EQ(f->rgDisplay->toolTip(), "Single monitor only: select the type of display or Auto");
    EXPECT_EQ(Find<QRadioButton>(f.get(), "rbOneMonitor")->text(), "1 Monitor (Arr/Dep)");
    EXPECT_EQ(f->cbAlwaysOnTop->text(), "Monitors stay always on top");
    EXPECT_EQ(f->cbAlwaysOnTop->toolTip(), "Enable Monitors Always Stay on top");
    EXPECT_EQ(f->cbAllowLiveAirports->text(), "Allow RT Airport list");
    EXPECT_EQ(f->cbAllowLiveAirports->toolTip(), "Enable Real-time airport list");
    EXPECT_EQ(f->cbBoardBackColor->toolTip(), "Set Zokula background color");
    EXPECT_EQ(f->cbBoardFrontColor->toolTip(), "Show Zokula foreground color");
    EXPECT_EQ(f->cbBoardBackColor->maxVisibleItems(), 8);
    EXPECT_EQ(f->tabOptions->tabText(0), "Behaviour");
    EXPECT_EQ(f->tabOptions->tabText(1), "Real-time");
    struct Edit {
        QLineEdit* edit;
        TUpDown* ud;
        int min, max, digits;
        const char* hint;
    } edits[] = {
        {f->meBoardingNational, f->udBoardingNational, 0, 60, 2, "National flights boarding threshold"},
        {f->meBoardingInter, f->udBoardingInter, 0, 60, 2, "International flights boarding threshold"},
        {f->meLandTolerance, f->udLandTolerance, 0, 5, 1, "Tolerance on difference between FSTime and scheduled time"},
        {f->meScanInterval, f->udScanInterval, 1, 4, 1, "Set FSUIPC scan for AI flights"},
        {f->meSwapInterval, f->udSwapInterval, 2, 6, 1, "Set single monitor swap ( Dep / Arr )"},
    };
    // Checks each field's up-down range together with the edit's length limit: after "123" is set,
    // a two-digit field keeps two characters and a one-digit field keeps one.
    for (const auto& e : edits) {
        SCOPED_TRACE(e.hint);
        EXPECT_EQ(e.ud->Min(), e.min);
        EXPECT_EQ(e.ud->Max(), e.max);
        EXPECT_EQ(e.edit->toolTip(), e.hint);
        e.edit->setText("123");
        EXPECT_EQ(e.edit->text().size(), e.digits);
    }
    // Separators are recorded as "-" so the menu's order and its dividers compare in one list.
    const QStringList menu = [&] {
        QStringList items;
        for (QAction* a : f->trayMenu->actions()) items << (a->isSeparator() ? "-" : a->text());
        return items;
    }();
    EXPECT_EQ(menu, QStringList({"Console", "-", "Exit TARV2 for fsx", "-", "About..."}));
    // The clock ticks once a minute, and none of the three timers runs before start-up.
    EXPECT_EQ(f->ClockTimer->interval(), 60000);
    EXPECT_FALSE(f->ClockTimer->isActive() || f->ScanTimer->isActive() || f->SwapTimer->isActive());

    // The options panel opens over the right part and collapses to its bar.
    f->SetOptionsCollapsed(false);
    EXPECT_FALSE(f->OptionsCollapsed());
    // Expanded, the bar is 277 pixels wide and right-aligned in the 455-pixel window, so x = 455 -
    // 277 = 178; it is 257 high.
    EXPECT_EQ(f->optionsBar->geometry(), QRect(455 - 277, 0, 277, 257));
    // A screenshot is saved only when the environment variable names a folder; nothing checked
    // depends on it.
    if (const QString shots = qEnvironmentVariable("TARV2_SHOT_DIR"); !shots.isEmpty()) {
        f->tabOptions->setCurrentIndex(1);
        f->grab().save(shots + "/mainwin-realtime.png");
    }
    f->SetOptionsCollapsed(true);
    EXPECT_EQ(f->optionsBar->width(), 6);
}

TEST_F(MainWindowTest, UpDownStepsWithinItsRangeAndReportsOneBeyond)
{
    WriteIni("[General]\nFSPath=/nowhere\n");
    auto f = MakeForm();
    f->FormCreate();
    f->meScanInterval->setText("4");
    std::vector<int> proposed;
    QObject::connect(f->udScanInterval, &TUpDown::changing, [&](int v) { proposed.push_back(v); });
    // Starts at 4 minutes, the top of the scan range 1..4.
    f->ScanTimer->setInterval(4 * 60000);
    // Stepping up from 4 is refused: the text and the timer stay at 4, yet the changing signal
    // still reports the proposed 5.
    f->udScanInterval->Step(+1);
    EXPECT_EQ(f->meScanInterval->text(), "4");
    EXPECT_EQ(f->ScanTimer->interval(), 4 * 60000);
    // Stepping down sets both the text and the scan timer, which takes the value in minutes (3 *
    // 60000 ms).
    f->udScanInterval->Step(-1);
    EXPECT_EQ(f->meScanInterval->text(), "3");
    EXPECT_EQ(f->ScanTimer->interval(), 3 * 60000);
    EXPECT_EQ(proposed, std::vector<int>({5, 3}));
    f->meBoardingNational->setText("25");
    f->udBoardingNational->Step(+1);
    EXPECT_EQ(f->meBoardingNational->text(), "26");
    EXPECT_EQ(f->ScanTimer->interval(), 3 * 60000);  // a boarding time touches no timer
}

// Cut to three decimals with the locale's decimal point, so 0.0123456 becomes 0.012; "-1" is shown
// as given.
TEST_F(MainWindowTest, ResponseTimeShownWithThreeDecimalsOrAsFailure)
{
    auto f = MakeForm();
    const QString dec = QLocale().decimalPoint();
    f->SetResponseTimeText(("0" + dec + "0123456").toStdString());
    EXPECT_EQ(f->meResponseTime->text(), "0" + dec + "012");
    f->SetResponseTimeText("-1");
    EXPECT_EQ(f->meResponseTime->text(), "-1");
}

// The live airport text splits at the dash into code and name: "EDDF-Frankfurt Main" gives EDDF
// and Frankfurt Main, no dash or nothing after it gives an empty name, and "KJ" stays whole.
TEST_F(MainWindowTest, LiveAirportChoiceTexts)
{
    auto f = MakeForm();
    struct Case {
        const char* text;
        const char* icao;
        const char* name;
    } cases[] = {
        {"EDDF-Frankfurt Main", "EDDF", "Frankfurt Main"},
        {"EDDF", "EDDF", ""},
        {"EDDF-", "EDDF", ""},
        {"KJ", "KJ", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        f->cbLiveAirports->setEditText(c.text);
        f->cbLiveAirportsChange();
        EXPECT_EQ(state.SelectedIcao, c.icao);
        EXPECT_EQ(state.AirportName, c.name);
    }
    // A refill shows the first entry without changing the board airport.
    f->cbLiveAirports->setEditText("LIRF-Rome");
    // Selecting "LIRF-Rome" makes it the board airport; the refill that follows shows its first
    // entry but leaves LIRF and Rome in the state.
    f->cbLiveAirportsSelect();
    f->SetLiveAirports({"EDDF-Frankfurt Main", "EGLL-London Heathrow"});
    EXPECT_EQ(f->cbLiveAirports->currentText(), "EDDF-Frankfurt Main");
    EXPECT_EQ(state.SelectedIcao, "LIRF");
    EXPECT_EQ(state.AirportName, "Rome");
}

TEST_F(MainWindowTest, SettingsReachTheControlsAndComeBack)
{
    // RefreshTime is written in hexadecimal and reads as 3, an empty BoardingNational falls back
    // to 25, and clNullColor leaves no colour chosen (index -1) and is written back as an empty
    // string.
    WriteIni(
        "[General]\nRefreshTime=0x3\nMonitorTime=5\nFSPath=/games/fsx\n"
        "[RealTime]\nAirport=0\nBoardingNational=\nLandTolerance=4\n"
        "[Behaviour]\nZKFontStyle=fsItalic\nZKBackColor=clNullColor\nZKForeColor=clWhite\nEnableAOT=0\n"
        "[System]\nExtraDelay=70\nActiveCargo=1\n");
    auto f = MakeForm();
    // Shown first, so the visibility checks below reflect what the live-airport click handler did.
    f->show();
    f->ApplySettings(ReadSettings(ini.toStdString()));
    EXPECT_EQ(f->meScanInterval->text(), "3");
    EXPECT_EQ(f->udScanInterval->Position(), 3);
    EXPECT_EQ(f->meSwapInterval->text(), "5");
    EXPECT_EQ(f->meBoardingNational->text(), "25");
    EXPECT_EQ(f->meLandTolerance->text(), "4");
    EXPECT_FALSE(f->cbAllowLiveAirports->isChecked());
    EXPECT_TRUE(f->cbAirportLookup->isVisible());  // the click handler ran
    EXPECT_FALSE(f->cbLiveAirports->isVisible());
    EXPECT_FALSE(f->btnRefreshLiveAirports->isVisible());
    EXPECT_EQ(f->cbBoardBackColor->currentIndex(), -1);
    EXPECT_EQ(f->cbBoardFrontColor->currentText(), "clWhite");
    EXPECT_FALSE(f->cbAlwaysOnTop->isChecked());
    EXPECT_EQ(state.BoardFontStyle, fsItalic);
    EXPECT_EQ(state.ExtraDelay, 70);
    EXPECT_TRUE(state.ActiveCargo);
    EXPECT_EQ(state.FSPath, "/games/fsx");

    // Reads the controls back into the settings values the close writes to the ini.
    const TSettingsValues back = f->CurrentSettings();
    EXPECT_EQ(back.BackColor, "");
    EXPECT_EQ(back.ForeColor, "clWhite");
    EXPECT_EQ(back.RefreshTime, "3");
    EXPECT_FALSE(back.AllowRTAirport);
    // Ticking the live airport box swaps the lookup for the live list and its refresh button.
    f->cbAllowLiveAirports->click();
    EXPECT_TRUE(f->cbLiveAirports->isVisible());
    EXPECT_FALSE(f->cbAirportLookup->isVisible());
}

TEST_F(MainWindowTest, EmptiedScanIntervalAbandonsTheClose)
{
    auto f = MakeForm();
    // Default settings give every control a valid value before one is emptied.
    f->ApplySettings(TSettingsValues{});
    f->show();
    f->meScanInterval->setText("");
    f->ScanTimer->start();
    // An empty scan interval does not parse, so the close is refused: the window stays, one error
    // quotes the text, no ini is written and the scan timer keeps running.
    EXPECT_FALSE(f->close());
    EXPECT_TRUE(f->isVisible());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].toStdString(), "'' is not a valid integer value.");
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_TRUE(f->ScanTimer->isActive());

    f->meScanInterval->setText("2");
    // With a valid value the same close succeeds, writes the ini and stops the scan timer.
    EXPECT_TRUE(f->close());
    EXPECT_TRUE(QFile::exists(ini));
    EXPECT_FALSE(f->ScanTimer->isActive());
}

TEST_F(MainWindowTest, CancelledFolderPromptEndsWithCode1AndWritesNothing)
{
    TMainWindowHooks hooks;
    std::string promptStart;
    hooks.PromptFolder = [&](const std::string& start) {
        promptStart = start;
        return std::optional<std::string>();
    };
    auto f = MakeForm(hooks);
    // With no ini and no setup path, start-up asks for the simulator folder starting at "C:\\". A
    // cancelled prompt ends it with code 1, before any connection or write.
    f->FormCreate();
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(promptStart, "C:\\");
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_EQ(state.hSimConnect, nullptr);  // nothing after the prompt ran
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, StartUpWithTheSimulatorNotRunning)
{
    QTemporaryDir fs;
    TMainWindowHooks hooks;
    // The prompt answers with an empty temporary folder, so start-up goes on past it.
    hooks.PromptFolder = [&](const std::string&) { return std::optional<std::string>(fs.path().toStdString()); };
    auto f = MakeForm(hooks);
    f->FormCreate();
    f->show();
    EXPECT_FALSE(exitCode.has_value());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // The chosen folder gains a trailing separator, and the traffic path is built under it.
    EXPECT_EQ(state.FSPath, fs.path().toStdString() + "/");
    EXPECT_EQ(state.TrafficPath, fs.path().toStdString() + "/scenery/World/scenery/");
    // The configured port has no listener, so the connection fails: the status says so, monitoring
    // stays off and only Connect is offered.
    EXPECT_EQ(f->statusSimPanel->text(), "Error connecting to FSX");
    EXPECT_FALSE(f->btnMonitorLive->isEnabled());
    EXPECT_TRUE(f->btnConnect->isEnabled());
    EXPECT_FALSE(f->btnRefreshLiveAirports->isEnabled());
    EXPECT_EQ(f->cbLiveAirports->count(), 0);
    EXPECT_EQ(state.AirportName, "");
    EXPECT_TRUE(f->OptionsCollapsed());
    EXPECT_EQ(f->tabOptions->currentWidget(), f->tabBehaviour);
    EXPECT_FALSE(f->rgDisplay->isEnabled());
    EXPECT_FALSE(f->rgMonitorConfig->isEnabled());
    EXPECT_FALSE(f->ClockTimer->isActive() || f->ScanTimer->isActive());
    // With no ini, the scan timer defaults to 2 minutes and the swap timer to 4.
    EXPECT_EQ(f->ScanTimer->interval(), 2 * 60000);
    EXPECT_EQ(f->SwapTimer->interval(), 4 * 60000);
    EXPECT_EQ(state.AppPath, dir.path().toStdString() + "/");
    EXPECT_EQ(state.FlagPath, dir.path().toStdString() + "/flag");
    // The airport lookup lists the airport table after the showing.
    EXPECT_GT(f->cbAirportLookup->count(), 0);
    EXPECT_FALSE(QFile::exists("TARV2fsx.log"));
}

// The traffic files' flight plans are decoded on the traffic cache's worker thread: start-up
// returns without them, and the window's thread never reads one whole.
TEST_F(MainWindowTest, FlightPlansAreDecodedAwayFromTheWindowThread)
{
    QTemporaryDir fs;
    const std::string traffic = fs.path().toStdString() + "/scenery/World/scenery/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(traffic)));
    TrafficFileWriter w;
    w.AddAircraft("Airbus A320 Generic");
    // One aircraft with a two-leg weekly plan, written to two traffic files, so exactly two files
    // must be decoded.
    w.AddPlan(
        {MakeTrafficLeg(100, 200, PeriodCodeWeekly, "EDDF", 1), MakeTrafficLeg(300, 400, PeriodCodeWeekly, "LIRF", 2)});
    for (const char* name : {"Traffic_a.bgl", "Traffic_b.bgl"}) ASSERT_TRUE(w.Write(traffic + name));

    // The cache is shared across the process; waiting for it and clearing it keeps files from
    // earlier tests out of the counts.
    TTrafficFileCache& cache = TTrafficFileCache::Shared();
    cache.WaitIdle();
    cache.Clear();
    std::mutex m;
    std::vector<std::thread::id> decodedOn;
    // The change-time check runs once per file decoded, so it records the thread of each decode.
    // The mutex guards the list because the worker fills it.
    cache.SetChangeTimeCheck([&](const std::string&) {
        std::lock_guard<std::mutex> lock(m);
        decodedOn.push_back(std::this_thread::get_id());
        return true;
    });
    TMainWindowHooks hooks;
    hooks.PromptFolder = [&](const std::string&) { return std::optional<std::string>(fs.path().toStdString()); };
    auto f = MakeForm(hooks);
    f->FormCreate();
    // FormCreate can return before decoding ends; WaitIdle waits for the worker, and the check is
    // then removed so no later decode writes into this test's list.
    cache.WaitIdle();
    cache.SetChangeTimeCheck(nullptr);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(decodedOn.size(), 2u);
    for (const std::thread::id& id : decodedOn) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(cache.Files(), 2u);
}

TEST_F(MainWindowTest, TableEditorPausesScanAndSwapTimersOnly)
{
    auto f = MakeForm();
    f->ScanTimer->start();
    f->ClockTimer->start();
    bool seenStopped = false;
    QDialog editor;
    // Runs inside the editor's modal loop, so it sees the timers while the editor is open; accept
    // ends that loop.
    QTimer::singleShot(0, &editor, [&] {
        seenStopped = !f->ScanTimer->isActive() && !f->SwapTimer->isActive() && f->ClockTimer->isActive();
        editor.accept();
    });
    f->OpenEditorModal([&] { return &editor; });
    EXPECT_TRUE(seenStopped);
    // Afterwards the scan timer runs again, while the swap timer, never started, stays stopped and
    // the clock timer runs throughout.
    EXPECT_TRUE(f->ScanTimer->isActive());
    EXPECT_FALSE(f->SwapTimer->isActive());
    EXPECT_TRUE(f->ClockTimer->isActive());
}

TEST_F(MainWindowTest, MissingTableFileEndsStartUpAtTheAircraftIndex)
{
    QFile::remove(dir.filePath("icao.cds"));
    WriteIni("[General]\nFSPath=/nowhere\n");
    auto f = MakeForm();
    RunGuarded(f.get(), [&] { f->FormCreate(); });
    // The missing airline table makes start-up report two errors, the first naming the file.
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains("icao.cds")) << errors[0].toStdString();
    EXPECT_EQ(state.TrafficPath, "/nowhere/scenery/World/scenery/");
    // The traffic path is set before the failing step, but the options panel collapse and the
    // splash come after it.
    EXPECT_FALSE(f->OptionsCollapsed());  // the later steps did not run
    EXPECT_EQ(f->Splash(), nullptr);
    // Settings are applied by hand, so the close has valid values to write.
    f->ApplySettings(ReadSettings(ini.toStdString()));
    EXPECT_TRUE(f->close());  // the close still writes the settings
    EXPECT_TRUE(QFile::exists(ini));
}

TEST_F(MainWindowTest, DebugLogIsCreatedEmptyInTheCurrentFolderAtTheEndOfStartUp)
{
    const QString cwd = QDir::currentPath();
    // The log is made in the current folder, so the test moves into the temporary folder and back
    // at the end.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        QFile old(dir.filePath("TARV2fsx.log"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("from the last run");
    }
    WriteIni("[General]\nFSPath=/nowhere\n[System]\nDebug=1\n");
    auto f = MakeForm();
    f->FormCreate();
    QFile log(dir.filePath("TARV2fsx.log"));
    EXPECT_EQ(log.size(), 0);  // emptied; the start-up clock tick's entries are not kept
    // A tick after start-up does add entries.
    f->ClockTimerTick();
    EXPECT_GT(log.size(), 0);
    EXPECT_TRUE(f->close());
    QDir::setCurrent(cwd);
}

TEST_F(MainWindowTest, ConsoleShowsTheWindowAgainAndReloadsTheTables)
{
    WriteIni("[General]\nFSPath=/nowhere\n[RealTime]\nAirport=0\n");
    auto f = MakeForm();
    f->FormCreate();
    f->show();
    const int before = f->cbAirportLookup->count();
    ASSERT_GT(before, 0);
    // While the window is hidden, the airport table file gains ZZZZ; the console action shows the
    // window and rereads the table, so the lookup lists one more row.
    f->hide();
    auto rows = fixtures::SampleAirports();
    rows.push_back({"ZZZZ", "Nowhere International"});
    fixtures::WriteAirportTable(dir.filePath("airport.cds").toStdString(), rows);
    f->actConsole->trigger();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->cbAirportLookup->count(), before + 1);
    EXPECT_TRUE(f->cbAirportLookup->isVisible());
    // Picking a row of the lookup chooses the board airport by its code.
    f->cbAirportLookup->setCurrentIndex(f->cbAirportLookup->findData("ZZZZ"));
    f->cbAirportLookupClick();
    EXPECT_EQ(state.SelectedIcao, "ZZZZ");
    EXPECT_EQ(state.AirportName, "Nowhere International");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(MainWindowTest, AirportLookupFollowsTheAirportTable)
{
    WriteIni("[General]\nFSPath=/nowhere\n[RealTime]\nAirport=0\n");
    auto f = MakeForm();
    f->FormCreate();
    f->show();
    QComboBox* lookup = f->cbAirportLookup;
    const int before = lookup->count();
    ASSERT_GT(before, 0);
    lookup->setCurrentIndex(lookup->findData("LIRF"));
    ASSERT_GE(lookup->currentIndex(), 0);
    TClientDataSet& t = f->Data()->Airports;
    // Lists each lookup item as code=name, for checking the texts after each change.
    auto texts = [&] {
        QStringList out;
        for (int i = 0; i < lookup->count(); ++i) out << lookup->itemData(i).toString() + "=" + lookup->itemText(i);
        return out;
    };

    // What the Airport Manager does, each change seen once its action is done.
    t.Append();
    // processEvents lets the table's queued updates reach the lookup before each check.
    QApplication::processEvents();
    EXPECT_EQ(lookup->count(), before);  // a new row not yet posted is not listed
    t.FieldByName("ICAO_CODE").SetAsString("ZZZZ");
    t.FieldByName("DESCRIPTION").SetAsString("Nowhere International");
    t.Post();
    QApplication::processEvents();
    EXPECT_EQ(lookup->count(), before + 1);
    EXPECT_TRUE(texts().contains("ZZZZ=Nowhere International")) << texts().join(", ").toStdString();

    ASSERT_TRUE(t.Locate("ICAO_CODE", "LIRF"));
    // Renaming the chosen row updates its text and keeps it chosen.
    t.Edit();
    t.FieldByName("DESCRIPTION").SetAsString("Roma Leonardo da Vinci");
    t.Post();
    QApplication::processEvents();
    EXPECT_TRUE(texts().contains("LIRF=Roma Leonardo da Vinci")) << texts().join(", ").toStdString();
    EXPECT_EQ(lookup->currentData().toString(), "LIRF");  // the chosen airport stays chosen
    EXPECT_EQ(lookup->currentText(), "Roma Leonardo da Vinci");

    ASSERT_TRUE(t.Locate("ICAO_CODE", "ZZZZ"));
    // Deleting the added row brings the count back to where it started.
    t.Delete();
    QApplication::processEvents();
    EXPECT_EQ(lookup->count(), before);
    EXPECT_EQ(lookup->findData("ZZZZ"), -1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // A showing whose reload fails keeps no copy of the table it could not read.
    t.SaveToFile();
    f->hide();
    QFile::remove(dir.filePath("airport.cds"));
    f->actConsole->trigger();
    QApplication::processEvents();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("airport.cds")) << errors[0].toStdString();
    EXPECT_EQ(lookup->count(), 0);
}

TEST_F(MainWindowTest, UnwritableSettingsFileAbandonsTheClose)
{
    // A folder at the ini's path makes writing the settings fail.
    ASSERT_TRUE(QDir().mkpath(ini));  // a folder where the file should be
    auto f = MakeForm();
    f->ApplySettings(TSettingsValues{});
    f->show();
    f->ClockTimer->start();
    // The close is refused: one error starting "Unable to write to" with the path, the window
    // stays and the clock timer keeps running; once the folder is gone the close succeeds.
    EXPECT_FALSE(f->close());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Unable to write to " + ini)) << errors[0].toStdString();
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->ClockTimer->isActive());
    QDir(ini).removeRecursively();
    EXPECT_TRUE(f->close());
}

TEST_F(MainWindowTest, BoardWindowGoesBeforeTheDataModuleItShows)
{
    WriteIni("[General]\nFSPath=/nowhere\n");
    auto f = MakeForm();
    f->FormCreate();
    f->btnMonitorLiveClick();
    ASSERT_NE(f->Board(), nullptr);
    bool dataModuleAlive = false;
    bool boardGone = false;
    TMainWindow* form = f.get();
    // When the board is destroyed, records whether the data module still exists, which shows the
    // order of teardown.
    QObject::connect(f->Board(), &QObject::destroyed, [&] {
        dataModuleAlive = form->Data() != nullptr;
        boardGone = true;
    });
    f.reset();  // never closed, as when the program ends some other way
    EXPECT_TRUE(dataModuleAlive);
    EXPECT_TRUE(boardGone);
}

TEST_F(MainWindowTest, ChangedTableThatCannotBeWrittenAbandonsTheClose)
{
    WriteIni("[General]\nFSPath=/nowhere\n");
    auto f = MakeForm();
    f->FormCreate();
    f->show();
    // Opening the board starts the scan and clock timers checked below.
    f->btnMonitorLiveClick();
    ASSERT_NE(f->Board(), nullptr);
    errors.clear();
    TClientDataSet& airports = f->Data()->Airports;
    const int rows = airports.RecordCount();
    airports.Append();
    airports.FieldByName("ICAO_CODE").SetAsString("ZZZZ");
    airports.FieldByName("DESCRIPTION").SetAsString("Nowhere International");
    airports.Post();
    const QString file = dir.filePath("airport.cds");
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));  // the table file cannot be replaced

    // The table cannot be written, so the close stops with one error and leaves everything as it
    // was.
    EXPECT_FALSE(f->close());
    ASSERT_EQ(errors.size(), 1);
    // Nothing torn down: the edit, the other datasets, the board, the timers.
    EXPECT_TRUE(airports.Active());
    EXPECT_EQ(airports.RecordCount(), rows + 1);
    EXPECT_TRUE(f->Data()->Airlines.Active());
    EXPECT_TRUE(f->Data()->AircraftIndex.Active());
    EXPECT_TRUE(f->Data()->Departures.Active());
    EXPECT_NE(f->Board(), nullptr);
    EXPECT_TRUE(f->ScanTimer->isActive());
    EXPECT_TRUE(f->ClockTimer->isActive());

    ASSERT_TRUE(QDir(file).removeRecursively());
    // With the folder gone, the second close writes the table with the new row, adds no error and
    // destroys the board.
    EXPECT_TRUE(f->close());
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(f->Board(), nullptr);
    bool found = false;
    for (const auto& r : ReadDataPacketFile(file.toStdString()).Rows)
        for (const auto& v : r) found = found || v == "ZZZZ";
    EXPECT_TRUE(found);
}

// True when any field of any row of the table file equals value; used to see what a close wrote.
bool TableFileHolds(const QString& file, const std::string& value)
{
    for (const auto& r : ReadDataPacketFile(file.toStdString()).Rows)
        for (const auto& v : r)
            if (v == value) return true;
    return false;
}

// A write that fails at the close asks whether to close anyway: yes ends the program
// without writing anything more, whichever way the close came.
TEST_F(MainWindowTest, AFailedWriteLetsTheUserCloseAnywayWithoutWriting)
{
    // The close box and the tray menu's exit action must take the same path after a failed write.
    struct Case {
        const char* how;
        std::function<void(TMainWindow&)> close;
    } cases[] = {
        {"close box", [](TMainWindow& f) { f.close(); }},
        {"tray exit", [](TMainWindow& f) { f.actExit->trigger(); }},
    };
    const QString table = dir.filePath("airport.cds");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case rewrites the tables and the ini, so the second starts from the same files as
        // the first.
        fixtures::WriteAirportTable(table.toStdString(), fixtures::SampleAirports());
        WriteIni("[General]\nFSPath=/nowhere\n");
        auto f = MakeForm();
        f->FormCreate();
        f->show();
        TClientDataSet& airports = f->Data()->Airports;
        airports.Append();
        airports.FieldByName("ICAO_CODE").SetAsString("ZZZZ");
        // The posted row leaves the airport table changed, so a normal close would write it.
        airports.Post();
        // The settings file cannot be written: a folder stands where it should be.
        ASSERT_TRUE(QFile::remove(ini));
        ASSERT_TRUE(QDir().mkpath(ini));
        errors.clear();
        QStringList asked, questions;
        // Answers yes to the close-anyway question and records the message and the question; the
        // previous hook goes back right after the close.
        const AskBoxHook previous = SetAskBoxHook([&](QWidget*, const QString& m, const QString& q) {
            asked << m;
            questions << q;
            return true;
        });

        c.close(*f);
        SetAskBoxHook(previous);
        // Only this one question is asked, with no error box: the window closes, the table is
        // deactivated and its file lacks ZZZZ.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].startsWith("Unable to write to " + ini)) << asked[0].toStdString();
        EXPECT_EQ(questions[0].toStdString(), "Close anyway, without saving?");
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_FALSE(f->isVisible());
        EXPECT_FALSE(airports.Active());
        EXPECT_FALSE(TableFileHolds(table, "ZZZZ"));  // nothing written after the failure
        EXPECT_TRUE(QFileInfo(ini).isDir());
        // The window is destroyed before the folder is removed and the next case starts.
        f.reset();
        ASSERT_TRUE(QDir(ini).removeRecursively());
    }
}

// A termination signal closes the main window as its close box does: what is typed in an
// open table editor is kept, as the editor's own Close would keep it.
TEST_F(MainWindowTest, CloseKeepsWhatIsTypedInAnOpenTableEditor)
{
    struct Case {
        const char* editor;
        const char* file;
        const char* keyField;
        const char* key;
        int column;  // the grid column of the name typed over
    } cases[] = {
        {"Airport Manager", "airport.cds", "ICAO_CODE", "EGLL", 1},
        {"Airline Manager", "icao.cds", "AIRLINE", "Alitalia", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        fixtures::WriteAirlineTable(dir.filePath("icao.cds").toStdString(), fixtures::SampleAirlines());
        fixtures::WriteAirportTable(dir.filePath("airport.cds").toStdString(), fixtures::SampleAirports());
        WriteIni("[General]\nFSPath=/nowhere\n");
        auto f = MakeForm();
        f->FormCreate();
        f->show();
        const bool airports = std::string(c.file) == "airport.cds";
        TClientDataSet& table = airports ? f->Data()->Airports : f->Data()->Airlines;
        // Makes the editor forms over the data module, so an editor can be open when the close
        // comes.
        f->CreateForms(f->Data());
        TTableEditor* editor = airports ? static_cast<TTableEditor*>(f->Forms()->AirportEditor())
                                        : static_cast<TTableEditor*>(f->Forms()->AirlineEditor());
        ASSERT_NE(editor, nullptr);
        editor->show();
        editor->activateWindow();
        // The editor must be the active window, so that the grid's cell editor receives the typed
        // keys.
        QApplication::setActiveWindow(editor);
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
        auto* grid = editor->findChild<TDBGrid*>();
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(table.Locate(c.keyField, c.key));
        const QModelIndex cell = grid->model()->index(table.CurrentRow(), c.column);
        grid->setFocus();
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        // Waits until the focus is on the grid's cell editor, named "cellEdit".
        ASSERT_TRUE(QTest::qWaitFor([] {
            auto* w = QApplication::focusWidget();
            return w && w->objectName() == "cellEdit";
        }));
        auto* cellEdit = static_cast<QLineEdit*>(QApplication::focusWidget());
        // Selecting all makes the typed text replace the name instead of being added to it.
        cellEdit->selectAll();
        QTest::keyClicks(cellEdit, "Typed Name");

        // The typed name is still only in the cell editor, not posted; the close must take it into
        // the table and write the file, with no error.
        EXPECT_TRUE(f->close());
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_TRUE(TableFileHolds(dir.filePath(c.file), "Typed Name"));
        f.reset();
    }
}

TEST_F(MainWindowTest, AirportNamesKeepTheirLettersOutsideAscii)
{
    // The tables hold Windows-1252 texts: 0xFC is a u with diaeresis.
    fixtures::WriteAirportTable(dir.filePath("airport.cds").toStdString(), {{"LSZH", "Z\xFCrich"}});
    WriteIni("[General]\nFSPath=/nowhere\n[RealTime]\nAirport=0\n");
    auto f = MakeForm();
    f->FormCreate();
    f->show();
    ASSERT_EQ(f->cbAirportLookup->count(), 1);
    // The lookup shows the name as Unicode text, while the state keeps the table's own bytes.
    EXPECT_EQ(f->cbAirportLookup->itemText(0), QString::fromUtf8("Z\xC3\xBCrich"));
    f->cbAirportLookup->setCurrentIndex(0);
    f->cbAirportLookupClick();
    EXPECT_EQ(state.AirportName, "Z\xFCrich");
    EXPECT_EQ(state.SelectedIcao, "LSZH");

    // The live list takes table bytes too, shows them as Unicode, and keeps the bytes in the state
    // after a selection.
    f->SetLiveAirports({"LSZH-Z\xFCrich"});
    EXPECT_EQ(f->cbLiveAirports->currentText(), QString::fromUtf8("LSZH-Z\xC3\xBCrich"));
    f->cbLiveAirportsSelect();
    EXPECT_EQ(state.AirportName, "Z\xFCrich");
    // With live airports on, the board takes its airport from the live list, and its label shows
    // the Unicode text.
    f->cbAllowLiveAirports->setChecked(true);
    f->btnMonitorLiveClick();
    ASSERT_NE(f->Board(), nullptr);
    EXPECT_EQ(f->Board()->AirportLabel->text(), QString::fromUtf8("Z\xC3\xBCrich"));
}

TEST_F(MainWindowTest, MonitorLiveCreatesTheBoardOnceAndStartsTheTimersByTheDisplayChoice)
{
    WriteIni("[General]\nFSPath=/nowhere\n[Behaviour]\nEnableAOT=0\n");
    // A picture named after the airport code, in the flag folder under the application folder,
    // which the board shows for EDDF.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("flag")));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath("flag/EDDF.BMP"), "BMP"));
    auto f = MakeForm();
    f->FormCreate();
    f->show();
    f->cbLiveAirports->setEditText("EDDF-Frankfurt Main");
    // "Departure" is a fixed display, so the swap timer stays stopped; "Auto" (button 2) starts it
    // below.
    f->rgDisplayItems->button(0)->setChecked(true);  // "Departure"
    // ScanCount rises by one at each Monitor live click.
    const int scans = f->ScanCount;
    f->btnMonitorLiveClick();
    ASSERT_NE(f->Board(), nullptr);
    TBoardWindow* board = f->Board();
    EXPECT_EQ(state.SelectedIcao, "EDDF");
    EXPECT_EQ(board->AirportLabel->text(), "Frankfurt Main");
    EXPECT_TRUE(board->isVisible());
    EXPECT_FALSE(board->windowFlags() & Qt::WindowStaysOnTopHint);  // unticked in the settings
    EXPECT_FALSE(board->AirportPicture->pixmap().isNull());
    // Monitoring live minimizes or hides the main window.
    EXPECT_TRUE(f->isMinimized() || !f->isVisible());
    EXPECT_TRUE(f->rgDisplay->isEnabled());
    EXPECT_EQ(f->ScanCount, scans + 1);
    EXPECT_TRUE(f->ScanTimer->isActive());
    EXPECT_TRUE(f->ClockTimer->isActive());
    EXPECT_FALSE(f->SwapTimer->isActive());

    // Again, on "Auto" and another airport without a picture: the same board, its label kept.
    board->DeparturesGrid->setVisible(false);
    board->ArrivalsGrid->setVisible(true);
    f->SetLiveAirports({"EGLL-London Heathrow"});  // a refill, which chooses nothing
    f->rgDisplayItems->button(2)->setChecked(true);
    // The click takes EGLL from the refilled list but keeps the board's label; with no EGLL
    // picture the picture is cleared.
    f->btnMonitorLiveClick();
    EXPECT_EQ(f->Board(), board);
    EXPECT_EQ(state.SelectedIcao, "EGLL");
    EXPECT_EQ(board->AirportLabel->text(), "Frankfurt Main");
    EXPECT_TRUE(board->ArrivalsGrid->isVisibleTo(board));
    EXPECT_FALSE(board->DeparturesGrid->isVisibleTo(board));
    EXPECT_TRUE(board->AirportPicture->pixmap().isNull());
    EXPECT_FALSE(board->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f->ScanCount, scans + 2);
    EXPECT_TRUE(f->SwapTimer->isActive());

    // Putting the board on top touches nothing else of it.
    f->cbAlwaysOnTop->click();
    EXPECT_TRUE(board->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(board->isVisible());
    EXPECT_EQ(board->AirportLabel->text(), "Frankfurt Main");
    EXPECT_TRUE(f->close());
}

// The colour choices and the airport lookup drop down a short scrolled list, not the whole
// list across the screen.
TEST_F(MainWindowTest, ChoicesDropDownAFewRows)
{
    WriteIni("[General]\nFSPath=/nowhere\n");  // start-up makes the tables the lookup lists
    auto f = MakeForm();
    f->FormCreate();
    f->show();
    for (QComboBox* c : {f->cbBoardBackColor, f->cbBoardFrontColor, f->cbAirportLookup}) {
        SCOPED_TRACE(c->objectName().toStdString());
        c->setVisible(true);
        // The lookup lists the airport table: its rows come from there.
        for (int i = c->count(); i < 20; ++i) {
            if (c == f->cbAirportLookup)
                f->Data()->Airports.AppendRecord({"X" + std::to_string(100 + i), "Item " + std::to_string(i)});
            else
                c->addItem(QString("Item %1").arg(i));
        }
        ASSERT_GE(c->count(), 20);
        c->showPopup();
        QAbstractItemView* v = c->view();
        const int row = v->sizeHintForRow(0);
        ASSERT_GT(row, 0);
        // The open list must fit maxVisibleItems rows plus 2 pixels, and no more than 10 rows may
        // show.
        EXPECT_LE(v->viewport()->height(), c->maxVisibleItems() * row + 2);
        EXPECT_LE(c->maxVisibleItems(), 10);
        c->hidePopup();
    }
    f->close();
}

// The splash stays on top of other windows: while the folder prompt is up it must not
// cover it.
TEST_F(MainWindowTest, TheFolderPromptIsNotCoveredByTheSplash)
{
    TMainWindowHooks hooks;
    TMainWindow* form = nullptr;
    std::optional<bool> splashShownDuringPrompt;
    hooks.PromptFolder = [&](const std::string&) {
        // Checked from inside the prompt, while the prompt is up.
        splashShownDuringPrompt = form->Splash() && form->Splash()->isVisible();
        return std::optional<std::string>(dir.path().toStdString());
    };
    auto f = MakeForm(hooks);
    form = f.get();
    f->FormCreate();
    ASSERT_TRUE(splashShownDuringPrompt.has_value());
    EXPECT_FALSE(*splashShownDuringPrompt);
    EXPECT_FALSE(exitCode.has_value());
    // The folder the prompt gives is stored with a trailing separator.
    EXPECT_EQ(state.FSPath, WithTrailingSeparator(dir.path().toStdString()));
    f->close();
}

namespace {

// Closes every modal message box once it is up (queued into the box's own event loop),
// noting whether the splash was visible then.
class CloseEveryBox : public QObject {
public:
    // Filters the whole application while it exists, so a box shown by any widget passes through
    // it.
    CloseEveryBox() { qApp->installEventFilter(this); }
    ~CloseEveryBox() override { qApp->removeEventFilter(this); }
    QStringList texts;
    std::vector<bool> splashVisible;
    TMainWindow* form = nullptr;  // whose splash is looked at

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Acts only on the Show event of a modal message box; returning false lets every event go
        // on unchanged.
        auto* box = event->type() == QEvent::Show ? qobject_cast<QMessageBox*>(watched) : nullptr;
        if (!box || !box->isModal()) return false;
        // Queued, so it runs in the box's own modal loop once the box is up; the QPointer skips a
        // box already gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, target = QPointer<QMessageBox>(box)] {
                if (!target) return;
                texts << target->text();
                splashVisible.push_back(form && form->Splash() && form->Splash()->isVisible());
                // done(0) ends the box's modal run, so start-up can go on to its next step.
                target->done(0);
            },
            Qt::QueuedConnection);
        return false;
    }
};

}  // namespace

// The splash stays on top of other windows: an error box during start-up must not be
// under it.
TEST_F(MainWindowTest, StartUpErrorBoxesAreNotCoveredByTheSplash)
{
    QFile::remove(dir.filePath("icao.cds"));
    WriteIni("[General]\nFSPath=/nowhere\n");
    SetErrorBoxHook({});  // the real box
    CloseEveryBox boxes;
    auto f = MakeForm();
    boxes.form = f.get();
    RunGuarded(f.get(), [&] { f->FormCreate(); });
    ASSERT_GE(boxes.texts.size(), 1) << "no box";
    EXPECT_TRUE(boxes.texts[0].contains("icao.cds")) << boxes.texts[0].toStdString();
    ASSERT_FALSE(boxes.splashVisible.empty());
    EXPECT_FALSE(boxes.splashVisible[0]);
    // Not only the first box: none may appear with the splash visible, and after the failed
    // start-up there is no splash.
    for (bool visible : boxes.splashVisible) EXPECT_FALSE(visible);
    EXPECT_EQ(f->Splash(), nullptr);
}

// A second start of the program while this one still starts (here: while its folder prompt
// is up) asks it to come to the front: only once start-up has finished, never half-built.
TEST_F(MainWindowTest, SecondStartDuringStartUpBringsTheWindowOnlyWhenStartUpHasFinished)
{
    WriteIni("[RealTime]\nAirport=0\n");  // no simulator folder: the prompt
    TMainWindowHooks hooks;
    TMainWindow* form = nullptr;
    std::optional<bool> shownDuringPrompt;
    hooks.PromptFolder = [&](const std::string&) {
        // A request made during start-up must leave the window hidden.
        form->ActivateFromOtherInstance();
        shownDuringPrompt = form->isVisible();
        return std::optional<std::string>(dir.path().toStdString());
    };
    auto f = MakeForm(hooks);
    form = f.get();
    f->FormCreate();
    ASSERT_TRUE(shownDuringPrompt.has_value());
    EXPECT_FALSE(*shownDuringPrompt);
    EXPECT_FALSE(f->isVisible());
    // Ready stays false until StartupFinished.
    EXPECT_FALSE(f->Ready);

    f->show();  // as the program entry does, then the other forms, then:
    // StartupFinished serves the request made during the prompt: the window shows, not minimized,
    // with its options collapsed.
    f->StartupFinished();
    EXPECT_TRUE(f->Ready);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->isMinimized());
    EXPECT_TRUE(f->OptionsCollapsed());
    EXPECT_GT(f->cbAirportLookup->count(), 0);  // shown after the data module was made
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // Once started, a request is served at once.
    f->hide();
    // After start-up a request shows the window at once.
    f->ActivateFromOtherInstance();
    EXPECT_TRUE(f->isVisible());
    f->close();
}

// The airport chosen in the lookup follows its row through the Airport Manager's edits:
// a new code or name is taken by the choice and by the board showing it; a row deleted
// leaves no board airport, and the board says so instead of keeping a stale name.
TEST_F(MainWindowTest, TheChosenAirportFollowsItsRow)
{
    WriteIni("[General]\nFSPath=/nowhere\n[RealTime]\nAirport=0\n");
    auto f = MakeForm();
    f->FormCreate();
    f->show();
    QComboBox* lookup = f->cbAirportLookup;
    lookup->setCurrentIndex(lookup->findData("LIRF"));
    f->cbAirportLookupClick();
    ASSERT_EQ(state.SelectedIcao, "LIRF");
    f->btnMonitorLiveClick();
    ASSERT_NE(f->Board(), nullptr);
    ASSERT_EQ(f->Board()->AirportLabel->text(), "Roma Fiumicino");
    TClientDataSet& t = f->Data()->Airports;

    // Another row edited, and a row added: the choice stays.
    ASSERT_TRUE(t.Locate("ICAO_CODE", "EDDF"));
    t.Edit();
    t.FieldByName("DESCRIPTION").SetAsString("Frankfurt am Main");
    t.Post();
    // AppendRecord adds and posts a row in one call, with its values in field order: code, then
    // name.
    t.AppendRecord({"AAAA", "Aardvark Field"});  // before it in code order
    EXPECT_EQ(lookup->currentData().toString(), "LIRF");
    EXPECT_EQ(lookup->currentText(), "Roma Fiumicino");

    // Its code and name changed: the choice and the board's airport follow.
    ASSERT_TRUE(t.Locate("ICAO_CODE", "LIRF"));
    t.Edit();
    // Both the code and the name of the chosen row change; the choice, the state and the board
    // label follow the row, not the old code.
    t.FieldByName("ICAO_CODE").SetAsString("LIRX");
    t.FieldByName("DESCRIPTION").SetAsString("Roma Leonardo da Vinci");
    t.Post();
    QApplication::processEvents();
    EXPECT_EQ(lookup->currentData().toString(), "LIRX");
    EXPECT_EQ(lookup->currentText(), "Roma Leonardo da Vinci");
    EXPECT_EQ(state.SelectedIcao, "LIRX");
    EXPECT_EQ(state.AirportName, "Roma Leonardo da Vinci");
    EXPECT_EQ(f->Board()->AirportLabel->text(), "Roma Leonardo da Vinci");

    // Re-sorted by name and read again at a showing: still chosen.
    t.SetIndexFieldNames("DESCRIPTION");
    EXPECT_EQ(lookup->currentData().toString(), "LIRX");
    f->hide();
    f->actConsole->trigger();
    EXPECT_EQ(lookup->currentData().toString(), "LIRX");
    EXPECT_EQ(state.SelectedIcao, "LIRX");

    // Its row deleted: no airport chosen, and the board says so.
    ASSERT_TRUE(t.Locate("ICAO_CODE", "LIRX"));
    // Deleting the chosen row clears the choice and the state, and the board label says no airport
    // is selected.
    t.Delete();
    QApplication::processEvents();
    EXPECT_EQ(lookup->currentIndex(), -1);
    EXPECT_EQ(state.SelectedIcao, "");
    EXPECT_EQ(state.AirportName, "");
    EXPECT_EQ(f->Board()->AirportLabel->text(), "No airport selected");
    // A row of that code added again is not taken for it.
    t.AppendRecord({"LIRX", "Roma Leonardo da Vinci"});
    EXPECT_EQ(lookup->currentIndex(), -1);
    EXPECT_EQ(state.SelectedIcao, "");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(f->close());
}
