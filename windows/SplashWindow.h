#pragma once
// The splash window shown while the main window starts up: the program's
// picture and one line of status text.

#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QStatusBar;

// The program's pictures (304 x 161), drawn at run time.
enum class TarvArt { Splash, About };
QPixmap DrawTarvArt(TarvArt kind);

class TSplashWindow : public QWidget {
    Q_OBJECT
public:
    // owner: the main window (the splash stays above it); may be null.
    explicit TSplashWindow(QWidget* owner = nullptr);

    // Sets the status bar's simple text and paints it at once, since the
    // start-up keeps the event loop busy between its steps.
    void SetSimpleText(const QString& text);
    QString SimpleText() const;

    QStatusBar* splashStatus = nullptr;
    QLabel* splashPicture = nullptr;
};

extern TSplashWindow* SplashWindow;
