/*
 * Reads and writes the settings file through TIniFile, turning its keys into the texts and values
 * the main window's controls hold, and copies the values kept outside any control into MainState.
 * ReadSettings clamps interval numbers into the controls' ranges and maps stored font-style and
 * colour names to what the choices can select. WriteSettings reverses those mappings and writes
 * its keys in one update.
 */
#include "engine/Settings.h"

#include <algorithm>

#include "platform/ColorNames.h"
#include "platform/IniFile.h"

namespace {

struct StyleName {
    FontStyleBits bit;
    const char* name;
};
// Order matters: FontStyleName returns the first bit held in this order, so bold plus italic is
// written as "fsBold" and reads back as bold only.
constexpr StyleName kStyles[] = {
    {fsBold, "fsBold"}, {fsItalic, "fsItalic"}, {fsUnderline, "fsUnderline"}, {fsStrikeOut, "fsStrikeOut"}};

// Clamps before making the text, e.g. RefreshTime 9 with range 1 to 4 gives "4", and -3 gives "1".
std::string InRange(int32_t v, int32_t lo, int32_t hi) { return std::to_string(std::clamp(v, lo, hi)); }

}  // namespace

std::string SettingsFilePath(const std::string& exePath)
{
    const size_t slash = exePath.find_last_of("/\\");
    const size_t dot = exePath.find_last_of('.');
    // Only a dot after the last separator is an extension: "/opt/app/board.exe" gives
    // "/opt/app/board.ini", while "/opt/v1.2/board" gives "/opt/v1.2/board.ini".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return exePath.substr(0, dot) + ".ini";
    return exePath + ".ini";
}

TFontStyles FontStyleFromName(const std::string& name)
{
    for (const auto& s : kStyles)
        if (name == s.name) return s.bit;
    return 0;
}

std::string FontStyleName(TFontStyles styles)
{
    for (const auto& s : kStyles)
        if (styles & s.bit) return s.name;
    return {};
}

std::string SelectableColorName(const std::string& stored)
{
    auto i = ColorIndexFromName(stored);
    // The list's own entry name is returned, not the stored text; a name the list lacks gives
    // empty, meaning no colour is selected.
    return i ? std::string(ColorNameList()[*i].Name) : std::string();
}

std::string StoredColorName(const std::string& selected)
{
    return selected.empty() ? std::string(kNullColorName) : selected;
}

TSettingsValues ReadSettings(const std::string& iniPath, std::string* readError)
{
    TIniFile ini(iniPath);
    // Set before any key is read, so the caller sees the failure even though every value below
    // then falls back to its default.
    if (readError) *readError = ini.ReadError();
    TSettingsValues v;
    v.RefreshTime = InRange(ini.ReadInteger("General", "RefreshTime", 2), 1, 4);
    v.MonitorTime = InRange(ini.ReadInteger("General", "MonitorTime", 4), 2, 6);
    v.FSPath = ini.ReadFileName("General", "FSPath", "");
    v.AllowRTAirport = ini.ReadBool("RealTime", "Airport", true);
    v.BoardingNational = InRange(ini.ReadInteger("RealTime", "BoardingNational", 25), 0, 60);
    v.BoardingInter = InRange(ini.ReadInteger("RealTime", "BoardingInter", 45), 0, 60);
    v.LandTolerance = InRange(ini.ReadInteger("RealTime", "LandTolerance", 2), 0, 5);
    v.FontName = ini.ReadUnicodeString("Behaviour", "ZKFontName", QStringLiteral("MS Serif"));
    // Unlike the interval edits, the font size is taken as read, without a range.
    v.FontSize = ini.ReadInteger("Behaviour", "ZKFontSize", 8);
    v.FontStyle = FontStyleFromName(ini.ReadString("Behaviour", "ZKFontStyle", ""));
    v.BackColor = SelectableColorName(ini.ReadString("Behaviour", "ZKBackColor", "clHotLight"));
    v.ForeColor = SelectableColorName(ini.ReadString("Behaviour", "ZKForeColor", "clYellow"));
    v.EnableAOT = ini.ReadBool("Behaviour", "EnableAOT", true);
    v.ExtraDelay = ini.ReadInteger("System", "ExtraDelay", kDefaultExtraDelayMs);
    v.Debug = ini.ReadBool("System", "Debug", false);
    v.ActiveGA = ini.ReadBool("System", "ActiveGA", false);
    v.ActiveCargo = ini.ReadBool("System", "ActiveCargo", false);
    return v;
}

void WriteSettings(const std::string& iniPath, const TSettingsValues& v)
{
    TIniFile ini(iniPath);
    // One save for all keys: a close cut short leaves the file all old or all new.
    ini.BeginUpdate();
    // A text that is not a number throws here, before UpdateFile, so none of the keys set so far
    // reach the file.
    ini.WriteInteger("General", "RefreshTime", StrToInt(v.RefreshTime));
    ini.WriteInteger("General", "MonitorTime", StrToInt(v.MonitorTime));
    ini.WriteBool("RealTime", "Airport", v.AllowRTAirport);
    // The boarding and landing texts are stored as they stand, while the intervals go through
    // StrToInt.
    ini.WriteString("RealTime", "BoardingNational", v.BoardingNational);
    ini.WriteString("RealTime", "BoardingInter", v.BoardingInter);
    ini.WriteString("RealTime", "LandTolerance", v.LandTolerance);
    ini.WriteUnicodeString("Behaviour", "ZKFontName", v.FontName);
    ini.WriteInteger("Behaviour", "ZKFontSize", v.FontSize);
    ini.WriteString("Behaviour", "ZKFontStyle", FontStyleName(v.FontStyle));
    ini.WriteString("Behaviour", "ZKBackColor", StoredColorName(v.BackColor));
    ini.WriteString("Behaviour", "ZKForeColor", StoredColorName(v.ForeColor));
    ini.WriteBool("Behaviour", "EnableAOT", v.EnableAOT);
    // FSPath, Debug, ActiveGA and ActiveCargo are not written, so their values in the file stay
    // untouched.
    ini.WriteInteger("System", "ExtraDelay", v.ExtraDelay);
    ini.UpdateFile();
}

void ApplySettingsToState(MainState& st, const TSettingsValues& v)
{
    st.FSPath = v.FSPath;
    st.BoardFontName = v.FontName;
    st.BoardFontSize = v.FontSize;
    st.BoardFontStyle = v.FontStyle;
    // A name ColorFromName cannot resolve gives colour 0.
    st.BoardBackColor = ColorFromName(v.BackColor).value_or(0);
    st.BoardFrontColor = ColorFromName(v.ForeColor).value_or(0);
    st.ExtraDelay = v.ExtraDelay;
    st.Debug = v.Debug;
    st.ActiveGA = v.ActiveGA;
    st.ActiveCargo = v.ActiveCargo;
}
