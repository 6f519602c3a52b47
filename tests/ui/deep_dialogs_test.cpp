// The dialogs of Data Recovery and Search File System on their own, over fake searches held
// at known points by gates: the scope's range checks with 64-bit ends, the NTFS cluster
// dialog's OK rules, adoption during and after a running search, Stop and Continue, and a
// cancelled signature scan keeping what it found.
#include "ui/deep_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/ui/ui_test_support.h"
#include "ui/command_ids.h"
#include "ui/view_root_tree.h"

namespace {

// A gate a fake search waits at: open() lets it on; a cleared running flag also ends the
// wait, as the real searches stop at their next test of the flag.
struct Gate {
    std::atomic<int64_t> allowed{-1};
    // Waits until the search may handle item, or running was cleared; false for the latter.
    bool WaitFor(int64_t item, const disk::ContinueFlag& running) const {
        while (running && allowed.load() < item)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return running.load();
    }
};

app::VolumeCandidate Candidate(uint64_t start, app::CandidateFs fs, char origin = 'b',
                               uint32_t spc = 8) {
    app::VolumeCandidate row;
    row.origin = origin;
    row.fs = fs;
    row.start_sector = start;
    row.end_sector = start + 2000;
    row.sectors_per_cluster = spc;
    row.size_mb = 1.0;
    return row;
}

void DoubleClickRow(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    const QPoint at = list->visualItemRect(item).center();
    // The view takes a double click only on the row the first press went to.
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// An entry of the list chosen as from its drop-down (also the one already shown), or a size
// typed into its edit.
void Choose(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    if (index < 0) {
        combo->setEditText(text);
        return;
    }
    combo->setCurrentIndex(index);
    emit combo->textActivated(text);
}

// Answers the next message box, keeping its text.
void TakeMessage(QString& told) {
    uitest::WhenModal<QMessageBox>([&told](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
}

// ---- Scope ------------------------------------------------------------------------------

struct ScopeCase {
    const char* what;
    bool clusters;
    const char* start;
    const char* end;
    app::ScopeFault fault;
};

TEST(ScopeDialog, RangeChecksPointAtTheOffendingEdit) {
    // Ends beyond 32 bits: a volume of 5e9 clusters, a disk of 2^40 sectors.
    const app::ScanScope cluster_bounds{true, 2, 5000000000ull};
    const app::ScanScope sector_bounds{false, 0, 1ull << 40};
    const ScopeCase cases[] = {
        {"start below 2", true, "1", "100", app::ScopeFault::Start},
        {"start beyond MaxCluster", true, "5000000001", "5000000000", app::ScopeFault::Start},
        {"end beyond MaxCluster", true, "2", "5000000001", app::ScopeFault::End},
        {"end below 2", true, "2", "1", app::ScopeFault::End},
        {"end before start", true, "4294967300", "4294967299", app::ScopeFault::Order},
        {"whole cluster range", true, "2", "5000000000", app::ScopeFault::None},
        {"start empty", false, "", "10", app::ScopeFault::Start},
        {"start beyond 64 bits", false, "99999999999999999999", "10", app::ScopeFault::Start},
        {"start beyond TotalSectors", false, "1099511627777", "1099511627776",
         app::ScopeFault::Start},
        {"end beyond TotalSectors", false, "0", "1099511627777", app::ScopeFault::End},
        {"end before start", false, "1099511627776", "0", app::ScopeFault::Order},
        {"one sector at the end", false, "1099511627776", "1099511627776", app::ScopeFault::None},
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ui::CScopeDlg dialog(c.clusters ? cluster_bounds : sector_bounds, "C:", "4096 Mb");
        EXPECT_EQ(dialog.windowTitle(), c.clusters ? "Set Cluster Scope" : "Set Sector Scope");
        dialog.show();
        dialog.StartEdit()->setText(c.start);
        dialog.EndEdit()->setText(c.end);
        // The focus rests on a slider, and Enter presses OK: an order fault leaves it there.
        dialog.EndSlider()->setFocus();
        QString told;
        if (c.fault != app::ScopeFault::None) TakeMessage(told);
        QTest::keyClick(dialog.EndSlider(), Qt::Key_Return);
        EXPECT_EQ(dialog.Fault(), c.fault);
        if (c.fault == app::ScopeFault::None) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.Result().start, std::stoull(c.start));
            EXPECT_EQ(dialog.Result().end, std::stoull(c.end));
            EXPECT_EQ(dialog.Result().clusters, c.clusters);
            continue;
        }
        EXPECT_EQ(told, "Enter the precise scope.");
        EXPECT_TRUE(dialog.isVisible());
        QWidget* expected = dialog.EndSlider();
        if (c.fault == app::ScopeFault::Start) expected = dialog.StartEdit();
        if (c.fault == app::ScopeFault::End) expected = dialog.EndEdit();
        EXPECT_EQ(dialog.focusWidget(), expected);
    }
}

TEST(ScopeDialog, ScaledSlidersAndExactEdits) {
    const uint64_t total = 1ull << 40;
    ui::CScopeDlg dialog({false, 0, total}, "HardDisk1", "536870912 Mb");
    dialog.show();
    EXPECT_EQ(dialog.StartEdit()->text(), "0");
    EXPECT_EQ(dialog.EndEdit()->text(), QString::number(total));
    EXPECT_EQ(dialog.EndSlider()->maximum(), ui::CScopeDlg::SLIDER_STEPS);
    EXPECT_EQ(dialog.EndSlider()->value(), ui::CScopeDlg::SLIDER_STEPS);
    // A slider writes its own edit, scaled over the whole range.
    dialog.EndSlider()->setValue(ui::CScopeDlg::SLIDER_STEPS / 2);
    EXPECT_EQ(dialog.EndEdit()->text(), QString::number(total / 2));
    EXPECT_EQ(dialog.StartEdit()->text(), "0");
    // A typed value stays exact and moves its slider.
    dialog.StartEdit()->clear();
    QTest::keyClicks(dialog.StartEdit(), "274877906949");  // a quarter of the range, plus 5
    EXPECT_EQ(dialog.StartSlider()->value(), ui::CScopeDlg::SLIDER_STEPS / 4);
    EXPECT_EQ(dialog.StartEdit()->text(), "274877906949");
    QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result().start, 274877906949ull);
    EXPECT_EQ(dialog.Result().end, total / 2);
}

// ---- NTFS cluster -----------------------------------------------------------------------

struct NtfsCase {
    const char* what;
    uint32_t given_spc;
    const char* shown;   // the list's text on opening
    const char* choose;  // chosen or typed size, null: none
    const char* start;
    bool accepted;
    uint32_t spc;
};

TEST(NtfsClusterDialog, OkActsOnlyOnAUsableClusterSizeAndStart) {
    const uint64_t total = 6000000000ull;
    const NtfsCase cases[] = {
        {"given 8 kept", 8, "4096", nullptr, "63", true, 8},
        {"given 1", 1, "512", nullptr, "0", true, 1},
        {"given 2, start at the end", 2, "1024", nullptr, "6000000000", true, 2},
        {"given 4, chosen 1024", 4, "2048", "1024", "63", true, 2},
        {"unusual given value shows 4096 but is not taken", 16, "4096", nullptr, "63", false, 16},
        {"unusual given value, 4096 chosen", 16, "4096", "4096", "63", true, 8},
        {"typed size not a power", 8, "4096", "3000", "63", false, 5},
        {"start beyond the disk", 8, "4096", nullptr, "6000000001", false, 8},
        {"start empty", 8, "4096", nullptr, "", false, 8},
    };
    for (const NtfsCase& c : cases) {
        SCOPED_TRACE(c.what);
        ui::CNtfsClusterDlg dialog(100, c.given_spc, total);
        EXPECT_EQ(dialog.windowTitle(), "NTFS Cluster");
        dialog.show();
        EXPECT_EQ(dialog.SizeCombo()->currentText(), c.shown);
        if (c.choose) Choose(dialog.SizeCombo(), c.choose);
        dialog.StartEdit()->setText(c.start);
        QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
        EXPECT_EQ(dialog.SectorsPerCluster(), c.spc);
        // A refusal leaves the dialog open (a message would have held the click).
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(dialog.StartSector(), c.accepted ? std::stoull(c.start) : 100u);
    }
}

// ---- Partition search -------------------------------------------------------------------

// A search that reports one row per gate step (rows[i] once the gate allows i), then waits
// at the last step until running is cleared or the gate allows everything; `released` holds
// the worker's end until the test lets it go.
struct FakePartitionSearch {
    std::vector<app::VolumeCandidate> rows;
    Gate gate;
    std::atomic<bool> hold_end{false};
    std::atomic<bool> ended{false};

    ui::CandidateSearch Function() {
        return [this](uint64_t, disk::ProgressSink& sink, const disk::ContinueFlag& running,
                      const app::CandidateSink& on_row) -> ui::SearchStop {
            sink.SetRange(10000);
            for (size_t i = 0; i < rows.size(); ++i) {
                if (!gate.WaitFor(int64_t(i), running)) break;
                sink.SetPosition(int64_t(rows[i].start_sector));
                on_row(rows[i]);
            }
            gate.WaitFor(int64_t(rows.size()), running);
            while (hold_end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = true;
            return {0, true};
        };
    }
};

TEST(PartitionSearchDialog, DoubleClickDuringTheSearchStopsItAndClosesAfterItEnded) {
    FakePartitionSearch search;
    search.rows = {Candidate(63, app::CandidateFs::Fat32),
                   Candidate(16128, app::CandidateFs::Ntfs)};
    search.gate.allowed = 0;  // the first row only; then the search waits
    search.hold_end = true;
    ui::CPartitionSearchDlg dialog(search.Function(), 20000);
    dialog.show();
    ASSERT_TRUE(uitest::WaitFor([&] { return dialog.List()->topLevelItemCount() == 1; }));
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), "FAT32");
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(3), "63");
    EXPECT_TRUE(dialog.IsRunning());
    DoubleClickRow(dialog.List(), 0);
    // Running is cleared, but the worker has not ended: the dialog waits for it.
    QTest::qWait(300);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(search.ended);
    search.hold_end = false;
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_TRUE(search.ended);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.Adopted().start_sector, 63u);
    EXPECT_EQ(dialog.Rows().size(), 1u);
}

TEST(PartitionSearchDialog, DoubleClickAfterTheSearchAdoptsAtOnce) {
    FakePartitionSearch search;
    search.rows = {Candidate(63, app::CandidateFs::Fat32),
                   Candidate(16128, app::CandidateFs::Ntfs)};
    search.gate.allowed = 100;
    ui::CPartitionSearchDlg dialog(search.Function(), 20000);
    dialog.show();
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.IsRunning() && dialog.Rows().size() == 2; }));
    EXPECT_EQ(dialog.CancelButton()->text(), "Close");
    EXPECT_TRUE(dialog.StatusText().startsWith("2 recoverable partitions"))
        << dialog.StatusText().toStdString();
    EXPECT_EQ(dialog.List()->topLevelItem(1)->text(0), "NTFS");
    DoubleClickRow(dialog.List(), 1);
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.Adopted().start_sector, 16128u);
    EXPECT_EQ(dialog.Adopted().fs, app::CandidateFs::Ntfs);
}

TEST(PartitionSearchDialog, CancelStopsThenCloseEndsWithoutAVolume) {
    FakePartitionSearch search;
    search.rows = {Candidate(63, app::CandidateFs::Fat16)};
    search.gate.allowed = 0;
    ui::CPartitionSearchDlg dialog(search.Function(), 20000);
    dialog.show();
    ASSERT_TRUE(uitest::WaitFor([&] { return dialog.Rows().size() == 1; }));
    EXPECT_EQ(dialog.CancelButton()->text(), "CANCEL");
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::WaitFor([&] { return dialog.CancelButton()->text() == "Close"; }));
    EXPECT_TRUE(search.ended);
    EXPECT_TRUE(dialog.isVisible());  // stopping is not closing
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// ---- File-system search -----------------------------------------------------------------

// Walks the sectors from `from` to the scope's end, one per gate step, reporting rows at
// their start sectors; returns the sector it would read next.
struct FakeSectorSearch {
    uint64_t end = 100;
    std::vector<app::VolumeCandidate> rows;
    Gate gate;
    std::mutex mutex;
    std::vector<uint64_t> starts;  // the `from` of every run

    ui::CandidateSearch Function() {
        return [this](uint64_t from, disk::ProgressSink& sink, const disk::ContinueFlag& running,
                      const app::CandidateSink& on_row) -> ui::SearchStop {
            {
                std::lock_guard lock(mutex);
                starts.push_back(from);
            }
            uint64_t sector = from;
            for (; sector <= end; ++sector) {
                if (!gate.WaitFor(int64_t(sector), running)) break;
                sink.SetPosition(int64_t(sector));
                for (const app::VolumeCandidate& row : rows)
                    if (row.start_sector == sector) on_row(row);
            }
            return {sector, sector > end};
        };
    }
};

TEST(FileSystemSearchDialog, StopAndContinueResumeWhereTheSearchStopped) {
    FakeSectorSearch search;
    search.rows = {Candidate(10, app::CandidateFs::Fat32)};
    search.gate.allowed = 20;
    ui::CFileSystemSearchDlg dialog(search.Function(), "HardDisk1 [ 1 Mb ]", {false, 0, 100}, 200);
    EXPECT_EQ(dialog.windowTitle(), "Search File System");
    dialog.show();
    ASSERT_TRUE(uitest::WaitFor([&] { return dialog.Rows().size() == 1; }));
    EXPECT_FALSE(dialog.SelectButton()->isEnabled());
    EXPECT_EQ(dialog.StopButton()->text(), "Stop");
    QTest::mouseClick(dialog.StopButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.IsRunning(); }));
    EXPECT_EQ(dialog.StopButton()->text(), "Continue");
    EXPECT_TRUE(dialog.StopButton()->isEnabled());
    EXPECT_TRUE(dialog.SelectButton()->isEnabled());
    EXPECT_EQ(dialog.ResumeSector(), 21u);  // sectors 0-20 were read
    EXPECT_EQ(dialog.CountText(), "20 / 200");

    QTest::mouseClick(dialog.StopButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.IsRunning());
    EXPECT_EQ(dialog.StopButton()->text(), "Stop");
    EXPECT_FALSE(dialog.SelectButton()->isEnabled());
    search.gate.allowed = 1000;
    // Reaching the end of the range leaves the dialog open on its results.
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.IsRunning(); }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.StopButton()->isEnabled());
    EXPECT_TRUE(dialog.SelectButton()->isEnabled());
    EXPECT_EQ(search.starts, (std::vector<uint64_t>{0, 21}));
    EXPECT_EQ(dialog.Rows().size(), 1u);  // sector 10 was not read twice

    // Nothing selected: "select file system", and the dialog stays.
    dialog.List()->clearSelection();
    QString told;
    TakeMessage(told);
    QTest::mouseClick(dialog.SelectButton(), Qt::LeftButton);
    EXPECT_EQ(told, "select file system");
    EXPECT_TRUE(dialog.isVisible());
    // Cancel on a stopped search ends at once with 2.
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 2);
}

TEST(FileSystemSearchDialog, AdoptionDuringTheSearchStopsItAndClosesWhenItEnded) {
    FakeSectorSearch search;
    search.rows = {Candidate(5, app::CandidateFs::Ntfs)};
    search.gate.allowed = 8;
    ui::CFileSystemSearchDlg dialog(search.Function(), "C: [ 1 Mb ]", {false, 0, 100}, 200);
    dialog.show();
    ASSERT_TRUE(uitest::WaitFor([&] { return dialog.Rows().size() == 1; }));
    ASSERT_TRUE(dialog.IsRunning());
    DoubleClickRow(dialog.List(), 0);
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.Adopted().start_sector, 5u);
    EXPECT_FALSE(dialog.IsRunning());
}

TEST(FileSystemSearchDialog, InferredVolumesAreConfirmedBeforeAdoption) {
    FakeSectorSearch search;
    search.rows = {Candidate(2, app::CandidateFs::Fat32, 'd', 8),
                   Candidate(3, app::CandidateFs::Ntfs, 'd', 8)};
    search.gate.allowed = 1000;
    search.end = 10;
    struct Step {
        const char* what;
        int row;
        bool confirm;
    };
    // A cancelled confirmation leaves the dialog open; a confirmed one adopts its answer.
    for (const Step& step : {Step{"FAT cancelled", 0, false}, Step{"FAT as FAT16", 0, true},
                             Step{"NTFS cancelled", 1, false}, Step{"NTFS 1024 at 63", 1, true}}) {
        SCOPED_TRACE(step.what);
        ui::CFileSystemSearchDlg dialog(search.Function(), "C: [ 1 Mb ]", {false, 0, 10}, 200);
        dialog.show();
        ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.IsRunning(); }));
        dialog.List()->setCurrentItem(dialog.List()->topLevelItem(step.row));
        if (step.row == 0) {
            uitest::WhenModal<ui::CClusterSizeDlg>([&step](ui::CClusterSizeDlg* confirm) {
                EXPECT_TRUE(confirm->Fat32Button()->isChecked());
                confirm->Fat16Button()->setChecked(true);
                step.confirm ? confirm->accept() : confirm->reject();
            });
        } else {
            uitest::WhenModal<ui::CNtfsClusterDlg>([&step](ui::CNtfsClusterDlg* confirm) {
                EXPECT_EQ(confirm->StartEdit()->text(), "3");
                Choose(confirm->SizeCombo(), "1024");
                confirm->StartEdit()->setText("63");
                step.confirm ? confirm->accept() : confirm->reject();
            });
        }
        QTest::mouseClick(dialog.SelectButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.isVisible(), !step.confirm);
        if (!step.confirm) continue;
        EXPECT_EQ(dialog.result(), 1);
        if (step.row == 0) {
            EXPECT_EQ(dialog.Adopted().fs, app::CandidateFs::Fat16);
        } else {
            EXPECT_EQ(dialog.Adopted().fs, app::CandidateFs::Ntfs);
            EXPECT_EQ(dialog.Adopted().start_sector, 63u);
            EXPECT_EQ(dialog.Adopted().sectors_per_cluster, 2u);
        }
    }
}

TEST(FileSystemSearchDialog, CancelWhileRunningEndsWithTwoAfterTheWorker) {
    FakeSectorSearch search;
    search.gate.allowed = 3;
    ui::CFileSystemSearchDlg dialog(search.Function(), "C: [ 1 Mb ]", {false, 0, 100}, 200);
    dialog.show();
    ASSERT_TRUE(uitest::WaitFor([&] { return dialog.IsRunning(); }));
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), 2);
}

// ---- Signature scan ---------------------------------------------------------------------

TEST(DataRecoveryDialog, CancelKeepsWhatWasFoundAndEndsWithTwo) {
    std::vector<uint64_t> found;  // written by the worker only until it ends
    Gate gate;
    gate.allowed = 3;
    const app::ScanScope scope{true, 2, 5000000002ull};
    ui::CDataRecoveryDlg dialog(
        [&](disk::ProgressSink& sink, disk::ContinueFlag& running) {
            for (int64_t i = 0;; ++i) {
                if (!gate.WaitFor(i, running)) return;
                const uint64_t cluster = 2 + uint64_t(i) * 1000000000ull;
                found.push_back(cluster);
                sink.AddCounter(app::COUNTER_FOUND_FOLDERS);
                sink.SetPosition(int64_t(cluster));
            }
        },
        ui::DriveCaption("C:", "2048"), scope);
    EXPECT_EQ(dialog.windowTitle(), "Data Recovery");
    dialog.show();
    ASSERT_TRUE(uitest::WaitFor([&] { return dialog.FoundFolderText() == "4"; }));
    EXPECT_EQ(dialog.PositionText(), "3000000002");
    EXPECT_EQ(dialog.Bar()->DisplayText(), "60%");
    EXPECT_FALSE(dialog.RemainingText().isEmpty());
    QTest::mouseClick(dialog.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), 2);
    EXPECT_EQ(found.size(), 4u);
    EXPECT_EQ(dialog.FoundFolderText(), "4");
}

// ---- The result tree's lost data ---------------------------------------------------------

TEST(LostDataTree, FolderRowsBecomeFolderNodesAndTypesBecomeTypeNodes) {
    ui::CView_RootTree tree;
    tree.ShowResults({}, false);
    disk::FoundItem found;
    found.Name = "@ 1234";
    found.Type = disk::ItemType::Folder;
    found.Lost = true;
    disk::FoundItem empty = found;
    empty.Name = "@ 77";
    disk::FoundItem file;  // NTFS: a found file whose folder is the root is a row, not a node
    file.Name = "orphan.txt";
    file.Lost = true;
    tree.ShowLostData({found, file, empty}, {true, false, false}, {{"JPG", 7, 3}, {"ZIP", 2, 1}});
    QTreeWidgetItem* folders = tree.FindCategory(ui::IDS_LOST_FOLDER);
    ASSERT_NE(folders, nullptr);
    ASSERT_EQ(folders->childCount(), 2);
    EXPECT_EQ(folders->child(0)->text(0), "@ 1234");
    EXPECT_EQ(folders->child(0)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_NE(folders->child(1)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    ASSERT_NE(tree.FolderOf(folders->child(1)), nullptr);
    EXPECT_EQ(tree.FolderOf(folders->child(1))->Name, "@ 77");
    EXPECT_EQ(tree.TopCategoryOf(folders->child(1)), ui::IDS_LOST_FOLDER);
    QTreeWidgetItem* files = tree.FindCategory(ui::IDS_LOST_FILE);
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->childCount(), 2);
    EXPECT_EQ(files->child(1)->text(0), "ZIP");
    EXPECT_EQ(tree.LostTypeOf(files->child(1)), "ZIP");
    EXPECT_EQ(tree.LostTypeOf(folders->child(0)), "");
    EXPECT_EQ(tree.TopCategoryOf(tree.FindCategory(ui::IDS_ROOT_FOLDER)), ui::IDS_ROOT_FOLDER);
}

}  // namespace
