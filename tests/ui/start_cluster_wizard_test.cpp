// The start-cluster wizards in the window, on the FAT32 volume whose deleted files lost the
// high word of their first cluster (tests/fixtures/fat32_wizard.sh): the list menu offers
// them, the file wizard lists the candidates best first, shows the one under the cursor as
// hex, collects and saves them as "<cluster>_<name>"; the defragmented-file view; the
// refusals on another file system and for a start cluster above 65535.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <fstream>
#include <map>

#include "app/lang/string_ids.h"
#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/start_cluster_dialogs.h"
#include "ui/text.h"
#include "ui/view_file_list.h"

namespace {

// Builds one window per test over the FAT32 fixture, with Undelete already run on drive c, so each
// test starts from a fresh scan result and the default settings.
class WizardWindow : public ::testing::Test {
  protected:
    // Every later step needs the fixture folder and the truth table of first clusters, so those
    // are read before the session is built.
    void SetUp() override {
        dir = testsupport::Fixture("fat32_wizard");
        std::ifstream clusters(dir + "/clusters.list");
        std::string name;
        uint64_t cluster = 0;
        while (clusters >> name >> cluster) first_cluster[name] = cluster;
        session = std::make_unique<ui::CSession>(uitest::OnlyImages({dir + "/volume.img"}));
        session->StoreSettings(ui::Settings{});
        frame = std::make_unique<ui::CMainFrame>(*session);
        frame->show();
        // Undelete works on the selected drive, so drive c has to be chosen first.
        ASSERT_TRUE(frame->SelectDriveNode("c"));
        frame->RunCommand(ui::ID_UNDELETE);
        // The wizards work on scan rows, which only exist once the tree has switched to result
        // mode.
        ASSERT_EQ(frame->Tree()->Mode(), ui::TreeMode::Result);
    }
    // The frame was built over *session, so it has to be destroyed first.
    void TearDown() override {
        frame.reset();
        session.reset();
    }

    // Selects the row named name in the category's listing; false when it is not there.
    bool SelectRow(int category, const QString& name) {
        // The listing shows the category's rows only after the category is selected, so a missing
        // category returns false before the rows are searched.
        if (!frame->SelectCategory(category)) return false;
        ui::CView_FileList& list = *frame->List();
        for (int row = 0; row < list.RowCount(); ++row) {
            // Rows are matched on the name column exactly, case included.
            if (list.RowAt(row).field[0] != name) continue;
            list.SelectRow(row);
            return true;
        }
        return false;
    }

    std::string dir;
    std::map<std::string, uint64_t> first_cluster;
    std::unique_ptr<ui::CSession> session;
    std::unique_ptr<ui::CMainFrame> frame;
};

TEST_F(WizardWindow, FileWizardListsHexAddsDeletesAndSaves) {
    // photo.jpg: mtools gave it no long name, so the scan shows its lost first character.
    ASSERT_TRUE(SelectRow(ui::IDS_DELETE_FILE, QStringLiteral("@hoto.jpg")));
    // The list menu is built for the selected row, so the row must be selected before this call.
    std::unique_ptr<QMenu> menu(frame->BuildListMenu(true));
    ASSERT_TRUE(menu->findChild<QAction*>("cmd33004"));
    EXPECT_EQ(menu->findChild<QAction*>("cmd33004")->text(), QStringLiteral("File Recovery Wizrd"));
    // A file row offers the file wizard but not the folder wizard; the folder test checks the
    // reverse.
    EXPECT_FALSE(menu->findChild<QAction*>("cmd33012"));
    ASSERT_TRUE(menu->findChild<QAction*>("cmd33013"));

    // at() throws if the fixture did not record photo.jpg, which fails the test at once.
    const uint64_t truth = first_cluster.at("photo.jpg");
    const std::vector<uint8_t> original = testsupport::ReadFileBytes(dir + "/files/photo.jpg");
    // More than 1024 bytes means the file spans several 512-byte clusters, so the saved copy
    // checks more than the first cluster.
    ASSERT_GT(original.size(), 1024u);
    const std::string out = testsupport::ScratchDir("wizard_window");
    bool shown = false;
    // The hook is set before the menu action is triggered, because that trigger blocks in the
    // wizard's exec(); the hook's timer then fires inside that modal loop.
    uitest::WhenModal<ui::CStartClusterWizardDlg>([&](ui::CStartClusterWizardDlg* wizard) {
        shown = true;
        EXPECT_EQ(wizard->windowTitle(), QStringLiteral("File Recovery Wizard"));
        QTreeWidget* candidates = wizard->CandidateList();
        ASSERT_GE(candidates->topLevelItemCount(), 2);
        // Best first: the true start, its first cluster a JPEG.
        EXPECT_EQ(candidates->topLevelItem(0)->text(0), QString::number(truth));
        EXPECT_EQ(candidates->topLevelItem(0)->text(1), QStringLiteral("Unused"));
        EXPECT_EQ(candidates->topLevelItem(0)->text(2), QStringLiteral("JPG"));
        const QString description = wizard->Description()->text();
        EXPECT_TRUE(description.startsWith(QStringLiteral("File Name : \n \n@hoto.jpg\n")));
        // The directory entry lost the high word, so the description shows only the low 16 bits; a
        // true start of 70000 shows as 70000 & 0xFFFF = 4464.
        EXPECT_TRUE(description.contains(QStringLiteral("%1 Cluster").arg(truth & 0xFFFF)));
        EXPECT_TRUE(description.contains(
            QStringLiteral("%1 unused clusters").arg(candidates->topLevelItemCount())));
        // With nothing chosen yet, Delete and Save start out disabled.
        EXPECT_FALSE(wizard->DeleteButton()->isEnabled());
        EXPECT_FALSE(wizard->SaveButton()->isEnabled());

        // The candidate under the cursor as hex: its first cluster's bytes.
        ui::CClusterHexView* hex = wizard->HexView();
        // A 512-byte cluster at 16 bytes per line gives 32 lines.
        EXPECT_EQ(hex->LineCount(), 512 / 16);
        candidates->topLevelItem(0)->setSelected(true);
        EXPECT_EQ(hex->Bytes(), std::vector<uint8_t>(original.begin(), original.begin() + 512));
        EXPECT_TRUE(hex->LineText(0).startsWith(QStringLiteral("0x0000 FF D8 FF ")));
        // The line starts with a 7-character offset "0x0000 " and each byte takes 3 characters, so
        // position 7 + 8 * 3 = 31 is the mark after the eighth byte.
        EXPECT_EQ(hex->LineText(0).mid(7 + 8 * 3, 2), QStringLiteral("- "));
        EXPECT_TRUE(hex->LineText(1).startsWith(QStringLiteral("0x0010 ")));
        // A picture of the wizard on the candidate, for the record.
        wizard->resize(900, 600);
        // Events are processed so the resize is laid out before the grab.
        QApplication::processEvents();
        const QString artifacts = FERROMAX_ARTIFACT_DIR;
        QDir().mkpath(artifacts);
        EXPECT_TRUE(wizard->grab().save(artifacts + "/start_cluster_wizard.png"));
        // The scroll check needs some lines on screen after the resize.
        EXPECT_GT(hex->VisibleLines(), 0);
        hex->ScrollBar()->setValue(3);
        EXPECT_EQ(hex->FirstLine(), 3);

        // Add, twice the same: one entry; with a second row: two.
        wizard->AddButton()->click();
        wizard->AddButton()->click();
        ASSERT_EQ(wizard->ChosenList()->count(), 1);
        EXPECT_EQ(wizard->ChosenList()->item(0)->text(), QString::number(truth));
        EXPECT_TRUE(wizard->DeleteButton()->isEnabled());
        EXPECT_TRUE(wizard->SaveButton()->isEnabled());
        // The second candidate is selected so the next Add chooses a different start cluster.
        candidates->topLevelItem(1)->setSelected(true);
        wizard->AddButton()->click();
        ASSERT_EQ(wizard->ChosenList()->count(), 2);
        // Deleting the second leaves the true start, still savable.
        wizard->ChosenList()->setCurrentRow(1);
        wizard->DeleteButton()->click();
        ASSERT_EQ(wizard->ChosenList()->count(), 1);
        EXPECT_TRUE(wizard->SaveButton()->isEnabled());

        // Save asks for a folder through a modal chooser, so the answer is queued before the
        // click.
        uitest::ChooseFolderWhenAsked(out);
        wizard->SaveButton()->click();
        EXPECT_EQ(wizard->SavedCount(), 1u);
        EXPECT_EQ(testsupport::FolderEntries(out),
                  (std::set<std::string>{std::to_string(truth) + "_@hoto.jpg"}));
        EXPECT_EQ(testsupport::ReadFileBytes(out + "/" + std::to_string(truth) + "_@hoto.jpg"),
                  original);

        // Deleting the last entry greys Delete and Save again.
        wizard->ChosenList()->setCurrentRow(0);
        wizard->DeleteButton()->click();
        EXPECT_EQ(wizard->ChosenList()->count(), 0);
        EXPECT_FALSE(wizard->DeleteButton()->isEnabled());
        EXPECT_FALSE(wizard->SaveButton()->isEnabled());
        // Accepting ends the wizard's exec(), so the trigger returns and shown can be checked.
        wizard->accept();
    });
    // Triggering the menu action with the file row selected opens the file wizard.
    menu->findChild<QAction*>("cmd33004")->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(WizardWindow, FolderWizardOffersTheDeletedFolder) {
    // A deleted folder row has its first character shown as "@" too, as with photo.jpg.
    ASSERT_TRUE(SelectRow(ui::IDS_DELETE_FOLDER, QStringLiteral("@lbum")));
    std::unique_ptr<QMenu> menu(frame->BuildListMenu(true));
    ASSERT_TRUE(menu->findChild<QAction*>("cmd33012"));
    EXPECT_FALSE(menu->findChild<QAction*>("cmd33004"));
    const uint64_t truth = first_cluster.at("album");
    bool shown = false;
    uitest::WhenModal<ui::CStartClusterWizardDlg>([&](ui::CStartClusterWizardDlg* wizard) {
        shown = true;
        EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Folder Recovery Wizard"));
        ASSERT_GE(wizard->CandidateList()->topLevelItemCount(), 1);
        EXPECT_EQ(wizard->CandidateList()->topLevelItem(0)->text(0), QString::number(truth));
        EXPECT_TRUE(wizard->Description()->text().startsWith(QStringLiteral("Folder Name : ")));
        // Rejecting closes the wizard so RunCommand returns.
        wizard->reject();
    });
    frame->RunCommand(ui::ID_FOLDER_WIZARD);
    EXPECT_TRUE(shown);
}

TEST_F(WizardWindow, DefragWizardShowsTheCountAndTheClusters) {
    ASSERT_TRUE(SelectRow(ui::IDS_DELETE_FILE, QStringLiteral("@hoto.jpg")));
    const std::vector<uint8_t> original = testsupport::ReadFileBytes(dir + "/files/photo.jpg");
    // This rounds up to whole 512-byte clusters: a 1500-byte file needs (1500 + 511) / 512 = 3.
    const uint64_t count = (original.size() + 511) / 512;
    bool shown = false;
    uitest::WhenModal<ui::CDefragWizardDlg>([&](ui::CDefragWizardDlg* dialog) {
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Defrag FIle Recovery Wizard"));
        EXPECT_EQ(dialog->CountText(), QString::number(count));
        const QStringList clusters = dialog->ClusterTexts();
        ASSERT_EQ(uint64_t(clusters.size()), count);
        // The recorded cluster, then the free clusters after it.
        EXPECT_EQ(clusters.front(), QString::number(first_cluster.at("photo.jpg") & 0xFFFF));
        // Each following cluster number must be larger than the one before it.
        for (int i = 1; i < clusters.size(); ++i)
            EXPECT_GT(clusters[i].toULongLong(), clusters[i - 1].toULongLong());
        dialog->reject();
    });
    frame->RunCommand(ui::ID_DEFRAG_WIZARD);
    EXPECT_TRUE(shown);
}

TEST_F(WizardWindow, AStartClusterAbove65535IsRefused) {
    // LIVE.BIN is a root-folder row whose start cluster is above 65535, so the file wizard refuses
    // it with a message box instead of opening.
    ASSERT_TRUE(SelectRow(ui::IDS_ROOT_FOLDER, QStringLiteral("LIVE.BIN")));
    QString told;
    uitest::WhenModal<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    frame->RunCommand(ui::ID_FILE_WIZARD);
    // The refusal text must equal the string table entry for that case.
    EXPECT_EQ(told, ui::Text(int(app::IDS_WIZARD_CLUSTER_TOO_HIGH)));
}

// The ui_disk image is not FAT32, so neither wizard is offered and the file wizard command
// explains why.
TEST(WizardOtherVolume, TheWizardsAreForFat32Only) {
    uitest::ImageWindow window({testsupport::Fixture("ui_disk") + "/disk.img"});
    ASSERT_TRUE(window.Undelete("c"));
    ASSERT_TRUE(window.frame.SelectCategory(ui::IDS_ROOT_FOLDER));
    ASSERT_GT(window.frame.List()->RowCount(), 0);
    window.frame.List()->SelectRow(0);
    std::unique_ptr<QMenu> menu(window.frame.BuildListMenu(true));
    EXPECT_FALSE(menu->findChild<QAction*>("cmd33004"));
    EXPECT_FALSE(menu->findChild<QAction*>("cmd33012"));
    // Only the entry that does not depend on the start cluster stays in the menu on this volume.
    EXPECT_TRUE(menu->findChild<QAction*>("cmd33013"));
    QString told;
    uitest::WhenModal<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    window.frame.RunCommand(ui::ID_FILE_WIZARD);
    EXPECT_EQ(told, ui::Text(int(app::IDS_WIZARD_FILE_FAT32_ONLY)));
}

}  // namespace
