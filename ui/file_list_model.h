// The file list's model: the rows of a listing read through a row source and shown in a
// sorted order, their texts made when a view asks for them. Nothing is kept per row but the
// order and the size, so a listing of millions of items fills and sorts in one pass.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QItemSelection>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/found_item.h"
#include "ui/display_row.h"

namespace ui {

// Where the file list reads its rows: a count and the found item at an index.
class FoundRows {
  public:
    virtual ~FoundRows() = default;
    virtual size_t Count() const = 0;
    virtual disk::FoundItem Row(size_t index) const = 0;
    // The item itself when the source keeps whole items (no copy), else null.
    virtual const disk::FoundItem* Stored(size_t /*index*/) const { return nullptr; }
};

// A row source over any list with size() and operator[]: a FoundItemList, or a compact list
// whose operator[] makes the item.
template <class List>
class ListRows final : public FoundRows {
  public:
    explicit ListRows(List list) : m_list(std::move(list)) {}
    size_t Count() const override { return m_list.size(); }
    disk::FoundItem Row(size_t index) const override { return m_list[index]; }
    const disk::FoundItem* Stored(size_t index) const override {
        if constexpr (std::is_same_v<decltype(std::declval<const List&>()[0]),
                                     const disk::FoundItem&>)
            return &m_list[index];
        else
            return nullptr;
    }
    List& Get() { return m_list; }

  private:
    List m_list;
};

// Rows are numbered in display order (a file's named streams right after it). In the
// nested form a file's streams are the children of its row; in the flat form (the icon
// styles) every row is at the top level.
class CFileListModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    explicit CFileListModel(QObject* parent = nullptr);

    // Shows `rows` with the list columns `columns`, sorted on list column `sort_column`
    // (-1: listing order); a file's stream rows stay right after it.
    void Fill(std::shared_ptr<const FoundRows> rows, std::vector<int> columns, QStringList headers,
              int sort_column, bool ascending);
    // Label/value rows instead of a listing.
    void FillProperties(const std::vector<std::pair<QString, QString>>& rows, QStringList headers);
    void SetFlat(bool flat);
    void SetIcons(QIcon folder, QIcon file);
    // Called with (row, name) when an edit of a name ends; its answer keeps or drops the edit.
    void SetRenameHook(std::function<bool(size_t, const QString&)> hook) {
        m_rename = std::move(hook);
    }
    // Drops the texts made so far and tells the views (open editors close).
    void Refresh();

    bool PropertyMode() const { return m_property_mode; }
    bool Flat() const { return m_flat; }
    // Some file has stream rows under it (shown nested unless flat).
    bool HasStreamRows() const { return !m_heads.empty(); }
    size_t Rows() const { return m_property_mode ? 0 : m_order.size(); }
    size_t ItemOfRow(size_t row) const { return m_order.at(row); }
    size_t ItemCount() const { return m_rows ? m_rows->Count() : 0; }
    // The item at a listing index, with a name given by a rename.
    disk::FoundItem Item(size_t item) const;
    uint64_t SizeOf(size_t item) const { return m_sizes[item] & ~FOLDER_BIT; }
    bool IsFolder(size_t item) const { return (m_sizes[item] & FOLDER_BIT) != 0; }
    uint64_t TotalSize() const { return m_total; }
    void SetName(size_t item, const std::string& name);

    QModelIndex IndexOfRow(size_t row, int column = 0) const;
    // Display row of an index (of any column).
    size_t RowOfIndex(const QModelIndex& index) const;
    // Every row, over all columns (a file's streams too).
    QItemSelection AllRows() const;
    // A selection of these rows (sorted, display order), consecutive ones as one range.
    QItemSelection RowsSelection(const std::vector<size_t>& rows) const;
    // The rows a selection holds (its column-0 cells), sorted.
    std::vector<size_t> SelectedRows(const QItemSelection& selection) const;
    // How many they are, and the bytes of the files among them, without listing them.
    size_t SelectedCount(const QItemSelection& selection) const;
    uint64_t SelectedSize(const QItemSelection& selection) const;
    // How many rows' texts are held now (bounded by what the views showed lately).
    size_t HeldTexts() const { return m_texts.size(); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    static constexpr uint64_t FOLDER_BIT = uint64_t(1) << 63;
    static constexpr size_t HELD_TEXTS = 2048;

    bool Nested() const { return !m_flat && !m_heads.empty(); }
    size_t TopCount() const { return Nested() ? m_heads.size() : m_order.size(); }
    size_t TopRow(size_t k) const { return Nested() ? m_heads[k] : k; }
    size_t ChildCount(size_t k) const;
    const std::array<QString, LIST_COLUMNS>& Texts(size_t item) const;
    // Calls visit(display row) for each row of the selection's column-0 cells.
    template <class Visit>
    void ForEachSelected(const QItemSelection& selection, Visit visit) const;

    std::shared_ptr<const FoundRows> m_rows;
    std::vector<int> m_columns;
    QStringList m_headers;
    std::vector<uint32_t> m_order;  // listing index of each display row
    // Display rows of the files that have stream rows under them, with every top-level row
    // when any has; empty when no row has streams.
    std::vector<uint32_t> m_heads;
    std::vector<uint64_t> m_sizes;  // per listing index: size, FOLDER_BIT for folders
    uint64_t m_total = 0;
    std::unordered_map<size_t, std::string> m_renamed;
    mutable std::unordered_map<size_t, std::array<QString, LIST_COLUMNS>> m_texts;
    std::vector<std::pair<QString, QString>> m_properties;
    bool m_property_mode = false;
    bool m_flat = false;
    QIcon m_folder_icon;
    QIcon m_file_icon;
    std::function<bool(size_t, const QString&)> m_rename;
};

}  // namespace ui
