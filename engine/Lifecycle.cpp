#include "engine/Lifecycle.h"

#include <algorithm>

#include <QFileInfo>
#include <QString>
#include <QThread>

#include "engine/DataModule.h"
#include "engine/Startup.h"
#include "platform/ClientDataSet.h"
#include "platform/IniFile.h"
#include "simlink/SimConnect.h"
#include "simlink/SimQueries.h"
#include "simlink/TrafficCache.h"
#include "simlink/TrafficFiles.h"

TLifecycle::TLifecycle(MainState& state, ILifecycleView& view, const IBoardThresholds& thresholds,
                       TLifecycleSetup setup)
    : st_(state), view_(view), thresholds_(thresholds), setup_(std::move(setup))
{}

TLifecycle::~TLifecycle() { Release(); }

void TLifecycle::Release()
{
    engine_.reset();
    dm_.reset();
}

bool TLifecycle::Guarded(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (...) {
        view_.ShowException(std::current_exception());
        return false;
    }
}

void TLifecycle::Pause() const
{
    if (setup_.SplashPauseMs > 0) QThread::msleep(ulong(setup_.SplashPauseMs));
}

bool TLifecycle::Run()
{
    // Under the splash; a step that fails is shown and the steps after it are skipped.
    bool started = false;
    const bool stepsDone = Guarded([&] { started = StartUnderSplash(); });
    if (stepsDone && !started) return false;  // the folder prompt was cancelled: the program has ended
    view_.ShowMainWindow();                   // its first showing reads the tables again, as every showing does
    view_.CreateForms(dm_.get());
    view_.StartupFinished();
    return true;
}

bool TLifecycle::StartUnderSplash()
{
    if (!Start()) return false;
    // The window answers while the flight plans are decoded; a scan before a file is done
    // searches it plan by plan.
    DecodeTrafficInBackground();
    return true;
}

void TLifecycle::ShowingTables()
{
    if (dm_) dm_->ReloadTables();
}

bool TLifecycle::Start()
{
    // First values.
    st_.BoardFontStyle = 0;
    st_.AirportList.clear();
    const QString exe = QString::fromLocal8Bit(setup_.ExePath.data(), qsizetype(setup_.ExePath.size()));
    st_.AppPath = WithTrailingSeparator(QFileInfo(exe).absolutePath().toLocal8Bit().toStdString());
    st_.FlagPath = st_.AppPath + "flag";
    st_.AirportName = "AIRPORT";
    st_.AIAircraftList.clear();
    st_.SimConnected = false;
    view_.ResetUserDepartureTime();

    // The splash goes however start-up ends.
    struct SplashGuard {
        ILifecycleView& view;
        ~SplashGuard() { view.CloseSplash(); }
    } splashGuard{view_};
    view_.ShowSplash();

    view_.SetSplashText("Reading configuration...");
    Pause();
    const std::string iniPath = SettingsFilePath(setup_.ExePath);
    std::string readError;
    const TSettingsValues stored = ReadSettings(iniPath, &readError);
    if (!readError.empty()) {
        // The defaults are used, and the close will not replace the file (see TIniFile).
        view_.ShowError("Unable to read " + iniPath + ": " + readError +
                        ".\nThe settings start from their defaults and the file is not replaced.");
    }
    ApplySettingsToState(st_, stored);
    view_.ApplySettings(stored);

    view_.SetSplashText("Finding Flight Simulator path...");
    Pause();
    FolderSearchSources sources;
    sources.ReadSetupPath = setup_.ReadSetupPath ? setup_.ReadSetupPath : ReadFsSetupPathFromRegistry;
    sources.PromptFolder = [this](const std::string& start) { return view_.PromptFolder(start); };
    auto folder = FindSimulatorFolder(st_.FSPath, sources);
    if (!folder) {
        view_.CloseSplash();
        view_.Exit(1);
        return false;
    }
    st_.FSPath = *folder;

    const TSettingsValues shown = view_.CurrentSettings();
    view_.SetTimerInterval(EngineTimer::ScanTimer, QString::fromStdString(shown.RefreshTime).toInt() * 60000);
    view_.SetTimerInterval(EngineTimer::SwapTimer, QString::fromStdString(shown.MonitorTime).toInt() * 60000);

    view_.SetSplashText("Creating SimConnect link...");
    Pause();
    OpenLink();

    view_.SetSplashText("Creating DB link...");
    Pause();
    CreateDataModule();

    view_.SetSplashText("Reading live airports and live traffic files...");
    view_.SetSplashText("Building aircraft index...");
    Pause();
    IndexTraffic();

    st_.UserFlightAvailable = false;
    st_.UserETASecs = 0;
    engine_->UpdateClock();

    view_.SetAvailable(ViewItem::Connect, false);
    view_.SetShown(ViewItem::RefreshLiveAirports, true);
    if (st_.SimConnected) {
        engine_->StartupAskSimulator();
    } else {
        view_.SetAvailable(ViewItem::Connect, true);
        view_.SetAvailable(ViewItem::RefreshLiveAirports, false);
    }
    view_.SetAvailable(ViewItem::UserFlight, st_.UserFlightAvailable);

    view_.SetLiveAirports(st_.AirportList);
    st_.AirportName = ParseAirportChoice(view_.LiveAirportChoiceText()).name;
    if (!view_.LiveAirportsAllowed()) {
        view_.SetShown(ViewItem::TableAirportChoice, true);
        st_.AirportName = view_.TableAirportChoiceText();
        view_.SetShown(ViewItem::RefreshLiveAirports, false);
    }

    view_.SettleStartupLayout();
    st_.UserFlightEnabled = false;

    if (st_.Debug) st_.LogFile.Create("TARV2fsx.log");
    return true;
}

void TLifecycle::OpenLink()
{
    int32_t status = 1;
    const std::string version = OpenSimLink(st_, &st_.hSimConnect, status);
    if (status == 0) {
        st_.SimConnected = true;
        view_.SetStatusPanel(0, version);
    } else {
        view_.SetStatusPanel(0, "Error connecting to FSX");
        view_.SetAvailable(ViewItem::MonitorLive, false);
    }
}

void TLifecycle::CreateDataModule()
{
    dm_ = std::make_unique<TDataModule>(st_);
    engine_ = std::make_unique<TBoardEngine>(st_, *dm_, view_, thresholds_);
    view_.DataModuleCreated(*dm_);
    // The data module shows its own failure; start-up then stops at the aircraft index.
    // A damaged table file is shown once, naming the file, and start-up goes on
    // with that table empty.
    Guarded([this] { dm_->DataModuleCreate(); });
    for (const std::exception_ptr& damage : dm_->TakeDamageReports()) view_.ShowException(damage);
}

void TLifecycle::IndexTraffic()
{
    st_.TrafficPath = TrafficPathOf(st_.FSPath);
    dm_->IndexTrafficFiles(st_.TrafficPath);
    toDecode_ = TrafficFilePaths(st_.TrafficPath);
}

void TLifecycle::DecodeTrafficInBackground()
{
    // The worker finds a file a search has had decoded already in the cache.
    TTrafficFileCache::Shared().DecodeInBackground(toDecode_);
    toDecode_.clear();
}

bool TLifecycle::Close()
{
    // A write the user cannot mend (read-only file, full disk) must not keep the program
    // from ending: the user may close without it, and then nothing more is written.
    bool writeTables = true;
    const auto closeWithout = [&](std::exception_ptr failure) {
        if (!view_.AskCloseWithoutSaving(failure)) return false;
        writeTables = false;
        return true;
    };
    // The settings first: a failed write abandons the close with nothing else touched.
    try {
        WriteSettings(SettingsFilePath(setup_.ExePath), view_.CurrentSettings());
    } catch (const EConvertError&) {
        view_.ShowException(std::current_exception());  // the user corrects the edit
        return false;
    } catch (...) {
        if (!closeWithout(std::current_exception())) return false;
    }
    // Changed tables are written while everything still runs: one that cannot be written
    // abandons the close too, so the user's edits are not lost with the program.
    if (writeTables) {
        try {
            SaveChangedTables();
        } catch (...) {
            if (!closeWithout(std::current_exception())) return false;
        }
    }
    for (EngineTimer t : {EngineTimer::ScanTimer, EngineTimer::SwapTimer, EngineTimer::ClockTimer})
        view_.SetTimerEnabled(t, false);
    Guarded([this, writeTables] { CloseAll(writeTables); });
    toDecode_.clear();
    TTrafficFileCache::Shared().CancelQueued();  // the close does not wait for flight plans
    st_.AirportList.clear();
    st_.AIAircraftList.clear();
    if (st_.Debug) st_.LogFile.Close();
    shutDown_ = true;
    return true;
}

void TLifecycle::SaveChangedTables()
{
    if (!dm_) return;
    for (TClientDataSet* t : {&dm_->Airlines, &dm_->Airports}) {
        if (!t->Active()) continue;
        t->CheckBrowseMode();  // a pending edit is written as the editors' Close writes it
        if (t->ChangedSinceLoad() && !t->FileName().empty()) t->SaveToFile();
    }
}

void TLifecycle::CloseAll(bool writeTables)
{
    // Past this point the close goes on: a failure is reported after the rest is done.
    std::exception_ptr failure;
    try {
        if (dm_) dm_->CloseDataSets(writeTables);
    } catch (...) {
        failure = std::current_exception();
    }
    if (st_.hSimConnect) {
        SimConnect_Close(st_.hSimConnect);
        st_.hSimConnect = nullptr;
    }
    view_.CloseBoardWindow();
    if (failure) std::rethrow_exception(failure);
}
