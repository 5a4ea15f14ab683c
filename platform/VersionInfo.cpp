/*
 * Embeds a version block of the layout below into the executable and reads such blocks back
 * through functions named after the Windows version calls. OwnBlock builds the program's block at
 * compile time; FindBlock maps a file and returns the first marker hit that passes BlockIsSound;
 * GetFileVersionInfoSizeA and GetFileVersionInfoA give that block's size and copy it, and
 * VerQueryValueA looks up the translation list or one string in the copy. BuildVersionInfoBlock
 * writes the same layout from given tables.
 */
#include "platform/VersionInfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string_view>

#include <QFile>

#ifndef TARV2_VERSION
// Builds without a version still carry a FileVersion string.
#define TARV2_VERSION "0.0.0"
#endif

// Block layout (little-endian):
//   marker[16] | u32 total size (marker included) | u16 table count | u16 0
//   | table count x (u16 language, u16 code page)
//   | per table: u16 string count, then per string: key NUL value NUL
namespace {

constexpr size_t kMarkerSize = 16;
constexpr size_t kHeaderSize = kMarkerSize + 8;
// Upper bound on a block's size; a hit claiming more is rejected.
constexpr uint32_t kMaxBlock = 64 * 1024;

// The marker as it stands in a block. Kept here only scrambled, so that the
// code searching for it does not carry a second copy into the executable.
consteval unsigned char MarkerText(size_t i) { return static_cast<unsigned char>("\x01TARV2VERSINFO\x02"[i]); }
constexpr unsigned char kScramble = 0xA5;

consteval std::array<unsigned char, kMarkerSize> ScrambledMarker()
{
    std::array<unsigned char, kMarkerSize> m{};
    for (size_t i = 0; i < kMarkerSize; ++i) m[i] = MarkerText(i) ^ kScramble;
    return m;
}
constexpr auto kScrambledMarker = ScrambledMarker();

std::array<unsigned char, kMarkerSize> Marker()
{
    static volatile unsigned char key = kScramble;  // keeps the compiler from folding it back
    std::array<unsigned char, kMarkerSize> m{};
    // XOR with the same key twice gives back the marker's bytes.
    for (size_t i = 0; i < kMarkerSize; ++i) m[i] = kScrambledMarker[i] ^ key;
    return m;
}

// --- the program's own block, built at compile time ---

constexpr const char* kOwnStrings[][2] = {
    // Short: the About box shows each value on one line of a narrow box.
    {"CompanyName", "Tarvelo team"},  {"FileDescription", "FSX airport boards"},
    {"FileVersion", TARV2_VERSION},   {"LegalCopyright", "\xA9 2026"},  // Windows Latin-1, as the block declares
    {"ProductName", "Tarvelo 2 FSX"}, {"Comments", "Boards for AI traffic."},
};

consteval size_t Len(const char* s)
{
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

consteval size_t OwnBlockSize()
{
    // Header, one translation of 4 bytes, the table's 2-byte string count, then each key and value
    // with its NUL.
    size_t n = kHeaderSize + 4 + 2;
    for (const auto& kv : kOwnStrings) n += Len(kv[0]) + 1 + Len(kv[1]) + 1;
    return n;
}

consteval std::array<unsigned char, OwnBlockSize()> OwnBlock()
{
    std::array<unsigned char, OwnBlockSize()> b{};
    size_t p = 0;
    auto put16 = [&](uint32_t v) {
        b[p++] = v & 0xFF;
        b[p++] = (v >> 8) & 0xFF;
    };
    for (size_t i = 0; i < kMarkerSize; ++i) b[p++] = MarkerText(i);
    // The 32-bit size goes in as two 16-bit halves, low first, as Get32 reads it.
    put16(OwnBlockSize() & 0xFFFF);
    put16(OwnBlockSize() >> 16);
    put16(1);
    put16(0);
    put16(0x0409);  // U.S. English
    put16(0x04E4);  // Windows Latin-1
    put16(std::size(kOwnStrings));
    for (const auto& kv : kOwnStrings) {
        for (const char* s : kv) {
            for (size_t i = 0; s[i]; ++i) b[p++] = static_cast<unsigned char>(s[i]);
            b[p++] = 0;
        }
    }
    return b;
}

}  // namespace

// Not referenced by code: the calls find it in the executable's file.
extern const std::array<unsigned char, OwnBlockSize()> tarv2EmbeddedVersionInfo;
[[gnu::used]] const std::array<unsigned char, OwnBlockSize()> tarv2EmbeddedVersionInfo = OwnBlock();

namespace {

// The bytes are unsigned, so nothing is sign-extended.
uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }

// Checks that a block's tables and strings all lie inside its size.
bool BlockIsSound(const unsigned char* b, size_t available)
{
    if (available < kHeaderSize) return false;
    const uint32_t size = Get32(b + kMarkerSize);
    // The size must cover the header, fit in the bytes after the hit and stay within kMaxBlock, so
    // a block cut off by the file's end fails here.
    if (size < kHeaderSize || size > available || size > kMaxBlock) return false;
    const uint32_t tables = Get16(b + kMarkerSize + 4);
    size_t p = kHeaderSize + size_t{4} * tables;
    for (uint32_t t = 0; t < tables; ++t) {
        // With one table the strings start at 24 + 4 = 28, so its count needs a size of at least
        // 30.
        if (p + 2 > size) return false;
        uint32_t strings = Get16(b + p);
        p += 2;
        for (uint32_t s = 0; s < strings * 2; ++s) {
            // Each key and value must end in a NUL before size; the scan never reads past the
            // block.
            const void* nul = std::memchr(b + p, 0, size - p);
            if (!nul) return false;
            p = static_cast<const unsigned char*>(nul) - b + 1;
        }
    }
    return true;
}

// The file's block: its offset and size, or size 0.
std::pair<qint64, uint32_t> FindBlock(QFile& file)
{
    const qint64 fileSize = file.size();
    if (fileSize < static_cast<qint64>(kHeaderSize)) return {0, 0};
    const uchar* data = file.map(0, fileSize);
    if (!data) return {0, 0};
    const auto marker = Marker();
    const unsigned char* end = data + fileSize;
    const std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
    for (const unsigned char* p = data; p < end;) {
        const unsigned char* hit = std::search(p, end, searcher);
        if (hit == end) break;
        if (BlockIsSound(hit, end - hit)) return {hit - data, Get32(hit + kMarkerSize)};
        // An unsound hit is skipped and the search goes on one byte later.
        p = hit + 1;
    }
    return {0, 0};
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only ASCII letters are folded.
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::vector<std::string_view> SplitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Empty pieces are dropped, so "\VarFileInfo\Translation" gives two parts; the `<=` takes the
    // last piece when no backslash follows it.
    while (start <= path.size()) {
        size_t bs = path.find('\\', start);
        if (bs == std::string_view::npos) bs = path.size();
        if (bs > start) parts.push_back(path.substr(start, bs - start));
        start = bs + 1;
    }
    return parts;
}

std::string Hex4(uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s(4, '0');
    // Lower-case and zero-padded: 0x0409 gives "0409".
    for (int i = 3; i >= 0; --i, v >>= 4) s[i] = digits[v & 0xF];
    return s;
}

}  // namespace

uint32_t GetFileVersionInfoSizeA(const char* fileName, uint32_t* handle)
{
    if (handle) *handle = 0;
    if (!fileName) return 0;
    QFile file(QString::fromLocal8Bit(fileName));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    // 0 when no sound block is found.
    return FindBlock(file).second;
}

bool GetFileVersionInfoA(const char* fileName, uint32_t /*handle*/, uint32_t len, void* data)
{
    if (!fileName || !data) return false;
    QFile file(QString::fromLocal8Bit(fileName));
    if (!file.open(QIODevice::ReadOnly)) return false;
    auto [offset, size] = FindBlock(file);
    // The block is searched for again; a buffer shorter than its size fails.
    if (size == 0 || len < size) return false;
    const uchar* mapped = file.map(offset, size);
    if (!mapped) return false;
    std::memcpy(data, mapped, size);
    return true;
}

bool VerQueryValueA(const void* block, const char* subBlock, void** buffer, uint32_t* len)
{
    if (!block || !subBlock || !buffer || !len) return false;
    const auto* b = static_cast<const unsigned char*>(block);
    // Only the marker is checked here; the walk below relies on a block copied by
    // GetFileVersionInfoA or built by BuildVersionInfoBlock.
    if (std::memcmp(b, Marker().data(), kMarkerSize) != 0) return false;
    const uint32_t size = Get32(b + kMarkerSize);
    const uint32_t tables = Get16(b + kMarkerSize + 4);
    const auto parts = SplitPath(subBlock);

    // buffer points at the block's language and code page pairs, 4 bytes per table.
    if (parts.size() == 2 && EqualNoCase(parts[0], "VarFileInfo") && EqualNoCase(parts[1], "Translation")) {
        *buffer = const_cast<unsigned char*>(b + kHeaderSize);
        *len = 4 * tables;
        return true;
    }
    if (parts.size() != 3 || !EqualNoCase(parts[0], "StringFileInfo")) return false;

    size_t p = kHeaderSize + size_t{4} * tables;
    for (uint32_t t = 0; t < tables; ++t) {
        const unsigned char* tr = b + kHeaderSize + 4 * t;
        // Example: "\StringFileInfo\040904e4\FileVersion" splits into three parts, and a table of
        // language 0x0409 and code page 0x04E4 gives "040904e4", so the program's own FileVersion
        // matches, whatever the case of the hex digits.
        const bool wanted = EqualNoCase(parts[1], Hex4(Get16(tr)) + Hex4(Get16(tr + 2)));
        const uint32_t strings = Get16(b + p);
        p += 2;
        // Strings of unwanted tables are still walked, since p must pass them to reach the next
        // table.
        for (uint32_t s = 0; s < strings; ++s) {
            const char* key = reinterpret_cast<const char*>(b + p);
            const size_t keyLen = strnlen(key, size - p);
            const char* value = key + keyLen + 1;
            const size_t valueLen = strnlen(value, size - (p + keyLen + 1));
            p += keyLen + 1 + valueLen + 1;
            if (wanted && EqualNoCase(std::string_view(key, keyLen), parts[2])) {
                *buffer = const_cast<char*>(value);
                *len = static_cast<uint32_t>(valueLen + 1);
                return true;
            }
        }
    }
    return false;
}

std::string BuildVersionInfoBlock(const std::vector<VersionStringTable>& tables)
{
    std::string b;
    auto put16 = [&](uint32_t v) {
        b += char(v & 0xFF);
        b += char((v >> 8) & 0xFF);
    };
    const auto marker = Marker();
    b.append(reinterpret_cast<const char*>(marker.data()), marker.size());
    put16(0);
    put16(0);  // size, set below
    put16(static_cast<uint32_t>(tables.size()));
    put16(0);
    // All translations come first, then each table's strings in the same order, as VerQueryValueA
    // walks them.
    for (const auto& t : tables) {
        put16(t.language);
        put16(t.codePage);
    }
    for (const auto& t : tables) {
        put16(static_cast<uint32_t>(t.values.size()));
        for (const auto& [key, value] : t.values) {
            // size + 1 bytes from c_str copy each text with its NUL.
            b.append(key.c_str(), key.size() + 1);
            b.append(value.c_str(), value.size() + 1);
        }
    }
    const uint32_t size = static_cast<uint32_t>(b.size());
    // The final length, marker included, goes little-endian into the four bytes after the marker.
    for (int i = 0; i < 4; ++i) b[kMarkerSize + i] = char((size >> (8 * i)) & 0xFF);
    return b;
}
