// The file list's rows: texts built from found items, the visible columns of the column
// mask, their widths, and the order rules of a sort.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "disk/found_item.h"

namespace ui {

constexpr int LIST_COLUMNS = 7;

// Twelve texts per row: 0 name, 1 size (formatted, empty for folders), 2 cluster, 3
// status, 4 file type, 5 modified, 6-10 the item's other texts (6 folder path, 9 "d" for
// folders), 11 the index of the item in the listing.
struct DisplayRow {
    std::array<QString, 12> field;
    uint64_t size = 0;  // raw size in bytes, for numeric order and totals
    size_t item = 0;    // index into the listing's found items
    bool IsFolder() const { return field[9].compare(QLatin1String("d"), Qt::CaseInsensitive) == 0; }
};

// Size as the file list shows it: whole Byte, KByte or Mbyte, rounded up.
QString FormatSizeText(uint64_t bytes);
// Size as the status bar and the drive tree show it: four digits and a unit.
QString FormatSizeShortText(uint64_t bytes);

DisplayRow MakeDisplayRow(const disk::FoundItem& item, size_t index);
// The name a row shows: a named stream's row reads "name:stream".
// The folder column's text of an engine's folder path: "\\" for the root, else
// "\\A\\B\\" whichever form the engine keeps.
QString FolderText(const std::string& folder_path);
QString ShownName(const disk::FoundItem& item);
// The text of list column `column` (0-6) alone, as MakeDisplayRow fills it.
QString ColumnText(const disk::FoundItem& item, int column);

// The list columns (0-6) that the mask shows, in order.
std::vector<int> VisibleColumns(uint32_t mask);

// Screen-size class of a screen width: 640 -> 1, 800 -> 2, 1280 -> 4, 1600 -> 5, else 3.
int ScreenSizeClass(int width);
// Width in pixels of list column i (0-6) for a screen-size class.
int ColumnWidth(int column, int screen_class);

// What a sort on one list column compares of a row: folders first, then names that do not
// start with a letter, then the column's text without regard to letter case (the size column
// by its number). A sort keeps one key per row, not the row's texts.
struct SortKey {
    QString text;  // case-folded
    uint64_t size = 0;
    bool folder = false;
    uint8_t letter_class = 0;
};
SortKey MakeSortKey(const disk::FoundItem& item, int column);
// True when a comes before b, ascending, in a sort on list column `column` (not the visible
// index).
bool SortKeyLess(const SortKey& a, const SortKey& b, int column);

}  // namespace ui
