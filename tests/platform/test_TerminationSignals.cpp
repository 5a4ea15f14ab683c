// Termination signals, each case in a child process of its own (signals are process-wide).
#include "platform/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a forked child with an application object; the child's wait status.
int InChild(const std::function<int(QCoreApplication&)>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int argc = 1;
        char arg0[] = "child";
        char* argv[] = {arg0, nullptr};
        QCoreApplication app(argc, argv);
        std::fflush(nullptr);
        _exit(body(app));
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

struct Case {
    int sig;
    const char* name;
};

}  // namespace

TEST(TerminationSignals, FirstSignalReachesTheEventLoopSecondEndsAtOnce)
{
    for (const Case c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        const int status = InChild([&](QCoreApplication& app) {
            for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
            TTerminationSignals watch;
            int seen = 0;
            QObject::connect(&watch, &TTerminationSignals::terminationRequested, [&](int sig) {
                if (sig != c.sig) _exit(20);
                ++seen;
                app.quit();
            });
            QTimer::singleShot(0, [&] { ::raise(c.sig); });
            app.exec();  // the handler only wrote to the pipe: the loop runs the request
            if (seen != 1) return 21;
            ::raise(c.sig);  // a second one ends the process by that signal
            return 22;
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), c.sig);
    }
}

TEST(TerminationSignals, SignalIgnoredAtStartStaysIgnoredAndHandlingEndsWithTheObject)
{
    const int status = InChild([](QCoreApplication& app) {
        std::signal(SIGHUP, SIG_IGN);  // as under nohup
        std::signal(SIGTERM, SIG_DFL);
        {
            TTerminationSignals watch;
            bool seen = false;
            QObject::connect(&watch, &TTerminationSignals::terminationRequested, [&] { seen = true; });
            ::raise(SIGHUP);
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
            app.exec();
            if (seen) return 30;
        }
        ::raise(SIGTERM);  // the default handling is back
        return 31;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}
