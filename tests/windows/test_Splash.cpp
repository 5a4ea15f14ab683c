// The splash during start-up: the start-up keeps the event loop busy, so the splash must
// reach the screen without it.
#include <QApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <QWindow>

#include <optional>

#include <gtest/gtest.h>

#include "tests/windows/GuiTest.h"
#include "windows/SplashWindow.h"

TEST(Splash, IsOnScreenWithItsTextWithoutTheEventLoop)
{
    for (const char* text : {"Reading configuration...", "Finding Flight Simulator path..."}) {
        SCOPED_TRACE(text);
        TSplashWindow splash;
        splash.show();
        splash.SetSimpleText(text);
        ASSERT_NE(splash.windowHandle(), nullptr);
        EXPECT_TRUE(splash.windowHandle()->isExposed());
        EXPECT_EQ(splash.SimpleText(), text);
        // Hidden (the folder prompt) and shown again: on screen at the next text.
        splash.hide();
        splash.show();
        splash.SetSimpleText("Creating SimConnect link...");
        EXPECT_TRUE(splash.windowHandle()->isExposed());
    }
}

// Closes the next modal box when it is up, noting whether the splash was visible then.
struct CloseNextBox {
    std::optional<bool> splashVisible;
    WhenModal<QMessageBox> when;
    explicit CloseNextBox(const TSplashWindow* splash)
        : when([this, splash](QMessageBox* box) {
              splashVisible = splash->isVisible();
              box->done(0);
          })
    {}
};

// The splash stays on top: a box under it would have its icon and text covered.
TEST(Splash, StepsAsideWhileABoxIsUp)
{
    auto* splash = new TSplashWindow;
    splash->show();
    {
        CloseNextBox close(splash);
        QMessageBox::critical(nullptr, "Tarvelo 2 FSX", "Cannot open file icao.cds.");
        ASSERT_TRUE(close.splashVisible.has_value());
        EXPECT_FALSE(*close.splashVisible);
        EXPECT_TRUE(splash->isVisible());  // back once the box has gone
    }
    // A box over a box: back only when the last has gone.
    QMessageBox outer(QMessageBox::Critical, "Tarvelo 2 FSX", "outer");
    outer.setModal(true);
    outer.show();
    EXPECT_FALSE(splash->isVisible());
    {
        CloseNextBox close(splash);
        QMessageBox::critical(nullptr, "Tarvelo 2 FSX", "inner");
        EXPECT_FALSE(splash->isVisible());
    }
    outer.hide();
    EXPECT_TRUE(splash->isVisible());

    // Hidden by the start-up itself (the folder prompt): a box does not bring it back.
    splash->hide();
    {
        CloseNextBox close(splash);
        QMessageBox::critical(nullptr, "Tarvelo 2 FSX", "Cannot open file icao.cds.");
        EXPECT_FALSE(splash->isVisible());
    }
    // A box destroyed while up brings it back too.
    splash->show();
    auto* gone = new QMessageBox(QMessageBox::Critical, "Tarvelo 2 FSX", "gone");
    gone->setModal(true);
    gone->show();
    EXPECT_FALSE(splash->isVisible());
    delete gone;
    EXPECT_TRUE(splash->isVisible());
    delete splash;
}
