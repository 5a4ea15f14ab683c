#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <string>
#include <vector>

#include "platform/ClientDataSet.h"

namespace {

void MakeBoard(TClientDataSet& ds, int airlineWidth = 20)
{
    ds.AddFieldDef("Airline", TFieldType::String, airlineWidth);
    ds.AddFieldDef("Time", TFieldType::String, 20);
    ds.AddFieldDef("RecId", TFieldType::AutoInc);
    ds.SetIndexFieldNames("Time");
    ds.CreateDataSet();
}

void AddRow(TClientDataSet& ds, const std::string& airline, const std::string& time)
{
    ds.Append();
    ds.FieldByName("Airline").SetAsString(airline);
    ds.FieldByName("Time").SetAsString(time);
    ds.Post();
}

std::vector<std::string> Column(TClientDataSet& ds, const std::string& field)
{
    std::vector<std::string> out;
    ds.First();
    while (!ds.Eof()) {
        out.push_back(ds.FieldByName(field).AsString());
        ds.Next();
    }
    return out;
}

}  // namespace

TEST(ClientDataSet, EveryMoveEndsAPendingEditAlsoOnTheRowItStandsOn)
{
    struct Move {
        const char* name;
        void (*go)(TClientDataSet&);
        int startRecNo;
    };
    const Move moves[] = {
        {"First on the first row", [](TClientDataSet& ds) { ds.First(); }, 1},
        {"Last on the last row", [](TClientDataSet& ds) { ds.Last(); }, 2},
        {"Next", [](TClientDataSet& ds) { ds.Next(); }, 1},
        {"Prior", [](TClientDataSet& ds) { ds.Prior(); }, 2},
    };
    for (const Move& m : moves) {
        TClientDataSet ds("cdsDataDep");
        MakeBoard(ds);
        AddRow(ds, "Alitalia", "08:00");
        AddRow(ds, "Iberia", "09:00");
        ds.SetRecNo(m.startRecNo);
        ds.Edit();
        ds.FieldByName("Airline").SetAsString("Edited");
        m.go(ds);
        EXPECT_EQ(ds.State(), TDataSetState::Browse) << m.name;
        const auto airlines = Column(ds, "Airline");
        EXPECT_EQ(airlines[m.startRecNo - 1], "Edited") << m.name;
    }
}

TEST(ClientDataSet, IndexOrdersByTextAndKeepsEqualKeys)
{
    TClientDataSet ds("cdsDataDep");
    MakeBoard(ds);
    AddRow(ds, "A", "24:10");
    AddRow(ds, "B", "23:59");
    AddRow(ds, "C", "00:05");
    AddRow(ds, "D", "00:00");
    AddRow(ds, "E", "23:59");
    EXPECT_EQ(Column(ds, "Time"), (std::vector<std::string>{"00:00", "00:05", "23:59", "23:59", "24:10"}));
    EXPECT_EQ(Column(ds, "Airline"), (std::vector<std::string>{"D", "C", "B", "E", "A"}));
    EXPECT_EQ(Column(ds, "RecId"), (std::vector<std::string>{"4", "3", "2", "5", "1"}));
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(ds.ValueAt(4, 0), "A");
}

TEST(ClientDataSet, StringFieldsCutToWidth)
{
    TClientDataSet dep, arr;
    MakeBoard(dep, 20);
    MakeBoard(arr, 30);
    const std::string airline(25, 'x');
    AddRow(dep, airline, "10:00");
    AddRow(arr, airline, "10:00");
    dep.First();
    arr.First();
    EXPECT_EQ(dep.FieldByName("airline").AsString(), std::string(20, 'x'));
    EXPECT_EQ(arr.FieldByName("AIRLINE").AsString(), airline);
}

TEST(ClientDataSet, StatesEditCancelDelete)
{
    TClientDataSet ds;
    EXPECT_EQ(ds.State(), TDataSetState::Inactive);
    EXPECT_THROW(ds.FieldByName("Time"), EDatabaseError);
    MakeBoard(ds);
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_FALSE(ds.ChangedSinceLoad());
    AddRow(ds, "A", "10:00");
    AddRow(ds, "B", "11:00");
    EXPECT_TRUE(ds.ChangedSinceLoad());

    ds.First();
    EXPECT_THROW(ds.FieldByName("Time").SetAsString("x"), EDatabaseError);
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::Edit);
    ds.FieldByName("Time").SetAsString("12:00");
    EXPECT_EQ(ds.FieldByName("Time").AsString(), "12:00");
    ds.Cancel();
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
    EXPECT_EQ(ds.FieldByName("Time").AsString(), "10:00");

    // A changed key moves the row to its place in the index.
    ds.Edit();
    ds.FieldByName("Time").SetAsString("12:00");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Airline").AsString(), "A");
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(Column(ds, "Airline"), (std::vector<std::string>{"B", "A"}));

    // Insert shows a pending row that Cancel removes; an unchanged one is dropped by moving.
    ds.First();
    ds.Insert();
    EXPECT_EQ(ds.State(), TDataSetState::Insert);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.ViewRowCount(), 3);
    ds.Cancel();
    EXPECT_EQ(ds.ViewRowCount(), 2);
    EXPECT_EQ(ds.FieldByName("Airline").AsString(), "B");
    ds.Append();
    ds.Next();
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 2);

    ds.First();
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("Airline").AsString(), "A");
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_THROW(ds.Delete(), EDatabaseError);
    ds.Close();
    EXPECT_EQ(ds.State(), TDataSetState::Inactive);
}

TEST(ClientDataSet, LocateAndFindNearest)
{
    TClientDataSet ds;
    ds.AddFieldDef("Aircraft", TFieldType::String, 256);
    ds.AddFieldDef("FileName", TFieldType::String, 256);
    ds.SetIndexFieldNames("Aircraft");
    ds.CreateDataSet();
    for (auto* t : {"Boeing 737-800 Paint2", "Airbus A320 X", "Boeing 737-800 Paint1", "boeing 737"}) {
        ds.Append();
        ds.FieldByName("Aircraft").SetAsString(t);
        ds.FieldByName("FileName").SetAsString(std::string("f_") + t);
        ds.Post();
    }
    ASSERT_TRUE(ds.Locate("aircraft", "BOEING 737"));
    EXPECT_EQ(ds.FieldByName("Aircraft").AsString(), "boeing 737");
    ASSERT_FALSE(ds.Locate("Aircraft", "BOEING 737", 0));
    EXPECT_EQ(ds.FieldByName("Aircraft").AsString(), "boeing 737");
    ASSERT_TRUE(ds.FindNearest("Boeing 737"));
    EXPECT_EQ(ds.FieldByName("Aircraft").AsString(), "Boeing 737-800 Paint1");
    EXPECT_FALSE(ds.FindNearest("zzz"));
    EXPECT_THROW(ds.Locate("Nope", "x"), EDatabaseError);
}

TEST(ClientDataSet, NotificationsPauseWhileControlsDisabled)
{
    TClientDataSet ds;
    std::vector<TDataEvent> events;
    ds.AddListener([&](TDataEvent e) { events.push_back(e); });
    MakeBoard(ds);
    events.clear();
    ds.DisableControls();
    ds.DisableControls();
    AddRow(ds, "A", "10:00");
    ds.EnableControls();
    EXPECT_EQ(events, (std::vector<TDataEvent>{TDataEvent::ControlsDisabled}));
    ds.EnableControls();
    EXPECT_EQ(events, (std::vector<TDataEvent>{TDataEvent::ControlsDisabled, TDataEvent::ControlsEnabled,
                                               TDataEvent::DataSetChanged}));
}

TEST(ClientDataSet, ListenersSeeStateScrollAndFieldChanges)
{
    TClientDataSet ds;
    MakeBoard(ds);
    AddRow(ds, "A", "10:00");
    AddRow(ds, "B", "11:00");
    std::vector<TDataEvent> events;
    int id = ds.AddListener([&](TDataEvent e) { events.push_back(e); });
    ds.First();
    ds.Next();
    EXPECT_EQ(events, (std::vector<TDataEvent>{TDataEvent::ScrollChanged, TDataEvent::ScrollChanged}));
    events.clear();
    ds.Edit();
    ds.FieldByName("Airline").SetAsString("C");
    EXPECT_EQ(ds.ValueAt(1, 0), "C");  // the view shows the pending value
    ds.Post();
    EXPECT_EQ(events, (std::vector<TDataEvent>{TDataEvent::StateChanged, TDataEvent::RecordChanged,
                                               TDataEvent::StateChanged, TDataEvent::DataSetChanged}));
    ds.RemoveListener(id);
    events.clear();
    ds.First();
    EXPECT_TRUE(events.empty());
}

TEST(ClientDataSet, EditOnEmptyInsertsAndPendingRowsShowInTheView)
{
    TClientDataSet ds;
    MakeBoard(ds);
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::Insert);
    ds.Cancel();
    AddRow(ds, "A", "10:00");
    AddRow(ds, "C", "12:00");
    ds.Last();
    ds.Insert();  // before the current row
    EXPECT_EQ(ds.CurrentRow(), 1);
    ds.FieldByName("Time").SetAsString("09:00");
    EXPECT_EQ(ds.ValueAt(1, 1), "09:00");
    EXPECT_EQ(ds.ValueAt(2, 1), "12:00");
    ds.Post();  // takes its place in the index
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.FieldByName("RecId").AsInteger(), 3);
    EXPECT_THROW(ds.FieldByName("RecId").SetAsString("9"), EDatabaseError);
}

TEST(ClientDataSet, SaveEndsPendingEditsAndDropsUntouchedNewRows)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("t.cds").toStdString();
    TClientDataSet ds;
    MakeBoard(ds);
    AddRow(ds, "A", "10:00");
    ds.Append();  // nothing typed
    ds.SaveToFile(path);
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_FALSE(ds.ChangedSinceLoad());
    ds.First();
    ds.Edit();
    ds.FieldByName("Airline").SetAsString("B");
    ds.SaveToFile(path);
    TClientDataSet back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.RecordCount(), 1);
    EXPECT_EQ(back.FieldByName("Airline").AsString(), "B");
    EXPECT_EQ(back.FieldByName("RecId").AsString(), "1");  // auto-increment field kept
    EXPECT_EQ(back.FieldDefs()[2].DataType, TFieldType::AutoInc);
    back.Append();
    back.Post();
    EXPECT_EQ(back.FieldByName("RecId").AsInteger(), 2);  // numbering goes on after the file's rows
}

TEST(ClientDataSet, SavingACopyElsewhereLeavesTheTablesOwnFileDue)
{
    QTemporaryDir dir;
    const std::string own = dir.filePath("airport.cds").toStdString();
    const std::string copy = dir.filePath("copy.cds").toStdString();
    TClientDataSet ds;
    ds.AddFieldDef("ICAO_CODE", TFieldType::String, 4);
    ds.CreateDataSet();
    ds.SaveToFile(own);
    ds.SetFileName(own);
    ds.LoadFromFile(own);
    ds.Append();
    ds.FieldByName("ICAO_CODE").SetAsString("LIRF");
    ds.Post();
    ds.SaveToFile(copy);
    EXPECT_TRUE(ds.ChangedSinceLoad());
    ds.Close();  // the change has not reached its own file yet
    TClientDataSet back;
    back.LoadFromFile(own);
    EXPECT_EQ(back.RecordCount(), 1);

    // Saved to its own file: nothing more to write at close.
    back.SetFileName(own);
    back.Append();
    back.FieldByName("ICAO_CODE").SetAsString("EGLL");
    back.Post();
    back.SaveToFile();
    EXPECT_FALSE(back.ChangedSinceLoad());
}

// Closing without writing: a posted change and a pending edit both stay off the file.
TEST(ClientDataSet, CloseDiscardingWritesNothing)
{
    QTemporaryDir dir;
    const std::string own = dir.filePath("airport.cds").toStdString();
    TClientDataSet ds;
    ds.AddFieldDef("ICAO_CODE", TFieldType::String, 4);
    ds.CreateDataSet();
    ds.AppendRecord({"LIRF"});
    ds.SaveToFile(own);
    ds.SetFileName(own);
    ds.LoadFromFile();
    ds.AppendRecord({"EGLL"});
    ds.First();
    ds.Edit();
    ds.FieldByName("ICAO_CODE").SetAsString("LOWW");

    ds.CloseDiscarding();
    EXPECT_FALSE(ds.Active());
    EXPECT_FALSE(ds.ChangedSinceLoad());
    TClientDataSet back;
    back.LoadFromFile(own);
    EXPECT_EQ(Column(back, "ICAO_CODE"), std::vector<std::string>{"LIRF"});

    ds.LoadFromFile();  // opens again as the file holds it, with nothing pending
    EXPECT_EQ(ds.RecordCount(), 1);
}

// A move to an end sets its flag; a later change of the order that leaves rows
// beyond the current one clears it, so the navigator offers the moves again.
// A flag stays when the current row is still at that end.
TEST(ClientDataSet, EndFlagsFollowTheOrderAfterItChanges)
{
    struct Case {
        const char* name;
        bool toLast;                      // Last, else First
        void (*change)(TClientDataSet&);  // what changes the order
        int recNo;                        // where the current row stands then
        bool eof, bof;
    };
    // Rows by Time: 08:00 Zeta, 09:00 Alpha, 10:00 Mike.
    auto byAirline = [](TClientDataSet& ds) { ds.SetIndexFieldNames("Airline"); };
    auto byTime = [](TClientDataSet& ds) { ds.SetIndexFieldNames("Time"); };
    const Case cases[] = {
        {"Last (Mike), then by Airline", true, byAirline, 2, false, false},
        {"First (Zeta), then by Airline", false, byAirline, 3, false, false},
        {"Last, then the same order again", true, byTime, 3, true, false},
        {"First, then the same order again", false, byTime, 1, false, true},
        {"Last, then its key edited to sort first", true,
         [](TClientDataSet& ds) {
             ds.Edit();
             ds.FieldByName("Time").SetAsString("07:00");
             ds.Post();
         },
         1, false, false},
        {"Last, then a row appended at a sorted place before it", true,
         [](TClientDataSet& ds) {
             ds.Append();
             ds.FieldByName("Time").SetAsString("09:30");
             ds.Post();
         },
         3, false, false},
    };
    for (const Case& c : cases) {
        TClientDataSet ds("cdsIcao");
        MakeBoard(ds);
        AddRow(ds, "Zeta", "08:00");
        AddRow(ds, "Alpha", "09:00");
        AddRow(ds, "Mike", "10:00");
        c.toLast ? ds.Last() : ds.First();
        ASSERT_EQ(c.toLast ? ds.Eof() : ds.Bof(), true) << c.name;
        c.change(ds);
        EXPECT_EQ(ds.RecNo(), c.recNo) << c.name;
        EXPECT_EQ(ds.Eof(), c.eof) << c.name;
        EXPECT_EQ(ds.Bof(), c.bof) << c.name;
        if (ds.RecNo() < ds.RecordCount()) {
            const int at = ds.RecNo();
            ds.Next();
            EXPECT_EQ(ds.RecNo(), at + 1) << c.name;
            EXPECT_FALSE(ds.Bof()) << c.name;
        }
    }
}

namespace {

// Sets a file's modification time (and so its change time, to now) seconds in the past.
void AgeFile(const std::string& path, int seconds)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime then = QDateTime::currentDateTime().addSecs(-seconds);
    ASSERT_TRUE(f.setFileTime(then, QFileDevice::FileModificationTime));
}

}  // namespace

// A load of a table that nobody changed since it was read keeps its rows; any change, in
// memory or on disk, is read (after a changed table has written itself).
TEST(ClientDataSet, LoadIfChangedKeepsAnUnchangedTableAndReadsAnyChange)
{
    struct Case {
        const char* name;
        std::function<void(TClientDataSet&, const std::string& path)> change;
        bool read;
        const char* firstAirline;  // after the load
    };
    auto rewrite = [](const std::string& path, const std::string& airline) {
        TClientDataSet other;
        MakeBoard(other);
        AddRow(other, airline, "07:00");
        AddRow(other, "Iberia", "09:00");
        other.SaveToFile(path);
    };
    const Case cases[] = {
        {"nothing changed", [](TClientDataSet&, const std::string&) {}, false, "Alitalia"},
        {"another file put in its place", [&](TClientDataSet&, const std::string& path) { rewrite(path, "Lufthansa"); },
         true, "Lufthansa"},
        {"its times changed only", [](TClientDataSet&, const std::string& path) { AgeFile(path, 7200); }, true,
         "Alitalia"},
        {"written over in place, same size",
         [](TClientDataSet&, const std::string& path) {
             QFile f(QString::fromStdString(path));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray bytes = f.readAll();
             const qsizetype at = bytes.indexOf("Alitalia");
             ASSERT_GE(at, 0);
             bytes.replace(at, 8, "Aerolina");
             f.seek(0);
             f.write(bytes);
         },
         true, "Aerolina"},
        {"a row changed in memory",
         [](TClientDataSet& ds, const std::string&) {
             ds.First();
             ds.Edit();
             ds.FieldByName("Airline").SetAsString("Edited");
             ds.Post();
         },
         true, "Edited"},
        {"an edit pending in memory",
         [](TClientDataSet& ds, const std::string&) {
             ds.First();
             ds.Edit();
             ds.FieldByName("Airline").SetAsString("Pending");
         },
         true, "Pending"},
        {"an edit begun and left unchanged",
         [](TClientDataSet& ds, const std::string&) {
             ds.First();
             ds.Edit();
         },
         false, "Alitalia"},
        {"the table closed", [](TClientDataSet& ds, const std::string&) { ds.Close(); }, true, "Alitalia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::string path = dir.filePath("board.cds").toStdString();
        {
            TClientDataSet writer;
            MakeBoard(writer);
            AddRow(writer, "Alitalia", "08:00");
            AddRow(writer, "Iberia", "09:00");
            writer.SaveToFile(path);
        }
        AgeFile(path, 3600);  // a file written long ago
        int events = 0;       // outlives the table: its listener counts into it
        TClientDataSet ds("cdsTest");
        ds.SetIndexFieldNames("Time");
        ds.SetFileName(path);
        ds.LoadFromFile();
        c.change(ds, path);
        if (!c.read) {
            const uint64_t generation = ds.Generation();
            const bool browsing = ds.State() == TDataSetState::Browse;
            ds.AddListener([&](TDataEvent e) { events += e == TDataEvent::DataSetChanged; });
            EXPECT_FALSE(ds.LoadFromFileIfChanged());
            EXPECT_EQ(ds.Generation(), generation);  // no row read, dropped or moved
            if (browsing) EXPECT_EQ(events, 0);      // (ending an edit is told)
        } else {
            EXPECT_TRUE(ds.LoadFromFileIfChanged());
        }
        EXPECT_EQ(ds.State(), TDataSetState::Browse);
        EXPECT_FALSE(ds.ChangedSinceLoad());
        EXPECT_EQ(Column(ds, "Airline").front(), c.firstAirline);
        // What the table holds is what its file holds.
        TClientDataSet check;
        check.SetIndexFieldNames("Time");
        check.LoadFromFile(path);
        EXPECT_EQ(Column(check, "Airline"), Column(ds, "Airline"));
    }
}

// A file written a moment ago may be written again within the same tick of the file
// system's clock: it is read at every load until it has settled.
TEST(ClientDataSet, LoadIfChangedReadsAFileJustWritten)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("board.cds").toStdString();
    TClientDataSet ds("cdsTest");
    MakeBoard(ds);
    AddRow(ds, "Alitalia", "08:00");
    ds.SaveToFile(path);
    ds.LoadFromFile(path);
    EXPECT_TRUE(ds.LoadFromFileIfChanged(path));
    EXPECT_TRUE(ds.LoadFromFileIfChanged(path));
    // A file that is gone fails as a load does and leaves the table closed.
    AgeFile(path, 3600);
    ds.LoadFromFile(path);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    EXPECT_THROW(ds.LoadFromFileIfChanged(path), EFOpenError);
    EXPECT_FALSE(ds.Active());
}

// A row keeps its identity through edits, key changes and re-sorts, and loses it when
// deleted; another row never takes it.
TEST(ClientDataSet, RowIdentityFollowsTheRow)
{
    TClientDataSet ds("cdsDataDep");
    MakeBoard(ds);
    AddRow(ds, "Alitalia", "08:00");
    AddRow(ds, "Iberia", "09:00");
    AddRow(ds, "Lufthansa", "10:00");
    const uint64_t iberia = ds.RowIdAt(1);
    ASSERT_NE(iberia, 0u);
    EXPECT_NE(ds.RowIdAt(0), iberia);
    EXPECT_EQ(ds.RowIdAt(3), 0u);
    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName("Time").SetAsString("07:00");  // moves it to the top
    ds.Post();
    EXPECT_EQ(ds.RowOfId(iberia), 0);
    ds.SetIndexFieldNames("Airline");
    EXPECT_EQ(ds.RowOfId(iberia), 1);
    ds.SetRecNo(1);
    ds.Insert();  // a pending row before it
    EXPECT_EQ(ds.RowOfId(iberia), 2);
    ds.Cancel();
    ds.SetRecNo(2);
    ds.Delete();
    EXPECT_EQ(ds.RowOfId(iberia), -1);
    AddRow(ds, "Iberia", "09:00");
    EXPECT_EQ(ds.RowOfId(iberia), -1);
    EXPECT_EQ(ds.RowOfId(0), -1);
}

// A board is closed and filled anew at every scan: the rows of one filling must show
// nothing of the rows before, whatever their lengths, and keep their order and numbers.
TEST(ClientDataSet, RowsAppendedAfterACloseHoldOnlyTheirOwnValues)
{
    TClientDataSet ds("cdsDataDep");
    ds.AddFieldDef("Airline", TFieldType::String, 8);
    ds.AddFieldDef("Time", TFieldType::String, 5);
    ds.AddFieldDef("Slot", TFieldType::String, 20);
    ds.AddFieldDef("RecId", TFieldType::AutoInc);
    ds.SetIndexFieldNames("Time");
    ds.CreateDataSet();
    const std::string longText(40, 'x');
    ds.AppendRecord({"Lufthansa Cargo", "10:00 long", longText});
    ds.AppendRecord({"Alitalia", "09:00", "Gate A12 and more text"});
    ds.AppendRecord({"Iberia", "11:00", "B7"});
    const uint64_t before = ds.RowIdAt(0);

    struct Case {
        std::vector<std::string> values;
        std::vector<std::string> row;  // Airline, Time, Slot as read back
    };
    const std::vector<Case> cases = {
        {{"KLM", "08:30"}, {"KLM", "08:30", ""}},                         // fewer values: the slot stays empty
        {{"", "", ""}, {"", "", ""}},                                     // empty texts
        {{"Air Dolomiti", "12:00:00", "C"}, {"Air Dolo", "12:00", "C"}},  // cut to width
        {{"AUA", "07:15", std::string(20, 's')}, {"AUA", "07:15", std::string(20, 's')}},  // full width
    };
    for (int round = 0; round < 3; ++round) {
        ds.Close();
        ds.CreateDataSet();
        ASSERT_EQ(ds.RecordCount(), 0);
        for (const Case& c : cases) {
            if (c.values.size() == 2)
                ds.AppendRecord({c.values[0], c.values[1]});
            else
                ds.AppendRecord({c.values[0], c.values[1], c.values[2]});
        }
        ASSERT_EQ(ds.RecordCount(), 4) << round;
        // In time order: "", 07:15, 08:30, 12:00.
        const std::vector<size_t> order = {1, 3, 0, 2};
        for (int row = 0; row < 4; ++row) {
            const Case& c = cases[order[size_t(row)]];
            for (int f = 0; f < 3; ++f) EXPECT_EQ(ds.ValueAt(row, f), c.row[size_t(f)]) << round << " " << row;
            // Numbered afresh from 1 at each creation, in posting order.
            EXPECT_EQ(ds.ValueAt(row, 3), std::to_string(order[size_t(row)] + 1)) << round << " " << row;
            EXPECT_NE(ds.RowIdAt(row), before);
        }
    }
    // A row appended after an edit shows nothing of the row edited.
    ds.SetRecNo(4);
    ds.Edit();
    ds.FieldByName("Airline").SetAsString("Edited");
    ds.Post();
    ds.AppendRecord({"Later"});
    ASSERT_EQ(ds.RecordCount(), 5);
    // After the empty row posted before it, which has the same time.
    EXPECT_EQ(ds.ValueAt(1, 0), "Later");
    EXPECT_EQ(ds.ValueAt(1, 1), "");
    EXPECT_EQ(ds.ValueAt(1, 2), "");
    // Emptied rows come back just as clean, also through Append and Insert.
    ds.EmptyDataSet();
    ds.Append();
    EXPECT_EQ(ds.FieldByName("Slot").AsString(), "");
    ds.FieldByName("Time").SetAsString("06:00");
    ds.Post();
    ds.Insert();
    EXPECT_EQ(ds.FieldByName("Airline").AsString(), "");
    ds.Cancel();
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.ValueAt(0, 0), "");
    EXPECT_EQ(ds.ValueAt(0, 1), "06:00");
    EXPECT_EQ(ds.ValueAt(0, 2), "");
}
