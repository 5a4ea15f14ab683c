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
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
#else
    return QDir().mkpath(folder);
#endif
}

QString SingleInstance::DefaultFolder()
{
#ifdef Q_OS_UNIX
    // Not $TMPDIR or $XDG_RUNTIME_DIR: starts with and without them must meet here.
    const QString shared = QStringLiteral("/tmp/tarv2fsx-%1").arg(UserId());
    if (PreparePrivateFolder(shared))
        return shared;
    // Someone else holds that name: the home folder as the password file gives it.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        const QString own = QFile::decodeName(pw->pw_dir) + QStringLiteral("/.tarv2fsx");
        if (PreparePrivateFolder(own))
            return own;
    }
    return shared;
#else
    return QDir::tempPath();
#endif
}

SingleInstance::SingleInstance(const QString& exePath, const QString& folder, QObject* parent)
    : QObject(parent)
{
    const QString full = QFileInfo(exePath).absoluteFilePath();
    // One copy per user: another user's copy of the same program does not count.
    const QByteArray id = full.toLower().toUtf8() + '\n' + QByteArray::number(UserId());
    key_ = QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(16));
    QString dir = folder;
    if (dir.isEmpty())
        dir = DefaultFolder();
    else
        QDir().mkpath(dir);
    folder_ = dir;
    lockPath_ = QDir(dir).filePath("tarv2fsx-" + key_ + ".lock");
    socketPath_ = QDir(dir).filePath("tarv2fsx-" + key_ + ".sock");
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
    if (lock_)
        lock_->unlock();
}

bool SingleInstance::TryAcquire()
{
    if (lock_ && lock_->isLocked())
        return true;
    auto lock = std::make_unique<QLockFile>(lockPath_);
    lock->setStaleLockTime(0);  // a dead owner's lock is taken over, however young
    if (!lock->tryLock(0))
        return false;
    lock_ = std::move(lock);
    // We own the lock, so a socket file left here belongs to a copy that died.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().contains(kActivate.trimmed()))
                    emit activateRequested();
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
    QLocalSocket s;
    s.connectToServer(socketPath_);
    if (!s.waitForConnected(timeoutMs))
        return false;
    s.write(kActivate);
    const bool ok = s.waitForBytesWritten(timeoutMs);
    s.disconnectFromServer();
    return ok;
}
