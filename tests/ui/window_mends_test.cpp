// What a new user met in the window on disks made by real tools, each mended: texts that
// did not follow the language, a status pane drawn through, the property of a volume without
// a disk, cut-off columns, sorting that lost the selection, an address and a hex page that
// kept old contents, the FAT chooser lost in a narrow window, and sizes and folder texts
// that followed two rules.
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTreeView>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/lang/string_ids.h"
#include "app/strings.h"
#include "disk/volume_info.h"
#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/display_row.h"
#include "ui/text.h"
#include "ui/view_file_list.h"
#include "ui/view_sheet.h"

namespace {

// Joins the fixture folder and the name; it does not check that the file exists.
std::string FixtureFile(const std::string& name) {
    return testsupport::Fixture("ui_disk") + "/" + name;
}

// Returns the string for the id in whatever language is current when it is called. The tests
// therefore call it after SwitchTo(1042), which selects the language they compare against.
QString Korean(unsigned id) {
    return QString::fromStdString(app::LoadString(id));
}

class WindowMends : public ::testing::Test {
  protected:
    // disk.img appears as HardDisk1 with C:, and bare.img appears as D: under ETC Logical Drive.
    // The window is shown at 1024 by 700, so geometry checks have real sizes.
    void SetUp() override {
        session = uitest::FreshSession({FixtureFile("disk.img"), FixtureFile("bare.img")});
        frame = std::make_unique<ui::CMainFrame>(*session);
        frame->resize(1024, 700);
        frame->show();
    }
    // The frame is destroyed before the session it was built on. The language is set back to
    // 0x0409 so a test that switched does not leave later tests in another language.
    void TearDown() override {
        frame.reset();
        session.reset();
        ui::SwitchLanguage(0x0409);
    }
    // The language number is decimal; for example, 1042 is 0x0412, as the first test asserts. It
    // is stored through the session, and ApplySettings then redraws the window's texts.
    void SwitchTo(uint32_t language) {
        ui::Settings settings = session->GetSettings();
        settings.current_language = language;
        session->StoreSettings(settings);
        frame->ApplySettings();
    }
    void Undelete() {
        ASSERT_TRUE(frame->SelectDriveNode("c"));
        frame->RunCommand(ui::ID_UNDELETE);
        ASSERT_EQ(frame->Tree()->Mode(), ui::TreeMode::Result);
    }
    // Returns -1 when no row has the name.
    int RowNamed(const QString& name) {
        for (int row = 0; row < frame->List()->RowCount(); ++row)
            if (frame->List()->RowAt(row).field[0] == name) return row;
        return -1;
    }
    // Names are sorted so the comparison does not depend on row order, which sorting changes.
    QStringList SelectedNames() {
        QStringList names;
        for (size_t item : frame->List()->SelectedItems())
            names << QString::fromStdString(frame->List()->Item(item).Name);
        names.sort();
        return names;
    }
    // Events are processed first so pending layout and painting finish before the grab. The
    // artifact folder is made if missing, and a failed save fails the test.
    void Save(QWidget* widget, const QString& name) {
        QApplication::processEvents();
        QDir().mkpath(FERROMAX_ARTIFACT_DIR);
        EXPECT_TRUE(widget->grab().save(QString(FERROMAX_ARTIFACT_DIR) + "/" + name));
    }

    std::unique_ptr<ui::CSession> session;
    std::unique_ptr<ui::CMainFrame> frame;
};

TEST_F(WindowMends, TheDriveTreeTextsFollowTheLanguage) {
    ui::CView_RootTree& tree = *frame->Tree();
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "HardDisk1 [8 Mb]");
    EXPECT_EQ(tree.topLevelItem(1)->text(0), "ETC Logical Drive");
    SwitchTo(1042);
    ASSERT_EQ(ui::CurrentLanguage(), 0x0412u);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), Korean(app::IDS_HARDDISK) + "1 [8 Mb]");
    EXPECT_EQ(tree.topLevelItem(1)->text(0), Korean(app::IDS_ETC_LOGICAL_DRIVE));
    // This guards the checks above: if the loaded text were still English, they would pass without
    // any switch.
    EXPECT_NE(Korean(app::IDS_ETC_LOGICAL_DRIVE), "ETC Logical Drive");
    // The address bar names the selected node's kind in the new language too.
    ASSERT_TRUE(frame->SelectDriveNode("d"));
    EXPECT_EQ(frame->AddressCombo()->currentText(), Korean(app::IDS_LOGICAL_DRIVE));
    Save(frame.get(), "mend_tree_korean.png");
    SwitchTo(1033);
    EXPECT_EQ(tree.topLevelItem(1)->text(0), "ETC Logical Drive");
    EXPECT_EQ(frame->AddressCombo()->currentText(), "Logical Drive");
}

// At each width, the three labels named pane0 to pane2 must not overlap and must end inside the
// status bar. Panes 1 and 2 keep fixed widths of 100 and 150.
TEST_F(WindowMends, TheStatusPanesLieSideBySide) {
    Undelete();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    frame->List()->SelectAll();
    for (int width : {1024, 800, 640}) {
        frame->resize(width, 600);
        QApplication::processEvents();
        QLabel* panes[3];
        for (int i = 0; i < 3; ++i) panes[i] = frame->findChild<QLabel*>(QString("pane%1").arg(i));
        ASSERT_TRUE(panes[0] && panes[1] && panes[2]);
        // QRect::right() is left plus width minus 1, so panes that touch pass and panes that
        // overlap by even one pixel fail.
        for (int i = 0; i < 2; ++i)
            EXPECT_LT(panes[i]->geometry().right(), panes[i + 1]->geometry().left())
                << "width " << width << ": pane " << i << " runs into pane " << i + 1;
        EXPECT_LE(panes[2]->geometry().right(), frame->statusBar()->width()) << width;
        EXPECT_EQ(panes[1]->width(), 100);
        EXPECT_EQ(panes[2]->width(), 150);
        // The size text is whole in its pane.
        EXPECT_LE(panes[1]->fontMetrics().horizontalAdvance(panes[1]->text()),
                  panes[1]->contentsRect().width())
            << panes[1]->text().toStdString();
    }
    frame->resize(1024, 700);
    Save(frame->statusBar(), "mend_status_bar.png");
}

TEST_F(WindowMends, TheDiskPropertyOfAVolumeWithoutADiskNamesNone) {
    // Selects the node, opens its property dialog, and reads four labels by object name. D: comes
    // from bare.img, which has no hard disk, so it shows "Unknown" and empty capacity and model.
    auto properties = [this](const std::string& letter) {
        std::map<std::string, QString> got;
        EXPECT_TRUE(frame->SelectDriveNode(letter));
        uitest::WhenModal<ui::CDiskPropertyDlg>([&got](ui::CDiskPropertyDlg* dialog) {
            for (const char* name : {"diskNumber", "diskCapacity", "diskModel", "diskDrive"})
                got[name] = dialog->findChild<QLabel*>(name)->text();
            dialog->accept();
        });
        frame->RunCommand(ui::ID_PROPERTY);
        return got;
    };
    auto bare = properties("d");
    EXPECT_EQ(bare["diskDrive"], "D:");
    EXPECT_EQ(bare["diskNumber"], "Unknown");
    EXPECT_EQ(bare["diskCapacity"], "");
    EXPECT_EQ(bare["diskModel"], "");
    auto on_disk = properties("c");
    EXPECT_EQ(on_disk["diskNumber"], "Hard Disk1");
    EXPECT_EQ(on_disk["diskCapacity"], "8 Mb");
}

TEST_F(WindowMends, DetailColumnsShowTheirWholeTexts) {
    Undelete();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    QTreeView* view = frame->List()->DetailView();
    ASSERT_TRUE(view->isVisible());
    QApplication::processEvents();
    const QFontMetrics metrics(view->font());
    const int columns = view->header()->count();
    ASSERT_EQ(columns, 7);
    for (int k = 0; k < columns; ++k) {
        // The widest text of column k is taken over its header and every row's cell.
        int widest =
            metrics.horizontalAdvance(view->model()->headerData(k, Qt::Horizontal).toString());
        for (int row = 0; row < frame->List()->RowCount(); ++row)
            widest =
                std::max(widest, metrics.horizontalAdvance(frame->List()->RowAt(row).field[k]));
        // Room for the cell's margins as the style draws them, and the icon in the name
        // column.
        const int margins =
            2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        // Column 0 also needs the small icon width plus 4.
        const int needed = widest + margins +
                           (k == 0 ? view->style()->pixelMetric(QStyle::PM_SmallIconSize) + 4 : 0);
        EXPECT_GE(view->columnWidth(k), needed) << "column " << k;
        // A column may be wider than its texts need, but never narrower than ui::ColumnWidth gives
        // for k and 2.
        EXPECT_GE(view->columnWidth(k), ui::ColumnWidth(k, 2)) << "column " << k;
    }
    Save(frame->List(), "mend_detail_columns.png");
}

TEST_F(WindowMends, SortingKeepsTheSelectionAndShowsTheIndicator) {
    Undelete();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    ui::CView_FileList& list = *frame->List();
    list.SelectRow(RowNamed("@ONE.TXT"));
    // The second argument adds to the selection, so both rows end up selected.
    list.SelectRow(RowNamed("@HOTO.JPG"), true);
    ASSERT_EQ(SelectedNames(), (QStringList{"@HOTO.JPG", "@ONE.TXT"}));
    QHeaderView* header = list.DetailView()->header();
    EXPECT_FALSE(header->isSortIndicatorShown());
    // The signal is emitted directly, as a header click would emit it. It is followed by checks
    // that the selection, the Save command and pane 0 still reflect two items.
    emit header->sectionClicked(1);
    EXPECT_EQ(SelectedNames(), (QStringList{"@HOTO.JPG", "@ONE.TXT"}));
    EXPECT_TRUE(frame->Action(ui::ID_SAVE)->isEnabled());
    EXPECT_EQ(frame->PaneText(0), "2 Object(s) Selected");
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Sorted by size: 1,500, 3,000 and 9,000 bytes; the same rows stay selected.
    EXPECT_EQ(list.RowAt(0).field[0], "@.TXT");
    // Clicking the same column again reverses the order. The largest file then comes first, and
    // the selection is unchanged.
    emit header->sectionClicked(1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(list.RowAt(0).field[0], "@HOTO.JPG");
    EXPECT_EQ(SelectedNames(), (QStringList{"@HOTO.JPG", "@ONE.TXT"}));
    Save(&list, "mend_sorted_selection.png");
}

TEST_F(WindowMends, TheAddressAndTheHexPageFollowTheLanguageAndTheSelection) {
    Undelete();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    // The address joins the category path with backslashes.
    EXPECT_EQ(frame->AddressCombo()->currentText(), "Delete Data\\Delete File");
    SwitchTo(1042);
    EXPECT_EQ(frame->AddressCombo()->currentText(),
              Korean(app::IDS_DELETE_DATA) + "\\" + Korean(app::IDS_DELETE_FILE));
    SwitchTo(1033);

    QListWidget* hex = frame->Sheet()->HexPage()->Lines();
    frame->List()->SelectRow(RowNamed("@ONE.TXT"));
    frame->RunCommand(ui::ID_HEX_VIEW);
    ASSERT_GT(hex->count(), 0);
    // Another row: the page no longer shows the first file's bytes.
    frame->List()->SelectRow(RowNamed("@HOTO.JPG"));
    // Selecting another row empties the hex page without any command. A fresh ID_HEX_VIEW is
    // needed to fill it again.
    EXPECT_EQ(hex->count(), 0);
    frame->RunCommand(ui::ID_HEX_VIEW);
    ASSERT_GT(hex->count(), 0);
    // Another node: neither.
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FOLDER));
    EXPECT_EQ(hex->count(), 0);
}

TEST_F(WindowMends, TheFatChooserStaysInViewInANarrowWindow) {
    Undelete();
    for (int width : {1024, 480, 320}) {
        frame->resize(width, 500);
        QApplication::processEvents();
        ui::CFatViewerBar* bar = frame->FatBar();
        EXPECT_TRUE(bar->isVisible()) << width;
        // The bar's rectangle is mapped into frame coordinates, so the check covers its whole area
        // and not only its size.
        const QRect shown(bar->mapTo(frame.get(), QPoint(0, 0)), bar->size());
        EXPECT_TRUE(frame->rect().contains(shown)) << width;
        EXPECT_GT(bar->Tables()->width(), 0);
    }
    Save(frame.get(), "mend_fat_chooser_narrow.png");
    frame->resize(1024, 700);
}

TEST_F(WindowMends, FolderTextsFollowOneRuleOnFatAsOnNtfs) {
    Undelete();
    ASSERT_TRUE(frame->SelectCategory(ui::IDS_DELETE_FILE));
    EXPECT_EQ(frame->List()->RowAt(RowNamed("@ONE.TXT")).field[6], "\\DOCS\\");
    EXPECT_EQ(frame->List()->RowAt(RowNamed("@HOTO.JPG")).field[6], "\\");
    struct Case {
        std::string kept;
        const char* shown;
    };
    // An empty or lone backslash gives "\\". A missing leading backslash is added, and a doubled
    // leading backslash becomes one.
    for (const Case& c :
         {Case{"", "\\"}, Case{"\\", "\\"}, Case{"DOCS\\", "\\DOCS\\"},
          Case{"\\tiny\\", "\\tiny\\"}, Case{"A\\B\\", "\\A\\B\\"}, Case{"\\\\A\\", "\\A\\"}})
        EXPECT_EQ(ui::FolderText(c.kept), QString::fromLatin1(c.shown)) << c.kept;
}

TEST(VolumeSizes, TheWindowAndTheCommandLineCountAVolumesMegabytesAlike) {
    // 2662 KiB: 2.6 MiB, which rounds to 3 and truncates to 2.
    const std::string odd = FixtureFile("odd.img");
    uitest::ImageWindow window({odd});
    ASSERT_EQ(window.frame.Tree()->topLevelItemCount(), 1);
    ASSERT_EQ(window.frame.Tree()->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(window.frame.Tree()->topLevelItem(0)->child(0)->text(0), "C: [FAT12] [ 3 Mb ]");
    std::string out;
    ASSERT_EQ(
        testsupport::RunCommand("timeout 120 '" FERROMAX_BIN_DIR "/ferromax-cli' --no-devices "
                                "--image '" +
                                    odd + "' disks --json 2>/dev/null",
                                &out),
        0);
    const nlohmann::json got = nlohmann::json::parse(out);
    ASSERT_EQ(got["drives"].size(), 1u) << out;
    EXPECT_EQ(got["drives"][0]["size_mb"], 3) << out;
}

TEST(VolumeSizes, MegabytesAreRoundedAsTheVolumeSizeText) {
    constexpr uint64_t MB = 1048576;
    struct Case {
        uint64_t bytes;
        uint64_t megabytes;
    };
    // 250*MB+MB/2 is 250.5 and gives 250, while 251.5 gives 252, so exact halves go to the even
    // number. One byte above or below a half goes up or down.
    for (const Case& c : {Case{0, 0}, Case{MB, 1}, Case{250 * MB + MB / 2 + 1, 251},
                          Case{250 * MB + MB / 2 - 1, 250}, Case{250 * MB + MB / 2, 250},
                          Case{251 * MB + MB / 2, 252}, Case{7 * MB, 7}}) {
        EXPECT_EQ(disk::VolumeMegabytes(c.bytes), c.megabytes) << c.bytes;
        char text[32];
        // printf's "%.0f" rounds exact halves to even under the default rounding mode, which is
        // why VolumeMegabytes must match it case for case. Each of these byte counts divides by
        // 1048576 without rounding error.
        std::snprintf(text, sizeof text, "%.0f", double(c.bytes) / 1048576.0);
        EXPECT_EQ(std::to_string(disk::VolumeMegabytes(c.bytes)), text) << c.bytes;
    }
}

}  // namespace
