/*
 * Maps a LOGO value to a bitmap path inside the flag folder and caches decoded pictures by path.
 * Each entry keeps the file's modification time and size, which tell when the file was replaced.
 * It also keeps a use stamp from a counter that grows on every hit or insert, and eviction removes
 * the entry with the smallest stamp.
 */
#include "windows/LogoCache.h"

#include "platform/FileCase.h"
#include "windows/PictureFile.h"

#include <QFileInfo>

namespace {

bool LeadsOutOfFolder(const std::string& name)
{
    return name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos ||
           name.find('\0') != std::string::npos;
}

}  // namespace

QString LogoFilePath(const std::string& flagPath, const std::string& logo)
{
    if (logo.empty() || LeadsOutOfFolder(logo)) return {};
    const std::string name = logo + ".BMP";
    std::string found = FindFileNoCase(flagPath, name);
    // When no case-insensitive match turns up, the exact name is joined to the folder, so a path
    // comes back even for a missing file; Image then returns a null image for it.
    if (found.empty()) found = JoinPath(NativePath(flagPath), name);
    return QString::fromLocal8Bit(found.data(), static_cast<qsizetype>(found.size()));
}

void TLogoCache::Drop(const QString& path)
{
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    bytes_ -= it->image.sizeInBytes();
    entries_.erase(it);
}

void TLogoCache::MakeRoom(qint64 bytes)
{
    // Evicts until the new picture fits the byte budget and the count is below kMaxEntries; a
    // linear scan finds the smallest use stamp.
    while (!entries_.isEmpty() && (bytes_ + bytes > maxBytes_ || entries_.size() >= kMaxEntries)) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->used < oldest->used) oldest = it;
        bytes_ -= oldest->image.sizeInBytes();
        entries_.erase(oldest);
    }
}

QImage TLogoCache::Image(const QString& path)
{
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (!info.isFile()) {
        Drop(path);
        return {};
    }
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    auto it = entries_.find(path);
    if (it != entries_.end() && it->modified == modified && it->size == size) {
        it->used = ++clock_;
        return it->image;
    }
    Drop(path);

    const QImage image = ReadPictureFile(path);
    const qint64 bytes = image.sizeInBytes();
    if (bytes > maxBytes_) return image;  // handed out, never kept
    MakeRoom(bytes);
    entries_.insert(path, Entry{modified, size, image, ++clock_});
    bytes_ += bytes;
    return image;
}
