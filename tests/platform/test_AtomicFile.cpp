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
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/fixtures/ChildProcess.h"

namespace {

using childprocess::RunAsOtherUser;
using childprocess::TextFromChild;

// Lowers the process's file size limit for one test; writes past it fail with EFBIG.
class FileSizeLimit {
public:
    // Saves the current limits and the SIGXFSZ handler, then lowers only the soft limit, so the
    // hard limit stays and the destructor may raise it back. SIGXFSZ is ignored before the limit
    // drops, because its default action ends the process, and the write past the limit would then
    // never return EFBIG to the save.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Puts back the limit before the handler, so nothing runs with the old handler and the low
    // limit at once.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    // Both the soft and the hard limit as they were, restored whole.
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

// Gives "<missing>" when the file cannot be opened, so a check against expected contents fails
// visibly instead of matching an empty string.
std::string ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

// One way the program saves a file, run under the same failing conditions as the others.
struct SaveCase {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> save;  // throws or returns false on failure
};

// Each save writes far more than 64 bytes while the file size limit is 64, so the bytes fail on
// their way to the disk. Each case must report the failure, keep the 12 old bytes, and leave no
// second file in the folder.
TEST(AtomicFile, SaveThatFailsAtTheDiskKeepsTheOldFileAndSaysSo)
{
    // 8192 bytes, well past the 64-byte limit.
    const std::string big(8192, 'x');
    const SaveCase cases[] = {
        {"plain", "data.bin",
         [&](const std::string& path) {
             std::string reason;
             // The plain writer reports failure by returning false with a reason; throwing it lets
             // all cases share one catch.
             if (!WriteFileAtomically(path, big, &reason)) {
                 EXPECT_FALSE(reason.empty());
                 throw std::runtime_error(reason);
             }
         }},
        {"settings file", "Tarv2fsx.ini",
         [&](const std::string& path) { TIniFile(path).WriteString("General", "Airport", big); }},
        {"table file", "airport.cds",
         [&](const std::string& path) {
             // Four rows of 4000 characters, about 16000 bytes of table, far above the limit.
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
        // A fresh folder per case, so the file count at the end sees only this case's files.
        QTemporaryDir dir;
        const QString path = dir.filePath(c.file);
        {
            // The old contents are written before the limit applies; at 12 bytes they would fit
            // under it anyway.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old contents");
        }
        bool failed = false;
        {
            // The limit's scope ends before the checks, so reading the file back is not affected
            // by it.
            FileSizeLimit limit(64);
            try {
                c.save(path.toStdString());
            } catch (const std::exception&) {
                failed = true;
            }
        }
        EXPECT_TRUE(failed) << c.name;
        EXPECT_EQ(ReadAll(path), "old contents") << c.name;
        // Only the target file may remain; a temporary left by the failed save would make the
        // count 2.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << c.name << ": temporary file left behind";
    }
}

TEST(AtomicFile, WritesTheWholeContents)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    // The explicit length keeps the embedded NUL, and 100000 bytes check that nothing stops at a
    // NUL or at a buffer's size.
    const std::string bytes = std::string("a\0b", 3) + std::string(100000, 'z');
    ASSERT_TRUE(WriteFileAtomically(path.toStdString(), bytes));
    EXPECT_EQ(ReadAll(path), bytes);
}

// A table of the program's with one row per text.
void SaveTable(const std::string& path, const std::vector<std::string>& texts)
{
    // Width 40 holds every text the tests give it.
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

// Reads the file back and takes the first column of each row; row.at(0) throws on a row with no
// columns.
std::vector<std::string> TableTexts(const std::string& path)
{
    std::vector<std::string> out;
    for (const auto& row : ReadDataPacketFile(path).Rows) out.push_back(row.at(0));
    return out;
}

// Gives 0 when stat fails. Comparing inodes tells whether a save wrote over the same file or put a
// new file in its place.
ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A folder the child of RunAsOtherUser may look into but not write to.
struct LockedFolder {
    // The temporary parent folder, removed with this object.
    QTemporaryDir base;
    QString path;
    LockedFolder()
    {
        // The folder the tests write into, inside the temporary base.
        path = base.filePath("app");
        QDir().mkpath(path);
        // When the test runs as root, 0755 already keeps another user from writing; otherwise 0555
        // takes write away from the owner as well. The base gets 0755 so the child can reach the
        // folder.
        const bool root = getuid() == 0;
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        ::chmod(QFile::encodeName(path).constData(), root ? 0755 : 0555);
    }
    // Gives write back, so the temporary folder and its files can be removed.
    ~LockedFolder() { ::chmod(QFile::encodeName(path).constData(), 0755); }
    // A file in it that the child may write (mode 0666 when root made it) or not (0444).
    QString File(const char* name, const std::string& contents, bool writable)
    {
        // The folder is opened to 0755 just long enough to create the file, then the file gets its
        // mode and the folder is locked again.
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

// One file kind for the in-place tests: its old contents, how to save it and how to recognise the
// new contents.
struct FolderCase {
    const char* name;
    const char* file;
    std::function<std::string()> before;                // the file's old contents
    std::function<bool(const std::string& path)> save;  // false: the save failed
    std::function<bool(const QString& path)> saved;     // the file holds the new contents
};

// The saver may write the file but not its folder, so no new file can be made beside it. The save
// must go into the same file (same inode) and leave nothing else, even hidden, in the folder. A
// read-only or missing file there must fail and stay as it was.
TEST(AtomicFile, WritableFileInAFolderThatIsNotIsWrittenInPlace)
{
    // A real table file, made by an ordinary save, used as the old contents.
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
             // RefreshTime changes to 3, and the new RealTime section follows after a blank line,
             // all with the file's CRLF line ends.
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
        // The child exits 0 when the save says it succeeded.
        EXPECT_EQ(RunAsOtherUser([&] { return c.save(file.toStdString()) ? 0 : 1; }), 0);
        EXPECT_TRUE(c.saved(file)) << ReadAll(file);
        // An unchanged inode shows the file was written over, not replaced.
        EXPECT_EQ(Inode(file), inode);  // the same file, written over
        // Hidden is listed so a dot-named temporary would also be counted.
        EXPECT_EQ(QDir(folder.path).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // Read-only, or missing, in such a folder: the error as before, nothing written.
        const QString locked = folder.File((std::string("ro-") + c.file).c_str(), before, false);
        // Exit 1: the save must report failure on the 0444 file.
        EXPECT_EQ(RunAsOtherUser([&] { return c.save(locked.toStdString()) ? 0 : 1; }), 1);
        EXPECT_EQ(ReadAll(locked), before);
        // A missing file cannot be created in the locked folder either, and must not appear.
        const QString missing = QDir(folder.path).filePath(QString("new-") + c.file);
        EXPECT_EQ(RunAsOtherUser([&] { return c.save(missing.toStdString()) ? 0 : 1; }), 1);
        EXPECT_FALSE(QFile::exists(missing));
    }
}

// Turns ASCII into UTF-16LE with its byte-order mark by putting a zero after each byte; "A"
// becomes FF FE 41 00. Any byte above 0x7F would come out wrong.
std::string Utf16Le(const std::string& ascii)
{
    std::string out("\xFF\xFE", 2);
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A save whose new contents are shorter than the old, so an in-place save must cut the file at the
// end.
struct CutCase {
    const char* name;
    const char* file;
    std::string before;                                 // the file's old contents, longer than the new
    std::function<void(const std::string& path)> save;  // throws on failure
    // A pattern repeated over any bytes left between the end of the new contents and the old
    // length.
    std::string filler;                                 // what may follow the new contents
    std::function<bool(const std::string& path)> readsAsNew;
};

// The hook kills the child just before the file is cut to its new length. The file then still has
// the old length, and it must hold the new contents followed only by filler and still read as the
// new contents.
TEST(AtomicFile, InPlaceSaveKilledJustBeforeTheCutReadsAsTheNewContents)
{
    // Three long rows, so the old table is longer than a one-row "new" table.
    const std::string longTable = [] {
        QTemporaryDir d;
        const std::string p = d.filePath("t.cds").toStdString();
        SaveTable(p, {"first old row with a long text", "second old row with a long text", "third old row"});
        return ReadAll(QString::fromStdString(p));
    }();
    // The same rows saved to a .xml path, used as the old contents of the XML case.
    const std::string longXml = [] {
        QTemporaryDir d;
        const std::string p = d.filePath("t.xml").toStdString();
        SaveTable(p, {"first old row with a long text", "second old row with a long text", "third old row"});
        return ReadAll(QString::fromStdString(p));
    }();
    // The long font name makes the old file longer than the new one with "Arial" and 0.
    const std::string oldIni =
        "[Behaviour]\r\nZKFontName=A Very Long Font Name Indeed\r\n[System]\r\nDebug=1\r\nExtraDelay=250\r\n";
    auto saveIni = [](const std::string& path) {
        TIniFile ini(path);
        ini.BeginUpdate();
        ini.WriteString("Behaviour", "ZKFontName", "Arial");
        ini.WriteInteger("System", "ExtraDelay", 0);
        ini.UpdateFile();
    };
    // Debug=1 is never written by saveIni, so reading it as true shows the untouched key survived
    // the cut.
    auto iniReadsAsNew = [](const std::string& path) {
        TIniFile ini(path);
        return ini.ReadString("Behaviour", "ZKFontName", "") == "Arial" &&
               ini.ReadInteger("System", "ExtraDelay", -1) == 0 && ini.ReadBool("System", "Debug", false);
    };
    auto saveTable = [](const std::string& path) { SaveTable(path, {"new"}); };
    auto tableReadsAsNew = [](const std::string& path) { return TableTexts(path) == std::vector<std::string>{"new"}; };
    // Each filler is the padding its form can read past: a newline for INI and XML, a UTF-16
    // newline (0A 00) for the UTF-16 file, a NUL for the binary table.
    const CutCase cases[] = {
        {"settings file", "Tarv2fsx.ini", oldIni, saveIni, "\n", iniReadsAsNew},
        {"settings file in UTF-16", "Tarv2fsx.ini", Utf16Le(oldIni), saveIni, std::string("\n\0", 2), iniReadsAsNew},
        {"table file", "icao.cds", longTable, saveTable, std::string(1, '\0'), tableReadsAsNew},
        {"table file as XML", "airport.xml", longXml, saveTable, "\n", tableReadsAsNew},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The new contents as an ordinary save writes them.
        QTemporaryDir plain;
        // An ordinary save in a writable folder gives the exact bytes the in-place save must start
        // with.
        const QString reference = plain.filePath(c.file);
        {
            QFile f(reference);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before.data(), qint64(c.before.size()));
        }
        c.save(reference.toStdString());
        const std::string wanted = ReadAll(reference);
        // The new contents must be shorter than the old, or there would be no cut to interrupt.
        ASSERT_LT(wanted.size(), c.before.size());

        LockedFolder folder;
        const QString file = folder.File(c.file, c.before, true);
        const int result = RunAsOtherUser([&] {
            // The hook is set inside the child, so the parent's saves are not killed.
            SetBeforeInPlaceCutHook([] { ::raise(SIGKILL); });
            c.save(file.toStdString());
            return 0;
        });
        // 100 + SIGKILL is the child killed by the signal; 0 would mean the hook never ran and the
        // cut was not tested.
        EXPECT_EQ(result, 100 + SIGKILL);  // killed at the cut, not before
        const std::string after = ReadAll(file);
        ASSERT_GE(after.size(), wanted.size());
        EXPECT_EQ(after.substr(0, wanted.size()), wanted);
        const std::string tail = after.substr(wanted.size());
        // The tail is compared with the filler cycled: for the two-byte UTF-16 filler, byte i is
        // compared with filler[i % 2], so the tail must be 0A 00 0A 00 and so on.
        for (size_t i = 0; i < tail.size(); ++i)
            ASSERT_EQ(tail[i], c.filler[i % c.filler.size()]) << "old bytes left after the new contents, at " << i;
        EXPECT_TRUE(c.readsAsNew(file.toStdString()));
    }
}

// Mounts a small disk at `at` that only this process (a child's own mount namespace) sees.
bool MountSmallDisk(const QString& at)
{
    // A new mount namespace, made private so the mount does not reach the rest of the system, then
    // a 256 KiB tmpfs on the folder. The && chain stops at the first step that fails and returns
    // false.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, "size=256k,mode=0755") == 0;
}

// Fills the disk that holds the folder to its last byte.
void FillDisk(const QString& folder)
{
    // Unbuffered, so each write reaches the disk and its failure shows at once. Whole 4096-byte
    // blocks fill most of it, single bytes the rest. It returns quietly if the file cannot be
    // opened.
    QFile fill(QDir(folder).filePath("fill"));
    if (!fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray block(4096, 'f');
    while (fill.write(block) == block.size()) {
    }
    while (fill.write("f", 1) == 1) {
    }
}

// A save and the exact message it must throw when the system refuses it.
struct ReasonCase {
    const char* name;
    const char* file;
    bool asOtherUser;                                   // in a folder that user may not write
    std::function<void(const std::string& path)> save;  // throws on failure
    std::function<std::string(const std::string& path)> expected;
};

// The messages keep their own words and add the system's reason.
TEST(AtomicFile, FailedSaveNamesTheSystemsReason)
{
    // Mounting and changing to uid 65534 both need root.
    if (getuid() != 0) GTEST_SKIP() << "needs to mount a small disk and a second user";
    // 20000 bytes of settings and eight 4000-character rows of table, neither of which fits on a
    // full disk.
    const std::string big(20000, 'b');
    auto saveTable = [&](const std::string& path) {
        TClientDataSet ds;
        ds.AddFieldDef("DESCRIPTION", TFieldType::String, 4000);
        ds.CreateDataSet();
        for (int i = 0; i < 8; ++i) {
            ds.Append();
            ds.FieldByName("DESCRIPTION").SetAsString(std::string(4000, 'a' + i));
            ds.Post();
        }
        ds.SaveToFile(path);
    };
    auto saveSettings = [&](const std::string& path) { TIniFile(path).WriteString("General", "FSPath", big); };
    // Table saves must say "Cannot create file <path>. <reason>", settings saves "Unable to write
    // to <path>. <reason>".
    auto table = [](const char* reason) {
        return [reason](const std::string& path) { return "Cannot create file " + path + ". " + reason; };
    };
    auto settings = [](const char* reason) {
        return [reason](const std::string& path) { return "Unable to write to " + path + ". " + reason; };
    };
    const ReasonCase full[] = {
        {"table file", "airport.cds", false, saveTable, table("No space left on device")},
        {"table file written in place", "icao.cds", true, saveTable, table("No space left on device")},
        {"settings file", "Tarv2fsx.ini", false, saveSettings, settings("No space left on device")},
        {"settings file written in place", "Tarv2fsx.ini", true, saveSettings, settings("No space left on device")},
    };
    for (const ReasonCase& c : full) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString disk = dir.filePath("disk");
        ASSERT_TRUE(QDir().mkpath(disk));
        // The path is worked out in the parent as well, because the expected message contains it.
        const std::string path = QDir(disk).filePath(QString("app/") + c.file).toStdString();
        const std::string message = TextFromChild([&]() -> std::string {
            // Everything from the mount on happens in the child, so the small disk is gone when it
            // ends.
            if (!MountSmallDisk(disk)) return "<no disk>";
            const QString app = QDir(disk).filePath("app");
            QDir().mkpath(app);
            {
                QFile f(QString::fromStdString(path));
                f.open(QIODevice::WriteOnly);
                f.write("old contents");
            }
            ::chmod(QFile::encodeName(QString::fromStdString(path)).constData(), 0666);
            // The disk is filled after the old file is written, so the old contents fit and the
            // save has no room left.
            FillDisk(disk);
            // setgid comes before setuid, since a process that has stopped being root may no
            // longer change its group.
            if (c.asOtherUser && (setgid(65534) != 0 || setuid(65534) != 0)) return "<no second user>";
            try {
                c.save(path);
            } catch (const std::exception& e) {
                // The reason is returned only if the old contents survived, so a lost file shows
                // as its own text.
                return ReadAll(QString::fromStdString(path)) == "old contents" ? std::string(e.what())
                                                                               : "<old contents lost>";
            }
            return "<saved>";
        });
        // A system that does not allow the mount skips the test rather than failing it.
        if (message == "<no disk>") GTEST_SKIP() << "cannot mount a disk here";
        EXPECT_EQ(message, c.expected(path));
    }

    // Not allowed: a new file in a folder the user may not write.
    const ReasonCase denied[] = {
        {"table file", "airport.cds", true, saveTable, table("Permission denied")},
        {"settings file", "Tarv2fsx.ini", true, saveSettings, settings("Permission denied")},
    };
    // Neither a temporary beside the file nor the file itself can be created, and the message must
    // say so.
    for (const ReasonCase& c : denied) {
        SCOPED_TRACE(c.name);
        LockedFolder folder;
        const std::string path = QDir(folder.path).filePath(c.file).toStdString();
        const std::string message = TextFromChild([&]() -> std::string {
            if (setgid(65534) != 0 || setuid(65534) != 0) return "<no second user>";
            try {
                c.save(path);
            } catch (const std::exception& e) {
                return e.what();
            }
            return "<saved>";
        });
        EXPECT_EQ(message, c.expected(path));
    }
}

// A file with a given owner, group and mode, possibly reached through a link, saved by a given
// user.
struct OwnerCase {
    const char* name;
    const char* file;
    bool throughLink;  // the program's name is a link to the file, kept elsewhere
    uid_t owner;
    gid_t group;
    mode_t mode;
    uid_t saver;  // who saves
    std::function<void(const std::string& path)> save;
    std::function<bool(const std::string& path)> saved;
};

// Whoever saves, and through a link too, the file stays its owner's, with its group and mode.
TEST(AtomicFile, SavedFileKeepsItsOwnerGroupAndMode)
{
    // chown to another user and switching users both need root.
    if (getuid() != 0) GTEST_SKIP() << "needs files of several users";
    auto saveTable = [](const std::string& path) { SaveTable(path, {"new"}); };
    auto tableSaved = [](const std::string& path) { return TableTexts(path) == std::vector<std::string>{"new"}; };
    auto saveSettings = [](const std::string& path) { TIniFile(path).WriteInteger("General", "RefreshTime", 3); };
    auto settingsSaved = [](const std::string& path) {
        return TIniFile(path).ReadInteger("General", "RefreshTime", 0) == 3;
    };
    const OwnerCase cases[] = {
        {"root saves another user's table through a link", "airport.cds", true, 65534, 65534, 0640, 0, saveTable,
         tableSaved},
        {"root saves another user's settings", "Tarv2fsx.ini", false, 65534, 65534, 0604, 0, saveSettings,
         settingsSaved},
        {"root saves a file of its own in another group", "icao.cds", false, 0, 65534, 0660, 0, saveTable, tableSaved},
        {"a user saves root's writable table in a shared folder", "airport.cds", false, 0, 0, 0666, 65534, saveTable,
         tableSaved},
        {"a user saves root's writable settings through a link", "Tarv2fsx.ini", true, 0, 0, 0666, 65534, saveSettings,
         settingsSaved},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString app = dir.filePath("app");
        const QString store = dir.filePath("store");
        // Both folders are 0777, so a new file could be made in either; keeping the owner, group
        // and mode must not depend on the folder.
        for (const QString& folder : {app, store}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0777);  // anyone may make files here
        }
        // Through a link the real file lives in store and app holds only the link.
        const QString real = QDir(c.throughLink ? store : app).filePath(c.file);
        {
            QFile f(real);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old contents");
        }
        const QByteArray realName = QFile::encodeName(real);
        // The file gets its owner and group before its mode.
        ASSERT_EQ(::chown(realName.constData(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(realName.constData(), c.mode), 0);
        const QString name = QDir(app).filePath(c.file);
        if (c.throughLink) {
            ASSERT_EQ(::symlink(realName.constData(), QFile::encodeName(name).constData()), 0);
        }

        const std::string result = TextFromChild([&]() -> std::string {
            // A saver of 0 stays root; any other saver drops to that user's uid and gid.
            if (c.saver != 0 && (setgid(c.saver) != 0 || setuid(c.saver) != 0)) return "<no second user>";
            try {
                c.save(name.toStdString());
            } catch (const std::exception& e) {
                return e.what();
            }
            return "saved";
        });
        EXPECT_EQ(result, "saved");
        // The real file itself is read, so a save that wrote the new contents elsewhere fails
        // here.
        EXPECT_TRUE(c.saved(real.toStdString()));
        struct stat st {};
        // lstat on the real file, which is not a link itself, so its own owner, group and mode are
        // checked.
        ASSERT_EQ(::lstat(realName.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // The link must still be a link, not replaced by a regular file.
        EXPECT_EQ(QFileInfo(name).isSymLink(), c.throughLink);
        // app holds exactly one entry, the file or the link; System also lists special entries
        // such as broken links.
        EXPECT_EQ(QDir(app).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
        EXPECT_EQ(QDir(store).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), c.throughLink ? 1 : 0);
    }
}

// Root passes permission bits when opening a file, yet each read-only mode must still make the
// save throw and leave the mode, inode and contents as they were.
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
        // Even 0000, which gives nobody any right, must refuse the superuser's save.
        for (mode_t mode : {0444, 0400, 0000}) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
            const ino_t inode = Inode(path);
            // The mode is printed in octal when the check fails.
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

// A read-only table must throw EFOpenError with the table's own message, and keep its old row.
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
        // rfind(..., 0) == 0 checks the message starts with the prefix; the system's reason may
        // follow.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file " + path.toStdString() + ". ", 0), 0u) << e.what();
    }
    EXPECT_EQ(TableTexts(path.toStdString()), std::vector<std::string>{"old"});
}

}  // namespace
