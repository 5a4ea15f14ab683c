// The demo world is consistent: the stand-in's flights, the traffic files and the tables
// tell the same story.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/ClientDataSet.h"
#include "simlink/TrafficFiles.h"
#include "tools/demo/DemoWorld.h"

TEST(DemoWorld, TrafficFilesScheduleEveryDepartureUnderItsFlightNumber)
{
    // A QGuiApplication must exist before the world is written, and argv must outlive it.
    int argc = 1;
    char arg0[] = "test";
    char* argv[] = {arg0};
    QGuiApplication app(argc, argv);  // the logos are drawn with text
    QTemporaryDir dir;
    const DemoWorld w = MakeDemoWorld();
    const std::string worldDir = dir.filePath("world").toStdString();
    const std::string exeDir = dir.filePath("bin").toStdString();
    // An empty string means the world, the traffic files and the tables were all written.
    ASSERT_EQ(WriteDemoWorld(w, worldDir, exeDir, 40), "");

    // Every title is indexed, in one of the two files.
    std::map<std::string, std::string> fileOfTitle;
    // Collects, for each aircraft title, the traffic file that lists it.
    IndexTrafficFiles(worldDir + "/scenery/World/scenery/",
                      [&](const std::string& title, const std::string& file) { fileOfTitle[title] = file; });
    int departures = 0;
    for (const auto& f : w.Flights) {
        ASSERT_TRUE(fileOfTitle.count(f.Title)) << f.Title;
        // Every flight must be indexed, but legs are looked up only for flights leaving home.
        if (f.Departure != w.Home) continue;
        ++departures;
        for (uint8_t day : {1, 3, 6}) {
            SCOPED_TRACE(f.Title + " to " + f.Arrival + " day " + std::to_string(day));
            // The reference time is in hours from the start of the week, for example day 3 with a
            // departure at 570 minutes gives 72 + 9.5 = 81.5.
            const float ref = float(day * 24) + float(f.DepMinutes) / 60.0f;
            const TrafficLegInfo leg = FindTrafficLeg(worldDir + "/scenery/World/scenery/", fileOfTitle[f.Title], 0, 0,
                                                      ref, f.Departure, f.Arrival, day);
            // The leg found at that time must carry the flight's own number on each of the three
            // days.
            EXPECT_EQ(int(leg.FlightNo), f.FlightNumber);
        }
    }
    EXPECT_GE(departures, 30);
    EXPECT_GE(w.Airlines.size(), 24u);

    // The stand-in's world names the same flights; the tables know every airline and airport.
    QFile json(QString::fromStdString(worldDir + "/world.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(json.readAll()).object();
    // world.json must list as many flights as the demo world holds.
    EXPECT_EQ(root["flights"].toArray().size(), qsizetype(w.Flights.size()));
    EXPECT_TRUE(
        QFile::exists(QString::fromStdString(worldDir + "/") + root["user"].toObject()["flightPlanFile"].toString()));
    TClientDataSet airlines("cdsIcao"), airports("cdsAirport");
    airlines.LoadFromFile(exeDir + "/icao.cds");
    airports.LoadFromFile(exeDir + "/airport.cds");
    // The airline table has one record per airline in the world.
    EXPECT_EQ(airlines.RecordCount(), int(w.Airlines.size()));
    for (const auto& f : w.Flights) {
        EXPECT_TRUE(airlines.Locate("AIRLINE", f.Airline->Callsign)) << f.Airline->Callsign;
        EXPECT_TRUE(airports.Locate("ICAO_CODE", f.Arrival)) << f.Arrival;
        EXPECT_TRUE(airports.Locate("ICAO_CODE", f.Departure)) << f.Departure;
        // Each airline's logo must exist as a bitmap named after its Logo with ".BMP" in the flag
        // folder.
        EXPECT_TRUE(QFile::exists(QString::fromStdString(exeDir + "/flag/" + f.Airline->Logo + ".BMP")));
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(exeDir + "/flag/EDDF.BMP")));
}
