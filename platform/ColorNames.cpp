/*
 * Holds a fixed table of colour identifiers with their 0xRRGGBB values and offers three lookups
 * over it: a name to its position, a name to its value, and a value to its first name. Each lookup
 * is a linear scan of the same list, so the order of the list decides which name a value maps back
 * to.
 */
#include "platform/ColorNames.h"

#include <strings.h>

const std::vector<TColorName>& ColorNameList()
{
    // The function-local static is built once, on the first call, and lives until the program
    // ends, so the returned reference and every Name pointer stay valid. Several names share one
    // value (clSilver and clLtGray are both 0xC0C0C0).
    static const std::vector<TColorName> list = {
        {"clBlack", 0x000000},
        {"clMaroon", 0x800000},
        {"clGreen", 0x008000},
        {"clOlive", 0x808000},
        {"clNavy", 0x000080},
        {"clPurple", 0x800080},
        {"clTeal", 0x008080},
        {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0},
        {"clRed", 0xFF0000},
        {"clLime", 0x00FF00},
        {"clYellow", 0xFFFF00},
        {"clBlue", 0x0000FF},
        {"clFuchsia", 0xFF00FF},
        {"clAqua", 0x00FFFF},
        {"clWhite", 0xFFFFFF},
        {"clMoneyGreen", 0xC0DCC0},
        {"clSkyBlue", 0xA6CAF0},
        {"clCream", 0xFFFBF0},
        {"clMedGray", 0xA0A0A4},
        {"clLtGray", 0xC0C0C0},
        {"clDkGray", 0x808080},
        // System colours: a user's desktop may differ; these are the stock values.
        {"clScrollBar", 0xC8C8C8},
        {"clBackground", 0x000000},
        {"clActiveCaption", 0x99B4D1},
        {"clInactiveCaption", 0xBFCDDB},
        {"clMenu", 0xF0F0F0},
        {"clWindow", 0xFFFFFF},
        {"clWindowFrame", 0x646464},
        {"clMenuText", 0x000000},
        {"clWindowText", 0x000000},
        {"clCaptionText", 0x000000},
        {"clActiveBorder", 0xB4B4B4},
        {"clInactiveBorder", 0xF4F7FC},
        {"clAppWorkSpace", 0xABABAB},
        {"clHighlight", 0x3399FF},
        {"clHighlightText", 0xFFFFFF},
        {"clBtnFace", 0xF0F0F0},
        {"clBtnShadow", 0xA0A0A0},
        {"clGrayText", 0x6D6D6D},
        {"clBtnText", 0x000000},
        {"clInactiveCaptionText", 0x434E54},
        {"clBtnHighlight", 0xFFFFFF},
        {"cl3DDkShadow", 0x696969},
        {"cl3DLight", 0xE3E3E3},
        {"clInfoText", 0x000000},
        {"clInfoBk", 0xFFFFE1},
        {"clHotLight", 0x0066CC},
        {"clGradientActiveCaption", 0xB9D1EA},
        {"clGradientInactiveCaption", 0xD7E4F2},
        {"clMenuHighlight", 0x3399FF},
        {"clMenuBar", 0xF0F0F0},
    };
    return list;
}

std::optional<size_t> ColorIndexFromName(const std::string& name)
{
    const auto& list = ColorNameList();
    for (size_t i = 0; i < list.size(); ++i)
        if (strcasecmp(list[i].Name, name.c_str()) == 0) return i;
    return std::nullopt;
}

std::optional<uint32_t> ColorFromName(const std::string& name)
{
    // Goes through ColorIndexFromName so that both name lookups match names by the same rule.
    if (auto i = ColorIndexFromName(name)) return ColorNameList()[*i].Rgb;
    return std::nullopt;
}

std::optional<std::string> NameFromColor(uint32_t rgb)
{
    // The first match wins, so 0x808080 gives "clGray" and never "clDkGray".
    for (const auto& c : ColorNameList())
        if (c.Rgb == rgb) return std::string(c.Name);
    return std::nullopt;
}
