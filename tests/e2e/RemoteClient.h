#pragma once
// The tests' side of the program's remote control: one command a connection, the answer
// as "key=value" lines.

#include <QByteArray>
#include <QLocalSocket>
#include <QMap>
#include <QString>

namespace e2e {

using Reply = QMap<QString, QString>;

// The program's answer to one command; empty when nothing listens.
inline QByteArray RemoteSend(const QString& socketPath, const QString& cmd)
{
    QLocalSocket s;
    s.connectToServer(socketPath);
    if (!s.waitForConnected(1000)) return {};
    s.write(cmd.toUtf8() + "\n");
    s.waitForBytesWritten(1000);
    QByteArray reply;
    while (s.state() == QLocalSocket::ConnectedState && s.waitForReadyRead(10000)) reply += s.readAll();
    return reply + s.readAll();
}

inline Reply RemoteState(const QString& socketPath)
{
    Reply r;
    for (const QByteArray& line : RemoteSend(socketPath, QStringLiteral("state")).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) r[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    }
    return r;
}

}  // namespace e2e
