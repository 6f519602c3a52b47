/*
 * Shows the open store's messages through one table model that a tree view and an icon list share,
 * with one selection model between them. CMailPage holds the message list, the column mask and the
 * sort state, and every change goes through Rebuild, which clears the selection and refills the
 * model. The model turns the mask into a list of visible fields and sorts only a vector of indices
 * into its own copy of the messages. User input goes out as signals. The combo emits FilterChosen,
 * header clicks resort, and double clicks and menu actions emit CommandWanted. A right-click on a
 * selected row emits ContextMenuWanted through the event filter on both viewports.
 */
#include "ui/mail_page.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <bit>
#include <numeric>

#include "app/lang/string_ids.h"
#include "ui/command_ids.h"
#include "ui/text.h"

namespace ui {

// Field numbers are fixed: 0 From, 1 Subject, 2 Size, 3 Date, 4 Status. Display, sorting, headers
// and the attribute dialog all use this numbering, and any other number gives an empty string.
QString MessageField(const mail::MessageRecord& message, int field) {
    switch (field) {
        case 0:
            return QString::fromStdString(message.from);
        case 1:
            return QString::fromStdString(message.subject);
        case 2:
            return QString::number(message.size);
        case 3:
            return QString::fromStdString(message.date);
        case 4:
            return QString::fromStdString(message.Status());
        default:
            return QString();
    }
}

CMessageListModel::CMessageListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Mask bits become the visible field list, so mask 0x15 (bits 0, 2 and 4) gives columns {0,2,4}
// and visible column 1 is Size. sort_column counts visible columns, not fields. m_order starts as
// 0..n-1, so an unsorted list keeps its given order.
void CMessageListModel::Fill(std::vector<mail::MessageRecord> messages, uint32_t mask,
                             int sort_column, bool ascending) {
    beginResetModel();
    m_messages = std::move(messages);
    m_columns.clear();
    for (int i = 0; i < MAIL_COLUMNS; ++i)
        if (mask & (1u << i)) m_columns.push_back(i);
    m_order.resize(m_messages.size());
    std::iota(m_order.begin(), m_order.end(), size_t{0});
    // A sort_column of -1, or one past the visible count, leaves the list order as given.
    if (sort_column >= 0 && sort_column < int(m_columns.size())) {
        const int field = m_columns[size_t(sort_column)];
        // The size compares as a number, every other column as text without regard to case.
        auto less = [this, field](size_t a, size_t b) {
            // Sizes compare as numbers, so 9 comes before 100, where text order would put "100"
            // first.
            if (field == 2) return m_messages[a].size < m_messages[b].size;
            return MessageField(m_messages[a], field)
                       .compare(MessageField(m_messages[b], field), Qt::CaseInsensitive) < 0;
        };
        // stable_sort keeps equal keys in list order. Descending swaps the arguments instead of
        // reversing the result, so ties stay in list order both ways.
        if (ascending)
            std::stable_sort(m_order.begin(), m_order.end(), less);
        else
            std::stable_sort(m_order.begin(), m_order.end(),
                             [&less](size_t a, size_t b) { return less(b, a); });
    }
    endResetModel();
}

int CMessageListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no rows or columns.
    return parent.isValid() ? 0 : int(m_order.size());
}

int CMessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Rows map through m_order, so a row number is a display position, not an index into the messages.
QVariant CMessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_order.size()) ||
        index.column() >= int(m_columns.size()))
        return {};
    const mail::MessageRecord& message = MessageAtRow(index.row());
    const int field = m_columns[size_t(index.column())];
    if (role == Qt::DisplayRole) return MessageField(message, field);
    if (role == Qt::TextAlignmentRole)
        return field == 2 ? int(Qt::AlignRight | Qt::AlignVCenter)
                          : int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QVariant CMessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= int(m_columns.size()))
        return {};
    // The header string id is the base id plus the field number, which relies on the column ids
    // being consecutive in field order.
    return Text(int(app::IDS_MAIL_COL_FROM) + m_columns[size_t(section)]);
}

CMailPage::CMailPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mailPage"));
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("mailCaption"));
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("mailFilter"));
    m_model = new CMessageListModel(this);
    // One selection model serves both views, so switching between tree and icons keeps the
    // selection.
    m_selection = new QItemSelectionModel(m_model, this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("mailList"));
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->header()->setSectionsClickable(true);
    m_tree->header()->setSortIndicatorShown(false);
    m_icons = new QListView(this);
    m_icons->setObjectName(QStringLiteral("mailIcons"));
    m_icons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_icons->setResizeMode(QListView::Adjust);
    m_tree->setModel(m_model);
    m_tree->setSelectionModel(m_selection);
    m_icons->setModel(m_model);
    m_icons->setSelectionModel(m_selection);
    m_views = new QStackedWidget(this);
    m_views->addWidget(m_tree);
    m_views->addWidget(m_icons);

    auto* top = new QHBoxLayout;
    top->addWidget(m_caption);
    top->addStretch();
    top->addWidget(m_filter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(top);
    layout->addWidget(m_views, 1);

    // Three blank items whose texts Relabel fills. Item i is sent as MessageFilter(i), so the
    // combo order must follow the enum order.
    for (int i = 0; i < 3; ++i) m_filter->addItem(QString());
    connect(m_filter, &QComboBox::activated, this,
            [this](int index) { emit FilterChosen(mail::MessageFilter(index)); });
    connect(m_tree->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { SortByVisibleColumn(section); });
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_tree), static_cast<QAbstractItemView*>(m_icons)}) {
        // Context-menu events arrive at the viewport, not the view, so the filter is installed
        // there.
        view->viewport()->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
            // A double click on empty space gives an invalid index and asks for nothing.
            if (index.isValid()) emit CommandWanted(ID_MAIL_VIEW);
        });
    }
    // Relabel also calls Rebuild, so the model is filled once, empty, during construction.
    Relabel();
}

void CMailPage::Relabel() {
    m_caption->setText(Text(int(app::IDS_MESSAGE_DISPLAY)));
    for (int i = 0; i < 3; ++i) m_filter->setItemText(i, Text(int(app::IDS_ALL_MESSAGE) + i));
    Rebuild();
}

void CMailPage::SetMessages(std::vector<mail::MessageRecord> messages, uint32_t column_mask) {
    m_messages = std::move(messages);
    // Only the five field bits are kept. A sort column at or past the new visible count is
    // dropped: column 3 with mask 0x07 (three columns) becomes -1.
    m_mask = column_mask & 0x1F;
    if (m_sort_column >= std::popcount(m_mask)) m_sort_column = -1;
    Rebuild();
}

void CMailPage::Rebuild() {
    // Cleared before the model reset, since the old rows no longer exist afterwards. The icon list
    // shows the first visible column.
    m_selection->clear();
    m_model->Fill(m_messages, m_mask, m_sort_column, m_ascending);
    m_icons->setModelColumn(0);
}

void CMailPage::ShowFilter(mail::MessageFilter filter) {
    const QSignalBlocker quiet(m_filter);
    m_filter->setCurrentIndex(int(filter));
}

mail::MessageFilter CMailPage::Filter() const {
    // An index of -1 from an empty combo clamps to 0, the first filter.
    return mail::MessageFilter(std::clamp(m_filter->currentIndex(), 0, 2));
}

// k is a header section, so it counts visible columns. Clicking column 1 twice sorts ascending,
// then descending; clicking column 2 next sorts ascending again.
void CMailPage::SortByVisibleColumn(int k) {
    if (k < 0 || k >= int(m_model->Columns().size())) return;
    if (k == m_sort_column) {
        m_ascending = !m_ascending;
    } else {
        m_sort_column = k;
        m_ascending = true;
    }
    // The same messages stay selected in their new places (a message is known by where it
    // lies and whether it was found deleted).
    const std::vector<mail::MessageRecord> selected = SelectedMessages();
    Rebuild();
    // Every row is checked against every remembered message, so two rows with the same location
    // and deleted flag would both be selected again.
    for (int row = 0; row < RowCount(); ++row) {
        const mail::MessageRecord& message = m_model->MessageAtRow(row);
        for (const mail::MessageRecord& was : selected)
            if (was.location == message.location && was.deleted == message.deleted) {
                SelectRow(row, true);
                break;
            }
    }
}

void CMailPage::SetViewStyle(ViewStyle style) {
    m_style = style;
    // Details shows the tree. Every other style is applied to the icon list, which is then shown.
    // The style is stored either way.
    if (style == ViewStyle::Details) {
        m_views->setCurrentWidget(m_tree);
        return;
    }
    ApplyIconStyle(m_icons, style);
    m_views->setCurrentWidget(m_icons);
}

void CMailPage::SelectAll() {
    if (RowCount() == 0) return;
    // The range spans the first to the last cell, so every row ends up selected. The empty guard
    // keeps index(-1, …) from being built.
    m_selection->select(QItemSelection(m_model->index(0, 0),
                                       m_model->index(RowCount() - 1, m_model->columnCount() - 1)),
                        QItemSelectionModel::ClearAndSelect);
}

void CMailPage::UnselectAll() {
    m_selection->clearSelection();
}

void CMailPage::InvertSelection() {
    if (RowCount() == 0) return;
    // Toggle flips each cell of the full range, which turns selected rows off and the rest on.
    m_selection->select(QItemSelection(m_model->index(0, 0),
                                       m_model->index(RowCount() - 1, m_model->columnCount() - 1)),
                        QItemSelectionModel::Toggle);
}

void CMailPage::SelectRow(int row, bool add) {
    if (row < 0 || row >= RowCount()) return;
    const QModelIndex index = m_model->index(row, 0);
    // Rows extends the pick to the whole row. The current index is then moved with NoUpdate, so
    // focus follows without changing the selection.
    m_selection->select(index,
                        (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                            QItemSelectionModel::Rows);
    m_selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

std::vector<mail::MessageRecord> CMailPage::SelectedMessages() const {
    std::vector<mail::MessageRecord> messages;
    // Walks display rows, so the result comes in sorted order. isRowSelected counts a row only
    // when all of its columns are selected, which the whole-row selections above provide.
    for (int row = 0; row < RowCount(); ++row)
        if (m_selection->isRowSelected(row)) messages.push_back(m_model->MessageAtRow(row));
    return messages;
}

QStringList CMailPage::RowTexts(int row) const {
    QStringList texts;
    // One text per visible column, in visible-column order.
    for (int column = 0; column < m_model->columnCount(); ++column)
        texts << m_model->data(m_model->index(row, column), Qt::DisplayRole).toString();
    return texts;
}

QStringList CMailPage::HeaderTexts() const {
    QStringList texts;
    for (int column = 0; column < m_model->columnCount(); ++column)
        texts << m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return texts;
}

QMenu* CMailPage::BuildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("mailMenu"));
    // Each action is named "cmd" plus its command number and emits CommandWanted when triggered.
    auto add = [this](QMenu* to, int command, unsigned string_id) {
        QAction* action = to->addAction(Text(int(string_id)));
        action->setObjectName(QStringLiteral("cmd%1").arg(command));
        connect(action, &QAction::triggered, this,
                [this, command] { emit CommandWanted(command); });
    };
    QMenu* sort = menu->addMenu(Text(int(app::IDS_MSG_MENU_SORT)));
    // Command and string ids are both taken as consecutive runs from their first entries.
    for (int i = 0; i < 4; ++i) add(sort, ID_MAIL_LARGE + i, app::IDS_CMD_LARGE_ICONS + i);
    QMenu* select = menu->addMenu(Text(int(app::IDS_MSG_MENU_SELECT)));
    for (int i = 0; i < 3; ++i)
        add(select, ID_MAIL_SELECT_ALL + i, app::IDS_MSG_CMD_SELECT_ALL + unsigned(i));
    QMenu* preview = menu->addMenu(Text(int(app::IDS_MSG_MENU_PREVIEW)));
    add(preview, ID_MAIL_VIEW, app::IDS_MSG_CMD_OUTLOOK);
    add(preview, ID_MAIL_HEX, app::IDS_MSG_CMD_HEX_VIEW);
    menu->addSeparator();
    add(menu, ID_MAIL_RECOVER, app::IDS_MSG_CMD_RECOVER_MESSAGE);
    add(menu, ID_MAIL_ATTRIBUTE, app::IDS_MSG_CMD_ATTRIBUTE);
    return menu;
}

bool CMailPage::eventFilter(QObject* watched, QEvent* event) {
    // Only context menus on the two viewports are handled. They are always consumed, and the
    // signal goes out only when the click lands on a row that is already selected.
    if (event->type() == QEvent::ContextMenu &&
        (watched == m_tree->viewport() || watched == m_icons->viewport())) {
        auto* menu_event = static_cast<QContextMenuEvent*>(event);
        auto* view = watched == m_tree->viewport() ? static_cast<QAbstractItemView*>(m_tree)
                                                   : static_cast<QAbstractItemView*>(m_icons);
        // The menu belongs to a selected message.
        const QModelIndex index = view->indexAt(menu_event->pos());
        if (index.isValid() && m_selection->isRowSelected(index.row()))
            emit ContextMenuWanted(menu_event->globalPos());
        return true;
    }
    // Every other event goes to the base filter.
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
