#pragma once
// Read-only registry access. On Windows the real registry; elsewhere the registry files of
// the Wine prefix where a Linux user's simulator is installed ($WINEPREFIX, else ~/.wine).

#include <map>
#include <optional>
#include <string>

enum class TRegistryRoot { LocalMachine, CurrentUser };

class TRegistry {
public:
    explicit TRegistry(TRegistryRoot root = TRegistryRoot::CurrentUser);

    // Opens an existing key (never creates it); false when it does not exist.
    bool OpenKeyReadOnly(const std::string& key);
    bool ValueExists(const std::string& name) const;
    // The value's text, or empty when the value is missing or no key is open.
    std::string ReadString(const std::string& name) const;
    void CloseKey();

    // Where the registry files are read from (tests point this at a folder of their own).
    static std::string WinePrefix();

private:
    TRegistryRoot root_;
    bool open_ = false;
    std::map<std::string, std::string> values_;  // lower-cased value name -> text
};

// A Windows path such as "C:\Program Files\FSX\" as a path of this machine: the drive is
// looked up in the Wine prefix (dosdevices, then drive_c for C:) and backslashes become
// separators. Any other text is returned with its backslashes turned into separators.
// Without a prefix given, the one of TRegistry::WinePrefix.
std::string LocalPathFromWindows(const std::string& path);
std::string LocalPathFromWindows(const std::string& path, const std::string& prefix);

// The Wine prefix a local path lies in: the nearest folder at or above it (or above where
// its links lead) that holds both "drive_c" and "dosdevices"; empty when there is none.
std::string WinePrefixHolding(const std::string& localPath);

// Parses one registry file in the Wine text format; exposed for tests and fuzzing.
// Gives the values of the key (compared without regard to case), nullopt when absent.
std::optional<std::map<std::string, std::string>> ReadWineRegistryKey(const std::string& fileText,
                                                                      const std::string& key);
