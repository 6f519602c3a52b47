// The tree (left pane): the machine's drives and disks in drive mode, the categories and
// folders of the last scan in result mode. Folder nodes are made a batch at a time, the
// next batch when the last one scrolls into view, so a folder of a million sub-folders
// costs a page of nodes.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "disk/found_item.h"
#include "ui/session.h"

namespace ui {

enum class TreeMode { Drive, Result };

class CView_RootTree : public QTreeWidget {
    Q_OBJECT
  public:
    explicit CView_RootTree(QWidget* parent = nullptr);

    TreeMode Mode() const { return m_mode; }

    // Drive mode: the nodes as the session built them; disks and "ETC Logical Drive"
    // expanded.
    void ShowDrives(const std::vector<DriveNode>& nodes);
    // Result mode: the categories, "Root Folder" holding the root's folders.
    void ShowResults(const disk::FoundItemList& root_entries, bool mail_only);
    // Whether the folder node of row `index` (this item) gets the expand button; asked when
    // its node is made.
    using ExpandableFn = std::function<bool(size_t index, const disk::FoundItem& row)>;
    // Fills the "Lost Data" category: a node under "Lost Folder" per folder row (with the
    // expand button where expandable says so), and a node under "Lost File" per signature
    // type.
    void ShowLostData(const disk::FoundItemList& folder_rows, ExpandableFn expandable,
                      const std::vector<app::LostFileType>& types);
    // The same with the answers in a list parallel to the rows.
    void ShowLostData(const disk::FoundItemList& folder_rows, const std::vector<bool>& expandable,
                      const std::vector<app::LostFileType>& types);
    // Adds the sub-folders of a folder node once its listing is known (those it does not
    // have yet by name).
    void AddSubfolders(QTreeWidgetItem* node, const disk::FoundItemList& listing);
    // Sub-folders of a node that have no node yet.
    size_t WaitingFolders(QTreeWidgetItem* node) const;
    // Relabels the nodes whose text is a string number.
    void Relabel();
    // Gives the drive nodes the texts of nodes, the same tree built again (in another
    // language): nodes are matched in the order they were inserted.
    void RelabelDrives(const std::vector<DriveNode>& nodes);

    // What a node stands for.
    const DriveNode* DriveOf(QTreeWidgetItem* item) const;
    // Category string number of a result node, 0 for a folder node.
    int CategoryOf(QTreeWidgetItem* item) const;
    // The folder a result node stands for (null for categories).
    const disk::FoundItem* FolderOf(QTreeWidgetItem* item) const;
    // The nearest category above or at a result node (0 when none).
    int TopCategoryOf(QTreeWidgetItem* item) const;
    // The signature tag of a "Lost File" type node, empty for other nodes.
    std::string LostTypeOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* FindCategory(int string_id) const;
    // A folder node under `parent` whose item has this name (made now if it was still
    // waiting), or null.
    QTreeWidgetItem* FindChildFolder(QTreeWidgetItem* parent, const std::string& name);
    // Path of a result node for the address bar.
    QString PathOf(QTreeWidgetItem* item) const;

  signals:
    void ContextMenuWanted(QTreeWidgetItem* item, const QPoint& global);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QTreeWidgetItem* AddDrive(QTreeWidgetItem* parent, const DriveNode& node);
    QTreeWidgetItem* AddCategory(QTreeWidgetItem* parent, int string_id);
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, disk::FoundItem folder,
                               const ExpandableFn& expandable, size_t index);
    // Queues the folders of `rows` under a node, skipping "." and ".." and (for a listing,
    // without `expandable`) names it has; the first batch is made now.
    void QueueFolders(QTreeWidgetItem* node, const disk::FoundItemList& rows,
                      ExpandableFn expandable);
    // Makes the next batch of a node's waiting folders.
    void MakeBatch(QTreeWidgetItem* node);
    // Makes batches while the last node of an open folder is in view.
    void FillVisible();
    void Forget();

    struct Waiting {
        disk::FoundItem folder;
        size_t index = 0;  // in the rows it came from
    };
    struct Children {
        std::vector<Waiting> waiting;  // in listing order, from `next` on
        size_t next = 0;
        std::unordered_set<std::string> names;  // of every sub-folder, made or waiting
        ExpandableFn expandable;
    };

    TreeMode m_mode = TreeMode::Drive;
    std::vector<DriveNode> m_drives;  // flattened, referenced by index from the items
    std::vector<disk::FoundItem> m_folders;
    std::unordered_map<QTreeWidgetItem*, Children> m_children;
    bool m_filling = false;
};

}  // namespace ui
