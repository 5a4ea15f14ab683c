/*
 * Exercises TDataSetModel, the Qt item model that mirrors a TClientDataSet, along with the TDBGrid
 * and TDBNavigator bound to it and the 8-bit text conversions. Most cases fill a client dataset
 * with a few IATA/AIRLINE rows, bind a model with SetDataSet, and then drive one side. Dataset
 * calls (index changes, Insert, Cancel, DisableControls, Close, destruction) must show up in the
 * model's rows, headers and signals. Model or view actions (setData, the current index, navigator
 * buttons) must move or edit the dataset. The two lifetime cases destroy a dataset that is still
 * bound and check that the model detaches itself.
 */
#include <memory>
#include <string>
#include <vector>

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "tests/windows/GuiTest.h"
#include "windows/DataSetModel.h"

namespace {

// A small airline-like table in memory.
void Fill(TClientDataSet& ds, const std::vector<std::pair<std::string, std::string>>& rows)
{
    // Field widths matter: setData later cuts "TOOLONG" to the 3 characters of IATA. The
    // auto-increment RecId is the field the editable-flag case expects to be read-only.
    ds.AddFieldDef("IATA", TFieldType::String, 3);
    ds.AddFieldDef("AIRLINE", TFieldType::String, 20);
    ds.AddFieldDef("RecId", TFieldType::AutoInc);
    // The field definitions must all be added before CreateDataSet, because Append needs an open
    // dataset.
    ds.CreateDataSet();
    // Each row is appended, assigned and posted in the order given, so the table stays unsorted
    // until an index is set.
    for (const auto& [code, name] : rows) {
        ds.Append();
        ds.FieldByName("IATA") = code;
        ds.FieldByName("AIRLINE") = name;
        ds.Post();
    }
    // Leaves the cursor on the first record, so callers start in Browse state at RecNo 1.
    ds.First();
}

// Reads each row's display value through the model, which is what a view would see. Comparing
// these lists checks both the contents and their order.
QStringList Column(const QAbstractItemModel& m, int col)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, col).data().toString();
    return out;
}

// Rows are added out of order and in mixed case, so the IATA order (AAB, MMC, ZZA) differs from
// the insertion order and from the AIRLINE order.
struct ModelTest : ::testing::Test {
    TClientDataSet ds{"cdsTest"};
    TDataSetModel model;
    void SetUp() override
    {
        Fill(ds, {{"ZZA", "zulu"}, {"AAB", "Alpha"}, {"MMC", "mike"}});
        ds.SetIndexFieldNames("IATA");
        ds.First();
        // The three columns cover three cases: an explicit title "CODE" with width 50; a
        // lower-case field name with an empty title, whose header falls back to the name as
        // written; and a field that does not exist.
        model.SetColumns({{"IATA", "CODE", 50}, {"airline", "", 0}, {"NOPE", "Missing", 0}});
        // SetColumns comes before SetDataSet, so the model builds its columns from this list when
        // it binds.
        model.SetDataSet(&ds);
    }
    // Unbinds explicitly, so the model drops its link to ds before the members are destroyed.
    void TearDown() override { model.SetDataSet(nullptr); }
};

}  // namespace

TEST_F(ModelTest, ShowsRowsInIndexOrderWithColumnTitles)
{
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 3);
    // The IATA index set in SetUp governs the order, even though the rows were filled as ZZA, AAB,
    // MMC.
    EXPECT_EQ(Column(model, 0), QStringList({"AAB", "MMC", "ZZA"}));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "CODE");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "airline");  // field name as given
    EXPECT_EQ(Column(model, 2), QStringList({"", "", ""}));                // unknown field: empty cells

    // The spy is attached before the index change. At least one dataChange is required, not an
    // exact count.
    QSignalSpy changed(&model, &TDataSetModel::dataChange);
    ds.SetIndexFieldNames("AIRLINE");  // byte order: upper case first
    EXPECT_EQ(Column(model, 1), QStringList({"Alpha", "mike", "zulu"}));
    EXPECT_GE(changed.count(), 1);
}

TEST_F(ModelTest, SetDataEditsInPlaceAndOnlyWhenChanged)
{
    QSignalSpy states(&model, &TDataSetModel::stateChange);
    // Row 1 in IATA order is MMC/mike. setData opens an edit on that record (RecNo is 1-based, so
    // 2) and emits exactly one stateChange.
    EXPECT_TRUE(model.setData(model.index(1, 1), "MIKE"));
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(ds.State(), TDataSetState::Edit);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(model.index(1, 1).data().toString(), "MIKE");
    // The new value stays in the edit buffer until Post writes it to the record.
    ds.Post();
    EXPECT_EQ(ds.FieldByName("AIRLINE").AsString(), "MIKE");

    model.setData(model.index(0, 1), "Alpha");  // unchanged: stays browsing
    EXPECT_EQ(ds.State(), TDataSetState::Browse);

    model.setData(model.index(0, 0), "TOOLONG");  // cut to the field's width
    EXPECT_EQ(model.index(0, 0).data().toString(), "TOO");
    // Cancel discards the truncated edit, so the cell shows the stored AAB again.
    ds.Cancel();
    EXPECT_EQ(model.index(0, 0).data().toString(), "AAB");
}

TEST_F(ModelTest, FollowsInsertCancelAndCurrentRow)
{
    // The currentRowChanged argument is the 0-based row. Next from RecNo 1 therefore reports row
    // 1.
    QSignalSpy current(&model, &TDataSetModel::currentRowChanged);
    ds.Next();
    ASSERT_GE(current.count(), 1);
    EXPECT_EQ(current.last().at(0).toInt(), 1);
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString().size(), 1);  // indicator on the current row
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), "");

    ds.Insert();  // before the current row
    EXPECT_EQ(model.rowCount(), 4);
    // While inserting, the model reports 4 rows: the new record sits at row 1 with the "*" marker
    // and empty cells. Cancel returns the count to 3 and restores the previous order.
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), "*");
    EXPECT_EQ(model.index(1, 0).data().toString(), "");
    ds.Cancel();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(Column(model, 0), QStringList({"AAB", "MMC", "ZZA"}));
}

TEST_F(ModelTest, FrozenWhileControlsAreDisabled)
{
    // DisableControls freezes the model. The dataset is emptied and refilled with 5 rows, yet the
    // model keeps reporting the old 3 rows and emits nothing. EnableControls then emits exactly
    // one modelReset.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    ds.DisableControls();
    ds.EmptyDataSet();
    // Only IATA is set; AIRLINE stays empty and RecId fills itself.
    for (const char* code : {"B1", "B2", "B3", "B4", "B5"}) {
        ds.Append();
        ds.FieldByName("IATA") = code;
        ds.Post();
    }
    EXPECT_EQ(model.rowCount(), 3);  // still what the views were told
    EXPECT_EQ(resets.count(), 0);
    ds.EnableControls();
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(resets.count(), 1);
}

TEST_F(ModelTest, ReadOnlyAndAutoIncCellsAreNotEditable)
{
    // Replaces the fixture's three columns with IATA and the auto-increment RecId. The RecId cell
    // must not be editable.
    model.SetColumns({{"IATA", "", 0}, {"RecId", "", 0}});
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    // Read-only mode clears the editable flag on every cell. setData then returns false without
    // putting the dataset into Edit.
    model.SetReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 0), "QQQ"));
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
}

TEST_F(ModelTest, ClosedDatasetShowsNothing)
{
    // Closing the dataset empties the model, and the model's State mirrors the dataset's Inactive
    // state.
    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.State(), TDataSetState::Inactive);
}

TEST(DataSetGrid, ViewAndDatasetMoveTogether)
{
    TClientDataSet ds("cdsTest");
    Fill(ds, {{"AAA", "a"}, {"BBB", "b"}, {"CCC", "c"}});
    ds.SetIndexFieldNames("IATA");
    TDataSetModel model;
    model.SetDataSet(&ds);
    {
        // The inner block destroys the grid before the model is unbound.
        TDBGrid grid;
        grid.SetDataSource(&model);
        grid.show();
        // Moving the dataset moves the grid: Last is row 2 of 3.
        ds.Last();
        EXPECT_EQ(grid.currentIndex().row(), 2);
        // Moving the grid moves the dataset: row 0 is RecNo 1.
        grid.setCurrentIndex(model.index(0, 1));
        EXPECT_EQ(ds.RecNo(), 1);

        // Moving away from an edited row posts it.
        model.setData(model.index(0, 0), "ZZZ");
        // Leaving the edited row posts AAA as ZZZ. The IATA index then places it last, giving BBB,
        // CCC, ZZZ, and the grid's current row still matches the dataset's.
        grid.setCurrentIndex(model.index(1, 0));
        EXPECT_EQ(ds.State(), TDataSetState::Browse);
        EXPECT_EQ(Column(model, 0), QStringList({"BBB", "CCC", "ZZZ"}));
        EXPECT_EQ(grid.currentIndex().row(), ds.CurrentRow());
    }
    model.SetDataSet(nullptr);
}

TEST(Text8, WindowsLatin1RoundTrip)
{
    std::string all;
    // Every byte from 1 to 255 must survive FromText8 followed by ToText8 unchanged.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    EXPECT_EQ(ToText8(FromText8(all)), all);
    // Bytes in the 0x80–0x9F range map to printable characters, not to control codes, as the
    // expected string shows.
    EXPECT_EQ(FromText8("\x80\xe9\x9f"), QString::fromUtf8("€éŸ"));
    // A character with no 8-bit form becomes a single "?".
    EXPECT_EQ(ToText8(QString::fromUtf8("日")), "?");
}

TEST(DataSetNavigator, MovingButtonsFollowTheEnds)
{
    TClientDataSet ds("cdsTest");
    Fill(ds, {{"AAA", "a"}, {"BBB", "b"}, {"CCC", "c"}});
    TDataSetModel model;
    model.SetDataSet(&ds);
    {
        TDBNavigator nav;
        nav.SetDataSource(&model);
        // Builds a four-character string of the First, Prior, Next and Last enabled flags, in that
        // order. For example, "0011" means only Next and Last are enabled.
        auto enabled = [&] {
            std::string s;
            for (auto b : {TDBNavigator::nbFirst, TDBNavigator::nbPrior, TDBNavigator::nbNext, TDBNavigator::nbLast})
                s += nav.Button(b)->isEnabled() ? '1' : '0';
            return s;
        };
        EXPECT_EQ(enabled(), "0011");  // at the first row
        nav.Button(TDBNavigator::nbNext)->click();
        EXPECT_EQ(ds.RecNo(), 2);
        // On the middle of three rows, all four moves are possible.
        EXPECT_EQ(enabled(), "1111");
        nav.Button(TDBNavigator::nbLast)->click();
        EXPECT_EQ(ds.RecNo(), 3);
        EXPECT_EQ(enabled(), "1100");
        nav.Button(TDBNavigator::nbFirst)->click();
        EXPECT_EQ(ds.RecNo(), 1);

        // Moving ends a pending edit: the change is posted, not lost.
        ds.Edit();
        ds.FieldByName("AIRLINE") = "changed";
        // Clicking Next while in Edit posts the pending change before moving.
        nav.Button(TDBNavigator::nbNext)->click();
        EXPECT_EQ(ds.State(), TDataSetState::Browse);
        ds.First();
        EXPECT_EQ(ds.FieldByName("AIRLINE").AsString(), "changed");

        // Also when the pending record already stands where the button goes:
        // a new record inserted at the top, then "First record".
        ds.Insert();
        ds.FieldByName("IATA") = "AAA";
        ASSERT_EQ(ds.CurrentRow(), 0);
        nav.BtnClick(TDBNavigator::nbFirst);
        EXPECT_EQ(ds.State(), TDataSetState::Browse);
        EXPECT_EQ(ds.RecordCount(), 4);
        ds.Last();
        ds.Edit();
        ds.FieldByName("AIRLINE") = "last";
        // The same rule applies at the other end: Last on the last record posts its pending edit.
        nav.BtnClick(TDBNavigator::nbLast);
        EXPECT_EQ(ds.State(), TDataSetState::Browse);

        // With the dataset closed, every move button is disabled and Insert is ignored, so the
        // state stays Inactive.
        ds.Close();
        EXPECT_EQ(enabled(), "0000");
        nav.BtnClick(TDBNavigator::nbInsert);  // closed: nothing happens
        EXPECT_EQ(ds.State(), TDataSetState::Inactive);
    }
    model.SetDataSet(nullptr);
}

TEST(DataSetModelLife, ModelAndGridOutliveTheirDataset)
{
    // The board window's grids may outlive the data module when a shut-down
    // step fails before the window is freed.
    auto ds = std::make_unique<TClientDataSet>("cdsTest");
    Fill(*ds, {{"AAA", "a"}, {"BBB", "b"}});
    TDataSetModel model;
    model.SetColumns({{"IATA", "", 0}, {"AIRLINE", "", 0}});
    model.SetDataSet(ds.get());
    TDBGrid grid;
    grid.SetDataSource(&model);
    TDBNavigator nav;
    nav.SetDataSource(&model);
    grid.show();
    ASSERT_EQ(model.rowCount(), 2);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Destroys the dataset while the model, grid and navigator are still bound. The model must
    // clear its DataSet, reset once, report no rows and Inactive state. The navigator and grid
    // must then act on nothing.
    ds.reset();
    EXPECT_EQ(model.DataSet(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.State(), TDataSetState::Inactive);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_FALSE(nav.Button(TDBNavigator::nbNext)->isEnabled());
    nav.BtnClick(TDBNavigator::nbInsert);  // nothing to act on
    grid.repaint();
    model.SetDataSet(nullptr);  // unbinding again touches nothing
}

TEST(DataSetModelLife, GridKeepsItsColumnLayoutWhenTheDatasetGoes)
{
    // The board grids store their column layout as they are destroyed.
    auto ds = std::make_unique<TClientDataSet>("cdsTest");
    Fill(*ds, {{"AAA", "a"}});
    TDataSetModel model;  // every field, as the board grids show them
    model.SetReadOnly(true);
    // Without SetColumns, the model shows every field: IATA, AIRLINE and RecId, hence 3 header
    // sections.
    model.SetDataSet(ds.get());
    QTableView view;
    view.setModel(&model);
    ASSERT_EQ(view.horizontalHeader()->count(), 3);
    // RecId is moved to the front and AIRLINE is hidden. After the dataset goes, the rows drop to
    // 0, but the header keeps its 3 sections, the moved section's position and the hidden flag.
    view.horizontalHeader()->moveSection(2, 0);
    view.horizontalHeader()->setSectionHidden(1, true);
    ds.reset();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(view.horizontalHeader()->count(), 3);
    EXPECT_EQ(view.horizontalHeader()->visualIndex(2), 0);
    EXPECT_TRUE(view.horizontalHeader()->isSectionHidden(1));
}
