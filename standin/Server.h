#pragma once
// Serves the protocol to any number of clients over loopback TCP.

#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <memory>

#include "standin/Session.h"

class QTcpSocket;

namespace standin {

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(Simulator& sim, QObject* parent = nullptr);
    ~Server() override;
    // Listens on 127.0.0.1; port 0 takes any free port. False with a message on failure.
    bool Listen(quint16 port, QString* error);
    quint16 Port() const { return server_.serverPort(); }
    int ClientCount() const;
    // Tells every client that the simulator quits, then closes the connections.
    void QuitAll();

private:
    struct Client;
    void OnNewConnection();
    void OnReadyRead(QTcpSocket* sock);
    void Forget(QTcpSocket* sock);
    void OnTick();
    void Write(QTcpSocket* sock, const std::vector<SimProtocol::Bytes>& msgs);

    Simulator& sim_;
    QTcpServer server_;
    QTimer tick_;  // drives periodic data requests
    std::map<QTcpSocket*, std::unique_ptr<Client>> clients_;
    int nextId_ = 1;
};

}  // namespace standin
