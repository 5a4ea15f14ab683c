/*
 * Builds the program's command window from its designed layout and routes each control's signal
 * through the error-box guard to a handler. The window is also the view that life_ and the board
 * engine drive: they enable controls, fill the live airport list, write the status panels and
 * start, stop and time the clock, scan and swap timers. Most engine handlers forward only once
 * life_ has an engine, so before the data module exists they do nothing. The airport lookup shows
 * the airport table through TLookupListModel and keeps the chosen row's id and key apart, so the
 * choice survives edits and reloads. Minimising hides the window to the notification area, but
 * waits while another modal window is open.
 */
#include "app/MainWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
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
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "app/ProgramForms.h"
#include "app/RemoteNames.h"
#include "app/UpDown.h"
#include "ui_MainWindow.h"
#include "engine/Startup.h"
#include "platform/ColorNames.h"
#include "windows/AboutBox.h"
#include "windows/AirportEditor.h"
#include "windows/DataSetModel.h"
#include "windows/LookupListModel.h"
#include "windows/BoardWindow.h"
#include "windows/BoardReport.h"
#include "windows/AirlineEditor.h"
#include "windows/ErrorBox.h"
#include "windows/SplashWindow.h"

namespace {

// The system's texts (tables, airport names, settings) are Windows-1252, as the board
// window shows them.
QString Q(const std::string& s) { return FromText8(s); }

std::string S(const QString& s) { return ToText8(s); }

// File paths and the platform's messages are in the local encoding.
QString QLocal(const std::string& s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); }

// The black outline keeps pale colours visible against the list. With a 1-pixel pen, drawRect(0,
// 0, 15, 11) reaches pixel 15 and pixel 11, the last column and row of the 16x12 pixmap.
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
    // y takes 11, 17 and 23: three yellow rows across the blue board, which spans y = 4 to 28.
    for (int y = 11; y <= 23; y += 6) p.drawLine(6, y, 26, y);
    return QIcon(pm);
}

// Names the object and hands it back, so a widget can be created and named in one expression, as
// the status panels and timers are below.
template <class T>
T* Named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

// life_ is built from hooks_ rather than from the moved-from parameter, so its fields are filled
// only because hooks_ is declared ahead of life_.
TMainWindow::TMainWindow(MainState& state, TMainWindowHooks hooks, QWidget* parent)
    : QMainWindow(parent), st_(state), hooks_(std::move(hooks)),
      life_(state, *this, *this, TLifecycleSetup{hooks_.ExePath, hooks_.ReadSetupPath, hooks_.SplashPauseMs})
{
    setObjectName("MainWindow");
    BuildLayout();
    // BuildTray comes after BuildLayout because the tray icon takes windowIcon(), which
    // BuildLayout sets to the drawn program icon.
    BuildTray();
}

TMainWindow::~TMainWindow()
{
    // The board's grids are bound to the data module's datasets: they go first.
    delete board_;
    forms_.reset();                             // the report and the editors work on the data module's tables
    lookupModel_->SetDataSet(nullptr, {}, {});  // the lookup lets go of the table before it goes
    // life_ releases what it holds only after the board, the forms and the lookup above have let
    // go of the data module's tables.
    life_.Release();
}

template <class Fn>
void TMainWindow::Guard(Fn&& fn)
{
    // Each handler reaches RunGuarded with this window. An exception thrown inside a handler
    // therefore ends in the error box instead of leaving the Qt slot.
    RunGuarded(this, std::forward<Fn>(fn));
}

void TMainWindow::BuildLayout()
{
    // The layout (places, captions, hints, masks, starting states) is the form MainWindow.ui.
    ui_ = std::make_unique<Ui::TMainWindow>();
    // setupUi creates the widgets as children of this window, which owns them through Qt
    // parenting. ui_ only holds the pointers that are copied into the members below.
    ui_->setupUi(this);
    Ui::TMainWindow& u = *ui_;
    gbAirlineManager = u.gbAirlineManager;
    gbAirportManager = u.gbAirportManager;
    gbMonitorLive = u.gbMonitorLive;
    btnAirlineManager = u.btnAirlineManager;
    btnAirportManager = u.btnAirportManager;
    btnMonitorLive = u.btnMonitorLive;
    gbGeneralConfig = u.gbGeneralConfig;
    cbLiveAirports = u.cbLiveAirports;
    cbAirportLookup = u.cbAirportLookup;
    btnRefreshLiveAirports = u.btnRefreshLiveAirports;
    rgDisplay = u.rgDisplay;
    gbUserFlight = u.gbUserFlight;
    lblUserDep = u.lblUserDep;
    lblUserArr = u.lblUserArr;
    teUserETD = u.teUserETD;
    rgMonitorConfig = u.rgMonitorConfig;
    gbSimulator = u.gbSimulator;
    btnConnect = u.btnConnect;
    optionsBar = u.optionsBar;
    btnOptionsCollapse = u.btnOptionsCollapse;
    tabOptions = u.tabOptions;
    tabBehaviour = u.tabBehaviour;
    tabLive = u.tabLive;
    btnBoardFont = u.btnBoardFont;
    cbBoardBackColor = u.cbBoardBackColor;
    cbBoardFrontColor = u.cbBoardFrontColor;
    cbAlwaysOnTop = u.cbAlwaysOnTop;
    meBoardingNational = u.meBoardingNational;
    meBoardingInter = u.meBoardingInter;
    meLandTolerance = u.meLandTolerance;
    meScanInterval = u.meScanInterval;
    meSwapInterval = u.meSwapInterval;
    meResponseTime = u.meResponseTime;
    udBoardingNational = u.udBoardingNational;
    udBoardingInter = u.udBoardingInter;
    udLandTolerance = u.udLandTolerance;
    udScanInterval = u.udScanInterval;
    udSwapInterval = u.udSwapInterval;
    cbAllowLiveAirports = u.cbAllowLiveAirports;
    btnCheckResponse = u.btnCheckResponse;
    // The layout gives the same names; set here, a rename in the layout cannot change them.
    for (auto [w, name] : {std::pair<QWidget*, const char*>{btnMonitorLive, RemoteName::kMonitorLive},
                           {btnConnect, RemoteName::kConnect},
                           {btnCheckResponse, RemoteName::kCheckResponse},
                           {btnAirlineManager, RemoteName::kAirlineManager},
                           {btnAirportManager, RemoteName::kAirportManager},
                           {btnRefreshLiveAirports, RemoteName::kRefreshLiveAirports},
                           {gbUserFlight, RemoteName::kUserFlight},
                           {teUserETD, RemoteName::kUserDepartureTime},
                           {meScanInterval, RemoteName::kScanInterval},
                           {cbAlwaysOnTop, RemoteName::kAlwaysOnTop}})
        w->setObjectName(QString::fromLatin1(name));
    // Ranges, in the edits' own units: boarding times 0 to 60, landing tolerance 0 to 5, scan
    // interval 1 to 4, swap interval 2 to 6.
    udBoardingNational->Associate(meBoardingNational, 0, 60);
    udBoardingInter->Associate(meBoardingInter, 0, 60);
    udLandTolerance->Associate(meLandTolerance, 0, 5);
    udScanInterval->Associate(meScanInterval, 1, 4);
    udSwapInterval->Associate(meSwapInterval, 2, 6);

    setWindowIcon(ProgramIcon());
    // Fixed single border: not resizable, no maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    btnAirlineManager->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnAirportManager->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    btnMonitorLive->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    btnRefreshLiveAirports->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnBoardFont->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    // A scrolled list of a few rows: the style would otherwise drop the whole list across the screen.
    for (QComboBox* c : {cbBoardBackColor, cbBoardFrontColor, cbAirportLookup})
        c->setStyleSheet("QComboBox { combobox-popup: 0; }");
    // Both colour lists hold the same named colours, and each item carries its RGB value as data.
    // Index -1 leaves no colour selected until ApplySettings picks one by name; until then
    // SelectedColorName gives an empty name.
    for (QComboBox* c : {cbBoardBackColor, cbBoardFrontColor}) {
        for (const auto& cn : ColorNameList())
            c->addItem(ColorSwatch(cn.Rgb), cn.Name, QVariant::fromValue(uint(cn.Rgb)));
        c->setCurrentIndex(-1);
    }
    // The ids 0, 1 and 2 are what DisplayChoice reports through checkedId. When no button is
    // checked it reports -1.
    rgDisplayItems = new QButtonGroup(this);
    rgDisplayItems->addButton(u.rgDisplay0, 0);
    rgDisplayItems->addButton(u.rgDisplay1, 1);
    rgDisplayItems->addButton(u.rgDisplay2, 2);
    QFont small = u.lblLocalTime->font();
    small.setPointSize(7);
    u.lblLocalTime->setFont(small);

    // Status bar: two panels.
    QStatusBar* bar = u.mainStatusBar;
    // The 22 pixels of the status bar are added to the 257-pixel layout height in setFixedSize
    // below.
    bar->setFixedHeight(22);
    statusSimPanel = Named(new QLabel(bar), "FSUIPC Status");
    statusSimPanel->setFixedWidth(170);
    statusSimPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusMainPanel = Named(new QLabel(bar), "Main status");
    statusMainPanel->setMinimumWidth(50);
    statusMainPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The first panel keeps its fixed 170 pixels. The stretch factor 1 gives the main panel the
    // rest of the bar.
    bar->addWidget(statusSimPanel);
    bar->addWidget(statusMainPanel, 1);

    // Handlers; every one runs through the error-box guard.
    const auto on = [this](auto* sender, auto signal, void (TMainWindow::*handler)()) {
        // Copies the member-function pointer into the slot and drops any signal arguments, since
        // the lambda takes none. One helper therefore serves clicked, activated, idClicked and
        // timeout alike.
        connect(sender, signal, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    };
    on(btnAirlineManager, &QPushButton::clicked, &TMainWindow::btnAirlineManagerClick);
    on(btnAirportManager, &QPushButton::clicked, &TMainWindow::btnAirportManagerClick);
    on(btnMonitorLive, &QPushButton::clicked, &TMainWindow::btnMonitorLiveClick);
    on(cbLiveAirports, &QComboBox::activated, &TMainWindow::cbLiveAirportsSelect);
    connect(cbLiveAirports, &QComboBox::editTextChanged, this, [this] {
        // editTextChanged also fires when the program clears or refills the list. Only typing in
        // the focused edit should re-read the airport, so other changes are ignored.
        if (cbLiveAirports->lineEdit() && cbLiveAirports->lineEdit()->hasFocus())
            Guard([this] { cbLiveAirportsChange(); });
    });
    on(cbAirportLookup, &QComboBox::activated, &TMainWindow::cbAirportLookupClick);
    // The lookup shows the airport table through a model over it; which row is chosen is
    // kept apart, as the row's identity, so the choice can follow the row.
    lookupModel_ = new TLookupListModel(this);
    cbAirportLookup->setModel(lookupModel_);
    // During a model reset the combo moves its current index on its own. This flag keeps those
    // moves from overwriting the remembered row and key until AirportLookupItemsChanged restores
    // the choice and clears it.
    connect(lookupModel_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { lookupRelayout_ = true; });
    connect(lookupModel_, &TLookupListModel::itemsChanged, this,
            [this] { Guard([this] { AirportLookupItemsChanged(); }); });
    connect(cbAirportLookup, &QComboBox::currentIndexChanged, this, [this](int item) {
        if (lookupRelayout_) return;
        // The row id and the key (the item's Qt::UserRole data) are both kept. If the row id is
        // not found, the key can still find the airport again; an index of -1 clears the key.
        chosenAirportRow_ = lookupModel_->RowIdOf(item);
        chosenAirportKey_ = item < 0 ? std::string() : S(lookupModel_->index(item).data(Qt::UserRole).toString());
    });
    on(btnRefreshLiveAirports, &QToolButton::clicked, &TMainWindow::btnRefreshLiveAirportsClick);
    on(rgDisplayItems, &QButtonGroup::idClicked, &TMainWindow::rgDisplayClick);
    on(gbUserFlight, &QGroupBox::clicked, &TMainWindow::gbUserFlightClick);
    on(btnConnect, &QPushButton::clicked, &TMainWindow::btnConnectClick);
    connect(btnOptionsCollapse, &QToolButton::clicked, this, [this] { SetOptionsCollapsed(!OptionsCollapsed()); });
    on(btnBoardFont, &QPushButton::clicked, &TMainWindow::btnBoardFontClick);
    // Both colour lists share one handler, which reads both lists each time, so a change to either
    // colour reapplies the pair.
    on(cbBoardBackColor, &QComboBox::activated, &TMainWindow::cbBoardBackColorChange);
    on(cbBoardFrontColor, &QComboBox::activated, &TMainWindow::cbBoardBackColorChange);
    on(cbAlwaysOnTop, &QCheckBox::clicked, &TMainWindow::cbAlwaysOnTopClick);
    on(cbAllowLiveAirports, &QCheckBox::clicked, &TMainWindow::cbAllowLiveAirportsClick);
    on(btnCheckResponse, &QPushButton::clicked, &TMainWindow::btnCheckResponseClick);
    // These signals carry the proposed value, so they are connected directly rather than through
    // on, and still run under Guard.
    connect(udScanInterval, &TUpDown::changing, this, [this](int v) { Guard([this, v] { ScanIntervalChanging(v); }); });
    connect(udSwapInterval, &TUpDown::changing, this, [this](int v) { Guard([this, v] { SwapIntervalChanging(v); }); });

    // Timers: disabled; start-up sets the scan and swap intervals.
    ClockTimer = Named(new QTimer(this), "ClockTimer");
    ScanTimer = Named(new QTimer(this), "ScanTimer");
    SwapTimer = Named(new QTimer(this), "SwapTimer");
    // The clock ticks each minute. The scan and swap values are only starting values.
    ClockTimer->setInterval(60000);
    ScanTimer->setInterval(60000);
    SwapTimer->setInterval(30000);
    on(ClockTimer, &QTimer::timeout, &TMainWindow::ClockTimerTick);
    on(ScanTimer, &QTimer::timeout, &TMainWindow::ScanTimerTick);
    on(SwapTimer, &QTimer::timeout, &TMainWindow::SwapTimerTick);

    // Fixed size: 455 wide, and 257 + 22 = 279 high for the layout plus the status bar.
    // SetOptionsCollapsed positions its panel against these same 455 and 257.
    move(444, 154);
    setFixedSize(455, 257 + 22);
    btnMonitorLive->setFocus();
}

void TMainWindow::BuildTray()
{
    trayMenu = Named(new QMenu(this), "trayMenu");
    actConsole = trayMenu->addAction("Console");
    actConsole->setObjectName(RemoteName::kConsole);
    trayMenu->addSeparator();
    actExit = trayMenu->addAction("Exit TARV2 for fsx");
    actExit->setObjectName(RemoteName::kExit);
    trayMenu->addSeparator();
    actAbout = trayMenu->addAction("About...");
    actAbout->setObjectName(RemoteName::kAbout);
    connect(actConsole, &QAction::triggered, this, [this] { Guard([this] { ConsoleClick(); }); });
    connect(actExit, &QAction::triggered, this, [this] { Guard([this] { ExitClick(); }); });
    connect(actAbout, &QAction::triggered, this, [this] { Guard([this] { AboutClick(); }); });

    trayIcon = new QSystemTrayIcon(windowIcon(), this);
    trayIcon->setObjectName("trayIcon");
    trayIcon->setContextMenu(trayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)  // the menu also opens on a left click
            trayMenu->popup(QCursor::pos());
    });
    // The icon is shown only where a notification area exists. Without one, HideToTray minimises
    // the window instead of hiding it.
    if (TrayAvailable()) trayIcon->show();
}

bool TMainWindow::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// The panel counts as collapsed at 6 pixels or less, the width SetOptionsCollapsed gives it when
// closed.
bool TMainWindow::OptionsCollapsed() const { return optionsBar->width() <= 6; }

void TMainWindow::SetOptionsCollapsed(bool collapsed)
{
    const int w = collapsed ? 6 : 277;
    // Anchored to the window's right edge. Open, the 277-pixel panel starts at x = 455 - 277 =
    // 178; collapsed, the 6-pixel bar starts at x = 449.
    optionsBar->setGeometry(455 - w, 0, w, 257);
    tabOptions->setVisible(!collapsed);
    btnOptionsCollapse->setArrowType(collapsed ? Qt::LeftArrow : Qt::RightArrow);
    // Raised so that the opened panel lies over the controls it covers rather than under them.
    optionsBar->raise();
}

std::string TMainWindow::SelectedColorName(const QComboBox* combo)
{
    return combo->currentIndex() < 0 ? std::string() : S(combo->currentText());
}

void TMainWindow::SelectColorByName(QComboBox* combo, const std::string& name)
{
    auto i = ColorIndexFromName(name);
    // A name that ColorIndexFromName does not know gives index -1, so nothing is selected.
    combo->setCurrentIndex(i ? int(*i) : -1);
}

// ---------------------------------------------------------------- settings

void TMainWindow::ApplySettings(const TSettingsValues& v)
{
    // The state takes the values first; the controls below only show them.
    ApplySettingsToState(st_, v);
    meScanInterval->setText(Q(v.RefreshTime));
    meSwapInterval->setText(Q(v.MonitorTime));
    // The up-downs re-read their edits after setText, so the next arrow press steps from the new
    // number.
    udScanInterval->SyncFromEdit();
    udSwapInterval->SyncFromEdit();
    // setChecked does not emit clicked, so the handler is called by hand, and only when the box
    // really changes. That call keeps the table lookup and the live list in step with the box.
    if (cbAllowLiveAirports->isChecked() != v.AllowRTAirport) {
        cbAllowLiveAirports->setChecked(v.AllowRTAirport);
        cbAllowLiveAirportsClick();
    }
    meBoardingNational->setText(Q(v.BoardingNational));
    meBoardingInter->setText(Q(v.BoardingInter));
    meLandTolerance->setText(Q(v.LandTolerance));
    udBoardingNational->SyncFromEdit();
    udBoardingInter->SyncFromEdit();
    udLandTolerance->SyncFromEdit();
    SelectColorByName(cbBoardBackColor, v.BackColor);
    SelectColorByName(cbBoardFrontColor, v.ForeColor);
    if (cbAlwaysOnTop->isChecked() != v.EnableAOT) {
        cbAlwaysOnTop->setChecked(v.EnableAOT);
        cbAlwaysOnTopClick();
    }
}

TSettingsValues TMainWindow::CurrentSettings() const
{
    // Mixes what the controls show with values held only in the state (folder, font, delay,
    // flags), so a round trip through ApplySettings keeps both kinds.
    TSettingsValues v;
    v.RefreshTime = S(meScanInterval->text());
    v.MonitorTime = S(meSwapInterval->text());
    v.FSPath = st_.FSPath;
    v.AllowRTAirport = cbAllowLiveAirports->isChecked();
    v.BoardingNational = S(meBoardingNational->text());
    v.BoardingInter = S(meBoardingInter->text());
    v.LandTolerance = S(meLandTolerance->text());
    v.FontName = st_.BoardFontName;
    v.FontSize = st_.BoardFontSize;
    v.FontStyle = st_.BoardFontStyle;
    v.BackColor = SelectedColorName(cbBoardBackColor);
    v.ForeColor = SelectedColorName(cbBoardFrontColor);
    v.EnableAOT = cbAlwaysOnTop->isChecked();
    v.ExtraDelay = st_.ExtraDelay;
    v.Debug = st_.Debug;
    v.ActiveGA = st_.ActiveGA;
    v.ActiveCargo = st_.ActiveCargo;
    return v;
}

// ---------------------------------------------------------------- start-up

void TMainWindow::Start() { life_.Run(); }

void TMainWindow::FormCreate() { life_.StartUnderSplash(); }

void TMainWindow::ShowMainWindow() { show(); }

// Any earlier splash is deleted first, so only one exists. The repaint draws it at once, before
// start-up work holds the event loop.
void TMainWindow::ShowSplash()
{
    delete splash_;
    splash_ = new TSplashWindow(this);
    splash_->show();
    splash_->raise();
    splash_->repaint();
}

void TMainWindow::SetSplashText(const std::string& text)
{
    if (splash_) splash_->SetSimpleText(Q(text));
}

void TMainWindow::CloseSplash() { delete splash_; }

std::optional<std::string> TMainWindow::PromptFolder(const std::string& start)
{
    // Without a prompt hook the search counts as cancelled.
    if (!hooks_.PromptFolder) return std::nullopt;
    // The splash stays on top: it would cover the modal prompt.
    if (splash_) splash_->hide();
    auto picked = hooks_.PromptFolder(start);
    if (splash_) splash_->show();
    return picked;
}

void TMainWindow::Exit(int code)
{
    // Without an exit hook the call does nothing and the process goes on.
    if (hooks_.Exit) hooks_.Exit(code);
}

void TMainWindow::ResetUserDepartureTime() { teUserETD->setTime(QTime(0, 0)); }

// Items that WidgetOf does not map give no widget, and the call does nothing.
void TMainWindow::SetShown(ViewItem item, bool visible)
{
    if (QWidget* w = WidgetOf(item)) w->setVisible(visible);
}

bool TMainWindow::LiveAirportsAllowed() const { return cbAllowLiveAirports->isChecked(); }

std::string TMainWindow::LiveAirportChoiceText() const { return S(cbLiveAirports->currentText()); }

std::string TMainWindow::TableAirportChoiceText() const { return S(cbAirportLookup->currentText()); }

// Start-up state: options panel collapsed on its Behaviour tab, and the monitor configuration and
// display choice groups disabled.
void TMainWindow::SettleStartupLayout()
{
    SetOptionsCollapsed(true);
    tabOptions->setCurrentWidget(tabBehaviour);
    rgMonitorConfig->setEnabled(false);
    rgDisplay->setEnabled(false);
}

void TMainWindow::CloseBoardWindow() { delete board_; }

TBoardWindow* TMainWindow::Board() const { return board_; }

TSplashWindow* TMainWindow::Splash() const { return splash_; }

// The forms work on the data module's tables, which is why the destructor resets forms_ before
// life_ releases it.
void TMainWindow::CreateForms(TDataModule* dm) { forms_ = std::make_unique<TProgramForms>(st_, dm, this); }

void TMainWindow::ShowException(std::exception_ptr error)
{
    try {
        // Rethrown so that ShowCurrentException can read the error from inside a catch block.
        std::rethrow_exception(error);
    } catch (...) {
        ShowCurrentException(this);
    }
}

bool TMainWindow::AskCloseWithoutSaving(std::exception_ptr error)
{
    // True means the user chose to close anyway, giving up the save that failed.
    return AskErrorBox(this, ErrorBoxText(error), "Close anyway, without saving?");
}

void TMainWindow::closeEvent(QCloseEvent* e)
{
    // Once shut-down has run, further close events pass straight through without asking again.
    if (life_.ShutDown()) {
        e->accept();
        return;
    }
    // FormClose returns false when the close is abandoned; the window then stays open.
    if (!FormClose()) {
        e->ignore();
        return;
    }
    e->accept();
    // quit is queued for the next pass of the event loop, so this close event finishes first.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

bool TMainWindow::FormClose()
{
    // A close that does not come from an editor (a termination signal, the tray's exit)
    // keeps what is being typed in an open editor, as the editor's Close would.
    if (forms_)
        for (TTableEditor* editor :
             {static_cast<TTableEditor*>(forms_->AirportEditor()), static_cast<TTableEditor*>(forms_->AirlineEditor())})
            if (editor && editor->isVisible()) Guard([editor] { editor->EndPendingEdit(); });
    return life_.Close();
}

void TMainWindow::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Only shows made by the program run FormShow, not a spontaneous show from the window system
    // restoring the window.
    if (!e->spontaneous()) Guard([this] { FormShow(); });
}

void TMainWindow::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // The minimise is queued so the state change completes first. MinimizeToTray checks the state
    // again when it runs.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable())
        QTimer::singleShot(0, this, [this] { MinimizeToTray(); });
}

namespace {

// Runs fn once, soon after the widget is hidden by the program (closed, not minimised by
// the window system) or destroyed. Owned by another object, which it must not outlive.
class THiddenWatch : public QObject {
public:
    // A hide followed by the widget's destruction can both call Fire. Fire runs fn only the first
    // time.
    THiddenWatch(QWidget* w, QObject* owner, std::function<void()> fn) : QObject(owner), fn_(std::move(fn))
    {
        w->installEventFilter(this);
        connect(w, &QObject::destroyed, this, [this] { Fire(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Returns false so the widget still gets its hide event.
        if (e->type() == QEvent::Hide && !e->spontaneous()) Fire();
        return false;
    }

private:
    void Fire()
    {
        // std::exchange empties fn_, making the callback one-shot. Queued with the owner as
        // context, it is dropped if the owner is destroyed before it runs.
        if (fn_) QTimer::singleShot(0, parent(), std::exchange(fn_, nullptr));
        // The watch removes itself after firing, so no watch outlives one use.
        deleteLater();
    }
    std::function<void()> fn_;
};

}  // namespace

void TMainWindow::MinimizeToTray()
{
    // Returns early when the window is no longer minimised and no modal window is being waited
    // for, for instance after ConsoleClick clears the wait.
    if (!isMinimized() && !minimizeWaitsFor_) return;  // brought back meanwhile
    QWidget* modal = QApplication::activeModalWidget();
    // When no other modal window is open, the wait ends and the window goes to the tray.
    if (!modal || modal == this) {
        minimizeWaitsFor_ = nullptr;
        if (isVisible()) HideToTray();
        return;
    }
    // Hidden now, the window would take the modal window with it, out of reach and still
    // blocking every other window, the notification-area menu too. The minimise waits
    // until the modal window is closed; until then both stay on screen.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
    modal->raise();
    modal->activateWindow();
    // A second minimise while the same modal is open adds no second watch.
    if (minimizeWaitsFor_ == modal) return;
    minimizeWaitsFor_ = modal;
    // When the modal window is hidden or destroyed, the watch calls MinimizeToTray again, which
    // then finds no blocking modal and hides the window.
    new THiddenWatch(modal, this, [this] { MinimizeToTray(); });
}

void TMainWindow::HideToTray()
{
    if (TrayAvailable()) {
        // Hidden only: changing the state of a hidden window maps it again on X11, an empty
        // frame that nothing draws. "Console" clears the minimised state as it shows it.
        hide();
    } else {
        showMinimized();  // without a notification area a hidden window could not come back
    }
}

void TMainWindow::ActivateFromOtherInstance()
{
    // The bring-to-front runs through startupGate_, which StartupFinished opens.
    startupGate_.Run([this] {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    });
}

void TMainWindow::StartupFinished()
{
    // Ready is set before the gate opens, so code run by the gate already sees start-up as done.
    Ready = true;
    startupGate_.Open();
}

// ---------------------------------------------------------------- handlers

void TMainWindow::cbLiveAirportsSelect()
{
    // The typed or chosen text is split into a name and an ICAO code. The name goes to the board's
    // airport label; the code becomes the selection.
    const TAirportChoice choice = ParseAirportChoice(S(cbLiveAirports->currentText()));
    st_.AirportName = choice.name;
    if (board_) board_->AirportLabel->setText(Q(st_.AirportName));
    st_.SelectedIcao = choice.icao;
}

// Typing is handled like a selection, so the state follows each keystroke.
void TMainWindow::cbLiveAirportsChange() { cbLiveAirportsSelect(); }

void TMainWindow::cbAirportLookupClick()
{
    st_.AirportName = S(cbAirportLookup->currentText());
    if (board_) board_->AirportLabel->setText(Q(st_.AirportName));
    // The name comes from the visible text and the code from the item data, the ICAO_CODE column
    // the lookup is bound to in DataModuleCreated.
    st_.SelectedIcao = S(cbAirportLookup->currentData().toString());
}

void TMainWindow::cbAllowLiveAirportsClick()
{
    // Exactly one of the two airport choices is visible. The refresh button appears only with the
    // live list.
    const bool live = cbAllowLiveAirports->isChecked();
    cbAirportLookup->setVisible(!live);
    cbLiveAirports->setVisible(live);
    btnRefreshLiveAirports->setVisible(live);
}

void TMainWindow::cbBoardBackColorChange()
{
    // No selection, or a name ColorFromName does not know, stores colour 0.
    st_.BoardBackColor = ColorFromName(SelectedColorName(cbBoardBackColor)).value_or(0);
    st_.BoardFrontColor = ColorFromName(SelectedColorName(cbBoardFrontColor)).value_or(0);
    if (!board_) return;
    // A list with nothing selected passes an invalid QColor to the grids rather than the stored 0.
    const QColor fore = cbBoardFrontColor->currentIndex() < 0 ? QColor() : QColor::fromRgb(st_.BoardFrontColor);
    const QColor back = cbBoardBackColor->currentIndex() < 0 ? QColor() : QColor::fromRgb(st_.BoardBackColor);
    for (TBoardGrid* g : {board_->ArrivalsGrid, board_->DeparturesGrid}) g->SetBoardColors(fore, back);
}

void TMainWindow::btnBoardFontClick()
{
    QFont f(st_.BoardFontName);
    // A size of 0 or less leaves the font's default size, so the dialog opens without a forced
    // point size.
    if (st_.BoardFontSize > 0) f.setPointSize(st_.BoardFontSize);
    f.setBold(st_.BoardFontStyle & fsBold);
    f.setItalic(st_.BoardFontStyle & fsItalic);
    f.setUnderline(st_.BoardFontStyle & fsUnderline);
    f.setStrikeOut(st_.BoardFontStyle & fsStrikeOut);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, f, this);
    if (!ok) return;
    st_.BoardFontName = chosen.family();
    st_.BoardFontSize = chosen.pointSize();
    // The style bits are rebuilt from the chosen font; for example, a bold, italic font gives
    // fsBold | fsItalic.
    st_.BoardFontStyle = TFontStyles((chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
                                     (chosen.underline() ? fsUnderline : 0) | (chosen.strikeOut() ? fsStrikeOut : 0));
    if (board_)
        for (TBoardGrid* g : {board_->ArrivalsGrid, board_->DeparturesGrid})
            g->SetBoardFont(st_.BoardFontName, st_.BoardFontSize, st_.BoardFontStyle);
}

void TMainWindow::ApplyBoardStaysOnTop()
{
    if (!board_) return;
    board_->SetStayOnTop(cbAlwaysOnTop->isChecked());
}

void TMainWindow::cbAlwaysOnTopClick() { ApplyBoardStaysOnTop(); }

void TMainWindow::ConsoleClick()
{
    // Clearing the wait makes a pending MinimizeToTray from a modal watch return early, since the
    // window is also no longer minimised.
    minimizeWaitsFor_ = nullptr;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // A modal window open meanwhile comes back above it: it is the one that takes input.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
        modal->show();
        modal->raise();
        modal->activateWindow();
    }
}

// Goes through closeEvent, so the tray's exit saves and asks just like the window's close button.
void TMainWindow::ExitClick() { close(); }

void TMainWindow::AboutClick()
{
    if (forms_) forms_->AboutBox()->exec();
}

void TMainWindow::btnAirportManagerClick()
{
    // With no forms the editor factory gives null, and OpenEditorModal shows nothing.
    OpenEditorModal([this] { return static_cast<QDialog*>(forms_ ? forms_->AirportEditor() : nullptr); });
}

void TMainWindow::btnAirlineManagerClick()
{
    OpenEditorModal([this] { return static_cast<QDialog*>(forms_ ? forms_->AirlineEditor() : nullptr); });
}

void TMainWindow::OpenEditorModal(const std::function<QDialog*()>& editor)
{
    // exec blocks until the editor closes. The by-reference capture of editor stays valid because
    // the call returns only afterwards.
    RunWithScanPaused(*this, [&] {
        if (QDialog* d = editor()) d->exec();
    });
}

void TMainWindow::btnMonitorLiveClick()
{
    TBoardEngine* engine = life_.Engine();
    // The throw reaches the guard around this handler and shows as an error box. ScanCount counts
    // only a scan that returned normally.
    if (!engine) throw EDatabaseError("Missing data module");
    engine->MonitorLive();
    ++ScanCount;
}

// ---------------------------------------------------------------- IBoardView

QTimer* TMainWindow::TimerOf(EngineTimer t) const
{
    switch (t) {
    case EngineTimer::ClockTimer: return ClockTimer;
    case EngineTimer::ScanTimer: return ScanTimer;
    case EngineTimer::SwapTimer: return SwapTimer;
    }
    // Reached only for a value outside the three enumerators.
    return ClockTimer;
}

QWidget* TMainWindow::WidgetOf(ViewItem item) const
{
    QWidget* w = nullptr;
    switch (item) {
    case ViewItem::MonitorLive: w = btnMonitorLive; break;
    case ViewItem::RefreshLiveAirports: w = btnRefreshLiveAirports; break;
    case ViewItem::TableAirportChoice: w = cbAirportLookup; break;
    case ViewItem::LiveAirportChoice: w = cbLiveAirports; break;
    case ViewItem::Connect: w = btnConnect; break;
    case ViewItem::UserFlight: w = gbUserFlight; break;
    case ViewItem::DisplayChoice: w = rgDisplay; break;
    }
    return w;
}

void TMainWindow::SetAvailable(ViewItem item, bool available)
{
    if (QWidget* w = WidgetOf(item)) w->setEnabled(available);
}

void TMainWindow::SetStatusPanel(int panel, const std::string& text)
{
    (panel == 0 ? statusSimPanel : statusMainPanel)->setText(Q(text));
}

void TMainWindow::SetLiveAirports(const std::vector<std::string>& items)
{
    // Signals are blocked so the refill does not run the selection handlers. An empty list also
    // clears the edit text, which clear alone may leave.
    const QSignalBlocker block(cbLiveAirports);
    cbLiveAirports->clear();
    for (const auto& s : items) cbLiveAirports->addItem(Q(s));
    if (!items.empty())
        cbLiveAirports->setCurrentIndex(0);
    else
        cbLiveAirports->setEditText(QString());
}

// Gives -1 when no display button is checked.
int TMainWindow::DisplayChoice() const { return rgDisplayItems->checkedId(); }

// 24-hour time with leading zeros; for example, seven past nine in the evening gives "21:07".
std::string TMainWindow::UserDepartureTime() const { return S(teUserETD->time().toString("hh:mm")); }

void TMainWindow::SetUserFlightAirports(const std::string& dep, const std::string& arr)
{
    lblUserDep->setText(Q(dep));
    lblUserArr->setText(Q(arr));
}

void TMainWindow::SetResponseTimeText(const std::string& text)
{
    bool ok = false;
    // The text is read in the user's number format. A non-negative number is shown with three
    // decimals, for example "1.5" as "1.500" in an English locale; anything else is shown
    // unchanged.
    const double secs = QLocale().toDouble(QLocal(text), &ok);
    meResponseTime->setText(ok && secs >= 0 ? QLocale().toString(secs, 'f', 3) : QLocal(text));
}

void TMainWindow::SetTimerEnabled(EngineTimer timer, bool enabled)
{
    QTimer* t = TimerOf(timer);
    // A running timer is left alone, because start() would restart its countdown. RestartTimer is
    // the call meant to do that.
    if (enabled && !t->isActive())
        t->start();
    else if (!enabled)
        t->stop();
}

bool TMainWindow::TimerEnabled(EngineTimer timer) const { return TimerOf(timer)->isActive(); }

void TMainWindow::SetTimerInterval(EngineTimer timer, int milliseconds) { TimerOf(timer)->setInterval(milliseconds); }

// start() on an active timer begins a full interval again from now.
void TMainWindow::RestartTimer(EngineTimer timer) { TimerOf(timer)->start(); }

bool TMainWindow::BoardExists() const { return board_ != nullptr; }

void TMainWindow::SetBoardStatus(const std::string& text, bool repaintNow)
{
    if (!board_) return;
    board_->StatusLabel->setText(Q(text));
    // repaint draws at once, so the status shows during long work that would otherwise hold the
    // event loop.
    if (repaintNow) board_->StatusLabel->repaint();
}

void TMainWindow::SetBoardAirport(const std::string& text)
{
    if (board_) board_->AirportLabel->setText(Q(text));
}

void TMainWindow::SetBoardClock(const std::string& text)
{
    if (board_) board_->ClockLabel->setText(Q(text));
}

void TMainWindow::RepaintBoardClock()
{
    if (board_) board_->ClockLabel->repaint();
}

void TMainWindow::ShowBoard(bool departures)
{
    if (board_) board_->ShowBoard(departures);
}

void TMainWindow::RefreshGrids()
{
    if (board_) board_->RefreshGrids();
}

void TMainWindow::RepaintBoard()
{
    if (board_) board_->repaint();
}

void TMainWindow::ShowError(const std::string& message) { ShowErrorBox(this, QLocal(message)); }

std::string TMainWindow::LandToleranceText() const { return S(meLandTolerance->text()); }

std::string TMainWindow::BoardNationalText() const { return S(meBoardingNational->text()); }

std::string TMainWindow::BoardInterText() const { return S(meBoardingInter->text()); }

void TMainWindow::DataModuleCreated(TDataModule& dm)
{
    // The airport lookup follows the airport table: rows inserted, renamed or deleted in
    // the Airport Manager, and a reload (also one that fails), show there at once.
    lookupModel_->SetDataSet(&dm.Airports, "DESCRIPTION", "ICAO_CODE");
}

void TMainWindow::FormShow()
{
    // cbAllowLiveAirportsClick follows, so the airport choice that is visible matches the box as
    // loaded from the settings.
    life_.ShowingTables();  // the lookup, bound when the data module was made, follows the table
    cbAllowLiveAirportsClick();
}

void TMainWindow::AirportLookupItemsChanged()
{
    // The chosen airport stays chosen while its row is there, also when its code or name
    // changed; after a reload its code finds it again. The board follows it (the engine).
    lookupRelayout_ = false;
    const QSignalBlocker block(cbAirportLookup);
    TClientDataSet* table = lookupModel_->DataSet();
    if (!table || !table->Active()) {
        cbAirportLookup->setCurrentIndex(-1);  // the choice waits for the table to come back
        return;
    }
    // The row id is tried first and the stored key second. For example, a renamed row keeps its
    // id; after a reload the ids are new, but the code finds the airport again.
    int item = lookupModel_->ItemOfRowId(chosenAirportRow_);
    if (item < 0 && !chosenAirportKey_.empty()) item = lookupModel_->ItemOfKey(chosenAirportKey_);
    cbAirportLookup->setCurrentIndex(item);
    const std::string oldKey = chosenAirportKey_;
    std::optional<TAirportChoice> now;
    // No match clears both the id and the key, and the engine is told there is no choice.
    // Otherwise both are taken from the item now chosen.
    if (item < 0) {
        chosenAirportRow_ = 0;
        chosenAirportKey_.clear();
    } else {
        chosenAirportRow_ = lookupModel_->RowIdOf(item);
        chosenAirportKey_ = S(cbAirportLookup->currentData().toString());
        now = TAirportChoice{chosenAirportKey_, S(cbAirportLookup->currentText())};
    }
    // The engine gets the old key along with the new choice, so it can tell whether the airport
    // changed.
    if (TBoardEngine* engine = life_.Engine()) engine->FollowTableAirport(oldKey, now);
}

void TMainWindow::CreateBoardWindow(const std::string& airportName)
{
    // The board binds to the departures, arrivals and airlines datasets, so it cannot exist before
    // the data module. It opens on the departures grid.
    if (!life_.Data()) throw EDatabaseError("Missing data module");
    board_ = new TBoardWindow(st_, &life_.Data()->Departures, &life_.Data()->Arrivals, &life_.Data()->Airlines,
                              forms_ ? forms_->BoardReport() : nullptr, this);
    board_->AirportLabel->setText(Q(airportName));
    board_->DeparturesGrid->setVisible(true);
    board_->ArrivalsGrid->setVisible(false);
}

void TMainWindow::ShowAirportPicture(const std::string& flagPath, const std::string& icao)
{
    if (board_) board_->LoadAirportPicture(flagPath, icao);
}

void TMainWindow::BringUpBoardWindow()
{
    if (!board_) return;
    board_->show();
    board_->raise();
    board_->repaint();
}

void TMainWindow::HideMainWindow() { HideToTray(); }

std::string TMainWindow::TableAirportChoiceCode() const { return S(cbAirportLookup->currentData().toString()); }

// ---------------------------------------------------------------- engine handlers
// The work of these lives in the board engine; before the data module exists there is
// nothing for them to do.

void TMainWindow::btnRefreshLiveAirportsClick()
{
    if (TBoardEngine* engine = life_.Engine()) engine->RefreshLiveAirports();
}

void TMainWindow::ScanIntervalChanging(int newValue)
{
    if (TBoardEngine* engine = life_.Engine()) engine->SetScanInterval(newValue);
}

void TMainWindow::SwapIntervalChanging(int newValue)
{
    if (TBoardEngine* engine = life_.Engine()) engine->SetSwapInterval(newValue);
}

void TMainWindow::ClockTimerTick()
{
    if (TBoardEngine* engine = life_.Engine()) engine->UpdateClock();
}

void TMainWindow::ScanTimerTick()
{
    if (TBoardEngine* engine = life_.Engine()) engine->RunScan();
    // Counted even when there is no engine yet, unlike the monitor button, which throws first.
    ++ScanCount;
}

void TMainWindow::SwapTimerTick()
{
    if (TBoardEngine* engine = life_.Engine()) engine->SwapBoards();
}

void TMainWindow::btnConnectClick()
{
    if (TBoardEngine* engine = life_.Engine()) engine->Reconnect();
}

void TMainWindow::rgDisplayClick()
{
    if (TBoardEngine* engine = life_.Engine()) engine->ApplyDisplayChoice();
}

void TMainWindow::btnCheckResponseClick()
{
    if (TBoardEngine* engine = life_.Engine()) engine->MeasureResponseTime();
}

void TMainWindow::gbUserFlightClick()
{
    if (TBoardEngine* engine = life_.Engine()) engine->SetUserFlightEnabled(gbUserFlight->isChecked());
}
