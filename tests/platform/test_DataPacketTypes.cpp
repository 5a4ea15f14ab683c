// Values of every field type survive the trip between the binary and the XML form,
// in both directions, and "AUTOINCVALUE" follows the rows added.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <limits>
#include <tuple>

#include "platform/ClientDataSet.h"
#include "platform/DataPacket.h"
#include "tests/fixtures/TableFiles.h"
#include "tests/fixtures/TableTestUtil.h"

using fixtures::PacketBuilder;
using Cell = PacketBuilder::Cell;

namespace {

std::string U64(uint64_t v) { return PacketBuilder::U32(static_cast<uint32_t>(v)) + PacketBuilder::U32(v >> 32); }
std::string F64(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return U64(bits);
}
std::string F32(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return PacketBuilder::U32(bits);
}
std::string NoParams() { return PacketBuilder::Params({}); }
// A UTF-16 value with its 2-byte length prefix (a length in bytes).
std::string Utf16(const std::u16string& text)
{
    std::string out = PacketBuilder::U16(static_cast<uint32_t>(text.size() * 2));
    for (char16_t c : text) out += PacketBuilder::U16(c);
    return out;
}

constexpr int64_t kDay = 86400000;
// 1988-12-28 as the engine counts days (0001-01-01 is day 1).
constexpr uint32_t k19881228 = 726099;

struct TypedField {
    const char* name;
    uint32_t type;
    const char* xmlType;
};

// One field of every type that has a value form, in this order in every table below.
const TypedField kFields[] = {
    {"NAME", 0x00490001, "string"},    {"SMALL", 0x00010002, "i2"},          {"COUNT", 0x00020004, "ui4"},
    {"BIG", 0x00010008, "i8"},         {"OPEN", 0x00030002, "boolean"},      {"PRICE", 0x00040008, "r8"},
    {"RATE", 0x00040004, "r4"},        {"SINCE", 0x00060004, "date"},        {"AT", 0x00070004, "time"},
    {"STAMP", 0x00080008, "dateTime"}, {"NAME_W", 0x004A0002, "string.uni"},
};

// Each row: the binary value of each field and the text it reads as.
struct TypedRow {
    std::vector<Cell> cells;
    std::vector<std::string> texts;
};

std::vector<TypedRow> TypedRows()
{
    return {
        {{Cell::Text("Roma"), Cell::Raw(PacketBuilder::U16(0xFFFE)), Cell::Raw(PacketBuilder::U32(4000000000u)),
          Cell::Raw(U64(static_cast<uint64_t>(-9000000000LL))), Cell::Raw(PacketBuilder::U16(1)), Cell::Raw(F64(1500)),
          Cell::Raw(F32(0.1f)), Cell::Raw(PacketBuilder::U32(k19881228)), Cell::Raw(PacketBuilder::U32(37230500)),
          Cell::Raw(F64(static_cast<double>(k19881228 * kDay + 37230500))),
          Cell::Raw(Utf16(u"Z\u00FCrich \u20AC \U0001F6EB"))},
         {"Roma", "-2", "4000000000", "-9000000000", "TRUE", "1500", "0.1", "19881228", "10:20:30500",
          "19881228T10:20:30500", "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x9B\xAB"}},
        {{Cell::Text("Wien"), Cell::Raw(PacketBuilder::U16(7)), Cell::Raw(PacketBuilder::U32(0)), Cell::Raw(U64(1)),
          Cell::Raw(PacketBuilder::U16(0)), Cell::Raw(F64(99.9)), Cell::Raw(F32(-2.5f)),
          Cell::Raw(PacketBuilder::U32(1)), Cell::Raw(PacketBuilder::U32(0)),
          Cell::Raw(F64(static_cast<double>(k19881228 * kDay))), Cell::Null()},
         {"Wien", "7", "0", "1", "FALSE", "99.90000000000001", "-2.5", "00010101", "00:00:00000", "19881228", ""}},
        {{Cell::Text("Oslo"), Cell::Null(), Cell::Null(), Cell::Null(), Cell::Null(), Cell::Raw(F64(-0.25)),
          Cell::Null(), Cell::Raw(PacketBuilder::U32(k19881228 + 65)), Cell::Raw(PacketBuilder::U32(86399999)),
          Cell::Raw(F64(static_cast<double>((k19881228 + 65) * kDay + 1))), Cell::Raw(Utf16(u"Oslo"))},
         {"Oslo", "", "", "", "", "-0.25", "", "19890303", "23:59:59999", "19890303T00:00:00001", "Oslo"}},
    };
}

std::string TypedBinary()
{
    PacketBuilder b;
    for (const auto& f : kFields) {
        if (f.type == 0x00490001)
            b.StringField(f.name, 20);
        else
            b.Field(f.name, f.type, 0, NoParams());
    }
    b.TableParam("LCID", 0x00010004, PacketBuilder::U32(1033));
    for (const auto& r : TypedRows()) b.Row(0, r.cells);
    return b.Build();
}

std::string TypedXml()
{
    std::string xml = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (const auto& f : kFields) {
        xml += std::string("<FIELD attrname=\"") + f.name + "\" fieldtype=\"" + f.xmlType + "\"";
        if (std::strcmp(f.xmlType, "string") == 0) xml += " WIDTH=\"20\"";
        xml += "/>";
    }
    xml += "</FIELDS><PARAMS LCID=\"1033\"/></METADATA><ROWDATA>";
    for (const auto& r : TypedRows()) {
        xml += "<ROW";
        for (size_t i = 0; i < r.texts.size(); ++i)
            if (!r.texts[i].empty()) xml += std::string(" ") + kFields[i].name + "=\"" + r.texts[i] + "\"";
        xml += "/>";
    }
    xml += "</ROWDATA></DATAPACKET>";
    return xml;
}

std::vector<std::vector<std::string>> ExpectedTexts()
{
    std::vector<std::vector<std::string>> out;
    for (const auto& r : TypedRows()) out.push_back(r.texts);
    return out;
}

size_t FirstRow(const std::string& b)
{
    return static_cast<unsigned char>(b[22]) | (static_cast<unsigned char>(b[23]) << 8);
}

}  // namespace

TEST(DataPacketTypes, BinaryToXmlAndBackKeepsEveryTypeAndValue)
{
    const std::string original = TypedBinary();
    const TPacketTable bin = ParseDataPacket(original, "t.cds");
    EXPECT_EQ(bin.Rows, ExpectedTexts());

    const std::string xml = EncodeXmlPacket(bin);
    for (const auto& f : kFields) {
        const std::string decl = std::string("attrname=\"") + f.name + "\" fieldtype=\"" + f.xmlType + "\"";
        EXPECT_NE(xml.find(decl), std::string::npos) << decl << "\n" << xml;
    }
    EXPECT_NE(xml.find("OPEN=\"TRUE\" PRICE=\"1500\" RATE=\"0.1\" SINCE=\"19881228\" AT=\"10:20:30500\" "
                       "STAMP=\"19881228T10:20:30500\""),
              std::string::npos)
        << xml;
    // A character beyond 16 bits is one character reference, not two halves.
    EXPECT_NE(xml.find("NAME_W=\"Z&#252;rich &#8364; &#128747;\""), std::string::npos) << xml;
    const TPacketTable fromXml = ParseDataPacket(xml, "t.xml");
    EXPECT_EQ(fromXml.Rows, ExpectedTexts());

    // Back in binary: the same type words and the same row bytes as the original file.
    const std::string again = EncodeBinaryPacket(fromXml);
    const TPacketTable back = ParseDataPacket(again, "u.cds");
    ASSERT_EQ(back.Meta->Fields.size(), std::size(kFields));
    for (size_t i = 0; i < std::size(kFields); ++i)
        EXPECT_EQ(back.Meta->Fields[i].Type, kFields[i].type) << kFields[i].name;
    EXPECT_EQ(back.Defs[0].Size, 20);
    EXPECT_EQ(again.substr(FirstRow(again)), original.substr(FirstRow(original)));
    EXPECT_EQ(back.Rows, ExpectedTexts());
}

TEST(DataPacketTypes, XmlToBinaryAndBackKeepsEveryTypeAndValue)
{
    const TPacketTable xml = ParseDataPacket(TypedXml(), "t.xml");
    EXPECT_EQ(xml.Rows, ExpectedTexts());
    const std::string bin = EncodeBinaryPacket(xml);
    // The binary rows hold the values as the engine stores them.
    const std::string reference = TypedBinary();
    EXPECT_EQ(bin.substr(FirstRow(bin)), reference.substr(FirstRow(reference)));
    const TPacketTable fromBin = ParseDataPacket(bin, "t.cds");
    for (size_t i = 0; i < std::size(kFields); ++i)
        EXPECT_EQ(fromBin.Meta->Fields[i].Type, kFields[i].type) << kFields[i].name;
    EXPECT_EQ(fromBin.Rows, ExpectedTexts());
    const std::string xmlAgain = EncodeXmlPacket(fromBin);
    for (const auto& f : kFields)
        EXPECT_NE(xmlAgain.find(std::string("attrname=\"") + f.name + "\" fieldtype=\"" + f.xmlType + "\""),
                  std::string::npos)
            << f.name;
    EXPECT_EQ(ParseDataPacket(xmlAgain, "u.xml").Rows, ExpectedTexts());
}

TEST(DataPacketTypes, ValueTextsAsOtherWritersSpellThem)
{
    // Read as the engine writes them, whatever the spelling; a text that is no value
    // of its type is written null rather than as something else.
    struct Case {
        const char* type;
        const char* text;
        const char* read;  // as held after reading the XML form
        bool binary;       // survives into the binary form
    } cases[] = {
        {"boolean", "true", "TRUE", true},
        {"boolean", "False", "FALSE", true},
        {"boolean", "yes", "yes", false},
        {"r8", "1500.0", "1500", true},
        {"r8", "1.5E3", "1500", true},
        {"r8", "abc", "abc", false},
        {"date", "20240229", "20240229", true},
        {"date", "20230229", "20230229", false},
        {"dateTime", "20240101T00:00:00000", "20240101", true},
        {"dateTime", "20240101T24:00:00000", "20240101T24:00:00000", false},
        {"time", "23:59:59", "23:59:59000", true},
        {"time", "12:60:00000", "12:60:00000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        const std::string xml =
            std::string("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"V\" fieldtype=\"") + c.type +
            "\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW V=\"" + c.text + "\"/></ROWDATA></DATAPACKET>";
        const TPacketTable t = ParseDataPacket(xml, "v.xml");
        ASSERT_EQ(t.Rows.size(), 1u);
        EXPECT_EQ(t.Rows[0][0], c.read);
        const TPacketTable back = ParseDataPacket(EncodeBinaryPacket(t), "v.cds");
        EXPECT_EQ(back.Rows[0][0], c.binary ? c.read : "");
    }
}

TEST(DataPacketTypes, WideBooleansReadTrueWhenAnyByteIsSet)
{
    // Field and table parameter declared 12 bytes wide, set only beyond the eighth byte.
    std::string wide(12, '\0');
    wide[9] = 1;
    PacketBuilder b;
    b.Field("FLAG", 0x0003000C, 0, NoParams());
    b.TableParam("READY", 0x0003000C, wide);
    b.Row(0, {Cell::Raw(wide)});
    b.Row(0, {Cell::Raw(std::string(12, '\0'))});
    const TPacketTable t = ParseDataPacket(b.Build(), "w.cds");
    EXPECT_EQ(t.Rows, (std::vector<std::vector<std::string>>{{"TRUE"}, {"FALSE"}}));
    const std::string xml = EncodeXmlPacket(t);
    EXPECT_NE(xml.find("READY=\"TRUE\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("fieldtype=\"boolean\""), std::string::npos) << xml;
    EXPECT_EQ(ParseDataPacket(EncodeBinaryPacket(t), "x.cds").Rows, t.Rows);
}

TEST(DataPacketTypes, AutoIncValueIsHonouredAndWrittenAsTheNextValue)
{
    QTemporaryDir dir;
    // Keys 3 and 4 were handed out and their rows deleted: the next key is 5.
    PacketBuilder b;
    b.Field("ID", 0x00010004, 0,
            PacketBuilder::Params(
                {PacketBuilder::Param("SUBTYPE", 0x00490002, PacketBuilder::U16(7) + std::string("Autoinc"))}));
    b.StringField("NAME", 10);
    b.TableParam("AUTOINCVALUE", 0x00010004, PacketBuilder::U32(5));
    b.Row(0, {Cell::Raw(PacketBuilder::U32(1)), Cell::Text("one")});
    b.Row(0, {Cell::Raw(PacketBuilder::U32(2)), Cell::Text("two")});
    const std::string binary = b.Build();
    const std::string xml = EncodeXmlPacket(ParseDataPacket(binary, "a.cds"));
    ASSERT_NE(xml.find("AUTOINCVALUE=\"5\""), std::string::npos) << xml;

    for (const auto& [name, bytes] : {std::pair{"keys.cds", binary}, std::pair{"keys.xml", xml}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.filePath(name).toStdString();
        WriteBytes(path, bytes);
        TClientDataSet ds;
        ds.SetFileName(path);
        ds.LoadFromFile();
        ASSERT_EQ(ds.FieldDefs()[0].DataType, TFieldType::AutoInc);
        ds.Append();
        ds.FieldByName("NAME").SetAsString("five");
        ds.Post();
        EXPECT_EQ(ds.FieldByName("ID").AsString(), "5");
        ds.Append();
        ds.FieldByName("NAME").SetAsString("six");
        ds.Post();
        ds.Close();  // changed: writes itself

        const TPacketTable written = ReadDataPacketFile(path);
        EXPECT_EQ(written.NextAutoInc, 7);
        EXPECT_EQ(written.Meta->Xml, std::string(name).ends_with(".xml"));
        const std::string raw = ReadBytes(path);
        if (written.Meta->Xml)
            EXPECT_NE(raw.find("AUTOINCVALUE=\"7\""), std::string::npos) << raw;
        else
            EXPECT_NE(raw.find(std::string("\x0C"
                                           "AUTOINCVALUE\x04\x00\x01\x00\x07\x00\x00\x00",
                                           21)),
                      std::string::npos);
        ASSERT_EQ(written.Rows.size(), 4u);
        EXPECT_EQ(written.Rows[3], (std::vector<std::string>{"6", "six"}));

        // Unchanged after a load and save without new rows.
        ds.LoadFromFile();
        ds.SaveToFile();
        EXPECT_EQ(ReadDataPacketFile(path).NextAutoInc, 7);
    }

    // A new table with an auto-increment field carries the value from its first save.
    TClientDataSet fresh;
    fresh.AddFieldDef("ID", TFieldType::AutoInc);
    fresh.AddFieldDef("NAME", TFieldType::String, 10);
    fresh.CreateDataSet();
    fresh.Append();
    fresh.FieldByName("NAME").SetAsString("a");
    fresh.Post();
    const std::string path = dir.filePath("fresh.cds").toStdString();
    fresh.SaveToFile(path);
    EXPECT_EQ(ReadDataPacketFile(path).NextAutoInc, 2);
}

TEST(DataPacketTypes, ValuesNoClockGivesStillMakeTheRoundTrip)
{
    // Hostile or odd binary values: each reads as some text that both forms keep.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double limit = 9007199254740992.0;  // 2^53 milliseconds
    PacketBuilder b;
    b.Field("SINCE", 0x00060004, 0, NoParams())
        .Field("AT", 0x00070004, 0, NoParams())
        .Field("STAMP", 0x00080008, 0, NoParams())
        .Field("PRICE", 0x00040008, 0, NoParams())
        .Field("RATE", 0x00040004, 0, NoParams());
    const std::vector<std::tuple<uint32_t, uint32_t, double, double, float>> values = {
        {0x80000000u, 0x80000000u, -limit, nan, std::numeric_limits<float>::quiet_NaN()},
        {0x7FFFFFFFu, 0x7FFFFFFFu, limit, inf, std::numeric_limits<float>::infinity()},
        {0, 0xFFFFFFFFu, -1e300, -inf, -0.0f},
        {0xFFFFFFFFu, 86400000u, 1e300, -0.0, 3.4e38f},
        {1, 1, nan, 5e-324, 1e-45f},
        {0, 0, -1.5, 1e22, 0.0f},
    };
    for (const auto& [date, time, stamp, price, rate] : values)
        b.Row(0, {Cell::Raw(PacketBuilder::U32(date)), Cell::Raw(PacketBuilder::U32(time)), Cell::Raw(F64(stamp)),
                  Cell::Raw(F64(price)), Cell::Raw(F32(rate))});
    const TPacketTable t = ParseDataPacket(b.Build(), "odd.cds");
    ASSERT_EQ(t.Rows.size(), values.size());
    EXPECT_EQ(t.Rows[0][0], "-58796100622");  // day numbers far before year 1
    EXPECT_EQ(t.Rows[2][0], "00001231");      // day 0: the day before 0001-01-01
    EXPECT_EQ(t.Rows[2][1], "-00:00:00001");
    EXPECT_EQ(t.Rows[3][1], "24:00:00000");
    EXPECT_EQ(t.Rows[4][2], "");                      // no time at all reads blank
    EXPECT_EQ(t.Rows[5][2], "00001230T23:59:59998");  // -1.5 ms: rounded to the millisecond
    const TPacketTable bin = ParseDataPacket(EncodeBinaryPacket(t), "again.cds");
    EXPECT_EQ(bin.Rows, t.Rows);
    const TPacketTable xml = ParseDataPacket(EncodeXmlPacket(t), "again.xml");
    EXPECT_EQ(xml.Rows, t.Rows);
    EXPECT_EQ(ParseDataPacket(EncodeBinaryPacket(xml), "third.cds").Rows, t.Rows);
}

namespace {

// A field of a type without a value form here, with one value, in either form.
struct FormlessField {
    const char* name;
    uint32_t type;            // binary type word
    std::string params;       // binary field parameters
    std::string value;        // binary value, as stored
    const char* xmlDecl;      // the XML FIELD attributes after attrname
    const char* xmlValue;     // its value as XML text
    const char* typeName;     // as the error names it, read from XML
    const char* binTypeName;  // and read from binary
};

std::vector<FormlessField> FormlessFields()
{
    const std::string memo = PacketBuilder::Params(
        {PacketBuilder::Param("SUBTYPE", 0x00490002, PacketBuilder::U16(4) + std::string("Text"))});
    return {
        {"NOTES", 0x004B0004, memo, PacketBuilder::U32(5) + "hello",
         "fieldtype=\"bin.hex\" WIDTH=\"1\" SUBTYPE=\"Text\"", "hello", "bin.hex", "bin.hex"},
        {"AMOUNT", 0x00050022, NoParams(), std::string(34, '\x01'), "fieldtype=\"fixed\" WIDTH=\"32\" DECIMALS=\"2\"",
         "12.50", "fixed", "fixed"},
        {"EXACT", 0x0004000A, NoParams(), std::string(10, '\x02'), "fieldtype=\"r10\"", "1.25", "r10", "r10"},
        {"SEATS", 0x00810004, NoParams(), PacketBuilder::U32(2) + PacketBuilder::U32(7) + PacketBuilder::U32(9),
         "fieldtype=\"array\"", "7 9", "array", "array"},
        {"OPENED", 0x000C0010, NoParams(), std::string(16, '\x03'), "fieldtype=\"SQLdateTime\"", "2020-01-02 03:04:05",
         "SQLdateTime", "type 0x000C0010"},
    };
}

}  // namespace

// Values of a type without a value form here stay with the form they were read
// in; saving them in the other form is refused with an error naming the field,
// and nothing is written. The same form keeps them.
TEST(DataPacketTypes, FieldsWithoutAValueFormAreNeverLostAcrossForms)
{
    QTemporaryDir dir;
    for (const FormlessField& f : FormlessFields()) {
        SCOPED_TRACE(f.name);
        // Binary: read, edit the text field, save in the same form, then try XML.
        PacketBuilder b;
        b.StringField("CODE", 4);
        b.Field(f.name, f.type, 0, f.params);
        b.TableParam("LCID", 0x00010004, PacketBuilder::U32(1033));
        b.Row(0, {Cell::Text("LIRF"), Cell::Raw(f.value)});
        const std::string binPath = dir.filePath(QString(f.name) + ".cds").toStdString();
        WriteBytes(binPath, b.Build());
        TClientDataSet bin("cdsIcao");
        bin.LoadFromFile(binPath);
        bin.Edit();
        bin.FieldByName("CODE").SetAsString("LIRA");
        bin.Post();
        bin.SaveToFile(binPath);
        std::string bytes = ReadBytes(binPath);
        EXPECT_NE(bytes.find(f.value), std::string::npos);  // the value's bytes as they were

        const std::string xmlPath = dir.filePath(QString(f.name) + "-copy.xml").toStdString();
        try {
            bin.SaveToFile(xmlPath);
            ADD_FAILURE() << "saved in XML";
        } catch (const EPacketFormError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot save " + PacketFullPath(xmlPath) + ": Field " + f.name + " (" +
                                                 f.binTypeName +
                                                 ") has no XML form here: its values would be lost; keep the table "
                                                 "in the binary form it was read in");
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(xmlPath)));

        // XML: the same, the other way round.
        const std::string xml = std::string(
                                    "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\">"
                                    "<METADATA><FIELDS><FIELD attrname=\"CODE\" fieldtype=\"string\" WIDTH=\"4\"/>"
                                    "<FIELD attrname=\"") +
                                f.name + "\" " + f.xmlDecl + "/></FIELDS><PARAMS LCID=\"1033\"/></METADATA><ROWDATA>" +
                                "<ROW CODE=\"LIRF\" " + f.name + "=\"" + f.xmlValue + "\"/></ROWDATA></DATAPACKET>";
        const std::string xmlFile = dir.filePath(QString(f.name) + ".xml").toStdString();
        WriteBytes(xmlFile, xml);
        TClientDataSet fromXml("cdsIcao");
        fromXml.LoadFromFile(xmlFile);
        EXPECT_NE(fromXml.FieldDefs()[1].DataType, TFieldType::String);  // not a text of the declared width
        fromXml.Edit();
        fromXml.FieldByName(f.name).SetAsString(std::string(f.xmlValue) + " ");  // no width cuts it
        fromXml.Post();
        fromXml.SaveToFile(xmlFile);
        bytes = ReadBytes(xmlFile);
        EXPECT_NE(bytes.find(std::string("attrname=\"") + f.name + "\" " + f.xmlDecl + "/>"), std::string::npos)
            << bytes;
        EXPECT_NE(bytes.find(std::string(f.name) + "=\"" + f.xmlValue + " \""), std::string::npos) << bytes;

        const std::string binCopy = dir.filePath(QString(f.name) + "-copy.cds").toStdString();
        try {
            fromXml.SaveToFile(binCopy);
            ADD_FAILURE() << "saved in binary";
        } catch (const EPacketFormError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot save " + PacketFullPath(binCopy) + ": Field " + f.name + " (" +
                                                 f.typeName +
                                                 ") has no binary form here: its values would be lost; keep the "
                                                 "table in the XML form it was read in");
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(binCopy)));
        // The refused saves left the tables as they were, still to be written.
        EXPECT_TRUE(fromXml.Active());
        EXPECT_EQ(fromXml.FieldByName("CODE").AsString(), "LIRF");
    }
}

// A file with an auto-increment field but no "AUTOINCVALUE" makes the round trip
// unchanged; once keys have been handed out it carries the next one, in both forms.
TEST(DataPacketTypes, AFileWithoutAutoIncValueGetsOneOnceKeysAreHandedOut)
{
    QTemporaryDir dir;
    PacketBuilder b;
    b.Field("ID", 0x00010004, 0,
            PacketBuilder::Params(
                {PacketBuilder::Param("SUBTYPE", 0x00490002, PacketBuilder::U16(7) + std::string("Autoinc"))}));
    b.StringField("NAME", 10);
    b.TableParam("LCID", 0x00010004, PacketBuilder::U32(1033));
    b.Row(0, {Cell::Raw(PacketBuilder::U32(1)), Cell::Text("one")});
    b.Row(0, {Cell::Raw(PacketBuilder::U32(2)), Cell::Text("two")});
    const std::string binary = b.Build();
    const std::string xml = EncodeXmlPacket(ParseDataPacket(binary, "a.cds"));
    ASSERT_EQ(xml.find("AUTOINCVALUE"), std::string::npos) << xml;

    for (const auto& [name, bytes] : {std::pair{"keys.cds", binary}, std::pair{"keys.xml", xml}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.filePath(name).toStdString();
        WriteBytes(path, bytes);
        TClientDataSet ds;
        ds.SetFileName(path);
        ds.LoadFromFile();
        ds.Edit();
        ds.FieldByName("NAME").SetAsString("uno");
        ds.Post();
        ds.SaveToFile();
        EXPECT_EQ(ReadBytes(path).find("AUTOINCVALUE"), std::string::npos);  // no key handed out yet
        EXPECT_EQ(ReadDataPacketFile(path).NextAutoInc, 0);

        ds.Append();
        ds.FieldByName("NAME").SetAsString("three");
        ds.Post();
        ds.Delete();  // key 3 handed out, its row gone
        ds.SaveToFile();
        EXPECT_EQ(ReadDataPacketFile(path).NextAutoInc, 4);
        const std::string raw = ReadBytes(path);
        if (std::string(name).ends_with(".xml"))
            EXPECT_NE(raw.find("AUTOINCVALUE=\"4\""), std::string::npos) << raw;
        else
            EXPECT_NE(raw.find(std::string("\x0C"
                                           "AUTOINCVALUE\x04\x00\x01\x00\x04\x00\x00\x00",
                                           21)),
                      std::string::npos);
        ds.LoadFromFile();
        ds.Append();
        ds.FieldByName("NAME").SetAsString("four");
        ds.Post();
        EXPECT_EQ(ds.FieldByName("ID").AsString(), "4");
    }
}
