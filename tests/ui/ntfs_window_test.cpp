// The window over a real NTFS volume (made by mkntfs and ntfs-3g): the drive tree, the
// Undelete sweep, the deleted categories, saving and the hex page.
#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/save_dialogs.h"
#include "ui/small_dialogs.h"
#include "ui/view_file_list.h"
#include "ui/view_sheet.h"

namespace {

std::string NtfsFixture() {
    return testsupport::Fixture("ntfs_basic");
}

QStringList Names(const ui::CView_FileList& list) {
    QStringList names;
    for (int row = 0; row < list.RowCount(); ++row) names << list.RowAt(row).field[0];
    return names;
}

// "size<TAB>sha256" of a path in the recipe's manifest, or empty.
std::string ManifestDigest(const std::string& path) {
    std::ifstream manifest(NtfsFixture() + "/manifest.tsv");
    std::string state, name, size, digest;
    while (std::getline(manifest, state, '\t') && std::getline(manifest, name, '\t') &&
           std::getline(manifest, size, '\t') && std::getline(manifest, digest)) {
        if (name == path) return size + "\t" + digest;
    }
    return {};
}

std::string Sha256Of(const std::string& path) {
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return std::to_string(bytes.size()) + "\t" +
           QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

// Adds the row of that name to the selection.
void SelectNamed(ui::CView_FileList& list, const QString& name) {
    for (int row = 0; row < list.RowCount(); ++row)
        if (list.RowAt(row).field[0] == name) list.SelectRow(row, true);
}

class NtfsWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        session = uitest::FreshSession({NtfsFixture() + "/image.ntfs"});
        frame = std::make_unique<ui::CMainFrame>(*session);
        frame->show();
    }

    std::unique_ptr<ui::CSession> session;
    std::unique_ptr<ui::CMainFrame> frame;
};

TEST_F(NtfsWindow, UndeleteFillsDeleteFolderAndDeleteFileAndSaves) {
    ui::CView_RootTree& tree = *frame->Tree();
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "ETC Logical Drive");
    ASSERT_EQ(tree.topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->child(0)->text(0), "C: [NTFS] [ 24 Mb ]");

    ASSERT_TRUE(frame->SelectDriveNode("c"));
    frame->RunCommand(ui::ID_UNDELETE);
    ASSERT_EQ(tree.Mode(), ui::TreeMode::Result);
    EXPECT_FALSE(frame->FatBarShown());

    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FOLDER));
    const QStringList folders = Names(*frame->List());
    EXPECT_TRUE(folders.contains("gone")) << folders.join(",").toStdString();
    EXPECT_TRUE(folders.contains("parent")) << folders.join(",").toStdString();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    const QStringList files = Names(*frame->List());
    for (const char* name :
         {"small_deleted.txt", "old_report.bin", "gone_from_many.bin", "child.bin"})
        EXPECT_TRUE(files.contains(name)) << name << " in " << files.join(",").toStdString();
    EXPECT_FALSE(files.contains("small.txt"));
    // The MFT's formatted spare records hold no file: no nameless rows.
    EXPECT_FALSE(files.contains(""));
    EXPECT_EQ(size_t(files.size()), session->DeletedFiles().size());
    // Each deleted file shows the folder it was deleted from.
    QString three_in;
    for (int row = 0; row < frame->List()->RowCount(); ++row) {
        if (frame->List()->RowAt(row).field[0] == "three.bin")
            three_in = frame->List()->RowAt(row).field[6];
    }
    EXPECT_EQ(three_in, "\\gone\\sub\\");

    // The root lists live and deleted entries; a deleted file there has status "d".
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_ROOT_FOLDER));
    ui::CView_FileList& list = *frame->List();
    bool seen_deleted = false, seen_live = false;
    for (int row = 0; row < list.RowCount(); ++row) {
        if (list.RowAt(row).field[0] == "small_deleted.txt")
            seen_deleted = list.RowAt(row).field[3] == "d";
        if (list.RowAt(row).field[0] == "small.txt") seen_live = list.RowAt(row).field[3] == "n";
    }
    EXPECT_TRUE(seen_deleted);
    EXPECT_TRUE(seen_live);
    // The file system's own files ($MFT, $Extend, ...) are neither rows nor folder nodes.
    for (int row = 0; row < list.RowCount(); ++row)
        EXPECT_FALSE(list.RowAt(row).field[0].startsWith('$'))
            << list.RowAt(row).field[0].toStdString();
    EXPECT_FALSE(frame->Tree()->FindChildFolder(frame->Tree()->FindCategory(ui::IDS_ROOT_FOLDER),
                                                "$Extend"));

    // Hex view of a resident file: its 300 bytes in whole lines.
    list.UnselectAll();
    SelectNamed(list, "small.txt");
    frame->RunCommand(ui::ID_HEX_VIEW);
    EXPECT_EQ(frame->Sheet()->HexPage()->Lines()->count(), 19);

    // Saving deleted files writes their bytes.
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    frame->List()->UnselectAll();
    SelectNamed(*frame->List(), "small_deleted.txt");
    SelectNamed(*frame->List(), "old_report.bin");
    const QString out = QString::fromStdString(testsupport::ScratchDir("ntfs"));
    uitest::ChooseFolderWhenAsked(out.toStdString());
    frame->RunCommand(ui::ID_SAVE);
    // The recipe's manifest holds the size and SHA-256 of what was written before deletion.
    EXPECT_EQ(Sha256Of(out.toStdString() + "/small_deleted.txt"),
              ManifestDigest("small_deleted.txt"));
    EXPECT_EQ(Sha256Of(out.toStdString() + "/old_report.bin"),
              ManifestDigest("docs/old_report.bin"));
    EXPECT_EQ(testsupport::ReadFileBytes(out.toStdString() + "/old_report.bin").size(), 70001u);

    // A picture of the window on the deleted files, to look at.
    frame->resize(1024, 700);
    QApplication::processEvents();
    const std::string shot = std::string(FERROMAX_ARTIFACT_DIR) + "/main_window_ntfs.png";
    std::filesystem::create_directories(FERROMAX_ARTIFACT_DIR);
    EXPECT_TRUE(frame->grab().save(QString::fromStdString(shot)));
}

// The fixture with the attributes of every third record from 27 on scrambled: the records
// keep their signature and fixups, so they are read and parsed, and what they hold is
// nonsense. In a scratch folder.
std::string ImageWithScrambledRecords() {
    const std::string image = testsupport::ScratchDir("ntfs_scrambled") + "/image.ntfs";
    std::filesystem::copy_file(NtfsFixture() + "/image.ntfs", image);
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t boot[512] = {};
    file.read(reinterpret_cast<char*>(boot), sizeof boot);
    const uint64_t cluster = uint64_t(boot[0x0B] | (boot[0x0C] << 8)) * boot[0x0D];
    uint64_t mft = 0;
    for (int i = 7; i >= 0; --i) mft = (mft << 8) | boot[0x30 + i];
    const auto clusters_per_record = int8_t(boot[0x40]);
    const uint64_t record = clusters_per_record > 0 ? clusters_per_record * cluster
                                                    : uint64_t(1) << -clusters_per_record;
    for (uint64_t r = 27; r < 300; r += 3) {
        std::vector<char> bytes(record);
        file.seekg(std::streamoff(mft * cluster + r * record));
        if (!file.read(bytes.data(), std::streamsize(record))) break;
        for (size_t i = 0x38; i < 0x1F0; ++i) bytes[i] = char(bytes[i] ^ ((i * 37 + r) & 0xFF));
        file.seekp(std::streamoff(mft * cluster + r * record));
        file.write(bytes.data(), std::streamsize(record));
    }
    return image;
}

TEST(DamagedNtfs, ScrambledRecordsAreScannedListedViewedAndSavedWithoutHarm) {
    uitest::ImageWindow window({ImageWithScrambledRecords()});
    ui::CSession& session = window.session;
    ui::CMainFrame& frame = window.frame;
    ASSERT_TRUE(window.Undelete());
    const size_t deleted = session.DeletedFiles().size() + session.DeletedFolders().size();
    EXPECT_GT(deleted, 0u);

    // Every folder node the root shows, one level down, and every row's bytes.
    ui::CView_FileList& list = *frame.List();
    QTreeWidgetItem* root = frame.Tree()->FindCategory(ui::IDS_ROOT_FOLDER);
    ASSERT_TRUE(root);
    frame.Tree()->setCurrentItem(root);
    for (int i = 0; i < root->childCount(); ++i) {
        frame.Tree()->setCurrentItem(root->child(i));
        // A folder's rows are named (no nameless or system records among them).
        for (int row = 0; row < list.RowCount(); ++row)
            EXPECT_FALSE(list.RowAt(row).field[0].isEmpty())
                << root->child(i)->text(0).toStdString();
    }
    for (int category : {ui::IDS_DELETE_FOLDER, ui::IDS_DELETE_FILE, ui::IDS_ROOT_FOLDER}) {
        ASSERT_TRUE(frame.SelectCategory(category));
        for (int row = 0; row < list.RowCount(); ++row) {
            list.UnselectAll();
            list.SelectRow(row);
            frame.RunCommand(ui::ID_HEX_VIEW);
            // At most the first KiB, whatever the scrambled record claims.
            EXPECT_LE(frame.Sheet()->HexPage()->Lines()->count(), 64);
        }
    }

    // Saving every deleted file ends, and what the intact records describe is written.
    ASSERT_TRUE(frame.SelectCategory(ui::IDS_DELETE_FILE));
    list.SelectAll();
    const std::string out = testsupport::ScratchDir("ntfs_scrambled_out");
    uitest::ChooseFolderWhenAsked(out);
    // Names may repeat across folders: a collision, if any, is answered "New Name".
    uitest::ModalAnswerer<ui::CFileChangeConfirmDlg> new_names(
        [](ui::CFileChangeConfirmDlg* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>("collisionNewName"), Qt::LeftButton);
        });
    frame.RunCommand(ui::ID_SAVE);
    EXPECT_FALSE(std::filesystem::is_empty(out));
}

}  // namespace
