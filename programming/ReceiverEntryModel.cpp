/*
 * Presents a list of receiver table entries as a flat, read-only-by-role grid model. Each column
 * is one name in kFields, and data() maps that name's position to the entry member. setRows
 * replaces everything through a model reset, so views drop their selection.
 */
#include "ReceiverEntryModel.h"

#include "ReceiverKovraTable.h"

namespace kovra {

namespace {
const char *const kFields[] = {"Kovra_ID", "KovraAccount", "KovraIP", "KovraKey", "KovraMAC", "Port",
                               "Software", "Test", "Full", "Supervised", "Sequence", "TimeStamp",
                               "Present", "Count", "Connect", "LastResponse", "Local"};
// The count comes from the array. A name added to kFields adds a column, and it needs a matching
// case in data(), or that column shows nothing.
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));
} // namespace

void ReceiverEntryModel::setRows(const QList<ReceiverTableEntry> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// A valid parent means a child level, which a flat table does not have.
int ReceiverEntryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int ReceiverEntryModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : kFieldCount; }

QVariant ReceiverEntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kFieldCount)
        return QString::fromLatin1(kFields[section]);
    // Vertical headers and other roles fall back to the base class's row numbers.
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant ReceiverEntryModel::data(const QModelIndex &index, int role) const
{
    // Columns past the last case fall through to the empty value at the end.
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const ReceiverTableEntry &r = m_rows.at(index.row());
    switch (index.column()) {
    case 0: return r.Kovra_ID;
    case 1: return r.KovraAccount;
    case 2: return r.KovraIP;
    case 3: return r.KovraKey;
    case 4: return r.KovraMAC;
    case 5: return r.Port;
    case 6: return ReceiverKovraTable::SoftwareText(r.Software);
    case 7: return r.Test;
    case 8: return r.Full;
    case 9: return ReceiverKovraTable::SupervisedText(r.Supervised);
    case 10: return r.Sequence;
    case 11: return r.TimeStamp;
    case 12: return r.Present ? QStringLiteral("Yes") : QStringLiteral("No");
    case 13: return r.Count;
    case 14: return r.Connect;
    case 15: return r.LastResponse;
    case 16: return r.Local;
    }
    return {};
}

} // namespace kovra
