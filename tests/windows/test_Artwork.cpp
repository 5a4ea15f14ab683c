// The board picture must fit the window's components: every component lies on
// the picture's opaque part (no white, which is transparent), and the
// surround is white so that the window takes the housing's shape.
#include <QImage>
#include <QRect>
#include <QRegion>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

QImage Board()
{
    return QImage(QStringLiteral(TARV2_SOURCE_DIR "/resources/board/board.png")).convertToFormat(QImage::Format_RGB32);
}

TEST(Artwork, BoardPictureHasTheWindowSizeAndAWhiteSurround)
{
    const QImage img = Board();
    ASSERT_EQ(img.size(), QSize(440, 420));
    for (QPoint corner : {QPoint(0, 0), QPoint(439, 0), QPoint(0, 419), QPoint(439, 419), QPoint(0, 50)}) {
        EXPECT_EQ(img.pixel(corner), qRgb(255, 255, 255)) << corner.x() << "," << corner.y();
    }
}

TEST(Artwork, EveryComponentLiesOnTheOpaquePicture)
{
    const QImage img = Board();
    const struct {
        const char* name;
        QRect bounds;
    } components[] = {
        {"AirportLabel", {9, 104, 153, 13}},       {"BoardTitle", {279, 104, 153, 13}},
        {"AirportPicture", {162, 128, 129, 28}},   {"dxDBGridDep", {35, 156, 371, 213}},
        {"dxDBGridArr", {35, 154, 373, 212}},      {"ClockLabel", {128, 371, 209, 22}},
        {"fclMonitorStatus", {152, 395, 153, 19}}, {"PrintButton", {408, 372, 19, 17}},
    };
    for (const auto& c : components) {
        int white = 0;
        for (int y = c.bounds.top(); y <= c.bounds.bottom(); ++y)
            for (int x = c.bounds.left(); x <= c.bounds.right(); ++x)
                if (img.pixel(x, y) == qRgb(255, 255, 255)) ++white;
        EXPECT_EQ(white, 0) << c.name;
    }
}

// The two grids do not cover quite the same place: where only one of them lies, the other
// board shows the picture, which must not read as a stripe of some board colour.
TEST(Artwork, ScreenBesideTheGridsIsTheDarkBezel)
{
    const QImage img = Board();
    const QRect dep(35, 156, 371, 213), arr(35, 154, 373, 212);
    const QRegion uncovered = QRegion(dep.united(arr)) - QRegion(dep.intersected(arr));
    int checked = 0;
    for (const QRect& r : uncovered) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                EXPECT_LT(std::max({c.red(), c.green(), c.blue()}), 0x30) << x << "," << y;
                ++checked;
            }
    }
    EXPECT_GT(checked, 1000);
}

TEST(Artwork, PrintButtonPicture)
{
    const QImage img(QStringLiteral(TARV2_SOURCE_DIR "/resources/board/print.png"));
    EXPECT_EQ(img.size(), QSize(19, 17));
}

}  // namespace
