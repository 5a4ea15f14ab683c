#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool SyncToDisk(QFile& file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Writes bytes over the file from its start and cuts it to their length.
bool Overwrite(QFile& file, const QByteArray& bytes)
{
    return file.seek(0) && file.write(bytes) == bytes.size() && file.resize(bytes.size()) && SyncToDisk(file);
}

bool WriteInPlace(const QString& path, const std::string& bytes, std::string* reason)
{
    QFile file(path);
    // Not truncated on opening: until the new contents are in, the old ones stay.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        if (reason)
            *reason = file.errorString().toStdString();
        return false;
    }
    const QByteArray old = file.readAll();
    const QByteArray wanted = QByteArray::fromStdString(bytes);
    bool ok = Overwrite(file, wanted);
    if (ok)
        ok = file.seek(0) && file.readAll() == wanted;
    if (ok)
        return true;
    if (reason)
        *reason = file.error() != QFileDevice::NoError ? file.errorString().toStdString()
                                                        : std::string("The contents did not read back as written");
    file.unsetError();
    Overwrite(file, old);
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* reason)
{
    QSaveFile file(QFile::decodeName(path.c_str()));
    auto fail = [&]() {
        if (reason)
            *reason = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size)
        return fail();
    // QSaveFile buffers: a write that fails only when the buffer is flushed (disk
    // full, file size limit) would otherwise still be committed as a success.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail();
    if (!file.commit()) {
        if (reason)
            *reason = file.errorString().toStdString();
        return false;
    }
    return true;
}

bool SaveFileContents(const std::string& path, const std::string& bytes, std::string* reason)
{
    const QString qpath = QFile::decodeName(path.c_str());
    const QFileInfo info(qpath);
    if (info.exists()) {
        const auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        if (!info.isFile() || !info.isWritable() || !(info.permissions() & anyWrite)) {
            if (reason)
                *reason = info.isFile() ? std::strerror(EACCES) : std::strerror(EISDIR);
            return false;
        }
    }
    std::string atomicReason;
    if (WriteFileAtomically(path, bytes, &atomicReason))
        return true;
    // No temporary file can be made beside it: the file itself may still be written.
    if (info.exists() && !QFileInfo(info.absolutePath()).isWritable())
        return WriteInPlace(qpath, bytes, reason);
    if (reason)
        *reason = atomicReason;
    return false;
}
