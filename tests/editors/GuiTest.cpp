/*
 * Makes one QApplication for the whole test binary through a gtest global environment, created
 * before any test runs and deleted after all of them.
 */
#include "tests/editors/GuiTest.h"

#include <gtest/gtest.h>

namespace {

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Static, because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "test_editors";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        QApplication::setApplicationDisplayName("Tarvelo 2 FSX");
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
