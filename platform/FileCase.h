#pragma once
// Windows file names ignore letter case; the program's names ("Traffic*.bgl",
// LOGO + ".BMP", "icao.cds", "scenery\World\scenery\") must find their files on a
// file system that does not. Paths are 8-bit texts; backslashes count as separators.

#include <string>
#include <vector>

// The path with every backslash turned into the platform's separator.
std::string NativePath(const std::string& path);

// folder and name joined by exactly one separator (none added to an empty folder).
std::string JoinPath(const std::string& folder, const std::string& name);

// The path spelled as it exists on disk: each component is taken as written when it
// exists so, else the entry of its folder that equals it without regard to case (the
// first in byte order when several do). From the first component that matches nothing
// on, the rest stays as written, so the result also names files about to be created.
std::string ResolvePathNoCase(const std::string& path);

// The existing file or folder `name` in `folder`, both matched without regard to case;
// an exact spelling wins. Empty when there is none.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// Like FindFileNoCase, but when nothing exists the joined path (folder resolved as far as
// it exists), ready for a file that is about to be created.
std::string ResolveFileNoCase(const std::string& folder, const std::string& name);

// Whether name matches the pattern without regard to case: '*' any run of characters,
// '?' exactly one.
bool MatchesWildcardNoCase(const std::string& name, const std::string& pattern);

// Names (not paths) of the files in folder (resolved without regard to case) that match
// the pattern, sorted without regard to case, ties in byte order. Empty when the folder
// cannot be read.
std::vector<std::string> ListFilesNoCase(const std::string& folder, const std::string& pattern);
