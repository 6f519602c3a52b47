// The window over a real FAT disk image: the drive tree, Undelete, the result tree, the
// hex page, saving with the destination checks and collisions, the column mask, the
// language switch and a screenshot.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/strings.h"
#include "platform/block_device.h"
#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/option_sheet.h"
#include "ui/save_dialogs.h"
#include "ui/scan_dialogs.h"
#include "ui/small_dialogs.h"
#include "ui/text.h"
#include "ui/view_file_list.h"
#include "ui/view_sheet.h"

namespace fs = std::filesystem;

namespace {

// Builds the path of a file in the "ui_disk" fixture folder; every image and .ref file these tests
// use comes from there.
std::string FixtureFile(const std::string& name) {
    return testsupport::Fixture("ui_disk") + "/" + name;
}

// Whether the saved file holds exactly the bytes the recipe wrote as ref (a .ref file).
::testing::AssertionResult SavedAs(const std::string& saved, const std::string& ref) {
    // Compares the whole byte vectors, so a length difference fails just as a changed byte does; a
    // missing file on either side is compared as whatever ReadFileBytes returns for it.
    if (testsupport::ReadFileBytes(saved) == testsupport::ReadFileBytes(FixtureFile(ref)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << saved << " differs from " << ref;
}

// Collects column 0 of each top-level node in tree order, so a test can compare the whole tree top
// with one list literal.
QStringList TopTexts(const ui::CView_RootTree& tree) {
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) texts << tree.topLevelItem(i)->text(0);
    return texts;
}

QStringList ChildTexts(QTreeWidgetItem* item) {
    QStringList texts;
    // The null check on item makes a missing node yield an empty list instead of a crash, so the
    // EXPECT fails cleanly.
    for (int i = 0; item && i < item->childCount(); ++i) texts << item->child(i)->text(0);
    return texts;
}

// Sorted so that comparisons do not depend on the order the list view happens to use; the
// column-sort test reads rows directly when order matters.
QStringList ListNames(const ui::CView_FileList& list) {
    QStringList names;
    for (int row = 0; row < list.RowCount(); ++row) names << list.RowAt(row).field[0];
    names.sort();
    return names;
}

class FatWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a new session opened on two images and a shown main frame, so no
        // selection, result tree or setting carries over between tests.
        session = uitest::FreshSession({FixtureFile("disk.img"), FixtureFile("bare.img")});
        frame = std::make_unique<ui::CMainFrame>(*session);
        frame->show();
    }
    void TearDown() override {
        // The frame was built on *session, so it is released before the session it refers to.
        frame.reset();
        session.reset();
        // Restores language 0x0409, which is 1033, the value the Korean test sets to get
        // "File(&F)" back; without this a language test would leave the next test relabelled.
        ui::SwitchLanguage(0x0409);
    }

    // Selects C: and runs Undelete; the scan dialog closes by itself.
    void Undelete() {
        // A failed ASSERT in this helper returns only from the helper, so a caller continues after
        // it; the mode check is what shows the scan really produced results.
        ASSERT_TRUE(frame->SelectDriveNode("c"));
        frame->RunCommand(ui::ID_UNDELETE);
        ASSERT_EQ(frame->Tree()->Mode(), ui::TreeMode::Result);
    }

    // Runs Save on the selected rows into folder, answering the folder chooser.
    void SaveInto(const QString& folder, int command = ui::ID_SAVE) {
        // The answer is armed before RunCommand because the folder chooser opens modally inside
        // the command and would otherwise block the test.
        uitest::ChooseFolderWhenAsked(folder.toStdString());
        frame->RunCommand(command);
    }

    std::unique_ptr<ui::CSession> session;
    std::unique_ptr<ui::CMainFrame> frame;
};

TEST_F(FatWindow, DriveTreeShowsTheDiskItsDriveAndTheVolumeOfNoDisk) {
    const ui::CView_RootTree& tree = *frame->Tree();
    // Each disk node shows its size and each drive node its letter, file system and size; the
    // second top-level node holds a volume that has no disk of its own.
    EXPECT_EQ(TopTexts(tree), (QStringList{"HardDisk1 [8 Mb]", "ETC Logical Drive"}));
    EXPECT_EQ(ChildTexts(tree.topLevelItem(0)), (QStringList{"C: [FAT16] [ 7 Mb ]"}));
    EXPECT_EQ(ChildTexts(tree.topLevelItem(1)), (QStringList{"D: [FAT12] [ 2 Mb ]"}));
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
    // The drive menu: Undelete on a drive, not on the disk; nothing on "ETC Logical Drive".
    std::unique_ptr<QMenu> drive_menu(frame->BuildTreeMenu(tree.topLevelItem(0)->child(0)));
    // Menu actions are found by their "cmd" object names, so the test depends on those names and
    // not on translated captions.
    ASSERT_TRUE(drive_menu->findChild<QAction*>("cmd1400"));
    EXPECT_TRUE(drive_menu->findChild<QAction*>("cmd1400")->isEnabled());
    std::unique_ptr<QMenu> disk_menu(frame->BuildTreeMenu(tree.topLevelItem(0)));
    EXPECT_FALSE(disk_menu->findChild<QAction*>("cmd1400"));
    EXPECT_FALSE(disk_menu->findChild<QAction*>("cmd1404"));
    EXPECT_TRUE(disk_menu->findChild<QAction*>("cmd1407"));
    std::unique_ptr<QMenu> etc_menu(frame->BuildTreeMenu(tree.topLevelItem(1)));
    // A node that has no actions builds an empty menu rather than no menu, so the pointer is still
    // valid here.
    EXPECT_TRUE(etc_menu->isEmpty());
}

TEST_F(FatWindow, UndeleteFillsTheDeletedCategories) {
    Undelete();
    // After a scan the window switches toolbars: the B bar and the address bar show, and only the
    // drive-selection action is offered, not the return to results.
    EXPECT_TRUE(frame->ToolbarB()->isVisible());
    EXPECT_FALSE(frame->ToolbarA()->isVisible());
    EXPECT_TRUE(frame->AddressBar()->isVisible());
    EXPECT_TRUE(frame->Action(ui::ID_SELECT_DRIVE)->isVisible());
    EXPECT_FALSE(frame->Action(ui::ID_RECOVER_RESULT)->isVisible());
    EXPECT_TRUE(frame->FatBarShown());
    const QStringList top = TopTexts(*frame->Tree());
    EXPECT_EQ(top,
              (QStringList{"Root Folder", "Delete Data", "Lost Data", "Found Data", "Mail Data"}));

    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    // Deleted entries keep the '@' that stands in the first character of the name, as they are
    // stored on the disk; the pane reports the row count of the selected category.
    EXPECT_EQ(ListNames(*frame->List()), (QStringList{"@.TXT", "@HOTO.JPG", "@ONE.TXT"}));
    EXPECT_EQ(frame->PaneText(0), "3 Object(s)");
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FOLDER));
    EXPECT_EQ(ListNames(*frame->List()), (QStringList{"@LDDIR"}));

    // The root lists its live and deleted entries; DOCS is a node below "Root Folder".
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_ROOT_FOLDER));
    // Root Folder mixes live entries (DOCS, HELLO.TXT) with deleted ones, which is why the same
    // names appear here and in the deleted categories.
    EXPECT_EQ(ListNames(*frame->List()), (QStringList{"@HOTO.JPG", "@LDDIR", "DOCS", "HELLO.TXT"}));
    QTreeWidgetItem* root = frame->Tree()->FindCategory(ui::IDS_ROOT_FOLDER);
    EXPECT_TRUE(ChildTexts(root).contains("DOCS"));

    // Back to the drives: "Recover Result" is now offered and returns to the results.
    frame->RunCommand(ui::ID_SELECT_DRIVE);
    EXPECT_EQ(frame->Tree()->Mode(), ui::TreeMode::Drive);
    // Once results exist, switching back to drives keeps them and enables the action that returns
    // to the result tree.
    EXPECT_TRUE(frame->Action(ui::ID_RECOVER_RESULT)->isEnabled());
    frame->RunCommand(ui::ID_RECOVER_RESULT);
    EXPECT_EQ(frame->Tree()->Mode(), ui::TreeMode::Result);
}

TEST_F(FatWindow, PropertiesOfAnotherDriveLeaveTheResultsUsable) {
    Undelete();
    frame->RunCommand(ui::ID_SELECT_DRIVE);
    ASSERT_TRUE(frame->SelectDriveNode("d"));
    QString capacity;
    // The handler is armed before ID_PROPERTY runs, since the property dialog is modal; it reads
    // the capacity label by its object name and closes the dialog.
    uitest::WhenModal<ui::CDiskPropertyDlg>([&capacity](ui::CDiskPropertyDlg* dialog) {
        capacity = dialog->findChild<QLabel*>("diskDriveCapacity")->text();
        dialog->accept();
    });
    frame->RunCommand(ui::ID_PROPERTY);
    EXPECT_EQ(capacity, "2 Mb");
    // Back to the results of C:: its folders still open from C:'s engines.
    frame->RunCommand(ui::ID_RECOVER_RESULT);
    QTreeWidgetItem* root = frame->Tree()->FindCategory(ui::IDS_ROOT_FOLDER);
    QTreeWidgetItem* docs = frame->Tree()->FindChildFolder(root, "DOCS");
    ASSERT_TRUE(docs);
    frame->Tree()->setCurrentItem(docs);
    EXPECT_EQ(ListNames(*frame->List()), (QStringList{"@ONE.TXT", "REPORT.DOC"}));
}

TEST_F(FatWindow, OpeningAFolderNodeListsItsLiveAndDeletedFiles) {
    Undelete();
    QTreeWidgetItem* root = frame->Tree()->FindCategory(ui::IDS_ROOT_FOLDER);
    QTreeWidgetItem* docs = frame->Tree()->FindChildFolder(root, "DOCS");
    ASSERT_TRUE(docs);
    // Making DOCS current is enough to fill the list and the address combo; the address joins the
    // category and folder names with a backslash.
    frame->Tree()->setCurrentItem(docs);
    EXPECT_EQ(ListNames(*frame->List()), (QStringList{"@ONE.TXT", "REPORT.DOC"}));
    EXPECT_EQ(frame->AddressCombo()->currentText(), "Root Folder\\DOCS");
}

TEST_F(FatWindow, HexViewShowsTheFirstClusterOfAFile) {
    Undelete();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_ROOT_FOLDER));
    ui::CView_FileList& list = *frame->List();
    for (int row = 0; row < list.RowCount(); ++row)
        if (list.RowAt(row).field[0] == "HELLO.TXT") list.SelectRow(row);
    frame->RunCommand(ui::ID_HEX_VIEW);
    QListWidget* lines = frame->Sheet()->HexPage()->Lines();
    // One 512-byte cluster: 32 lines; the text starts with "line ".
    ASSERT_EQ(lines->count(), 32);
    EXPECT_TRUE(lines->item(0)->text().startsWith("00000000: 6C 69 6E 65 20 "))
        << lines->item(0)->text().toStdString();
    // The second line is labelled 00000001, so the prefix counts lines rather than byte offsets.
    EXPECT_TRUE(lines->item(1)->text().startsWith("00000001: "));
}

TEST_F(FatWindow, SaveWritesTheSelectedFilesAndRefusesARoot) {
    Undelete();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    frame->List()->SelectAll();
    EXPECT_TRUE(frame->Action(ui::ID_SAVE)->isEnabled());
    EXPECT_EQ(frame->PaneText(0), "3 Object(s) Selected");
    const QString out = QString::fromStdString(testsupport::ScratchDir("saved"));
    QString refusal;
    // First the root of the host is chosen: refused with its message; then a folder.
    uitest::WhenModal<ui::CFolderChooserDlg>([&, out](ui::CFolderChooserDlg* chooser) {
        uitest::WhenModal<QMessageBox>([&, chooser, out](QMessageBox* box) {
            refusal = box->text();
            box->accept();
            chooser->PathEdit()->setText(out);
            // The accept is queued with a zero timer so it runs from the chooser's own event loop
            // after this handler returns, not from inside the message box.
            QTimer::singleShot(0, chooser, [chooser] { chooser->accept(); });
        });
        chooser->PathEdit()->setText("/");
        QTimer::singleShot(0, chooser, [chooser] { chooser->accept(); });
    });
    frame->RunCommand(ui::ID_SAVE);
    // The refusal is checked by its exact text, so the save of the three files below happens only
    // after the second accept.
    EXPECT_EQ(refusal, "Cannot save in Root");
    const std::string dir = out.toStdString();
    // Each deleted file is written under its listed name with the leading '@', and its bytes must
    // match the reference the fixture recipe wrote.
    EXPECT_TRUE(SavedAs(dir + "/@ONE.TXT", "gone.ref"));
    EXPECT_TRUE(SavedAs(dir + "/@HOTO.JPG", "photo.ref"));
    EXPECT_TRUE(SavedAs(dir + "/@.TXT", "a.ref"));
}

TEST_F(FatWindow, SaveFolderWritesTheFolderWithItsContents) {
    Undelete();
    QTreeWidgetItem* root = frame->Tree()->FindCategory(ui::IDS_ROOT_FOLDER);
    QTreeWidgetItem* docs = frame->Tree()->FindChildFolder(root, "DOCS");
    ASSERT_TRUE(docs);
    frame->Tree()->setCurrentItem(docs);
    std::unique_ptr<QMenu> menu(frame->BuildTreeMenu(docs));
    // The folder node's own menu must hold this action before the folder save runs, so the test
    // fails here if the node is not offered it.
    ASSERT_TRUE(menu->findChild<QAction*>("cmd1430"));
    const QString out = QString::fromStdString(testsupport::ScratchDir("folder"));
    SaveInto(out, ui::ID_SAVE_FOLDER);
    // The folder save makes a DOCS subfolder in the chosen folder and writes both its live and its
    // deleted file there.
    const std::string dir = out.toStdString() + "/DOCS";
    EXPECT_TRUE(SavedAs(dir + "/REPORT.DOC", "report.ref"));
    EXPECT_TRUE(SavedAs(dir + "/@ONE.TXT", "gone.ref"));
}

TEST_F(FatWindow, CollisionAnsweredNewNameWritesTheUniqueName) {
    Undelete();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_ROOT_FOLDER));
    ui::CView_FileList& list = *frame->List();
    for (int row = 0; row < list.RowCount(); ++row)
        if (list.RowAt(row).field[0] == "HELLO.TXT") list.SelectRow(row);
    const QString out = QString::fromStdString(testsupport::ScratchDir("collide"));
    const std::string dir = out.toStdString();
    // Both HELLO.TXT and HELLO~1.TXT already exist, so the New Name answer has to skip ~1 and the
    // unique name comes out as HELLO~2.TXT.
    std::ofstream(dir + "/HELLO.TXT") << "older";
    std::ofstream(dir + "/HELLO~1.TXT") << "older too";
    QString head;
    uitest::WhenModal<ui::CFileChangeConfirmDlg>([&](ui::CFileChangeConfirmDlg* dialog) {
        head = dialog->findChild<QLabel*>("collisionHead")->text();
        QTest::mouseClick(dialog->findChild<QPushButton*>("collisionNewName"), Qt::LeftButton);
    });
    SaveInto(out);
    // The heading text is compared exactly, including the missing space before "file".
    EXPECT_EQ(head, "There is 'HELLO.TXT'file already in this folder.");
    EXPECT_TRUE(SavedAs(dir + "/HELLO~2.TXT", "hello.ref"));
    // Five bytes is the length of "older", so the existing file was left alone when a new name was
    // chosen.
    EXPECT_EQ(testsupport::ReadFileBytes(dir + "/HELLO.TXT").size(), 5u);

    // "No" keeps the old file; Overwrite replaces it.
    uitest::WhenModal<ui::CFileChangeConfirmDlg>([](ui::CFileChangeConfirmDlg* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("collisionNo"), Qt::LeftButton);
    });
    // With "No" nothing is written: HELLO.TXT keeps its five bytes and no further ~3 name is made.
    SaveInto(out);
    EXPECT_EQ(testsupport::ReadFileBytes(dir + "/HELLO.TXT").size(), 5u);
    EXPECT_FALSE(fs::exists(dir + "/HELLO~3.TXT"));
    uitest::WhenModal<ui::CFileChangeConfirmDlg>([](ui::CFileChangeConfirmDlg* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("collisionOverwrite"), Qt::LeftButton);
    });
    SaveInto(out);
    // Overwrite is the only answer after which HELLO.TXT holds the recovered bytes.
    EXPECT_TRUE(SavedAs(dir + "/HELLO.TXT", "hello.ref"));
}

TEST(SaveWindow, NeverReplacesTheImageItReads) {
    // The window reads VICTIM.IMG and saves its root into the folder holding it: the
    // image's own file VICTIM.IMG is refused before anything is asked, whatever the answer
    // given for the other collision (WORK.TXT, already in the folder).
    const struct {
        // The object name of the collision button the answerer presses for this run.
        const char* button;
        // Only Overwrite is expected to replace WORK.TXT; the other three answers leave the
        // "older" content.
        bool replaces_work_txt;
    } answers[] = {
        {"collisionOverwrite", true},
        {"collisionNo", false},
        {"collisionNewName", false},
        {"collisionCancel", false},
    };
    for (const auto& a : answers) {
        // Each answer works on its own copy named after the button, so one run's writes cannot
        // affect the next.
        const auto v = testsupport::CopyVictim(a.button);
        std::ofstream(v.dir + "/WORK.TXT") << "older";
        // The hash taken before the window opens is compared after the window is gone, so any
        // write to the image during the run would show.
        const std::string before = testsupport::Sha256Of(v.image);
        {
            uitest::ImageWindow window({v.image});
            ASSERT_TRUE(window.Undelete("c")) << a.button;
            ASSERT_TRUE(window.frame.SelectCategory(ui::IDS_ROOT_FOLDER));
            window.frame.List()->SelectAll();
            // The two selected root entries are the ones whose names collide in the folder: the
            // image file itself and WORK.TXT.
            ASSERT_EQ(window.frame.PaneText(0), "2 Object(s) Selected");
            int asked = 0;
            uitest::ModalAnswerer<ui::CFileChangeConfirmDlg> answer(
                [&](ui::CFileChangeConfirmDlg* dialog) {
                    // Counts the collision dialogs; exactly one is expected, for WORK.TXT, since
                    // the image's own name is refused before any question.
                    ++asked;
                    QTest::mouseClick(dialog->findChild<QPushButton*>(a.button), Qt::LeftButton);
                });
            QString message;
            uitest::WhenModal<QMessageBox>([&](QMessageBox* box) {
                message = box->text();
                box->accept();
            });
            uitest::ChooseFolderWhenAsked(v.dir);
            window.frame.RunCommand(ui::ID_SAVE);
            EXPECT_EQ(asked, 1) << a.button;
            // The refusal names the image path, whatever button answered the other collision,
            // including Cancel.
            EXPECT_TRUE(message.contains(
                QString::fromStdString(v.image + ": is a disk or image this machine reads from")))
                << a.button << ": " << message.toStdString();
        }
        // The block above has ended, so the window and its session are destroyed before the image
        // is hashed again.
        EXPECT_EQ(testsupport::Sha256Of(v.image), before) << a.button;
        const std::string older = "older";
        // Compares WORK.TXT with the reference bytes when Overwrite was pressed and with the five
        // bytes of "older" otherwise.
        EXPECT_EQ(testsupport::ReadFileBytes(v.dir + "/WORK.TXT"),
                  a.replaces_work_txt ? testsupport::ReadFileBytes(v.ref + "/work.ref")
                                      : std::vector<uint8_t>(older.begin(), older.end()))
            << a.button;
    }
}

TEST_F(FatWindow, ColumnMaskAndNumericSizeSortInTheWindow) {
    ui::Settings settings = session->GetSettings();
    // A column mask of 0x03 keeps bits 0 and 1, which gives exactly the Name and Size columns in
    // the header below.
    settings.file_columns = 0x03;
    session->StoreSettings(settings);
    // The settings take effect only through ApplySettings; storing them alone does not rebuild the
    // list columns.
    frame->ApplySettings();
    Undelete();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    EXPECT_EQ(frame->List()->HeaderTexts(), (QStringList{"Name", "Size"}));
    // ID_SORT_COLUMN0 plus an index picks the column to sort by, here 1, the Size column.
    frame->RunCommand(ui::ID_SORT_COLUMN0 + 1);
    QStringList order;
    for (int row = 0; row < frame->List()->RowCount(); ++row)
        order << frame->List()->RowAt(row).field[0];
    // 1,500 < 3,000 < 9,000 bytes: numeric, not text order of "2KByte", "3KByte", "9KByte".
    EXPECT_EQ(order, (QStringList{"@.TXT", "@ONE.TXT", "@HOTO.JPG"}));
}

TEST_F(FatWindow, CancelledScanKeepsWhatWasFound) {
    ASSERT_TRUE(frame->SelectDriveNode("c"));
    // Drives the session directly rather than through the window: SelectDrive on the node's drive
    // must return 0 before the scan can be prepared.
    ASSERT_EQ(session->SelectDrive(*frame->Tree()->DriveOf(frame->Tree()->currentItem())), 0);
    ASSERT_TRUE(session->PrepareUndelete());
    disk::ProgressSink sink;
    // With the flag false from the start, the scan stops before it reads any entry, so no deleted
    // file can be found.
    disk::ContinueFlag running{false};  // cancelled before the first entry
    session->ScanUndelete(sink, running);
    session->FinishUndelete();
    // Even a scan stopped at once leaves results, and FinishUndelete still reads the root: four
    // entries, the same four Root Folder lists after a full scan.
    EXPECT_TRUE(session->HasResults());
    EXPECT_TRUE(session->DeletedFiles().empty());
    // The root read after the scan still lists the root's entries.
    EXPECT_EQ(session->RootEntries().size(), 4u);
}

// Holds the reads of a worker thread while hold() is true, so that a test can stop a scan at
// a known point, look at its dialog and press Cancel there. Reads of the UI thread pass.
struct ReadGate {
    // Guards hold and holding; the hold predicate is called with this mutex held, so it must not
    // take it again.
    std::mutex mutex;
    std::condition_variable changed;
    // The rule that decides whether a worker read waits; null lets every read pass.
    std::function<bool()> hold;
    // True while a worker is parked in Pass, so the test can tell that the scan reached a read.
    bool holding = false;
    // Captured when the gate is built, which the test does on the UI thread, so the window's own
    // reads are never held.
    std::thread::id ui_thread = std::this_thread::get_id();

    void Pass() {
        // Reads on the UI thread return at once; holding them would freeze the dialog the test has
        // to click.
        if (std::this_thread::get_id() == ui_thread) return;
        std::unique_lock lock(mutex);
        // The loop re-checks the rule after every wake-up, so spurious wake-ups and rule changes
        // are both handled; a null rule ends the wait.
        while (hold && hold()) {
            holding = true;
            // Wakes a test waiting in Holding before this thread sleeps on the same variable.
            changed.notify_all();
            changed.wait(lock);
        }
        holding = false;
    }
    void Set(std::function<bool()> rule) {
        std::lock_guard lock(mutex);
        hold = std::move(rule);
        // Clearing holding here means Holding() turns true only once a worker waits again under
        // the new rule, not because of the old one.
        holding = false;
        // Wakes a parked worker so it re-evaluates the new rule.
        changed.notify_all();
    }
    bool Holding() {
        std::lock_guard lock(mutex);
        return holding;
    }
};

// Wraps a block device so that each read first passes the gate; writes are refused and the device
// reports itself not writable.
class GatedDevice : public platform::IBlockDevice {
  public:
    GatedDevice(std::unique_ptr<platform::IBlockDevice> inner, std::shared_ptr<ReadGate> gate)
        : m_inner(std::move(inner)), m_gate(std::move(gate)) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        // The gate is passed before the inner read, so a held worker has not yet read the block it
        // asked for.
        m_gate->Pass();
        return m_inner->ReadAt(offset, buffer, size);
    }
    bool WriteAt(uint64_t, const void*, size_t) override { return false; }
    uint64_t SizeBytes() const override { return m_inner->SizeBytes(); }
    bool Writable() const override { return false; }

  private:
    std::unique_ptr<platform::IBlockDevice> m_inner;
    std::shared_ptr<ReadGate> m_gate;
};

TEST_F(FatWindow, CancelInTheMiddleOfTheScanKeepsWhatWasFound) {
    auto gate = std::make_shared<ReadGate>();
    // A rule that always holds parks the worker's first read until the dialog handler changes it.
    gate->Set([] { return true; });  // the worker's first read waits for the dialog
    // The filter wraps every device the session opens, so the scan's reads all go through the
    // gate.
    session->SetDeviceFilter([gate](std::unique_ptr<platform::IBlockDevice> device) {
        return std::make_unique<GatedDevice>(std::move(device), gate);
    });
    QString shown_while_held;
    uitest::WhenModal<ui::CUndeleteDlg>([&](ui::CUndeleteDlg* dialog) {
        // Waits until the worker is parked, so the dialog is known to be up while the scan has not
        // read anything.
        ASSERT_TRUE(uitest::WaitFor([&] { return gate->Holding(); }));
        // Let the scan run until it has found a deleted file, then hold it at its next read.
        disk::ProgressSink* sink = &dialog->Sink();
        // The scan runs freely until the deleted-files counter reaches 1 and then parks at its
        // next read; e.g. with the counter at 1 the rule is true and the worker waits.
        gate->Set([sink] { return sink->Counter(ui::COUNTER_DELETED_FILES) >= 1; });
        const bool held = uitest::WaitFor([&] { return gate->Holding(); });
        // The counter text is updated separately from the sink, so the test waits for it to leave
        // "0" before reading it.
        uitest::WaitFor([&] { return dialog->CounterText(ui::COUNTER_DELETED_FILES) != "0"; });
        shown_while_held = dialog->CounterText(ui::COUNTER_DELETED_FILES);
        EXPECT_TRUE(held) << "the scan made no read after its first deleted file";
        // Cancel is pressed while the worker is still parked, so the scan cannot find more files
        // before it sees the cancel.
        QTest::mouseClick(dialog->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        EXPECT_FALSE(dialog->Running());
        // Releases the worker only after the cancel, so it finishes with what it had; leaving the
        // gate holding would keep the worker waiting.
        gate->Set(nullptr);
    });
    Undelete();
    // The text read while held is "1", matching the single file the rule let the scan find.
    EXPECT_EQ(shown_while_held, "1");
    // The full scan finds three deleted files; the cancelled one keeps what it had.
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    const QStringList found = ListNames(*frame->List());
    EXPECT_GE(found.size(), 1);
    // Between one and two of the three deleted files show, and the list matches the session's own
    // count, so the window shows what the stopped scan kept.
    EXPECT_LT(found.size(), 3) << found.join(' ').toStdString();
    EXPECT_EQ(found.size(), int(session->DeletedFiles().size()));
}

// The disk image with one sector of a FAT copy overwritten by zeros (its signature gone),
// in a scratch folder. copy: 1 or 2.
std::string ImageWithDamagedFat(int copy) {
    // Each copy number gets its own scratch folder, so the two damaged images do not overwrite
    // each other.
    const std::string folder = testsupport::ScratchDir("ui_fat_copy" + std::to_string(copy));
    const std::string image = folder + "/disk.img";
    fs::copy_file(FixtureFile("disk.img"), image, fs::copy_options::overwrite_existing);
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    // Sector 2048 times 512 bytes is the byte offset of the partition's boot sector.
    const uint64_t boot = 2048 * 512;  // the partition's first sector
    uint8_t bpb[32] = {};
    file.seekg(std::streamoff(boot));
    file.read(reinterpret_cast<char*>(bpb), sizeof bpb);
    // Little-endian 16-bit BPB fields: bytes 14 and 15 are the reserved sector count, bytes 22 and
    // 23 the sectors per FAT.
    const uint64_t reserved = bpb[14] | (bpb[15] << 8);
    const uint64_t fat_sectors = bpb[22] | (bpb[23] << 8);
    // The first FAT starts right after the reserved sectors and the second one FAT length later;
    // e.g. with 1 reserved and 32 FAT sectors copy 1 is sector 2049 and copy 2 is sector 2081.
    const uint64_t sector = 2048 + reserved + (copy == 2 ? fat_sectors : 0);
    const std::vector<char> zeros(512, 0);
    file.seekp(std::streamoff(sector * 512));
    // Only the first sector of that copy is zeroed; the fstream closes on return, which flushes
    // the write before the path is used.
    file.write(zeros.data(), std::streamsize(zeros.size()));
    return image;
}

TEST(FatViewerBar, SwitchesTheTableAndFallsBackFromAnUnusableCopy) {
    struct Case {
        int damaged;       // 0 none, else the FAT copy whose signature is gone
        int shown_first;   // the table after the scan
        int after_fat2;    // the table after choosing FAT2
        int after_no_fat;  // ... then NO FAT
    };
    // Combo index 0 is no FAT, 1 the first copy, 2 the second; a damaged first copy starts on no
    // FAT, and choosing a damaged second copy falls back to the first.
    for (const Case c : {Case{0, 1, 2, 0}, Case{2, 1, 1, 0}, Case{1, 0, 2, 0}}) {
        SCOPED_TRACE("damaged copy " + std::to_string(c.damaged));
        uitest::ImageWindow window(
            {c.damaged ? ImageWithDamagedFat(c.damaged) : FixtureFile("disk.img")});
        ui::CSession& session = window.session;
        ui::CMainFrame& frame = window.frame;
        ASSERT_TRUE(window.Undelete());
        ASSERT_TRUE(frame.FatBarShown());
        QComboBox* tables = frame.FatBar()->Tables();
        ASSERT_EQ(tables->count(), 3);
        EXPECT_TRUE(tables->isEnabled());
        EXPECT_EQ(tables->currentIndex(), c.shown_first);
        EXPECT_EQ(session.FatTable(), c.shown_first);

        // The signal is emitted as a user choice would be, so the window's handler runs; setting
        // the index alone would not switch the table.
        emit tables->activated(2);
        EXPECT_EQ(session.FatTable(), c.after_fat2);
        EXPECT_EQ(tables->currentIndex(), c.after_fat2);
        // FatOk is 1 after choosing FAT2 in every case, since each case ends on a usable copy.
        EXPECT_EQ(session.Volume().FatOk, 1);
        // Opening DOCS follows the chosen FAT.
        QTreeWidgetItem* root = frame.Tree()->FindCategory(ui::IDS_ROOT_FOLDER);
        frame.Tree()->setCurrentItem(frame.Tree()->FindChildFolder(root, "DOCS"));
        // The folder is opened through whichever table was chosen, and REPORT.DOC has to be found
        // in each case.
        EXPECT_TRUE(ListNames(*frame.List()).contains("REPORT.DOC"));

        emit tables->activated(0);
        EXPECT_EQ(session.FatTable(), c.after_no_fat);
        EXPECT_EQ(tables->currentIndex(), 0);
        // Choosing no FAT always succeeds and clears FatOk.
        EXPECT_EQ(session.Volume().FatOk, 0);
    }
}

TEST(DamagedDisk, ATruncatedImageIsScannedAndWhatCannotBeReadIsReported) {
    // The partition table promises 8 MiB; the file ends a few clusters into the data area,
    // so the root and DOCS can be read but OLDDIR and the data of the deleted files cannot.
    const std::string folder = testsupport::ScratchDir("ui_truncated");
    const std::string image = folder + "/disk.img";
    fs::copy_file(FixtureFile("disk.img"), image);
    uint8_t bpb[32] = {};
    {
        std::ifstream file(image, std::ios::binary);
        file.seekg(2048 * 512);
        file.read(reinterpret_cast<char*>(bpb), sizeof bpb);
    }
    const uint64_t reserved = bpb[14] | (bpb[15] << 8);
    const uint64_t fat_sectors = bpb[22] | (bpb[23] << 8);
    // Root directory size in sectors: the entry count from bytes 17 and 18, times 32 bytes each,
    // rounded up; e.g. 512 entries give (16384 + 511) / 512 = 32.
    const uint64_t root_sectors = ((bpb[17] | (bpb[18] << 8)) * 32 + 511) / 512;
    // The data area starts after the reserved sectors, both FAT copies and the root directory.
    const uint64_t data = 2048 + reserved + 2 * fat_sectors + root_sectors;
    // The file keeps three sectors past the start of the data area and loses everything after.
    fs::resize_file(image, (data + 3) * 512);  // clusters 2 to 4

    uitest::ImageWindow window({image});
    ui::CMainFrame& frame = window.frame;
    ASSERT_TRUE(window.Undelete());
    ASSERT_TRUE(frame.SelectCategory(ui::IDS_ROOT_FOLDER));
    // The root is read from before the data area, so it lists the same four entries as the whole
    // image.
    EXPECT_EQ(ListNames(*frame.List()), (QStringList{"@HOTO.JPG", "@LDDIR", "DOCS", "HELLO.TXT"}));
    ASSERT_TRUE(frame.SelectCategory(ui::IDS_DELETE_FILE));
    // A.TXT lived in OLDDIR, which is gone with the file's end.
    EXPECT_EQ(ListNames(*frame.List()), (QStringList{"@HOTO.JPG", "@ONE.TXT"}));
    frame.List()->SelectAll();
    const std::string out = testsupport::ScratchDir("ui_truncated_out");
    QString told;
    uitest::ChooseFolderWhenAsked(out);
    // Armed before the save, the handler records the single message the save shows and accepts it
    // so the command can return.
    uitest::WhenModal<QMessageBox>([&told](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    frame.RunCommand(ui::ID_SAVE);
    // Both files lie past the end: each keeps its length with the lost sectors zeroed, and
    // one message names the last and counts them all.
    EXPECT_EQ(fs::file_size(out + "/@ONE.TXT"), 3000u);
    EXPECT_EQ(fs::file_size(out + "/@HOTO.JPG"), 9000u);
    EXPECT_TRUE(told.contains("unreadable")) << told.toStdString();
    // The message ends with a count line, here 2 for the two files that lie past the end.
    EXPECT_TRUE(told.endsWith("\nFiles not saved whole: 2")) << told.toStdString();
}

TEST_F(FatWindow, KoreanRelabelsMenusAndDialogs) {
    ui::Settings settings = session->GetSettings();
    // 1042 is 0x0412, the language the next line expects to be current after ApplySettings.
    settings.current_language = 1042;
    session->StoreSettings(settings);
    frame->ApplySettings();
    ASSERT_EQ(ui::CurrentLanguage(), 0x0412u);
    // The expected texts come from the string table for the current language, so the test does not
    // spell out the Korean captions.
    const QString korean_file = QString::fromStdString(app::LoadString(32000));
    EXPECT_NE(korean_file, "File(&F)");
    EXPECT_EQ(frame->TopMenus().front()->title(), korean_file);
    // A sheet built after the switch takes its title from the new language too.
    ui::COptionSheet sheet(session->GetSettings());
    EXPECT_EQ(sheet.windowTitle(), QString::fromStdString(app::LoadString(32070)));
    EXPECT_NE(sheet.windowTitle(), "Option");
    Undelete();
    EXPECT_EQ(TopTexts(*frame->Tree()).front(), QString::fromStdString(app::LoadString(32219)));
    // The status bar's byte unit is the language's too.
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_ROOT_FOLDER));
    for (int row = 0; row < frame->List()->RowCount(); ++row)
        if (frame->List()->RowAt(row).field[0] == "HELLO.TXT") frame->List()->SelectRow(row);
    // HELLO.TXT's 700 bytes are shown in the second status pane with the Korean unit.
    EXPECT_EQ(frame->PaneText(1), QString::fromUtf8("700 바이트"));

    // 1033 switches back, and the menus are relabelled at once without a restart.
    settings.current_language = 1033;
    session->StoreSettings(settings);
    frame->ApplySettings();
    EXPECT_EQ(frame->TopMenus().front()->title(), "File(&F)");
}

TEST_F(FatWindow, TheLanguagePageOfTheOptionsSwitchesTheLanguage) {
    QString opened_on;
    // Each call arms the answer before ID_OPTION opens the modal sheet, records which language was
    // current when it opened, picks the named row and presses OK.
    auto choose = [this, &opened_on](const QString& name) {
        uitest::WhenModal<ui::COptionSheet>([name, &opened_on](ui::COptionSheet* sheet) {
            QListWidget* languages = sheet->Page3()->Languages();
            opened_on = languages->currentItem() ? languages->currentItem()->text() : QString();
            const QList<QListWidgetItem*> rows = languages->findItems(name, Qt::MatchExactly);
            // Exactly one row may match the name, so the language list cannot hold duplicates of
            // it.
            ASSERT_EQ(rows.size(), 1) << name.toStdString();
            languages->setCurrentItem(rows.front());
            QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        });
        frame->RunCommand(ui::ID_OPTION);
    };
    choose(QString::fromUtf8("한국어"));
    EXPECT_EQ(opened_on, "English");
    // Pressing OK both stores the setting and applies it, since the menu title changes without a
    // call to ApplySettings.
    EXPECT_EQ(session->GetSettings().current_language, 1042u);
    EXPECT_EQ(ui::CurrentLanguage(), 0x0412u);
    EXPECT_EQ(frame->TopMenus().front()->title(), QString::fromUtf8("파일(&F)"));
    // The sheet opens on the language in use, and English is offered by its own name.
    choose("English");
    // The second opening starts on Korean, the language set by the first call.
    EXPECT_EQ(opened_on, QString::fromUtf8("한국어"));
    EXPECT_EQ(session->GetSettings().current_language, 1033u);
    EXPECT_EQ(frame->TopMenus().front()->title(), "File(&F)");
}

TEST_F(FatWindow, ScreenshotAfterUndelete) {
    // A fixed size gives screenshots of the same layout each run.
    frame->resize(1024, 700);
    Undelete();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_ROOT_FOLDER));
    ui::CView_FileList& list = *frame->List();
    for (int row = 0; row < list.RowCount(); ++row)
        if (list.RowAt(row).field[0] == "HELLO.TXT") list.SelectRow(row);
    frame->RunCommand(ui::ID_HEX_VIEW);
    // Processes pending events so the hex page is laid out and painted before the frame is
    // grabbed.
    QApplication::processEvents();
    const QString dir = FERROMAX_ARTIFACT_DIR;
    // mkpath creates the whole artifact folder path if needed and does nothing when it exists.
    QDir().mkpath(dir);
    const QString path = dir + "/main_window_fat.png";
    const QPixmap shot = frame->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(path));
    // A non-empty file shows the PNG was written, not only that save returned true.
    EXPECT_TRUE(fs::file_size(path.toStdString()) > 0);
}

}  // namespace
