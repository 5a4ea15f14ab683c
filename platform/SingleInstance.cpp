#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QByteArray kActivate = "activate\n";

qulonglong UserId()
{
#ifdef Q_OS_UNIX
    return qulonglong(getuid());
#else
    return 0;  // the temporary folder is the user's own
#endif
}
}  // namespace

bool SingleInstance::PreparePrivateFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) return false;
    return true;
#else
    return QDir().mkpath(folder);
#endif
}

#ifdef Q_OS_UNIX
namespace {
// A home folder no one else can change: ours, written by no one else, and reached through
// no link another user owns.
bool HomeIsOurs(const QString& home)
{
    if (home.isEmpty()) return false;
    const QByteArray path = QFile::encodeName(home);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode) && st.st_uid != getuid() && st.st_uid != 0) return false;
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool Exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
}  // namespace
#endif

QString SingleInstance::ChooseFolder(const QString& home, const QString& shared, QString* problem)
{
#ifdef Q_OS_UNIX
    // The home folder first: another user can neither make nor link a name there, so the
    // choice cannot change from one start to the next behind the user's back.
    if (HomeIsOurs(home)) {
        const QString own = home + QStringLiteral("/.tarv2fsx");
        if (PreparePrivateFolder(own)) return own;
        if (Exists(own)) {
            if (problem) *problem = QStringLiteral("%1 is not a private folder of this user.").arg(own);
            return QString();
        }
    }
    if (PreparePrivateFolder(shared)) return shared;
    if (problem)
        *problem =
            QStringLiteral("%1 is not a private folder of this user, and the home folder cannot be used.").arg(shared);
    return QString();
#else
    Q_UNUSED(home);
    Q_UNUSED(problem);
    QDir().mkpath(shared);
    return shared;
#endif
}

QString SingleInstance::DefaultFolder(QString* problem)
{
#ifdef Q_OS_UNIX
    // Not $HOME, $TMPDIR or $XDG_RUNTIME_DIR: starts with and without them must meet.
    QString home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = QFile::decodeName(pw->pw_dir);
    return ChooseFolder(home, QStringLiteral("/tmp/tarv2fsx-%1").arg(UserId()), problem);
#else
    Q_UNUSED(problem);
    return QDir::tempPath();
#endif
}

SingleInstance::SingleInstance(const QString& exePath, const QString& folder, QObject* parent) : QObject(parent)
{
    const QString full = QFileInfo(exePath).absoluteFilePath();
    // One copy per user: another user's copy of the same program does not count.
    const QByteArray id = full.toLower().toUtf8() + '\n' + QByteArray::number(UserId());
    key_ = QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(16));
    QString dir = folder;
    if (dir.isEmpty()) {
        dir = DefaultFolder(&problem_);
        if (dir.isEmpty()) return;  // no safe place: TryAcquire refuses, Problem() says why
    } else {
        QDir().mkpath(dir);
    }
    folder_ = dir;
    lockPath_ = QDir(dir).filePath("tarv2fsx-" + key_ + ".lock");
    socketPath_ = QDir(dir).filePath("tarv2fsx-" + key_ + ".sock");
}

SingleInstance::~SingleInstance()
{
    if (server_) server_->close();
    if (lock_) lock_->unlock();
}

bool SingleInstance::TryAcquire()
{
    if (lock_ && lock_->isLocked()) return true;
    if (folder_.isEmpty()) return false;
    auto lock = std::make_unique<QLockFile>(lockPath_);
    lock->setStaleLockTime(0);  // a dead owner's lock is taken over, however young
    if (!lock->tryLock(0)) return false;
    lock_ = std::move(lock);
    // We own the lock, so a socket file left here belongs to a copy that died.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().contains(kActivate.trimmed())) emit activateRequested();
                s->disconnectFromServer();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    server_->listen(socketPath_);  // without it the first copy merely cannot be raised
    return true;
}

bool SingleInstance::ActivateFirst(int timeoutMs) const
{
    if (folder_.isEmpty()) return false;
    QLocalSocket s;
    s.connectToServer(socketPath_);
    if (!s.waitForConnected(timeoutMs)) return false;
    s.write(kActivate);
    const bool ok = s.waitForBytesWritten(timeoutMs);
    s.disconnectFromServer();
    return ok;
}
