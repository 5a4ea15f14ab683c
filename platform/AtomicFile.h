#pragma once
// Replaces a file's contents all at once: a temporary file in the same folder,
// written, flushed and renamed over the old one, so a crash or a full disk never
// leaves a half-written file behind.

#include <string>

// True when the file now holds exactly `bytes`. On failure the old file is
// untouched and `reason` (when given) says why.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* reason = nullptr);

// How the program saves its own files (settings, tables). A file marked read-only
// (no write permission bit at all) is refused, also for the superuser, who could
// otherwise replace it. The save is atomic where the folder allows a temporary file;
// a writable file in a folder that does not is rewritten in place instead: the whole
// contents, flushed to the disk and read back to check, the old contents put back
// when that fails.
bool SaveFileContents(const std::string& path, const std::string& bytes, std::string* reason = nullptr);
