/*
 * Turns a client's byte stream into protocol replies without touching sockets. Feed appends bytes
 * to a frame buffer and passes each whole message to Handle, which insists that the first message
 * is an open and then dispatches on the decoded body type to the On* handlers. The handlers share
 * two maps: data definitions by define id, which OnAdd builds and the data requests read, and
 * periodic requests by request id, which Tick serves when they are due. Values come from the
 * Simulator's world through UserDatum and FlightDatum and are packed per datum type by Put. Once
 * the session is open, a bad request becomes an exception reply rather than a drop.
 */
#include "standin/Session.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace standin {

using namespace SimProtocol;

namespace {

// Exception codes the simulator gives that the codec has no name for.
constexpr uint32_t kExceptionInvalidDataType = 18;
constexpr uint32_t kExceptionInvalidEnum = 27;

// Bit in a request's flags asking for periodic replies only when the data block differs from the
// last one sent; Tick tests it.
constexpr uint32_t kFlagChanged = 1;

// Index of the first faulty parameter, counted from 1 as the simulator does.
constexpr uint32_t kParam2 = 2, kParam3 = 3, kParam4 = 4;

// Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3. Text is parsed with strtod, so
// unparsable text gives 0, and so do NaN and infinity. Values at or beyond about ±9.2e18 saturate
// to the int64 limits instead of reaching the cast.
int64_t ToInteger(const SimValue& v)
{
    double d = v.isText ? std::strtod(v.text.c_str(), nullptr) : v.number;
    if (!std::isfinite(d)) return 0;
    d = std::trunc(d);
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// Saturates the 64-bit result into int32 range, so 3e9 gives 2147483647.
int32_t ToInt32(const SimValue& v)
{
    const int64_t i = ToInteger(v);
    if (i > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (i < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(i);
}

double ToDouble(const SimValue& v) { return v.isText ? std::strtod(v.text.c_str(), nullptr) : v.number; }

// Whole numbers below 1e15 in magnitude print as integers, so 42.0 gives "42". Others use %g, so
// 0.5 gives "0.5" and 1e20 gives "1e+20".
std::string ToText(const SimValue& v)
{
    if (v.isText) return v.text;
    char buf[64];
    if (std::trunc(v.number) == v.number && std::fabs(v.number) < 1e15)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.number));
    else
        std::snprintf(buf, sizeof buf, "%g", v.number);
    return buf;
}

// Converts one value to the layout of its datum's type. Any type other than the four numeric ones
// is written as text, with DataTypeSize(type) as its size.
void Put(DataBlockWriter& w, uint32_t type, const SimValue& v)
{
    switch (type) {
    case DataInt32: w.Int32(ToInt32(v)); break;
    case DataInt64: w.Int64(ToInteger(v)); break;
    case DataFloat32: w.Float32(static_cast<float>(ToDouble(v))); break;
    case DataFloat64: w.Float64(ToDouble(v)); break;
    default: w.Text(ToText(v), DataTypeSize(type)); break;
    }
}

// Accepted types are the contiguous range of the codec's enum from DataInt32 to DataString260;
// OnAdd refuses all others.
bool Supported(uint32_t type) { return type >= DataInt32 && type <= DataString260; }

std::string Upper(const std::string& s) { return UpperDatumName(s); }

}  // namespace

// ---- Simulator ----

Simulator::Simulator(World w, std::function<int64_t()> realMs)
    : world_(std::move(w)), realMs_(std::move(realMs)), clock_(world_.clock)
{
    // Aligns the clock's running state with the world file, taking the current real time as the
    // start of running time.
    clock_.SetRunning(world_.simRunning, realMs_());
}

int64_t Simulator::UtcNow() const
{
    // Floor division to seconds, so negative milliseconds round down: -1 ms gives -1 s, not 0.
    const int64_t ms = clock_.UtcNowMs(realMs_());
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void Simulator::SetRunning(bool running) { clock_.SetRunning(running, realMs_()); }

// ---- Session ----

Bytes Session::QuitMessage() const { return EncodeBare(RecvQuit, version_); }

// Once a drop reason is set, every later call is refused. Each pass of the loop takes one complete
// frame. The loop ends with true when only a partial frame remains, or with false as soon as the
// framing or a message is invalid; replies already added to out stay there.
bool Session::Feed(const uint8_t* data, size_t size, Out& out)
{
    if (!dropReason_.empty()) return false;
    stream_.Append(data, size);
    Bytes msg;
    for (;;) {
        const FrameStatus st = stream_.Next(msg);
        if (st == FrameStatus::NeedMore) return true;
        if (st == FrameStatus::Invalid) {
            dropReason_ = "message size out of bounds";
            return false;
        }
        if (!Handle(msg, out)) return false;
    }
}

void Session::Exception(Out& out, uint32_t code, uint32_t sendId, uint32_t index) const
{
    out.push_back(EncodeException(ExceptionReply{code, sendId, index}, version_));
}

// The header is decoded on its own first, so a malformed open can be told apart from a malformed
// later request.
bool Session::Handle(const Bytes& msg, Out& out)
{
    SendHeader h;
    if (DecodeSendHeader(msg, h) != DecodeStatus::Ok) {
        dropReason_ = "message shorter than a header";
        return false;
    }
    // Before a successful open, only an open is accepted. A refused open leaves opened_ false, so
    // the client may try again.
    if (!opened_ && h.type != SendOpen) {
        dropReason_ = "first message is not an open";
        return false;
    }
    ClientMessage m;
    const DecodeStatus st = DecodeClientMessage(msg, m);
    // After the open, a body that does not decode gets a size-mismatch exception and the
    // connection stays up.
    if (st != DecodeStatus::Ok) {
        if (!opened_) {
            dropReason_ = std::string("bad open message: ") + DecodeStatusText(st);
            return false;
        }
        Exception(out, ExceptionSizeMismatch, h.sendId, kUnused);
        return true;
    }
    // A cleared definition is erased at once; periodic requests that used it are removed on the
    // next Tick.
    std::visit(
        [&](const auto& body) {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, OpenRequest>)
                OnOpen(m.header, body, out);
            else if constexpr (std::is_same_v<T, AddToDataDefinitionRequest>)
                OnAdd(m.header, body, out);
            else if constexpr (std::is_same_v<T, ClearDataDefinitionRequest>)
                defs_.erase(body.defineId);
            else if constexpr (std::is_same_v<T, RequestDataOnSimObjectRequest>)
                OnRequestData(m.header, body, out);
            else if constexpr (std::is_same_v<T, RequestDataOnSimObjectTypeRequest>)
                OnRequestByType(m.header, body, out);
            else if constexpr (std::is_same_v<T, RequestSystemStateRequest>)
                OnSystemState(m.header, body, out);
            // Response-time requests and calls we do not serve go unanswered.
        },
        m.body);
    return true;
}

// Every open is counted and described, refused or not, so the log shows what the client claimed.
void Session::OnOpen(const SendHeader& h, const OpenRequest& o, Out& out)
{
    ++openAttempts_;
    // Only printable ASCII bytes of the marker are kept, so the description stays readable.
    std::string marker;
    for (uint8_t c : o.marker)
        if (c >= 0x20 && c < 0x7F) marker += static_cast<char>(c);
    openDescription_ = "\"" + o.appName + "\" (protocol " + std::to_string(h.protocol) + ", version " +
                       std::to_string(o.versionMajor) + "." + std::to_string(o.versionMinor) + "." +
                       std::to_string(o.buildMajor) + "." + std::to_string(o.buildMinor) + ", " + marker + ")";
    // The FSX family of protocols; newer simulators' clients are refused as FSX refuses them.
    if (h.protocol < 2 || h.protocol > kProtocolFsxSp2) {
        // The version is stored even on refusal, so the exception is encoded in the client's own
        // protocol version.
        version_ = h.protocol;
        Exception(out, ExceptionVersionMismatch, h.sendId, kUnused);
        return;
    }
    // Protocols 2 to kProtocolFsxSp2 are accepted, and every later reply is encoded in the version
    // the client asked for.
    version_ = h.protocol;
    opened_ = true;
    OpenReply r;
    r.appName = "Microsoft Flight Simulator X";
    r.appVersionMajor = 10;
    r.appVersionMinor = 0;
    r.appBuildMajor = 61637;
    r.appBuildMinor = 0;
    r.versionMajor = 10;
    r.versionMinor = 0;
    r.buildMajor = 61259;
    r.buildMinor = 0;
    out.push_back(EncodeOpenReply(r, version_));
}

// Names are stored upper-cased and trimmed, the form that IsKnownDatum and the datum lookups use.
// An unknown name is reported on parameter 2 and a bad type on parameter 4. A duplicate add
// appends the datum again, so the block then carries it twice.
void Session::OnAdd(const SendHeader& h, const AddToDataDefinitionRequest& r, Out& out)
{
    const std::string name = Upper(r.datumName);
    if (!IsKnownDatum(sim_.world(), name)) {
        Exception(out, ExceptionNameUnrecognized, h.sendId, kParam2);
        return;
    }
    if (!Supported(r.dataType)) {
        Exception(out, kExceptionInvalidDataType, h.sendId, kParam4);
        return;
    }
    defs_[r.defineId].push_back(Datum{name, r.dataType});
}

// Writes the values in definition order, all at the same simulator time now, so one block is a
// consistent snapshot.
Bytes Session::Block(const std::vector<Datum>& def, long object, int64_t now) const
{
    DataBlockWriter w;
    for (const Datum& d : def) {
        const SimValue v = object < 0 ? UserDatum(sim_.world(), d.name, now)
                                      : FlightDatum(sim_.world(), static_cast<size_t>(object), d.name, now);
        Put(w, d.type, v);
    }
    return w.take();
}

// Both kObjectIdUser and kUserObjectId mean the user's aircraft. An AI id maps to flight index
// objectId - kFirstAIObjectId, so id 5 is flight 3.
void Session::OnRequestData(const SendHeader& h, const RequestDataOnSimObjectRequest& r, Out& out)
{
    const auto def = defs_.find(r.defineId);
    if (def == defs_.end()) {
        Exception(out, ExceptionUnrecognizedId, h.sendId, kParam2);
        return;
    }
    long object = -1;
    if (r.objectId != kObjectIdUser && r.objectId != kUserObjectId) {
        // An id below kFirstAIObjectId wraps to a huge value here; the first test below rejects it
        // before i is used.
        const uint64_t i = uint64_t{r.objectId} - kFirstAIObjectId;
        if (r.objectId < kFirstAIObjectId || i >= sim_.world().flights.size()) {
            Exception(out, ExceptionUnrecognizedId, h.sendId, kParam3);
            return;
        }
        object = static_cast<long>(i);
    }
    // A request id names one request: a new one replaces it, NEVER ends it.
    periodic_.erase(r.requestId);
    // PeriodNever only cancels the earlier request with this id and sends nothing.
    if (r.period == PeriodNever) return;
    // A one-shot reply is sent now and never enters periodic_.
    if (r.period == PeriodOnce) {
        out.push_back(DataReply(r, object, def->second, Block(def->second, object, sim_.UtcNow())));
        return;
    }
    // Periods past PeriodSecond are refused as an invalid enum on parameter 4, after any old
    // request with this id has already been removed.
    if (r.period > PeriodSecond) {
        Exception(out, kExceptionInvalidEnum, h.sendId, kParam4);
        return;
    }
    // origin delays the first reply by that many periods of real time. With PeriodSecond, origin 3
    // first fires 3000 ms from now.
    const int64_t periodMs = r.period == PeriodSecond ? kSecondMs : kFrameMs;
    periodic_[r.requestId] = Periodic{r, object, periodMs, sim_.RealMs() + int64_t{r.origin} * periodMs, 0, {}};
    // Ticking at once lets a request with origin 0 answer in the same batch; this also serves any
    // other requests that are due.
    Tick(out);
}

// Periodic and one-shot replies are always a single entry, 1 of 1, echoing the request's ids and
// flags.
Bytes Session::DataReply(const RequestDataOnSimObjectRequest& r, long object, const std::vector<Datum>& def,
                         Bytes block) const
{
    SimObjectDataReply d;
    d.requestId = r.requestId;
    d.objectId = object < 0 ? kUserObjectId : kFirstAIObjectId + static_cast<uint32_t>(object);
    d.defineId = r.defineId;
    d.flags = r.flags;
    d.entryNumber = 1;
    d.outOf = 1;
    d.defineCount = static_cast<uint32_t>(def.size());
    d.data = std::move(block);
    return EncodeSimObjectData(d, RecvSimObjectData, version_);
}

// Schedules on real milliseconds, so pausing the simulation does not stop periodic replies. The
// values come from UtcNow and freeze with the simulator clock.
void Session::Tick(Out& out)
{
    const int64_t nowMs = sim_.RealMs();
    for (auto it = periodic_.begin(); it != periodic_.end();) {
        Periodic& p = it->second;
        const auto def = defs_.find(p.req.defineId);
        if (def == defs_.end()) {  // its definition was cleared
            it = periodic_.erase(it);
            continue;
        }
        // A due request always sends its first reply. After that, with the changed flag set, an
        // identical block is skipped, but the request is still rescheduled.
        if (nowMs >= p.nextMs) {
            Bytes block = Block(def->second, p.object, sim_.UtcNow());
            if (p.sent == 0 || !(p.req.flags & kFlagChanged) || block != p.last) {
                p.last = block;
                out.push_back(DataReply(p.req, p.object, def->second, std::move(block)));
                ++p.sent;
            }
            // interval is the number of periods skipped between replies: with frames, interval 0
            // sends every 50 ms and interval 2 every 150 ms. The next time counts from now, so
            // late ticks do not bunch up.
            p.nextMs = nowMs + (int64_t{p.req.interval} + 1) * p.periodMs;
            // A limit of 0 means unlimited. Otherwise the request ends after that many replies
            // actually sent; skipped unchanged blocks do not count.
            if (p.req.limit != 0 && p.sent >= p.req.limit) {
                it = periodic_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

// Only the user, all and aircraft types yield objects. The user is always the first entry. AI
// flights near the user's airport follow only when the radius is above 0 and the type is not user
// only.
void Session::OnRequestByType(const SendHeader& h, const RequestDataOnSimObjectTypeRequest& r, Out& out)
{
    const auto def = defs_.find(r.defineId);
    if (def == defs_.end()) {
        Exception(out, ExceptionUnrecognizedId, h.sendId, kParam2);
        return;
    }
    if (r.radiusMeters > kMaxRadiusMeters) {
        Exception(out, ExceptionOutOfBounds, h.sendId, kParam3);
        return;
    }
    // One UtcNow for all entries, so every reply describes the same moment.
    const int64_t now = sim_.UtcNow();
    std::vector<long> objects;
    if (r.objectType == ObjectUser || r.objectType == ObjectAll || r.objectType == ObjectAircraft) {
        objects.push_back(-1);
        if (r.objectType != ObjectUser && r.radiusMeters > 0)
            for (size_t i : FlightsNearUser(sim_.world(), now)) objects.push_back(static_cast<long>(i));
    }
    SimObjectDataReply d;
    d.requestId = r.requestId;
    d.defineId = r.defineId;
    // Any other object type leaves the list empty and gets this single empty reply instead of
    // none.
    if (objects.empty()) {  // nothing in range: one empty reply, entry 0 of 0
        out.push_back(EncodeSimObjectData(d, RecvSimObjectDataByType, version_));
        return;
    }
    d.outOf = static_cast<uint32_t>(objects.size());
    d.defineCount = static_cast<uint32_t>(def->second.size());
    // Each object gets its own message numbered k+1 of outOf, so the user plus two flights gives
    // entries 1, 2 and 3 of 3.
    for (size_t k = 0; k < objects.size(); ++k) {
        d.entryNumber = static_cast<uint32_t>(k + 1);
        d.objectId = objects[k] < 0 ? kUserObjectId : kFirstAIObjectId + static_cast<uint32_t>(objects[k]);
        d.data = Block(def->second, objects[k], now);
        out.push_back(EncodeSimObjectData(d, RecvSimObjectDataByType, version_));
    }
}

// The name is matched after upper-casing and trimming. A name outside this list gets a
// name-unrecognized exception on parameter 2 instead of a reply.
void Session::OnSystemState(const SendHeader& h, const RequestSystemStateRequest& r, Out& out)
{
    const std::string name = Upper(r.stateName);
    SystemStateReply s;
    s.requestId = r.requestId;
    if (name == "SIM")
        s.integer = sim_.Running() ? 1 : 0;
    else if (name == "FLIGHTPLAN")
        s.text = sim_.world().user.flightPlanFile;
    else if (name == "DIALOGMODE")
        s.integer = 0;
    else if (name == "AIRCRAFTLOADED" || name == "FLIGHTLOADED")
        s.text = "";
    else {
        Exception(out, ExceptionNameUnrecognized, h.sendId, kParam2);
        return;
    }
    out.push_back(EncodeSystemState(s, version_));
}

}  // namespace standin
