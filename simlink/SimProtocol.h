#pragma once
// Wire codec of the simulator's network protocol (the subset this program speaks),
// shared by our client library and by the simulator stand-in.
//
// Framing: every message, in both directions, starts with a little-endian u32 holding
// its total size (the size field included). StreamBuffer cuts a byte stream into
// whole messages and refuses a size below the header or above kMaxMessageSize.
//
// Client -> server ("send" side): a 16-byte header (size, protocol, 0xF0000000|type,
// send id) and one of the request bodies below. EncodeXxx(request, protocol, sendId)
// gives the whole packet; DecodeClientMessage(bytes) checks the header and the size of
// the kind and fills ClientMessage (unknown kinds keep only their header).
//
// Server -> client ("recv" side): a 12-byte header (size, version, kind) and one of the
// reply bodies below. EncodeXxx(reply, version) gives the whole packet;
// DecodeServerMessage(bytes) checks the size against the kind's fixed part and fills
// ServerMessage (unknown kinds keep only their header).
//
// Decoding never reads beyond the declared size nor beyond the bytes given, refuses a
// size below the kind's fixed part or above the cap, and bounds every text by its slot
// (a text stops at the first NUL or at the slot's end). Encoding cuts a text to its
// slot width minus one, so it always ends with a NUL.
//
// Data blocks of object-data replies: DataBlockWriter appends datums back to back (no
// padding) in the sizes of DataTypeSize; DataBlockReader reads them by offset, giving
// nothing for a slot the block does not hold whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace SimProtocol {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// ---- constants ----------------------------------------------------------------------

constexpr uint32_t kProtocolFsxSp2 = 4;      // the protocol number we speak
constexpr uint32_t kMaxMessageSize = 65536;  // anything larger is garbage, not a message
constexpr uint32_t kSendHeaderSize = 16;
constexpr uint32_t kRecvHeaderSize = 12;
constexpr uint32_t kSendTypeFlag = 0xF0000000;  // set on every client packet type
constexpr uint32_t kSendTypeMask = 0x0FFFFFFF;
constexpr uint32_t kUnused = 0xFFFFFFFF;  // "none" for ids and indexes
constexpr uint32_t kObjectIdUser = 0;

constexpr size_t kNameWidth = 256;  // app, datum, units and state names
constexpr size_t kSystemStateTextWidth = 260;

// Client packet types (without the 0xF0000000 flag).
enum SendType : uint32_t {
    SendOpen = 0x01,
    SendRequestResponseTimes = 0x03,
    SendAddToDataDefinition = 0x0C,
    SendClearDataDefinition = 0x0D,
    SendRequestDataOnSimObject = 0x0E,
    SendRequestDataOnSimObjectType = 0x0F,
    SendRequestSystemState = 0x35,
};

// Server message kinds.
enum RecvId : uint32_t {
    RecvNull = 0,
    RecvException = 1,
    RecvOpen = 2,
    RecvQuit = 3,
    RecvSimObjectData = 8,
    RecvSimObjectDataByType = 9,
    RecvSystemState = 15,
};

// Fixed sizes of the packets and replies we know.
constexpr uint32_t kOpenRequestSize = 296;
constexpr uint32_t kAddToDataDefinitionSize = 544;
constexpr uint32_t kClearDataDefinitionSize = 20;
constexpr uint32_t kRequestDataOnSimObjectSize = 48;
constexpr uint32_t kRequestDataOnSimObjectTypeSize = 32;
constexpr uint32_t kRequestSystemStateSize = 276;
constexpr uint32_t kRequestResponseTimesSize = 20;
constexpr uint32_t kExceptionReplySize = 24;
constexpr uint32_t kOpenReplySize = 308;
constexpr uint32_t kSimObjectDataFixedSize = 40;  // data block follows
constexpr uint32_t kSystemStateReplySize = 284;

// Data types of AddToDataDefinition.
enum DataType : uint32_t {
    DataInvalid = 0,
    DataInt32 = 1,
    DataInt64 = 2,
    DataFloat32 = 3,
    DataFloat64 = 4,
    DataString8 = 5,
    DataString32 = 6,
    DataString64 = 7,
    DataString128 = 8,
    DataString256 = 9,
    DataString260 = 10,
    DataStringV = 11,
};
// Size in a data block; 0 for invalid and variable-size types.
uint32_t DataTypeSize(uint32_t type);
bool IsTextDataType(uint32_t type);

enum ObjectType : uint32_t {
    ObjectUser = 0,
    ObjectAll = 1,
    ObjectAircraft = 2,
    ObjectHelicopter = 3,
    ObjectBoat = 4,
    ObjectGround = 5
};
enum Period : uint32_t { PeriodNever = 0, PeriodOnce = 1, PeriodVisualFrame = 2, PeriodSimFrame = 3, PeriodSecond = 4 };

// Exception codes we use or send.
enum ExceptionCode : uint32_t {
    ExceptionNone = 0,
    ExceptionError = 1,
    ExceptionSizeMismatch = 2,
    ExceptionUnrecognizedId = 3,
    ExceptionUnopened = 4,
    ExceptionVersionMismatch = 5,
    ExceptionNameUnrecognized = 7,
    ExceptionOutOfBounds = 31,
};

// ---- results --------------------------------------------------------------------------

enum class DecodeStatus {
    Ok,
    Truncated,  // fewer bytes than the declared size
    TooSmall,   // declared size below the header or the kind's fixed part
    TooLarge,   // declared size above kMaxMessageSize
    WrongKind,  // a kind the decoder called does not read
};
const char* DecodeStatusText(DecodeStatus s);

// ---- client -> server ---------------------------------------------------------------

struct SendHeader {
    uint32_t size = 0;
    uint32_t protocol = 0;
    uint32_t type = 0;  // flag stripped
    uint32_t sendId = 0;
};

struct OpenRequest {
    std::string appName;
    std::array<uint8_t, 4> marker{0, 'X', 'S', 'F'};  // bytes 276..279 of the packet
    uint32_t versionMajor = 10;
    uint32_t versionMinor = 0;
    uint32_t buildMajor = 61259;
    uint32_t buildMinor = 0;
};

struct AddToDataDefinitionRequest {
    uint32_t defineId = 0;
    std::string datumName;
    std::string unitsName;
    uint32_t dataType = DataFloat64;
    float epsilon = 0.0f;
    uint32_t datumId = kUnused;
};

struct ClearDataDefinitionRequest {
    uint32_t defineId = 0;
};

struct RequestDataOnSimObjectRequest {
    uint32_t requestId = 0;
    uint32_t defineId = 0;
    uint32_t objectId = kObjectIdUser;
    uint32_t period = PeriodOnce;
    uint32_t flags = 0;
    uint32_t origin = 0;
    uint32_t interval = 0;
    uint32_t limit = 0;
};

struct RequestDataOnSimObjectTypeRequest {
    uint32_t requestId = 0;
    uint32_t defineId = 0;
    uint32_t radiusMeters = 0;
    uint32_t objectType = ObjectAircraft;
};

struct RequestSystemStateRequest {
    uint32_t requestId = 0;
    std::string stateName;
};

struct RequestResponseTimesRequest {
    uint32_t count = 0;
};

using ClientBody = std::variant<std::monostate, OpenRequest, AddToDataDefinitionRequest, ClearDataDefinitionRequest,
                                RequestDataOnSimObjectRequest, RequestDataOnSimObjectTypeRequest,
                                RequestSystemStateRequest, RequestResponseTimesRequest>;

struct ClientMessage {
    SendHeader header;
    ClientBody body;  // monostate for a kind we do not know
};

Bytes Encode(const OpenRequest& r, uint32_t protocol, uint32_t sendId);
Bytes Encode(const AddToDataDefinitionRequest& r, uint32_t protocol, uint32_t sendId);
Bytes Encode(const ClearDataDefinitionRequest& r, uint32_t protocol, uint32_t sendId);
Bytes Encode(const RequestDataOnSimObjectRequest& r, uint32_t protocol, uint32_t sendId);
Bytes Encode(const RequestDataOnSimObjectTypeRequest& r, uint32_t protocol, uint32_t sendId);
Bytes Encode(const RequestSystemStateRequest& r, uint32_t protocol, uint32_t sendId);
Bytes Encode(const RequestResponseTimesRequest& r, uint32_t protocol, uint32_t sendId);

// Decodes one whole client packet (bytes past the declared size are ignored).
DecodeStatus DecodeSendHeader(ByteView msg, SendHeader& out);
DecodeStatus DecodeClientMessage(ByteView msg, ClientMessage& out);
// Fixed size of a known client packet type, 0 for an unknown one.
uint32_t ClientFixedSize(uint32_t type);

// ---- server -> client ---------------------------------------------------------------

struct RecvHeader {
    uint32_t size = 0;
    uint32_t version = 0;
    uint32_t id = 0;
};

struct ExceptionReply {
    uint32_t exception = 0;
    uint32_t sendId = 0;
    uint32_t index = kUnused;
};

struct OpenReply {
    std::string appName;
    uint32_t appVersionMajor = 0, appVersionMinor = 0, appBuildMajor = 0, appBuildMinor = 0;
    uint32_t versionMajor = 0, versionMinor = 0, buildMajor = 0, buildMinor = 0;  // the library's
    uint32_t reserved1 = 0, reserved2 = 0;
};

// Kinds 8 (object data) and 9 (object data by type) share this layout.
struct SimObjectDataReply {
    uint32_t requestId = 0;
    uint32_t objectId = 0;
    uint32_t defineId = 0;
    uint32_t flags = 0;
    uint32_t entryNumber = 0;
    uint32_t outOf = 0;        // total count
    uint32_t defineCount = 0;  // number of datums, not bytes
    Bytes data;                // the data block: everything after the fixed part
};

struct SystemStateReply {
    uint32_t requestId = 0;
    int32_t integer = 0;
    float floatValue = 0.0f;
    std::string text;
};

using ServerBody = std::variant<std::monostate, ExceptionReply, OpenReply, SimObjectDataReply, SystemStateReply>;

struct ServerMessage {
    RecvHeader header;
    ServerBody body;  // monostate for Null, Quit and kinds we do not know
};

Bytes EncodeException(const ExceptionReply& r, uint32_t version);
Bytes EncodeOpenReply(const OpenReply& r, uint32_t version);
// kind is RecvSimObjectData or RecvSimObjectDataByType.
Bytes EncodeSimObjectData(const SimObjectDataReply& r, uint32_t kind, uint32_t version);
Bytes EncodeSystemState(const SystemStateReply& r, uint32_t version);
// A header-only message (Null, Quit).
Bytes EncodeBare(uint32_t kind, uint32_t version);

DecodeStatus DecodeRecvHeader(ByteView msg, RecvHeader& out);
DecodeStatus DecodeServerMessage(ByteView msg, ServerMessage& out);

// An object-data reply read in place: data views the block inside the message's bytes
// and is valid only as long as they are.
struct SimObjectDataView {
    RecvHeader header;
    uint32_t requestId = 0;
    uint32_t objectId = 0;
    uint32_t defineId = 0;
    uint32_t flags = 0;
    uint32_t entryNumber = 0;
    uint32_t outOf = 0;
    uint32_t defineCount = 0;
    ByteView data;
};
// Reads a message of kind 8 or 9 with the same checks and fields as DecodeServerMessage,
// without a copy of the block. A message of another kind gives WrongKind with only the
// header read.
DecodeStatus DecodeSimObjectData(ByteView msg, SimObjectDataView& out);
// Smallest valid size of a server message kind (the header for unknown kinds).
uint32_t ServerFixedSize(uint32_t kind);

// ---- stream framing -------------------------------------------------------------------

enum class FrameStatus { NeedMore, Message, Invalid };

// Reassembles messages from a byte stream. After Invalid the stream cannot be resynced:
// the buffer stays failed until Clear.
class StreamBuffer {
public:
    // minSize: the header size of the direction read (kRecvHeaderSize on the client,
    // kSendHeaderSize on the server).
    explicit StreamBuffer(uint32_t minSize = kRecvHeaderSize) : minSize_(minSize) {}
    void Append(const uint8_t* data, size_t size);
    // The same, taking the bytes over when nothing is pending (data is left empty).
    void Append(Bytes&& data);
    // Takes the next whole message (raw bytes, size field included) into out.
    FrameStatus Next(Bytes& out);
    // A message framed in place: its offset and size in the bytes that hold it.
    struct Frame {
        size_t offset = 0;
        uint32_t size = 0;
    };
    // Frames every whole message pending at once, without a copy of each: their places
    // are appended to frames and the bytes holding them are handed over in held (the
    // buffer held brought in is kept for a partial message at the end, which waits for
    // the next Append). Message when at least one was framed, else NeedMore (nothing
    // moves); Invalid as Next gives it, after handing over the messages before the bad size.
    FrameStatus TakeWhole(Bytes& held, std::vector<Frame>& frames);
    bool Failed() const { return failed_; }
    size_t Pending() const { return buf_.size() - start_; }
    void Clear();

private:
    Bytes buf_;
    size_t start_ = 0;
    uint32_t minSize_;
    bool failed_ = false;
};

// ---- data blocks ----------------------------------------------------------------------

class DataBlockWriter {
public:
    DataBlockWriter() = default;
    // Appends to bytes already written (take() gives them back with the block after them).
    explicit DataBlockWriter(Bytes start) : bytes_(std::move(start)) {}
    void Int32(int32_t v);
    void Int64(int64_t v);
    void Float32(float v);
    void Float64(double v);
    // A text in a fixed slot of the given width, cut to width-1 and NUL-filled.
    void Text(std::string_view text, size_t width);
    // A datum of the given type from an integer or a text (the one that fits the type).
    void Datum(uint32_t type, int64_t number, std::string_view text);
    void Reserve(size_t size) { bytes_.reserve(size); }
    const Bytes& bytes() const { return bytes_; }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

class DataBlockReader {
public:
    explicit DataBlockReader(ByteView block) : block_(block) {}
    size_t size() const { return block_.size(); }
    // False (and out untouched) when the slot is not wholly inside the block.
    bool Int32(size_t offset, int32_t& out) const;
    bool Float64(size_t offset, double& out) const;
    // The text up to the first NUL, never past the slot's end.
    bool Text(size_t offset, size_t width, std::string& out) const;
    // The same text in place, valid as long as the block's bytes are.
    bool Text(size_t offset, size_t width, std::string_view& out) const;

private:
    ByteView block_;
};

// A text of a fixed slot: up to the first NUL or the end of the slot.
std::string SlotText(ByteView slot);

}  // namespace SimProtocol
