#pragma once
// Replaces a file's contents all at once: a temporary file in the same folder,
// written, flushed and renamed over the old one, so a crash or a full disk never
// leaves a half-written file behind.

#include <string>

// True when the file now holds exactly `bytes`. On failure the old file is
// untouched and `reason` (when given) says why.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* reason = nullptr);
