// The window's Data Recovery over a FAT32 volume formatted again over its old folders: the
// scope, scan and rebuild dialogs run in turn, and the result tree shows the old folders under
// "Lost Folder" (their sub-folders by their long names) and the JPEG-headed files under
// "Lost File".
#include <QPushButton>
#include <QTest>
#include <set>

#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/command_ids.h"
#include "ui/deep_dialogs.h"
#include "ui/main_frame.h"
#include "ui/view_file_list.h"

namespace {

std::set<std::string> ListedNames(const ui::CView_FileList& list) {
    std::set<std::string> names;
    for (const disk::FoundItem& item : list.Items()) names.insert(item.Name);
    return names;
}

TEST(DeepWindow, DataRecoveryShowsTheOldFoldersAndTheFilesFoundByTheirContent) {
    uitest::ImageWindow window({testsupport::Fixture("fat32_reformatted") + "/volume.img"});
    ui::CMainFrame& frame = window.frame;
    ASSERT_TRUE(frame.SelectDriveNode("c"));
    // The scope in cluster mode over the whole volume; the scan and the rebuild close by
    // themselves.
    bool scope_seen = false;
    uitest::WhenModal<ui::CScopeDlg>([&scope_seen](ui::CScopeDlg* scope) {
        scope_seen = true;
        EXPECT_EQ(scope->windowTitle(), "Set Cluster Scope");
        EXPECT_EQ(scope->StartEdit()->text(), "2");
        QTest::mouseClick(scope->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    });
    frame.RunCommand(ui::ID_DATA_RECOVERY);
    EXPECT_TRUE(scope_seen);
    ASSERT_EQ(frame.Tree()->Mode(), ui::TreeMode::Result);

    // The live volume is still the root folder.
    ASSERT_TRUE(frame.SelectCategory(ui::IDS_ROOT_FOLDER));
    EXPECT_TRUE(ListedNames(*frame.List()).count("NEW.JPG"));

    // Every old folder below "Lost Folder", listed one by one: their sub-folders come back by
    // their long names.
    QTreeWidgetItem* lost_folders = frame.Tree()->FindCategory(ui::IDS_LOST_FOLDER);
    ASSERT_NE(lost_folders, nullptr);
    ASSERT_GT(lost_folders->childCount(), 0);
    std::set<std::string> below;
    for (int i = 0; i < lost_folders->childCount(); ++i) {
        frame.Tree()->setCurrentItem(lost_folders->child(i));
        const std::set<std::string> names = ListedNames(*frame.List());
        below.insert(names.begin(), names.end());
    }
    for (const char* name : {"Source Files", "Summer Holiday", "Year 2009"})
        EXPECT_TRUE(below.count(name)) << name;

    // "Lost File" holds a node per signature found; the JPEG node lists the old pictures.
    QTreeWidgetItem* lost_files = frame.Tree()->FindCategory(ui::IDS_LOST_FILE);
    ASSERT_NE(lost_files, nullptr);
    QTreeWidgetItem* jpeg = nullptr;
    for (int i = 0; i < lost_files->childCount(); ++i)
        if (lost_files->child(i)->text(0) == "JPG") jpeg = lost_files->child(i);
    ASSERT_NE(jpeg, nullptr);
    frame.Tree()->setCurrentItem(jpeg);
    EXPECT_GE(frame.List()->RowCount(), 1);  // pictures known by name in a lost folder are hidden
    EXPECT_EQ(frame.Tree()->LostTypeOf(jpeg), "JPG");
}

}  // namespace
