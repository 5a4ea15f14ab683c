#include "simlink/AircraftIndex.h"

#include <algorithm>

void TAircraftIndex::Clear()
{
    text_ = {};
    rows_ = {};
    files_ = {};
}

uint32_t TAircraftIndex::AddFile(const std::string& fileName)
{
    files_.push_back(fileName.size() > kTitleWidth ? fileName.substr(0, kTitleWidth) : fileName);
    return uint32_t(files_.size() - 1);
}

void TAircraftIndex::Add(std::string_view title, uint32_t file)
{
    if (title.size() > kTitleWidth) title = title.substr(0, kTitleWidth);
    rows_.push_back({uint32_t(text_.size()), uint32_t(title.size()), file});
    text_.insert(text_.end(), title.begin(), title.end());
}

void TAircraftIndex::Finish()
{
    std::stable_sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) {
        return std::string_view(text_.data() + a.Offset, a.Length) <
               std::string_view(text_.data() + b.Offset, b.Length);
    });
    text_.shrink_to_fit();
    rows_.shrink_to_fit();
    files_.shrink_to_fit();
}

ptrdiff_t TAircraftIndex::FindPrefix(std::string_view prefix) const
{
    // Every title that begins with prefix follows the first title not less
    // than it, byte by byte.
    auto it = std::lower_bound(rows_.begin(), rows_.end(), prefix, [this](const Row& r, std::string_view key) {
        return std::string_view(text_.data() + r.Offset, r.Length) < key;
    });
    if (it == rows_.end()) return -1;
    const std::string_view title(text_.data() + it->Offset, it->Length);
    return title.substr(0, prefix.size()) == prefix ? it - rows_.begin() : -1;
}

size_t TAircraftIndex::MemoryBytes() const
{
    size_t n = text_.capacity() + rows_.capacity() * sizeof(Row) + files_.capacity() * sizeof(std::string);
    for (const std::string& f : files_) n += f.capacity() > 15 ? f.capacity() + 1 : 0;
    return n;
}
