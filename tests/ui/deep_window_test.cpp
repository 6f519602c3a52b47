// The window's deep scans on disks made by real tools. Data Recovery over a FAT32 volume
// formatted again over its old folders: the scope, scan and rebuild dialogs run in turn, and
// the result tree shows the old folders under "Lost Folder" (their sub-folders by their long
// names) and the JPEG-headed files under "Lost File". Search File System over a FAT32 volume
// whose boot sector and FATs are gone: the search infers it, the type is confirmed, and after
// the scope and the scan the tree lists the volume's folders by their long names. Data
// Recovery on a disk whose partition tables are gone: the partition search offers its
// volumes, and the one adopted is scanned and listed. Data Recovery over an NTFS volume
// quick-formatted over its old tree: the old folders come back under "Lost Folder" with their
// names and contents.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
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

// The node named text directly below the category node (null when there is none).
QTreeWidgetItem* CategoryChild(const ui::CMainFrame& frame, int category, const QString& text) {
    QTreeWidgetItem* parent = frame.Tree()->FindCategory(category);
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text) return parent->child(i);
    return nullptr;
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
    QTreeWidgetItem* jpeg = CategoryChild(frame, ui::IDS_LOST_FILE, "JPG");
    ASSERT_NE(jpeg, nullptr);
    frame.Tree()->setCurrentItem(jpeg);
    EXPECT_GE(frame.List()->RowCount(), 1);  // pictures known by name in a lost folder are hidden
    EXPECT_EQ(frame.Tree()->LostTypeOf(jpeg), "JPG");
}

TEST(DeepWindow, SearchFileSystemAdoptsTheInferredVolumeAndListsItsTree) {
    uitest::ImageWindow window({testsupport::Fixture("fat32_no_boot") + "/volume.img"});
    ui::CMainFrame& frame = window.frame;
    // Without a boot sector the image is a disk of unknown contents.
    ASSERT_TRUE(frame.SelectDriveNode("", 0));
    std::vector<QString> scopes;
    bool confirmed = false;
    app::VolumeCandidate adopted;
    // Each dialog answers and waits for the next: the sector scope of the disk, the search
    // (its inferred FAT32 row once the search ended), the type confirmation, the cluster
    // scope of the adopted volume.
    auto answer_scope = [&scopes](ui::CScopeDlg* scope) {
        scopes.push_back(scope->windowTitle());
        QTest::mouseClick(scope->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    };
    uitest::WhenModal<ui::CScopeDlg>([&](ui::CScopeDlg* scope) {
        EXPECT_EQ(scope->StartEdit()->text(), "0");
        uitest::WhenModal<ui::CFileSystemSearchDlg>([&](ui::CFileSystemSearchDlg* search) {
            auto* poll = new QTimer(search);
            QObject::connect(poll, &QTimer::timeout, [&, search, poll] {
                if (search->IsRunning()) return;
                poll->stop();
                int row = -1;
                for (size_t i = 0; i < search->Rows().size(); ++i)
                    if (search->Rows()[i].origin == 'd' &&
                        search->Rows()[i].fs == app::CandidateFs::Fat32 && row < 0)
                        row = int(i);
                ASSERT_GE(row, 0) << "no inferred FAT32 row";
                search->List()->setCurrentItem(search->List()->topLevelItem(row));
                uitest::WhenModal<ui::CClusterSizeDlg>([&](ui::CClusterSizeDlg* confirm) {
                    confirmed = true;
                    EXPECT_TRUE(confirm->Fat32Button()->isChecked());
                    confirm->accept();
                });
                uitest::WhenModal<ui::CScopeDlg>(answer_scope);
                QTest::mouseClick(search->SelectButton(), Qt::LeftButton);
                adopted = search->Adopted();
            });
            poll->start(50);
        });
        answer_scope(scope);
    });
    frame.RunCommand(ui::ID_SEARCH_FILE_SYSTEM);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(scopes, (std::vector<QString>{"Set Sector Scope", "Set Cluster Scope"}));
    ASSERT_EQ(frame.Tree()->Mode(), ui::TreeMode::Result);
    EXPECT_EQ(adopted.sectors_per_cluster, 8u);
    EXPECT_EQ(window.session.Volume().Kind, disk::FsKind::Fat32);
    ASSERT_TRUE(frame.SelectCategory(ui::IDS_ROOT_FOLDER));
    const std::set<std::string> root = ListedNames(*frame.List());
    for (const char* name :
         {"Projects Folder", "Photos From The Holiday", "A readme with a long name.txt"})
        EXPECT_TRUE(root.count(name)) << name;
}

TEST(DeepWindow, DataRecoveryOnADiskScansTheVolumeThePartitionSearchFound) {
    uitest::ImageWindow window({testsupport::Fixture("lost_partitions") + "/disk.img"});
    ui::CMainFrame& frame = window.frame;
    ASSERT_TRUE(frame.SelectDriveNode("", 0));
    std::set<std::pair<uint64_t, std::string>> offered;
    uitest::WhenModal<ui::CPartitionSearchDlg>([&](ui::CPartitionSearchDlg* search) {
        auto* poll = new QTimer(search);
        QObject::connect(poll, &QTimer::timeout, [&, search, poll] {
            if (search->IsRunning()) return;
            poll->stop();
            EXPECT_EQ(search->CancelButton()->text(), "Close");
            int logical32 = -1;
            for (size_t i = 0; i < search->Rows().size(); ++i) {
                const app::VolumeCandidate& row = search->Rows()[i];
                offered.insert({row.start_sector, app::CandidateFsName(row.fs)});
                if (row.start_sector == 32768) logical32 = int(i);
            }
            uitest::WhenModal<ui::CScopeDlg>([](ui::CScopeDlg* scope) {
                EXPECT_EQ(scope->windowTitle(), "Set Cluster Scope");
                QTest::mouseClick(scope->findChild<QPushButton*>("okButton"), Qt::LeftButton);
            });
            search->AdoptRow(logical32);
        });
        poll->start(50);
    });
    frame.RunCommand(ui::ID_DATA_RECOVERY);
    for (const std::pair<uint64_t, std::string>& volume :
         {std::pair<uint64_t, std::string>{63, "FAT16"},
          {15120, "NTFS"},
          {32768, "FAT32"},
          {104448, "FAT12"}})
        EXPECT_TRUE(offered.count(volume)) << volume.first;
    ASSERT_EQ(frame.Tree()->Mode(), ui::TreeMode::Result);
    EXPECT_EQ(window.session.Volume().Kind, disk::FsKind::Fat32);
    EXPECT_EQ(window.session.Volume().PartitionStart, 32768u);
    ASSERT_TRUE(frame.SelectCategory(ui::IDS_ROOT_FOLDER));
    EXPECT_TRUE(ListedNames(*frame.List()).count("NOTE.TXT"));
}

TEST(DeepWindow, DataRecoveryOnAReformattedNtfsVolumeFindsTheOldFolders) {
    uitest::ImageWindow window({testsupport::Fixture("ntfs_reformat") + "/image.ntfs"});
    ui::CMainFrame& frame = window.frame;
    ASSERT_TRUE(frame.SelectDriveNode("c"));
    uitest::WhenModal<ui::CScopeDlg>([](ui::CScopeDlg* scope) {
        EXPECT_EQ(scope->windowTitle(), "Set Sector Scope");
        QTest::mouseClick(scope->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    });
    frame.RunCommand(ui::ID_DATA_RECOVERY);
    ASSERT_EQ(frame.Tree()->Mode(), ui::TreeMode::Result);
    QTreeWidgetItem* top = CategoryChild(frame, ui::IDS_LOST_FOLDER, "top_1");
    ASSERT_NE(top, nullptr);
    frame.Tree()->setCurrentItem(top);
    const std::set<std::string> names = ListedNames(*frame.List());
    for (const char* name : {"sub_1", "sub_4", "t1_file_1.bin", "archive.zip"})
        EXPECT_TRUE(names.count(name)) << name;
    // The listing added the sub-folders as nodes, listed through the found records too.
    ASSERT_GT(top->childCount(), 0);
    frame.Tree()->setCurrentItem(top->child(0));
    EXPECT_GT(frame.List()->RowCount(), 0);
}

}  // namespace
