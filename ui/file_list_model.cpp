#include "ui/file_list_model.h"

#include <algorithm>
#include <numeric>

namespace ui {

CFileListModel::CFileListModel(QObject* parent) : QAbstractItemModel(parent) {}

void CFileListModel::Fill(std::shared_ptr<const FoundRows> rows, std::vector<int> columns,
                          QStringList headers, int sort_column, bool ascending) {
    beginResetModel();
    m_property_mode = false;
    m_properties.clear();
    // Renames stay while the same listing is sorted again or relabelled.
    if (rows != m_rows) m_renamed.clear();
    m_rows = std::move(rows);
    m_columns = std::move(columns);
    m_headers = std::move(headers);
    m_texts.clear();
    // Rows are numbered in 32 bits; a listing is far below that.
    const size_t count = m_rows ? std::min<size_t>(m_rows->Count(), UINT32_MAX) : 0;
    m_sizes.assign(count, 0);
    m_total = 0;
    // One pass over the listing: sizes, the groups (a file and the stream rows after it) and,
    // when sorting, each group's key.
    std::vector<uint32_t> starts;  // listing index where each group starts
    std::vector<SortKey> keys;
    starts.reserve(count);
    if (sort_column >= 0) keys.reserve(count);
    bool any_streams = false;
    uint64_t last_record = 0;
    std::string last_name;
    disk::FoundItem copy;
    for (size_t i = 0; i < count; ++i) {
        const disk::FoundItem* item = m_rows->Stored(i);
        if (!item) {
            copy = m_rows->Row(i);
            item = &copy;
        }
        if (!m_renamed.empty()) {
            const auto renamed = m_renamed.find(i);
            if (renamed != m_renamed.end()) {
                if (item != &copy) copy = *item;
                copy.Name = renamed->second;
                item = &copy;
            }
        }
        m_sizes[i] = item->IsFolder() ? item->Size | FOLDER_BIT : item->Size;
        if (!item->IsFolder()) m_total += item->Size;
        // A stream row belongs to the row before it when that is its file (or another of the
        // file's streams); one without its file stands alone.
        const bool under_file = !item->Stream.empty() && i > 0 && item->Record == last_record &&
                                item->Name == last_name;
        if (under_file) {
            any_streams = true;
        } else {
            starts.push_back(uint32_t(i));
            if (sort_column >= 0) keys.push_back(MakeSortKey(*item, sort_column));
        }
        last_record = item->Record;
        last_name = item->Name;
    }
    std::vector<uint32_t> groups(starts.size());
    std::iota(groups.begin(), groups.end(), 0u);
    if (sort_column >= 0)
        std::stable_sort(groups.begin(), groups.end(), [&](uint32_t a, uint32_t b) {
            return ascending ? SortKeyLess(keys[a], keys[b], sort_column)
                             : SortKeyLess(keys[b], keys[a], sort_column);
        });
    keys = {};
    m_order.clear();
    m_order.reserve(count);
    m_heads.clear();
    if (any_streams) m_heads.reserve(groups.size());
    for (uint32_t group : groups) {
        const uint32_t end = group + 1 < starts.size() ? starts[group + 1] : uint32_t(count);
        if (any_streams) m_heads.push_back(uint32_t(m_order.size()));
        for (uint32_t i = starts[group]; i < end; ++i) m_order.push_back(i);
    }
    endResetModel();
}

void CFileListModel::FillProperties(const std::vector<std::pair<QString, QString>>& rows,
                                    QStringList headers) {
    beginResetModel();
    m_property_mode = true;
    m_properties = rows;
    m_headers = std::move(headers);
    m_rows.reset();
    m_columns.clear();
    m_order.clear();
    m_heads.clear();
    m_sizes.clear();
    m_total = 0;
    m_renamed.clear();
    m_texts.clear();
    endResetModel();
}

void CFileListModel::SetFlat(bool flat) {
    if (flat == m_flat) return;
    beginResetModel();
    m_flat = flat;
    endResetModel();
}

void CFileListModel::SetIcons(QIcon folder, QIcon file) {
    m_folder_icon = std::move(folder);
    m_file_icon = std::move(file);
}

void CFileListModel::Refresh() {
    beginResetModel();
    m_texts.clear();
    endResetModel();
}

disk::FoundItem CFileListModel::Item(size_t item) const {
    disk::FoundItem found = m_rows->Row(item);
    const auto renamed = m_renamed.find(item);
    if (renamed != m_renamed.end()) found.Name = renamed->second;
    return found;
}

void CFileListModel::SetName(size_t item, const std::string& name) {
    m_renamed[item] = name;
    m_texts.erase(item);
    // The row is found by a search of the order only here, on a rename.
    const auto at = std::find(m_order.begin(), m_order.end(), uint32_t(item));
    if (at == m_order.end()) return;
    const QModelIndex cell = IndexOfRow(size_t(at - m_order.begin()));
    emit dataChanged(cell, cell.siblingAtColumn(columnCount(cell.parent()) - 1));
}

size_t CFileListModel::ChildCount(size_t k) const {
    if (!Nested()) return 0;
    const size_t end = k + 1 < m_heads.size() ? m_heads[k + 1] : m_order.size();
    return end - m_heads[k] - 1;
}

QModelIndex CFileListModel::IndexOfRow(size_t row, int column) const {
    if (row >= Rows()) return {};
    if (!Nested()) return createIndex(int(row), column, quintptr(0));
    const size_t k =
        size_t(std::upper_bound(m_heads.begin(), m_heads.end(), uint32_t(row)) - m_heads.begin()) -
        1;
    if (m_heads[k] == row) return createIndex(int(k), column, quintptr(0));
    return createIndex(int(row - m_heads[k] - 1), column, quintptr(k + 1));
}

size_t CFileListModel::RowOfIndex(const QModelIndex& index) const {
    if (index.internalId() == 0) return TopRow(size_t(index.row()));
    return TopRow(size_t(index.internalId() - 1)) + 1 + size_t(index.row());
}

QItemSelection CFileListModel::AllRows() const {
    QItemSelection all;
    const int columns = columnCount();
    if (Rows() == 0 || columns == 0) return all;
    all.select(index(0, 0), index(int(TopCount()) - 1, columns - 1));
    for (size_t k = 0; Nested() && k < m_heads.size(); ++k) {
        const size_t children = ChildCount(k);
        if (children == 0) continue;
        const QModelIndex file = index(int(k), 0);
        all.select(index(0, 0, file), index(int(children) - 1, columns - 1, file));
    }
    return all;
}

QItemSelection CFileListModel::RowsSelection(const std::vector<size_t>& rows) const {
    QItemSelection selection;
    const int columns = columnCount();
    for (size_t i = 0; i < rows.size();) {
        // A range runs over neighbouring rows under one parent.
        const QModelIndex first = IndexOfRow(rows[i]);
        QModelIndex last = first;
        size_t j = i + 1;
        for (; j < rows.size(); ++j) {
            const QModelIndex next = IndexOfRow(rows[j]);
            if (next.row() != last.row() + 1 || next.internalId() != last.internalId()) break;
            last = next;
        }
        if (first.isValid()) selection.select(first, last.siblingAtColumn(columns - 1));
        i = j;
    }
    return selection;
}

template <class Visit>
void CFileListModel::ForEachSelected(const QItemSelection& selection, Visit visit) const {
    for (const QItemSelectionRange& range : selection) {
        if (range.left() != 0 || range.model() != this) continue;
        // Top-level rows are display rows apart from the stream rows between them.
        const QModelIndex parent = range.parent();
        for (int r = range.top(); r <= range.bottom(); ++r)
            visit(parent.isValid() ? TopRow(size_t(parent.row())) + 1 + size_t(r)
                                   : TopRow(size_t(r)));
    }
}

std::vector<size_t> CFileListModel::SelectedRows(const QItemSelection& selection) const {
    std::vector<size_t> rows;
    rows.reserve(SelectedCount(selection));
    ForEachSelected(selection, [&](size_t row) { rows.push_back(row); });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

size_t CFileListModel::SelectedCount(const QItemSelection& selection) const {
    // A selection model's ranges do not overlap.
    size_t count = 0;
    for (const QItemSelectionRange& range : selection)
        if (range.left() == 0 && range.model() == this) count += size_t(range.height());
    return count;
}

uint64_t CFileListModel::SelectedSize(const QItemSelection& selection) const {
    uint64_t total = 0;
    ForEachSelected(selection, [&](size_t row) {
        const size_t item = m_order[row];
        if (!IsFolder(item)) total += SizeOf(item);
    });
    return total;
}

const std::array<QString, LIST_COLUMNS>& CFileListModel::Texts(size_t item) const {
    const auto held = m_texts.find(item);
    if (held != m_texts.end()) return held->second;
    // Only the rows the views paint are asked for; the oldest texts go when the store is
    // full.
    if (m_texts.size() >= HELD_TEXTS) m_texts.clear();
    const disk::FoundItem found = Item(item);
    std::array<QString, LIST_COLUMNS> texts;
    for (int column : m_columns) texts[size_t(column)] = ColumnText(found, column);
    return m_texts.emplace(item, std::move(texts)).first->second;
}

QModelIndex CFileListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount(parent)) return {};
    if (!parent.isValid()) {
        if (m_property_mode ? size_t(row) >= m_properties.size() : size_t(row) >= TopCount())
            return {};
        return createIndex(row, column, quintptr(0));
    }
    // Only the first cell of a top row has children, as rowCount says.
    if (m_property_mode || parent.internalId() != 0 || parent.column() != 0 ||
        size_t(row) >= ChildCount(size_t(parent.row())))
        return {};
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex CFileListModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int CFileListModel::rowCount(const QModelIndex& parent) const {
    if (m_property_mode) return parent.isValid() ? 0 : int(m_properties.size());
    if (!parent.isValid()) return int(TopCount());
    if (parent.internalId() != 0 || parent.column() != 0) return 0;
    return int(ChildCount(size_t(parent.row())));
}

int CFileListModel::columnCount(const QModelIndex&) const {
    return m_property_mode ? 2 : int(m_columns.size());
}

bool CFileListModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (m_property_mode) {
        if (role != Qt::DisplayRole) return {};
        const auto& row = m_properties.at(size_t(index.row()));
        return index.column() == 0 ? row.first : row.second;
    }
    const int column = m_columns.at(size_t(index.column()));
    const size_t item = m_order.at(RowOfIndex(index));
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return Texts(item)[size_t(column)];
        case Qt::DecorationRole:
            if (index.column() != 0) return {};
            return IsFolder(item) ? m_folder_icon : m_file_icon;
        case Qt::TextAlignmentRole:
            if (column == 1 || column == 2) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
    }
}

bool CFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.column() != 0 || m_property_mode ||
        !m_rename)
        return false;
    return m_rename(RowOfIndex(index), value.toString());
}

Qt::ItemFlags CFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!m_property_mode && index.column() == 0 && m_columns.front() == 0)
        flags |= Qt::ItemIsEditable;
    if (!hasChildren(index)) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_headers.size())
        return {};
    return m_headers.at(section);
}

}  // namespace ui
