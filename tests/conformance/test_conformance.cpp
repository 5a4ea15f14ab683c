// An independent client, node-simconnect from the npm registry, talks to the stand-in
// and must get the answers the world file dictates; our own client, through the
// program's queries, must then get the same answers. Without the registry this test fails: it never passes on a skipped install.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "core/MainState.h"
#include "simlink/SimConnect.h"
#include "simlink/SimQueries.h"
#include "tests/standin/StandinProcess.h"

namespace {

// The version is pinned, so the install always fetches this same release of the client.
constexpr const char* kNodePackage = "node-simconnect@4.2.0";

// Sunday 2010-02-14 09:00 UTC; the clock runs so slowly that it reads the same
// second for both clients.
constexpr const char* kWorld = R"({
  "clock": {"utcStart": "2010-02-14T09:00:00Z", "zoneOffsetMinutes": 60, "rate": 0.0001},
  "simRunning": true,
  "user": {"title": "Boeing 737-800 Tarvelo", "airline": "Tarvelo", "atcType": "Boeing", "atcModel": "B738",
           "atcId": "DATAR", "flightNumber": "123", "departure": "EDDF", "arrival": "LIRF",
           "parking": "GATE A 12", "flightPlanFile": "plans/EDDF-LIRF.PLN",
           "simvars": {"GPS IS ACTIVE FLIGHT PLAN": 1, "GPS FLIGHT PLAN WP COUNT": 6, "GPS ETA": 41400,
                       "GPS FLIGHT PLAN WP INDEX": 2, "GROUND VELOCITY": 12, "GENERAL ENG RPM:1": 2400,
                       "VERTICAL SPEED": -3, "PLANE ALT ABOVE GROUND": 250}},
  "flights": [
    {"title": "Airbus A320 Lufthansa", "airline": "Lufthansa", "atcType": "Airbus", "atcModel": "A320",
     "atcId": "DAIPA", "flightNumber": "4711", "departure": "EDDF", "arrival": "EGLL",
     "departureTime": "09:05", "arrivalTime": "10:20", "parking": "GATE B 3"},
    {"title": "Boeing 747 Cargo", "airline": "Cargolux", "flightNumber": "782", "departure": "EDDF",
     "arrival": "KJFK", "departureTime": "10:30", "arrivalTime": "18:40", "parking": "CARGO 1,HEAVY"},
    {"title": "Cessna 172", "flightNumber": "", "departure": "EDFE", "arrival": "EDDF",
     "departureTime": "08:40", "arrivalTime": "09:03", "ifr": 0},
    {"title": "Airbus A321 Alitalia", "airline": "Alitalia", "flightNumber": "402", "departure": "LIRF",
     "arrival": "LFPG", "departureTime": "08:00", "arrivalTime": "10:00"}
  ]
})";

// One row of what the node client must report for an aircraft: the state text, ETD and ETA in
// seconds from the clock's start, the IFR flag and the parking text.
struct Expected {
    const char* title;
    const char* state;
    int etd, eta, ifr;
    const char* parking;
};
// The user's aircraft, then the aircraft at EDDF in world order; the A321 is away.
const Expected kAircraft[] = {
    {"Boeing 737-800 Tarvelo", "", 0, 0, 1, "GATE A 12"},
    {"Airbus A320 Lufthansa", "preflight support", 300, 4800, 1, "GATE B 3"},
    {"Boeing 747 Cargo", "sleep", 5400, 34800, 1, "CARGO 1,HEAVY"},
    {"Cessna 172", "landing", -1200, 180, 0, ""},
};

// Runs a program and waits for it; ok is true only if it started within 10 seconds, finished
// within ms, exited normally and returned 0.
QString RunOrFail(QProcess& p, const QString& program, const QStringList& args, int ms, bool& ok)
{
    p.start(program, args);
    ok =
        p.waitForStarted(10000) && p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // A process still running after a timeout is killed and reaped, so nothing outlives the test.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
    }
    // The output is returned even on failure, stderr first, for the assertion messages.
    return QString::fromLocal8Bit(p.readAllStandardError()) + QString::fromLocal8Bit(p.readAllStandardOutput());
}

}  // namespace

// The node client runs first and its answers become the reference; our own client is then checked
// against those same answers rather than against fixed values.
TEST(Conformance, NodeSimconnectAndOurClientGetTheWorldsAnswers)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("world") && root.mkpath("node"));
    const QString worldDir = root.filePath("world"), nodeDir = root.filePath("node");
    // The world file and its folders live in the temporary directory and vanish with it.
    ASSERT_TRUE(standin_test::WriteWorld(worldDir, kWorld));

    // Install the client from the registry, checking it afresh (no stale cache).
    {
        QFile pkg(QDir(nodeDir).filePath("package.json"));
        ASSERT_TRUE(pkg.open(QIODevice::WriteOnly));
        // The minimal package.json makes nodeDir the project root, so npm installs into
        // nodeDir/node_modules.
        pkg.write(R"({"name": "tarv2-conformance", "private": true})");
    }
    QProcess npm;
    npm.setWorkingDirectory(nodeDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Turns off npm's check for a newer npm, so that check does not run during the install.
    env.insert("npm_config_update_notifier", "false");
    npm.setProcessEnvironment(env);
    bool ok = false;
    // The install may take up to 180 seconds; --prefer-online makes npm revalidate cached data
    // with the registry.
    const QString npmOut = RunOrFail(
        npm, "npm", {"install", "--prefer-online", "--no-audit", "--no-fund", "--no-package-lock", kNodePackage},
        180000, ok);
    ASSERT_TRUE(ok) << "npm install " << kNodePackage << " failed (is the npm registry reachable? "
                    << "tools/deps.sh installs node and npm):\n"
                    << npmOut.toStdString();
    // TARV2_SOURCE_DIR is compiled in; the script sits next to node_modules so its require finds
    // the installed package.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARV2_SOURCE_DIR "/tests/conformance/conformance.js"),
                            QDir(nodeDir).filePath("conformance.js")));

    standin_test::StandinProcess standin;
    ASSERT_TRUE(standin.Start(worldDir)) << standin.Error().toStdString();

    QProcess node;
    node.setWorkingDirectory(nodeDir);
    // The script gets the host and the port the StandinProcess listens on and has 20 seconds to
    // finish.
    const QString nodeOut =
        RunOrFail(node, "node", {"conformance.js", "127.0.0.1", QString::number(standin.Port())}, 20000, ok);
    ASSERT_TRUE(ok) << "node client failed:\n"
                    << nodeOut.toStdString() << "\nstand-in: " << standin.Stderr().toStdString();
    // The script prints one line starting with "RESULT " followed by JSON; other output before it
    // is ignored.
    const qsizetype at = nodeOut.indexOf("RESULT ");
    ASSERT_GE(at, 0) << nodeOut.toStdString();
    // Skips the 7 characters of "RESULT " and parses up to the end of that line; invalid JSON
    // gives an empty object, which makes the checks below fail.
    const QJsonObject r = QJsonDocument::fromJson(nodeOut.mid(at + 7).section('\n', 0, 0).toUtf8()).object();

    // Handshake: node-simconnect opens as an FSX SP2 client, as our client does, and
    // gets the library version the real simulator reports.
    const QJsonArray version = r["open"].toObject()["version"].toArray();
    EXPECT_EQ(version, QJsonArray({10, 0, 61259, 0}));
    // The StandinProcess must also log the open under the client name "Conformance".
    EXPECT_TRUE(standin.WaitStderr("opened as \"Conformance\" (protocol 4, version 10.0.61259.0, XSF)"))
        << standin.Stderr().toStdString();

    // By-type: the user first, then the aircraft near EDDF, entry k of N.
    const QJsonArray aircraft = r["aircraft"].toArray();
    // Four entries: the user's aircraft and the three at EDDF, so the A321 must not be reported.
    ASSERT_EQ(aircraft.size(), std::size(kAircraft));
    for (qsizetype i = 0; i < aircraft.size(); ++i) {
        const QJsonObject a = aircraft[i].toObject();
        const QJsonObject d = a["data"].toObject();
        const Expected& e = kAircraft[i];
        SCOPED_TRACE(e.title);
        // Object ids and entry numbers both count from 1 in list order, and every entry reports
        // the same total.
        EXPECT_EQ(a["objectId"].toInt(), i + 1);
        EXPECT_EQ(a["entry"].toInt(), i + 1);
        EXPECT_EQ(a["outOf"].toInt(), aircraft.size());
        EXPECT_EQ(a["defineCount"].toInt(), 14);
        EXPECT_EQ(d["TITLE"].toString().toStdString(), e.title);
        EXPECT_EQ(d["AI TRAFFIC STATE"].toString().toStdString(), e.state);
        // For example, the A320 leaves at 09:05 with the clock at 09:00, giving 300; it arrives at
        // 10:20, giving 4800. The Cessna left at 08:40, giving -1200.
        EXPECT_EQ(d["AI TRAFFIC ETD"].toInt(), e.etd);
        EXPECT_EQ(d["AI TRAFFIC ETA"].toInt(), e.eta);
        EXPECT_EQ(d["AI TRAFFIC ISIFR"].toInt(), e.ifr);
        EXPECT_EQ(d["AI TRAFFIC ASSIGNED PARKING"].toString().toStdString(), e.parking);
    }
    // The flight number comes back as text, "4711" for the A320.
    EXPECT_EQ(aircraft[1].toObject()["data"].toObject()["ATC FLIGHT NUMBER"].toString(), "4711");

    // The unknown datum: exception 7 for that very packet, index 2.
    const QJsonArray exceptions = r["exceptions"].toArray();
    ASSERT_EQ(exceptions.size(), 1);
    EXPECT_EQ(exceptions[0].toObject()["exception"].toInt(), 7);
    // The exception must point at the very request the script recorded as the one with the bad
    // datum.
    EXPECT_EQ(exceptions[0].toObject()["sendId"].toInt(), r["badDatumSendId"].toInt());
    EXPECT_EQ(exceptions[0].toObject()["index"].toInt(), 2);

    EXPECT_EQ(r["states"].toObject()["Sim"].toInt(), 1);
    // The flight plan is reported as the world folder joined with the relative path from the world
    // file.
    EXPECT_EQ(r["states"].toObject()["FlightPlan"].toString(), QDir(worldDir).filePath("plans/EDDF-LIRF.PLN"));

    const QJsonObject t = r["time"].toObject();
    // A zoneOffsetMinutes of 60 is reported as -3600 seconds; the local time is therefore 10:00
    // against 09:00 UTC.
    EXPECT_EQ(t["TIME ZONE OFFSET"].toInt(), -3600);
    EXPECT_EQ(t["ZULU TIME"].toInt(), 9 * 3600);
    EXPECT_EQ(t["LOCAL TIME"].toInt(), 10 * 3600);
    // The start date is a Sunday, reported as 0.
    EXPECT_EQ(t["LOCAL DAY OF WEEK"].toInt(), 0);
    EXPECT_EQ(t["LOCAL DAY OF MONTH"].toInt(), 14);
    EXPECT_EQ(t["LOCAL MONTH OF YEAR"].toInt(), 2);
    EXPECT_EQ(t["LOCAL YEAR"].toInt(), 2010);

    const QJsonObject u = r["user"].toObject();
    EXPECT_EQ(u["GPS ETA"].toInt(), 41400);
    EXPECT_EQ(u["GPS FLIGHT PLAN WP COUNT"].toInt(), 6);
    EXPECT_EQ(u["VERTICAL SPEED"].toInt(), -3);
    EXPECT_EQ(u["GENERAL ENG RPM:1"].toInt(), 2400);

    // Our own client, through the program's queries, gets the same answers.
    const QString cfg = standin_test::WriteSimConnectCfg(tmp.path(), standin.Port());
    ASSERT_FALSE(cfg.isEmpty());
    // Points our client at the StandinProcess through the written config; the path is cleared
    // again at the end of the test.
    SimConnectSetConfigPath(cfg.toStdString());
    MainState state;
    state.ExtraDelay = 300;
    state.ActiveGA = state.ActiveCargo = true;  // keep every aircraft
    // Each result starts at -9 (or -1 for the date parts), a value the call must overwrite, so a
    // call that writes nothing fails the check.
    int32_t status = -9;
    const std::string versionText = OpenSimLink(state, &state.hSimConnect, status);
    ASSERT_EQ(status, 0);
    // The version text must be built from the same four numbers the node client saw, for example
    // "SimConnect Rel.10.0.61259.0".
    EXPECT_EQ(versionText, QStringLiteral("SimConnect Rel.%1.%2.%3.%4")
                               .arg(version[0].toInt())
                               .arg(version[1].toInt())
                               .arg(version[2].toInt())
                               .arg(version[3].toInt())
                               .toStdString());
    // Must come after a successful open and before the queries below, which use the defined data.
    DefineSimData(state.hSimConnect);

    int32_t code = -9;
    // The sim counts as frozen exactly when the node client saw a Sim state other than 1.
    EXPECT_EQ(IsSimFrozen(state, state.hSimConnect, code), r["states"].toObject()["Sim"].toInt() != 1);
    EXPECT_EQ(GetUserFlightPlanPath(state, state.hSimConnect),
              r["states"].toObject()["FlightPlan"].toString().toStdString());
    int32_t dow = -1, year = -1, dom = -1, month = -1, tz = -1, local = -1, zulu = -1;
    EXPECT_GE(GetSimDateTime(state, state.hSimConnect, dow, year, dom, month, tz, local, zulu), 0);
    // Our client reports the offset in minutes, so -3600 seconds becomes -60.
    EXPECT_EQ(tz, t["TIME ZONE OFFSET"].toInt() / 60);
    EXPECT_EQ(zulu, t["ZULU TIME"].toInt());
    EXPECT_EQ(local, t["LOCAL TIME"].toInt());
    EXPECT_EQ(dow, t["LOCAL DAY OF WEEK"].toInt());
    EXPECT_EQ(dom, t["LOCAL DAY OF MONTH"].toInt());
    EXPECT_EQ(month, t["LOCAL MONTH OF YEAR"].toInt());
    EXPECT_EQ(year, t["LOCAL YEAR"].toInt());
    int32_t eta = 0;
    EXPECT_GE(GetGpsEta(state, state.hSimConnect, eta), 0);
    EXPECT_EQ(eta, u["GPS ETA"].toInt());

    int32_t scan = -9;
    // The lambda returns each ICAO code unchanged.
    ScanLiveAirports(state, state.hSimConnect, scan, [](const std::string& icao) { return icao; });
    EXPECT_EQ(scan, 0);
    // The lists are compared index by index, so our client must keep the node client's order as
    // well as its count.
    ASSERT_EQ(state.AIAircraftList.size(), static_cast<size_t>(aircraft.size()));
    for (qsizetype i = 0; i < aircraft.size(); ++i) {
        const TAIAircraft& mine = *state.AIAircraftList[static_cast<size_t>(i)];
        const QJsonObject theirs = aircraft[i].toObject();
        const QJsonObject d = theirs["data"].toObject();
        auto text = [&](const char* name) { return d[name].toString().toStdString(); };
        SCOPED_TRACE(mine.Title);
        EXPECT_EQ(mine.ObjectID, static_cast<uint32_t>(theirs["objectId"].toInt()));
        EXPECT_EQ(mine.Title, text("TITLE"));
        // An aircraft without an airline, such as the Cessna, is expected as "NotFound".
        EXPECT_EQ(mine.AtcAirline, text("ATC AIRLINE").empty() ? "NotFound" : text("ATC AIRLINE"));
        EXPECT_EQ(mine.AtcType, text("ATC TYPE"));
        EXPECT_EQ(mine.AtcModel, text("ATC MODEL"));
        EXPECT_EQ(mine.AtcId, text("ATC ID"));
        EXPECT_EQ(mine.StateCode, AITrafficStateCode(text("AI TRAFFIC STATE")));
        EXPECT_EQ(mine.DepAirport, text("AI TRAFFIC FROMAIRPORT"));
        EXPECT_EQ(mine.ArrAirport, text("AI TRAFFIC TOAIRPORT"));
        EXPECT_EQ(mine.Parking, text("AI TRAFFIC ASSIGNED PARKING"));
        EXPECT_EQ(mine.EtdSecs, d["AI TRAFFIC ETD"].toInt());
        EXPECT_EQ(mine.EtaSecs, d["AI TRAFFIC ETA"].toInt());
        // An empty flight number, as for the Cessna, is expected as 0; otherwise the text is
        // parsed, so "4711" gives 4711.
        EXPECT_EQ(mine.FlightNo, text("ATC FLIGHT NUMBER").empty() ? 0 : std::stoi(text("ATC FLIGHT NUMBER")));
    }
    SimConnect_Close(state.hSimConnect);
    // Resets the config path so later tests do not connect to this port.
    SimConnectSetConfigPath("");
}
