#pragma once
// Replaces a file's contents all at once: a temporary file in the same folder,
// written, flushed and renamed over the old one, so a crash or a full disk never
// leaves a half-written file behind.

#include <string>

// True when the file now holds exactly `bytes`. On failure the old file is
// untouched and `reason` (when given) says why, in the system's words ("No space left on
// device"). A link is followed: the file it names is replaced, the link stays. The new
// file keeps the old one's owner, group and mode; where the owner cannot be kept (another
// user's file) nothing is replaced.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* reason = nullptr);

// How the program saves its own files (settings, tables). A file marked read-only
// (no write permission bit at all) is refused, also for the superuser, who could
// otherwise replace it. The save is atomic where the folder allows a temporary file;
// a writable file in a folder that does not, or one whose owner a new file could not
// keep, is rewritten in place instead: the whole contents, flushed to the disk and read
// back to check, the old contents put back when that fails. Contents shorter than the
// file are padded with repeats of `filler` (what the file's format ignores after its
// end) up to the old length, flushed, and only then cut, so that a kill in between leaves
// a file that reads as the new contents.
bool SaveFileContents(const std::string& path, const std::string& bytes, std::string* reason = nullptr,
                      const std::string& filler = "\n");

// For tests: called in an in-place save just before the file is cut to its new length.
void SetBeforeInPlaceCutHook(void (*hook)());
