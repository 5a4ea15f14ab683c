#pragma once
// Shared pieces of the editor tests: one QApplication for the whole binary,
// an error-box recorder and a way to act on the next modal dialog.

#include <functional>

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "windows/ErrorBox.h"

// Records what the error box would show while it lives.
struct ErrorBoxRecorder {
    QStringList messages;
    ErrorBoxHook previous;
    ErrorBoxRecorder() {
        previous = SetErrorBoxHook([this](QWidget*, const QString& m) { messages << m; });
    }
    ~ErrorBoxRecorder() { SetErrorBoxHook(previous); }
};

// Calls act with the modal widget of type T that becomes active next (polling,
// since it opens inside the call that then blocks in its own event loop).
template <class T = QWidget>
void WhenModal(std::function<void(T*)> act, int triesLeft = 300) {
    QTimer::singleShot(10, [act = std::move(act), triesLeft] {
        T* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (w && w->isVisible()) {
            act(w);
        } else if (triesLeft > 0) {
            WhenModal<T>(act, triesLeft - 1);
        }
    });
}

// Saves a picture of the widget to $TARV2_SHOTS/<name>.png when that is set,
// for looking at the windows by eye.
inline void MaybeShoot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("TARV2_SHOTS");
    if (!dir.isEmpty()) w->grab().save(dir + '/' + name + ".png");
}
