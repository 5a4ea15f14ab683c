/*
 * Gives each engine test a scratch folder holding the airline and airport tables and a traffic
 * folder, a scripted simulator with an open link, and a board engine with a fixed guessed clock,
 * all built in SetUp in that order. Tests then set the simulator's clock and aircraft with
 * SimClock and SetAircraft, write traffic with IndexTraffic, run the engine, and read its data
 * sets back as Row values through Rows. TearDown closes the link before removing the scripted
 * simulator and restores the sleep hook and the C locale.
 */
#pragma once
// The engine with its real data module, tables, traffic files and simulator link, the
// simulator being the in-process scripted one.

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "engine/BoardEngine.h"
#include "engine/BoardRemarks.h"
#include "engine/DataModule.h"
#include "simlink/SimConnect.h"
#include "simlink/SimProtocol.h"
#include "simlink/SimQueries.h"
#include "tests/engine/RecordingView.h"
#include "tests/fixtures/ScriptedSim.h"
#include "tests/fixtures/TableFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"

namespace enginetest {

using Values = ScriptedSim::Values;

// Supplies the three threshold texts the engine asks for; tests change the strings to try other
// tolerances and boarding times.
struct Thresholds : IBoardThresholds {
    std::string tolerance = "2", national = "25", inter = "45";
    std::string LandToleranceText() const override { return tolerance; }
    std::string BoardNationalText() const override { return national; }
    std::string BoardInterText() const override { return inter; }
};

// Defaulted equality compares all seven strings, so tests can compare whole rows, and the stream
// operator below lets gtest print them on failure.
struct Row {
    std::string Airline, Flight, Airport, Time, Remarks, Model, Slot;
    bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << "{" << r.Airline << "|" << r.Flight << "|" << r.Airport << "|" << r.Time << "|" << r.Remarks << "|"
              << r.Model << "|" << r.Slot << "}";
}

// Rows in the order of the "Time" index.
inline std::vector<Row> Rows(TClientDataSet& ds)
{
    std::vector<Row> rows;
    // An inactive data set gives no rows rather than failing.
    if (!ds.Active()) return rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        auto f = [&ds](const char* n) { return ds.FieldByName(n).AsString(); };
        rows.push_back({f("Airline"), f("Flight"), f("Airport"), f("Time"), f("Remarks"), f("Model"), f("Slot")});
        // Stops after the last record by its number, so the loop ends even if Next leaves Eof
        // false on the last record.
        if (ds.RecNo() == ds.RecordCount()) break;
    }
    return rows;
}

// One AI aircraft as the simulator reports it.
struct Ai {
    // By default a Lufthansa 737 from EDDF, the fixture's selected airport, to EGLL, taxiing out
    // with ETD 600 and ETA 7200.
    uint32_t id = 2;
    std::string title = "Boeing 737-800 Generic";
    std::string airline = "Lufthansa";
    std::string dep = "EDDF", arr = "EGLL";
    std::string state = "taxi out";
    int64_t etd = 600, eta = 7200;
    std::string parking = "GATE A 1, RAMP";
    std::string flightNo = "100";
    std::string atcType = "Boeing", model = "B738";
    int64_t ifr = 1;

    // Maps each field onto the simulator variable name the scripted simulator answers with; ATC ID
    // and EXIT TYPE are fixed.
    ScriptedSim::Aircraft Make() const
    {
        return {id,
                {{"TITLE", title},
                 {"ATC AIRLINE", airline},
                 {"ATC TYPE", atcType},
                 {"ATC MODEL", model},
                 {"ATC ID", std::string("D-ABCD")},
                 {"ATC FLIGHT NUMBER", flightNo},
                 {"AI TRAFFIC STATE", state},
                 {"AI TRAFFIC FROMAIRPORT", dep},
                 {"AI TRAFFIC TOAIRPORT", arr},
                 {"AI TRAFFIC ASSIGNED PARKING", parking},
                 {"AI TRAFFIC ETD", etd},
                 {"AI TRAFFIC ETA", eta},
                 {"AI TRAFFIC ISIFR", ifr},
                 {"EXIT TYPE", int64_t{0}}}};
    }
};

// Hours and minutes to seconds of the day, e.g. H(7, 50) = 7*3600 + 50*60 = 28200.
constexpr int32_t H(int h, int m = 0) { return h * 3600 + m * 60; }

class EngineTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    MainState st;
    std::unique_ptr<TDataModule> dm;
    RecordingView view;
    Thresholds thresholds;
    std::shared_ptr<ScriptedSim> sim;
    std::unique_ptr<TBoardEngine> engine;
    std::string logPath;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Set process-wide so number and date texts come out in one known form; TearDown puts back
        // the C locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        st.AppPath = dir.path().toStdString() + "/";
        // The tables are written before the data module is made and created.
        fixtures::WriteAirlineTable(st.AppPath + "icao.cds", fixtures::SampleAirlines());
        fixtures::WriteAirportTable(st.AppPath + "airport.cds", fixtures::SampleAirports());
        dm = std::make_unique<TDataModule>(st);
        dm->DataModuleCreate();
        st.TrafficPath = st.AppPath + "traffic/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(st.TrafficPath)));

        // The sleep hook returns at once, so nothing in a test really waits.
        SetSimSleep([](int32_t) {});
        // Installed before Connect, since opening the link needs it.
        sim = ScriptedSim::Install();
        Connect();
        engine = std::make_unique<TBoardEngine>(st, *dm, view, thresholds);
        // A fixed guessed clock keeps the engine's results the same on every run.
        engine->GuessClock = [] { return int64_t{1700000000}; };
        st.SelectedIcao = "EDDF";
        st.ZuluSecs = H(10);
    }

    void TearDown() override
    {
        if (st.hSimConnect) SimConnect_Close(st.hSimConnect);
        st.hSimConnect = nullptr;
        ScriptedSim::Uninstall();
        SetSimSleep(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    void Connect()
    {
        // Starts at a nonzero value, so an open that never sets the status fails the assertion.
        int32_t status = 99;
        OpenSimLink(st, &st.hSimConnect, status);
        ASSERT_EQ(status, 0);
        DefineSimData(st.hSimConnect);
        st.SimConnected = true;  // as start-up leaves it
    }

    // The simulator's clock: its zone offset is UTC minus local time, in seconds.
    void SimClock(int64_t zoneOffset = 0, int64_t zulu = H(12), int64_t local = H(12), int64_t dayOfWeek = 1,
                  int64_t day = 15, int64_t month = 2, int64_t year = 2010)
    {
        sim->user["TIME ZONE OFFSET"] = zoneOffset;
        sim->user["ZULU TIME"] = zulu;
        sim->user["LOCAL TIME"] = local;
        sim->user["LOCAL DAY OF WEEK"] = dayOfWeek;
        sim->user["LOCAL DAY OF MONTH"] = day;
        sim->user["LOCAL MONTH OF YEAR"] = month;
        sim->user["LOCAL YEAR"] = year;
    }

    void SetAircraft(const std::vector<Ai>& list)
    {
        // Replaces the whole list, so aircraft from an earlier call are gone.
        sim->aircraft.clear();
        for (const Ai& a : list) sim->aircraft.push_back(a.Make());
    }

    // Writes the traffic files and indexes them as start-up does.
    void IndexTraffic(const std::vector<std::pair<std::string, TrafficFileWriter>>& files)
    {
        // Every file is written before one indexing pass over the whole folder.
        for (const auto& [name, writer] : files) ASSERT_TRUE(writer.Write(st.TrafficPath + name));
        dm->IndexTrafficFiles(st.TrafficPath);
    }

    void StartLog()
    {
        logPath = dir.filePath("TARV2fsx.log").toStdString();
        ASSERT_TRUE(st.LogFile.Create(logPath));
        // Debug is switched on together with the log file.
        st.Debug = true;
    }

    std::string LogText() const
    {
        std::ifstream f(logPath, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Whether another thread could take the lock now.
    bool MutexFree()
    {
        // Tried from a separate thread, so a lock already held by the test thread shows as taken.
        bool free = false;
        std::thread t([&] {
            free = st.hMutex.try_lock();
            if (free) st.hMutex.unlock();
        });
        t.join();
        return free;
    }
};

}  // namespace enginetest
