#include "ui/display_row.h"

#include <QMimeDatabase>

#include "app/lang/string_ids.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "ui/text.h"

namespace ui {

namespace {

constexpr std::array<int, LIST_COLUMNS> WIDTH_FACTOR = {4, 2, 2, 3, 3, 3, 8};

// 0: not a letter; 1: a letter that is not half-width; 2: a half-width letter.
int CharClass(const QString& text) {
    if (text.isEmpty()) return 0;
    const QChar c = text.at(0);
    if (!c.isLetter()) return 0;
    return c.unicode() < 0x100 || (c.unicode() >= 0xFF61 && c.unicode() <= 0xFFDC) ? 2 : 1;
}

QString TypeName(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1) return QString();
    static QMimeDatabase mimes;
    const auto type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (type.isDefault()) return name.mid(dot + 1).toUpper() + QStringLiteral(" File");
    return type.comment();
}

}  // namespace

// The size formats are the application core's; the views only convert them.
QString FormatSizeText(uint64_t n) {
    return QString::fromStdString(app::FormatSize(n));
}

QString FormatSizeShortText(uint64_t n) {
    // The unit of sizes below 1 KB is the language's own ("BYTE" in English).
    return QString::fromStdString(
        app::FormatSizeShort(n, Text(int(app::IDS_UNIT_BYTE)).toStdString()));
}

DisplayRow MakeDisplayRow(const disk::FoundItem& item, size_t index) {
    DisplayRow row;
    row.item = index;
    // The columns show the classic record's texts.
    const disk::ClassicRecord text = disk::ClassicFields(item);
    row.field[0] = QString::fromStdString(item.Name);
    row.size = item.Size;
    row.field[1] = item.IsFolder() ? QString() : FormatSizeText(row.size);
    row.field[2] = QString::fromStdString(text[2]);
    row.field[3] = QString::fromStdString(text[3]);
    row.field[4] = item.IsFolder() ? QString() : TypeName(row.field[0]);
    const std::string& modified_time = text[5];
    QString modified = QString::fromStdString(text[8]);
    if (!modified_time.empty() && std::isdigit(uint8_t(modified_time[0])))
        modified += QLatin1Char(' ') + QString::fromStdString(modified_time);
    row.field[5] = modified;
    row.field[6] = QString::fromStdString(item.FolderPath);
    row.field[7] = QString::fromStdString(text[7]);
    row.field[8] = QString::fromStdString(text[8]);
    row.field[9] = QString::fromStdString(text[9]);
    row.field[10] = QString::fromStdString(text[10]);
    row.field[11] = QString::number(index);
    return row;
}

std::vector<int> VisibleColumns(uint32_t mask) {
    std::vector<int> columns;
    for (int i = 0; i < LIST_COLUMNS; ++i)
        if (mask & (1u << i)) columns.push_back(i);
    return columns;
}

int ScreenSizeClass(int width) {
    return app::ScreenSizeClass(width);
}

int ColumnWidth(int column, int m) {
    const int factor = WIDTH_FACTOR[size_t(column)];
    if (m == 1 || m == 2) return m * (column + 12) * factor;
    if (m == 3) return 3 * (column + 10) * factor;
    return m * factor * 8;
}

bool RowLess(const DisplayRow& a, const DisplayRow& b, int column) {
    const int marker = a.field[9].compare(b.field[9], Qt::CaseInsensitive);
    if (marker != 0) return marker < 0;
    const QString& x = a.field[size_t(column)];
    const QString& y = b.field[size_t(column)];
    const int cx = CharClass(x), cy = CharClass(y);
    if (cx != cy) return cx < cy;
    if (column == 1) return a.size < b.size;
    return x.compare(y, Qt::CaseInsensitive) < 0;
}

}  // namespace ui
