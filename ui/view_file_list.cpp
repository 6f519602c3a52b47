#include "ui/view_file_list.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

#include "ui/text.h"

namespace ui {

namespace {

constexpr int MAX_NAME = 127;

// The rename edit takes at most 127 characters.
class NameDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setMaxLength(MAX_NAME);
        return editor;
    }
};

int ScreenClass() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return ScreenSizeClass(screen ? screen->size().width() : 1024);
}

}  // namespace

CView_FileList::CView_FileList(QWidget* parent) : QStackedWidget(parent) {
    m_model = new QStandardItemModel(this);
    m_selection = new QItemSelectionModel(m_model, this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("fileListDetails"));
    m_tree->setModel(m_model);
    m_tree->setSelectionModel(m_selection);
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setItemDelegate(new NameDelegate(m_tree));
    m_tree->header()->setSectionsClickable(true);
    m_tree->header()->setSortIndicatorShown(false);
    m_icons = new QListView(this);
    m_icons->setObjectName(QStringLiteral("fileListIcons"));
    m_icons->setModel(m_model);
    m_icons->setSelectionModel(m_selection);
    m_icons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_icons->setItemDelegate(new NameDelegate(m_icons));
    m_icons->setResizeMode(QListView::Adjust);
    addWidget(m_tree);
    addWidget(m_icons);
    setCurrentWidget(m_tree);

    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_tree), static_cast<QAbstractItemView*>(m_icons)}) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& index) { Activate(index); });
    }
    connect(m_tree->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (m_result_mode && !m_property_mode) SortByVisibleColumn(section);
    });
    connect(m_selection, &QItemSelectionModel::selectionChanged, this,
            [this] { emit SelectionTextChanged(); });
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (m_rebuilding || item->column() != 0 || m_property_mode) return;
        const int row = item->row();
        if (row < 0 || row >= RowCount()) return;
        if (!RenameRow(row, item->text())) {
            m_rebuilding = true;
            item->setText(m_rows[size_t(row)].field[0]);
            m_rebuilding = false;
        }
    });
}

void CView_FileList::SetItems(const disk::FoundItemList& items, uint32_t column_mask) {
    m_property_mode = false;
    m_items = items;
    m_mask = column_mask | 1u;
    m_rows.clear();
    m_rows.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) m_rows.push_back(MakeDisplayRow(items[i], i));
    const int visible = int(VisibleColumns(m_mask).size());
    if (m_sort_column >= visible) m_sort_column = -1;
    if (m_sort_column >= 0) {
        const int column = VisibleColumns(m_mask)[size_t(m_sort_column)];
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](const auto& a, const auto& b) {
            return m_ascending ? RowLess(a, b, column) : RowLess(b, a, column);
        });
    }
    Rebuild();
}

void CView_FileList::Relabel(uint32_t column_mask) {
    if (m_property_mode) return;
    SetItems(m_items, column_mask);
}

void CView_FileList::ShowProperties(const std::vector<std::pair<QString, QString>>& rows) {
    m_property_mode = true;
    m_items.clear();
    m_rows.clear();
    m_rebuilding = true;
    m_model->clear();
    m_model->setHorizontalHeaderLabels({Text(32067), Text(32068)});
    for (const auto& [label, value] : rows) {
        auto* a = new QStandardItem(label);
        auto* b = new QStandardItem(value);
        a->setEditable(false);
        b->setEditable(false);
        m_model->appendRow({a, b});
    }
    m_tree->setColumnWidth(0, 200);
    m_tree->setColumnWidth(1, 200);
    m_rebuilding = false;
    setCurrentWidget(m_tree);
    emit SelectionTextChanged();
}

void CView_FileList::Clear() {
    m_property_mode = false;
    m_items.clear();
    m_rows.clear();
    Rebuild();
}

QStringList CView_FileList::HeaderTexts() const {
    QStringList texts;
    for (int i = 0; i < m_model->columnCount(); ++i)
        texts << m_model->headerData(i, Qt::Horizontal).toString();
    return texts;
}

void CView_FileList::Rebuild() {
    m_rebuilding = true;
    m_model->clear();
    const std::vector<int> columns = VisibleColumns(m_mask);
    QStringList headers;
    for (int column : columns) headers << Text(32055 + column);
    m_model->setHorizontalHeaderLabels(headers);
    const QIcon folder_icon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon file_icon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const DisplayRow& row : m_rows) {
        QList<QStandardItem*> cells;
        for (int column : columns) {
            auto* cell = new QStandardItem(row.field[size_t(column)]);
            cell->setEditable(column == 0);
            if (column == 1 || column == 2)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            cells << cell;
        }
        cells[0]->setIcon(row.IsFolder() ? folder_icon : file_icon);
        m_model->appendRow(cells);
    }
    const int screen_class = ScreenClass();
    for (size_t k = 0; k < columns.size(); ++k)
        m_tree->setColumnWidth(int(k), ColumnWidth(columns[k], screen_class));
    m_rebuilding = false;
    SetViewStyle(m_style);
    emit SelectionTextChanged();
}

void CView_FileList::SortByVisibleColumn(int k) {
    if (k < 0 || k >= int(VisibleColumns(m_mask).size())) return;
    if (k == m_sort_column) {
        m_ascending = !m_ascending;
    } else {
        m_sort_column = k;
        m_ascending = true;
    }
    SetItems(m_items, m_mask);
}

void CView_FileList::SetViewStyle(ViewStyle style) {
    m_style = style;
    if (style == ViewStyle::Details || m_property_mode) {
        setCurrentWidget(m_tree);
        return;
    }
    switch (style) {
        case ViewStyle::LargeIcons:
            m_icons->setViewMode(QListView::IconMode);
            m_icons->setIconSize(QSize(32, 32));
            m_icons->setFlow(QListView::LeftToRight);
            m_icons->setGridSize(QSize(96, 64));
            break;
        case ViewStyle::SmallIcons:
            m_icons->setViewMode(QListView::ListMode);
            m_icons->setIconSize(QSize(16, 16));
            m_icons->setFlow(QListView::LeftToRight);
            m_icons->setGridSize(QSize(160, 20));
            break;
        default:
            m_icons->setViewMode(QListView::ListMode);
            m_icons->setIconSize(QSize(16, 16));
            m_icons->setFlow(QListView::TopToBottom);
            m_icons->setGridSize(QSize());
            break;
    }
    m_icons->setWrapping(true);
    setCurrentWidget(m_icons);
}

void CView_FileList::SelectAll() {
    if (m_property_mode) return;
    m_tree->selectAll();
}

void CView_FileList::UnselectAll() {
    m_selection->clearSelection();
}

void CView_FileList::InvertSelection() {
    if (m_property_mode) return;
    QItemSelection all(m_model->index(0, 0),
                       m_model->index(m_model->rowCount() - 1, m_model->columnCount() - 1));
    m_selection->select(all, QItemSelectionModel::Toggle);
}

void CView_FileList::SelectRow(int row, bool add) {
    if (row < 0 || row >= m_model->rowCount()) return;
    const auto flags = (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                       QItemSelectionModel::Rows;
    m_selection->select(m_model->index(row, 0), flags);
    m_selection->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
}

std::vector<size_t> CView_FileList::SelectedItems() const {
    std::vector<size_t> items;
    if (m_property_mode) return items;
    for (int row = 0; row < RowCount(); ++row)
        if (m_selection->isRowSelected(row, QModelIndex()))
            items.push_back(m_rows[size_t(row)].item);
    return items;
}

uint64_t CView_FileList::SelectedSize() const {
    uint64_t total = 0;
    if (m_property_mode) return total;
    for (int row = 0; row < RowCount(); ++row)
        if (m_selection->isRowSelected(row, QModelIndex()) && !m_rows[size_t(row)].IsFolder())
            total += m_rows[size_t(row)].size;
    return total;
}

uint64_t CView_FileList::TotalSize() const {
    uint64_t total = 0;
    for (const DisplayRow& row : m_rows)
        if (!row.IsFolder()) total += row.size;
    return total;
}

int CView_FileList::CurrentRow() const {
    const QModelIndex current = m_selection->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CView_FileList::BeginRename() {
    if (!m_result_mode || m_property_mode) return;
    const int row = CurrentRow();
    if (row < 0) return;
    QAbstractItemView* view = currentWidget() == m_tree ? static_cast<QAbstractItemView*>(m_tree)
                                                        : static_cast<QAbstractItemView*>(m_icons);
    view->edit(m_model->index(row, 0));
}

void CView_FileList::CancelRename() {
    // Clearing the model closes any open editor without committing it.
    Rebuild();
}

bool CView_FileList::RenameRow(int row, const QString& name) {
    if (row < 0 || row >= RowCount() || m_property_mode) return false;
    if (name.isEmpty() || name.size() > MAX_NAME) return false;
    for (int other = 0; other < RowCount(); ++other)
        if (m_rows[size_t(other)].field[0].compare(name, Qt::CaseInsensitive) == 0) return false;
    DisplayRow& target = m_rows[size_t(row)];
    target.field[0] = name;
    m_items[target.item].Name = name.toStdString();
    m_rebuilding = true;
    if (QStandardItem* cell = m_model->item(row, 0)) cell->setText(name);
    m_rebuilding = false;
    return true;
}

void CView_FileList::Activate(const QModelIndex& index) {
    if (!m_result_mode || m_property_mode || !index.isValid()) return;
    if (SelectedItems().size() != 1) return;
    emit RowActivated(m_rows[size_t(index.row())].item);
}

bool CView_FileList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        auto* menu_event = static_cast<QContextMenuEvent*>(event);
        if (!m_result_mode) return true;
        QAbstractItemView* view = currentWidget() == m_tree
                                      ? static_cast<QAbstractItemView*>(m_tree)
                                      : static_cast<QAbstractItemView*>(m_icons);
        const QPoint at = view->viewport()->mapFromGlobal(menu_event->globalPos());
        const QModelIndex index = view->indexAt(at);
        if (index.isValid() && !m_selection->isRowSelected(index.row(), QModelIndex()))
            SelectRow(index.row());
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
            if (row >= 0) Activate(m_model->index(row, 0));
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
