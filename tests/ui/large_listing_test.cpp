// The file list and the result tree over a listing of a million items: filled, sorted and
// selected through the model without an object per row, and without a node per folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>
#include <iostream>

#include "tests/ui/ui_test_support.h"
#include "ui/file_list_model.h"
#include "ui/view_file_list.h"
#include "ui/view_root_tree.h"

namespace {

constexpr size_t ROWS = 1000000;

// Row i of the generated listing: every tenth a folder, the rest files of distinct sizes, and
// every thousandth row the named stream of the file before it.
bool IsStreamRow(size_t i) {
    return i % 1000 == 999;
}

disk::FoundItem MakeRow(size_t i) {
    const size_t owner = IsStreamRow(i) ? i - 1 : i;
    disk::FoundItem item;
    item.Origin = disk::ItemOrigin::Ntfs;
    item.Record = 16 + owner;
    item.EntrySector = 4096 + 2 * owner;
    item.Status = std::array{disk::ItemStatus::InUse, disk::ItemStatus::Deleted,
                             disk::ItemStatus::Reused}[owner % 3];
    item.FolderPath = "\\data\\";
    char name[32];
    if (owner % 10 == 0) {
        std::snprintf(name, sizeof name, "folder_%07zu", owner);
        item.Type = disk::ItemType::Folder;
    } else {
        std::snprintf(name, sizeof name, "file_%07zu.dat", owner);
        // 1000003 is prime, so the sizes of the files are all different.
        item.Size = (owner * 7919) % 1000003 + 1;
    }
    item.Name = name;
    if (IsStreamRow(i)) {
        item.Stream = "zone";
        item.Size = 10;
    }
    return item;
}

// A listing that keeps nothing and makes each item when asked, as a compact list does.
struct MadeList {
    size_t size() const { return ROWS; }
    disk::FoundItem operator[](size_t i) const { return MakeRow(i); }
};

struct Expected {
    uint64_t total = 0;
    size_t folders = 0;
    size_t largest = 0;  // index of the largest file
};

Expected Expect() {
    Expected expected;
    for (size_t i = 0; i < ROWS; ++i) {
        const disk::FoundItem item = MakeRow(i);
        if (item.IsFolder()) {
            ++expected.folders;
            continue;
        }
        expected.total += item.Size;
        if (!IsStreamRow(i) && item.Size > MakeRow(expected.largest).Size) expected.largest = i;
    }
    return expected;
}

disk::FoundItemList MadeItems() {
    disk::FoundItemList items;
    items.reserve(ROWS);
    for (size_t i = 0; i < ROWS; ++i) items.push_back(MakeRow(i));
    return items;
}

QString NameOf(size_t i) {
    return ui::ShownName(MakeRow(i));
}

void Figure(const char* what, const QElapsedTimer& clock) {
    std::cout << "[ figure   ] " << what << ": " << clock.elapsed() << " ms\n";
}

QString FirstName(const ui::CView_FileList& list) {
    return list.RowAt(0).field[0];
}

QString LastName(const ui::CView_FileList& list) {
    return list.RowAt(list.RowCount() - 1).field[0];
}

}  // namespace

TEST(MillionItems, FileListFillsSortsAndSelectsThroughItsModel) {
    const Expected expected = Expect();
    disk::FoundItemList items = MadeItems();

    ui::CView_FileList list;
    list.SetResultMode(true);
    list.resize(900, 600);
    list.show();
    QElapsedTimer clock;
    clock.start();
    list.SetItems(std::move(items), 0x7F);
    QApplication::processEvents();
    Figure("fill 1M rows (details view shown)", clock);

    ASSERT_EQ(list.RowCount(), int(ROWS));
    EXPECT_EQ(FirstName(list), NameOf(0));
    EXPECT_EQ(LastName(list), NameOf(ROWS - 1));
    EXPECT_EQ(LastName(list), "file_0999998.dat:zone");
    EXPECT_EQ(list.RowAt(4).field[3], "d");
    EXPECT_EQ(list.TotalSize(), expected.total);

    // The details view shows each stream under its file's row.
    const QAbstractItemModel* model = list.DetailView()->model();
    ASSERT_EQ(model, list.Model());
    EXPECT_EQ(model->rowCount(), int(ROWS - ROWS / 1000));
    const QModelIndex file = model->index(998, 0);
    EXPECT_EQ(file.data().toString(), NameOf(998));
    ASSERT_EQ(model->rowCount(file), 1);
    // Only the row's first cell has children: its other cells give none, and say so.
    for (int column = 1; column < model->columnCount(); ++column) {
        const QModelIndex cell = model->index(2, column);
        EXPECT_EQ(model->rowCount(cell), 0) << column;
        EXPECT_FALSE(model->hasChildren(cell)) << column;
        EXPECT_FALSE(model->index(0, 0, cell).isValid()) << column;
    }
    EXPECT_EQ(model->index(0, 0, file).data().toString(), NameOf(998) + ":zone");
    EXPECT_EQ(model->rowCount(model->index(997, 0)), 0);

    clock.restart();
    list.SelectAll();
    QApplication::processEvents();
    Figure("select all", clock);
    clock.restart();
    EXPECT_EQ(list.SelectedCount(), ROWS);
    EXPECT_EQ(list.SelectedSize(), expected.total);
    Figure("count and size the selection", clock);
    EXPECT_EQ(list.SelectedItems().size(), ROWS);
    list.InvertSelection();
    EXPECT_TRUE(list.SelectedItems().empty());

    // By name: folders first; a stream stays right after its file either way.
    clock.restart();
    list.SortByVisibleColumn(0);
    QApplication::processEvents();
    Figure("sort 1M rows by name", clock);
    EXPECT_EQ(FirstName(list), "folder_0000000");
    EXPECT_EQ(LastName(list), "file_0999998.dat:zone");
    list.SortByVisibleColumn(0);
    EXPECT_EQ(FirstName(list), "file_0999998.dat");
    EXPECT_EQ(list.RowAt(1).field[0], "file_0999998.dat:zone");
    EXPECT_EQ(LastName(list), "folder_0000000");
    EXPECT_EQ(list.RowCount(), int(ROWS));

    clock.restart();
    list.SortByVisibleColumn(1);
    QApplication::processEvents();
    Figure("sort 1M rows by size", clock);
    EXPECT_EQ(FirstName(list), "folder_0000000");
    const QString largest = NameOf(expected.largest);
    EXPECT_EQ(LastName(list), IsStreamRow(expected.largest + 1) ? largest + ":zone" : largest);

    // Scrolling through the rows keeps only a bounded store of texts, no object per row.
    list.DetailView()->scrollToBottom();
    QApplication::processEvents();
    list.DetailView()->scrollToTop();
    QApplication::processEvents();
    EXPECT_GT(list.Model()->HeldTexts(), 0u);
    EXPECT_LE(list.Model()->HeldTexts(), 2048u);
    EXPECT_TRUE(list.findChildren<QStandardItemModel*>().isEmpty());

    // The list style shows the streams as rows of their own and keeps the selection.
    list.SelectAll();
    clock.restart();
    list.SetViewStyle(ui::ViewStyle::List);
    QApplication::processEvents();
    Figure("switch to the list style", clock);
    EXPECT_EQ(list.IconView()->model()->rowCount(), int(ROWS));
    EXPECT_EQ(list.SelectedItems().size(), ROWS);
    clock.restart();
    list.SetViewStyle(ui::ViewStyle::LargeIcons);
    QApplication::processEvents();
    Figure("switch to large icons", clock);
    // Flat, the icon view's last row is the list's last row (a stream row when its file is
    // the largest).
    EXPECT_EQ(list.IconView()->model()->index(int(ROWS) - 1, 0).data().toString(), LastName(list));
    list.SetViewStyle(ui::ViewStyle::Details);
    EXPECT_EQ(list.SelectedItems().size(), ROWS);
}

TEST(MillionItems, FileListReadsAListThatMakesItsItems) {
    ui::CView_FileList list;
    list.SetResultMode(true);
    QElapsedTimer clock;
    clock.start();
    list.SetRows(std::make_shared<ui::ListRows<MadeList>>(MadeList{}), 0x7F);
    Figure("fill 1M rows from a list that makes its items", clock);
    ASSERT_EQ(list.RowCount(), int(ROWS));
    EXPECT_TRUE(list.Items().empty());
    EXPECT_EQ(LastName(list), NameOf(ROWS - 1));
    clock.restart();
    list.SortByVisibleColumn(0);
    Figure("sort them by name", clock);
    EXPECT_EQ(FirstName(list), "folder_0000000");
    // A rename lives in the view: the list itself makes its items anew.
    const size_t item = list.ItemAt(1);
    EXPECT_TRUE(list.RenameRow(1, "renamed"));
    EXPECT_EQ(list.Item(item).Name, "renamed");
    EXPECT_EQ(list.RowAt(1).field[0], "renamed");
    EXPECT_FALSE(list.RenameRow(2, "RENAMED"));
    list.SortByVisibleColumn(0);
    EXPECT_EQ(list.Item(item).Name, "renamed");
}

TEST(MillionItems, ResultTreeMakesFolderNodesAPageAtATime) {
    const Expected expected = Expect();
    disk::FoundItemList items = MadeItems();

    ui::CView_RootTree tree;
    tree.resize(300, 600);
    tree.show();
    QElapsedTimer clock;
    clock.start();
    tree.ShowResults(items, false);
    QApplication::processEvents();
    Figure("result tree over 1M root entries", clock);
    QTreeWidgetItem* root = tree.FindCategory(ui::IDS_ROOT_FOLDER);
    ASSERT_NE(root, nullptr);
    ASSERT_GT(root->childCount(), 0);
    EXPECT_LT(size_t(root->childCount()), expected.folders / 100);
    EXPECT_EQ(size_t(root->childCount()) + tree.WaitingFolders(root), expected.folders);
    EXPECT_EQ(root->child(0)->text(0), "folder_0000000");

    // Scrolling to the last node made brings the next page.
    const int first_page = root->childCount();
    tree.scrollToItem(root->child(first_page - 1));
    QApplication::processEvents();
    EXPECT_GT(root->childCount(), first_page);
    EXPECT_EQ(size_t(root->childCount()) + tree.WaitingFolders(root), expected.folders);

    // A folder asked for by name is made out of its turn, once.
    QTreeWidgetItem* last = tree.FindChildFolder(root, "folder_0999990");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(tree.FolderOf(last)->Record, MakeRow(999990).Record);
    EXPECT_EQ(tree.FindChildFolder(root, "folder_0999990"), last);
    EXPECT_EQ(size_t(root->childCount()) + tree.WaitingFolders(root), expected.folders);
    // A second listing of the same folder adds nothing.
    tree.AddSubfolders(root, items);
    EXPECT_EQ(size_t(root->childCount()) + tree.WaitingFolders(root), expected.folders);

    // The lost folders: a million rows, each its own node when its page comes.
    const std::vector<bool> expandable(ROWS, true);
    clock.restart();
    tree.ShowLostData(items, expandable, {});
    Figure("lost folders over 1M rows", clock);
    QTreeWidgetItem* lost = tree.FindCategory(ui::IDS_LOST_FOLDER);
    ASSERT_NE(lost, nullptr);
    EXPECT_LT(size_t(lost->childCount()), expected.folders / 100);
    EXPECT_EQ(size_t(lost->childCount()) + tree.WaitingFolders(lost), expected.folders);
    EXPECT_EQ(lost->child(0)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
}

TEST(StreamRows, SitUnderTheirFileInTheDetailsAndFlatInTheIconStyles) {
    disk::FoundItemList items;
    for (size_t i = 996; i < 1002; ++i) items.push_back(MakeRow(i));  // 998 has a stream
    ui::CView_FileList list;
    list.SetResultMode(true);
    list.SetItems(items, 0x7F);
    const QAbstractItemModel* model = list.DetailView()->model();
    ASSERT_EQ(model->rowCount(), 5);
    const QModelIndex file = model->index(2, 0);
    ASSERT_EQ(model->rowCount(file), 1);
    // Only the row's first cell has children: its other cells give none, and say so.
    for (int column = 1; column < model->columnCount(); ++column) {
        const QModelIndex cell = model->index(2, column);
        EXPECT_EQ(model->rowCount(cell), 0) << column;
        EXPECT_FALSE(model->hasChildren(cell)) << column;
        EXPECT_FALSE(model->index(0, 0, cell).isValid()) << column;
    }
    EXPECT_EQ(model->index(0, 0, file).data().toString(), "file_0000998.dat:zone");
    EXPECT_EQ(list.RowAt(3).field[0], "file_0000998.dat:zone");
    list.SelectAll();
    EXPECT_EQ(list.SelectedItems().size(), items.size());
    EXPECT_EQ(list.SelectedCount(), items.size());
    // A stream row is selected on its own; the count follows what is listed.
    list.SelectRow(0);
    list.SelectRow(3, true);
    list.SelectRow(3, true);
    EXPECT_EQ(list.SelectedItems(), (std::vector<size_t>{0, 3}));
    EXPECT_EQ(list.SelectedSize(), MakeRow(996).Size + MakeRow(999).Size);
    list.InvertSelection();
    EXPECT_EQ(list.SelectedItems(), (std::vector<size_t>{1, 2, 4, 5}));
    EXPECT_EQ(list.SelectedCount(), 4u);
    // Descending by name the stream still follows its file.
    list.SortByVisibleColumn(0);
    list.SortByVisibleColumn(0);
    QStringList names;
    for (int row = 0; row < list.RowCount(); ++row) names << list.RowAt(row).field[0];
    EXPECT_EQ(names, (QStringList{"file_0001001.dat", "file_0000998.dat", "file_0000998.dat:zone",
                                  "file_0000997.dat", "file_0000996.dat", "folder_0001000"}));
    // A stream row keeps its file's name; a renamed file takes its streams along.
    EXPECT_FALSE(list.RenameRow(2, "other"));
    EXPECT_TRUE(list.RenameRow(1, "a.dat"));
    list.SortByVisibleColumn(0);
    names.clear();
    for (int row = 0; row < list.RowCount(); ++row) names << list.RowAt(row).field[0];
    EXPECT_EQ(names, (QStringList{"folder_0001000", "a.dat", "a.dat:zone", "file_0000996.dat",
                                  "file_0000997.dat", "file_0001001.dat"}));
}
