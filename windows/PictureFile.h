#pragma once
// The one way the windows read a picture from the user's folders (logos, the
// airport picture, the logo dialog's preview). Only a regular file of a sane
// size is read: a named pipe or a device named like a picture would block the
// open or the read for good, and a huge file would take the memory.

#include <QImage>
#include <QString>

// Larger files are not read at all.
inline constexpr qint64 kMaxPictureFileBytes = 16LL * 1024 * 1024;
// Pictures whose decoded form would be larger are not decoded (a small,
// well-compressed file can still describe an enormous picture).
inline constexpr qint64 kMaxPictureDecodedBytes = 64LL * 1024 * 1024;

// The picture in the file, told by its content; a null image when the path is
// empty, the file is missing, is not a regular file, is too large, or holds no
// readable picture. Never waits on the file.
QImage ReadPictureFile(const QString& path);
