/*
 * Tests SingleInstance, which lets one copy of an executable run at a time. Each copy derives an
 * Identity from its path, and the lock file is named after that Identity inside a lock folder. A
 * later copy fails TryAcquire and can call ActivateFirst, which the holder reports through
 * activateRequested once it processes events. The tests cover Identity matching paths that differ
 * only in letter case, release of the lock when the holder is destroyed, and taking over a lock
 * file nobody holds. They check that starts with different XDG_RUNTIME_DIR and TMPDIR values pick
 * the same folder. On Unix they also check that a lock folder is used only if it is the user's own
 * private directory, with some cases run as a second user in a child process.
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
#include <functional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/fixtures/ChildProcess.h"
#endif

TEST(SingleInstance, SamePathInAnyCaseIsRefusedAndRaisesTheFirst)
{
    int argc = 1;
    char arg0[] = "test";
    char* argv[] = {arg0};
    // The first instance sees ActivateFirst's request only while events are processed, so an
    // application object is needed here and the loop below pumps events in 50 ms slices for up to
    // five seconds.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // Both instances get the temporary folder as lock folder, so this run cannot meet a lock from
    // another test run.
    SingleInstance first("/opt/Tarv2/Tarv2fsx", dir.path());
    ASSERT_TRUE(first.TryAcquire());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::activateRequested, [&] { ++raised; });

    // The same path in other letter case gives the same Identity and therefore contends for the
    // same lock file.
    SingleInstance second("/OPT/tarv2/TARV2FSX", dir.path());
    EXPECT_EQ(second.Identity(), first.Identity());
    EXPECT_FALSE(second.TryAcquire());
    // The raise arrives as a signal delivered later, which is why the loop below polls raised
    // instead of checking it at once.
    ASSERT_TRUE(second.ActivateFirst());
    QElapsedTimer t;
    t.start();
    while (raised == 0 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(raised, 1);

    // A copy in another folder is another program.
    SingleInstance elsewhere("/opt/Tarv2-copy/Tarv2fsx", dir.path());
    EXPECT_NE(elsewhere.Identity(), first.Identity());
    // A different folder gives a different Identity, so this succeeds while first still holds its
    // own lock.
    EXPECT_TRUE(elsewhere.TryAcquire());
}

TEST(SingleInstance, FreedAfterTheFirstEndsAndNoOneToRaise)
{
    QTemporaryDir dir;
    {
        // first is destroyed at the closing brace, and the checks below require that this frees
        // the lock and ends answering activation requests.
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
    // The lock file is tarv2fsx-<Identity>.lock in the lock folder, so writing it here puts a lock
    // in place before probe tries to acquire.
    QFile lock(QDir(dir.path()).filePath("tarv2fsx-" + probe.Identity() + ".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Three lines, a number, the program name and this host's name, with no process holding the
    // file; TryAcquire must take it over rather than count it as a running copy.
    lock.write("999999\nTarv2fsx\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    EXPECT_TRUE(probe.TryAcquire());
}

namespace {

// Sets or removes an environment variable for one scope.
class EnvVar {
public:
    // Records whether the variable was set, and its value, before changing it; a null value unsets
    // it instead of setting it.
    EnvVar(const char* name, const QByteArray* value) : name_(name)
    {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Restores the exact earlier state: unset stays unset, which an empty old_ alone could not
    // express.
    ~EnvVar()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    // Kept apart from old_ because qgetenv returns an empty array both for an unset variable and
    // for one set to empty.
    bool had_;
    QByteArray old_;
};

}  // namespace

TEST(SingleInstance, StartsWithAndWithoutARuntimeFolderMeetAtTheSameLock)
{
    QTemporaryDir runtime, otherTmp, exeDir;
    const QString exe = exeDir.filePath("Tarv2fsx");  // an identity no other test run shares
    const QByteArray runtimePath = QFile::encodeName(runtime.path());
    const QByteArray tmpPath = QFile::encodeName(otherTmp.path());

    // first is built while XDG_RUNTIME_DIR names runtime and outlives that scope, so its Folder
    // reflects the environment at construction.
    std::unique_ptr<SingleInstance> first;
    {
        EnvVar xdg("XDG_RUNTIME_DIR", &runtimePath);
        first = std::make_unique<SingleInstance>(exe);
    }
    ASSERT_TRUE(first->TryAcquire());
    {
        // second sees no runtime folder and a different TMPDIR, so nothing in its environment
        // matches what first saw.
        EnvVar xdg("XDG_RUNTIME_DIR", nullptr);
        EnvVar tmp("TMPDIR", &tmpPath);
        SingleInstance second(exe);
        // If Folder followed these variables, starts from different environments would lock in
        // different places and both would run.
        EXPECT_EQ(second.Folder(), first->Folder());
        EXPECT_FALSE(second.TryAcquire());
    }
    EXPECT_EQ(first->Folder(), SingleInstance::DefaultFolder());
    // Neither environment folder received a lock file or subfolder.
    EXPECT_TRUE(QDir(runtime.path()).isEmpty());
    EXPECT_TRUE(QDir(otherTmp.path()).isEmpty());
}

#ifdef Q_OS_UNIX
TEST(SingleInstance, DefaultFolderIsTheUsersOwnAndPrivate)
{
    const QString folder = SingleInstance::DefaultFolder();
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(folder, QFile::decodeName(pw->pw_dir) + "/.tarv2fsx");
    struct stat st {};
    // lstat rather than stat, so a symlink at that name fails S_ISDIR instead of passing as its
    // target.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    // The 07777 mask keeps the setuid, setgid and sticky bits as well, so exactly 0700 is
    // required.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(SingleInstance, OnlyAPrivateFolderOfTheUsersOwnIsTaken)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    // Returns the permission bits of the name itself, not of a link target, since lstat is used.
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
    // The user's own folder with a loose mode is accepted and tightened to 0700.
    EXPECT_TRUE(SingleInstance::PreparePrivateFolder(loose));
    EXPECT_EQ(mode(loose), 0700u);

    const QString link = base + "/link";  // a link, even to a private folder
    ASSERT_EQ(::symlink(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()), 0);
    // Refused although its target, fresh, is a private folder, because the name itself is a link.
    EXPECT_FALSE(SingleInstance::PreparePrivateFolder(link));

    const QString file = base + "/file";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(SingleInstance::PreparePrivateFolder(file));

    if (getuid() == 0) {  // another user's folder at the name
        const QString foreign = base + "/foreign";
        ASSERT_EQ(::mkdir(QFile::encodeName(foreign).constData(), 0777), 0);
        ::chmod(QFile::encodeName(foreign).constData(), 0777);
        // Giving a folder to another user id needs root, which is why this case runs only under
        // uid 0.
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(SingleInstance::PreparePrivateFolder(foreign));
        EXPECT_EQ(mode(foreign), 0777u);  // left as it is
    }
}
#endif

#ifdef Q_OS_UNIX
namespace {

// The user id the child runs as; the shared names and folders below are owned or used by it.
const uid_t kOther = childprocess::kOtherUser;

// Runs fn in a child process as another, unprivileged user and hands back what it returned.
std::string AsOtherUser(const std::function<std::string()>& fn) { return childprocess::TextFromChild(fn, true); }

// Packs the result into one string, the folder or "refused: " plus the reason ChooseFolder wrote,
// so it can come back from the child process.
std::string Choice(const QString& home, const QString& shared)
{
    QString problem;
    const QString folder = SingleInstance::ChooseFolder(home, shared, &problem);
    return (folder.isEmpty() ? "refused: " + problem : folder).toStdString();
}

QByteArray Name(const QString& path) { return QFile::encodeName(path); }

}  // namespace

// Another user plants a link at the shared name before the first start and removes it
// later: both starts must still meet at one lock.
TEST(SingleInstance, AnotherUsersLinkNeitherSplitsNorBlocksTheStarts)
{
    if (getuid() != 0) GTEST_SKIP() << "needs a second user";
    QTemporaryDir base;
    ::chmod(Name(base.path()), 0755);
    const QString tmp = base.filePath("tmp");  // a shared folder such as /tmp
    // A world-writable sticky folder like a system temporary folder; mode set again with chmod
    // since mkdir's mode is reduced by the umask.
    ASSERT_EQ(::mkdir(Name(tmp), 01777), 0);
    ::chmod(Name(tmp), 01777);
    const QString home = base.filePath("home");
    ASSERT_EQ(::mkdir(Name(home), 0755), 0);
    // The home folder belongs to the other user, so ChooseFolder can use it.
    ASSERT_EQ(::chown(Name(home), kOther, kOther), 0);
    const QString shared = tmp + "/tarv2fsx-65534";
    const QString planted = base.filePath("planted");  // the other user's folder, with a lock that never frees
    ASSERT_EQ(::mkdir(Name(planted), 0777), 0);
    ::chmod(Name(planted), 0777);

    // The link is present for the first start and gone for the second, so a choice that followed
    // it would differ between the two.
    ASSERT_EQ(::symlink(Name(planted), Name(shared)), 0);
    const std::string first = AsOtherUser([&] { return Choice(home, shared); });
    ASSERT_EQ(::unlink(Name(shared)), 0);
    const std::string second = AsOtherUser([&] { return Choice(home, shared); });

    // Both starts chose the user's home folder, wrote nothing into planted and left nothing at the
    // shared name.
    EXPECT_EQ(first, (home + "/.tarv2fsx").toStdString());
    EXPECT_EQ(second, first);
    EXPECT_TRUE(QDir(planted).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(shared));

    // Two starts of one executable by that user: the second is refused.
    const QString exe = base.filePath("Tarv2fsx");
    // Run in the child so the folder and lock files belong to the other user; a and b share exe
    // and folder, so b must fail while a holds the lock.
    const std::string both = AsOtherUser([&] {
        int argc = 1;
        char arg0[] = "test";
        char* argv[] = {arg0};
        QCoreApplication app(argc, argv);
        const QString folder = SingleInstance::ChooseFolder(home, shared);
        SingleInstance a(exe, folder), b(exe, folder);
        const std::string firstStart = a.TryAcquire() ? "first runs" : "first refused";
        return firstStart + (b.TryAcquire() ? ", second runs" : ", second refused");
    });
    EXPECT_EQ(both, "first runs, second refused");
}

// Without a usable home folder only the shared place is left: another user's link or
// folder there is named, never followed, and never mistaken for a running copy.
TEST(SingleInstance, WithoutAHomeFolderAForeignSharedPlaceIsRefusedPlainly)
{
    if (getuid() != 0) GTEST_SKIP() << "needs a second user";
    QTemporaryDir base;
    ::chmod(Name(base.path()), 0755);
    const QString tmp = base.filePath("tmp");
    ASSERT_EQ(::mkdir(Name(tmp), 01777), 0);
    ::chmod(Name(tmp), 01777);
    const QString planted = base.filePath("planted");
    ASSERT_EQ(::mkdir(Name(planted), 0777), 0);
    ::chmod(Name(planted), 0777);
    const QString rootsHome = base.filePath("roots");  // exists, but not the user's
    ASSERT_EQ(::mkdir(Name(rootsHome), 0777), 0);
    ::chmod(Name(rootsHome), 0777);
    const QString sharedHome = base.filePath("open");  // the user's, but anyone may write in it
    ASSERT_EQ(::mkdir(Name(sharedHome), 0777), 0);
    ::chmod(Name(sharedHome), 0777);
    ASSERT_EQ(::chown(Name(sharedHome), kOther, kOther), 0);
    const QString shared = tmp + "/tarv2fsx-65534";

    // One setting per case: the home folder ChooseFolder is given and what the other user leaves
    // at the shared name.
    struct Case {
        const char* name;
        QString home;
        std::function<void()> plant;  // what the other user left at the shared name
    } const cases[] = {
        {"no home folder, a link", base.filePath("missing"),
         [&] { ASSERT_EQ(::symlink(Name(planted), Name(shared)), 0); }},
        {"another user's home folder, a link", rootsHome,
         [&] { ASSERT_EQ(::symlink(Name(planted), Name(shared)), 0); }},
        {"a home folder others may write, a folder", sharedHome,
         [&] {
             ASSERT_EQ(::mkdir(Name(shared), 0777), 0);
             ::chmod(Name(shared), 0777);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        // Each case leaves only the shared place, and it is refused with one message naming the
        // shared path.
        EXPECT_EQ(AsOtherUser([&] { return Choice(c.home, shared); }),
                  "refused: " + shared.toStdString() +
                      " is not a private folder of this user, and the home folder cannot be used.");
        EXPECT_TRUE(QDir(planted).isEmpty());
        EXPECT_TRUE(QDir(c.home).isEmpty());  // nothing made where others could reach it
        // Removes what was planted, unlink for a link and rmdir for a folder, so the name is free
        // for the next step.
        if (QFileInfo(shared).isSymLink())
            ::unlink(Name(shared));
        else
            ::rmdir(Name(shared));

        // Once the name is free, the user's own private folder is made there.
        EXPECT_EQ(AsOtherUser([&] { return Choice(c.home, shared); }), shared.toStdString());
        // The folder made at the shared name is a real directory owned by the other user, with
        // mode exactly 0700.
        struct stat st {};
        ASSERT_EQ(::lstat(Name(shared), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, kOther);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ::rmdir(Name(shared));
    }
}
#endif
