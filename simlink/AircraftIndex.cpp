/*
 * Builds and searches a title index: AddFile and Add append each title to one shared character
 * buffer and record a row of offset, length and file; Finish sorts the rows by title and fills an
 * open-addressing hash table of whole titles. FindWhole probes that table, and FindPrefix tries it
 * before a binary search over the sorted rows, so both rely on Finish having run after the last
 * Add.
 */
#include "simlink/AircraftIndex.h"

#include <algorithm>

namespace {

uint32_t HashTitle(std::string_view title)
{
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : title) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Folds the 64-bit state into 32 bits by xoring its high half into its low half.
    return uint32_t(h ^ (h >> 32));
}

}  // namespace

void TAircraftIndex::Clear()
{
    text_ = {};
    rows_ = {};
    files_ = {};
    slots_ = {};
}

uint32_t TAircraftIndex::AddFile(const std::string& fileName)
{
    files_.push_back(fileName.size() > kTitleWidth ? fileName.substr(0, kTitleWidth) : fileName);
    return uint32_t(files_.size() - 1);
}

void TAircraftIndex::Add(std::string_view title, uint32_t file)
{
    if (title.size() > kTitleWidth) title = title.substr(0, kTitleWidth);
    // With the table emptied, FindWhole answers -1 until Finish rebuilds it.
    slots_.clear();  // the rows are out of order until Finish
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

    // A power of two, at least 16 and at least twice the row count, so the table is at most half
    // full and every probe loop meets an empty slot; for 100 rows the size runs 16, 32, 64, 128,
    // 256.
    size_t size = 16;
    while (size < 2 * rows_.size()) size *= 2;
    std::vector<Slot>(size, Slot{0, kNoRow}).swap(slots_);
    const size_t mask = size - 1;
    // In title order, so that of equal titles the first row is the one kept.
    for (size_t i = 0; i < rows_.size(); ++i) {
        const std::string_view title = Title(i);
        const uint32_t h = HashTitle(title);
        size_t at = h & mask;
        // Linear probing stops at an empty slot or at one already holding an equal title; only an
        // empty slot is filled, so a later duplicate leaves the earlier row in place.
        while (slots_[at].Row != kNoRow && !(slots_[at].Hash == h && Title(slots_[at].Row) == title))
            at = (at + 1) & mask;
        if (slots_[at].Row == kNoRow) slots_[at] = {h, uint32_t(i)};
    }
}

ptrdiff_t TAircraftIndex::FindWhole(std::string_view title) const
{
    if (slots_.empty()) return -1;
    const uint32_t h = HashTitle(title);
    const size_t mask = slots_.size() - 1;
    for (size_t at = h & mask; slots_[at].Row != kNoRow; at = (at + 1) & mask)
        if (slots_[at].Hash == h && Title(slots_[at].Row) == title) return slots_[at].Row;
    return -1;
}

ptrdiff_t TAircraftIndex::FindPrefix(std::string_view prefix) const
{
    // A title equal to prefix comes before every other title that begins with it.
    if (const ptrdiff_t whole = FindWhole(prefix); whole >= 0) return whole;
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
    size_t n = text_.capacity() + rows_.capacity() * sizeof(Row) + files_.capacity() * sizeof(std::string) +
               slots_.capacity() * sizeof(Slot);
    // A string with capacity above 15 is counted as a heap block of capacity plus one byte; a
    // smaller one adds nothing beyond the string object already counted.
    for (const std::string& f : files_) n += f.capacity() > 15 ? f.capacity() + 1 : 0;
    return n;
}
