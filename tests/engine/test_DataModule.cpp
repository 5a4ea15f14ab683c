/*
 * Checks TDataModule against real table files written into a temporary folder: creation loads the
 * airline and airport tables from AppPath and opens the in-memory board and aircraft-index
 * datasets, the look-ups read those tables, and ReloadTables and CloseDataSets write or read them
 * again. SetUp writes the sample tables, and each test then builds the module through Create or by
 * hand. Many tests also check where a look-up leaves the current row, because a look-up moves the
 * table it searches.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/DataModule.h"
#include "core/MainState.h"
#include "tests/fixtures/TableFiles.h"
#include "tests/fixtures/TableTestUtil.h"

namespace {

// Holds one temporary folder and at most one module over it; dir is declared before dm, so the
// module is destroyed before its folder is removed.
class DataModuleTest : public ::testing::Test {
protected:
    // AppPath needs its trailing slash because the module's table paths are built under it. Tests
    // may rewrite or remove these files before they call Create.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        state.AppPath = dir.path().toStdString() + "/";
        fixtures::WriteAirlineTable(Path("icao.cds"), fixtures::SampleAirlines());
        fixtures::WriteAirportTable(Path("airport.cds"), fixtures::SampleAirports());
    }

    // Gives a path in the form the module's FileName reports, so the two can be compared directly.
    std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    // Any earlier module is replaced. Tests that expect DataModuleCreate to throw build dm by hand
    // so they can catch the error around that call alone.
    TDataModule& Create()
    {
        dm = std::make_unique<TDataModule>(state);
        dm->DataModuleCreate();
        return *dm;
    }

    static std::string FileValue(const std::string& path, const std::string& keyField, const std::string& key,
                                 const std::string& field)
    {
        TClientDataSet ds;
        ds.LoadFromFile(path);
        return ds.Locate(keyField, key) ? ds.FieldByName(field).AsString() : "<none>";
    }

    QTemporaryDir dir;
    MainState state;
    std::unique_ptr<TDataModule> dm;
};

// One title of one file, as start-up's indexing adds it.
void AddAircraft(TAircraftIndex& index, const std::string& title, const std::string& file)
{
    // AddFile gives the handle that Add files the title under. Finish runs after every title
    // because look-ups follow right after the additions.
    index.Add(title, index.AddFile(file));
    index.Finish();
}

}  // namespace

// The index names set the row order, so airports in ICAO order put EDDF first of the five sample
// rows. The three memory datasets have no file name, so nothing loads them or writes them out.
TEST_F(DataModuleTest, CreationLoadsTablesAndCreatesMemoryDatasets)
{
    TDataModule& m = Create();
    EXPECT_TRUE(m.Airlines.Active());
    EXPECT_EQ(m.Airlines.IndexFieldNames(), "AIRLINE");
    EXPECT_EQ(m.Airports.IndexFieldNames(), "ICAO_CODE");
    EXPECT_EQ(m.Airlines.FileName(), Path("icao.cds"));
    EXPECT_EQ(m.Airports.RecordCount(), 5);
    m.Airports.First();
    EXPECT_EQ(m.Airports.FieldByName("ICAO_CODE").AsString(), "EDDF");  // in ICAO order
    for (TClientDataSet* ds : {&m.Arrivals, &m.Departures, &m.AircraftIndex}) {
        EXPECT_TRUE(ds->Active());
        EXPECT_TRUE(ds->IsEmpty());
        EXPECT_TRUE(ds->FileName().empty());
    }
    // The 256-byte aircraft column is why titles longer than that are matched on their first 256
    // bytes further below.
    EXPECT_EQ(m.AircraftIndex.FieldByName("aircraft").Size(), 256);
}

TEST_F(DataModuleTest, TableFileNamesMatchWithoutRegardToCase)
{
    // Creation finds the table whatever case its file name has on disk, and FileName keeps the
    // name it actually found.
    QFile::rename(QString::fromStdString(Path("icao.cds")), QString::fromStdString(Path("ICAO.CDS")));
    TDataModule& m = Create();
    EXPECT_EQ(m.Airlines.FileName(), Path("ICAO.CDS"));
    EXPECT_EQ(m.AirlineIATA("Lufthansa"), "LH");
}

TEST_F(DataModuleTest, AirportDescription)
{
    TDataModule& m = Create();
    struct Case {
        const char* code;
        const char* expected;
    } cases[] = {
        {"LIRF", "Roma Fiumicino"},
        {"lirf", "Roma Fiumicino"},
        {"EgLl", "London Heathrow"},
        {"xxYY", "xxYY"},
        {"", ""},
        {"LIR", "LIR"},
    };
    // The code's case is ignored. An unknown, empty or three-letter code comes back unchanged as
    // its own description.
    for (auto& c : cases) EXPECT_EQ(m.AirportDescription(c.code), c.expected) << c.code;
    EXPECT_EQ(m.Airports.FieldByName("ICAO_CODE").AsString(), "EGLL");  // the last row found stays current
    m.Airports.Close();
    // With the table closed, each code falls back to itself rather than throwing.
    EXPECT_EQ(m.AirportDescription("LIRF"), "LIRF");
}

// Between BeginTableLookups and EndTableLookups, look-ups do not scroll the table: the listener
// counts ScrollChanged events and sees none until the batch ends. Then the table moves once, to
// the row the last successful look-up found.
TEST_F(DataModuleTest, AirportLookupsInARowMoveNothingUntilTheyEnd)
{
    TDataModule& m = Create();
    m.Airports.First();
    int moves = 0;
    m.Airports.AddListener([&](TDataEvent e) { moves += e == TDataEvent::ScrollChanged; });
    m.BeginTableLookups();
    const std::pair<const char*, const char*> cases[] = {
        {"LIRF", "Roma Fiumicino"},
        {"lirf", "Roma Fiumicino"},
        {"EgLl", "London Heathrow"},
        {"xxYY", "xxYY"},
        {"", ""},
        {"LIR", "LIR"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(m.AirportDescription(code), name) << code;
    EXPECT_EQ(moves, 0);
    // Still on EDDF, where First left it before the batch.
    EXPECT_EQ(m.Airports.FieldByName("ICAO_CODE").AsString(), "EDDF");
    m.EndTableLookups();
    EXPECT_EQ(m.Airports.FieldByName("ICAO_CODE").AsString(), "EGLL") << "where the last look-up found leaves it";
    // The whole batch costs one scroll, not one per code found.
    EXPECT_EQ(moves, 1);

    // Nothing found: the table stays where it was.
    m.Airports.First();
    m.BeginTableLookups();
    // ZZZZ is not in the table, so there is no row for the end of the batch to move to.
    EXPECT_EQ(m.AirportDescription("ZZZZ"), "ZZZZ");
    m.EndTableLookups();
    EXPECT_EQ(m.Airports.FieldByName("ICAO_CODE").AsString(), "EDDF");

    // A row posted meanwhile is found as Locate finds it.
    m.BeginTableLookups();
    // LOWW is not in the table yet, so the code comes back. After the Post, a later look-up in the
    // same batch finds the new row, so a batch sees rows posted after it began.
    EXPECT_EQ(m.AirportDescription("LOWW"), "LOWW");
    m.Airports.Append();
    m.Airports.FieldByName("ICAO_CODE").SetAsString("LOWW");
    m.Airports.FieldByName("DESCRIPTION").SetAsString("Wien Schwechat");
    m.Airports.Post();
    EXPECT_EQ(m.AirportDescription("loww"), "Wien Schwechat");
    EXPECT_EQ(m.AirportDescription("LIRF"), "Roma Fiumicino");
    m.EndTableLookups();
    // LIRF was the last code found, so the end of the batch moves there and not to LOWW.
    EXPECT_EQ(m.Airports.FieldByName("ICAO_CODE").AsString(), "LIRF");

    // The airline table likewise.
    m.Airlines.First();
    const std::string firstAirline = m.Airlines.FieldByName("AIRLINE").AsString();
    m.BeginTableLookups();
    // The airline name is trimmed of blanks and compared without regard to case.
    EXPECT_EQ(m.AirlineIATA("  speedBIRD \t"), "BA");
    EXPECT_EQ(m.AirlineIATA("Nobody"), "");
    EXPECT_EQ(m.AirlineIATA(""), "");
    // Inside the batch the airline table has not moved from its first row.
    EXPECT_EQ(m.Airlines.FieldByName("AIRLINE").AsString(), firstAirline);
    m.EndTableLookups();
    // The failed and empty searches after Speedbird do not count, so the table ends on BA's row.
    EXPECT_EQ(m.Airlines.FieldByName("IATA").AsString(), "BA");

    // A pending edit is ended by the look-up, as Locate ends it.
    m.Airports.Edit();
    m.Airports.FieldByName("DESCRIPTION").SetAsString("Roma");
    m.BeginTableLookups();
    // The look-up posts the pending edit, so it reads the edited "Roma" and leaves the table in
    // Browse state.
    EXPECT_EQ(m.AirportDescription("lirf"), "Roma");
    EXPECT_EQ(m.Airports.State(), TDataSetState::Browse);
    m.EndTableLookups();
    m.Airports.Close();
    m.BeginTableLookups();
    // A closed table inside a batch gives the code back as well.
    EXPECT_EQ(m.AirportDescription("LIRF"), "LIRF");
    m.EndTableLookups();
}

TEST_F(DataModuleTest, AirlineIATA)
{
    TDataModule& m = Create();
    struct Case {
        const char* airline;
        const char* expected;
    } cases[] = {
        {"Speedbird", "BA"},
        {"  speedBIRD \t", "BA"},
        {"\x01"
         "air france\r\n",
         "AF"},
        {"", ""},
        {"   ", ""},
        {"Unknown Air", ""},
        {"Speed", ""},
    };
    // Control characters such as \x01 and CR LF are stripped like blanks. Only a whole name
    // matches, so "Speed" finds nothing.
    for (auto& c : cases) EXPECT_EQ(m.AirlineIATA(c.airline), c.expected) << c.airline;
    m.Airlines.Close();
    // A closed airline table gives an empty code instead of an error.
    EXPECT_EQ(m.AirlineIATA("Speedbird"), "");
}

// A row with an empty airline name exists, yet an empty text returns "" without a search. The row
// found by the earlier Locate therefore stays current.
TEST_F(DataModuleTest, EmptyAirlineTextIsNotSearched)
{
    auto rows = fixtures::SampleAirlines();
    rows.push_back({"ZZ", "", "", "No callsign"});
    fixtures::WriteAirlineTable(Path("icao.cds"), rows);
    TDataModule& m = Create();
    ASSERT_TRUE(m.Airlines.Locate("AIRLINE", "Ryanair"));
    EXPECT_EQ(m.AirlineIATA(""), "");
    EXPECT_EQ(m.Airlines.FieldByName("AIRLINE").AsString(), "Ryanair");  // the current row stays
}

// Matching is a case-sensitive prefix match taken in the index's title order. "B737 P" is a prefix
// of both Paint1 and Paint2 and returns Paint1's file because that title sorts first. "B737"
// equals a title exactly, and that title sorts before the longer ones.
TEST_F(DataModuleTest, AircraftTrafficFileFindsFirstTitleInIndexOrder)
{
    TDataModule& m = Create();
    AddAircraft(m.TitleIndex, "B737 Paint2", "Traffic2.bgl");
    AddAircraft(m.TitleIndex, "B737 Paint1", "Traffic1.bgl");
    AddAircraft(m.TitleIndex, "A320 Alpha", "TrafficA.bgl");
    AddAircraft(m.TitleIndex, "b737 lower", "TrafficL.bgl");
    AddAircraft(m.TitleIndex, "B737", "Traffic0.bgl");
    struct Case {
        const char* title;
        const char* expected;
    } cases[] = {
        {"B737 P", "Traffic1.bgl"},       // prefix: first in title order
        {"B737 Paint2", "Traffic2.bgl"},  // equal
        {"B737", "Traffic0.bgl"},         // equal comes before longer ones
        {"b737 paint1", ""},              // differs only in case
        {"B737 Paint1 extra", ""},        // longer than every title
        {"A3", "TrafficA.bgl"},
        {"b737", "TrafficL.bgl"},
        {"C", ""},
        {"0", ""},
    };
    // A title found nowhere gives an empty file name.
    for (auto& c : cases) EXPECT_EQ(m.AircraftTrafficFile(c.title), c.expected) << c.title;
    m.AircraftIndex.Close();
    EXPECT_THROW(m.AircraftTrafficFile("B737"), EDatabaseError);  // failures reach the caller
}

// base is 240 bytes and " Livery with a " adds 15, so the two long titles first differ at their
// 256th byte ('l' against 'd'), the last byte the index column holds.
TEST_F(DataModuleTest, AircraftTrafficFileFindsTitlesLongerThanTheIndexHolds)
{
    TDataModule& m = Create();
    const std::string base(240, 'T');
    const std::string longTitle = base + " Livery with a long name";   // 264 bytes
    const std::string other = base + " Livery with a different name";  // 269 bytes, differs at byte 256
    AddAircraft(m.TitleIndex, longTitle, "TrafficLong.bgl");
    AddAircraft(m.TitleIndex, other, "TrafficOther.bgl");
    AddAircraft(m.TitleIndex, base, "TrafficShort.bgl");
    struct Case {
        std::string title;
        const char* expected;
    } cases[] = {
        {longTitle, "TrafficLong.bgl"},                // the index holds only its first 256 bytes
        {longTitle + " and more", "TrafficLong.bgl"},  // the same first 256 bytes
        {other, "TrafficOther.bgl"},
        {base + " Livery with a x" + std::string(20, 'x'), ""},
        {base + " Livery with a", "TrafficOther.bgl"},  // a prefix: first in title order
        {base, "TrafficShort.bgl"},
    };
    // substr(240) keeps failure messages to the part after the common T's.
    for (auto& c : cases) EXPECT_EQ(m.AircraftTrafficFile(c.title), c.expected) << c.title.substr(240);
}

// Both board datasets sort on the Time text, so "00:00" comes first and "24:10" last, and both
// "23:59" rows are kept.
TEST_F(DataModuleTest, BoardRowsOrderedByTimeTextAndCut)
{
    TDataModule& m = Create();
    const std::string airline25(25, 'A');
    for (auto* ds : {&m.Departures, &m.Arrivals}) {
        for (auto* t : {"24:10", "23:59", "00:05", "00:00", "23:59"}) {
            ds->Append();
            ds->FieldByName("Airline").SetAsString(airline25);
            ds->FieldByName("Time").SetAsString(t);
            ds->Post();
        }
        std::vector<std::string> times;
        for (ds->First(); !ds->Eof(); ds->Next()) times.push_back(ds->FieldByName("Time").AsString());
        EXPECT_EQ(times, (std::vector<std::string>{"00:00", "00:05", "23:59", "23:59", "24:10"}));
    }
    m.Departures.First();
    m.Arrivals.First();
    // The departures' Airline field cuts the 25-character name to 20, while arrivals keep all 25.
    EXPECT_EQ(m.Departures.FieldByName("Airline").AsString(), std::string(20, 'A'));
    EXPECT_EQ(m.Arrivals.FieldByName("Airline").AsString(), airline25);
}

// ReloadTables writes the edited airline table before reading it, so the edit reaches the file and
// the table no longer counts as changed. The unedited airport table is read again, which picks up
// the one-row file written meanwhile with its ICAO index.
TEST_F(DataModuleTest, ReloadWritesAChangedTableAndRereadsAnUnchangedOne)
{
    TDataModule& m = Create();
    ASSERT_TRUE(m.Airlines.Locate("AIRLINE", "Ryanair"));
    m.Airlines.Edit();
    m.Airlines.FieldByName("LOGO").SetAsString("RYR");
    m.Airlines.Post();
    // Another program replaces the unchanged airport table meanwhile.
    fixtures::WriteAirportTable(Path("airport.cds"), {{"KJFK", "New York Kennedy"}});

    m.ReloadTables();
    EXPECT_EQ(FileValue(Path("icao.cds"), "AIRLINE", "Ryanair", "LOGO"), "RYR");
    ASSERT_TRUE(m.Airlines.Locate("AIRLINE", "ryanair"));
    EXPECT_EQ(m.Airlines.FieldByName("LOGO").AsString(), "RYR");
    EXPECT_FALSE(m.Airlines.ChangedSinceLoad());
    EXPECT_EQ(m.AirportDescription("kjfk"), "New York Kennedy");
    EXPECT_EQ(m.Airports.RecordCount(), 1);
    EXPECT_EQ(m.Airports.IndexFieldNames(), "ICAO_CODE");
}

TEST_F(DataModuleTest, ReloadRestoresIndexAfterEditorSort)
{
    TDataModule& m = Create();
    // Sorting on DESCRIPTION puts "Frankfurt Main" first. The reload must restore ICAO order,
    // which makes EDDF first and LIRF last.
    m.Airports.SetIndexFieldNames("DESCRIPTION");
    m.Airports.First();
    EXPECT_EQ(m.Airports.FieldByName("DESCRIPTION").AsString(), "Frankfurt Main");
    m.ReloadTables();
    m.Airports.First();
    EXPECT_EQ(m.Airports.FieldByName("ICAO_CODE").AsString(), "EDDF");
    m.Airports.Last();
    EXPECT_EQ(m.Airports.FieldByName("ICAO_CODE").AsString(), "LIRF");
}

// CloseDataSets posts the pending airline edit, writes each changed table and closes all five
// datasets.
TEST_F(DataModuleTest, ShutDownCloseWritesChangedTablesOnly)
{
    TDataModule& m = Create();
    m.Airports.Append();
    m.Airports.FieldByName("ICAO_CODE").SetAsString("LOWW");
    m.Airports.FieldByName("DESCRIPTION").SetAsString("Wien");
    m.Airports.Post();
    const std::string icaoBefore = ReadBytes(Path("icao.cds"));
    // A pending, changed edit is posted by the close.
    ASSERT_TRUE(m.Airlines.Locate("AIRLINE", "Lufthansa"));
    m.Airlines.Edit();
    m.Airlines.FieldByName("IATA").SetAsString("LX");
    m.CloseDataSets();
    for (TClientDataSet* ds : {&m.Airlines, &m.Airports, &m.Arrivals, &m.Departures, &m.AircraftIndex})
        EXPECT_FALSE(ds->Active());
    EXPECT_EQ(FileValue(Path("airport.cds"), "ICAO_CODE", "LOWW", "DESCRIPTION"), "Wien");
    EXPECT_EQ(FileValue(Path("icao.cds"), "AIRLINE", "Lufthansa", "IATA"), "LX");
    // Comparing raw bytes shows the airline file was really rewritten.
    EXPECT_NE(ReadBytes(Path("icao.cds")), icaoBefore);

    // Unchanged tables are not written at close.
    TDataModule again(state);
    again.DataModuleCreate();
    const std::string airportBytes = ReadBytes(Path("airport.cds"));
    WriteBytes(Path("airport.cds"), "replaced");
    again.CloseDataSets();
    EXPECT_EQ(ReadBytes(Path("airport.cds")), "replaced");
}

// The airline write fails, yet the airport table is still written and every other dataset closed
// before the error reaches the caller.
TEST_F(DataModuleTest, ShutDownCloseThatCannotWriteOneTableStillClosesAndWritesTheOthers)
{
    TDataModule& m = Create();
    ASSERT_TRUE(m.Airlines.Locate("AIRLINE", "Lufthansa"));
    m.Airlines.Edit();
    m.Airlines.FieldByName("IATA").SetAsString("LX");
    m.Airlines.Post();
    m.Airports.Append();
    m.Airports.FieldByName("ICAO_CODE").SetAsString("LOWW");
    m.Airports.FieldByName("DESCRIPTION").SetAsString("Wien");
    m.Airports.Post();
    m.Airlines.SetFileName(Path("gone/icao.cds"));  // its folder has gone: the write fails

    EXPECT_THROW(m.CloseDataSets(), EFOpenError);
    EXPECT_EQ(FileValue(Path("airport.cds"), "ICAO_CODE", "LOWW", "DESCRIPTION"), "Wien");
    for (TClientDataSet* ds : {&m.Airports, &m.Arrivals, &m.Departures, &m.AircraftIndex})
        EXPECT_FALSE(ds->Active()) << ds->Name();
    // The table that could not be written keeps its data.
    ASSERT_TRUE(m.Airlines.Active());
    EXPECT_TRUE(m.Airlines.ChangedSinceLoad());
    ASSERT_TRUE(m.Airlines.Locate("AIRLINE", "Lufthansa"));
    EXPECT_EQ(m.Airlines.FieldByName("IATA").AsString(), "LX");
}

TEST_F(DataModuleTest, MissingAirlineTable)
{
    QFile::remove(QString::fromStdString(Path("icao.cds")));
    dm = std::make_unique<TDataModule>(state);
    try {
        dm->DataModuleCreate();
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        // The message carries the absolute path of the file that could not be opened.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file " + QDir(dir.path()).absoluteFilePath("icao.cds").toStdString());
    }
    // Creation opens the airline table before the others, so stopping there leaves the airport
    // table and the memory datasets closed.
    EXPECT_FALSE(dm->Airports.Active());
    EXPECT_FALSE(dm->Arrivals.Active());
    EXPECT_FALSE(dm->AircraftIndex.Active());
    // Every showing loads the airport table first, then fails on the airlines.
    EXPECT_THROW(dm->ReloadTables(), EFOpenError);
    EXPECT_TRUE(dm->Airports.Active());
    // The reload opened the airport table before failing, so airport look-ups work while airline
    // look-ups give empty codes.
    EXPECT_EQ(dm->AirportDescription("LIRF"), "Roma Fiumicino");
    EXPECT_EQ(dm->AirlineIATA("Speedbird"), "");
}

TEST_F(DataModuleTest, MissingAirportTableLeavesMemoryDatasetsUncreated)
{
    QFile::remove(QString::fromStdString(Path("airport.cds")));
    dm = std::make_unique<TDataModule>(state);
    EXPECT_THROW(dm->DataModuleCreate(), EFOpenError);
    // Airlines load before airports at creation, so they are open. The memory datasets come after
    // airports and are not.
    EXPECT_TRUE(dm->Airlines.Active());
    EXPECT_FALSE(dm->Departures.Active());
    // The showing's reload stops at the airport table: airlines not reloaded.
    const std::string icao = Path("icao.cds");
    fixtures::WriteAirlineTable(icao, {{"XX", "Speedbird", "", ""}});
    EXPECT_THROW(dm->ReloadTables(), EFOpenError);
    // The reload throws on the airport table before it reaches the airlines, so the rewritten file
    // with its empty IATA is never read and "BA" remains.
    EXPECT_EQ(dm->AirlineIATA("Speedbird"), "BA");
}

// The showing's reload reads a table only when something can differ: a table file that is
// still the one read, under a table nobody changed, is kept; the other is read.
TEST_F(DataModuleTest, ReloadKeepsAnUnchangedTableAndReadsTheChangedOne)
{
    // Both files are dated an hour back, so the airport file rewritten below has a modification
    // time that differs from the one read.
    for (const char* name : {"icao.cds", "airport.cds"}) {
        QFile f(QString::fromStdString(Path(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    TDataModule& m = Create();
    m.Airports.SetIndexFieldNames("DESCRIPTION");  // as the Airport Manager may leave it
    m.Airports.Last();
    // Generation changes on each load, so an equal value after the reload proves the airline table
    // was kept.
    const uint64_t airlines = m.Airlines.Generation();
    fixtures::WriteAirportTable(Path("airport.cds"), {{"KJFK", "New York Kennedy"}, {"EGLL", "London Heathrow"}});

    m.ReloadTables();
    EXPECT_EQ(m.Airlines.Generation(), airlines);  // kept, not read again
    EXPECT_EQ(m.Airlines.RecNo(), 1);              // where a load leaves it
    EXPECT_EQ(m.AirlineIATA("ryanair"), "FR");
    EXPECT_EQ(m.Airports.RecordCount(), 2);  // read
    EXPECT_EQ(m.AirportDescription("kjfk"), "New York Kennedy");
    EXPECT_EQ(m.Airports.IndexFieldNames(), "ICAO_CODE");
    m.Airports.First();
    // The two-row file was read under the ICAO index, so EGLL comes before KJFK.
    EXPECT_EQ(m.Airports.FieldByName("ICAO_CODE").AsString(), "EGLL");

    // Kept, a table still takes its own index again, as the showing's loading does.
    m.Airlines.SetIndexFieldNames("IATA");
    m.Airlines.Last();
    m.ReloadTables();
    EXPECT_EQ(m.Airlines.IndexFieldNames(), "AIRLINE");
    // Last moved the table, yet the kept table is back on its first row after the reload.
    EXPECT_EQ(m.Airlines.RecNo(), 1);
}
