/*
 * Drives the airport and airline editor windows over a TDataModule whose tables are loaded from
 * fixture files in a temporary application folder. Each EditorTest builds that folder with a flag
 * subfolder, writes sample airport and airline tables, and creates the data module. A case then
 * opens an editor on one of the module's tables, shows and activates it, and acts through its
 * buttons, grid keys, navigator, sort radio group and modal dialogs. Results are read back from
 * the table's state and records, from the files on disk through a separately loaded dataset, and
 * from error boxes that are recorded rather than shown. Modal dialogs are answered by a WhenModal
 * callback registered before the click that opens them.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include "engine/DataModule.h"
#include "core/MainState.h"
#include "tests/windows/GuiTest.h"
#include "tests/fixtures/TableFiles.h"
#include "windows/AirportEditor.h"
#include "windows/AirlineEditor.h"

namespace {

QByteArray FileBytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    // An unreadable or absent file yields the "<missing>" marker instead of empty bytes.
    // Before-and-after comparisons therefore still work when a target can never exist, as in the
    // failed-save case where the folder is a file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Values of one field in a table file, sorted.
std::vector<std::string> FileColumn(const std::string& path, const std::string& field)
{
    // A fresh dataset loads the file apart from the data module, so it sees only what was actually
    // written to disk.
    TClientDataSet ds("check");
    ds.LoadFromFile(path);
    // The rows are read in view order after indexing, which gives the sorted result.
    ds.SetIndexFieldNames(field);
    std::vector<std::string> out;
    for (int r = 0; r < ds.ViewRowCount(); ++r) out.push_back(ds.ValueAt(r, ds.FieldIndex(field)));
    return out;
}

std::vector<std::string> TableColumn(TClientDataSet& ds, const std::string& field)
{
    std::vector<std::string> out;
    for (int r = 0; r < ds.ViewRowCount(); ++r) out.push_back(ds.ValueAt(r, ds.FieldIndex(field)));
    return out;
}

// Types into the grid as a user would: the first key goes to the grid, which
// opens its cell editor; later keys go to whatever has the focus in it.
void TypeIntoGrid(TDBGrid* grid, const QString& text)
{
    // Focus is checked again for every character, because the first key opens a cell editor that
    // takes the focus. A key goes to the grid whenever the focus is missing or lies outside the
    // grid. Characters are sent as Latin-1.
    for (QChar ch : text) {
        QWidget* target = QApplication::focusWidget();
        if (!target || (target != grid && !grid->isAncestorOf(target))) target = grid;
        QTest::keyClick(target, ch.toLatin1());
    }
}

void ShowActive(QWidget* w)
{
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    // Activation is awaited only on the offscreen platform. Elsewhere, exposure of the window is
    // enough.
    if (QGuiApplication::platformName() == "offscreen") {
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    } else {  // looking at it under a bare X server, which activates nothing
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
}

void WriteBitmap(const QString& path, QSize size)
{
    // A solid image of the given size. Sizes differ between files, so a later check can tell which
    // bitmap the preview loaded, for example 40x20 against 8x8.
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(path, "BMP"));
}

struct EditorTest : ::testing::Test {
    QTemporaryDir dir;
    MainState state;
    std::unique_ptr<TDataModule> dm;
    // Collects the messages of error boxes so that cases can assert on them.
    ErrorBoxRecorder errors;
    std::string airportFile, airlineFile;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // AppPath ends in a slash because the other paths are built by plain concatenation.
        state.AppPath = dir.path().toStdString() + "/";
        state.FlagPath = state.AppPath + "flag";
        QDir(dir.path()).mkdir("flag");
        airportFile = state.AppPath + "airport.cds";
        airlineFile = state.AppPath + "icao.cds";
        // The fixture files must exist before DataModuleCreate, which loads the tables from them.
        // The sample tables hold 5 airports and 5 airlines.
        fixtures::WriteAirportTable(airportFile, fixtures::SampleAirports());
        fixtures::WriteAirlineTable(airlineFile, fixtures::SampleAirlines());
        dm = std::make_unique<TDataModule>(state);
        dm->DataModuleCreate();
    }
};

}  // namespace

// ------------------------------------------------------------ airport editor

TEST_F(EditorTest, AirportEditorLayout)
{
    // Constructed but not yet shown, so the texts and tooltips are checked before any binding. The
    // column headers are checked only after ShowActive.
    TAirportEditor ed(dm->Airports);
    EXPECT_EQ(ed.windowTitle(), "Airport Manager");
    EXPECT_EQ(ed.grid->geometry(), QRect(16, 16, 289, 193));
    EXPECT_EQ(ed.btnPost->text(), "Accept");
    EXPECT_EQ(ed.btnIns->toolTip(), "Insert a new code");
    EXPECT_EQ(ed.rgSort->title(), " Sorting: ");
    EXPECT_EQ(ed.rgSort->Item(1)->text(), "By DESCRIPTION");
    EXPECT_EQ(ed.navigator->Button(TDBNavigator::nbNext)->toolTip(), "Next record");
    EXPECT_TRUE(ed.btnClose->toolTip().isEmpty());  // hint set but not shown
    ShowActive(&ed);
    EXPECT_EQ(ed.AirportsSource->headerData(0, Qt::Horizontal).toString(), "ICAO CODE");
    EXPECT_EQ(ed.AirportsSource->headerData(1, Qt::Horizontal).toString(), "DESCRIPTION");
    MaybeShoot(&ed, "airport_editor");
}

TEST_F(EditorTest, InsertTypedRecordThenAccept)
{
    TAirportEditor ed(dm->Airports);
    ShowActive(&ed);
    ed.btnIns->click();
    EXPECT_EQ(dm->Airports.State(), TDataSetState::Insert);
    ed.grid->setFocus();
    // Puts the grid's current cell on the inserted row's first column, so typing fills the ICAO
    // code and Tab moves on to DESCRIPTION.
    ed.grid->setCurrentIndex(ed.AirportsSource->index(ed.AirportsSource->DataSet()->CurrentRow(), 0));
    TypeIntoGrid(ed.grid, "LOWW");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TypeIntoGrid(ed.grid, "Wien");
    MaybeShoot(&ed, "airport_editor_insert");
    ed.btnPost->click();
    EXPECT_EQ(dm->Airports.State(), TDataSetState::Browse);
    // 5 sample airports plus the new one. The lookup by lower-case "loww" still finds the record.
    EXPECT_EQ(dm->Airports.RecordCount(), 6);
    EXPECT_EQ(dm->AirportDescription("loww"), "Wien");
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('|').toStdString();
}

TEST_F(EditorTest, ModifyAndAbort)
{
    TAirportEditor ed(dm->Airports);
    ShowActive(&ed);
    dm->Airports.Locate("ICAO_CODE", "EDDF");
    ed.btnMod->click();
    EXPECT_EQ(dm->Airports.State(), TDataSetState::Edit);
    // The field is set directly, not through the grid. Abort must cancel it, so the old
    // description returns.
    dm->Airports.FieldByName("DESCRIPTION") = "Frankfurt am Main";
    ed.btnAbort->click();
    EXPECT_EQ(dm->Airports.State(), TDataSetState::Browse);
    EXPECT_EQ(dm->AirportDescription("EDDF"), "Frankfurt Main");

    // An insert that is aborted adds nothing: the count stays at 5.
    ed.btnIns->click();
    ed.btnAbort->click();
    EXPECT_EQ(dm->Airports.RecordCount(), 5);

    ed.btnMod->click();
    dm->Airports.FieldByName("DESCRIPTION") = "Frankfurt am Main";
    ed.btnPost->click();
    EXPECT_EQ(dm->AirportDescription("EDDF"), "Frankfurt am Main");
}

TEST_F(EditorTest, DeleteAsksOkAndCancel)
{
    // Cancel must leave all 5 records; Ok must delete LIRF, leaving 4.
    struct Case {
        QMessageBox::StandardButton answer;
        int recordsLeft;
    } cases[] = {{QMessageBox::Cancel, 5}, {QMessageBox::Ok, 4}};
    TAirportEditor ed(dm->Airports);
    ShowActive(&ed);
    for (const Case& c : cases) {
        dm->Airports.Locate("ICAO_CODE", "LIRF");
        QString asked;
        // Registered before the Delete click. It records the question, checks that an Ok button
        // exists, and presses the case's answer.
        WhenModal<QMessageBox> answer([&](QMessageBox* box) {
            asked = box->text();
            EXPECT_NE(box->button(QMessageBox::Ok), nullptr);
            box->button(c.answer)->click();
        });
        ed.btnDel->click();
        EXPECT_TRUE(answer.Acted());
        EXPECT_EQ(asked, "Delete record?");
        EXPECT_EQ(dm->Airports.RecordCount(), c.recordsLeft);
    }
    // Once LIRF is deleted, the description lookup falls back to the code itself.
    EXPECT_EQ(dm->AirportDescription("LIRF"), "LIRF");
}

TEST_F(EditorTest, AcceptWithNothingPendingDoesNothingVisible)
{
    TAirportEditor ed(dm->Airports);
    ShowActive(&ed);
    // Accept in Browse state posts nothing, shows no error and leaves the count unchanged.
    ed.btnPost->click();
    EXPECT_TRUE(errors.messages.isEmpty());
    EXPECT_EQ(dm->Airports.State(), TDataSetState::Browse);
    EXPECT_EQ(dm->Airports.RecordCount(), 5);
}

TEST_F(EditorTest, AcceptFollowsTheStateOnlyAtKeysInTheGrid)
{
    TAirportEditor ed(dm->Airports);
    ShowActive(&ed);
    EXPECT_FALSE(ed.btnPost->isEnabled());
    ed.btnIns->click();
    EXPECT_FALSE(ed.btnPost->isEnabled());  // keeps its state until a key goes down in the grid
    ed.grid->setFocus();
    TypeIntoGrid(ed.grid, "L");
    EXPECT_TRUE(ed.btnPost->isEnabled());
    ed.btnAbort->click();
    EXPECT_TRUE(ed.btnPost->isEnabled());  // no other button updates it

    // Typing from browse state: the first key still finds the table browsing.
    ed.grid->setFocus();
    QTest::keyClick(ed.grid, Qt::Key_Home);  // a key in the grid: browse, so disabled
    EXPECT_FALSE(ed.btnPost->isEnabled());
    ed.grid->setCurrentIndex(ed.AirportsSource->index(0, 1));
    // The grid sees "X" while the table is still browsing, so Accept stays disabled even though
    // the key opens an edit. "Y" then finds the table in Edit and enables it.
    TypeIntoGrid(ed.grid, "X");
    EXPECT_FALSE(ed.btnPost->isEnabled());
    EXPECT_EQ(dm->Airports.State(), TDataSetState::Edit);
    TypeIntoGrid(ed.grid, "Y");
    EXPECT_TRUE(ed.btnPost->isEnabled());
}

TEST_F(EditorTest, UnchangedNewRecordAndTheGridsFocus)
{
    // The airport grid drops an untouched new record when the focus leaves it;
    // the airline grid keeps it.
    for (bool airline : {false, true}) {
        SCOPED_TRACE(airline ? "airline" : "airport");
        // Both editors run the same steps. Only the fate of an untouched inserted record differs,
        // which the state expectation at the focus change shows.
        TClientDataSet& table = airline ? dm->Airlines : dm->Airports;
        std::unique_ptr<TTableEditor> ed;
        if (airline) {
            ed = std::make_unique<TAirlineEditor>(table, state);
        } else {
            ed = std::make_unique<TAirportEditor>(table);
        }
        ShowActive(ed.get());
        auto* grid = ed->findChild<TDBGrid*>("grid");
        auto* abort = ed->findChild<QPushButton*>("btnAbort");
        grid->setFocus();
        ed->findChild<QPushButton*>("btnIns")->click();
        // The focus leaves the grid with nothing typed into the new record.
        abort->setFocus();
        EXPECT_EQ(table.State(), airline ? TDataSetState::Insert : TDataSetState::Browse);
        table.Cancel();

        // A new record with something typed stays.
        ed->findChild<QPushButton*>("btnIns")->click();
        // A value set directly in the first field counts as a change, so the record survives the
        // focus leaving the grid.
        table.Fields(0) = "X";
        grid->setFocus();
        abort->setFocus();
        EXPECT_EQ(table.State(), TDataSetState::Insert);
        table.Cancel();
    }
}

TEST_F(EditorTest, HiddenEditorLetsGoOfItsTable)
{
    // A flag bitmap exists for the record located below, so the preview has something to load once
    // the editor is bound again.
    WriteBitmap(QString::fromStdString(state.FlagPath) + "/AZA.bmp", {30, 30});
    TAirlineEditor ed(dm->Airlines, state);
    ShowActive(&ed);
    EXPECT_EQ(ed.AirlinesSource->DataSet(), &dm->Airlines);
    ed.close();
    // Closing the editor unbinds its source. A later move of the table then loads no preview.
    EXPECT_EQ(ed.AirlinesSource->DataSet(), nullptr);
    dm->Airlines.Locate("AIRLINE", "Alitalia");  // as the scan's lookups do
    EXPECT_TRUE(ed.logoPreview->Picture().isNull());
    ShowActive(&ed);  // bound again, previewing the current record
    EXPECT_FALSE(ed.logoPreview->Picture().isNull());
}

TEST_F(EditorTest, ShowingEnablesAcceptWhenTheTableIsLeftEditing)
{
    TAirportEditor ed(dm->Airports);
    // The table is already in Edit before the editor is shown. Showing it must enable Accept
    // without any key in the grid.
    dm->Airports.Edit();
    ShowActive(&ed);
    EXPECT_TRUE(ed.btnPost->isEnabled());
}

TEST_F(EditorTest, CloseButtonWritesTheFile)
{
    TAirportEditor ed(dm->Airports);
    ShowActive(&ed);
    dm->Airports.Locate("ICAO_CODE", "EGLL");
    ed.btnMod->click();
    dm->Airports.FieldByName("DESCRIPTION") = "London LHR";  // unposted: the save posts it
    ed.btnIns->click();                                      // posts the edit, then a new empty record
    ed.btnIns->click();                                      // the empty one is dropped
    // The Close button saves the table. The file holds the 5 descriptions including the posted
    // edit, and the table no longer counts as changed since load.
    ed.btnClose->click();
    EXPECT_FALSE(ed.isVisible());
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('|').toStdString();
    const auto names = FileColumn(airportFile, "DESCRIPTION");
    EXPECT_EQ(names.size(), 5u);
    EXPECT_NE(std::find(names.begin(), names.end(), "London LHR"), names.end());
    EXPECT_FALSE(dm->Airports.ChangedSinceLoad());
}

TEST_F(EditorTest, TitleBarCloseKeepsEditsInMemoryOnly)
{
    const QByteArray before = FileBytes(airportFile);
    TAirportEditor ed(dm->Airports);
    ShowActive(&ed);
    dm->Airports.Locate("ICAO_CODE", "LIMC");
    ed.btnMod->click();
    dm->Airports.FieldByName("DESCRIPTION") = "Milano MXP";
    ed.btnPost->click();
    // Closing from the window's title bar hides the editor without saving. The file bytes stay as
    // they were, while the table in memory keeps the posted edit.
    ed.close();
    EXPECT_FALSE(ed.isVisible());
    EXPECT_EQ(FileBytes(airportFile), before);
    EXPECT_EQ(dm->AirportDescription("LIMC"), "Milano MXP");
    // The next load writes the changed table first and keeps the edit.
    dm->ReloadTables();
    EXPECT_EQ(dm->AirportDescription("LIMC"), "Milano MXP");
    EXPECT_NE(FileBytes(airportFile), before);
}

TEST_F(EditorTest, SortChoices)
{
    dm->Airports.SetIndexFieldNames("DESCRIPTION");
    TAirportEditor apt(dm->Airports);
    EXPECT_EQ(apt.rgSort->ItemIndex(), 0);  // creation selects item 0 over the layout's 1
    ShowActive(&apt);
    // Showing the airport editor applies its selected sort, ICAO_CODE, even though the table was
    // indexed by DESCRIPTION.
    EXPECT_EQ(dm->Airports.IndexFieldNames(), "ICAO_CODE");
    EXPECT_EQ(apt.AirportsSource->index(0, 0).data().toString(), "EDDF");
    apt.rgSort->Item(1)->click();
    EXPECT_EQ(dm->Airports.IndexFieldNames(), "DESCRIPTION");
    EXPECT_EQ(apt.AirportsSource->index(0, 1).data().toString(), "Frankfurt Main");
    apt.close();
    // Item 1 stays selected over close and show, so the table keeps its DESCRIPTION index.
    ShowActive(&apt);  // the choice lasts
    EXPECT_EQ(dm->Airports.IndexFieldNames(), "DESCRIPTION");

    TAirlineEditor air(dm->Airlines, state);
    // The airline editor starts on item 1, the AIRLINE field. Item 0 sorts by IATA code.
    EXPECT_EQ(air.rgSort->ItemIndex(), 1);
    ShowActive(&air);
    EXPECT_EQ(dm->Airlines.IndexFieldNames(), "AIRLINE");
    EXPECT_EQ(TableColumn(dm->Airlines, "AIRLINE").front(), "Air France");
    air.rgSort->Item(0)->click();
    EXPECT_EQ(dm->Airlines.IndexFieldNames(), "IATA");
    EXPECT_EQ(TableColumn(dm->Airlines, "IATA"), (std::vector<std::string>{"AF", "AZ", "BA", "FR", "LH"}));
}

// After Last, choosing the other sort order moves the current record off the
// end: Next and Last are offered again in both editors, and Next moves on.
TEST_F(EditorTest, NavigatorAfterAnotherSortOrder)
{
    struct Case {
        const char* editor;
        int otherSort;
    } cases[] = {{"airport", 1}, {"airline", 0}};
    for (const Case& c : cases) {
        std::unique_ptr<TTableEditor> ed;
        TRadioGroup* sort = nullptr;
        TDBNavigator* nav = nullptr;
        TClientDataSet* table = nullptr;
        if (std::string(c.editor) == "airport") {
            // Last by code, second by name.
            dm->Airports.Append();
            dm->Airports.FieldByName("ICAO_CODE") = "LPPT";
            dm->Airports.FieldByName("DESCRIPTION") = "Lisboa Portela";
            dm->Airports.Post();
            auto* apt = new TAirportEditor(dm->Airports);
            ed.reset(apt);
            sort = apt->rgSort;
            nav = apt->navigator;
            table = &dm->Airports;
        } else {
            auto* air = new TAirlineEditor(dm->Airlines, state);
            ed.reset(air);
            sort = air->rgSort;
            nav = air->navigator;
            table = &dm->Airlines;
        }
        ShowActive(ed.get());
        // Last disables Next. The record shown there is remembered before the order changes.
        nav->Button(TDBNavigator::nbLast)->click();
        ASSERT_FALSE(nav->Button(TDBNavigator::nbNext)->isEnabled()) << c.editor;
        const std::string lastRow = table->Fields(0).AsString();
        sort->Item(c.otherSort)->click();
        ASSERT_EQ(table->Fields(0).AsString(), lastRow) << c.editor;  // the same record stays current
        ASSERT_LT(table->RecNo(), table->RecordCount()) << c.editor;  // and records follow it now
        EXPECT_TRUE(nav->Button(TDBNavigator::nbNext)->isEnabled()) << c.editor;
        EXPECT_TRUE(nav->Button(TDBNavigator::nbLast)->isEnabled()) << c.editor;
        const int at = table->RecNo();
        nav->Button(TDBNavigator::nbNext)->click();
        EXPECT_EQ(table->RecNo(), at + 1) << c.editor;
        // Each case closes its editor before the next one opens on another table.
        ed->close();
    }
}

// ------------------------------------------------------------ airline editor

TEST_F(EditorTest, LogoPickStoresThreeCharacters)
{
    QTemporaryDir elsewhere;
    WriteBitmap(QString::fromStdString(state.FlagPath) + "/ABC.bmp", {40, 20});
    WriteBitmap(elsewhere.filePath("ABC-old.bmp"), {8, 8});
    WriteBitmap(elsewhere.filePath("A.bmp"), {8, 8});
    // Picking a file stores only the first three characters of its name, and the preview loads
    // that name from the flag folder. ABC-old.bmp stores "ABC" and shows the 40x20 ABC.bmp from
    // the flag folder, not the 8x8 file that was picked. A.bmp stores "A.b": no such flag file
    // exists, so there is no preview and one error. A cancelled dialog leaves "A.b".
    struct Case {
        QString chosen;  // empty: the user cancels
        std::string stored;
        bool preview;
        bool errorShown;
    } cases[] = {
        {elsewhere.filePath("ABC-old.bmp"), "ABC", true, false},
        {elsewhere.filePath("A.bmp"), "A.b", false, true},  // no A.b.bmp in the flag folder
        {QString(), "A.b", false, false},
    };
    TAirlineEditor ed(dm->Airlines, state);
    ShowActive(&ed);
    dm->Airlines.Locate("AIRLINE", "Ryanair");
    const int row = dm->Airlines.CurrentRow();
    ed.grid->setCurrentIndex(ed.AirlinesSource->index(row, 2));  // the LOGO cell
    for (const Case& c : cases) {
        errors.messages.clear();
        QString startDir;
        bool done = false;
        // Runs once the file dialog is modal. It records the dialog's starting folder and either
        // rejects the dialog or accepts the typed path.
        WhenModal<QFileDialog> pick([&](QFileDialog* dlg) {
            startDir = dlg->directory().absolutePath();
            if (c.chosen.isEmpty()) {
                dlg->reject();
            } else {
                // As a user types the full path into the name box (nothing
                // else stays selected from the previous pick).
                for (auto* view : dlg->findChildren<QAbstractItemView*>()) view->clearSelection();
                auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
                EXPECT_NE(name, nullptr);
                if (name) name->setText(c.chosen);
                MaybeShoot(dlg, "picture_dialog");
                EXPECT_EQ(dlg->selectedFiles(), QStringList{c.chosen});
                static_cast<QDialog*>(dlg)->accept();
            }
            done = true;
        });
        ShowActive(&ed);      // back from the previous dialog
        ed.grid->setFocus();  // the user clicks into the LOGO cell
        // Its editor opens once the grid has the focus (not a closed one
        // still waiting for its deletion).
        QToolButton* button = nullptr;
        // Waits until the LOGO cell's editor shows its "..." button.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (auto* b : ed.grid->findChildren<QToolButton*>("editButton"))
                if (b->isVisible()) button = b;
            return button != nullptr;
        }));
        MaybeShoot(&ed, "airline_logo_cell");
        button->click();
        // Waits for the dialog to have run and no modal widget to remain before the result is
        // read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done && !QApplication::activeModalWidget(); }));
        EXPECT_TRUE(pick.Acted());
        EXPECT_EQ(startDir, QString::fromStdString(state.FlagPath));
        EXPECT_EQ(dm->Airlines.FieldByName("LOGO").AsString(), c.stored) << c.chosen.toStdString();
        EXPECT_EQ(!ed.logoPreview->Picture().isNull(), c.preview) << c.chosen.toStdString();
        if (c.preview) {
            EXPECT_EQ(ed.logoPreview->Picture().size(), QSize(40, 20));  // the flag folder's ABC.bmp
            MaybeShoot(&ed, "airline_logo_picked");
        }
        EXPECT_EQ(errors.messages.size(), c.errorShown ? 1 : 0) << errors.messages.join('|').toStdString();
    }
    // Accept posts the last pick. The record's code is unchanged, and "A.b" is what the record
    // keeps.
    ed.btnPost->click();
    EXPECT_EQ(dm->AirlineIATA("Ryanair"), "FR");
    dm->Airlines.Locate("AIRLINE", "Ryanair");
    EXPECT_EQ(dm->Airlines.FieldByName("LOGO").AsString(), "A.b");
}

TEST_F(EditorTest, LogoPreviewFollowsTheCurrentRecord)
{
    // Two flag bitmaps exist: one named in upper case and one in lower case with a ".BMP"
    // extension.
    WriteBitmap(QString::fromStdString(state.FlagPath) + "/AZA.bmp", {30, 30});
    WriteBitmap(QString::fromStdString(state.FlagPath) + "/dlh.BMP", {30, 30});  // any case
    // A bitmap one level above the flag folder, where the stored logo "../secret" would reach.
    WriteBitmap(QString::fromStdString(state.AppPath) + "secret.bmp", {30, 30});
    dm->Airlines.Locate("AIRLINE", "Air France");
    dm->Airlines.Edit();
    dm->Airlines.FieldByName("LOGO") = "../secret";
    dm->Airlines.Post();
    struct Case {
        const char* airline;
        bool preview;
    } cases[] = {{"Alitalia", true},
                 {"Lufthansa", true},
                 {"Speedbird", false} /* BAW.bmp missing */,
                 {"Ryanair", false} /* empty */,
                 {"Air France", false} /* outside the folder */};
    TAirlineEditor ed(dm->Airlines, state);
    ShowActive(&ed);
    for (const Case& c : cases) {
        ASSERT_TRUE(dm->Airlines.Locate("AIRLINE", c.airline));
        // Each Locate alone must refresh the preview, with no editor action.
        EXPECT_EQ(!ed.logoPreview->Picture().isNull(), c.preview) << c.airline;
    }
    // Missing, empty and out-of-folder logos show no picture and report no error.
    EXPECT_TRUE(errors.messages.isEmpty());
    // LogoFile gives no path for a name that leads outside the flag folder.
    EXPECT_EQ(ed.LogoFile("../secret"), "");
    MaybeShoot(&ed, "airline_editor");
}

// A named pipe in place of a logo, with nobody writing to it, would hold the
// open for good: the Airline Manager opened on that airline shows no picture
// and reports nothing, and the next airline's logo still shows.
TEST_F(EditorTest, AnAirlineWhoseLogoIsAPipeOpensWithoutAPicture)
{
    const QString flag = QString::fromStdString(state.FlagPath);
    // Creates a FIFO under the bitmap name of the first airline's logo. The case passes only if
    // showing and moving return at all.
    ASSERT_EQ(::mkfifo(QFile::encodeName(flag + "/AZA.bmp").constData(), 0600), 0);
    WriteBitmap(flag + "/DLH.bmp", {30, 30});
    ASSERT_TRUE(dm->Airlines.Locate("AIRLINE", "Alitalia"));
    TAirlineEditor ed(dm->Airlines, state);
    ShowActive(&ed);
    EXPECT_EQ(dm->Airlines.FieldByName("AIRLINE").AsString(), "Alitalia");
    EXPECT_TRUE(ed.logoPreview->Picture().isNull());
    ASSERT_TRUE(dm->Airlines.Locate("AIRLINE", "Lufthansa"));
    // Another airline's logo still loads after the pipe case.
    EXPECT_FALSE(ed.logoPreview->Picture().isNull());
    ASSERT_TRUE(dm->Airlines.Locate("AIRLINE", "Alitalia"));
    // Coming back to the pipe's airline again shows no picture and does not block.
    EXPECT_TRUE(ed.logoPreview->Picture().isNull());
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('|').toStdString();
}

TEST_F(EditorTest, AirlineEditorLayout)
{
    TAirlineEditor ed(dm->Airlines, state);
    EXPECT_EQ(ed.windowTitle(), "Airline Manager");
    EXPECT_EQ(ed.size(), QSize(510, 217));
    EXPECT_TRUE(ed.btnOK->isDefault());
    EXPECT_EQ(ed.btnOK->text(), "Close");
    EXPECT_EQ(ed.rgSort->title(), " Sort by: ");
    EXPECT_TRUE(ed.rgSort->toolTip().isEmpty());
    EXPECT_EQ(ed.gbLogo->title(), " Logo ");
    ShowActive(&ed);
    const char* titles[] = {"CODE", "CALLSIGN", "LOGO", "AIRLINE"};
    // The four column headers must match in order, and the first three columns have fixed widths.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(ed.AirlinesSource->headerData(c, Qt::Horizontal).toString(), titles[c]);
    EXPECT_EQ(ed.grid->columnWidth(0), 50);
    EXPECT_EQ(ed.grid->columnWidth(1), 94);
    EXPECT_EQ(ed.grid->columnWidth(2), 62);
}

TEST_F(EditorTest, AirlineCloseWritesTheFile)
{
    TAirlineEditor ed(dm->Airlines, state);
    ShowActive(&ed);
    ed.btnIns->click();
    dm->Airlines.FieldByName("IATA") = "OS";
    dm->Airlines.FieldByName("AIRLINE") = "Austrian";
    // The default Close button accepts the dialog and saves the table. The file, sorted by IATA,
    // then holds the 5 sample codes plus OS.
    ed.btnOK->click();
    EXPECT_FALSE(ed.isVisible());
    EXPECT_EQ(ed.result(), QDialog::Accepted);
    EXPECT_EQ(FileColumn(airlineFile, "IATA"), (std::vector<std::string>{"AF", "AZ", "BA", "FR", "LH", "OS"}));
}

// ------------------------------------------------------------ failed saves

// Tests run as the superuser, whom permissions do not stop: the paths here
// cannot be written for other reasons.
TEST_F(EditorTest, FailedSaveReportsAndLosesNothing)
{
    // The target cannot be written in two ways: its folder is a regular file, or its name leaves
    // no room for the save's temporary file name.
    enum Way { FolderIsAFile, NameTooLongForTheTemporaryFile };
    for (Way way : {FolderIsAFile, NameTooLongForTheTemporaryFile}) {
        for (bool airline : {false, true}) {
            SCOPED_TRACE(std::string(way == FolderIsAFile ? "folder is a file" : "long name") +
                         (airline ? ", airline" : ", airport"));
            errors.messages.clear();
            TClientDataSet& table = airline ? dm->Airlines : dm->Airports;
            const std::string loaded = airline ? airlineFile : airportFile;
            std::string target;
            if (way == FolderIsAFile) {
                // A regular file stands where the folder should be, so no path under it can be
                // created. Both byte reads give "<missing>".
                const std::string blocker = state.AppPath + "blocker";
                QFile f(QString::fromStdString(blocker));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                target = blocker + "/" + (airline ? "icao.cds" : "airport.cds");
            } else {
                // The old file exists; the save's temporary file beside it cannot.
                target = state.AppPath + std::string(250, airline ? 'i' : 'a') + ".cds";
                QFile::remove(QString::fromStdString(target));
                ASSERT_TRUE(QFile::copy(QString::fromStdString(loaded), QString::fromStdString(target)));
            }
            table.SetFileName(target);
            const QByteArray before = FileBytes(target);
            const QByteArray loadedBefore = FileBytes(loaded);
            std::unique_ptr<TTableEditor> ed;
            if (airline) {
                ed = std::make_unique<TAirlineEditor>(table, state);
            } else {
                ed = std::make_unique<TAirportEditor>(table);
            }
            ShowActive(ed.get());
            const std::string field = airline ? "DES_AIRLINE" : "DESCRIPTION";  // not the sort key
            table.First();
            table.Edit();
            table.FieldByName(field) = "Changed";
            if (airline) {
                static_cast<TAirlineEditor*>(ed.get())->btnOK->click();
            } else {
                static_cast<TAirportEditor*>(ed.get())->btnClose->click();
            }
            // Exactly one error, naming the target. Neither the target nor the loaded file
            // changed. The edit was posted and kept, so the table still counts as changed since
            // load.
            ASSERT_EQ(errors.messages.size(), 1);
            EXPECT_TRUE(errors.messages.front().contains(QString::fromStdString(target)))
                << errors.messages.front().toStdString();
            EXPECT_EQ(FileBytes(target), before);
            EXPECT_EQ(FileBytes(loaded), loadedBefore);
            EXPECT_EQ(table.State(), TDataSetState::Browse);  // the edit was posted, and kept
            table.First();
            EXPECT_EQ(table.FieldByName(field).AsString(), "Changed");
            EXPECT_TRUE(table.ChangedSinceLoad());
            EXPECT_EQ(ed->isVisible(), !airline);  // the airline editor closes all the same
            table.SetFileName(loaded);
        }
    }
}

// ------------------------------------------------------------ typed into the cell editor

TEST_F(EditorTest, TypedCellTextAndTheGlyphButtons)
{
    WriteBitmap(QString::fromStdString(state.FlagPath) + "/AZA.bmp", {30, 30});
    TAirlineEditor ed(dm->Airlines, state);
    ShowActive(&ed);
    dm->Airlines.Locate("AIRLINE", "Alitalia");
    ed.grid->setFocus();
    ed.grid->setCurrentIndex(ed.AirlinesSource->index(dm->Airlines.CurrentRow(), 3));  // AIRLINE name
    // Waits for the cell editor on the name column, so that the typed keys reach it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ed.grid->findChild<QLineEdit*>("cellEdit") != nullptr; }));
    TypeIntoGrid(ed.grid, "XYZ");
    EXPECT_EQ(dm->Airlines.State(), TDataSetState::Edit);

    // Abort drops what was typed; the cell shows the stored name again and a
    // later save does not bring the typed text back.
    ed.btnAbort->click();
    EXPECT_EQ(dm->Airlines.State(), TDataSetState::Browse);
    // Lets pending events run, so that the visible cell editors show their reverted text before
    // they are checked.
    QTest::qWait(0);
    for (auto* e : ed.grid->findChildren<QLineEdit*>("cellEdit")) {
        if (e->isVisible()) {
            EXPECT_FALSE(e->text().contains("XYZ")) << e->text().toStdString();
        }
    }
    ed.btnOK->click();
    // Closing saves all 5 names, and none contains the aborted text.
    EXPECT_EQ(FileColumn(airlineFile, "DES_AIRLINE").size(), 5u);
    for (const std::string& name : FileColumn(airlineFile, "DES_AIRLINE"))
        EXPECT_EQ(name.find("XYZ"), std::string::npos);

    // Typed and closed at once: the save posts it.
    ShowActive(&ed);
    dm->Airlines.Locate("AIRLINE", "Alitalia");
    ed.grid->setFocus();
    ed.grid->setCurrentIndex(ed.AirlinesSource->index(dm->Airlines.CurrentRow(), 3));
    // Waits until the reopened cell editor is visible and has the focus, so that "Q" goes into it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* e : ed.grid->findChildren<QLineEdit*>("cellEdit"))
            if (e->isVisible() && e->hasFocus()) return true;
        return false;
    }));
    TypeIntoGrid(ed.grid, "Q");
    ed.btnOK->click();
    const auto names = FileColumn(airlineFile, "DES_AIRLINE");
    // The typed "Q" was posted by the save into exactly one name in the file.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.find('Q') != std::string::npos; }),
              1);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('|').toStdString();
}

TEST_F(EditorTest, EscRevertsTheCellThenClosesAndSaves)
{
    // The list is static because the handler is a capture-less lambda converted to a plain
    // function pointer, so it cannot capture a local. It keeps only QAbstractItemView warnings.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (m.startsWith("QAbstractItemView")) warnings << m;
        });
    TAirportEditor ed(dm->Airports);
    ShowActive(&ed);
    ed.grid->setFocus();
    ed.grid->setCurrentIndex(ed.AirportsSource->index(0, 1));
    TypeIntoGrid(ed.grid, "Q");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // the cell editor drops "Q"
    EXPECT_TRUE(ed.isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // the Close button
    // The previous handler is restored before the assertions, so that failures are logged
    // normally.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(ed.isVisible());
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('|').toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
    // The file was saved with the first description intact, so the reverted "Q" never reached it.
    EXPECT_EQ(FileColumn(airportFile, "DESCRIPTION").front(), "Frankfurt Main");
    EXPECT_EQ(dm->Airports.State(), TDataSetState::Browse);
}

TEST_F(EditorTest, GridKeysInsertAppendAndDropAnUntouchedNewRecord)
{
    TAirportEditor ed(dm->Airports);
    ShowActive(&ed);
    TClientDataSet& t = dm->Airports;
    ed.grid->setFocus();
    auto key = [&](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };

    t.Locate("ICAO_CODE", "EGLL");
    key(Qt::Key_Insert);  // a new record before the current one
    EXPECT_EQ(t.State(), TDataSetState::Insert);
    // EGLL sits at row 0 in code order, so the record inserted before it takes row 1.
    EXPECT_EQ(t.CurrentRow(), 1);
    key(Qt::Key_Up);  // not at the end: moving away drops it
    EXPECT_EQ(t.State(), TDataSetState::Browse);
    EXPECT_EQ(t.RecordCount(), 5);

    t.First();
    key(Qt::Key_Down);  // an ordinary move
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_EQ(t.State(), TDataSetState::Browse);

    t.Last();
    key(Qt::Key_Down);  // past the last record: a new one is appended
    EXPECT_EQ(t.State(), TDataSetState::Insert);
    // With 5 records at rows 0 to 4, the appended record takes row 5.
    EXPECT_EQ(t.CurrentRow(), 5);
    key(Qt::Key_Down);  // an untouched appended record goes no further
    EXPECT_EQ(t.ViewRowCount(), 6);
    key(Qt::Key_Up);  // and is dropped going back
    EXPECT_EQ(t.State(), TDataSetState::Browse);
    EXPECT_EQ(t.RecordCount(), 5);
    EXPECT_EQ(t.CurrentRow(), 4);

    key(Qt::Key_Down);
    TypeIntoGrid(ed.grid, "LOWW");
    // The appended record now holds a code, so Down posts it, making 6 records, and starts the
    // next new record. The new airport's description lookup gives an empty description, unlike a
    // missing code, which gives the code itself.
    key(Qt::Key_Down);  // typed: posted, and the next new record follows
    EXPECT_EQ(t.RecordCount(), 6);
    EXPECT_EQ(t.State(), TDataSetState::Insert);
    EXPECT_EQ(dm->AirportDescription("LOWW"), "");
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('|').toStdString();
}

TEST_F(EditorTest, NavigatorMoveFromAnUntouchedNewRecordWithItsCellOpen)
{
    TAirportEditor ed(dm->Airports);
    ShowActive(&ed);
    TClientDataSet& t = dm->Airports;
    t.Locate("ICAO_CODE", "EGLL");
    ed.btnIns->click();  // before EGLL
    ed.grid->setFocus();
    const QModelIndex cell = ed.AirportsSource->index(t.CurrentRow(), 1);
    ed.grid->setCurrentIndex(cell);
    // The cell editor is opened explicitly and the case waits for it to take the focus, so that
    // the navigator click starts with an open, untouched editor.
    ed.grid->edit(cell);  // the cell editor open, nothing typed
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* f = QApplication::focusWidget();
        return f && f->objectName() == "cellEdit";
    }));
    ed.navigator->Button(TDBNavigator::nbNext)->click();
    // The new record is dropped and the move goes on from EGLL.
    EXPECT_EQ(t.State(), TDataSetState::Browse);
    EXPECT_EQ(t.RecordCount(), 5);
    // The dropped record stood before EGLL. Next therefore moves from EGLL to the following code,
    // and the grid's row and focus follow.
    EXPECT_EQ(t.FieldByName("ICAO_CODE").AsString(), "LFPG");
    EXPECT_EQ(ed.grid->currentIndex().row(), t.CurrentRow());
    EXPECT_TRUE(ed.grid->hasFocus());
}

TEST_F(EditorTest, AirlineAcceptEnabledWithTheSecondKeyInItsOpenCell)
{
    // The airline grid's cell editor is always open: keys go to it, not the grid.
    TAirlineEditor ed(dm->Airlines, state);
    ShowActive(&ed);
    ed.grid->setFocus();
    ed.grid->setCurrentIndex(ed.AirlinesSource->index(0, 2));  // a LOGO cell, with its "..." button
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* f = QApplication::focusWidget();
        return f && f->objectName() == "cellEdit";
    }));
    // The cell editor is open and the table is browsing, so Accept starts disabled.
    EXPECT_FALSE(ed.btnPost->isEnabled());
    TypeIntoGrid(ed.grid, "X");
    EXPECT_EQ(dm->Airlines.State(), TDataSetState::Edit);
    // "X" is seen while the table is still browsing and opens the edit. "Y" then finds Edit and
    // enables Accept.
    EXPECT_FALSE(ed.btnPost->isEnabled());
    TypeIntoGrid(ed.grid, "Y");
    EXPECT_TRUE(ed.btnPost->isEnabled());
}

TEST_F(EditorTest, EnterOnAFocusedButtonPressesThatButton)
{
    // Enter on a focused button presses it, as the platform's buttons do; it
    // does not reach the airline editor's default Close button.
    TAirlineEditor air(dm->Airlines, state);
    ShowActive(&air);
    air.btnIns->setFocus();
    // Return on the focused Insert button starts an insert rather than pressing the default Close
    // button, so the editor stays open.
    QTest::keyClick(air.btnIns, Qt::Key_Return);
    EXPECT_TRUE(air.isVisible());
    EXPECT_EQ(dm->Airlines.State(), TDataSetState::Insert);
    air.btnAbort->setFocus();
    // Enter on the keypad counts the same as Return.
    QTest::keyClick(air.btnAbort, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dm->Airlines.State(), TDataSetState::Browse);
    EXPECT_TRUE(air.isVisible());

    TAirportEditor apt(dm->Airports);
    ShowActive(&apt);
    dm->Airports.Locate("ICAO_CODE", "EGLL");
    apt.btnMod->setFocus();
    QTest::keyClick(apt.btnMod, Qt::Key_Return);
    EXPECT_EQ(dm->Airports.State(), TDataSetState::Edit);
    dm->Airports.FieldByName("DESCRIPTION") = "London LHR";
    apt.btnClose->setFocus();
    // Return on the airport editor's Close button closes it and saves the file with the unposted
    // edit.
    QTest::keyClick(apt.btnClose, Qt::Key_Return);
    EXPECT_FALSE(apt.isVisible());
    const auto names = FileColumn(airportFile, "DESCRIPTION");
    EXPECT_NE(std::find(names.begin(), names.end(), "London LHR"), names.end());
}

TEST_F(EditorTest, TheCurrentRecordIsInViewOnOpeningAndWheneverItMoves)
{
    // Tables far longer than the grids, the current record far down in them.
    std::vector<fixtures::AirportRow> airports;
    std::vector<fixtures::AirlineRow> airlines;
    // i runs from 0 to 119, so n runs from "1000" to "1119". Airport codes run from K000 to K119,
    // and the name fields carry the full number. For example, i = 110 gives K110 and "Callsign
    // 1110", the far record; i = 5 gives K005 and "Callsign 1004"'s neighbour row.
    for (int i = 0; i < 120; ++i) {
        const std::string n = std::to_string(1000 + i);
        airports.push_back({"K" + n.substr(1), "Airport " + n});
        airlines.push_back({"X" + n.substr(2), "Callsign " + n, "", "Airline " + n});
    }
    fixtures::WriteAirportTable(airportFile, airports);
    fixtures::WriteAirlineTable(airlineFile, airlines);
    dm->ReloadTables();

    // Processes pending events first, so that any scrolling has happened. The current index must
    // be valid, on the dataset's current row, and fully inside the viewport.
    auto inView = [](TDBGrid* grid) {
        QApplication::processEvents();
        TClientDataSet* ds = grid->DataSource()->DataSet();
        const QModelIndex current = grid->currentIndex();
        if (!current.isValid() || current.row() != ds->CurrentRow()) return false;
        return grid->viewport()->rect().contains(grid->visualRect(current));
    };
    struct Case {
        const char* editor;
        TClientDataSet* table;
        std::string key, far, near;
    } cases[] = {
        {"airport", &dm->Airports, "ICAO_CODE", "K110", "K005"},
        {"airline", &dm->Airlines, "AIRLINE", "Callsign 1110", "Callsign 1004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        // The far record is made current before the editor exists, so the grid must scroll to it
        // on first showing.
        ASSERT_TRUE(c.table->Locate(c.key, c.far));
        std::unique_ptr<TTableEditor> ed;
        if (std::string(c.editor) == "airport")
            ed = std::make_unique<TAirportEditor>(*c.table);
        else
            ed = std::make_unique<TAirlineEditor>(*c.table, state);
        TDBGrid* grid = ed->findChild<TDBGrid*>("grid");
        ASSERT_NE(grid, nullptr);
        ShowActive(ed.get());
        EXPECT_TRUE(inView(grid)) << "on opening";
        // Moved by the program (a lookup), by the navigator, by a new sort.
        ASSERT_TRUE(c.table->Locate(c.key, c.near));
        EXPECT_TRUE(inView(grid)) << "after a lookup";
        ed->findChild<TDBNavigator*>("navigator")->BtnClick(TDBNavigator::nbLast);
        EXPECT_TRUE(inView(grid)) << "after Last";
        ASSERT_TRUE(c.table->Locate(c.key, c.far));
        // The far record is located again before the sort changes, so the re-sorted grid must
        // scroll back to it.
        ed->findChild<TRadioGroup*>("rgSort")->Item(0)->click();
        EXPECT_TRUE(inView(grid)) << "after sorting";
        // Shown again after a move made while it was hidden.
        ed->hide();
        // The move happens while the editor is hidden, so showing it again must bring the record
        // into view.
        ASSERT_TRUE(c.table->Locate(c.key, c.near));
        ShowActive(ed.get());
        EXPECT_TRUE(inView(grid)) << "on opening again";
        ed->hide();
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('|').toStdString();
}
