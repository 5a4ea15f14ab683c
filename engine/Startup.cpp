/*
 * Finds the simulator folder from the setting, the registry or a folder prompt, derives its
 * traffic folder, and holds outside requests in TStartupGate until start-up opens it.
 */
#include "engine/Startup.h"

#include "platform/Registry.h"
#include "platform/Text8.h"

namespace {
constexpr char kSep = '/';

// Both separators count, so a Windows-style path ending in a backslash gets no second one.
bool EndsWithSeparator(const std::string& p) { return !p.empty() && (p.back() == '/' || p.back() == '\\'); }
}  // namespace

std::string WithTrailingSeparator(std::string path)
{
    if (!EndsWithSeparator(path)) path += kSep;
    return path;
}

std::string TrafficPathOf(const std::string& fsPath)
{
    // fsPath must already end with a separator: "/games/fs/" gives
    // "/games/fs/scenery/World/scenery/".
    return fsPath + "scenery" + kSep + "World" + kSep + "scenery" + kSep;
}

std::optional<std::string> ReadFsSetupPathFromRegistry()
{
    TRegistry reg(TRegistryRoot::LocalMachine);
    if (!reg.OpenKeyReadOnly(kFsRegistryKey)) return std::nullopt;
    const std::string value = reg.ReadString(kFsRegistryValue);
    // An empty value is returned as empty, not nullopt.
    return value.empty() ? value : LocalPathFromWindows(LocalFileName(value));
}

std::optional<std::string> FindSimulatorFolder(const std::string& fsPathSetting, const FolderSearchSources& sources)
{
    // A Windows path (copied from a Windows settings file) is read through the Wine prefix.
    std::string path = fsPathSetting.empty() ? std::string() : LocalPathFromWindows(fsPathSetting);
    // The registry is asked only when the setting gave nothing; nullopt or an empty value leaves
    // the path empty for the prompt.
    if (path.empty() && sources.ReadSetupPath) {
        if (auto reg = sources.ReadSetupPath()) path = *reg;
    }
    if (path.empty()) {
        // No prompt to ask counts as a cancel.
        if (!sources.PromptFolder) return std::nullopt;
        auto picked = sources.PromptFolder("C:\\");
        if (!picked) return std::nullopt;
        path = *picked;
    }
    return WithTrailingSeparator(path);
}

void TStartupGate::Run(std::function<void()> request)
{
    if (open_)
        request();
    else
        waiting_.push_back(std::move(request));
}

void TStartupGate::Open()
{
    open_ = true;
    // A request may come in while one runs (a nested event loop); it runs at once then.
    std::vector<std::function<void()>> waiting;
    // The loop runs a detached list, so a request that queues another cannot disturb the
    // iteration.
    waiting.swap(waiting_);
    for (auto& request : waiting) request();
}
