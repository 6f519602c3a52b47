#include "ui/view_root_tree.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QStyle>

#include "ui/command_ids.h"
#include "ui/text.h"

namespace ui {

namespace {

// Item data roles: what the node stands for.
constexpr int ROLE_DRIVE = Qt::UserRole + 1;      // index into m_drives
constexpr int ROLE_CATEGORY = Qt::UserRole + 2;   // string number
constexpr int ROLE_FOLDER = Qt::UserRole + 3;     // index into m_folders
constexpr int ROLE_LOST_TYPE = Qt::UserRole + 4;  // signature tag of a "Lost File" node

}  // namespace

CView_RootTree::CView_RootTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("rootTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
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
    m_drives.clear();
    m_folders.clear();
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

QTreeWidgetItem* CView_RootTree::AddFolder(QTreeWidgetItem* parent, const disk::FoundItem& folder) {
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, QString::fromStdString(folder.Name));
    item->setData(0, ROLE_FOLDER, int(m_folders.size()));
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    m_folders.push_back(folder);
    return item;
}

void CView_RootTree::ShowResults(const disk::FoundItemList& root_entries, bool mail_only) {
    clear();
    m_drives.clear();
    m_folders.clear();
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
    QTreeWidgetItem* folders = FindCategory(IDS_LOST_FOLDER);
    QTreeWidgetItem* files = FindCategory(IDS_LOST_FILE);
    if (!folders || !files) return;
    for (size_t i = 0; i < folder_rows.size(); ++i) {
        if (!folder_rows[i].IsFolder()) continue;
        QTreeWidgetItem* node = AddFolder(folders, folder_rows[i]);
        // Its sub-folders are added when it is listed; the button shows there are some.
        if (i < expandable.size() && expandable[i])
            node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    for (const app::LostFileType& type : types) {
        auto* node = new QTreeWidgetItem(files);
        node->setText(0, QString::fromStdString(type.tag));
        node->setData(0, ROLE_LOST_TYPE, QString::fromStdString(type.tag));
        node->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    }
}

void CView_RootTree::AddSubfolders(QTreeWidgetItem* node, const disk::FoundItemList& listing) {
    if (!node) return;
    for (const disk::FoundItem& entry : listing) {
        if (!entry.IsFolder() || entry.Name == "." || entry.Name == "..") continue;
        if (FindChildFolder(node, entry.Name)) continue;
        AddFolder(node, entry);
    }
}

void CView_RootTree::Relabel() {
    QTreeWidgetItemIterator it(this);
    while (*it) {
        const QVariant category = (*it)->data(0, ROLE_CATEGORY);
        if (category.isValid()) (*it)->setText(0, Text(category.toInt()));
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
    QTreeWidgetItemIterator it(const_cast<CView_RootTree*>(this));
    while (*it) {
        if ((*it)->data(0, ROLE_CATEGORY).toInt() == string_id) return *it;
        ++it;
    }
    return nullptr;
}

QTreeWidgetItem* CView_RootTree::FindChildFolder(QTreeWidgetItem* parent,
                                                 const std::string& name) const {
    if (!parent) return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        const disk::FoundItem* folder = FolderOf(parent->child(i));
        if (folder && folder->Name == name) return parent->child(i);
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
