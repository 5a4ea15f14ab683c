/*
 * Checks the colour name table both ways: a name gives its RGB value and an RGB value gives back a
 * name. Where two names share a value, the name lookup finds both and the value lookup gives the
 * earlier one. Unknown or partial names select nothing, and case is ignored. The whole list must
 * have no duplicate names, even ignoring case.
 */
#include <gtest/gtest.h>

#include <set>
#include <strings.h>

#include "platform/ColorNames.h"

TEST(ColorNames, NamesAndValuesBothWays)
{
    // Each case pairs a name with the 24-bit RGB value it must give, written as 0xRRGGBB.
    struct Case {
        const char* name;
        uint32_t rgb;
    } cases[] = {
        {"clHotLight", 0x0066CC}, {"clYellow", 0xFFFF00}, {"clBlack", 0x000000},  {"clWhite", 0xFFFFFF},
        {"clNavy", 0x000080},     {"clRed", 0xFF0000},    {"clInfoBk", 0xFFFFE1}, {"clMoneyGreen", 0xC0DCC0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ColorFromName(c.name).has_value());
        EXPECT_EQ(*ColorFromName(c.name), c.rgb);
    }
    EXPECT_EQ(NameFromColor(0xFFFF00).value_or(""), "clYellow");
    EXPECT_EQ(NameFromColor(0x0066CC).value_or(""), "clHotLight");
    // An alias is found by name but a colour is named by its first listing.
    EXPECT_EQ(*ColorFromName("clLtGray"), 0xC0C0C0u);
    EXPECT_EQ(NameFromColor(0xC0C0C0).value_or(""), "clSilver");
    EXPECT_FALSE(NameFromColor(0x123456).has_value());
}

TEST(ColorNames, UnknownNamesSelectNothing)
{
    // The empty string, a bare colour word, a name with extra letters and a hex text must all fail
    // rather than match a prefix or a number.
    for (const char* n : {"clNullColor", "", "Yellow", "clYellowish", "0xFFFF00"}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(ColorIndexFromName(n).has_value());
    }
    EXPECT_EQ(ColorIndexFromName("CLYELLOW"), ColorIndexFromName("clYellow"));
}

TEST(ColorNames, ListHasNoDuplicateNames)
{
    std::set<std::string> seen;
    for (const auto& c : ColorNameList()) {
        std::string lower = c.Name;
        for (auto& ch : lower) ch = char(tolower(ch));
        // Names are lowered before insertion, so two names that differ only in case count as
        // duplicates, matching the case-blind lookup above.
        EXPECT_TRUE(seen.insert(lower).second) << c.Name;
        EXPECT_LE(c.Rgb, 0xFFFFFFu) << c.Name;
    }
    EXPECT_GE(seen.size(), 40u);
}
