// Whatever a peer sends must end in failed calls or ignored messages, never in a crash,
// an out-of-bounds read or a hang: the bytes are fed to the codec directly and, as the
// simulator's side of an in-process session, through the client and every query. What is
// read in place (framing, data replies) must agree with what is read by copy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "core/MainState.h"
#include "simlink/SimConnect.h"
#include "simlink/SimProtocol.h"
#include "simlink/SimQueries.h"

namespace {

// Hands the input out in pieces, one per fetch, sized by the input's first byte.
class FuzzPeer : public SimInProcessPeer {
public:
    FuzzPeer(const uint8_t* data, size_t size) : data_(data), size_(size)
    {
        if (size_ > 0) {
            chunk_ = 1 + data_[0] % 97;
            ++pos_;
        }
    }
    bool Connect() override { return true; }
    bool Deliver(const uint8_t*, size_t) override { return true; }
    bool Fetch(std::vector<uint8_t>& out) override
    {
        const size_t n = std::min(chunk_ * 5, size_ - pos_);
        out.insert(out.end(), data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    size_t chunk_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace sp = SimProtocol;
    const sp::ByteView view(data, size);
    sp::ServerMessage server;
    const sp::DecodeStatus copied = sp::DecodeServerMessage(view, server);
    // A data reply read in place must read as the copying decoder reads it.
    sp::SimObjectDataView inPlace;
    const sp::DecodeStatus viewed = sp::DecodeSimObjectData(view, inPlace);
    if (viewed == sp::DecodeStatus::WrongKind) {
        // Another kind: only its own fixed part can fail the copy.
        if (copied == sp::DecodeStatus::Truncated || copied == sp::DecodeStatus::TooLarge ||
            (copied == sp::DecodeStatus::Ok && std::holds_alternative<sp::SimObjectDataReply>(server.body)))
            __builtin_trap();
    } else if (viewed != copied) {
        __builtin_trap();
    } else if (viewed == sp::DecodeStatus::Ok) {
        const auto& r = std::get<sp::SimObjectDataReply>(server.body);
        if (inPlace.requestId != r.requestId || inPlace.outOf != r.outOf || inPlace.objectId != r.objectId ||
            inPlace.data.size() != r.data.size() ||
            !std::equal(inPlace.data.begin(), inPlace.data.end(), r.data.begin()))
            __builtin_trap();
    }
    sp::ClientMessage client;
    sp::DecodeClientMessage(view, client);
    // Messages framed in place are the ones framed one by one.
    sp::StreamBuffer stream, inPlaceStream;
    stream.Append(data, size);
    inPlaceStream.Append(data, size);
    sp::Bytes held;
    std::vector<sp::StreamBuffer::Frame> frames;
    const sp::FrameStatus whole = inPlaceStream.TakeWhole(held, frames);
    sp::Bytes msg;
    size_t framed = 0;
    sp::FrameStatus framing;
    while ((framing = stream.Next(msg)) == sp::FrameStatus::Message) {
        if (framed >= frames.size() || frames[framed].size != msg.size() ||
            !std::equal(msg.begin(), msg.end(), held.begin() + static_cast<std::ptrdiff_t>(frames[framed].offset)))
            __builtin_trap();
        ++framed;
        sp::DecodeServerMessage(msg, server);
    }
    if (framed != frames.size() || (framing == sp::FrameStatus::Invalid) != (whole == sp::FrameStatus::Invalid))
        __builtin_trap();

    static const bool once = [] {
        SetSimSleep([](int32_t) {});
        return true;
    }();
    (void)once;
    SimConnectSetInProcessPeer(std::make_shared<FuzzPeer>(data, size));
    MainState st;
    st.Debug = true;
    st.ActiveGA = true;
    st.ActiveCargo = true;
    int32_t status = 0;
    OpenSimLink(st, &st.hSimConnect, status);
    DefineSimData(st.hSimConnect);
    int32_t code = 0, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    IsSimFrozen(st, st.hSimConnect, code);
    GetUserFlightPlanPath(st, st.hSimConnect);
    GetSimDateTime(st, st.hSimConnect, a, b, c, d, e, f, g);
    GetUserAircraftInfo(st, st.hSimConnect);
    GetGpsEta(st, st.hSimConnect, a);
    IsGpsFlightPlanActive(st, st.hSimConnect);
    GetGpsWaypoint(st, st.hSimConnect, a);
    GetUserMotion(st, st.hSimConnect, a, b, c);
    ScanLiveAirports(st, st.hSimConnect, code, [](const std::string& icao) { return icao; });
    ScanLiveAirports(st, st.hSimConnect, code, nullptr);
    SCRecv* p = nullptr;
    uint32_t n = 0;
    while (SimConnect_GetNextDispatch(st.hSimConnect, &p, &n) >= 0) {
    }
    SimConnect_Close(st.hSimConnect);
    SimConnectSetInProcessPeer(nullptr);
    return 0;
}
