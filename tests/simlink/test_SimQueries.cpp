// The polled queries and the AI scan against the scripted simulator.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "simlink/SimConnect.h"
#include "simlink/SimQueries.h"
#include "tests/fixtures/ScriptedSim.h"

namespace sp = SimProtocol;
using Values = ScriptedSim::Values;

namespace {

// Builds one AI aircraft's values under the fourteen datum names of the AI definition. Only the
// title, airline, departure airport, IFR flag and flight-number text vary. The other fields are
// fixed: state "taxi out", arrival EGLL, ETD -120, ETA 3600 and so on. Scan tests can then check a
// record's fields against known values and tell aircraft apart by title.
Values AiValues(const std::string& title, const std::string& airline, const std::string& dep, int64_t isIfr,
                const std::string& flightNo = "123")
{
    return {{"TITLE", title},
            {"ATC AIRLINE", airline},
            {"ATC TYPE", "Boeing"},
            {"ATC MODEL", "B738"},
            {"ATC ID", "N123AB"},
            {"ATC FLIGHT NUMBER", flightNo},
            {"AI TRAFFIC STATE", std::string("taxi out")},
            {"AI TRAFFIC FROMAIRPORT", dep},
            {"AI TRAFFIC TOAIRPORT", std::string("EGLL")},
            {"AI TRAFFIC ASSIGNED PARKING", std::string("GATE A 12")},
            {"AI TRAFFIC ETD", int64_t{-120}},
            {"AI TRAFFIC ETA", int64_t{3600}},
            {"AI TRAFFIC ISIFR", isIfr},
            {"EXIT TYPE", int64_t{0}}};
}

// Fixture that installs a fresh scripted simulator for each test and routes the link's pauses
// through a hook. Tests can then count the pauses and act inside one, for example by releasing
// held replies. The shared MainState carries the connection handle, the debug flag, the log file
// and the result lists, which the queries read and write.
class Queries : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = ScriptedSim::Install();
        // The hook records each requested pause in milliseconds and then runs duringSleep if one
        // is set. The pauses are never really slept, so the tests stay fast. Tests compare the
        // `sleeps` list against ExtraDelay to show that each query pauses once before it reads.
        SetSimSleep([this](int32_t ms) {
            sleeps.push_back(ms);
            if (duringSleep) duringSleep();
        });
    }
    void TearDown() override
    {
        // The hook is cleared before the simulator is removed so that no later pause reaches a
        // destroyed fixture. The handle is closed only if a test opened one; tests that close it
        // themselves set it back to null first.
        SetSimSleep(nullptr);
        if (st.hSimConnect) SimConnect_Close(st.hSimConnect);
        ScriptedSim::Uninstall();
    }
    // Opens, takes the open reply and registers the definitions, as start-up does.
    void Connect()
    {
        // The status starts at 99, which the open never gives, so the assertion shows that
        // OpenSimLink really wrote 0 rather than leaving the value alone.
        int32_t status = 99;
        version = OpenSimLink(st, &st.hSimConnect, status);
        ASSERT_EQ(status, 0);
        DefineSimData(st.hSimConnect);
    }
    void StartLog()
    {
        // The log goes into a temporary directory that is removed with the fixture. A second
        // Create on the same path must start the file empty, because the debug-false round of the
        // exception test expects an empty log after a debug-true round.
        ASSERT_TRUE(dir.isValid());
        logPath = dir.filePath("TARV2fsx.log").toStdString();
        ASSERT_TRUE(st.LogFile.Create(logPath));
    }
    std::string Log() const
    {
        // The file is read back whole, in binary mode, so that the exact bytes the log line
        // formatter wrote, newlines included, can be compared as one string.
        std::ifstream f(logPath, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Messages left in the queue, taken one by one (kinds).
    std::vector<uint32_t> Drain()
    {
        // Reads messages until GetNextDispatch returns a negative code, which means the queue is
        // empty. It returns only their kinds, so a test can see which late replies the queries
        // left unread.
        std::vector<uint32_t> kinds;
        SCRecv* p = nullptr;
        uint32_t size = 0;
        while (SimConnect_GetNextDispatch(st.hSimConnect, &p, &size) >= 0) kinds.push_back(p->kind);
        return kinds;
    }
    // The send id of the newest message the simulator received. The exception test uses it to
    // predict the SendID printed in the log.
    uint32_t LastSendId() const { return sim->received.back().header.sendId; }

    MainState st;
    std::shared_ptr<ScriptedSim> sim;
    std::vector<int32_t> sleeps;
    std::function<void()> duringSleep;
    std::string version;
    QTemporaryDir dir;
    std::string logPath;
};

}  // namespace

// ---- connection ------------------------------------------------------------------------

TEST_F(Queries, OpenSimLinkGivesTheLibraryVersionText)
{
    // The four version fields of the open reply are joined with dots after "SimConnect Rel.",
    // which gives "SimConnect Rel.1.2.3.4". ExtraDelay 25 shows up as the single pause the open
    // takes before reading its reply.
    sim->openReply.versionMajor = 1;
    sim->openReply.versionMinor = 2;
    sim->openReply.buildMajor = 3;
    sim->openReply.buildMinor = 4;
    st.ExtraDelay = 25;
    Connect();
    EXPECT_EQ(version, "SimConnect Rel.1.2.3.4");
    EXPECT_EQ(sleeps, std::vector<int32_t>{25});
    const auto& open = std::get<sp::OpenRequest>(sim->received.at(0).body);
    EXPECT_EQ(open.appName, "Windows Event");
}

TEST_F(Queries, OpenReplyNotYetQueuedIsDroppedByTheNextRead)
{
    // With replies held, the open's single read finds nothing. It still gives status 0 but returns
    // an empty version text, so only a refused connection or an exception makes the status
    // nonzero.
    sim->HoldReplies(true);
    int32_t status = 99;
    EXPECT_EQ(OpenSimLink(st, &st.hSimConnect, status), "");
    EXPECT_EQ(status, 0);
    DefineSimData(st.hSimConnect);
    sim->HoldReplies(false);
    sim->ReleaseHeld();
    // The open reply is released only now, so it sits at the head of the queue. The next query
    // reads it as a message of the wrong kind and gives its default answer, "frozen". The code
    // stays non-negative because a message was read.
    sim->systemStates["Sim"].integer = 1;
    int32_t code = -5;
    EXPECT_TRUE(IsSimFrozen(st, st.hSimConnect, code)) << "it read the late open reply";
    EXPECT_GE(code, 0);
    // Its own reply is next in the queue and goes to the next query, which drops it.
    EXPECT_EQ(GetUserFlightPlanPath(st, st.hSimConnect), "");
    EXPECT_EQ(Drain(), std::vector<uint32_t>{SC_RECV_SYSTEM_STATE});
}

TEST_F(Queries, FailedOpenGivesStatus1)
{
    // With connections refused, the open gives status 1 and leaves the handle null. TearDown then
    // closes nothing.
    sim->RefuseConnections(true);
    int32_t status = 99;
    EXPECT_EQ(OpenSimLink(st, &st.hSimConnect, status), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(st.hSimConnect, nullptr);
}

TEST_F(Queries, OpenAnsweredWithAnExceptionGivesStatusMinus1)
{
    // This handler answers the open request with an exception whose index is 0xFFFFFFFF. The log
    // shows that index as -1, because ExceptionLogLine prints every field as a signed 32-bit
    // number. The send id is 1 because the open is the first message sent.
    sim->onMessage = [](const sp::ClientMessage& m, ScriptedSim& s) {
        if (!std::holds_alternative<sp::OpenRequest>(m.body)) return false;
        s.QueueException(sp::ExceptionVersionMismatch, m.header.sendId, 0xFFFFFFFF);
        return true;
    };
    st.Debug = true;
    StartLog();
    int32_t status = 99;
    EXPECT_EQ(OpenSimLink(st, &st.hSimConnect, status), "");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(Log(), "\n\n***** EXCEPTION=5  SendID=1  Index=-1  cbData=24\n");
}

TEST_F(Queries, DefineSimDataRegistersTheThreeDefinitionsInOrder)
{
    // DefineSimData sends 14 AI datums, then 7 clock datums, then 8 flight datums, which makes the
    // 29 registrations counted below. received[0] is the open request, so received[1] must be the
    // first AI datum.
    Connect();
    const std::vector<std::string> ai = {"TITLE",
                                         "ATC AIRLINE",
                                         "ATC TYPE",
                                         "ATC MODEL",
                                         "ATC ID",
                                         "ATC FLIGHT NUMBER",
                                         "AI TRAFFIC STATE",
                                         "AI TRAFFIC FROMAIRPORT",
                                         "AI TRAFFIC TOAIRPORT",
                                         "AI TRAFFIC ASSIGNED PARKING",
                                         "AI TRAFFIC ETD",
                                         "AI TRAFFIC ETA",
                                         "AI TRAFFIC ISIFR",
                                         "EXIT TYPE"};
    const std::vector<std::string> time = {"TIME ZONE OFFSET",  "ZULU TIME",          "LOCAL TIME",
                                           "LOCAL DAY OF WEEK", "LOCAL DAY OF MONTH", "LOCAL MONTH OF YEAR",
                                           "LOCAL YEAR"};
    const std::vector<std::string> flight = {
        "GPS IS ACTIVE FLIGHT PLAN", "GPS ETA",           "GPS FLIGHT PLAN WP INDEX", "GPS FLIGHT PLAN WP COUNT",
        "GROUND VELOCITY",           "GENERAL ENG RPM:1", "VERTICAL SPEED",           "PLANE ALT ABOVE GROUND"};
    EXPECT_EQ(sim->Definition(DEF_AI_AIRCRAFT), ai);
    EXPECT_EQ(sim->Definition(DEF_SIM_TIME), time);
    EXPECT_EQ(sim->Definition(DEF_USER_FLIGHT), flight);
    ASSERT_EQ(sim->CountReceived(sp::SendAddToDataDefinition), 29u);
    EXPECT_EQ(std::get<sp::AddToDataDefinitionRequest>(sim->received[1].body).defineId, DEF_AI_AIRCRAFT)
        << "definition 33 first";
    // The AI block is 440 bytes: types 9, 6, 6, 5, 5, 5, 6, 5, 5, 6 and four integers.
    EXPECT_EQ(sim->Block(DEF_AI_AIRCRAFT, {}).size(), 440u);
    // Seven 4-byte integers make the 28-byte clock block, and eight make the 32-byte flight block.
    EXPECT_EQ(sim->Block(DEF_SIM_TIME, {}).size(), 28u);
    EXPECT_EQ(sim->Block(DEF_USER_FLIGHT, {}).size(), 32u);
    // Every registration carries empty units, zero epsilon and SC_UNUSED as the datum id, so the
    // simulator's default units and full-rate updates apply to every field.
    for (const auto& m : sim->received) {
        if (const auto* a = std::get_if<sp::AddToDataDefinitionRequest>(&m.body)) {
            EXPECT_EQ(a->unitsName, "");
            EXPECT_EQ(a->epsilon, 0.0f);
            EXPECT_EQ(a->datumId, SC_UNUSED);
        }
    }
}

// ---- the polling pattern -----------------------------------------------------------------

TEST_F(Queries, EveryQueryGivesItsOtherCaseAnswerWhenTheReplyComesLate)
{
    Connect();
    // Every value is set so that a query reading its own reply would change its outputs. The
    // outputs that stay at -7 or "before" therefore show that each query read a stale reply.
    sim->user = {{"TIME ZONE OFFSET", int64_t{3600}},       {"GPS ETA", int64_t{900}},
                 {"GPS IS ACTIVE FLIGHT PLAN", int64_t{1}}, {"GENERAL ENG RPM:1", int64_t{2000}},
                 {"GROUND VELOCITY", int64_t{150}},         {"GPS FLIGHT PLAN WP INDEX", int64_t{3}},
                 {"GPS FLIGHT PLAN WP COUNT", int64_t{8}},  {"ATC AIRLINE", std::string("Speedbird")}};
    sim->systemStates["Sim"].integer = 1;
    sim->systemStates["FlightPlan"].text = "C:\\plan.pln";
    sim->HoldReplies(true);
    // Each query's reply arrives just after its read; the next query takes and drops it.
    int released = 0;
    // Releasing after each call puts that call's reply at the head of the queue. The next query's
    // one read then finds a reply meant for another request and drops it. Each query answers as if
    // no reply had come, while still reporting a non-negative read code.
    auto late = [&] {
        sim->ReleaseHeld();
        ++released;
    };

    int32_t code = 0;
    EXPECT_TRUE(IsSimFrozen(st, st.hSimConnect, code));
    late();
    EXPECT_EQ(GetUserFlightPlanPath(st, st.hSimConnect), "");
    late();
    int32_t a = -7, b = -7, c = -7, d = -7, tz = -7, l = -7, z = -7;
    EXPECT_GE(GetSimDateTime(st, st.hSimConnect, a, b, c, d, tz, l, z), 0) << "the late reply was read";
    EXPECT_EQ(tz, -7);
    late();
    st.UserAirline = "before";
    GetUserAircraftInfo(st, st.hSimConnect);
    EXPECT_EQ(st.UserAirline, "before");
    late();
    int32_t eta = -7;
    EXPECT_GE(GetGpsEta(st, st.hSimConnect, eta), 0);
    EXPECT_EQ(eta, -7);
    late();
    // IsGpsFlightPlanActive reports false when its read finds another request's reply.
    // GetGpsWaypoint gives 0 in the same case, and GetUserMotion gives false with its outputs
    // untouched.
    EXPECT_FALSE(IsGpsFlightPlanActive(st, st.hSimConnect));
    late();
    int32_t count = -7;
    EXPECT_EQ(GetGpsWaypoint(st, st.hSimConnect, count), 0);
    EXPECT_EQ(count, -7);
    late();
    int32_t gs = -7, vs = -7, alt = -7;
    EXPECT_FALSE(GetUserMotion(st, st.hSimConnect, gs, vs, alt));
    EXPECT_EQ(gs, -7);
    late();
    // Only the reply of the last query, GetUserMotion, was released and never read. The nine
    // pauses are the open's plus one for each of the eight queries.
    EXPECT_EQ(Drain(), std::vector<uint32_t>{SC_RECV_SIMOBJECT_DATA}) << "only the last late reply is left";
    EXPECT_EQ(sleeps.size(), 9u) << "one pause per query, the open's included";
}

TEST_F(Queries, NoReplyAtAllGivesTheNegativeCode)
{
    Connect();
    // Held replies leave the queue empty, so each read fails. The numeric queries pass the
    // negative read code back and leave their outputs alone. IsSimFrozen still reports frozen,
    // with a negative code.
    sim->HoldReplies(true);
    int32_t a = -7, b = -7, c = -7, d = -7, tz = -7, l = -7, z = -7;
    EXPECT_LT(GetSimDateTime(st, st.hSimConnect, a, b, c, d, tz, l, z), 0);
    int32_t eta = -7;
    EXPECT_LT(GetGpsEta(st, st.hSimConnect, eta), 0);
    int32_t code = 0;
    EXPECT_TRUE(IsSimFrozen(st, st.hSimConnect, code));
    EXPECT_LT(code, 0);
    EXPECT_EQ(eta, -7);
}

TEST_F(Queries, ReplyWithinExtraDelayIsTaken)
{
    Connect();
    sim->systemStates["Sim"].integer = 1;
    sim->HoldReplies(true);
    // The reply is released from inside the pause, so it is already queued when the query's single
    // read follows. This shows that the read comes after the ExtraDelay pause, not before it.
    st.ExtraDelay = 300;
    duringSleep = [&] { sim->ReleaseHeld(); };
    int32_t code = -1;
    EXPECT_FALSE(IsSimFrozen(st, st.hSimConnect, code));
    EXPECT_GE(code, 0);
    EXPECT_EQ(sleeps.back(), 300);
}

TEST_F(Queries, ForeignMessageInTheQueueIsDropped)
{
    Connect();
    // A system-state message with request id 19 has the right kind but belongs to another request.
    // IsSimFrozen drops it and answers frozen, and its own reply, which says 1, stays behind for
    // the second call.
    sim->QueueSystemState(19, 1, "other request");  // the right kind, another request
    int32_t code = -1;
    EXPECT_TRUE(IsSimFrozen(st, st.hSimConnect, code)) << "its own reply still follows";
    EXPECT_GE(code, 0);
    EXPECT_FALSE(IsSimFrozen(st, st.hSimConnect, code)) << "took its predecessor's reply, which says 1";
    // A data reply for another request is not a clock answer either.
    sim->QueueData(sp::RecvSimObjectData, REQ_GPS_ETA, DEF_SIM_TIME, 0, {{"TIME ZONE OFFSET", int64_t{600}}});
    int32_t a = -7, b = -7, c = -7, d = -7, tz = -7, l = -7, z = -7;
    EXPECT_GE(GetSimDateTime(st, st.hSimConnect, a, b, c, d, tz, l, z), 0);
    EXPECT_EQ(tz, -7);
}

TEST_F(Queries, ExceptionReplyIsLoggedOnlyWithDebug)
{
    struct Case {
        bool debug;
    };
    // Both rounds reopen the link and the log file from scratch. They close both at the end, so
    // the second round's log and send ids start afresh.
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug);
        st.Debug = debug;
        StartLog();
        Connect();
        // The exception takes the place of the next reply. GetSimDateTime returns -1 for it and
        // changes nothing, and it is logged only when Debug is set.
        sim->ExceptionOnNext(sp::ExceptionNameUnrecognized, 2);
        int32_t a = -7, b = -7, c = -7, d = -7, tz = -7, l = -7, z = -7;
        EXPECT_EQ(GetSimDateTime(st, st.hSimConnect, a, b, c, d, tz, l, z), -1);
        const uint32_t sendId = LastSendId();
        EXPECT_EQ(tz, -7);
        // IsSimFrozen differs from the numeric queries here: it keeps the read's non-negative code
        // and answers frozen rather than passing back -1. The index 0xFFFFFFFF is logged as -1.
        sim->ExceptionOnNext(sp::ExceptionUnrecognizedId, 0xFFFFFFFF);
        int32_t code = -1;
        EXPECT_TRUE(IsSimFrozen(st, st.hSimConnect, code));
        EXPECT_GE(code, 0) << "keeps the read's own code";
        if (debug) {
            // Each exception adds one line, with two leading newlines, to the log. The second
            // request's send id is one more than the first's because the two queries are sent back
            // to back.
            EXPECT_EQ(Log(), "\n\n***** EXCEPTION=7  SendID=" + std::to_string(sendId) + "  Index=2  cbData=24\n" +
                                 "\n\n***** EXCEPTION=3  SendID=" + std::to_string(sendId + 1) +
                                 "  Index=-1  cbData=24\n");
        } else {
            EXPECT_EQ(Log(), "");
        }
        SimConnect_Close(st.hSimConnect);
        st.hSimConnect = nullptr;
        st.LogFile.Close();
    }
}

TEST_F(Queries, ExceptionOutcomes)
{
    Connect();
    // Each query meets an exception in place of its reply. Only GetGpsEta returns -1.
    // GetGpsWaypoint gives 0, the two yes/no queries give false and the path query gives an empty
    // text. None of them touches its output variables.
    auto next = [&] { sim->ExceptionOnNext(sp::ExceptionError, 1); };
    int32_t v = -7;
    next();
    EXPECT_EQ(GetGpsEta(st, st.hSimConnect, v), -1);
    next();
    EXPECT_EQ(GetGpsWaypoint(st, st.hSimConnect, v), 0);
    next();
    EXPECT_FALSE(IsGpsFlightPlanActive(st, st.hSimConnect));
    next();
    EXPECT_EQ(GetUserFlightPlanPath(st, st.hSimConnect), "");
    next();
    int32_t gs = -7, vs = -7, alt = -7;
    EXPECT_FALSE(GetUserMotion(st, st.hSimConnect, gs, vs, alt));
    EXPECT_EQ(v, -7);
    EXPECT_EQ(gs, -7);
}

TEST(ExceptionLine, FormattedWholeAsSignedNumbers)
{
    // The formatter prints EXCEPTION, SendID, Index and cbData as signed 32-bit numbers after two
    // newlines. For example, 4000000000 wraps to 4000000000 - 4294967296 = -294967296, and
    // 0x80000000 becomes -2147483648.
    EXPECT_EQ(ExceptionLogLine(7, 3, 2, 24), "\n\n***** EXCEPTION=7  SendID=3  Index=2  cbData=24\n");
    EXPECT_EQ(ExceptionLogLine(0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 4000000000u),
              "\n\n***** EXCEPTION=-1  SendID=-2147483648  Index=-1  cbData=-294967296\n");
}

// ---- answers -------------------------------------------------------------------------------

TEST_F(Queries, SimDateTimeFromTheClockBlock)
{
    Connect();
    struct Case {
        int64_t tzSecs;
        int32_t minutes;
    };
    // The time-zone offset arrives in seconds and comes out in minutes, cut toward zero. -19800 s
    // gives -330, 3599 gives 59 rather than 60, and -3599 gives -59. The other six clock fields
    // pass through unchanged.
    for (const Case c : {Case{-19800, -330}, Case{3599, 59}, Case{-3599, -59}, Case{0, 0}, Case{36000, 600}}) {
        sim->user = {{"TIME ZONE OFFSET", c.tzSecs},      {"ZULU TIME", int64_t{43200}},
                     {"LOCAL TIME", int64_t{23400}},      {"LOCAL DAY OF WEEK", int64_t{3}},
                     {"LOCAL DAY OF MONTH", int64_t{14}}, {"LOCAL MONTH OF YEAR", int64_t{12}},
                     {"LOCAL YEAR", int64_t{2006}}};
        // Drain clears anything a previous round left queued, so each round's single read finds
        // that round's own reply.
        Drain();
        int32_t dow = 0, year = 0, dom = 0, month = 0, tz = 12345, local = 0, zulu = 0;
        EXPECT_GE(GetSimDateTime(st, st.hSimConnect, dow, year, dom, month, tz, local, zulu), 0);
        EXPECT_EQ(tz, c.minutes) << c.tzSecs;
        EXPECT_EQ(zulu, 43200);
        EXPECT_EQ(local, 23400);
        EXPECT_EQ(dow, 3);
        EXPECT_EQ(dom, 14);
        EXPECT_EQ(month, 12);
        EXPECT_EQ(year, 2006);
    }
    // The last request sent is the clock query. It is addressed to object 0 and tagged
    // REQ_SIM_TIME with the DEF_SIM_TIME definition.
    const auto& req = std::get<sp::RequestDataOnSimObjectRequest>(sim->received.back().body);
    EXPECT_EQ(req.requestId, REQ_SIM_TIME);
    EXPECT_EQ(req.defineId, DEF_SIM_TIME);
    EXPECT_EQ(req.objectId, 0u);
    EXPECT_EQ(req.period, 1u);
}

TEST_F(Queries, UserAircraftTextsArriveWhole)
{
    Connect();
    Drain();
    // A 31-character airline fills the 32-byte slot together with its NUL, so it comes back whole.
    // The simulator's own writer cuts the 8-character model to 7 characters to leave room for the
    // NUL.
    const std::string airline31(31, 'A');
    sim->user = AiValues("User plane", airline31, "KJFK", 1);
    sim->user["ATC MODEL"] = std::string("B7478XXX");  // 8 characters: cut to 7 by the slot's NUL
    GetUserAircraftInfo(st, st.hSimConnect);
    EXPECT_EQ(st.UserAirline, airline31);
    EXPECT_EQ(st.UserModel, "B7478XX");
    EXPECT_EQ(st.UserDepAirport, "KJFK");
    EXPECT_EQ(st.UserArrAirport, "EGLL");

    // A text that fills its slot to the end stops there, not in the next datum.
    sp::Bytes block = sim->Block(DEF_AI_AIRCRAFT, AiValues("T", "", "KJFK", 1));
    std::fill(block.begin() + 256, block.begin() + 288, 'Z');
    sim->HoldReplies(true);
    GetUserAircraftInfo(st, st.hSimConnect);  // its own reply is held back: nothing changes
    EXPECT_EQ(st.UserAirline, airline31);
    // This reply is queued by hand, and the handler then swallows the next request without
    // answering. The third call therefore reads this block, while the held reply of the second
    // call stays held.
    sim->Queue(
        sp::EncodeSimObjectData({REQ_USER_AIRCRAFT, 1, DEF_AI_AIRCRAFT, 0, 1, 1, 14, block}, sp::RecvSimObjectData, 4));
    sim->onMessage = [](const sp::ClientMessage&, ScriptedSim&) { return true; };  // say nothing more
    GetUserAircraftInfo(st, st.hSimConnect);
    // The airline comes back as exactly 32 'Z's. The model is still "B738" from AiValues, which
    // shows that the neighbouring slot was read on its own.
    EXPECT_EQ(st.UserAirline, std::string(32, 'Z'));
    EXPECT_EQ(st.UserModel, "B738");
}

TEST_F(Queries, GpsAndMotionAnswers)
{
    Connect();
    Drain();
    sim->user = {{"GPS IS ACTIVE FLIGHT PLAN", int64_t{1}}, {"GPS ETA", int64_t{5400}},
                 {"GPS FLIGHT PLAN WP INDEX", int64_t{4}},  {"GPS FLIGHT PLAN WP COUNT", int64_t{9}},
                 {"GROUND VELOCITY", int64_t{12}},          {"GENERAL ENG RPM:1", int64_t{0}},
                 {"VERTICAL SPEED", int64_t{-3}},           {"PLANE ALT ABOVE GROUND", int64_t{7}}};
    int32_t eta = 0;
    EXPECT_GE(GetGpsEta(st, st.hSimConnect, eta), 0);
    EXPECT_EQ(eta, 5400);
    EXPECT_TRUE(IsGpsFlightPlanActive(st, st.hSimConnect));
    int32_t count = 0;
    EXPECT_EQ(GetGpsWaypoint(st, st.hSimConnect, count), 4);
    EXPECT_EQ(count, 9);
    int32_t gs = 0, vs = 0, alt = 0;
    // Motion reports the engine running only when RPM is above zero, compared as a signed value. 0
    // and -1 both give false, and 1 gives true. The speeds and altitude are written even when the
    // answer is false.
    EXPECT_FALSE(GetUserMotion(st, st.hSimConnect, gs, vs, alt)) << "engine stopped";
    EXPECT_EQ(gs, 12);
    EXPECT_EQ(vs, -3);
    EXPECT_EQ(alt, 7);
    sim->user["GENERAL ENG RPM:1"] = int64_t{-1};
    EXPECT_FALSE(GetUserMotion(st, st.hSimConnect, gs, vs, alt)) << "signed compare";
    sim->user["GENERAL ENG RPM:1"] = int64_t{1};
    EXPECT_TRUE(GetUserMotion(st, st.hSimConnect, gs, vs, alt));
    // The active-plan flag is judged by its low byte alone. 0x100 has a low byte of 0, so it reads
    // as inactive.
    sim->user["GPS IS ACTIVE FLIGHT PLAN"] = int64_t{0x100};
    EXPECT_FALSE(IsGpsFlightPlanActive(st, st.hSimConnect)) << "only the low byte counts";

    // The first four object-data requests must carry the four GPS and motion request ids, in the
    // order the queries were called.
    const std::vector<uint32_t> want = {REQ_GPS_ETA, REQ_GPS_ACTIVE, REQ_GPS_WAYPOINT, REQ_USER_MOTION};
    std::vector<uint32_t> got;
    for (const auto& m : sim->received)
        if (const auto* r = std::get_if<sp::RequestDataOnSimObjectRequest>(&m.body); r && got.size() < 4)
            got.push_back(r->requestId);
    EXPECT_EQ(got, want);
}

TEST_F(Queries, SimStateAndFlightPlan)
{
    Connect();
    Drain();
    int32_t code = -1;
    // Only a sim state of exactly 1 counts as running. Both 0 and 2 are reported as frozen.
    sim->systemStates["Sim"].integer = 1;
    EXPECT_FALSE(IsSimFrozen(st, st.hSimConnect, code));
    sim->systemStates["Sim"].integer = 0;
    EXPECT_TRUE(IsSimFrozen(st, st.hSimConnect, code));
    EXPECT_GE(code, 0);
    sim->systemStates["Sim"].integer = 2;
    EXPECT_TRUE(IsSimFrozen(st, st.hSimConnect, code));
    sim->systemStates["FlightPlan"].text = "C:\\Users\\Me\\Flight Simulator X Files\\KJFK to EGLL.PLN";
    // The flight-plan path comes back exactly as the simulator sent it, with backslashes and
    // spaces kept.
    EXPECT_EQ(GetUserFlightPlanPath(st, st.hSimConnect), "C:\\Users\\Me\\Flight Simulator X Files\\KJFK to EGLL.PLN");
}

TEST_F(Queries, WithoutAConnectionEveryQueryAnswersAsWithNoMessage)
{
    // With a null handle, every query answers as though no message had arrived: negative codes,
    // untouched outputs and an empty path. The response-time query reports error 1 with 0 seconds.
    // The final check shows that nothing was sent.
    HANDLE none = nullptr;
    int32_t code = 5;
    EXPECT_TRUE(IsSimFrozen(st, none, code));
    EXPECT_LT(code, 0);
    int32_t a = -7, b = -7, c = -7, d = -7, tz = -7, l = -7, z = -7;
    EXPECT_LT(GetSimDateTime(st, none, a, b, c, d, tz, l, z), 0);
    EXPECT_EQ(tz, -7);
    EXPECT_EQ(GetUserFlightPlanPath(st, none), "");
    int32_t wp = -7;
    EXPECT_EQ(GetGpsWaypoint(st, none, wp), 0);
    EXPECT_EQ(wp, -7);
    int32_t err = 0;
    EXPECT_EQ(GetSimResponseTime(st, &none, err), 0.0f);
    EXPECT_EQ(err, 1);
    int32_t result = 5;
    ScanLiveAirports(st, none, result, nullptr);
    EXPECT_LT(result, 0);
    EXPECT_TRUE(sim->received.empty());
}

TEST_F(Queries, ResponseTimeIsARoundTripInSeconds)
{
    Connect();
    Drain();
    // The response time is measured across the ExtraDelay pause, here 40 ms. The pause is only
    // recorded, so the measured time stays well under 5 seconds. The query reads nothing and
    // leaves nothing queued.
    st.ExtraDelay = 40;
    int32_t err = 7;
    const float t = GetSimResponseTime(st, &st.hSimConnect, err);
    EXPECT_EQ(err, 0);
    EXPECT_GE(t, 0.0f);
    EXPECT_LT(t, 5.0f);
    EXPECT_EQ(sleeps.back(), 40);
    EXPECT_TRUE(Drain().empty()) << "no read, and nothing left behind";
}

// ---- AI scan -------------------------------------------------------------------------------

TEST(StateCodes, ExactTextsOnly)
{
    // The state names must match exactly, including case and the absence of trailing spaces. "Taxi
    // Out", "taxi out " with a trailing space, the empty text and "t&g depart" all give 0.
    // "shutdown" and "postflight support" share one code.
    const std::pair<const char*, int32_t> table[] = {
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
        {"Taxi Out", 0},
        {"taxi out ", 0},
        {"", 0},
        {"t&g depart", 0},
    };
    for (const auto& [text, code] : table) EXPECT_EQ(AITrafficStateCode(text), code) << text;
}

TEST(FlightNumber, ConversionTable)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Accepted forms are an optional run of leading spaces, an optional sign, then decimal digits
    // or a hex prefix of $, x, X, 0x or 0X. A tab, any trailing character and a bare prefix all
    // fail. The value must fit in 32 bits: decimal is checked as signed, so 2147483648 fails. Hex
    // wraps, so $FFFFFFFF gives -1, while $100000000 fails.
    const Case cases[] = {
        {"123", true, 123},
        {" 42", true, 42},
        {"   7", true, 7},
        {"12A", false, 0},
        {"", false, 0},
        {"42 ", false, 0},
        {"+5", true, 5},
        {"-17", true, -17},
        {"$1F", true, 31},
        {"x1f", true, 31},
        {"X10", true, 16},
        {"0x10", true, 16},
        {"0XfF", true, 255},
        {"$", false, 0},
        {"0x", false, 0},
        {"$G1", false, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", false, 0},
        {"$FFFFFFFF", true, -1},
        {"$100000000", false, 0},
        {"99999999999999999999", false, 0},
        {"1 2", false, 0},
        {"-", false, 0},
        {"\t5", false, 0},
    };
    // The value is checked only for accepted texts; what ParseFlightNumber leaves in v after a
    // rejection is not part of the contract.
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(ParseFlightNumber(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(AirportList, NoDuplicatesRegardlessOfCaseInFirstSeenOrder)
{
    MainState st;
    int lookups = 0;
    // The lookup counts its calls and names KJFK in either case. Six adds make six lookups even
    // though three of them are duplicates: the description is fetched before the duplicate check.
    const AirportDescriptionFn describe = [&](const std::string& icao) {
        ++lookups;
        return icao == "KJFK" || icao == "kjfk" ? std::string("New York Kennedy") : icao;
    };
    for (const char* icao : {"KJFK", "EGLL", "kjfk", "KJFK", "LFPG", "egll"}) AddToAirportList(st, icao, describe);
    // Entries are "CODE-description" and are compared without regard to case. The first spelling
    // seen is kept: "kjfk" and "egll" add nothing after "KJFK" and "EGLL".
    EXPECT_EQ(st.AirportList, (std::vector<std::string>{"KJFK-New York Kennedy", "EGLL-EGLL", "LFPG-LFPG"}));
    EXPECT_EQ(lookups, 6) << "the lookup runs every time";
    // A null lookup uses the code itself as the description, so the entry becomes "EDDF-EDDF".
    AddToAirportList(st, "EDDF", nullptr);
    EXPECT_EQ(st.AirportList.back(), "EDDF-EDDF");
}

class Scan : public Queries {
protected:
    // Every scan test starts connected, with the definitions registered and the queue empty.
    // Leftover replies from the setup therefore cannot count as scan messages.
    void SetUp() override
    {
        Queries::SetUp();
        Connect();
        Drain();
    }
    int32_t Run()
    {
        // The result starts at 12345, a value no scan returns, so a test can see that the scan
        // wrote it.
        int32_t result = 12345;
        ScanLiveAirports(st, st.hSimConnect, result, describe);
        return result;
    }
    std::vector<std::string> KeptTitles() const
    {
        std::vector<std::string> t;
        for (const auto& r : st.AIAircraftList) t.push_back(r->Title);
        return t;
    }
    // By default the description is the code itself, so airport entries read "CODE-CODE".
    AirportDescriptionFn describe = [](const std::string& icao) { return icao; };
};

TEST_F(Scan, ThreeAircraftGiveExactlyThreeReadsAndRecordsInReplyOrder)
{
    sim->aircraft = {{1, AiValues("User", "Speedbird", "EGLL", 1)},
                     {7, AiValues("AI one", "Lufthansa", "EDDF", 1, " 42")},
                     {9, AiValues("AI two", "Air France", "LFPG", 1)}};
    sim->aircraft[2].values["AI TRAFFIC STATE"] = std::string("postflight support");
    // The simulator answers twice over: the scan must stop after the first three replies.
    sim->onMessage = [](const sp::ClientMessage& m, ScriptedSim& s) {
        if (!std::holds_alternative<sp::RequestDataOnSimObjectTypeRequest>(m.body)) return false;
        for (int round = 0; round < 2; ++round)
            for (uint32_t i = 0; i < s.aircraft.size(); ++i)
                s.QueueData(sp::RecvSimObjectDataByType, REQ_AI_AIRCRAFT, DEF_AI_AIRCRAFT, s.aircraft[i].objectId,
                            s.aircraft[i].values, i + 1, 3);
        return true;
    };
    EXPECT_GE(Run(), 0);
    ASSERT_EQ(st.AIAircraftList.size(), 3u);
    EXPECT_EQ(KeptTitles(), (std::vector<std::string>{"User", "AI one", "AI two"}));
    // The second record shows how a reply becomes a record. The state text becomes its code, " 42"
    // is parsed as 42, and the texts, times and parking pass through unchanged. TouchdownSecs
    // comes out as 0 here.
    const TAIAircraft& r = *st.AIAircraftList[1];
    EXPECT_EQ(r.ObjectID, 7u);
    EXPECT_EQ(r.StateCode, 0x88);
    EXPECT_EQ(r.AtcAirline, "Lufthansa");
    EXPECT_EQ(r.AtcType, "Boeing");
    EXPECT_EQ(r.AtcModel, "B738");
    EXPECT_EQ(r.AtcId, "N123AB");
    EXPECT_EQ(r.FlightNo, 42);
    EXPECT_EQ(r.DepAirport, "EDDF");
    EXPECT_EQ(r.ArrAirport, "EGLL");
    EXPECT_EQ(r.EtdSecs, -120);
    EXPECT_EQ(r.EtaSecs, 3600);
    EXPECT_EQ(r.TouchdownSecs, 0);
    EXPECT_EQ(r.Parking, "GATE A 12");
    EXPECT_EQ(st.AIAircraftList[2]->StateCode, 0x92);
    // Airports are added in reply order, one entry per departure code.
    EXPECT_EQ(st.AirportList, (std::vector<std::string>{"EGLL-EGLL", "EDDF-EDDF", "LFPG-LFPG"}));
    EXPECT_EQ(Drain().size(), 3u) << "no fourth read: the second batch is still queued";
    // The scan request goes out by type, with request REQ_AI_AIRCRAFT, definition DEF_AI_AIRCRAFT,
    // a radius of 20000 and object type 2.
    const auto& req = std::get<sp::RequestDataOnSimObjectTypeRequest>(sim->received.back().body);
    EXPECT_EQ(req.requestId, REQ_AI_AIRCRAFT);
    EXPECT_EQ(req.defineId, DEF_AI_AIRCRAFT);
    EXPECT_EQ(req.radiusMeters, 20000u);
    EXPECT_EQ(req.objectType, 2u);
}

TEST_F(Scan, ExactlyNReadsForNQueuedAircraft)
{
    for (uint32_t n : {1u, 2u, 5u, 40u}) {
        sim->aircraft.clear();
        for (uint32_t i = 0; i < n; ++i)
            sim->aircraft.push_back({100 + i, AiValues("AI " + std::to_string(i), "Delta", "KATL", 1)});
        st.AIAircraftList.clear();
        // The first scan's request is answered but held, so its one read fails. Releasing
        // afterwards puts N replies in the queue with one sim-state reply behind them.
        sim->HoldReplies(true);
        Run();  // its replies are held: one failed read
        EXPECT_TRUE(st.AIAircraftList.empty());
        sim->ReleaseHeld();
        sim->HoldReplies(false);
        sim->QueueSystemState(REQ_SIM_STATE, 1);  // right behind the N replies
        // The next scan's own request goes unanswered: it reads the N late replies.
        sim->onMessage = [](const sp::ClientMessage& m, ScriptedSim&) {
            return std::holds_alternative<sp::RequestDataOnSimObjectTypeRequest>(m.body);
        };
        EXPECT_GE(Run(), 0);
        sim->onMessage = nullptr;
        EXPECT_EQ(st.AIAircraftList.size(), n);
        EXPECT_EQ(Drain(), std::vector<uint32_t>{SC_RECV_SYSTEM_STATE}) << "read " << n << " and no more";
    }
}

TEST_F(Scan, KeepTest)
{
    struct Case {
        int64_t ifr;
        bool ga;
        bool cargo;
        const char* title;
        const char* airline;
        bool kept;
    };
    // The table covers the keep rule. With IFR 1 an aircraft is kept unless "cargo" appears in its
    // title or airline and cargo is off. With IFR 0 it is kept when GA is on, or when cargo is on
    // and the word appears. With IFR 2, GA does not help. The airport is listed whatever the
    // outcome.
    const Case cases[] = {
        {1, false, false, "Boeing 737", "Delta", true},
        {0, false, false, "Cessna 172", "", false},
        {0, true, false, "Cessna 172", "", true},
        {0, false, true, "Cessna Cargo Caravan", "", true},
        {0, false, true, "Cessna 172", "", false},
        {1, false, false, "B747 Freighter", "fedex cargo", false},
        {1, false, true, "B747 Freighter", "fedex cargo", true},
        {1, false, false, "B747 CARGO", "Lufthansa", false},
        {1, false, false, "Air Acccargo", "Delta", false},  // the word behind a run of c's
        {1, false, false, "Boeing CARG", "Delta", true},    // cut short at the end
        {2, false, false, "Boeing 737", "Delta", false},
        {2, true, false, "Boeing 737", "Delta", false},
        {2, false, true, "Boeing 737", "CarGo Air", true},
        {1, false, true, "Boeing 737", "", true},
        {0, false, true, "Boeing 737", "", false},  // "NotFound" never contains CARGO
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        st.ActiveGA = c.ga;
        st.ActiveCargo = c.cargo;
        st.AIAircraftList.clear();
        st.AirportList.clear();
        // Each case gets a new object id and clears both lists, so the checks see only this one
        // aircraft.
        sim->aircraft = {{id++, AiValues(c.title, c.airline, "KBOS", c.ifr)}};
        EXPECT_GE(Run(), 0);
        EXPECT_EQ(st.AIAircraftList.size(), c.kept ? 1u : 0u)
            << "ifr " << c.ifr << " GA " << c.ga << " cargo " << c.cargo << " " << c.title << "/" << c.airline;
        EXPECT_EQ(st.AirportList, std::vector<std::string>{"KBOS-KBOS"}) << "added whatever the keep test says";
        // An empty airline is stored as "NotFound", and the cargo test runs on that text. So an
        // IFR-0 aircraft with an empty airline never counts as cargo.
        if (c.kept && !*c.airline) {
            EXPECT_EQ(st.AIAircraftList[0]->AtcAirline, "NotFound");
        }
    }
}

TEST_F(Scan, CargoFoundAsTheStraightforwardSearchFindsIt)
{
    // Texts made of the word's letters in both cases, so that it stands in them often,
    // cut short, doubled, overlapping itself and at either end; titles of the full width too.
    auto raised = [](std::string t) {
        for (char& c : t)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return t;
    };
    std::mt19937 rng(1214);
    const std::string letters = "cCaArRgGoO x";
    auto randomText = [&](size_t maxLength) {
        std::string t;
        for (size_t n = rng() % (maxLength + 1); n > 0; --n) t += letters[rng() % letters.size()];
        return t;
    };
    std::vector<std::string> titles = {"",          "CARGO",    "cargo",     "CARG",      "ARGO",
                                       "CCARGO",    "CARCARGO", "CARGCARGO", "xxxxCaRgO", "cArGoxxxx",
                                       "C A R G O", "OGRAC",    "CARGOCARGO"};
    // The title slot keeps at most 255 characters. 250 'x' plus "cargo" is exactly 255 characters,
    // so the word is found and the aircraft dropped. With 251 'x' the text is cut to end in
    // "carg", so the aircraft is kept.
    titles.push_back(std::string(250, 'x') + "cargo");  // the last five places of the slot's 255
    titles.push_back(std::string(251, 'x') + "cargo");  // cut to "carg" by the slot
    while (titles.size() < 400) titles.push_back(randomText(12));
    st.ActiveCargo = false;
    st.ActiveGA = false;
    sim->aircraft.clear();
    std::vector<std::string> expected;
    uint32_t id = 2;
    for (const std::string& title : titles) {
        sim->aircraft.push_back({id++, AiValues(title, "Delta", "KBOS", 1)});
        const std::string stored = title.substr(0, 255);
        if (raised(stored).find("CARGO") == std::string::npos) expected.push_back(stored);
    }
    // The airline is searched as well.
    for (const char* airline : {"Cargolux", "KargoO", "xCARGOx", "CARG O"}) {
        sim->aircraft.push_back({id++, AiValues("T", airline, "KBOS", 1)});
        if (raised(airline).find("CARGO") == std::string::npos) expected.push_back("T");
    }
    Run();
    EXPECT_EQ(KeptTitles(), expected);
}

TEST_F(Scan, RecordsOfAnEarlierScanComeBackWithNothingOfTheirOldValues)
{
    // Records left from an earlier scan, every field set, texts longer than any new one.
    for (int i = 0; i < 2; ++i) {
        // Each spare record has every field set to a non-empty or non-zero value, with texts
        // longer than the new ones. Any field the scan failed to reset would therefore show up as
        // an old value.
        auto old = std::make_unique<TAIAircraft>();
        *old = {0x8C,
                std::string(200, 'T'),
                std::string(30, 'A'),
                "Old type",
                "OLD1",
                99,
                4321,
                "OLDID",
                "ZZZZ",
                "YYYY",
                11,
                22,
                33,
                "GATE OLD, HEAVY"};
        st.SpareAircraft.push_back(std::move(old));
    }
    Values bare = AiValues("New", "", "KBOS", 1, "");
    for (const char* name :
         {"ATC TYPE", "ATC MODEL", "ATC ID", "AI TRAFFIC TOAIRPORT", "AI TRAFFIC ASSIGNED PARKING", "AI TRAFFIC STATE"})
        bare[name] = std::string();
    bare["AI TRAFFIC ETD"] = int64_t{0};
    bare["AI TRAFFIC ETA"] = int64_t{0};
    // The second aircraft is IFR 0 with GA and cargo off, so it is not kept. Its record goes back
    // to the spare pool, which leaves one spare, as the check below expects.
    sim->aircraft = {{5, bare}, {6, AiValues("Cessna 172", "", "KBOS", 0)}};  // the second is not kept
    EXPECT_GE(Run(), 0);
    ASSERT_EQ(st.AIAircraftList.size(), 1u);
    const TAIAircraft& r = *st.AIAircraftList[0];
    // Every field of the kept record comes from this reply alone. An empty state gives code 0, an
    // empty airline gives "NotFound" and an empty flight number gives 0.
    EXPECT_EQ(r.StateCode, 0);
    EXPECT_EQ(r.Title, "New");
    EXPECT_EQ(r.AtcAirline, "NotFound");
    EXPECT_EQ(r.AtcType, "");
    EXPECT_EQ(r.AtcModel, "");
    EXPECT_EQ(r.ObjectID, 5u);
    EXPECT_EQ(r.FlightNo, 0);
    EXPECT_EQ(r.AtcId, "");
    EXPECT_EQ(r.DepAirport, "KBOS");
    EXPECT_EQ(r.ArrAirport, "");
    EXPECT_EQ(r.EtdSecs, 0);
    EXPECT_EQ(r.EtaSecs, 0);
    EXPECT_EQ(r.TouchdownSecs, 0);
    EXPECT_EQ(r.Parking, "");
    EXPECT_EQ(st.SpareAircraft.size(), 1u) << "the record not kept waits for the next scan";
    // The next scan again: the same record count, whatever was spare.
    st.AIAircraftList.clear();
    // A second scan of the same sky builds the same single record, even though the pool now starts
    // with a different number of spares.
    EXPECT_GE(Run(), 0);
    ASSERT_EQ(st.AIAircraftList.size(), 1u);
    EXPECT_EQ(st.AIAircraftList[0]->Title, "New");
    EXPECT_EQ(st.AIAircraftList[0]->FlightNo, 0);
}

TEST_F(Scan, FlightNumbersThroughTheScan)
{
    // Texts the parser rejects, such as "12A" and "", give flight number 0 in the record rather
    // than stopping the scan. Five replies with the same object id still make five records.
    const std::pair<const char*, int32_t> table[] = {{"123", 123}, {" 42", 42}, {"12A", 0}, {"", 0}, {"$10", 16}};
    sim->aircraft.clear();
    for (const auto& [text, _] : table) sim->aircraft.push_back({5, AiValues("AI", "Delta", "KATL", 1, text)});
    Run();
    ASSERT_EQ(st.AIAircraftList.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i)
        EXPECT_EQ(st.AIAircraftList[i]->FlightNo, table[i].second) << table[i].first;
}

TEST_F(Scan, TextsFillingTheirWholeSlotEndAtTheSlot)
{
    // Slots of the aircraft block: written over byte by byte, so that a text may fill its
    // slot without a NUL and the next slot's text follows at once.
    struct Slot {
        // Offsets and widths within the 440-byte block. The slot at 288 to 320 is not listed, so
        // it keeps the type text written by the simulator.
        size_t offset, width;
    };
    const Slot title{0, 256}, airline{256, 32}, model{320, 8}, atcId{328, 8}, flight{336, 8}, state{344, 32},
        from{376, 8}, to{384, 8}, parking{392, 32};
    struct Case {
        const char* what;
        std::vector<std::pair<Slot, std::string>> texts;  // NUL-filled to the slot's end
        std::function<void(const TAIAircraft&)> check;
    };
    const std::string wide(256, 'T');
    // Each case writes texts straight into the block with no room left for a NUL. The reader must
    // bound each text by its slot width. That is why the 256-character title survives here, while
    // the simulator's own writer keeps only 255.
    const std::vector<Case> cases = {
        {"flight number of eight digits",
         {{flight, "12345678"}, {state, "taxi out"}},
         [](const TAIAircraft& r) {
             // The eight digits fill the whole flight slot. The state slot that follows starts
             // with "taxi out", and the checks show that the two slots are read apart.
             EXPECT_EQ(r.FlightNo, 12345678);
             EXPECT_EQ(r.StateCode, 0x88);
         }},
        {"hexadecimal flight number of eight",
         {{flight, "$7FFFFFF"}},
         [](const TAIAircraft& r) { EXPECT_EQ(r.FlightNo, 0x7FFFFFF); }},
        {"flight number blanks only", {{flight, "        "}}, [](const TAIAircraft& r) { EXPECT_EQ(r.FlightNo, 0); }},
        {"state of a whole slot is no state",
         {{state, "taxi out" + std::string(24, ' ')}},
         [](const TAIAircraft& r) { EXPECT_EQ(r.StateCode, 0); }},
        {"state in upper case is no state",
         {{state, std::string("TAXI OUT\0", 9)}},
         [](const TAIAircraft& r) { EXPECT_EQ(r.StateCode, 0); }},
        {"state empty", {{state, std::string(32, '\0')}}, [](const TAIAircraft& r) { EXPECT_EQ(r.StateCode, 0); }},
        {"state ends at its first NUL",
         {{state, std::string("landing\0xyz", 11)}},
         [](const TAIAircraft& r) { EXPECT_EQ(r.StateCode, 0x8E); }},
        {"whole-slot texts",
         {{title, wide},
          {airline, std::string(32, 'A')},
          {model, "ABCDEFGH"},
          {atcId, "IJKLMNOP"},
          {flight, "00000042"},
          {state, std::string(32, 'S')},
          {from, "FROMFROM"},
          {to, "TOTOTOTO"},
          {parking, std::string(32, 'P')}},
         [&](const TAIAircraft& r) {
             EXPECT_EQ(r.Title, wide);
             EXPECT_EQ(r.AtcAirline, std::string(32, 'A'));
             EXPECT_EQ(r.AtcModel, "ABCDEFGH");
             EXPECT_EQ(r.AtcId, "IJKLMNOP");
             EXPECT_EQ(r.FlightNo, 42);
             EXPECT_EQ(r.StateCode, 0);
             EXPECT_EQ(r.DepAirport, "FROMFROM");
             EXPECT_EQ(r.ArrAirport, "TOTOTOTO");
             EXPECT_EQ(r.Parking, std::string(32, 'P'));
         }},
        {"empty airline is NotFound",
         {{airline, std::string(32, '\0')}},
         [](const TAIAircraft& r) { EXPECT_EQ(r.AtcAirline, "NotFound"); }},
    };
    // Each case starts from a fresh 440-byte block built by the simulator and then overwrites only
    // its listed slots, so earlier cases leave nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sp::Bytes block = sim->Block(DEF_AI_AIRCRAFT, AiValues("AI", "Delta", "KATL", 1));
        ASSERT_EQ(block.size(), 440u);
        for (const auto& [slot, text] : c.texts) {
            ASSERT_LE(text.size(), slot.width);
            std::string filled = text;
            filled.resize(slot.width, '\0');
            std::copy(filled.begin(), filled.end(), block.begin() + static_cast<std::ptrdiff_t>(slot.offset));
        }
        // The handler answers the scan with the patched block as a by-type reply marked 1 of 1, so
        // the scan makes exactly one record.
        sim->onMessage = [&](const sp::ClientMessage& m, ScriptedSim& s) {
            if (!std::holds_alternative<sp::RequestDataOnSimObjectTypeRequest>(m.body)) return false;
            s.Queue(sp::EncodeSimObjectData({REQ_AI_AIRCRAFT, 5, DEF_AI_AIRCRAFT, 0, 1, 1, 14, block},
                                            sp::RecvSimObjectDataByType, 4));
            return true;
        };
        st.AIAircraftList.clear();
        EXPECT_GE(Run(), 0);
        ASSERT_EQ(st.AIAircraftList.size(), 1u);
        c.check(*st.AIAircraftList[0]);
    }
}

TEST_F(Scan, AirportsWithoutDuplicatesAcrossCaseAndDroppedAircraft)
{
    // The airport table's lookup finds its rows without regard to case.
    describe = [](const std::string& icao) {
        // The lookup answers KSFO in either case, so "KSFO" and "ksfo" give the same entry and
        // only the first one is listed.
        return icao == "KSFO" || icao == "ksfo" ? std::string("San Francisco") : icao;
    };
    // C is dropped by the keep rule but its airport is still listed. D, with an empty departure,
    // is kept but adds no airport entry.
    sim->aircraft = {{2, AiValues("A", "United", "KSFO", 1)},
                     {3, AiValues("B", "Alaska", "ksfo", 1)},
                     {4, AiValues("C", "", "KOAK", 0)},  // dropped, airport still listed
                     {5, AiValues("D", "United", "", 1)},
                     {6, AiValues("E", "United", "KSFO", 1)}};
    Run();
    EXPECT_EQ(st.AirportList, (std::vector<std::string>{"KSFO-San Francisco", "KOAK-KOAK"}));
    EXPECT_EQ(KeptTitles(), (std::vector<std::string>{"A", "B", "D", "E"}));
}

TEST_F(Scan, ManyAirportsKeepFirstSeenOrderAndMatchListedEntriesInAnyCase)
{
    // Entries listed by an earlier scan, in other case than this scan makes them.
    st.AirportList = {"egll-heathrow", "KJFK-Kennedy"};
    describe = [](const std::string& icao) {
        if (icao == "EGLL") return std::string("Heathrow");
        if (icao == "kjfk") return std::string("Kennedy");
        return icao;
    };
    std::vector<std::string> expected = st.AirportList;
    uint32_t id = 2;
    for (int i = 0; i < 60; ++i) {
        // i % 26 and i / 26 give 60 distinct codes, from KAAX to KHCX. Every third code also
        // appears later in lower case, which must add nothing.
        const std::string code = "K" + std::string(1, char('A' + i % 26)) + std::string(1, char('A' + i / 26)) + "X";
        sim->aircraft.push_back({id++, AiValues("P" + std::to_string(i), "United", code, 1)});
        // The same code in small letters, later in the scan: no second entry.
        if (i % 3 == 0) {
            std::string lower = code;
            for (char& c : lower) c = char(c - 'A' + 'a');
            sim->aircraft.push_back({id++, AiValues("Q" + std::to_string(i), "United", lower, 1)});
        }
        expected.push_back(code + "-" + code);
        if (i == 20) {
            sim->aircraft.push_back({id++, AiValues("L", "United", "EGLL", 1)});
            sim->aircraft.push_back({id++, AiValues("J", "United", "kjfk", 1)});
        }
    }
    // "EGLL-Heathrow" and "kjfk-Kennedy" equal the listed entries but for case.
    Run();
    EXPECT_EQ(st.AirportList, expected);
    // A second scan of the same sky adds nothing.
    st.AIAircraftList.clear();
    // A repeat scan of the same aircraft adds nothing, because every entry now matches one already
    // listed.
    Run();
    EXPECT_EQ(st.AirportList, expected);
}

TEST_F(Scan, AirportListAsTheStraightforwardWayMakesIt)
{
    // Codes and names with dashes, so that different codes can make entries equal but for
    // case: "a-b" named "x" and "A" named "B-X" both make "A-B-X" raised.
    const std::vector<std::string> codes = {"a", "A", "a-b", "A-B", "a-b-x", "b", "B-x", "x", "A-", "-"};
    const std::vector<std::string> names = {"x", "b-x", "B-X", "b", "", "-x", "X"};
    std::mt19937 rng(20261214);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto raised = [](std::string t) {
        for (char& c : t)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return t;
    };
    std::map<std::string, std::string> nameOf;  // by raised code, drawn anew each round
    // As the airport table answers: the same row for a code in any case.
    describe = [&](const std::string& icao) { return nameOf[raised(icao)]; };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        nameOf.clear();
        for (const std::string& c : codes) nameOf[raised(c)] = names[pick(names.size())];
        MainState expected;
        st.AirportList.clear();
        // In about a third of the rounds the list starts with a few random entries, to check
        // matching against entries the scan did not make.
        if (pick(3) == 0) {
            for (size_t n = 1 + pick(3); n > 0; --n)
                st.AirportList.push_back(codes[pick(codes.size())] + "-" + names[pick(names.size())]);
        }
        expected.AirportList = st.AirportList;
        sim->aircraft.clear();
        for (size_t n = 1 + pick(8); n > 0; --n) {
            const std::string code = codes[pick(codes.size())];
            sim->aircraft.push_back({static_cast<uint32_t>(2 + n), AiValues("P", "United", code, 1)});
            // The expected list is built by calling AddToAirportList directly, in reply order. The
            // scan must give the same list as these one-by-one additions.
            AddToAirportList(expected, code, describe);
        }
        st.AIAircraftList.clear();
        Run();
        ASSERT_EQ(st.AirportList, expected.AirportList);
    }
}

TEST_F(Scan, AScanRunFromWithinAnAirportLookUpLeavesTheOuterOneWhole)
{
    // A second scripted simulator and a second MainState serve the inner scan. The outer scan's
    // list, records and pending reads are then checked to be untouched by a scan run from inside
    // its lookup.
    const auto sim2 = ScriptedSim::Install();
    MainState inner;
    int32_t status = 99;
    OpenSimLink(inner, &inner.hSimConnect, status);
    ASSERT_EQ(status, 0);
    DefineSimData(inner.hSimConnect);
    sim2->aircraft = {{2, AiValues("I1", "Delta", "KATL", 1)},
                      {3, AiValues("I2", "Delta", "katl", 1)},
                      {4, AiValues("I3", "Delta", "KJFK", 1)}};
    sim->aircraft = {{2, AiValues("A", "United", "EGLL", 1)}, {3, AiValues("B", "United", "LFPG", 1)},
                     {4, AiValues("C", "United", "egll", 1)}, {5, AiValues("D", "United", "EDDF", 1)},
                     {6, AiValues("E", "United", "lfpg", 1)}, {7, AiValues("F", "United", "KATL", 1)}};
    bool nested = false;
    // The inner scan runs only once, on the first LFPG lookup. Its own lookup adds "!", so any
    // entry it wrote to the outer list would be visible.
    describe = [&](const std::string& icao) {
        if (icao == "LFPG" && !nested) {
            nested = true;
            int32_t result = 0;
            ScanLiveAirports(inner, inner.hSimConnect, result, [](const std::string& c) { return c + "!"; });
        }
        return icao;
    };
    Run();
    EXPECT_TRUE(nested);
    // The outer list still has one entry per code in first-seen order. The inner list has its own
    // two entries, with "katl" matched to "KATL".
    EXPECT_EQ(st.AirportList, (std::vector<std::string>{"EGLL-EGLL", "LFPG-LFPG", "EDDF-EDDF", "KATL-KATL"}));
    EXPECT_EQ(inner.AirportList, (std::vector<std::string>{"KATL-KATL!", "KJFK-KJFK!"}));
    EXPECT_EQ(KeptTitles(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    SimConnect_Close(inner.hSimConnect);
}

TEST_F(Scan, NothingQueuedMeansOneReadAndNoChange)
{
    // With the reply held, the scan's one read fails. The result is negative, and both the
    // aircraft list and the existing airport list stay as they were.
    sim->HoldReplies(true);
    st.AirportList = {"EGLL-Heathrow"};
    EXPECT_LT(Run(), 0);
    EXPECT_TRUE(st.AIAircraftList.empty());
    EXPECT_EQ(st.AirportList, std::vector<std::string>{"EGLL-Heathrow"});
}

TEST_F(Scan, ForeignMessageAtTheHeadEndsTheScanAfterOneRead)
{
    sim->aircraft = {{2, AiValues("A", "United", "KSFO", 1)}, {3, AiValues("B", "United", "KSFO", 1)}};
    // The sim-state reply is ahead of the scan's replies. The scan reads it, builds nothing and
    // stops after that one read, with a non-negative result.
    sim->QueueSystemState(REQ_SIM_STATE, 1);
    EXPECT_GE(Run(), 0);
    EXPECT_TRUE(st.AIAircraftList.empty());
    // The late replies go to the next reads of any query.
    int32_t code = -1;
    // The first by-type reply is read here and dropped as foreign. That leaves the second by-type
    // reply and this query's own sim-state reply.
    EXPECT_TRUE(IsSimFrozen(st, st.hSimConnect, code));
    EXPECT_EQ(Drain().size(), 2u);  // the second by-type reply and the "Sim" reply
}

TEST_F(Scan, DataReplyOfAnotherRequestSetsTheCount)
{
    sim->aircraft = {{2, AiValues("A", "United", "KSFO", 1)},
                     {3, AiValues("B", "United", "KSFO", 1)},
                     {4, AiValues("C", "United", "KSFO", 1)}};
    // An object-data reply announcing three: the scan reads three messages, so its own
    // third reply is left behind.
    sim->QueueData(sp::RecvSimObjectData, REQ_GPS_ETA, DEF_USER_FLIGHT, 0, {}, 1, 3);
    EXPECT_GE(Run(), 0);
    EXPECT_EQ(KeptTitles(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Drain(), std::vector<uint32_t>{SC_RECV_SIMOBJECT_DATA_BYTYPE});
    // A by-type reply of another request builds nothing but counts too.
    st.AIAircraftList.clear();
    sim->aircraft = {{2, AiValues("A", "United", "KSFO", 1)}};
    // A by-type reply tagged with request 99 also sets the count, here 2, but builds no record and
    // adds no airport. KXXX is therefore not listed.
    sim->QueueData(sp::RecvSimObjectDataByType, 99, DEF_AI_AIRCRAFT, 8, AiValues("X", "", "KXXX", 1), 1, 2);
    EXPECT_GE(Run(), 0);
    EXPECT_EQ(KeptTitles(), std::vector<std::string>{"A"});
    EXPECT_EQ(st.AirportList, std::vector<std::string>{"KSFO-KSFO"});
}

TEST_F(Scan, ExceptionReplyLogsAndGivesMinus1UnlessALaterReadOverwrites)
{
    st.Debug = true;
    StartLog();
    sim->aircraft = {{2, AiValues("A", "United", "KSFO", 1)}};
    // When the exception is the only message, the scan returns -1 and, with Debug set, logs one
    // exception line.
    sim->ExceptionOnNext(sp::ExceptionError, 1);
    EXPECT_EQ(Run(), -1);
    EXPECT_NE(Log().find("***** EXCEPTION=1  SendID="), std::string::npos);
    // An exception between two announced replies: the count stays, the scan reads on.
    sim->aircraft = {{2, AiValues("A", "United", "KSFO", 1)},
                     {3, AiValues("B", "United", "KSFO", 1)},
                     {4, AiValues("C", "United", "KSFO", 1)}};
    // The exception sits between replies 1 and 3 of 3. The count taken from the first reply still
    // holds, the -1 from the exception is overwritten by the third read's code, and records A and
    // C are built.
    sim->onMessage = [](const sp::ClientMessage& m, ScriptedSim& s) {
        if (!std::holds_alternative<sp::RequestDataOnSimObjectTypeRequest>(m.body)) return false;
        s.QueueData(sp::RecvSimObjectDataByType, REQ_AI_AIRCRAFT, DEF_AI_AIRCRAFT, 2, AiValues("A", "U", "K", 1), 1, 3);
        s.QueueException(sp::ExceptionError, 99, 1);
        s.QueueData(sp::RecvSimObjectDataByType, REQ_AI_AIRCRAFT, DEF_AI_AIRCRAFT, 4, AiValues("C", "U", "K", 1), 3, 3);
        return true;
    };
    st.AIAircraftList.clear();
    EXPECT_GE(Run(), 0) << "the last read overwrote the -1";
    EXPECT_EQ(KeptTitles(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(Scan, EmptyAnswerAndAbsurdCountsEndTheScan)
{
    // With no aircraft, the simulator answers with one reply of 0 of 0 and no data. The scan ends
    // with a non-negative result and no records or airports.
    sim->aircraft.clear();  // the simulator answers one by-type reply with 0 of 0 and no data
    EXPECT_GE(Run(), 0);
    EXPECT_TRUE(st.AIAircraftList.empty());
    EXPECT_TRUE(st.AirportList.empty());

    // A peer announcing four billion aircraft must not keep the scan reading for ever.
    sim->onMessage = [](const sp::ClientMessage& m, ScriptedSim& s) {
        if (!std::holds_alternative<sp::RequestDataOnSimObjectTypeRequest>(m.body)) return false;
        s.QueueData(sp::RecvSimObjectDataByType, REQ_AI_AIRCRAFT, DEF_AI_AIRCRAFT, 2, AiValues("A", "U", "KSFO", 1), 1,
                    0xFFFFFFFF);
        return true;
    };
    EXPECT_LT(Run(), 0);
    EXPECT_EQ(KeptTitles(), std::vector<std::string>{"A"});

    // A by-type reply whose block is short builds no record.
    sim->onMessage = [](const sp::ClientMessage& m, ScriptedSim& s) {
        if (!std::holds_alternative<sp::RequestDataOnSimObjectTypeRequest>(m.body)) return false;
        s.Queue(sp::EncodeSimObjectData({REQ_AI_AIRCRAFT, 2, DEF_AI_AIRCRAFT, 0, 1, 1, 14, sp::Bytes(100, 'A')},
                                        sp::RecvSimObjectDataByType, 4));
        return true;
    };
    st.AIAircraftList.clear();
    EXPECT_GE(Run(), 0);
    EXPECT_TRUE(st.AIAircraftList.empty());
}
