// The tree (left pane): the machine's drives and disks in drive mode, the categories and
// folders of the last scan in result mode.
#pragma once

#include <QTreeWidget>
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
    // Fills the "Lost Data" category: a node under "Lost Folder" per folder row (with the
    // expand button where expandable says so; a parallel list), and a node under "Lost File"
    // per signature type.
    void ShowLostData(const disk::FoundItemList& folder_rows, const std::vector<bool>& expandable,
                      const std::vector<app::LostFileType>& types);
    // Adds the sub-folders of a folder node once its listing is known.
    void AddSubfolders(QTreeWidgetItem* node, const disk::FoundItemList& listing);
    // Relabels the nodes whose text is a string number.
    void Relabel();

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
    // A folder node under `parent` whose item has this name, or null.
    QTreeWidgetItem* FindChildFolder(QTreeWidgetItem* parent, const std::string& name) const;
    // Path of a result node for the address bar.
    QString PathOf(QTreeWidgetItem* item) const;

  signals:
    void ContextMenuWanted(QTreeWidgetItem* item, const QPoint& global);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QTreeWidgetItem* AddDrive(QTreeWidgetItem* parent, const DriveNode& node);
    QTreeWidgetItem* AddCategory(QTreeWidgetItem* parent, int string_id);
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const disk::FoundItem& folder);

    TreeMode m_mode = TreeMode::Drive;
    std::vector<DriveNode> m_drives;  // flattened, referenced by index from the items
    std::vector<disk::FoundItem> m_folders;
};

}  // namespace ui
