#include "ui/view_root_tree.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <functional>

#include "ui/command_ids.h"
#include "ui/text.h"

namespace ui {

namespace {

// Item data roles: what the node stands for.
constexpr int ROLE_DRIVE = Qt::UserRole + 1;      // index into m_drives
constexpr int ROLE_CATEGORY = Qt::UserRole + 2;   // string number
constexpr int ROLE_FOLDER = Qt::UserRole + 3;     // index into m_folders
constexpr int ROLE_LOST_TYPE = Qt::UserRole + 4;  // signature tag of a "Lost File" node
// Folder nodes made at a time: more than a screen holds.
constexpr size_t BATCH = 256;

}  // namespace

CView_RootTree::CView_RootTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("rootTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemExpanded, this, [this] { FillVisible(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FillVisible(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { FillVisible(); });
}

void CView_RootTree::Forget() {
    m_drives.clear();
    m_folders.clear();
    m_children.clear();
}

QTreeWidgetItem* CView_RootTree::AddDrive(QTreeWidgetItem* parent, const DriveNode& node) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, QString::fromStdString(node.text));
    item->setData(0, ROLE_DRIVE, int(m_drives.size()));
    const bool disk = node.kind == NodeKind::PhysicalDisk || node.kind == NodeKind::EtcLogical;
    item->setIcon(
        0, style()->standardIcon(disk                               ? QStyle::SP_DriveHDIcon
                                 : node.kind == NodeKind::Removable ? QStyle::SP_DriveFDIcon
                                                                    : QStyle::SP_DriveHDIcon));
    DriveNode flat = node;
    flat.children.clear();
    m_drives.push_back(std::move(flat));
    for (const DriveNode& child : node.children) AddDrive(item, child);
    if (disk) item->setExpanded(true);
    return item;
}

void CView_RootTree::ShowDrives(const std::vector<DriveNode>& nodes) {
    clear();
    Forget();
    m_mode = TreeMode::Drive;
    for (const DriveNode& node : nodes) AddDrive(nullptr, node);
    expandAll();
}

QTreeWidgetItem* CView_RootTree::AddCategory(QTreeWidgetItem* parent, int string_id) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, Text(string_id));
    item->setData(0, ROLE_CATEGORY, string_id);
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    return item;
}

QTreeWidgetItem* CView_RootTree::AddFolder(QTreeWidgetItem* parent, disk::FoundItem folder,
                                           const ExpandableFn& expandable, size_t index) {
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, QString::fromStdString(folder.Name));
    item->setData(0, ROLE_FOLDER, int(m_folders.size()));
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    // Its sub-folders are added when it is listed; the button shows there are some.
    if (expandable && expandable(index, folder))
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    m_folders.push_back(std::move(folder));
    return item;
}

void CView_RootTree::QueueFolders(QTreeWidgetItem* node, const disk::FoundItemList& rows,
                                  ExpandableFn expandable) {
    Children& children = m_children[node];
    if (expandable) children.expandable = std::move(expandable);
    for (size_t i = 0; i < rows.size(); ++i) {
        const disk::FoundItem& row = rows[i];
        if (!row.IsFolder() || row.Name == "." || row.Name == "..") continue;
        // The lost rows are each a folder of their own, whatever their names.
        if (!children.expandable && !children.names.insert(row.Name).second) continue;
        children.waiting.push_back({row, i});
    }
    MakeBatch(node);
}

void CView_RootTree::MakeBatch(QTreeWidgetItem* node) {
    const auto found = m_children.find(node);
    if (found == m_children.end()) return;
    Children& children = found->second;
    const size_t end = std::min(children.waiting.size(), children.next + BATCH);
    for (; children.next < end; ++children.next) {
        Waiting& waiting = children.waiting[children.next];
        AddFolder(node, std::move(waiting.folder), children.expandable, waiting.index);
    }
    if (children.next == children.waiting.size()) {
        children.waiting = {};
        children.next = 0;
    }
}

size_t CView_RootTree::WaitingFolders(QTreeWidgetItem* node) const {
    const auto found = m_children.find(node);
    return found == m_children.end() ? 0 : found->second.waiting.size() - found->second.next;
}

void CView_RootTree::FillVisible() {
    if (m_filling) return;
    m_filling = true;
    const int bottom = viewport()->height();
    bool made = true;
    while (made) {
        made = false;
        for (auto& [node, children] : m_children) {
            if (children.next >= children.waiting.size() || !node->isExpanded() ||
                node->childCount() == 0)
                continue;
            // The last node made is on screen (or just below it): the next batch is wanted.
            const QRect last = visualItemRect(node->child(node->childCount() - 1));
            if (!last.isValid() || last.top() > bottom + last.height()) continue;
            MakeBatch(node);
            made = true;
            break;
        }
    }
    m_filling = false;
}

void CView_RootTree::ShowResults(const disk::FoundItemList& root_entries, bool mail_only) {
    clear();
    Forget();
    m_mode = TreeMode::Result;
    if (!mail_only) {
        QTreeWidgetItem* root = AddCategory(nullptr, IDS_ROOT_FOLDER);
        AddSubfolders(root, root_entries);
        QTreeWidgetItem* deleted = AddCategory(nullptr, IDS_DELETE_DATA);
        AddCategory(deleted, IDS_DELETE_FOLDER);
        AddCategory(deleted, IDS_DELETE_FILE);
        QTreeWidgetItem* lost = AddCategory(nullptr, IDS_LOST_DATA);
        AddCategory(lost, IDS_LOST_FOLDER);
        AddCategory(lost, IDS_LOST_FILE);
        AddCategory(nullptr, IDS_FOUND_DATA);
    }
    QTreeWidgetItem* mail = AddCategory(nullptr, IDS_MAIL_DATA);
    AddCategory(mail, IDS_OE4);
    AddCategory(mail, IDS_OE56);
    AddCategory(mail, IDS_EUDORA);
    expandAll();
}

void CView_RootTree::ShowLostData(const disk::FoundItemList& folder_rows,
                                  const std::vector<bool>& expandable,
                                  const std::vector<app::LostFileType>& types) {
    ShowLostData(
        folder_rows,
        [expandable](size_t index, const disk::FoundItem&) {
            return index < expandable.size() && expandable[index];
        },
        types);
}

void CView_RootTree::ShowLostData(const disk::FoundItemList& folder_rows, ExpandableFn expandable,
                                  const std::vector<app::LostFileType>& types) {
    QTreeWidgetItem* folders = FindCategory(IDS_LOST_FOLDER);
    QTreeWidgetItem* files = FindCategory(IDS_LOST_FILE);
    if (!folders || !files) return;
    // Every row needs an answer, the lost rows are not deduplicated by name.
    if (!expandable) expandable = [](size_t, const disk::FoundItem&) { return false; };
    QueueFolders(folders, folder_rows, std::move(expandable));
    for (const app::LostFileType& type : types) {
        auto* node = new QTreeWidgetItem(files);
        node->setText(0, QString::fromStdString(type.tag));
        node->setData(0, ROLE_LOST_TYPE, QString::fromStdString(type.tag));
        node->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    }
}

void CView_RootTree::AddSubfolders(QTreeWidgetItem* node, const disk::FoundItemList& listing) {
    if (node) QueueFolders(node, listing, {});
}

void CView_RootTree::Relabel() {
    QTreeWidgetItemIterator it(this);
    while (*it) {
        const QVariant category = (*it)->data(0, ROLE_CATEGORY);
        if (category.isValid()) (*it)->setText(0, Text(category.toInt()));
        ++it;
    }
}

void CView_RootTree::RelabelDrives(const std::vector<DriveNode>& nodes) {
    if (m_mode != TreeMode::Drive) return;
    // AddDrive numbers the nodes depth first, parents before their children.
    std::vector<const DriveNode*> flat;
    std::function<void(const DriveNode&)> visit = [&](const DriveNode& node) {
        flat.push_back(&node);
        for (const DriveNode& child : node.children) visit(child);
    };
    for (const DriveNode& node : nodes) visit(node);
    QTreeWidgetItemIterator it(this);
    while (*it) {
        const QVariant index = (*it)->data(0, ROLE_DRIVE);
        const size_t i = index.isValid() ? size_t(index.toInt()) : flat.size();
        // A machine that changed meanwhile keeps the texts it has.
        if (i < flat.size() && i < m_drives.size() && flat[i]->kind == m_drives[i].kind &&
            flat[i]->letter == m_drives[i].letter) {
            m_drives[i].text = flat[i]->text;
            (*it)->setText(0, QString::fromStdString(flat[i]->text));
        }
        ++it;
    }
}

const DriveNode* CView_RootTree::DriveOf(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    const QVariant index = item->data(0, ROLE_DRIVE);
    if (!index.isValid()) return nullptr;
    return &m_drives.at(size_t(index.toInt()));
}

int CView_RootTree::CategoryOf(QTreeWidgetItem* item) const {
    if (!item) return 0;
    return item->data(0, ROLE_CATEGORY).toInt();
}

const disk::FoundItem* CView_RootTree::FolderOf(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    const QVariant index = item->data(0, ROLE_FOLDER);
    if (!index.isValid()) return nullptr;
    return &m_folders.at(size_t(index.toInt()));
}

int CView_RootTree::TopCategoryOf(QTreeWidgetItem* item) const {
    for (QTreeWidgetItem* node = item; node; node = node->parent())
        if (int category = CategoryOf(node)) return category;
    return 0;
}

std::string CView_RootTree::LostTypeOf(QTreeWidgetItem* item) const {
    if (!item) return std::string();
    return item->data(0, ROLE_LOST_TYPE).toString().toStdString();
}

QTreeWidgetItem* CView_RootTree::FindCategory(int string_id) const {
    // Categories hold categories or folders: only categories are searched below.
    std::vector<QTreeWidgetItem*> nodes;
    for (int i = 0; i < topLevelItemCount(); ++i) nodes.push_back(topLevelItem(i));
    while (!nodes.empty()) {
        QTreeWidgetItem* node = nodes.back();
        nodes.pop_back();
        const int category = node->data(0, ROLE_CATEGORY).toInt();
        if (category == 0) continue;
        if (category == string_id) return node;
        for (int i = 0; i < node->childCount(); ++i) nodes.push_back(node->child(i));
    }
    return nullptr;
}

QTreeWidgetItem* CView_RootTree::FindChildFolder(QTreeWidgetItem* parent, const std::string& name) {
    if (!parent) return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        const disk::FoundItem* folder = FolderOf(parent->child(i));
        if (folder && folder->Name == name) return parent->child(i);
    }
    // One still waiting is made now, out of its turn.
    const auto found = m_children.find(parent);
    if (found == m_children.end()) return nullptr;
    Children& children = found->second;
    for (size_t i = children.next; i < children.waiting.size(); ++i) {
        if (children.waiting[i].folder.Name != name) continue;
        Waiting waiting = std::move(children.waiting[i]);
        children.waiting.erase(children.waiting.begin() + std::ptrdiff_t(i));
        return AddFolder(parent, std::move(waiting.folder), children.expandable, waiting.index);
    }
    return nullptr;
}

QString CView_RootTree::PathOf(QTreeWidgetItem* item) const {
    QStringList parts;
    for (QTreeWidgetItem* node = item; node; node = node->parent()) parts.prepend(node->text(0));
    return parts.join(QLatin1Char('\\'));
}

void CView_RootTree::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());
    if (!item) return;
    setCurrentItem(item);
    emit ContextMenuWanted(item, event->globalPos());
}

}  // namespace ui
