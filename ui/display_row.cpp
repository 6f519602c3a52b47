#include "ui/display_row.h"

#include <QHash>
#include <QMimeDatabase>
#include <cctype>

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
    // A type follows from the name's last two suffixes ("tar.gz"); a million rows name few of
    // them, and the type database is slow to ask for each row of a sort.
    const int before = dot > 0 ? name.lastIndexOf(QLatin1Char('.'), dot - 1) : -1;
    const QString suffixes = name.mid(before < 0 ? dot : before);
    static QHash<QString, QString> known;
    const auto found = known.constFind(suffixes);
    if (found != known.constEnd()) return *found;
    static QMimeDatabase mimes;
    const auto type =
        mimes.mimeTypeForFile(QLatin1Char('x') + suffixes, QMimeDatabase::MatchExtension);
    const QString text =
        type.isDefault() ? name.mid(dot + 1).toUpper() + QStringLiteral(" File") : type.comment();
    // Bounded: names with endless distinct suffixes start the table over.
    if (known.size() >= 4096) known.clear();
    known.insert(suffixes, text);
    return text;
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

QString ShownName(const disk::FoundItem& item) {
    QString name = QString::fromStdString(item.Name);
    if (!item.Stream.empty()) name += QLatin1Char(':') + QString::fromStdString(item.Stream);
    return name;
}

QString ColumnText(const disk::FoundItem& item, int column) {
    switch (column) {
        case 0:
            return ShownName(item);
        case 1:
            return item.IsFolder() ? QString() : FormatSizeText(item.Size);
        case 2:
            return QString::number(item.Origin == disk::ItemOrigin::Ntfs ? item.EntrySector
                                                                         : item.FirstCluster);
        case 3:
            return QString::fromLatin1(disk::StatusText(item.Status));
        case 4:
            return item.IsFolder() ? QString() : TypeName(ShownName(item));
        case 5: {
            // The time joins the date only where it starts with a digit (the FAT form).
            QString modified = QString::fromStdString(disk::DateText(item.Modified));
            const std::string time = disk::TimeText(item.Modified, item.Origin);
            if (!time.empty() && std::isdigit(uint8_t(time[0])))
                modified += QLatin1Char(' ') + QString::fromStdString(time);
            return modified;
        }
        case 6:
            return QString::fromStdString(item.FolderPath);
        default:
            return QString();
    }
}

DisplayRow MakeDisplayRow(const disk::FoundItem& item, size_t index) {
    DisplayRow row;
    row.item = index;
    row.size = item.Size;
    for (int column = 0; column < LIST_COLUMNS; ++column)
        row.field[size_t(column)] = ColumnText(item, column);
    // The other texts are the classic record's.
    const disk::ClassicRecord text = disk::ClassicFields(item);
    for (size_t k = 7; k <= 10; ++k) row.field[k] = QString::fromStdString(text[k]);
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

SortKey MakeSortKey(const disk::FoundItem& item, int column) {
    SortKey key;
    key.size = item.Size;
    key.folder = item.IsFolder();
    // Sizes sort by number: their text always starts with a digit or is empty.
    if (column != 1) {
        const QString text = ColumnText(item, column);
        key.letter_class = uint8_t(CharClass(text));
        // Folded once here, so that each of the sort's comparisons is a plain one.
        key.text = text.toCaseFolded();
    }
    return key;
}

bool SortKeyLess(const SortKey& a, const SortKey& b, int column) {
    if (a.folder != b.folder) return a.folder;
    if (a.letter_class != b.letter_class) return a.letter_class < b.letter_class;
    if (column == 1) return a.size < b.size;
    return a.text < b.text;
}

}  // namespace ui
