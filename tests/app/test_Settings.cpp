/*
 * Checks how the settings file is located, read and written. SettingsFilePath puts an .ini beside
 * the executable. ReadSettings turns a missing or malformed file into TSettingsValues, with a
 * default and limit per key. WriteSettings stores 13 keys back through TIniFile. The SettingsFile
 * fixture gives each test a fresh temporary directory and path, and ReadAll and WriteAll let tests
 * set up and inspect the raw text without going through TIniFile.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "engine/Settings.h"
#include "platform/IniFile.h"

namespace {

// Returns the whole file, or the marker "<missing>" when it cannot be opened, so a test can tell
// an absent file from an empty one.
std::string ReadAll(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

// Replaces the file's content; ASSERT_TRUE inside a void helper returns only from this helper, so
// the calling test goes on after a failed open.
void WriteAll(const std::string& path, const std::string& text)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), qint64(text.size()));
}

class SettingsFile : public ::testing::Test {
protected:
    // Each test gets its own directory, removed along with the fixture, so no settings file
    // carries over between tests.
    QTemporaryDir dir;
    // Built after dir because members initialise in declaration order; only the path is formed
    // here, and no file is created.
    std::string path = dir.filePath("Tarv2fsx.ini").toStdString();
};

}  // namespace

// A trailing .exe is replaced by .ini rather than kept, and a dot in a folder name is not taken
// for an extension.
TEST(SettingsPath, BesideTheExecutable)
{
    EXPECT_EQ(SettingsFilePath("/opt/t/Tarv2fsx"), "/opt/t/Tarv2fsx.ini");
    EXPECT_EQ(SettingsFilePath("/opt/t/Tarv2fsx.exe"), "/opt/t/Tarv2fsx.ini");
    EXPECT_EQ(SettingsFilePath("/opt/t.d/Tarv2fsx"), "/opt/t.d/Tarv2fsx.ini");
}

// Without a file every field takes its default; intervals and counts are held as strings, while
// font size, style and delay are integers.
TEST_F(SettingsFile, MissingFileGivesEveryDefault)
{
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
    EXPECT_EQ(v.ExtraDelay, 0);
    EXPECT_FALSE(v.Debug);
    EXPECT_FALSE(v.ActiveGA);
    EXPECT_FALSE(v.ActiveCargo);
    EXPECT_EQ(ReadAll(path), "<missing>");  // reading creates nothing
}

// Each case writes one key and checks one field. Hex with 0x or 0X is accepted, and a non-number
// or an empty value falls back to the default. Out-of-range numbers come back limited: 9 gives 4,
// 61 gives 60, -1 gives 0 and MonitorTime 0 gives 2. In these cases Airport is false only for 0.
// Style names must match case exactly, clNullColor or an unknown colour name gives an empty
// string, and section and key names match in any case.
TEST_F(SettingsFile, ValueRulesKeyByKey)
{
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
        {"[System]\nDebug=1", [](auto& v) { return v.Debug; }},
        {"[System]\nActiveGA=1\nActiveCargo=2", [](auto& v) { return v.ActiveGA && v.ActiveCargo; }},
        {"[system]\nactivecargo=1", [](auto& v) { return v.ActiveCargo; }},
    };
    // The file is rewritten for every case, so each check sees only its own key, with defaults
    // everywhere else.
    for (const auto& c : cases) {
        // Labels a failing check with the ini text that produced it.
        SCOPED_TRACE(c.line);
        WriteAll(path, std::string(c.line) + "\n");
        EXPECT_TRUE(c.check(ReadSettings(path)));
    }
}

// Writes a default TSettingsValues to a fresh file. FSPath and the three System flags stay out of
// the file whatever their values. The other keys carry their values, with Airport and EnableAOT as
// 1, the style as a name and an empty back colour as clNullColor.
TEST_F(SettingsFile, FirstCloseWritesThe13KeysOnly)
{
    TSettingsValues v;
    v.FSPath = "/somewhere";  // never written
    v.Debug = v.ActiveGA = v.ActiveCargo = true;
    v.FontStyle = fsBold | fsItalic;
    v.BackColor = "";
    WriteSettings(path, v);
    // Reads back through TIniFile rather than raw text, so key order and layout do not affect the
    // checks.
    TIniFile ini(path);
    for (const char* key : {"FSPath"})
        EXPECT_FALSE(ini.ValueExists("General", key));
    for (const char* key : {"Debug", "ActiveGA", "ActiveCargo"})
        EXPECT_FALSE(ini.ValueExists("System", key)) << key;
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
    EXPECT_EQ(ini.ReadString("System", "ExtraDelay", "?"), "0");
    // Bold and italic together: only bold comes back; no colour stays no colour.
    const TSettingsValues back = ReadSettings(path);
    EXPECT_EQ(back.FontStyle, fsBold);
    EXPECT_EQ(back.BackColor, "");
}

// A rewrite keeps comments, unknown keys and sections, and the keys it never writes, while its own
// keys take the new values.
TEST_F(SettingsFile, ForeignKeysAndReadOnlyKeysSurvive)
{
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

// An empty interval makes the write throw EConvertError. Keys are written one at a time in order,
// so keys before the failing one are already saved and keys after it are not.
TEST_F(SettingsFile, EmptiedIntervalAbandonsTheWriteWhereItFails)
{
    WriteAll(path, "[General]\nRefreshTime=3\nMonitorTime=5\n");
    TSettingsValues v = ReadSettings(path);
    v.RefreshTime = "";
    v.MonitorTime = "6";
    try {
        WriteSettings(path, v);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
    // RefreshTime is written first, so failing on it leaves the file exactly as it was.
    EXPECT_EQ(ReadAll(path), "[General]\nRefreshTime=3\nMonitorTime=5\n");

    v.RefreshTime = "1";
    v.MonitorTime = "";
    v.EnableAOT = false;
    EXPECT_THROW(WriteSettings(path, v), EConvertError);
    const TSettingsValues after = ReadSettings(path);
    EXPECT_EQ(after.RefreshTime, "1");  // the key before the failing one was written
    EXPECT_EQ(after.MonitorTime, "5");
    EXPECT_TRUE(after.EnableAOT);       // keys after it were not
}

// A missing parent folder is not created; the write fails with EIniFileException, and its message
// names the full path.
TEST_F(SettingsFile, UnwritableFileReportsItsPath)
{
    const std::string bad = dir.filePath("no-such-folder/Tarv2fsx.ini").toStdString();
    try {
        WriteSettings(bad, TSettingsValues{});
        FAIL() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + bad);
    }
}
