#pragma once
// The main window: the program's small command and settings window. Its handlers do the
// widget work; start-up and shut-down live in engine/Lifecycle.h, the scan, clock and
// commands in engine/BoardEngine.h, which report back through ILifecycleView and IBoardView.

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/BoardEngine.h"
#include "engine/BoardRemarks.h"
#include "engine/DataModule.h"
#include "engine/Lifecycle.h"
#include "core/MainState.h"
#include "engine/Settings.h"
#include "engine/Startup.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimeEdit;
class QTimer;
class QToolButton;
class QFrame;
class TUpDown;
class TBoardWindow;
class TSplashWindow;
class TProgramForms;
class TLookupListModel;
namespace Ui {
class TMainWindow;
}

// What start-up asks of the world outside the window; tests replace parts of it.
struct TMainWindowHooks {
    std::string ExePath;  // the executable's full path (settings file, tables, logos)
    // Folder prompt of the simulator folder search; nullopt: cancelled.
    std::function<std::optional<std::string>(const std::string& start)> PromptFolder;
    std::function<std::optional<std::string>()> ReadSetupPath;  // registry "SetupPath"
    // Ends the process at once with the exit code (a cancelled folder prompt).
    std::function<void(int)> Exit;
    int SplashPauseMs = 250;
};

class TMainWindow : public QMainWindow, public ILifecycleView, public IBoardThresholds {
    Q_OBJECT
public:
    TMainWindow(MainState& state, TMainWindowHooks hooks, QWidget* parent = nullptr);
    ~TMainWindow() override;

    MainState& State() { return st_; }
    // Null until made (the board window: until "Monitor live"; the splash: while start-up runs).
    TDataModule* Data() const { return life_.Data(); }
    TBoardWindow* Board() const;
    TSplashWindow* Splash() const;
    TProgramForms* Forms() const { return forms_.get(); }

    // --- start-up and shut-down ---
    // The program's whole start-up (engine/Lifecycle.cpp, TLifecycle::Run).
    void Start();
    // Start-up's steps under the splash only, without the showing and the forms.
    void FormCreate();
    // Writes the settings and shuts down; false when the close is abandoned (error shown).
    bool FormClose();
    void FormShow();

    // --- handlers ---
    void btnMonitorLiveClick();
    void cbLiveAirportsSelect();
    void cbLiveAirportsChange();
    void cbAirportLookupClick();
    void cbAllowLiveAirportsClick();
    void btnRefreshLiveAirportsClick();
    void btnAirportManagerClick();
    void btnAirlineManagerClick();
    void cbBoardBackColorChange();
    void btnBoardFontClick();
    void cbAlwaysOnTopClick();
    void ConsoleClick();
    void ExitClick();
    void AboutClick();
    void ClockTimerTick();
    void ScanTimerTick();
    void SwapTimerTick();
    void btnConnectClick();
    void rgDisplayClick();
    void btnCheckResponseClick();
    void ScanIntervalChanging(int newValue);
    void SwapIntervalChanging(int newValue);
    void gbUserFlightClick();

    bool Ready = false;  // start-up done and the window shown
    int ScanCount = 0;   // scans finished since start

    // Shows a table editor modally with the scan and swap timers paused.
    void OpenEditorModal(const std::function<QDialog*()>& editor);

    // Brings the window to the front (asked by a second start of the program); before
    // start-up has finished, only once it has.
    void ActivateFromOtherInstance();
    // Start-up done and the window shown: sets Ready and serves the requests that waited.
    void StartupFinished() override;

    // --- ILifecycleView ---
    void ShowSplash() override;
    void SetSplashText(const std::string& text) override;
    void CloseSplash() override;
    std::optional<std::string> PromptFolder(const std::string& start) override;
    TSettingsValues CurrentSettings() const override;
    void ApplySettings(const TSettingsValues& v) override;
    void SetShown(ViewItem item, bool visible) override;
    void ResetUserDepartureTime() override;
    void SettleStartupLayout() override;
    void CloseBoardWindow() override;
    void DataModuleCreated(TDataModule& dm) override;
    void ShowException(std::exception_ptr error) override;
    bool AskCloseWithoutSaving(std::exception_ptr error) override;
    void Exit(int code) override;
    void ShowMainWindow() override;
    void CreateForms(TDataModule* dm) override;

    // --- IBoardView ---
    void SetAvailable(ViewItem item, bool available) override;
    void SetStatusPanel(int panel, const std::string& text) override;
    void SetLiveAirports(const std::vector<std::string>& items) override;
    int DisplayChoice() const override;
    std::string UserDepartureTime() const override;
    void SetUserFlightAirports(const std::string& dep, const std::string& arr) override;
    void SetResponseTimeText(const std::string& text) override;
    bool LiveAirportsAllowed() const override;
    std::string LiveAirportChoiceText() const override;
    std::string TableAirportChoiceText() const override;
    std::string TableAirportChoiceCode() const override;
    void HideMainWindow() override;
    void RestartTimer(EngineTimer timer) override;
    void CreateBoardWindow(const std::string& airportName) override;
    void ShowAirportPicture(const std::string& flagPath, const std::string& icao) override;
    void BringUpBoardWindow() override;
    void ApplyBoardStaysOnTop() override;
    void SetTimerEnabled(EngineTimer timer, bool enabled) override;
    bool TimerEnabled(EngineTimer timer) const override;
    void SetTimerInterval(EngineTimer timer, int milliseconds) override;
    bool BoardExists() const override;
    void SetBoardStatus(const std::string& text, bool repaintNow) override;
    void SetBoardClock(const std::string& text) override;
    void SetBoardAirport(const std::string& text) override;
    void RepaintBoardClock() override;
    void ShowBoard(bool departures) override;
    void RefreshGrids() override;
    void RepaintBoard() override;
    void ShowError(const std::string& message) override;

    // --- IBoardThresholds ---
    std::string LandToleranceText() const override;
    std::string BoardNationalText() const override;
    std::string BoardInterText() const override;

    // Whether the desktop has a notification area (else the window minimises instead).
    static bool TrayAvailable();

    // --- controls, named as in the layout ---
    QGroupBox* gbAirlineManager = nullptr;
    QGroupBox* gbAirportManager = nullptr;
    QGroupBox* gbMonitorLive = nullptr;
    QPushButton* btnAirlineManager = nullptr;
    QPushButton* btnAirportManager = nullptr;
    QPushButton* btnMonitorLive = nullptr;
    QGroupBox* gbGeneralConfig = nullptr;
    QComboBox* cbLiveAirports = nullptr;
    QComboBox* cbAirportLookup = nullptr;
    QToolButton* btnRefreshLiveAirports = nullptr;
    QGroupBox* rgDisplay = nullptr;
    QButtonGroup* rgDisplayItems = nullptr;
    QGroupBox* gbUserFlight = nullptr;
    QLabel* lblUserDep = nullptr;
    QLabel* lblUserArr = nullptr;
    QTimeEdit* teUserETD = nullptr;
    QGroupBox* rgMonitorConfig = nullptr;
    QGroupBox* gbSimulator = nullptr;
    QPushButton* btnConnect = nullptr;
    QLabel* statusSimPanel = nullptr;   // "FSUIPC Status"
    QLabel* statusMainPanel = nullptr;  // "Main status"
    QFrame* optionsBar = nullptr;
    QToolButton* btnOptionsCollapse = nullptr;
    QTabWidget* tabOptions = nullptr;
    QWidget* tabBehaviour = nullptr;
    QWidget* tabLive = nullptr;
    QPushButton* btnBoardFont = nullptr;
    QComboBox* cbBoardBackColor = nullptr;
    QComboBox* cbBoardFrontColor = nullptr;
    QCheckBox* cbAlwaysOnTop = nullptr;
    QLineEdit* meBoardingNational = nullptr;
    QLineEdit* meBoardingInter = nullptr;
    QLineEdit* meLandTolerance = nullptr;
    QLineEdit* meScanInterval = nullptr;
    QLineEdit* meSwapInterval = nullptr;
    QLineEdit* meResponseTime = nullptr;
    TUpDown* udBoardingNational = nullptr;
    TUpDown* udBoardingInter = nullptr;
    TUpDown* udLandTolerance = nullptr;
    TUpDown* udScanInterval = nullptr;
    TUpDown* udSwapInterval = nullptr;
    QCheckBox* cbAllowLiveAirports = nullptr;
    QPushButton* btnCheckResponse = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* trayMenu = nullptr;
    QAction* actConsole = nullptr;
    QAction* actExit = nullptr;
    QAction* actAbout = nullptr;
    QTimer* ClockTimer = nullptr;
    QTimer* ScanTimer = nullptr;
    QTimer* SwapTimer = nullptr;

    // Options panel: open covers the right part, collapsed leaves its bar.
    void SetOptionsCollapsed(bool collapsed);
    bool OptionsCollapsed() const;

    // Selected colour name of a colour choice; empty when none is selected.
    static std::string SelectedColorName(const QComboBox* combo);
    static void SelectColorByName(QComboBox* combo, const std::string& name);

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void BuildLayout();
    void BuildTray();
    QTimer* TimerOf(EngineTimer t) const;
    QWidget* WidgetOf(ViewItem item) const;
    void HideToTray();
    void MinimizeToTray();  // as the user minimised it: to the notification area
    void AirportLookupItemsChanged();
    template <class Fn>
    void Guard(Fn&& fn);

    MainState& st_;
    TMainWindowHooks hooks_;
    QPointer<TBoardWindow> board_;
    QPointer<TSplashWindow> splash_;
    std::unique_ptr<Ui::TMainWindow> ui_;
    TLifecycle life_;  // after hooks_: made from them
    TStartupGate startupGate_;
    QPointer<QWidget> minimizeWaitsFor_;       // a minimise waits for this modal window to close
    TLookupListModel* lookupModel_ = nullptr;  // the airport lookup's items: the airport table
    bool lookupRelayout_ = false;              // the lookup's items are being laid out anew
    uint64_t chosenAirportRow_ = 0;            // the lookup's chosen row (its identity), 0: none
    std::string chosenAirportKey_;             // and its code when last seen
    std::unique_ptr<TProgramForms> forms_;
};
