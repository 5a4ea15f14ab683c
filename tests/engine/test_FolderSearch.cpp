/*
 * Tests where FindSimulatorFolder takes its folder from: the setting first, then the registry
 * reader, then the folder prompt. Fakes record which sources were asked. The file also checks how
 * the traffic path is joined and how TStartupGate holds work back until it opens.
 */
#include <gtest/gtest.h>

#include "engine/Startup.h"

#include <vector>

namespace {

struct Case {
    const char* name;
    const char* setting;
    std::optional<std::string> registry;  // nullopt: the key does not open
    std::optional<std::string> prompt;    // nullopt: cancelled
    std::optional<std::string> expected;  // nullopt: the program ends with exit code 1
    bool registryAsked;
    bool prompted;
};

}  // namespace

TEST(FolderSearch, OrderSettingRegistryPrompt)
{
    const Case cases[] = {
        {"setting with separator", "/fs/", std::string("/reg/"), std::nullopt, "/fs/", false, false},
        {"setting without separator", "/fs", std::string("/reg/"), std::nullopt, "/fs/", false, false},
        {"setting with backslash kept", "/fs\\", std::nullopt, std::nullopt, "/fs/", false, false},
        {"registry value", "", std::string("/reg"), std::nullopt, "/reg/", true, false},
        {"key without value prompts", "", std::string(""), std::string("/picked"), "/picked/", true, true},
        {"no key prompts", "", std::nullopt, std::string("/picked/"), "/picked/", true, true},
        {"prompt cancelled", "", std::nullopt, std::nullopt, std::nullopt, true, true},
    };
    // A non-empty setting wins without asking the registry, and a key with an empty value falls
    // through to the prompt. The result ends in one separator: "/fs", "/fs/" and "/fs\\" all give
    // "/fs/".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool regAsked = false, prompted = false;
        std::string startFolder;
        FolderSearchSources src;
        src.ReadSetupPath = [&] {
            regAsked = true;
            return c.registry;
        };
        src.PromptFolder = [&](const std::string& start) {
            prompted = true;
            startFolder = start;
            return c.prompt;
        };
        auto got = FindSimulatorFolder(c.setting, src);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(regAsked, c.registryAsked);
        EXPECT_EQ(prompted, c.prompted);
        if (prompted) {
            // The prompt always starts at C:\.
            EXPECT_EQ(startFolder, "C:\\");
        }
    }
}

TEST(FolderSearch, TrafficFolderIsJoinedAfterTheSeparator)
{
    // Empty sources are enough because the setting decides, and even the empty string gets a
    // separator.
    EXPECT_EQ(TrafficPathOf(*FindSimulatorFolder("/games/fsx", {})), "/games/fsx/scenery/World/scenery/");
    EXPECT_EQ(WithTrailingSeparator(""), "/");
}

// Requests queue until Open and then run in order, including one queued by a running request.
// After Open, a request runs at once.
TEST(StartupGate, RequestsWaitForTheEndOfStartUpInOrder)
{
    TStartupGate gate;
    std::vector<int> ran;
    gate.Run([&] { ran.push_back(1); });
    gate.Run([&] {
        ran.push_back(2);
        gate.Run([&] { ran.push_back(3); });  // one coming in while another runs
    });
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(gate.IsOpen());
    gate.Open();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    gate.Run([&] { ran.push_back(4); });
    EXPECT_EQ(ran.back(), 4);
}
