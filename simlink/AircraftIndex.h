#pragma once
// The aircraft index that start-up builds from the traffic files: every
// aircraft record's title with the name of the file that holds it, sorted by
// title once the files are read. Compact: the titles share one block of text
// and each file name is kept once, so 100,000 titles take a few megabytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TAircraftIndex {
public:
    // Titles are cut to this many bytes, as the "Aircraft" field cuts them.
    static constexpr size_t kTitleWidth = 256;

    void Clear();
    // Building: the files in order, each with its titles in file order; then
    // Finish sorts once. Rows with equal titles keep the order they came in.
    uint32_t AddFile(const std::string& fileName);
    void Add(std::string_view title, uint32_t file);
    void Finish();

    size_t Count() const { return rows_.size(); }
    // Row i in title order (byte by byte).
    std::string_view Title(size_t i) const { return {text_.data() + rows_[i].Offset, rows_[i].Length}; }
    const std::string& FileName(size_t i) const { return files_[rows_[i].File]; }

    // The first row, in title order, whose title begins with prefix (case
    // respected; a row equal to it matches). -1 when none.
    ptrdiff_t FindPrefix(std::string_view prefix) const;
    // The first row, in title order, whose title is title; -1 when none (or not
    // finished since the last Add).
    ptrdiff_t FindWhole(std::string_view title) const;

    // Heap bytes held.
    size_t MemoryBytes() const;

private:
    struct Row {
        uint32_t Offset;
        uint32_t Length;
        uint32_t File;
    };
    std::vector<char> text_;
    std::vector<Row> rows_;
    std::vector<std::string> files_;
    // Whole titles hashed to their first row: a scan asks for titles the index
    // holds, and a probe or two cost fewer cache misses than a binary search
    // over 100,000 titles. Empty until Finish.
    struct Slot {
        uint32_t Hash;
        uint32_t Row;  // kNoRow: empty
    };
    static constexpr uint32_t kNoRow = ~0u;
    std::vector<Slot> slots_;
};
