#pragma once
// A grid's column order and widths kept in KOVRACONSOLE.INI, one section per
// grid and one key per column in display order ("KovraAccount=120"), so the
// file stays readable and a column added later simply takes its designed place.
#include "IniFile.h"

#include <QString>

namespace kovra {

class TMXDBGrid;

// The grid's shown columns, left to right, with their widths.
IniFile::Entries GridLayoutEntries(const TMXDBGrid &grid);
// Saved columns first in their saved order and width (unknown fields and
// unreadable widths ignored), then the designed columns the entries lack.
void ApplyGridLayout(TMXDBGrid &grid, const IniFile::Entries &entries);

// Read from / written to the installation's KOVRACONSOLE.INI. Saving shows the
// INI error notice and returns false when the file cannot be written.
// Restoring returns false when the file holds no layout for the grid.
bool RestoreGridLayout(TMXDBGrid &grid, const QString &section);
bool SaveGridLayout(const TMXDBGrid &grid, const QString &section);

} // namespace kovra
