/*
 * Serves a simulator over TCP on the loopback interface, giving each accepted socket a numbered
 * Client with its own Session over the one shared Simulator. Incoming bytes go to that session's
 * Feed, and its replies are written back at once; a failed Feed aborts and forgets only that
 * socket. A timer firing every kFrameMs ticks each session that has periodic output. QuitAll stops
 * the timer and the listener, sends a quit message to each opened session and disconnects every
 * socket. Forget is the one place a client leaves the map.
 */
#include "standin/Server.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <cstdio>

namespace standin {

// id is a counter value used in log lines.
struct Server::Client {
    int id;
    Session session;
};

Server::Server(Simulator& sim, QObject* parent) : QObject(parent), sim_(sim)
{
    connect(&server_, &QTcpServer::newConnection, this, &Server::OnNewConnection);
    tick_.setInterval(static_cast<int>(kFrameMs));
    connect(&tick_, &QTimer::timeout, this, &Server::OnTick);
    // The timer runs from construction on, before Listen; with no clients, a tick does nothing.
    tick_.start();
}

Server::~Server() = default;

bool Server::Listen(quint16 port, QString* error)
{
    // Bound to LocalHost only, so only this machine can connect.
    if (server_.listen(QHostAddress::LocalHost, port)) return true;
    if (error) *error = server_.errorString();
    return false;
}

int Server::ClientCount() const { return static_cast<int>(clients_.size()); }

void Server::OnNewConnection()
{
    // Drains every pending connection, since one signal may stand for several.
    while (QTcpSocket* sock = server_.nextPendingConnection()) {
        sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const int id = nextId_++;
        clients_.emplace(sock, std::make_unique<Client>(Client{id, Session(sim_)}));
        std::fprintf(stderr, "client %d connected\n", id);
        // The handlers capture the raw socket pointer; Forget disconnects them before the socket
        // is deleted.
        connect(sock, &QTcpSocket::readyRead, this, [this, sock] { OnReadyRead(sock); });
        connect(sock, &QTcpSocket::disconnected, this, [this, sock] {
            const auto it = clients_.find(sock);
            if (it != clients_.end()) std::fprintf(stderr, "client %d disconnected\n", it->second->id);
            Forget(sock);
        });
    }
}

void Server::OnReadyRead(QTcpSocket* sock)
{
    const auto it = clients_.find(sock);
    // A socket that has already been forgotten can still deliver data; that data is ignored.
    if (it == clients_.end()) return;
    Client& c = *it->second;
    const QByteArray data = sock->readAll();
    std::vector<SimProtocol::Bytes> replies;
    // Comparing OpenAttempts before and after Feed tells whether these bytes held an open request,
    // which is then logged.
    const uint32_t opens = c.session.OpenAttempts();
    const bool ok =
        c.session.Feed(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()), replies);
    // Replies are written even when Feed failed, before the socket is aborted.
    Write(sock, replies);
    if (c.session.OpenAttempts() != opens)
        std::fprintf(stderr, "client %d %s %s\n", c.id, c.session.Opened() ? "opened as" : "refused, unknown protocol:",
                     c.session.OpenDescription().c_str());
    if (!ok) {
        // Garbage: the stream cannot be trusted any more; the other clients go on.
        std::fprintf(stderr, "client %d dropped: %s\n", c.id, c.session.DropReason().c_str());
        sock->abort();
        Forget(sock);
    }
}

void Server::Write(QTcpSocket* sock, const std::vector<SimProtocol::Bytes>& msgs)
{
    for (const auto& m : msgs) sock->write(reinterpret_cast<const char*>(m.data()), static_cast<qint64>(m.size()));
}

void Server::OnTick()
{
    std::vector<SimProtocol::Bytes> out;
    for (auto& [sock, c] : clients_) {
        if (!c->session.HasPeriodic()) continue;
        // One buffer serves every client, cleared each time so no client receives another's
        // messages.
        out.clear();
        c->session.Tick(out);
        Write(sock, out);
    }
}

void Server::Forget(QTcpSocket* sock)
{
    // Returning when nothing was erased makes a second call for the same socket harmless, so the
    // disconnected handler and the drop path can both reach it.
    if (clients_.erase(sock) == 0) return;
    sock->disconnect(this);
    // Uses deleteLater rather than delete, since Forget can run inside one of this socket's own
    // signals.
    sock->deleteLater();
}

void Server::QuitAll()
{
    tick_.stop();
    server_.close();
    // Closing a socket may forget its client at once; walk a copy.
    std::vector<std::pair<QTcpSocket*, Client*>> all;
    for (auto& [sock, c] : clients_) all.emplace_back(sock, c.get());
    for (auto& [sock, c] : all) {
        if (c->session.Opened()) {
            const SimProtocol::Bytes q = c->session.QuitMessage();
            sock->write(reinterpret_cast<const char*>(q.data()), static_cast<qint64>(q.size()));
        }
        // flush tries to send the quit message at once, before disconnectFromHost starts closing
        // the socket.
        sock->flush();
        sock->disconnectFromHost();
    }
}

}  // namespace standin
