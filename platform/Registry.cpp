/*
 * Reads string values of Wine registry keys from the prefix's system.reg or user.reg text, and
 * maps Windows paths into the prefix. ReadWineRegistryKey finds a key's header without regard to
 * case and collects its quoted values through ReadQuoted, which turns Wine's escapes into UTF-8.
 * TRegistry holds one key at a time: OpenKeyReadOnly loads a snapshot of its values, and
 * ValueExists and ReadString answer from that snapshot until CloseKey or the next open.
 * LocalPathFromWindows turns drive paths into prefix folders, and WinePrefixHolding climbs from a
 * local path to the prefix that contains it.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// One to four bytes chosen by range; for example, 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Up to four hexadecimal digits after s[pos]; pos ends on the last one read.
unsigned ReadHexEscape(const std::string& s, size_t& pos)
{
    unsigned cp = 0;
    int digits = 0;
    // With no digits the result is 0 and pos stays put; pos is left on the last digit because the
    // caller's loop steps past it.
    while (digits < 4 && pos + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[pos + 1]))) {
        const char d = s[++pos];
        cp = cp * 16 + unsigned(std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(d) - 'a' + 10);
        ++digits;
    }
    return cp;
}

// Reads a quoted, escaped text starting at s[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> ReadQuoted(const std::string& s, size_t& pos)
{
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        // A backslash that ends the line is kept as a plain character.
        if (c != '\\' || pos + 1 >= s.size()) {
            out += c;
            continue;
        }
        char e = s[++pos];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case 'x': {
            // A high half followed by "\x" and a low half combine into one code point, so
            // \xd83d\xde00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. next starts on the
            // second 'x', and pos moves past the pair only when the low half is valid.
            unsigned cp = ReadHexEscape(s, pos);
            // Wine writes a character beyond the first plane as its two UTF-16 halves.
            if (cp >= 0xD800 && cp < 0xDC00 && pos + 2 < s.size() && s[pos + 1] == '\\' && s[pos + 2] == 'x') {
                size_t next = pos + 2;
                const unsigned low = ReadHexEscape(s, next);
                if (low >= 0xDC00 && low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    pos = next;
                }
            }
            AppendUtf8(out, cp);
            break;
        }
        default: out += e; break;  // \\ and \" and anything unknown: the character itself
        }
    }
    // A text without its closing quote yields nothing.
    return std::nullopt;  // unterminated
}

// Unescaped key name of a "[...] stamp" line.
std::optional<std::string> KeyOfLine(const std::string& line)
{
    if (line.empty() || line[0] != '[') return std::nullopt;
    std::string out;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == ']') return out;
        // A backslash escapes the next character, so "\]" stays inside the name; a line with no
        // closing ']' has no key.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        out += line[i];
    }
    return std::nullopt;
}

// Backslashes at either end do not count, so "\Software\X\" and "Software\X" name the same key.
std::string TrimSlashes(std::string key)
{
    while (!key.empty() && key.front() == '\\') key.erase(0, 1);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

std::optional<std::string> ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::optional<std::map<std::string, std::string>> ReadWineRegistryKey(const std::string& text, const std::string& key)
{
    // Names compare without leading or trailing backslashes and without regard to letter case.
    const std::string wanted = Lower(TrimSlashes(key));
    std::optional<std::map<std::string, std::string>> found;
    bool inKey = false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Lines ending in CR LF lose their CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            auto k = KeyOfLine(line);
            // Each header decides afresh whether the lines after it belong to the wanted key; a
            // repeated header adds to the same map.
            inKey = k && Lower(TrimSlashes(*k)) == wanted;
            // The key counts as found even with no values, so an empty map is distinct from no key
            // at all.
            if (inKey && !found) found.emplace();
            continue;
        }
        if (!inKey || line.empty()) continue;
        size_t pos = 0;
        std::string name;
        // '@' marks the key's default value, stored under the empty name.
        if (line[0] == '@') {
            pos = 1;
        } else if (line[0] == '"') {
            auto n = ReadQuoted(line, pos);
            if (!n) continue;
            name = *n;
        } else {
            continue;  // metadata such as #time=
        }
        if (pos >= line.size() || line[pos] != '=') continue;
        ++pos;
        // Only texts are of use here: plain strings and str(N): strings.
        if (line.compare(pos, 4, "str(") == 0) {
            // A typed string such as str(2):"..." is read past its type prefix; other value types
            // are skipped because no quote follows the '='.
            size_t colon = line.find("):", pos);
            if (colon == std::string::npos) continue;
            pos = colon + 2;
        }
        if (pos < line.size() && line[pos] == '"') {
            // Names are stored lower-cased for case-insensitive lookup, and a later duplicate
            // overwrites an earlier one.
            if (auto v = ReadQuoted(line, pos)) (*found)[Lower(name)] = *v;
        }
    }
    return found;
}

TRegistry::TRegistry(TRegistryRoot root) : root_(root) {}

std::string TRegistry::WinePrefix()
{
    // A non-empty WINEPREFIX wins; otherwise ~/.wine, or "/.wine" when HOME is unset.
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return p;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.wine";
}

bool TRegistry::OpenKeyReadOnly(const std::string& key)
{
    // The previous key is dropped first, so a failed open leaves no key open.
    CloseKey();
    const fs::path file = fs::path(WinePrefix()) / (root_ == TRegistryRoot::LocalMachine ? "system.reg" : "user.reg");
    auto text = ReadFile(file);
    if (!text) return false;
    auto values = ReadWineRegistryKey(*text, key);
    // A 32-bit program on a 64-bit system sees the 32-bit view of the machine's software.
    if (!values && root_ == TRegistryRoot::LocalMachine) {
        // Only when the key itself is absent, and only under Software: "Software\Foo" is retried
        // as "Software\Wow6432Node\Foo", where substr(9) drops "Software\".
        std::string k = TrimSlashes(key);
        if (Lower(k).rfind("software\\", 0) == 0)
            values = ReadWineRegistryKey(*text, "Software\\Wow6432Node\\" + k.substr(9));
    }
    if (!values) return false;
    values_ = std::move(*values);
    open_ = true;
    return true;
}

// Lower-cased to match how ReadWineRegistryKey stored the names.
bool TRegistry::ValueExists(const std::string& name) const { return open_ && values_.count(Lower(name)) != 0; }

std::string TRegistry::ReadString(const std::string& name) const
{
    // Empty both when no key is open and when the value is absent.
    if (!open_) return {};
    auto it = values_.find(Lower(name));
    return it == values_.end() ? std::string() : it->second;
}

void TRegistry::CloseKey()
{
    open_ = false;
    values_.clear();
}

std::string LocalPathFromWindows(const std::string& path)
{
    return LocalPathFromWindows(path, TRegistry::WinePrefix());
}

std::string LocalPathFromWindows(const std::string& path, const std::string& prefixFolder)
{
    std::string rest = path;
    std::string base;
    // Only a letter followed by ':' is a drive; any other path keeps its text and just has its
    // backslashes turned into '/'.
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        const char drive = char(std::tolower(static_cast<unsigned char>(path[0])));
        const fs::path prefix = prefixFolder;
        std::error_code ec;
        fs::path dev = prefix / "dosdevices" / (std::string(1, drive) + ":");
        // The prefix's dosdevices entry for the drive wins. Drive C falls back to drive_c, so
        // "C:\Games" becomes prefix/drive_c/Games when dosdevices/c: is absent, while other drives
        // keep the dosdevices path.
        if (fs::exists(dev, ec))
            base = dev.string();
        else if (drive == 'c')
            base = (prefix / "drive_c").string();
        else
            base = dev.string();
        rest = path.substr(2);
        // "D:" or "D:foo" gets a separator so the base is not run into the rest, as in
        // .../dosdevices/d:/foo.
        if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) rest.insert(0, "/");
    }
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return base + rest;
}

namespace {

// Climbs from p until a folder holds both drive_c and dosdevices; the root ends the climb with an
// empty result.
std::string PrefixAbove(fs::path p)
{
    std::error_code ec;
    while (true) {
        if (fs::is_directory(p / "drive_c", ec) && fs::is_directory(p / "dosdevices", ec)) return p.string();
        if (!p.has_relative_path()) return {};
        p = p.parent_path();
    }
}

}  // namespace

std::string WinePrefixHolding(const std::string& localPath)
{
    if (localPath.empty()) return {};
    std::error_code ec;
    // Made absolute and normalised so the climb goes through real parents instead of ".."
    // components.
    fs::path p = fs::absolute(fs::path(localPath), ec).lexically_normal();
    if (ec) return {};
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "folder/" names the folder itself
    std::string found = PrefixAbove(p);
    if (found.empty()) {
        // The simulator folder may be reached through a link into the prefix.
        const fs::path real = fs::weakly_canonical(p, ec);
        if (!ec && real != p) found = PrefixAbove(real);
    }
    return found;
}
