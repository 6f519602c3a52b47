// The file list (upper right pane): the rows of the current listing in one of four view
// styles, sorted by the rules of the display rows, with selection commands and rename.
#pragma once

#include <QHash>
#include <QStackedWidget>
#include <memory>
#include <optional>
#include <vector>

#include "disk/found_item.h"
#include "ui/display_row.h"
#include "ui/file_list_model.h"

class QListView;
class QItemSelectionModel;
class QAbstractItemView;
class QTreeView;
class QModelIndex;

namespace ui {

enum class ViewStyle { LargeIcons = 0, SmallIcons = 1, List = 2, Details = 3 };

// Sets an icon view up for one of the three styles other than Details.
void ApplyIconStyle(QListView* view, ViewStyle style);

class CView_FileList : public QStackedWidget {
    Q_OBJECT
  public:
    explicit CView_FileList(QWidget* parent = nullptr);

    // Fills the list from a listing; the remembered sort is applied again.
    void SetItems(disk::FoundItemList items, uint32_t column_mask);
    // The same from any row source (a compact result list); Items() is then empty.
    void SetRows(std::shared_ptr<const FoundRows> rows, uint32_t column_mask);
    // The Label/Value layout of drive and disk properties.
    void ShowProperties(const std::vector<std::pair<QString, QString>>& rows);
    void Clear();
    // Rebuilds headers and rows (after a language or column change).
    void Relabel(uint32_t column_mask);

    // Sort by visible column k: the same column flips the order, another one sorts
    // ascending.
    void SortByVisibleColumn(int k);
    int SortColumn() const { return m_sort_column; }
    bool SortAscending() const { return m_ascending; }

    void SetViewStyle(ViewStyle style);
    ViewStyle Style() const { return m_style; }
    // Result mode allows rename, keys and the row menus.
    void SetResultMode(bool on) { m_result_mode = on; }

    void SelectAll();
    void UnselectAll();
    void InvertSelection();
    // Indices of the selected rows' items in the listing, in list order.
    std::vector<size_t> SelectedItems() const;
    // How many rows are selected (without listing them).
    size_t SelectedCount() const;
    // Display positions of the selected rows, in order.
    std::vector<int> SelectedRows() const;
    uint64_t SelectedSize() const;
    // Rows in display order; a file's stream rows follow it.
    int RowCount() const { return int(m_model->Rows()); }
    uint64_t TotalSize() const { return m_model->TotalSize(); }
    // The item index of the row shown at position `row`.
    size_t ItemAt(int row) const { return m_model->ItemOfRow(size_t(row)); }
    // The listing as SetItems got it (with renames); empty after SetRows.
    const disk::FoundItemList& Items() const { return m_owned ? m_owned->Get() : m_no_items; }
    size_t ItemCount() const { return m_model->ItemCount(); }
    // The item at a listing index (with its rename), from either kind of source.
    disk::FoundItem Item(size_t index) const { return m_model->Item(index); }
    // Row texts as shown, for the tests and the property dialog.
    DisplayRow RowAt(int row) const;
    QStringList HeaderTexts() const;
    void SelectRow(int row, bool add = false);

    // Rename: starts editing the focused row; the edit is checked when it ends.
    void BeginRename();
    void CancelRename();
    // Applies a new name to a row: refused (false) when empty or equal, in any letter
    // case, to another row's name.
    bool RenameRow(int row, const QString& name);

    QTreeView* DetailView() const { return m_tree; }
    QListView* IconView() const { return m_icons; }
    const CFileListModel* Model() const { return m_model; }

  signals:
    void SelectionTextChanged();
    void RowActivated(size_t item);
    // on_row: the click was on a row; global: the screen position.
    void ContextMenuWanted(bool on_row, const QPoint& global);
    void RefreshWanted();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Rebuild();
    void Activate(const QModelIndex& index);
    int CurrentRow() const;
    QAbstractItemView* CurrentView() const;
    // Gives the model to the view of the current style only (a hidden view would lay out
    // every row too), keeping the selection.
    void AttachModel();

    CFileListModel* m_model;
    QItemSelectionModel* m_selection;
    QTreeView* m_tree;
    QListView* m_icons;
    std::shared_ptr<const FoundRows> m_rows;
    std::shared_ptr<ListRows<disk::FoundItemList>> m_owned;  // m_rows when it is a list
    disk::FoundItemList m_no_items;
    // How many items show each case-folded name; made at the listing's first rename.
    std::optional<QHash<QString, size_t>> m_taken_names;
    uint32_t m_mask = 0x7F;
    int m_sort_column = -1;  // visible index, -1 = none
    bool m_ascending = true;
    ViewStyle m_style = ViewStyle::Details;
    bool m_result_mode = false;
    bool m_property_mode = false;
};

}  // namespace ui
