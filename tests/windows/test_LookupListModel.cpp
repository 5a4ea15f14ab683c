// The lookup combo's list over a table: what it lists, in which order, and how it follows
// the table.
#include <memory>
#include <string>

#include <QComboBox>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include "tests/windows/GuiTest.h"
#include "windows/LookupListModel.h"

namespace {

std::unique_ptr<TClientDataSet> Airports()
{
    auto t = std::make_unique<TClientDataSet>("cdsAirport");
    t->AddFieldDef("ICAO_CODE", TFieldType::String, 4);
    t->AddFieldDef("DESCRIPTION", TFieldType::String, 40);
    t->SetIndexFieldNames("ICAO_CODE");
    t->CreateDataSet();
    for (const auto& [code, name] :
         {std::pair{"LIRF", "Roma Fiumicino"}, {"EGLL", "London Heathrow"}, {"EDDF", "Frankfurt Main"}})
        t->AppendRecord({code, name});
    return t;
}

QStringList Items(const TLookupListModel& m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.index(i).data(Qt::UserRole).toString() + "=" + m.index(i).data().toString();
    return out;
}

}  // namespace

TEST(LookupListModel, ListsPostedRowsInIndexOrderAndFollowsTheTable)
{
    auto t = Airports();
    TLookupListModel m;
    QSignalSpy changed(&m, &TLookupListModel::itemsChanged);
    m.SetDataSet(t.get(), "DESCRIPTION", "ICAO_CODE");
    EXPECT_EQ(Items(m), QStringList({"EDDF=Frankfurt Main", "EGLL=London Heathrow", "LIRF=Roma Fiumicino"}));

    // A new row not yet posted is no item; the items after it keep their rows.
    t->First();
    t->Next();
    t->Insert();  // before EGLL
    EXPECT_EQ(Items(m), QStringList({"EDDF=Frankfurt Main", "EGLL=London Heathrow", "LIRF=Roma Fiumicino"}));
    const uint64_t egll = t->RowIdAt(2);
    EXPECT_EQ(m.RowIdOf(1), egll);
    EXPECT_EQ(m.ItemOfRowId(egll), 1);
    EXPECT_EQ(m.ItemOfRowId(t->RowIdAt(1)), -1);  // the pending row
    t->FieldByName("ICAO_CODE").SetAsString("AAAA");
    t->FieldByName("DESCRIPTION").SetAsString("Typed, not posted");
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.ItemOfKey("AAAA"), -1);
    t->Post();
    EXPECT_EQ(Items(m).front(), "AAAA=Typed, not posted");
    EXPECT_EQ(m.ItemOfRowId(egll), 2);
    EXPECT_EQ(m.ItemOfKey("LIRF"), 3);

    // Re-sorted by name, a row deleted, the table closed: each shown at once.
    t->SetIndexFieldNames("DESCRIPTION");
    EXPECT_EQ(Items(m), QStringList({"EDDF=Frankfurt Main", "EGLL=London Heathrow", "LIRF=Roma Fiumicino",
                                     "AAAA=Typed, not posted"}));
    ASSERT_TRUE(t->Locate("ICAO_CODE", "EGLL"));
    t->Delete();
    EXPECT_EQ(m.ItemOfRowId(egll), -1);
    EXPECT_EQ(m.rowCount(), 3);
    t->Close();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_FALSE(m.index(0).data().isValid());
    EXPECT_GE(changed.count(), 5);

    // The table gone before the model: nothing listed, nothing left to call.
    t->CreateDataSet();
    t->AppendRecord({"EDDF", "Frankfurt Main"});
    QComboBox combo;
    combo.setModel(&m);
    EXPECT_EQ(combo.count(), 1);
    t.reset();
    EXPECT_EQ(m.DataSet(), nullptr);
    EXPECT_EQ(combo.count(), 0);
    combo.setModel(new QStandardItemModel(&combo));
}
