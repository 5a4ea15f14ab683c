// The client library: in-process sessions with the scripted simulator, and the TCP
// transport against a bare socket that plays a well-behaved or a broken simulator.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "simlink/SimConnect.h"
#include "tests/fixtures/ScriptedSim.h"

namespace sp = SimProtocol;

namespace {

// Each test installs a fresh ScriptedSim, which SimConnect_Open in this process then talks to;
// TearDown closes any handle still open before uninstalling it.
class InProcess : public ::testing::Test {
protected:
    void SetUp() override { sim = ScriptedSim::Install(); }
    // Tests that close h themselves set it to nullptr so it is not closed a second time here.
    void TearDown() override
    {
        if (h) SimConnect_Close(h);
        ScriptedSim::Uninstall();
    }
    // A negative result from SimConnect_Open is failure; the name passed is the one the tests
    // later find in the OpenRequest.
    void Open() { ASSERT_GE(SimConnect_Open(&h, "Windows Event", nullptr, 0, nullptr, 0), 0); }

    std::shared_ptr<ScriptedSim> sim;
    HANDLE h = nullptr;
};

}  // namespace

TEST_F(InProcess, OpenSendsTheOpenPacketAndQueuesTheReply)
{
    Open();
    ASSERT_NE(h, nullptr);
    // Open sends exactly one message, with protocol 4 in its header and send id 1.
    ASSERT_EQ(sim->received.size(), 1u);
    const auto& open = std::get<sp::OpenRequest>(sim->received[0].body);
    EXPECT_EQ(open.appName, "Windows Event");
    EXPECT_EQ(sim->received[0].header.protocol, 4u);
    EXPECT_EQ(sim->received[0].header.sendId, 1u);

    SCRecv* p = nullptr;
    uint32_t size = 0;
    // A return of 0 means p now points at the next queued reply; the open reply is queued by the
    // time Open returns.
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    EXPECT_EQ(size, 308u);
    EXPECT_EQ(p->kind, SC_RECV_OPEN);
    EXPECT_EQ(reinterpret_cast<SCRecvOpen*>(p)->buildMajor, 61259u);
    // With the queue empty the call returns a negative value and sets p to null.
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0) << "nothing else queued";
    EXPECT_EQ(p, nullptr);
}

TEST_F(InProcess, RequestsCarryTheirFieldsAndRisingSendIds)
{
    Open();
    EXPECT_EQ(SimConnect_AddToDataDefinition(h, 34, "ZULU TIME", nullptr, 1, 0.0f, SC_UNUSED), 0);
    EXPECT_EQ(SimConnect_RequestDataOnSimObject(h, 17, 34, 0, 1), 0);
    EXPECT_EQ(SimConnect_RequestDataOnSimObjectType(h, 16, 33, 20000, 2), 0);
    EXPECT_EQ(SimConnect_RequestSystemState(h, 18, "Sim"), 0);
    // Open plus four requests makes five messages, numbered 1 to 5 in the order sent.
    ASSERT_EQ(sim->received.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(sim->received[i].header.sendId, i + 1);
    const auto& add = std::get<sp::AddToDataDefinitionRequest>(sim->received[1].body);
    EXPECT_EQ(add.datumName, "ZULU TIME");
    // A null units name reaches the simulator as an empty string.
    EXPECT_EQ(add.unitsName, "");
    EXPECT_EQ(add.dataType, 1u);
    // SC_UNUSED, passed as the last argument, is carried as datumId.
    EXPECT_EQ(add.datumId, SC_UNUSED);
    const auto& req = std::get<sp::RequestDataOnSimObjectRequest>(sim->received[2].body);
    EXPECT_EQ(req.requestId, 17u);
    EXPECT_EQ(req.period, 1u);
    const auto& type = std::get<sp::RequestDataOnSimObjectTypeRequest>(sim->received[3].body);
    EXPECT_EQ(type.radiusMeters, 20000u);
    EXPECT_EQ(type.objectType, 2u);
    EXPECT_EQ(std::get<sp::RequestSystemStateRequest>(sim->received[4].body).stateName, "Sim");
}

TEST_F(InProcess, RepliesComeOutOldestFirst)
{
    Open();
    sim->systemStates["Sim"].integer = 0;
    SimConnect_RequestSystemState(h, 18, "Sim");
    SimConnect_RequestSystemState(h, 19, "FlightPlan");
    std::vector<uint32_t> kinds, requests;
    SCRecv* p = nullptr;
    uint32_t size = 0;
    // Drains until the call reports an empty queue; replies come out after the open reply in the
    // order the requests were sent.
    while (SimConnect_GetNextDispatch(h, &p, &size) >= 0) {
        kinds.push_back(p->kind);
        if (p->kind == SC_RECV_SYSTEM_STATE) requests.push_back(reinterpret_cast<SCRecvSystemState*>(p)->requestId);
    }
    EXPECT_EQ(kinds, (std::vector<uint32_t>{SC_RECV_OPEN, SC_RECV_SYSTEM_STATE, SC_RECV_SYSTEM_STATE}));
    EXPECT_EQ(requests, (std::vector<uint32_t>{18, 19}));
}

TEST_F(InProcess, CallsWithoutAnOpenConnectionFailAndTakeNoMessage)
{
    Open();
    // Keeps the closed handle's value so it can be tried after the close.
    HANDLE closed = h;
    ASSERT_EQ(SimConnect_Close(h), 0);
    h = nullptr;
    EXPECT_EQ(sim->disconnects, 1);
    // A reply queued after the close lets the checks below show that no invalid handle takes it.
    sim->QueueSystemState(18, 1);
    SCRecv* p = nullptr;
    uint32_t size = 0;
    float times[5] = {};
    // Null, a handle already closed, and a value never returned by Open.
    const HANDLE handles[] = {nullptr, closed, reinterpret_cast<HANDLE>(uintptr_t{0xDEAD})};
    for (HANDLE bad : handles) {
        EXPECT_LT(SimConnect_GetNextDispatch(bad, &p, &size), 0);
        EXPECT_LT(SimConnect_RequestSystemState(bad, 18, "Sim"), 0);
        EXPECT_LT(SimConnect_AddToDataDefinition(bad, 33, "TITLE", nullptr, 9), 0);
        EXPECT_LT(SimConnect_RequestDataOnSimObject(bad, 17, 34, 0, 1), 0);
        EXPECT_LT(SimConnect_RequestDataOnSimObjectType(bad, 16, 33, 20000, 2), 0);
        EXPECT_LT(SimConnect_RequestResponseTimes(bad, 5, times), 0);
        EXPECT_LT(SimConnect_Close(bad), 0);
    }
    EXPECT_EQ(sim->received.size(), 1u) << "only the open packet reached the simulator";
    // 284 bytes is the size of one system state reply, so the reply queued above is still waiting.
    EXPECT_EQ(sim->PendingBytes(), 284u) << "the queued reply was not taken";
}

TEST_F(InProcess, HandlesUsedInTurnEachReachTheirOwnSimulator)
{
    Open();
    // A second install makes the next Open connect to sim2, while h stays with sim.
    const auto sim2 = ScriptedSim::Install();
    HANDLE h2 = nullptr;
    ASSERT_GE(SimConnect_Open(&h2, "Windows Event", nullptr, 0, nullptr, 0), 0);
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    ASSERT_EQ(SimConnect_GetNextDispatch(h2, &p, &size), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        sim->QueueSystemState(100 + i, 1);
        sim2->QueueSystemState(200 + i, 2);
    }
    // Returns the requestId of the next reply, or 0 when the call fails.
    auto next = [&](HANDLE which) {
        if (SimConnect_GetNextDispatch(which, &p, &size) < 0) return 0u;
        return reinterpret_cast<SCRecvSystemState*>(p)->requestId;
    };
    // In any order of use, each handle draws only from its own simulator's queue.
    EXPECT_EQ(next(h), 100u);
    EXPECT_EQ(next(h2), 200u);
    EXPECT_EQ(next(h2), 201u);
    EXPECT_EQ(next(h), 101u);
    EXPECT_EQ(SimConnect_RequestSystemState(h2, 18, "Sim"), 0);
    EXPECT_EQ(sim->CountReceived(sp::SendRequestSystemState), 0u);
    EXPECT_EQ(sim2->CountReceived(sp::SendRequestSystemState), 1u);
    // The handle used last closed: it fails from now on, the other goes on.
    EXPECT_EQ(next(h), 102u);
    ASSERT_EQ(SimConnect_Close(h), 0);
    // After the close h fails, although its simulator was not asked for anything more.
    EXPECT_EQ(next(h), 0u);
    EXPECT_LT(SimConnect_RequestSystemState(h, 18, "Sim"), 0);
    EXPECT_EQ(next(h2), 202u);
    // Using h2 in between does not make h usable again.
    EXPECT_EQ(next(h), 0u);
    EXPECT_EQ(sim->disconnects, 1);
    EXPECT_EQ(sim2->disconnects, 0);
    h = nullptr;
    SimConnect_Close(h2);
}

TEST_F(InProcess, AHandleClosedOnAnotherThreadFailsWhereItWasUsed)
{
    Open();
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    sim->QueueSystemState(18, 1);
    sim->QueueSystemState(19, 1);
    // This thread has now read from h, so the close on another thread must be seen here too.
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);  // this thread has used it
    std::thread([&] { EXPECT_EQ(SimConnect_Close(h), 0); }).join();
    // Reply 19 is still queued, but the closed handle yields nothing.
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
    EXPECT_LT(SimConnect_RequestSystemState(h, 18, "Sim"), 0);
    EXPECT_EQ(sim->disconnects, 1);
    EXPECT_EQ(sim->CountReceived(sp::SendRequestSystemState), 0u);

    // The other way round: used on a thread, closed here, used there again.
    Open();
    // The two promises order the threads: the user thread reads once, waits for the close here,
    // then tries again.
    std::promise<void> used, closed;
    std::thread user([&] {
        SCRecv* q = nullptr;
        uint32_t n = 0;
        EXPECT_EQ(SimConnect_GetNextDispatch(h, &q, &n), 0);
        used.set_value();
        closed.get_future().wait();
        EXPECT_LT(SimConnect_GetNextDispatch(h, &q, &n), 0);
        EXPECT_LT(SimConnect_RequestSystemState(h, 18, "Sim"), 0);
    });
    used.get_future().wait();
    // A reply queued just before the close must not reach the user thread's second call.
    sim->QueueSystemState(20, 1);
    EXPECT_EQ(SimConnect_Close(h), 0);
    closed.set_value();
    user.join();
    EXPECT_EQ(sim->CountReceived(sp::SendRequestSystemState), 0u);
    h = nullptr;
}

TEST_F(InProcess, ACallFromWithinAnotherOnADifferentHandle)
{
    Open();
    const auto first = sim;
    const auto sim2 = ScriptedSim::Install();
    HANDLE h2 = nullptr;
    ASSERT_GE(SimConnect_Open(&h2, "Windows Event", nullptr, 0, nullptr, 0), 0);
    // The first simulator, given a request, makes the program's library call the second.
    first->onMessage = [&](const sp::ClientMessage& m, ScriptedSim&) {
        // Only system state requests trigger the nested call; every other message makes the
        // callback return false.
        if (!std::holds_alternative<sp::RequestSystemStateRequest>(m.body)) return false;
        EXPECT_EQ(SimConnect_RequestSystemState(h2, 77, "Sim"), 0);
        first->QueueSystemState(55, 5);
        return true;
    };
    // This call runs the callback, which calls the library on h2 before this call returns, and
    // both calls must succeed.
    EXPECT_EQ(SimConnect_RequestSystemState(h, 18, "Sim"), 0);
    EXPECT_EQ(sim2->CountReceived(sp::SendRequestSystemState), 1u);
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);  // the open reply
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    EXPECT_EQ(reinterpret_cast<SCRecvSystemState*>(p)->requestId, 55u);
    ASSERT_EQ(SimConnect_GetNextDispatch(h2, &p, &size), 0);  // the open reply
    ASSERT_EQ(SimConnect_GetNextDispatch(h2, &p, &size), 0);
    EXPECT_EQ(reinterpret_cast<SCRecvSystemState*>(p)->requestId, 77u);
    // Cleared because the callback captures this test's locals by reference and must not run after
    // they are gone.
    first->onMessage = nullptr;
    SimConnect_Close(h2);
}

TEST_F(InProcess, RefusedConnectionFailsTheOpen)
{
    sim->RefuseConnections(true);
    // h starts non-null so the test can see that a failed Open resets it to nullptr.
    h = reinterpret_cast<HANDLE>(uintptr_t{77});
    EXPECT_LT(SimConnect_Open(&h, "Windows Event", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(h, nullptr);
}

TEST_F(InProcess, ClosedPeerMakesEveryCallFail)
{
    Open();
    sim->CloseConnection();
    SCRecv* p = nullptr;
    uint32_t size = 0;
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
    EXPECT_LT(SimConnect_RequestSystemState(h, 18, "Sim"), 0);
    // Close still succeeds on a handle whose peer is gone, releasing it.
    EXPECT_EQ(SimConnect_Close(h), 0);
    h = nullptr;
}

TEST_F(InProcess, FailedSendFailsTheCall)
{
    Open();
    sim->FailSends(true);
    EXPECT_LT(SimConnect_RequestSystemState(h, 18, "Sim"), 0);
    sim->FailSends(false);
    // A failed send ends the connection, so the call fails even after sends work again.
    EXPECT_LT(SimConnect_RequestSystemState(h, 18, "Sim"), 0) << "the connection is gone";
}

TEST_F(InProcess, GarbageFromThePeerEndsTheConnection)
{
    struct Case {
        const char* what;
        sp::Bytes bytes;
    };
    // Overwrites the first four bytes, the frame's size, lowest byte first.
    auto withSize = [](sp::Bytes b, uint32_t size) {
        for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
        return b;
    };
    // Each frame declares a size that cannot fit its kind: too small for the header, zero, above
    // the cap, or below the fixed part of its kind.
    const std::vector<Case> cases = {
        {"size below the header", withSize(sp::EncodeBare(sp::RecvNull, 4), 4)},
        {"size zero", sp::Bytes(16, 0)},
        {"size above the cap", withSize(sp::EncodeBare(sp::RecvNull, 4), 0x7FFFFFFF)},
        {"exception below its fixed part", withSize(sp::EncodeException({1, 2, 3}, 4), 16)},
        {"system state below its fixed part", withSize(sp::EncodeSystemState({18, 1, 0, ""}, 4), 200)},
        {"object data below its fixed part", withSize(sp::EncodeSimObjectData({}, 9, 4), 39)},
    };
    // Each case uses a new connection; after the bad frame even the valid reply queued behind it
    // never comes out, and requests fail.
    for (const auto& c : cases) {
        Open();
        SCRecv* p = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);  // the open reply
        sim->Queue(c.bytes);
        sim->QueueSystemState(18, 1);
        EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0) << c.what;
        EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0) << c.what;
        EXPECT_LT(SimConnect_RequestSystemState(h, 18, "Sim"), 0) << c.what;
        SimConnect_Close(h);
        h = nullptr;
    }
}

TEST_F(InProcess, PartialMessagesWaitForTheirRest)
{
    Open();
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    const sp::Bytes reply = sp::EncodeSystemState({18, 1, 0, "x"}, 4);
    // Only the first 100 bytes arrive; the reply must not be handed out until the rest is queued.
    sim->Queue(sp::Bytes(reply.begin(), reply.begin() + 100));
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
    sim->Queue(sp::Bytes(reply.begin() + 100, reply.end()));
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    EXPECT_EQ(size, 284u);
    EXPECT_EQ(reinterpret_cast<SCRecvSystemState*>(p)->integer, 1);
}

TEST_F(InProcess, MessagesArrivingTogetherComeOutWholeOneByOne)
{
    Open();
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    // Forty replies of different sizes in one piece, the last but one cut short.
    std::vector<sp::Bytes> replies;
    sp::Bytes piece;
    for (uint32_t i = 0; i < 40; ++i) {
        replies.push_back(i % 2 ? sp::EncodeSystemState({100 + i, static_cast<int32_t>(i), 0, "s"}, 4)
                                : sp::EncodeException({i, 1000 + i, 7}, 4));
        piece.insert(piece.end(), replies.back().begin(), replies.back().end());
    }
    // Ends five bytes before the last reply starts, so reply 38 (the thirty-ninth) lacks its last
    // five bytes and the fortieth is missing.
    const size_t cut = piece.size() - replies.back().size() - 5;
    sim->Queue(sp::Bytes(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(cut)));
    for (size_t i = 0; i < 40; ++i) {
        if (i == 38) {
            // The rest of the thirty-ninth has not come: nothing more yet.
            EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
            sim->Queue(sp::Bytes(piece.begin() + static_cast<std::ptrdiff_t>(cut), piece.end()));
        }
        ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0) << i;
        ASSERT_EQ(size, replies[i].size()) << i;
        // Each message comes out byte for byte as encoded, with its own size.
        EXPECT_EQ(sp::Bytes(reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + size), replies[i]) << i;
    }
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
}

TEST_F(InProcess, AfterThePeerClosesNoQueuedMessageComesOutButTheLastStaysReadable)
{
    Open();
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    sp::Bytes piece;
    for (uint32_t i = 0; i < 3; ++i) {
        const sp::Bytes reply = sp::EncodeSystemState({100 + i, 5, 0, "kept"}, 4);
        piece.insert(piece.end(), reply.begin(), reply.end());
    }
    sim->Queue(piece);
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    // Holds the pointer to the first reply to read it again after the connection has closed.
    const auto* s = reinterpret_cast<const SCRecvSystemState*>(p);
    sim->CloseConnection();
    // The two replies still queued never come out once the peer has closed.
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
    // Still the first of the three, as handed out.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header.size, 284u);
    EXPECT_EQ(s->requestId, 100u);
    EXPECT_STREQ(s->text, "kept");
}

TEST_F(InProcess, UnknownKindsAreQueuedAsTheyCame)
{
    Open();
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    // A bare frame of kind 7, padded to 20 bytes and with the size's low byte set to 20; the
    // unknown kind is passed through at that size.
    sp::Bytes frame = sp::EncodeBare(7, 4);
    frame.resize(20, 0xAB);
    frame[0] = 20;
    sim->Queue(frame);
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(p->kind, 7u);
}

TEST_F(InProcess, ResponseTimesMeasureARoundTripThatNeverReachesTheQueue)
{
    Open();
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    // Prefilled with -1 so entries the call leaves alone stay visible.
    float times[5] = {-1, -1, -1, -1, -1};
    // Five is the length of times; only the first entry is filled here.
    ASSERT_GE(SimConnect_RequestResponseTimes(h, 5, times), 0);
    EXPECT_GE(times[0], 0.0f);
    EXPECT_LT(times[0], 5.0f);
    EXPECT_EQ(times[2], -1.0f) << "entries it cannot measure are left alone";
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0) << "the probe's answer is swallowed";

    // A probe answered late: the call fails, and the late answer is swallowed too.
    sim->HoldReplies(true);
    float late[5] = {};
    EXPECT_LT(SimConnect_RequestResponseTimes(h, 5, late), 0);
    EXPECT_EQ(late[0], 0.0f);
    sim->ReleaseHeld();
    // The late answer, released now, is not queued for the program either.
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
}

// ---- configuration file ----------------------------------------------------------------

TEST(SimConnectConfig, EndpointFromTheFileOrDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("SimConnect.cfg").toStdString();
    // text null means no file is written; index selects the section, SimConnect for 0 and
    // SimConnect.1 for 1.
    struct Case {
        const char* text;  // nullptr: no file
        uint32_t index;
        bool ok;
        bool ipv6;
        const char* address;
        uint16_t port;
    };
    const Case cases[] = {
        {nullptr, 0, true, false, "127.0.0.1", 500},
        {"[SimConnect]\nProtocol=IPv4\nAddress=192.168.1.20\nPort=4506\n", 0, true, false, "192.168.1.20", 4506},
        {"[simconnect]\nprotocol=ipv4\naddress=10.0.0.2\nport=600\n", 0, true, false, "10.0.0.2", 600},
        {"[SimConnect]\nPort=501\n", 0, true, false, "127.0.0.1", 501},
        {"[SimConnect]\nProtocol=IPv6\nPort=502\n", 0, true, true, "::1", 502},
        {"[SimConnect]\nPort=1\n[SimConnect.1]\nAddress=127.0.0.2\nPort=2\n", 1, true, false, "127.0.0.2", 2},
        {"[Other]\nPort=9\n", 0, true, false, "127.0.0.1", 500},
        {"[SimConnect]\nProtocol=Pipe\n", 0, false, false, "", 0},
        {"[SimConnect]\nPort=abc\n", 0, false, false, "", 0},
        {"[SimConnect]\nPort=70000\n", 0, false, false, "", 0},
        {"[SimConnect]\nPort=0\n", 0, false, false, "", 0},
    };
    for (const Case& c : cases) {
        // Removes the previous case's file so that a null text really means no file.
        std::remove(path.c_str());
        if (c.text) std::ofstream(path) << c.text;
        SimEndpoint e;
        const bool ok = ReadSimConnectConfig(path, c.index, e);
        EXPECT_EQ(ok, c.ok) << (c.text ? c.text : "(no file)");
        // Endpoint fields are compared only when the read succeeded and was expected to.
        if (ok && c.ok) {
            EXPECT_EQ(e.ipv6, c.ipv6) << c.text;
            EXPECT_EQ(e.address, c.address) << (c.text ? c.text : "(no file)");
            EXPECT_EQ(e.port, c.port) << (c.text ? c.text : "(no file)");
        }
    }
}

TEST(SimConnectConfig, DefaultFileLiesBesideTheExecutable)
{
    // An empty path restores the default, which lies in the test executable's folder.
    SimConnectSetConfigPath("");
    const std::string path = SimConnectConfigPath();
    EXPECT_NE(path.find("/tests/simlink/SimConnect.cfg"), std::string::npos) << path;
}

// ---- TCP ---------------------------------------------------------------------------------

namespace {

// A listening socket on a free loopback port, driven by the test.
class Listener {
public:
    // The port in the address is left at zero so the system picks a free one, read back with
    // getsockname.
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (peer_ >= 0) ::close(peer_);
        if (fd_ >= 0) ::close(fd_);
    }
    uint16_t port() const { return port_; }
    // Closing the listening socket makes later connects to the port refused.
    void StopListening()
    {
        ::close(fd_);
        fd_ = -1;
    }
    // Accepts the client and reads its open packet.
    bool AcceptOpen()
    {
        peer_ = ::accept(fd_, nullptr, nullptr);
        if (peer_ < 0) return false;
        // Reads exactly 296 bytes, the length this listener takes the open packet to have, looping
        // because recv may return less.
        uint8_t buf[296];
        size_t got = 0;
        while (got < sizeof buf) {
            const ssize_t n = ::recv(peer_, buf + got, sizeof buf - got, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        sp::ClientMessage m;
        return sp::DecodeClientMessage(sp::ByteView(buf, got), m) == sp::DecodeStatus::Ok &&
               std::holds_alternative<sp::OpenRequest>(m.body);
    }
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE.
    void Write(const sp::Bytes& b) { ASSERT_EQ(::send(peer_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    void ClosePeer()
    {
        ::close(peer_);
        peer_ = -1;
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

class OverTcp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the scripted simulator, Open goes over TCP to the endpoint in the config file
        // written below.
        ScriptedSim::Uninstall();
        ASSERT_TRUE(dir.isValid());
        cfg = dir.filePath("SimConnect.cfg").toStdString();
        std::ofstream(cfg) << "[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=" << listener.port() << "\n";
        SimConnectSetConfigPath(cfg);
        // Short limits keep failing cases quick; TearDown restores the defaults with an empty
        // SimConnectTimeouts.
        SimConnectTimeouts t;
        t.connectMs = 1000;
        t.openReplyMs = 300;
        t.responseTimesMs = 300;
        SimConnectSetTimeouts(t);
    }
    void TearDown() override
    {
        if (h) SimConnect_Close(h);
        SimConnectSetConfigPath("");
        SimConnectSetTimeouts({});
    }
    // Opens while a thread plays the simulator's side of the handshake.
    int32_t OpenAnswered(bool answer)
    {
        // The server side runs on its own thread because Open blocks until the open reply arrives
        // or openReplyMs passes.
        std::thread server([&] {
            // With answer false the open packet is read but never answered.
            if (listener.AcceptOpen() && answer) listener.Write(sp::EncodeOpenReply({}, 4));
        });
        const int32_t r = SimConnect_Open(&h, "Windows Event", nullptr, 0, nullptr, 0);
        server.join();
        return r;
    }
    // Polls until a message arrives or a second has passed.
    int32_t DispatchSoon(SCRecv** p, uint32_t* size)
    {
        for (int i = 0; i < 100; ++i) {
            const int32_t r = SimConnect_GetNextDispatch(h, p, size);
            if (r >= 0) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return SC_E_FAIL;
    }

    QTemporaryDir dir;
    std::string cfg;
    Listener listener;
    HANDLE h = nullptr;
};

}  // namespace

TEST_F(OverTcp, OpenWaitsForTheSimulatorsAnswer)
{
    ASSERT_GE(OpenAnswered(true), 0);
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0) << "the open reply is queued when Open returns";
    EXPECT_EQ(p->kind, SC_RECV_OPEN);
}

TEST_F(OverTcp, SilentPeerFailsTheOpenWithinItsLimit)
{
    // The listener reads the open packet and stays silent, so Open gives up after openReplyMs and
    // leaves h null.
    EXPECT_LT(OpenAnswered(false), 0);
    EXPECT_EQ(h, nullptr);
}

TEST_F(OverTcp, RefusedConnectionFailsTheOpen)
{
    listener.StopListening();
    EXPECT_LT(SimConnect_Open(&h, "Windows Event", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(h, nullptr);
}

TEST_F(OverTcp, MessagesSplitAcrossWritesAreReassembled)
{
    ASSERT_GE(OpenAnswered(true), 0);
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    const sp::Bytes a = sp::EncodeSystemState({18, 1, 0, "x"}, 4);
    // Only the first 7 bytes; after a 20 ms pause nothing may come out yet.
    listener.Write(sp::Bytes(a.begin(), a.begin() + 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
    // The rest of the first reply and a whole second reply arrive in one write.
    sp::Bytes rest(a.begin() + 7, a.end());
    const sp::Bytes b = sp::EncodeException({7, 3, 2}, 4);
    rest.insert(rest.end(), b.begin(), b.end());
    listener.Write(rest);
    ASSERT_EQ(DispatchSoon(&p, &size), 0);
    EXPECT_EQ(p->kind, SC_RECV_SYSTEM_STATE);
    ASSERT_EQ(DispatchSoon(&p, &size), 0);
    EXPECT_EQ(p->kind, SC_RECV_EXCEPTION);
}

TEST_F(OverTcp, ClosedPeerMakesEveryCallFail)
{
    ASSERT_GE(OpenAnswered(true), 0);
    listener.ClosePeer();
    // The pause gives the close time to reach the client.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SCRecv* p = nullptr;
    uint32_t size = 0;
    // Queued before the close or not, the session is over.
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
    EXPECT_LT(SimConnect_RequestSystemState(h, 18, "Sim"), 0);
    float times[5] = {};
    EXPECT_LT(SimConnect_RequestResponseTimes(h, 5, times), 0);
}

TEST_F(OverTcp, GarbageEndsTheConnection)
{
    ASSERT_GE(OpenAnswered(true), 0);
    SCRecv* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SimConnect_GetNextDispatch(h, &p, &size), 0);
    // The first four bytes declare a size of 0x7FFFFFFF, the same value the in-process tests use
    // as above the cap.
    listener.Write(sp::Bytes{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(SimConnect_GetNextDispatch(h, &p, &size), 0);
    EXPECT_LT(SimConnect_RequestSystemState(h, 18, "Sim"), 0);
}

TEST_F(OverTcp, ResponseTimesFailWhenTheSimulatorDoesNotAnswer)
{
    ASSERT_GE(OpenAnswered(true), 0);
    float times[5] = {};
    // The probe is never answered, so the call fails after responseTimesMs and times stays
    // unchanged.
    EXPECT_LT(SimConnect_RequestResponseTimes(h, 5, times), 0);
    EXPECT_EQ(times[0], 0.0f);
}
