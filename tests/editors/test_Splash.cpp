// The splash during start-up: the start-up keeps the event loop busy, so the splash must
// reach the screen without it.
#include <QApplication>
#include <QStatusBar>
#include <QWindow>

#include <gtest/gtest.h>

#include "tests/editors/GuiTest.h"
#include "windows/SplashWindow.h"

TEST(Splash, IsOnScreenWithItsTextWithoutTheEventLoop) {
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
