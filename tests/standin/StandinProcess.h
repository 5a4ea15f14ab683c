#pragma once
// Runs tarv2-standin as a child process for a test: a world folder of its own, any
// free port, commands on its standard input.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <string>

#ifndef TARV2_STANDIN_EXE
#error "TARV2_STANDIN_EXE must name the stand-in executable"
#endif

namespace standin_test {

// Writes DIR/world.json; false when it cannot.
inline bool WriteWorld(const QString& dir, const std::string& json)
{
    QFile f(QDir(dir).filePath(QStringLiteral("world.json")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(json.data(), static_cast<qint64>(json.size())) == static_cast<qint64>(json.size());
}

// Writes DIR/SimConnect.cfg pointing our client at the stand-in; its path, or "" on failure.
inline QString WriteSimConnectCfg(const QString& dir, quint16 port)
{
    const QString path = QDir(dir).filePath(QStringLiteral("SimConnect.cfg"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    const QByteArray text =
        QStringLiteral("[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=%1\n").arg(port).toLatin1();
    return f.write(text) == text.size() ? path : QString();
}

class StandinProcess {
public:
    ~StandinProcess() { Kill(); }

    // Starts the stand-in on the world folder and waits for the port it prints.
    bool Start(const QString& worldDir, quint16 port = 0)
    {
        Kill();
        out_.clear();
        proc_.setProgram(QStringLiteral(TARV2_STANDIN_EXE));
        proc_.setArguments({QStringLiteral("--world"), worldDir, QStringLiteral("--port"), QString::number(port)});
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start();
        if (!proc_.waitForStarted(5000)) return Fail("did not start: " + proc_.errorString());
        const QByteArray line = ReadLine(5000);
        static const QRegularExpression re(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
        const auto m = re.match(QString::fromLatin1(line).trimmed());
        if (!m.hasMatch()) return Fail("first line was \"" + QString::fromLatin1(line) + "\"");
        port_ = static_cast<quint16>(m.captured(1).toUInt());
        return port_ != 0;
    }

    // Sends a command line and waits for the stand-in's answer line.
    bool Command(const char* cmd, const char* answer)
    {
        proc_.write(QByteArray(cmd) + "\n");
        proc_.waitForBytesWritten(2000);
        const QByteArray line = ReadLine(5000).trimmed();
        if (line == answer) return true;
        return Fail(QStringLiteral("answer to %1 was \"%2\"").arg(cmd, QString::fromLatin1(line)));
    }

    // Closes the stand-in's standard input, as a parent that goes away does.
    void CloseInput() { proc_.closeWriteChannel(); }

    // Kills the process at once (no quit message to the clients).
    void Kill()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    // Waits for the process to end by itself; its exit code, or -1.
    int WaitExit(int ms)
    {
        if (proc_.state() != QProcess::NotRunning && !proc_.waitForFinished(ms)) return -1;
        return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -1;
    }

    quint16 Port() const { return port_; }
    QString Error() const { return error_ + "; stderr: " + QString::fromLocal8Bit(stderr_); }
    // Waits until standard error holds the text (or ms have passed).
    bool WaitStderr(const QByteArray& text, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        proc_.setReadChannel(QProcess::StandardError);
        while (!(stderr_ += proc_.readAllStandardError()).contains(text) && t.elapsed() < ms &&
               proc_.state() == QProcess::Running)
            proc_.waitForReadyRead(50);
        proc_.setReadChannel(QProcess::StandardOutput);
        stderr_ += proc_.readAllStandardError();
        return stderr_.contains(text);
    }

    // What it wrote to standard error; whole only once the process has ended.
    QByteArray Stderr()
    {
        stderr_ += proc_.readAllStandardError();
        return stderr_;
    }

private:
    QByteArray ReadLine(int ms)
    {
        while (!out_.contains('\n')) {
            if (!proc_.waitForReadyRead(ms)) break;
            out_ += proc_.readAllStandardOutput();
        }
        const qsizetype nl = out_.indexOf('\n');
        if (nl < 0) return {};
        const QByteArray line = out_.left(nl);
        out_.remove(0, nl + 1);
        return line;
    }
    bool Fail(const QString& why)
    {
        stderr_ += proc_.readAllStandardError();
        error_ = why;
        return false;
    }

    QProcess proc_;
    QByteArray out_, stderr_;
    QString error_;
    quint16 port_ = 0;
};

}  // namespace standin_test
