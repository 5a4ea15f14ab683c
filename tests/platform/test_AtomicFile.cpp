// A save that fails only when its buffered bytes reach the disk (disk full, file
// size limit) must report the failure and leave the old file as it was.
#include "platform/AtomicFile.h"
#include "platform/ClientDataSet.h"
#include "platform/DataPacket.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A table of the program's with one row per text.
void SaveTable(const std::string& path, const std::vector<std::string>& texts)
{
    TClientDataSet ds;
    ds.AddFieldDef("DESCRIPTION", TFieldType::String, 40);
    ds.CreateDataSet();
    for (const std::string& t : texts) {
        ds.Append();
        ds.FieldByName("DESCRIPTION").SetAsString(t);
        ds.Post();
    }
    ds.SaveToFile(path);
}

std::vector<std::string> TableTexts(const std::string& path)
{
    std::vector<std::string> out;
    for (const auto& row : ReadDataPacketFile(path).Rows)
        out.push_back(row.at(0));
    return out;
}

ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Runs fn in a child process as a user who cannot write to root's folders (the tests may
// run as root, for whom every folder is writable). fn's result is the exit code.
int RunAsOtherUser(const std::function<int()>& fn)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(90);
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 91;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A folder the child of RunAsOtherUser may look into but not write to.
struct LockedFolder {
    QTemporaryDir base;
    QString path;
    LockedFolder()
    {
        path = base.filePath("app");
        QDir().mkpath(path);
        const bool root = getuid() == 0;
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        ::chmod(QFile::encodeName(path).constData(), root ? 0755 : 0555);
    }
    ~LockedFolder() { ::chmod(QFile::encodeName(path).constData(), 0755); }
    // A file in it that the child may write (mode 0666 when root made it) or not (0444).
    QString File(const char* name, const std::string& contents, bool writable)
    {
        const QString file = QDir(path).filePath(name);
        ::chmod(QFile::encodeName(path).constData(), 0755);
        {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(contents.data(), qint64(contents.size()));
        }
        ::chmod(QFile::encodeName(file).constData(), writable ? 0666 : 0444);
        ::chmod(QFile::encodeName(path).constData(), getuid() == 0 ? 0755 : 0555);
        return file;
    }
};

struct FolderCase {
    const char* name;
    const char* file;
    std::function<std::string()> before;                  // the file's old contents
    std::function<bool(const std::string& path)> save;    // false: the save failed
    std::function<bool(const QString& path)> saved;       // the file holds the new contents
};

TEST(AtomicFile, WritableFileInAFolderThatIsNotIsWrittenInPlace)
{
    const std::string oldTable = [] {
        QTemporaryDir d;
        const std::string p = d.filePath("t.cds").toStdString();
        SaveTable(p, {"old"});
        return ReadAll(QString::fromStdString(p));
    }();
    const FolderCase cases[] = {
        {"settings file", "Tarv2fsx.ini", [] { return std::string("[General]\r\nFSPath=C:\\FS\r\nRefreshTime=2\r\n"); },
         [](const std::string& path) {
             try {
                 TIniFile ini(path);
                 ini.WriteInteger("General", "RefreshTime", 3);
                 ini.WriteBool("RealTime", "Airport", false);
                 return true;
             } catch (const EIniFileException&) {
                 return false;
             }
         },
         [](const QString& path) {
             return ReadAll(path) == "[General]\r\nFSPath=C:\\FS\r\nRefreshTime=3\r\n\r\n[RealTime]\r\nAirport=0\r\n";
         }},
        {"table file", "airport.cds", [&] { return oldTable; },
         [](const std::string& path) {
             try {
                 SaveTable(path, {"new one", "new two"});
                 return true;
             } catch (const std::exception&) {
                 return false;
             }
         },
         [](const QString& path) {
             return TableTexts(path.toStdString()) == std::vector<std::string>{"new one", "new two"};
         }},
        {"shorter contents", "data.bin", [] { return std::string(5000, 'o'); },
         [](const std::string& path) { return SaveFileContents(path, "short"); },
         [](const QString& path) { return ReadAll(path) == "short"; }},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        LockedFolder folder;
        const std::string before = c.before();
        const QString file = folder.File(c.file, before, true);
        const ino_t inode = Inode(file);
        EXPECT_EQ(RunAsOtherUser([&] { return c.save(file.toStdString()) ? 0 : 1; }), 0);
        EXPECT_TRUE(c.saved(file)) << ReadAll(file);
        EXPECT_EQ(Inode(file), inode);  // the same file, written over
        EXPECT_EQ(QDir(folder.path).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // Read-only, or missing, in such a folder: the error as before, nothing written.
        const QString locked = folder.File((std::string("ro-") + c.file).c_str(), before, false);
        EXPECT_EQ(RunAsOtherUser([&] { return c.save(locked.toStdString()) ? 0 : 1; }), 1);
        EXPECT_EQ(ReadAll(locked), before);
        const QString missing = QDir(folder.path).filePath(QString("new-") + c.file);
        EXPECT_EQ(RunAsOtherUser([&] { return c.save(missing.toStdString()) ? 0 : 1; }), 1);
        EXPECT_FALSE(QFile::exists(missing));
    }
}

TEST(AtomicFile, ReadOnlyFileStaysUnwrittenAlsoForTheSuperuser)
{
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const std::string& path)> save;  // throws on failure
    } const cases[] = {
        {"settings file", "Tarv2fsx.ini",
         [](const std::string& path) { TIniFile(path).WriteString("General", "RefreshTime", "3"); }},
        {"table file", "airport.cds", [](const std::string& path) { SaveTable(path, {"new"}); }},
        {"table file as XML", "airport.xml", [](const std::string& path) { SaveTable(path, {"new"}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.file);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old contents");
        }
        for (mode_t mode : {0444, 0400, 0000}) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
            const ino_t inode = Inode(path);
            EXPECT_ANY_THROW(c.save(path.toStdString())) << std::oct << mode;
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_EQ(st.st_ino, inode);
            ::chmod(QFile::encodeName(path).constData(), 0600);
            EXPECT_EQ(ReadAll(path), "old contents");
        }
    }
}

TEST(AtomicFile, ReadOnlyTableFileGivesTheTableError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("icao.cds");
    SaveTable(path.toStdString(), {"old"});
    ::chmod(QFile::encodeName(path).constData(), 0444);
    try {
        SaveTable(path.toStdString(), {"new"});
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file " + path.toStdString() + ". ", 0), 0u) << e.what();
    }
    EXPECT_EQ(TableTexts(path.toStdString()), std::vector<std::string>{"old"});
}

}  // namespace
