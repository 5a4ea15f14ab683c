#pragma once
// One running copy per executable and user: the identity is the executable's full path,
// compared without regard to case, so a copy started from another folder runs beside it.
// The first copy holds a lock file and listens on a local socket; a later copy asks it,
// through that socket, to come to the front.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and the socket live (default: the user's runtime folder).
    explicit SingleInstance(const QString& exePath, const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when no other copy with this identity runs; this copy then is the first.
    bool TryAcquire();
    // Tells the first copy to come to the front; false when it could not be reached.
    bool ActivateFirst(int timeoutMs = 2000) const;

    QString Identity() const { return key_; }

signals:
    // Emitted in the first copy when a later copy asked it to come to the front.
    void activateRequested();

private:
    QString key_;
    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};
