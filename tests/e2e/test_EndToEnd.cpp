// The program against the simulator stand-in on the demo world, as separate processes.
#include <gtest/gtest.h>

#include "tests/e2e/RemoteClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

#include <csignal>
#include <functional>

#include <signal.h>

namespace {

const QString kBin = QStringLiteral(TARV2_BINARY_DIR);

using e2e::Reply;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        bin = tmp.filePath("bin");
        world = tmp.filePath("world");
        ASSERT_TRUE(QDir().mkpath(bin));
        exe = bin + "/Tarv2fsx";
        ASSERT_TRUE(QFile::copy(kBin + "/app/Tarv2fsx", exe));
        QProcess gen;
        gen.start(kBin + "/tools/demo/tarv2-demo-world", {"--world", world, "--exe-dir", bin, "--extra-delay", "30"});
        ASSERT_TRUE(gen.waitForFinished(30000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        StartStandin(0);
        QFile cfg(bin + "/SimConnect.cfg");
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(QString("[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=%1\n").arg(port).toUtf8());
        cfg.close();
        sock = tmp.filePath("remote.sock");
    }

    void TearDown() override
    {
        for (QProcess* p : {&program, &standin}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    void StartStandin(int wantedPort)
    {
        standin.start(kBin + "/standin/tarv2-standin", {"--world", world, "--port", QString::number(wantedPort)});
        ASSERT_TRUE(standin.waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        while (!standin.canReadLine() && t.elapsed() < 10000) standin.waitForReadyRead(200);
        const QString line = QString::fromUtf8(standin.readLine()).trimmed();
        ASSERT_TRUE(line.startsWith("listening on 127.0.0.1:")) << line.toStdString();
        port = line.section(':', -1).toInt();
        ASSERT_GT(port, 0);
    }

    void StandinCommand(const char* cmd)
    {
        standin.write(QByteArray(cmd) + "\n");
        standin.waitForBytesWritten(2000);
    }

    QProcessEnvironment Env() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARV2FSX_REMOTE", sock);
        return env;
    }

    void StartProgram(QProcess& p)
    {
        // Whatever this test was started with, the program starts with the signals' default
        // handling (a shell's background job ignores SIGINT, and the program keeps that).
        p.setChildProcessModifier([] {
            for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
        });
        p.setProcessEnvironment(Env());
        p.setWorkingDirectory(bin);
        p.start(exe, {});
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    QByteArray Send(const QString& cmd) { return e2e::RemoteSend(sock, cmd); }

    Reply State() { return e2e::RemoteState(sock); }

    // Waits until the state satisfies ok; the last state seen.
    Reply WaitFor(const std::function<bool(const Reply&)>& ok, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        Reply r;
        do {
            r = State();
            if (ok(r)) return r;
            QThread::msleep(100);
        } while (t.elapsed() < ms);
        return r;
    }

    QStringList Rows(const char* board)
    {
        return QString::fromUtf8(Send(QString("rows ") + board)).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir tmp;
    QString bin, world, exe, sock;
    QProcess standin, program;
    int port = 0;
};

QString Dump(const Reply& r)
{
    QString s;
    for (auto it = r.begin(); it != r.end(); ++it) s += it.key() + "=" + it.value() + "; ";
    return s;
}

}  // namespace

TEST_F(EndToEnd, BoardsFollowTheSimulatorThroughPauseStopAndReconnect)
{
    StartProgram(program);
    Reply r = WaitFor([](const Reply& r) { return r.value("ready") == "1"; });
    ASSERT_EQ(r.value("ready"), "1") << Dump(r).toStdString() << program.readAllStandardError().toStdString();
    EXPECT_NE(r.value("panel0"), "Error connecting to FSX");
    EXPECT_EQ(r.value("monitorLive"), "1");
    EXPECT_EQ(r.value("connect"), "0");
    EXPECT_EQ(r.value("airport"), "EDDF-Frankfurt Main");  // the user's airport is the first seen

    // "Check response time" shows the round trip, well within the demo's ExtraDelay (30 ms).
    Send("click btnCheckResponse");
    r = WaitFor([](const Reply& r) { return !r.value("checkRT").isEmpty(); });
    bool numeric = false;
    const double roundTrip = r.value("checkRT").toDouble(&numeric);
    EXPECT_TRUE(numeric) << Dump(r).toStdString();
    EXPECT_GE(roundTrip, 0.0);
    EXPECT_LT(roundTrip, 0.030);

    // "Monitor live" fills both boards.
    Send("click btnMonitorLive");
    r = WaitFor([](const Reply& r) { return r.value("scans").toInt() >= 1; }, 15000);
    ASSERT_GE(r.value("scans").toInt(), 1) << Dump(r).toStdString();
    EXPECT_EQ(r.value("boardAirport"), "Frankfurt Main");
    EXPECT_GT(r.value("dep").toInt(), 10) << Dump(r).toStdString();
    EXPECT_GT(r.value("arr").toInt(), 0) << Dump(r).toStdString();
    // Rows as stored (UTC): parked departures numbered from the traffic files, remarks by
    // the boarding thresholds at 07:50 UTC, gates from the assigned parking.
    const QStringList dep = Rows("dep");
    // A departure's time is its ETD plus the clock, read a moment apart: when the simulator's
    // second turns between the two reads, the minute slips back by one.
    const auto shown = [&dep](const QString& row) {
        const QTime t = QTime::fromString(row.left(5), "HH:mm");
        return dep.contains(row) || dep.contains(t.addSecs(-60).toString("HH:mm") + row.mid(5));
    };
    for (const char* row : {"08:10|Lot|LO 1581|Warsaw Chopin|Boarding|GATE B14",
                            "08:00|Finnair|AY 1544|Helsinki Vantaa|LAST CALL|GATE A13",
                            "09:20|Air Canada|AC 1840|Toronto Pearson|On time|GATE C21"})
        EXPECT_TRUE(shown(row)) << row << "\n" << dep.join('\n').toStdString();
    const QStringList arr = Rows("arr");
    EXPECT_EQ(arr.size(), r.value("arr").toInt()) << arr.join('\n').toStdString();
    // An arrival's time is its ETA plus the clock, read a moment apart: the minute may slip.
    EXPECT_EQ(arr.filter("|Speedbird|BA 2026|London Heathrow|Landing|GATE C32").size(), 1)
        << arr.join('\n').toStdString();
    EXPECT_EQ(arr.filter("|Alitalia|AZ 2078|Rome Fiumicino|Landed|GATE A36").size(), 1) << arr.join('\n').toStdString();
    int depRows = r.value("dep").toInt();
    int arrRows = r.value("arr").toInt();

    // "Monitor live" put the main window away (minimised: no notification area here).
    EXPECT_TRUE(r.value("minimized") == "1" || r.value("visible") == "0") << Dump(r).toStdString();

    // A second start of the same executable is refused, writes nothing and raises the first.
    const QString ini = bin + "/Tarv2fsx.ini";
    QFile iniFile(ini);
    ASSERT_TRUE(iniFile.open(QIODevice::ReadOnly));
    const QByteArray iniBefore = iniFile.readAll();
    iniFile.close();
    QProcess second;
    second.setProcessEnvironment(Env());
    second.setWorkingDirectory(bin);
    second.start(exe, {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("Only one TARV2 allowed at a time!"));
    ASSERT_TRUE(iniFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(iniFile.readAll(), iniBefore);
    iniFile.close();
    // The first one comes back to the front.
    r = WaitFor([](const Reply& r) { return r.value("minimized") == "0"; });
    EXPECT_EQ(r.value("minimized"), "0");
    EXPECT_EQ(r.value("visible"), "1");

    // "Console" brings the main window back; a second "Monitor live" reuses the board window,
    // puts the main window away again and scans once more.
    Send("click btnMonitorLive");
    r = WaitFor([](const Reply& r) { return r.value("scans").toInt() >= 2; });
    EXPECT_GE(r.value("scans").toInt(), 2);
    EXPECT_TRUE(r.value("minimized") == "1" || r.value("visible") == "0") << Dump(r).toStdString();
    EXPECT_EQ(r.value("boardAirport"), "Frankfurt Main");
    Send("click actConsole");
    r = WaitFor([](const Reply& r) { return r.value("minimized") == "0" && r.value("visible") == "1"; });
    EXPECT_EQ(r.value("minimized"), "0");
    EXPECT_EQ(r.value("visible"), "1");
    const int scansBeforePause = r.value("scans").toInt();
    depRows = r.value("dep").toInt();
    arrRows = r.value("arr").toInt();

    // Paused: frozen status, the boards keep their rows.
    StandinCommand("pause");
    Send("tick clock");
    r = WaitFor([](const Reply& r) { return r.value("boardStatus") == "FS Freezed...Waiting"; });
    EXPECT_EQ(r.value("boardStatus"), "FS Freezed...Waiting") << Dump(r).toStdString();
    EXPECT_EQ(r.value("boardClock"), "Waiting to reconnect...");
    Send("tick scan");
    r = WaitFor([scansBeforePause](const Reply& r) { return r.value("scans").toInt() > scansBeforePause; });
    EXPECT_EQ(r.value("dep").toInt(), depRows);
    EXPECT_EQ(r.value("arr").toInt(), arrRows);

    // Stopped: the link is lost and "Connect..." is offered.
    StandinCommand("quit");
    ASSERT_TRUE(standin.waitForFinished(5000));
    Send("tick clock");
    r = WaitFor([](const Reply& r) { return r.value("boardStatus") == "Error connecting to FSX"; });
    EXPECT_EQ(r.value("boardStatus"), "Error connecting to FSX") << Dump(r).toStdString();
    EXPECT_EQ(r.value("connect"), "1");
    EXPECT_EQ(r.value("monitorLive"), "0");

    // Back again: "Connect..." and the next scan bring the boards back.
    StartStandin(port);
    Send("click btnConnect");
    r = WaitFor([](const Reply& r) { return r.value("connect") == "0"; });
    EXPECT_EQ(r.value("connect"), "0") << Dump(r).toStdString();
    EXPECT_EQ(r.value("monitorLive"), "1");
    const int scans = r.value("scans").toInt();
    Send("tick scan");
    r = WaitFor([scans](const Reply& r) { return r.value("scans").toInt() > scans; });
    EXPECT_GT(r.value("dep").toInt(), 10) << Dump(r).toStdString();
    EXPECT_EQ(r.value("boardStatus").trimmed(), "");

    // Closing writes the settings file and ends the program.
    QFile::remove(ini);
    Send("close");
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(iniFile.open(QIODevice::ReadOnly));
    const QByteArray written = iniFile.readAll();
    for (const char* key : {"RefreshTime=2", "MonitorTime=4", "Airport=1", "BoardingNational=25",
                            "ZKBackColor=clHotLight", "ZKForeColor=clYellow", "EnableAOT=1", "ExtraDelay=30"})
        EXPECT_TRUE(written.contains(key)) << key << "\n" << written.toStdString();
    EXPECT_FALSE(written.contains("FSPath"));
}

TEST_F(EndToEnd, WithoutTheSimulatorStartUpOffersConnect)
{
    StandinCommand("quit");
    ASSERT_TRUE(standin.waitForFinished(5000));
    StartProgram(program);
    Reply r = WaitFor([](const Reply& r) { return r.value("ready") == "1"; });
    ASSERT_EQ(r.value("ready"), "1");
    EXPECT_EQ(r.value("panel0"), "Error connecting to FSX");
    EXPECT_EQ(r.value("monitorLive"), "0");
    EXPECT_EQ(r.value("connect"), "1");
    EXPECT_EQ(r.value("airports"), "0");
    Send("close");
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(bin + "/Tarv2fsx.ini"));
}

TEST_F(EndToEnd, SimulationNotRunningAtStartShowsFrozen)
{
    StandinCommand("pause");
    StartProgram(program);
    Reply r = WaitFor([](const Reply& r) { return r.value("ready") == "1"; });
    ASSERT_EQ(r.value("ready"), "1");
    EXPECT_EQ(r.value("panel0"), "FS Freezed...Waiting");
    EXPECT_EQ(r.value("monitorLive"), "1");
    EXPECT_EQ(r.value("connect"), "0");
    Send("close");
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}

// A desktop session ending (SIGHUP, SIGTERM) or Ctrl+C in a terminal (SIGINT): the close
// of the close box, with its writes, then exit code 0.
TEST_F(EndToEnd, TerminationSignalClosesAsTheCloseBoxDoes)
{
    const QString ini = bin + "/Tarv2fsx.ini";
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QProcess p;
        StartProgram(p);
        Reply r = WaitFor([](const Reply& r) { return r.value("ready") == "1"; });
        ASSERT_EQ(r.value("ready"), "1") << Dump(r).toStdString();
        // Changed in the window, not yet in the file.
        Send(QString("set meScanInterval %1").arg(sig == SIGINT ? 1 : 3));
        Send("click cbAlwaysOnTop");
        r = WaitFor([](const Reply& r) { return r.value("ready") == "1"; });  // the click has run
        ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitCode(), 0);
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        EXPECT_TRUE(written.contains(sig == SIGINT ? "RefreshTime=1" : "RefreshTime=3")) << written.toStdString();
        // Ticked again at every start: written as the window had it.
        EXPECT_TRUE(written.contains(sig == SIGINT ? "EnableAOT=1" : "EnableAOT=0")) << written.toStdString();
    }
}

// The close that a signal starts makes the close box's checks: a settings file that cannot
// be written stops it with the error box, and the program goes on. A second signal then
// ends it at once.
TEST_F(EndToEnd, SecondTerminationSignalEndsAtOnce)
{
    const QString ini = bin + "/Tarv2fsx.ini";
    StartProgram(program);
    Reply r = WaitFor([](const Reply& r) { return r.value("ready") == "1"; });
    ASSERT_EQ(r.value("ready"), "1") << Dump(r).toStdString();
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QDir().mkpath(ini));  // a folder where the file should be

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    QByteArray err;
    QElapsedTimer t;
    t.start();
    while (!err.contains("error box: Unable to write to") && t.elapsed() < 10000) {
        program.waitForReadyRead(200);
        err += program.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("error box: Unable to write to " + ini.toLocal8Bit())) << err.toStdString();
    r = State();
    EXPECT_EQ(r.value("ready"), "1") << "the program should still run";
    EXPECT_EQ(program.state(), QProcess::Running);

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);  // ended by the signal itself
    EXPECT_TRUE(QFileInfo(ini).isDir());
}

// A close that cannot write the settings, started by a termination signal, asks whether to
// close anyway; answered Yes, the program ends as after any close, writing nothing.
TEST_F(EndToEnd, TerminationSignalWithUnwritableSettingsMayCloseAnyway)
{
    const QString ini = bin + "/Tarv2fsx.ini";
    QProcessEnvironment env = Env();
    env.insert("TARV2FSX_REMOTE_CLOSE_ANYWAY", "1");
    program.setChildProcessModifier([] {
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
    });
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(bin);
    program.start(exe, {});
    ASSERT_TRUE(program.waitForStarted(5000));
    Reply r = WaitFor([](const Reply& r) { return r.value("ready") == "1"; });
    ASSERT_EQ(r.value("ready"), "1") << Dump(r).toStdString();
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QDir().mkpath(ini));  // a folder where the file should be

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QByteArray err = program.readAllStandardError();
    EXPECT_TRUE(err.contains("ask box: Unable to write to " + ini.toLocal8Bit() +
                             ". Is a directory. Close anyway, without saving? Yes"))
        << err.toStdString();
    EXPECT_FALSE(err.contains("error box:")) << err.toStdString();
    EXPECT_TRUE(QFileInfo(ini).isDir());
}

namespace {

struct RemotePathCase {
    const char* name;
    std::function<void(const QString& path, const QString& other)> make;  // what stands at the path
    const char* why;
};

}  // namespace

// The remote control's path names something that is not a stale socket of the user's own:
// the program says so, runs without it, and neither replaces nor removes what is there.
TEST_F(EndToEnd, RemotePathHoldingSomethingElseIsLeftAlone)
{
    QLocalServer listening;
    const RemotePathCase cases[] = {
        {"a file",
         [](const QString& path, const QString&) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("precious");
         },
         "not a socket"},
        {"a link to a file",
         [](const QString& path, const QString& other) {
             QFile f(other);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("precious");
             f.close();
             ASSERT_TRUE(QFile::link(other, path));
         },
         "not a socket"},
        {"a folder", [](const QString& path, const QString&) { ASSERT_TRUE(QDir().mkpath(path + "/inside")); },
         "not a socket"},
        {"a socket another program listens on",
         [&](const QString& path, const QString&) { ASSERT_TRUE(listening.listen(path)); },
         "another program listens on it"},
    };
    int n = 0;
    for (const RemotePathCase& c : cases) {
        SCOPED_TRACE(c.name);
        sock = tmp.filePath(QString("taken%1").arg(++n));
        const QString other = tmp.filePath(QString("target%1").arg(n));
        c.make(sock, other);
        const QFileInfo before(sock);

        QProcess p;
        StartProgram(p);
        const QByteArray line =
            "TARV2FSX_REMOTE: " + sock.toLocal8Bit() + ": " + c.why + "; the remote control is off\n";
        QByteArray err;
        QElapsedTimer t;
        t.start();
        while (!err.contains(line) && p.state() == QProcess::Running && t.elapsed() < 10000) {
            p.waitForReadyRead(200);
            err += p.readAllStandardError();
        }
        EXPECT_TRUE(err.contains(line)) << err.toStdString();
        EXPECT_EQ(p.state(), QProcess::Running) << "the program runs on without the remote control";
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000));

        const QFileInfo after(sock);
        EXPECT_TRUE(after.exists() || after.isSymLink());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        if (before.isFile()) {
            QFile f(sock);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), "precious");
        }
        if (before.isDir()) {
            EXPECT_TRUE(QFileInfo(sock + "/inside").isDir());
        }
    }
    // The socket that was listened on still reaches its own program.
    QLocalSocket client;
    client.connectToServer(listening.fullServerName());
    EXPECT_TRUE(client.waitForConnected(2000));
}
