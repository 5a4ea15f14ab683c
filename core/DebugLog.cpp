/*
 * Owns one descriptor for the log. Create opens the file, takes an exclusive non-blocking flock
 * and only then truncates it. Write loops until every byte is out. Close unlocks and closes the
 * file, and the destructor calls Close.
 */
#include "core/DebugLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

DebugLog::~DebugLog() { Close(); }

bool DebugLog::Create(const std::string& path)
{
    // Closing first releases any earlier file and lock, so a second Create moves the log to the
    // new path.
    Close();
    // Lock before truncating, so a log held by another program is never emptied.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void DebugLog::Close()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

void DebugLog::Write(const std::string& text)
{
    if (fd_ < 0) return;
    const char* p = text.data();
    size_t left = text.size();
    // write may take fewer bytes than asked, so the rest is sent from where it stopped; an error
    // or a zero-byte write ends the call silently.
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}
