// A save that fails only when its buffered bytes reach the disk (disk full, file
// size limit) must report the failure and leave the old file as it was.
#include "platform/AtomicFile.h"
#include "platform/ClientDataSet.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

// Lowers the process's file size limit for one test; writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

std::string ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

struct SaveCase {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> save;  // throws or returns false on failure
};

TEST(AtomicFile, SaveThatFailsAtTheDiskKeepsTheOldFileAndSaysSo)
{
    const std::string big(8192, 'x');
    const SaveCase cases[] = {
        {"plain", "data.bin",
         [&](const std::string& path) {
             std::string reason;
             if (!WriteFileAtomically(path, big, &reason)) {
                 EXPECT_FALSE(reason.empty());
                 throw std::runtime_error(reason);
             }
         }},
        {"settings file", "Tarv2fsx.ini",
         [&](const std::string& path) { TIniFile(path).WriteString("General", "Airport", big); }},
        {"table file", "airport.cds",
         [&](const std::string& path) {
             TClientDataSet ds;
             ds.AddFieldDef("DESCRIPTION", TFieldType::String, 4000);
             ds.CreateDataSet();
             for (int i = 0; i < 4; ++i) {
                 ds.Append();
                 ds.FieldByName("DESCRIPTION").SetAsString(std::string(4000, 'a' + i));
                 ds.Post();
             }
             ds.SaveToFile(path);
         }},
    };
    for (const SaveCase& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(c.file);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old contents");
        }
        bool failed = false;
        {
            FileSizeLimit limit(64);
            try {
                c.save(path.toStdString());
            } catch (const std::exception&) {
                failed = true;
            }
        }
        EXPECT_TRUE(failed) << c.name;
        EXPECT_EQ(ReadAll(path), "old contents") << c.name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << c.name << ": temporary file left behind";
    }
}

TEST(AtomicFile, WritesTheWholeContents)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    const std::string bytes = std::string("a\0b", 3) + std::string(100000, 'z');
    ASSERT_TRUE(WriteFileAtomically(path.toStdString(), bytes));
    EXPECT_EQ(ReadAll(path), bytes);
}

}  // namespace
