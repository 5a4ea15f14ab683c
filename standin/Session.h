#pragma once
// One client's conversation with the stand-in, without sockets: bytes in,
// replies out. The server feeds it what a socket reads.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "simlink/SimProtocol.h"
#include "standin/World.h"

namespace standin {

// The running simulator: the world, its clock and whether the simulation runs.
class Simulator {
public:
    // realMs gives real time in milliseconds from any fixed origin.
    Simulator(World w, std::function<int64_t()> realMs);
    const World& world() const { return world_; }
    int64_t UtcNow() const;  // simulator UTC, seconds since 1970
    int64_t RealMs() const { return realMs_(); }
    bool Running() const { return clock_.Running(); }
    void SetRunning(bool running);

private:
    World world_;
    std::function<int64_t()> realMs_;
    SimClock clock_;
};

// Object ids as the by-type replies give them: the user's aircraft is 1.
inline constexpr uint32_t kUserObjectId = 1;
inline constexpr uint32_t kFirstAIObjectId = 2;

// Largest radius the simulator takes in a by-type request.
inline constexpr uint32_t kMaxRadiusMeters = 200000;

// Length of one period of a periodic data request, in real milliseconds: the
// stand-in runs its frames at 20 per second.
inline constexpr int64_t kFrameMs = 50;
inline constexpr int64_t kSecondMs = 1000;

class Session {
public:
    explicit Session(const Simulator& sim) : sim_(sim) {}

    // Takes bytes from the client and appends the replies to out. False when the
    // client sent something that is not this protocol; it must then be dropped.
    bool Feed(const uint8_t* data, size_t size, std::vector<SimProtocol::Bytes>& out);
    const std::string& DropReason() const { return dropReason_; }
    bool Opened() const { return opened_; }
    // How the client introduced itself in its last open, for the log.
    const std::string& OpenDescription() const { return openDescription_; }
    uint32_t OpenAttempts() const { return openAttempts_; }
    // Appends the replies of periodic requests that are due now.
    void Tick(std::vector<SimProtocol::Bytes>& out);
    bool HasPeriodic() const { return !periodic_.empty(); }
    // The message that tells the client the simulator is going away.
    SimProtocol::Bytes QuitMessage() const;

private:
    struct Datum {
        std::string name;  // upper case
        uint32_t type;
    };
    using Out = std::vector<SimProtocol::Bytes>;
    struct Periodic {
        SimProtocol::RequestDataOnSimObjectRequest req;
        long object;
        int64_t periodMs;
        int64_t nextMs;
        uint32_t sent = 0;
        SimProtocol::Bytes last;
    };

    bool Handle(const SimProtocol::Bytes& msg, Out& out);
    void Exception(Out& out, uint32_t code, uint32_t sendId, uint32_t index) const;
    void OnOpen(const SimProtocol::SendHeader& h, const SimProtocol::OpenRequest& r, Out& out);
    void OnAdd(const SimProtocol::SendHeader& h, const SimProtocol::AddToDataDefinitionRequest& r, Out& out);
    void OnRequestData(const SimProtocol::SendHeader& h, const SimProtocol::RequestDataOnSimObjectRequest& r, Out& out);
    void OnRequestByType(const SimProtocol::SendHeader& h, const SimProtocol::RequestDataOnSimObjectTypeRequest& r,
                         Out& out);
    void OnSystemState(const SimProtocol::SendHeader& h, const SimProtocol::RequestSystemStateRequest& r, Out& out);
    // The data block of one object (-1: the user's aircraft, else an AI flight index).
    SimProtocol::Bytes Block(const std::vector<Datum>& def, long object, int64_t now) const;
    SimProtocol::Bytes DataReply(const SimProtocol::RequestDataOnSimObjectRequest& r, long object,
                                 const std::vector<Datum>& def, SimProtocol::Bytes block) const;

    const Simulator& sim_;
    SimProtocol::StreamBuffer stream_{SimProtocol::kSendHeaderSize};
    bool opened_ = false;
    uint32_t version_ = SimProtocol::kProtocolFsxSp2;
    std::map<uint32_t, std::vector<Datum>> defs_;
    std::map<uint32_t, Periodic> periodic_;  // by request id
    std::string dropReason_;
    std::string openDescription_;
    uint32_t openAttempts_ = 0;
};

}  // namespace standin
