#pragma once
// Start-up and shut-down of the program, each in one place: Run is the whole start-up from
// the splash to the ready window, Close the whole shut-down. They hold the data module and
// the board engine they create, and tell the window what to show through ILifecycleView,
// so they run and are tested without a window.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/BoardEngine.h"
#include "engine/Settings.h"

class TDataModule;

// What start-up and shut-down ask of the main window beyond the board engine's view.
class ILifecycleView : public IBoardView {
public:
    // The splash: shown for start-up, its status line, gone when start-up ends however it ends.
    virtual void ShowSplash() = 0;
    virtual void SetSplashText(const std::string& text) = 0;
    virtual void CloseSplash() = 0;
    // Folder prompt of the simulator folder search; nullopt: cancelled.
    virtual std::optional<std::string> PromptFolder(const std::string& start) = 0;
    // The settings as the controls show them, and back.
    virtual void ApplySettings(const TSettingsValues& values) = 0;
    virtual TSettingsValues CurrentSettings() const = 0;
    virtual void SetShown(ViewItem item, bool shown) = 0;
    virtual void ResetUserDepartureTime() = 0;
    // Options panel collapsed on its first page; the choices that cannot change disabled.
    virtual void SettleStartupLayout() = 0;
    virtual void CloseBoardWindow() = 0;
    // The data module exists, its tables not loaded yet: the place to follow its tables.
    virtual void DataModuleCreated(TDataModule& dm) = 0;
    // The standard error box for a failure of a step.
    virtual void ShowException(std::exception_ptr error) = 0;
    // A write of the close failed: shows the failure and asks whether to close anyway,
    // without writing. No (the default) keeps the program running.
    virtual bool AskCloseWithoutSaving(std::exception_ptr error)
    {
        ShowException(error);
        return false;
    }
    // Ends the process at once with the exit code: no close, no writes.
    virtual void Exit(int code) = 0;
    // The main window's first showing (every showing reads the tables again: ShowingTables).
    virtual void ShowMainWindow() = 0;
    // The About box, the table editors and the report form; dm null: only the About box.
    virtual void CreateForms(TDataModule* dm) = 0;
    // Start-up is over: requests that waited for it (a second start of the program) are served.
    virtual void StartupFinished() = 0;
};

struct TLifecycleSetup {
    std::string ExePath;  // the executable's full path (settings file, tables, logos)
    std::function<std::optional<std::string>()> ReadSetupPath;  // registry "SetupPath"; empty: the registry
    int SplashPauseMs = 250;
};

class TLifecycle {
public:
    TLifecycle(MainState& state, ILifecycleView& view, const IBoardThresholds& thresholds, TLifecycleSetup setup);
    ~TLifecycle();
    TLifecycle(const TLifecycle&) = delete;
    TLifecycle& operator=(const TLifecycle&) = delete;

    // The program's whole start-up, top to bottom; false when it ended the program (the
    // folder prompt was cancelled). A step under the splash that fails is shown and skips
    // the steps after it; the window is still shown and made ready.
    bool Run();
    // The steps under the splash: settings, simulator folder, link, tables, traffic index,
    // the simulator's first answers; false when it ended the program. Errors reach the caller.
    bool Start();
    // Start, then the flight plans handed to the worker thread.
    bool StartUnderSplash();
    // Every showing of the main window reads the tables again.
    void ShowingTables();
    // Writes the settings and changed tables, then shuts down; false when the close is
    // abandoned (the failure shown), with nothing torn down. A write that fails asks the
    // user whether to close anyway: the close then writes nothing more, the settings
    // file and the tables stay as they are on the disk.
    bool Close();
    bool ShutDown() const { return shutDown_; }

    // Null until start-up has made them.
    TDataModule* Data() const { return dm_.get(); }
    TBoardEngine* Engine() const { return engine_.get(); }

    // Traffic files whose flight plans start-up left to be decoded (none after the close);
    // the call hands them to the traffic cache's worker thread, so the caller's thread is
    // not held while they are decoded.
    size_t TrafficFilesToDecode() const { return toDecode_.size(); }
    void DecodeTrafficInBackground();

    // Board engine and data module go; the board window must be gone first.
    void Release();

private:
    bool Guarded(const std::function<void()>& step);
    void Pause() const;
    void OpenLink();
    void CreateDataModule();
    void IndexTraffic();
    void SaveChangedTables();
    void CloseAll(bool writeTables);

    MainState& st_;
    ILifecycleView& view_;
    const IBoardThresholds& thresholds_;
    TLifecycleSetup setup_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TBoardEngine> engine_;  // after dm_: it works on the data module
    bool shutDown_ = false;
    std::vector<std::string> toDecode_;
};
