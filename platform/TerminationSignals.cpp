/*
 * Turns SIGTERM, SIGINT and SIGHUP into terminationRequested through a pipe: the handler only
 * writes the signal's number as one byte into it, and a QSocketNotifier on the read end emits the
 * Qt signal from the event loop. Only the first object in a process installs anything, and its
 * destructor puts back the earlier handlers and closes the pipe.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Indexes here match those of g_old and g_installed.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};          // the handler writes the signal's number, the notifier reads it
volatile sig_atomic_t g_seen = 0;  // a termination signal came already
struct sigaction g_old[3];
bool g_installed[3] = {};

void OnTerminationSignal(int sig)
{
    if (g_seen) TTerminationSignals::EndAsSignalled(sig);
    g_seen = 1;
    // write may change errno, and the code the signal interrupted may be about to read it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // The pipe is non-blocking, so a full pipe makes write fail here instead of stopping the
    // handler.
    if (::write(g_pipe[1], &byte, 1) != 1)
        TTerminationSignals::EndAsSignalled(sig);  // no way to the event loop: as before
    errno = saved;
}
#endif

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    // A second object finds g_pipe[0] open and keeps a null notifier_, so its destructor does
    // nothing.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // one per process
    g_seen = 0;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    // Reads until the non-blocking pipe is empty, so each byte written before one wakeup gives its
    // own signal.
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1) emit terminationRequested(int(byte));
    });
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction now {};
        if (::sigaction(kSignals[i], nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = OnTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        g_installed[i] = ::sigaction(kSignals[i], &sa, &g_old[i]) == 0;
    }
#endif
}

TTerminationSignals::~TTerminationSignals()
{
#ifdef Q_OS_UNIX
    if (!notifier_) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (g_installed[i]) ::sigaction(kSignals[i], &g_old[i], nullptr);
        g_installed[i] = false;
    }
    delete notifier_;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}

void TTerminationSignals::EndAsSignalled(int signalNumber)
{
#ifdef Q_OS_UNIX
    // Only async-signal-safe calls: this also runs inside the handler.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(signalNumber, &sa, nullptr);
    // The signal stays blocked while its own handler runs, so raise would not act before this
    // unblock.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
#else
    // The status is 128 plus the number; SIGTERM (15) gives 143.
    std::_Exit(128 + signalNumber);
#endif
}
