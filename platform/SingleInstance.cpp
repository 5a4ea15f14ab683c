#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {
const QByteArray kActivate = "activate\n";
}

SingleInstance::SingleInstance(const QString& exePath, const QString& folder, QObject* parent)
    : QObject(parent)
{
    const QString full = QFileInfo(exePath).absoluteFilePath();
    // One copy per user: another user's copy of the same program does not count.
    const QByteArray id = full.toLower().toUtf8() + '\n' + QByteArray::number(qulonglong(getuid()));
    key_ = QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(16));
    QString dir = folder;
    if (dir.isEmpty() && qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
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
