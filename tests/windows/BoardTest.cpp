// One QApplication for the whole board test binary.
#include <QApplication>

#include <gtest/gtest.h>

namespace {

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Static, because QApplication keeps argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "test_board";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

// Registering at static initialisation makes gtest run SetUp before the first test and TearDown
// after the last.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
