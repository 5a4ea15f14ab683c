// Our client library and the program's polled queries against the stand-in running as
// a process: a real session, a paused simulation, a stand-in that dies and comes back.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "core/MainState.h"
#include "simlink/SimConnect.h"
#include "simlink/SimQueries.h"
#include "tests/standin/RawClient.h"
#include "tests/standin/StandinProcess.h"

using namespace standin_test;

namespace {

// Sunday 2010-02-14 09:00 UTC in India (+5:30); the clock runs so slowly that every
// query of a test reads the same second.
constexpr const char* kWorld = R"({
  "clock": {"utcStart": "2010-02-14T09:00:00Z", "zoneOffsetMinutes": 330, "rate": 0.0001},
  "user": {"title": "Boeing 737-800 Tarvelo", "airline": "Tarvelo Airways International Charter",
           "atcModel": "B738", "flightNumber": "123", "departure": "VABB", "arrival": "VIDP",
           "parking": "GATE 12", "flightPlanFile": "plans/VABB-VIDP.PLN",
           "simvars": {"GPS IS ACTIVE FLIGHT PLAN": 1, "GPS ETA": 41400, "GPS FLIGHT PLAN WP INDEX": 3,
                       "GPS FLIGHT PLAN WP COUNT": 9, "GROUND VELOCITY": 140, "GENERAL ENG RPM:1": 2400,
                       "VERTICAL SPEED": -12, "PLANE ALT ABOVE GROUND": 600}},
  "flights": [
    {"title": "Airbus A320 Air India", "airline": "Air India", "atcType": "Airbus", "atcModel": "A320",
     "atcId": "VTABC", "flightNumber": " 42", "departure": "VABB", "arrival": "VOMM",
     "departureTime": "09:05", "arrivalTime": "11:00", "parking": "GATE 3,RAMP"},
    {"title": "Boeing 747 Freighter", "airline": "Cargo Express", "flightNumber": "7", "departure": "vabb",
     "arrival": "OMDB", "departureTime": "11:00", "arrivalTime": "14:00"},
    {"title": "Cessna 172", "flightNumber": "", "departure": "VAJJ", "arrival": "VABB",
     "departureTime": "08:30", "arrivalTime": "09:02", "ifr": 0},
    {"title": "Airbus A321 far away", "airline": "Alitalia", "departure": "LIRF", "arrival": "LFPG",
     "departureTime": "08:00", "arrivalTime": "10:00"}
  ]
})";

class StandinClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(WriteWorld(dir_.path(), kWorld));
        ASSERT_TRUE(standin_.Start(dir_.path())) << standin_.Error().toStdString();
        WriteConfig(standin_.Port());
        state_.ExtraDelay = 300;  // loopback answers well within this, even on a busy machine
    }
    void TearDown() override
    {
        if (state_.hSimConnect) SimConnect_Close(state_.hSimConnect);
        // Clearing the config path keeps a later test from dialing this test's port.
        SimConnectSetConfigPath("");
    }
    void WriteConfig(quint16 port)
    {
        const QString cfg = WriteSimConnectCfg(dir_.path(), port);
        ASSERT_FALSE(cfg.isEmpty());
        // The client library takes the port from this file, so the file must exist before any
        // open. The restart test relies on it still naming the original port.
        SimConnectSetConfigPath(cfg.toStdString());
    }
    void Open()
    {
        // 99 is a sentinel that OpenSimLink must overwrite with 0.
        int32_t status = 99;
        const std::string version = OpenSimLink(state_, &state_.hSimConnect, status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(version, "SimConnect Rel.10.0.61259.0");
        // DefineSimData registers the data definitions that the polled queries read, so every test
        // opens through here.
        DefineSimData(state_.hSimConnect);
    }

    QTemporaryDir dir_;
    StandinProcess standin_;
    MainState state_;
};

// With an identity description, each AirportList entry reads as the ICAO twice, for example
// "VABB-VABB".
std::string NoDescription(const std::string& icao) { return icao; }

}  // namespace

TEST_F(StandinClient, RealSession)
{
    Open();
    // Our client introduces itself as the program does, as an FSX SP2 client.
    EXPECT_TRUE(standin_.WaitStderr("opened as \"Windows Event\" (protocol 4, version 10.0.61259.0, XSF)"))
        << standin_.Stderr().toStdString();
    int32_t code = -99;
    // False with a non-negative code means the simulation is running and reachable.
    EXPECT_FALSE(IsSimFrozen(state_, state_.hSimConnect, code));
    EXPECT_GE(code, 0);

    int32_t dow = -1, year = -1, dom = -1, month = -1, tz = -1, local = -1, zulu = -1;
    EXPECT_GE(GetSimDateTime(state_, state_.hSimConnect, dow, year, dom, month, tz, local, zulu), 0);
    // The world's 330 minutes come back as -330.
    EXPECT_EQ(tz, -330);
    EXPECT_EQ(zulu, 9 * 3600);
    // 9:00 UTC plus 5:30 gives 14:30, which is 52200 s.
    EXPECT_EQ(local, 14 * 3600 + 30 * 60);
    // 0 is the Sunday of the world's start date.
    EXPECT_EQ(dow, 0);
    EXPECT_EQ(dom, 14);
    EXPECT_EQ(month, 2);
    EXPECT_EQ(year, 2010);

    // The world's relative plan path comes back resolved against the world folder.
    EXPECT_EQ(GetUserFlightPlanPath(state_, state_.hSimConnect),
              QDir(dir_.path()).filePath("plans/VABB-VIDP.PLN").toStdString());
    GetUserAircraftInfo(state_, state_.hSimConnect);
    EXPECT_EQ(state_.UserAirline, "Tarvelo Airways International C");  // 31 characters in a 32-byte slot
    EXPECT_EQ(state_.UserModel, "B738");
    EXPECT_EQ(state_.UserDepAirport, "VABB");
    EXPECT_EQ(state_.UserArrAirport, "VIDP");
    EXPECT_TRUE(IsGpsFlightPlanActive(state_, state_.hSimConnect));
    int32_t eta = 0, wpCount = 0, gs = 0, vs = 0, alt = 0;
    EXPECT_GE(GetGpsEta(state_, state_.hSimConnect, eta), 0);
    EXPECT_EQ(eta, 41400);
    EXPECT_EQ(GetGpsWaypoint(state_, state_.hSimConnect, wpCount), 3);
    EXPECT_EQ(wpCount, 9);
    EXPECT_TRUE(GetUserMotion(state_, state_.hSimConnect, gs, vs, alt));
    EXPECT_EQ(gs, 140);
    EXPECT_EQ(vs, -12);
    EXPECT_EQ(alt, 600);

    // The AI scan: the user and the three aircraft at VABB; the VFR Cessna and the
    // freighter fail the keep test, but every departure airport is listed.
    int32_t result = -99;
    ScanLiveAirports(state_, state_.hSimConnect, result, NoDescription);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(state_.AIAircraftList.size(), 2u);
    const TAIAircraft& user = *state_.AIAircraftList[0];
    EXPECT_EQ(user.ObjectID, 1u);
    EXPECT_EQ(user.FlightNo, 123);
    const TAIAircraft& a320 = *state_.AIAircraftList[1];
    EXPECT_EQ(a320.ObjectID, 2u);
    EXPECT_EQ(a320.Title, "Airbus A320 Air India");
    EXPECT_EQ(a320.StateCode, 0x77);  // "preflight support"
    // 09:05 departure minus the 09:00 clock gives 300. The ETA of 7200 is the 11:00 arrival minus
    // 09:00.
    EXPECT_EQ(a320.EtdSecs, 300);
    EXPECT_EQ(a320.EtaSecs, 2 * 3600);
    // " 42" becomes 42 despite its leading space.
    EXPECT_EQ(a320.FlightNo, 42);
    EXPECT_EQ(a320.AtcId, "VTABC");
    EXPECT_EQ(a320.DepAirport, "VABB");
    EXPECT_EQ(a320.ArrAirport, "VOMM");
    EXPECT_EQ(a320.Parking, "GATE 3,RAMP");
    // The freighter's lower-case "vabb" adds no entry of its own.
    EXPECT_EQ(state_.AirportList, (std::vector<std::string>{"VABB-VABB", "VAJJ-VAJJ"}));

    // With cargo and VFR traffic kept, all four come, in the stand-in's order.
    state_.AIAircraftList.clear();
    // With both flags on, the freighter and the VFR Cessna are kept too. The A321 at LIRF is still
    // left out.
    state_.ActiveGA = state_.ActiveCargo = true;
    ScanLiveAirports(state_, state_.hSimConnect, result, NoDescription);
    ASSERT_EQ(state_.AIAircraftList.size(), 4u);
    EXPECT_EQ(state_.AIAircraftList[2]->StateCode, 0x81);  // "sleep"
    EXPECT_EQ(state_.AIAircraftList[3]->StateCode, 0x8E);  // "landing"
    // The Cessna has no airline in the world file, so AtcAirline falls back to "NotFound".
    EXPECT_EQ(state_.AIAircraftList[3]->AtcAirline, "NotFound");
    // The Cessna's 09:02 arrival minus the 09:00 clock gives 120.
    EXPECT_EQ(state_.AIAircraftList[3]->EtaSecs, 120);
}

TEST_F(StandinClient, UnknownDatumGivesAnExceptionForItsPacket)
{
    Open();
    // The call only sends the packet, so it succeeds; the rejection comes back later through
    // dispatch.
    ASSERT_GE(SimConnect_AddToDataDefinition(state_.hSimConnect, 50, "NO SUCH VARIABLE", nullptr, 1), 0);
    ASSERT_GE(SimConnect_RequestSystemState(state_.hSimConnect, 51, "Sim"), 0);
    SCRecv* msg = nullptr;
    uint32_t size = 0;
    // It polls up to 100 times at 20 ms, about two seconds, until a message arrives.
    for (int i = 0; i < 100 && SimConnect_GetNextDispatch(state_.hSimConnect, &msg, &size) < 0; ++i)
        QThread::msleep(20);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(msg->kind, SC_RECV_EXCEPTION);
    const auto* e = reinterpret_cast<const SCRecvException*>(msg);
    EXPECT_EQ(e->exception, 7u);  // NAME_UNRECOGNIZED
    EXPECT_EQ(e->index, 2u);
    EXPECT_NE(e->sendId, 0u);
    // The next message is the answer to the state request that followed.
    for (int i = 0; i < 100 && SimConnect_GetNextDispatch(state_.hSimConnect, &msg, &size) < 0; ++i)
        QThread::msleep(20);
    ASSERT_EQ(msg->kind, SC_RECV_SYSTEM_STATE);
    // Replies come back in the order their packets were sent.
    EXPECT_EQ(reinterpret_cast<const SCRecvSystemState*>(msg)->requestId, 51u);
}

TEST_F(StandinClient, PauseMakesTheSimulationFrozenWithAWorkingLink)
{
    Open();
    int32_t code = -99;
    ASSERT_TRUE(standin_.Command("pause", "paused")) << standin_.Error().toStdString();
    // Frozen with a non-negative code means paused while the link still answers.
    EXPECT_TRUE(IsSimFrozen(state_, state_.hSimConnect, code));
    EXPECT_GE(code, 0);
    ASSERT_TRUE(standin_.Command("resume", "resumed")) << standin_.Error().toStdString();
    EXPECT_FALSE(IsSimFrozen(state_, state_.hSimConnect, code));
    EXPECT_GE(code, 0);
}

TEST_F(StandinClient, KilledStandinFailsEveryCallAndARestartedOneOpensAgain)
{
    Open();
    const quint16 port = standin_.Port();
    // Kill ends the process without a quit message to the clients.
    standin_.Kill();

    int32_t code = 0;
    // A dead link also reads as frozen, but the negative code tells it apart from a pause.
    EXPECT_TRUE(IsSimFrozen(state_, state_.hSimConnect, code));
    EXPECT_LT(code, 0);
    int32_t dow = -1, year = -1, dom = -1, month = -1, tz = -1, local = -1, zulu = -1;
    EXPECT_LT(GetSimDateTime(state_, state_.hSimConnect, dow, year, dom, month, tz, local, zulu), 0);
    // The failed call leaves its outputs untouched, so zulu keeps -1, just as eta keeps 7 below.
    EXPECT_EQ(zulu, -1);
    EXPECT_EQ(GetUserFlightPlanPath(state_, state_.hSimConnect), "");
    int32_t result = 0;
    ScanLiveAirports(state_, state_.hSimConnect, result, NoDescription);
    EXPECT_LT(result, 0);
    EXPECT_TRUE(state_.AIAircraftList.empty());
    int32_t eta = 7;
    EXPECT_LT(GetGpsEta(state_, state_.hSimConnect, eta), 0);
    EXPECT_EQ(eta, 7);

    // Nobody listens: the open fails.
    HANDLE h = nullptr;
    int32_t status = -5;
    OpenSimLink(state_, &h, status);
    // The open reports status 1 when no server listens.
    EXPECT_EQ(status, 1);

    // The simulator comes back on its port; a new open works, the old handle stays dead.
    ASSERT_TRUE(standin_.Start(dir_.path(), port)) << standin_.Error().toStdString();
    const HANDLE old = state_.hSimConnect;
    Open();
    EXPECT_FALSE(IsSimFrozen(state_, state_.hSimConnect, code));
    EXPECT_GE(code, 0);
    // The old handle stays broken after the restart. It is closed by hand because TearDown closes
    // only the new one.
    EXPECT_TRUE(IsSimFrozen(state_, old, code));
    EXPECT_LT(code, 0);
    SimConnect_Close(old);
}

TEST_F(StandinClient, GarbageFromAnotherClientDoesNotDisturbTheSession)
{
    Open();
    RawClient bad;
    ASSERT_TRUE(bad.Connect(standin_.Port()));
    bad.Write(SimProtocol::Bytes(64, 0xEE));
    EXPECT_TRUE(bad.WaitClosed());
    int32_t code = -99;
    EXPECT_FALSE(IsSimFrozen(state_, state_.hSimConnect, code));
    EXPECT_GE(code, 0);
    int32_t result = -99;
    ScanLiveAirports(state_, state_.hSimConnect, result, NoDescription);
    EXPECT_EQ(result, 0);
    // The default filters give the same two aircraft as in RealSession.
    EXPECT_EQ(state_.AIAircraftList.size(), 2u);
}
