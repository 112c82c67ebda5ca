/*
 * Turns a grid's shown columns into INI entries of field name and width, and rebuilds a grid's
 * columns from such entries. Saving reads the grid through TMXDBGrid::columns() and writes to
 * ConfigFilePath(); restoring reads that file and rebuilds the column list before handing it to
 * setColumns().
 */
#include "GridLayout.h"

#include "MessageDialogs.h"
#include "TMXDBGrid.h"

namespace kovra {

IniFile::Entries GridLayoutEntries(const TMXDBGrid &grid)
{
    IniFile::Entries out;
    for (const GridColumn &c : grid.columns())
        out.append({c.field, QString::number(c.width)});
    return out;
}

void ApplyGridLayout(TMXDBGrid &grid, const IniFile::Entries &entries)
{
    // Each matched column is taken out of this list, so a field listed twice in the entries is
    // placed once, and what remains is exactly the designed columns the entries never named.
    // Example: designed A, B, C with entries C=50, A=x gives C at 50, A at its designed width,
    // then B.
    QList<GridColumn> designed = grid.columns();
    QList<GridColumn> laidOut;
    for (const auto &e : entries) {
        for (int i = 0; i < designed.size(); ++i) {
            if (designed[i].field.compare(e.first, Qt::CaseInsensitive) != 0)
                continue;
            GridColumn c = designed.takeAt(i);
            bool ok = false;
            // A width that is not a number, or is zero or negative, leaves the designed width in
            // place.
            const int width = e.second.trimmed().toInt(&ok);
            if (ok && width > 0)
                c.width = width;
            laidOut.append(c);
            break;
        }
    }
    grid.setColumns(laidOut + designed);
}

bool RestoreGridLayout(TMXDBGrid &grid, const QString &section)
{
    const IniFile::Entries entries = ReadGridLayout(ConfigFilePath(), section);
    ApplyGridLayout(grid, entries);
    // With no entries the grid's current columns are set again unchanged, and false tells the
    // caller nothing was saved.
    return !entries.isEmpty();
}

bool SaveGridLayout(const TMXDBGrid &grid, const QString &section)
{
    if (WriteGridLayout(ConfigFilePath(), section, GridLayoutEntries(grid)))
        return true;
    ShowTimedError(WriteErrorText(), kNoticeLifetime);
    return false;
}

} // namespace kovra
