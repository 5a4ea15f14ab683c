/*
 * Draws the program's picture at run time and runs the splash window that shows it above a
 * one-line status bar. The splash is frameless and stays on top. An application-wide event filter
 * watches top-level windows show and hide. It hides the splash when a modal window appears and
 * shows it again once every such window is hidden or destroyed. SetSimpleText pumps events briefly
 * so the text reaches the screen while the start-up holds the event loop.
 */
#include "windows/SplashWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

constexpr int kArtW = 304;
constexpr int kArtH = 161;

// Draws a silhouette with its nose at the origin and its body toward negative x, then rotates and
// scales it. At -14 degrees, a point 100 units back lies about 24 units below the nose, so the
// plane climbs to the right.
void DrawAirliner(QPainter& p, QPointF nose, double scale, double angleDeg)
{
    p.save();
    p.translate(nose);
    p.rotate(angleDeg);
    p.scale(scale, scale);
    QPainterPath body;
    body.moveTo(0, 0);
    body.cubicTo(-6, -5, -14, -5, -20, -4);
    body.lineTo(-92, -4);
    body.lineTo(-104, -18);  // fin
    body.lineTo(-112, -18);
    body.lineTo(-106, 2);
    body.lineTo(-20, 4);
    body.cubicTo(-10, 4, -3, 3, 0, 0);
    QPainterPath wing;
    wing.moveTo(-44, 1);
    wing.lineTo(-66, 26);
    wing.lineTo(-74, 26);
    wing.lineTo(-62, 1);
    wing.closeSubpath();
    QPainterPath tail;
    tail.moveTo(-96, 0);
    tail.lineTo(-106, 9);
    tail.lineTo(-110, 9);
    tail.lineTo(-104, 0);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 24, 40));
    p.drawPath(body.united(wing).united(tail));
    p.restore();
}

}  // namespace

// Paints, in order, the sky, the stars, the runway, the board, the airliner and the captions. The
// kind only chooses the subtitle.
QPixmap DrawTarvArt(TarvArt kind)
{
    QImage img(kArtW, kArtH, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Dusk sky over the apron.
    QLinearGradient sky(0, 0, 0, kArtH);
    sky.setColorAt(0.0, QColor(16, 32, 84));
    sky.setColorAt(0.55, QColor(70, 90, 160));
    sky.setColorAt(0.78, QColor(240, 150, 70));
    sky.setColorAt(1.0, QColor(250, 200, 120));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    // Tiny translucent dots serve as stars.
    for (auto [x, y] : {std::pair{30, 12}, {84, 28}, {140, 8}, {200, 22}, {268, 10}, {250, 40}, {12, 44}})
        p.drawEllipse(QPointF(x, y), 0.9, 0.9);

    // Runway at the horizon, with its centre-line lights.
    p.setBrush(QColor(40, 40, 48));
    p.drawRect(0, 138, kArtW, 23);
    p.setBrush(QColor(255, 230, 150));
    // Lights at x = 6, 28, ... 292, fourteen in all.
    for (int x = 6; x < kArtW; x += 22) p.drawRect(x, 148, 10, 2);

    // A small departures board.
    const QRect board(12, 62, 128, 64);
    p.setBrush(QColor(10, 10, 14));
    p.setPen(QPen(QColor(150, 150, 160), 1));
    p.drawRoundedRect(board, 3, 3);
    QFont mono("DejaVu Sans Mono");
    mono.setPixelSize(8);
    mono.setBold(true);
    p.setFont(mono);
    p.setPen(QColor(255, 204, 0));
    const char* rows[] = {"DEPARTURES", "TV 201 PARIS  BOARD", "TV 417 ROME   08:40", "TV 033 OSLO   DELAY",
                          "TV 120 LISBON 09:15"};
    for (int i = 0; i < 5; ++i) {
        // The row at index 3, the delayed one, is drawn in red, and the next row goes back to
        // yellow.
        if (i == 3) p.setPen(QColor(255, 90, 60));
        if (i == 4) p.setPen(QColor(255, 204, 0));
        p.drawText(board.left() + 5, board.top() + 11 + i * 12, QString::fromLatin1(rows[i]));
    }

    DrawAirliner(p, QPointF(292, 48), 1.0, -14);

    QFont title("DejaVu Sans");
    title.setPixelSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 120));
    // A translucent copy offset by one pixel gives the white title a shadow.
    p.drawText(QRect(150, 94, 150, 28).translated(1, 1), Qt::AlignRight | Qt::AlignVCenter, "Tarvelo 2");
    p.setPen(Qt::white);
    p.drawText(QRect(150, 94, 150, 28), Qt::AlignRight | Qt::AlignVCenter, "Tarvelo 2");
    QFont sub("DejaVu Sans");
    sub.setPixelSize(11);
    sub.setBold(true);
    p.setFont(sub);
    p.setPen(QColor(255, 240, 210));
    p.drawText(QRect(150, 118, 150, 16), Qt::AlignRight | Qt::AlignVCenter,
               kind == TarvArt::About ? "FSX airport boards" : "FSX  -  starting...");
    p.end();
    return QPixmap::fromImage(img);
}

// The window has a fixed size and a fixed screen position. The frame fills it, and its column
// gives the picture all height except the 19-pixel status bar.
TSplashWindow::TSplashWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("SplashWindow");
    // Client area 301 x 179 inside a 1-pixel plain border.
    setFixedSize(303, 181);
    move(401, 172);

    auto* border = new QFrame(this);
    border->setFrameStyle(QFrame::Box | QFrame::Plain);
    border->setLineWidth(1);
    border->setGeometry(rect());
    auto* column = new QVBoxLayout(border);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    splashPicture = new QLabel(border);
    splashPicture->setObjectName("splashPicture");
    splashPicture->setAlignment(Qt::AlignCenter);
    splashPicture->setPixmap(
        DrawTarvArt(TarvArt::Splash).scaled(QSize(301, 179 - 19), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    splashPicture->setStyleSheet("background: black");
    column->addWidget(splashPicture, 1);

    splashStatus = new QStatusBar(border);
    splashStatus->setObjectName("splashStatus");
    splashStatus->setFixedHeight(19);
    splashStatus->setSizeGripEnabled(false);
    column->addWidget(splashStatus);

    // Installed on the whole application, so that it sees every window show and hide; the
    // destructor removes it.
    if (qApp) qApp->installEventFilter(this);
}

TSplashWindow::~TSplashWindow()
{
    if (qApp) qApp->removeEventFilter(this);
}

// Acts only on Show and Hide of top-level windows other than the splash. It always returns false,
// so the events go on as usual.
bool TSplashWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType() || watched == this) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow()) return false;
    if (type == QEvent::Show && w->isModal() && !boxes_.contains(w)) {
        // Hidden by the start-up itself (the folder prompt): it stays as the start-up left it.
        if (boxes_.isEmpty() && !isVisible()) return false;
        boxes_.append(w);
        // Destruction counts as the box going away, since a box that is deleted may never send
        // Hide.
        connect(w, &QObject::destroyed, this, [this] { ComeBackWhenNoBox(); });
        hide();
    } else if (type == QEvent::Hide && boxes_.contains(w)) {
        ComeBackWhenNoBox();
    }
    return false;
}

// Drops boxes that were destroyed and stays hidden while any left is still visible. Otherwise it
// forgets them all and comes back on top.
void TSplashWindow::ComeBackWhenNoBox()
{
    if (boxes_.isEmpty()) return;  // not stepped aside
    boxes_.removeAll(QPointer<QWidget>());
    for (const QPointer<QWidget>& box : std::as_const(boxes_))
        if (box->isVisible()) return;
    boxes_.clear();
    show();
    raise();
}

void TSplashWindow::SetSimpleText(const QString& text)
{
    splashStatus->showMessage(text);
    if (!isVisible()) return;
    // The window system puts a new window on screen through the event loop, which the
    // start-up does not run between its steps: without this the splash is never seen.
    QElapsedTimer waited;
    waited.start();
    // Waits at most 500 ms, in 2 ms steps, for the window to be exposed. User input is left queued
    // so that clicks are not handled in the middle of the start-up.
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(2);
    }
    // repaint paints at once, where update would wait for an event loop that is not running.
    repaint();
}

QString TSplashWindow::SimpleText() const { return splashStatus->currentMessage(); }
