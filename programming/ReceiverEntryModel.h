#pragma once
// Rows of a receiver's account table for a data grid: one column per field,
// headed by the field's name; Software and Supervised read as the grid shows them.
#include "ReceiverTableEntry.h"

#include <QAbstractTableModel>
#include <QList>

namespace kovra {

class ReceiverEntryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(const QList<ReceiverTableEntry> &rows);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<ReceiverTableEntry> m_rows;
};

} // namespace kovra
