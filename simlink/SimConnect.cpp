#include "simlink/SimConnect.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <strings.h>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/IniFile.h"
#include "simlink/SimProtocol.h"

namespace sp = SimProtocol;

namespace {

using Clock = std::chrono::steady_clock;

// Request ids of the library's own round-trip probes; their answers never reach the queue.
constexpr uint32_t kProbeRequestBase = 0xFFFFFF00u;
// More than this many bytes waiting unread means the peer floods us.
constexpr size_t kMaxQueuedBytes = 8u << 20;

class Client {
public:
    explicit Client(std::unique_ptr<SimTransport> t) : transport_(std::move(t)) {}
    ~Client() { Shutdown(); }

    std::mutex mutex;

    bool Open() const { return transport_ != nullptr; }

    // Takes in whatever has arrived; a closed peer or garbage ends the connection.
    void Pump()
    {
        if (!transport_) return;
        // One buffer kept from call to call: a scan's replies arrive at once, and a fresh
        // buffer of that size each time is memory the system must hand out anew.
        incoming_.clear();
        const bool alive = transport_->Receive(incoming_);
        if (incoming_.empty()) {
            // Every whole message was framed when its bytes came: a look that finds nothing
            // new (one before each message a scan reads) has nothing to frame.
            if (!alive) Shutdown();
            return;
        }
        stream_.Append(std::move(incoming_));
        // The messages stay where they arrived: a scan's thousand replies are handed out
        // from the bytes that brought them, without a copy of each.
        Held held = Spare();
        const sp::FrameStatus st = stream_.TakeWhole(held.bytes, held.frames);
        size_t kept = 0;
        for (const sp::StreamBuffer::Frame& f : held.frames) {
            const sp::ByteView msg(held.bytes.data() + f.offset, f.size);
            // The header and the kind's fixed size are all a decoding can fail on; only
            // the two kinds a probe is answered with need their bodies read here.
            sp::RecvHeader header;
            if (sp::DecodeRecvHeader(msg, header) != sp::DecodeStatus::Ok ||
                header.size < sp::ServerFixedSize(header.id)) {
                Shutdown();
                return;
            }
            if (header.id == sp::RecvSystemState || header.id == sp::RecvException) {
                sp::ServerMessage decoded;
                if (sp::DecodeServerMessage(msg, decoded) != sp::DecodeStatus::Ok) {
                    Shutdown();
                    return;
                }
                if (IsProbeAnswer(decoded)) continue;
            }
            queuedBytes_ += f.size;
            held.frames[kept++] = f;
        }
        held.frames.resize(kept);
        if (kept > 0)
            queue_.push_back(std::move(held));
        else
            Keep(std::move(held));
        if (st == sp::FrameStatus::Invalid || !alive || queuedBytes_ > kMaxQueuedBytes) Shutdown();
    }

    // Sends one packet built by the codec with this connection's next send id.
    template <class Request>
    int32_t Send(const Request& r, uint32_t* sendIdOut = nullptr)
    {
        Pump();
        if (!transport_) return SC_E_FAIL;
        const uint32_t id = nextSendId_++;
        const sp::Bytes packet = sp::Encode(r, sp::kProtocolFsxSp2, id);
        if (!transport_->Send(packet.data(), packet.size())) {
            Shutdown();
            return SC_E_FAIL;
        }
        if (sendIdOut) *sendIdOut = id;
        return SC_S_OK;
    }

    // Waits, within the limit, until a message is queued or a probe answered.
    void WaitFor(int ms, const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        Pump();
        while (transport_ && !done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !transport_->WaitReadable(static_cast<int>(left))) break;
            Pump();
        }
    }

    bool HasMessage() const { return !current_.Done() || !queue_.empty(); }

    int32_t Dispatch(SCRecv** ppData, uint32_t* pcbData)
    {
        Pump();
        if (!transport_) return SC_E_FAIL;
        if (current_.Done()) {
            if (queue_.empty()) return SC_E_FAIL;
            Keep(std::move(current_));
            current_ = std::move(queue_.front());
            queue_.pop_front();
        }
        const sp::StreamBuffer::Frame f = current_.frames[current_.next++];
        queuedBytes_ -= f.size;
        *ppData = reinterpret_cast<SCRecv*>(current_.bytes.data() + f.offset);
        *pcbData = f.size;
        return SC_S_OK;
    }

    int32_t Probe(uint32_t count, float* elapsed, int limitMs)
    {
        const uint32_t requestId = kProbeRequestBase + (probeCounter_++ % 0xFF);
        const auto t0 = Clock::now();
        uint32_t sendId = 0;
        if (Send(sp::RequestSystemStateRequest{requestId, "Sim"}, &sendId) < 0) return SC_E_FAIL;
        const auto tSent = Clock::now();
        probeSendIds_.insert(sendId);
        if (probeSendIds_.size() > 64) probeSendIds_.erase(probeSendIds_.begin());
        probeAnswered_ = false;
        pendingProbe_ = requestId;
        WaitFor(limitMs, [this] { return probeAnswered_; });
        pendingProbe_ = 0;
        if (!probeAnswered_) return SC_E_FAIL;
        const auto seconds = [&](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<float>(b - a).count();
        };
        elapsed[0] = seconds(t0, probeTime_);
        if (count > 1) elapsed[1] = seconds(t0, tSent);
        return SC_S_OK;
    }

    void Shutdown()
    {
        if (transport_) {
            transport_->Close();
            transport_.reset();
        }
        queue_.clear();
        // The message last handed out stays readable; none after it is handed out.
        current_.next = current_.frames.size();
        queuedBytes_ = 0;
        stream_.Clear();
    }

    // Closed for good: the buffers go too (the message last handed out with them).
    void Release()
    {
        Shutdown();
        stream_ = sp::StreamBuffer(sp::kRecvHeaderSize);
        incoming_ = {};
        queue_ = {};
        current_ = {};
        spare_ = {};
    }

private:
    // The messages framed in one take of input, in the bytes that brought them.
    struct Held {
        sp::Bytes bytes;
        std::vector<sp::StreamBuffer::Frame> frames;
        size_t next = 0;  // the first not yet handed out
        bool Done() const { return next == frames.size(); }
    };

    // Buffers handed out before come back for the next input: a scan's replies would
    // otherwise need their room handed out anew at every tick.
    Held Spare()
    {
        if (spare_.empty()) return {};
        Held h = std::move(spare_.back());
        spare_.pop_back();
        return h;
    }

    void Keep(Held h)
    {
        // Bounded, so that one flood of messages is not held for good.
        constexpr size_t kMaxSpare = 4, kMaxSpareSize = 2u << 20;
        if (h.bytes.capacity() > kMaxSpareSize || spare_.size() >= kMaxSpare) return;
        h.bytes.clear();
        h.frames.clear();
        h.next = 0;
        spare_.push_back(std::move(h));
    }

    bool IsProbeAnswer(const sp::ServerMessage& m)
    {
        if (const auto* s = std::get_if<sp::SystemStateReply>(&m.body); s && s->requestId >= kProbeRequestBase) {
            if (s->requestId == pendingProbe_) {
                probeAnswered_ = true;
                probeTime_ = Clock::now();
            }
            return true;
        }
        if (const auto* e = std::get_if<sp::ExceptionReply>(&m.body); e && probeSendIds_.count(e->sendId)) return true;
        return false;
    }

    std::unique_ptr<SimTransport> transport_;
    sp::StreamBuffer stream_{sp::kRecvHeaderSize};
    sp::Bytes incoming_;
    std::deque<Held> queue_;  // none of them done
    size_t queuedBytes_ = 0;  // of the messages not yet handed out
    Held current_;            // holds the message last handed out
    std::vector<Held> spare_;
    uint32_t nextSendId_ = 1;
    uint32_t probeCounter_ = 0;
    uint32_t pendingProbe_ = 0;
    bool probeAnswered_ = false;
    Clock::time_point probeTime_{};
    std::set<uint32_t> probeSendIds_;
};

// Handles are numbers, never pointers: a closed or foreign handle can be checked, not
// dereferenced.
struct Registry {
    std::mutex mutex;
    std::map<uintptr_t, std::shared_ptr<Client>> clients;
    uintptr_t nextId = 1;
    SimConnectTimeouts timeouts;
    std::shared_ptr<SimInProcessPeer> peer;
    std::string configPath;
};

Registry& Reg()
{
    static Registry r;
    return r;
}

std::shared_ptr<Client> Find(HANDLE h)
{
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    const auto it = r.clients.find(reinterpret_cast<uintptr_t>(h));
    return it == r.clients.end() ? nullptr : it->second;
}

// The client this thread found last, kept alive here: a run of calls on one handle (a scan
// reads a thousand replies) then neither locks the registry nor counts references. A
// handle's client is never opened again once closed, so a cached one that was closed
// since fails every call as an unknown handle does.
struct LastClient {
    uintptr_t id = 0;
    std::shared_ptr<Client> client;
    bool busy = false;  // a call of this thread is under way with it
};
thread_local LastClient tLast;

template <class F>
int32_t WithClient(HANDLE h, F&& f)
{
    const auto run = [&](Client& c) {
        std::lock_guard lock(c.mutex);
        if (!c.Open()) return SC_E_FAIL;
        return f(c);
    };
    const auto id = reinterpret_cast<uintptr_t>(h);
    if (tLast.busy) {
        // A call from within another (a peer's callback) must not replace the client in use.
        const auto c = Find(h);
        return c ? run(*c) : SC_E_FAIL;
    }
    if (!tLast.client || tLast.id != id) {
        tLast.client = Find(h);
        tLast.id = id;
        if (!tLast.client) return SC_E_FAIL;
    }
    struct Busy {
        Busy() { tLast.busy = true; }
        ~Busy() { tLast.busy = false; }
    } busy;
    return run(*tLast.client);
}

std::string ExecutableFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

bool ReadSimConnectConfig(const std::string& path, uint32_t configIndex, SimEndpoint& out, std::string* error)
{
    out = SimEndpoint{};
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return true;  // no file: the defaults
    const TIniFile ini(path);
    const std::string section = configIndex == 0 ? "SimConnect" : "SimConnect." + std::to_string(configIndex);

    const std::string protocol = ini.ReadString(section, "Protocol", "IPv4");
    if (strcasecmp(protocol.c_str(), "IPv6") == 0) {
        out.ipv6 = true;
        out.address = "::1";
    } else if (strcasecmp(protocol.c_str(), "IPv4") != 0) {
        return fail("unsupported protocol \"" + protocol + "\"");
    }
    if (const std::string a = ini.ReadString(section, "Address", ""); !a.empty()) out.address = a;
    if (ini.ValueExists(section, "Port")) {
        const std::string p = ini.ReadString(section, "Port", "");
        char* end = nullptr;
        errno = 0;
        const long port = std::strtol(p.c_str(), &end, 10);
        if (p.empty() || *end != '\0' || errno != 0 || port < 1 || port > 65535) return fail("bad port \"" + p + "\"");
        out.port = static_cast<uint16_t>(port);
    }
    return true;
}

void SimConnectSetTimeouts(const SimConnectTimeouts& timeouts)
{
    std::lock_guard lock(Reg().mutex);
    Reg().timeouts = timeouts;
}

SimConnectTimeouts SimConnectGetTimeouts()
{
    std::lock_guard lock(Reg().mutex);
    return Reg().timeouts;
}

void SimConnectSetInProcessPeer(std::shared_ptr<SimInProcessPeer> peer)
{
    std::lock_guard lock(Reg().mutex);
    Reg().peer = std::move(peer);
}

void SimConnectSetConfigPath(const std::string& path)
{
    std::lock_guard lock(Reg().mutex);
    Reg().configPath = path;
}

std::string SimConnectConfigPath()
{
    std::string path;
    {
        std::lock_guard lock(Reg().mutex);
        path = Reg().configPath;
    }
    if (!path.empty()) return path;
    return (std::filesystem::path(ExecutableFolder()) / "SimConnect.cfg").string();
}

int32_t SimConnect_Open(HANDLE* phSimConnect, const char* name, void*, uint32_t, HANDLE, uint32_t configIndex)
{
    if (!phSimConnect) return SC_E_INVALIDARG;
    *phSimConnect = nullptr;

    SimConnectTimeouts timeouts;
    std::shared_ptr<SimInProcessPeer> peer;
    {
        std::lock_guard lock(Reg().mutex);
        timeouts = Reg().timeouts;
        peer = Reg().peer;
    }

    std::unique_ptr<SimTransport> transport;
    if (peer) {
        transport = ConnectInProcess(peer);
    } else {
        SimEndpoint endpoint;
        if (!ReadSimConnectConfig(SimConnectConfigPath(), configIndex, endpoint)) return SC_E_FAIL;
        transport = ConnectTcp(endpoint, timeouts.connectMs, timeouts.sendMs);
    }
    if (!transport) return SC_E_FAIL;

    auto client = std::make_shared<Client>(std::move(transport));
    std::lock_guard clientLock(client->mutex);
    sp::OpenRequest open;
    open.appName = name ? name : "";
    if (client->Send(open) < 0) return SC_E_FAIL;
    // Over the network the simulator must answer the open packet before the session
    // counts as open; a peer that accepts and stays silent is no simulator. The in-process
    // peer answers (or holds its answer back) at once.
    if (!peer) {
        client->WaitFor(timeouts.openReplyMs, [&] { return client->HasMessage(); });
        if (!client->HasMessage()) return SC_E_FAIL;
    } else {
        client->Pump();
        if (!client->Open()) return SC_E_FAIL;
    }

    std::lock_guard lock(Reg().mutex);
    const uintptr_t id = Reg().nextId++;
    Reg().clients.emplace(id, std::move(client));
    *phSimConnect = reinterpret_cast<HANDLE>(id);
    return SC_S_OK;
}

int32_t SimConnect_Close(HANDLE hSimConnect)
{
    std::shared_ptr<Client> c;
    {
        std::lock_guard lock(Reg().mutex);
        const auto it = Reg().clients.find(reinterpret_cast<uintptr_t>(hSimConnect));
        if (it == Reg().clients.end()) return SC_E_FAIL;
        c = std::move(it->second);
        Reg().clients.erase(it);
    }
    if (!tLast.busy && tLast.client == c) tLast = {};
    std::lock_guard lock(c->mutex);
    // Other threads may still hold it as the client they found last.
    c->Release();
    return SC_S_OK;
}

int32_t SimConnect_AddToDataDefinition(HANDLE hSimConnect, uint32_t defineId, const char* datumName,
                                       const char* unitsName, uint32_t datumType, float epsilon, uint32_t datumId)
{
    if (!datumName) return SC_E_INVALIDARG;
    return WithClient(hSimConnect, [&](Client& c) {
        return c.Send(sp::AddToDataDefinitionRequest{defineId, datumName, unitsName ? unitsName : "", datumType,
                                                     epsilon, datumId});
    });
}

int32_t SimConnect_RequestDataOnSimObject(HANDLE hSimConnect, uint32_t requestId, uint32_t defineId, uint32_t objectId,
                                          uint32_t period, uint32_t flags, uint32_t origin, uint32_t interval,
                                          uint32_t limit)
{
    return WithClient(hSimConnect, [&](Client& c) {
        return c.Send(
            sp::RequestDataOnSimObjectRequest{requestId, defineId, objectId, period, flags, origin, interval, limit});
    });
}

int32_t SimConnect_RequestDataOnSimObjectType(HANDLE hSimConnect, uint32_t requestId, uint32_t defineId,
                                              uint32_t radiusMeters, uint32_t objectType)
{
    return WithClient(hSimConnect, [&](Client& c) {
        return c.Send(sp::RequestDataOnSimObjectTypeRequest{requestId, defineId, radiusMeters, objectType});
    });
}

int32_t SimConnect_RequestSystemState(HANDLE hSimConnect, uint32_t requestId, const char* stateName)
{
    if (!stateName) return SC_E_INVALIDARG;
    return WithClient(hSimConnect, [&](Client& c) {
        return c.Send(sp::RequestSystemStateRequest{requestId, stateName});
    });
}

int32_t SimConnect_RequestResponseTimes(HANDLE hSimConnect, uint32_t count, float* elapsedSeconds)
{
    if (count == 0 || !elapsedSeconds) return SC_E_INVALIDARG;
    const int limit = SimConnectGetTimeouts().responseTimesMs;
    return WithClient(hSimConnect, [&](Client& c) { return c.Probe(count, elapsedSeconds, limit); });
}

int32_t SimConnect_GetNextDispatch(HANDLE hSimConnect, SCRecv** ppData, uint32_t* pcbData)
{
    if (!ppData || !pcbData) return SC_E_INVALIDARG;
    *ppData = nullptr;
    *pcbData = 0;
    return WithClient(hSimConnect, [&](Client& c) { return c.Dispatch(ppData, pcbData); });
}
