/*
 * Shows a listing of found items, or a table of name and value pairs, in either a tree view
 * (details) or a wrapping list view (icon styles), stacked so that only one is visible. Both views
 * share one CFileListModel and one selection model, but only the visible view holds the model;
 * AttachModel moves it across and rebuilds the selection when the model switches between nested
 * stream rows and flat rows. SetItems, SetRows, Relabel and Clear all end in Rebuild, which
 * refills the model with the mask's visible columns and the current sort, then reattaches through
 * SetViewStyle. Sorting, renaming, activation and the context menu work only in result mode and
 * outside property mode, and they speak to the owner through the signals.
 */
#include "ui/view_file_list.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

#include "ui/text.h"

namespace ui {

namespace {

// Renames longer than this are refused twice: the edit stops typing at this length, and RenameRow
// rejects any longer name that reaches it some other way.
constexpr int MAX_NAME = 127;

// The rename edit takes at most 127 characters.
class NameDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // Editors that are not line edits are returned unchanged.
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setMaxLength(MAX_NAME);
        return editor;
    }
};

// A view that repaints a large selection as a whole. The tree view finds each range's place
// by walking its rows, and the wrapping list view places every selected row: for a million
// rows (and a thousand stream ranges) either freezes the window.
template <class View>
class LargeSelectionView : public View {
  public:
    using View::View;

  protected:
    // Past 16 ranges or 4096 rows in all, the whole viewport is repainted instead of the region
    // being placed row by row. For example, one range of 5000 rows exceeds the row limit, and 17
    // ranges of one row each exceed the range limit.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override {
        qsizetype rows = 0;
        for (const QItemSelectionRange& range : selection) rows += range.height();
        if (selection.size() > MAX_PLACED_RANGES || rows > MAX_PLACED_ROWS)
            return QRegion(this->viewport()->rect());
        return View::visualRegionForSelection(selection);
    }

  private:
    static constexpr qsizetype MAX_PLACED_RANGES = 16;
    static constexpr qsizetype MAX_PLACED_ROWS = 4096;
};

// The screen class sets the smallest column widths; 1024 pixels is taken as the width when there
// is no primary screen.
int ScreenClass() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return ScreenSizeClass(screen ? screen->size().width() : 1024);
}

}  // namespace

CView_FileList::CView_FileList(QWidget* parent) : QStackedWidget(parent) {
    m_model = new CFileListModel(this);
    m_model->SetIcons(style()->standardIcon(QStyle::SP_DirIcon),
                      style()->standardIcon(QStyle::SP_FileIcon));
    // Edits committed by the delegates reach the model, which asks RenameRow; a false return keeps
    // the old name.
    m_model->SetRenameHook(
        [this](size_t row, const QString& name) { return RenameRow(int(row), name); });
    m_selection = new QItemSelectionModel(m_model, this);
    m_tree = new LargeSelectionView<QTreeView>(this);
    m_tree->setObjectName(QStringLiteral("fileListDetails"));
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts only through BeginRename (F2), never from clicks.
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setItemDelegate(new NameDelegate(m_tree));
    m_tree->header()->setSectionsClickable(true);
    // Stays hidden until Rebuild sorts on a column.
    m_tree->header()->setSortIndicatorShown(false);
    m_icons = new LargeSelectionView<QListView>(this);
    m_icons->setObjectName(QStringLiteral("fileListIcons"));
    m_icons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_icons->setItemDelegate(new NameDelegate(m_icons));
    m_icons->setResizeMode(QListView::Adjust);
    // Every row has the same size: the view need not ask each row for its own.
    m_icons->setUniformItemSizes(true);
    addWidget(m_tree);
    addWidget(m_icons);
    setCurrentWidget(m_tree);
    // Gives the tree the model and selection model before any items arrive.
    AttachModel();

    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_tree), static_cast<QAbstractItemView*>(m_icons)}) {
        // The filter is installed on each view and on its viewport: key presses reach the view,
        // and context menu events reach the viewport.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& index) { Activate(index); });
    }
    connect(m_tree->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        // Header clicks sort only listings of results; the property table stays in its own order.
        if (m_result_mode && !m_property_mode) SortByVisibleColumn(section);
    });
    connect(m_selection, &QItemSelectionModel::selectionChanged, this,
            [this] { emit SelectionTextChanged(); });
}

void CView_FileList::SetItems(disk::FoundItemList items, uint32_t column_mask) {
    m_owned = std::make_shared<ListRows<disk::FoundItemList>>(std::move(items));
    m_rows = m_owned;
    m_taken_names.reset();
    m_property_mode = false;
    // Bit 0 is always set, so the mask never shows no column.
    m_mask = column_mask | 1u;
    Rebuild();
}

void CView_FileList::SetRows(std::shared_ptr<const FoundRows> rows, uint32_t column_mask) {
    // Shared rows are not owned, so a rename reaches only the model and not the caller's list.
    m_owned.reset();
    m_rows = std::move(rows);
    m_taken_names.reset();
    m_property_mode = false;
    m_mask = column_mask | 1u;
    Rebuild();
}

void CView_FileList::Relabel(uint32_t column_mask) {
    // The property table keeps its two fixed columns.
    if (m_property_mode) return;
    m_mask = column_mask | 1u;
    Rebuild();
}

void CView_FileList::ShowProperties(const std::vector<std::pair<QString, QString>>& rows) {
    m_property_mode = true;
    m_owned.reset();
    m_rows.reset();
    m_taken_names.reset();
    // Two columns, named by strings 32067 and 32068; the property table always shows in the tree.
    m_model->FillProperties(rows, {Text(32067), Text(32068)});
    setCurrentWidget(m_tree);
    AttachModel();
    emit SelectionTextChanged();
}

void CView_FileList::Clear() {
    m_property_mode = false;
    m_owned.reset();
    m_rows.reset();
    m_taken_names.reset();
    Rebuild();
}

QStringList CView_FileList::HeaderTexts() const {
    QStringList texts;
    for (int i = 0; i < m_model->columnCount(); ++i)
        texts << m_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    return texts;
}

void CView_FileList::Rebuild() {
    const std::vector<int> columns = VisibleColumns(m_mask);
    // m_sort_column counts visible columns, so a mask that now shows fewer columns drops the sort.
    // For example, index 4 with three columns left gives -1, which means unsorted.
    if (m_sort_column >= int(columns.size())) m_sort_column = -1;
    QStringList headers;
    // Column c is headed by string 32055 + c.
    for (int column : columns) headers << Text(32055 + column);
    // Maps the visible position to the model's column number, which is what Fill sorts on.
    const int sort_on = m_sort_column >= 0 ? columns[size_t(m_sort_column)] : -1;
    m_model->Fill(m_rows, columns, headers, sort_on, m_ascending);
    // The header shows which column sorts the list, and which way.
    QHeaderView* header = m_tree->header();
    header->setSortIndicatorShown(sort_on >= 0);
    if (sort_on >= 0)
        header->setSortIndicator(m_sort_column,
                                 m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Reattaches the model to the view of the current style and resizes the columns for the new
    // texts.
    SetViewStyle(m_style);
    emit SelectionTextChanged();
}

void CView_FileList::SortByVisibleColumn(int k) {
    if (k < 0 || k >= int(VisibleColumns(m_mask).size())) return;
    // Clicking the same column again reverses the direction; clicking another column sorts it
    // ascending.
    if (k == m_sort_column) {
        m_ascending = !m_ascending;
    } else {
        m_sort_column = k;
        m_ascending = true;
    }
    // The same items stay selected in their new places.
    const std::vector<size_t> items = SelectedItems();
    Rebuild();
    if (items.empty()) return;
    // Marks are kept per item and then collected per row in the new order. Indices beyond
    // ItemCount are skipped.
    std::vector<bool> selected(m_model->ItemCount(), false);
    for (size_t item : items)
        if (item < selected.size()) selected[item] = true;
    std::vector<size_t> rows;
    for (size_t row = 0; row < m_model->Rows(); ++row)
        if (selected[m_model->ItemOfRow(row)]) rows.push_back(row);
    m_selection->select(m_model->RowsSelection(rows), QItemSelectionModel::ClearAndSelect);
    emit SelectionTextChanged();
}

QAbstractItemView* CView_FileList::CurrentView() const {
    return currentWidget() == m_tree ? static_cast<QAbstractItemView*>(m_tree)
                                     : static_cast<QAbstractItemView*>(m_icons);
}

void CView_FileList::AttachModel() {
    // The icon styles show a file's streams as rows of their own.
    const bool flat = currentWidget() == m_icons;
    QAbstractItemView* view = CurrentView();
    QAbstractItemView* other = view == m_tree ? static_cast<QAbstractItemView*>(m_icons)
                                              : static_cast<QAbstractItemView*>(m_tree);
    // The model's flatness changes row numbers, so the selection is read as rows before SetFlat
    // and written back after it.
    if (flat != m_model->Flat()) {
        const std::vector<size_t> rows = m_model->SelectedRows(m_selection->selection());
        m_model->SetFlat(flat);
        m_selection->select(m_model->RowsSelection(rows), QItemSelectionModel::ClearAndSelect);
    }
    // The hidden view lets go of the model first, so only one view follows its changes.
    if (other->model() == m_model) other->setModel(nullptr);
    if (view->model() != m_model) {
        view->setModel(m_model);
        view->setSelectionModel(m_selection);
    }
    if (view != m_tree) return;
    // Files with streams get the button that opens them.
    m_tree->setRootIsDecorated(m_model->HasStreamRows());
    // The property table keeps its columns at 200 pixels each and shows no sort indicator.
    if (m_property_mode) {
        m_tree->header()->setSortIndicatorShown(false);
        m_tree->setColumnWidth(0, 200);
        m_tree->setColumnWidth(1, 200);
        return;
    }
    // Each column is as wide as its header and its texts in the current font (the view looks
    // at a bounded number of rows), and at least the width of the screen-class formula.
    const std::vector<int> columns = VisibleColumns(m_mask);
    const int screen_class = ScreenClass();
    for (size_t k = 0; k < columns.size(); ++k) {
        m_tree->resizeColumnToContents(int(k));
        const int content = m_tree->columnWidth(int(k));
        // For example, a formula width of 120 and a content width of 90 give 120; a content width
        // of 150 gives 150.
        m_tree->setColumnWidth(int(k), std::max(ColumnWidth(columns[k], screen_class), content));
    }
}

void ApplyIconStyle(QListView* view, ViewStyle style) {
    switch (style) {
        case ViewStyle::LargeIcons:
            view->setViewMode(QListView::IconMode);
            view->setIconSize(QSize(32, 32));
            view->setFlow(QListView::LeftToRight);
            view->setGridSize(QSize(96, 64));
            break;
        case ViewStyle::SmallIcons:
            view->setViewMode(QListView::ListMode);
            view->setIconSize(QSize(16, 16));
            view->setFlow(QListView::LeftToRight);
            view->setGridSize(QSize(160, 20));
            break;
        default:
            view->setViewMode(QListView::ListMode);
            view->setIconSize(QSize(16, 16));
            view->setFlow(QListView::TopToBottom);
            view->setGridSize(QSize());
            break;
    }
    // Wrapping is always on, so the plain list style lays its rows out in columns from top to
    // bottom.
    view->setWrapping(true);
}

void CView_FileList::SetViewStyle(ViewStyle style) {
    m_style = style;
    // Property mode forces the tree, but the style is still remembered, so the next Rebuild after
    // leaving it shows the chosen style again.
    if (style == ViewStyle::Details || m_property_mode) {
        setCurrentWidget(m_tree);
        AttachModel();
        return;
    }
    ApplyIconStyle(m_icons, style);
    setCurrentWidget(m_icons);
    AttachModel();
}

void CView_FileList::SelectAll() {
    if (m_property_mode) return;
    // Toggle on all rows below turns selected rows off and unselected rows on.
    m_selection->select(m_model->AllRows(), QItemSelectionModel::ClearAndSelect);
}

void CView_FileList::UnselectAll() {
    m_selection->clearSelection();
}

void CView_FileList::InvertSelection() {
    if (m_property_mode) return;
    m_selection->select(m_model->AllRows(), QItemSelectionModel::Toggle);
}

void CView_FileList::SelectRow(int row, bool add) {
    // Clamped before the conversion to size_t so that a negative row never wraps to a huge index;
    // the check after it still rejects the row.
    const QModelIndex index = m_model->IndexOfRow(size_t(std::max(row, 0)));
    if (row < 0 || !index.isValid()) return;
    // A stream row is seen under its file's row.
    if (index.parent().isValid() && CurrentView() == m_tree) m_tree->expand(index.parent());
    // Rows selects every column of the row; add keeps the rows already selected.
    const auto flags = (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                       QItemSelectionModel::Rows;
    m_selection->select(index, flags);
    // NoUpdate moves the cursor without changing the selection just made.
    m_selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

std::vector<int> CView_FileList::SelectedRows() const {
    std::vector<int> rows;
    // Selection queries give nothing in property mode, so the table's rows are never taken for
    // items.
    if (m_property_mode) return rows;
    for (size_t row : m_model->SelectedRows(m_selection->selection())) rows.push_back(int(row));
    return rows;
}

size_t CView_FileList::SelectedCount() const {
    if (m_property_mode) return 0;
    return m_model->SelectedCount(m_selection->selection());
}

std::vector<size_t> CView_FileList::SelectedItems() const {
    std::vector<size_t> items;
    if (m_property_mode) return items;
    for (size_t row : m_model->SelectedRows(m_selection->selection()))
        items.push_back(m_model->ItemOfRow(row));
    return items;
}

uint64_t CView_FileList::SelectedSize() const {
    if (m_property_mode) return 0;
    return m_model->SelectedSize(m_selection->selection());
}

DisplayRow CView_FileList::RowAt(int row) const {
    const size_t item = m_model->ItemOfRow(size_t(row));
    return MakeDisplayRow(m_model->Item(item), item);
}

int CView_FileList::CurrentRow() const {
    const QModelIndex current = m_selection->currentIndex();
    return current.isValid() ? int(m_model->RowOfIndex(current)) : -1;
}

void CView_FileList::BeginRename() {
    if (!m_result_mode || m_property_mode) return;
    const int row = CurrentRow();
    // With no current index there is nothing to edit.
    if (row < 0) return;
    CurrentView()->edit(m_model->IndexOfRow(size_t(row)));
}

void CView_FileList::CancelRename() {
    // A reset of the model closes any open editor without committing it; the selection
    // stays.
    const std::vector<size_t> rows = m_model->SelectedRows(m_selection->selection());
    // The rows are read before the refresh, because a reset clears the selection model.
    m_model->Refresh();
    m_selection->select(m_model->RowsSelection(rows), QItemSelectionModel::ClearAndSelect);
}

bool CView_FileList::RenameRow(int row, const QString& name) {
    if (row < 0 || row >= RowCount() || m_property_mode) return false;
    // Any empty name is refused, as is any name that the edit's limit would have cut.
    if (name.isEmpty() || name.size() > MAX_NAME) return false;
    const size_t target = m_model->ItemOfRow(size_t(row));
    // A stream row shares its file's name.
    if (!m_model->Item(target).Stream.empty()) return false;
    // The names in use are gathered at the first rename of a listing only, and kept by each
    // rename after it: a rename is not a pass over a million rows.
    if (!m_taken_names) {
        // Counts each case-folded shown name, so duplicates are counted and a name stays taken
        // until its last holder is renamed.
        m_taken_names.emplace();
        for (size_t item = 0; item < m_model->ItemCount(); ++item)
            ++(*m_taken_names)[ShownName(m_model->Item(item)).toCaseFolded()];
    }
    // Matching is case-insensitive, and the item's own current name is counted too, so a change of
    // case alone is refused.
    if (m_taken_names->contains(name.toCaseFolded())) return false;
    // The file's stream rows, right after it, carry its name too.
    const disk::FoundItem file = m_model->Item(target);
    std::vector<size_t> renamed = {target};
    // Only the rows right after it that are streams of the same record under the same old name are
    // taken; the first other row ends the run.
    for (size_t next = size_t(row) + 1; next < size_t(RowCount()); ++next) {
        const size_t item = m_model->ItemOfRow(next);
        const disk::FoundItem stream = m_model->Item(item);
        if (stream.Stream.empty() || stream.Record != file.Record || stream.Name != file.Name)
            break;
        renamed.push_back(item);
    }
    const std::string text = name.toStdString();
    for (size_t item : renamed) {
        disk::FoundItem renamed_item = m_model->Item(item);
        const QString old_name = ShownName(renamed_item).toCaseFolded();
        // The old name's count drops and the entry goes at zero, so the name can be given again
        // later.
        if (--(*m_taken_names)[old_name] == 0) m_taken_names->remove(old_name);
        renamed_item.Name = text;
        ++(*m_taken_names)[ShownName(renamed_item).toCaseFolded()];
        // Only rows this view owns are changed at the source; shared rows change in the model
        // alone.
        if (m_owned) m_owned->Get()[item].Name = text;
        m_model->SetName(item, text);
    }
    return true;
}

void CView_FileList::Activate(const QModelIndex& index) {
    if (!m_result_mode || m_property_mode || !index.isValid()) return;
    // A double click or Enter with several items selected does nothing.
    if (SelectedItems().size() != 1) return;
    emit RowActivated(m_model->ItemOfRow(m_model->RowOfIndex(index)));
}

bool CView_FileList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        auto* menu_event = static_cast<QContextMenuEvent*>(event);
        // Outside result mode the menu is swallowed and no signal is sent.
        if (!m_result_mode) return true;
        QAbstractItemView* view = CurrentView();
        const QPoint at = view->viewport()->mapFromGlobal(menu_event->globalPos());
        const QModelIndex index = view->indexAt(at);
        // A right click on an unselected row selects it first; a click inside the selection keeps
        // all of it, so the menu acts on every selected row.
        if (index.isValid() && !m_selection->isRowSelected(index.row(), index.parent()))
            SelectRow(int(m_model->RowOfIndex(index)));
        // The flag tells the owner whether the click hit a row or empty space.
        emit ContextMenuWanted(index.isValid(), menu_event->globalPos());
        return true;
    }
    if (event->type() == QEvent::KeyPress && m_result_mode && !m_property_mode) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F2) {
            BeginRename();
            return true;
        }
        if (key->key() == Qt::Key_F5) {
            emit RefreshWanted();
            return true;
        }
        // Keys typed into a rename edit go to the edit, not here.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const int row = CurrentRow();
            // Enter acts on the current row, not on the selection; Activate still requires exactly
            // one selected item.
            if (row >= 0) Activate(m_model->IndexOfRow(size_t(row)));
            return true;
        }
        if (key->matches(QKeySequence::SelectAll)) {
            SelectAll();
            return true;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

}  // namespace ui
