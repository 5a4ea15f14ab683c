#include "windows/PictureFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#ifdef Q_OS_UNIX
#include <unistd.h>

#include "platform/RegularFile.h"
#endif

namespace {

// The file's bytes, or nothing when it is not a regular file of at most the
// allowed size.
bool ReadRegularFile(const QString& path, QByteArray& out)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    const int fd = OpenRegularFile(QFile::encodeName(path).toStdString(), st);
    if (fd < 0) return false;
    if (st.st_size > kMaxPictureFileBytes) {
        ::close(fd);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
#else
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxPictureFileBytes) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
#endif
    // A file that grew since the size was taken is still read no further.
    out = file.read(kMaxPictureFileBytes + 1);
    return out.size() <= kMaxPictureFileBytes;
}

}  // namespace

QImage ReadPictureFile(const QString& path)
{
    if (path.isEmpty()) return {};
    QByteArray bytes;
    if (!ReadRegularFile(path, bytes) || bytes.isEmpty()) return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() * 4 > kMaxPictureDecodedBytes) return {};
    QImage image = reader.read();
    if (image.sizeInBytes() > kMaxPictureDecodedBytes) return {};  // a format that tells no size beforehand
    return image;
}
