/*
 * Tests the guard that runs a callable and turns any thrown value into a shown error message, and
 * the box that asks whether to go on after a failure. An ErrorBoxRecorder, while it lives, gathers
 * the shown messages in rec.messages, so most tests can check texts without a window. The tests
 * that use WhenModal need the real box instead: the handler reads and answers the modal
 * QMessageBox so the blocking call can return.
 */
#include <functional>
#include <stdexcept>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/windows/GuiTest.h"
#include "windows/ErrorBox.h"

TEST(ErrorBox, GuardCatchesEveryKindOfException)
{
    ErrorBoxRecorder rec;
    // The expected texts trace the rule: a full stop is added unless the text already ends in '.'
    // or '!', and a non-standard thrown value or an empty text gives "Unknown error.".
    struct Case {
        std::function<void()> fn;
        const char* expected;
    } cases[] = {
        {[] { throw std::runtime_error("Cannot open file /x/icao.cds"); }, "Cannot open file /x/icao.cds."},
        {[] { throw std::runtime_error("Already ends."); }, "Already ends."},
        {[] { throw std::runtime_error("Shout!"); }, "Shout!"},
        {[] { throw QString("Qt text"); }, "Qt text."},
        {[] { throw 42; }, "Unknown error."},
        {[] { throw std::runtime_error(""); }, "Unknown error."},
    };
    for (const auto& c : cases) {
        // Cleared for each case so the size check below counts only this case's message.
        rec.messages.clear();
        // RunGuarded reports false whenever the callable threw.
        EXPECT_FALSE(RunGuarded(nullptr, c.fn));
        ASSERT_EQ(rec.messages.size(), 1);
        EXPECT_EQ(rec.messages.front(), QString(c.expected));
    }
}

TEST(ErrorBox, NothingShownWhenNoException)
{
    ErrorBoxRecorder rec;
    int ran = 0;
    // True, with the callable run exactly once and no message.
    EXPECT_TRUE(RunGuarded(nullptr, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(rec.messages.isEmpty());
}

TEST(ErrorBox, FailingHookDoesNotEscape)
{
    // The hook itself throws; RunGuarded must still return false. The previous hook is restored
    // afterwards so later tests are not affected.
    auto old = SetErrorBoxHook([](QWidget*, const QString&) { throw std::runtime_error("hook"); });
    EXPECT_FALSE(RunGuarded(nullptr, [] { throw std::runtime_error("x"); }));
    SetErrorBoxHook(old);
}

TEST(ErrorBox, RealBoxIsACriticalMessageBoxWithTheText)
{
    QString seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    WhenModal<QMessageBox> answer([&](QMessageBox* box) {
        seenText = box->text();
        seenIcon = box->icon();
        box->accept();
    });
    RunGuarded(nullptr, [] { throw std::runtime_error("Disk full"); });
    EXPECT_TRUE(answer.Acted());
    EXPECT_EQ(seenText, "Disk full.");
    EXPECT_EQ(seenIcon, QMessageBox::Critical);
}

// The box that asks whether to go on without what failed: the failure, the question, and
// No unless the user picks Yes (Escape and Enter keep No).
TEST(ErrorBox, AskBoxDefaultsToNo)
{
    struct Case {
        const char* how;
        std::function<void(QMessageBox*)> answer;
        bool expected;
    } cases[] = {
        {"Yes", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, true},
        {"No", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, false},
        {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
        {"Enter", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, false},
    };
    for (const auto& c : cases) {
        // Labels any failure with the way the box was answered.
        SCOPED_TRACE(c.how);
        QString text, informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WhenModal<QMessageBox> answer([&](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            icon = box->icon();
            c.answer(box);
        });
        // The failure goes in the main text and the question in the informative text.
        const bool result = AskErrorBox(nullptr, "Unable to write to /x/Tarv2fsx.ini.", "Close anyway?");
        EXPECT_TRUE(answer.Acted());
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(text, "Unable to write to /x/Tarv2fsx.ini.");
        EXPECT_EQ(informative, "Close anyway?");
        EXPECT_EQ(icon, QMessageBox::Critical);
    }
}

TEST(ErrorBox, AskBoxWithOnlyTheErrorHookShowsTheFailureAndKeepsNo)
{
    ErrorBoxRecorder rec;
    // Only the failure can be recorded and no answer is given, so the result stays No.
    EXPECT_FALSE(AskErrorBox(nullptr, "Disk full.", "Close anyway?"));
    ASSERT_EQ(rec.messages.size(), 1);
    EXPECT_EQ(rec.messages.front(), "Disk full.");
}
