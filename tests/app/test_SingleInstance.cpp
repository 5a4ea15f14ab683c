#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include "platform/SingleInstance.h"

TEST(SingleInstance, SamePathInAnyCaseIsRefusedAndRaisesTheFirst)
{
    int argc = 1;
    char arg0[] = "test";
    char* argv[] = {arg0};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    SingleInstance first("/opt/Tarv2/Tarv2fsx", dir.path());
    ASSERT_TRUE(first.TryAcquire());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::activateRequested, [&] { ++raised; });

    SingleInstance second("/OPT/tarv2/TARV2FSX", dir.path());
    EXPECT_EQ(second.Identity(), first.Identity());
    EXPECT_FALSE(second.TryAcquire());
    ASSERT_TRUE(second.ActivateFirst());
    QElapsedTimer t;
    t.start();
    while (raised == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(raised, 1);

    // A copy in another folder is another program.
    SingleInstance elsewhere("/opt/Tarv2-copy/Tarv2fsx", dir.path());
    EXPECT_NE(elsewhere.Identity(), first.Identity());
    EXPECT_TRUE(elsewhere.TryAcquire());
}

TEST(SingleInstance, FreedAfterTheFirstEndsAndNoOneToRaise)
{
    QTemporaryDir dir;
    {
        SingleInstance first("/opt/Tarv2/Tarv2fsx", dir.path());
        ASSERT_TRUE(first.TryAcquire());
    }
    SingleInstance next("/opt/Tarv2/Tarv2fsx", dir.path());
    EXPECT_FALSE(next.ActivateFirst(200));  // nobody listens any more
    EXPECT_TRUE(next.TryAcquire());
}

TEST(SingleInstance, LockOfADeadCopyIsTakenOver)
{
    QTemporaryDir dir;
    SingleInstance probe("/opt/Tarv2/Tarv2fsx", dir.path());
    QFile lock(QDir(dir.path()).filePath("tarv2fsx-" + probe.Identity() + ".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("999999\nTarv2fsx\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    EXPECT_TRUE(probe.TryAcquire());
}
