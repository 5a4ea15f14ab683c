/*
 * Builds the Airport Manager dialog and the parts it shares with the airline editor. TRadioGroup
 * wraps a QButtonGroup whose ids are the item positions, so its index picks one of the two sort
 * fields. TTableEditor makes the grid, navigator and sort group over one data-source model; each
 * editor places them, makes its glyph buttons, and only then calls ConnectGlyphButtons, which
 * routes each click through Guard into the navigator. Showing binds the table and applies the
 * sort, hiding unbinds it, and Close saves the table to its own file.
 */
#include "windows/AirportEditor.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "windows/ErrorBox.h"

// ------------------------------------------------------------ radio group

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    // Tight margins and no spacing stack the radio buttons as a compact column inside the group
    // frame.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 2, 4, 2);
    column->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        // The loop index is the button id, so checkedId gives the item's position directly.
        group_->addButton(b, i);
        column->addWidget(b);
    }
    // setChecked sends no click, so SetItemIndex never emits Click; only a user's choice does.
    connect(group_, &QButtonGroup::idClicked, this, [this] { emit Click(); });
}

// -1 while no item is checked, which ApplySort treats like the second item.
int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    // An index with no button is ignored and the selection stays as it was.
    if (QAbstractButton* b = group_->button(index)) b->setChecked(true);
}

// Null for an index with no button.
QRadioButton* TRadioGroup::Item(int index) const { return qobject_cast<QRadioButton*>(group_->button(index)); }

// ------------------------------------------------------------ shared editor

TTableEditor::TTableEditor(TClientDataSet& table, std::string sortField0, std::string sortField1, QWidget* parent)
    : QDialog(parent), table_(table), sortField0_(std::move(sortField0)), sortField1_(std::move(sortField1))
{}

// Makes one action button carrying the navigator's glyph for the same action, at a fixed position.
// With autoDefault off, Enter is handled by keyPressEvent instead of a default button.
QPushButton* TTableEditor::GlyphButton(const char* name, const QString& caption, TDBNavigator::TNavigateBtn glyph,
                                       const QString& hint, const QRect& geometry)
{
    auto* b = new QPushButton(NavigatorGlyph(glyph), caption, this);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoDefault(false);
    b->setGeometry(geometry);
    return b;
}

void TTableEditor::BuildShared(const QString& sortCaption, const QStringList& sortItems)
{
    // The grid and the navigator share this one model, so the navigator acts on the row the grid
    // shows as current.
    dataSource_ = new TDataSetModel(this);
    grid_ = new TDBGrid(this);
    grid_->setObjectName("grid");
    grid_->SetDataSource(dataSource_);
    navigator_ = new TDBNavigator(this);
    navigator_->setObjectName("navigator");
    navigator_->SetDataSource(dataSource_);
    // Text still open in a grid cell is committed before any navigator action, so it is part of
    // the record that is posted, cancelled or deleted.
    navigator_->BeforeAction = [this] { grid_->CommitEditor(); };
    sort_ = new TRadioGroup(sortCaption, sortItems, this);
    sort_->setObjectName("rgSort");

    // Handlers run inside Guard, so an exception ends in the error box instead of leaving the Qt
    // event loop.
    connect(sort_, &TRadioGroup::Click, this, [this] { Guard([&] { rgSortClick(); }); });
    // After each key in the grid, the table's state is checked again to enable or disable Accept.
    connect(grid_, &TDBGrid::keyDown, this, [this](QKeyEvent* e) { Guard([&] { GridKeyDown(e); }); });
}

// ins_ to abort_ must already hold the editor's buttons when this runs.
void TTableEditor::ConnectGlyphButtons()
{
    connect(ins_, &QPushButton::clicked, this, [this] { Guard([&] { btnInsClick(); }); });
    connect(mod_, &QPushButton::clicked, this, [this] { Guard([&] { btnModClick(); }); });
    connect(del_, &QPushButton::clicked, this, [this] { Guard([&] { btnDelClick(); }); });
    connect(post_, &QPushButton::clicked, this, [this] { Guard([&] { btnPostClick(); }); });
    connect(abort_, &QPushButton::clicked, this, [this] { Guard([&] { btnAbortClick(); }); });
}

// For the airport editor, item 0 sorts by ICAO_CODE; item 1, and -1 when nothing is checked, sort
// by DESCRIPTION.
void TTableEditor::ApplySort()
{
    // Setting the same index again would end a pending edit the table was left in.
    const std::string& wanted = sort_->ItemIndex() == 0 ? sortField0_ : sortField1_;
    if (table_.IndexFieldNames() != wanted) table_.SetIndexFieldNames(wanted);
}

void TTableEditor::FormShow()
{
    // Rebinds at each showing, because hideEvent unbinds the table.
    dataSource_->SetDataSet(&table_);
    ApplySort();
    const TDataSetState s = table_.State();
    // Accept is enabled only while a record is being edited or inserted, for example when the
    // table was left in Edit by an earlier title-bar close.
    post_->setEnabled(s == TDataSetState::Edit || s == TDataSetState::Insert);
}

void TTableEditor::rgSortClick()
{
    // The open cell is committed first, so its text is in the record before the index changes.
    grid_->CommitEditor();
    ApplySort();
}

// The key itself is not used, only the table's state after it.
void TTableEditor::GridKeyDown(QKeyEvent*)
{
    const TDataSetState s = table_.State();
    post_->setEnabled(s == TDataSetState::Edit || s == TDataSetState::Insert);
}

// Each glyph button does what the navigator's matching button does, including the BeforeAction
// commit.
void TTableEditor::btnInsClick() { navigator_->BtnClick(TDBNavigator::nbInsert); }
void TTableEditor::btnModClick() { navigator_->BtnClick(TDBNavigator::nbEdit); }
void TTableEditor::btnDelClick() { navigator_->BtnClick(TDBNavigator::nbDelete); }
void TTableEditor::btnAbortClick() { navigator_->BtnClick(TDBNavigator::nbCancel); }

void TTableEditor::btnPostClick()
{
    try {
        navigator_->BtnClick(TDBNavigator::nbPost);
    } catch (...) {
        // Nothing pending, or a value the table refuses: the record stays as it is.
    }
}

void TTableEditor::SaveTable()
{
    grid_->CommitEditor();
    // Writes to the file the table was loaded from. An exception goes to the caller, so
    // btnCloseClick never reaches done().
    table_.SaveToFile(table_.FileName());
}

void TTableEditor::EndPendingEdit()
{
    grid_->CommitEditor();
    // Only an active table can hold a pending record, so only an active one is brought back to
    // browse mode.
    if (table_.Active()) table_.CheckBrowseMode();
}

void TTableEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for rebinds; a spontaneous one, such as restoring from
    // minimised, comes from the window system while the binding is still in place.
    if (!event->spontaneous()) Guard([&] { FormShow(); });
}

void TTableEditor::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Hidden, the editor lets go of the table: the scan's lookups move through
    // it all the time, and each move would reload the hidden logo preview.
    // The next showing binds it again.
    if (!event->spontaneous()) dataSource_->SetDataSet(nullptr);
}

void TTableEditor::closeEvent(QCloseEvent* event)
{
    // Closing by the title bar saves nothing; what was typed stays in the table.
    Guard([&] { grid_->CommitEditor(); });
    // Guard catches a failing commit and shows it, so the base close still runs and the window
    // closes.
    QDialog::closeEvent(event);
}

void TTableEditor::keyPressEvent(QKeyEvent* event)
{
    // The buttons do not take Enter themselves, so that none of them becomes
    // the window's default; a focused one is still pressed by it, so the
    // keyboard alone can work the editor.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, which is masked out so that it counts like Return. With
    // Shift or Ctrl held, the key goes to QDialog.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
            // Returning skips QDialog's own Enter handling, which would look for a default button.
            button->click();
            return;
        }
    }
    // Esc arrives here in the base editor, and QDialog rejects on it unless a subclass intercepts
    // it first.
    QDialog::keyPressEvent(event);
}

// ------------------------------------------------------------ airport editor

TAirportEditor::TAirportEditor(TClientDataSet& Airports, QWidget* parent)
    : TTableEditor(Airports, "ICAO_CODE", "DESCRIPTION", parent)
{
    setObjectName("AirportEditor");
    setWindowTitle("Airport Manager");
    setSizeGripEnabled(false);
    resize(560, 259);  // outer 568 x 286 with a sizeable frame
    move(352, 240);

    // Must come before the aliases below, which copy the pointers it creates.
    BuildShared(" Sorting: ", {"By ICAO_CODE", "By DESCRIPTION"});
    AirportsSource = dataSource_;
    AirportsSource->setObjectName("AirportsSource");
    AirportsSource->SetColumns({{"ICAO_CODE", "ICAO CODE", 0}, {"DESCRIPTION", "", 0}});

    grid = grid_;
    grid->setGeometry(16, 16, 289, 193);
    grid->setToolTip("ICAO Code and description");
    grid->SetCancelOnExit(true);
    grid->horizontalHeader()->setStretchLastSection(true);
    // The first column stays 72 wide; the last one stretches to fill the rest of the 289-wide
    // grid.
    grid->setColumnWidth(0, 72);

    navigator = navigator_;
    navigator->setGeometry(16, 216, 288, 33);

    rgSort = sort_;
    rgSort->setGeometry(320, 16, 233, 73);
    rgSort->setToolTip("Define the sorting type");
    rgSort->SetItemIndex(1);  // as laid out; creation selects item 0

    // Each public name and the base's protected pointer hold the same button; ConnectGlyphButtons
    // uses the base's pointer.
    btnIns = ins_ = GlyphButton("btnIns", "Ins", TDBNavigator::nbInsert, "Insert a new code", {323, 96, 76, 25});
    btnMod = mod_ = GlyphButton("btnMod", "Mod", TDBNavigator::nbEdit, "Modify current code", {323, 126, 75, 25});
    btnDel = del_ = GlyphButton("btnDel", "Del", TDBNavigator::nbDelete, "Delete current code", {323, 156, 75, 25});
    btnPost = post_ =
        GlyphButton("btnPost", "Accept", TDBNavigator::nbPost, "Confirm last modification", {463, 112, 75, 25});
    btnAbort = abort_ =
        GlyphButton("btnAbort", "Abort", TDBNavigator::nbCancel, "Abort last modification", {463, 144, 75, 25});

    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setProperty("Hint", "Close window");  // set but not shown
    btnClose->setAutoDefault(false);
    btnClose->setGeometry(320, 216, 233, 33);

    // Runs after all five buttons exist, as ConnectGlyphButtons requires.
    ConnectGlyphButtons();
    connect(btnClose, &QPushButton::clicked, this, [this] { Guard([&] { btnCloseClick(); }); });

    // Switches the sort to item 0 without a Click, so the first showing sorts by ICAO_CODE.
    FormCreate();
}

void TAirportEditor::FormCreate() { rgSort->SetItemIndex(0); }

void TAirportEditor::btnCloseClick()
{
    SaveTable();  // a failure leaves the window open
    // done() hides the dialog, and hideEvent then unbinds the table.
    done(QDialog::Rejected);
}

void TAirportEditor::keyPressEvent(QKeyEvent* event)
{
    // Esc without modifiers saves and closes like the Close button. This check comes before the
    // base class, where QDialog would reject without saving.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnClose->click();
        return;
    }
    TTableEditor::keyPressEvent(event);
}
