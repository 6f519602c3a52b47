// The search dialog over the results of an Undelete scan of a FAT volume made by mtools:
// name patterns, the checks of what was typed, cluster and date ranges, Stop and ReSearch on
// the worker, and the "Found Data" node that lists the matches.
#include "ui/search_dialog.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/view_file_list.h"

namespace {

using Mode = app::SearchMode;

std::set<QString> Names(const QTreeWidget& list) {
    std::set<QString> names;
    for (int i = 0; i < list.topLevelItemCount(); ++i) names.insert(list.topLevelItem(i)->text(0));
    return names;
}

class SearchDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<uitest::ImageWindow>(
            std::vector<std::string>{testsupport::Fixture("preview_disk") + "/disk.img"});
        ASSERT_TRUE(window->Undelete());
        dialog = std::make_unique<ui::CSearchDlg>(window->session, &window->frame);
        dialog->show();
    }
    void TearDown() override { dialog.reset(); }

    // Runs a search in the mode with what was typed and waits for its end.
    bool Search(Mode mode) {
        dialog->ModeButton(mode)->setChecked(true);
        dialog->SearchButton()->click();
        return uitest::WaitFor([this] { return !dialog->Running(); });
    }
    std::set<QString> SearchNames(const QString& pattern) {
        dialog->NameEdit()->setText(pattern);
        EXPECT_TRUE(Search(Mode::Name));
        return Names(*dialog->ResultList());
    }

    std::unique_ptr<uitest::ImageWindow> window;
    std::unique_ptr<ui::CSearchDlg> dialog;
};

TEST_F(SearchDialog, NamePatternsOverTheScansItems) {
    EXPECT_EQ(SearchNames("*.txt"), (std::set<QString>{"LONG.TXT", "NOTES.TXT"}));
    // The deleted picture is found under its listed name too.
    const std::set<QString> png = SearchNames("*.PNG");
    EXPECT_EQ(png.size(), 3u);
    EXPECT_TRUE(png.count("PIC.PNG") && png.count("TRUNC.PNG"));
    EXPECT_EQ(SearchNames("photo.xyz"), (std::set<QString>{"PHOTO.JPG"}));
    EXPECT_EQ(SearchNames("*o*.*"),
              (std::set<QString>{"PHOTO.JPG", "BROKEN.JPG", "ICON.ICO", "LONG.TXT", "NOTES.TXT",
                                 "REPORT.PDF", "@ONE.PNG"}));
    EXPECT_TRUE(SearchNames("pic*").empty());  // no extension asked, every PIC has one
    EXPECT_EQ(dialog->Results().size(), 0u);
    // The list shows the file list's seven columns.
    SearchNames("NOTES.TXT");
    ASSERT_EQ(dialog->ResultList()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog->ResultList()->columnCount(), 7);
    EXPECT_EQ(dialog->ResultList()->topLevelItem(0)->text(1), "34 Byte");
    EXPECT_EQ(dialog->SearchButton()->text(), "Search");
}

TEST_F(SearchDialog, ModesEnableTheirOwnEditsAndRefuseWhatCannotBeSearched) {
    dialog->ModeButton(Mode::Cluster)->setChecked(true);
    EXPECT_FALSE(dialog->NameEdit()->isEnabled());
    EXPECT_TRUE(dialog->ClusterFrom()->isEnabled());
    EXPECT_FALSE(dialog->DateFrom()->isEnabled());
    EXPECT_EQ(dialog->DateFrom()->date(), QDate::currentDate());

    QString said;
    auto answer = [&said](QMessageBox* box) {
        said = box->text();
        box->accept();
    };
    dialog->NameEdit()->clear();
    uitest::WhenModal<QMessageBox>(answer);
    dialog->ModeButton(Mode::Name)->setChecked(true);
    dialog->SearchButton()->click();
    EXPECT_EQ(said, "Enter the file name you want to retrieve.");
    EXPECT_FALSE(dialog->Searched());

    for (auto [from, to] : {std::pair{"1", "10"}, {"5", "4"}, {"", "4"}, {"2", "99999999"}}) {
        said.clear();
        dialog->ClusterFrom()->setText(from);
        dialog->ClusterTo()->setText(to);
        uitest::WhenModal<QMessageBox>(answer);
        dialog->ModeButton(Mode::Cluster)->setChecked(true);
        dialog->SearchButton()->click();
        EXPECT_EQ(said, "Enter the precise scope of the cluster.") << from << " " << to;
    }
    EXPECT_FALSE(dialog->Searched());
}

TEST_F(SearchDialog, ClusterAndDateRanges) {
    // The items whose first cluster is 2, as the scan listed them.
    std::set<QString> at_two;
    for (const disk::FoundItem& item : window->session.RootEntries())
        if (item.FirstCluster == 2) at_two.insert(QString::fromStdString(item.Name));
    ASSERT_FALSE(at_two.empty());
    dialog->ClusterFrom()->setText("2");
    dialog->ClusterTo()->setText("2");
    ASSERT_TRUE(Search(Mode::Cluster));
    EXPECT_EQ(Names(*dialog->ResultList()), at_two);

    // mtools stamped every file with the pinned clock, 2010-01-01.
    dialog->DateFrom()->setDate(QDate(2010, 1, 1));
    dialog->DateTo()->setDate(QDate(2010, 1, 1));
    ASSERT_TRUE(Search(Mode::Date));
    EXPECT_EQ(dialog->ResultList()->topLevelItemCount(), 10);
    dialog->DateTo()->setDate(QDate(2009, 12, 31));
    dialog->DateFrom()->setDate(QDate(2009, 1, 1));
    ASSERT_TRUE(Search(Mode::Date));
    EXPECT_EQ(dialog->ResultList()->topLevelItemCount(), 0);
}

TEST_F(SearchDialog, StopEndsTheWorkerAndResearchRunsAgain) {
    // The worker is held at its first match until the test has pressed Stop.
    std::mutex mutex;
    std::condition_variable changed;
    bool at_match = false, released = false;
    int matches_seen = 0;
    dialog->SetMatchObserver([&](const disk::FoundItem&) {
        std::unique_lock lock(mutex);
        ++matches_seen;
        at_match = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    dialog->NameEdit()->setText("*.*");
    dialog->ModeButton(Mode::Name)->setChecked(true);
    dialog->SearchButton()->click();
    EXPECT_TRUE(dialog->Running());
    EXPECT_EQ(dialog->SearchButton()->text(), "Stop");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return at_match; }));
    }
    dialog->SearchButton()->click();  // Stop
    EXPECT_EQ(dialog->SearchButton()->text(), "ReSearch");
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog->Running(); }));
    // The worker stopped at the next item: only the held match was listed.
    EXPECT_EQ(matches_seen, 1);
    EXPECT_EQ(dialog->Results().size(), 1u);
    EXPECT_EQ(dialog->ResultList()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog->SearchButton()->text(), "ReSearch");

    // ReSearch runs the whole search: every file and nothing twice.
    dialog->SetMatchObserver(nullptr);
    dialog->SearchButton()->click();
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog->Running(); }));
    EXPECT_EQ(dialog->ResultList()->topLevelItemCount(), 10);
    EXPECT_EQ(dialog->SearchButton()->text(), "Search");
}

TEST_F(SearchDialog, ClosingDuringASearchStopsIt) {
    // The worker is held at its first match; a helper lets it go once the stop was asked
    // for (closing waits for the worker, so the test thread cannot do it).
    std::mutex mutex;
    std::condition_variable changed;
    bool at_match = false, released = false;
    dialog->SetMatchObserver([&](const disk::FoundItem&) {
        std::unique_lock lock(mutex);
        at_match = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    std::thread helper([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return at_match; });
        lock.unlock();
        while (!dialog->StopRequested()) std::this_thread::yield();
        lock.lock();
        released = true;
        changed.notify_all();
    });
    dialog->NameEdit()->setText("*.*");
    dialog->SearchButton()->click();
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return at_match; });
    }
    dialog->reject();
    helper.join();
    EXPECT_FALSE(dialog->Running());
    EXPECT_FALSE(dialog->isVisible());
    // What was found before the close is kept: the one held match.
    EXPECT_EQ(dialog->Results().size(), 1u);
    EXPECT_TRUE(dialog->Searched());
}

TEST(SearchCommand, MatchesBecomeTheFoundDataList) {
    uitest::ImageWindow window({testsupport::Fixture("preview_disk") + "/disk.img"});
    EXPECT_FALSE(window.frame.Action(ui::ID_FIND)->isEnabled());  // drive mode
    ASSERT_TRUE(window.Undelete());
    EXPECT_TRUE(window.frame.Action(ui::ID_FIND)->isEnabled());
    uitest::WhenModal<ui::CSearchDlg>([](ui::CSearchDlg* dialog) {
        dialog->NameEdit()->setText("*.jpg");
        dialog->SearchButton()->click();
        uitest::WaitFor([dialog] { return !dialog->Running(); });
        dialog->reject();
    });
    window.frame.RunCommand(ui::ID_FIND);
    QTreeWidgetItem* current = window.frame.Tree()->currentItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(window.frame.Tree()->CategoryOf(current), ui::IDS_FOUND_DATA);
    ui::CView_FileList& list = *window.frame.List();
    std::set<QString> shown;
    for (int row = 0; row < list.RowCount(); ++row) shown.insert(list.RowAt(row).field[0]);
    EXPECT_EQ(shown, (std::set<QString>{"PHOTO.JPG", "BROKEN.JPG"}));
    // A new scan forgets the matches of the last one.
    window.frame.RunCommand(ui::ID_SELECT_DRIVE);
    ASSERT_TRUE(window.Undelete());
    ASSERT_TRUE(window.frame.SelectCategory(ui::IDS_FOUND_DATA));
    EXPECT_EQ(list.RowCount(), 0);
}

}  // namespace
