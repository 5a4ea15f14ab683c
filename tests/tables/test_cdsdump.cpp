/*
 * Runs the built cdsdump tool as a child process on tables written by the fixtures, then checks
 * the exit code, standard output and standard error. By default the tool prints a header of field
 * names and one tab-separated line per row, with a tab inside a value escaped as \t. With --fields
 * it lists each field's name, type and size. A missing file exits with 1 and a message, no
 * arguments with 2.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "tests/fixtures/TableFiles.h"

namespace {

struct DumpResult {
    int code;
    std::string out, err;
};

DumpResult Dump(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(TARV2_BINARY_DIR "/tools/cdsdump/cdsdump"), args);
    // The process is given at most 10 s; the exit code and both outputs are read after that wait.
    p.waitForFinished(10000);
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

}  // namespace

TEST(Cdsdump, PrintsFieldsAndRowsTabSeparated) {
    QTemporaryDir dir;
    const QString path = dir.filePath("icao.cds");
    fixtures::WriteAirlineTable(path.toStdString(), {{"AZ", "Alitalia", "AZA", "Alitalia\tLinee"}, {"BA", "Speedbird", "", ""}});
    DumpResult r = Dump({path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "IATA\tAIRLINE\tLOGO\tDES_AIRLINE\nAZ\tAlitalia\tAZA\tAlitalia\\tLinee\nBA\tSpeedbird\t\t\n");
    r = Dump({"--fields", path});
    EXPECT_EQ(r.out, "IATA\tstring\t3\nAIRLINE\tstring\t30\nLOGO\tstring\t8\nDES_AIRLINE\tstring\t40\n");
}

TEST(Cdsdump, ReportsUnreadableFiles) {
    QTemporaryDir dir;
    DumpResult r = Dump({dir.filePath("missing.cds")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Cannot open file " + dir.filePath("missing.cds").toStdString()), std::string::npos);
    EXPECT_EQ(Dump({}).code, 2);
}
