#pragma once
// Start-up work that needs no window: finding the simulator folder and its traffic
// folder, and holding back requests from outside until start-up has finished.

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The registry key and value where the simulator records its folder.
inline constexpr const char* kFsRegistryKey = "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0";
inline constexpr const char* kFsRegistryValue = "SetupPath";

struct FolderSearchSources {
    // The registry value; nullopt when the key does not open, empty when the value is missing.
    std::function<std::optional<std::string>()> ReadSetupPath;
    // The folder prompt, starting at startFolder; nullopt when the user cancels.
    std::function<std::optional<std::string>(const std::string& startFolder)> PromptFolder;
};

// Reads "SetupPath" through the registry layer (the Wine prefix on Linux), as a local path.
std::optional<std::string> ReadFsSetupPathFromRegistry();

// The simulator folder: the setting when not empty, else the registry value, else the
// prompt. The result ends with a separator. nullopt: the prompt was cancelled (the
// program then ends with exit code 1 and writes nothing).
std::optional<std::string> FindSimulatorFolder(const std::string& fsPathSetting, const FolderSearchSources& sources);

// FSPath followed by the simulator's traffic folder "scenery\World\scenery\".
std::string TrafficPathOf(const std::string& fsPath);

// Appends the platform's separator unless the path already ends with one (or a backslash).
std::string WithTrailingSeparator(std::string path);

// Requests from outside (a second start asking this one to come to the front) that must
// not meet a half-built program: before start-up has finished they wait, in order, and
// run when it has; after that they run at once.
class TStartupGate {
public:
    void Run(std::function<void()> request);
    void Open();  // start-up has finished: runs what waited
    bool IsOpen() const { return open_; }

private:
    bool open_ = false;
    std::vector<std::function<void()>> waiting_;
};
