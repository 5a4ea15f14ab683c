// The aircraft index and files that lie about themselves.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

#include "platform/ClientDataSet.h"
#include "simlink/TrafficFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

struct Read {
    int32_t header = -1;
    int32_t result = -1;
    Rows rows;
};

// Reads the header first and reads aircraft only when the header returns 0. Each title goes to the
// callback paired with the name argument, not with any name stored in the bytes.
Read ReadBytes(const std::vector<uint8_t>& bytes, const std::string& name = "Traffic_t.bgl")
{
    // header and result both start at -1. A result of -1 after the call therefore means the
    // aircraft reader never ran, as in the header-cut case with header 5 and result -1.
    Read r;
    TrafficFile file;
    file.OpenMemory(bytes.data(), bytes.size());
    TrafficHeader header;
    r.header = ReadTrafficHeader(file, header);
    if (r.header == 0)
        r.result = ReadTrafficAircraft(
            file, header, name, [&](const std::string& title, const std::string& f) { r.rows.emplace_back(title, f); });
    return r;
}

// Drops the file names so that cases can compare titles alone.
std::vector<std::string> Titles(const Rows& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.first);
    return out;
}

TEST(TrafficAircraft, RecordsInFileOrder)
{
    TrafficFileWriter w;
    // The first and third titles are the same. The expected rows keep both in file order, so the
    // reader does not drop duplicates.
    w.AddAircraft("Boeing 737-800 Paint1").AddAircraft("Airbus A320 Paint2").AddAircraft("Boeing 737-800 Paint1");
    const Read r = ReadBytes(w.Build(), "Traffic_mine.bgl");
    EXPECT_EQ(r.header, 0);
    EXPECT_EQ(r.result, 0);
    // Every row carries "Traffic_mine.bgl", the name handed to ReadBytes, which shows that the
    // reader labels rows with its argument.
    EXPECT_EQ(r.rows, (Rows{{"Boeing 737-800 Paint1", "Traffic_mine.bgl"},
                            {"Airbus A320 Paint2", "Traffic_mine.bgl"},
                            {"Boeing 737-800 Paint1", "Traffic_mine.bgl"}}));
}

// Each entry in records gives a title, a flag and an optional size. The flag is false only where
// the title is stored without its NUL. A size, when given, replaces the record's own size.
struct RecordCase {
    const char* what;
    std::vector<TrafficAircraftRecord> records;
    int32_t result;
    std::vector<std::string> titles;
};

TEST(TrafficAircraft, RecordCases)
{
    // At 300 bytes this title is longer than the 256-wide dataset field used later. Here it must
    // come back whole, so any cutting happens only when the dataset stores it.
    const std::string longTitle(300, 'x');
    // A size of 10 or less, or one that runs past the file, ends the reading with result 5. The
    // rows read before it are kept. An empty title is still a row.
    const RecordCase cases[] = {
        {"title without NUL takes all its bytes", {{"Dash 8 Q400", false, std::nullopt}}, 0, {"Dash 8 Q400"}},
        {"bytes after the NUL are not title", {{std::string("ATR 72\0junk", 11), true, std::nullopt}}, 0, {"ATR 72"}},
        {"a record of size 10 ends the reading",
         {{"First", true, std::nullopt}, {"Second", true, uint16_t(10)}, {"Third", true, std::nullopt}},
         5,
         {"First"}},
        {"a record below 10 ends the reading",
         {{"First", true, std::nullopt}, {"Bad", true, uint16_t(4)}},
         5,
         {"First"}},
        {"a size past the end of the file",
         {{"First", true, std::nullopt}, {"Last", true, uint16_t(60000)}},
         5,
         {"First"}},
        {"an empty title", {{"", true, std::nullopt}}, 0, {""}},
        {"a long title is kept whole", {{longTitle, true, std::nullopt}}, 0, {longTitle}},
    };
    // Each case builds a fresh writer, so no header or record change carries over to the next
    // case.
    for (const auto& c : cases) {
        TrafficFileWriter w;
        w.Aircraft = c.records;
        const Read r = ReadBytes(w.Build());
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(Titles(r.rows), c.titles) << c.what;
    }
}

// Header fields that point where they should not.
TEST(TrafficAircraft, HostileHeaders)
{
    // setUp changes the writer's fields before Build, and patch changes the built bytes
    // afterwards. patch gets the layout so that it can find offsets such as the aircraft block or
    // the first record.
    struct Case {
        const char* what;
        std::function<void(TrafficFileWriter&)> setUp;
        std::function<void(std::vector<uint8_t>&, const TrafficFileLayout&)> patch;
        int32_t header, result;
        int rows;  // -1: not checked
    };
    // The full header is 252 bytes. Cutting to 251 makes the header read return 5, so no aircraft
    // are read. At exactly 252 the header reads as 0 and the aircraft read returns 5 with no rows.
    const Case cases[] = {
        {"count 0 reads the aircraft block only", [](auto& w) { w.AircraftCount = 0; }, nullptr, 0, 0, 0},
        {"count 0 with the block past the end",
         [](auto& w) {
             w.AircraftCount = 0;
             // With a count of 0 the result is still 5 for this unreachable block. The block is
             // read even when the count says there is nothing in it.
             w.AircraftBlockOffset = 0xFFFFFFF0u;
         },
         nullptr, 0, 5, 0},
        {"count near 2^32 stops at the end of the file", [](auto& w) { w.AircraftCount = 0xFFFFFFFFu; }, nullptr, 0, 5,
         3},
        {"aircraft block past the end", [](auto& w) { w.AircraftBlockOffset = 0x7FFFFFFFu; }, nullptr, 0, 5, 0},
        {"first record past the end", nullptr,
         [](auto& b, const auto& lay) { PutTrafficU32(b, lay.AircraftBlock + 4, 0xFFFFFFFFu); }, 0, 5, 0},
        {"first record inside the header", nullptr,
         [](auto& b, const auto& lay) { PutTrafficU32(b, lay.AircraftBlock + 4, 0); }, 0, 5, -1},
        {"aircraft block is the header itself", [](auto& w) { w.AircraftBlockOffset = 0; }, nullptr, 0, 5, -1},
        {"file cut inside the records", nullptr, [](auto& b, const auto& lay) { b.resize(lay.FirstRecord + 25); }, 0, 5,
         1},
        {"file cut inside the header", nullptr, [](auto& b, const auto&) { b.resize(251); }, 5, -1, 0},
        {"header exactly whole, nothing after it", nullptr, [](auto& b, const auto&) { b.resize(252); }, 0, 5, 0},
    };
    // Every case starts from three aircraft and one plan, so a count of 3 means every record was
    // read.
    for (const auto& c : cases) {
        TrafficFileWriter w;
        w.AddAircraft("Alpha 1").AddAircraft("Bravo 2").AddAircraft("Charlie 3");
        w.AddPlan({MakeTrafficLeg(10, 20, 7, "EGLL", 1)});
        if (c.setUp) c.setUp(w);
        TrafficFileLayout lay;
        std::vector<uint8_t> bytes = w.Build(&lay);
        if (c.patch) c.patch(bytes, lay);
        const Read r = ReadBytes(bytes);
        EXPECT_EQ(r.header, c.header) << c.what;
        EXPECT_EQ(r.result, c.result) << c.what;
        if (c.rows >= 0) {
            EXPECT_EQ(r.rows.size(), size_t(c.rows)) << c.what;
        }
        // Only when all three rows are expected are their titles checked in order.
        if (c.rows == 3) {
            EXPECT_EQ(Titles(r.rows), (std::vector<std::string>{"Alpha 1", "Bravo 2", "Charlie 3"}));
        }
    }
}

// A huge file of tiny records with a count near 2^32: time and memory follow
// the file, not the count.
TEST(TrafficAircraft, HugeCountOverTinyRecords)
{
    TrafficFileWriter w;
    // Each record is the one-byte title "a" with no NUL, about the smallest record the writer
    // makes.
    for (int i = 0; i < 50000; ++i) w.Aircraft.push_back({"a", false, std::nullopt});
    // The count claims about four billion records. Result 5 with exactly 50000 rows shows that
    // reading stops at the file's end and not at the count.
    w.AircraftCount = 0xFFFFFFFEu;
    const Read r = ReadBytes(w.Build());
    EXPECT_EQ(r.result, 5);
    EXPECT_EQ(r.rows.size(), 50000u);
}

class TrafficFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Returns the absolute temporary path with a trailing slash, because callers append file names
    // directly.
    std::string folder() const { return QDir(dir.path()).absolutePath().toStdString() + "/"; }
};

TEST_F(TrafficFiles, SearchSurvivesHostilePlans)
{
    struct Case {
        const char* what;
        std::function<void(TrafficFileWriter&)> setUp;
        std::function<void(std::vector<uint8_t>&, const TrafficFileLayout&)> patch;
        // 55 is the flight number of the KLAX leg. 0 means nothing was found.
        uint16_t flightNo;
    };
    // Every case keeps a good plan first in the index; it is found only when
    // the search gets past what follows it.
    const Case cases[] = {
        {"nothing hostile", nullptr, nullptr, 55},
        {"plan count near 2^32", [](auto& w) { w.FlightPlanCount = 0xFFFFFFFFu; }, nullptr, 0},
        {"plan index past the end", [](auto& w) { w.FlightPlanIndexOffset = 0xFFFFFFF0u; }, nullptr, 0},
        {"plan offset past the end", nullptr,
         [](auto& b, const auto& lay) { PutTrafficU32(b, lay.PlanIndex + 8 + 4, 0xFFFFFF00u); }, 0},
        {"plan size below a whole leg is passed over", nullptr,
         [](auto& b, const auto& lay) { PutTrafficU32(b, lay.PlanOffsets[1], 33); }, 55},
        {"plan size below its own header is passed over", nullptr,
         [](auto& b, const auto& lay) { PutTrafficU32(b, lay.PlanOffsets[1], 3); }, 55},
        {"plan size near 2^32", nullptr,
         [](auto& b, const auto& lay) { PutTrafficU32(b, lay.PlanOffsets[1], 0xFFFFFFFFu); }, 0},
        {"plan offset into the header", nullptr,
         [](auto& b, const auto& lay) { PutTrafficU32(b, lay.PlanIndex + 8 + 4, 0); }, 0},
        {"plan offset into the plan index", nullptr,
         [](auto& b, const auto& lay) { PutTrafficU32(b, lay.PlanIndex + 8 + 4, lay.PlanIndex); }, 0},
        {"file cut inside the last plan", nullptr, [](auto& b, const auto& lay) { b.resize(lay.Size - 5); }, 0},
        {"file cut inside the plan index", nullptr, [](auto& b, const auto& lay) { b.resize(lay.PlanIndex + 10); }, 0},
        {"file cut inside the header", nullptr, [](auto& b, const auto&) { b.resize(0xD6); }, 0},
    };
    // The first plan holds the single KLAX leg. The second holds two legs that do not match KLAX,
    // and the PlanOffsets[1] patches rewrite its size. An index entry is 8 bytes, so PlanIndex + 8
    // + 4 is the offset word of the second entry.
    for (const auto& c : cases) {
        TrafficFileWriter w;
        w.AddAircraft("A");
        w.AddPlan({MakeTrafficLeg(4096, 4200, 7, "KLAX", 55)});
        w.AddPlan({MakeTrafficLeg(100, 200, 7, "EGLL", 66), MakeTrafficLeg(300, 400, 7, "LFPG", 67)});
        if (c.setUp) c.setUp(w);
        TrafficFileLayout lay;
        std::vector<uint8_t> bytes = w.Build(&lay);
        if (c.patch) c.patch(bytes, lay);
        // FindTrafficLeg reads from disk, so each case's bytes are written under the same name and
        // replace the last case's file.
        ASSERT_TRUE(WriteTrafficBytes(folder() + "Traffic_h.bgl", bytes));
        const TrafficLegInfo got = FindTrafficLeg(folder(), "Traffic_h.bgl", 0, 0, 1.0f, "KLAX", "KLAX", 3);
        EXPECT_EQ(got.FlightNo, c.flightNo) << c.what;
        // When nothing is found, every field must equal a default TrafficLegInfo, not only
        // FlightNo.
        if (c.flightNo == 0) {
            EXPECT_EQ(got, TrafficLegInfo{}) << c.what;
        }
    }
}

// Many index entries over one long run of legs that never matches: the
// plain search would read legs times entries; the reader stops once it has
// read more than an honest file could need.
TEST_F(TrafficFiles, OverlappingPlansCostLinearTime)
{
    TrafficFileWriter w;
    std::vector<TrafficPlanLeg> legs;
    // The legs never name KLAX, so no entry can end the search early. Reading every leg for every
    // entry would come to 40000 × 40000 = 1.6 billion leg reads.
    for (int i = 0; i < 40000; ++i) legs.push_back(MakeTrafficLeg(i % 8192, i % 8192, 7, "ZZZZ", 1));
    w.AddPlan(legs);
    TrafficFileLayout lay;
    std::vector<uint8_t> bytes = w.Build(&lay);
    // 40000 more index entries, all pointing at the same plan.
    const uint32_t index = uint32_t(bytes.size());
    for (uint32_t k = 0; k < 40000; ++k) PutTrafficU32(bytes, index + 8 * k + 4, lay.PlanOffsets[0]);
    // The count of 40000 and the new index's start are written into the header words after
    // TrafficSkippedBytes.
    PutTrafficU32(bytes, TrafficSkippedBytes + 0x2C, 40000);
    PutTrafficU32(bytes, TrafficSkippedBytes + 0x3C, index);
    ASSERT_TRUE(WriteTrafficBytes(folder() + "Traffic_o.bgl", bytes));
    // An empty result is expected. The test finishing at all is what shows the bounded cost.
    EXPECT_EQ(FindTrafficLeg(folder(), "Traffic_o.bgl", 0, 0, 1.0f, "KLAX", "KLAX", 3), TrafficLegInfo{});
}

// Files are listed when their names start with "traffic" and end in ".bgl" in any letter case.
// "MyTraffic.bgl", ".bak", ".bglx" and a directory named like a file are left out.
TEST_F(TrafficFiles, IndexesEveryTrafficFileWhateverItsCase)
{
    auto write = [&](const std::string& name, const std::string& title) {
        TrafficFileWriter w;
        w.AddAircraft(title + " 1").AddAircraft(title + " 2");
        ASSERT_TRUE(w.Write(folder() + name));
    };
    write("Traffic_b.bgl", "Bravo");
    write("TRAFFIC_A.BGL", "Alpha");
    write("traffic_c.Bgl", "Charlie");
    write("Traffic.bgl", "Plain");
    write("MyTraffic.bgl", "Skipped");
    write("Traffic_d.bgl.bak", "Skipped");
    write("Traffic_e.bglx", "Skipped");
    // 200 bytes is less than the 252-byte header. The file is still listed but adds no rows.
    ASSERT_TRUE(WriteTrafficBytes(folder() + "Traffic_0short.bgl", std::vector<uint8_t>(200, 1)));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Traffic_dir.bgl"));
    {
        // Cut inside its second record: the first row stays.
        TrafficFileWriter w;
        w.AddAircraft("Delta 1").AddAircraft("Delta 2");
        TrafficFileLayout lay;
        auto bytes = w.Build(&lay);
        // The first record is 10 bytes plus "Delta 1" and its NUL, so it is 18 bytes. Adding 5
        // cuts the file five bytes into the second record.
        bytes.resize(lay.FirstRecord + 10 + 8 + 5);
        ASSERT_TRUE(WriteTrafficBytes(folder() + "traffic_d.bgl", bytes));
    }

    // The order ignores letter case. "traffic.bgl" sorts before "traffic_..." because '.' comes
    // before '_', and "0short" sorts before "a" because '0' comes before 'a'.
    EXPECT_EQ(FindTrafficFiles(folder()),
              (std::vector<std::string>{"Traffic.bgl", "Traffic_0short.bgl", "TRAFFIC_A.BGL", "Traffic_b.bgl",
                                        "traffic_c.Bgl", "traffic_d.bgl"}));
    Rows rows;
    // Rows come file by file in that listing order and in record order within each file. The short
    // file and the cut second record add nothing.
    IndexTrafficFiles(folder(), [&](const std::string& t, const std::string& f) { rows.emplace_back(t, f); });
    EXPECT_EQ(rows, (Rows{{"Plain 1", "Traffic.bgl"},
                          {"Plain 2", "Traffic.bgl"},
                          {"Alpha 1", "TRAFFIC_A.BGL"},
                          {"Alpha 2", "TRAFFIC_A.BGL"},
                          {"Bravo 1", "Traffic_b.bgl"},
                          {"Bravo 2", "Traffic_b.bgl"},
                          {"Charlie 1", "traffic_c.Bgl"},
                          {"Charlie 2", "traffic_c.Bgl"},
                          {"Delta 1", "traffic_d.bgl"}}));

    // The straightforward reader sees the same titles.
    for (const auto& name : {"Traffic.bgl", "TRAFFIC_A.BGL", "traffic_d.bgl"}) {
        std::vector<std::string> ref;
        // This reads field by field, so matching titles show that the block-based reader reaches
        // the same records, including on a cut file.
        ReferenceReadTrafficAircraft(folder() + name, ref);
        Rows mine;
        TrafficFile f;
        ASSERT_TRUE(f.Open(folder() + name));
        TrafficHeader h;
        ASSERT_EQ(ReadTrafficHeader(f, h), 0);
        ReadTrafficAircraft(f, h, name, [&](const std::string& t, const std::string& n) { mine.emplace_back(t, n); });
        EXPECT_EQ(Titles(mine), ref) << name;
    }
}

// The Aircraft field is 256 wide, so longer titles are stored cut. Indexing on Aircraft makes
// browsing return rows in title order, not in file order.
void DefineAircraftIndex(TClientDataSet& cds)
{
    cds.AddFieldDef("Aircraft", TFieldType::String, 256);
    cds.AddFieldDef("FileName", TFieldType::String, 256);
    cds.AddFieldDef("RecId", TFieldType::AutoInc);
    cds.SetIndexFieldNames("Aircraft");
}

// Start-up's step into the dataset: rows in title order, a folder whose
// letter case differs on disk, titles cut to the field's width.
TEST_F(TrafficFiles, IndexesIntoTheAircraftDataset)
{
    // The folder is created in one letter case and passed below in another, with backslashes. The
    // index still finds both files.
    ASSERT_TRUE(QDir(dir.path()).mkpath("Scenery/World/scenery"));
    const std::string disk = folder() + "Scenery/World/scenery/";
    TrafficFileWriter one;
    // A 300-character title comes back as 256 'L's, the Aircraft field's width.
    one.AddAircraft("Zeta Jet").AddAircraft("Alpha Jet").AddAircraft(std::string(300, 'L'));
    ASSERT_TRUE(one.Write(disk + "traffic_one.BGL"));
    TrafficFileWriter two;
    two.AddAircraft("Mike Jet");
    // "TrafficTwo.bgl" has no underscore after "Traffic" and is still indexed, like "Traffic.bgl"
    // above.
    ASSERT_TRUE(two.Write(disk + "TrafficTwo.bgl"));

    TClientDataSet cds("cdsDataAC");
    DefineAircraftIndex(cds);
    cds.CreateDataSet();
    IndexTrafficFiles(folder() + "scenery\\world\\SCENERY\\", cds);

    std::vector<std::pair<std::string, std::string>> rows;
    for (cds.First(); !cds.Eof(); cds.Next())
        rows.emplace_back(cds.FieldByName("Aircraft").AsString(), cds.FieldByName("FileName").AsString());
    // Rows are in title order across both files, so "Mike Jet" from the second file lands between
    // titles from the first.
    EXPECT_EQ(rows, (Rows{{"Alpha Jet", "traffic_one.BGL"},
                          {std::string(256, 'L'), "traffic_one.BGL"},
                          {"Mike Jet", "TrafficTwo.bgl"},
                          {"Zeta Jet", "traffic_one.BGL"}}));
    EXPECT_EQ(cds.RecordCount(), 4);
    // After indexing, the dataset is left open and browsing.
    EXPECT_EQ(cds.State(), TDataSetState::Browse);
}

// A dataset that was never created cannot be made active: the error reaches
// start-up, which shows it.
TEST_F(TrafficFiles, IndexIntoADatasetThatCannotOpen)
{
    // CreateDataSet is never called, so indexing throws EDatabaseError instead of returning
    // quietly.
    TClientDataSet cds("cdsDataAC");
    EXPECT_THROW(IndexTrafficFiles(folder(), cds), EDatabaseError);
}

TEST_F(TrafficFiles, MissingFolderIndexesNothing)
{
    Rows rows;
    // A folder that does not exist gives no rows and no exception.
    IndexTrafficFiles(folder() + "no/such/folder/",
                      [&](const std::string& t, const std::string& f) { rows.emplace_back(t, f); });
    EXPECT_TRUE(rows.empty());
}

// Records spread over several of the reader's blocks read the same as a
// file read field by field.
TEST_F(TrafficFiles, LargeFileAcrossBlocks)
{
    TrafficFileWriter w;
    for (int i = 0; i < 6000; ++i)
        w.AddAircraft("Aircraft title number " + std::to_string(i) + std::string(i % 37, '#'));
    ASSERT_TRUE(w.Write(folder() + "Traffic_big.bgl"));
    std::vector<std::string> ref;
    // The reference reader returns 0 on the whole file, so both readers must agree on all 6000
    // titles.
    EXPECT_EQ(ReferenceReadTrafficAircraft(folder() + "Traffic_big.bgl", ref), 0);
    Rows rows;
    IndexTrafficFiles(folder(), [&](const std::string& t, const std::string& f) { rows.emplace_back(t, f); });
    EXPECT_EQ(Titles(rows), ref);
    EXPECT_EQ(rows.size(), 6000u);
}

}  // namespace
