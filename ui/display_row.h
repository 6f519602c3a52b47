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

// The list columns (0-6) that the mask shows, in order.
std::vector<int> VisibleColumns(uint32_t mask);

// Screen-size class of a screen width: 640 -> 1, 800 -> 2, 1280 -> 4, 1600 -> 5, else 3.
int ScreenSizeClass(int width);
// Width in pixels of list column i (0-6) for a screen-size class.
int ColumnWidth(int column, int screen_class);

// Order of two rows when sorting on list column `column` (not the visible index): true
// when a comes before b, ascending.
bool RowLess(const DisplayRow& a, const DisplayRow& b, int column);

}  // namespace ui
