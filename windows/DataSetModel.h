#pragma once
// The data-aware widget layer: a table model over a client dataset (the link
// between a dataset and the widgets that show it), the data grid and the record navigator.
//
// The model follows the dataset's notifications: rows are shown in the
// dataset's index order (the pending new row at its place), a structural
// change resets the model, a field change updates the current row, another
// current row is announced through currentRowChanged. Between
// DisableControls and EnableControls the model stays frozen.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include "platform/ClientDataSet.h"
#include "windows/DataSetSubscription.h"

class QToolButton;

// The system's 8-bit texts (Windows-1252) at the widget edge. Characters that
// code page lacks become '?'.
QString FromText8(const std::string& text);
std::string ToText8(const QString& text);

// One shown column: the field by name, its title (empty: the field's name),
// an optional width in pixels and whether its cells carry a "..." button.
struct TGridColumn {
    std::string FieldName;
    QString Title;
    int Width = 0;
    bool EditButton = false;
};

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(QObject* parent = nullptr);
    ~TDataSetModel() override;

    // Binds the dataset (nullptr unbinds); an active dataset reports a data change.
    void SetDataSet(TClientDataSet* dataSet);
    TClientDataSet* DataSet() const { return ds_; }

    // Empty list: every field of the dataset, titled with its name.
    void SetColumns(std::vector<TGridColumn> columns);
    const TGridColumn* Column(int column) const;
    // Index of the column's field in the dataset, -1 when it has none.
    int FieldIndexOfColumn(int column) const;

    // Read-only models offer no editing (the board grids).
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return readOnly_; }

    TDataSetState State() const;
    // Makes the row current and puts the dataset in edit state when it browses.
    void BeginEdit(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes the field of that row (making it current, entering edit state);
    // an unchanged value changes nothing. Failures reach the error box.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // The data source's data-change event: another current row, a changed
    // field, the dataset opened, closed, re-sorted or reloaded.
    void dataChange();
    // The dataset's state (browse, edit, insert, inactive) changed.
    void stateChange();
    // The dataset's current row, after a move or a reset (-1: none).
    void currentRowChanged(int row);

private:
    void OnEvent(TDataEvent event);
    void Reset();
    void Unbind();
    void DataSetGone();
    int FieldCountShown() const;

    TClientDataSet* ds_ = nullptr;
    TDataSetSubscription subscription_;
    std::vector<TGridColumn> columns_;
    bool readOnly_ = false;
    bool frozen_ = false;  // between DisableControls and EnableControls
    // The shape the views were last told about.
    int shownRows_ = 0;
    int shownCols_ = 0;
    bool shownActive_ = false;
    int lastCurrent_ = -1;
};

// Record navigator: first, prior, next, last; the other actions are reached
// through BtnClick only, as the editors' glyph buttons do.
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel };

    explicit TDBNavigator(QWidget* parent = nullptr);
    void SetDataSource(TDataSetModel* source);
    // Does nothing while the dataset is closed; nbDelete asks "Delete record?".
    void BtnClick(TNavigateBtn button);
    QToolButton* Button(TNavigateBtn button) const;  // the four moving buttons

    // Runs before each action; the editors let their grid write an open cell editor.
    std::function<void()> BeforeAction;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateButtons();
    TDataSetModel* source_ = nullptr;
    QToolButton* buttons_[4] = {};
};

// Small glyph of a navigator action, also used by the editors' glyph buttons.
QIcon NavigatorGlyph(TDBNavigator::TNavigateBtn button);

// Asks "Delete record?" with OK and Cancel; true on OK.
bool ConfirmDeleteRecord(QWidget* parent);

// Data grid over a TDataSetModel: edits in place, follows the dataset's
// current row (keeping it in view) and moves it when the user moves.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    void SetDataSource(TDataSetModel* source);
    TDataSetModel* DataSource() const { return source_; }

    // An inserted record nobody changed is cancelled when the focus leaves the grid.
    void SetCancelOnExit(bool on) { cancelOnExit_ = on; }
    // The current cell always shows its editor.
    void SetAlwaysShowEditor(bool on);

    // Writes an open cell editor's text to its field (what a post does first).
    void CommitEditor();
    // Field name of the current column ("" when none).
    std::string SelectedFieldName() const;

signals:
    // Every key that goes down in the grid or in its cell editor, before the
    // grid handles it.
    void keyDown(QKeyEvent* event);
    // The "..." button of a cell was clicked.
    void editButtonClick();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class TDBGridDelegate;
    void FollowDataSet(int row);
    void ApplyColumnWidths();
    void OnFocusChanged(QWidget* old, QWidget* now);
    void ShowEditorSoon();

    TDataSetModel* source_ = nullptr;
    bool cancelOnExit_ = false;
    bool alwaysShowEditor_ = false;
    bool syncing_ = false;
    bool resetting_ = false;       // the model is being reset
    QEvent* keyInHand_ = nullptr;  // a key the grid passes on to a new editor
};
