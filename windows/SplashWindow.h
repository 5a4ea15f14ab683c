#pragma once
// The splash window shown while the main window starts up: the program's
// picture and one line of status text.

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QStatusBar;

// The program's pictures (304 x 161), drawn at run time.
enum class TarvArt { Splash, About };
QPixmap DrawTarvArt(TarvArt kind);

// The splash stays on top of other windows, so it steps aside while any modal box (an
// error box, the folder prompt) is up and comes back when the last one has gone.
class TSplashWindow : public QWidget {
    Q_OBJECT
public:
    // owner: the main window (the splash stays above it); may be null.
    explicit TSplashWindow(QWidget* owner = nullptr);
    ~TSplashWindow() override;

    // Sets the status bar's simple text and paints it at once, since the
    // start-up keeps the event loop busy between its steps.
    void SetSimpleText(const QString& text);
    QString SimpleText() const;

    QStatusBar* splashStatus = nullptr;
    QLabel* splashPicture = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ComeBackWhenNoBox();
    QList<QPointer<QWidget>> boxes_;  // the modal boxes up that the splash stepped aside for
};
