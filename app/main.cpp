// Program entry: one running copy per executable, then the main window and its start-up,
// which the lifecycle runs from top to bottom (engine/Lifecycle.cpp, TLifecycle::Run).
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

#include "app/MainWindow.h"
#include "app/MainWindowRemote.h"
#include "core/MainState.h"
#include "platform/Registry.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "windows/ErrorBox.h"

namespace {

const char* kTitle = "Tarvelo 2 FSX";
const char* kOnlyOne = "Only one TARV2 allowed at a time!";

std::optional<std::string> PromptForFolder(const std::string& start)
{
    QString startDir = QString::fromStdString(LocalPathFromWindows(start));
    if (!QFileInfo(startDir).isDir()) startDir = QDir::homePath();
    const QString dir = QFileDialog::getExistingDirectory(nullptr, "Flight Simulator folder", startDir);
    if (dir.isEmpty()) return std::nullopt;
    return dir.toLocal8Bit().toStdString();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The application's title; no display name, which the window system would append to
    // every window's caption ("Tarvelo 2 for FSX — Tarvelo 2 FSX"). Boxes fall back to it.
    QApplication::setApplicationName(kTitle);
    QApplication::setQuitOnLastWindowClosed(false);  // the notification area keeps the program alive
    const bool remote = !qEnvironmentVariableIsEmpty("TARV2FSX_REMOTE");
    if (remote) {
        // Driven by the end-to-end test or the demo script: no modal box may block them.
        SetErrorBoxHook([](QWidget*, const QString& message) {
            std::fprintf(stderr, "error box: %s\n", message.toLocal8Bit().constData());
        });
        // A close whose writes fail asks whether to close anyway; the script may answer Yes.
        if (qEnvironmentVariable("TARV2FSX_REMOTE_CLOSE_ANYWAY") == "1") {
            SetAskBoxHook([](QWidget*, const QString& message, const QString& question) {
                std::fprintf(stderr, "ask box: %s %s Yes\n", message.toLocal8Bit().constData(),
                             question.toLocal8Bit().constData());
                return true;
            });
        }
    }

    const QString exePath = QCoreApplication::applicationFilePath();
    SingleInstance instance(exePath);
    if (!instance.Problem().isEmpty()) {
        // Neither wait on a lock someone else may hold nor run unguarded beside another copy.
        const QString text = "The program cannot tell whether it already runs: " + instance.Problem();
        if (remote)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        else
            QMessageBox::warning(nullptr, kTitle, text);
        return 1;
    }
    if (!instance.TryAcquire()) {
        if (remote)
            std::fprintf(stderr, "%s\n", kOnlyOne);
        else
            QMessageBox::warning(nullptr, kTitle, kOnlyOne);
        instance.ActivateFirst();
        return 0;
    }

    // From here a termination signal waits for the event loop instead of ending at once.
    TTerminationSignals termination;
    int result = 0;
    RunGuarded(nullptr, [&] {
        MainState state;
        TMainWindowHooks hooks;
        hooks.ExePath = exePath.toLocal8Bit().toStdString();
        hooks.PromptFolder = PromptForFolder;
        // At once: no close handler, no settings write, no clean-up that could write.
        hooks.Exit = [](int code) {
            std::fflush(nullptr);
            std::_Exit(code);
        };
        TMainWindow mainWindow(state, hooks);
        QObject::connect(&instance, &SingleInstance::activateRequested, &mainWindow,
                         [&mainWindow] { mainWindow.ActivateFromOtherInstance(); });
        if (remote) TMainWindowRemote::FromEnvironment(&mainWindow);
        QObject::connect(&termination, &TTerminationSignals::terminationRequested, &mainWindow, [&mainWindow](int sig) {
            // Before start-up has finished nothing of the user's is there to write.
            if (!mainWindow.Ready) TTerminationSignals::EndAsSignalled(sig);
            mainWindow.close();  // as the close box: the same writes and checks
        });

        RunGuarded(&mainWindow, [&] { mainWindow.Start(); });

        result = app.exec();
    });
    return result;
}
