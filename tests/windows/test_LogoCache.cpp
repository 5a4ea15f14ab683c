#include "windows/LogoCache.h"
#include "windows/PictureFile.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

std::string Bytes(const QString& s) { return s.toStdString(); }

void WriteBmp(const QString& path, QColor color, QSize size = {8, 4})
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    ASSERT_TRUE(img.save(path, "BMP"));
}

TEST(LogoFilePath, NamesOutsideTheFlagFolderGiveNoLogo)
{
    QTemporaryDir dir;
    const std::string flag = Bytes(dir.path());
    for (const char* bad : {"", "..", "../ABC", "..\\ABC", "sub/ABC", "sub\\ABC", "C:ABC", "A..B", "/etc/x"}) {
        EXPECT_TRUE(LogoFilePath(flag, bad).isEmpty()) << bad;
    }
}

TEST(LogoFilePath, FindsTheBitmapWithoutRegardToCase)
{
    QTemporaryDir dir;
    WriteBmp(dir.filePath("Dlh.bmp"), Qt::red);
    EXPECT_EQ(LogoFilePath(Bytes(dir.path()), "DLH"), dir.filePath("Dlh.bmp"));
    EXPECT_EQ(LogoFilePath(Bytes(dir.path()), "dlh"), dir.filePath("Dlh.bmp"));
    // A name with a trailing blank names another file, which does not exist.
    EXPECT_EQ(LogoFilePath(Bytes(dir.path()), "DLH "), dir.filePath("DLH .BMP"));
}

TEST(LogoCache, MissingAndUnreadableFilesGiveNoPicture)
{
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

TEST(LogoCache, AReplacedFileShowsAtTheNextLookup)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ABC.BMP");
    WriteBmp(path, Qt::red);
    TLogoCache cache;
    ASSERT_EQ(cache.Image(path).pixelColor(0, 0), QColor(Qt::red));

    // Same size, only the content and the modification time change.
    const QDateTime first = QFileInfo(path).lastModified();
    WriteBmp(path, Qt::blue);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(first.addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(cache.Image(path).pixelColor(0, 0), QColor(Qt::blue));

    // Removed: no picture, and a new file is read afresh.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(cache.Image(path).isNull());
    WriteBmp(path, Qt::green, {9, 4});
    EXPECT_EQ(cache.Image(path).pixelColor(0, 0), QColor(Qt::green));
}

TEST(LogoCache, AnUnchangedFileIsNotReadAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ABC.BMP");
    WriteBmp(path, Qt::red);
    TLogoCache cache;
    const QImage a = cache.Image(path);
    const QImage b = cache.Image(path);
    EXPECT_EQ(a.cacheKey(), b.cacheKey());  // the same decoded picture is handed out
    EXPECT_EQ(cache.Count(), 1);
}

// Files that would hang a reader (a pipe with no writer, a device that never
// ends), that are too large, or describe a picture too large to decode: no
// picture, at once. Sound pictures around them still read.
TEST(PictureFile, ReadsOnlyRegularFilesOfASaneSize)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("GOOD.BMP");
    WriteBmp(good, Qt::red);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("PIPE.BMP")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("PIPE.BMP"), dir.filePath("TOPIPE.BMP")));
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("ZERO.BMP")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("FOLDER.BMP"));

    // A sound bitmap with harmless bytes after it: a reader ignores them, so only
    // the size keeps it out.
    const QString big = dir.filePath("BIG.BMP");
    const QString edge = dir.filePath("EDGE.BMP");
    for (const QString& path : {big, edge}) WriteBmp(path, Qt::green);
    {
        QFile f(big);
        ASSERT_TRUE(f.resize(16LL * 1024 * 1024 + 1));
        QFile g(edge);
        ASSERT_TRUE(g.resize(16LL * 1024 * 1024));
    }
    // 4200 x 4200 two-colour picture: a small file, about 70 MB once decoded.
    const QString huge = dir.filePath("HUGE.PNG");
    {
        QImage img(4200, 4200, QImage::Format_Mono);
        img.fill(0);
        ASSERT_TRUE(img.save(huge, "PNG"));
        ASSERT_LT(QFileInfo(huge).size(), 1024 * 1024);
    }

    struct Case {
        QString path;
        bool picture;
    } cases[] = {{good, true},
                 {dir.filePath("PIPE.BMP"), false},
                 {dir.filePath("TOPIPE.BMP"), false},
                 {dir.filePath("ZERO.BMP"), false},
                 {dir.filePath("FOLDER.BMP"), false},
                 {big, false},
                 {edge, true},
                 {huge, false},
                 {dir.filePath("NONE.BMP"), false},
                 {QString(), false}};
    for (const Case& c : cases) {
        EXPECT_EQ(!ReadPictureFile(c.path).isNull(), c.picture) << c.path.toStdString();
        TLogoCache cache;
        EXPECT_EQ(!cache.Image(c.path).isNull(), c.picture) << c.path.toStdString();
    }
    EXPECT_EQ(ReadPictureFile(good).pixelColor(0, 0), QColor(Qt::red));
}

// The decoded pictures kept stay within the budget; the least recently used go
// first, and one larger than the whole budget is shown but not kept.
TEST(LogoCache, KeepsDecodedPicturesWithinItsBudget)
{
    QTemporaryDir dir;
    const QSize size(100, 100);  // 40,000 bytes decoded
    const qint64 one = QImage(size, QImage::Format_RGB32).sizeInBytes();
    TLogoCache cache(3 * one);
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        paths << dir.filePath(QString("L%1.BMP").arg(i));
        WriteBmp(paths.back(), Qt::red, size);
    }
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(cache.Image(paths[i]).isNull());
    EXPECT_EQ(cache.Bytes(), 3 * one);
    const qint64 key0 = cache.Image(paths[0]).cacheKey();  // L0 used again: L1 is now the oldest
    EXPECT_FALSE(cache.Image(paths[3]).isNull());
    EXPECT_EQ(cache.Image(paths[0]).cacheKey(), key0);  // kept: L1 went instead
    EXPECT_EQ(cache.Count(), 3);
    for (int i = 4; i < 6; ++i) {
        EXPECT_FALSE(cache.Image(paths[i]).isNull());
        EXPECT_LE(cache.Bytes(), 3 * one);
        EXPECT_LE(cache.Count(), 3);
    }

    const QString large = dir.filePath("LARGE.BMP");
    WriteBmp(large, Qt::blue, {200, 200});  // four times one: more than the budget
    const qint64 key5 = cache.Image(paths[5]).cacheKey();
    const qint64 before = cache.Bytes();
    EXPECT_EQ(cache.Image(large).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(cache.Bytes(), before);  // not kept, and nothing evicted for it
    EXPECT_EQ(cache.Image(paths[5]).cacheKey(), key5);
}

}  // namespace
