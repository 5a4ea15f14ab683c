/*
 * Runs the program's main window. It builds its controls from the form and sends every handler
 * through the error-box guard. FormCreate runs the start-up in a fixed order: settings, the
 * simulator folder, the simulator link, the data module with the board engine, and the aircraft
 * index. The window implements IBoardView, which the engine uses to switch controls, timers and
 * the board window, and the engine handlers forward to the engine only once it exists. On close,
 * the settings and changed tables are written first; timers, datasets, the link and the board
 * window are then shut down. The window owns the data module, the engine and the board window, and
 * it destroys them in an order that respects their references.
 */
#include "app/Main10.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <exception>

#include "app/Main10UpDown.h"
#include "ui_Main10.h"
#include "app/Startup.h"
#include "platform/ColorNames.h"
#include "simlink/SimConnect.h"
#include "simlink/TrafficReader.h"
#include "windows/About.h"
#include "windows/AptManager.h"
#include "windows/DataSetModel.h"
#include "windows/Monitor_2.h"
#include "windows/Rep_Airline2_RC3.h"
#include "windows/dlg_IManager.h"
#include "windows/ErrorBox.h"
#include "windows/win_splash.h"

// Global pointer to the window, set by the constructor and cleared by the destructor only when it
// still points at that window.
TMainForm* MainForm = nullptr;

namespace {

// The system's texts (tables, airport names, settings) are Windows-1252, as the board
// window shows them.
QString Q(const std::string& s)
{
    return FromText8(s);
}

std::string S(const QString& s)
{
    return ToText8(s);
}

// File paths and the platform's messages are in the local encoding.
QString QLocal(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}

std::string SLocal(const QString& s)
{
    return s.toLocal8Bit().toStdString();
}

// A 16×12 swatch of the colour with a black frame on its outermost pixels, used as the icon of
// each item in the colour lists.
QIcon ColorSwatch(uint32_t rgb)
{
    QPixmap pm(16, 12);
    pm.fill(QColor::fromRgb(rgb));
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 15, 11);
    return QIcon(pm);
}

// The program's icon: a small departures board.
QIcon ProgramIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x00, 0x66, 0xCC));
    p.setPen(QPen(Qt::black, 1));
    p.drawRoundedRect(1, 4, 30, 24, 3, 3);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0x00), 2));
    for (int y = 11; y <= 23; y += 6)
        p.drawLine(6, y, 26, y);
    return QIcon(pm);
}

// Returns the same pointer, so a widget can be created, named and stored in one expression.
template <class T>
T* Named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

TMainForm::TMainForm(MainState& state, TMainFormHooks hooks, QWidget* parent)
    : QMainWindow(parent), st_(state), hooks_(std::move(hooks))
{
    // The global is set before the layout is built, so code reached during construction can
    // already find the window.
    MainForm = this;
    setObjectName("MainForm");
    BuildLayout();
    BuildTray();
}

TMainForm::~TMainForm()
{
    // The board's grids are bound to the data module's datasets: they go first.
    if (MonitorForm2 && MonitorForm2->parent() == this)
        delete MonitorForm2;
    // The engine was built on references to the data module, so it is destroyed before the module.
    engine_.reset();
    dm_.reset();
    if (MainForm == this)
        MainForm = nullptr;
}

template <class Fn>
void TMainForm::Guard(Fn&& fn)
{
    // Exceptions from fn are caught and shown in the program's error box, so a failing handler
    // does not end the program.
    RunGuarded(this, std::forward<Fn>(fn));
}

void TMainForm::BuildLayout()
{
    // The layout (places, captions, hints, masks, starting states) is the form Main10.ui.
    ui_ = std::make_unique<Ui::TMainForm>();
    ui_->setupUi(this);
    Ui::TMainForm& u = *ui_;
    gbAirlineManager = u.gbAirlineManager;
    gbAirportManager = u.gbAirportManager;
    gbInfoTraffic = u.gbInfoTraffic;
    btnAirlineManager = u.btnAirlineManager;
    btnAirportManager = u.btnAirportManager;
    btnInfoTraffic = u.btnInfoTraffic;
    gbGeneralConfig = u.gbGeneralConfig;
    cb_ListAirports = u.cb_ListAirports;
    dbl_ListAirports = u.dbl_ListAirports;
    btnRTAirports = u.btnRTAirports;
    rgMonitorDisplay = u.rgMonitorDisplay;
    gbUserFlight = u.gbUserFlight;
    lblUDEP = u.lblUDEP;
    lblUARR = u.lblUARR;
    spTimeEdit = u.spTimeEdit;
    rgMonitorConf = u.rgMonitorConf;
    gbSimcnt = u.gbSimcnt;
    btnReconnect = u.btnReconnect;
    btnSplitter = u.btnSplitter;
    btnSplitterCollapse = u.btnSplitterCollapse;
    pgOptions = u.pgOptions;
    tsBehaviour = u.tsBehaviour;
    tsRealtime = u.tsRealtime;
    btnZKFontSize = u.btnZKFontSize;
    fcZKBackColor = u.fcZKBackColor;
    fcZKFrontColor = u.fcZKFrontColor;
    cbEnableAOT = u.cbEnableAOT;
    meBoardNational = u.meBoardNational;
    meBoardInter = u.meBoardInter;
    meLandTolerance = u.meLandTolerance;
    meRefreshTime = u.meRefreshTime;
    meMonitorTime = u.meMonitorTime;
    meCheckRT = u.meCheckRT;
    udNationalFlights = u.udNationalFlights;
    udInternationalFlights = u.udInternationalFlights;
    udLTol = u.udLTol;
    udRTScan = u.udRTScan;
    udMonitorSwap = u.udMonitorSwap;
    cbAllowRTAirport = u.cbAllowRTAirport;
    btnCheckRT = u.btnCheckRT;
    // Ranges of the up-downs: boarding minutes 0–60, landing tolerance 0–5, scan refresh 1–4,
    // board swap 2–6. FormCreate multiplies the refresh and swap texts by 60000, so a refresh of 2
    // gives a 120000 ms scan interval.
    udNationalFlights->Associate(meBoardNational, 0, 60);
    udInternationalFlights->Associate(meBoardInter, 0, 60);
    udLTol->Associate(meLandTolerance, 0, 5);
    udRTScan->Associate(meRefreshTime, 1, 4);
    udMonitorSwap->Associate(meMonitorTime, 2, 6);

    setWindowIcon(ProgramIcon());
    // Fixed single border: not resizable, no maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    btnAirlineManager->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnAirportManager->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    btnInfoTraffic->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    btnRTAirports->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnZKFontSize->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    // A scrolled list of a few rows: the style would otherwise drop the whole list across the screen.
    for (QComboBox* c : {fcZKBackColor, fcZKFrontColor, dbl_ListAirports})
        c->setStyleSheet("QComboBox { combobox-popup: 0; }");
    // Each colour item carries its RGB value as data; index -1 means that no colour is chosen,
    // which SelectedColorName turns into an empty name.
    for (QComboBox* c : {fcZKBackColor, fcZKFrontColor}) {
        for (const auto& cn : ColorNameList())
            c->addItem(ColorSwatch(cn.Rgb), cn.Name, QVariant::fromValue(uint(cn.Rgb)));
        c->setCurrentIndex(-1);
    }
    // Button ids 0, 1 and 2 are the values DisplayChoice returns; btnInfoTrafficClick starts the
    // swap timer only for id 2.
    rgMonitorDisplayItems = new QButtonGroup(this);
    rgMonitorDisplayItems->addButton(u.rgMonitorDisplay0, 0);
    rgMonitorDisplayItems->addButton(u.rgMonitorDisplay1, 1);
    rgMonitorDisplayItems->addButton(u.rgMonitorDisplay2, 2);
    QFont small = u.lblLocalTime->font();
    small.setPointSize(7);
    u.lblLocalTime->setFont(small);

    // Status bar: two panels.
    QStatusBar* bar = u.fcStatusBar1;
    bar->setFixedHeight(22);
    fcStatusBar1Panel0 = Named(new QLabel(bar), "FSUIPC Status");
    fcStatusBar1Panel0->setFixedWidth(170);
    fcStatusBar1Panel0->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fcStatusBar1Panel1 = Named(new QLabel(bar), "Main status");
    fcStatusBar1Panel1->setMinimumWidth(50);
    fcStatusBar1Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addWidget(fcStatusBar1Panel0);
    bar->addWidget(fcStatusBar1Panel1, 1);

    // Handlers; every one runs through the error-box guard.
    const auto on = [this](auto* sender, auto signal, void (TMainForm::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    };
    on(btnAirlineManager, &QPushButton::clicked, &TMainForm::btnAirlineManagerClick);
    on(btnAirportManager, &QPushButton::clicked, &TMainForm::btnAirportManagerClick);
    on(btnInfoTraffic, &QPushButton::clicked, &TMainForm::btnInfoTrafficClick);
    on(cb_ListAirports, &QComboBox::activated, &TMainForm::cb_ListAirportsSelect);
    // editTextChanged is also emitted for text set by code, as in SetLiveAirports; the focus check
    // limits the handler to typing by the user.
    connect(cb_ListAirports, &QComboBox::editTextChanged, this, [this] {
        if (cb_ListAirports->lineEdit() && cb_ListAirports->lineEdit()->hasFocus())
            Guard([this] { cb_ListAirportsChange(); });
    });
    on(dbl_ListAirports, &QComboBox::activated, &TMainForm::dbl_ListAirportsClick);
    on(btnRTAirports, &QToolButton::clicked, &TMainForm::btnRTAirportsClick);
    on(rgMonitorDisplayItems, &QButtonGroup::idClicked, &TMainForm::rgMonitorDisplayClick);
    on(gbUserFlight, &QGroupBox::clicked, &TMainForm::gbUserFlightCheckBoxClick);
    on(btnReconnect, &QPushButton::clicked, &TMainForm::btnReconnectClick);
    // Collapsing the options panel changes only the layout, so it is not wrapped in the guard.
    connect(btnSplitterCollapse, &QToolButton::clicked, this, [this] { SetOptionsCollapsed(!OptionsCollapsed()); });
    on(btnZKFontSize, &QPushButton::clicked, &TMainForm::btnZKFontSizeClick);
    on(fcZKBackColor, &QComboBox::activated, &TMainForm::fcZKBackColorChange);
    on(fcZKFrontColor, &QComboBox::activated, &TMainForm::fcZKBackColorChange);
    on(cbEnableAOT, &QCheckBox::clicked, &TMainForm::cbEnableAOTClick);
    on(cbAllowRTAirport, &QCheckBox::clicked, &TMainForm::cbAllowRTAirportClick);
    on(btnCheckRT, &QPushButton::clicked, &TMainForm::btnCheckRTClick);
    // The up-downs pass the new value, so they are connected directly rather than through on.
    connect(udRTScan, &TUpDown::changingEx, this, [this](int v) { Guard([this, v] { udRTScanChangingEx(v); }); });
    connect(udMonitorSwap, &TUpDown::changingEx, this,
            [this](int v) { Guard([this, v] { udMonitorSwapChangingEx(v); }); });

    // Timers: disabled; start-up sets the scan and swap intervals.
    abfTFSTime = Named(new QTimer(this), "abfTFSTime");
    abfTMonitorScan = Named(new QTimer(this), "abfTMonitorScan");
    abfTMonitorSwap = Named(new QTimer(this), "abfTMonitorSwap");
    // The clock timer keeps one minute; the scan and swap values are replaced in FormCreate from
    // the option edits.
    abfTFSTime->setInterval(60000);
    abfTMonitorScan->setInterval(60000);
    abfTMonitorSwap->setInterval(30000);
    on(abfTFSTime, &QTimer::timeout, &TMainForm::abfTFSTimeTimer);
    on(abfTMonitorScan, &QTimer::timeout, &TMainForm::abfTMonitorScanTimer);
    on(abfTMonitorSwap, &QTimer::timeout, &TMainForm::abfTMonitorSwapTimer);

    move(444, 154);
    // The height adds the status bar's fixed 22 pixels to the 257 of the panel area.
    setFixedSize(455, 257 + 22);
    btnInfoTraffic->setFocus();
}

void TMainForm::BuildTray()
{
    pmMain = Named(new QMenu(this), "pmMain");
    BuilderMode1 = pmMain->addAction("Console");
    BuilderMode1->setObjectName("BuilderMode1");
    pmMain->addSeparator();
    ExitTARV21 = pmMain->addAction("Exit TARV2 for fsx");
    ExitTARV21->setObjectName("ExitTARV21");
    pmMain->addSeparator();
    About1 = pmMain->addAction("About...");
    About1->setObjectName("About1");
    connect(BuilderMode1, &QAction::triggered, this, [this] { Guard([this] { BuilderMode1Click(); }); });
    connect(ExitTARV21, &QAction::triggered, this, [this] { Guard([this] { ExitTARV21Click(); }); });
    connect(About1, &QAction::triggered, this, [this] { Guard([this] { About1Click(); }); });

    abfTrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    abfTrayIcon1->setObjectName("abfTrayIcon1");
    abfTrayIcon1->setContextMenu(pmMain);
    connect(abfTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)  // the menu also opens on a left click
            pmMain->popup(QCursor::pos());
    });
    // The icon is shown only when a notification area exists; HideToTray checks the same condition
    // before hiding the window.
    if (TrayAvailable())
        abfTrayIcon1->show();
}

bool TMainForm::TrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TMainForm::OptionsCollapsed() const
{
    // Widths 6 and 277 are the only ones SetOptionsCollapsed sets, so 6 or less means collapsed.
    return btnSplitter->width() <= 6;
}

void TMainForm::SetOptionsCollapsed(bool collapsed)
{
    const int w = collapsed ? 6 : 277;
    // The splitter stays flush with the 455-pixel right edge: collapsed, it sits at x 449 with
    // width 6; expanded, at x 178 with width 277.
    btnSplitter->setGeometry(455 - w, 0, w, 257);
    pgOptions->setVisible(!collapsed);
    btnSplitterCollapse->setArrowType(collapsed ? Qt::LeftArrow : Qt::RightArrow);
    btnSplitter->raise();
}

std::string TMainForm::SelectedColorName(const QComboBox* combo)
{
    // No selection gives "", which ColorFromName callers turn into colour 0.
    return combo->currentIndex() < 0 ? std::string() : S(combo->currentText());
}

void TMainForm::SelectColorByName(QComboBox* combo, const std::string& name)
{
    auto i = ColorIndexFromName(name);
    // A name missing from the list clears the selection (index -1) rather than keeping the
    // previous colour.
    combo->setCurrentIndex(i ? int(*i) : -1);
}

// ---------------------------------------------------------------- settings

void TMainForm::ApplySettings(const TSettingsValues& v)
{
    meRefreshTime->setText(Q(v.RefreshTime));
    meMonitorTime->setText(Q(v.MonitorTime));
    // The up-downs are synced after their edits are set, so their positions match the loaded
    // texts.
    udRTScan->SyncFromEdit();
    udMonitorSwap->SyncFromEdit();
    st_.FSPath = v.FSPath;
    // setChecked does not emit clicked, so the click handler is called by hand, and only when the
    // state actually changes, to update the dependent controls.
    if (cbAllowRTAirport->isChecked() != v.AllowRTAirport) {
        cbAllowRTAirport->setChecked(v.AllowRTAirport);
        cbAllowRTAirportClick();
    }
    meBoardNational->setText(Q(v.BoardingNational));
    meBoardInter->setText(Q(v.BoardingInter));
    meLandTolerance->setText(Q(v.LandTolerance));
    udNationalFlights->SyncFromEdit();
    udInternationalFlights->SyncFromEdit();
    udLTol->SyncFromEdit();
    st_.BoardFontName = v.FontName;
    st_.BoardFontSize = v.FontSize;
    st_.BoardFontStyle = v.FontStyle;
    SelectColorByName(fcZKBackColor, v.BackColor);
    SelectColorByName(fcZKFrontColor, v.ForeColor);
    // A colour name that is not found becomes 0 in the shared state while its list shows no
    // selection.
    st_.BoardBackColor = ColorFromName(v.BackColor).value_or(0);
    st_.BoardFrontColor = ColorFromName(v.ForeColor).value_or(0);
    if (cbEnableAOT->isChecked() != v.EnableAOT) {
        cbEnableAOT->setChecked(v.EnableAOT);
        cbEnableAOTClick();
    }
    st_.ExtraDelay = v.ExtraDelay;
    st_.Debug = v.Debug;
    st_.ActiveGA = v.ActiveGA;
    st_.ActiveCargo = v.ActiveCargo;
}

TSettingsValues TMainForm::CurrentSettings() const
{
    // The reverse of ApplySettings: edit texts and check states come from the controls, and fonts
    // and flags from the shared state.
    TSettingsValues v;
    v.RefreshTime = S(meRefreshTime->text());
    v.MonitorTime = S(meMonitorTime->text());
    v.FSPath = st_.FSPath;
    v.AllowRTAirport = cbAllowRTAirport->isChecked();
    v.BoardingNational = S(meBoardNational->text());
    v.BoardingInter = S(meBoardInter->text());
    v.LandTolerance = S(meLandTolerance->text());
    v.FontName = st_.BoardFontName;
    v.FontSize = st_.BoardFontSize;
    v.FontStyle = st_.BoardFontStyle;
    v.BackColor = SelectedColorName(fcZKBackColor);
    v.ForeColor = SelectedColorName(fcZKFrontColor);
    v.EnableAOT = cbEnableAOT->isChecked();
    v.ExtraDelay = st_.ExtraDelay;
    v.Debug = st_.Debug;
    v.ActiveGA = st_.ActiveGA;
    v.ActiveCargo = st_.ActiveCargo;
    return v;
}

// ---------------------------------------------------------------- start-up

void TMainForm::SetSplashText(const QString& text)
{
    if (frm_splash)
        frm_splash->SetSimpleText(text);
}

namespace {
// Blocks the GUI thread; each splash text is set before the pause so the user can read it.
void Pause(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}
}  // namespace

void TMainForm::FormCreate()
{
    // 1-3: first values.
    st_.BoardFontStyle = 0;
    st_.AirportList.clear();
    // The exe's folder with a trailing separator, so file names append directly, as in AppPath +
    // "flag".
    st_.AppPath = WithTrailingSeparator(SLocal(QFileInfo(QLocal(hooks_.ExePath)).absolutePath()));
    st_.FlagPath = st_.AppPath + "flag";
    st_.AirportName = "AIRPORT";
    st_.AIObjectList.clear();
    st_.SimConnected = false;
    spTimeEdit->setTime(QTime(0, 0));

    // 4: the splash, freed however start-up ends.
    struct SplashGuard {
        // Runs on every exit from FormCreate, including exceptions, so the splash never outlives
        // start-up; deleting after the early-exit path has nulled it does nothing.
        ~SplashGuard()
        {
            delete frm_splash;
            frm_splash = nullptr;
        }
    } splashGuard;
    frm_splash = new Tfrm_splash(this);
    frm_splash->show();
    frm_splash->raise();
    frm_splash->repaint();
    const int pause = hooks_.SplashPauseMs;

    SetSplashText("Reading configuration...");
    Pause(pause);
    ApplySettings(ReadSettings(SettingsFilePath(hooks_.ExePath)));

    SetSplashText("Finding Flight Simulator path...");
    Pause(pause);
    FolderSearchSources sources;
    sources.ReadSetupPath = hooks_.ReadSetupPath ? hooks_.ReadSetupPath : ReadFsSetupPathFromRegistry;
    sources.PromptFolder = [this](const std::string& start) -> std::optional<std::string> {
        // Without a prompt hook the prompt yields no folder, so the search can end empty.
        if (!hooks_.PromptFolder)
            return std::nullopt;
        // The splash stays on top: it would cover the modal prompt.
        if (frm_splash)
            frm_splash->hide();
        auto picked = hooks_.PromptFolder(start);
        if (frm_splash)
            frm_splash->show();
        return picked;
    };
    auto folder = FindSimulatorFolder(st_.FSPath, sources);
    // With no simulator folder, start-up stops here: the Exit hook is asked to end the program,
    // and the link, data module and engine are never created.
    if (!folder) {
        delete frm_splash;
        frm_splash = nullptr;
        if (hooks_.Exit)
            hooks_.Exit(1);
        return;
    }
    st_.FSPath = *folder;

    // The edits hold minutes; text that does not parse gives 0 and so a zero interval.
    abfTMonitorScan->setInterval(meRefreshTime->text().toInt() * 60000);
    abfTMonitorSwap->setInterval(meMonitorTime->text().toInt() * 60000);

    SetSplashText("Creating SimConnect link...");
    Pause(pause);
    StartupOpenLink();

    SetSplashText("Creating DB link...");
    Pause(pause);
    // The engine is created here; every later step that calls engine_ (the clock tick,
    // StartupAskSimulator) needs it, and IndexTrafficFiles throws without the data module.
    StartupCreateDataModule();

    SetSplashText("Reading live airports and live traffic files...");
    SetSplashText("Building aircraft index...");
    Pause(pause);
    IndexTrafficFiles();

    // The user flight is reset before the first clock tick, so the tick starts with no user
    // flight.
    st_.UserFlightAvailable = false;
    st_.UserETASecs = 0;
    abfTFSTimeTimer();

    btnReconnect->setEnabled(false);
    btnRTAirports->setVisible(true);
    // Without a link only Reconnect stays usable and the live airport refresh is disabled.
    if (st_.SimConnected) {
        engine_->StartupAskSimulator();
    } else {
        btnReconnect->setEnabled(true);
        btnRTAirports->setEnabled(false);
    }
    gbUserFlight->setEnabled(st_.UserFlightAvailable);

    SetLiveAirports(st_.AirportList);
    // The board airport defaults to the first live airport; when live airports are off, the
    // airport-table choice replaces it and the refresh button is hidden.
    st_.AirportName = ParseAirportChoice(S(cb_ListAirports->currentText())).name;
    if (!cbAllowRTAirport->isChecked()) {
        dbl_ListAirports->setVisible(true);
        st_.AirportName = S(dbl_ListAirports->currentText());
        btnRTAirports->setVisible(false);
    }

    SetOptionsCollapsed(true);
    pgOptions->setCurrentWidget(tsBehaviour);
    rgMonitorConf->setEnabled(false);
    rgMonitorDisplay->setEnabled(false);
    st_.UserFlightEnabled = false;

    // The log file is opened only in debug mode; FormClose closes it under the same condition.
    if (st_.Debug)
        st_.hLogFile.Create("TARV2fsx.log");
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    // After a completed close, any further close event is accepted without running the close steps
    // again.
    if (shutDown_) {
        e->accept();
        return;
    }
    if (!FormClose()) {
        e->ignore();
        return;
    }
    e->accept();
    // The quit is queued, so it runs after this close event has been handled.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

bool TMainForm::FormClose()
{
    // The settings first: a failed write abandons the close with nothing else touched.
    if (!RunGuarded(this, [this] { WriteSettings(SettingsFilePath(hooks_.ExePath), CurrentSettings()); }))
        return false;
    // Changed tables are written while everything still runs: one that cannot be written
    // abandons the close too, so the user's edits are not lost with the program.
    if (!RunGuarded(this, [this] { SaveChangedTables(); }))
        return false;
    // Timers are stopped before the datasets close, so no tick touches closed data.
    for (QTimer* t : {abfTMonitorScan, abfTMonitorSwap, abfTFSTime})
        t->stop();
    // From here on the close goes ahead: a failure is shown, but its result is ignored.
    RunGuarded(this, [this] { ShutdownCloseAll(); });
    st_.AirportList.clear();
    st_.AIObjectList.clear();
    if (st_.Debug)
        st_.hLogFile.Close();
    shutDown_ = true;
    return true;
}

void TMainForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Only shows started by the program reload the tables and the airport list; spontaneous ones
    // come from the window system, for example a restore.
    if (!e->spontaneous())
        Guard([this] { FormShow(); });
}

void TMainForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // The hide is queued instead of being done inside the state-change event; on a restore the
    // same event arrives without isMinimized and nothing is hidden.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable())
        QTimer::singleShot(0, this, [this] { HideToTray(); });
}

void TMainForm::HideToTray()
{
    if (TrayAvailable()) {
        hide();
        // The minimised flag is cleared so a later show() brings the window back at normal size.
        setWindowState(windowState() & ~Qt::WindowMinimized);
    } else {
        showMinimized();  // without a notification area a hidden window could not come back
    }
}

void TMainForm::ActivateFromOtherInstance()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------- handlers

void TMainForm::cb_ListAirportsSelect()
{
    // The live choice text holds both the airport name and its ICAO code; the board label follows
    // the new name only if the board window exists.
    const TAirportChoice choice = ParseAirportChoice(S(cb_ListAirports->currentText()));
    st_.AirportName = choice.name;
    if (MonitorForm2)
        MonitorForm2->fcAirportLabel->setText(Q(st_.AirportName));
    st_.SelectedIcao = choice.icao;
}

void TMainForm::cb_ListAirportsChange()
{
    cb_ListAirportsSelect();
}

void TMainForm::dbl_ListAirportsClick()
{
    st_.AirportName = S(dbl_ListAirports->currentText());
    if (MonitorForm2)
        MonitorForm2->fcAirportLabel->setText(Q(st_.AirportName));
    // Item data is the ICAO code that FormShow stored with each description.
    st_.SelectedIcao = S(dbl_ListAirports->currentData().toString());
}

void TMainForm::cbAllowRTAirportClick()
{
    const bool live = cbAllowRTAirport->isChecked();
    // Exactly one airport choice is visible, and the live refresh button shows with the live
    // choice.
    dbl_ListAirports->setVisible(!live);
    cb_ListAirports->setVisible(live);
    btnRTAirports->setVisible(live);
}

void TMainForm::fcZKBackColorChange()
{
    // Both combos call this handler, so both colours are recomputed whichever one changed.
    st_.BoardBackColor = ColorFromName(SelectedColorName(fcZKBackColor)).value_or(0);
    st_.BoardFrontColor = ColorFromName(SelectedColorName(fcZKFrontColor)).value_or(0);
    if (!MonitorForm2)
        return;
    // With no selection the grid gets an invalid QColor instead of colour 0.
    const QColor fore = fcZKFrontColor->currentIndex() < 0 ? QColor() : QColor::fromRgb(st_.BoardFrontColor);
    const QColor back = fcZKBackColor->currentIndex() < 0 ? QColor() : QColor::fromRgb(st_.BoardBackColor);
    for (TBoardGrid* g : {MonitorForm2->dxDBGridArr, MonitorForm2->dxDBGridDep})
        g->SetBoardColors(fore, back);
}

void TMainForm::btnZKFontSizeClick()
{
    QFont f(Q(st_.BoardFontName));
    // A size of 0 or less keeps the dialog's default size; the style bits map to and from the
    // QFont flags.
    if (st_.BoardFontSize > 0)
        f.setPointSize(st_.BoardFontSize);
    f.setBold(st_.BoardFontStyle & fsBold);
    f.setItalic(st_.BoardFontStyle & fsItalic);
    f.setUnderline(st_.BoardFontStyle & fsUnderline);
    f.setStrikeOut(st_.BoardFontStyle & fsStrikeOut);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, f, this);
    // Cancelling the dialog leaves the stored font unchanged.
    if (!ok)
        return;
    st_.BoardFontName = S(chosen.family());
    st_.BoardFontSize = chosen.pointSize();
    st_.BoardFontStyle = TFontStyles((chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
                                     (chosen.underline() ? fsUnderline : 0) | (chosen.strikeOut() ? fsStrikeOut : 0));
    if (MonitorForm2)
        for (TBoardGrid* g : {MonitorForm2->dxDBGridArr, MonitorForm2->dxDBGridDep})
            g->SetBoardFont(Q(st_.BoardFontName), st_.BoardFontSize, st_.BoardFontStyle);
}

void TMainForm::ApplyAlwaysOnTop()
{
    // Without a board window there is nothing to set; btnInfoTrafficClick applies it again once
    // the board is open.
    if (!MonitorForm2)
        return;
    MonitorForm2->SetStayOnTop(cbEnableAOT->isChecked());
}

void TMainForm::cbEnableAOTClick()
{
    ApplyAlwaysOnTop();
}

void TMainForm::BuilderMode1Click()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::ExitTARV21Click()
{
    close();
}

void TMainForm::About1Click()
{
    if (AboutForm)
        AboutForm->exec();
}

void TMainForm::btnAirportManagerClick()
{
    // The editor pointer is read when the button is clicked; a null editor opens nothing.
    OpenEditorModal([] { return static_cast<QDialog*>(AManager); });
}

void TMainForm::btnAirlineManagerClick()
{
    OpenEditorModal([] { return static_cast<QDialog*>(IManager); });
}

void TMainForm::OpenEditorModal(const std::function<QDialog*()>& editor)
{
    // Scans and swaps are stopped while a table editor is open; Restore restarts only the timers
    // that were running, even when exec throws.
    const bool scan = abfTMonitorScan->isActive();
    const bool swap = abfTMonitorSwap->isActive();
    abfTMonitorScan->stop();
    abfTMonitorSwap->stop();
    struct Restore {
        TMainForm* f;
        bool scan, swap;
        ~Restore()
        {
            f->SetTimerEnabled(EngineTimer::abfTMonitorScan, scan);
            f->SetTimerEnabled(EngineTimer::abfTMonitorSwap, swap);
        }
    } restore{this, scan, swap};
    if (QDialog* d = editor())
        d->exec();
}

void TMainForm::btnInfoTrafficClick()
{
    // 1: the board airport from the choice that is shown.
    if (cbAllowRTAirport->isChecked()) {
        const TAirportChoice choice = ParseAirportChoice(S(cb_ListAirports->currentText()));
        st_.SelectedIcao = choice.icao;
        st_.AirportName = choice.name;
    } else {
        st_.SelectedIcao = S(dbl_ListAirports->currentData().toString());
        st_.AirportName = S(dbl_ListAirports->currentText());
    }
    // 2: the board window, created once.
    if (!MonitorForm2) {
        CreateBoardWindow();
        MonitorForm2->fcAirportLabel->setText(Q(st_.AirportName));
        MonitorForm2->dxDBGridDep->setVisible(true);
        MonitorForm2->dxDBGridArr->setVisible(false);
    }
    // 3: the airport picture.
    MonitorForm2->LoadAirportPicture(st_.FlagPath, st_.SelectedIcao);
    // 4-6.
    MonitorForm2->show();
    MonitorForm2->raise();
    MonitorForm2->repaint();
    rgMonitorDisplay->setEnabled(true);
    HideToTray();
    // 7: one clock update and one scan before returning.
    abfTFSTimeTimer();
    abfTMonitorScanTimer();
    // 8-10.
    ApplyAlwaysOnTop();
    abfTMonitorScan->start();
    abfTFSTime->start();
    // Only "Auto" (id 2) swaps the board on a timer; Departure or Arrival leaves the swap timer
    // stopped.
    SetTimerEnabled(EngineTimer::abfTMonitorSwap, rgMonitorDisplayItems->checkedId() > 1);
}

// ---------------------------------------------------------------- IBoardView

QTimer* TMainForm::TimerOf(EngineTimer t) const
{
    switch (t) {
    case EngineTimer::abfTFSTime: return abfTFSTime;
    case EngineTimer::abfTMonitorScan: return abfTMonitorScan;
    case EngineTimer::abfTMonitorSwap: return abfTMonitorSwap;
    }
    // A value outside the enum falls back to the clock timer, so callers never get null.
    return abfTFSTime;
}

void TMainForm::SetControlEnabled(MainControl control, bool enabled)
{
    QWidget* w = nullptr;
    switch (control) {
    case MainControl::btnInfoTraffic: w = btnInfoTraffic; break;
    case MainControl::btnRTAirports: w = btnRTAirports; break;
    case MainControl::dbl_ListAirports: w = dbl_ListAirports; break;
    case MainControl::cb_ListAirports: w = cb_ListAirports; break;
    case MainControl::btnReconnect: w = btnReconnect; break;
    case MainControl::gbUserFlight: w = gbUserFlight; break;
    case MainControl::rgMonitorDisplay: w = rgMonitorDisplay; break;
    }
    // An unknown control is ignored.
    if (w)
        w->setEnabled(enabled);
}

void TMainForm::SetStatusPanel(int panel, const std::string& text)
{
    (panel == 0 ? fcStatusBar1Panel0 : fcStatusBar1Panel1)->setText(Q(text));
}

void TMainForm::SetLiveAirports(const std::vector<std::string>& items)
{
    // The signals are blocked, so refilling the list does not run the choice's handlers or change
    // the board airport.
    const QSignalBlocker block(cb_ListAirports);
    cb_ListAirports->clear();
    for (const auto& s : items)
        cb_ListAirports->addItem(Q(s));
    if (!items.empty())
        cb_ListAirports->setCurrentIndex(0);
    else
        cb_ListAirports->setEditText(QString());
}

int TMainForm::DisplayChoice() const
{
    return rgMonitorDisplayItems->checkedId();
}

std::string TMainForm::UserDepartureTime() const
{
    return S(spTimeEdit->time().toString("hh:mm"));
}

void TMainForm::SetUserFlightAirports(const std::string& dep, const std::string& arr)
{
    lblUDEP->setText(Q(dep));
    lblUARR->setText(Q(arr));
}

void TMainForm::SetResponseTimeText(const std::string& text)
{
    bool ok = false;
    // The text is parsed in the current locale; a non-negative number is shown with three decimals
    // (0.5 becomes "0.500" with a dot separator), anything else is shown as it is.
    const double secs = QLocale().toDouble(QLocal(text), &ok);
    meCheckRT->setText(ok && secs >= 0 ? QLocale().toString(secs, 'f', 3) : QLocal(text));
}

void TMainForm::SetTimerEnabled(EngineTimer timer, bool enabled)
{
    QTimer* t = TimerOf(timer);
    // QTimer::start on a running timer restarts its countdown, so an active timer is left alone.
    if (enabled && !t->isActive())
        t->start();
    else if (!enabled)
        t->stop();
}

bool TMainForm::TimerEnabled(EngineTimer timer) const
{
    return TimerOf(timer)->isActive();
}

void TMainForm::SetTimerInterval(EngineTimer timer, int milliseconds)
{
    TimerOf(timer)->setInterval(milliseconds);
}

bool TMainForm::BoardExists() const
{
    return MonitorForm2 != nullptr;
}

void TMainForm::SetBoardStatus(const std::string& text, bool repaintNow)
{
    if (!MonitorForm2)
        return;
    MonitorForm2->fclMonitorStatus->setText(Q(text));
    if (repaintNow)
        MonitorForm2->fclMonitorStatus->repaint();
}

void TMainForm::SetBoardClock(const std::string& text)
{
    if (MonitorForm2)
        MonitorForm2->stmOrario->setText(Q(text));
}

void TMainForm::RepaintBoardClock()
{
    if (MonitorForm2)
        MonitorForm2->stmOrario->repaint();
}

void TMainForm::ShowBoard(bool departures)
{
    if (MonitorForm2)
        MonitorForm2->ShowBoard(departures);
}

void TMainForm::RefreshGrids()
{
    if (MonitorForm2)
        MonitorForm2->RefreshGrids();
}

void TMainForm::RepaintBoard()
{
    if (MonitorForm2)
        MonitorForm2->repaint();
}

void TMainForm::ShowError(const std::string& message)
{
    ShowErrorBox(this, QLocal(message));
}

std::string TMainForm::LandToleranceText() const
{
    return S(meLandTolerance->text());
}

std::string TMainForm::BoardNationalText() const
{
    return S(meBoardNational->text());
}

std::string TMainForm::BoardInterText() const
{
    return S(meBoardInter->text());
}

// ---------------------------------------------------------------- start-up steps

void TMainForm::StartupOpenLink()
{
    // The status starts at 1, so the link counts as open only when OpenSimLink sets it to 0.
    int32_t status = 1;
    const std::string version = OpenSimLink(st_, &st_.hSimConnect, status);
    if (status == 0) {
        st_.SimConnected = true;
        SetStatusPanel(0, version);
    } else {
        SetStatusPanel(0, "Error connecting to FSX");
        btnInfoTraffic->setEnabled(false);
    }
}

void TMainForm::StartupCreateDataModule()
{
    dm_ = std::make_unique<TDMTarv2>(st_);
    // The global must point at this module before DataModuleCreate, which creates the in-memory
    // datasets on the global module.
    DMTarv2 = dm_.get();
    engine_ = std::make_unique<TBoardEngine>(st_, *dm_, *this, *this);
    // The data module shows its own failure; start-up then stops at the aircraft index.
    RunGuarded(this, [this] { dm_->DataModuleCreate(); });
}

void TMainForm::IndexTrafficFiles()
{
    st_.TrafficPath = TrafficPathOf(st_.FSPath);
    // Without the data module there is no index to fill, so start-up stops here with a database
    // error.
    if (!dm_)
        throw EDatabaseError("cdsDataAC: Missing data provider or data packet");
    ::IndexTrafficFiles(st_.TrafficPath, dm_->cdsDataAC);
}

void TMainForm::FormShow()
{
    if (dm_)
        dm_->ReloadTables();
    // The airport lookup lists the airport table: description shown, ICAO code as key.
    const QString key = dbl_ListAirports->currentData().toString();
    // Signals are blocked so rebuilding the list does not run dbl_ListAirportsClick.
    const QSignalBlocker block(dbl_ListAirports);
    dbl_ListAirports->clear();
    if (dm_ && dm_->cdsAirport.Active()) {
        TClientDataSet& t = dm_->cdsAirport;
        const int icao = t.FieldIndex("ICAO_CODE");
        const int desc = t.FieldIndex("DESCRIPTION");
        for (int r = 0; r < t.ViewRowCount(); ++r)
            dbl_ListAirports->addItem(Q(t.ValueAt(r, desc)), Q(t.ValueAt(r, icao)));
    }
    dbl_ListAirports->setCurrentIndex(key.isEmpty() ? -1 : dbl_ListAirports->findData(key));
    cbAllowRTAirportClick();
}

void TMainForm::SaveChangedTables()
{
    if (!dm_)
        return;
    // Only open tables changed since loading that have a file are written; the in-memory board
    // datasets never are.
    for (TClientDataSet* t : {&dm_->cdsIcao, &dm_->cdsAirport})
        if (t->Active() && t->ChangedSinceLoad() && !t->FileName().empty())
            t->SaveToFile();
}

void TMainForm::ShutdownCloseAll()
{
    // Past this point the close goes on: a failure is reported after the rest is done.
    std::exception_ptr failure;
    try {
        if (dm_)
            dm_->CloseDataSets();
    } catch (...) {
        failure = std::current_exception();
    }
    // The link and the board window are released even when closing the datasets failed.
    if (st_.hSimConnect) {
        SimConnect_Close(st_.hSimConnect);
        st_.hSimConnect = nullptr;
    }
    if (MonitorForm2) {
        delete MonitorForm2;
        MonitorForm2 = nullptr;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TMainForm::CreateBoardWindow()
{
    if (!dm_)
        throw EDatabaseError("Missing data module");
    // The board's grids bind to the module's datasets, so the board must go before the module, as
    // the destructor and ShutdownCloseAll ensure.
    MonitorForm2 = new TMonitorForm2(st_, &dm_->cdsDataDep, &dm_->cdsDataArr, &dm_->cdsIcao, ReportFormAL, this);
}

// ---------------------------------------------------------------- engine handlers
// The work of these lives in the board engine; before the data module exists there is
// nothing for them to do.

void TMainForm::btnRTAirportsClick()
{
    if (engine_)
        engine_->btnRTAirportsClick();
}

void TMainForm::udRTScanChangingEx(int newValue)
{
    if (engine_)
        engine_->udRTScanChangingEx(newValue);
}

void TMainForm::udMonitorSwapChangingEx(int newValue)
{
    if (engine_)
        engine_->udMonitorSwapChangingEx(newValue);
}

void TMainForm::abfTFSTimeTimer()
{
    if (engine_)
        engine_->abfTFSTimeTimer();
}

void TMainForm::abfTMonitorScanTimer()
{
    if (engine_)
        engine_->abfTMonitorScanTimer();
    // ScanCount counts every scan tick, including ticks before the engine exists.
    ++ScanCount;
}

void TMainForm::abfTMonitorSwapTimer()
{
    if (engine_)
        engine_->abfTMonitorSwapTimer();
}

void TMainForm::btnReconnectClick()
{
    if (engine_)
        engine_->btnReconnectClick();
}

void TMainForm::rgMonitorDisplayClick()
{
    if (engine_)
        engine_->rgMonitorDisplayClick();
}

void TMainForm::btnCheckRTClick()
{
    if (engine_)
        engine_->btnCheckRTClick();
}

void TMainForm::gbUserFlightCheckBoxClick()
{
    if (engine_)
        engine_->gbUserFlightCheckBoxClick(gbUserFlight->isChecked());
}
