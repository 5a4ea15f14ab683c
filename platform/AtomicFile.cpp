#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void (*g_beforeCut)() = nullptr;

void Say(std::string* reason, const std::string& text)
{
    if (reason) *reason = text;
}

#ifdef Q_OS_WIN
bool SyncToDisk(QFile& file) { return file.flush() && _commit(file.handle()) == 0; }

// Writes bytes over the file from its start. Where they are shorter than the file, they
// are first padded with the filler to cover all of it and synced, and only then cut to
// their length: killed at any moment after the write, the file holds the new contents
// followed by nothing but filler, never by a tail of the old contents.
bool Overwrite(QFile& file, const QByteArray& bytes, const QByteArray& filler)
{
    QByteArray padded = bytes;
    const qint64 old = file.size();
    if (!filler.isEmpty()) {
        while (padded.size() < old) padded += filler;
    }
    if (!(file.seek(0) && file.write(padded) == padded.size() && SyncToDisk(file))) return false;
    if (file.size() == bytes.size()) return true;
    if (g_beforeCut) g_beforeCut();
    return file.resize(bytes.size()) && SyncToDisk(file);
}

bool WriteInPlace(const QString& path, const std::string& bytes, const std::string& filler, std::string* reason)
{
    QFile file(path);
    // Not truncated on opening: until the new contents are in, the old ones stay.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        Say(reason, file.errorString().toStdString());
        return false;
    }
    const QByteArray old = file.readAll();
    const QByteArray wanted = QByteArray::fromStdString(bytes);
    const QByteArray pad = QByteArray::fromStdString(filler);
    bool ok = Overwrite(file, wanted, pad);
    if (ok) ok = file.seek(0) && file.readAll() == wanted;
    if (ok) return true;
    Say(reason, file.error() != QFileDevice::NoError ? file.errorString().toStdString()
                                                     : std::string("The contents did not read back as written"));
    file.unsetError();
    Overwrite(file, old, pad);
    return false;
}
#else
std::string SystemReason(int error) { return std::strerror(error); }

bool WriteAllAt(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool ReadAllFrom(int fd, std::string& out)
{
    out.clear();
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, size_t(n));
        at += n;
    }
}

// Writes bytes over the file from its start. Where they are shorter than the file, they
// are first padded with the filler to cover all of it and synced, and only then cut to
// their length: killed at any moment after the write, the file holds the new contents
// followed by nothing but filler, never by a tail of the old contents.
bool Overwrite(int fd, const std::string& bytes, const std::string& filler)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    std::string padded = bytes;
    if (!filler.empty()) {
        while (off_t(padded.size()) < st.st_size) padded += filler;
    }
    if (!WriteAllAt(fd, padded) || ::fsync(fd) != 0) return false;
    if (::fstat(fd, &st) != 0) return false;
    if (st.st_size == off_t(bytes.size())) return true;
    if (g_beforeCut) g_beforeCut();
    return ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
}

bool WriteInPlace(const QString& path, const std::string& bytes, const std::string& filler, std::string* reason)
{
    // Not truncated on opening: until the new contents are in, the old ones stay.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        Say(reason, SystemReason(errno));
        return false;
    }
    std::string old;
    if (!ReadAllFrom(fd, old)) {
        Say(reason, SystemReason(errno));
        ::close(fd);
        return false;
    }
    std::string back;
    if (!Overwrite(fd, bytes, filler) || !ReadAllFrom(fd, back))
        Say(reason, SystemReason(errno));
    else if (back != bytes)
        Say(reason, "The contents did not read back as written");
    else if (::close(fd) != 0)
        return Say(reason, SystemReason(errno)), false;
    else
        return true;
    Overwrite(fd, old, filler);
    ::close(fd);
    return false;
}
#endif

enum class Replaced { Done, Failed, OwnerNotKept };

#ifndef Q_OS_WIN
// The file a save of path replaces: links followed to the file they name (a link's own
// name stays a link), or path itself when nothing is there yet.
std::string FinalPath(const std::string& path)
{
    std::string at = path;
    for (int depth = 0; depth < 40; ++depth) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
        if (n < 0) return at;
        const std::string to(target, size_t(n));
        const size_t slash = at.rfind('/');
        at = to.front() == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
    }
    return at;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// A temporary file beside the final one, written, synced, given the replaced file's
// owner, group and mode, and renamed over it.
Replaced ReplaceAtomically(const std::string& path, const std::string& bytes, std::string* reason)
{
    const std::string final = FinalPath(path);
    struct stat old {};
    const bool existed = ::stat(final.c_str(), &old) == 0;
    const size_t slash = final.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : final.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? final : final.substr(slash + 1);
    // A new file gets the mode the user's umask gives; a replaced one its old mode, below.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = (slash == std::string::npos ? std::string() : folder) + base + "." +
               QByteArray::number(QRandomGenerator::global()->generate(), 36).toStdString();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        Say(reason, SystemReason(errno));
        return Replaced::Failed;
    }
    auto fail = [&](int error, Replaced result = Replaced::Failed) {
        ::close(fd);
        ::unlink(temp.c_str());
        Say(reason, SystemReason(error));
        return result;
    };
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) return fail(errno);
    if (existed) {
        struct stat now {};
        if (::fstat(fd, &now) != 0) return fail(errno);
        // Whoever saves, the file stays its owner's; where that cannot be kept, the caller
        // writes the file in place instead of handing it to someone else.
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            return fail(errno, Replaced::OwnerNotKept);
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        Say(reason, SystemReason(error));
        return Replaced::Failed;
    }
    if (::rename(temp.c_str(), final.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        Say(reason, SystemReason(error));
        return Replaced::Failed;
    }
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);  // the rename itself on the disk
        ::close(dir);
    }
    return Replaced::Done;
}
#else
Replaced ReplaceAtomically(const std::string& path, const std::string& bytes, std::string* reason)
{
    QSaveFile file(QFile::decodeName(path.c_str()));
    auto fail = [&]() {
        Say(reason, file.errorString().toStdString());
        file.cancelWriting();
        return Replaced::Failed;
    };
    if (!file.open(QIODevice::WriteOnly)) return fail();
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size) return fail();
    // QSaveFile buffers: a write that fails only when the buffer is flushed (disk
    // full, file size limit) would otherwise still be committed as a success.
    if (!file.flush() || file.error() != QFileDevice::NoError) return fail();
    if (!file.commit()) {
        Say(reason, file.errorString().toStdString());
        return Replaced::Failed;
    }
    return Replaced::Done;
}
#endif

}  // namespace

void SetBeforeInPlaceCutHook(void (*hook)()) { g_beforeCut = hook; }

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* reason)
{
    return ReplaceAtomically(path, bytes, reason) == Replaced::Done;
}

bool SaveFileContents(const std::string& path, const std::string& bytes, std::string* reason, const std::string& filler)
{
    const QString qpath = QFile::decodeName(path.c_str());
    const QFileInfo info(qpath);
    if (info.exists()) {
        const auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        if (!info.isFile() || !info.isWritable() || !(info.permissions() & anyWrite)) {
            Say(reason, info.isFile() ? std::strerror(EACCES) : std::strerror(EISDIR));
            return false;
        }
    }
    std::string atomicReason;
    const Replaced replaced = ReplaceAtomically(path, bytes, &atomicReason);
    if (replaced == Replaced::Done) return true;
    // No temporary file can be made beside it, or the copy could not be given the file's
    // owner: the file itself may still be written.
    if (info.exists() && (replaced == Replaced::OwnerNotKept ||
                          !QFileInfo(QFileInfo(info.canonicalFilePath()).absolutePath()).isWritable()))
        return WriteInPlace(qpath, bytes, filler, reason);
    Say(reason, atomicReason);
    return false;
}
