/*
 * Tests TIniFile, which edits INI settings files in place and keeps their contents in memory for
 * reads. Each write changes only its own line, or adds a key after the last key of its section or
 * a new section at the end. The write is saved at once unless BeginUpdate holds writes until
 * UpdateFile. A failed save raises EIniFileException and leaves both the file and the object's
 * view unchanged. The tests also cover integer and boolean rules, UTF-16 and 8-bit files, zero
 * bytes, and a file that can be written but not read.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <climits>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/fixtures/ChildProcess.h"

namespace {

using childprocess::RunAsOtherUser;

// Returns "<missing>" when the file can't be opened, so a comparison fails visibly instead of
// matching an empty file.
std::string ReadAll(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// A failed ASSERT here ends only this helper, not the test. The size is passed explicitly so that
// zero bytes are written too.
void WriteAll(const std::string& path, const std::string& data)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data.data(), static_cast<qint64>(data.size()));
}

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string Path(const char* name = "Tarv2fsx.ini") const { return dir.filePath(name).toStdString(); }
};

// --- value rules ---

struct IntCase {
    const char* stored;
    int32_t expected;  // with default 7
};

class ReadIntegerRules : public IniFileTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ReadIntegerRules, StoredTextGivesNumberOrDefault)
{
    WriteAll(Path(), std::string("[General]\nRefreshTime=") + GetParam().stored + "\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("General", "RefreshTime", 7), GetParam().expected) << GetParam().stored;
}

// Hex digits after 0x or 0X are read as 32 unsigned bits, so 0xFFFFFFFF gives -1, while
// 0x100000000 overflows to the default. Decimal text must fit in int32, takes one optional sign
// and may have blanks around it. Any other character, a fraction or an inner blank gives the
// default 7.
INSTANTIATE_TEST_SUITE_P(Table, ReadIntegerRules,
                         ::testing::Values(IntCase{"3", 3}, IntCase{"0x3", 3}, IntCase{"0X1f", 31},
                                           IntCase{"0x7FFFFFFF", INT32_MAX}, IntCase{"0xFFFFFFFF", -1},
                                           IntCase{"0x100000000", 7}, IntCase{"-12", -12}, IntCase{"+5", 5},
                                           IntCase{"  42  ", 42}, IntCase{"2147483647", INT32_MAX},
                                           IntCase{"-2147483648", INT32_MIN}, IntCase{"2147483648", 7}, IntCase{"", 7},
                                           IntCase{"abc", 7}, IntCase{"12abc", 7}, IntCase{"3.5", 7}, IntCase{"0x", 7},
                                           IntCase{"0xG1", 7}, IntCase{"-", 7}, IntCase{"1 2", 7}));

struct BoolCase {
    const char* stored;  // nullptr: key absent
    bool withTrueDefault;
    bool withFalseDefault;
};

class ReadBoolRules : public IniFileTest, public ::testing::WithParamInterface<BoolCase> {};

// A boolean is read as an integer: nonzero is true and zero is false. Text that is no number,
// empty text and an absent key give the default, so only those rows differ between the two
// defaults.
TEST_P(ReadBoolRules, ReadAsInteger)
{
    std::string text = "[System]\n";
    if (GetParam().stored) text += std::string("Debug=") + GetParam().stored + "\n";
    WriteAll(Path(), text);
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadBool("System", "Debug", true), GetParam().withTrueDefault);
    EXPECT_EQ(ini.ReadBool("System", "Debug", false), GetParam().withFalseDefault);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadBoolRules,
                         ::testing::Values(BoolCase{"1", true, true}, BoolCase{"0", false, false},
                                           BoolCase{"-3", true, true}, BoolCase{"0x10", true, true},
                                           BoolCase{"0x0", false, false}, BoolCase{"true", true, false},
                                           BoolCase{"", true, false}, BoolCase{nullptr, true, false}));

// Blanks around names and values are trimmed, and text after the first '=' is kept whole. Names
// match without case, ';' starts a comment, and CR LF endings are read like LF.
TEST_F(IniFileTest, TextsComeUnchangedAndNamesIgnoreCase)
{
    WriteAll(Path(),
             "[General]\r\nFSPath=\r\nName = Times New Roman \r\nEq=a=b\r\n"
             "; Hidden=1\r\n[Behaviour]\r\nZKFontStyle=fsBold\r\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("General", "FSPath", "def"), "");  // present but empty: not the default
    EXPECT_TRUE(ini.ValueExists("General", "FSPath"));
    EXPECT_EQ(ini.ReadString("general", "NAME", "def"), "Times New Roman");
    EXPECT_EQ(ini.ReadString("General", "Eq", ""), "a=b");
    EXPECT_EQ(ini.ReadString("General", "Hidden", "def"), "def");  // a comment is no key
    EXPECT_EQ(ini.ReadString("BEHAVIOUR", "zkfontstyle", ""), "fsBold");
    EXPECT_EQ(ini.ReadString("Behaviour", "Missing", "MS Serif"), "MS Serif");
    EXPECT_EQ(ini.ReadString("NoSuchSection", "ZKFontStyle", "x"), "x");
    EXPECT_TRUE(ini.SectionExists("behaviour"));
    EXPECT_FALSE(ini.SectionExists("System"));
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsNotCreatedByReading)
{
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("General", "RefreshTime", 2), 2);
    EXPECT_TRUE(ini.ReadBool("RealTime", "Airport", true));
    EXPECT_EQ(ini.ReadString("General", "FSPath", ""), "");
    // Reading never creates the file.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path())));
}

TEST_F(IniFileTest, DuplicateKeyFirstOneCounts)
{
    WriteAll(Path(), "[General]\nRefreshTime=3\nRefreshTime=4\n");
    TIniFile ini(Path());
    // Only the first of duplicate keys is read.
    EXPECT_EQ(ini.ReadInteger("General", "RefreshTime", 0), 3);
}

// --- writing one key in place ---

struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    const char* ident;
    const char* value;
    const char* after;
};

class WriteInPlace : public IniFileTest, public ::testing::WithParamInterface<WriteCase> {};

// The bytes on disk, this object's view and a fresh object's view are all checked, so memory and
// file must agree.
TEST_P(WriteInPlace, OnlyTheOneKeyChanges)
{
    const WriteCase& c = GetParam();
    if (c.before) WriteAll(Path(), c.before);
    TIniFile ini(Path());
    ini.WriteString(c.section, c.ident, c.value);
    EXPECT_EQ(ReadAll(Path()), c.after);
    EXPECT_EQ(ini.ReadString(c.section, c.ident, "<absent>"), c.value);
    EXPECT_EQ(TIniFile(Path()).ReadString(c.section, c.ident, "<absent>"), c.value);
}

// Untouched lines keep their spelling, spacing and line breaks. A new key goes right after its
// section's last key, ahead of trailing comments or blanks. A new section follows a blank line in
// the file's own line-break style, and a missing final line break is added first. Lines that are
// neither keys nor headers pass through, and the UTF-8 signature stays.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteInPlace,
    ::testing::Values(
        WriteCase{"CreatesMissingFile", nullptr, "General", "RefreshTime", "2", "[General]\nRefreshTime=2\n"},
        WriteCase{"ReplacesValueKeepingSpellingAndSpacing",
                  "; my settings\r\n[general]\r\nFSPath=C:\\FSX\\\r\nrefreshtime = 3\r\n\r\n[System]\r\nDebug=1\r\n",
                  "General", "RefreshTime", "4",
                  "; my settings\r\n[general]\r\nFSPath=C:\\FSX\\\r\nrefreshtime = 4\r\n\r\n[System]\r\nDebug=1\r\n"},
        WriteCase{"NewKeyAfterLastKeyOfItsSection", "[General]\nRefreshTime=3\n; note\n\n[System]\nDebug=1\n",
                  "general", "MonitorTime", "4",
                  "[General]\nRefreshTime=3\nMonitorTime=4\n; note\n\n[System]\nDebug=1\n"},
        WriteCase{"NewKeyInEmptySection", "[RealTime]\n[System]\nDebug=0\n", "RealTime", "Airport", "1",
                  "[RealTime]\nAirport=1\n[System]\nDebug=0\n"},
        WriteCase{"NewSectionAppended", "[System]\r\nActiveGA=1\r\n", "Behaviour", "EnableAOT", "0",
                  "[System]\r\nActiveGA=1\r\n\r\n[Behaviour]\r\nEnableAOT=0\r\n"},
        WriteCase{"NoLineBreakAtEnd", "[General]\nFSPath=/fs", "General", "MonitorTime", "6",
                  "[General]\nFSPath=/fs\nMonitorTime=6\n"},
        WriteCase{"SameKeyInOtherSectionUntouched", "[A]\nKey=a\n[B]\nKey=b\n[C]\nKey=c\n", "B", "Key", "x",
                  "[A]\nKey=a\n[B]\nKey=x\n[C]\nKey=c\n"},
        WriteCase{"FirstOfDuplicateKeys", "[G]\nK=1\nK=2\n", "G", "K", "9", "[G]\nK=9\nK=2\n"},
        WriteCase{"ForeignLinesKept", "[G]\njunk line\n# hash comment\nK=1\n[broken\n;tail\n", "G", "K", "",
                  "[G]\njunk line\n# hash comment\nK=\n[broken\n;tail\n"},
        WriteCase{"Utf8SignatureKept", "\xEF\xBB\xBF[G]\nK=1\n", "G", "K", "2", "\xEF\xBB\xBF[G]\nK=2\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, UnclosedSectionLineIsIgnoredByReadingAsByWriting)
{
    // A hand-edited line that opens a section name without closing it.
    WriteAll(Path(), "[General]\nRefreshTime=3\n[broken\nMonitorTime=5\n[\n\n[System]\nDebug=1\n");
    {
        // Ending this object before reading back makes the checks depend only on what reached the
        // disk.
        TIniFile ini(Path());
        // "[broken" and "[" open no section, so MonitorTime still belongs to General. The write
        // below therefore replaces that line instead of adding a second key.
        EXPECT_EQ(ini.ReadInteger("General", "MonitorTime", 4), 5);
        EXPECT_TRUE(ini.ReadBool("System", "Debug", false));
        ini.WriteInteger("General", "MonitorTime", 6);
        ini.WriteInteger("System", "ExtraDelay", 10);
    }
    TIniFile back(Path());
    EXPECT_EQ(back.ReadInteger("General", "MonitorTime", 4), 6);
    EXPECT_EQ(back.ReadInteger("General", "RefreshTime", 2), 3);
    EXPECT_EQ(back.ReadInteger("System", "ExtraDelay", 0), 10);
    EXPECT_EQ(ReadAll(Path()),
              "[General]\nRefreshTime=3\n[broken\nMonitorTime=6\n[\n\n[System]\nDebug=1\nExtraDelay=10\n");
}

TEST_F(IniFileTest, LineBreaksInsideValueBecomeBlanks)
{
    TIniFile ini(Path());
    // CR and LF inside a value each become a blank, giving two blanks here, so the value cannot
    // start a new key line.
    ini.WriteString("G", "K", "a\r\nDebug=1");
    EXPECT_EQ(ReadAll(Path()), "[G]\nK=a  Debug=1\n");
    EXPECT_FALSE(TIniFile(Path()).ValueExists("G", "Debug"));
}

TEST_F(IniFileTest, ShutDownSequenceKeepsUserKeysAndEachWriteReachesTheDisk)
{
    WriteAll(Path(), "[General]\nFSPath=/games/fsx/\n[System]\nDebug=1\nActiveGA=1\nActiveCargo=0\n");
    TIniFile ini(Path());
    ini.WriteInteger("General", "RefreshTime", 3);
    // Visible to another reader at once: a later failing write keeps what came before.
    EXPECT_EQ(TIniFile(Path()).ReadInteger("General", "RefreshTime", 0), 3);
    ini.WriteInteger("General", "MonitorTime", 4);
    ini.WriteBool("RealTime", "Airport", false);
    ini.WriteString("RealTime", "BoardingNational", "");
    ini.WriteString("Behaviour", "ZKFontName", "MS Serif");
    ini.WriteInteger("System", "ExtraDelay", 150);

    TIniFile back(Path());
    EXPECT_EQ(back.ReadString("General", "FSPath", ""), "/games/fsx/");
    EXPECT_TRUE(back.ReadBool("System", "Debug", false));
    EXPECT_TRUE(back.ReadBool("System", "ActiveGA", false));
    EXPECT_FALSE(back.ReadBool("System", "ActiveCargo", true));
    EXPECT_EQ(back.ReadInteger("General", "MonitorTime", 0), 4);
    EXPECT_FALSE(back.ReadBool("RealTime", "Airport", true));
    EXPECT_EQ(back.ReadInteger("RealTime", "BoardingNational", 25), 25);  // empty text: default
    EXPECT_EQ(back.ReadInteger("System", "ExtraDelay", 0), 150);
    // New keys join the ends of their existing sections. New sections are appended in the order of
    // their first write, each after a blank line.
    EXPECT_EQ(ReadAll(Path()),
              "[General]\nFSPath=/games/fsx/\nRefreshTime=3\nMonitorTime=4\n"
              "[System]\nDebug=1\nActiveGA=1\nActiveCargo=0\nExtraDelay=150\n"
              "\n[RealTime]\nAirport=0\nBoardingNational=\n"
              "\n[Behaviour]\nZKFontName=MS Serif\n");
    // Saved through a temporary file renamed over the old one: nothing else is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Tarv2fsx.ini"});
}

// --- files that cannot be written ---

TEST_F(IniFileTest, UnwritablePathsRaiseAndLeaveEverythingAsItWas)
{
    struct Case {
        const char* name;
        std::string path;
        const char* reason;  // the system's, after the message's own words
    };
    // With a directory at the file's path, the save fails with the system's "Is a directory".
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    const Case cases[] = {
        {"folder missing", Path("missing/Tarv2fsx.ini"), "No such file or directory"},
        {"a folder stands at the path", Path("folder.ini"), "Is a directory"},
    };
    for (const Case& c : cases) {
        TIniFile ini(c.path);
        try {
            ini.WriteInteger("General", "RefreshTime", 3);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const EIniFileException& e) {
            // The message is the fixed words, the full path, ". " and the system's error text.
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + c.path + ". " + c.reason) << c.name;
        }
        // A failed write leaves no trace in the object's view either.
        EXPECT_FALSE(ini.ValueExists("General", "RefreshTime")) << c.name;
    }
}

TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced)
{
    WriteAll(Path(), "[General]\nRefreshTime=2\n");
    // The folder stays writable, so only the file's own permissions can stop the replacement.
    QFile::setPermissions(QString::fromStdString(Path()), QFileDevice::ReadOwner | QFileDevice::ReadUser);
    TIniFile ini(Path());
    try {
        ini.WriteInteger("General", "RefreshTime", 3);
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + Path() + ". Permission denied");
    }
    EXPECT_EQ(ReadAll(Path()), "[General]\nRefreshTime=2\n");
    EXPECT_EQ(ini.ReadInteger("General", "RefreshTime", 0), 2);
}

// --- encodings and stray bytes ---

struct EncodingCase {
    const char* name;
    QStringConverter::Encoding encoding;
    const char* bom;
};

// Encode puts the two-byte order mark before the converted text. Decode rejects text without the
// mark and flags conversion errors, so a dropped or changed encoding fails the comparison.
class Utf16Files : public IniFileTest, public ::testing::WithParamInterface<EncodingCase> {
protected:
    QByteArray Encode(const QString& text) const
    {
        QStringEncoder enc(GetParam().encoding);
        return QByteArray(GetParam().bom, 2) + QByteArray(enc(text));
    }
    QString Decode(const std::string& bytes) const
    {
        if (bytes.compare(0, 2, std::string(GetParam().bom, 2)) != 0) return "<no byte-order mark>";
        QStringDecoder dec(GetParam().encoding);
        const QString text = dec(QByteArray::fromStdString(bytes.substr(2)));
        return dec.hasError() ? "<not UTF-16>" : text;
    }
};

TEST_P(Utf16Files, ReadAsTextsAndWrittenBackInTheirEncoding)
{
    const QString before = QString::fromUtf8(
        "\xE2\x82\xAC; \xCE\xA9 comment\r\n[General]\r\nFSPath=C:\\FS X\r\n"
        "Name=Gen\xC3\xA8ve \xE2\x82\xAC\r\n[RealTime]\r\nAirport=0\r\n");
    WriteAll(Path(), Encode(before).toStdString());
    TIniFile ini(Path());
    // Narrow reads come out as 8-bit text, converted from the file's UTF-16.
    EXPECT_EQ(ini.ReadString("General", "FSPath", "?"), "C:\\FS X");
    EXPECT_EQ(ini.ReadString("General", "Name", "?"), "Gen\xE8ve \x80");  // Windows-1252
    EXPECT_FALSE(ini.ReadBool("RealTime", "Airport", true));
    EXPECT_TRUE(ini.SectionExists("realtime"));

    // The 8-bit value is converted back to the file's UTF-16. Only the Name line changes, so the
    // comment line keeps characters that 8-bit text cannot hold.
    ini.WriteString("General", "Name", "Z\xFCrich \x80");
    ini.WriteInteger("System", "ExtraDelay", 100);
    const QString after = Decode(ReadAll(Path()));
    // The file keeps its order mark and encoding, and the new section follows a CR LF blank line
    // like the rest.
    EXPECT_EQ(after, QString::fromUtf8("\xE2\x82\xAC; \xCE\xA9 comment\r\n[General]\r\nFSPath=C:\\FS X\r\n"
                                       "Name=Z\xC3\xBCrich \xE2\x82\xAC\r\n[RealTime]\r\nAirport=0\r\n"
                                       "\r\n[System]\r\nExtraDelay=100\r\n"));
    TIniFile back(Path());
    EXPECT_EQ(back.ReadString("General", "Name", "?"), "Z\xFCrich \x80");
    EXPECT_EQ(back.ReadInteger("System", "ExtraDelay", 0), 100);
}

TEST_P(Utf16Files, UnicodeTextsAndFileNamesComeAndGoWithoutLoss)
{
    const QString font = QString::fromUtf8(
        "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF");  // ＭＳ ゴシック
    const QString before = "[General]\r\nFSPath=C:\\" +
                           QString::fromUtf8("\xE3\x83\x95\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x88") +
                           " \u00e9\\\r\n[Behaviour]\r\nZKFontName=" + font + "\r\n";
    WriteAll(Path(), Encode(before).toStdString());
    TIniFile ini(Path());
    // ReadUnicodeString returns the text whole, including characters Windows-1252 lacks, and a
    // missing key gives the default.
    EXPECT_EQ(ini.ReadUnicodeString("Behaviour", "ZKFontName", "?"), font);
    EXPECT_EQ(ini.ReadUnicodeString("Behaviour", "Missing", "def"), "def");
    EXPECT_EQ(ini.ReadFileName("General", "FSPath", "?"),
              "C:\\\xE3\x83\x95\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x88 \xC3\xA9\\");  // UTF-8, as Linux names files
    EXPECT_EQ(ini.ReadFileName("General", "Missing", "def"), "def");

    ini.WriteUnicodeString("Behaviour", "ZKFontName", font);
    // Writing back the same Unicode value reproduces the file byte for byte.
    EXPECT_EQ(Decode(ReadAll(Path())), before);
    TIniFile back(Path());
    EXPECT_EQ(back.ReadUnicodeString("Behaviour", "ZKFontName", "?"), font);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf16Files,
                         ::testing::Values(EncodingCase{"LittleEndian", QStringConverter::Utf16LE, "\xFF\xFE"},
                                           EncodingCase{"BigEndian", QStringConverter::Utf16BE, "\xFE\xFF"}),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) {
                             return std::string(info.param.name);
                         });

// A zero byte before a header or key leaves that line recognized, so K is replaced in place. A
// zero byte after a value leaves that value alone. A zero byte inside a name makes another name,
// so K is added as a new line.
TEST_F(IniFileTest, ZeroBytesHideNothingFromReadingOrWriting)
{
    const std::string z(1, '\0');
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // once K=new is written into [S]
    } const cases[] = {
        {"line of its own", "[S]\nA=1\n" + z + "\nK=old\n", "[S]\nA=1\n" + z + "\nK=new\n"},
        {"before a header", "[T]\nA=1\n" + z + "[S]\nK=old\n", "[T]\nA=1\n" + z + "[S]\nK=new\n"},
        {"before a key", "[S]\nA=1\n" + z + "K=old\n", "[S]\nA=1\n" + z + "K=new\n"},
        {"after a value", "[S]\nA=1" + z + "\nK=old\n", "[S]\nA=1" + z + "\nK=new\n"},
        {"inside a name", "[S]\nK" + z + "X=old\n", "[S]\nK" + z + "X=old\nK=new\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path(), c.before);
        TIniFile ini(Path());
        const bool seen = ini.ValueExists("S", "K");
        // Whatever is decided about K, ValueExists and ReadString must agree on it.
        EXPECT_EQ(seen, ini.ReadString("S", "K", "?") == "old");
        ini.WriteString("S", "K", "new");
        EXPECT_EQ(ReadAll(Path()), c.after);
        TIniFile back(Path());
        EXPECT_EQ(back.ReadString("S", "K", "?"), "new");
        // The default equals the stored value, so this only checks that A never reads as something
        // else.
        EXPECT_EQ(back.ReadString("S", "A", "1"), "1");
    }
}

// --- several keys in one save ---

TEST_F(IniFileTest, HeldWritesReachTheDiskTogether)
{
    WriteAll(Path(), "[General]\nRefreshTime=2\n");
    TIniFile ini(Path());
    ini.BeginUpdate();
    ini.WriteInteger("General", "RefreshTime", 3);
    ini.WriteBool("RealTime", "Airport", false);
    EXPECT_EQ(ini.ReadInteger("General", "RefreshTime", 0), 3);  // this object sees them at once
    EXPECT_EQ(ReadAll(Path()), "[General]\nRefreshTime=2\n");    // the file not yet
    // UpdateFile saves all held writes in one go, and later writes reach the disk one by one
    // again.
    ini.UpdateFile();
    EXPECT_EQ(ReadAll(Path()), "[General]\nRefreshTime=3\n\n[RealTime]\nAirport=0\n");
    ini.WriteInteger("General", "RefreshTime", 4);  // back to key by key
    EXPECT_EQ(TIniFile(Path()).ReadInteger("General", "RefreshTime", 0), 4);
}

TEST_F(IniFileTest, HeldWritesThatCannotBeSavedAreDropped)
{
    WriteAll(Path(), "[General]\nRefreshTime=2\n");
    QFile::setPermissions(QString::fromStdString(Path()), QFileDevice::ReadOwner);
    TIniFile ini(Path());
    ini.BeginUpdate();
    ini.WriteInteger("General", "RefreshTime", 3);
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + Path() + ". Permission denied");
    }
    // A failed UpdateFile drops the held writes from memory, so the object again agrees with the
    // disk.
    EXPECT_EQ(ini.ReadInteger("General", "RefreshTime", 0), 2);
    EXPECT_EQ(ReadAll(Path()), "[General]\nRefreshTime=2\n");
}

// A file the user may write but not read (mode 222): its keys are not known, so no write
// may replace it, neither key by key nor held.
TEST_F(IniFileTest, FileThatCannotBeReadIsNeverWritten)
{
    const std::string path = Path();
    const std::string stored = "[General]\r\nFSPath=C:\\FSX\\\r\n[Mine]\r\nKept=1\r\n";
    WriteAll(path, stored);
    // The folder is opened to everyone, so the other user can fail only because the file itself
    // can't be read. Mode 0222 leaves it writable but unreadable.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0222), 0);

    // The lambda's result becomes the child's exit code: 0 when all checks pass, otherwise the
    // number of the first check that failed.
    const int code = RunAsOtherUser([&] {
        TIniFile ini(path);
        // The constructor does not raise on an unreadable file; it records the reason, which
        // ReadError reports.
        if (ini.ReadError().empty()) return 2;
        // With nothing read, every read gives its default.
        if (ini.ReadString("General", "FSPath", "none") != "none") return 3;
        try {
            ini.WriteString("General", "RefreshTime", "3");
            return 4;
        } catch (const EIniFileException& e) {
            if (std::string(e.what()) != "Unable to write to " + path + ". Permission denied") return 5;
        }
        try {
            ini.BeginUpdate();
            ini.WriteInteger("General", "MonitorTime", 5);
            ini.UpdateFile();
            return 6;
        } catch (const EIniFileException&) {
        }
        return 0;
    });
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadAll(path), stored);
}

TEST_F(IniFileTest, MissingFileIsNoReadError)
{
    TIniFile ini(Path("absent.ini"));
    // A file that does not exist is no read error, so the write below creates it.
    EXPECT_EQ(ini.ReadError(), "");
    ini.WriteString("General", "RefreshTime", "3");
    EXPECT_EQ(ReadAll(Path("absent.ini")), "[General]\nRefreshTime=3\n");
}

TEST(StrToInt, ConversionErrorCarriesTheText)
{
    EXPECT_EQ(StrToInt("4"), 4);
    EXPECT_EQ(StrToIntDef("x", 9), 9);
    // Each of these texts raises EConvertError with the text quoted, where StrToIntDef would
    // return its default.
    for (const char* bad : {"", "4a", " "}) {
        try {
            StrToInt(bad);
            ADD_FAILURE() << "no exception for '" << bad << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
        }
    }
}

}  // namespace

// Defined after the unnamed namespace closes, it can still use the fixture declared inside it.
TEST_F(IniFileTest, EightBitFilesKeepTheirWindowsTextsAndNameLocalFilesInUtf8)
{
    // A Windows program writes Windows-1252; a Linux editor writes UTF-8. File names come
    // out as the local file system names them, in both.
    WriteAll(Path(),
             "[General]\nFSPath=C:\\FSX \xE9\\\nLinux=/home/u/FSX \xC3\xA9/\nPlain=C:\\FSX\\\n"
             "[Behaviour]\nZKFontName=Caf\xE9 \x80\n");
    TIniFile ini(Path());
    const struct {
        const char* key;
        std::string expected;
    } names[] = {{"FSPath", "C:\\FSX \xC3\xA9\\"}, {"Linux", "/home/u/FSX \xC3\xA9/"}, {"Plain", "C:\\FSX\\"}};
    for (const auto& n : names) EXPECT_EQ(ini.ReadFileName("General", n.key, "?"), n.expected) << n.key;
    // The 8-bit value is decoded as Windows-1252 into Unicode.
    EXPECT_EQ(ini.ReadUnicodeString("Behaviour", "ZKFontName", "?"), QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));

    // Written back as the 8-bit text it was; what Windows-1252 lacks becomes '?', as before.
    ini.WriteUnicodeString("Behaviour", "ZKFontName", QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));
    ini.WriteUnicodeString("Behaviour", "Other", QString::fromUtf8("\xE3\x82\xB4"));
    // The rewritten ZKFontName line has the same bytes as before, and the UTF-8 line is left
    // untouched.
    EXPECT_EQ(ReadAll(Path()),
              "[General]\nFSPath=C:\\FSX \xE9\\\nLinux=/home/u/FSX \xC3\xA9/\nPlain=C:\\FSX\\\n"
              "[Behaviour]\nZKFontName=Caf\xE9 \x80\nOther=?\n");
}
