#pragma once
// A remote control for the end-to-end test and the demo script, off unless the
// environment variable TARV2FSX_REMOTE names a local socket to listen on. One command per
// connection, one line; the reply is "key=value" lines and the connection is closed.
//   state               what the main window and the board window show
//   click NAME          presses the button, menu item or group check box of that name (queued)
//   set NAME TEXT       types TEXT into the edit (a time edit takes "hh:mm")
//   rows dep|arr        the board rows as shown, one per line (Time|Airline|Flight|Airport|Remarks|Slot)
//   grab-board PATH     saves a picture of the board window
//   tick clock|scan|swap  runs that timer's tick now (queued)
//   minimize            asks the window system to minimise the main window, as its title
//                       bar's button does (queued)
//   close               closes the main window as its close box would (queued)

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class TMainWindow;

class TMainWindowRemote : public QObject {
    Q_OBJECT
public:
    TMainWindowRemote(TMainWindow* form, const QString& socketPath);
    bool Listening() const;
    // Starts the remote when the environment asks for it; null otherwise, also when the
    // path is refused (a line on standard error says why).
    static TMainWindowRemote* FromEnvironment(TMainWindow* form);
    // Why the path may not be listened on (something there that is not a stale socket of
    // the user's own); empty when it may.
    static QString Refusal(const QString& path);

private:
    QByteArray Answer(const QByteArray& line);
    TMainWindow* form_;
    QLocalServer* server_;
};
