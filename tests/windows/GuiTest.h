#pragma once
// Shared pieces of the editor tests: one QApplication for the whole binary,
// an error-box recorder and a way to act on the next modal dialog.

#include <functional>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "windows/ErrorBox.h"

// Records what the error box would show while it lives.
struct ErrorBoxRecorder {
    QStringList messages;
    ErrorBoxHook previous;
    ErrorBoxRecorder()
    {
        previous = SetErrorBoxHook([this](QWidget*, const QString& m) { messages << m; });
    }
    ~ErrorBoxRecorder() { SetErrorBoxHook(previous); }
};

// Acts on the next window of type T that is shown modally. The call is queued
// when the window shows, so it runs inside the window's own event loop: no
// polling, nothing that depends on how fast a loaded machine gets there.
// The watch ends with this object.
template <class T = QWidget>
class WhenModal : public QObject {
public:
    explicit WhenModal(std::function<void(T*)> act) : act_(std::move(act)) { qApp->installEventFilter(this); }
    ~WhenModal() override { qApp->removeEventFilter(this); }
    bool Acted() const { return acted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || seen_ || !watched->isWidgetType()) return false;
        T* w = qobject_cast<T*>(watched);
        if (!w || !w->isWindow() || !w->isModal()) return false;
        seen_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, target = QPointer<T>(w)] {
                acted_ = true;
                if (target) act_(target);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(T*)> act_;
    bool seen_ = false;
    bool acted_ = false;
};

// Saves a picture of the widget to $TARV2_SHOTS/<name>.png when that is set,
// for looking at the windows by eye.
inline void MaybeShoot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TARV2_SHOTS");
    if (!dir.isEmpty()) w->grab().save(dir + '/' + name + ".png");
}
