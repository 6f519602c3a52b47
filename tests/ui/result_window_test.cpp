// The File menu's result files in the window: "Save the Repair Result" after an Undelete
// writes the pair and counts its records in the status bar; "View the Repair Results" in a
// window that never scanned shows the same result tree; a volume formatted again since is
// refused with the conflict message and the window stays as it was.
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <filesystem>

#include "app/lang/string_ids.h"
#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/text.h"
#include "ui/view_file_list.h"
#include "ui/view_root_tree.h"

namespace fs = std::filesystem;

namespace {

// Answers the next result-file dialog with path: its folder, then the name typed as a
// person would (the name edit is the dialog's own "fileNameEdit").
void ChooseResultFile(const std::string& path) {
    uitest::WhenModal<QFileDialog>([path](QFileDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "resultFileDialog");
        const QFileInfo file(QString::fromStdString(path));
        dialog->setDirectory(file.absolutePath());
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(edit);
        edit->setText(file.fileName());
        EXPECT_EQ(dialog->selectedFiles(), QStringList{file.absoluteFilePath()});
        static_cast<QDialog*>(dialog)->accept();
    });
}

// The texts a status-bar pane was painted with.
class PaneWatcher : public QObject {
  public:
    explicit PaneWatcher(QLabel* pane) : m_pane(pane) { pane->installEventFilter(this); }
    QStringList texts;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_pane && event->type() == QEvent::Paint &&
            (texts.isEmpty() || texts.last() != m_pane->text()))
            texts << m_pane->text();
        return false;
    }

  private:
    QLabel* m_pane;
};

// Names listed under a category, sorted.
QStringList Listed(ui::CMainFrame& frame, int category) {
    QStringList names;
    if (!frame.SelectCategory(category)) return names;
    for (int row = 0; row < frame.List()->RowCount(); ++row)
        names << frame.List()->RowAt(row).field[0];
    names.sort();
    return names;
}

TEST(ResultWindow, AViewedResultShowsWhatTheSavedScanShowed) {
    const std::string dir = testsupport::ScratchDir("result_window");
    const std::string dat = dir + "/scan.dat";
    // A pair of an earlier run would make the save dialog ask before replacing it.
    fs::remove(dat);
    fs::remove(dir + "/scan.dfn");
    const std::vector<std::string> images = {testsupport::Fixture("ui_disk") + "/disk.img"};
    QStringList files, folders, root;
    {
        uitest::ImageWindow scanned(images);
        ui::CMainFrame& frame = scanned.frame;
        EXPECT_FALSE(frame.Action(ui::ID_SAVE_RESULT)->isEnabled());
        ASSERT_TRUE(scanned.Undelete());
        EXPECT_TRUE(frame.Action(ui::ID_SAVE_RESULT)->isEnabled());
        files = Listed(frame, app::IDS_DELETE_FILE);
        folders = Listed(frame, app::IDS_DELETE_FOLDER);
        root = Listed(frame, app::IDS_ROOT_FOLDER);
        ASSERT_FALSE(files.isEmpty());

        PaneWatcher name(frame.findChild<QLabel*>("pane0"));
        PaneWatcher count(frame.findChild<QLabel*>("pane1"));
        ChooseResultFile(dat);
        frame.RunCommand(ui::ID_SAVE_RESULT);
        EXPECT_TRUE(fs::exists(dat));
        EXPECT_TRUE(fs::exists(dir + "/scan.dfn"));
        // While it ran: the command's text and the records counted; emptied at the end.
        EXPECT_TRUE(name.texts.contains(ui::Text(app::IDS_RESULT_SAVING)))
            << name.texts.join("|").toStdString();
        EXPECT_TRUE(count.texts.contains(QString::number(files.size() + folders.size())))
            << count.texts.join("|").toStdString();
        EXPECT_EQ(frame.PaneText(1), QString());
    }

    uitest::ImageWindow viewer(images);
    ui::CMainFrame& frame = viewer.frame;
    EXPECT_TRUE(frame.Action(ui::ID_VIEW_RESULT)->isEnabled());
    ChooseResultFile(dat);
    frame.RunCommand(ui::ID_VIEW_RESULT);
    ASSERT_EQ(frame.Tree()->Mode(), ui::TreeMode::Result);
    EXPECT_TRUE(viewer.session.Document().m_result_loaded);
    EXPECT_EQ(Listed(frame, app::IDS_DELETE_FILE), files);
    EXPECT_EQ(Listed(frame, app::IDS_DELETE_FOLDER), folders);
    EXPECT_EQ(Listed(frame, app::IDS_ROOT_FOLDER), root);
}

TEST(ResultWindow, AVolumeFormattedAgainIsConflictingData) {
    const std::string dir = testsupport::ScratchDir("result_window_conflict");
    const std::string copy = dir + "/bare.img";
    fs::copy_file(testsupport::Fixture("ui_disk") + "/bare.img", copy,
                  fs::copy_options::overwrite_existing);
    fs::remove(dir + "/scan.dat");
    fs::remove(dir + "/scan.dfn");
    {
        uitest::ImageWindow scanned({copy});
        ASSERT_TRUE(scanned.Undelete());
        ChooseResultFile(dir + "/scan.dat");
        scanned.frame.RunCommand(ui::ID_SAVE_RESULT);
        ASSERT_TRUE(fs::exists(dir + "/scan.dat"));
    }
    ASSERT_EQ(testsupport::RunCommand("mkfs.fat -s 8 '" + copy + "' >/dev/null 2>&1"), 0);

    uitest::ImageWindow viewer({copy});
    QString message;
    ChooseResultFile(dir + "/scan.dat");
    uitest::WhenModal<QMessageBox>([&message](QMessageBox* box) {
        message = box->text();
        box->accept();
    });
    viewer.frame.RunCommand(ui::ID_VIEW_RESULT);
    EXPECT_TRUE(message.startsWith(ui::Text(app::IDS_CONFLICTING_DATA))) << message.toStdString();
    EXPECT_EQ(viewer.frame.Tree()->Mode(), ui::TreeMode::Drive);
    EXPECT_FALSE(viewer.session.Document().m_result_loaded);
}

}  // namespace
