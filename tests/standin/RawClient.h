#pragma once
// A bare protocol client over TCP for the stand-in's tests: sends encoded packets,
// collects decoded replies. It can also send any bytes at all.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <vector>

#include "simlink/SimProtocol.h"

namespace standin_test {

class RawClient {
public:
    bool Connect(quint16 port)
    {
        sock_.connectToHost(QHostAddress::LocalHost, port);
        return sock_.waitForConnected(5000);
    }
    template <typename R>
    uint32_t Send(const R& r)
    {
        const uint32_t id = sendId_++;
        Write(SimProtocol::Encode(r, SimProtocol::kProtocolFsxSp2, id));
        return id;
    }
    void Write(const SimProtocol::Bytes& b)
    {
        sock_.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
        sock_.waitForBytesWritten(2000);
    }
    // Waits until n replies have arrived in all (or the time is up); returns them all.
    std::vector<SimProtocol::ServerMessage> WaitFor(size_t n, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (msgs_.size() < n && t.elapsed() < ms && sock_.state() == QAbstractSocket::ConnectedState) {
            sock_.waitForReadyRead(50);
            Pump();
        }
        Pump();
        return msgs_;
    }
    // True once the stand-in has closed the connection (within ms).
    bool WaitClosed(int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (sock_.state() != QAbstractSocket::UnconnectedState && t.elapsed() < ms) {
            sock_.waitForReadyRead(50);
            Pump();
        }
        return sock_.state() == QAbstractSocket::UnconnectedState;
    }
    void Clear() { msgs_.clear(); }

private:
    void Pump()
    {
        const QByteArray data = sock_.readAll();
        buf_.Append(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
        SimProtocol::Bytes m;
        while (buf_.Next(m) == SimProtocol::FrameStatus::Message) {
            SimProtocol::ServerMessage s;
            if (SimProtocol::DecodeServerMessage(m, s) == SimProtocol::DecodeStatus::Ok) msgs_.push_back(std::move(s));
        }
    }

    QTcpSocket sock_;
    SimProtocol::StreamBuffer buf_;
    std::vector<SimProtocol::ServerMessage> msgs_;
    uint32_t sendId_ = 1;
};

}  // namespace standin_test
