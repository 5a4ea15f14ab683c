// Draws the board window's skin (an airport flight-information display hanging from the
// ceiling) and the print button's picture. The skin's surround is pure white, which the
// window treats as transparent; no pixel inside the housing is pure white.
//
// Usage: tarv2_artwork <output folder>   (writes board.png and print.png)

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 420;

void drawPlane(QPainter& p, QPointF c, double s, QColor color)
{
    // A small airliner seen from above, nose to the right.
    QPainterPath body;
    body.addRoundedRect(QRectF(c.x() - 9 * s, c.y() - 1.3 * s, 19 * s, 2.6 * s), 1.3 * s, 1.3 * s);
    QPainterPath wing;
    wing.moveTo(c.x() + 1.5 * s, c.y());
    wing.lineTo(c.x() - 3.5 * s, c.y() - 8.5 * s);
    wing.lineTo(c.x() - 5.5 * s, c.y() - 8.5 * s);
    wing.lineTo(c.x() - 2.5 * s, c.y());
    wing.lineTo(c.x() - 5.5 * s, c.y() + 8.5 * s);
    wing.lineTo(c.x() - 3.5 * s, c.y() + 8.5 * s);
    wing.closeSubpath();
    QPainterPath tail;
    tail.moveTo(c.x() - 6.5 * s, c.y());
    tail.lineTo(c.x() - 9 * s, c.y() - 3.5 * s);
    tail.lineTo(c.x() - 10 * s, c.y() - 3.5 * s);
    tail.lineTo(c.x() - 8.8 * s, c.y());
    tail.lineTo(c.x() - 10 * s, c.y() + 3.5 * s);
    tail.lineTo(c.x() - 9 * s, c.y() + 3.5 * s);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body.united(wing).united(tail));
}

void drawScrew(QPainter& p, QPointF c)
{
    QRadialGradient g(c - QPointF(1, 1), 3.5);
    g.setColorAt(0, QColor(0xC8, 0xCC, 0xD2));
    g.setColorAt(1, QColor(0x4A, 0x50, 0x58));
    p.setPen(QPen(QColor(0x1A, 0x1D, 0x22), 0.8));
    p.setBrush(g);
    p.drawEllipse(c, 3.2, 3.2);
    p.setPen(QPen(QColor(0x2A, 0x2E, 0x34), 1.0));
    p.drawLine(c + QPointF(-2, 2), c + QPointF(2, -2));
}

void drawGrille(QPainter& p, QRectF r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x23, 0x27, 0x2E));
    p.drawRoundedRect(r, 3, 3);
    for (double y = r.top() + 4; y + 2 <= r.bottom() - 3; y += 5) {
        p.setBrush(QColor(0x0E, 0x10, 0x14));
        p.drawRoundedRect(QRectF(r.left() + 5, y, r.width() - 10, 2), 1, 1);
        p.setBrush(QColor(0x5C, 0x63, 0x6E));
        p.drawRect(QRectF(r.left() + 5, y + 2, r.width() - 10, 0.7));
    }
}

QImage drawBoard()
{
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Ceiling plates and hanging rods.
    for (double x : {122.0, 318.0}) {
        QLinearGradient rod(x - 4, 0, x + 4, 0);
        rod.setColorAt(0, QColor(0x50, 0x56, 0x5F));
        rod.setColorAt(0.45, QColor(0xB5, 0xBB, 0xC4));
        rod.setColorAt(1, QColor(0x3C, 0x41, 0x48));
        p.setPen(Qt::NoPen);
        p.setBrush(rod);
        p.drawRect(QRectF(x - 4, 4, 8, 95));
        p.setBrush(QColor(0x3A, 0x3F, 0x47));
        p.drawRoundedRect(QRectF(x - 16, 0, 32, 6), 2, 2);
    }

    // Header sign.
    QRectF sign(22, 30, 396, 62);
    QLinearGradient signFill(0, sign.top(), 0, sign.bottom());
    signFill.setColorAt(0, QColor(0x1C, 0x3A, 0x66));
    signFill.setColorAt(1, QColor(0x0C, 0x1C, 0x36));
    p.setPen(QPen(QColor(0x6F, 0x7A, 0x8A), 2));
    p.setBrush(signFill);
    p.drawRoundedRect(sign, 9, 9);
    p.setPen(QPen(QColor(0x2E, 0x55, 0x8C), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(sign.adjusted(5, 5, -5, -5), 6, 6);
    QFont title("DejaVu Sans", 15, QFont::Bold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(title);
    p.setPen(QColor(0xFF, 0xC2, 0x1A));
    p.drawText(sign.adjusted(0, -2, 0, -16), Qt::AlignCenter, "FLIGHT INFORMATION");
    QFont sub("DejaVu Sans", 7, QFont::Bold);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(sub);
    p.setPen(QColor(0xB8, 0xC6, 0xDA));
    p.drawText(sign.adjusted(0, 36, 0, -4), Qt::AlignCenter, "DEPARTURES  \u2022  ARRIVALS");
    drawPlane(p, QPointF(48, 61), 1.6, QColor(0xFF, 0xC2, 0x1A));
    drawPlane(p, QPointF(392, 61), 1.6, QColor(0xFF, 0xC2, 0x1A));

    // Housing.
    QRectF housing(2, 97, 436, 322);
    QLinearGradient metal(0, housing.top(), 0, housing.bottom());
    metal.setColorAt(0, QColor(0x6A, 0x72, 0x7E));
    metal.setColorAt(0.08, QColor(0x4C, 0x53, 0x5E));
    metal.setColorAt(1, QColor(0x2A, 0x2E, 0x35));
    p.setPen(QPen(QColor(0x1A, 0x1D, 0x22), 1.5));
    p.setBrush(metal);
    p.drawRoundedRect(housing, 12, 12);
    p.setPen(QPen(QColor(0x8C, 0x95, 0xA2), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(housing.adjusted(2, 2, -2, -2), 10, 10);

    // Label strip: the airport name and DEPARTURES/ARRIVALS are written here in white.
    QRectF strip(6, 101, 428, 19);
    p.setPen(QPen(QColor(0x0C, 0x0E, 0x12), 1));
    p.setBrush(QColor(0x16, 0x1A, 0x21));
    p.drawRoundedRect(strip, 4, 4);

    // Screen bezel and screen; the grids cover the screen's lower part. The two grids do
    // not lie quite alike, so the screen stays dark where only one of them lies: a board
    // colour there would show as a stripe beside a grid of another colour.
    QRectF bezel(29, 122, 385, 251);
    QLinearGradient bezelFill(0, bezel.top(), 0, bezel.bottom());
    bezelFill.setColorAt(0, QColor(0x12, 0x14, 0x18));
    bezelFill.setColorAt(1, QColor(0x24, 0x28, 0x2F));
    p.setPen(QPen(QColor(0x0A, 0x0B, 0x0D), 1));
    p.setBrush(bezelFill);
    p.drawRoundedRect(bezel, 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x05, 0x0B, 0x18));
    p.drawRect(QRectF(33, 126, 377, 244));

    // Lower panel: speaker grilles either side of the clock, a plate under the status line,
    // a recess for the print button.
    drawGrille(p, QRectF(14, 377, 104, 34));
    drawGrille(p, QRectF(346, 394, 86, 18));
    // The status line is written in the window-text colour: a light plate keeps it readable.
    p.setPen(QPen(QColor(0x14, 0x17, 0x1C), 1));
    p.setBrush(QColor(0xC4, 0xCC, 0xBA));
    p.drawRoundedRect(QRectF(148, 394, 161, 21), 3, 3);
    p.setBrush(QColor(0x12, 0x14, 0x18));
    p.drawRoundedRect(QRectF(406, 370.5, 23, 20.5), 3, 3);

    for (QPointF c : {QPointF(16, 130), QPointF(424, 130), QPointF(10, 411), QPointF(430, 411)}) drawScrew(p, c);
    p.end();

    // Flatten: the surround becomes pure white, the rest opaque and never pure white,
    // so that the window's shape is exactly the housing.
    QImage out(kWidth, kHeight, QImage::Format_RGB32);
    const QColor under(0x2A, 0x2E, 0x35);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const QColor c = QColor::fromRgba(img.pixel(x, y));
            if (c.alpha() < 128) {
                out.setPixel(x, y, qRgb(255, 255, 255));
                continue;
            }
            const double a = c.alphaF();
            int r = qRound(c.red() * a + under.red() * (1 - a));
            int g = qRound(c.green() * a + under.green() * (1 - a));
            int b = qRound(c.blue() * a + under.blue() * (1 - a));
            if (r == 255 && g == 255 && b == 255) b = 254;
            out.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return out;
}

QImage drawPrintButton()
{
    QImage img(19, 17, QImage::Format_RGB32);
    img.fill(QColor(0x12, 0x14, 0x18));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, 17);
    face.setColorAt(0, QColor(0xD8, 0xDC, 0xE2));
    face.setColorAt(1, QColor(0x8E, 0x95, 0x9F));
    p.setPen(QPen(QColor(0x2A, 0x2E, 0x35), 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(0.5, 0.5, 18, 16), 3, 3);
    // Paper in, printer body, paper out.
    p.setPen(QPen(QColor(0x40, 0x44, 0x4C), 0.8));
    p.setBrush(QColor(0xFA, 0xFA, 0xF5));
    p.drawRect(QRectF(6, 2.5, 7, 4));
    p.setBrush(QColor(0x3A, 0x40, 0x4A));
    p.drawRoundedRect(QRectF(3, 6, 13, 6), 1.5, 1.5);
    p.setBrush(QColor(0xFA, 0xFA, 0xF5));
    p.drawRect(QRectF(6, 10, 7, 4.5));
    p.setPen(QPen(QColor(0x70, 0x76, 0x80), 0.7));
    p.drawLine(QPointF(7, 12), QPointF(12, 12));
    p.drawLine(QPointF(7, 13.5), QPointF(11, 13.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5C, 0xD6, 0x5C));
    p.drawEllipse(QPointF(14, 8), 0.9, 0.9);
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarv2_artwork <output folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    if (!drawBoard().save(dir.filePath("board.png"), "PNG") ||
        !drawPrintButton().save(dir.filePath("print.png"), "PNG")) {
        std::fprintf(stderr, "cannot write the pictures into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
