/*
 * Turns exceptions into one sentence of text and shows it or asks about it. Two process-wide,
 * replaceable hooks decide how that happens. Each function uses its hook when one is set, falls
 * back to a QMessageBox otherwise, and shows nothing when no Qt application exists.
 */
#include "windows/ErrorBox.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace {

// A function-local static exists before its first use, whatever order static objects are
// initialised in.
ErrorBoxHook& Hook()
{
    static ErrorBoxHook hook;
    return hook;
}

AskBoxHook& AskHook()
{
    static AskBoxHook hook;
    return hook;
}

QString BoxTitle()
{
    QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QStringLiteral("Error") : title;
}

}  // namespace

// std::exchange stores the new hook and returns the old one, so a caller can put it back
// afterwards.
ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook) { return std::exchange(Hook(), std::move(hook)); }

void ShowErrorBox(QWidget* parent, const QString& message)
{
    if (Hook()) {
        Hook()(parent, message);
        return;
    }
    if (!QCoreApplication::instance()) return;  // nothing to show a box with
    QMessageBox::critical(parent, BoxTitle(), message);
}

AskBoxHook SetAskBoxHook(AskBoxHook hook) { return std::exchange(AskHook(), std::move(hook)); }

bool AskErrorBox(QWidget* parent, const QString& message, const QString& question)
{
    if (AskHook()) return AskHook()(parent, message, question);
    if (Hook()) {
        Hook()(parent, message);
        return false;
    }
    if (!QCoreApplication::instance()) return false;
    QMessageBox box(QMessageBox::Critical, BoxTitle(), message, QMessageBox::Yes | QMessageBox::No, parent);
    box.setInformativeText(question);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString ErrorBoxText(std::exception_ptr error)
{
    QString text;
    try {
        // A null pointer throws nothing, so the text stays empty and becomes "Unknown error"
        // below.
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
    // "Disk full" ends in 'l', which sorts after '.', and becomes "Disk full."; a text ending in
    // '!' or ')' sorts before '.' and is left as it is.
    if (text.back() > u'.') text += u'.';
    return text;
}

void ShowCurrentException(QWidget* parent)
{
    QString text = ErrorBoxText(std::current_exception());
    try {
        ShowErrorBox(parent, text);
    } catch (...) {
        // A failing hook or box must not turn a shown error into a crash.
    }
}
