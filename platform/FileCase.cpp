/*
 * Lets the program's case-insensitive names find their files on a case-sensitive file system.
 * NativePath first turns backslashes into '/', and every other path function here goes through it.
 * ResolvePathNoCase walks a path one component at a time. It keeps each component that exists as
 * written and otherwise asks FindEntryNoCase for a case-insensitive match in the folder built so
 * far. FindFileNoCase and ResolveFileNoCase join with JoinPath before resolving. ListFilesNoCase
 * resolves its folder the same way, keeps regular files that pass MatchesWildcardNoCase, and sorts
 * them with LessNoCaseThenBytes.
 */
#include "platform/FileCase.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The cast through unsigned char keeps std::tolower defined for bytes above 0x7F, which are
// negative when char is signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// A strict weak order for sorting: case-insensitive order first, then plain byte order among names
// that are equal without case, so "A.bgl" always sorts before "a.BGL" ('A' is 0x41, 'a' is 0x61).
bool LessNoCaseThenBytes(const std::string& a, const std::string& b)
{
    const bool lessNoCase = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(Lower(x)) < static_cast<unsigned char>(Lower(y));
    });
    if (lessNoCase) return true;
    if (SameNoCase(a, b)) return a < b;
    return false;
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    // Errors such as a denied permission count as not existing rather than throwing.
    return fs::exists(fs::path(path), ec);
}

// The entry of dir whose name equals name without regard to case; the first in byte
// order when several do, so the answer does not depend on the directory's order.
std::string FindEntryNoCase(const std::string& dir, const std::string& name)
{
    std::error_code ec;
    // An empty folder stands for the current directory.
    fs::directory_iterator it(fs::path(dir.empty() ? "." : dir), ec);
    std::string best;
    bool found = false;
    // A read error ends the scan with what was found so far; an empty result means no entry
    // matched.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (SameNoCase(entry, name) && (!found || entry < best)) {
            best = entry;
            found = true;
        }
    }
    return best;
}

}  // namespace

std::string NativePath(const std::string& path)
{
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    std::string f = NativePath(folder);
    std::string n = NativePath(name);
    if (f.empty()) return n;
    if (n.empty()) return f;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    // Trailing separators of folder are dropped, a lone "/" excepted, and so are leading ones of
    // name, so JoinPath("a//", "/b") gives "a/b" and JoinPath("/", "b") gives "/b".
    size_t lead = 0;
    while (lead < n.size() && n[lead] == '/') ++lead;
    n.erase(0, lead);
    if (f.back() != '/') f += '/';
    return f + n;
}

std::string ResolvePathNoCase(const std::string& path)
{
    const std::string p = NativePath(path);
    if (p.empty()) return p;
    // An absolute path keeps its root; components are then appended one by one.
    std::string result = p.front() == '/' ? "/" : "";
    bool resolving = true;
    size_t pos = 0;
    // The <= also visits the text after the last separator.
    while (pos <= p.size()) {
        size_t next = p.find('/', pos);
        if (next == std::string::npos) next = p.size();
        const std::string comp = p.substr(pos, next - pos);
        pos = next + 1;
        // Doubled, leading or trailing separators yield empty components, which are skipped.
        if (comp.empty()) continue;
        const std::string candidate = JoinPath(result, comp);
        // "." and ".." are taken as written. Once a component matches nothing, resolving stops for
        // good, because no folder below it can exist, and the rest is appended as written.
        if (resolving && comp != "." && comp != ".." && !Exists(candidate)) {
            const std::string match = FindEntryNoCase(result, comp);
            if (!match.empty()) {
                result = JoinPath(result, match);
                continue;
            }
            resolving = false;
        }
        result = candidate;
    }
    // A trailing separator of the input is kept.
    if (p.back() == '/' && !result.empty() && result.back() != '/') result += '/';
    return result;
}

std::string FindFileNoCase(const std::string& folder, const std::string& name)
{
    const std::string resolved = ResolvePathNoCase(JoinPath(folder, name));
    // Empty when even the resolved spelling is missing.
    return Exists(resolved) ? resolved : std::string();
}

std::string ResolveFileNoCase(const std::string& folder, const std::string& name)
{
    return ResolvePathNoCase(JoinPath(folder, name));
}

// Greedy matching that backtracks to the last '*'. On a mismatch the star takes one more character
// of name and matching retries after it. For "a*c" against "abbc", the 'c' fails at n=1 and n=2
// and matches at n=3.
bool MatchesWildcardNoCase(const std::string& name, const std::string& pattern)
{
    size_t n = 0, p = 0;
    size_t starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left at the end of the pattern match the empty rest.
    return p == pattern.size();
}

std::vector<std::string> ListFilesNoCase(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    const std::string dir = ResolvePathNoCase(folder);
    std::error_code ec;
    fs::directory_iterator it(fs::path(dir.empty() ? "." : dir), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        // Folders, other non-regular entries and entries whose type cannot be read are skipped.
        if (!it->is_regular_file(typeEc)) continue;
        std::string entry = it->path().filename().string();
        if (MatchesWildcardNoCase(entry, pattern)) names.push_back(std::move(entry));
    }
    std::sort(names.begin(), names.end(), LessNoCaseThenBytes);
    return names;
}
