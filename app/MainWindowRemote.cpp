/*
 * Serves a local-socket remote control for the main window: each connection sends one text line,
 * gets back "key=value" lines, and is then disconnected. FromEnvironment takes the socket path
 * from an environment variable and gives no remote at all when the variable is empty or Refusal
 * objects to the path; otherwise the constructor takes over the name and listens there. Answer
 * reads the main window's and board window's widgets directly for "state" and "rows", while
 * clicks, edits of group boxes, ticks, minimising and closing are put off to the event loop with
 * zero-delay single shots, so Answer returns its reply without waiting for the action.
 */
#include "app/MainWindowRemote.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/MainWindow.h"
#include "windows/ErrorBox.h"
#include "windows/BoardWindow.h"

namespace {

// Newlines become spaces so that each value stays on one answer line, e.g. "Connected\nIdle" gives
// "panel0=Connected Idle".
QByteArray Line(const char* key, const QString& value)
{
    QString v = value;
    v.replace('\n', ' ');
    return QByteArray(key) + "=" + v.toUtf8() + "\n";
}

QByteArray Flag(const char* key, bool on) { return QByteArray(key) + (on ? "=1\n" : "=0\n"); }

// One line per grid row with six fields in a fixed order joined by '|'; a grid without a model
// gives an empty answer.
QByteArray Rows(TBoardGrid* grid)
{
    QByteArray out;
    const int n = grid->model() ? grid->model()->rowCount() : 0;
    for (int r = 0; r < n; ++r) {
        QStringList cells;
        for (const char* f : {"Time", "Airline", "Flight", "Airport", "Remarks", "Slot"})
            cells << QString::fromStdString(grid->FieldText(r, f));
        out += cells.join('|').toUtf8() + "\n";
    }
    return out;
}

}  // namespace

// Parented to the window, so it is destroyed with it; the old name is removed first, and
// UserAccessOption limits connections to the current user. The result of listen is not checked
// here; Listening reports it.
TMainWindowRemote::TMainWindowRemote(TMainWindow* form, const QString& socketPath)
    : QObject(form), form_(form), server_(new QLocalServer(this))
{
    QLocalServer::removeServer(socketPath);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socketPath);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting clients, so every pending one is
        // taken.
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // Only a whole line is answered; a partial read returns and the next readyRead
                // tries again. After the answer the socket is disconnected, and the deleteLater
                // link frees it.
                if (!s->canReadLine()) return;
                s->write(Answer(s->readLine().trimmed()));
                s->flush();
                s->disconnectFromServer();
            });
        }
    });
}

bool TMainWindowRemote::Listening() const { return server_->isListening(); }

// An empty result means the path may be used: nothing there at all, or a stale socket of the same
// user that no server answers.
QString TMainWindowRemote::Refusal(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    // Listening there removes what the name holds, and closing removes it again: only a
    // socket of the user's own that no one listens on any more may go.
    if (!S_ISSOCK(st.st_mode)) return QStringLiteral("not a socket");
    if (st.st_uid != getuid()) return QStringLiteral("another user's socket");
#endif
    // A connection within 500 ms means a live server owns the name, which listening here would
    // remove.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500)) {
        probe.abort();
        return QStringLiteral("another program listens on it");
    }
    return QString();
}

// The refusal reason goes to stderr, e.g. "...: not a socket; the remote control is off".
TMainWindowRemote* TMainWindowRemote::FromEnvironment(TMainWindow* form)
{
    const QString path = qEnvironmentVariable("TARV2FSX_REMOTE");
    if (path.isEmpty()) return nullptr;
    if (const QString why = Refusal(path); !why.isEmpty()) {
        std::fprintf(stderr, "TARV2FSX_REMOTE: %s: %s; the remote control is off\n", path.toLocal8Bit().constData(),
                     why.toLocal8Bit().constData());
        return nullptr;
    }
    return new TMainWindowRemote(form, path);
}

// The command's first word picks the action and the rest is its argument: for "set teUserETD
// 09:30" the argument is "teUserETD 09:30", which the set branch splits into name and text.
QByteArray TMainWindowRemote::Answer(const QByteArray& line)
{
    const QString cmd = QString::fromUtf8(line);
    const QString arg = cmd.section(' ', 1);
    TMainWindow* f = form_;
    TBoardWindow* board = f->Board();
    if (cmd == "state") {
        QByteArray out;
        out += Flag("ready", f->Ready);
        out += Flag("visible", f->isVisible());
        out += Flag("minimized", f->isMinimized());
        out += Flag("tray", TMainWindow::TrayAvailable());
        out += Line("window", QString::number(f->winId()));
        QWidget* modal = QApplication::activeModalWidget();
        out += Line("modal", modal ? modal->objectName() : QString());
        if (modal) {
            out += Line("modalWindow", QString::number(modal->winId()));
            out += Flag("modalVisible", modal->isVisible() && !modal->isMinimized());
        }
        out += Line("panel0", f->statusSimPanel->text());
        out += Line("panel1", f->statusMainPanel->text());
        out += Flag("monitorLive", f->btnMonitorLive->isEnabled());
        out += Flag("connect", f->btnConnect->isEnabled());
        out += Line("airport", f->cbLiveAirports->currentText());
        out += Line("airports", QString::number(f->cbLiveAirports->count()));
        out += Line("scans", QString::number(f->ScanCount));
        out += Line("checkRT", f->meResponseTime->text());
        out += Flag("userFlight", f->gbUserFlight->isEnabled() && f->gbUserFlight->isChecked());
        // The board keys follow only when the board window exists.
        out += Flag("board", board != nullptr);
        if (board) {
            out += Flag("boardVisible", board->isVisible());
            out += Line("boardStatus", board->StatusLabel->text());
            out += Line("boardClock", board->ClockLabel->text());
            out += Line("boardTitle", board->BoardTitle->text());
            out += Line("boardAirport", board->AirportLabel->text());
            out += Line("dep", QString::number(board->DeparturesGrid->model()->rowCount()));
            out += Line("arr", QString::number(board->ArrivalsGrid->model()->rowCount()));
        }
        return out;
    }
    if (cmd.startsWith("click ")) {
        // Controls are found by object name, tried as a button, then an action, then a checkable
        // group box.
        if (auto* b = f->findChild<QAbstractButton*>(arg)) {
            QTimer::singleShot(0, b, [b] { b->click(); });
            return "ok=1\n";
        }
        if (auto* a = f->findChild<QAction*>(arg)) {
            QTimer::singleShot(0, a, [a] { a->trigger(); });
            return "ok=1\n";
        }
        if (auto* g = f->findChild<QGroupBox*>(arg); g && g->isCheckable()) {
            // setChecked alone does not emit clicked, so the signal is sent by hand to run the
            // handler a user's click would.
            QTimer::singleShot(0, g, [g] {
                g->setChecked(!g->isChecked());
                emit g->clicked(g->isChecked());
            });
            return "ok=1\n";
        }
        return "ok=0\nerror=no such control\n";
    }
    if (cmd.startsWith("set ")) {
        const QString name = arg.section(' ', 0, 0);
        const QString text = arg.section(' ', 1);
        if (auto* t = f->findChild<QTimeEdit*>(name)) {
            t->setTime(QTime::fromString(text, "hh:mm"));
            return Flag("ok", t->time().isValid());
        }
        if (auto* e = f->findChild<QLineEdit*>(name)) {
            e->setText(text);
            return "ok=1\n";
        }
        return "ok=0\nerror=no such edit\n";
    }
    if (cmd.startsWith("rows ")) {
        // Without a board window the answer is empty; "rows arr" lists arrivals and any other
        // argument departures.
        if (!board) return "";
        return Rows(arg == "arr" ? board->ArrivalsGrid : board->DeparturesGrid);
    }
    if (cmd.startsWith("grab-board ")) {
        if (!board) return "ok=0\nerror=no board window\n";
        // The image format follows the file suffix of the given path; ok reports whether saving
        // succeeded.
        return Flag("ok", board->grab().save(arg));
    }
    if (cmd.startsWith("tick ")) {
        // The timer's tick now, as if its interval had passed.
        void (TMainWindow::*tick)() = arg == "scan"   ? &TMainWindow::ScanTimerTick
                                      : arg == "swap" ? &TMainWindow::SwapTimerTick
                                                      : &TMainWindow::ClockTimerTick;
        // Any argument other than "scan" or "swap" runs the clock tick.
        QTimer::singleShot(0, f, [f, tick] { RunGuarded(f, [f, tick] { (f->*tick)(); }); });
        return "ok=1\n";
    }
    if (cmd == "minimize") {
        // As the title bar's button: the window system is asked to minimise the window.
        QTimer::singleShot(0, f, [f] { f->showMinimized(); });
        return "ok=1\n";
    }
    if (cmd == "close-modal") {
        // As the modal window's close box.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return "ok=0\nerror=no modal window\n";
        QTimer::singleShot(0, modal, [modal] { modal->close(); });
        return "ok=1\n";
    }
    if (cmd == "close") {
        // Goes through closeEvent just as the window's own close button does.
        QTimer::singleShot(0, f, [f] { f->close(); });
        return "ok=1\n";
    }
    return "ok=0\nerror=unknown command\n";
}
