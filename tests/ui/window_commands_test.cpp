// Commands of the window that reach outside the program: folder protection (the list file,
// the switch in the registry, the protection program's notification), the manual and the
// web page through the desktop's opener, and disk images added from the window.
#include <stdlib.h>

#include <QAction>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/lang/string_ids.h"
#include "app/settings.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/window_messages.h"
#include "protect/folder_protection.h"
#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "toolvex/toolvex.h"
#include "ui/protect_dialog.h"
#include "ui/text.h"
#include "ui/view_file_list.h"

namespace fs = std::filesystem;

namespace {

std::string FixtureFile(const std::string& name) {
    return testsupport::Fixture("ui_disk") + "/" + name;
}

// Encodes one entry of the folder list file: the path's byte length in four bytes, lowest byte
// first, then the path bytes with no terminator. For example, "/first" is 6 bytes and becomes 06
// 00 00 00 followed by "/first". The uint32_t cast keeps only the low 32 bits of the length.
std::string Record(const std::string& path) {
    const auto n = uint32_t(path.size());
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + path;
}

// Reads the whole file as raw bytes, so the length prefixes compare exactly. A missing file gives
// an empty string, because the stream fails before the first read.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The protection test's world: a Windows folder and a message folder of its own.
class FolderProtection : public ::testing::Test {
  protected:
    // Both folders are named through environment variables before the window is built, so anything
    // the window reads while it is made already sees the scratch folders.
    void SetUp() override {
        windows = testsupport::ScratchDir("windows");
        ::setenv("FERROMAX_WINDOWS_DIR", windows.c_str(), 1);
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal. On failure it returns null, and the ASSERT ends the test there.
        char pattern[] = "/tmp/fxui-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        messages = pattern;
        ::setenv("FERROMAX_MESSAGE_DIR", messages.c_str(), 1);
        // This is the list file that each test seeds, and that it reads back after the dialog
        // closes.
        list_file = windows + "/oxlAddDir.txt";
        window = std::make_unique<uitest::ImageWindow>(std::vector<std::string>{});
    }
    // The window goes first, while the variables it was built with still exist. Only the message
    // folder is removed here.
    void TearDown() override {
        window.reset();
        ::unsetenv("FERROMAX_WINDOWS_DIR");
        ::unsetenv("FERROMAX_MESSAGE_DIR");
        fs::remove_all(messages);
    }
    // This is the document whose protection switch the tests set before a dialog opens and read
    // after it closes.
    app::CFerromaxDoc& Doc() { return window->session.Document(); }

    std::string windows, messages, list_file;
    std::unique_ptr<uitest::ImageWindow> window;
};

// The starting state is switch 0 and two recorded folders. A mailbox registered under the
// protection window class stands in for the protection program, so the notification can be caught.
TEST_F(FolderProtection, OkStoresTheSwitchAndTheListAndTellsTheProgram) {
    const std::string kept = testsupport::ScratchDir("kept");
    const std::string added = testsupport::ScratchDir("added");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the dialog reads it.
    std::ofstream(list_file, std::ios::binary) << Record("/first") << Record(kept);
    ASSERT_EQ(Doc().SetProtectionStart(0), 1);
    platform::WindowMailbox program(protect::PROTECTION_WINDOW_CLASS);
    ASSERT_TRUE(program.IsOpen());

    QStringList shown;
    QString first_caption, flipped_caption, refusal;
    // Each WhenModal handler is registered before the action that opens its dialog. The chooser
    // handler is set up inside the protection dialog's handler, just before AddButton opens it.
    // The refusal box handler is set up inside the chooser's handler in the same way.
    uitest::WhenModal<ui::CFolderProtectDlg>([&](ui::CFolderProtectDlg* dialog) {
        for (int i = 0; i < dialog->Folders()->count(); ++i)
            shown << dialog->Folders()->item(i)->text();
        first_caption = dialog->SwitchButton()->text();
        // Add: a drive that is not a hard disk is refused and the chooser asks again.
        uitest::WhenModal<ui::CFolderChooserDlg>([&](ui::CFolderChooserDlg* chooser) {
            // After the refusal, a scratch folder is typed and the chooser is accepted again. The
            // accept is posted with a zero timer, so it runs on a later pass of the event loop and
            // not from inside the message box's handler.
            uitest::WhenModal<QMessageBox>([&, chooser](QMessageBox* box) {
                refusal = box->text();
                box->accept();
                chooser->PathEdit()->setText(QString::fromStdString(added));
                QTimer::singleShot(0, chooser, [chooser] { chooser->accept(); });
            });
            // "Q:\\Data" is refused as not a hard disk; the refusal text is checked below.
            chooser->PathEdit()->setText("Q:\\Data");
            QTimer::singleShot(0, chooser, [chooser] { chooser->accept(); });
        });
        dialog->AddButton()->click();
        // Delete (the key) removes the selected first row.
        dialog->Folders()->item(0)->setSelected(true);
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(dialog, &del);
        // The caption names what the next click will do. At switch 0 it reads "Protect Start";
        // after one click it reads "Protect Stop", and OK stores 1.
        dialog->SwitchButton()->click();
        flipped_caption = dialog->SwitchButton()->text();
        dialog->accept();
    });
    // RunCommand returns only after the dialog has closed, so all the handlers above have run by
    // then.
    window->frame.RunCommand(ui::ID_FOLDER_PROTECT);

    EXPECT_EQ(shown, (QStringList{"/first", QString::fromStdString(kept)}));
    EXPECT_EQ(first_caption, "Protect Start");
    EXPECT_EQ(flipped_caption, "Protect Stop");
    EXPECT_EQ(refusal, "Select hard-disk drive");
    EXPECT_EQ(Doc().GetProtectionStart(), 1u);
    // The list is written in row order, kept then added, each in the same length-prefixed form
    // that Record builds.
    EXPECT_EQ(FileText(list_file), Record(kept) + Record(added));
    // This waits up to 5000 for a message. An empty result fails the test before the fields are
    // read.
    const auto told = program.Receive(5000);
    ASSERT_TRUE(told);
    // The message number and the zero wparam and lparam are compared exactly, so any change to
    // what OK posts shows up here.
    EXPECT_EQ(told->message, 1027u);
    EXPECT_EQ(told->wparam, 0u);
    EXPECT_EQ(told->lparam, 0);
}

// Reject throws away both the switch click and the clear. The switch stays 1, and the list file
// keeps its two records byte for byte.
TEST_F(FolderProtection, CancelStoresNothingAndAllClearSavesAnEmptyList) {
    std::ofstream(list_file, std::ios::binary) << Record("/a") << Record("/b");
    ASSERT_EQ(Doc().SetProtectionStart(1), 1);
    uitest::WhenModal<ui::CFolderProtectDlg>([](ui::CFolderProtectDlg* dialog) {
        // A stored 1 opens with the stop caption, the same rule as in the test above.
        EXPECT_EQ(dialog->SwitchButton()->text(), "Protect Stop");
        dialog->SwitchButton()->click();
        dialog->ClearButton()->click();
        dialog->reject();
    });
    window->frame.RunCommand(ui::ID_FOLDER_PROTECT);
    EXPECT_EQ(Doc().GetProtectionStart(), 1u);
    EXPECT_EQ(FileText(list_file), Record("/a") + Record("/b"));

    // With no protection program running OK still stores, and nobody is told.
    uitest::WhenModal<ui::CFolderProtectDlg>([](ui::CFolderProtectDlg* dialog) {
        dialog->ClearButton()->click();
        EXPECT_EQ(dialog->Folders()->count(), 0);
        dialog->accept();
    });
    window->frame.RunCommand(ui::ID_FOLDER_PROTECT);
    // An empty list is written as a zero-length file, not removed. The switch keeps 1 because its
    // button was not clicked.
    ASSERT_TRUE(fs::exists(list_file));
    EXPECT_EQ(fs::file_size(list_file), 0u);
    EXPECT_EQ(Doc().GetProtectionStart(), 1u);
}

// No list file is seeded here, yet merely opening and cancelling the dialog leaves an empty file
// behind.
TEST_F(FolderProtection, AMissingListFileIsCreatedEmptyWhenTheDialogOpens) {
    uitest::WhenModal<ui::CFolderProtectDlg>([](ui::CFolderProtectDlg* dialog) {
        EXPECT_EQ(dialog->Folders()->count(), 0);
        dialog->reject();
    });
    window->frame.RunCommand(ui::ID_FOLDER_PROTECT);
    ASSERT_TRUE(fs::exists(list_file));
    EXPECT_EQ(fs::file_size(list_file), 0u);
}

// Each window is built in its own scope after the platform it should see is set. The default
// platform shows the command and enables it, and "win98" hides it.
TEST(FolderProtectionMenu, IsOfferedOnTheNtFamilyOnly) {
    {
        uitest::ImageWindow nt({});
        EXPECT_TRUE(nt.frame.Action(ui::ID_FOLDER_PROTECT)->isVisible());
        EXPECT_TRUE(nt.frame.Action(ui::ID_FOLDER_PROTECT)->isEnabled());
    }
    ASSERT_TRUE(platform::SetPlatformByName("win98"));
    {
        uitest::ImageWindow win98({});
        EXPECT_FALSE(win98.frame.Action(ui::ID_FOLDER_PROTECT)->isVisible());
    }
    // The platform identity outlives a single test, so it is reset for the tests that follow.
    platform::ResetVersionIdentity();
}

// The desktop's opener replaced by a stub that records what it was given.
class Opener : public ::testing::Test {
  protected:
    // The stub records each argv and reports success or failure from opener_runs. It reads that
    // field through this, so a test can flip it between runs.
    void SetUp() override {
        platform::SetOpenerProgram("test-opener");
        platform::SetShellLauncher(
            [this](const std::vector<std::string>& argv, const std::string&) {
                launched.push_back(argv);
                return opener_runs;
            });
    }
    // TearDown restores the real launcher and clears the opener name.
    void TearDown() override {
        platform::SetShellLauncher(nullptr);
        platform::SetOpenerProgram("");
    }
    // Runs command and returns the text of the message it showed, if any.
    QString Run(ui::CMainFrame& frame, int command) {
        // told stays empty when the command shows no message.
        QString told;
        // The answerer is held until Run returns, so it accepts any box the command opens.
        auto answerer =
            std::make_unique<uitest::ModalAnswerer<QMessageBox>>([&told](QMessageBox* box) {
                told = box->text();
                box->accept();
            });
        frame.RunCommand(command);
        // This waits up to 2000 for every modal widget to close, so a box opened after RunCommand
        // returns is still answered and read.
        uitest::WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000);
        return told;
    }

    bool opener_runs = true;
    std::vector<std::vector<std::string>> launched;
};

TEST_F(Opener, HelpOpensTheManualShippedWithTheProgram) {
    uitest::ImageWindow window({});
    EXPECT_EQ(Run(window.frame, ui::ID_HELP), "");
    // The manual is expected next to the program, and its content is checked, so an empty or wrong
    // file fails.
    const std::string manual = std::string(FERROMAX_BIN_DIR) + "/Ferromax.html";
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"test-opener", manual}));
    EXPECT_NE(FileText(manual).find("Open Disk Image"), std::string::npos);

    // With the launcher reporting failure, the same command shows the help message instead.
    opener_runs = false;
    EXPECT_EQ(Run(window.frame, ui::ID_HELP), "Help Load fail.\nHelpFile Not Support");
}

// Three runs happen in order. A deleted value opens the default address, an https value opens that
// value, and a value that is not a web address falls back to the default. That gives three
// launches, all through the same opener.
TEST_F(Opener, WebPageOpensTheAddressOfTheSettingAndSaysWhenNoBrowserStarts) {
    uitest::ImageWindow window({});
    CToolvex& toolvex = window.session.Document().Toolvex();
    ASSERT_EQ(toolvex.DeleteRegistryValue(app::SETTINGS_KEY, app::HOME_PAGE_VALUE), 1);
    EXPECT_EQ(Run(window.frame, ui::ID_WEB_PAGE), "");
    ASSERT_EQ(toolvex.CHWriteRegistryValue(app::SETTINGS_KEY, app::HOME_PAGE_VALUE,
                                           "https://example.org/ferromax"),
              1);
    EXPECT_EQ(Run(window.frame, ui::ID_WEB_PAGE), "");
    // A value that is no web address is not handed to the opener.
    ASSERT_EQ(
        toolvex.CHWriteRegistryValue(app::SETTINGS_KEY, app::HOME_PAGE_VALUE, "/usr/bin/xterm"), 1);
    EXPECT_EQ(Run(window.frame, ui::ID_WEB_PAGE), "");
    ASSERT_EQ(launched.size(), 3u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"test-opener", app::HOME_PAGE_DEFAULT}));
    EXPECT_EQ(launched[1],
              (std::vector<std::string>{"test-opener", "https://example.org/ferromax"}));
    EXPECT_EQ(launched[2], (std::vector<std::string>{"test-opener", app::HOME_PAGE_DEFAULT}));

    // No browser: the opener cannot be started, and the user is told so.
    opener_runs = false;
    EXPECT_EQ(Run(window.frame, ui::ID_WEB_PAGE), "Explorer Load Fail.\nExplorer Not Support");
    // The setting is removed so the value does not carry into other tests; the result is not
    // checked.
    toolvex.DeleteRegistryValue(app::SETTINGS_KEY, app::HOME_PAGE_VALUE);
}

TEST(OpenDiskImage, AddsTheImageToTheTreeAndUndeleteScansIt) {
    uitest::ImageWindow window({FixtureFile("disk.img")});
    ui::CMainFrame& frame = window.frame;
    ASSERT_EQ(frame.Tree()->topLevelItemCount(), 1);
    // These bytes are kept so the end of the test can prove that scanning never wrote to the
    // image.
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(FixtureFile("bare.img"));
    EXPECT_EQ(frame.Action(ui::ID_OPEN_IMAGE)->text(), "Open Disk Image...");
    uitest::WhenModal<QFileDialog>([](QFileDialog* dialog) {
        // Typed into the name field: selectFile waits for the dialog's folder listing, which
        // a loaded machine may not have ready yet.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(FixtureFile("bare.img")));
        static_cast<QDialog*>(dialog)->accept();
    });
    frame.RunCommand(ui::ID_OPEN_IMAGE);
    // The image is added as a second top-level node, "ETC Logical Drive", and its one volume
    // becomes the current item.
    ASSERT_EQ(frame.Tree()->topLevelItemCount(), 2);
    QTreeWidgetItem* etc = frame.Tree()->topLevelItem(1);
    EXPECT_EQ(etc->text(0), "ETC Logical Drive");
    ASSERT_EQ(etc->childCount(), 1);
    EXPECT_EQ(frame.Tree()->currentItem(), etc->child(0));
    EXPECT_EQ(etc->child(0)->text(0), "D: [FAT12] [ 2 Mb ]");
    // Undelete runs on the current item, the new D:, and turns the tree into result mode.
    frame.RunCommand(ui::ID_UNDELETE);
    ASSERT_EQ(frame.Tree()->Mode(), ui::TreeMode::Result);
    ASSERT_TRUE(frame.SelectCategory(ui::IDS_ROOT_FOLDER));
    QStringList names;
    // field[0] is the name column.
    for (int row = 0; row < frame.List()->RowCount(); ++row)
        names << frame.List()->RowAt(row).field[0];
    EXPECT_TRUE(names.contains("BARE.TXT")) << names.join(",").toStdString();
    // The image is read, never written.
    EXPECT_EQ(testsupport::ReadFileBytes(FixtureFile("bare.img")), before);
}

// Three inputs fail: a path that does not exist, a zero-byte file, and disk.img, which is already
// loaded. Each returns false, shows a message that begins with the fixed text and the path, and
// leaves one top-level node.
TEST(OpenDiskImage, AnImageThatCannotBeAddedIsToldAndChangesNothing) {
    uitest::ImageWindow window({FixtureFile("disk.img")});
    const std::string empty = testsupport::ScratchDir("empty") + "/empty.img";
    // Opening and closing the stream leaves a zero-byte file.
    std::ofstream(empty).close();
    for (const std::string& path :
         {std::string("/nonexistent/ferromax-missing.img"), empty, FixtureFile("disk.img")}) {
        QString told;
        uitest::WhenModal<QMessageBox>([&told](QMessageBox* box) {
            told = box->text();
            box->accept();
        });
        EXPECT_FALSE(window.frame.AddImage(QString::fromStdString(path)));
        EXPECT_TRUE(
            told.startsWith("The disk image cannot be added:\n" + QString::fromStdString(path)))
            << told.toStdString();
        EXPECT_EQ(window.frame.Tree()->topLevelItemCount(), 1);
    }
}

// An image given at start that cannot be read is reported only when ReportMachineProblem is
// called.
TEST(StartUp, AnImageOfTheStartThatCannotBeReadIsShownInAMessageBox) {
    uitest::ImageWindow window({"/nonexistent/ferromax-missing.img"});
    QString told;
    uitest::WhenModal<QMessageBox>([&told](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    window.frame.ReportMachineProblem();
    EXPECT_TRUE(told.startsWith("The disk image cannot be added:\n"));
    EXPECT_TRUE(told.contains("ferromax-missing.img")) << told.toStdString();

    // A machine whose images were all added has nothing to tell.
    uitest::ImageWindow fine({FixtureFile("bare.img")});
    bool shown = false;
    uitest::ModalAnswerer<QMessageBox> answer([&shown](QMessageBox* box) {
        shown = true;
        box->accept();
    });
    fine.frame.ReportMachineProblem();
    // Pending events are processed so that a posted box would have appeared before shown is
    // checked.
    QApplication::processEvents();
    EXPECT_FALSE(shown);
}

}  // namespace
