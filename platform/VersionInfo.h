#pragma once
// Version information of an executable, read through calls shaped like the
// Windows ones (GetFileVersionInfoSizeA, GetFileVersionInfoA, VerQueryValueA).
//
// The program's own strings are embedded in the executable when it is built
// (VersionInfo.cpp); the calls find that block in the named file, so any file
// without one has no version information.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Size in bytes of the file's version information, 0 when it has none or the
// file cannot be read. *handle (when given) is set to 0, as on Windows.
uint32_t GetFileVersionInfoSizeA(const char* fileName, uint32_t* handle);

// Copies the version information into data (len bytes from the size call).
bool GetFileVersionInfoA(const char* fileName, uint32_t handle, uint32_t len, void* data);

// Queries a value of a block read by GetFileVersionInfoA:
//  "\VarFileInfo\Translation": array of (language, code page) pairs of 16 bits;
//     *len is its size in bytes;
//  "\StringFileInfo\llllcccc\Key": NUL-terminated 8-bit text (llllcccc as
//     "%04x%04x", either case); *len counts its characters with the NUL.
// Key names compare without regard to case. False when the value is missing.
bool VerQueryValueA(const void* block, const char* subBlock, void** buffer, uint32_t* len);

// One string table of a version block.
struct VersionStringTable {
    uint16_t language = 0x0409;
    uint16_t codePage = 0x04E4;
    std::vector<std::pair<std::string, std::string>> values;  // key, value
};

// Builds a block as the build embeds it; tests write such blocks into files
// that stand in for executables.
std::string BuildVersionInfoBlock(const std::vector<VersionStringTable>& tables);
