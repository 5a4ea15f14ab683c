// Sends one command to a running program's remote control and prints the reply:
//   tarv2-remote SOCKET COMMAND [ARGS...]
#include <QCoreApplication>
#include <QLocalSocket>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOCKET COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    QByteArray cmd;
    for (int i = 2; i < argc; ++i) cmd += (i > 2 ? " " : "") + QByteArray(argv[i]);
    QLocalSocket s;
    s.connectToServer(QString::fromLocal8Bit(argv[1]));
    if (!s.waitForConnected(3000)) return 1;
    s.write(cmd + "\n");
    s.waitForBytesWritten(3000);
    QByteArray reply;
    while (s.state() == QLocalSocket::ConnectedState && s.waitForReadyRead(60000)) reply += s.readAll();
    reply += s.readAll();
    std::fwrite(reply.constData(), 1, size_t(reply.size()), stdout);
    return 0;
}
