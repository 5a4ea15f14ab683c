#pragma once
// The termination signals (SIGTERM, SIGINT, SIGHUP: a desktop session ending, Ctrl+C in
// a terminal) turned into a Qt signal on the thread that made this object, so the program
// can end as its close box ends it. A later termination signal, while the first is still
// being handled or after it, ends the process at once as that signal would. A signal
// the process was started ignoring (nohup) stays ignored.

#include <QObject>

class QSocketNotifier;

class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;  // the signals' earlier handling comes back

    // Ends the process at once as the signal does by default (no clean-up runs).
    [[noreturn]] static void EndAsSignalled(int signalNumber);

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};
