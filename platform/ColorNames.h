#pragma once
// The colour identifiers ("clHotLight", "clYellow", ...) with their RGB values: what
// the colour choices list and the settings file stores. The names stay as they are,
// since settings files already hold them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TColorName {
    const char* Name;
    uint32_t Rgb;  // 0xRRGGBB
};

// Every name a colour choice lists, in the class library's order (standard colours,
// then the system colours with the values of a default Windows desktop).
const std::vector<TColorName>& ColorNameList();

// Position of the name in ColorNameList (letter case ignored, as the class library's
// identifier lookup does); nullopt for a name it does not hold, "clNullColor" included.
std::optional<size_t> ColorIndexFromName(const std::string& name);

std::optional<uint32_t> ColorFromName(const std::string& name);

// First name listed for that RGB value (aliases such as "clLtGray" come later);
// nullopt when no listed colour has it.
std::optional<std::string> NameFromColor(uint32_t rgb);

// What a colour choice with no colour selected is stored as.
inline constexpr const char* kNullColorName = "clNullColor";
