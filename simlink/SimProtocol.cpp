/*
 * Encodes and decodes the simulator's packets as little-endian bytes: client requests carry a
 * 16-byte header (size, protocol, flagged type, send id) and server replies a 12-byte one (size,
 * version, kind). Each encoder starts with a zero size and patches the real one with SealSize once
 * the body is written; each decoder first checks the declared size through Frame and the kind's
 * fixed size, then reads fields at fixed offsets. StreamBuffer cuts a byte stream into whole
 * messages, and DataBlockWriter and DataBlockReader write and read the data blocks that follow a
 * sim-object reply.
 */
#include "simlink/SimProtocol.h"

#include <algorithm>
#include <cstring>

namespace SimProtocol {

namespace {

// Little-endian writes and reads, independent of the host's byte order.
// One resize per field rather than a growth check per byte: the simulator's replies
// are made of thousands of these.
// Byte by byte at the end: into reserved room this stays inline, where a resize of the
// vector is a call that fills what is written over at once.
void PutU32(Bytes& b, uint32_t v)
{
    // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
    for (size_t i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU64(Bytes& b, uint64_t v)
{
    for (size_t i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutF32(Bytes& b, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(b, v);
}

void PutText(Bytes& b, std::string_view text, size_t width)
{
    // Writes exactly width bytes, of which at most width - 1 are text, so the slot always ends in
    // a NUL: a 300-character text in a 256-byte slot keeps 255 characters and one NUL; a width of
    // 0 writes nothing.
    if (width == 0) return;
    const size_t n = std::min(text.size(), width - 1);
    const size_t at = b.size();
    b.resize(at + width);  // the NUL fill
    if (n > 0) std::memcpy(b.data() + at, text.data(), n);
}

uint32_t GetU32(ByteView v, size_t off)
{
    // No bounds check: every caller has already made sure off + 4 lies within the view.
    return static_cast<uint32_t>(v[off]) | static_cast<uint32_t>(v[off + 1]) << 8 |
           static_cast<uint32_t>(v[off + 2]) << 16 | static_cast<uint32_t>(v[off + 3]) << 24;
}

float GetF32(ByteView v, size_t off)
{
    const uint32_t u = GetU32(v, off);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The slot must lie inside v; its text runs to the first NUL, or the whole slot when it has none.
std::string GetText(ByteView v, size_t off, size_t width) { return SlotText(v.subspan(off, width)); }

// Writes the final size into the first field once the packet is complete.
void SealSize(Bytes& b)
{
    // Needs the four leading bytes already written; the size is the whole packet, header included.
    const auto n = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
}

Bytes SendPacket(uint32_t type, uint32_t protocol, uint32_t sendId, size_t reserve)
{
    Bytes b;
    b.reserve(reserve);
    PutU32(b, 0);
    PutU32(b, protocol);
    // The flag marks the word as a client request type; DecodeSendHeader masks it off again.
    PutU32(b, kSendTypeFlag | type);
    PutU32(b, sendId);
    return b;
}

Bytes RecvPacket(uint32_t kind, uint32_t version, size_t reserve)
{
    Bytes b;
    b.reserve(reserve);
    PutU32(b, 0);
    PutU32(b, version);
    PutU32(b, kind);
    return b;
}

// Checks the declared size of a message against the bytes given, the cap and a minimum,
// and narrows the view to the declared size.
DecodeStatus Frame(ByteView msg, uint32_t minSize, ByteView& out, uint32_t& size)
{
    // The cap is checked before the minimum and both before the bytes present: a 10-byte view
    // declaring 40 is Truncated, while one declaring 8 against a minimum of 12 is TooSmall.
    if (msg.size() < 4) return DecodeStatus::Truncated;
    size = GetU32(msg, 0);
    if (size > kMaxMessageSize) return DecodeStatus::TooLarge;
    if (size < minSize) return DecodeStatus::TooSmall;
    if (msg.size() < size) return DecodeStatus::Truncated;
    out = msg.first(size);
    return DecodeStatus::Ok;
}

}  // namespace

// Only fixed-width types have a size; DataStringV and any unknown type give 0.
uint32_t DataTypeSize(uint32_t type)
{
    switch (type) {
    case DataInt32:
    case DataFloat32: return 4;
    case DataInt64:
    case DataFloat64:
    case DataString8: return 8;
    case DataString32: return 32;
    case DataString64: return 64;
    case DataString128: return 128;
    case DataString256: return 256;
    case DataString260: return 260;
    default: return 0;
    }
}

// Relies on the text types being numbered without a gap from DataString8 through DataStringV.
bool IsTextDataType(uint32_t type) { return type >= DataString8 && type <= DataStringV; }

const char* DecodeStatusText(DecodeStatus s)
{
    switch (s) {
    case DecodeStatus::Ok: return "ok";
    case DecodeStatus::Truncated: return "truncated";
    case DecodeStatus::TooSmall: return "size below the fixed part";
    case DecodeStatus::TooLarge: return "size above the cap";
    case DecodeStatus::WrongKind: return "not a kind this decoder reads";
    }
    return "?";
}

std::string SlotText(ByteView slot)
{
    if (slot.empty()) return std::string();
    const char* const text = reinterpret_cast<const char*>(slot.data());
    const void* const nul = std::memchr(text, 0, slot.size());
    // Without a NUL the whole slot becomes the text.
    return std::string(text, nul ? static_cast<const char*>(nul) - text : slot.size());
}

// ---- client -> server ---------------------------------------------------------------

Bytes Encode(const OpenRequest& r, uint32_t protocol, uint32_t sendId)
{
    // Layout: header to 16, the name slot, a zero word at 272, the four marker bytes at 276 and
    // the four version words from 280; DecodeClientMessage reads the same offsets.
    Bytes b = SendPacket(SendOpen, protocol, sendId, kOpenRequestSize);
    PutText(b, r.appName, kNameWidth);
    PutU32(b, 0);
    b.insert(b.end(), r.marker.begin(), r.marker.end());
    PutU32(b, r.versionMajor);
    PutU32(b, r.versionMinor);
    PutU32(b, r.buildMajor);
    PutU32(b, r.buildMinor);
    SealSize(b);
    return b;
}

Bytes Encode(const AddToDataDefinitionRequest& r, uint32_t protocol, uint32_t sendId)
{
    // Offsets: define id 16, datum name 20, units 276, data type 532, epsilon 536, datum id 540.
    Bytes b = SendPacket(SendAddToDataDefinition, protocol, sendId, kAddToDataDefinitionSize);
    PutU32(b, r.defineId);
    PutText(b, r.datumName, kNameWidth);
    PutText(b, r.unitsName, kNameWidth);
    PutU32(b, r.dataType);
    PutF32(b, r.epsilon);
    PutU32(b, r.datumId);
    SealSize(b);
    return b;
}

Bytes Encode(const ClearDataDefinitionRequest& r, uint32_t protocol, uint32_t sendId)
{
    Bytes b = SendPacket(SendClearDataDefinition, protocol, sendId, kClearDataDefinitionSize);
    PutU32(b, r.defineId);
    SealSize(b);
    return b;
}

Bytes Encode(const RequestDataOnSimObjectRequest& r, uint32_t protocol, uint32_t sendId)
{
    Bytes b = SendPacket(SendRequestDataOnSimObject, protocol, sendId, kRequestDataOnSimObjectSize);
    // The eight words in this order land at offsets 16 through 44, where DecodeClientMessage reads
    // them back.
    for (uint32_t v : {r.requestId, r.defineId, r.objectId, r.period, r.flags, r.origin, r.interval, r.limit})
        PutU32(b, v);
    SealSize(b);
    return b;
}

Bytes Encode(const RequestDataOnSimObjectTypeRequest& r, uint32_t protocol, uint32_t sendId)
{
    Bytes b = SendPacket(SendRequestDataOnSimObjectType, protocol, sendId, kRequestDataOnSimObjectTypeSize);
    for (uint32_t v : {r.requestId, r.defineId, r.radiusMeters, r.objectType}) PutU32(b, v);
    SealSize(b);
    return b;
}

Bytes Encode(const RequestSystemStateRequest& r, uint32_t protocol, uint32_t sendId)
{
    Bytes b = SendPacket(SendRequestSystemState, protocol, sendId, kRequestSystemStateSize);
    PutU32(b, r.requestId);
    PutText(b, r.stateName, kNameWidth);
    SealSize(b);
    return b;
}

Bytes Encode(const RequestResponseTimesRequest& r, uint32_t protocol, uint32_t sendId)
{
    Bytes b = SendPacket(SendRequestResponseTimes, protocol, sendId, kRequestResponseTimesSize);
    PutU32(b, r.count);
    SealSize(b);
    return b;
}

// An unknown type needs 0 bytes beyond what Frame already demanded, so only the header is checked
// for it.
uint32_t ClientFixedSize(uint32_t type)
{
    switch (type) {
    case SendOpen: return kOpenRequestSize;
    case SendRequestResponseTimes: return kRequestResponseTimesSize;
    case SendAddToDataDefinition: return kAddToDataDefinitionSize;
    case SendClearDataDefinition: return kClearDataDefinitionSize;
    case SendRequestDataOnSimObject: return kRequestDataOnSimObjectSize;
    case SendRequestDataOnSimObjectType: return kRequestDataOnSimObjectTypeSize;
    case SendRequestSystemState: return kRequestSystemStateSize;
    default: return 0;
    }
}

DecodeStatus DecodeSendHeader(ByteView msg, SendHeader& out)
{
    ByteView m;
    uint32_t size = 0;
    const DecodeStatus st = Frame(msg, kSendHeaderSize, m, size);
    if (st != DecodeStatus::Ok) return st;
    out.size = size;
    out.protocol = GetU32(m, 4);
    out.type = GetU32(m, 8) & kSendTypeMask;
    out.sendId = GetU32(m, 12);
    return DecodeStatus::Ok;
}

DecodeStatus DecodeClientMessage(ByteView msg, ClientMessage& out)
{
    SendHeader h;
    DecodeStatus st = DecodeSendHeader(msg, h);
    if (st != DecodeStatus::Ok) return st;
    // The kind's fixed part must fit within the declared size, so the fixed offsets read below
    // stay inside m.
    if (h.size < ClientFixedSize(h.type)) return DecodeStatus::TooSmall;
    const ByteView m = msg.first(h.size);
    out.header = h;
    switch (h.type) {
    case SendOpen: {
        OpenRequest r;
        r.appName = GetText(m, 16, kNameWidth);
        std::copy(m.begin() + 276, m.begin() + 280, r.marker.begin());
        r.versionMajor = GetU32(m, 280);
        r.versionMinor = GetU32(m, 284);
        r.buildMajor = GetU32(m, 288);
        r.buildMinor = GetU32(m, 292);
        out.body = std::move(r);
        break;
    }
    case SendAddToDataDefinition: {
        AddToDataDefinitionRequest r;
        r.defineId = GetU32(m, 16);
        r.datumName = GetText(m, 20, kNameWidth);
        r.unitsName = GetText(m, 276, kNameWidth);
        r.dataType = GetU32(m, 532);
        r.epsilon = GetF32(m, 536);
        r.datumId = GetU32(m, 540);
        out.body = std::move(r);
        break;
    }
    case SendClearDataDefinition: out.body = ClearDataDefinitionRequest{GetU32(m, 16)}; break;
    case SendRequestDataOnSimObject: {
        RequestDataOnSimObjectRequest r;
        r.requestId = GetU32(m, 16);
        r.defineId = GetU32(m, 20);
        r.objectId = GetU32(m, 24);
        r.period = GetU32(m, 28);
        r.flags = GetU32(m, 32);
        r.origin = GetU32(m, 36);
        r.interval = GetU32(m, 40);
        r.limit = GetU32(m, 44);
        out.body = r;
        break;
    }
    case SendRequestDataOnSimObjectType: {
        RequestDataOnSimObjectTypeRequest r;
        r.requestId = GetU32(m, 16);
        r.defineId = GetU32(m, 20);
        r.radiusMeters = GetU32(m, 24);
        r.objectType = GetU32(m, 28);
        out.body = r;
        break;
    }
    case SendRequestSystemState: {
        RequestSystemStateRequest r;
        r.requestId = GetU32(m, 16);
        r.stateName = GetText(m, 20, kNameWidth);
        out.body = std::move(r);
        break;
    }
    case SendRequestResponseTimes: out.body = RequestResponseTimesRequest{GetU32(m, 16)}; break;
    // An unknown type still decodes as Ok, with only its header filled in.
    default: out.body = std::monostate{}; break;
    }
    return DecodeStatus::Ok;
}

// ---- server -> client ---------------------------------------------------------------

Bytes EncodeException(const ExceptionReply& r, uint32_t version)
{
    // Reply fields start at 12, right after the three-word header.
    Bytes b = RecvPacket(RecvException, version, kExceptionReplySize);
    PutU32(b, r.exception);
    PutU32(b, r.sendId);
    PutU32(b, r.index);
    SealSize(b);
    return b;
}

Bytes EncodeOpenReply(const OpenReply& r, uint32_t version)
{
    Bytes b = RecvPacket(RecvOpen, version, kOpenReplySize);
    PutText(b, r.appName, kNameWidth);
    // Ten words at offsets 268 through 304, as DecodeServerMessage reads them.
    for (uint32_t v : {r.appVersionMajor, r.appVersionMinor, r.appBuildMajor, r.appBuildMinor, r.versionMajor,
                       r.versionMinor, r.buildMajor, r.buildMinor, r.reserved1, r.reserved2})
        PutU32(b, v);
    SealSize(b);
    return b;
}

Bytes EncodeSimObjectData(const SimObjectDataReply& r, uint32_t kind, uint32_t version)
{
    // Made once at its final size: a scan's answer is a thousand of these.
    Bytes b(kSimObjectDataFixedSize + r.data.size());
    // The size is known from the start, so it is written with the other header words and no
    // SealSize is needed.
    const auto size = static_cast<uint32_t>(b.size());
    size_t at = 0;
    // Ten 4-byte words fill the 40-byte fixed part; the data block is copied right after it.
    for (uint32_t v :
         {size, version, kind, r.requestId, r.objectId, r.defineId, r.flags, r.entryNumber, r.outOf, r.defineCount}) {
        for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        at += 4;
    }
    if (!r.data.empty()) std::memcpy(b.data() + at, r.data.data(), r.data.size());
    return b;
}

Bytes EncodeSystemState(const SystemStateReply& r, uint32_t version)
{
    Bytes b = RecvPacket(RecvSystemState, version, kSystemStateReplySize);
    PutU32(b, r.requestId);
    PutU32(b, static_cast<uint32_t>(r.integer));
    PutF32(b, r.floatValue);
    PutText(b, r.text, kSystemStateTextWidth);
    SealSize(b);
    return b;
}

Bytes EncodeBare(uint32_t kind, uint32_t version)
{
    Bytes b = RecvPacket(kind, version, kRecvHeaderSize);
    SealSize(b);
    return b;
}

uint32_t ServerFixedSize(uint32_t kind)
{
    switch (kind) {
    case RecvException: return kExceptionReplySize;
    case RecvOpen: return kOpenReplySize;
    case RecvSimObjectData:
    case RecvSimObjectDataByType: return kSimObjectDataFixedSize;
    case RecvSystemState: return kSystemStateReplySize;
    // A kind this file does not know needs only the header.
    default: return kRecvHeaderSize;
    }
}

DecodeStatus DecodeRecvHeader(ByteView msg, RecvHeader& out)
{
    ByteView m;
    uint32_t size = 0;
    const DecodeStatus st = Frame(msg, kRecvHeaderSize, m, size);
    if (st != DecodeStatus::Ok) return st;
    out.size = size;
    out.version = GetU32(m, 4);
    out.id = GetU32(m, 8);
    return DecodeStatus::Ok;
}

DecodeStatus DecodeServerMessage(ByteView msg, ServerMessage& out)
{
    RecvHeader h;
    const DecodeStatus st = DecodeRecvHeader(msg, h);
    if (st != DecodeStatus::Ok) return st;
    if (h.size < ServerFixedSize(h.id)) return DecodeStatus::TooSmall;
    const ByteView m = msg.first(h.size);
    out.header = h;
    switch (h.id) {
    case RecvException: out.body = ExceptionReply{GetU32(m, 12), GetU32(m, 16), GetU32(m, 20)}; break;
    case RecvOpen: {
        OpenReply r;
        r.appName = GetText(m, 12, kNameWidth);
        r.appVersionMajor = GetU32(m, 268);
        r.appVersionMinor = GetU32(m, 272);
        r.appBuildMajor = GetU32(m, 276);
        r.appBuildMinor = GetU32(m, 280);
        r.versionMajor = GetU32(m, 284);
        r.versionMinor = GetU32(m, 288);
        r.buildMajor = GetU32(m, 292);
        r.buildMinor = GetU32(m, 296);
        r.reserved1 = GetU32(m, 300);
        r.reserved2 = GetU32(m, 304);
        out.body = std::move(r);
        break;
    }
    case RecvSimObjectData:
    case RecvSimObjectDataByType: {
        // A reply decoded into the last one keeps its block's buffer: a scan reads a
        // thousand of them one after the other.
        auto* r = std::get_if<SimObjectDataReply>(&out.body);
        // Every field below is overwritten, and assign reuses the old data vector's room.
        if (!r) r = &out.body.emplace<SimObjectDataReply>();
        r->requestId = GetU32(m, 12);
        r->objectId = GetU32(m, 16);
        r->defineId = GetU32(m, 20);
        r->flags = GetU32(m, 24);
        r->entryNumber = GetU32(m, 28);
        r->outOf = GetU32(m, 32);
        r->defineCount = GetU32(m, 36);
        // The data block is everything past the fixed part up to the declared size, empty when the
        // size equals it.
        r->data.assign(m.begin() + kSimObjectDataFixedSize, m.end());
        break;
    }
    case RecvSystemState: {
        SystemStateReply r;
        r.requestId = GetU32(m, 12);
        r.integer = static_cast<int32_t>(GetU32(m, 16));
        r.floatValue = GetF32(m, 20);
        r.text = GetText(m, 24, kSystemStateTextWidth);
        out.body = std::move(r);
        break;
    }
    default: out.body = std::monostate{}; break;
    }
    return DecodeStatus::Ok;
}

DecodeStatus DecodeSimObjectData(ByteView msg, SimObjectDataView& out)
{
    RecvHeader h;
    const DecodeStatus st = DecodeRecvHeader(msg, h);
    if (st != DecodeStatus::Ok) return st;
    // The header is filled in even when the kind turns out wrong, so the caller can see what came.
    out.header = h;
    if (h.id != RecvSimObjectData && h.id != RecvSimObjectDataByType) return DecodeStatus::WrongKind;
    if (h.size < kSimObjectDataFixedSize) return DecodeStatus::TooSmall;
    const ByteView m = msg.first(h.size);
    out.requestId = GetU32(m, 12);
    out.objectId = GetU32(m, 16);
    out.defineId = GetU32(m, 20);
    out.flags = GetU32(m, 24);
    out.entryNumber = GetU32(m, 28);
    out.outOf = GetU32(m, 32);
    out.defineCount = GetU32(m, 36);
    // A view into msg, not a copy: it stays valid only while the bytes of msg do.
    out.data = m.subspan(kSimObjectDataFixedSize);
    return DecodeStatus::Ok;
}

// ---- stream framing -------------------------------------------------------------------

void StreamBuffer::Append(const uint8_t* data, size_t size)
{
    // A stream that has failed takes no more input until Clear.
    if (failed_ || size == 0) return;
    // Drop what was already handed out before the buffer grows.
    if (start_ > 0 && start_ >= buf_.size() / 2) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buf_.insert(buf_.end(), data, data + size);
}

void StreamBuffer::Append(Bytes&& data)
{
    if (failed_ || data.empty()) return;
    if (start_ == buf_.size()) {
        // Nothing pending: the bytes need no copy; the old buffer goes back for reuse.
        buf_.swap(data);
        start_ = 0;
        data.clear();
        return;
    }
    // Bytes still pending stay in front, so the new ones are copied after them.
    Append(data.data(), data.size());
    data.clear();
}

FrameStatus StreamBuffer::Next(Bytes& out)
{
    if (failed_) return FrameStatus::Invalid;
    const ByteView rest = ByteView(buf_).subspan(start_);
    if (rest.size() < 4) return FrameStatus::NeedMore;
    const uint32_t size = GetU32(rest, 0);
    // The kind's own minimum is the decoder's business.
    if (size < minSize_ || size > kMaxMessageSize) {
        failed_ = true;
        return FrameStatus::Invalid;
    }
    if (rest.size() < size) return FrameStatus::NeedMore;
    // The message is copied out; out's previous contents are replaced.
    out.assign(rest.begin(), rest.begin() + size);
    start_ += size;
    // Once everything is consumed the buffer is emptied so the next Append can swap in without a
    // copy.
    if (start_ == buf_.size()) {
        buf_.clear();
        start_ = 0;
    }
    return FrameStatus::Message;
}

FrameStatus StreamBuffer::TakeWhole(Bytes& held, std::vector<Frame>& frames)
{
    if (failed_) return FrameStatus::Invalid;
    // Frames are appended after any the caller already holds, with offsets into the buffer that
    // held receives.
    const size_t first = frames.size();
    size_t at = start_;
    // Example: 100 bytes holding messages of 40 and 40 and then 20 bytes of one declaring 30 give
    // frames at 0 and 40, and the last 20 bytes are kept for later.
    while (buf_.size() - at >= 4) {
        const uint32_t size = GetU32(buf_, at);
        if (size < minSize_ || size > kMaxMessageSize) {
            failed_ = true;
            break;
        }
        if (buf_.size() - at < size) break;
        frames.push_back({at, size});
        at += size;
    }
    // When nothing was framed the buffer is left as it was.
    if (frames.size() == first) return failed_ ? FrameStatus::Invalid : FrameStatus::NeedMore;
    // The framed bytes go out as they lie; what follows them starts the next buffer.
    const size_t rest = buf_.size() - at;
    // held takes the whole buffer, including bytes before start_ and the unfinished tail; buf_
    // takes held's old storage and keeps only that tail.
    held.swap(buf_);
    buf_.assign(held.end() - static_cast<std::ptrdiff_t>(rest), held.end());
    start_ = 0;
    // A bad size after some whole messages still hands those messages out, but reports Invalid.
    return failed_ ? FrameStatus::Invalid : FrameStatus::Message;
}

void StreamBuffer::Clear()
{
    buf_.clear();
    start_ = 0;
    // Clearing is the only way back from a failed stream.
    failed_ = false;
}

// ---- data blocks ----------------------------------------------------------------------

void DataBlockWriter::Int32(int32_t v) { PutU32(bytes_, static_cast<uint32_t>(v)); }
void DataBlockWriter::Int64(int64_t v) { PutU64(bytes_, static_cast<uint64_t>(v)); }
void DataBlockWriter::Float32(float v) { PutF32(bytes_, v); }

void DataBlockWriter::Float64(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    // The double's bits, sent low word first like every other field.
    PutU64(bytes_, u);
}

void DataBlockWriter::Text(std::string_view text, size_t width) { PutText(bytes_, text, width); }

// The number is converted to the datum's type; fixed-width text types are padded to their slot,
// and a type with no known layout writes nothing.
void DataBlockWriter::Datum(uint32_t type, int64_t number, std::string_view text)
{
    switch (type) {
    case DataInt32: Int32(static_cast<int32_t>(number)); break;
    case DataInt64: Int64(number); break;
    case DataFloat32: Float32(static_cast<float>(number)); break;
    case DataFloat64: Float64(static_cast<double>(number)); break;
    case DataStringV: {
        // Variable text: its characters and one NUL.
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        // A variable text takes its length plus one byte: "abc" writes four.
        bytes_.push_back(0);
        break;
    }
    default:
        if (IsTextDataType(type)) Text(text, DataTypeSize(type));
        break;
    }
}

bool DataBlockReader::Int32(size_t offset, int32_t& out) const
{
    // The offset is checked against the size before subtracting, so a huge offset cannot wrap
    // around to pass the test.
    if (offset > block_.size() || block_.size() - offset < 4) return false;
    out = static_cast<int32_t>(GetU32(block_, offset));
    return true;
}

bool DataBlockReader::Float64(size_t offset, double& out) const
{
    if (offset > block_.size() || block_.size() - offset < 8) return false;
    // Two little-endian words, low one first, rebuild the 64-bit pattern.
    const uint64_t u = static_cast<uint64_t>(GetU32(block_, offset)) | static_cast<uint64_t>(GetU32(block_, offset + 4))
                                                                           << 32;
    std::memcpy(&out, &u, 8);
    return true;
}

namespace {

// A slot's text up to its first NUL, in place.
inline std::string_view SlotView(const uint8_t* slot, size_t width)
{
    const char* const text = reinterpret_cast<const char*>(slot);
    // With a width of 0 memchr is not called and the view is empty.
    const void* const nul = width > 0 ? std::memchr(text, 0, width) : nullptr;
    return std::string_view(text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : width);
}

}  // namespace

bool DataBlockReader::Text(size_t offset, size_t width, std::string_view& out) const
{
    // The view points into the block and lives only as long as its bytes.
    if (offset > block_.size() || block_.size() - offset < width) return false;
    out = SlotView(block_.data() + offset, width);
    return true;
}

bool DataBlockReader::Text(size_t offset, size_t width, std::string& out) const
{
    // On failure out is left untouched.
    if (offset > block_.size() || block_.size() - offset < width) return false;
    // Into the caller's string at once: a scan reads ten texts from each of a thousand blocks.
    out.assign(SlotView(block_.data() + offset, width));
    return true;
}

}  // namespace SimProtocol
