/*
 * Runs the built cdsdump tool as a child process and checks its exit codes and tab-separated
 * output, as for the table tests. The third test builds a binary table by hand with one field for
 * each of several types and a row of raw cell bytes. It then writes the same data in XML form by
 * reading the binary file back with ReadDataPacketFile and saving it with WriteDataPacketFile.
 * Both files must then dump the same rows and the same field list, so the two readers must agree
 * on every type.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

#include "platform/DataPacket.h"

#include "tests/fixtures/TableFiles.h"

namespace {

struct DumpResult {
    int code;
    std::string out, err;
};

DumpResult Dump(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TARV2_BINARY_DIR "/tools/cdsdump/cdsdump"), args);
    p.waitForFinished(10000);
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

}  // namespace

TEST(Cdsdump, PrintsFieldsAndRowsTabSeparated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("icao.cds");
    fixtures::WriteAirlineTable(path.toStdString(),
                                {{"AZ", "Alitalia", "AZA", "Alitalia\tLinee"}, {"BA", "Speedbird", "", ""}});
    DumpResult r = Dump({path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "IATA\tAIRLINE\tLOGO\tDES_AIRLINE\nAZ\tAlitalia\tAZA\tAlitalia\\tLinee\nBA\tSpeedbird\t\t\n");
    r = Dump({"--fields", path});
    EXPECT_EQ(r.out, "IATA\tstring\t3\nAIRLINE\tstring\t30\nLOGO\tstring\t8\nDES_AIRLINE\tstring\t40\n");
}

TEST(Cdsdump, ReportsUnreadableFiles)
{
    QTemporaryDir dir;
    DumpResult r = Dump({dir.filePath("missing.cds")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Cannot open file " + dir.filePath("missing.cds").toStdString()), std::string::npos);
    EXPECT_EQ(Dump({}).code, 2);
}

TEST(Cdsdump, ValuesAndTypesReadTheSameInBothForms)
{
    using fixtures::PacketBuilder;
    using Cell = PacketBuilder::Cell;
    // Splits the double's bit pattern into its low then its high 32-bit half, written in that
    // order.
    auto f64 = [](double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return PacketBuilder::U32(static_cast<uint32_t>(bits)) + PacketBuilder::U32(static_cast<uint32_t>(bits >> 32));
    };
    PacketBuilder b;
    b.StringField("NAME", 10)
        .Field("ID", 0x00010004, 0,
               PacketBuilder::Params({PacketBuilder::Param("SUBTYPE", 0x00490002, PacketBuilder::U16(7) + "Autoinc")}))
        .Field("OPEN", 0x00030002, 0, PacketBuilder::Params({}))
        .Field("PRICE", 0x00040008, 0, PacketBuilder::Params({}))
        .Field("SINCE", 0x00060004, 0, PacketBuilder::Params({}))
        .Field("STAMP", 0x00080008, 0, PacketBuilder::Params({}))
        .Field("NAME_W", 0x004A0002, 0,
               PacketBuilder::Params({PacketBuilder::Param("WIDTH", 0x00020002, PacketBuilder::U16(20))}));
    // SINCE holds the day count 726099, printed as 19881228. STAMP is that day in milliseconds
    // plus 37230500 ms, which is 10:20:30.500. NAME_W is a byte length of 6 followed by three
    // UTF-16LE characters, which the dump prints as UTF-8.
    b.Row(0,
          {Cell::Text("Roma"), Cell::Raw(PacketBuilder::U32(1)), Cell::Raw(PacketBuilder::U16(1)), Cell::Raw(f64(99.9)),
           Cell::Raw(PacketBuilder::U32(726099)), Cell::Raw(f64(726099.0 * 86400000 + 37230500)),
           Cell::Raw(PacketBuilder::U16(6) + std::string("Z\0\xFC\0\xAC\x20", 6))});
    QTemporaryDir dir;
    const QString cds = dir.filePath("t.cds"), xml = dir.filePath("t.xml");
    {
        QFile f(cds);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::string bytes = b.Build();
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // The XML copy comes from the binary file, so each reader is checked against the same data.
    WriteDataPacketFile(xml.toStdString(), ReadDataPacketFile(cds.toStdString()));

    const std::string rows =
        "NAME\tID\tOPEN\tPRICE\tSINCE\tSTAMP\tNAME_W\n"
        "Roma\t1\tTRUE\t99.90000000000001\t19881228\t19881228T10:20:30500\tZ\xC3\xBC\xE2\x82\xAC\n";  // UTF-8
    const std::string fields =
        "NAME\tstring\t10\nID\tautoinc\t0\nOPEN\tboolean\t0\nPRICE\tr8\t0\nSINCE\tdate\t0\n"
        "STAMP\tdateTime\t0\nNAME_W\tstring.uni\t20\n";
    for (const QString& path : {cds, xml}) {
        SCOPED_TRACE(path.toStdString());
        DumpResult r = Dump({path});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, rows);
        EXPECT_EQ(Dump({"--fields", path}).out, fields);
    }
}
