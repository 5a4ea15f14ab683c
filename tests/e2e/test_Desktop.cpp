// The program on a desktop with a window manager and a notification area (Xvfb, openbox
// and trayer), as a separate process: what the window system shows, not what Qt believes.
#include <gtest/gtest.h>

#include "tests/e2e/RemoteClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace {

const QString kBin = QStringLiteral(TARV2_BINARY_DIR);

using e2e::Reply;

QString Dump(const Reply& r)
{
    QString s;
    for (auto it = r.begin(); it != r.end(); ++it) s += it.key() + "=" + it.value() + "; ";
    return s;
}

// Polls ok until it holds or ms have passed; whether it held.
bool Eventually(const std::function<bool()>& ok, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    do {
        if (ok()) return true;
        QThread::msleep(50);
    } while (t.elapsed() < ms);
    return ok();
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "openbox", "trayer"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (tools/deps.sh installs it)";
        ASSERT_TRUE(tmp.isValid());

        // A display of its own; Xvfb names its number once it is ready.
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        while (!xvfb.canReadLine() && t.elapsed() < 10000) xvfb.waitForReadyRead(200);
        const QString number = QString::fromLatin1(xvfb.readLine()).trimmed();
        ASSERT_FALSE(number.isEmpty()) << xvfb.readAllStandardError().toStdString();
        display = ":" + number;
        conn = xcb_connect(display.toLatin1().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(conn));
        root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        wm.setProcessEnvironment(env);
        wm.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(wm.waitForStarted(5000));
        ASSERT_TRUE(Eventually([&] { return HasProperty(root, "_NET_SUPPORTING_WM_CHECK"); })) << "no window manager";
        tray.setProcessEnvironment(env);
        tray.start("trayer", {"--edge", "bottom", "--align", "right", "--width", "10", "--height", "24",
                              "--SetDockType", "true", "--transparent", "false"});
        ASSERT_TRUE(tray.waitForStarted(5000));
        ASSERT_TRUE(Eventually([&] { return SelectionOwner("_NET_SYSTEM_TRAY_S0") != XCB_NONE; }))
            << "no notification area";

        // The program with its tables and settings from the demo world; no simulator.
        bin = tmp.filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        exe = bin + "/Tarv2fsx";
        ASSERT_TRUE(QFile::copy(kBin + "/app/Tarv2fsx", exe));
        QProcess gen;
        gen.start(kBin + "/tools/demo/tarv2-demo-world", {"--world", tmp.filePath("world"), "--exe-dir", bin});
        ASSERT_TRUE(gen.waitForFinished(30000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        sock = tmp.filePath("remote.sock");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("TARV2FSX_REMOTE", sock);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(bin);
        program.start(exe, {});
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    void TearDown() override
    {
        for (QProcess* p : {&program, &tray, &wm, &xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        if (conn) xcb_disconnect(conn);
    }

    xcb_atom_t Atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        free(r);
        return a;
    }

    bool HasProperty(xcb_window_t w, const char* name)
    {
        auto* r = xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, Atom(name), XCB_ATOM_ANY, 0, 1), nullptr);
        const bool has = r && r->type != XCB_NONE;
        free(r);
        return has;
    }

    xcb_window_t SelectionOwner(const char* name)
    {
        auto* r = xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, Atom(name)), nullptr);
        const xcb_window_t owner = r ? r->owner : XCB_NONE;
        free(r);
        return owner;
    }

    // XCB_MAP_STATE_UNMAPPED, _UNVIEWABLE or _VIEWABLE (on screen); 255: no such window.
    int MapState(xcb_window_t w)
    {
        auto* r = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
        const int state = r ? r->map_state : 255;
        free(r);
        return state;
    }

    // Counts the times the window was put on screen since the last call (after Watch).
    void Watch(xcb_window_t w)
    {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn, w, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn);
    }
    int MapsSeen()
    {
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));  // a round trip
        int maps = 0;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
            if ((ev->response_type & 0x7F) == XCB_MAP_NOTIFY) ++maps;
            free(ev);
        }
        return maps;
    }

    std::optional<std::pair<int, int>> ScreenPosition(xcb_window_t w)
    {
        auto* r = xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, root, 0, 0), nullptr);
        if (!r) return std::nullopt;
        const std::pair<int, int> at{r->dst_x, r->dst_y};
        free(r);
        return at;
    }

    QByteArray Send(const QString& cmd) { return e2e::RemoteSend(sock, cmd); }

    Reply State() { return e2e::RemoteState(sock); }

    Reply WaitFor(const std::function<bool(const Reply&)>& ok, int ms = 10000)
    {
        Reply r;
        Eventually([&] { return ok(r = State()); }, ms);
        return r;
    }

    QTemporaryDir tmp;
    QProcess xvfb, wm, tray, program;
    QString display, bin, exe, sock;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = XCB_NONE;
};

}  // namespace

TEST_F(Desktop, MinimisedToTheNotificationAreaTheWindowLeavesTheScreen)
{
    Reply r = WaitFor([](const Reply& r) { return r.value("ready") == "1"; }, 20000);
    ASSERT_EQ(r.value("ready"), "1") << Dump(r).toStdString() << program.readAllStandardError().toStdString();
    ASSERT_EQ(r.value("tray"), "1");
    const auto window = xcb_window_t(r.value("window").toULongLong());
    ASSERT_NE(window, XCB_NONE);
    ASSERT_TRUE(Eventually([&] { return MapState(window) == XCB_MAP_STATE_VIEWABLE; }));
    std::optional<std::pair<int, int>> before;
    ASSERT_TRUE(Eventually([&] {  // placed by the window manager: still
        before = ScreenPosition(window);
        QThread::msleep(100);
        return before.has_value() && ScreenPosition(window) == before;
    }));

    // Minimised as by its title bar's button: hidden to the notification area.
    Watch(window);
    MapsSeen();
    Send("minimize");
    r = WaitFor([](const Reply& r) { return r.value("visible") == "0"; });
    ASSERT_EQ(r.value("visible"), "0") << Dump(r).toStdString();
    // Nothing of it may come back on screen (an empty frame that nothing draws).
    for (int i = 0; i < 20; ++i) {
        State();  // the program has gone through its event loop since
        ASSERT_EQ(MapState(window), XCB_MAP_STATE_UNMAPPED) << "sample " << i;
        QThread::msleep(100);
    }
    EXPECT_EQ(MapsSeen(), 0);

    // "Console" brings it back as it was.
    Send("click actConsole");
    r = WaitFor([](const Reply& r) { return r.value("visible") == "1" && r.value("minimized") == "0"; });
    EXPECT_EQ(r.value("visible"), "1") << Dump(r).toStdString();
    EXPECT_EQ(r.value("minimized"), "0");
    EXPECT_TRUE(Eventually([&] { return MapState(window) == XCB_MAP_STATE_VIEWABLE; }));
    std::optional<std::pair<int, int>> at;
    EXPECT_TRUE(Eventually([&] { return (at = ScreenPosition(window)) == before; }))
        << at->first << "," << at->second << " instead of " << before->first << "," << before->second;

    Send("close");
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    const QByteArray err = program.readAllStandardError();
    EXPECT_FALSE(err.contains("mapped window")) << err.toStdString();
}

// A modal window open ("About..." from the notification-area menu, a table editor from the
// window) when the window is minimised: nothing may go out of reach. The minimise waits
// until the modal window is closed, both staying on screen; then the window goes to the
// notification area and "Console" brings it back.
TEST_F(Desktop, MinimisedWhileAModalWindowIsOpenNothingGoesOutOfReach)
{
    Reply r = WaitFor([](const Reply& r) { return r.value("ready") == "1"; }, 20000);
    ASSERT_EQ(r.value("ready"), "1") << Dump(r).toStdString() << program.readAllStandardError().toStdString();
    ASSERT_EQ(r.value("tray"), "1");
    const auto window = xcb_window_t(r.value("window").toULongLong());
    ASSERT_TRUE(Eventually([&] { return MapState(window) == XCB_MAP_STATE_VIEWABLE; }));

    struct Case {
        const char* open;
        QString modal;
    } cases[] = {{"actAbout", "AboutBox"}, {"btnAirlineManager", "AirlineEditor"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        Send(QString("click ") + c.open);
        r = WaitFor([&](const Reply& r) { return r.value("modal") == c.modal && r.value("modalVisible") == "1"; });
        ASSERT_EQ(r.value("modal"), c.modal) << Dump(r).toStdString();
        const auto modal = xcb_window_t(r.value("modalWindow").toULongLong());
        ASSERT_NE(modal, XCB_NONE);
        ASSERT_TRUE(Eventually([&] { return MapState(modal) == XCB_MAP_STATE_VIEWABLE; }));

        Send("minimize");
        // Both come (or stay) on screen and stay there while the modal window is open.
        ASSERT_TRUE(Eventually([&] {
            const Reply now = State();
            return now.value("visible") == "1" && now.value("minimized") == "0" &&
                   MapState(window) == XCB_MAP_STATE_VIEWABLE && MapState(modal) == XCB_MAP_STATE_VIEWABLE;
        })) << Dump(State()).toStdString();
        for (int i = 0; i < 10; ++i) {
            r = State();
            ASSERT_EQ(r.value("visible"), "1") << "sample " << i;
            ASSERT_EQ(r.value("modal"), c.modal) << "sample " << i;
            ASSERT_EQ(MapState(window), XCB_MAP_STATE_VIEWABLE) << "sample " << i;
            ASSERT_EQ(MapState(modal), XCB_MAP_STATE_VIEWABLE) << "sample " << i;
            QThread::msleep(100);
        }

        // The modal window closed: the minimise is done, to the notification area.
        Send("close-modal");
        r = WaitFor([](const Reply& r) { return r.value("modal").isEmpty() && r.value("visible") == "0"; });
        EXPECT_EQ(r.value("modal"), "") << Dump(r).toStdString();
        EXPECT_EQ(r.value("visible"), "0") << Dump(r).toStdString();
        EXPECT_TRUE(Eventually([&] { return MapState(window) == XCB_MAP_STATE_UNMAPPED; }));

        Send("click actConsole");
        r = WaitFor([](const Reply& r) { return r.value("visible") == "1" && r.value("minimized") == "0"; });
        EXPECT_EQ(r.value("visible"), "1") << Dump(r).toStdString();
        EXPECT_TRUE(Eventually([&] { return MapState(window) == XCB_MAP_STATE_VIEWABLE; }));
    }

    Send("close");
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}
