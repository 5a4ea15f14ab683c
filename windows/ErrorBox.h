#pragma once
// The program's one standard error box. Every handler runs its work through
// RunGuarded, so an exception is always shown and never escapes into Qt's
// event loop (where it would end the program).

#include <exception>
#include <functional>
#include <utility>

#include <QString>

class QWidget;

// Shows the box: QMessageBox::critical titled with the application's name.
void ShowErrorBox(QWidget* parent, const QString& message);

// The text shown for a caught exception. A text whose last character sorts
// after '.' gets a full stop, so that it reads as a sentence.
QString ErrorBoxText(std::exception_ptr error);

// Replaces how the box is shown (tests record the message instead of opening
// a modal box). An empty hook restores the real box. Returns the previous hook.
using ErrorBoxHook = std::function<void(QWidget* parent, const QString& message)>;
ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook);

// Shows the failure and asks whether to go on without what failed: Yes and No,
// No the default (also Escape). True: go on. Tests answer through a hook; with only
// the error box's hook set, the failure goes to that hook and the answer is No.
bool AskErrorBox(QWidget* parent, const QString& message, const QString& question);
using AskBoxHook = std::function<bool(QWidget* parent, const QString& message, const QString& question)>;
AskBoxHook SetAskBoxHook(AskBoxHook hook);

// Shows the exception currently being handled; call only inside a catch block.
void ShowCurrentException(QWidget* parent);

// Runs fn; any exception it throws is shown in the error box.
// Returns true when fn finished without an exception.
template <class Fn>
bool RunGuarded(QWidget* parent, Fn&& fn)
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        ShowCurrentException(parent);
        return false;
    }
}
