#include "tests/windows/GuiTest.h"

#include <memory>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Qt's dialogs keep their state in the user's configuration; parallel
        // test processes must neither share it nor leave theirs behind.
        configDir_ = std::make_unique<QTemporaryDir>();
        if (configDir_->isValid()) qputenv("XDG_CONFIG_HOME", configDir_->path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "test_editors";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        QApplication::setApplicationDisplayName("Tarvelo 2 FSX");
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
        configDir_.reset();
    }

private:
    QApplication* app_ = nullptr;
    std::unique_ptr<QTemporaryDir> configDir_;
};

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
