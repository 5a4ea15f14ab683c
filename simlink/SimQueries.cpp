#include "simlink/SimQueries.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "simlink/SimConnect.h"
#include "simlink/SimProtocol.h"

namespace sp = SimProtocol;

namespace {

// Data block sizes of the three definitions.
constexpr size_t kAiAircraftBlock = 440;
constexpr size_t kSimTimeBlock = 28;
constexpr size_t kUserFlightBlock = 32;

// A garbage total count must not keep the scan reading for billions of rounds; no
// simulator reports this many aircraft within the scan radius.
constexpr uint32_t kMaxScanCount = 10000;

const char* const kClientName = "Windows Event";

SimSleepFn& SleepHook()
{
    static SimSleepFn hook;
    return hook;
}

void Pause(const MainState& state)
{
    const int32_t ms = state.ExtraDelay;
    if (const SimSleepFn& hook = SleepHook()) {
        hook(ms);
        return;
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One read of the queue, decoded.
struct Read {
    int32_t code = SC_E_FAIL;
    bool decoded = false;
    // A data reply is read in place: its block lies in the library's message, valid until
    // the next read of the handle. A scan reads a thousand of them.
    bool isData = false;
    sp::SimObjectDataView data;
    sp::ServerMessage msg;  // a reply of any other kind

    // The reply's body when it is of kind T.
    template <class T>
    const T* Body() const
    {
        return decoded && !isData ? std::get_if<T>(&msg.body) : nullptr;
    }

    bool IsException() const { return Body<sp::ExceptionReply>() != nullptr; }

    // The object-data reply of kind for request, with a block holding at least blockSize bytes.
    const sp::SimObjectDataView* Data(uint32_t kind, uint32_t request, size_t blockSize) const
    {
        if (!decoded || !isData || data.header.id != kind) return nullptr;
        return data.requestId == request && data.data.size() >= blockSize ? &data : nullptr;
    }

    const sp::SystemStateReply* State(uint32_t request) const
    {
        const auto* s = Body<sp::SystemStateReply>();
        return s && s->requestId == request ? s : nullptr;
    }
};

// The one read of a query; an exception reply goes to the debug log. Into a read made
// before, whose decoded reply lends its buffers to this one.
void TakeInto(MainState& state, HANDLE h, Read& r)
{
    r.decoded = false;
    r.isData = false;
    SCRecv* data = nullptr;
    uint32_t size = 0;
    r.code = SimConnect_GetNextDispatch(h, &data, &size);
    if (r.code < 0 || !data) return;
    const sp::ByteView bytes(reinterpret_cast<const uint8_t*>(data), size);
    const sp::DecodeStatus st = sp::DecodeSimObjectData(bytes, r.data);
    if (st == sp::DecodeStatus::WrongKind) {
        r.decoded = sp::DecodeServerMessage(bytes, r.msg) == sp::DecodeStatus::Ok;
    } else {
        r.decoded = st == sp::DecodeStatus::Ok;
        r.isData = r.decoded;
    }
    if (const auto* e = r.Body<sp::ExceptionReply>())
        WriteLogEntry(state, ExceptionLogLine(e->exception, e->sendId, e->index, size));
}

Read TakeOne(MainState& state, HANDLE h)
{
    Read r;
    TakeInto(state, h, r);
    return r;
}

int32_t Int(const sp::DataBlockReader& block, size_t offset)
{
    int32_t v = 0;
    block.Int32(offset, v);
    return v;
}

std::string Text(const sp::DataBlockReader& block, size_t offset, size_t width)
{
    std::string s;
    block.Text(offset, width, s);
    return s;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && Upper(a) == Upper(b); }

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "CARGO" in a text, a to z raised first; no copy of the text.
bool ContainsCargo(const std::string& text)
{
    static const char word[] = "CARGO";
    const size_t n = sizeof word - 1;
    for (size_t i = 0; i + n <= text.size(); ++i) {
        // 'C' and 'c' differ in one bit only, which this sets: most places fail here.
        if ((text[i] | 0x20) != 'c') continue;
        size_t k = 1;
        while (k < n && UpperChar(text[i + k]) == word[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

// Texts told apart without regard to a-z case, kept as indices into a list the caller
// owns: open addressing over (hash, index) pairs, so neither a node nor a raised copy
// is made per text.
class FoldedIndexSet {
public:
    void Reserve(size_t n)
    {
        size_t size = 16;
        while (size < 2 * n) size *= 2;
        if (size > slots_.size()) Rehash(size);
    }

    // The index of a text equal to `text` (a-z case aside) among those added; with
    // none, `index` is added for it and npos comes back.
    template <class TextOf>
    size_t FindOrAdd(std::string_view text, size_t index, const TextOf& textOf)
    {
        if (2 * (count_ + 1) > slots_.size()) Rehash(std::max<size_t>(16, 2 * slots_.size()));
        const uint32_t h = Hash(text);
        const size_t mask = slots_.size() - 1;
        size_t at = h & mask;
        for (; slots_[at].index != kEmpty; at = (at + 1) & mask)
            if (slots_[at].hash == h && Same(textOf(slots_[at].index), text)) return slots_[at].index;
        slots_[at] = {h, static_cast<uint32_t>(index)};
        ++count_;
        return std::string_view::npos;
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        uint32_t hash = 0;
        uint32_t index = kEmpty;
    };

    static uint32_t Hash(std::string_view text)
    {
        uint32_t h = 2166136261u;  // FNV-1a over the raised letters
        for (char c : text) h = (h ^ static_cast<unsigned char>(UpperChar(c))) * 16777619u;
        return h ^ (h >> 15);
    }

    static bool Same(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (UpperChar(a[i]) != UpperChar(b[i])) return false;
        return true;
    }

    void Rehash(size_t size)
    {
        std::vector<Slot> old(size);
        old.swap(slots_);
        const size_t mask = size - 1;
        for (const Slot& s : old)
            if (s.index != kEmpty) {
                size_t at = s.hash & mask;
                while (slots_[at].index != kEmpty) at = (at + 1) & mask;
                slots_[at] = s;
            }
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// The live airport list as one scan adds to it. Entries compare without regard to case.
// An airport code met again in the same scan (same letters in any case) finds the same
// row of the airport table, so its entry equals the one already made: it is passed over
// without a second table look-up.
class AirportListAdder {
public:
    AirportListAdder(MainState& state, const AirportDescriptionFn& description)
        : state_(state), description_(description)
    {}

    // At most one airport per aircraft: the count the simulator gives (already bounded).
    void Expect(size_t aircraft)
    {
        if (!built_) expected_ = std::max<size_t>(aircraft, 16);
    }

    void Add(const std::string& icao)
    {
        const auto& list = state_.AirportList;
        if (!built_) {
            // Room for the scan's airports at once rather than by doubling.
            seenCodes_.reserve(expected_);
            seen_.Reserve(expected_);
            entries_.Reserve(list.size() + expected_);
            for (size_t i = 0; i < list.size(); ++i)
                entries_.FindOrAdd(list[i], i, [&](size_t k) -> std::string_view { return list[k]; });
            built_ = true;
        }
        if (seen_.FindOrAdd(icao, seenCodes_.size(), [&](size_t k) -> std::string_view { return seenCodes_[k]; }) !=
            std::string_view::npos)
            return;
        seenCodes_.push_back(icao);
        // Made in one piece: the code, a dash and the name, without a joined copy between.
        const std::string name = description_ ? description_(icao) : icao;
        std::string entry;
        entry.reserve(icao.size() + 1 + name.size());
        entry.append(icao).append(1, '-').append(name);
        if (entries_.FindOrAdd(entry, list.size(), [&](size_t k) -> std::string_view {
                return k == list.size() ? std::string_view(entry) : std::string_view(list[k]);
            }) != std::string_view::npos)
            return;
        state_.AirportList.push_back(std::move(entry));
    }

private:
    MainState& state_;
    const AirportDescriptionFn& description_;
    std::vector<std::string> seenCodes_;  // this scan's airport codes, as first met
    FoldedIndexSet seen_;                 // over seenCodes_
    FoldedIndexSet entries_;              // over the live airport list
    bool built_ = false;
    size_t expected_ = 256;
};

// Reads one data request on the user's aircraft in the polling pattern.
Read PollUserData(MainState& state, HANDLE h, uint32_t request, uint32_t define)
{
    SimConnect_RequestDataOnSimObject(h, request, define, SC_OBJECT_ID_USER, sp::PeriodOnce, 0, 0, 0, 0);
    Pause(state);
    return TakeOne(state, h);
}

}  // namespace

void SetSimSleep(SimSleepFn sleep) { SleepHook() = std::move(sleep); }

std::string ExceptionLogLine(uint32_t exception, uint32_t sendId, uint32_t index, uint32_t size)
{
    // A debug-log entry users search their logs for: the text stays as it is.
    const char* const fmt = "\n\n***** EXCEPTION=%d  SendID=%d  Index=%d  cbData=%d\n";
    const auto e = static_cast<int32_t>(exception), s = static_cast<int32_t>(sendId), i = static_cast<int32_t>(index),
               c = static_cast<int32_t>(size);
    const int n = std::snprintf(nullptr, 0, fmt, e, s, i, c);
    std::string line(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(line.data(), line.size(), fmt, e, s, i, c);
    line.resize(static_cast<size_t>(n));
    return line;
}

std::string OpenSimLink(MainState& state, HANDLE* phSimConnect, int32_t& status)
{
    status = SimConnect_Open(phSimConnect, kClientName, nullptr, 0, nullptr, 0) < 0 ? 1 : 0;
    Pause(state);
    const Read r = TakeOne(state, phSimConnect ? *phSimConnect : nullptr);
    if (r.IsException()) {
        status = -1;
        return "";
    }
    if (const auto* o = r.Body<sp::OpenReply>()) {
        return "SimConnect Rel." + std::to_string(o->versionMajor) + "." + std::to_string(o->versionMinor) + "." +
               std::to_string(o->buildMajor) + "." + std::to_string(o->buildMinor);
    }
    return "";
}

void DefineSimData(HANDLE h)
{
    struct Datum {
        uint32_t define;
        const char* name;
        uint32_t type;
    };
    static const Datum data[] = {
        {DEF_AI_AIRCRAFT, "TITLE", sp::DataString256},
        {DEF_AI_AIRCRAFT, "ATC AIRLINE", sp::DataString32},
        {DEF_AI_AIRCRAFT, "ATC TYPE", sp::DataString32},
        {DEF_AI_AIRCRAFT, "ATC MODEL", sp::DataString8},
        {DEF_AI_AIRCRAFT, "ATC ID", sp::DataString8},
        {DEF_AI_AIRCRAFT, "ATC FLIGHT NUMBER", sp::DataString8},
        {DEF_AI_AIRCRAFT, "AI TRAFFIC STATE", sp::DataString32},
        {DEF_AI_AIRCRAFT, "AI TRAFFIC FROMAIRPORT", sp::DataString8},
        {DEF_AI_AIRCRAFT, "AI TRAFFIC TOAIRPORT", sp::DataString8},
        {DEF_AI_AIRCRAFT, "AI TRAFFIC ASSIGNED PARKING", sp::DataString32},
        {DEF_AI_AIRCRAFT, "AI TRAFFIC ETD", sp::DataInt32},
        {DEF_AI_AIRCRAFT, "AI TRAFFIC ETA", sp::DataInt32},
        {DEF_AI_AIRCRAFT, "AI TRAFFIC ISIFR", sp::DataInt32},
        {DEF_AI_AIRCRAFT, "EXIT TYPE", sp::DataInt32},
        {DEF_SIM_TIME, "TIME ZONE OFFSET", sp::DataInt32},
        {DEF_SIM_TIME, "ZULU TIME", sp::DataInt32},
        {DEF_SIM_TIME, "LOCAL TIME", sp::DataInt32},
        {DEF_SIM_TIME, "LOCAL DAY OF WEEK", sp::DataInt32},
        {DEF_SIM_TIME, "LOCAL DAY OF MONTH", sp::DataInt32},
        {DEF_SIM_TIME, "LOCAL MONTH OF YEAR", sp::DataInt32},
        {DEF_SIM_TIME, "LOCAL YEAR", sp::DataInt32},
        {DEF_USER_FLIGHT, "GPS IS ACTIVE FLIGHT PLAN", sp::DataInt32},
        {DEF_USER_FLIGHT, "GPS ETA", sp::DataInt32},
        {DEF_USER_FLIGHT, "GPS FLIGHT PLAN WP INDEX", sp::DataInt32},
        {DEF_USER_FLIGHT, "GPS FLIGHT PLAN WP COUNT", sp::DataInt32},
        {DEF_USER_FLIGHT, "GROUND VELOCITY", sp::DataInt32},
        {DEF_USER_FLIGHT, "GENERAL ENG RPM:1", sp::DataInt32},
        {DEF_USER_FLIGHT, "VERTICAL SPEED", sp::DataInt32},
        {DEF_USER_FLIGHT, "PLANE ALT ABOVE GROUND", sp::DataInt32},
    };
    for (const Datum& d : data) SimConnect_AddToDataDefinition(h, d.define, d.name, nullptr, d.type, 0.0f, SC_UNUSED);
}

float GetSimResponseTime(MainState& state, HANDLE* phSimConnect, int32_t& err)
{
    std::array<float, 5> times{};
    err = SimConnect_RequestResponseTimes(phSimConnect ? *phSimConnect : nullptr, 5, times.data()) < 0 ? 1 : 0;
    Pause(state);
    return times[0];
}

void DropQueuedReplies(MainState& state, HANDLE h)
{
    // Bounded: a peer that keeps sending cannot hold the tick here.
    for (uint32_t n = 0; n < kMaxScanCount; ++n)
        if (TakeOne(state, h).code < 0) return;
}

bool IsSimFrozen(MainState& state, HANDLE h, int32_t& code)
{
    code = SimConnect_RequestSystemState(h, REQ_SIM_STATE, "Sim");
    Pause(state);
    const Read r = TakeOne(state, h);
    code = r.code;
    const auto* s = r.State(REQ_SIM_STATE);
    return !(s && s->integer == 1);
}

std::string GetUserFlightPlanPath(MainState& state, HANDLE h)
{
    SimConnect_RequestSystemState(h, REQ_FLIGHT_PLAN, "FlightPlan");
    Pause(state);
    const Read r = TakeOne(state, h);
    const auto* s = r.State(REQ_FLIGHT_PLAN);
    return s ? s->text : std::string();
}

int32_t GetSimDateTime(MainState& state, HANDLE h, int32_t& dayOfWeek, int32_t& year, int32_t& dayOfMonth,
                       int32_t& month, int32_t& tzOffsetMinutes, int32_t& localSecs, int32_t& zuluSecs)
{
    const Read r = PollUserData(state, h, REQ_SIM_TIME, DEF_SIM_TIME);
    if (r.IsException()) return -1;
    if (const auto* d = r.Data(sp::RecvSimObjectData, REQ_SIM_TIME, kSimTimeBlock)) {
        const sp::DataBlockReader b(d->data);
        tzOffsetMinutes = Int(b, 0) / 60;
        zuluSecs = Int(b, 4);
        localSecs = Int(b, 8);
        dayOfWeek = Int(b, 12);
        dayOfMonth = Int(b, 16);
        month = Int(b, 20);
        year = Int(b, 24);
    }
    return r.code;
}

void GetUserAircraftInfo(MainState& state, HANDLE h)
{
    const Read r = PollUserData(state, h, REQ_USER_AIRCRAFT, DEF_AI_AIRCRAFT);
    if (const auto* d = r.Data(sp::RecvSimObjectData, REQ_USER_AIRCRAFT, kAiAircraftBlock)) {
        const sp::DataBlockReader b(d->data);
        state.UserAirline = Text(b, 256, 32);
        state.UserModel = Text(b, 320, 8);
        state.UserDepAirport = Text(b, 376, 8);
        state.UserArrAirport = Text(b, 384, 8);
    }
}

int32_t GetGpsEta(MainState& state, HANDLE h, int32_t& etaSecs)
{
    const Read r = PollUserData(state, h, REQ_GPS_ETA, DEF_USER_FLIGHT);
    if (r.IsException()) return -1;
    if (const auto* d = r.Data(sp::RecvSimObjectData, REQ_GPS_ETA, kUserFlightBlock))
        etaSecs = Int(sp::DataBlockReader(d->data), 4);
    return r.code;
}

bool IsGpsFlightPlanActive(MainState& state, HANDLE h)
{
    const Read r = PollUserData(state, h, REQ_GPS_ACTIVE, DEF_USER_FLIGHT);
    if (const auto* d = r.Data(sp::RecvSimObjectData, REQ_GPS_ACTIVE, kUserFlightBlock))
        return (Int(sp::DataBlockReader(d->data), 0) & 0xFF) != 0;
    return false;
}

int32_t GetGpsWaypoint(MainState& state, HANDLE h, int32_t& wpCount)
{
    const Read r = PollUserData(state, h, REQ_GPS_WAYPOINT, DEF_USER_FLIGHT);
    if (const auto* d = r.Data(sp::RecvSimObjectData, REQ_GPS_WAYPOINT, kUserFlightBlock)) {
        const sp::DataBlockReader b(d->data);
        wpCount = Int(b, 12);
        return Int(b, 8);
    }
    return 0;
}

bool GetUserMotion(MainState& state, HANDLE h, int32_t& groundSpeed, int32_t& verticalSpeed, int32_t& altAboveGround)
{
    const Read r = PollUserData(state, h, REQ_USER_MOTION, DEF_USER_FLIGHT);
    if (const auto* d = r.Data(sp::RecvSimObjectData, REQ_USER_MOTION, kUserFlightBlock)) {
        const sp::DataBlockReader b(d->data);
        groundSpeed = Int(b, 16);
        verticalSpeed = Int(b, 24);
        altAboveGround = Int(b, 28);
        return Int(b, 20) > 0;
    }
    return false;
}

int32_t AITrafficStateCode(std::string_view state)
{
    static constexpr std::pair<std::string_view, int32_t> codes[] = {
        {"init", 0x80},
        {"sleep", 0x81},
        {"flt plan", 0x82},
        {"startup", 0x86},
        {"preflight support", 0x77},
        {"clearance", 0x83},
        {"push back 1", 0x84},
        {"push back 2", 0x85},
        {"pre taxi out", 0x87},
        {"taxi out", 0x88},
        {"takeoff 1", 0x89},
        {"takeoff 2", 0x8A},
        {"T&G depart", 0x8B},
        {"enroute", 0x8C},
        {"pattern", 0x8D},
        {"landing", 0x8E},
        {"rollout", 0x8F},
        {"go around", 0x90},
        {"taxi in", 0x91},
        {"shutdown", 0x92},
        {"postflight support", 0x92},
    };
    // Names of known length: most differ from the text in length, which costs nothing.
    for (const auto& [text, code] : codes)
        if (state == text) return code;
    return 0;
}

void AddToAirportList(MainState& state, const std::string& icao, const AirportDescriptionFn& airportDescription)
{
    const std::string entry = icao + "-" + (airportDescription ? airportDescription(icao) : icao);
    const auto& list = state.AirportList;
    if (std::none_of(list.begin(), list.end(), [&](const std::string& e) { return EqualNoCase(e, entry); }))
        state.AirportList.push_back(entry);
}

bool ParseFlightNumber(std::string_view text, int32_t& out)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == n) return false;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Hexadecimal is a 32-bit pattern; decimal is the signed range.
        const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
        if (value > limit) return false;
    }
    const auto bits = static_cast<uint32_t>(value);
    out = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

void ScanLiveAirports(MainState& state, HANDLE h, int32_t& resultCode, const AirportDescriptionFn& airportDescription)
{
    resultCode = SimConnect_RequestDataOnSimObjectType(h, REQ_AI_AIRCRAFT, DEF_AI_AIRCRAFT, AI_SCAN_RADIUS_METERS,
                                                       sp::ObjectAircraft);
    Pause(state);
    AirportListAdder airports(state, airportDescription);
    uint32_t count = 1;
    Read r;
    std::string_view text;  // the state's and the flight number's, read in place
    for (uint32_t readNo = 1; readNo <= count; ++readNo) {
        TakeInto(state, h, r);
        resultCode = r.code;
        if (r.code < 0 || !r.decoded) continue;
        if (r.IsException()) {
            resultCode = -1;
            continue;
        }
        if (!r.isData) continue;
        const sp::SimObjectDataView& d = r.data;
        const uint32_t kind = d.header.id;
        count = std::min(d.outOf, kMaxScanCount);
        airports.Expect(count);
        // Only a by-type reply of our request that carries a whole block makes a record.
        if (kind != sp::RecvSimObjectDataByType || d.requestId != REQ_AI_AIRCRAFT || d.outOf == 0 ||
            d.data.size() < kAiAircraftBlock)
            continue;

        const sp::DataBlockReader b(d.data);
        // A record of an earlier scan is emptied, its texts keeping their room.
        std::unique_ptr<TAIAircraft> rec;
        if (state.SpareAircraft.empty()) {
            rec = std::make_unique<TAIAircraft>();
        } else {
            rec = std::move(state.SpareAircraft.back());
            state.SpareAircraft.pop_back();
            // Copied from one kept empty: a fresh one made here would be zeroed whole first.
            static const TAIAircraft kEmpty;
            *rec = kEmpty;
        }
        text = {};
        b.Text(344, 32, text);
        rec->StateCode = AITrafficStateCode(text);
        b.Text(0, 256, rec->Title);
        b.Text(256, 32, rec->AtcAirline);
        if (rec->AtcAirline.empty()) rec->AtcAirline = "NotFound";
        b.Text(288, 32, rec->AtcType);
        b.Text(320, 8, rec->AtcModel);
        rec->ObjectID = d.objectId;
        text = {};
        b.Text(336, 8, text);
        int32_t number = 0;
        if (!text.empty() && ParseFlightNumber(text, number)) rec->FlightNo = number;
        b.Text(328, 8, rec->AtcId);
        b.Text(376, 8, rec->DepAirport);
        b.Text(384, 8, rec->ArrAirport);
        rec->EtdSecs = Int(b, 424);
        rec->EtaSecs = Int(b, 428);
        rec->TouchdownSecs = 0;
        b.Text(392, 32, rec->Parking);
        const int32_t isIfr = Int(b, 432);

        if (!rec->DepAirport.empty()) airports.Add(rec->DepAirport);

        const bool cargo = ContainsCargo(rec->Title) || ContainsCargo(rec->AtcAirline);
        const bool keep = (isIfr == 0 && state.ActiveGA) || (state.ActiveCargo && cargo) || (isIfr == 1 && !cargo);
        (keep ? state.AIAircraftList : state.SpareAircraft).push_back(std::move(rec));
    }
}
