#pragma once
// Airline logos and airport pictures from the flag folder, kept decoded between
// repaints. An entry is read again as soon as its file's modification time or
// size changes, so a logo replaced on disk shows at the next repaint.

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
    // The picture in the file; a null image when the file is missing or not a
    // readable picture. An empty path gives a null image.
    QImage Image(const QString& path);

    void Clear() { entries_.clear(); }
    int Count() const { return static_cast<int>(entries_.size()); }

private:
    struct Entry {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    // Enough for every airline of a busy airport; beyond that it starts afresh.
    static constexpr int kMaxEntries = 512;
    QHash<QString, Entry> entries_;
};
