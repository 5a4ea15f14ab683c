#pragma once
// The main window: the program's small command and settings window. Its handlers keep
// the program's names; their work lives in the engine (app/BoardEngine.h, app/Settings.h,
// app/Startup.h), which reports back through IBoardView.

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/BoardEngine.h"
#include "app/BoardRemarks.h"
#include "app/DM_Tarv2.h"
#include "simlink/Trafficbuilder.h"
#include "app/MainState.h"
#include "app/Settings.h"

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
namespace Ui {
class TMainForm;
}

// What start-up asks of the world outside the window; tests replace parts of it.
struct TMainFormHooks {
    std::string ExePath;  // the executable's full path (settings file, tables, logos)
    // Folder prompt of the simulator folder search; nullopt: cancelled.
    std::function<std::optional<std::string>(const std::string& start)> PromptFolder;
    std::function<std::optional<std::string>()> ReadSetupPath;  // registry "SetupPath"
    // Ends the process at once with the exit code (a cancelled folder prompt).
    std::function<void(int)> Exit;
    int SplashPauseMs = 250;
};

class TMainForm : public QMainWindow, public IBoardView, public IBoardThresholds {
    Q_OBJECT
public:
    TMainForm(MainState& state, TMainFormHooks hooks, QWidget* parent = nullptr);
    ~TMainForm() override;

    MainState& State() { return st_; }

    // --- start-up and shut-down ---
    void FormCreate();
    // Writes the settings and shuts down; false when the close is abandoned (error shown).
    bool FormClose();
    void FormShow();

    // --- handlers ---
    void btnInfoTrafficClick();
    void cb_ListAirportsSelect();
    void cb_ListAirportsChange();
    void dbl_ListAirportsClick();
    void cbAllowRTAirportClick();
    void btnRTAirportsClick();
    void btnAirportManagerClick();
    void btnAirlineManagerClick();
    void fcZKBackColorChange();
    void btnZKFontSizeClick();
    void cbEnableAOTClick();
    void BuilderMode1Click();
    void ExitTARV21Click();
    void About1Click();
    void abfTFSTimeTimer();
    void abfTMonitorScanTimer();
    void abfTMonitorSwapTimer();
    void btnReconnectClick();
    void rgMonitorDisplayClick();
    void btnCheckRTClick();
    void udRTScanChangingEx(int newValue);
    void udMonitorSwapChangingEx(int newValue);
    void gbUserFlightCheckBoxClick();

    bool Ready = false;  // start-up done and the window shown
    int ScanCount = 0;   // scans finished since start

    // Shows a table editor modally with the scan and swap timers paused.
    void OpenEditorModal(const std::function<QDialog*()>& editor);

    // Brings the window to the front (asked by a second start of the program).
    void ActivateFromOtherInstance();

    // The settings as the controls show them now.
    TSettingsValues CurrentSettings() const;
    void ApplySettings(const TSettingsValues& v);

    // --- IBoardView ---
    void SetControlEnabled(MainControl control, bool enabled) override;
    void SetStatusPanel(int panel, const std::string& text) override;
    void SetLiveAirports(const std::vector<std::string>& items) override;
    int DisplayChoice() const override;
    std::string UserDepartureTime() const override;
    void SetUserFlightAirports(const std::string& dep, const std::string& arr) override;
    void SetResponseTimeText(const std::string& text) override;
    void SetTimerEnabled(EngineTimer timer, bool enabled) override;
    bool TimerEnabled(EngineTimer timer) const override;
    void SetTimerInterval(EngineTimer timer, int milliseconds) override;
    bool BoardExists() const override;
    void SetBoardStatus(const std::string& text, bool repaintNow) override;
    void SetBoardClock(const std::string& text) override;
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
    QGroupBox* gbInfoTraffic = nullptr;
    QPushButton* btnAirlineManager = nullptr;
    QPushButton* btnAirportManager = nullptr;
    QPushButton* btnInfoTraffic = nullptr;
    QGroupBox* gbGeneralConfig = nullptr;
    QComboBox* cb_ListAirports = nullptr;
    QComboBox* dbl_ListAirports = nullptr;
    QToolButton* btnRTAirports = nullptr;
    QGroupBox* rgMonitorDisplay = nullptr;
    QButtonGroup* rgMonitorDisplayItems = nullptr;
    QGroupBox* gbUserFlight = nullptr;
    QLabel* lblUDEP = nullptr;
    QLabel* lblUARR = nullptr;
    QTimeEdit* spTimeEdit = nullptr;
    QGroupBox* rgMonitorConf = nullptr;
    QGroupBox* gbSimcnt = nullptr;
    QPushButton* btnReconnect = nullptr;
    QLabel* fcStatusBar1Panel0 = nullptr;  // "FSUIPC Status"
    QLabel* fcStatusBar1Panel1 = nullptr;  // "Main status"
    QFrame* btnSplitter = nullptr;
    QToolButton* btnSplitterCollapse = nullptr;
    QTabWidget* pgOptions = nullptr;
    QWidget* tsBehaviour = nullptr;
    QWidget* tsRealtime = nullptr;
    QPushButton* btnZKFontSize = nullptr;
    QComboBox* fcZKBackColor = nullptr;
    QComboBox* fcZKFrontColor = nullptr;
    QCheckBox* cbEnableAOT = nullptr;
    QLineEdit* meBoardNational = nullptr;
    QLineEdit* meBoardInter = nullptr;
    QLineEdit* meLandTolerance = nullptr;
    QLineEdit* meRefreshTime = nullptr;
    QLineEdit* meMonitorTime = nullptr;
    QLineEdit* meCheckRT = nullptr;
    TUpDown* udNationalFlights = nullptr;
    TUpDown* udInternationalFlights = nullptr;
    TUpDown* udLTol = nullptr;
    TUpDown* udRTScan = nullptr;
    TUpDown* udMonitorSwap = nullptr;
    QCheckBox* cbAllowRTAirport = nullptr;
    QPushButton* btnCheckRT = nullptr;
    QSystemTrayIcon* abfTrayIcon1 = nullptr;
    QMenu* pmMain = nullptr;
    QAction* BuilderMode1 = nullptr;
    QAction* ExitTARV21 = nullptr;
    QAction* About1 = nullptr;
    QTimer* abfTFSTime = nullptr;
    QTimer* abfTMonitorScan = nullptr;
    QTimer* abfTMonitorSwap = nullptr;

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
    void HideToTray();
    void ApplyAlwaysOnTop();
    void SetSplashText(const QString& text);
    void IndexTrafficFiles();
    void StartupOpenLink();
    void StartupCreateDataModule();
    void SaveChangedTables();
    void ShutdownCloseAll();
    void CreateBoardWindow();
    template <class Fn>
    void Guard(Fn&& fn);

    MainState& st_;
    TMainFormHooks hooks_;
    std::unique_ptr<Ui::TMainForm> ui_;
    std::unique_ptr<TDMTarv2> dm_;
    std::unique_ptr<TBoardEngine> engine_;  // after dm_: it works on the data module
    bool shutDown_ = false;
};

extern TMainForm* MainForm;
