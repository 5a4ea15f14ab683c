/*
 * Tests the debug log kept in MainState. LogFile.Create empties an existing file, and it fails
 * when the folder is missing or another descriptor holds an exclusive lock. MainLogLine and
 * WriteLogEntry append their text as it stands, only while Debug is set, and with nothing added
 * between entries. MainLogLine also keeps its text in LogLine even when Debug is off. Entries
 * written before a successful Create are lost.
 */
#include "core/MainState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Returns "<missing>" when the file cannot be opened, so a missing file is told apart from an
// empty one.
std::string ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

class DebugLogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString LogPath() const { return dir.filePath("TARV2fsx.log"); }
};

TEST_F(DebugLogTest, EntriesStandBackToBackWithExceptionLinesOnTheirOwn)
{
    MainState s;
    s.Debug = true;
    ASSERT_TRUE(s.LogFile.Create(LogPath().toStdString()));
    MainLogLine(s, "TMonitorScanTimer: checkFSFreezing==false - Filling grids");
    WriteLogEntry(s, "\n\n***** EXCEPTION=7  SendID=3  Index=1  cbData=44\n");
    MainLogLine(s, "next");
    s.LogFile.Close();
    // No newline is added between entries; only the exception entry's own newlines separate them.
    EXPECT_EQ(ReadAll(LogPath()),
              "TMonitorScanTimer: checkFSFreezing==false - Filling grids"
              "\n\n***** EXCEPTION=7  SendID=3  Index=1  cbData=44\nnext");
    EXPECT_EQ(s.LogLine, "next");
}

TEST_F(DebugLogTest, ExistingFileIsEmptiedAtCreation)
{
    {
        QFile f(LogPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents of an earlier run");
    }
    MainState s;
    s.Debug = true;
    ASSERT_TRUE(s.LogFile.Create(LogPath().toStdString()));
    WriteLogEntry(s, "a");
    s.LogFile.Close();
    EXPECT_EQ(ReadAll(LogPath()), "a");
}

TEST_F(DebugLogTest, DebugOffWritesNothingButKeepsLogLine)
{
    MainState s;
    s.Debug = false;
    ASSERT_TRUE(s.LogFile.Create(LogPath().toStdString()));
    MainLogLine(s, "kept in memory only");
    s.LogFile.Close();
    // The file was created, so it reads as empty rather than "<missing>".
    EXPECT_EQ(ReadAll(LogPath()), "");
    EXPECT_EQ(s.LogLine, "kept in memory only");
}

TEST_F(DebugLogTest, EntriesBeforeCreationAreDropped)
{
    MainState s;
    s.Debug = true;
    // Written before Create, the entry is dropped, not held back for later.
    WriteLogEntry(s, "too early");
    ASSERT_TRUE(s.LogFile.Create(LogPath().toStdString()));
    WriteLogEntry(s, "kept");
    s.LogFile.Close();
    EXPECT_EQ(ReadAll(LogPath()), "kept");
}

TEST_F(DebugLogTest, UncreatableLogLosesEntriesSilently)
{
    MainState s;
    s.Debug = true;
    // Create fails because the folder does not exist; the write after it must not fail the test.
    EXPECT_FALSE(s.LogFile.Create(dir.filePath("no/such/folder/TARV2fsx.log").toStdString()));
    WriteLogEntry(s, "lost");
    EXPECT_FALSE(s.LogFile.IsOpen());
}

TEST_F(DebugLogTest, LogHeldByAnotherOpenIsNotEmptied)
{
    {
        QFile f(LogPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("held");
    }
    // A second descriptor takes an exclusive, non-blocking flock on the file before Create runs.
    int other = ::open(LogPath().toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    DebugLog log;
    // Create must fail on the locked file and leave its content "held" untouched.
    EXPECT_FALSE(log.Create(LogPath().toStdString()));
    ::close(other);
    EXPECT_EQ(ReadAll(LogPath()), "held");
}

}  // namespace
