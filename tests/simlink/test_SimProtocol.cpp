// Wire codec: exact layouts, round trips, and refusal of malformed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "simlink/SimProtocol.h"

using namespace SimProtocol;

namespace {

// Reads a little-endian 32-bit value: the loop runs from the highest byte down, shifting what it
// has left by 8 and adding the next byte. For example, bytes 28 01 00 00 give 0x128, which is 296.
// It uses at(), so an offset past the end throws instead of reading outside the buffer.
uint32_t U32At(const Bytes& b, size_t off)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | b.at(off + static_cast<size_t>(i));
    return v;
}

// Writes v little-endian, putting v >> 8i into byte i. For example, 300 (0x12C) becomes 2C 01 00
// 00. The tests use it to overwrite the size word at offset 0 and forge headers that disagree with
// the bytes actually present.
void SetU32(Bytes& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.at(off + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The open request has a fixed 296-byte layout. It starts with a 16-byte client header made of
// four 32-bit words: size, protocol, message id and the sendId passed to Encode. The 256-byte
// application name slot follows at offsets 16 to 271, then the fixed words and marker bytes from
// 272 on.
TEST(SimProtocol, OpenPacketHasTheSp2Layout)
{
    OpenRequest r;
    r.appName = "Windows Event";
    const Bytes b = Encode(r, kProtocolFsxSp2, 1);
    // The size word must equal the byte count, so a decoder can frame the message from its first
    // four bytes alone.
    ASSERT_EQ(b.size(), 296u);
    EXPECT_EQ(U32At(b, 0), 296u);
    EXPECT_EQ(U32At(b, 4), 4u);
    EXPECT_EQ(U32At(b, 8), 0xF0000001u);
    EXPECT_EQ(U32At(b, 12), 1u);
    // Reading the slot as a C string works because the encoder pads the name with NULs inside its
    // 256-byte slot.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[16])), "Windows Event");
    EXPECT_EQ(U32At(b, 272), 0u);
    EXPECT_EQ(b[276], 0);
    // The four marker bytes sit at 276 to 279 in the order given, one byte each, and are not
    // packed as a number.
    EXPECT_EQ(b[277], 'X');
    EXPECT_EQ(b[278], 'S');
    EXPECT_EQ(b[279], 'F');
    EXPECT_EQ(U32At(b, 280), 10u);
    EXPECT_EQ(U32At(b, 284), 0u);
    EXPECT_EQ(U32At(b, 288), 61259u);
    EXPECT_EQ(U32At(b, 292), 0u);
}

TEST(SimProtocol, RequestLayoutsAtTheirOffsets)
{
    // The add-definition layout totals 544 bytes: 16 header, 4 defineId, a 256-byte datum slot at
    // 20, a 256-byte units slot at 276, then data type at 532, epsilon at 536 and datumId at 540.
    // The empty units string leaves byte 276 zero. DataString32 goes on the wire as 6, 0.0f has
    // all-zero bits, and kUnused is all ones.
    AddToDataDefinitionRequest add{33, "ATC AIRLINE", "", DataString32, 0.0f, kUnused};
    Bytes b = Encode(add, 4, 7);
    ASSERT_EQ(b.size(), 544u);
    EXPECT_EQ(U32At(b, 8), 0xF000000Cu);
    EXPECT_EQ(U32At(b, 16), 33u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[20])), "ATC AIRLINE");
    EXPECT_EQ(b[276], 0);
    EXPECT_EQ(U32At(b, 532), 6u);
    EXPECT_EQ(U32At(b, 536), 0u);
    EXPECT_EQ(U32At(b, 540), 0xFFFFFFFFu);

    // 32 bytes is 16 of header plus four words. The words are taken in aggregate order, so the
    // radius lands at 24 and ObjectAircraft is written as 2 at 28.
    b = Encode(RequestDataOnSimObjectTypeRequest{16, 33, 20000, ObjectAircraft}, 4, 8);
    ASSERT_EQ(b.size(), 32u);
    EXPECT_EQ(U32At(b, 8), 0xF000000Fu);
    EXPECT_EQ(U32At(b, 24), 20000u);
    EXPECT_EQ(U32At(b, 28), 2u);

    // 48 bytes is 16 of header plus eight words. The second field (34) sits at 20 and the fourth,
    // PeriodOnce, is written as 1 at 28.
    b = Encode(RequestDataOnSimObjectRequest{17, 34, 0, PeriodOnce, 0, 0, 0, 0}, 4, 9);
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(U32At(b, 8), 0xF000000Eu);
    EXPECT_EQ(U32At(b, 20), 34u);
    EXPECT_EQ(U32At(b, 28), 1u);

    // 276 bytes is 16 of header, 4 for requestId and a 256-byte name slot starting at 20.
    b = Encode(RequestSystemStateRequest{18, "Sim"}, 4, 10);
    ASSERT_EQ(b.size(), 276u);
    EXPECT_EQ(U32At(b, 8), 0xF0000035u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[20])), "Sim");
}

// Encodes each client request kind with protocol 4 and sendIds 1 to 7 in list order. Each is
// decoded back and compared field by field against the value it was built from.
TEST(SimProtocol, ClientMessagesRoundTrip)
{
    const std::vector<std::pair<Bytes, ClientBody>> cases = {
        {Encode(OpenRequest{"app", {0, 'X', 'S', 'F'}, 10, 0, 61259, 0}, 4, 1),
         OpenRequest{"app", {0, 'X', 'S', 'F'}, 10, 0, 61259, 0}},
        {Encode(AddToDataDefinitionRequest{35, "GPS ETA", "seconds", DataInt32, 0.5f, 3}, 4, 2),
         AddToDataDefinitionRequest{35, "GPS ETA", "seconds", DataInt32, 0.5f, 3}},
        {Encode(ClearDataDefinitionRequest{34}, 4, 3), ClearDataDefinitionRequest{34}},
        {Encode(RequestDataOnSimObjectRequest{20, 33, 0, 1, 2, 3, 4, 5}, 4, 4),
         RequestDataOnSimObjectRequest{20, 33, 0, 1, 2, 3, 4, 5}},
        {Encode(RequestDataOnSimObjectTypeRequest{16, 33, 20000, 2}, 4, 5),
         RequestDataOnSimObjectTypeRequest{16, 33, 20000, 2}},
        {Encode(RequestSystemStateRequest{19, "FlightPlan"}, 4, 6), RequestSystemStateRequest{19, "FlightPlan"}},
        {Encode(RequestResponseTimesRequest{5}, 4, 7), RequestResponseTimesRequest{5}},
    };
    // Matches the third Encode argument, which counts up from 1 in the same order as the cases.
    uint32_t sendId = 1;
    for (const auto& [bytes, expected] : cases) {
        ClientMessage m;
        ASSERT_EQ(DecodeClientMessage(bytes, m), DecodeStatus::Ok);
        EXPECT_EQ(m.header.size, bytes.size());
        EXPECT_EQ(m.header.protocol, 4u);
        EXPECT_EQ(m.header.sendId, sendId++);
        // Checking the variant index first makes a kind mismatch stop the case cleanly; otherwise
        // std::get below would throw bad_variant_access.
        ASSERT_EQ(m.body.index(), expected.index());
        // std::visit runs the lambda on whichever alternative was decoded. Each if constexpr
        // branch compiles only for its own type, so each branch can name that type's fields.
        std::visit(
            [&](const auto& got) {
                using T = std::decay_t<decltype(got)>;
                const T& want = std::get<T>(expected);
                if constexpr (std::is_same_v<T, OpenRequest>) {
                    EXPECT_EQ(got.appName, want.appName);
                    EXPECT_EQ(got.marker, want.marker);
                    EXPECT_EQ(got.buildMajor, want.buildMajor);
                } else if constexpr (std::is_same_v<T, AddToDataDefinitionRequest>) {
                    EXPECT_EQ(got.defineId, want.defineId);
                    EXPECT_EQ(got.datumName, want.datumName);
                    EXPECT_EQ(got.unitsName, want.unitsName);
                    EXPECT_EQ(got.dataType, want.dataType);
                    // Exact float equality is expected here. 0.5f is exactly representable, so a
                    // codec that carries the four bytes unchanged returns the same value.
                    EXPECT_EQ(got.epsilon, want.epsilon);
                    EXPECT_EQ(got.datumId, want.datumId);
                } else if constexpr (std::is_same_v<T, RequestDataOnSimObjectRequest>) {
                    EXPECT_EQ(got.requestId, want.requestId);
                    EXPECT_EQ(got.limit, want.limit);
                    EXPECT_EQ(got.origin, want.origin);
                } else if constexpr (std::is_same_v<T, RequestDataOnSimObjectTypeRequest>) {
                    EXPECT_EQ(got.radiusMeters, want.radiusMeters);
                    EXPECT_EQ(got.objectType, want.objectType);
                } else if constexpr (std::is_same_v<T, RequestSystemStateRequest>) {
                    EXPECT_EQ(got.requestId, want.requestId);
                    EXPECT_EQ(got.stateName, want.stateName);
                } else if constexpr (std::is_same_v<T, ClearDataDefinitionRequest>) {
                    EXPECT_EQ(got.defineId, want.defineId);
                } else if constexpr (std::is_same_v<T, RequestResponseTimesRequest>) {
                    EXPECT_EQ(got.count, want.count);
                }
            },
            m.body);
    }
}

TEST(SimProtocol, ServerMessagesRoundTrip)
{
    ServerMessage m;
    // An exception reply is 24 bytes: a 12-byte server header (a bare message, as EncodeBare
    // shows, is 12 bytes) plus three 32-bit fields, decoded in the order given.
    ASSERT_EQ(DecodeServerMessage(EncodeException({7, 3, 2}, 4), m), DecodeStatus::Ok);
    EXPECT_EQ(m.header.size, 24u);
    EXPECT_EQ(m.header.id, RecvException);
    EXPECT_EQ(std::get<ExceptionReply>(m.body).exception, 7u);
    EXPECT_EQ(std::get<ExceptionReply>(m.body).sendId, 3u);
    EXPECT_EQ(std::get<ExceptionReply>(m.body).index, 2u);

    OpenReply open;
    open.appName = "Stand-in";
    open.versionMajor = 1;
    open.versionMinor = 2;
    open.buildMajor = 3;
    open.buildMinor = 4;
    ASSERT_EQ(DecodeServerMessage(EncodeOpenReply(open, 4), m), DecodeStatus::Ok);
    // The open reply decodes to a fixed 308 bytes, with a 256-byte name slot inside it.
    EXPECT_EQ(m.header.size, 308u);
    const auto& o = std::get<OpenReply>(m.body);
    EXPECT_EQ(o.appName, "Stand-in");
    EXPECT_EQ(o.versionMajor, 1u);
    EXPECT_EQ(o.buildMinor, 4u);

    // The reply's seven fields come before the block, so the fixed part is 12 + 7×4 = 40 bytes.
    // The writer builds the block: a 256-byte text slot plus a 4-byte int gives 260, so the
    // message is 300 bytes.
    SimObjectDataReply d{16, 5, 33, 0, 2, 3, 2, {}};
    DataBlockWriter w;
    w.Text("Boeing", 256);
    w.Int32(-19800);
    d.data = w.take();
    ASSERT_EQ(DecodeServerMessage(EncodeSimObjectData(d, RecvSimObjectDataByType, 4), m), DecodeStatus::Ok);
    EXPECT_EQ(m.header.id, RecvSimObjectDataByType);
    EXPECT_EQ(m.header.size, 40u + 260u);
    const auto& r = std::get<SimObjectDataReply>(m.body);
    EXPECT_EQ(r.objectId, 5u);
    EXPECT_EQ(r.entryNumber, 2u);
    EXPECT_EQ(r.outOf, 3u);
    DataBlockReader rd(r.data);
    std::string title;
    int32_t tz = 0;
    // Offsets into the block are absolute from its start. The int follows the whole 256-byte text
    // slot, not the text's length.
    ASSERT_TRUE(rd.Text(0, 256, title));
    ASSERT_TRUE(rd.Int32(256, tz));
    EXPECT_EQ(title, "Boeing");
    EXPECT_EQ(tz, -19800);

    // A shorter data reply decoded over this one carries nothing of it.
    ASSERT_EQ(DecodeServerMessage(EncodeSimObjectData({21, 6, 34, 1, 1, 1, 1, {9, 8, 7, 6}}, RecvSimObjectData, 4), m),
              DecodeStatus::Ok);
    // r2 is fetched again after decoding into the same m. Every field, and data of exactly four
    // bytes, must come from the new message, so decoding replaces the old body and does not merge
    // into it.
    const auto& r2 = std::get<SimObjectDataReply>(m.body);
    EXPECT_EQ(m.header.id, RecvSimObjectData);
    EXPECT_EQ(r2.requestId, 21u);
    EXPECT_EQ(r2.objectId, 6u);
    EXPECT_EQ(r2.defineId, 34u);
    EXPECT_EQ(r2.flags, 1u);
    EXPECT_EQ(r2.entryNumber, 1u);
    EXPECT_EQ(r2.outOf, 1u);
    EXPECT_EQ(r2.defineCount, 1u);
    EXPECT_EQ(r2.data, (Bytes{9, 8, 7, 6}));

    // 284 bytes is 12 of header, requestId, the integer, the float, and a 260-byte text slot that
    // starts at offset 24.
    ASSERT_EQ(DecodeServerMessage(EncodeSystemState({18, 1, 0.5f, "C:\\plan.pln"}, 4), m), DecodeStatus::Ok);
    EXPECT_EQ(m.header.size, 284u);
    const auto& s = std::get<SystemStateReply>(m.body);
    EXPECT_EQ(s.requestId, 18u);
    EXPECT_EQ(s.integer, 1);
    EXPECT_EQ(s.floatValue, 0.5f);
    EXPECT_EQ(s.text, "C:\\plan.pln");

    // A quit reply has no body beyond the header, so the variant is left as std::monostate.
    ASSERT_EQ(DecodeServerMessage(EncodeBare(RecvQuit, 4), m), DecodeStatus::Ok);
    EXPECT_EQ(m.header.id, RecvQuit);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(m.body));
}

TEST(SimProtocol, TextsAreCutToTheirSlotAndNeverReadPastIt)
{
    // Encoding: an overlong name keeps width-1 characters and its NUL.
    const Bytes b = Encode(RequestSystemStateRequest{1, std::string(400, 'A')}, 4, 1);
    // The slot width fixes the size: 400 characters still give 276 bytes.
    ASSERT_EQ(b.size(), 276u);
    // The last slot byte (20 + 255) is forced to NUL, so only 255 'A's survive and a reader always
    // finds a terminator.
    EXPECT_EQ(b[20 + 255], 0);
    ClientMessage m;
    ASSERT_EQ(DecodeClientMessage(b, m), DecodeStatus::Ok);
    EXPECT_EQ(std::get<RequestSystemStateRequest>(m.body).stateName, std::string(255, 'A'));

    // Decoding: a slot with no NUL ends at the slot's end, not in the next field.
    Bytes reply = EncodeSystemState({18, 0, 0.0f, ""}, 4);
    // This fills the whole 260-byte text slot, offsets 24 to 283 and the last bytes of the
    // message, with no NUL. The decoder must stop at the slot end and return all 260 characters.
    std::memset(&reply[24], 'B', 260);
    ServerMessage sm;
    ASSERT_EQ(DecodeServerMessage(reply, sm), DecodeStatus::Ok);
    EXPECT_EQ(std::get<SystemStateReply>(sm.body).text, std::string(260, 'B'));

    // Data block: a 32-byte text slot filled to its end, followed by more data.
    DataBlockWriter w;
    // The writer pads "31 Cs" to a 32-byte slot, leaving a NUL at byte 31. The int follows at
    // offset 32, making a 36-byte block.
    w.Text(std::string(31, 'C'), 32);
    w.Int32(0x41414141);
    Bytes block = w.take();
    block[31] = 'C';  // no NUL left in the slot
    DataBlockReader rd(block);
    std::string t;
    ASSERT_TRUE(rd.Text(0, 32, t));
    EXPECT_EQ(t, std::string(32, 'C'));
    // Offset 8 plus width 32 reaches byte 40, beyond the 36-byte block, so the read is refused
    // rather than cut short.
    EXPECT_FALSE(rd.Text(8, 32, t)) << "slot reaching past the block";
    int32_t v = 0;
    // Reading four bytes at offset 34 needs bytes up to 37, but the block ends at 35.
    EXPECT_FALSE(rd.Int32(34, v));
    // SIZE_MAX - 1 + 4 wraps around size_t. The reader must still refuse, so its bounds check
    // cannot rely on that sum.
    EXPECT_FALSE(rd.Int32(SIZE_MAX - 1, v));
}

TEST(SimProtocol, MalformedMessagesAreRefused)
{
    struct Case {
        const char* what;
        Bytes bytes;
        DecodeStatus want;
    };
    // Each forged message keeps all its bytes but declares a size below its kind's fixed minimum:
    // 24, 308, 284 and 40 bytes. That yields TooSmall even though enough bytes are present.
    Bytes shortException = EncodeException({1, 2, 3}, 4);
    SetU32(shortException, 0, 20);
    Bytes shortOpen = EncodeOpenReply({}, 4);
    SetU32(shortOpen, 0, 300);
    Bytes shortState = EncodeSystemState({}, 4);
    SetU32(shortState, 0, 100);
    Bytes shortData = EncodeSimObjectData({}, RecvSimObjectData, 4);
    SetU32(shortData, 0, 36);
    Bytes huge = EncodeBare(RecvNull, 4);
    // Only 12 bytes are present, yet the result is TooLarge. The cap check on the declared size
    // comes before checking whether the declared bytes arrived.
    SetU32(huge, 0, kMaxMessageSize + 1);
    Bytes claimsMore = EncodeSystemState({}, 4);
    // The message declares 284 bytes but only 200 remain, so it is Truncated, not TooSmall.
    claimsMore.resize(200);
    Bytes tiny = EncodeBare(RecvQuit, 4);
    // Eight is below the 12-byte server header, so the size is impossible for any kind.
    SetU32(tiny, 0, 8);
    const std::vector<Case> cases = {
        {"empty", {}, DecodeStatus::Truncated},
        {"three bytes", {12, 0, 0}, DecodeStatus::Truncated},
        {"size below header", tiny, DecodeStatus::TooSmall},
        {"exception below 24", shortException, DecodeStatus::TooSmall},
        {"open below 308", shortOpen, DecodeStatus::TooSmall},
        {"system state below 284", shortState, DecodeStatus::TooSmall},
        {"object data below 40", shortData, DecodeStatus::TooSmall},
        {"above the cap", huge, DecodeStatus::TooLarge},
        {"declared size beyond the bytes", claimsMore, DecodeStatus::Truncated},
    };
    for (const auto& c : cases) {
        ServerMessage m;
        EXPECT_EQ(DecodeServerMessage(c.bytes, m), c.want) << c.what;
    }

    // On the client side, 100 is below the 544 an add-definition request needs.
    Bytes shortAdd = Encode(AddToDataDefinitionRequest{}, 4, 1);
    SetU32(shortAdd, 0, 100);
    ClientMessage cm;
    EXPECT_EQ(DecodeClientMessage(shortAdd, cm), DecodeStatus::TooSmall);
    Bytes shortHeader = Encode(ClearDataDefinitionRequest{}, 4, 1);
    // Twelve is below the 16-byte client header, so even a request kind with no body is refused.
    SetU32(shortHeader, 0, 12);
    EXPECT_EQ(DecodeClientMessage(shortHeader, cm), DecodeStatus::TooSmall);
}

TEST(SimProtocol, DecodingIgnoresBytesPastTheDeclaredSize)
{
    // The declared size stays 44 (40 fixed + a 4-byte block). The 64 appended 0xEE bytes must
    // change neither the header size nor the block, which is taken as declared size minus 40.
    Bytes b = EncodeSimObjectData({17, 0, 34, 0, 1, 1, 1, {1, 0, 0, 0}}, RecvSimObjectData, 4);
    const size_t declared = b.size();
    b.insert(b.end(), 64, 0xEE);
    ServerMessage m;
    ASSERT_EQ(DecodeServerMessage(b, m), DecodeStatus::Ok);
    EXPECT_EQ(m.header.size, declared);
    EXPECT_EQ(std::get<SimObjectDataReply>(m.body).data.size(), 4u);
}

TEST(SimProtocol, UnknownKindsKeepTheirHeader)
{
    // An id the decoder has no body type for still decodes Ok. It keeps its header and gets a
    // monostate body; its 44 bytes are zero-padded and the size word is rewritten to match.
    Bytes b = EncodeBare(0x00010001, 4);
    b.resize(44, 0);
    SetU32(b, 0, 44);
    ServerMessage m;
    ASSERT_EQ(DecodeServerMessage(b, m), DecodeStatus::Ok);
    EXPECT_EQ(m.header.id, 0x00010001u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(m.body));
}

TEST(SimProtocol, DataRepliesReadInPlaceAsTheCopyingDecoderReadsThem)
{
    // The reply carries a 9-byte block, so encoding gives 40 + 9 = 49 bytes.
    const SimObjectDataReply head{16, 5, 33, 7, 2, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    auto withSize = [](Bytes b, uint32_t size) {
        SetU32(b, 0, size);
        return b;
    };
    Bytes longer = EncodeSimObjectData(head, RecvSimObjectDataByType, 4);
    longer.insert(longer.end(), {0xAA, 0xBB});  // past the declared size
    Bytes empty = EncodeSimObjectData({}, RecvSimObjectData, 4);
    struct Case {
        const char* what;
        Bytes bytes;
        DecodeStatus status;
    };
    const std::vector<Case> cases = {
        {"by type", EncodeSimObjectData(head, RecvSimObjectDataByType, 4), DecodeStatus::Ok},
        {"on an object", EncodeSimObjectData(head, RecvSimObjectData, 4), DecodeStatus::Ok},
        {"no block", empty, DecodeStatus::Ok},
        {"bytes past the size", longer, DecodeStatus::Ok},
        {"size within the block", withSize(EncodeSimObjectData(head, RecvSimObjectData, 4), 43), DecodeStatus::Ok},
        {"below the fixed part", withSize(EncodeSimObjectData(head, RecvSimObjectData, 4), 39), DecodeStatus::TooSmall},
        {"below the header", withSize(EncodeSimObjectData(head, RecvSimObjectData, 4), 8), DecodeStatus::TooSmall},
        {"above the cap", withSize(EncodeSimObjectData(head, RecvSimObjectData, 4), kMaxMessageSize + 1),
         DecodeStatus::TooLarge},
        {"truncated", Bytes(empty.begin(), empty.end() - 1), DecodeStatus::Truncated},
        {"three bytes", Bytes{40, 0, 0}, DecodeStatus::Truncated},
        {"system state", EncodeSystemState({18, 1, 0, "x"}, 4), DecodeStatus::WrongKind},
        {"exception", EncodeException({1, 2, 3}, 4), DecodeStatus::WrongKind},
        {"unknown kind", EncodeBare(7, 4), DecodeStatus::WrongKind},
    };
    for (const Case& c : cases) {
        SimObjectDataView view;
        ASSERT_EQ(DecodeSimObjectData(c.bytes, view), c.status) << c.what;
        ServerMessage copy;
        const DecodeStatus copyStatus = DecodeServerMessage(c.bytes, copy);
        // The view decoder accepts only the two data reply kinds. For other kinds the copying
        // decoder succeeds, and the view still reports the header id, so callers can fall back.
        if (c.status == DecodeStatus::WrongKind) {
            EXPECT_EQ(copyStatus, DecodeStatus::Ok) << c.what;
            EXPECT_EQ(view.header.id, copy.header.id) << c.what;
            continue;
        }
        ASSERT_EQ(copyStatus, c.status) << c.what;
        if (c.status != DecodeStatus::Ok) continue;
        const auto& r = std::get<SimObjectDataReply>(copy.body);
        EXPECT_EQ(view.header.size, copy.header.size) << c.what;
        EXPECT_EQ(view.header.id, copy.header.id) << c.what;
        EXPECT_EQ(std::vector<uint32_t>({view.requestId, view.objectId, view.defineId, view.flags, view.entryNumber,
                                         view.outOf, view.defineCount}),
                  std::vector<uint32_t>(
                      {r.requestId, r.objectId, r.defineId, r.flags, r.entryNumber, r.outOf, r.defineCount}))
            << c.what;
        EXPECT_EQ(Bytes(view.data.begin(), view.data.end()), r.data) << c.what;
        // In place: the block is the message's own bytes, not a copy.
        EXPECT_EQ(view.data.data(), c.bytes.data() + kSimObjectDataFixedSize) << c.what;
    }
}

TEST(SimProtocol, StreamBufferReassemblesSplitAndJoinedMessages)
{
    Bytes stream;
    const Bytes a = EncodeException({1, 2, 3}, 4);
    const Bytes b = EncodeSystemState({18, 1, 0, "x"}, 4);
    const Bytes c = EncodeBare(RecvQuit, 4);
    // The stream is 24 + 284 + 12 = 320 bytes of back-to-back messages.
    for (const Bytes* m : {&a, &b, &c}) stream.insert(stream.end(), m->begin(), m->end());

    // Every chunk size from 1 byte to the whole stream gives the same three messages.
    for (size_t chunk = 1; chunk <= stream.size(); chunk += (chunk < 30 ? 1 : 37)) {
        StreamBuffer sb;
        std::vector<Bytes> got;
        for (size_t off = 0; off < stream.size(); off += chunk) {
            sb.Append(stream.data() + off, std::min(chunk, stream.size() - off));
            Bytes msg;
            FrameStatus st;
            while ((st = sb.Next(msg)) == FrameStatus::Message) got.push_back(msg);
            ASSERT_EQ(st, FrameStatus::NeedMore);
        }
        ASSERT_EQ(got.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(got[0], a);
        EXPECT_EQ(got[1], b);
        EXPECT_EQ(got[2], c);
        // Pending counts buffered bytes not yet returned; after the last message it must be zero.
        EXPECT_EQ(sb.Pending(), 0u);
    }
}

// Hands the stream to the buffer in pieces of `chunk` bytes, taken over whole and copied in
// turns (the first taken over when `firstTaken`), calling `afterEach` after each piece.
template <class F>
void FeedInPieces(StreamBuffer& sb, const Bytes& stream, size_t chunk, int firstTaken, const F& afterEach)
{
    // n starts at firstTaken and goes up by one per piece. Even values use the moving Append and
    // odd ones the copying Append, so firstTaken 0 moves the first piece and 1 copies it.
    int n = firstTaken;
    for (size_t off = 0; off < stream.size(); off += chunk, ++n) {
        const size_t len = std::min(chunk, stream.size() - off);
        Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(off),
                    stream.begin() + static_cast<std::ptrdiff_t>(off + len));
        if (n % 2 == 0) {
            sb.Append(std::move(piece));
            // The test expects the moved-from piece to be empty, meaning the buffer took over the
            // vector's storage.
            EXPECT_TRUE(piece.empty());
        } else {
            sb.Append(piece.data(), piece.size());
        }
        afterEach();
    }
}

TEST(SimProtocol, StreamBufferTakingBytesOverFramesAsACopyDoes)
{
    Bytes stream;
    const Bytes a = EncodeException({1, 2, 3}, 4);
    const Bytes b = EncodeSystemState({18, 1, 0, "x"}, 4);
    const Bytes c = EncodeBare(RecvQuit, 4);
    for (const Bytes* m : {&a, &b, &c}) stream.insert(stream.end(), m->begin(), m->end());

    // Chunks handed over whole or copied, in turns: with part of a message pending and
    // with nothing pending, the same three messages come out.
    for (size_t chunk = 1; chunk <= stream.size(); chunk += (chunk < 30 ? 1 : 37)) {
        // Running both starting parities makes the moving Append hit both an empty buffer and one
        // that already holds a partial message, for every chunk size.
        for (int firstTaken = 0; firstTaken < 2; ++firstTaken) {
            StreamBuffer sb;
            std::vector<Bytes> got;
            FeedInPieces(sb, stream, chunk, firstTaken, [&] {
                Bytes msg;
                FrameStatus st;
                while ((st = sb.Next(msg)) == FrameStatus::Message) got.push_back(msg);
                ASSERT_EQ(st, FrameStatus::NeedMore);
            });
            ASSERT_EQ(got.size(), 3u) << "chunk " << chunk;
            EXPECT_EQ(got[0], a);
            EXPECT_EQ(got[1], b);
            EXPECT_EQ(got[2], c);
            EXPECT_EQ(sb.Pending(), 0u);
        }
    }
}

TEST(SimProtocol, StreamBufferFramingInPlaceGivesWhatNextGives)
{
    Bytes stream;
    std::vector<Bytes> sent;
    // Seven messages cycle through exception, system state with an i-character text, and bare
    // quit, so frames of 24, 284 and 12 bytes alternate.
    for (uint32_t i = 0; i < 7; ++i) {
        sent.push_back(i % 3 == 0   ? EncodeException({i, 2, 3}, 4)
                       : i % 3 == 1 ? EncodeSystemState({i, 1, 0, std::string(i, 'x')}, 4)
                                    : EncodeBare(RecvQuit, 4));
        stream.insert(stream.end(), sent.back().begin(), sent.back().end());
    }
    // Pieces of every size, handed over whole or copied in turns: the messages come out
    // in order and whole, each where its frame says, and a partial one waits for its rest.
    for (size_t chunk = 1; chunk <= stream.size(); chunk += (chunk < 40 ? 1 : 29)) {
        for (int firstTaken = 0; firstTaken < 2; ++firstTaken) {
            StreamBuffer sb;
            std::vector<Bytes> got;
            FeedInPieces(sb, stream, chunk, firstTaken, [&] {
                // held starts with three stray bytes. TakeWhole must replace them, because each
                // frame's offset must index only the framed messages.
                Bytes held(3, 0xEE);  // what it held before is not part of what comes back
                std::vector<StreamBuffer::Frame> frames;
                const size_t pendingBefore = sb.Pending();
                const FrameStatus st = sb.TakeWhole(held, frames);
                ASSERT_NE(st, FrameStatus::Invalid);
                // The Message status comes back exactly when at least one frame is produced, and
                // NeedMore when none is.
                ASSERT_EQ(st == FrameStatus::Message, !frames.empty());
                size_t framed = 0;
                for (const StreamBuffer::Frame& f : frames) {
                    ASSERT_LE(f.offset + f.size, held.size());
                    got.emplace_back(held.begin() + static_cast<std::ptrdiff_t>(f.offset),
                                     held.begin() + static_cast<std::ptrdiff_t>(f.offset + f.size));
                    framed += f.size;
                }
                // Pending falls by the total of the framed sizes. A trailing partial message stays
                // buffered for the next piece.
                EXPECT_EQ(sb.Pending(), pendingBefore - framed);
            });
            ASSERT_EQ(got.size(), sent.size()) << "chunk " << chunk;
            for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(got[i], sent[i]) << "chunk " << chunk << " #" << i;
            EXPECT_EQ(sb.Pending(), 0u);
        }
    }
}

TEST(SimProtocol, StreamBufferFramingInPlaceStopsForGoodAtAnImpossibleSize)
{
    const Bytes ok = EncodeBare(RecvNull, 4);
    // Zero, 4 and 11 are below the 12-byte minimum, while kMaxMessageSize + 1 and 0xFFFFFFFF are
    // above the cap. Every case must fail the same way.
    for (uint32_t bad : {0u, 4u, 11u, kMaxMessageSize + 1, 0xFFFFFFFFu}) {
        StreamBuffer sb;
        Bytes garbage(16, 0x55);
        SetU32(garbage, 0, bad);
        sb.Append(ok.data(), ok.size());
        sb.Append(ok.data(), ok.size());
        sb.Append(garbage.data(), garbage.size());
        Bytes held;
        std::vector<StreamBuffer::Frame> frames;
        // The two messages before the bad size are still handed over.
        EXPECT_EQ(sb.TakeWhole(held, frames), FrameStatus::Invalid) << bad;
        ASSERT_EQ(frames.size(), 2u) << bad;
        // The frames lie back to back in held from offset 0, so the second 12-byte message starts
        // at 12.
        EXPECT_EQ(frames[1].offset, ok.size());
        EXPECT_TRUE(std::equal(ok.begin(), ok.end(), held.begin() + static_cast<std::ptrdiff_t>(frames[1].offset)));
        sb.Append(ok.data(), ok.size());
        frames.clear();
        // The failure is sticky: valid bytes appended later produce no frames. Next also reports
        // Invalid, so both APIs share the failed state.
        EXPECT_EQ(sb.TakeWhole(held, frames), FrameStatus::Invalid) << "stays failed";
        EXPECT_TRUE(frames.empty());
        Bytes msg;
        EXPECT_EQ(sb.Next(msg), FrameStatus::Invalid);
    }
}

TEST(SimProtocol, StreamBufferFailsForGoodOnAnImpossibleSize)
{
    for (uint32_t bad : {0u, 4u, 11u, kMaxMessageSize + 1, 0xFFFFFFFFu}) {
        StreamBuffer sb;
        const Bytes ok = EncodeBare(RecvNull, 4);
        sb.Append(ok.data(), ok.size());
        Bytes garbage(16, 0x55);
        SetU32(garbage, 0, bad);
        sb.Append(garbage.data(), garbage.size());
        Bytes msg;
        EXPECT_EQ(sb.Next(msg), FrameStatus::Message);
        // The first whole message still comes out; the bad size word is only rejected when framing
        // reaches it.
        EXPECT_EQ(sb.Next(msg), FrameStatus::Invalid) << bad;
        sb.Append(ok.data(), ok.size());
        EXPECT_EQ(sb.Next(msg), FrameStatus::Invalid) << "stays failed";
        EXPECT_TRUE(sb.Failed());
    }
    // The server side refuses anything shorter than its 16-byte header.
    StreamBuffer server(kSendHeaderSize);
    Bytes twelve = EncodeBare(RecvNull, 4);
    server.Append(twelve.data(), twelve.size());
    Bytes msg;
    EXPECT_EQ(server.Next(msg), FrameStatus::Invalid);
}

TEST(SimProtocol, DataBlockWriterUsesTypeSizes)
{
    DataBlockWriter w;
    // Datum writes a slot of the type's size, using the text for string types and the number for
    // numeric ones. The sizes add up as 256 + 32 + 8 + 4 + 8 = 308.
    w.Datum(DataString256, 0, "TITLE");
    w.Datum(DataString32, 0, "AIRLINE");
    w.Datum(DataString8, 0, "B738");
    w.Datum(DataInt32, -5, "");
    w.Datum(DataFloat64, 3, "");
    EXPECT_EQ(w.bytes().size(), 256u + 32u + 8u + 4u + 8u);
    DataBlockReader r(w.bytes());
    std::string s;
    int32_t i = 0;
    double d = 0;
    // The offsets are running sums of slot sizes: 256 + 32 = 288 for the 8-byte string, 296 for
    // the int and 300 for the double.
    ASSERT_TRUE(r.Text(288, 8, s));
    EXPECT_EQ(s, "B738");
    ASSERT_TRUE(r.Int32(296, i));
    EXPECT_EQ(i, -5);
    ASSERT_TRUE(r.Float64(300, d));
    EXPECT_EQ(d, 3.0);
    // DataStringV reports size 0, so it has no fixed slot, while DataString260 reports its full
    // 260 bytes.
    EXPECT_EQ(DataTypeSize(DataStringV), 0u);
    EXPECT_EQ(DataTypeSize(DataString260), 260u);
}
