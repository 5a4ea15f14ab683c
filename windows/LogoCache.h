#pragma once
// Airline logos and airport pictures from the flag folder, kept decoded between
// repaints. An entry is read again as soon as its file's modification time or
// size changes, so a logo replaced on disk shows at the next repaint. The
// decoded pictures kept are bounded in bytes: the ones used least recently go
// first, and a picture larger than the whole budget is handed out but not kept.

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>

#include <string>

// The logo bitmap for a LOGO value: <flagPath>/<logo>.BMP, the file name matched
// without regard to case. Empty when the name would lead out of the flag folder
// (a path separator, a drive colon or "..") or is empty.
QString LogoFilePath(const std::string& flagPath, const std::string& logo);

class TLogoCache {
public:
    // Enough for the logos of a busy airport at any sane size.
    static constexpr qint64 kDefaultMaxBytes = 64LL * 1024 * 1024;

    explicit TLogoCache(qint64 maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}

    // The picture in the file (read through ReadPictureFile); a null image when
    // the file is missing, not a regular file, too large or not a readable
    // picture. An empty path gives a null image.
    QImage Image(const QString& path);

    void Clear()
    {
        entries_.clear();
        bytes_ = 0;
    }
    int Count() const { return static_cast<int>(entries_.size()); }
    // Decoded bytes held now; never above the budget.
    qint64 Bytes() const { return bytes_; }

private:
    struct Entry {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
        quint64 used = 0;
    };
    void Drop(const QString& path);
    void MakeRoom(qint64 bytes);

    static constexpr int kMaxEntries = 512;
    qint64 maxBytes_;
    qint64 bytes_ = 0;
    quint64 clock_ = 0;
    QHash<QString, Entry> entries_;
};
