/*
 * Tests the logo lookup. LogoFilePath turns a flag folder and a name into a bitmap path, rejects
 * names that would leave the folder, and matches the file name without regard to case. TLogoCache
 * returns a decoded picture for a path and hands back the same decoded copy while the file is
 * unchanged. It reads the file again once the file is replaced, and gives a null picture when the
 * file is missing or cannot be decoded.
 */
#include "windows/LogoCache.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// LogoFilePath takes the folder as a std::string, so the temporary folder's path is converted
// here.
std::string Bytes(const QString& s) {
    return s.toStdString();
}

// Writes a solid-colour BMP, 8 by 4 unless told otherwise, so that pixel (0,0) tells which file
// was decoded.
void WriteBmp(const QString& path, QColor color, QSize size = {8, 4}) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    ASSERT_TRUE(img.save(path, "BMP"));
}

TEST(LogoFilePath, NamesOutsideTheFlagFolderGiveNoLogo) {
    QTemporaryDir dir;
    const std::string flag = Bytes(dir.path());
    // Each name must give an empty path, including the empty name and names with a drive prefix, a
    // parent step or a separator of either kind.
    for (const char* bad : {"", "..", "../ABC", "..\\ABC", "sub/ABC", "sub\\ABC", "C:ABC", "A..B", "/etc/x"}) {
        EXPECT_TRUE(LogoFilePath(flag, bad).isEmpty()) << bad;
    }
}

TEST(LogoFilePath, FindsTheBitmapWithoutRegardToCase) {
    QTemporaryDir dir;
    WriteBmp(dir.filePath("Dlh.bmp"), Qt::red);
    EXPECT_EQ(LogoFilePath(Bytes(dir.path()), "DLH"), dir.filePath("Dlh.bmp"));
    EXPECT_EQ(LogoFilePath(Bytes(dir.path()), "dlh"), dir.filePath("Dlh.bmp"));
    // A name with a trailing blank names another file, which does not exist.
    EXPECT_EQ(LogoFilePath(Bytes(dir.path()), "DLH "), dir.filePath("DLH .BMP"));
}

TEST(LogoCache, MissingAndUnreadableFilesGiveNoPicture) {
    QTemporaryDir dir;
    TLogoCache cache;
    EXPECT_TRUE(cache.Image(dir.filePath("NONE.BMP")).isNull());
    EXPECT_TRUE(cache.Image(QString()).isNull());
    QFile junk(dir.filePath("JUNK.BMP"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    junk.close();
    EXPECT_TRUE(cache.Image(dir.filePath("JUNK.BMP")).isNull());
}

TEST(LogoCache, AReplacedFileShowsAtTheNextLookup) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ABC.BMP");
    WriteBmp(path, Qt::red);
    TLogoCache cache;
    ASSERT_EQ(cache.Image(path).pixelColor(0, 0), QColor(Qt::red));

    // Same size, only the content and the modification time change.
    const QDateTime first = QFileInfo(path).lastModified();
    // The rewritten file has the same size, so the changed content can show only through the
    // modification time.
    WriteBmp(path, Qt::blue);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The time is moved 5 seconds past the first one, because both writes can fall in the same
    // second and leave the time unchanged.
    ASSERT_TRUE(f.setFileTime(first.addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(cache.Image(path).pixelColor(0, 0), QColor(Qt::blue));

    // Removed: no picture, and a new file is read afresh.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(cache.Image(path).isNull());
    // A size of 9 by 4 makes the new file differ from the removed one in size as well.
    WriteBmp(path, Qt::green, {9, 4});
    EXPECT_EQ(cache.Image(path).pixelColor(0, 0), QColor(Qt::green));
}

TEST(LogoCache, AnUnchangedFileIsNotReadAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ABC.BMP");
    WriteBmp(path, Qt::red);
    TLogoCache cache;
    const QImage a = cache.Image(path);
    const QImage b = cache.Image(path);
    EXPECT_EQ(a.cacheKey(), b.cacheKey());  // the same decoded picture is handed out
    // Two lookups of one path leave one entry.
    EXPECT_EQ(cache.Count(), 1);
}

}  // namespace
