#include "windows/ErrorBox.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace {

ErrorBoxHook& Hook() {
    static ErrorBoxHook hook;
    return hook;
}

QString BoxTitle() {
    QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QStringLiteral("Error") : title;
}

}  // namespace

ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

void ShowErrorBox(QWidget* parent, const QString& message) {
    if (Hook()) {
        Hook()(parent, message);
        return;
    }
    if (!QCoreApplication::instance()) return;  // nothing to show a box with
    QMessageBox::critical(parent, BoxTitle(), message);
}

QString ErrorBoxText(std::exception_ptr error) {
    QString text;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (const QString& s) {
        text = s;
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    text = text.trimmed();
    if (text.isEmpty()) text = QStringLiteral("Unknown error");
    if (text.back() > u'.') text += u'.';
    return text;
}

void ShowCurrentException(QWidget* parent) {
    QString text = ErrorBoxText(std::current_exception());
    try {
        ShowErrorBox(parent, text);
    } catch (...) {
        // A failing hook or box must not turn a shown error into a crash.
    }
}
