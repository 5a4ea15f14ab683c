// The compact aircraft index: the title search against a walk of every row.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "simlink/AircraftIndex.h"

namespace {

// The first row in title order whose title begins with prefix, found by looking at each.
ptrdiff_t WalkForPrefix(const TAircraftIndex& index, std::string_view prefix)
{
    for (size_t i = 0; i < index.Count(); ++i)
        if (index.Title(i).substr(0, prefix.size()) == prefix) return ptrdiff_t(i);
    return -1;
}

}  // namespace

TEST(AircraftIndex, TitleSearchAgreesWithAWalkOfEveryRow)
{
    TAircraftIndex index;
    const uint32_t a = index.AddFile("Traffic_a.bgl"), b = index.AddFile("Traffic_b.bgl");
    const std::string wide(TAircraftIndex::kTitleWidth, 'W');
    const std::vector<std::string> titles = {
        "Boeing 737-800 Paint1",
        "Boeing 737-800",
        "Boeing 737-800 Paint1",  // equal titles
        "boeing 737-800",
        "Boeing 737",
        "B",
        "",
        wide,
        wide + "cut",  // the same once cut
        "Airbus A320 ",
        "Airbus A320",
        std::string("Nul\0Title", 9),
    };
    for (size_t i = 0; i < titles.size(); ++i) index.Add(titles[i], i % 2 ? b : a);
    std::mt19937 random(7);
    const char letters[] = "ABab 7-";
    for (int i = 0; i < 3000; ++i) {
        std::string t(size_t(random() % 6), ' ');
        for (char& c : t) c = letters[random() % 7];
        index.Add(t, random() % 2 ? a : b);
    }
    index.Finish();

    std::vector<std::string> asked = titles;
    for (const char* t : {"Boeing", "Boeing 737-800 Paint2", "Airbus A320  ", "Nul", "C", "W", "BOEING 737-800"})
        asked.push_back(t);
    for (int i = 0; i < 3000; ++i) {
        std::string t(size_t(random() % 7), ' ');
        for (char& c : t) c = letters[random() % 7];
        asked.push_back(t);
    }
    int found = 0;
    for (const std::string& t : asked) {
        const std::string_view key = std::string_view(t).substr(0, TAircraftIndex::kTitleWidth);
        const ptrdiff_t expected = WalkForPrefix(index, key);
        ASSERT_EQ(index.FindPrefix(key), expected) << t;
        found += expected >= 0;
        // The file of equal titles is the one indexed first.
        if (expected >= 0 && index.Title(size_t(expected)) == key) {
            for (ptrdiff_t i = 0; i < expected; ++i) ASSERT_NE(index.Title(size_t(i)), key);
        }
    }
    EXPECT_GT(found, int(asked.size()) / 2);
    EXPECT_EQ(index.FileName(size_t(index.FindPrefix("Boeing 737-800 Paint1"))), "Traffic_a.bgl");
    EXPECT_EQ(index.FileName(size_t(index.FindPrefix("Boeing 737-800"))), "Traffic_b.bgl");

    // Titles added after the sort are found once it is sorted again.
    index.Add("Zeppelin NT", b);
    index.Add("Boeing 737-800", a);
    index.Finish();
    EXPECT_EQ(index.FileName(size_t(index.FindPrefix("Zeppelin"))), "Traffic_b.bgl");
    EXPECT_EQ(index.FileName(size_t(index.FindPrefix("Boeing 737-800"))), "Traffic_b.bgl");
    index.Clear();
    EXPECT_EQ(index.FindPrefix("Boeing"), -1);
    EXPECT_EQ(index.FindPrefix(""), -1);
}
