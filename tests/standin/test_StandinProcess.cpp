// The stand-in as a running process: commands on its standard input, several clients,
// a client that sends garbage, a world file it cannot use.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/standin/RawClient.h"
#include "tests/standin/StandinProcess.h"

using namespace SimProtocol;
using namespace standin_test;

namespace {

constexpr const char* kWorld = R"({
  "clock": {"utcStart": "2010-02-14T09:00:00Z"},
  "user": {"title": "User", "departure": "EDDF", "arrival": "LIRF"},
  "flights": [{"title": "A320", "departure": "EDDF", "arrival": "EGLL",
               "departureTime": "10:00", "arrivalTime": "11:00"}]
})";

// The integer of the last "Sim" answer among msgs, or -1.
int LastSim(const std::vector<ServerMessage>& msgs)
{
    // Walks backwards so the newest state reply wins when several arrived; -1 can never equal the
    // 0 or 1 the tests expect, so a missing reply fails the check.
    for (auto it = msgs.rbegin(); it != msgs.rend(); ++it)
        if (const auto* s = std::get_if<SystemStateReply>(&it->body)) return s->integer;
    return -1;
}

// Members are destroyed in reverse order, so the process object goes before its temporary folder
// is removed.
struct Running {
    QTemporaryDir dir;
    StandinProcess standin;
    bool Start(const char* world = kWorld)
    {
        // The && chain starts the process only when the folder exists and world.json was written
        // into it.
        return dir.isValid() && WriteWorld(dir.path(), world) && standin.Start(dir.path());
    }
};

bool OpenClient(RawClient& c, quint16 port)
{
    if (!c.Connect(port)) return false;
    c.Send(OpenRequest{"test"});
    // Opening succeeds only if the wait yields exactly one message and it is the open answer.
    const auto r = c.WaitFor(1);
    return r.size() == 1 && r[0].header.id == RecvOpen;
}

}  // namespace

TEST(StandinProcess, GarbageClientIsDroppedWhileOthersAreServed)
{
    Running s;
    ASSERT_TRUE(s.Start()) << s.standin.Error().toStdString();
    RawClient good;
    ASSERT_TRUE(OpenClient(good, s.standin.Port()));

    // Sixteen 0xFF bytes read as a header give a size out of bounds; the second case is a
    // well-formed request on a connection that never sent an open.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"absurd size", Bytes(16, 0xFF)},
        {"request before open", Encode(RequestSystemStateRequest{18, "Sim"}, kProtocolFsxSp2, 1)},
    };
    for (const Case& c : cases) {
        RawClient bad;
        ASSERT_TRUE(bad.Connect(s.standin.Port())) << c.what;
        bad.Write(c.bytes);
        EXPECT_TRUE(bad.WaitClosed()) << c.what;
        // The good client is still served, and a new one can open.
        good.Clear();
        good.Send(RequestSystemStateRequest{18, "Sim"});
        EXPECT_EQ(LastSim(good.WaitFor(1)), 1) << c.what;
        RawClient next;
        EXPECT_TRUE(OpenClient(next, s.standin.Port())) << c.what;
    }
    // Both drop reasons must show up on stderr; the order in which they appear is not checked.
    EXPECT_TRUE(s.standin.WaitStderr("dropped: first message is not an open")) << s.standin.Stderr().toStdString();
    EXPECT_TRUE(s.standin.WaitStderr("dropped: message size out of bounds")) << s.standin.Stderr().toStdString();
}

TEST(StandinProcess, PauseResumeAndQuitFromStandardInput)
{
    Running s;
    ASSERT_TRUE(s.Start()) << s.standin.Error().toStdString();
    RawClient c;
    ASSERT_TRUE(OpenClient(c, s.standin.Port()));
    auto sim = [&] {
        c.Clear();
        c.Send(RequestSystemStateRequest{18, "Sim"});
        return LastSim(c.WaitFor(1));
    };
    EXPECT_EQ(sim(), 1);
    // Pausing from standard input makes the Sim state read 0, resuming makes it 1 again.
    ASSERT_TRUE(s.standin.Command("pause", "paused")) << s.standin.Error().toStdString();
    EXPECT_EQ(sim(), 0);
    ASSERT_TRUE(s.standin.Command("resume", "resumed")) << s.standin.Error().toStdString();
    EXPECT_EQ(sim(), 1);

    // Cleared so the one message expected after quit is the quit notice itself.
    c.Clear();
    ASSERT_TRUE(s.standin.Command("quit", "quitting")) << s.standin.Error().toStdString();
    const auto msgs = c.WaitFor(1);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].header.id, RecvQuit);
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(s.standin.WaitExit(5000), 0);
}

TEST(StandinProcess, QuitsWhenTheParentsPipeCloses)
{
    Running s;
    ASSERT_TRUE(s.Start()) << s.standin.Error().toStdString();
    RawClient c;
    ASSERT_TRUE(OpenClient(c, s.standin.Port()));
    c.Clear();
    s.standin.CloseInput();
    const auto msgs = c.WaitFor(1);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].header.id, RecvQuit);
    EXPECT_EQ(s.standin.WaitExit(5000), 0);
}

TEST(StandinProcess, UnusableWorldStopsWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteWorld(dir.path(), R"({"clock": {"utcStart": "2010-02-14T09:00:00Z"},
        "flights": [{"departure": "EDDF", "arrival": "EGLL", "departureTime": "9.30", "arrivalTime": "11:00"}]})"));
    StandinProcess p;
    EXPECT_FALSE(p.Start(dir.path()));
    // An unusable world gives exit code 2, and stderr names the file and the field.
    EXPECT_EQ(p.WaitExit(5000), 2);
    const QString err = QString::fromLocal8Bit(p.Stderr());
    EXPECT_TRUE(err.contains("world.json: flights[0].departureTime")) << err.toStdString();
}
