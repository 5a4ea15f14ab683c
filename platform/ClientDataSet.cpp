/*
 * An in-memory table of string-valued rows with field definitions, a current-row cursor, an edit
 * buffer and an optional multi-field sort order, loaded from and saved to data-packet files. Field
 * objects read and write through the dataset: in Browse state they see the current row, in Edit or
 * Insert state the edit buffer, which Post swaps into a row before placing that row in the order.
 * Rows live in one vector whose first sorted_ entries are in index order; appended or re-keyed
 * rows wait after that prefix until EnsureSorted sorts and merges them, and most readers call it
 * first. Whole-value searches use hash tables kept per field and case mode, rebuilt when
 * generation_ no longer matches, and listeners hear of state, record and scroll changes through
 * Notify.
 */
#include "platform/ClientDataSet.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include <sys/stat.h>

#include "platform/DataPacket.h"

// A row's values, one string per field def in defs order; seq breaks ties between equal keys and
// is renewed when a new row or a changed key is posted, while id stays fixed from creation so a
// row can be found again after sorting moves it (RowOfId).
struct TClientDataSet::Row {
    std::vector<std::string> v;
    uint64_t seq = 0;  // posting order, keeps equal keys stable
    uint64_t id = 0;   // identity while the row exists
};

// One field's values hashed (folded when without regard to case) into an
// open-addressing table of rows: each distinct value keeps its first row in
// index order, so a search costs a probe or two and one comparison.
struct TClientDataSet::TValueHash {
    // Stays -1 until FindWhole assigns the field this table indexes; each pair of field and case
    // mode gets its own table.
    int field = -1;
    bool caseInsensitive = false;
    // Compared with the dataset's generation_: a mismatch makes FindWhole rebuild all slots from
    // the rows before searching.
    uint64_t generation = 0;
    struct Slot {
        // The low 32 bits of HashText, kept so most probes are rejected without comparing strings.
        uint32_t hash = 0;
        int32_t row = -1;  // -1: empty
    };
    std::vector<Slot> slots;  // size a power of two, at most half full
};

namespace {

// A table made at compile time: look-ups fold every character of every key they compare.
constexpr std::array<unsigned char, 256> kFoldCp1252 = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const auto c = static_cast<unsigned char>(i);
        // Bytes a to z drop by 32 to their upper-case letters; bytes 0xE0 to 0xFE except 0xF7 also
        // drop by 32; 0x9A, 0x9C, 0x9E and 0xFF map to the single bytes given; every other byte,
        // upper-case letters and digits included, maps to itself.
        if (c >= 'a' && c <= 'z')
            t[i] = static_cast<unsigned char>(c - 32);
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            t[i] = static_cast<unsigned char>(c - 32);
        else if (c == 0x9A)
            t[i] = 0x8A;
        else if (c == 0x9C)
            t[i] = 0x8C;
        else if (c == 0x9E)
            t[i] = 0x8E;
        else if (c == 0xFF)
            t[i] = 0x9F;
        else
            t[i] = c;
    }
    return t;
}();

// Folding is one array read, so it costs the same for every byte.
inline unsigned char FoldCp1252(unsigned char c) { return kFoldCp1252[c]; }

// Equal only when lengths match and each byte pair folds to the same value; folding is byte for
// byte, so "abc" and "ABC" are equal while "abc" and "abcd" never are.
inline bool SameFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCp1252(static_cast<unsigned char>(a[i])) != FoldCp1252(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// 64-bit FNV-1a over the bytes, each folded first when fold is set, so strings that SameFolded
// calls equal always hash equal and meet in the same probe chain.
uint64_t HashText(std::string_view s, bool fold)
{
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    if (fold) {
        for (unsigned char c : s) h = (h ^ FoldCp1252(c)) * 1099511628211ull;
    } else {
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    }
    // The shift brings bits from above bit 29 down into the low ones, the only ones that survive
    // the cast to 32 bits and the slot mask in FindWhole.
    return h ^ (h >> 29);  // the low bits pick the slot
}

}  // namespace

// These wrappers let callers compare and hash field text exactly as the dataset's case-insensitive
// lookups do.
bool TClientDataSet::SameText(std::string_view a, std::string_view b) { return SameFolded(a, b); }

uint64_t TClientDataSet::FoldedHash(std::string_view text) { return HashText(text, true); }

// Only the first prefix.size() bytes of text are compared, so an empty prefix matches any text and
// a prefix longer than text never matches.
bool TClientDataSet::StartsWithText(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// ---------------------------------------------------------------- TField

const std::string& TField::FieldName() const { return ds_->defs_[index_].Name; }
// Field metadata is read through the owning dataset's defs_ at index_, so it reflects the
// definitions the dataset holds at the time of the call.
TFieldType TField::DataType() const { return ds_->defs_[index_].DataType; }
int TField::Size() const { return ds_->defs_[index_].Size; }

// Reads through the dataset: the edit buffer during Edit or Insert, otherwise the current row's
// value, or an empty string when there is no current row.
std::string TField::AsString() const
{
    ds_->CheckActive();
    return ds_->CurrentValue(index_);
}

// Writes reach only the edit buffer: ApplyValue throws outside Edit or Insert and for AutoInc
// fields, and cuts String values longer than the field's Size.
void TField::SetAsString(const std::string& value)
{
    ds_->CheckActive();
    ds_->ApplyValue(index_, value);
}

// Text from_chars cannot start on, such as an empty value or letters, gives 0, as does a number
// outside the int64 range; trailing text is ignored, so "12ab" gives 12 and "-5" gives -5.
int64_t TField::AsInteger() const
{
    std::string s = AsString();
    int64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() ? v : 0;
}

// ---------------------------------------------------------------- dataset

TClientDataSet::TClientDataSet(std::string name) : name_(std::move(name)) {}
TClientDataSet::~TClientDataSet() = default;

// Field access and most operations call this first, so a closed dataset throws EDatabaseError
// instead of reading empty state.
void TClientDataSet::CheckActive() const
{
    if (state_ == TDataSetState::Inactive)
        throw EDatabaseError(name_ + ": Cannot perform this operation on a closed dataset");
}

void TClientDataSet::CheckEditing() const
{
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert)
        throw EDatabaseError(name_ + ": Dataset not in edit or insert mode");
}

// Definitions change only while closed; names match without regard to case, so "Name" and "NAME"
// count as duplicates. Resetting meta_ drops any packet metadata kept from a loaded file, so a
// later save does not carry it.
void TClientDataSet::AddFieldDef(const std::string& name, TFieldType type, int size)
{
    if (Active()) throw EDatabaseError(name_ + ": Cannot perform this operation on an open dataset");
    if (name.empty()) throw EDatabaseError(name_ + ": Field name missing");
    if (FieldIndex(name) >= 0) throw EDatabaseError(name_ + ": Duplicate field name '" + name + "'");
    defs_.push_back(TFieldDef{name, type, size});
    meta_.reset();
}

void TClientDataSet::ClearFieldDefs()
{
    if (Active()) throw EDatabaseError(name_ + ": Cannot perform this operation on an open dataset");
    defs_.clear();
    meta_.reset();
}

int TClientDataSet::FieldIndex(const std::string& name) const
{
    // Most names differ in length: that test costs less than the call that folds letters.
    for (size_t i = 0; i < defs_.size(); ++i)
        if (defs_[i].Name.size() == name.size() && SameText(defs_[i].Name, name)) return static_cast<int>(i);
    return -1;
}

// One TField per def, owned by fields_ with indices matching defs_; the references FieldByName and
// Fields hand out point into this list, which Close clears.
void TClientDataSet::BuildFields()
{
    fields_.clear();
    for (size_t i = 0; i < defs_.size(); ++i) fields_.emplace_back(new TField(this, static_cast<int>(i)));
}

TField& TClientDataSet::FieldByName(const std::string& name)
{
    CheckActive();
    int i = FieldIndex(name);
    if (i < 0) throw EDatabaseError(name_ + ": Field '" + name + "' not found");
    return *fields_[i];
}

TField& TClientDataSet::Fields(int index)
{
    CheckActive();
    if (index < 0 || index >= FieldCount()) throw EDatabaseError(name_ + ": List index out of bounds");
    return *fields_[index];
}

// Splits indexNames_ at semicolons, trims spaces around each part and skips empty parts, so "Name
// ; ;Id" resolves to two fields. For "A;B": start 0 gives A, start 2 gives B, start 4 exceeds the
// size and ends the loop; an unknown name throws with out holding only the fields before it.
void TClientDataSet::ResolveIndex(std::vector<int>& out) const
{
    out.clear();
    size_t start = 0;
    while (start <= indexNames_.size()) {
        size_t end = indexNames_.find(';', start);
        if (end == std::string::npos) end = indexNames_.size();
        std::string part = indexNames_.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        while (!part.empty() && part.back() == ' ') part.pop_back();
        if (!part.empty()) {
            int i = FieldIndex(part);
            if (i < 0) throw EDatabaseError(name_ + ": Field '" + part + "' not found");
            out.push_back(i);
        }
        start = end + 1;
    }
}

// The index is resolved before fields are built or rows dropped, so an unknown index field throws
// and the dataset stays closed; callers set the Browse state themselves afterwards.
void TClientDataSet::OpenFromDefs()
{
    Touch();
    std::vector<int> idx;
    ResolveIndex(idx);
    indexFields_ = idx;
    BuildFields();
    DropRows();
    sorted_ = 0;
    cur_ = -1;
    bof_ = eof_ = true;
    pending_ = insertBefore_ = nullptr;
    modified_ = false;
    changed_ = false;
}

// Opens an empty table from the current defs with the AutoInc counter at 0, so the first posted
// row gets key 1; no packet metadata carries over.
void TClientDataSet::CreateDataSet()
{
    if (Active()) Close();
    if (defs_.empty()) throw EDatabaseError(name_ + ": Missing data provider or data packet");
    meta_.reset();
    autoInc_ = 0;
    loadedAutoInc_ = 0;
    OpenFromDefs();
    SetState(TDataSetState::Browse);
    Notify(TDataEvent::DataSetChanged);
}

// Does nothing when already open; otherwise the rows come only from fileName_.
void TClientDataSet::Open()
{
    if (Active()) return;
    if (fileName_.empty()) throw EDatabaseError(name_ + ": Missing data provider or data packet");
    LoadFromFile(fileName_);
}

// A pending edit is posted or cancelled first, by whether a value was set, and unsaved changes are
// written to fileName_ before any row is dropped. Clearing readStamp_ makes the next
// LoadFromFileIfChanged read the file again.
void TClientDataSet::Close()
{
    if (!Active()) return;
    CheckBrowseMode();
    if (changed_ && !fileName_.empty()) SaveToFile(fileName_);
    Touch();
    DropRows();
    sorted_ = 0;
    cur_ = -1;
    bof_ = eof_ = true;
    pending_ = insertBefore_ = nullptr;
    fields_.clear();
    changed_ = false;
    readStamp_ = {};
    SetState(TDataSetState::Inactive);
    Notify(TDataEvent::DataSetChanged);
}

// Cancel drops the open edit and clearing changed_ keeps Close from saving, so the file keeps its
// contents.
void TClientDataSet::CloseDiscarding()
{
    if (!Active()) return;
    Cancel();
    changed_ = false;
    Close();
}

// Close runs first, so unsaved changes of the open table go to its own file before another is
// read. Rows get fresh seq and id values in file order, and each row's values are padded or
// trimmed to the def count.
void TClientDataSet::LoadFromFile(const std::string& path)
{
    Close();
    // A table read from a file makes its rows from the file's: spares would only take memory.
    std::vector<std::unique_ptr<Row>>().swap(spare_);
    const std::string& file = path.empty() ? fileName_ : path;
    if (file.empty()) throw EDatabaseError(name_ + ": Missing file name");
    // Taken before the read: a file replaced meanwhile then differs from it and is read again.
    const TFileStamp stamp = StampOf(file);
    const std::string readPath = file;
    // Read before defs_ is replaced: if the read throws, the dataset stays closed with its old
    // definitions.
    TPacketTable table = ReadDataPacketFile(file);
    defs_ = std::move(table.Defs);
    meta_ = std::move(table.Meta);
    OpenFromDefs();  // may throw for an index field the file lacks: stays closed
    autoInc_ = 0;
    int autoField = -1;
    // When several fields are AutoInc, the last one in defs order is the one whose values set the
    // counter.
    for (size_t i = 0; i < defs_.size(); ++i)
        if (defs_[i].DataType == TFieldType::AutoInc) autoField = static_cast<int>(i);
    rows_.reserve(table.Rows.size());
    for (auto& values : table.Rows) {
        auto row = std::make_unique<Row>();
        row->v = std::move(values);
        row->v.resize(defs_.size());
        row->seq = ++seq_;
        row->id = ++lastRowId_;
        if (autoField >= 0) {
            int64_t n = 0;
            const std::string& s = row->v[autoField];
            // An unparsable value leaves n at 0 and does not raise the counter: with keys 3, 7 and
            // 5 the counter ends at 7 and the next post hands out 8.
            std::from_chars(s.data(), s.data() + s.size(), n);
            autoInc_ = std::max(autoInc_, n);
        }
        rows_.push_back(std::move(row));
    }
    // The file's next value counts too: keys of rows deleted before it was saved are
    // not handed out again.
    if (autoField >= 0 && table.NextAutoInc > 0) autoInc_ = std::max(autoInc_, table.NextAutoInc - 1);
    // Kept so SaveToFile can tell whether any key was handed out since the load.
    loadedAutoInc_ = autoInc_;
    Touch();
    // Without an index the rows keep file order and count as sorted; with one, sorted_ at 0 makes
    // EnsureSorted check all of them and sort only if needed.
    sorted_ = indexFields_.empty() ? rows_.size() : 0;
    changed_ = false;
    // Path and stamp are stored only after the whole read succeeded, which is what
    // LoadFromFileIfChanged compares against.
    readPath_ = readPath;
    readStamp_ = stamp;
    SetState(TDataSetState::Browse);
    EnsureSorted();
    // The cursor starts on the first row with Bof set, and Eof only when the file had no rows.
    cur_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    Notify(TDataEvent::DataSetChanged);
}

// Takes the file's identity (device, inode), size and nanosecond modification and change times; a
// failed stat returns the stamp as default-constructed. Valid only when modified more than 3
// seconds ago: with the clock at 100 s, a file modified at 96 s is valid and one modified at 98 s
// is not, so its next load is not skipped.
TClientDataSet::TFileStamp TClientDataSet::StampOf(const std::string& path)
{
    TFileStamp stamp;
#if defined(__unix__) || defined(__APPLE__)
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return stamp;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = uint64_t(st.st_size);
#if defined(__APPLE__)
    stamp.modifiedNs = int64_t(st.st_mtimespec.tv_sec) * 1'000'000'000 + st.st_mtimespec.tv_nsec;
    stamp.changedNs = int64_t(st.st_ctimespec.tv_sec) * 1'000'000'000 + st.st_ctimespec.tv_nsec;
#else
    stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.changedNs = int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
#endif
    // A file written in the last moments may be written again within the same tick of
    // the file system's clock without a visible change: only a settled file is trusted.
    // Any later write gives it a new modification time; a change of its times alone
    // shows in the change time, compared with the rest.
    const int64_t nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const int64_t settle = int64_t(3) * 1'000'000'000;
    stamp.valid = stamp.modifiedNs < nowNs - settle;
#else
    (void)path;  // no identity to compare: every load reads
#endif
    return stamp;
}

// The read is skipped only when the open table came from this same path, its stamp at load was
// settled, nothing is changed, and the stamp now equals it in every field; otherwise the file is
// read and true returned. CheckBrowseMode may post an open edit, which sets changed_ and so forces
// the reload, with Close saving first.
bool TClientDataSet::LoadFromFileIfChanged(const std::string& path)
{
    const std::string file = path.empty() ? fileName_ : path;
    if (Active() && readStamp_.valid && !file.empty() && file == readPath_) {
        CheckBrowseMode();
        if (!changed_) {
            TFileStamp now = StampOf(file);
            now.valid = true;  // compared as it is: the stamp read before was settled
            if (now == readStamp_) return false;
        }
    }
    LoadFromFile(file);
    return true;
}

// A pending edit is posted or dropped and the rows sorted first, so the file holds posted rows
// only, in index order.
void TClientDataSet::SaveToFile(const std::string& path)
{
    CheckActive();
    CheckBrowseMode();
    const std::string& file = path.empty() ? fileName_ : path;
    if (file.empty()) throw EDatabaseError(name_ + ": Missing file name");
    EnsureSorted();
    TPacketTable table;
    table.Meta = meta_;
    table.Defs = defs_;
    table.Rows.reserve(rows_.size());
    for (auto& r : rows_) table.Rows.push_back(r->v);
    // Only a table with an AutoInc field writes the next key; AutoIncHandedOut is true when posts
    // have raised the counter since the load or create.
    if (std::any_of(defs_.begin(), defs_.end(), [](const TFieldDef& d) { return d.DataType == TFieldType::AutoInc; })) {
        table.NextAutoInc = autoInc_ + 1;
        table.AutoIncHandedOut = autoInc_ != loadedAutoInc_;
    }
    WriteDataPacketFile(file, table);
    // A copy written elsewhere leaves the table's own file still to be written.
    if (fileName_.empty() || PacketFullPath(file) == PacketFullPath(fileName_)) changed_ = false;
}

// ---------------------------------------------------------------- notifications

int TClientDataSet::AddListener(TListener listener)
{
    // Handles count up from nextListener_ and are not reused, so removing an old handle cannot
    // remove a newer listener.
    int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

// A handle not in the list is ignored.
void TClientDataSet::RemoveListener(int handle)
{
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [&](auto& p) { return p.first == handle; }),
                     listeners_.end());
}

void TClientDataSet::Notify(TDataEvent event)
{
    // While controls are disabled only the disable and enable events get through; every other
    // event is dropped and merely recorded in changedWhileDisabled_.
    if (disableCount_ > 0 && event != TDataEvent::ControlsDisabled && event != TDataEvent::ControlsEnabled) {
        changedWhileDisabled_ = true;
        return;
    }
    auto copy = listeners_;  // a listener may add or remove listeners
    for (auto& entry : copy) {
        const int id = entry.first;
        // A listener removed by an earlier one during this round is skipped, and one added during
        // the round is first called on the next event.
        bool still = std::any_of(listeners_.begin(), listeners_.end(), [id](auto& p) { return p.first == id; });
        if (still && entry.second) entry.second(event);
    }
}

// StateChanged fires only on a real change, so setting the same state again stays silent.
void TClientDataSet::SetState(TDataSetState state)
{
    if (state_ == state) return;
    state_ = state;
    Notify(TDataEvent::StateChanged);
}

// Calls nest: only the first DisableControls and the matching last EnableControls notify, and that
// last one always sends DataSetChanged so listeners refresh whatever they missed.
void TClientDataSet::DisableControls()
{
    if (disableCount_++ == 0) {
        changedWhileDisabled_ = false;
        Notify(TDataEvent::ControlsDisabled);
    }
}

void TClientDataSet::EnableControls()
{
    // An enable without a matching disable is ignored instead of making the count negative.
    if (disableCount_ == 0) return;
    if (--disableCount_ == 0) {
        Notify(TDataEvent::ControlsEnabled);
        Notify(TDataEvent::DataSetChanged);
    }
}

// ---------------------------------------------------------------- ordering

bool TClientDataSet::RowLess(const Row* a, const Row* b) const
{
    // Compares the index fields in order as byte strings, so case matters; equal keys give false
    // and leave ties to the caller.
    for (int f : indexFields_) {
        int c = a->v[f].compare(b->v[f]);  // std::string compares as unsigned bytes
        if (c != 0) return c < 0;
    }
    return false;
}

// Rows before sorted_ are already in order: only the tail after it is sorted and then merged in,
// so posting k rows after n sorted ones costs about k log k plus n instead of a full sort. The
// current row is tracked by pointer, so cur_ names the same row afterwards.
void TClientDataSet::EnsureSorted() const
{
    if (sorted_ >= rows_.size()) {
        sorted_ = rows_.size();
        return;
    }
    if (indexFields_.empty()) {
        sorted_ = rows_.size();
        return;
    }
    Touch();
    Row* current = cur_ >= 0 && cur_ < static_cast<int>(rows_.size()) ? rows_[cur_].get() : nullptr;
    // The pending new row keeps its place outside the order.
    std::unique_ptr<Row> pend;
    if (pending_) {
        auto it = std::find_if(rows_.begin(), rows_.end(), [&](auto& r) { return r.get() == pending_; });
        if (it != rows_.end()) {
            // sorted_ counts the ordered rows at the front; taking a row out from inside that
            // prefix shrinks it by one so it still ends where the ordered rows end.
            if (static_cast<size_t>(it - rows_.begin()) < sorted_) --sorted_;
            pend = std::move(*it);
            rows_.erase(it);
        }
    }
    // Ties fall back to seq, making the order total and stable: of two rows with the same key the
    // one posted first comes first.
    auto less = [this](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) {
        if (RowLess(a.get(), b.get())) return true;
        if (RowLess(b.get(), a.get())) return false;
        return a->seq < b->seq;
    };
    auto mid = rows_.begin() + static_cast<long>(std::min(sorted_, rows_.size()));
    // A table file is mostly saved in its index's order: rows already in order
    // are not sorted again.
    if (!std::is_sorted(mid, rows_.end(), less)) std::sort(mid, rows_.end(), less);
    // Merging is needed only when the tail's first row sorts before the prefix's last: prefix keys
    // 1,4 with tail 5,7 already form one order, while tail 2,7 is merged into 1,2,4,7.
    if (mid != rows_.begin() && mid != rows_.end() && less(*mid, *(mid - 1)))
        std::inplace_merge(rows_.begin(), mid, rows_.end(), less);
    sorted_ = rows_.size();
    if (pend) {
        auto pos = rows_.end();
        // Insert recorded the row it went before; without one, as after Append, the pending row
        // goes to the end. The vector with the pending row in it then counts as fully sorted.
        if (insertBefore_) {
            pos = std::find_if(rows_.begin(), rows_.end(), [&](auto& r) { return r.get() == insertBefore_; });
        }
        rows_.insert(pos, std::move(pend));
        sorted_ = rows_.size();
    }
    if (current) {
        auto it = std::find_if(rows_.begin(), rows_.end(), [&](auto& r) { return r.get() == current; });
        cur_ = static_cast<int>(it - rows_.begin());
    }
}

// While closed only the names are stored, to be resolved on open. While open the names are
// resolved before anything changes: an unknown field restores the old names and rethrows, and a
// pending edit is posted or cancelled before all rows are re-sorted.
void TClientDataSet::SetIndexFieldNames(const std::string& names)
{
    if (!Active()) {
        indexNames_ = names;
        return;
    }
    std::string old = indexNames_;
    indexNames_ = names;
    std::vector<int> idx;
    try {
        ResolveIndex(idx);
    } catch (...) {
        indexNames_ = old;
        throw;
    }
    CheckBrowseMode();
    Touch();
    indexFields_ = idx;
    // Re-sort everything: ties keep posting order.
    sorted_ = 0;
    EnsureSorted();
    // The current row keeps its identity but may now sit elsewhere, so the edge flags are
    // recomputed from its new position.
    SettleEdgeFlags();
    Notify(TDataEvent::DataSetChanged);
}

// Moves a row whose key may have changed out of the ordered part.
void TClientDataSet::Reposition(Row* row)
{
    if (indexFields_.empty()) return;
    Touch();
    EnsureSorted();
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](auto& r) { return r.get() == row; });
    if (it == rows_.end()) return;
    // The rest is sorted first, so after the row moves to the end the rows before it form the
    // sorted prefix and the next EnsureSorted merges just this row into place; the cursor follows
    // it.
    std::unique_ptr<Row> keep = std::move(*it);
    rows_.erase(it);
    sorted_ = rows_.size();
    rows_.push_back(std::move(keep));
    cur_ = static_cast<int>(rows_.size()) - 1;
}

// ---------------------------------------------------------------- editing

std::string TClientDataSet::Cut(int field, const std::string& value) const
{
    // Only String fields with a positive Size are cut, by bytes: "abcdef" in a field of Size 4 is
    // stored as "abcd"; other types keep any length.
    const TFieldDef& d = defs_[field];
    if (d.DataType == TFieldType::String && d.Size > 0 && value.size() > static_cast<size_t>(d.Size))
        return value.substr(0, d.Size);
    return value;
}

// The reference points into the edit buffer during Edit or Insert and into the current row
// otherwise, or to a static empty string when there is no current row.
const std::string& TClientDataSet::CurrentValue(int field) const
{
    static const std::string empty;
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) return editBuf_[field];
    EnsureSorted();
    if (cur_ < 0 || cur_ >= static_cast<int>(rows_.size())) return empty;
    return rows_[cur_]->v[field];
}

// Each change sets modified_, which makes CheckBrowseMode post the edit instead of cancelling it.
void TClientDataSet::ApplyValue(int field, const std::string& value)
{
    CheckEditing();
    if (defs_[field].DataType == TFieldType::AutoInc)
        throw EDatabaseError(name_ + ": Field '" + defs_[field].Name + "' cannot be modified");
    editBuf_[field] = Cut(field, value);
    modified_ = true;
    Notify(TDataEvent::RecordChanged);
}

// The new row sits in rows_ at once but stays pending: RecordCount leaves it out, EnsureSorted
// keeps it at the end, and Post or Cancel settles it. Without an index it counts as part of the
// sorted prefix.
void TClientDataSet::Append()
{
    CheckActive();
    CheckBrowseMode();
    Touch();
    auto row = NewRow();
    row->id = ++lastRowId_;
    pending_ = row.get();
    insertBefore_ = nullptr;
    rows_.push_back(std::move(row));
    if (indexFields_.empty()) sorted_ = rows_.size();
    cur_ = static_cast<int>(rows_.size()) - 1;
    ClearEditBuffer();
    modified_ = false;
    bof_ = eof_ = false;
    SetState(TDataSetState::Insert);
    Notify(TDataEvent::DataSetChanged);
}

// Every value is checked before Append, so a rejected call leaves no pending row behind; fields
// past the ones given stay empty, and an AutoInc field may not be among those given because Post
// fills it.
void TClientDataSet::AppendRecord(std::vector<std::string> values)
{
    CheckActive();
    if (values.size() > defs_.size()) throw EDatabaseError(name_ + ": List index out of bounds");
    for (size_t i = 0; i < values.size(); ++i)
        if (defs_[i].DataType == TFieldType::AutoInc)
            throw EDatabaseError(name_ + ": Field '" + defs_[i].Name + "' cannot be modified");
    Append();
    for (size_t i = 0; i < values.size(); ++i) {
        std::string& v = values[i];
        const TFieldDef& d = defs_[i];
        if (d.DataType == TFieldType::String && d.Size > 0 && v.size() > static_cast<size_t>(d.Size))
            v.resize(static_cast<size_t>(d.Size));
        editBuf_[i] = std::move(v);
    }
    modified_ = true;
    Notify(TDataEvent::RecordChanged);
    Post();
}

void TClientDataSet::AppendRecord(std::initializer_list<std::string_view> values)
{
    AppendValues(values.begin(), values.size());
}

// Like the vector form, but each view is copied into the buffer strings left from the previous
// record rather than moved in as a new string.
void TClientDataSet::AppendValues(const std::string_view* values, size_t count)
{
    CheckActive();
    if (count > defs_.size()) throw EDatabaseError(name_ + ": List index out of bounds");
    for (size_t i = 0; i < count; ++i)
        if (defs_[i].DataType == TFieldType::AutoInc)
            throw EDatabaseError(name_ + ": Field '" + defs_[i].Name + "' cannot be modified");
    Append();
    for (size_t i = 0; i < count; ++i) {
        const TFieldDef& d = defs_[i];
        std::string_view v = values[i];
        if (d.DataType == TFieldType::String && d.Size > 0 && v.size() > static_cast<size_t>(d.Size))
            v = v.substr(0, static_cast<size_t>(d.Size));
        editBuf_[i].assign(v);  // into the storage the buffer already holds
    }
    modified_ = true;
    Notify(TDataEvent::RecordChanged);
    Post();
}

// Reuses a row kept from an earlier DropRows when there is one, clearing its strings so their
// storage is reused; seq is reset and setting id is left to the caller.
std::unique_ptr<TClientDataSet::Row> TClientDataSet::NewRow()
{
    std::unique_ptr<Row> row;
    if (spare_.empty()) {
        row = std::make_unique<Row>();
    } else {
        row = std::move(spare_.back());
        spare_.pop_back();
        row->seq = 0;
    }
    row->v.resize(defs_.size());
    for (std::string& s : row->v) s.clear();
    return row;
}

void TClientDataSet::DropRows()
{
    // Enough for any board; a table of thousands of rows keeps no more than this.
    constexpr size_t kMaxSpareRows = 4096;
    for (auto& row : rows_) {
        if (spare_.size() >= kMaxSpareRows) break;
        spare_.push_back(std::move(row));
    }
    // Rows past the spare cap are destroyed here.
    rows_.clear();
}

void TClientDataSet::ClearEditBuffer()
{
    // Emptied, not dropped: the next row's values go into the same storage.
    editBuf_.resize(defs_.size());
    for (std::string& s : editBuf_) s.clear();
}

// Opens a pending row before the current one, or at the end when there is none, and records the
// row it precedes so EnsureSorted and Cancel can put it, and the cursor, back there.
void TClientDataSet::Insert()
{
    CheckActive();
    CheckBrowseMode();
    EnsureSorted();
    Touch();
    auto row = NewRow();
    row->id = ++lastRowId_;
    pending_ = row.get();
    int pos = cur_ < 0 ? static_cast<int>(rows_.size()) : cur_;
    insertBefore_ = pos < static_cast<int>(rows_.size()) ? rows_[pos].get() : nullptr;
    rows_.insert(rows_.begin() + pos, std::move(row));
    sorted_ = rows_.size();
    cur_ = pos;
    ClearEditBuffer();
    modified_ = false;
    bof_ = eof_ = false;
    SetState(TDataSetState::Insert);
    Notify(TDataEvent::DataSetChanged);
}

// On an empty table Edit becomes Insert; while already editing it does nothing, keeping changes
// made so far. Otherwise the buffer starts as a copy of the current row's values.
void TClientDataSet::Edit()
{
    CheckActive();
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) return;
    if (RecordCount() == 0) {
        Insert();
        return;
    }
    EnsureSorted();
    editBuf_ = rows_[cur_]->v;
    modified_ = false;
    SetState(TDataSetState::Edit);
}

// Takes the pending row out of rows_, shrinking sorted_ when the row sat inside the ordered
// prefix.
void TClientDataSet::RemovePending()
{
    Touch();
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](auto& r) { return r.get() == pending_; });
    if (it != rows_.end()) {
        size_t at = static_cast<size_t>(it - rows_.begin());
        if (at < sorted_) --sorted_;
        rows_.erase(it);
    }
    pending_ = nullptr;
}

// For an insert the buffer's strings become the row's and each AutoInc field gets the next counter
// value; for an edit the buffer replaces the row's values and the row is re-sorted only when an
// index field differs.
void TClientDataSet::Post()
{
    CheckActive();
    CheckEditing();
    Touch();
    if (state_ == TDataSetState::Insert) {
        Row* row = pending_;
        // Swapped rather than moved: the edit buffer keeps an allocation for the next record.
        row->v.swap(editBuf_);
        for (size_t i = 0; i < defs_.size(); ++i)
            if (defs_[i].DataType == TFieldType::AutoInc) row->v[i] = std::to_string(++autoInc_);
        row->seq = ++seq_;
        pending_ = nullptr;
        // A row at the end, as from Append, stays in the unsorted tail to be merged later; a row
        // inserted mid-table is moved out by Reposition.
        bool atEnd = !rows_.empty() && rows_.back().get() == row;
        if (!indexFields_.empty()) {
            if (atEnd) {
                // Appended rows wait in the tail: bulk appends stay linear.
                if (sorted_ > rows_.size() - 1) sorted_ = rows_.size() - 1;
                cur_ = static_cast<int>(rows_.size()) - 1;
            } else {
                Reposition(row);
            }
        }
        insertBefore_ = nullptr;
    } else {
        Row* row = rows_[cur_].get();
        bool keyChanged = false;
        for (int f : indexFields_) keyChanged |= row->v[f] != editBuf_[f];
        row->v.swap(editBuf_);
        if (keyChanged) {
            // A new seq places the edited row after older rows with the same key, as if it had
            // just been posted.
            row->seq = ++seq_;
            Reposition(row);
            SettleEdgeFlags();
        }
    }
    modified_ = false;
    changed_ = true;
    // After the swap the buffer holds the row's old values for an edit or the cleared strings for
    // an insert; clearing empties it either way.
    ClearEditBuffer();
    SetState(TDataSetState::Browse);
    Notify(TDataEvent::DataSetChanged);
}

// For an insert the pending row is removed and the cursor returns to the row it was inserted
// before, or to the last row; for an edit only the buffer is dropped; in any other state nothing
// happens.
void TClientDataSet::Cancel()
{
    if (state_ == TDataSetState::Insert) {
        Row* back = insertBefore_;
        RemovePending();
        insertBefore_ = nullptr;
        EnsureSorted();
        if (rows_.empty()) {
            cur_ = -1;
        } else if (back) {
            auto it = std::find_if(rows_.begin(), rows_.end(), [&](auto& r) { return r.get() == back; });
            cur_ = static_cast<int>(it - rows_.begin());
        } else {
            cur_ = static_cast<int>(rows_.size()) - 1;
        }
        eof_ = bof_ = rows_.empty();
    } else if (state_ != TDataSetState::Edit) {
        return;
    }
    editBuf_.clear();
    modified_ = false;
    SetState(TDataSetState::Browse);
    Notify(TDataEvent::DataSetChanged);
}

// Leaves Edit or Insert by posting when a value was set and cancelling otherwise, so an Append
// with no value set leaves no empty row.
void TClientDataSet::CheckBrowseMode()
{
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) {
        if (modified_)
            Post();
        else
            Cancel();
    }
}

// Deleting during an insert only cancels the pending row; an open edit is dropped before the
// current row is deleted. The cursor keeps its index, which now names the next row, or moves to
// the new last row when the last one was deleted.
void TClientDataSet::Delete()
{
    CheckActive();
    if (state_ == TDataSetState::Insert) {
        Cancel();
        return;
    }
    if (state_ == TDataSetState::Edit) Cancel();
    if (RecordCount() == 0) throw EDatabaseError(name_ + ": Cannot perform this operation on an empty dataset");
    EnsureSorted();
    Touch();
    rows_.erase(rows_.begin() + cur_);
    sorted_ = rows_.size();
    if (cur_ >= static_cast<int>(rows_.size())) cur_ = static_cast<int>(rows_.size()) - 1;
    bof_ = eof_ = rows_.empty();
    changed_ = true;
    Notify(TDataEvent::DataSetChanged);
}

// changed_ is set only when there were rows, so emptying an empty table makes Close save nothing.
void TClientDataSet::EmptyDataSet()
{
    CheckActive();
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) Cancel();
    if (!rows_.empty()) changed_ = true;
    Touch();
    DropRows();
    sorted_ = 0;
    cur_ = -1;
    bof_ = eof_ = true;
    Notify(TDataEvent::DataSetChanged);
}

// ---------------------------------------------------------------- navigation

int TClientDataSet::RecordCount() const
{
    // The pending row of an Insert or Append is in rows_ but not counted.
    if (!Active()) return 0;
    return static_cast<int>(rows_.size()) - (pending_ ? 1 : 0);
}

// Unlike RecordCount this includes a pending row, matching the indices ValueAt and CurrentRow use.
int TClientDataSet::ViewRowCount() const { return Active() ? static_cast<int>(rows_.size()) : 0; }

int TClientDataSet::CurrentRow() const
{
    if (!Active()) return -1;
    EnsureSorted();
    return cur_;
}

// One-based, so no current row gives 0.
int TClientDataSet::RecNo() const { return CurrentRow() + 1; }

std::string TClientDataSet::ValueAt(int row, int column) const { return ValueRefAt(row, column); }

// A closed dataset or an out-of-range row or column gives a static empty string instead of
// throwing; the row under edit shows the edit buffer, so views see unposted values.
const std::string& TClientDataSet::ValueRefAt(int row, int column) const
{
    static const std::string none;
    if (!Active() || column < 0 || column >= FieldCount()) return none;
    EnsureSorted();
    if (row < 0 || row >= static_cast<int>(rows_.size())) return none;
    if (row == cur_ && (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert)) return editBuf_[column];
    return rows_[row]->v[column];
}

// 0 stands for no row here, and RowOfId rejects it.
uint64_t TClientDataSet::RowIdAt(int row) const
{
    if (!Active()) return 0;
    EnsureSorted();
    if (row < 0 || row >= static_cast<int>(rows_.size())) return 0;
    return rows_[row]->id;
}

// A linear scan by identity, since sorting changes a row's index but not its id.
int TClientDataSet::RowOfId(uint64_t id) const
{
    if (!Active() || id == 0) return -1;
    EnsureSorted();
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->id == id) return static_cast<int>(i);
    return -1;
}

// Moving to the current row only clears the edge flags and keeps any edit open. Otherwise the edit
// is posted or cancelled first, which may re-sort, so the order is checked again before the
// bounds. Targets past either end clamp and set a flag: with 5 rows MoveTo(7) lands on row 4 with
// eof_ set.
void TClientDataSet::MoveTo(int row)
{
    CheckActive();
    EnsureSorted();
    if (row == cur_ && row >= 0) {
        bof_ = eof_ = false;
        return;
    }
    CheckBrowseMode();
    EnsureSorted();
    int n = static_cast<int>(rows_.size());
    if (n == 0) {
        bof_ = eof_ = true;
        return;
    }
    int old = cur_;
    bof_ = row < 0;
    eof_ = row >= n;
    cur_ = std::clamp(row, 0, n - 1);
    // ScrollChanged fires only when the row index changed, not when a clamp leaves it at the edge.
    if (cur_ != old) Notify(TDataEvent::ScrollChanged);
}

void TClientDataSet::SetRecNo(int recNo) { MoveTo(recNo - 1); }

void TClientDataSet::First()
{
    CheckActive();
    CheckBrowseMode();  // also when the current row is already the first
    MoveTo(0);
    // Set after MoveTo, which set the flags from the index alone.
    bof_ = true;
    eof_ = RecordCount() == 0;
}

void TClientDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    // ViewRowCount would include a pending row, but CheckBrowseMode above has already settled it.
    MoveTo(ViewRowCount() - 1);
    eof_ = true;
    bof_ = RecordCount() == 0;
}

// eof_ holds only while the cursor is still on the last row or there is no row, so a row added
// after reaching the end makes Eof false again.
bool TClientDataSet::Eof() const
{
    if (!eof_) return false;
    EnsureSorted();
    return cur_ < 0 || cur_ >= static_cast<int>(rows_.size()) - 1;
}

// Likewise bof_ holds only while the cursor is on the first row or there is no row.
bool TClientDataSet::Bof() const
{
    if (!bof_) return false;
    EnsureSorted();
    return cur_ <= 0;
}

// Stores the position-checked values, so a flag left from before a row moved is dropped.
void TClientDataSet::SettleEdgeFlags()
{
    const bool eof = Eof();
    const bool bof = Bof();
    eof_ = eof;
    bof_ = bof;
}

void TClientDataSet::Next() { MoveBy(1); }
void TClientDataSet::Prior() { MoveBy(-1); }

// The edit is settled even for a distance of 0, so MoveBy(0) acts as a post or cancel.
void TClientDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    if (distance == 0) return;
    // Prior on the first row becomes MoveTo(-1), which stays on row 0 and sets bof_.
    MoveTo(CurrentRow() + distance);
}

// Finds the first row, in current order, whose value in field equals value, through a
// linear-probing table of at least 16 slots and at least twice the row count. Rows are entered in
// index order and a repeated value keeps its first slot, so the lowest row wins; tables are kept
// per field and case mode and rebuilt only when generation_ has moved on.
int TClientDataSet::FindWhole(int field, std::string_view value, bool caseInsensitive) const
{
    TValueHash* hash = nullptr;
    for (auto& h : hashes_)
        if (h->field == field && h->caseInsensitive == caseInsensitive) hash = h.get();
    if (!hash) {
        hashes_.push_back(std::make_unique<TValueHash>());
        hash = hashes_.back().get();
        hash->field = field;
        hash->caseInsensitive = caseInsensitive;
        hash->generation = generation_ - 1;  // not built yet
    }
    auto same = [&](int row, std::string_view v) {
        const std::string& s = rows_[static_cast<size_t>(row)]->v[field];
        return caseInsensitive ? SameFolded(s, v) : s == v;
    };
    if (hash->generation != generation_) {
        size_t size = 16;
        while (size < 2 * rows_.size()) size *= 2;
        hash->slots.assign(size, {});
        const size_t mask = size - 1;
        for (size_t i = 0; i < rows_.size(); ++i) {
            const std::string& v = rows_[i]->v[field];
            const auto h = static_cast<uint32_t>(HashText(v, caseInsensitive));
            size_t at = h & mask;
            // A value met before keeps its first row.
            while (hash->slots[at].row >= 0 && !(hash->slots[at].hash == h && same(hash->slots[at].row, v)))
                at = (at + 1) & mask;
            if (hash->slots[at].row < 0) hash->slots[at] = {h, static_cast<int32_t>(i)};
        }
        hash->generation = generation_;
    }
    const auto h = static_cast<uint32_t>(HashText(value, caseInsensitive));
    const size_t mask = hash->slots.size() - 1;
    // The search stops at the first empty slot, which always exists because the table is never
    // more than half full; -1 means no row holds the value.
    for (size_t at = h & mask; hash->slots[at].row >= 0; at = (at + 1) & mask)
        if (hash->slots[at].hash == h && same(hash->slots[at].row, value)) return hash->slots[at].row;
    return -1;
}

// Builds the hash ahead of time with a search for an empty string, so the first real Locate or
// FindRow finds it ready; partial-key searches scan the rows and need no table.
void TClientDataSet::PrepareLookup(const std::string& fieldName, TLocateOptions options)
{
    CheckActive();
    const int f = FieldIndex(fieldName);
    if (f < 0) throw EDatabaseError(name_ + ": Field '" + fieldName + "' not found");
    if (options & loPartialKey) return;
    CheckBrowseMode();
    EnsureSorted();
    FindWhole(f, std::string(), options & loCaseInsensitive);
}

// Leaves the cursor and any edit alone: outside Browse, for a bad field or a partial key it gives
// -1 instead of throwing or posting.
int TClientDataSet::FindRow(int field, std::string_view value, TLocateOptions options) const
{
    if (state_ != TDataSetState::Browse || field < 0 || field >= FieldCount() || (options & loPartialKey)) return -1;
    EnsureSorted();
    return FindWhole(field, value, options & loCaseInsensitive);
}

// Whole values go through the hash; partial keys scan rows in order for the first prefix match,
// without regard to case through StartsWithText. A found row becomes current with both edge flags
// cleared; a miss leaves the cursor where it was.
bool TClientDataSet::Locate(const std::string& fieldName, const std::string& value, TLocateOptions options)
{
    CheckActive();
    int f = FieldIndex(fieldName);
    if (f < 0) throw EDatabaseError(name_ + ": Field '" + fieldName + "' not found");
    CheckBrowseMode();
    EnsureSorted();
    bool ci = options & loCaseInsensitive;
    bool partial = options & loPartialKey;
    int found = -1;
    if (!partial) {
        found = FindWhole(f, value, ci);
    } else {
        for (size_t i = 0; i < rows_.size(); ++i) {
            const std::string& s = rows_[i]->v[f];
            if (ci ? StartsWithText(s, value) : s.compare(0, value.size(), value) == 0 && s.size() >= value.size()) {
                found = static_cast<int>(i);
                break;
            }
        }
    }
    if (found < 0) return false;
    MoveTo(found);
    bof_ = eof_ = false;
    return true;
}

// Searches the first index field only, by a byte-wise lower bound over the sorted rows: keys
// "apple" and "cherry" with key "banana" land on "cherry". A key past every row leaves the cursor
// on the last row with eof_ set and returns false.
bool TClientDataSet::FindNearest(const std::string& key)
{
    CheckActive();
    if (indexFields_.empty()) throw EDatabaseError(name_ + ": No index currently active");
    CheckBrowseMode();
    EnsureSorted();
    int f = indexFields_[0];
    auto it = std::lower_bound(rows_.begin(), rows_.end(), key,
                               [f](const std::unique_ptr<Row>& r, const std::string& k) { return r->v[f] < k; });
    if (it == rows_.end()) {
        if (!rows_.empty()) MoveTo(static_cast<int>(rows_.size()) - 1);
        eof_ = true;
        return false;
    }
    MoveTo(static_cast<int>(it - rows_.begin()));
    bof_ = eof_ = false;
    return true;
}
