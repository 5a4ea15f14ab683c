#include "platform/RegularFile.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

int OpenRegularFile(const std::string& path, struct stat& st)
{
    // Non-blocking: opening a pipe with no writer would otherwise wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif
