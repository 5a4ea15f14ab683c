// The look-ups by whole value (hashed) right after every kind of change to the tables, and
// against a plain walk of the rows.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <random>

#include "engine/DataModule.h"
#include "core/MainState.h"
#include "tests/fixtures/TableFiles.h"

namespace {

// Fixture for the look-up tests: each test gets a fresh temporary folder holding sample airline
// and airport table files, and a data module built over that folder.
class TableLookups : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // against a folder that does not exist.
        ASSERT_TRUE(dir.isValid());
        // The trailing slash is needed because Path joins names straight onto AppPath, e.g.
        // "<tmp>/" + "airport.cds".
        state.AppPath = dir.path().toStdString() + "/";
        // Both files are written before the module is made, so the "as loaded" steps can expect
        // the sample rows, such as "lirf" giving "Roma Fiumicino".
        fixtures::WriteAirlineTable(Path("icao.cds"), fixtures::SampleAirlines());
        fixtures::WriteAirportTable(Path("airport.cds"), fixtures::SampleAirports());
        dm = std::make_unique<TDataModule>(state);
        dm->DataModuleCreate();
    }
    std::string Path(const std::string& name) const { return state.AppPath + name; }

    // Members are destroyed in reverse order, so dm goes first and the temporary folder is removed
    // last, after the module no longer uses it.
    QTemporaryDir dir;
    MainState state;
    std::unique_ptr<TDataModule> dm;
};

// Only sets the listed fields on the current row as text; each caller first opens the row with
// Append, Insert or Edit and then posts or cancels it.
void SetRow(TClientDataSet& ds, const std::vector<std::pair<const char*, const char*>>& values)
{
    for (const auto& [field, value] : values) ds.FieldByName(field).SetAsString(value);
}

// Each step changes the airport table as the editor or a reload does; the look-ups right
// after it must see the change. Each step's look-ups run twice: the second time from what
// the first built.
TEST_F(TableLookups, AirportLookupsFollowEveryChange)
{
    // The steps change this table directly, the same object the data module's look-ups read.
    TClientDataSet& t = dm->Airports;
    struct Step {
        const char* what;
        std::function<void()> change;
        // An unknown code is expected to come back as itself, e.g. "KJFK" gives "KJFK" before that
        // code is added.
        std::vector<std::pair<const char*, const char*>> expected;  // code -> description
    };
    // The steps run in order and each starts from the table the previous step left. For example,
    // the "New York" row renamed to KLAX is the one the delete step removes later.
    const std::vector<Step> steps = {
        {"as loaded", [] {}, {{"lirf", "Roma Fiumicino"}, {"KJFK", "KJFK"}}},
        {"editor appends a row",
         [&] {
             t.Append();
             SetRow(t, {{"ICAO_CODE", "KJFK"}, {"DESCRIPTION", "New York"}});
             t.Post();
         },
         {{"kjfk", "New York"}, {"KJFK", "New York"}}},
        {"editor inserts rows of the same code, the first in index order still wins",
         [&] {
             // Two more rows with the same code in other letter cases are added, yet "kjfk" and
             // "Kjfk" are still expected to give "New York".
             t.Insert();
             SetRow(t, {{"ICAO_CODE", "kjfk"}, {"DESCRIPTION", "Lower"}});
             t.Post();
             t.Insert();
             SetRow(t, {{"ICAO_CODE", "KJFK"}, {"DESCRIPTION", "Second"}});
             t.Post();
         },
         {{"kjfk", "New York"}, {"Kjfk", "New York"}}},
        {"editor changes a row's code",
         [&] {
             // ASSERT_TRUE inside the lambda only returns from the lambda, so a failed locate is
             // reported and the step's look-ups still run.
             ASSERT_TRUE(t.Locate("DESCRIPTION", "New York", 0));
             t.Edit();
             // Once the code is renamed, "kjfk" is expected to fall to "Second", one of the rows
             // inserted in the step before, and "klax" to give the renamed row.
             SetRow(t, {{"ICAO_CODE", "KLAX"}});
             t.Post();
         },
         {{"kjfk", "Second"}, {"klax", "New York"}}},
        {"editor changes a description",
         [&] {
             ASSERT_TRUE(t.Locate("ICAO_CODE", "LIRF", 0));
             t.Edit();
             SetRow(t, {{"DESCRIPTION", "Fiumicino"}});
             t.Post();
         },
         {{"LIRF", "Fiumicino"}}},
        {"editor deletes rows",
         [&] {
             // After both deletes, "kjfk" is expected to give "Lower", and KLAX falls back to its
             // own code.
             ASSERT_TRUE(t.Locate("ICAO_CODE", "KLAX", 0));
             t.Delete();
             ASSERT_TRUE(t.Locate("DESCRIPTION", "Second", 0));
             t.Delete();
         },
         {{"KLAX", "KLAX"}, {"kjfk", "Lower"}}},
        {"editor abandons a new row",
         [&] {
             // The appended row is never posted, so "ZZZZ" must stay unknown.
             t.Append();
             SetRow(t, {{"ICAO_CODE", "ZZZZ"}, {"DESCRIPTION", "Nowhere"}});
             t.Cancel();
         },
         {{"ZZZZ", "ZZZZ"}, {"LIRF", "Fiumicino"}}},
        {"editor abandons a change",
         [&] {
             // The code change is cancelled, so "egll" must keep its description and "XXXX" must
             // not be found.
             ASSERT_TRUE(t.Locate("ICAO_CODE", "EGLL", 0));
             t.Edit();
             SetRow(t, {{"ICAO_CODE", "XXXX"}});
             t.Cancel();
         },
         {{"egll", "London Heathrow"}, {"XXXX", "XXXX"}}},
        {"a change still pending is ended by the search, as a search always did",
         [&] {
             // The edit is left open on purpose. The expected "Frankfurt" shows that the first
             // look-up takes the pending value.
             ASSERT_TRUE(t.Locate("ICAO_CODE", "EDDF", 0));
             t.Edit();
             SetRow(t, {{"DESCRIPTION", "Frankfurt"}});
         },
         {{"eddf", "Frankfurt"}}},
        {"the editor sorts by description",
         [&] { t.SetIndexFieldNames("DESCRIPTION"); },
         {{"kjfk", "Lower"}, {"eddf", "Frankfurt"}}},
        {"the main window's showing reloads the tables (the edits were written first)",
         [&] { dm->ReloadTables(); },
         {{"eddf", "Frankfurt"}, {"KJFK", "Lower"}}},
        {"another program replaces the file, then the tables are reloaded",
         [&] {
             // The replacement file drops KJFK, so after the reload "KJFK" is expected to come
             // back as its own code.
             fixtures::WriteAirportTable(Path("airport.cds"), {{"EDDF", "Frankfurt Main"}, {"KBOS", "Boston"}});
             dm->ReloadTables();
         },
         {{"eddf", "Frankfurt Main"}, {"kbos", "Boston"}, {"KJFK", "KJFK"}}},
        {"the table is emptied", [&] { t.EmptyDataSet(); }, {{"EDDF", "EDDF"}}},
        {"the table is closed", [&] { t.Close(); }, {{"kbos", "kbos"}}},
    };
    for (const Step& s : steps) {
        s.change();
        for (int round = 0; round < 2; ++round)
            for (const auto& [code, description] : s.expected)
                EXPECT_EQ(dm->AirportDescription(code), description) << s.what << ": " << code;
        // As a scan asks, between the beginning and end of a run of look-ups.
        for (int round = 0; round < 2; ++round) {
            // The batch is opened and closed twice per step, so the second run starts from
            // whatever the first run built.
            dm->BeginTableLookups();
            for (const auto& [code, description] : s.expected)
                EXPECT_EQ(dm->AirportDescription(code), description) << s.what << ", in a run: " << code;
            dm->EndTableLookups();
        }
    }
}

TEST_F(TableLookups, AirlineLookupsFollowEveryChange)
{
    // Unlike the airport look-up, an airline that is not found gives an empty text. Keys are
    // expected to match regardless of case and of surrounding blanks or line ends, e.g. "
    // speedbird " and "TARVELO\r\n".
    TClientDataSet& t = dm->Airlines;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::pair<const char*, const char*>> expected;  // airline -> IATA
    };
    const std::vector<Step> steps = {
        {"as loaded", [] {}, {{" speedbird ", "BA"}, {"Tarvelo", ""}}},
        {"editor appends an airline",
         [&] {
             t.Append();
             SetRow(t, {{"IATA", "TV"}, {"AIRLINE", "Tarvelo"}});
             t.Post();
         },
         {{"TARVELO\r\n", "TV"}}},
        {"editor changes a code",
         [&] {
             ASSERT_TRUE(t.Locate("AIRLINE", "speedbird"));
             t.Edit();
             SetRow(t, {{"IATA", "BAW"}});
             t.Post();
         },
         {{"Speedbird", "BAW"}}},
        {"editor renames an airline",
         [&] {
             // After the rename, the old name must find nothing and the new name must be found
             // case-insensitively.
             ASSERT_TRUE(t.Locate("AIRLINE", "Tarvelo"));
             t.Edit();
             SetRow(t, {{"AIRLINE", "Tarvelo Air"}});
             t.Post();
         },
         {{"Tarvelo", ""}, {"tarvelo air", "TV"}}},
        {"editor deletes an airline",
         [&] {
             // Deleting Ryanair must empty its answer and leave other airlines such as Lufthansa
             // unaffected.
             ASSERT_TRUE(t.Locate("AIRLINE", "Ryanair"));
             t.Delete();
         },
         {{"Ryanair", ""}, {"Lufthansa", "LH"}}},
        {"editor abandons a new airline",
         [&] {
             // The inserted row is cancelled, so Ryanair stays absent.
             t.Insert();
             SetRow(t, {{"IATA", "RY"}, {"AIRLINE", "Ryanair"}});
             t.Cancel();
         },
         {{"Ryanair", ""}}},
        {"the tables are reloaded from a file another program wrote",
         [&] {
             // The new file has no Speedbird, so after the reload that name must give an empty
             // text.
             t.Close();  // writes the edits; the file is then replaced
             fixtures::WriteAirlineTable(Path("icao.cds"), {{"FR", "Ryanair", "", ""}, {"U2", "Easy", "", ""}});
             dm->ReloadTables();
         },
         {{"ryanair", "FR"}, {"easy", "U2"}, {"Speedbird", ""}}},
    };
    for (const Step& s : steps) {
        s.change();
        for (int round = 0; round < 2; ++round)
            for (const auto& [airline, iata] : s.expected)
                EXPECT_EQ(dm->AirlineIATA(airline), iata) << s.what << ": " << airline;
        // Same double batch run as in the airport test.
        for (int round = 0; round < 2; ++round) {
            dm->BeginTableLookups();
            for (const auto& [airline, iata] : s.expected)
                EXPECT_EQ(dm->AirlineIATA(airline), iata) << s.what << ", in a run: " << airline;
            dm->EndTableLookups();
        }
    }
}

// The first row, in index order, that a plain walk finds.
int WalkFirst(TClientDataSet& ds, int field, const std::string& value, bool caseInsensitive)
{
    // Reference search for the random test. It walks the rows by position through ValueAt and
    // returns the zero-based position of the first match in the current order, or -1 when nothing
    // matches.
    for (int r = 0; r < ds.RecordCount(); ++r) {
        const std::string v = ds.ValueAt(r, field);
        if (caseInsensitive ? TClientDataSet::SameText(v, value) : v == value) return r;
    }
    return -1;
}

// Random edits of a table with many equal values in different case (Windows-1252 letters
// too): after each, every search finds the row a plain walk finds, or none when it finds none.
TEST(TableLookupsDiff, HashedSearchMatchesWalkAfterRandomEdits)
{
    // A small in-memory table: CODE is 6 wide, NAME is 10 wide, and the rows start sorted by CODE.
    TClientDataSet ds("t");
    ds.AddFieldDef("CODE", TFieldType::String, 6);
    ds.AddFieldDef("NAME", TFieldType::String, 10);
    ds.AddFieldDef("RecId", TFieldType::AutoInc);
    ds.SetIndexFieldNames("CODE");
    ds.CreateDataSet();
    // A fixed seed, so every run replays the same 400 edits and a failure can be reproduced.
    std::mt19937 rng(99);
    // Gives a value from 0 to n-1. With n of 0 the modulo would divide by zero, which is why the
    // edit and delete cases first check RecordCount() > 0.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // Chosen so that searches meet codes equal except for letter case, a pair of non-ASCII byte
    // strings, an empty code, and "abcd", which starts with "abc".
    const std::vector<std::string> codes = {"abc", "ABC", "Abc", "\xe9t\xe9", "\xc9T\xc9", "x", "X", "", "abcd"};
    auto code = [&] { return codes[size_t(pick(int(codes.size())))]; };
    int checks = 0, hits = 0;
    for (int op = 0; op < 400; ++op) {
        // Each operation is one of seven equally likely outcomes: 0 and 1 append, 2 edits, 3
        // deletes, 4 inserts and cancels, 5 changes the index, and 6 does nothing.
        switch (pick(7)) {
        case 0:
        case 1:
            ds.Append();
            ds.FieldByName("CODE").SetAsString(code());
            ds.FieldByName("NAME").SetAsString(std::to_string(op));
            ds.Post();
            break;
        case 2:
            if (ds.RecordCount() > 0) {
                // SetRecNo counts from 1, hence the 1 +.
                ds.SetRecNo(1 + pick(ds.RecordCount()));
                ds.Edit();
                // NAME is also overwritten with a code value, so searches on field 1 can find rows
                // and not only miss them.
                ds.FieldByName(pick(2) ? "CODE" : "NAME").SetAsString(code());
                // Three times in four the edit is posted; when pick(4) is 0 it is cancelled.
                pick(4) ? ds.Post() : ds.Cancel();
            }
            break;
        case 3:
            if (ds.RecordCount() > 0) {
                ds.SetRecNo(1 + pick(ds.RecordCount()));
                ds.Delete();
            }
            break;
        case 4:
            ds.Insert();
            ds.FieldByName("CODE").SetAsString(code());
            ds.Cancel();
            break;
        // Changing the index reorders the rows, which changes which row counts as the first.
        // WalkFirst follows the same order through ValueAt.
        case 5: ds.SetIndexFieldNames(pick(2) ? "NAME" : "CODE"); break;
        default: break;
        }
        // Nine codes × two case modes × two fields gives 36 checks after each operation, 14,400 in
        // total.
        for (const std::string& c : codes)
            for (bool ci : {true, false})
                for (int field : {0, 1}) {
                    const int expected = WalkFirst(ds, field, c, ci);
                    const bool found = ds.Locate(field ? "NAME" : "CODE", c,
                                                 ci ? TLocateOptions(loCaseInsensitive) : TLocateOptions(0));
                    ASSERT_EQ(found, expected >= 0) << op << " " << c;
                    if (found) {
                        // RecNo counts from 1 and WalkFirst from 0.
                        ASSERT_EQ(ds.RecNo() - 1, expected) << op << " " << c;
                        ++hits;
                    }
                    ++checks;
                }
    }
    // More than a quarter found means more than 3,600 of the 14,400 checks.
    EXPECT_GT(hits, checks / 4);  // the comparison covered rows found, not only misses
}

// The compact aircraft index is searched in title order; equal titles in the order indexed.
TEST_F(TableLookups, AircraftTrafficFileSearchesTheCompactIndex)
{
    TAircraftIndex& index = dm->TitleIndex;
    // AddFile returns the number that Add then uses to tie each title to its file.
    const uint32_t a = index.AddFile("TrafficA.bgl"), b = index.AddFile("TrafficB.bgl");
    index.Add("B737 Paint2", a);
    index.Add("A320 Alpha", b);
    index.Add("B737 Paint1", b);
    index.Add(std::string(300, 'Z'), a);  // cut to 256 as the dataset's field cuts it
    // These files are registered after titles were already added, yet their titles still have to
    // sort among the others.
    const uint32_t d = index.AddFile("TrafficD.bgl"), e = index.AddFile("TrafficE.bgl");
    index.Add("B737 Paint0", d);
    index.Add("B737 Paint1", e);
    // Called after all adds and before any search.
    index.Finish();
    TClientDataSet& ac = dm->AircraftIndex;
    struct Case {
        std::string title, file;
    } cases[] = {
        {"B737", "TrafficD.bgl"},         // the file indexed last comes first in title order
        {"B737 Paint1", "TrafficB.bgl"},  // equal titles: the one indexed first
        {"B737 Paint2", "TrafficA.bgl"},
        {"A3", "TrafficB.bgl"},
        {"b737", ""},
        {"C", ""},
        {std::string(400, 'Z'), "TrafficA.bgl"},
    };
    // The cases show a title prefix finding the first matching title ("A3" finds "A320 Alpha"),
    // letter case counting ("b737" finds nothing), and an over-long key cut like the stored title.
    for (const Case& c : cases) EXPECT_EQ(dm->AircraftTrafficFile(c.title), c.file) << c.title;
    // With the aircraft dataset closed the look-up must throw, which shows that it reads through
    // that dataset.
    ac.Close();
    EXPECT_THROW(dm->AircraftTrafficFile("B737"), EDatabaseError);
}

}  // namespace

// Between BeginTableLookups and EndTableLookups the look-ups read the tables in place; their
// answers must be those of the look-ups outside, which locate each key.
TEST_F(TableLookups, LookupsInABatchAnswerAsLookupsOutside)
{
    const std::string wide(30, 'W');  // the airline field's full width in the table file
    TClientDataSet& airlines = dm->Airlines;
    // The rows cover a name filling the whole field, a non-ASCII name, a double blank inside a
    // name, and an empty name.
    for (const auto& [iata, airline] : std::vector<std::pair<std::string, std::string>>{
             {"W4", wide}, {"EE", "\xc9toile Air"}, {"SP", "Sky  Pacific"}, {"EM", ""}}) {
        airlines.Append();
        SetRow(airlines, {{"IATA", iata.c_str()}, {"AIRLINE", airline.c_str()}});
        airlines.Post();
    }
    TClientDataSet& airports = dm->Airports;
    airports.Append();
    SetRow(airports, {{"ICAO_CODE",
                       "\xe9"
                       "abc"},
                      {"DESCRIPTION", "A name of forty characters, all of them!"}});
    airports.Post();

    // The variants cover letter case, blanks, tabs, line ends, control bytes, longer and shorter
    // names, text past the field width, and an embedded NUL byte.
    const std::vector<std::string> airlineKeys = {"Speedbird",
                                                  "SPEEDBIRD",
                                                  " speedbird",
                                                  "speedbird\t\r\n",
                                                  "\x01speedbird\x1f",
                                                  "Speedbird Air",
                                                  "Speed",
                                                  wide,
                                                  " " + wide + " ",
                                                  wide + "W",
                                                  "\xe9TOILE AIR",
                                                  "\xc9toile air ",
                                                  "sky  pacific",
                                                  "Sky Pacific",
                                                  "",
                                                  "   ",
                                                  "\t",
                                                  "Nobody",
                                                  std::string("Speed\0bird", 10)};
    const std::vector<std::string> airportKeys = {"EDDF",
                                                  "eddf",
                                                  "EdDf",
                                                  "EDD",
                                                  "EDDFX",
                                                  " EDDF",
                                                  "EDDF ",
                                                  "",
                                                  "\xc9"
                                                  "ABC",
                                                  "\xe9"
                                                  "abc",
                                                  "ZZZZ",
                                                  std::string("ED\0F", 4)};
    // The airline answers are stored first, then the airport answers, so the airport keys begin at
    // index airlineKeys.size().
    std::vector<std::string> outside;
    for (const std::string& k : airlineKeys) outside.push_back(dm->AirlineIATA(k));
    for (const std::string& k : airportKeys) outside.push_back(dm->AirportDescription(k));
    EXPECT_EQ(outside[0], "BA");
    EXPECT_EQ(outside[7], "W4");
    EXPECT_EQ(outside[10], "EE");
    EXPECT_EQ(outside[14], "");    // an empty text is not searched
    EXPECT_EQ(outside[15], "EM");  // blanks alone: the airline without a name
    // The ninth airport key is expected to find the airport row added above.
    EXPECT_EQ(outside[airlineKeys.size() + 8], "A name of forty characters, all of them!");

    for (int round = 0; round < 2; ++round) {
        dm->BeginTableLookups();
        size_t i = 0;
        for (const std::string& k : airlineKeys) EXPECT_EQ(dm->AirlineIATA(k), outside[i++]) << round << " " << k;
        for (const std::string& k : airportKeys)
            EXPECT_EQ(dm->AirportDescription(k), outside[i++]) << round << " " << k;
        dm->EndTableLookups();
    }
}

// Keys equal but for case: a run of look-ups answers with the row a locate finds first,
// wherever the rows were added.
TEST_F(TableLookups, LookupsInABatchTakeTheFirstOfKeysEqualButForCase)
{
    TClientDataSet& airports = dm->Airports;
    // Three codes equal but for case, added in one order, plus a second EDDF row added after the
    // sample one.
    for (const auto& [code, name] : std::vector<std::pair<const char*, const char*>>{
             {"kxyz", "lower, added first"}, {"KXYZ", "upper"}, {"Kxyz", "mixed"}, {"EDDF", "second Frankfurt"}}) {
        airports.Append();
        SetRow(airports, {{"ICAO_CODE", code}, {"DESCRIPTION", name}});
        airports.Post();
    }
    const std::vector<std::string> keys = {"KXYZ", "kxyz", "KxYz", "EDDF", "eddf"};
    std::vector<std::string> outside;
    for (const std::string& k : keys) outside.push_back(dm->AirportDescription(k));
    // The three checks require an answer at all, the same answer for both spellings of KXYZ, and
    // the same answer for EDDF and eddf.
    EXPECT_NE(outside[0], "");
    EXPECT_EQ(outside[0], outside[1]);
    EXPECT_EQ(outside[3], outside[4]);
    dm->BeginTableLookups();
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(dm->AirportDescription(keys[i]), outside[i]) << keys[i];
    dm->EndTableLookups();
}
