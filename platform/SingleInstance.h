#pragma once
// One running copy per executable and user: the identity is the executable's full path,
// compared without regard to case, so a copy started from another folder runs beside it.
// The first copy holds a lock file and listens on a local socket; a later copy asks it,
// through that socket, to come to the front. Both live in one folder per user that does
// not depend on the environment and that no other user can make, replace or link, so every
// start of the executable finds the same lock and no one else can hold it.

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
    // Also false when there is no safe place for the lock (Problem() then says why).
    bool TryAcquire();
    // Tells the first copy to come to the front; false when it could not be reached.
    bool ActivateFirst(int timeoutMs = 2000) const;

    QString Identity() const { return key_; }
    QString Folder() const { return folder_; }
    // Why no safe place for the lock was found; empty when one was.
    QString Problem() const { return problem_; }

    // The user's own folder for the lock on Unix-like systems: ".tarv2fsx" in the home
    // folder the password file names, made private to the user; "/tmp/tarv2fsx-<uid>"
    // only when the home folder is missing, not the user's own or writable by others.
    // Empty, with `problem` saying why, when the place chosen is not the user's private
    // folder (another user made it, or a link sits at the name).
    static QString DefaultFolder(QString* problem = nullptr);
    // The same choice between the given home folder and shared place.
    static QString ChooseFolder(const QString& home, const QString& shared, QString* problem = nullptr);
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
    QString problem_;
    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};
