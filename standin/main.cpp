// tarv2-standin --world DIR [--port N]
// Plays the simulator for Tarvelo 2 FSX: serves the simulator's network protocol on
// 127.0.0.1 from the world described in DIR/world.json. Reads "pause", "resume" and
// "quit" on standard input.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "standin/Server.h"
#include "standin/World.h"

namespace {

// Printed in the usage text and used when no --port is given; any value the option brings replaces
// it.
constexpr quint16 kDefaultPort = 500;  // where the client looks without a SimConnect.cfg

// Prints the usage text to the chosen stream and returns the given exit code, so each caller can
// end main with one statement: code 0 for --help, 2 for a usage error.
int Usage(FILE* to, int code)
{
    std::fprintf(to,
                 "usage: tarv2-standin --world DIR [--port N]\n"
                 "  --world DIR  folder holding world.json (or the world file itself)\n"
                 "  --port N     TCP port on 127.0.0.1 (default %u; 0 = any free port)\n"
                 "Commands on standard input: pause, resume, quit.\n",
                 kDefaultPort);
    return code;
}

// Writes one reply line and flushes at once, so a parent reading standard output through a pipe
// sees each reply as soon as its command is handled, not when the buffer fills.
void Say(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString worldDir;
    // Held as long rather than quint16 so that out-of-range values can be seen and rejected before
    // the narrowing cast at Listen.
    long port = kDefaultPort;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option given as the last argument, with no value after it, falls through to the
        // unexpected-argument branch, so "--port" alone is a usage error.
        if ((a == "--world" || a == "--port") && i + 1 < args.size()) {
            const QString v = args[++i];
            if (a == "--world") {
                worldDir = v;
            } else {
                bool ok = false;
                port = v.toLong(&ok);
                // 0 is accepted and reaches Listen as a request for any free port; the port
                // actually bound is what gets printed below.
                if (!ok || port < 0 || port > 65535) {
                    std::fprintf(stderr, "tarv2-standin: bad port \"%s\"\n", qPrintable(v));
                    return 2;
                }
            }
        } else if (a == "--help" || a == "-h") {
            return Usage(stdout, 0);
        } else {
            std::fprintf(stderr, "tarv2-standin: unexpected argument \"%s\"\n", qPrintable(a));
            return Usage(stderr, 2);
        }
    }
    if (worldDir.isEmpty()) return Usage(stderr, 2);

    standin::World world;
    try {
        // Only a WorldError is caught. A world that cannot be loaded exits with 2, the same code
        // as bad arguments, while a port that cannot be bound exits with 1.
        world = standin::LoadWorld(worldDir.toLocal8Bit().toStdString());
    } catch (const standin::WorldError& e) {
        std::fprintf(stderr, "tarv2-standin: %s\n", e.what());
        return 2;
    }

    QElapsedTimer real;
    real.start();
    // The simulator reads real time through this callback, in milliseconds since start() above; it
    // captures the timer by reference, which holds because both live until main returns.
    standin::Simulator sim(std::move(world), [&real] { return static_cast<int64_t>(real.elapsed()); });
    standin::Server server(sim);
    QString error;
    if (!server.Listen(static_cast<quint16>(port), &error)) {
        std::fprintf(stderr, "tarv2-standin: cannot listen on 127.0.0.1:%ld: %s\n", port, qPrintable(error));
        return 1;
    }
    // Reports Port() rather than the number asked for, so with --port 0 a parent learns the chosen
    // port from this first line.
    std::printf("listening on 127.0.0.1:%u\n", server.Port());
    std::fflush(stdout);

    // Commands, one a line. When a parent drives us through a pipe, its end closing
    // (the parent is gone) means quit; input from /dev/null or a file just ends.
    struct stat st {};
    // Only a FIFO or a socket on standard input counts as a pipe from a parent; a terminal, a
    // regular file or /dev/null does not.
    const bool piped = fstat(STDIN_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    // Bytes read but not yet ended by a newline, so a command split across two reads is joined
    // here.
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // End of input (0) or a read error: the notifier is turned off so it stops firing on the
        // exhausted descriptor.
        if (n <= 0) {
            input.setEnabled(false);
            if (piped) {
                server.QuitAll();
                QMetaObject::invokeMethod(
                    &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
            }
            return;
        }
        pending.append(buf, static_cast<size_t>(n));
        // Takes each complete line in turn and erases it, leaving any text after the last newline
        // for the next read.
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            // Trimmed and lower-cased, so " PAUSE " works as "pause"; blank lines are skipped.
            const QString cmd = QString::fromLocal8Bit(pending.substr(0, nl).c_str()).trimmed().toLower();
            pending.erase(0, nl + 1);
            if (cmd.isEmpty()) continue;
            if (cmd == "pause") {
                sim.SetRunning(false);
                Say("paused");
            } else if (cmd == "resume") {
                sim.SetRunning(true);
                Say("resumed");
            } else if (cmd == "quit") {
                server.QuitAll();
                Say("quitting");
                // Let the quit messages leave before the sockets go.
                QMetaObject::invokeMethod(
                    &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
                input.setEnabled(false);
                // Returning here drops any further commands already waiting in pending.
                return;
            } else {
                std::fprintf(stderr, "tarv2-standin: unknown command \"%s\" (pause, resume, quit)\n", qPrintable(cmd));
            }
        }
    });
    return app.exec();
}
