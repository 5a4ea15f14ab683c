// One client's conversation with the stand-in, in-process: packets in, replies out.

#include <gtest/gtest.h>

#include "simlink/SimProtocol.h"
#include "standin/Session.h"

using namespace SimProtocol;
using namespace standin;

namespace {

// Counted in seconds: the pause test adds 9 * H + 5 to it and compares the sum with UtcNow.
constexpr int64_t kSunday20100214 = 1266105600;
constexpr int32_t H = 3600;

// The user is at EDDF with three AI flights; the copy at index 1 is moved to LFPG, so only indices
// 0 and 2 are near the user. Their departure at 10 * H against a clock at 9 * H gives an ETD of
// one hour.
World TestWorld()
{
    World w;
    w.clock.utcStart = kSunday20100214 + 9 * H;
    // These 60 minutes come back from the "time zone offset" datum as -3600.
    w.clock.zoneOffsetMinutes = 60;
    w.user.title = "User 737";
    w.user.airline = "Tarvelo";
    w.user.departure = w.user.airport = "EDDF";
    w.user.arrival = "LIRF";
    w.user.flightPlanFile = "/plans/EDDF-LIRF.PLN";
    AIFlight parked;
    parked.title = "A320 parked";
    parked.airline = "Lufthansa";
    parked.flightNumber = "4711";
    parked.departure = "EDDF";
    parked.arrival = "EGLL";
    parked.departureTime = 10 * H;
    parked.arrivalTime = 11 * H;
    AIFlight away = parked;
    away.title = "A320 away";
    away.departure = "LFPG";
    w.flights = {parked, away, parked};
    w.flights[2].title = "A321 parked";
    return w;
}

// Each test gets one in-process simulator and session. realMs is the fake real-time clock that the
// simulator reads through the lambda, so a test moves time by assigning it before a Tick or a
// request. Members are built in declaration order, so realMs exists before sim captures this, and
// sim exists before session binds to it.
struct Harness {
    int64_t realMs = 0;
    Simulator sim{TestWorld(), [this] { return realMs; }};
    Session session{sim};
    uint32_t sendId = 1;

    template <typename R>
    std::vector<ServerMessage> Send(const R& r, uint32_t protocol = kProtocolFsxSp2)
    {
        // Each packet takes the next sendId, so a test can read h.sendId before a Send to learn
        // the id that an exception will echo.
        const Bytes b = Encode(r, protocol, sendId++);
        std::vector<Bytes> out;
        // A false return means the session dropped the client, and DropReason then says why.
        EXPECT_TRUE(session.Feed(b.data(), b.size(), out)) << session.DropReason();
        std::vector<ServerMessage> msgs;
        for (const Bytes& o : out) {
            ServerMessage m;
            EXPECT_EQ(DecodeServerMessage(o, m), DecodeStatus::Ok);
            // The header size must equal the byte count, so each output buffer holds exactly one
            // message.
            EXPECT_EQ(m.header.size, o.size());
            msgs.push_back(std::move(m));
        }
        return msgs;
    }
    void Open()
    {
        const auto r = Send(OpenRequest{"test"});
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0].header.id, RecvOpen);
    }
    void Add(uint32_t def, const char* name, uint32_t type)
    {
        // A successful AddToDataDefinition gets no reply, so any output here is an exception.
        EXPECT_TRUE(Send(AddToDataDefinitionRequest{def, name, "", type}).empty()) << name;
    }
};

}  // namespace

TEST(StandinSession, DatumsComeInRegistrationOrderAndTypes)
{
    Harness h;
    h.Open();
    h.Add(7, "ATC AIRLINE", DataString32);
    h.Add(7, "time zone offset", DataInt32);  // names in any letter case
    h.Add(7, "TITLE", DataString8);           // cut to its slot
    h.Add(7, "ZULU TIME", DataFloat64);
    // PeriodOnce gives exactly one reply, and its block holds the four datums back to back in
    // registration order.
    const auto r = h.Send(RequestDataOnSimObjectRequest{17, 7, kObjectIdUser, PeriodOnce, 0});
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].header.id, RecvSimObjectData);
    const auto& d = std::get<SimObjectDataReply>(r[0].body);
    EXPECT_EQ(d.requestId, 17u);
    EXPECT_EQ(d.objectId, 1u);
    EXPECT_EQ(d.defineId, 7u);
    EXPECT_EQ(d.defineCount, 4u);
    EXPECT_EQ(d.entryNumber, 1u);
    EXPECT_EQ(d.outOf, 1u);
    // The slots are 32 bytes for the text, 4 for the Int32, 8 for the String8 and 8 for the
    // Float64. The offsets 0, 32, 36 and 44 read below are their running sums.
    ASSERT_EQ(d.data.size(), 32u + 4 + 8 + 8);
    DataBlockReader b(d.data);
    std::string text;
    int32_t tz = 0;
    double zulu = 0;
    EXPECT_TRUE(b.Text(0, 32, text));
    EXPECT_EQ(text, "Tarvelo");
    EXPECT_TRUE(b.Int32(32, tz));
    EXPECT_EQ(tz, -3600);
    EXPECT_TRUE(b.Text(36, 8, text));
    // "User 737" has eight characters, but an 8-byte slot keeps seven plus the terminator.
    EXPECT_EQ(text, "User 73");
    EXPECT_TRUE(b.Float64(44, zulu));
    // No real time has passed, so ZULU TIME is the 9 * H seconds that utcStart lies past the day's
    // start.
    EXPECT_EQ(zulu, 9 * H);
}

TEST(StandinSession, UnknownDatumNameGivesTheSimulatorsException)
{
    Harness h;
    h.Open();
    h.Add(1, "TITLE", DataString256);
    // It is read before Send increments it, so it is the id that the bad packet carries.
    const uint32_t badSendId = h.sendId;
    const auto r = h.Send(AddToDataDefinitionRequest{1, "NO SUCH VARIABLE", "", DataInt32});
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].header.id, RecvException);
    const auto& e = std::get<ExceptionReply>(r[0].body);
    EXPECT_EQ(e.exception, ExceptionNameUnrecognized);
    EXPECT_EQ(e.sendId, badSendId);
    EXPECT_EQ(e.index, 2u);
    // The definition keeps its good datum only.
    const auto d = h.Send(RequestDataOnSimObjectRequest{3, 1, kObjectIdUser, PeriodOnce, 0});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(std::get<SimObjectDataReply>(d[0].body).defineCount, 1u);
    // A definition that never got a datum is unknown.
    const auto u = h.Send(RequestDataOnSimObjectRequest{4, 99, kObjectIdUser, PeriodOnce, 0});
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(std::get<ExceptionReply>(u[0].body).exception, ExceptionUnrecognizedId);
}

TEST(StandinSession, ByTypeAnswersTheUserAndTheAircraftNearby)
{
    Harness h;
    h.Open();
    h.Add(33, "TITLE", DataString256);
    h.Add(33, "AI TRAFFIC STATE", DataString32);
    h.Add(33, "AI TRAFFIC ETD", DataInt32);
    const auto r = h.Send(RequestDataOnSimObjectTypeRequest{16, 33, 20000, ObjectAircraft});
    ASSERT_EQ(r.size(), 3u);  // the user, and the two aircraft parked at EDDF
    const char* titles[] = {"User 737", "A320 parked", "A321 parked"};
    // Object ids follow the world's order: the user is 1 and flights 0..2 are 2..4. Id 3, the LFPG
    // copy, is left out.
    const uint32_t ids[] = {1, 2, 4};
    for (size_t i = 0; i < r.size(); ++i) {
        ASSERT_EQ(r[i].header.id, RecvSimObjectDataByType);
        const auto& d = std::get<SimObjectDataReply>(r[i].body);
        EXPECT_EQ(d.requestId, 16u);
        EXPECT_EQ(d.entryNumber, i + 1);
        EXPECT_EQ(d.outOf, 3u);
        EXPECT_EQ(d.objectId, ids[i]);
        DataBlockReader b(d.data);
        std::string title, state;
        int32_t etd = -1;
        EXPECT_TRUE(b.Text(0, 256, title));
        EXPECT_TRUE(b.Text(256, 32, state));
        EXPECT_TRUE(b.Int32(288, etd));
        EXPECT_EQ(title, titles[i]);
        // The user has no AI state and an ETD of 0. The parked flights are "sleep", with ETD 10 *
        // H - 9 * H = H.
        EXPECT_EQ(state, i == 0 ? "" : "sleep");
        EXPECT_EQ(etd, i == 0 ? 0 : H);
    }
    // Radius 0: the user alone; beyond the simulator's limit: an exception.
    EXPECT_EQ(h.Send(RequestDataOnSimObjectTypeRequest{16, 33, 0, ObjectAircraft}).size(), 1u);
    // 200001 is rejected with OutOfBounds, while 20000 was accepted.
    const auto far = h.Send(RequestDataOnSimObjectTypeRequest{16, 33, 200001, ObjectAircraft});
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(std::get<ExceptionReply>(far[0].body).exception, ExceptionOutOfBounds);
    // No boats in this world: one empty reply.
    const auto boats = h.Send(RequestDataOnSimObjectTypeRequest{16, 33, 20000, ObjectBoat});
    ASSERT_EQ(boats.size(), 1u);
    const auto& none = std::get<SimObjectDataReply>(boats[0].body);
    EXPECT_EQ(none.outOf, 0u);
    EXPECT_EQ(none.entryNumber, 0u);
    EXPECT_TRUE(none.data.empty());
}

TEST(StandinSession, SystemStatesFollowPause)
{
    Harness h;
    h.Open();
    auto state = [&](const char* name) {
        const auto r = h.Send(RequestSystemStateRequest{18, name});
        EXPECT_EQ(r.size(), 1u);
        return r.at(0);
    };
    EXPECT_EQ(std::get<SystemStateReply>(state("Sim").body).integer, 1);
    EXPECT_EQ(std::get<SystemStateReply>(state("FlightPlan").body).text, "/plans/EDDF-LIRF.PLN");
    // Real time runs 5000 ms before the pause, so simulator time gains 5 s. The later jump to
    // 60000 ms adds nothing while paused.
    h.realMs = 5000;
    h.sim.SetRunning(false);
    h.realMs = 60000;
    EXPECT_EQ(std::get<SystemStateReply>(state("Sim").body).integer, 0);
    EXPECT_EQ(h.sim.UtcNow(), kSunday20100214 + 9 * H + 5);  // the clock stands still
    EXPECT_EQ(std::get<ExceptionReply>(state("NoSuchState").body).exception, ExceptionNameUnrecognized);
}

TEST(StandinSession, GarbageDropsTheClient)
{
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"size above the cap", Bytes{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}},
        {"size below a header", Bytes{4, 0, 0, 0}},
        {"request before the open", Encode(RequestSystemStateRequest{1, "Sim"}, kProtocolFsxSp2, 1)},
    };
    for (const Case& c : cases) {
        // Each case gets its own unopened Harness, which the third case needs so that its request
        // really comes before any open.
        Harness h;
        std::vector<Bytes> out;
        // A drop sends nothing back, not even an exception, and leaves a reason behind.
        EXPECT_FALSE(h.session.Feed(c.bytes.data(), c.bytes.size(), out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_FALSE(h.session.DropReason().empty()) << c.what;
    }
}

TEST(StandinSession, RefusesProtocolsOutsideTheFsxFamily)
{
    Harness h;
    // Protocol 5 gets an exception rather than a drop, so the Feed check in Harness::Send still
    // passes, but the session stays unopened.
    const auto r = h.Send(OpenRequest{"msfs"}, 5);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::get<ExceptionReply>(r[0].body).exception, ExceptionVersionMismatch);
    EXPECT_FALSE(h.session.Opened());
}

TEST(StandinSession, MessagesSplitAcrossReadsAreReassembled)
{
    Harness h;
    Bytes all = Encode(OpenRequest{"split"}, kProtocolFsxSp2, 1);
    const Bytes st = Encode(RequestSystemStateRequest{18, "Sim"}, kProtocolFsxSp2, 2);
    all.insert(all.end(), st.begin(), st.end());
    std::vector<Bytes> out;
    // Bytes go in one at a time and out is never cleared, so it collects the open reply and the
    // state reply in order.
    for (uint8_t byte : all) ASSERT_TRUE(h.session.Feed(&byte, 1, out));
    ASSERT_EQ(out.size(), 2u);
    ServerMessage m;
    ASSERT_EQ(DecodeServerMessage(out[1], m), DecodeStatus::Ok);
    EXPECT_EQ(std::get<SystemStateReply>(m.body).integer, 1);
}

TEST(StandinSession, PeriodicRequestsFollowPeriodIntervalLimitAndChanged)
{
    Harness h;
    h.Open();
    h.Add(5, "ZULU TIME", DataInt32);
    h.Add(6, "TITLE", DataString32);
    auto tick = [&](int64_t ms) {
        h.realMs = ms;
        std::vector<Bytes> out;
        h.session.Tick(out);
        return out.size();
    };
    // Every second, at most 3 replies; the first comes at once.
    EXPECT_EQ(h.Send(RequestDataOnSimObjectRequest{40, 5, kObjectIdUser, PeriodSecond, 0, 0, 0, 3}).size(), 1u);
    // Every other frame, only when the data changed: the title never does.
    EXPECT_EQ(h.Send(RequestDataOnSimObjectRequest{41, 6, kObjectIdUser, PeriodSimFrame, 1, 0, 1, 0}).size(), 1u);
    // The immediate reply counts toward the limit of 3, so the replies at 1000 and 2000 reach it
    // and 3000 gives none. At 500, less than a second has passed. Request 41 adds nothing because
    // TITLE never changes.
    EXPECT_EQ(tick(500), 0u);
    EXPECT_EQ(tick(1000), 1u);
    EXPECT_EQ(tick(2000), 1u);
    EXPECT_EQ(tick(3000), 0u);  // limit reached
    // This is still true only because request 41 is active. Once 41 is stopped HasPeriodic turns
    // false, so the exhausted request 40 no longer counts.
    EXPECT_TRUE(h.session.HasPeriodic());
    // NEVER ends the other one.
    EXPECT_TRUE(h.Send(RequestDataOnSimObjectRequest{41, 6, kObjectIdUser, PeriodNever}).empty());
    EXPECT_FALSE(h.session.HasPeriodic());
    // A frame period sends again after interval + 1 frames when the data changes.
    EXPECT_EQ(h.Send(RequestDataOnSimObjectRequest{42, 5, kObjectIdUser, PeriodVisualFrame, 1, 0, 1, 0}).size(), 1u);
    EXPECT_EQ(tick(3000 + kFrameMs), 0u);      // too early, and same second
    // ZULU TIME read as an Int32 changes only when a whole simulated second passes, so the changed
    // flag holds this reply back.
    EXPECT_EQ(tick(3000 + 2 * kFrameMs), 0u);  // due, but ZULU TIME still the same
    EXPECT_EQ(tick(4000 + 4 * kFrameMs), 1u);  // a simulator second later
}

TEST(StandinSession, ShortKnownRequestGetsSizeMismatchAndTheClientStays)
{
    Harness h;
    h.Open();
    Bytes add = Encode(AddToDataDefinitionRequest{1, "TITLE", "", DataString256}, kProtocolFsxSp2, 9);
    add.resize(100);
    // Byte 0 set to 100 with bytes 1-3 zero makes the header claim 100 bytes, which matches the
    // truncated buffer. Framing therefore succeeds and only the body is too short.
    add[0] = 100;  // a consistent frame, too short for its kind
    add[1] = add[2] = add[3] = 0;
    std::vector<Bytes> out;
    ASSERT_TRUE(h.session.Feed(add.data(), add.size(), out)) << h.session.DropReason();
    ASSERT_EQ(out.size(), 1u);
    ServerMessage m;
    ASSERT_EQ(DecodeServerMessage(out[0], m), DecodeStatus::Ok);
    EXPECT_EQ(std::get<ExceptionReply>(m.body).exception, ExceptionSizeMismatch);
    // The exception echoes sendId 9, and the client is not dropped.
    EXPECT_EQ(std::get<ExceptionReply>(m.body).sendId, 9u);
    // Nothing was defined, and the session goes on.
    EXPECT_EQ(h.Send(RequestSystemStateRequest{18, "Sim"}).size(), 1u);
    const auto r = h.Send(RequestDataOnSimObjectRequest{3, 1, kObjectIdUser, PeriodOnce, 0});
    ASSERT_EQ(r.size(), 1u);
    // The short packet defined nothing, so definition 1 is unknown.
    EXPECT_EQ(std::get<ExceptionReply>(r[0].body).exception, ExceptionUnrecognizedId);
}
