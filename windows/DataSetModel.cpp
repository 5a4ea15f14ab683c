/*
 * Connects a client dataset to Qt's model/view classes. TDataSetModel shows the dataset's rows and
 * chosen columns as a table model. It turns dataset events into resets, cell and header repaints,
 * and its own dataChange, stateChange and currentRowChanged signals. TDBNavigator listens to those
 * signals to enable its four move buttons, and moves the dataset when one is clicked. TDBGrid is a
 * table view over the model that keeps its current cell and the dataset's current row in step,
 * with syncing_ stopping each side from echoing the other; it edits cells through TDBGridDelegate
 * and handles its own insert, append and delete keys. Texts pass between the dataset's 8-bit
 * strings and QString through FromText8 and ToText8.
 */
#include "windows/DataSetModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "windows/ErrorBox.h"
#include "platform/Text8.h"

// ------------------------------------------------------------ 8-bit texts

QString FromText8(const std::string& text) { return Text8ToUnicode(text); }

std::string ToText8(const QString& text) { return UnicodeToText8(text); }

// ------------------------------------------------------------ model

TDataSetModel::TDataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

// Drops the dataset subscription before the model goes away.
TDataSetModel::~TDataSetModel() { Unbind(); }

void TDataSetModel::Unbind() { subscription_.Unsubscribe(); }

// Runs when the subscribed dataset is destroyed: the model becomes empty and inactive, and
// lastCurrent_ is set to -1 so a later scroll repaints no stale indicator row.
void TDataSetModel::DataSetGone()
{
    beginResetModel();
    ds_ = nullptr;
    frozen_ = false;
    shownRows_ = 0;  // the columns stay, so a grid keeps its column layout
    shownActive_ = false;
    lastCurrent_ = -1;
    endResetModel();
    emit stateChange();
}

// Binding the same dataset again only announces its data again; a new one resets the model,
// subscribes to its events and reads its size. A null dataset gives zero rows and an Inactive
// state.
void TDataSetModel::SetDataSet(TClientDataSet* dataSet)
{
    if (dataSet == ds_) {
        if (ds_ && ds_->Active()) emit dataChange();
        return;
    }
    beginResetModel();
    Unbind();
    ds_ = dataSet;
    // A model that outlives its dataset lets go of it instead of reaching into freed memory.
    subscription_.Subscribe(
        ds_, [this](TDataEvent e) { OnEvent(e); }, [this] { DataSetGone(); });
    // While the dataset's controls are disabled, the model shows zero rows; the DataSetChanged
    // that follows ControlsEnabled brings the rows back through Reset.
    frozen_ = ds_ && ds_->ControlsDisabled();
    shownRows_ = frozen_ || !ds_ ? 0 : ds_->ViewRowCount();
    shownCols_ = FieldCountShown();
    shownActive_ = ds_ && ds_->Active();
    endResetModel();
    if (ds_ && ds_->Active()) {
        emit dataChange();
        emit currentRowChanged(ds_->CurrentRow());
    }
    emit stateChange();
}

// The current row is announced again after the reset, so a connected grid selects it once more.
void TDataSetModel::SetColumns(std::vector<TGridColumn> columns)
{
    beginResetModel();
    columns_ = std::move(columns);
    shownCols_ = FieldCountShown();
    endResetModel();
    if (ds_ && ds_->Active()) emit currentRowChanged(ds_->CurrentRow());
}

const TGridColumn* TDataSetModel::Column(int column) const
{
    if (column < 0 || column >= static_cast<int>(columns_.size())) return nullptr;
    return &columns_[column];
}

// Without explicit columns, a column number is the field index itself; with them, the field is
// looked up by the column's FieldName. For example, with columns NAME and CODE, column 1 gives
// FieldIndex("CODE"). Negative, out-of-range or inactive cases give -1.
int TDataSetModel::FieldIndexOfColumn(int column) const
{
    if (!ds_ || !ds_->Active() || column < 0) return -1;
    if (columns_.empty()) return column < ds_->FieldCount() ? column : -1;
    if (column >= static_cast<int>(columns_.size())) return -1;
    return ds_->FieldIndex(columns_[column].FieldName);
}

// Editability comes from flags, so every shown cell is reported changed to make views ask for the
// flags again.
void TDataSetModel::SetReadOnly(bool readOnly)
{
    if (readOnly == readOnly_) return;
    readOnly_ = readOnly;
    if (shownRows_ > 0 && shownCols_ > 0) emit dataChanged(index(0, 0), index(shownRows_ - 1, shownCols_ - 1));
}

TDataSetState TDataSetModel::State() const { return ds_ ? ds_->State() : TDataSetState::Inactive; }

// Explicit columns count even on an inactive dataset, which keeps a grid's column layout while it
// has no data.
int TDataSetModel::FieldCountShown() const
{
    if (!columns_.empty()) return static_cast<int>(columns_.size());
    return ds_ && ds_->Active() ? ds_->FieldCount() : 0;
}

// Moves to the row first, then enters Edit only from Browse, so a record already in Insert or Edit
// state keeps that state.
void TDataSetModel::BeginEdit(int row)
{
    if (!ds_ || !ds_->Active() || readOnly_) return;
    if (row >= 0 && row != ds_->CurrentRow()) ds_->MoveTo(row);
    if (ds_->State() == TDataSetState::Browse) ds_->Edit();
}

int TDataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int TDataSetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownCols_; }

QVariant TDataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const int f = FieldIndexOfColumn(index.column());
    if (f < 0) return QString();
    return FromText8(ds_->ValueAt(index.row(), f));  // out of range (frozen): ""
}

// Horizontal headers show the column's title, or its field name when the title is empty; with no
// explicit columns they show the dataset's field names.
QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        if (const TGridColumn* c = Column(section)) {
            return c->Title.isEmpty() ? FromText8(c->FieldName) : c->Title;
        }
        if (columns_.empty() && ds_ && section >= 0 && section < ds_->FieldCount())
            return FromText8(ds_->FieldDefs()[section].Name);
        return {};
    }
    // The indicator column: the current row shows the dataset's state.
    if (!ds_ || frozen_ || section != ds_->CurrentRow()) return QString();
    // Edit shows "I", Insert shows "*", and any other state shows the browse marker.
    switch (ds_->State()) {
    case TDataSetState::Edit: return QStringLiteral("I");
    case TDataSetState::Insert: return QStringLiteral("*");
    default: return QString(QChar(0x25B8));
    }
}

// Every valid cell is enabled and selectable; it is editable only when the model is not read-only,
// the column maps to a field, and that field is not AutoInc.
Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int field = FieldIndexOfColumn(index.column());
    if (!readOnly_ && field >= 0 && ds_->FieldDefs()[field].DataType != TFieldType::AutoInc) f |= Qt::ItemIsEditable;
    return f;
}

// The value is written through the dataset's current record: it moves there, enters Edit from
// Browse, and sets the field as a string. The return value is the one RunGuarded gives.
bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || readOnly_) return false;
    const int f = FieldIndexOfColumn(index.column());
    if (f < 0) return false;
    return RunGuarded(nullptr, [&] {
        const std::string text = ToText8(value.toString());
        if (ds_->ValueAt(index.row(), f) == text) return;  // nothing changed: no edit state
        if (index.row() != ds_->CurrentRow()) ds_->MoveTo(index.row());
        if (ds_->State() == TDataSetState::Browse) ds_->Edit();
        ds_->Fields(f).SetAsString(text);
    });
}

// Compares the new shape with the one last shown. With 10 rows and 3 explicit columns both before
// and after, only cells (0,0)-(9,2) and vertical headers 0-9 are repainted; an added row, a
// changed active state or a change in column count resets the model. Without explicit columns, the
// in-place path is taken only when there are no columns at all.
void TDataSetModel::Reset()
{
    const int rows = ds_ ? ds_->ViewRowCount() : 0;
    const int cols = FieldCountShown();
    const bool active = ds_ && ds_->Active();
    if (rows == shownRows_ && cols == shownCols_ && active == shownActive_ && columns_.size() == size_t(cols)) {
        // Same shape: refresh in place, so open cell editors and the view's
        // position survive a post.
        if (rows > 0 && cols > 0) emit dataChanged(index(0, 0), index(rows - 1, cols - 1));
        if (rows > 0) emit headerDataChanged(Qt::Vertical, 0, rows - 1);
        return;
    }
    beginResetModel();
    shownRows_ = rows;
    shownCols_ = cols;
    shownActive_ = active;
    endResetModel();
}

// Maps each dataset event to the least a view needs, and re-emits the model's own signals for the
// navigator and grid.
void TDataSetModel::OnEvent(TDataEvent event)
{
    switch (event) {
    // Only the flag changes here; the view keeps its rows until the next Reset.
    case TDataEvent::ControlsDisabled: frozen_ = true; return;
    case TDataEvent::ControlsEnabled:
        frozen_ = false;  // a DataSetChanged follows
        return;
    case TDataEvent::DataSetChanged:
        Reset();
        lastCurrent_ = ds_->CurrentRow();
        emit dataChange();
        emit currentRowChanged(lastCurrent_);
        return;
    // Only the current record's cells are repainted, and only when that row is within the shown
    // rows.
    case TDataEvent::RecordChanged: {
        const int row = ds_->CurrentRow();
        if (row >= 0 && row < shownRows_ && shownCols_ > 0) emit dataChanged(index(row, 0), index(row, shownCols_ - 1));
        emit dataChange();
        return;
    }
    // The indicator moves: both the old and the new current rows repaint their headers. For
    // example, moving from row 2 to row 5 repaints headers 2 and 5.
    case TDataEvent::ScrollChanged: {
        const int row = ds_->CurrentRow();
        for (int r : {lastCurrent_, row})
            if (r >= 0 && r < shownRows_) emit headerDataChanged(Qt::Vertical, r, r);
        lastCurrent_ = row;
        emit dataChange();
        emit currentRowChanged(row);
        return;
    }
    // A state change only alters the current row's indicator ("I", "*" or the browse marker), so
    // only that header is repainted.
    case TDataEvent::StateChanged: {
        const int row = ds_->CurrentRow();
        if (row >= 0 && row < shownRows_) emit headerDataChanged(Qt::Vertical, row, row);
        emit stateChange();
        return;
    }
    }
}

// ------------------------------------------------------------ glyphs

QIcon NavigatorGlyph(TDBNavigator::TNavigateBtn button)
{
    // Draws a 16x16 transparent icon for a navigator button with antialiased painting in dark
    // grey, green or red. First and Last add a bar to a triangle, Insert is a plus, Edit a pencil
    // shape, Delete a minus, Post a tick and Cancel a cross.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // For a left triangle, x is its tip and the base lies 5 pixels to the right; for a right
    // triangle, x is the base. For example, tri(6, true) fills (11,3), (6,8), (11,13).
    auto tri = [&](double x, bool left) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 5, 3);
            path.lineTo(x, 8);
            path.lineTo(x + 5, 13);
        } else {
            path.moveTo(x, 3);
            path.lineTo(x + 5, 8);
            path.lineTo(x, 13);
        }
        path.closeSubpath();
        p.fillPath(path, QColor(30, 30, 30));
    };
    QPen thick(QColor(30, 30, 30), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    using B = TDBNavigator;
    switch (button) {
    case B::nbFirst:
        p.fillRect(QRectF(4, 3, 1.6, 10), QColor(30, 30, 30));
        tri(6, true);
        break;
    case B::nbPrior: tri(5, true); break;
    case B::nbNext: tri(6, false); break;
    case B::nbLast:
        tri(5, false);
        p.fillRect(QRectF(10.5, 3, 1.6, 10), QColor(30, 30, 30));
        break;
    case B::nbInsert:
        thick.setColor(QColor(20, 140, 40));
        p.setPen(thick);
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case B::nbEdit:
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(240, 190, 40));
        p.drawPolygon(QPolygonF({QPointF(3, 13), QPointF(4, 10), QPointF(11, 3), QPointF(13, 5), QPointF(6, 12)}));
        break;
    case B::nbDelete:
        thick.setColor(QColor(190, 30, 30));
        p.setPen(thick);
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case B::nbPost:
        thick.setColor(QColor(20, 140, 40));
        p.setPen(thick);
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    case B::nbCancel:
        thick.setColor(QColor(190, 30, 30));
        p.setPen(thick);
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    p.end();
    return QIcon(pm);
}

// ------------------------------------------------------------ navigator

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent)
{
    // Only the four move buttons are built, indexed 0 to 3 by their TNavigateBtn value. Prior and
    // Next repeat while held down, and the buttons never take the focus away from a grid.
    static const char* hints[4] = {"First record", "Prior record", "Next record", "Last record"};
    static const char* names[4] = {"nbFirst", "nbPrior", "nbNext", "nbLast"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(names[i]);
        b->setIcon(NavigatorGlyph(TNavigateBtn(i)));
        b->setToolTip(hints[i]);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(i == nbPrior || i == nbNext);
        connect(b, &QToolButton::clicked, this,
                [this, i] { RunGuarded(window(), [&] { BtnClick(TNavigateBtn(i)); }); });
        buttons_[i] = b;
    }
    UpdateButtons();
}

// The old model's signals are disconnected first, so a replaced source no longer updates these
// buttons.
void TDBNavigator::SetDataSource(TDataSetModel* source)
{
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &TDataSetModel::dataChange, this, &TDBNavigator::UpdateButtons);
        connect(source_, &TDataSetModel::stateChange, this, &TDBNavigator::UpdateButtons);
        connect(source_, &TDataSetModel::currentRowChanged, this, &TDBNavigator::UpdateButtons);
    }
    UpdateButtons();
}

// Any button outside nbFirst..nbLast yields null, since only those four exist.
QToolButton* TDBNavigator::Button(TNavigateBtn button) const
{
    return button >= nbFirst && button <= nbLast ? buttons_[button] : nullptr;
}

// First and Prior are disabled at Bof, and Next and Last at Eof; all four are disabled without an
// active dataset.
void TDBNavigator::UpdateButtons()
{
    TClientDataSet* ds = source_ ? source_->DataSet() : nullptr;
    const bool active = ds && ds->Active();
    const bool up = active && !ds->Bof();
    const bool down = active && !ds->Eof();
    buttons_[nbFirst]->setEnabled(up);
    buttons_[nbPrior]->setEnabled(up);
    buttons_[nbNext]->setEnabled(down);
    buttons_[nbLast]->setEnabled(down);
}

// BeforeAction runs before each action, but only when the dataset is active. The buttons are
// updated afterwards, because the move may have reached Bof or Eof.
void TDBNavigator::BtnClick(TNavigateBtn button)
{
    TClientDataSet* ds = source_ ? source_->DataSet() : nullptr;
    if (!ds || !ds->Active()) return;
    if (BeforeAction) BeforeAction();
    switch (button) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbDelete:
        if (ConfirmDeleteRecord(window())) ds->Delete();
        break;
    }
    UpdateButtons();
}

// Splits the width into four integer slices so the buttons fill it exactly. For example, w = 50
// gives edges 0, 12, 25, 37, 50, so the widths are 12, 13, 12, 13.
void TDBNavigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    for (int i = 0; i < 4; ++i) {
        const int x0 = w * i / 4, x1 = w * (i + 1) / 4;
        buttons_[i]->setGeometry(x0, 0, x1 - x0, h);
    }
}

// Returns true only when Ok is chosen; Ok is the default button and Escape counts as Cancel.
bool ConfirmDeleteRecord(QWidget* parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

// ------------------------------------------------------------ grid

class TDBGridDelegate : public QStyledItemDelegate {
public:
    explicit TDBGridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // Builds a frameless line edit. For a column with EditButton, it is wrapped in a box with a
    // "..." button. The returned widget is remembered as the open editor so the grid can commit
    // it.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        TDataSetModel* model = grid_->DataSource();
        auto* edit = new QLineEdit;
        edit->setObjectName("cellEdit");
        edit->setFrame(false);
        const int field = model ? model->FieldIndexOfColumn(index.column()) : -1;
        if (field >= 0) {
            const TFieldDef& def = model->DataSet()->FieldDefs()[field];
            // The length limit applies only to String fields that declare a positive Size.
            if (def.DataType == TFieldType::String && def.Size > 0) edit->setMaxLength(def.Size);
        }
        const int row = index.row();
        // Typing puts the record in edit state at once, so the navigator offers post and cancel.
        QObject::connect(edit, &QLineEdit::textEdited, grid_, [grid = grid_, row] {
            if (TDataSetModel* m = grid->DataSource()) RunGuarded(grid->window(), [&] { m->BeginEdit(row); });
        });
        const TGridColumn* column = model ? model->Column(index.column()) : nullptr;
        QWidget* editor = edit;
        if (column && column->EditButton) {
            auto* box = new QWidget(parent);
            box->setObjectName("cellEditWithButton");
            box->setAutoFillBackground(true);
            auto* row = new QHBoxLayout(box);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            edit->setParent(box);
            row->addWidget(edit, 1);
            auto* button = new QToolButton(box);
            button->setObjectName("editButton");
            button->setText("...");
            button->setFocusPolicy(Qt::NoFocus);
            row->addWidget(button);
            // The box passes the focus to the line edit, so typing starts at once in the text.
            box->setFocusProxy(edit);
            // The view filters events only on the widget it gets back, the box, so the inner line
            // edit is filtered too, to see its keys.
            edit->installEventFilter(const_cast<TDBGridDelegate*>(this));
            // Later, so the editor is not inside its own click when the dialog
            // that follows takes the focus and closes it.
            QObject::connect(button, &QToolButton::clicked, grid_,
                             [grid = grid_] { QTimer::singleShot(0, grid, [grid] { emit grid->editButtonClick(); }); });
            editor = box;
        } else {
            edit->setParent(parent);
        }
        openEditor_ = editor;
        return editor;
    }

    // The text is set only when it differs, so repainting an open editor after a post keeps the
    // cursor and the typing in place.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (QLineEdit* e = LineEdit(editor)) {
            const QString text = index.data(Qt::EditRole).toString();
            if (e->text() != text) e->setText(text);
        }
    }

    // Hands the text to the model's setData, which skips unchanged text.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (QLineEdit* e = LineEdit(editor)) model->setData(index, e->text(), Qt::EditRole);
    }

    QWidget* OpenEditor() const { return openEditor_.data(); }

    // A closed editor waits for its deletion; it no longer speaks for a cell.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        // Forgetting the editor here keeps CommitEditor from committing a widget that is about to
        // be deleted.
        if (editor == openEditor_) openEditor_.clear();
        QStyledItemDelegate::destroyEditor(editor, index);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Reports each key typed in an editor through keyDown, except the very event the grid is
        // already handling and has reported.
        if (event->type() == QEvent::KeyPress && event != grid_->keyInHand_)
            emit grid_->keyDown(static_cast<QKeyEvent*>(event));
        // The line edit inside a composite editor speaks for the editor.
        QObject* editor = object;
        // For the line edit inside a box, the box is passed on, so Tab, Enter and Escape close the
        // whole editor the view knows.
        if (auto* w = qobject_cast<QWidget*>(object); w && w->objectName() == "cellEdit" && w->parentWidget() &&
                                                      w->parentWidget()->objectName() == "cellEditWithButton")
            editor = w->parentWidget();
        return QStyledItemDelegate::eventFilter(editor, event);
    }

private:
    static QLineEdit* LineEdit(QWidget* editor)
    {
        if (auto* e = qobject_cast<QLineEdit*>(editor)) return e;
        return editor ? editor->findChild<QLineEdit*>("cellEdit") : nullptr;
    }

    TDBGrid* grid_;
    mutable QPointer<QWidget> openEditor_;
};

// One cell at a time is selected, and editing starts on a double click, a click on the selected
// cell, F2 or any typed key. Rows have a fixed height of the font height plus 4, and header clicks
// do nothing. Application-wide focus changes are watched for the cancel-on-exit rule.
TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new TDBGridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setMinimumWidth(12);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    connect(qApp, &QApplication::focusChanged, this, &TDBGrid::OnFocusChanged);
}

// resetting_ is true from modelAboutToBeReset to modelReset, so focusNextPrevChild can tell a
// reset from a real Tab. Widths are set again after every reset, and the grid moves to the
// dataset's current row.
void TDBGrid::SetDataSource(TDataSetModel* source)
{
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    setModel(source);
    if (source_) {
        connect(source_, &TDataSetModel::currentRowChanged, this, &TDBGrid::FollowDataSet);
        connect(source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { resetting_ = true; });
        connect(source_, &QAbstractItemModel::modelReset, this, [this] { resetting_ = false; });
        connect(source_, &QAbstractItemModel::modelReset, this, &TDBGrid::ApplyColumnWidths);
        ApplyColumnWidths();
        if (source_->DataSet()) FollowDataSet(source_->DataSet()->CurrentRow());
    }
}

void TDBGrid::SetAlwaysShowEditor(bool on)
{
    alwaysShowEditor_ = on;
    if (on) ShowEditorSoon();
}

// Only columns with a positive Width are sized; the others keep the view's default width.
void TDBGrid::ApplyColumnWidths()
{
    if (!source_) return;
    for (int c = 0; c < source_->columnCount(); ++c) {
        const TGridColumn* col = source_->Column(c);
        if (col && col->Width > 0) setColumnWidth(c, col->Width);
    }
}

// Moves the current cell to the dataset's row while keeping the current column, or column 0 when
// there is none. syncing_ stops currentChanged from moving the dataset back; rows outside the
// model are ignored.
void TDBGrid::FollowDataSet(int row)
{
    if (!source_ || syncing_) return;
    if (row < 0 || row >= source_->rowCount()) return;
    int column = currentIndex().isValid() ? currentIndex().column() : 0;
    if (column >= source_->columnCount()) column = 0;
    const QModelIndex target = source_->index(row, column);
    if (currentIndex() != target) {
        syncing_ = true;
        setCurrentIndex(target);
        syncing_ = false;
    }
    // The current record is the one the buttons act on: it is kept in view, also
    // right after a reset, before the view has laid out its rows again.
    executeDelayedItemsLayout();
    scrollTo(target);
    if (alwaysShowEditor_) ShowEditorSoon();
}

void TDBGrid::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    // Scrolls to the dataset's current row on showing, because rows laid out while the grid was
    // hidden may not have been scrolled into view.
    if (source_ && source_->DataSet() && source_->DataSet()->Active()) FollowDataSet(source_->DataSet()->CurrentRow());
}

// When the user moves to another row, the dataset moves there too. That move may post an edited
// record, and the grid then follows wherever the dataset ends up.
void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);  // writes and closes the old cell editor
    if (!source_ || syncing_ || !current.isValid()) return;
    TClientDataSet* ds = source_->DataSet();
    if (ds && ds->Active() && current.row() != ds->CurrentRow()) {
        syncing_ = true;
        RunGuarded(window(), [&] { ds->MoveTo(current.row()); });
        syncing_ = false;
        // A post may have re-sorted the rows: show where the dataset now stands.
        FollowDataSet(ds->CurrentRow());
    }
    if (alwaysShowEditor_) ShowEditorSoon();
}

// Deferred to the next event-loop pass, when the triggering event is over. Because it is deferred,
// the conditions are checked again when it runs, and an editor opens only on an editable current
// cell.
void TDBGrid::ShowEditorSoon()
{
    QTimer::singleShot(0, this, [this] {
        if (!alwaysShowEditor_ || !source_ || state() == QAbstractItemView::EditingState) return;
        // An editor takes the focus: open one only where the user already is.
        QWidget* focus = QApplication::focusWidget();
        if (focus != this && !isAncestorOf(focus)) return;
        const QModelIndex current = currentIndex();
        if (current.isValid() && (source_->flags(current) & Qt::ItemIsEditable))
            edit(current, QAbstractItemView::AllEditTriggers, nullptr);
    });
}

// Here the view's own row choice is replaced with the dataset's.
void TDBGrid::focusInEvent(QFocusEvent* event)
{
    // Without a current cell (just after a reset) the view would take its
    // first row, moving the dataset there: take the dataset's row instead.
    if (!currentIndex().isValid() && source_ && source_->DataSet()) FollowDataSet(source_->DataSet()->CurrentRow());
    QTableView::focusInEvent(event);
    if (alwaysShowEditor_) ShowEditorSoon();
}

bool TDBGrid::focusNextPrevChild(bool next)
{
    // A reset takes away a cell editor that has the focus, and Qt hands the
    // focus on with a made-up Tab that would move the grid to its first cell
    // (and the dataset with it): the grid itself keeps the focus.
    if (resetting_) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QTableView::focusNextPrevChild(next);
}

// Keeps an editor open in always-show mode: a closed one is replaced soon after on the new current
// cell.
void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    if (alwaysShowEditor_) ShowEditorSoon();
}

// Writes the open editor's text into the model through setModelData, so the dataset sees typing
// that has not yet been committed.
void TDBGrid::CommitEditor()
{
    auto* delegate = static_cast<TDBGridDelegate*>(itemDelegate());
    if (QWidget* editor = delegate->OpenEditor()) commitData(editor);
}

// Empty when there is no model, no current cell, or the current column maps to no field.
std::string TDBGrid::SelectedFieldName() const
{
    if (!source_ || !currentIndex().isValid()) return {};
    const int f = source_->FieldIndexOfColumn(currentIndex().column());
    return f < 0 ? std::string() : source_->DataSet()->FieldDefs()[f].Name;
}

bool TDBGrid::event(QEvent* event)
{
    // Keys reach the grid here; the view also makes up Tab keys of its own
    // when it moves the focus, which are no keys of the user.
    if (event->type() != QEvent::KeyPress) return QTableView::event(event);
    // Each key press reaching the grid is reported once here. keyInHand_ lets the delegate's
    // filter skip the same event if an editor created by this key receives it.
    emit keyDown(static_cast<QKeyEvent*>(event));
    keyInHand_ = event;  // a new cell editor receives this same key
    const bool done = QTableView::event(event);
    keyInHand_ = nullptr;
    return done;
}

// With no active dataset, the view handles keys as usual. Ctrl+Delete asks before deleting, and it
// works even in a read-only grid.
void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    TClientDataSet* ds = source_ ? source_->DataSet() : nullptr;
    if (!ds || !ds->Active()) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        RunGuarded(window(), [&] {
            if (ConfirmDeleteRecord(window())) ds->Delete();
        });
        return;
    }
    // The editing grid's own keys: Insert adds a record, Down past the last
    // one appends one, and a new record nobody touched is dropped by moving
    // back from the end or away from the middle.
    const bool editing = !source_->ReadOnly() && event->modifiers() == Qt::NoModifier;
    const int key = event->key();
    // The editor is committed first, so typed text counts as a modification. With 5 rows and the
    // last one current and posted, Down calls Next and then appends once Eof is reported. An
    // untouched new record is cancelled by Down when it is not last, and by Up when it is last.
    if (editing && (key == Qt::Key_Insert || key == Qt::Key_Down || key == Qt::Key_Up)) {
        RunGuarded(window(), [&] {
            CommitEditor();
            const bool untouchedNew = ds->State() == TDataSetState::Insert && !ds->Modified();
            const bool atEnd = ds->CurrentRow() == ds->ViewRowCount() - 1;
            if (key == Qt::Key_Insert) {
                ds->Insert();
            } else if (key == Qt::Key_Down) {
                if (untouchedNew) {
                    if (!atEnd) ds->Cancel();
                } else {
                    ds->Next();
                    if (ds->Eof()) ds->Append();
                }
            } else if (untouchedNew && atEnd) {
                ds->Cancel();
            } else {
                ds->Prior();
            }
        });
        return;
    }
    QTableView::keyPressEvent(event);
}

// Runs only with cancelOnExit_ set, when the focus leaves the grid for another widget in the same
// window. A move to another window, such as a dialog, leaves the record alone.
void TDBGrid::OnFocusChanged(QWidget* old, QWidget* now)
{
    if (!cancelOnExit_ || !source_ || !old || !now) return;
    const bool wasInside = old == this || isAncestorOf(old);
    const bool isInside = now == this || isAncestorOf(now);
    if (!wasInside || isInside || now->window() != window()) return;
    RunGuarded(window(), [&] {
        CommitEditor();
        TClientDataSet* ds = source_->DataSet();
        // An insert nobody has filled in is dropped, while a modified one stays in Insert state.
        if (ds && ds->State() == TDataSetState::Insert && !ds->Modified()) ds->Cancel();
    });
}
