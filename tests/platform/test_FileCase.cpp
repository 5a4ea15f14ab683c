/*
 * Tests the helpers that find Windows-style names on a case-sensitive file system. The string
 * helpers are checked with tables alone. The fixture builds a real tree with names that differ
 * only in case, so the lookups can be checked against the disk. Expected paths are written
 * relative to the fixture root, which is prefixed when comparing.
 */
#include "platform/FileCase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Each backslash is taken as a separator and comes out as a slash. A separator at the join is not
// doubled, and an empty folder gives the name alone. An empty name gives the folder with no slash
// added, and a trailing separator on the name is kept.
TEST(JoinPath, BackslashesAreSeparators)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"a", "b", "a/b"},     {"a/", "b", "a/b"},
        {"a\\", "\\b", "a/b"}, {"/games/fsx\\", "scenery\\World\\scenery\\", "/games/fsx/scenery/World/scenery/"},
        {"/", "x", "/x"},      {"", "x.bgl", "x.bgl"},
        {"dir", "", "dir"},
    };
    for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    EXPECT_EQ(NativePath("C:\\FSX\\flag\\ABC.BMP"), "C:/FSX/flag/ABC.BMP");
}

// Matching ignores case and must cover the whole name, so an extra extension or a leading prefix
// fails. '*' spans any run, including none, and '?' spans exactly one character.
TEST(MatchesWildcardNoCase, WindowsPatterns)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    // "a*bd" on "abcbd" only matches if the star gives back characters after first stopping at the
    // first 'b'. An empty pattern matches no name.
    const Case cases[] = {
        {"Traffic_Airlines.bgl", "Traffic*.bgl", true},
        {"TRAFFIC.BGL", "Traffic*.bgl", true},
        {"traffic030528.Bgl", "Traffic*.bgl", true},
        {"Traffic.bgl.bak", "Traffic*.bgl", false},
        {"MyTraffic.bgl", "Traffic*.bgl", false},
        {"a.bmp", "?.BMP", true},
        {"ab.bmp", "?.bmp", false},
        {"abcbd", "a*bd", true},
        {"a.b.c", "*.*", true},
        {"", "*", true},
        {"abc", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesWildcardNoCase(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

class FileCaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir d(dir.path());
        ASSERT_TRUE(d.mkpath("Scenery/World/scenery"));
        ASSERT_TRUE(d.mkpath("flag"));
        // This folder looks like a traffic file, and the listing must leave it out.
        ASSERT_TRUE(d.mkpath("Scenery/World/scenery/Traffic_Folder.bgl"));
        // Dup.bmp and dup.bmp can coexist only on a case-sensitive file system, and they set exact
        // matches against inexact ones.
        for (const char* f :
             {"icao.CDS", "flag/ABC.BMP", "flag/Dup.bmp", "flag/dup.bmp", "Scenery/World/scenery/traffic_b.BGL",
              "Scenery/World/scenery/TRAFFIC_a.bgl", "Scenery/World/scenery/Traffic_c.bgl",
              "Scenery/World/scenery/other.bgl", "Scenery/World/scenery/Traffic_d.bgl.txt"}) {
            QFile file(d.filePath(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << f;
        }
    }
    std::string Root() const { return dir.path().toStdString(); }

    // The directory and its contents are removed with the fixture, so each test starts from the
    // tree SetUp builds.
    QTemporaryDir dir;
};

TEST_F(FileCaseTest, FindsOneNameInAnyCaseExactSpellingFirst)
{
    struct Case {
        const char* folder;  // below the root, Windows spelling
        const char* name;
        const char* found;  // below the root; "" when nothing
    };
    // The folder is also found without regard to case, even with a trailing backslash. A missing
    // folder or file gives an empty string.
    const Case cases[] = {
        {"", "icao.cds", "icao.CDS"},
        {"", "ICAO.CDS", "icao.CDS"},
        {"flag", "abc.bmp", "flag/ABC.BMP"},
        {"FLAG\\", "Abc.Bmp", "flag/ABC.BMP"},
        {"flag", "dup.bmp", "flag/dup.bmp"},
        {"flag", "Dup.bmp", "flag/Dup.bmp"},
        {"flag", "DUP.BMP", "flag/Dup.bmp"},  // neither exact: the first in byte order
        {"scenery\\World\\scenery\\", "Traffic_A.BGL", "Scenery/World/scenery/TRAFFIC_a.bgl"},
        {"flag", "XYZ.BMP", ""},
        {"noflag", "ABC.BMP", ""},
    };
    for (const Case& c : cases) {
        // Only a found entry gets the root prefix; an empty expectation stays empty.
        const std::string expected = *c.found ? Root() + "/" + c.found : "";
        EXPECT_EQ(FindFileNoCase(Root() + "/" + c.folder, c.name), expected) << c.folder << " " << c.name;
    }
}

TEST_F(FileCaseTest, ResolvesEachComponentAndKeepsTheRestAsWritten)
{
    // Each existing component takes its spelling on disk, and the trailing separator survives.
    EXPECT_EQ(ResolvePathNoCase(Root() + "\\scenery\\World\\scenery\\"), Root() + "/Scenery/World/scenery/");
    // From the first component that is not found, the rest of the path is kept as written.
    EXPECT_EQ(ResolvePathNoCase(Root() + "/SCENERY/new folder/x.ini"), Root() + "/Scenery/new folder/x.ini");
    // A file about to be created keeps its own name in a folder found in another case.
    EXPECT_EQ(ResolveFileNoCase(Root() + "/FLAG", "new.cds"), Root() + "/flag/new.cds");
    EXPECT_EQ(ResolveFileNoCase(Root(), "ICAO.cds"), Root() + "/icao.CDS");
}

TEST_F(FileCaseTest, ListsMatchingFilesSortedWithoutRegardToCase)
{
    // The order ignores case and goes by the letter after the underscore. The folder and the
    // ".bgl.txt" file are left out.
    const std::vector<std::string> expected = {"TRAFFIC_a.bgl", "traffic_b.BGL", "Traffic_c.bgl"};
    EXPECT_EQ(ListFilesNoCase(Root() + "/Scenery/World/scenery", "Traffic*.bgl"), expected);
    EXPECT_EQ(ListFilesNoCase(Root() + "\\scenery\\world\\SCENERY\\", "traffic*.BGL"), expected);
    // When names tie without case, byte order decides.
    EXPECT_EQ(ListFilesNoCase(Root() + "/flag", "dup.BMP"), (std::vector<std::string>{"Dup.bmp", "dup.bmp"}));
    EXPECT_TRUE(ListFilesNoCase(Root() + "/nowhere", "*").empty());
}

}  // namespace
