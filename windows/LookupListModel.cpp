/*
 * Presents one field of a client dataset as a flat list for lookup widgets, with a key field under
 * Qt::UserRole. Any DataSetChanged outside a DisableControls batch resets the whole model. A row
 * being inserted is hidden from the list, so items and dataset rows are converted around
 * pendingRow_. When the dataset is destroyed, the model empties itself.
 */
#include "windows/LookupListModel.h"

#include "windows/DataSetModel.h"

TLookupListModel::TLookupListModel(QObject* parent) : QAbstractListModel(parent) {}

TLookupListModel::~TLookupListModel() { Unbind(); }

void TLookupListModel::Unbind()
{
    subscription_.Unsubscribe();
    ds_ = nullptr;
}

void TLookupListModel::DataSetGone()
{
    // This runs from the Link's destructor while the dataset is being destroyed, so the dataset is
    // only forgotten and never read.
    beginResetModel();
    ds_ = nullptr;
    shownRows_ = 0;
    pendingRow_ = -1;
    endResetModel();
    emit itemsChanged();
}

void TLookupListModel::SetDataSet(TClientDataSet* dataSet, std::string listField, std::string keyField)
{
    if (dataSet != ds_) {
        Unbind();
        ds_ = dataSet;
        subscription_.Subscribe(
            ds_, [this](TDataEvent e) { OnEvent(e); }, [this] { DataSetGone(); });
    }
    listField_ = std::move(listField);
    keyField_ = std::move(keyField);
    Relayout();
}

void TLookupListModel::OnEvent(TDataEvent event)
{
    // Rows added, removed, renamed or re-sorted, and loads, all come as DataSetChanged (the
    // last of a batch when the dataset's controls were disabled); typing into a row's edit
    // buffer is no change of the list until it is posted.
    if (event == TDataEvent::DataSetChanged && !ds_->ControlsDisabled()) Relayout();
}

void TLookupListModel::Relayout()
{
    beginResetModel();
    const bool active = ds_ && ds_->Active();
    pendingRow_ = active && ds_->State() == TDataSetState::Insert ? ds_->CurrentRow() : -1;
    // With five view rows and an inserted record at row 2, pendingRow_ is 2 and four items show;
    // item 2 maps to row 3, and row 2 maps to no item.
    shownRows_ = active ? ds_->ViewRowCount() - (pendingRow_ >= 0 ? 1 : 0) : 0;
    endResetModel();
    emit itemsChanged();
}

int TLookupListModel::DataSetRow(int item) const
{
    if (item < 0 || item >= shownRows_) return -1;
    return pendingRow_ >= 0 && item >= pendingRow_ ? item + 1 : item;
}

int TLookupListModel::ItemOfDataSetRow(int row) const
{
    if (row < 0 || row == pendingRow_) return -1;
    const int item = pendingRow_ >= 0 && row > pendingRow_ ? row - 1 : row;
    return item < shownRows_ ? item : -1;
}

// A missing or inactive dataset gives -1, which data and ItemOfKey treat as nothing to show.
int TLookupListModel::Field(const std::string& name) const { return ds_ && ds_->Active() ? ds_->FieldIndex(name) : -1; }

int TLookupListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

QVariant TLookupListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::UserRole)) return {};
    const int row = DataSetRow(index.row());
    const int field = Field(role == Qt::UserRole ? keyField_ : listField_);
    if (row < 0 || field < 0) return {};
    return FromText8(ds_->ValueAt(row, field));
}

uint64_t TLookupListModel::RowIdOf(int item) const
{
    const int row = DataSetRow(item);
    // Returns 0 for an item out of range or when no dataset is bound.
    return row < 0 || !ds_ ? 0 : ds_->RowIdAt(row);
}

int TLookupListModel::ItemOfRowId(uint64_t id) const { return ds_ ? ItemOfDataSetRow(ds_->RowOfId(id)) : -1; }

int TLookupListModel::ItemOfKey(const std::string& key) const
{
    const int field = Field(keyField_);
    if (field < 0) return -1;
    // A linear scan that returns the first match, so with duplicate keys the earliest item wins.
    for (int item = 0; item < shownRows_; ++item)
        if (ds_->ValueAt(DataSetRow(item), field) == key) return item;
    return -1;
}
