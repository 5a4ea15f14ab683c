/*
 * Checks the about box, the version-information reader it is built on, and the splash window. Most
 * tests write a file holding a block from BuildVersionInfoBlock, then compare the box's caption
 * and text with what that block should give. A few use the running test binary's own block and
 * check window sizes and line widths. The VersionInfo tests call the query functions directly in
 * their required order: the size first, then the block into a buffer of that size, then queries by
 * path.
 */
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/VersionInfo.h"
#include "tests/windows/GuiTest.h"
#include "windows/AboutBox.h"
#include "windows/SplashWindow.h"

namespace {

// A stand-in executable: some bytes, the version block, some bytes.
QString WriteExe(const QTemporaryDir& dir, const std::string& block)
{
    // The block sits between 1000 and 333 filler bytes, so it has to be found inside the file, not
    // at its start or end.
    QString path = dir.filePath("prog.exe");
    QFile f(path);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open is only
    // reported.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000, 'M'));
    f.write(block.data(), static_cast<qint64>(block.size()));
    f.write(QByteArray(333, 'Z'));
    return path;
}

}  // namespace

TEST(About, AllFiveValuesAndCaption)
{
    QTemporaryDir dir;
    VersionStringTable t;
    t.values = {{"ProductName", "Tarvelo 2 FSX"}, {"CompanyName", "Acme"},           {"FileDescription", "Boards"},
                {"FileVersion", "2.0.1"},         {"LegalCopyright", "(C) 2026 Us"}, {"Comments", "Enjoy."}};
    // ProductName goes to the title only; the other values are labelled and follow in a fixed
    // order with blank lines between groups, as the expected text shows.
    TAboutBox box(nullptr, WriteExe(dir, BuildVersionInfoBlock({t})));
    EXPECT_EQ(box.windowTitle(), "Tarvelo 2 FSX");
    EXPECT_EQ(box.versionText->toPlainText(),
              "By:   Acme\n\nBoards\nFile Version:   2.0.1\n\nCopyright:   (C) 2026 Us\n\nEnjoy.");
    EXPECT_TRUE(box.versionText->isReadOnly());
}

TEST(About, FileVersionAloneGivesEmptyCaptionAndOneEntry)
{
    QTemporaryDir dir;
    VersionStringTable t;
    t.values = {{"FileVersion", "1.5"}};
    TAboutBox box(nullptr, WriteExe(dir, BuildVersionInfoBlock({t})));
    // A block without ProductName gives an empty caption, not the "About" used when there is no
    // block at all.
    EXPECT_EQ(box.windowTitle(), "");
    EXPECT_EQ(box.versionText->toPlainText(), "File Version:   1.5\n");
    EXPECT_EQ(box.versionText->document()->blockCount(), 2);  // the entry and an empty line
}

TEST(About, EmptyValuesAddNothingAndOnlyTheFirstTranslationCounts)
{
    QTemporaryDir dir;
    // The first table's empty values add nothing, and the second table's ProductName and
    // FileVersion never appear, because only the first translation is read.
    VersionStringTable first{0x0407, 0x04B0, {{"ProductName", ""}, {"CompanyName", ""}, {"Comments", "Hallo"}}};
    VersionStringTable second{0x0409, 0x04E4, {{"ProductName", "Other"}, {"FileVersion", "9"}}};
    TAboutBox box(nullptr, WriteExe(dir, BuildVersionInfoBlock({first, second})));
    EXPECT_EQ(box.windowTitle(), "");
    EXPECT_EQ(box.versionText->toPlainText(), "Hallo");
}

TEST(About, ValuesReadInTheDeclaredWindowsCodePage)
{
    QTemporaryDir dir;
    VersionStringTable t{0x0409, 0x04E4, {{"ProductName", "Boards\x99"}, {"LegalCopyright", "\xA9 2026 \x80"}}};
    TAboutBox box(nullptr, WriteExe(dir, BuildVersionInfoBlock({t})));
    EXPECT_EQ(box.windowTitle(), QString::fromUtf8("Boards™"));
    EXPECT_EQ(box.versionText->toPlainText(), QString::fromUtf8("Copyright:   © 2026 €\n"));
}

TEST(About, WithoutVersionInformation)
{
    QTemporaryDir dir;
    // Three ways to have nothing: a file with no block, a path with no file, and a block with no
    // translation entry.
    const QString cases[] = {WriteExe(dir, std::string(50, 'x')), dir.filePath("missing.exe"),
                             WriteExe(dir, BuildVersionInfoBlock({}))};  // no translation entry
    for (const QString& exe : cases) {
        TAboutBox box(nullptr, exe);
        EXPECT_EQ(box.windowTitle(), "About") << exe.toStdString();
        EXPECT_EQ(box.versionText->toPlainText(), "No version information available.");
    }
}

TEST(About, RunningExecutableCarriesTheBuildsVersion)
{
    // Built with no path, the box reads the running executable.
    TAboutBox box;  // this test binary links the embedded block
    EXPECT_EQ(box.windowTitle(), "Tarvelo 2 FSX");
    EXPECT_TRUE(box.versionText->toPlainText().contains("File Version:   " TARV2_TEST_VERSION "\n"))
        << box.versionText->toPlainText().toStdString();
    EXPECT_EQ(box.size(), QSize(203, 202));
    MaybeShoot(&box, "about");
}

TEST(About, OwnVersionLinesFitTheBoxUncut)
{
    // The text has no word wrap and no horizontal scroll bar: a longer line
    // would be cut at the box's edge.
    TAboutBox box;
    box.show();
    QPlainTextEdit* text = box.versionText;
    // The viewport width minus the document margin on both sides is the width a line can actually
    // take.
    const int room = text->viewport()->width() - 2 * static_cast<int>(text->document()->documentMargin());
    const QStringList lines = text->toPlainText().split('\n');
    // At least five lines, so the loop checks real text and not an empty box.
    EXPECT_GE(lines.size(), 5);
    for (const QString& line : lines)
        EXPECT_LE(text->fontMetrics().horizontalAdvance(line), room) << line.toStdString();
}

TEST(VersionInfo, QueriesFollowTheWindowsShape)
{
    QTemporaryDir dir;
    VersionStringTable t{0x0409, 0x04E4, {{"FileVersion", "3.1"}}};
    const std::string exe = WriteExe(dir, BuildVersionInfoBlock({t})).toStdString();
    // Starts nonzero so the test can see that the size call sets it to 0.
    uint32_t handle = 7;
    const uint32_t size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<char> buf(size);
    // A buffer one byte short of the reported size is refused.
    EXPECT_FALSE(GetFileVersionInfoA(exe.c_str(), 0, size - 1, buf.data()));  // too small
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, buf.data()));
    void* v = nullptr;
    uint32_t len = 0;
    ASSERT_TRUE(VerQueryValueA(buf.data(), "\\VarFileInfo\\Translation", &v, &len));
    // The translation value is 4 bytes: one language and code page pair.
    EXPECT_EQ(len, 4u);
    // The value name is matched whatever its case, and the length 4 counts the terminating zero
    // after "3.1".
    ASSERT_TRUE(VerQueryValueA(buf.data(), "\\StringFileInfo\\040904E4\\fileversion", &v, &len));
    EXPECT_STREQ(static_cast<char*>(v), "3.1");
    EXPECT_EQ(len, 4u);
    // A value that the table lacks is not found, nor is a value under a translation that the block
    // does not hold.
    EXPECT_FALSE(VerQueryValueA(buf.data(), "\\StringFileInfo\\040904e4\\Comments", &v, &len));
    EXPECT_FALSE(VerQueryValueA(buf.data(), "\\StringFileInfo\\040704e4\\FileVersion", &v, &len));
}

TEST(VersionInfo, DamagedBlockCountsAsNone)
{
    QTemporaryDir dir;
    std::string block = BuildVersionInfoBlock({VersionStringTable{0x0409, 0x04E4, {{"FileVersion", "3.1"}}}});
    // A block cut by 3 bytes reports size 0: it is rejected as a whole, not read in part.
    block.resize(block.size() - 3);  // cut inside the last string
    const std::string exe = WriteExe(dir, block).toStdString();
    EXPECT_EQ(GetFileVersionInfoSizeA(exe.c_str(), nullptr), 0u);
}

TEST(Splash, ShowsPictureAndStatusText)
{
    TSplashWindow splash;
    splash.show();
    splash.SetSimpleText("Reading configuration...");
    EXPECT_EQ(splash.SimpleText(), "Reading configuration...");
    EXPECT_EQ(splash.splashStatus->height(), 19);
    // A one-pixel border on each side, so the picture may be at most 301 wide.
    EXPECT_EQ(splash.size(), QSize(303, 181));  // 301 x 179 inside the border
    ASSERT_FALSE(splash.splashPicture->pixmap().isNull());
    EXPECT_LE(splash.splashPicture->pixmap().width(), 301);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    MaybeShoot(&splash, "splash");
}
