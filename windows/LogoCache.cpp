#include "windows/LogoCache.h"

#include "platform/FileCase.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

bool LeadsOutOfFolder(const std::string& name) {
    return name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos ||
           name.find('\0') != std::string::npos;
}

}  // namespace

QString LogoFilePath(const std::string& flagPath, const std::string& logo) {
    if (logo.empty() || LeadsOutOfFolder(logo)) return {};
    const std::string name = logo + ".BMP";
    std::string found = FindFileNoCase(flagPath, name);
    if (found.empty()) found = JoinPath(NativePath(flagPath), name);
    return QString::fromLocal8Bit(found.data(), static_cast<qsizetype>(found.size()));
}

QImage TLogoCache::Image(const QString& path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (!info.isFile()) {
        entries_.remove(path);
        return {};
    }
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    auto it = entries_.find(path);
    if (it != entries_.end() && it->modified == modified && it->size == size) return it->image;

    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    Entry entry{modified, size, reader.read()};
    if (entries_.size() >= kMaxEntries && it == entries_.end()) entries_.clear();
    entries_.insert(path, entry);
    return entry.image;
}
