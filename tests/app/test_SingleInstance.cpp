/*
 * Exercises SingleInstance, which lets only one start per identity hold a lock. TryAcquire takes a
 * lock file named after the identity inside a folder, and ActivateFirst asks the holder to emit
 * activateRequested. The identity ignores the letter case of the path but not its folder. Other
 * tests cover release on destruction, takeover of a lock left by a dead process, and choosing the
 * same folder whatever XDG_RUNTIME_DIR and TMPDIR hold. PreparePrivateFolder's checks on that
 * folder are also covered.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <memory>

#include "platform/SingleInstance.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

TEST(SingleInstance, SamePathInAnyCaseIsRefusedAndRaisesTheFirst)
{
    int argc = 1;
    char arg0[] = "test";
    char* argv[] = {arg0};
    // A QCoreApplication provides the event loop that delivers the activation request to the
    // holder.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    SingleInstance first("/opt/Tarv2/Tarv2fsx", dir.path());
    ASSERT_TRUE(first.TryAcquire());
    int raised = 0;
    // Counts activation requests that reach the lock holder.
    QObject::connect(&first, &SingleInstance::activateRequested, [&] { ++raised; });

    // The same path in different letter case maps to the same identity, and so to the same lock.
    SingleInstance second("/OPT/tarv2/TARV2FSX", dir.path());
    EXPECT_EQ(second.Identity(), first.Identity());
    EXPECT_FALSE(second.TryAcquire());
    ASSERT_TRUE(second.ActivateFirst());
    QElapsedTimer t;
    t.start();
    // The request arrives asynchronously, so events are pumped for up to 5000 ms until it is seen.
    while (raised == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(raised, 1);

    // A copy in another folder is another program.
    SingleInstance elsewhere("/opt/Tarv2-copy/Tarv2fsx", dir.path());
    EXPECT_NE(elsewhere.Identity(), first.Identity());
    // Succeeds while first still holds its lock, because the lock name depends on the identity.
    EXPECT_TRUE(elsewhere.TryAcquire());
}

TEST(SingleInstance, FreedAfterTheFirstEndsAndNoOneToRaise)
{
    QTemporaryDir dir;
    {
        SingleInstance first("/opt/Tarv2/Tarv2fsx", dir.path());
        ASSERT_TRUE(first.TryAcquire());
    }
    // The lock was released when first went out of scope.
    SingleInstance next("/opt/Tarv2/Tarv2fsx", dir.path());
    // With no holder listening, the wait runs out and ActivateFirst reports false.
    EXPECT_FALSE(next.ActivateFirst(200));  // nobody listens any more
    EXPECT_TRUE(next.TryAcquire());
}

TEST(SingleInstance, LockOfADeadCopyIsTakenOver)
{
    QTemporaryDir dir;
    SingleInstance probe("/opt/Tarv2/Tarv2fsx", dir.path());
    // Forms the lock file name from the identity, so a leftover lock can be planted where
    // TryAcquire will look.
    QFile lock(QDir(dir.path()).filePath("tarv2fsx-" + probe.Identity() + ".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Writes a lock as a process id, the program name and this host's name, naming a process the
    // test expects not to exist.
    lock.write("999999\nTarv2fsx\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    EXPECT_TRUE(probe.TryAcquire());
}

namespace {

// Sets or removes an environment variable for one scope.
class EnvVar {
public:
    // Records whether the variable was set and its old value, then sets it, or removes it when
    // value is null.
    EnvVar(const char* name, const QByteArray* value) : name_(name)
    {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Restores the variable, unsetting it again if it was absent, so a set-but-empty variable
    // stays distinct from an unset one.
    ~EnvVar()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

// A start with XDG_RUNTIME_DIR and one without it but with a different TMPDIR must land on the
// same folder and the same lock, leaving both environment folders empty.
TEST(SingleInstance, StartsWithAndWithoutARuntimeFolderMeetAtTheSameLock)
{
    QTemporaryDir runtime, otherTmp, exeDir;
    const QString exe = exeDir.filePath("Tarv2fsx");  // an identity no other test run shares
    const QByteArray runtimePath = QFile::encodeName(runtime.path());
    const QByteArray tmpPath = QFile::encodeName(otherTmp.path());

    std::unique_ptr<SingleInstance> first;
    {
        EnvVar xdg("XDG_RUNTIME_DIR", &runtimePath);
        // The folder is chosen at construction, so it reflects only this scope's environment.
        first = std::make_unique<SingleInstance>(exe);
    }
    ASSERT_TRUE(first->TryAcquire());
    {
        EnvVar xdg("XDG_RUNTIME_DIR", nullptr);
        EnvVar tmp("TMPDIR", &tmpPath);
        SingleInstance second(exe);
        EXPECT_EQ(second.Folder(), first->Folder());
        EXPECT_FALSE(second.TryAcquire());
    }
    // Both starts ended on the default folder, not on either environment path.
    EXPECT_EQ(first->Folder(), SingleInstance::DefaultFolder());
    EXPECT_TRUE(QDir(runtime.path()).isEmpty());
    EXPECT_TRUE(QDir(otherTmp.path()).isEmpty());
}

#ifdef Q_OS_UNIX
// The default folder is /tmp/tarv2fsx-<uid>, owned by the user with mode exactly 0700; lstat is
// used so that a symlink there would not pass as a directory.
TEST(SingleInstance, DefaultFolderIsTheUsersOwnAndPrivate)
{
    const QString folder = SingleInstance::DefaultFolder();
    EXPECT_EQ(folder, QString("/tmp/tarv2fsx-%1").arg(getuid()));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// PreparePrivateFolder creates a missing folder as 0700 and tightens a loose one the user owns. It
// refuses symlinks, plain files and folders owned by someone else.
TEST(SingleInstance, OnlyAPrivateFolderOfTheUsersOwnIsTaken)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    auto mode = [](const QString& p) {
        struct stat st {};
        ::lstat(QFile::encodeName(p).constData(), &st);
        return st.st_mode & 07777;
    };

    const QString fresh = base + "/fresh";
    EXPECT_TRUE(SingleInstance::PreparePrivateFolder(fresh));
    EXPECT_EQ(mode(fresh), 0700u);

    const QString loose = base + "/loose";  // the user's own, made with a loose mode
    ASSERT_EQ(::mkdir(QFile::encodeName(loose).constData(), 0777), 0);
    ::chmod(QFile::encodeName(loose).constData(), 01777);
    EXPECT_TRUE(SingleInstance::PreparePrivateFolder(loose));
    EXPECT_EQ(mode(loose), 0700u);

    const QString link = base + "/link";  // a link, even to a private folder
    ASSERT_EQ(::symlink(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(SingleInstance::PreparePrivateFolder(link));

    const QString file = base + "/file";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(SingleInstance::PreparePrivateFolder(file));

    // Only root can hand a folder to another user, so this case runs only as root.
    if (getuid() == 0) {  // another user's folder at the name
        const QString foreign = base + "/foreign";
        ASSERT_EQ(::mkdir(QFile::encodeName(foreign).constData(), 0777), 0);
        ::chmod(QFile::encodeName(foreign).constData(), 0777);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(SingleInstance::PreparePrivateFolder(foreign));
        EXPECT_EQ(mode(foreign), 0777u);  // left as it is
    }
}
#endif
