#pragma once
// In-memory client dataset: the table engine behind the board datasets, the
// aircraft index and the two reference tables.
//
// Model
// - Fields are defined before CreateDataSet (memory tables) or come from the
//   file (LoadFromFile). Values are 8-bit texts (std::string). A string field
//   of width N keeps at most N bytes: a longer text is cut. An AutoInc field is
//   numbered by the dataset when an inserted row is posted (1, 2, ...).
//   A field with no value reads as "" (the file format stores "" as null).
// - One index: IndexFieldNames names the field(s) ("A" or "A;B") whose text
//   orders the rows ascending, byte by byte (so "24:10" follows "23:59" and
//   upper case sorts before lower case). Rows with equal keys keep the order in
//   which they were posted. An empty IndexFieldNames keeps insertion order.
// - Positions: rows are seen in index order. "View rows" are the posted rows
//   plus, in Insert state, the pending new row at its insertion place (at the
//   end after Append, before the former current row after Insert). The grid
//   adapters work on view rows (ViewRowCount/ValueAt/CurrentRow/MoveTo);
//   RecordCount counts posted rows only.
// - States: Inactive, Browse, Edit, Insert. Moving to another row, Locate,
//   SaveToFile and Close end a pending edit or insert first: posted when a
//   field of it was changed, cancelled otherwise (CheckBrowseMode).
// - ChangedSinceLoad: set by every Post, Delete and EmptyDataSet of rows;
//   cleared by CreateDataSet, LoadFromFile and a SaveToFile to FileName (or of
//   a table without one).
// - Close of a changed table that has a FileName writes it to that file first;
//   when that write fails, Close throws and the table stays open with its data.
//   LoadFromFile closes first (so a changed table writes itself before it is
//   read again). The destructor writes nothing: owners Close() on shut-down.
// - Errors are thrown: EFOpenError ("Cannot open file <full path>"),
//   EDataPacketError (a damaged table file, naming the file), EDatabaseError
//   (misuse: closed dataset, unknown field, not in edit mode, ...). A failed
//   load leaves the dataset closed.
// - Notifications: listeners get TDataEvent values. Between DisableControls
//   and the matching EnableControls only ControlsDisabled/ControlsEnabled are
//   sent; the final EnableControls sends ControlsEnabled then DataSetChanged.
//
// Single-threaded: used from the user-interface thread only.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct TPacketMeta;  // file metadata kept for the round trip (DataPacket.h)

class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that is missing or cannot be opened: "Cannot open file <path>".
class EFOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A table file whose content cannot be read as a datapacket.
class EDataPacketError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

enum class TDataSetState { Inactive, Browse, Edit, Insert };

enum class TFieldType {
    String,   // 8-bit text, Size = width in bytes
    AutoInc,  // numbered by the dataset on post; read-only
    Integer,  // whole number held as decimal text (files only)
    Other     // any other type: its value as the XML form writes it ("TRUE", "1500",
              // "19881228"), raw bytes for the few types without such a text here
};

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::String;
    int Size = 0;  // String: width in bytes
};

enum class TDataEvent {
    DataSetChanged,    // opened, closed, loaded, rows added/removed/reordered: views reset
    RecordChanged,     // a field of the current row changed (edit buffer)
    ScrollChanged,     // another row became current
    StateChanged,      // State() changed
    ControlsDisabled,  // first DisableControls
    ControlsEnabled    // last matching EnableControls
};

enum TLocateOption : unsigned {
    loCaseInsensitive = 1,
    loPartialKey = 2  // the value is a prefix of the field's text
};
using TLocateOptions = unsigned;

class TClientDataSet;

// A field of an active dataset; reads and writes the current row.
class TField {
public:
    const std::string& FieldName() const;
    TFieldType DataType() const;
    int Size() const;
    int Index() const { return index_; }

    // Text of the current row; "" when the dataset has no current row.
    std::string AsString() const;
    // Sets the current row's value (cut to the field's width). Needs Edit or
    // Insert state; AutoInc fields are read-only.
    void SetAsString(const std::string& value);
    TField& operator=(const std::string& value)
    {
        SetAsString(value);
        return *this;
    }
    // Whole number of the value; 0 when empty or not a number.
    int64_t AsInteger() const;

private:
    friend class TClientDataSet;
    TField(TClientDataSet* ds, int index) : ds_(ds), index_(index) {}
    TClientDataSet* ds_;
    int index_;
};

class TClientDataSet {
public:
    explicit TClientDataSet(std::string name = {});
    ~TClientDataSet();
    TClientDataSet(const TClientDataSet&) = delete;
    TClientDataSet& operator=(const TClientDataSet&) = delete;

    // Name used in error texts (e.g. "cdsIcao").
    const std::string& Name() const { return name_; }

    // --- field definitions (used by CreateDataSet; replaced by a load) ---
    void AddFieldDef(const std::string& name, TFieldType type, int size = 0);
    void ClearFieldDefs();
    const std::vector<TFieldDef>& FieldDefs() const { return defs_; }

    // --- opening and closing ---
    // Closes if active, then opens empty from FieldDefs (none: EDatabaseError).
    void CreateDataSet();
    // Opens from FileName (LoadFromFile); without a FileName: EDatabaseError.
    void Open();
    // Ends a pending edit (CheckBrowseMode); a changed table with a FileName
    // writes itself first; then the rows are dropped and the state is Inactive.
    void Close();
    // Closes without writing anything: a pending edit and the changes since the last
    // load or save are dropped (the user chose to leave them unsaved).
    void CloseDiscarding();
    bool Active() const { return state_ != TDataSetState::Inactive; }
    void SetActive(bool active) { active ? (Active() ? void() : Open()) : Close(); }

    // --- files ---
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& path) { fileName_ = path; }
    // Closes first (which may write the changed table), then reads the file
    // (binary or XML, told by content); path "" means FileName. Does not change
    // FileName. On failure the dataset stays closed and the file untouched.
    void LoadFromFile(const std::string& path = {});
    // Writes the current rows (WriteDataPacketFile): XML for a ".xml" name (any case),
    // binary otherwise; path "" means FileName. Ends a pending edit first.
    void SaveToFile(const std::string& path = {});
    bool ChangedSinceLoad() const { return changed_; }
    // LoadFromFile, unless nothing can differ: the table is open, was read from that very
    // file, is unchanged since (a pending edit is ended first, as a load would), and the
    // file is still the one read then (same device, inode, size, modification and change
    // times, which had settled for a few seconds before it was read). Then the rows are
    // kept as they are. True when the file was read.
    bool LoadFromFileIfChanged(const std::string& path = {});

    // --- fields of the open dataset ---
    int FieldCount() const { return static_cast<int>(defs_.size()); }
    // Names matched without regard to case; unknown name: EDatabaseError
    // "Field '<name>' not found". Closed dataset: EDatabaseError.
    TField& FieldByName(const std::string& name);
    TField& Fields(int index);
    int FieldIndex(const std::string& name) const;  // -1 when absent

    // --- state and editing ---
    TDataSetState State() const { return state_; }
    bool Modified() const { return modified_; }  // a field of the pending row was set
    void Append();                               // new pending row at the end, Insert state
    void Insert();                               // new pending row before the current one, Insert state
    void Edit();                                 // Edit state on the current row (empty dataset: Insert)
    // Appends a row whose fields, in field order, take values (cut to their
    // widths; fewer values leave the rest empty) and posts it: Append, the
    // fields set, Post, without a look-up of each field by its name. An
    // AutoInc field among the values given: EDatabaseError.
    void AppendRecord(std::vector<std::string> values);
    // The same from texts the caller keeps: copied into the row as they are cut.
    void AppendRecord(std::initializer_list<std::string_view> values);
    void Post();             // Browse/Inactive: EDatabaseError "Dataset not in edit or insert mode"
    void Cancel();           // drops the pending edit or new row; nothing pending: no-op
    void Delete();           // deletes the current row (in Insert state: Cancel); the next row becomes current
    void CheckBrowseMode();  // Post when Modified, else Cancel
    void EmptyDataSet();     // removes every row; the table stays open

    // --- index ---
    const std::string& IndexFieldNames() const { return indexNames_; }
    // Re-sorts at once when active (the current row stays current); an unknown
    // field name: EDatabaseError.
    void SetIndexFieldNames(const std::string& names);

    // --- navigation (index order; RecNo is 1-based, 0 when empty) ---
    int RecordCount() const;
    int RecNo() const;
    void SetRecNo(int recNo);
    void First();
    void Last();
    void Next();   // past the last row: Eof() true, the last row stays current
    void Prior();  // before the first row: Bof() true
    void MoveBy(int distance);
    // A flag holds only while the current row is still at that end: a re-sort,
    // or a posted row that took its sorted place, may leave rows after (or
    // before) it, and then a move that way is possible again.
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const { return RecordCount() == 0; }

    // First row, in index order, whose field equals value (loCaseInsensitive:
    // without regard to case; loPartialKey: begins with value). Found: it
    // becomes current, true. Not found: false, the current row stays.
    bool Locate(const std::string& fieldName, const std::string& value, TLocateOptions options = loCaseInsensitive);
    // Whole-value searches (no loPartialKey) go through a hash of the field's
    // values, built on first use and dropped by any change of the rows, so a
    // table searched once per row of another costs no walk of its rows.
    // PrepareLookup builds it now (ends a pending edit as Locate does), so
    // the first search of a table just loaded costs no more than the next.
    void PrepareLookup(const std::string& fieldName, TLocateOptions options = loCaseInsensitive);
    // The row Locate would make current for a whole value (no loPartialKey) of the field
    // at index field, -1 when none; moves nothing, so only in Browse state (else, or
    // closed, or no such field: -1 as well). Its values: ValueAt.
    int FindRow(int field, std::string_view value, TLocateOptions options = loCaseInsensitive) const;

    // Binary search on the index (first index field, byte order): the first row
    // whose key is not less than key becomes current, true. None: false, and
    // the last row is current with Eof set. No index: EDatabaseError.
    bool FindNearest(const std::string& key);

    // --- bound views ---
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }
    using TListener = std::function<void(TDataEvent)>;
    int AddListener(TListener listener);  // returns a handle for RemoveListener
    void RemoveListener(int handle);

    // --- position-based access in index order (for table models) ---
    int ViewRowCount() const;  // posted rows + the pending new row
    int CurrentRow() const;    // 0-based view row of the current row, -1 when none
    // Value at a view row; the current row in Edit/Insert state shows its
    // pending values. Out of range: "".
    std::string ValueAt(int row, int column) const;
    // The same value without a copy: valid until the rows or their values change.
    const std::string& ValueRefAt(int row, int column) const;
    // Identity of the row at a view row: kept through edits, key changes and re-sorts
    // while the row exists, never given to another row; a load gives every row a new one.
    // 0 when out of range.
    uint64_t RowIdAt(int row) const;
    // View row of the row with that identity; -1 when it is gone.
    int RowOfId(uint64_t id) const;
    // Makes a view row current (CheckBrowseMode first when it is another row).
    void MoveTo(int row);

    // Counts every change of the rows, their values or their order (posts,
    // deletes, cancelled inserts, loads, closes, re-sorts): a cache built from
    // the rows is valid while this stays the same.
    uint64_t Generation() const { return generation_; }

    // Compares 8-bit texts without regard to case (Windows-1252 letters).
    static bool SameText(std::string_view a, std::string_view b);
    // A hash of a text that texts equal by SameText share.
    static uint64_t FoldedHash(std::string_view text);
    static bool StartsWithText(const std::string& text, const std::string& prefix);

private:
    friend class TField;
    struct Row;
    // What identifies a file's content without reading it.
    struct TFileStamp {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNs = 0, changedNs = 0;
        bool valid = false;
        bool operator==(const TFileStamp&) const = default;
    };
    static TFileStamp StampOf(const std::string& path);

    void CheckActive() const;
    void CheckEditing() const;
    void OpenFromDefs();
    void BuildFields();
    void Notify(TDataEvent event);
    void SetState(TDataSetState state);
    void EnsureSorted() const;
    bool RowLess(const Row* a, const Row* b) const;
    void ResolveIndex(std::vector<int>& out) const;
    void RemovePending();
    void Reposition(Row* row);
    void SettleEdgeFlags();  // drops an end-of-data flag the current row no longer stands at
    void ApplyValue(int field, const std::string& value);
    const std::string& CurrentValue(int field) const;
    std::string Cut(int field, const std::string& value) const;
    void Touch() const { ++generation_; }
    int FindWhole(int field, std::string_view value, bool caseInsensitive) const;
    void AppendValues(const std::string_view* values, size_t count);
    // A row for Append or Insert: a spare one when there is one, its values emptied.
    std::unique_ptr<Row> NewRow();
    // Drops the rows, keeping a bounded number of them as spares.
    void DropRows();
    void ClearEditBuffer();

    // First row of each value of a field, for whole-value searches.
    struct TValueHash;
    mutable std::vector<std::unique_ptr<TValueHash>> hashes_;
    mutable uint64_t generation_ = 0;

    std::string name_;
    std::string fileName_;
    std::vector<TFieldDef> defs_;
    std::vector<std::unique_ptr<TField>> fields_;
    std::shared_ptr<TPacketMeta> meta_;
    TDataSetState state_ = TDataSetState::Inactive;
    bool changed_ = false;
    bool modified_ = false;
    bool bof_ = true;
    bool eof_ = true;
    int64_t autoInc_ = 0;
    int64_t loadedAutoInc_ = 0;  // autoInc_ as the last load or creation left it
    uint64_t seq_ = 0;           // posting order of rows
    uint64_t lastRowId_ = 0;
    // The file the rows were read from and its stamp then; invalid when they were not
    // read from a file, or the file had not settled.
    std::string readPath_;
    TFileStamp readStamp_;

    std::string indexNames_;
    std::vector<int> indexFields_;

    // Rows in index order. [0, sorted_) is ordered; rows posted since are in
    // the tail until the next access that needs the order.
    mutable std::vector<std::unique_ptr<Row>> rows_;
    mutable size_t sorted_ = 0;
    mutable int cur_ = -1;         // index into rows_
    Row* pending_ = nullptr;       // the new row in Insert state
    Row* insertBefore_ = nullptr;  // Insert: the row the pending row stands before
    std::vector<std::string> editBuf_;
    // Rows of a memory table closed or emptied, kept with their values' storage for
    // the rows appended next: a board filled anew at every scan allocates nothing then.
    std::vector<std::unique_ptr<Row>> spare_;

    int disableCount_ = 0;
    bool changedWhileDisabled_ = false;
    int nextListener_ = 1;
    std::vector<std::pair<int, TListener>> listeners_;
};
