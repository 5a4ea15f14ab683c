#pragma once
// One running copy per executable and user: the identity is the executable's full path,
// compared without regard to case, so a copy started from another folder runs beside it.
// The first copy holds a lock file and listens on a local socket; a later copy asks it,
// through that socket, to come to the front. Both live in one folder per user that does
// not depend on the environment, so every start of the executable finds the same lock.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and the socket live (default: DefaultFolder()).
    explicit SingleInstance(const QString& exePath, const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when no other copy with this identity runs; this copy then is the first.
    bool TryAcquire();
    // Tells the first copy to come to the front; false when it could not be reached.
    bool ActivateFirst(int timeoutMs = 2000) const;

    QString Identity() const { return key_; }
    QString Folder() const { return folder_; }

    // The user's own folder for the lock: "/tmp/tarv2fsx-<uid>" on Unix-like systems,
    // made private to the user; the user's home folder when that place is taken by
    // someone else.
    static QString DefaultFolder();
    // Makes the folder when missing and checks that it is the user's own private folder:
    // a real folder (no link), owned by the user, that no one else may write to (mode
    // 0700, tightened when the user's own folder was looser). False when it is not.
    static bool PreparePrivateFolder(const QString& folder);

signals:
    // Emitted in the first copy when a later copy asked it to come to the front.
    void activateRequested();

private:
    QString key_;
    QString folder_;
    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};
