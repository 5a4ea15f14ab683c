/*
 * Tests reading of Wine registry text files and mapping of Windows paths to local ones, all inside
 * a throwaway Wine prefix. The WinePrefix fixture points WINEPREFIX at a fresh temporary directory
 * before each test and puts the earlier value back afterwards. Each test first writes its own
 * system.reg through Write, then builds a TRegistry or calls ReadFsSetupPathFromRegistry, which
 * read that file. Key parsing is also checked directly through ReadWineRegistryKey on text held in
 * memory. WinePrefixHolding is checked on real folder trees with symlinks, built under a separate
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "engine/Startup.h"
#include "platform/Registry.h"

namespace {

// The setup key holds a DWORD, an escaped path, a string with escaped quotes and a \x escape, a
// str(2) value and an @ default value. A subkey follows whose own SetupPath must not show up in
// reads of the parent key. Every backslash is doubled once for C, so the file itself holds the
// format's own escapes.
const char* kSystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Microsoft\\\\Microsoft Games\\\\Flight Simulator\\\\10.0] 1700000000\n"
    "#time=1d9b0c0a0b0c0d0\n"
    "\"Other\"=dword:00000001\n"
    "\"SetupPath\"=\"C:\\\\Program Files\\\\Microsoft Games\\\\FSX\\\\\"\n"
    "\"Quoted\"=\"say \\\"hi\\\" \\x00e9\"\n"
    "\"Expand\"=str(2):\"%ProgramFiles%\\\\x\"\n"
    "@=\"default\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Microsoft Games\\\\Flight Simulator\\\\10.0\\\\Sub] 1700000000\n"
    "\"SetupPath\"=\"wrong\"\n";

class WinePrefix : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The value is copied into a std::string before setenv, which may overwrite the storage
        // the getenv pointer refers to. An unset variable and an empty one both end up as "", so
        // TearDown unsets WINEPREFIX in either case.
        old = std::getenv("WINEPREFIX") ? std::getenv("WINEPREFIX") : "";
        setenv("WINEPREFIX", dir.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        if (old.empty())
            unsetenv("WINEPREFIX");
        else
            setenv("WINEPREFIX", old.c_str(), 1);
    }
    // Each call truncates and replaces the named file, and QFile flushes and closes it when f goes
    // out of scope. A failed ASSERT here returns only from Write, not from the calling test.
    void Write(const QString& name, const QByteArray& text)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir;
    std::string old;
};

}  // namespace

TEST_F(WinePrefix, ReadsStringValuesOfTheKeyOnly)
{
    Write("system.reg", kSystemReg);
    TRegistry reg(TRegistryRoot::LocalMachine);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kFsRegistryKey));  // key case differs from the file's
    EXPECT_EQ(reg.ReadString("SetupPath"), "C:\\Program Files\\Microsoft Games\\FSX\\");
    // Value names match regardless of case.
    EXPECT_EQ(reg.ReadString("setuppath"), "C:\\Program Files\\Microsoft Games\\FSX\\");
    // Quote escapes are undone, and the \x escape comes back as the UTF-8 bytes given in the
    // expectation.
    EXPECT_EQ(reg.ReadString("Quoted"), "say \"hi\" \xC3\xA9");
    // A str(2) value reads as plain text; %ProgramFiles% is not expanded.
    EXPECT_EQ(reg.ReadString("Expand"), "%ProgramFiles%\\x");
    // The empty name reads the @ entry.
    EXPECT_EQ(reg.ReadString(""), "default");
    EXPECT_EQ(reg.ReadString("Other"), "");  // not a text
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_FALSE(reg.ValueExists("Missing"));
    // The failed open also drops the key opened before, which is why the next read gives "".
    EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Nothing"));
    EXPECT_EQ(reg.ReadString("SetupPath"), "");
    TRegistry user(TRegistryRoot::CurrentUser);  // user.reg does not exist
    EXPECT_FALSE(user.OpenKeyReadOnly(kFsRegistryKey));
}

TEST_F(WinePrefix, SixtyFourBitPrefixKeepsThe32BitView)
{
    QByteArray text = kSystemReg;
    // Every key is moved under Wow6432Node, where a 64-bit prefix keeps 32-bit programs' keys; the
    // same kFsRegistryKey must still find them.
    text.replace("[Software\\\\Microsoft\\\\Microsoft Games",
                 "[Software\\\\Wow6432Node\\\\Microsoft\\\\Microsoft Games");
    Write("system.reg", text);
    TRegistry reg(TRegistryRoot::LocalMachine);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kFsRegistryKey));
    EXPECT_EQ(reg.ReadString("SetupPath"), "C:\\Program Files\\Microsoft Games\\FSX\\");
}

TEST_F(WinePrefix, DriveLettersMapIntoThePrefix)
{
    const std::string prefix = dir.path().toStdString();
    // With no dosdevices links yet, C: maps straight to drive_c, and backslashes become slashes.
    EXPECT_EQ(LocalPathFromWindows("C:\\Games\\FSX\\"), prefix + "/drive_c/Games/FSX/");
    ASSERT_TRUE(QDir(dir.path()).mkpath("dosdevices"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("drive_c"));
    // Once dosdevices/c: exists, paths go through that link instead of drive_c. The letter is
    // lower-cased, so "D:\\" becomes dosdevices/d:/.
    ASSERT_TRUE(QFile::link(dir.filePath("drive_c"), dir.filePath("dosdevices/c:")));
    ASSERT_TRUE(QFile::link("/mnt", dir.filePath("dosdevices/d:")));
    EXPECT_EQ(LocalPathFromWindows("c:\\Games"), prefix + "/dosdevices/c:/Games");
    EXPECT_EQ(LocalPathFromWindows("D:\\"), prefix + "/dosdevices/d:/");
    // A POSIX absolute path passes unchanged, and a relative one only has its separators turned.
    EXPECT_EQ(LocalPathFromWindows("/home/u/fsx/"), "/home/u/fsx/");
    EXPECT_EQ(LocalPathFromWindows("rel\\dir"), "rel/dir");
}

TEST_F(WinePrefix, SetupPathComesBackAsLocalFolder)
{
    Write("system.reg", kSystemReg);
    EXPECT_EQ(ReadFsSetupPathFromRegistry().value_or("?"),
              dir.path().toStdString() + "/drive_c/Program Files/Microsoft Games/FSX/");
    // A file with only the header has no setup key, so the result is empty.
    Write("system.reg", "WINE REGISTRY Version 2\n");
    EXPECT_FALSE(ReadFsSetupPathFromRegistry().has_value());
}

TEST(WineRegistryText, MalformedLinesAreSkipped)
{
    // Of these lines only "E" is well formed, and its CRLF ending is trimmed. "[Key2" has no
    // closing bracket, and "F" after it is not read into "key".
    const std::string text =
        "[Key] "
        "1\n\"A\"=\"unterminated\n\"B\"\n\"C\"=hex:01,02\n\"D\"=str(2:\"x\"\n\"E\"=\"ok\"\r\n[Key2\n\"F\"=\"f\"\n";
    // The key is found regardless of case, and value names come back lower-cased, so "E" is read
    // as "e".
    auto values = ReadWineRegistryKey(text, "key");
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)["e"], "ok");
}

TEST_F(WinePrefix, SetupPathBeyondTheFirstPlaneAndIn8BitComeBackAsLocalNames)
{
    // Wine escapes each UTF-16 unit of a value; a hand-written file may hold 8-bit bytes.
    const struct {
        const char* name;
        QByteArray stored;
        std::string folder;  // as the local file system names it
    } cases[] = {
        {"escaped Latin-1", "C:\\\\FSX \\x00e9\\\\", "FSX \xC3\xA9"},
        {"escaped surrogate pair", "C:\\\\FSX \\xd83d\\xde80\\\\", "FSX \xF0\x9F\x9A\x80"},
        {"Windows-1252 byte", "C:\\\\FSX \xE9\\\\", "FSX \xC3\xA9"},
    };
    // Each case overwrites system.reg, so no value carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("system.reg",
              "WINE REGISTRY Version 2\n\n"
              "[Software\\\\Microsoft\\\\Microsoft Games\\\\Flight Simulator\\\\10.0] 1700000000\n"
              "\"SetupPath\"=\"" +
                  c.stored + "\"\n");
        EXPECT_EQ(ReadFsSetupPathFromRegistry().value_or("?"), dir.path().toStdString() + "/drive_c/" + c.folder + "/");
    }
}

TEST(WinePrefixOfPath, TheFolderAboveThatHoldsDriveCAndDosdevices)
{
    // A directory separate from the fixture's, so WINEPREFIX plays no part in what
    // WinePrefixHolding finds.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString prefix = home.filePath("games/fsx-prefix");
    ASSERT_TRUE(QDir().mkpath(prefix + "/drive_c/Program Files/FSX"));
    ASSERT_TRUE(QDir().mkpath(prefix + "/dosdevices"));
    // A relative link, as Wine makes it, resolved from inside dosdevices.
    ASSERT_TRUE(QFile::link("../drive_c", prefix + "/dosdevices/c:"));
    ASSERT_TRUE(QDir().mkpath(home.filePath("half/drive_c/FSX")));  // no dosdevices: no prefix
    // A link from outside the prefix: the expected result shows the link is followed before the
    // tree is climbed.
    ASSERT_TRUE(QFile::link(prefix + "/drive_c/Program Files/FSX", home.filePath("fsx-link")));
    const std::string p = prefix.toStdString();
    const struct {
        QString path;
        std::string prefix;
    } cases[] = {
        {prefix + "/drive_c/Program Files/FSX/", p},
        {prefix + "/drive_c/Program Files/FSX", p},
        {prefix + "/dosdevices/c:/Program Files/FSX/", p},
        {prefix + "/drive_c/Program Files/not there yet/", p},
        {prefix, p},
        {home.filePath("fsx-link") + "/", p},
        {home.filePath("half/drive_c/FSX/"), ""},
        {home.path(), ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(WinePrefixHolding(c.path.toStdString()), c.prefix);
    }
    // With the prefix passed in, WINEPREFIX is not consulted; c: exists here, so the path goes
    // through dosdevices.
    EXPECT_EQ(LocalPathFromWindows("C:\\users\\Pilot\\EDDF.PLN", p), p + "/dosdevices/c:/users/Pilot/EDDF.PLN");
}
