#pragma once
// The two ways the client library reaches a simulator: a TCP connection (the simulator's
// own network protocol) and an in-process peer object that gets the very same packets
// (used by the tests' scripted simulator). Neither ever blocks without a time limit.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A simulator living in this process. It receives every packet the client sends, exactly
// as it would go on the wire, and hands back raw bytes as a simulator would send them.
class SimInProcessPeer {
public:
    virtual ~SimInProcessPeer() = default;
    // A client connects; false refuses it, as a refused TCP connection would.
    virtual bool Connect() = 0;
    // One whole client packet; false makes the sending call fail.
    virtual bool Deliver(const uint8_t* data, size_t size) = 0;
    // Appends to out the bytes the simulator has sent since the last fetch; false when it
    // has closed the connection.
    virtual bool Fetch(std::vector<uint8_t>& out) = 0;
    // The client closed its side.
    virtual void Disconnect() {}
};

// Where the TCP transport connects.
struct SimEndpoint {
    bool ipv6 = false;
    std::string address = "127.0.0.1";
    uint16_t port = 500;
};

class SimTransport {
public:
    virtual ~SimTransport() = default;
    // Sends one whole packet; false when the connection is gone.
    virtual bool Send(const uint8_t* data, size_t size) = 0;
    // Appends what has arrived to out without waiting; false when the peer closed the
    // connection or it failed (bytes that came before that are still appended).
    virtual bool Receive(std::vector<uint8_t>& out) = 0;
    // Waits at most ms milliseconds for more input. False when nothing more can arrive by
    // waiting (the in-process peer only changes when the test acts).
    virtual bool WaitReadable(int ms) = 0;
    virtual void Close() = 0;
};

// Connects within timeoutMs; nullptr (and a reason in error) when it cannot.
std::unique_ptr<SimTransport> ConnectTcp(const SimEndpoint& endpoint, int timeoutMs, int sendTimeoutMs,
                                         std::string* error = nullptr);
std::unique_ptr<SimTransport> ConnectInProcess(std::shared_ptr<SimInProcessPeer> peer);
