// Mail recovery in the window, on the FAT volume of tests/fixtures/mail_fat.sh (mkfs.fat,
// mtools; its .dbx stores checked by undbx): the mailbox search shows only "Mail Data" with
// the stores of each format under its node and selects the .dbx node; opening a store fills
// the message page, whose filter, columns (MsgProperty) and column sort follow; export,
// view, attribute and hex view work on the selected messages.
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTreeView>
#include <filesystem>
#include <set>

#include "platform/shell.h"
#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/mail_dialogs.h"
#include "ui/mail_page.h"
#include "ui/text.h"
#include "ui/view_file_list.h"
#include "ui/view_root_tree.h"
#include "ui/view_sheet.h"

namespace fs = std::filesystem;

namespace {

std::string Dir() {
    return testsupport::Fixture("mail_fat");
}

std::multiset<std::string> HashesIn(const std::string& dir) {
    std::multiset<std::string> hashes;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) hashes.insert(testsupport::Sha256Of(entry.path().string()));
    return hashes;
}

class MailWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        window =
            std::make_unique<uitest::ImageWindow>(std::vector<std::string>{Dir() + "/volume.img"});
        // The volume's drive letter, as the tree shows it.
        QTreeWidgetItemIterator it(Tree());
        for (; *it; ++it)
            if (const ui::DriveNode* node = Tree()->DriveOf(*it); node && !node->letter.empty())
                letter = QString::fromStdString(node->letter).toUpper();
        ASSERT_FALSE(letter.isEmpty());
    }
    void TearDown() override {
        platform::SetShellLauncher(nullptr);
        platform::SetOpenerProgram("");
        window->session.StoreSettings(ui::Settings{});
    }

    ui::CMainFrame& Frame() { return window->frame; }
    ui::CView_RootTree* Tree() { return window->frame.Tree(); }
    ui::CMailPage* Page() { return window->frame.Sheet()->MailPage(); }

    // Runs MailBox Search from the drive node, answering the folder dialog with folder (a
    // path below the volume's root, "" for the root).
    void Search(const QString& folder) {
        if (Tree()->Mode() == ui::TreeMode::Result) Frame().RunCommand(ui::ID_SELECT_DRIVE);
        ASSERT_TRUE(Frame().SelectDriveNode(letter.toLower().toStdString()));
        const QString root = letter + QStringLiteral(":\\");
        uitest::WhenModal<ui::CMailFolderDlg>([root, folder](ui::CMailFolderDlg* dialog) {
            // The chooser starts at the drive's root.
            EXPECT_EQ(dialog->PathEdit()->text(), root);
            dialog->PathEdit()->setText(root + folder);
            dialog->accept();
        });
        Frame().RunCommand(ui::ID_MAILBOX_SEARCH);
    }
    // The names the file list shows under a category node.
    std::set<std::string> Listed(int category) {
        std::set<std::string> names;
        if (!Frame().SelectCategory(category)) return {"<no node>"};
        for (int row = 0; row < Frame().List()->RowCount(); ++row)
            names.insert(Frame().List()->RowAt(row).field[0].toStdString());
        return names;
    }
    // Searches the whole volume and opens the store named name (under the .dbx node) with
    // command (1050-1052).
    void OpenStore(const std::string& name, int command) {
        Search(QString());
        ASSERT_TRUE(Frame().SelectCategory(ui::IDS_OE56));
        ui::CView_FileList& list = *Frame().List();
        int found = -1;
        for (int row = 0; row < list.RowCount(); ++row)
            if (list.RowAt(row).field[0].toStdString() == name) found = row;
        ASSERT_GE(found, 0) << name;
        list.SelectRow(found);
        Frame().RunCommand(command);
    }
    // Chooses filter in the combo as the user would.
    void ChooseFilter(int filter) {
        QComboBox* combo = Page()->FilterCombo();
        combo->setCurrentIndex(filter);
        emit combo->activated(filter);
    }
    // The texts of visible column k, row by row.
    QStringList Column(int k) {
        QStringList texts;
        for (int row = 0; row < Page()->RowCount(); ++row) texts << Page()->RowTexts(row).at(k);
        return texts;
    }

    std::unique_ptr<uitest::ImageWindow> window;
    QString letter;
};

TEST_F(MailWindow, TheSearchShowsOnlyMailDataWithTheStoresOfEachFormat) {
    Search(QString());
    ASSERT_EQ(Tree()->Mode(), ui::TreeMode::Result);
    ASSERT_EQ(Tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* mail = Tree()->topLevelItem(0);
    EXPECT_EQ(mail->text(0), ui::Text(ui::IDS_MAIL_DATA));
    ASSERT_EQ(mail->childCount(), 3);
    EXPECT_EQ(mail->child(0)->text(0), "Outlook Express 4.0");
    EXPECT_EQ(mail->child(1)->text(0), "Outlook Express 5.0 | 6.0");
    EXPECT_EQ(mail->child(2)->text(0), "Eudora Mail");
    // The .dbx node is selected and lists its stores, the deleted one too.
    EXPECT_EQ(Tree()->currentItem(), mail->child(1));
    EXPECT_EQ(Frame().List()->RowCount(), 3);
    std::set<std::string> dbx = Listed(ui::IDS_OE56);
    EXPECT_EQ(dbx.count("Inbox.dbx") + dbx.count("Sent.dbx"), 2u);
    EXPECT_EQ(dbx.size(), 3u);
    EXPECT_EQ(Listed(ui::IDS_OE4), std::set<std::string>{"binary.mbx"});
    EXPECT_EQ(Listed(ui::IDS_EUDORA), (std::set<std::string>{"eudora.mbx", "unix.mbx"}));
    EXPECT_EQ(Listed(ui::IDS_MAIL_DATA).size(), 6u);

    // A folder: only what lies below it.
    Search(QStringLiteral("Mail\\Old"));
    EXPECT_EQ(Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(Listed(ui::IDS_OE56), std::set<std::string>{"Sent.dbx"});
    EXPECT_TRUE(Listed(ui::IDS_EUDORA).empty());

    // A folder that is not there is named in the message; nothing is listed.
    QString told;
    uitest::WhenModal<QMessageBox>([&told](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    Search(QStringLiteral("Nope"));
    EXPECT_TRUE(told.contains(QStringLiteral("Nope"))) << told.toStdString();
    EXPECT_TRUE(Listed(ui::IDS_OE56).empty());
}

TEST_F(MailWindow, AnOpenedStoreFillsTheMessagePageByFilterColumnsAndSort) {
    OpenStore("Sent.dbx", ui::ID_MAIL_ALL);
    ui::CView_Sheet* sheet = Frame().Sheet();
    ASSERT_EQ(sheet->Mode(), 1);
    ASSERT_EQ(sheet->count(), 1);
    EXPECT_EQ(sheet->tabText(0), "E-Mail Message");
    EXPECT_EQ(Page()->Filter(), mail::MessageFilter::All);
    const app::CRecoverySession& recovery = window->session.Recovery();
    // Sent.dbx holds five messages, two of them deleted inside the store.
    EXPECT_EQ(recovery.ExistingMessages().size(), 3u);
    ASSERT_FALSE(recovery.DeletedMessages().empty());
    EXPECT_EQ(size_t(Page()->RowCount()),
              recovery.ExistingMessages().size() + recovery.DeletedMessages().size());
    EXPECT_EQ(Page()->HeaderTexts(), (QStringList{"From", "Subject", "Size", "Time", "Status"}));

    // The filter chooses the rows; the status column tells them apart.
    ChooseFilter(1);
    EXPECT_EQ(Page()->RowCount(), 3);
    for (const QString& status : Column(4))
        EXPECT_TRUE(status.startsWith("NOR")) << status.toStdString();
    ChooseFilter(2);
    EXPECT_EQ(size_t(Page()->RowCount()), recovery.DeletedMessages().size());
    for (const QString& status : Column(4))
        EXPECT_TRUE(status.startsWith("DEL")) << status.toStdString();

    // MsgProperty 0x06: Subject and Size only.
    ChooseFilter(0);
    ui::Settings settings = window->session.GetSettings();
    settings.mail_columns = 0x06;
    ASSERT_TRUE(window->session.StoreSettings(settings));
    Frame().ApplySettings();
    EXPECT_EQ(Page()->HeaderTexts(), (QStringList{"Subject", "Size"}));
    ASSERT_GE(Page()->RowCount(), 4);

    // A click on "Size" sorts by size as numbers, a second click the other way round.
    auto sizes = [this] {
        std::vector<uint64_t> values;
        for (const QString& text : Column(1)) values.push_back(text.toULongLong());
        return values;
    };
    emit Page()->DetailView()->header()->sectionClicked(1);
    std::vector<uint64_t> up = sizes();
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    EXPECT_NE(up.front(), up.back());
    emit Page()->DetailView()->header()->sectionClicked(1);
    std::vector<uint64_t> down = sizes();
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
    // By subject, as text.
    emit Page()->DetailView()->header()->sectionClicked(0);
    const QStringList subjects = Column(0);
    for (int i = 1; i < subjects.size(); ++i)
        EXPECT_LE(subjects[i - 1].compare(subjects[i], Qt::CaseInsensitive), 0);

    // Another category brings the file pages back.
    window->frame.RunCommand(ui::ID_SELECT_DRIVE);
    EXPECT_EQ(sheet->Mode(), 0);
    EXPECT_EQ(sheet->count(), 2);
}

TEST_F(MailWindow, MessagesAreExportedViewedAndDescribed) {
    OpenStore("Sent.dbx", ui::ID_MAIL_NORMAL);
    ASSERT_EQ(Page()->RowCount(), 3);
    const std::multiset<std::string> expected = HashesIn(Dir() + "/src/undbx/sent");
    ASSERT_EQ(expected.size(), 3u);

    // "Recover Message" on every message: the folder is asked, the .eml files are undbx's.
    Frame().RunCommand(ui::ID_MAIL_SELECT_ALL);
    EXPECT_EQ(Page()->SelectedMessages().size(), 3u);
    const std::string out = testsupport::ScratchDir("mail_window_export");
    uitest::ChooseFolderWhenAsked(out);
    Frame().RunCommand(ui::ID_MAIL_RECOVER);
    EXPECT_EQ(HashesIn(out), expected);
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_EQ(entry.path().extension(), ".eml") << entry.path();
    EXPECT_TRUE(Frame().PaneText(0).startsWith("3 ")) << Frame().PaneText(0).toStdString();

    // Viewing writes the view file and hands it to the desktop's opener.
    std::vector<std::vector<std::string>> launched;
    platform::SetOpenerProgram("stub-opener");
    platform::SetShellLauncher([&](const std::vector<std::string>& argv, const std::string&) {
        launched.push_back(argv);
        return true;
    });
    Frame().RunCommand(ui::ID_MAIL_INVERT);
    EXPECT_TRUE(Page()->SelectedMessages().empty());
    Page()->SelectRow(1);
    const mail::MessageRecord chosen = Page()->SelectedMessages().at(0);
    Frame().RunCommand(ui::ID_MAIL_VIEW);
    ASSERT_EQ(launched.size(), 1u);
    ASSERT_EQ(launched[0].size(), 2u);
    EXPECT_EQ(launched[0][0], "stub-opener");
    EXPECT_EQ(fs::path(launched[0][1]).filename(), "message.eml");
    const std::string viewed = testsupport::Sha256Of(launched[0][1]);
    EXPECT_EQ(expected.count(viewed), 1u);

    // "Attribute" shows the five fields of the message.
    const QStringList row = Page()->RowTexts(1);
    uitest::WhenModal<ui::CMailAttributeDlg>([&row](ui::CMailAttributeDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Msg Property");
        for (int i = 0; i < 5; ++i) EXPECT_EQ(dialog->FieldText(i), row.at(i)) << i;
        dialog->accept();
    });
    Frame().RunCommand(ui::ID_MAIL_ATTRIBUTE);
    EXPECT_FALSE(row.at(0).isEmpty());

    // "HEX View": the message's bytes as lines of sixteen, and as text.
    const std::vector<uint8_t> bytes = window->session.Recovery().MessageHexBytes(chosen);
    ASSERT_GE(bytes.size(), 32u);
    uitest::WhenModal<ui::CViewMessageDlg>([&bytes](ui::CViewMessageDlg* dialog) {
        EXPECT_EQ(size_t(dialog->HexLines()->count()), bytes.size() / 16);
        const QString line1 = dialog->HexLines()->item(1)->text();
        EXPECT_TRUE(line1.startsWith("00000001: ")) << line1.toStdString();
        EXPECT_TRUE(dialog->TextPage()->toPlainText().startsWith(
            QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), 16)));
        dialog->accept();
    });
    Frame().RunCommand(ui::ID_MAIL_HEX);
}

}  // namespace
