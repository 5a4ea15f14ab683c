/*
 * Exercises the settings layer through its public calls: SettingsFilePath places the ini file
 * beside the executable, ReadSettings turns a file into a TSettingsValues with defaults and range
 * limits, and WriteSettings saves the writable keys back while keeping every other line. Each
 * fixture test works in a fresh temporary folder. It writes raw bytes with WriteAll, then checks
 * both the parsed values and the exact file text through ReadAll or TIniFile. SaveCounter watches
 * the folder through inotify so a test can count how many times the file is saved. Later tests
 * cover UTF-16 files, 8-bit text, unwritable paths and embedded zero bytes.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

#include "engine/Settings.h"
#include "platform/IniFile.h"

namespace {

// Returns the whole file as raw bytes, or the marker "<missing>" when it cannot be opened, so a
// test can tell an absent file from an empty one.
std::string ReadAll(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// A failed ASSERT here returns only from this helper, not from the calling test. Truncating means
// each case starts from exactly the given text.
void WriteAll(const std::string& path, const std::string& text)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), qint64(text.size()));
}

// Each test gets a new empty folder, which QTemporaryDir removes afterwards.
class SettingsFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // dir is declared before path, so it is already built when this initializer asks it for a file
    // name.
    std::string path = dir.filePath("Tarv2fsx.ini").toStdString();
};

}  // namespace

// A trailing extension is swapped for .ini, and a bare name just gains it; the dot in a folder
// name is left alone.
TEST(SettingsPath, BesideTheExecutable)
{
    EXPECT_EQ(SettingsFilePath("/opt/t/Tarv2fsx"), "/opt/t/Tarv2fsx.ini");
    EXPECT_EQ(SettingsFilePath("/opt/t/Tarv2fsx.exe"), "/opt/t/Tarv2fsx.ini");
    EXPECT_EQ(SettingsFilePath("/opt/t.d/Tarv2fsx"), "/opt/t.d/Tarv2fsx.ini");
}

TEST_F(SettingsFile, MissingFileGivesEveryDefault)
{
    // With no file at all, every field comes from its built-in default.
    const TSettingsValues v = ReadSettings(path);
    EXPECT_EQ(v.RefreshTime, "2");
    EXPECT_EQ(v.MonitorTime, "4");
    EXPECT_EQ(v.FSPath, "");
    EXPECT_TRUE(v.AllowRTAirport);
    EXPECT_EQ(v.BoardingNational, "25");
    EXPECT_EQ(v.BoardingInter, "45");
    EXPECT_EQ(v.LandTolerance, "2");
    EXPECT_EQ(v.FontName, "MS Serif");
    EXPECT_EQ(v.FontSize, 8);
    EXPECT_EQ(v.FontStyle, 0);
    EXPECT_EQ(v.BackColor, "clHotLight");
    EXPECT_EQ(v.ForeColor, "clYellow");
    EXPECT_TRUE(v.EnableAOT);
    EXPECT_EQ(v.ExtraDelay, 100);  // a simulator answering on its frame loop is read
    EXPECT_FALSE(v.Debug);
    EXPECT_FALSE(v.ActiveGA);
    EXPECT_FALSE(v.ActiveCargo);
    EXPECT_EQ(ReadAll(path), "<missing>");  // reading creates nothing
}

TEST_F(SettingsFile, ValueRulesKeyByKey)
{
    // Each case rewrites the file with one section and key, so every value is judged with all
    // other keys absent and at their defaults.
    struct Case {
        const char* line;  // "[Section]\nKey=value"
        std::function<bool(const TSettingsValues&)> check;
    } cases[] = {
        {"[General]\nRefreshTime=0x3", [](auto& v) { return v.RefreshTime == "3"; }},
        {"[General]\nRefreshTime=0X4", [](auto& v) { return v.RefreshTime == "4"; }},
        {"[General]\nRefreshTime=three", [](auto& v) { return v.RefreshTime == "2"; }},
        {"[General]\nRefreshTime=9", [](auto& v) { return v.RefreshTime == "4"; }},
        {"[General]\nMonitorTime=0", [](auto& v) { return v.MonitorTime == "2"; }},
        {"[General]\nFSPath=", [](auto& v) { return v.FSPath.empty(); }},
        {"[General]\nFSPath=C:\\FSX", [](auto& v) { return v.FSPath == "C:\\FSX"; }},
        {"[RealTime]\nAirport=0", [](auto& v) { return !v.AllowRTAirport; }},
        {"[RealTime]\nAirport=yes", [](auto& v) { return v.AllowRTAirport; }},
        {"[RealTime]\nAirport=7", [](auto& v) { return v.AllowRTAirport; }},
        {"[RealTime]\nBoardingNational=", [](auto& v) { return v.BoardingNational == "25"; }},
        {"[RealTime]\nBoardingNational=5", [](auto& v) { return v.BoardingNational == "5"; }},
        {"[RealTime]\nBoardingInter=61", [](auto& v) { return v.BoardingInter == "60"; }},
        {"[RealTime]\nLandTolerance=-1", [](auto& v) { return v.LandTolerance == "0"; }},
        {"[Behaviour]\nZKFontStyle=fsBold", [](auto& v) { return v.FontStyle == fsBold; }},
        {"[Behaviour]\nZKFontStyle=fsbold", [](auto& v) { return v.FontStyle == 0; }},
        {"[Behaviour]\nZKFontStyle=fsStrikeOut", [](auto& v) { return v.FontStyle == fsStrikeOut; }},
        {"[Behaviour]\nZKFontName=Arial", [](auto& v) { return v.FontName == "Arial"; }},
        {"[Behaviour]\nZKFontSize=0x10", [](auto& v) { return v.FontSize == 16; }},
        {"[Behaviour]\nZKBackColor=clNullColor", [](auto& v) { return v.BackColor.empty(); }},
        {"[Behaviour]\nZKBackColor=clNavy", [](auto& v) { return v.BackColor == "clNavy"; }},
        {"[Behaviour]\nZKForeColor=Yellow", [](auto& v) { return v.ForeColor.empty(); }},
        {"[Behaviour]\nEnableAOT=0", [](auto& v) { return !v.EnableAOT; }},
        {"[System]\nExtraDelay=150", [](auto& v) { return v.ExtraDelay == 150; }},
        {"[System]\nExtraDelay=0", [](auto& v) { return v.ExtraDelay == 0; }},  // the user's choice stays
        {"[System]\nDebug=1", [](auto& v) { return v.ExtraDelay == 100; }},
        {"[System]\nExtraDelay=soon", [](auto& v) { return v.ExtraDelay == 100; }},
        {"[System]\nDebug=1", [](auto& v) { return v.Debug; }},
        {"[System]\nActiveGA=1\nActiveCargo=2", [](auto& v) { return v.ActiveGA && v.ActiveCargo; }},
        {"[system]\nactivecargo=1", [](auto& v) { return v.ActiveCargo; }},
    };
    // As the cases show, 0x and 0X hex is accepted and non-numbers fall back to the default.
    // Out-of-range numbers are pulled to a limit (9 becomes 4, 61 becomes 60, -1 becomes 0). Any
    // non-zero or non-numeric boolean text counts as true. Style names match case-sensitively,
    // clNullColor reads as empty, and section and key names match regardless of case.
    for (const auto& c : cases) {
        // The loop alone gives no hint which case failed, so the case text is added to any failure
        // message.
        SCOPED_TRACE(c.line);
        WriteAll(path, std::string(c.line) + "\n");
        EXPECT_TRUE(c.check(ReadSettings(path)));
    }
}

TEST_F(SettingsFile, FirstCloseWritesThe13KeysOnly)
{
    // Starts from the defaults, then sets FSPath and the three System flags, which WriteSettings
    // must leave out of the file.
    TSettingsValues v;
    v.FSPath = "/somewhere";  // never written
    v.Debug = v.ActiveGA = v.ActiveCargo = true;
    // The file holds one style name, and with bold and italic set, bold is the one written.
    v.FontStyle = fsBold | fsItalic;
    // An empty colour is written as clNullColor, the same word that reads back as empty.
    v.BackColor = "";
    WriteSettings(path, v);
    TIniFile ini(path);
    for (const char* key : {"FSPath"}) EXPECT_FALSE(ini.ValueExists("General", key));
    for (const char* key : {"Debug", "ActiveGA", "ActiveCargo"}) EXPECT_FALSE(ini.ValueExists("System", key)) << key;
    // The "?" fallback exposes a missing key, since no expected value is "?".
    EXPECT_EQ(ini.ReadString("General", "RefreshTime", "?"), "2");
    EXPECT_EQ(ini.ReadString("General", "MonitorTime", "?"), "4");
    EXPECT_EQ(ini.ReadString("RealTime", "Airport", "?"), "1");
    EXPECT_EQ(ini.ReadString("RealTime", "BoardingNational", "?"), "25");
    EXPECT_EQ(ini.ReadString("RealTime", "BoardingInter", "?"), "45");
    EXPECT_EQ(ini.ReadString("RealTime", "LandTolerance", "?"), "2");
    EXPECT_EQ(ini.ReadString("Behaviour", "ZKFontName", "?"), "MS Serif");
    EXPECT_EQ(ini.ReadString("Behaviour", "ZKFontSize", "?"), "8");
    EXPECT_EQ(ini.ReadString("Behaviour", "ZKFontStyle", "?"), "fsBold");
    EXPECT_EQ(ini.ReadString("Behaviour", "ZKBackColor", "?"), "clNullColor");
    EXPECT_EQ(ini.ReadString("Behaviour", "ZKForeColor", "?"), "clYellow");
    EXPECT_EQ(ini.ReadString("Behaviour", "EnableAOT", "?"), "1");
    EXPECT_EQ(ini.ReadString("System", "ExtraDelay", "?"), "100");
    // Bold and italic together: only bold comes back; no colour stays no colour.
    const TSettingsValues back = ReadSettings(path);
    EXPECT_EQ(back.FontStyle, fsBold);
    EXPECT_EQ(back.BackColor, "");
}

TEST_F(SettingsFile, ForeignKeysAndReadOnlyKeysSurvive)
{
    // Gives the file a comment, keys WriteSettings never writes, an unknown key and an unknown
    // section, and all of them must remain after the save.
    WriteAll(path,
             "; my notes\n[General]\nFSPath=/games/fsx\nRefreshTime=3\nMine=keep me\n"
             "[System]\nDebug=1\nActiveGA=1\nActiveCargo=0\n[Other]\nx=y\n");
    TSettingsValues v = ReadSettings(path);
    v.RefreshTime = "1";
    v.BoardingNational = "";  // an emptied edit is written empty ...
    WriteSettings(path, v);
    const std::string text = ReadAll(path);
    for (const char* kept : {"; my notes", "FSPath=/games/fsx", "Mine=keep me", "Debug=1", "ActiveGA=1",
                             "ActiveCargo=0", "[Other]", "x=y", "RefreshTime=1"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    EXPECT_EQ(ReadSettings(path).BoardingNational, "25");  // ... and read back as the default
}

TEST_F(SettingsFile, EmptiedIntervalAbandonsTheWholeWrite)
{
    WriteAll(path, "[General]\nRefreshTime=3\nMonitorTime=5\n");
    TSettingsValues v = ReadSettings(path);
    v.RefreshTime = "";
    v.MonitorTime = "6";
    // An empty interval cannot become a number, so WriteSettings throws EConvertError with this
    // message and the file keeps its earlier bytes exactly.
    try {
        WriteSettings(path, v);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
    EXPECT_EQ(ReadAll(path), "[General]\nRefreshTime=3\nMonitorTime=5\n");

    // A key after the first one fails: the keys before it are not written either.
    v.RefreshTime = "1";
    v.MonitorTime = "";
    v.EnableAOT = false;
    EXPECT_THROW(WriteSettings(path, v), EConvertError);
    EXPECT_EQ(ReadAll(path), "[General]\nRefreshTime=3\nMonitorTime=5\n");
}

// Counts the saves that land on one file name in a folder (the name made, a rename onto
// it, or a write to it closed), through the kernel's file notifications.
class SaveCounter {
public:
    // The watch is on the folder, not the file, so it also sees the file being first made or
    // replaced by a rename. IN_NONBLOCK lets Count stop when no events are waiting instead of
    // blocking.
    SaveCounter(const std::string& folder, std::string name) : name_(std::move(name))
    {
        fd_ = inotify_init1(IN_NONBLOCK);
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~SaveCounter()
    {
        if (fd_ >= 0) close(fd_);
    }
    bool Valid() const { return fd_ >= 0; }
    // Drains every pending event and adds those naming the watched file to a running total, so
    // repeated calls accumulate.
    int Count()
    {
        // The buffer is aligned so each event header can be read in place, and one read can return
        // many events.
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            // On a non-blocking descriptor, read returns -1 once the queue is empty, which ends
            // the loop.
            if (n <= 0) break;
            for (ssize_t i = 0; i < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + i);
                // Events about the folder itself carry len 0 and no name. The name field is padded
                // with zero bytes, so comparing it as a C string works.
                if (ev->len > 0 && name_ == ev->name) ++count_;
                // Each record is the fixed header plus len name bytes, so stepping by that size
                // lands on the next header.
                i += ssize_t(sizeof(inotify_event) + ev->len);
            }
        }
        return count_;
    }

private:
    std::string name_;
    int fd_ = -1;
    int count_ = 0;
};

TEST_F(SettingsFile, CloseWritesAllKeysInOneSave)
{
    // Runs once with no file and once with a file holding keys the save does not write, so both
    // first creation and a rewrite must show as one save.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing file" : "no file");
        if (existing)
            WriteAll(path, "[General]\nFSPath=/games/fsx\n[System]\nDebug=1\n");
        else
            QFile::remove(QString::fromStdString(path));
        // The counter is made after the setup write, so only events from WriteSettings are
        // counted.
        SaveCounter saves(dir.path().toStdString(), "Tarv2fsx.ini");
        ASSERT_TRUE(saves.Valid());
        TSettingsValues v;
        v.RefreshTime = "3";
        v.EnableAOT = false;
        v.ExtraDelay = 70;
        WriteSettings(path, v);
        // Exactly one event on the name means all the keys land in one save, not one save per key.
        EXPECT_EQ(saves.Count(), 1);
        const TSettingsValues back = ReadSettings(path);
        EXPECT_EQ(back.RefreshTime, "3");
        EXPECT_FALSE(back.EnableAOT);
        EXPECT_EQ(back.ExtraDelay, 70);
        // FSPath survives the rewrite only when the file already had it, since WriteSettings never
        // writes it.
        EXPECT_EQ(back.FSPath, existing ? "/games/fsx" : "");
    }
}

TEST_F(SettingsFile, FileThatCannotBeWrittenKeepsEveryKey)
{
    const std::string before = "[General]\nRefreshTime=3\n";
    WriteAll(path, before);
    // With the file owner read-only, the write must throw EIniFileException and leave the old
    // bytes in place.
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner);
    TSettingsValues v;
    v.RefreshTime = "1";
    EXPECT_THROW(WriteSettings(path, v), EIniFileException);
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(SettingsFile, UnwritableFileReportsItsPath)
{
    const std::string bad = dir.filePath("no-such-folder/Tarv2fsx.ini").toStdString();
    try {
        WriteSettings(bad, TSettingsValues{});
        FAIL() << "no error";
    } catch (const EIniFileException& e) {
        // The message names the full path, followed by the system's error text for the missing
        // folder.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + bad + ". No such file or directory");
    }
}

namespace {

// Builds UTF-16 little-endian bytes: the FF FE byte-order mark, then the low byte of each code
// unit before the high byte.
QByteArray Utf16Le(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

}  // namespace

TEST_F(SettingsFile, UnicodeFileFromAWindowsToolIsReadAndWrittenBackAsUnicode)
{
    const QString before = QString::fromUtf8(
        "; saved by Notepad \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC\r\n"
        "[General]\r\nFSPath=C:\\Program Files\\Microsoft Games\\FSX\r\nRefreshTime=3\r\n"
        "[RealTime]\r\nAirport=0\r\n"
        "[Behaviour]\r\nZKFontName=Z\xC3\xBCrich Sans\r\nZKBackColor=clNavy\r\n"
        "[System]\r\nExtraDelay=150\r\nDebug=1\r\n");
    // The file arrives with CRLF line ends behind a byte-order mark, as a Windows editor saves it.
    const QByteArray bytes = Utf16Le(before);
    WriteAll(path, bytes.toStdString());

    TSettingsValues v = ReadSettings(path);
    EXPECT_EQ(v.FSPath, "C:\\Program Files\\Microsoft Games\\FSX");
    EXPECT_EQ(v.RefreshTime, "3");
    EXPECT_FALSE(v.AllowRTAirport);
    EXPECT_EQ(v.FontName, QString::fromUtf8("Z\xC3\xBCrich Sans"));
    EXPECT_EQ(v.BackColor, "clNavy");
    EXPECT_EQ(v.ExtraDelay, 150);
    EXPECT_TRUE(v.Debug);

    // Unchanged values: the file comes back as it was, plus the keys it lacked.
    WriteSettings(path, v);
    const std::string written = ReadAll(path);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(0, 2), "\xFF\xFE");
    // Decodes everything after the two mark bytes, two bytes per code unit.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(written.data() + 2), qsizetype((written.size() - 2) / 2));
    // Re-encoding must give the same bytes, so the whole file, including the keys added, stayed
    // UTF-16.
    EXPECT_EQ(Utf16Le(text).toStdString(), written);  // nothing 8-bit appended
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("; saved by Notepad \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC\r\n")))
        << text.toStdString();
    // Each line must appear exactly once: kept lines are not duplicated, and missing keys such as
    // MonitorTime and EnableAOT are added with CRLF ends.
    for (const char* line : {"FSPath=C:\\Program Files\\Microsoft Games\\FSX\r\n", "RefreshTime=3\r\n",
                             "MonitorTime=4\r\n", "Airport=0\r\n",
                             "ZKFontName=Z\xC3\xBC"
                             "rich Sans\r\n",
                             "EnableAOT=1\r\n", "ExtraDelay=150\r\n", "Debug=1\r\n"})
        EXPECT_EQ(text.count(QString::fromUtf8(line)), 1) << line << "\n" << text.toStdString();
    // Existing sections are reused for new keys rather than added a second time.
    EXPECT_EQ(text.count("[General]"), 1);
    EXPECT_EQ(text.count("[System]"), 1);

    // A changed value goes in as Unicode, and reads back.
    v.FontName = QString::fromUtf8("Caf\xC3\xA9");
    v.RefreshTime = "4";
    WriteSettings(path, v);
    const TSettingsValues back = ReadSettings(path);
    EXPECT_EQ(back.FontName, QString::fromUtf8("Caf\xC3\xA9"));
    EXPECT_EQ(back.RefreshTime, "4");
    EXPECT_EQ(ReadAll(path).substr(0, 2), "\xFF\xFE");
}

TEST_F(SettingsFile, UnicodeFontNameOfAUnicodeFileSurvivesAPlainClose)
{
    const QString font = QString::fromUtf8(
        "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF");  // ＭＳ ゴシック
    WriteAll(path, Utf16Le("[Behaviour]\r\nZKFontName=" + font + "\r\n").toStdString());
    const TSettingsValues v = ReadSettings(path);
    EXPECT_EQ(v.FontName, font);
    // The name also passes unchanged through ApplySettingsToState into the board font.
    MainState st;
    ApplySettingsToState(st, v);
    EXPECT_EQ(st.BoardFontName, font);

    // Writing back the same values must not turn the name into 8-bit text.
    WriteSettings(path, v);
    const std::string written = ReadAll(path);
    // Relies on the written file still starting with the two mark bytes, which are skipped.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(written.data() + 2), qsizetype((written.size() - 2) / 2));
    EXPECT_EQ(text.count("ZKFontName=" + font + "\r\n"), 1) << text.toStdString();
    EXPECT_EQ(ReadSettings(path).FontName, font);
}

TEST_F(SettingsFile, FontNameOfAn8BitFileIsReadAndWrittenAsWindowsText)
{
    // A file with no byte-order mark is read as 8-bit Windows text. The single byte after Caf must
    // come back as the character whose UTF-8 form is given, and an unchanged write must put the
    // same single byte back.
    WriteAll(path, "[Behaviour]\nZKFontName=Caf\xE9 Sans\n");
    TSettingsValues v = ReadSettings(path);
    EXPECT_EQ(v.FontName, QString::fromUtf8("Caf\xC3\xA9 Sans"));
    WriteSettings(path, v);
    EXPECT_NE(ReadAll(path).find("ZKFontName=Caf\xE9 Sans\n"), std::string::npos);
    // A name the code page cannot hold goes in as it always did.
    v.FontName = QString::fromUtf8("\xE3\x82\xB4 Sans");
    WriteSettings(path, v);
    // The character the code page cannot hold is written as a question mark.
    EXPECT_NE(ReadAll(path).find("ZKFontName=? Sans\n"), std::string::npos);
}

TEST_F(SettingsFile, ZeroByteHidesNoKeyFromReadingOrWriting)
{
    // Zero bytes sit between sections, one followed by a newline and one not, so a reader that
    // stopped at the first zero would miss [System] and [Behaviour].
    const std::string before = std::string("[General]\nRefreshTime=3\n") + std::string("\0\n", 2) +
                               "[System]\nExtraDelay=150\n" + std::string("\0", 1) + "[Behaviour]\nEnableAOT=0\n";
    WriteAll(path, before);
    TSettingsValues v = ReadSettings(path);
    EXPECT_EQ(v.RefreshTime, "3");
    EXPECT_EQ(v.ExtraDelay, 150);
    EXPECT_FALSE(v.EnableAOT);
    WriteSettings(path, v);
    const std::string after = ReadAll(path);
    const TSettingsValues back = ReadSettings(path);
    EXPECT_EQ(back.ExtraDelay, 150);
    EXPECT_FALSE(back.EnableAOT);
    // After the save, each key and section appears once, so the write found the existing ones past
    // the zero bytes instead of appending copies.
    for (const char* once : {"ExtraDelay=", "EnableAOT=", "[System]", "[Behaviour]"}) {
        const size_t first = after.find(once);
        EXPECT_NE(first, std::string::npos) << once;
        EXPECT_EQ(after.find(once, first + 1), std::string::npos) << once;
    }
}
