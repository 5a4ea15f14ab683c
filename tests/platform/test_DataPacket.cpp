/*
 * Tests reading and writing table files in a binary packet form and in an XML packet form, both
 * through TClientDataSet and directly through ParseDataPacket, EncodeBinaryPacket and
 * EncodeXmlPacket. Most binary input is made with the PacketBuilder fixture, so that each byte of
 * the header, field descriptors, parameters and rows is set by hand. The cases cover round trips
 * in both forms, files from other writers whose fields and parameters must come back as read, and
 * change logs resolved to the current rows. They also cover damaged or truncated input refused
 * with an error naming the file, and failed saves that keep both the old file and the data.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/ClientDataSet.h"
#include "platform/DataPacket.h"
#include "tests/fixtures/TableFiles.h"
#include "tests/fixtures/TableTestUtil.h"

using fixtures::PacketBuilder;
using Cell = PacketBuilder::Cell;

namespace {

// Reads each visible row as text, field by field, so that whole tables can be compared with one
// expectation.
std::vector<std::vector<std::string>> AllRows(TClientDataSet& ds)
{
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < ds.ViewRowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < ds.FieldCount(); ++c) row.push_back(ds.ValueAt(r, c));
        out.push_back(row);
    }
    return out;
}

// A file as another tool writes it: an integer field, a float and a UTF-16
// field besides the texts, WIDTH as signed 32-bit, a 2-byte prefix, table
// parameters beyond LCID.
std::string ForeignPacket()
{
    // The type words of RANK and LAT are those the later checks expect to read as Integer and as a
    // float. NAME_W carries only a 16-bit WIDTH parameter, and the table parameters beyond LCID
    // must reappear unchanged in the saved file.
    PacketBuilder b;
    b.StringField("ICAO_CODE", 4, /*i32Width=*/true)
        .Field("RANK", 0x00010004, 0, PacketBuilder::Params({}))
        .Field("LAT", 0x00040008, 2, PacketBuilder::Params({}))
        .Field("NAME_W", 0x004A0002, 0,
               PacketBuilder::Params({PacketBuilder::Param("WIDTH", 0x00020002, PacketBuilder::U16(10))}))
        .StringField("DESCRIPTION", 300, false, 2)
        .TableParam("LCID", 0x00010004, PacketBuilder::U32(1040))
        .TableParam("PRIMARY_KEY", 0x00820002, PacketBuilder::U32(1) + PacketBuilder::U16(1))
        .TableParam("CUSTOM", 0x00490001, std::string("\x03xyz", 4));
    // Eight 0x11 bytes serve as the raw value of the float, so the saved file can later be
    // searched for exactly these bytes.
    const std::string lat(8, '\x11');
    b.Row(0, {Cell::Text("LIRF"), Cell::Raw(PacketBuilder::U32(7)), Cell::Raw(lat),
              Cell::Raw(PacketBuilder::U16(4) + std::string("R\0o\0", 4)), Cell::Text2("Roma Fiumicino")});
    // The cast stores -3 as 0xFFFFFFFD; the field must read it back as the signed text "-3". The
    // last cell is a 2-byte length of 2 followed by two NULs.
    b.Row(0, {Cell::Text("EGLL"), Cell::Raw(PacketBuilder::U32(static_cast<uint32_t>(-3))), Cell::Null(), Cell::Null(),
              Cell::Raw(PacketBuilder::U16(2) + std::string("\0\0", 2))});
    return b.Build();
}

}  // namespace

TEST(DataPacket, OwnFilesRoundTripInBothForms)
{
    QTemporaryDir dir;
    // Each name is written and read once, so both forms face the same rows, including the extra
    // row with cp1252 bytes and XML special characters.
    for (const char* name : {"airport.cds", "airport.xml"}) {
        const std::string path = dir.filePath(name).toStdString();
        auto rows = fixtures::SampleAirports();
        rows.push_back({"LOWW", "Wien \xC9\x80 & <\"Schwechat\">"});  // cp1252 letters and XML specials
        fixtures::WriteAirportTable(path, rows);
        TClientDataSet ds;
        ds.LoadFromFile(path);
        ASSERT_EQ(ds.RecordCount(), static_cast<int>(rows.size())) << name;
        EXPECT_EQ(ds.FieldDefs()[0].Size, 4);
        EXPECT_EQ(ds.FieldDefs()[1].Size, 40);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(ds.ValueAt(static_cast<int>(i), 0), rows[i].ICAO_CODE);
            EXPECT_EQ(ds.ValueAt(static_cast<int>(i), 1), rows[i].DESCRIPTION) << name;
        }
    }
    // The XML form is told by content, not by name.
    const std::string bytes = ReadBytes(dir.filePath("airport.xml").toStdString());
    EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
    // The binary file begins with its four magic bytes; this marks the file written under the .cds
    // name as binary.
    EXPECT_EQ(ReadBytes(dir.filePath("airport.cds").toStdString()).substr(0, 4), std::string("\x96\x19\xE0\xBD"));
    // XML bytes are saved under a .cds name; loading them must still give the six rows written
    // into airport.xml, so the form is judged from the bytes.
    WriteBytes(dir.filePath("renamed.cds").toStdString(), bytes);
    TClientDataSet ds;
    ds.LoadFromFile(dir.filePath("renamed.cds").toStdString());
    EXPECT_EQ(ds.RecordCount(), 6);
}

TEST(DataPacket, NewFileHeaderAndDescriptorsFollowTheFormat)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("icao.cds").toStdString();
    fixtures::WriteAirportTable(path, {{"LIRF", ""}});
    const std::string b = ReadBytes(path);
    ASSERT_GE(b.size(), 24u);
    // Bytes 0-11 hold the magic, then two 32-bit words; bytes 22-23, read below, hold the offset
    // of the first row.
    EXPECT_EQ(b.substr(0, 12), std::string("\x96\x19\xE0\xBD\x01\x00\x00\x00\x18\x00\x00\x00", 12));
    EXPECT_EQ(b.substr(12, 2), std::string("\x02\x00", 2));          // fields
    EXPECT_EQ(b.substr(14, 4), std::string("\x01\x00\x00\x00", 4));  // rows
    EXPECT_EQ(b.substr(18, 4), std::string("\x03\x00\x00\x00", 4));  // flags
    const std::string desc =
        std::string("\x09ICAO_CODE\x01\x00\x49\x00\x00\x00\x01\x00\x05WIDTH\x02\x00\x02\x00\x04\x00", 29);
    EXPECT_EQ(b.substr(24, desc.size()), desc);
    EXPECT_NE(b.find(std::string("\x04LCID\x04\x00\x01\x00\x09\x04\x00\x00", 13)), std::string::npos);
    // Row: status 0, DESCRIPTION empty is written null (flag 1 in bits 2-3).
    const size_t firstRow = static_cast<unsigned char>(b[22]) | (static_cast<unsigned char>(b[23]) << 8);
    // Worked bytes: status 0, then a null-flag byte 0x04, which is 0 in bits 0-1 for ICAO_CODE and
    // 1 in bits 2-3 for DESCRIPTION, then length 4 and "LIRF". The null DESCRIPTION takes no
    // bytes.
    EXPECT_EQ(b.substr(firstRow), std::string("\x00\x04\x04LIRF", 7));
}

TEST(DataPacket, ForeignFileKeepsOtherFieldsAndParameters)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("airport.cds").toStdString();
    const std::string original = ForeignPacket();
    WriteBytes(path, original);

    TClientDataSet ds;
    // Binding the dataset to its file before loading lets Close below save the edit back to the
    // same path.
    ds.SetFileName(path);
    ds.LoadFromFile(path);
    ASSERT_EQ(ds.FieldCount(), 5);
    EXPECT_EQ(ds.FieldDefs()[0].Size, 4);    // WIDTH as signed 32-bit
    EXPECT_EQ(ds.FieldDefs()[4].Size, 300);  // 2-byte prefix
    EXPECT_EQ(ds.FieldDefs()[1].DataType, TFieldType::Integer);
    EXPECT_EQ(ds.FieldDefs()[2].DataType, TFieldType::Other);
    EXPECT_EQ(AllRows(ds)[0][0], "LIRF");
    EXPECT_EQ(AllRows(ds)[0][1], "7");
    EXPECT_EQ(AllRows(ds)[1][1], "-3");
    EXPECT_EQ(AllRows(ds)[0][4], "Roma Fiumicino");
    // The second row's DESCRIPTION is two NUL bytes; they are stripped, so it reads as an empty
    // text.
    EXPECT_EQ(AllRows(ds)[1][4], "");  // trailing NULs stripped

    ds.First();
    ds.Edit();
    ds.FieldByName("DESCRIPTION").SetAsString("Roma");
    ds.Post();
    ds.Close();  // changed and bound to its file: writes itself

    const std::string written = ReadBytes(path);
    // Header up to the row count, then descriptors and parameters unchanged.
    const size_t origRows = static_cast<unsigned char>(original[22]) | (static_cast<unsigned char>(original[23]) << 8);
    ASSERT_GT(written.size(), origRows);
    // The first 14 bytes, up to the field count, must be identical.
    EXPECT_EQ(written.substr(0, 14), original.substr(0, 14));
    // Bytes 14-23 (row count, flags, first-row offset) are skipped; everything from byte 24 up to
    // the original's first row must match, so all five descriptors and the PRIMARY_KEY and CUSTOM
    // parameters are written back byte for byte.
    EXPECT_EQ(written.substr(24, origRows - 24), original.substr(24, origRows - 24));
    ds.LoadFromFile(path);
    auto rows = AllRows(ds);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][4], "Roma");
    EXPECT_EQ(rows[0][1], "7");
    // The float reads as its number and goes back as the same eight bytes.
    EXPECT_EQ(rows[0][2], "1.8010757365944223e-226");
    EXPECT_NE(written.find(std::string(8, '\x11')), std::string::npos);
    // The UTF-16 text reads as text and goes back as the same bytes.
    EXPECT_EQ(rows[0][3], "Ro");
    EXPECT_NE(written.find(PacketBuilder::U16(4) + std::string("R\0o\0", 4)), std::string::npos);
    // LAT was null in the second row and stays null, reading as an empty text.
    EXPECT_EQ(rows[1][2], "");
}

TEST(DataPacket, ChangeLogResolvesToCurrentRows)
{
    // 1 original "AAA", 2 its modified version (DESCRIPTION kept), 3 deleted,
    // 4 inserted, 5 original of 6, 6 modified twice via 5.
    PacketBuilder b;
    b.StringField("ICAO_CODE", 4).StringField("DESCRIPTION", 30);
    b.Row(1, {Cell::Text("AAAA"), Cell::Text("Alpha")});
    // An Unchanged cell takes its value from the row this one modifies, so AAAB keeps DESCRIPTION
    // "Alpha" from row 1.
    b.Row(8, {Cell::Text("AAAB"), Cell::Unchanged()});
    b.Row(2, {Cell::Text("DDDD"), Cell::Text("Deleted")});
    b.Row(4, {Cell::Text("NNNN"), Cell::Text("New")});
    b.Row(1, {Cell::Text("CCCC"), Cell::Text("Charlie")});
    b.Row(8, {Cell::Unchanged(), Cell::Text("Charlie 2")});
    b.ChangeLog({2, 1, 8, 3, 0, 2, 4, 0, 4, 6, 5, 8});
    b.TableParam("LCID", 0x00010004, PacketBuilder::U32(1033));
    // Only three rows remain: the modified AAAB, the inserted NNNN and the twice-changed CCCC row;
    // the deleted row and the superseded originals are dropped.
    auto t = ParseDataPacket(b.Build(), "x.cds");
    ASSERT_EQ(t.Rows.size(), 3u);
    EXPECT_EQ(t.Rows[0], (std::vector<std::string>{"AAAB", "Alpha"}));
    EXPECT_EQ(t.Rows[1], (std::vector<std::string>{"NNNN", "New"}));
    EXPECT_EQ(t.Rows[2], (std::vector<std::string>{"CCCC", "Charlie 2"}));
    // Written back without the log: status 0 rows, no CHANGE_LOG.
    const std::string out = EncodeBinaryPacket(t);
    EXPECT_EQ(out.find("CHANGE_LOG"), std::string::npos);
    EXPECT_NE(out.find("LCID"), std::string::npos);
    auto again = ParseDataPacket(out, "y.cds");
    EXPECT_EQ(again.Rows, t.Rows);
}

TEST(DataPacket, XmlWithChangeLogUnusedTypesAndCharacterReferences)
{
    const std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" standalone=\"yes\"?>\n"
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"ICAO_CODE\" fieldtype=\"string\" WIDTH=\"4\"/>"
        "<FIELD attrname=\"DESCRIPTION\" fieldtype=\"string\" WIDTH=\"40\"/>"
        "<FIELD attrname=\"Open_Since\" fieldname=\"Open Since\" fieldtype=\"date\"/>"
        "<FIELD attrname=\"RUNWAYS\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"RWY\" fieldtype=\"string\" "
        "WIDTH=\"3\"/></FIELDS></FIELD>"
        "</FIELDS><PARAMS LCID=\"1033\" CHANGE_LOG=\"1 0 4 3 2 8 4 0 2\" DEFAULT_ORDER=\"1\">"
        "<PARAM Name=\"ORIGIN\" Value=\"tool\" Type=\"string\" Roundtrip=\"True\"/></PARAMS></METADATA>"
        "<ROWDATA><ROW RowState=\"4\" ICAO_CODE=\"LIRF\" DESCRIPTION=\"Roma &#233; &amp; Co\" Open_Since=\"19610115\"/>"
        "<ROW RowState=\"1\" ICAO_CODE=\"EGLL\" DESCRIPTION=\"London\"/>"
        "<ROW RowState=\"8\" DESCRIPTION=\"London Heathrow\"><RUNWAYS><ROWRUNWAYS RWY=\"27L\"/></RUNWAYS></ROW>"
        "<ROW RowState=\"2\" ICAO_CODE=\"XXXX\"/>"
        "</ROWDATA></DATAPACKET>";
    // The leading UTF-8 byte order mark must be accepted. The log keeps only LIRF (inserted) and
    // EGLL with its modified DESCRIPTION; the deleted XXXX row is dropped.
    auto t = ParseDataPacket(xml, "a.xml");
    ASSERT_EQ(t.Defs.size(), 4u);
    // A field's name comes from fieldname when present, not from attrname.
    EXPECT_EQ(t.Defs[2].Name, "Open Since");
    ASSERT_EQ(t.Rows.size(), 2u);
    EXPECT_EQ(t.Rows[0][0], "LIRF");
    // The reference &#233; becomes the single byte 0xE9 and &amp; becomes "&", so values are held
    // as single-byte text.
    EXPECT_EQ(t.Rows[0][1], "Roma \xE9 & Co");
    EXPECT_EQ(t.Rows[0][2], "19610115");
    EXPECT_EQ(t.Rows[1][0], "EGLL");
    EXPECT_EQ(t.Rows[1][1], "London Heathrow");

    // XML out keeps the field types and parameters as read.
    const std::string out = EncodeXmlPacket(t);
    EXPECT_NE(out.find("attrname=\"Open_Since\" fieldname=\"Open Since\" fieldtype=\"date\""), std::string::npos);
    EXPECT_NE(out.find("LCID=\"1033\""), std::string::npos);
    EXPECT_NE(out.find("DEFAULT_ORDER=\"1\""), std::string::npos);
    EXPECT_NE(out.find("<PARAM Name=\"ORIGIN\" Value=\"tool\" Type=\"string\" Roundtrip=\"True\"/>"),
              std::string::npos);
    EXPECT_EQ(out.find("CHANGE_LOG"), std::string::npos);
    // On output the 0xE9 byte goes back out as the reference &#233;, and "&" as &amp;.
    EXPECT_NE(out.find("DESCRIPTION=\"Roma &#233; &amp; Co\""), std::string::npos);
    EXPECT_EQ(ParseDataPacket(out, "b.xml").Rows, t.Rows);
    // To binary: the nested field has no binary form here, so that save is refused,
    // naming it; without it the date travels as a date.
    try {
        // Binary encoding must throw rather than silently drop the RUNWAYS values.
        EncodeBinaryPacket(t);
        ADD_FAILURE() << "a nested field saved in the binary form";
    } catch (const EPacketFormError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Field RUNWAYS (nested) has no binary form here: its values would be lost; keep the table in the "
                  "XML form it was read in");
    }
    std::string flat = xml;
    const std::string nested =
        "<FIELD attrname=\"RUNWAYS\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"RWY\" fieldtype=\"string\" "
        "WIDTH=\"3\"/></FIELDS></FIELD>";
    ASSERT_NE(flat.find(nested), std::string::npos);
    // Erasing the nested FIELD declaration leaves a table the binary form can hold; the RUNWAYS
    // element left inside a ROW must not stop the read.
    flat.erase(flat.find(nested), nested.size());
    const TPacketTable flatTable = ParseDataPacket(flat, "a.xml");
    const TPacketTable bin = ParseDataPacket(EncodeBinaryPacket(flatTable), "c.cds");
    EXPECT_EQ(bin.Rows, flatTable.Rows);
    EXPECT_EQ(bin.Rows[0][2], "19610115");
    // The date field gets the same binary type word that TypedXml's date field is expected to
    // produce, so it is kept as a date and not as text.
    EXPECT_EQ(bin.Meta->Fields[2].Type, 0x00060004u);
}

TEST(DataPacket, XmlWithoutDeclarationInWindowsCodePage)
{
    // Without an XML declaration the bytes 0xFC and 0x80 are not valid UTF-8, yet they are kept
    // byte for byte. An empty <ROW/> gives a row with an empty value.
    const std::string xml =
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"DESCRIPTION\" fieldtype=\"string\" "
        "WIDTH=\"20\"/>"
        "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW DESCRIPTION=\"Z\xFCrich \x80\"/><ROW/></ROWDATA></DATAPACKET>";
    auto t = ParseDataPacket(xml, "a.xml");
    ASSERT_EQ(t.Rows.size(), 2u);
    EXPECT_EQ(t.Rows[0][0], "Z\xFCrich \x80");
    EXPECT_EQ(t.Rows[1][0], "");
}

TEST(DataPacket, MissingFileNamesTheFullPath)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("nothere.cds").toStdString();
    TClientDataSet ds;
    try {
        ds.LoadFromFile(path);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        // The message carries the absolute path, not just the file name.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file " + QDir(dir.path()).absoluteFilePath("nothere.cds").toStdString());
    }
    EXPECT_FALSE(ds.Active());
    // A directory path is refused with the same error type as a missing file.
    EXPECT_THROW(ds.LoadFromFile(dir.path().toStdString()), EFOpenError);  // a folder
}

struct DamageCase {
    const char* what;
    std::string bytes;
};

class DamagedFile : public ::testing::TestWithParam<int> {};

std::vector<DamageCase> DamageCases()
{
    auto good = [] {
        PacketBuilder b;
        b.StringField("ICAO_CODE", 4).StringField("DESCRIPTION", 30);
        b.Row(0, {Cell::Text("LIRF"), Cell::Text("Roma")});
        return b;
    };
    std::vector<DamageCase> cases;
    cases.push_back({"bad magic", good().Magic(0x12345678).Build()});
    cases.push_back({"version 4", good().Major(4).Build()});
    // A row count close to 2^32 must fail on its bounds check instead of reserving memory for it.
    cases.push_back({"row count near 2^32", good().RowCountOverride(0xFFFFFFF0u).Build()});
    // The builder adds one row but the header claims two, so the reader runs out of bytes.
    cases.push_back({"row count one too many", good().RowCountOverride(2).Build()});
    cases.push_back({"first row past the end", good().FirstRowOverride(0xFFF0).Build()});
    // An offset of 10 lies inside the 24-byte header, where no row can start.
    cases.push_back({"first row inside header", good().FirstRowOverride(10).Build()});
    {
        PacketBuilder b;
        b.Field("X", 0x00490003, 0, PacketBuilder::Params({}));  // a prefix width it cannot step over
        cases.push_back({"odd prefix width", b.Build()});
    }
    {
        PacketBuilder b;
        b.Field("X", 0x000C0000, 0, PacketBuilder::Params({}));  // fixed type of size 0
        cases.push_back({"zero-size type", b.Build()});
    }
    {
        PacketBuilder b;
        b.StringField("A", 4).Row(0, {Cell::Raw(std::string("\xFF", 1) + "ab")});
        cases.push_back({"value length past the end", b.Build()});
    }
    {
        PacketBuilder b;
        b.Field("A", 0x00490001, 0,
                PacketBuilder::Params({PacketBuilder::Param("P", 0x00820004, PacketBuilder::U32(0xFFFFFFFFu))}));
        cases.push_back({"array count past the end", b.Build()});
    }
    {
        std::string full = good().Build();
        cases.push_back({"truncated", full.substr(0, full.size() - 3)});
        // Twenty bytes stop before the first-row offset at bytes 22-23.
        cases.push_back({"header only", full.substr(0, 20)});
    }
    cases.push_back({"empty", ""});
    cases.push_back(
        {"broken xml",
         "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"string\"/>"});
    cases.push_back({"xml without fields", "<DATAPACKET><ROWDATA/></DATAPACKET>"});
    return cases;
}

TEST_P(DamagedFile, FailsNamingTheFileAndLeavesItUntouched)
{
    // The list is rebuilt for each test; the index is valid because DamageCases builds the same
    // cases in the same order every time.
    const DamageCase c = DamageCases()[GetParam()];
    QTemporaryDir dir;
    const std::string path = dir.filePath("icao.cds").toStdString();
    WriteBytes(path, c.bytes);
    TClientDataSet ds;
    // The dataset is first opened and bound to the same path, so a failed load that saved on close
    // would overwrite the damaged bytes; the last check catches that.
    fixtures::DefineAirportFields(ds);
    ds.CreateDataSet();
    ds.SetFileName(path);
    try {
        ds.LoadFromFile(path);
        FAIL() << c.what << ": no error";
    } catch (const EDataPacketError& e) {
        EXPECT_NE(std::string(e.what()).find(QDir(dir.path()).absoluteFilePath("icao.cds").toStdString()),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(ds.Active()) << c.what;
    EXPECT_EQ(ReadBytes(path), c.bytes) << c.what;
}

// The range is taken from the list size when the suite is registered, so new cases are picked up
// automatically.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, ::testing::Range(0, static_cast<int>(DamageCases().size())));

TEST(DataPacket, EveryTruncationFailsCleanly)
{
    const std::string full = ForeignPacket();
    // Every prefix length from 0 to one byte short is tried, so cuts inside the header,
    // descriptors, parameters and each row must all raise EDataPacketError and nothing else.
    for (size_t n = 0; n < full.size(); ++n)
        EXPECT_THROW(ParseDataPacket(std::string_view(full).substr(0, n), "t.cds"), EDataPacketError) << n;
    EXPECT_NO_THROW(ParseDataPacket(full, "t.cds"));
}

TEST(DataPacket, FailedSaveKeepsTheOldFileAndTheData)
{
    QTemporaryDir dir;
    // The path runs through directories that do not exist, so creating the file fails.
    const std::string missingDir = dir.filePath("no/such/dir/icao.cds").toStdString();
    TClientDataSet ds;
    fixtures::DefineAirportFields(ds);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("ICAO_CODE").SetAsString("LIRF");
    ds.Post();
    ds.SetFileName(missingDir);
    // Close saves because the data changed and a file is bound; the save fails, the error
    // propagates, and the dataset stays open.
    EXPECT_THROW(ds.Close(), EFOpenError);
    EXPECT_TRUE(ds.Active());  // nothing lost: still open with its row
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_TRUE(ds.ChangedSinceLoad());
    // No temporary file left behind next to a good file after a save.
    const std::string good = dir.filePath("airport.cds").toStdString();
    ds.SaveToFile(good);
    // Only files are listed, so the check shows that neither save left a temporary file beside
    // airport.cds.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"airport.cds"});
}

TEST(DataPacket, XmlOutputOfAnyBinaryTableReadsBack)
{
    // Names that are no XML names or clash once made so, a control character
    // that XML cannot hold, an empty parameter name.
    PacketBuilder b;
    // "A B" and "A_B" clash once made into XML names, "RowState" clashes with the row state
    // attribute, and "1st" cannot begin an XML name.
    b.StringField("A B", 10).StringField("A_B", 10).StringField("RowState", 10).StringField("1st", 10);
    b.TableParam("", 0x00010004, PacketBuilder::U32(1));
    b.Row(0, {Cell::Text("x"), Cell::Text(std::string("y\x01z", 3)), Cell::Text("s"), Cell::Text("n")});
    auto t = ParseDataPacket(b.Build(), "a.cds");
    auto back = ParseDataPacket(EncodeXmlPacket(t), "a.xml");
    ASSERT_EQ(back.Defs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(back.Defs[i].Name, t.Defs[i].Name);
    // Control character 0x01 cannot be held in XML and is dropped, so "y\x01z" comes back as "yz".
    EXPECT_EQ(back.Rows, (std::vector<std::vector<std::string>>{{"x", "yz", "s", "n"}}));
}

TEST(DataPacket, SmallFileDemandingHugeMemoryIsRefused)
{
    // Every empty row stands for a value of every field: a file of some 200 KB
    // would take gigabytes once read. Such a table is refused, in both forms.
    std::string xml = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    // 2000 fields times 20000 empty rows make 40 million values.
    for (int f = 0; f < 2000; ++f)
        xml += "<FIELD attrname=\"F" + std::to_string(f) + "\" fieldtype=\"string\" WIDTH=\"9\"/>";
    xml += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    for (int r = 0; r < 20000; ++r) xml += "<ROW/>";
    xml += "</ROWDATA></DATAPACKET>";
    try {
        ParseDataPacket(xml, "big.xml");
        ADD_FAILURE() << "read";
    } catch (const EDataPacketError& e) {
        EXPECT_NE(std::string(e.what()).find("big.xml"), std::string::npos) << e.what();
    }

    PacketBuilder b;
    // 4000 fields times 5000 null rows make 20 million values.
    for (int f = 0; f < 4000; ++f) b.StringField("F" + std::to_string(f), 9);
    const std::vector<Cell> nulls(4000, Cell::Null());
    for (int r = 0; r < 5000; ++r) b.Row(0, nulls);
    b.WithoutRowOffset();  // the field list is longer than a 16-bit offset reaches
    EXPECT_THROW(ParseDataPacket(b.Build(), "big.cds"), EDataPacketError);

    // A large table of ordinary shape still reads.
    PacketBuilder ok;
    ok.StringField("ICAO_CODE", 4).StringField("DESCRIPTION", 30);
    // 100000 rows of two fields, 200000 values, must still read; only the extreme shapes above are
    // refused.
    for (int r = 0; r < 100000; ++r) ok.Row(0, {Cell::Text("LIRF"), Cell::Null()});
    EXPECT_EQ(ParseDataPacket(ok.Build(), "ok.cds").Rows.size(), 100000u);
}
