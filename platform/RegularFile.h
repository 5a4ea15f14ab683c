#pragma once
// Opening a file that must be a regular file (traffic files, pictures): a pipe or device
// under such a name would block the thread that opens or reads it.

#ifndef _WIN32
#include <sys/stat.h>

#include <string>

// A read-only descriptor of path when it names a regular file, checked on the opened
// file (a swap for a pipe between a look and the open cannot slip through); st holds
// its status. -1 otherwise, with nothing left open.
int OpenRegularFile(const std::string& path, struct stat& st);
#endif
