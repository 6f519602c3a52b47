// The window's widgets on their own: list rules, hex lines, options checks, the progress
// dialogs' worker protocol, the collision dialog's answers.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/display_row.h"
#include "ui/hex_lines.h"
#include "ui/main_frame.h"
#include "ui/option_sheet.h"
#include "ui/progress_bar.h"
#include "ui/save_dialogs.h"
#include "ui/scan_dialogs.h"
#include "ui/small_dialogs.h"
#include "ui/view_file_list.h"
#include "ui/view_sheet.h"

namespace {

// Builds a deleted scan item with a fixed start cluster and a modified time that has a time part,
// so tests only vary the name, size and kind.
disk::FoundItem Item(const std::string& name, uint64_t size, bool folder = false) {
    disk::FoundItem item;
    item.Name = name;
    item.Size = size;
    item.Type = folder ? disk::ItemType::Folder : disk::ItemType::File;
    item.Status = disk::ItemStatus::Deleted;
    item.FirstCluster = 3;
    item.Modified = {2024, 5, 6, 7, 8, 9, true, true};
    return item;
}

// Collects the name column in display order, so a test can compare the order after a sort.
QStringList Names(const ui::CView_FileList& list) {
    QStringList names;
    for (int row = 0; row < list.RowCount(); ++row) names << list.RowAt(row).field[0];
    return names;
}

TEST(FileList, ColumnMaskShowsOnlyItsColumnsAndSizeSortsNumerically) {
    ui::CView_FileList list;
    list.SetResultMode(true);
    list.SetItems(
        {Item("b.txt", 900), Item("a.txt", 10000), Item("c.txt", 5), Item("dir", 0, true)}, 0x03);
    EXPECT_EQ(list.HeaderTexts(), (QStringList{"Name", "Size"}));
    // Second visible column = size: numeric, folders first by their marker.
    list.SortByVisibleColumn(1);
    // Sorted ascending by size, the folder comes before files of any size, then 5, 900, 10000.
    EXPECT_EQ(Names(list), (QStringList{"dir", "c.txt", "b.txt", "a.txt"}));
    EXPECT_TRUE(list.SortAscending());
    // A second click on the same column reverses the order.
    list.SortByVisibleColumn(1);
    EXPECT_FALSE(list.SortAscending());
    EXPECT_EQ(Names(list), (QStringList{"a.txt", "b.txt", "c.txt", "dir"}));
    // A refill keeps the remembered sort.
    list.SetItems({Item("x", 2), Item("y", 30), Item("z", 100)}, 0x03);
    // SetItems keeps the descending size sort chosen above: 100, 30, 2.
    EXPECT_EQ(Names(list), (QStringList{"z", "y", "x"}));
}

TEST(FileList, HeaderClickSortsByNameIgnoringCase) {
    ui::CView_FileList list;
    list.SetResultMode(true);
    list.SetItems({Item("beta", 1), Item("Alpha", 2), Item("gamma", 3), Item("_x", 4)}, 0x7F);
    // Mask 0x7F turns on all seven columns.
    EXPECT_EQ(list.HeaderTexts().size(), 7);
    list.SortByVisibleColumn(0);
    // A name that does not start with a letter sorts before the letters.
    EXPECT_EQ(Names(list), (QStringList{"_x", "Alpha", "beta", "gamma"}));
}

TEST(FileList, RenameRefusesEmptyAndDuplicateNames) {
    ui::CView_FileList list;
    list.SetResultMode(true);
    list.SetItems({Item("report.doc", 10), Item("notes.txt", 20)}, 0x7F);
    // The duplicate check ignores case, so "REPORT.DOC" collides with "report.doc" in row 0.
    EXPECT_FALSE(list.RenameRow(1, "REPORT.DOC"));
    EXPECT_FALSE(list.RenameRow(1, ""));
    // A refused rename leaves the row's shown name unchanged.
    EXPECT_EQ(list.RowAt(1).field[0], "notes.txt");
    EXPECT_TRUE(list.RenameRow(1, "kept.txt"));
    // A rename also changes the underlying item that the row maps to, not only the shown text.
    EXPECT_EQ(list.Items()[list.ItemAt(1)].Name, "kept.txt");
}

// The Type column names what the type database says of the item's own name, whichever names
// came before it: whole-name patterns ("CMakeLists.txt", "Makefile.*") beat a suffix another
// name already asked, and a stream row has its file's type.
TEST(FileList, TypeComesFromTheWholeNameOfTheItem) {
    QMimeDatabase mimes;
    // Gives the expected Type text the way the test expects the column to find it: the database's
    // comment when the name matches a known pattern, otherwise the upper-cased suffix followed by
    // " File".
    const auto type_of = [&](const QString& name) {
        const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        return type.isDefault() ? name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toUpper() +
                                      QStringLiteral(" File")
                                : type.comment();
    };
    // If the database gave both names the same type, the whole-name cases would prove nothing, so
    // this is a precondition of the test.
    ASSERT_NE(type_of("CMakeLists.txt"), type_of("notes.txt"));
    ASSERT_NE(type_of("Makefile.am"), type_of("x.am"));
    struct Case {
        std::string name, stream;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"notes.txt", "", type_of("notes.txt")},
        {"CMakeLists.txt", "", type_of("CMakeLists.txt")},
        {"cmakelists.TXT", "", type_of("cmakelists.TXT")},
        {"other.am", "", type_of("other.am")},
        {"Makefile.am", "", type_of("Makefile.am")},
        {"archive.tar.gz", "", type_of("archive.tar.gz")},
        {"data.gz", "", type_of("data.gz")},
        {"report.txt", "zone", type_of("report.txt")},
        {"odd.qzx", "", QStringLiteral("QZX File")},
        {"noext", "", QString()},
    };
    // The second pass repeats every lookup after all names have been asked once, so a result left
    // over from an earlier name would show up here.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) {
            disk::FoundItem item = Item(c.name, 10);
            item.Stream = c.stream;
            // Column 4 is the Type column; the "noext" case expects empty text, unlike the type_of
            // fallback.
            EXPECT_EQ(ui::ColumnText(item, 4), c.expected) << c.name << ":" << c.stream;
        }
}

// A rename is refused for a name any row shows, ignoring case, and the names a rename
// frees or takes count at once.
TEST(FileList, RenameKeepsTheNamesInUse) {
    ui::CView_FileList list;
    list.SetResultMode(true);
    disk::FoundItem stream = Item("data.bin", 5);
    stream.Stream = "zone";
    list.SetItems(
        {Item("a.txt", 1), Item("b.txt", 2), Item("b.txt", 3), Item("data.bin", 4), stream}, 0x7F);
    EXPECT_FALSE(list.RenameRow(0, "B.TXT"));
    EXPECT_TRUE(list.RenameRow(0, "c.txt"));
    // The freed name is free; the taken one is not.
    EXPECT_FALSE(list.RenameRow(1, "C.txt"));
    // A stream row's shown name "data.bin:zone" is taken too, case ignored.
    EXPECT_FALSE(list.RenameRow(1, "data.bin:ZONE"));
    // Row 0 gave up "a.txt" above, so row 1 can take it at once.
    EXPECT_TRUE(list.RenameRow(1, "a.txt"));
    // One of two rows named alike renamed: the other keeps the name taken.
    EXPECT_FALSE(list.RenameRow(0, "b.txt"));
    EXPECT_TRUE(list.RenameRow(2, "B2.txt"));
    EXPECT_FALSE(list.RenameRow(0, "b2.TXT"));
    // A file renamed takes its stream's name along.
    EXPECT_TRUE(list.RenameRow(3, "moved.bin"));
    EXPECT_TRUE(list.RenameRow(0, "data.bin"));
    EXPECT_FALSE(list.RenameRow(1, "MOVED.bin:zone"));
    // A new listing has only its own names.
    list.SetItems({Item("a.txt", 1), Item("x.txt", 2)}, 0x7F);
    EXPECT_TRUE(list.RenameRow(0, "c.txt"));
    EXPECT_FALSE(list.RenameRow(1, "C.TXT"));
}

TEST(FileList, SelectionCommands) {
    ui::CView_FileList list;
    list.SetResultMode(true);
    disk::FoundItemList items;
    for (int i = 0; i < 10; ++i) items.push_back(Item("f" + std::to_string(i), 100));
    list.SetItems(items, 0x7F);
    list.SelectRow(0);
    // The second argument adds to the selection instead of replacing it.
    list.SelectRow(3, true);
    list.SelectRow(7, true);
    EXPECT_EQ(list.SelectedItems().size(), 3u);
    // Three rows of 100 bytes each give 300.
    EXPECT_EQ(list.SelectedSize(), 300u);
    list.InvertSelection();
    // Inverting 3 of 10 rows leaves 7 selected.
    EXPECT_EQ(list.SelectedItems().size(), 7u);
    list.SelectAll();
    EXPECT_EQ(list.SelectedItems().size(), 10u);
    list.UnselectAll();
    EXPECT_TRUE(list.SelectedItems().empty());
}

TEST(DisplayRows, ColumnWidthsFollowTheScreenClass) {
    struct Case {
        int width, column, pixels;
    };
    // Each case is a screen width, a column and the pixel width that screen class should give that
    // column.
    const Case cases[] = {{1024, 0, 120}, {1024, 6, 384}, {1280, 0, 128}, {1280, 6, 256},
                          {640, 0, 48},   {800, 1, 52},   {1600, 0, 160}};
    for (const Case& c : cases)
        EXPECT_EQ(ui::ColumnWidth(c.column, ui::ScreenSizeClass(c.width)), c.pixels)
            << c.width << " column " << c.column;
}

TEST(DisplayRows, SizeTextsRoundUp) {
    EXPECT_EQ(ui::FormatSizeText(0), "0 Byte");
    EXPECT_EQ(ui::FormatSizeText(512), "512 Byte");
    // Sizes round up to the next whole unit: 1025 bytes gives 2KByte, and 1048577 gives 2Mbyte.
    EXPECT_EQ(ui::FormatSizeText(1024), "1KByte");
    EXPECT_EQ(ui::FormatSizeText(1025), "2KByte");
    EXPECT_EQ(ui::FormatSizeText(1048577), "2Mbyte");
    EXPECT_EQ(ui::FormatSizeText(3145728), "3Mbyte");
    // Sizes beyond 4 GiB keep their value.
    EXPECT_EQ(ui::FormatSizeText(5ull << 30), "5120Mbyte");
}

TEST(DisplayRows, ModifiedTextTakesTheTimeOnlyWhenItStartsWithADigit) {
    disk::FoundItem item = Item("a", 1);
    EXPECT_EQ(ui::MakeDisplayRow(item, 0).field[5], "2024-05-06 07:08:09");
    // Without a time part, only the date is shown.
    item.Modified.has_time = false;
    EXPECT_EQ(ui::MakeDisplayRow(item, 0).field[5], "2024-05-06");
    // NTFS times read "AM 07:08:09": the column keeps the date alone, as it always showed.
    item = Item("a", 1);
    item.Origin = disk::ItemOrigin::Ntfs;
    EXPECT_EQ(ui::MakeDisplayRow(item, 0).field[5], "2024-05-06");
    // A folder row leaves its size column empty.
    EXPECT_TRUE(ui::MakeDisplayRow(Item("d", 0, true), 0).field[1].isEmpty());
}

TEST(HexLines, WholeLinesNumberedByLine) {
    std::vector<uint8_t> cluster(4096, 0x41);
    // 4096 bytes at 16 per line give 64 lines, and 512 give 32.
    EXPECT_EQ(ui::HexPageLines(cluster, ui::HexMode::Ascii).size(), 64);
    cluster.resize(512);
    EXPECT_EQ(ui::HexPageLines(cluster, ui::HexMode::Ascii).size(), 32);
    cluster.resize(17);
    // 17 bytes still give a single line.
    EXPECT_EQ(ui::HexPageLines(cluster, ui::HexMode::Ascii).size(), 1);
    std::vector<uint8_t> data(48, 0);
    data[32] = 0x4D;
    data[33] = 0x5A;
    const QStringList lines = ui::HexPageLines(data, ui::HexMode::Ascii);
    ASSERT_EQ(lines.size(), 3);
    // Lines are numbered by line index, not byte offset, so the third line reads 00000002.
    EXPECT_TRUE(lines[2].startsWith("00000002: 4D 5A 00 ")) << lines[2].toStdString();
    // The text column shows printable bytes as characters and others as dots.
    EXPECT_TRUE(lines[2].endsWith(" MZ..............")) << lines[2].toStdString();
    // Unicode mode reads little-endian byte pairs: 'H',0 gives H, 0x55,0xD5 gives U+D555, and each
    // 0,0 pair gives a dot, so 16 bytes make 8 characters.
    std::vector<uint8_t> wide = {'H', 0, 'i', 0, 0x55, 0xD5, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(ui::HexPageLines(wide, ui::HexMode::Unicode)[0].endsWith(QString(" Hi") +
                                                                         QChar(0xD555) + "x...."));
}

TEST(HexLines, HexPageSwitchesModes) {
    ui::CHexPage page;
    std::vector<uint8_t> data(32, 'A');
    page.SetData(data);
    // 32 bytes make two lines.
    ASSERT_EQ(page.Lines()->count(), 2);
    EXPECT_TRUE(page.Lines()->item(0)->text().endsWith("AAAAAAAAAAAAAAAA"));
    page.SetMode(ui::HexMode::Unicode);
    // In Unicode mode each 'A','A' pair reads as U+4141, so a 16-byte line shows 8 characters.
    EXPECT_TRUE(page.Lines()->item(0)->text().endsWith(QString(8, QChar(0x4141))));
    page.SetData({});
    // Empty data clears the lines.
    EXPECT_EQ(page.Lines()->count(), 0);
}

TEST(ProgressBar, RangeAndPositionChecks) {
    ui::CPercentProgressBar bar;
    bar.SetRange(0, 200);
    bar.SetPos(100);
    // Position 100 in the range 0 to 200 shows as 50%.
    EXPECT_EQ(bar.DisplayText(), "50%");
    bar.SetRange(10, 5);  // refused
    // A range whose low end is above its high end is ignored, so the old high of 200 stays.
    EXPECT_EQ(bar.High(), 200);
    bar.SetPos(300);  // refused
    // A position past the high end is ignored.
    EXPECT_EQ(bar.Pos(), 100);
    bar.SetText("Saving");
    EXPECT_EQ(bar.DisplayText(), "Saving");
    bar.SetRange(0, 0);
    bar.SetText("");
    // With a zero-width range and no text set, the bar shows 0%.
    EXPECT_EQ(bar.DisplayText(), "0%");
    bar.resize(200, 20);
    EXPECT_FALSE(bar.grab().isNull());
}

// The options sheet keeps itself open on a refusal and says why.
TEST(OptionSheet, RefusesEmptyLetterAndZeroSize) {
    // Starts from the default settings.
    ui::Settings settings;
    ui::COptionSheet sheet(settings);
    sheet.show();
    QString told;
    auto take_message = [&told](QMessageBox* box) {
        told = box->text();
        box->accept();
    };
    sheet.Page1()->LetterEdit()->clear();
    // The refusal box opens inside the OK click, so the answer hook is set before the click.
    uitest::WhenModal<QMessageBox>(take_message);
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    // Waits until the box has been answered before checking what it said.
    uitest::WaitFor([&] { return !told.isEmpty(); });
    EXPECT_EQ(told, "Input letter.");
    EXPECT_TRUE(sheet.isVisible());
    // A result of 0 means the sheet was not accepted.
    EXPECT_EQ(sheet.result(), 0);

    told.clear();
    sheet.Page1()->LetterEdit()->setText("#");
    sheet.Page1()->SizeEdit()->setText("0");
    uitest::WhenModal<QMessageBox>(take_message);
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    uitest::WaitFor([&] { return !told.isEmpty(); });
    EXPECT_EQ(told, "File size can not amount to 0.");
    EXPECT_TRUE(sheet.isVisible());

    // The name column cannot be switched off.
    QTest::mouseClick(sheet.Page1()->Column(0), Qt::LeftButton);
    // Clicking the name column's box leaves it checked.
    EXPECT_TRUE(sheet.Page1()->Column(0)->isChecked());
    sheet.Page1()->Column(2)->setChecked(false);
    sheet.Page1()->SizeEdit()->setText("4096");
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // Unchecking column 2 clears bit 0x04 from 0x7F, which leaves 0x7B.
    EXPECT_EQ(sheet.Result().file_columns, 0x7Bu);
    EXPECT_EQ(sheet.Result().replacement_char, "#");
    EXPECT_EQ(sheet.Result().basic_size, 4096u);
}

// Counts entries until the flag is cleared, as an engine's walk would.
void CountUntilCancelled(disk::ProgressSink& sink, disk::ContinueFlag& running) {
    // Keeps counting until the dialog clears the flag on cancel.
    while (running) {
        sink.AddCounter(ui::COUNTER_DELETED_FILES);
        sink.SetText("C:\\DIR");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Checks that cancel clears the flag, the worker ends before Run returns, and the counts the
// worker reached are kept.
TEST(ScanDialogs, CancelStopsTheWorkerAndKeepsItsCounts) {
    std::atomic<bool> worker_ended{false};
    ui::CUndeleteDlg dialog([&](disk::ProgressSink& sink, disk::ContinueFlag& running) {
        CountUntilCancelled(sink, running);
        worker_ended = true;
    });
    // The cancel click is delayed by 200 ms so the worker can count something first; singleShot is
    // tied to the dialog, so the click is dropped if the dialog is gone.
    uitest::WhenModal<ui::CUndeleteDlg>([](ui::CUndeleteDlg* shown) {
        QTimer::singleShot(200, shown, [shown] {
            QTest::mouseClick(shown->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        });
    });
    // Run returns 2 after cancel; finished work returns 1, as the next test shows.
    EXPECT_EQ(dialog.Run(), 2);
    // Run waits for the worker to finish, so the flag is already set when Run returns.
    EXPECT_TRUE(worker_ended);
    EXPECT_GT(dialog.Sink().Counter(ui::COUNTER_DELETED_FILES), 0);
    // The shown counter must equal the sink's final count.
    EXPECT_EQ(dialog.CounterText(ui::COUNTER_DELETED_FILES).toLongLong(),
              dialog.Sink().Counter(ui::COUNTER_DELETED_FILES));
    EXPECT_EQ(dialog.PathText(), "C:\\DIR");
}

TEST(ScanDialogs, FinishedWorkClosesTheDialogByItself) {
    ui::CUndeleteDlg dialog([](disk::ProgressSink& sink, disk::ContinueFlag&) {
        sink.SetCounter(ui::COUNTER_NORMAL_FILES, 7);
    });
    // No hook closes this dialog, so it must close on its own once the worker returns.
    EXPECT_EQ(dialog.Run(), 1);
    EXPECT_EQ(dialog.CounterText(ui::COUNTER_NORMAL_FILES), "7");
}

TEST(ScanDialogs, SweepEndsWithOneAfterCancel) {
    ui::CSweepDlg dialog([](disk::ProgressSink& sink, disk::ContinueFlag& running) {
        sink.SetRange(1000000);
        for (int64_t i = 0; running && i < 1000000; ++i) {
            // Only the folder counter moves, on every third step.
            if (i % 3 == 0) sink.AddCounter(ui::SWEEP_DELETED_FOLDERS);
            sink.SetPosition(i);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // A counter that was never touched shows as empty text rather than "0".
    EXPECT_EQ(dialog.FileCountText(), "");
    uitest::WhenModal<ui::CSweepDlg>([](ui::CSweepDlg* shown) {
        QTimer::singleShot(150, shown, [shown] {
            QTest::mouseClick(shown->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        });
    });
    // The sweep dialog returns 1 after cancel as well.
    EXPECT_EQ(dialog.Run(), 1);
    EXPECT_FALSE(dialog.FolderCountText().isEmpty());
    EXPECT_EQ(dialog.FileCountText(), "");  // no file found: the counter stays empty
}

TEST(CollisionDialog, EachButtonGivesItsAnswer) {
    ui::CollisionQuestion question{"report.doc", "/tmp/report.doc",    2048, "2024-01-02 03:04:05",
                                   5000,         "2023-12-31 23:59:58"};
    const std::pair<const char*, ui::CollisionAnswer> buttons[] = {
        {"collisionOverwrite", ui::CollisionAnswer::Overwrite},
        {"collisionNo", ui::CollisionAnswer::Skip},
        {"collisionCancel", ui::CollisionAnswer::Cancel},
        {"collisionNewName", ui::CollisionAnswer::NewName}};
    // Each button gets a fresh dialog, so answers do not carry over from one loop to the next.
    for (const auto& [name, answer] : buttons) {
        ui::CFileChangeConfirmDlg dialog(question);
        EXPECT_EQ(dialog.windowTitle(), "File Change Confirm");
        EXPECT_EQ(dialog.findChild<QLabel*>("collisionHead")->text(),
                  "There is 'report.doc'file already in this folder.");
        const bool remember = answer == ui::CollisionAnswer::NewName;
        uitest::WhenModal<ui::CFileChangeConfirmDlg>(
            [&, name = name](ui::CFileChangeConfirmDlg* shown) {
                // The remember box is checked only on the New Name pass, so each pass also checks
                // that Remember stays off when not checked.
                if (remember) shown->findChild<QCheckBox*>("collisionRemember")->setChecked(true);
                QTest::mouseClick(shown->findChild<QPushButton*>(name), Qt::LeftButton);
            });
        dialog.exec();
        EXPECT_EQ(dialog.Answer(), answer) << name;
        EXPECT_EQ(dialog.Remember(), remember) << name;
    }
}

TEST(PropertyDialog, SeveralRowsShowCountsAndMultiType) {
    std::vector<ui::DisplayRow> rows = {ui::MakeDisplayRow(Item("a.txt", 10), 0),
                                        ui::MakeDisplayRow(Item("dir", 0, true), 1)};
    ui::CPropertyDlg dialog(rows);
    // With more than one row, the name shows the first row followed by ",... ".
    EXPECT_EQ(dialog.NameText(), "a.txt,... ");
    EXPECT_EQ(dialog.SizeText(), "File 1, Folder 1");
    EXPECT_EQ(dialog.TypeText(), "Multi Type");
}

TEST(FolderChooser, RefusesEmptyPathAndCreatesNewFolders) {
    const QString base = QString::fromStdString(testsupport::ScratchDir("chooser"));
    ui::CFolderChooserDlg chooser(
        base, [](const QString& path) { return path.endsWith("refused") ? 32403 : 0; });
    chooser.show();
    EXPECT_TRUE(chooser.CreateSubfolder("rescue"));
    EXPECT_TRUE(QDir(base + "/rescue").exists());
    EXPECT_EQ(chooser.Path(), base + "/rescue");
    // A name that climbs out of the current folder is refused.
    EXPECT_FALSE(chooser.CreateSubfolder("../escape"));

    QString told;
    chooser.PathEdit()->clear();
    uitest::WhenModal<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    // An empty path is refused with a message and the chooser stays open.
    chooser.accept();
    EXPECT_EQ(told, "Select Folder.");
    told.clear();
    chooser.PathEdit()->setText(base + "/refused");
    uitest::WhenModal<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    chooser.accept();
    EXPECT_EQ(told, "Cannot save in the same drive.");
    // After a refusal the chooser is still open for another answer.
    EXPECT_TRUE(chooser.isVisible());
    chooser.PathEdit()->setText(base + "/rescue");
    // An existing path that the check allows closes the chooser as accepted.
    chooser.accept();
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
}

}  // namespace
