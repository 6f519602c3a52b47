#include "ui/display_row.h"

#include <QHash>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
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

// The type database's patterns other than a plain "*.ext": whole names ("Makefile"), prefixes
// ("README*") and several suffixes ("*.tar.gz"). Only a name that none of them matches has the
// type of its last suffix alone.
class WholeNamePatterns {
  public:
    explicit WholeNamePatterns(const QMimeDatabase& mimes) {
        static const QRegularExpression PLAIN_SUFFIX(QStringLiteral("^\\*\\.[^.*?\\[\\]]+$"));
        QStringList wildcards;
        for (const QMimeType& type : mimes.allMimeTypes())
            for (const QString& pattern : type.globPatterns()) {
                if (PLAIN_SUFFIX.match(pattern).hasMatch()) continue;
                if (pattern.contains(QRegularExpression(QStringLiteral("[*?\\[]"))))
                    wildcards << QRegularExpression::wildcardToRegularExpression(
                        pattern, QRegularExpression::UnanchoredWildcardConversion);
                else
                    m_literal.insert(pattern.toCaseFolded());
            }
        // Case-blind: a name matched here without need only skips the cache.
        m_wildcard.setPattern(QStringLiteral("^(?:") + wildcards.join(QLatin1Char('|')) +
                              QStringLiteral(")$"));
        m_wildcard.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
        m_wildcard.optimize();
    }

    bool Match(const QString& name) const {
        return m_literal.contains(name.toCaseFolded()) || m_wildcard.match(name).hasMatch();
    }

  private:
    QSet<QString> m_literal;
    QRegularExpression m_wildcard;
};

QString TypeName(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1) return QString();
    // A million rows name few suffixes, and the type database is slow to ask for each row of a
    // sort: the type of a suffix is kept once a name asked it by that suffix alone.
    static QMimeDatabase mimes;
    static const WholeNamePatterns whole_names(mimes);
    static QHash<QString, QString> by_suffix;
    const QString suffix = name.mid(dot + 1);
    const bool whole_name = whole_names.Match(name);
    if (!whole_name) {
        const auto found = by_suffix.constFind(suffix);
        if (found != by_suffix.constEnd()) return *found;
    }
    const auto type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const QString text =
        type.isDefault() ? suffix.toUpper() + QStringLiteral(" File") : type.comment();
    if (whole_name) return text;
    // Bounded: names with endless distinct suffixes start the table over.
    if (by_suffix.size() >= 4096) by_suffix.clear();
    by_suffix.insert(suffix, text);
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

QString FolderText(const std::string& folder_path) {
    // The engines keep a folder as they walked to it ("DOCS\" on FAT, "\DOCS\" on NTFS):
    // shown, every folder starts at the root and ends in a separator.
    const size_t first = folder_path.find_first_not_of('\\');
    if (first == std::string::npos) return QStringLiteral("\\");
    const size_t last = folder_path.find_last_not_of('\\');
    return QLatin1Char('\\') + QString::fromStdString(folder_path.substr(first, last - first + 1)) +
           QLatin1Char('\\');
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
            return item.IsFolder() ? QString() : TypeName(QString::fromStdString(item.Name));
        case 5: {
            // The time joins the date only where it starts with a digit (the FAT form).
            QString modified = QString::fromStdString(disk::DateText(item.Modified));
            const std::string time = disk::TimeText(item.Modified, item.Origin);
            if (!time.empty() && std::isdigit(uint8_t(time[0])))
                modified += QLatin1Char(' ') + QString::fromStdString(time);
            return modified;
        }
        case 6:
            return FolderText(item.FolderPath);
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
