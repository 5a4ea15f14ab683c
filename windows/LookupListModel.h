#pragma once
// The list of a lookup combo box over a client dataset: one item per posted row, in the
// dataset's index order, showing the list field, the key field's text under Qt::UserRole.
// The items are read from the rows when shown, nothing is copied: binding a table of
// 24,000 airports, or a change to one of them, costs no filling.

#include <QAbstractListModel>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ClientDataSet.h"
#include "windows/DataSetSubscription.h"

class TLookupListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TLookupListModel(QObject* parent = nullptr);
    ~TLookupListModel() override;

    // Binds the dataset (nullptr unbinds); the fields are found by name when read.
    void SetDataSet(TClientDataSet* dataSet, std::string listField, std::string keyField);
    TClientDataSet* DataSet() const { return ds_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row identity (TClientDataSet::RowIdAt) of an item, 0 when none; the item of a
    // row identity or of a key text (first in index order), -1 when none.
    uint64_t RowIdOf(int item) const;
    int ItemOfRowId(uint64_t id) const;
    int ItemOfKey(const std::string& key) const;

signals:
    // The items were laid out anew (after the model's reset): a view chooses again here.
    void itemsChanged();

private:
    void OnEvent(TDataEvent event);
    void DataSetGone();
    void Relayout();
    void Unbind();
    int DataSetRow(int item) const;
    int ItemOfDataSetRow(int row) const;
    int Field(const std::string& name) const;

    TClientDataSet* ds_ = nullptr;
    std::string listField_, keyField_;
    TDataSetSubscription subscription_;
    int shownRows_ = 0;    // what the views were last told
    int pendingRow_ = -1;  // the dataset row of a new row not posted yet, which is no item
};
