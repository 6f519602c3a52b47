// The preview page: pictures of a FAT volume made by ImageMagick and mtools shown through
// Qt's readers, broken pictures named as such, a web page shown without fetching or running
// anything, a long text cut to its start, documents handed to the opener (a stub of the
// platform's launcher), and a 1 GiB file read only in part, off the window's thread.
#include <sys/stat.h>

#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/preview_kind.h"
#include "platform/shell.h"
#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/preview_page.h"
#include "ui/view_file_list.h"
#include "ui/view_sheet.h"

namespace fs = std::filesystem;
using Shown = ui::CPreviewPage::Shown;

namespace {

std::string Ref(const std::string& name) {
    return testsupport::Fixture("preview_disk") + "/" + name;
}

// The one file of a folder (the preview's copy), or empty.
std::string OnlyFile(const QString& folder) {
    std::string found;
    for (const auto& entry : fs::recursive_directory_iterator(folder.toStdString()))
        if (entry.is_regular_file()) found = entry.path().string();
    return found;
}

class PreviewWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<uitest::ImageWindow>(std::vector<std::string>{Ref("disk.img")});
        ASSERT_TRUE(window->Undelete());
        ASSERT_TRUE(window->frame.SelectCategory(ui::IDS_ROOT_FOLDER));
        page = window->frame.Sheet()->PreviewPage();
    }
    void TearDown() override {
        platform::SetShellLauncher(nullptr);
        platform::SetOpenerProgram("");
    }

    // Selects the row whose name ends with `name` in the current listing; false when none.
    bool Select(const QString& name) {
        ui::CView_FileList& list = *window->frame.List();
        for (int row = 0; row < list.RowCount(); ++row)
            if (list.RowAt(row).field[0].endsWith(name)) {
                list.SelectRow(row);
                return true;
            }
        return false;
    }
    // Previews the row named name and waits for the page to finish.
    bool Preview(const QString& name) {
        if (!Select(name)) return false;
        window->frame.RunCommand(ui::ID_PREVIEW);
        return uitest::WaitFor([this] { return !page->Busy(); });
    }

    std::unique_ptr<uitest::ImageWindow> window;
    ui::CPreviewPage* page = nullptr;
};

TEST_F(PreviewWindow, ShowsJpegAndPngPicturesOfTheVolume) {
    window->session.SetDestination("/chosen/by/the/user");
    const struct {
        const char* row;
        const char* ref;
        int width, height;
    } cases[] = {{"PHOTO.JPG", "photo.ref.jpg", 64, 48}, {"PIC.PNG", "pic.ref.png", 40, 30}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Preview(c.row)) << c.row;
        EXPECT_EQ(window->frame.Sheet()->currentIndex(), 1);
        ASSERT_EQ(page->State(), Shown::Picture) << c.row << ": " << page->Note().toStdString();
        // The picture shown is the file's own, decoded from the copy of its bytes.
        EXPECT_EQ(page->Last().image, QImage(QString::fromStdString(Ref(c.ref)))) << c.row;
        EXPECT_EQ(page->PictureLabel()->pixmap().size(), QSize(c.width, c.height)) << c.row;
        EXPECT_TRUE(page->Note().isEmpty());
    }
    // The copies go to the preview folder; the user's destination is left alone.
    EXPECT_EQ(window->session.Destination(), "/chosen/by/the/user");

    // A picture of the window with the photo on its preview page, to look at.
    ASSERT_TRUE(Preview("PHOTO.JPG"));
    window->frame.resize(1024, 700);
    QApplication::processEvents();
    const std::string shot = std::string(FERROMAX_ARTIFACT_DIR) + "/preview_photo.png";
    fs::create_directories(FERROMAX_ARTIFACT_DIR);
    EXPECT_TRUE(window->frame.grab().save(QString::fromStdString(shot)));
}

TEST_F(PreviewWindow, ShowsIconsAndDeletedPictures) {
    ASSERT_TRUE(Preview("ICON.ICO"));
    ASSERT_EQ(page->State(), Shown::Icon) << page->Note().toStdString();
    EXPECT_EQ(page->IconLabel()->pixmap().size(), QSize(32, 32));
    // A deleted file whose clusters are free: its first letter is gone, its bytes are not.
    ASSERT_TRUE(window->frame.SelectCategory(ui::IDS_DELETE_FILE));
    ASSERT_TRUE(Preview("ONE.PNG"));
    ASSERT_EQ(page->State(), Shown::Picture) << page->Note().toStdString();
    EXPECT_EQ(page->Last().image, QImage(QString::fromStdString(Ref("gone.ref.png"))));
}

TEST_F(PreviewWindow, BrokenPicturesSaySo) {
    for (const char* row : {"BROKEN.JPG", "TRUNC.PNG"}) {
        ASSERT_TRUE(Preview(row)) << row;
        EXPECT_EQ(page->State(), Shown::Message) << row;
        EXPECT_TRUE(page->Note().startsWith("The picture could not be read: "))
            << row << ": " << page->Note().toStdString();
        EXPECT_TRUE(page->PictureLabel()->pixmap().isNull()) << row;
    }
}

TEST_F(PreviewWindow, WebPagesAreShownWithoutFetchingOrRunningAnything) {
    ASSERT_TRUE(Preview("PAGE.HTM"));
    ASSERT_EQ(page->State(), Shown::WebPage) << page->Note().toStdString();
    const QString shown = page->Browser()->toPlainText();
    EXPECT_TRUE(shown.contains("Hello from the preview page")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("script ran"));
    // The far picture was asked for and refused; nothing else answered it.
    EXPECT_TRUE(page->Browser()->Refused().contains("http://127.0.0.1:9/far.png"))
        << page->Browser()->Refused().join(' ').toStdString();
}

TEST_F(PreviewWindow, LongTextsShowTheirStartOnly) {
    ASSERT_TRUE(Preview("NOTES.TXT"));
    ASSERT_EQ(page->State(), Shown::Text);
    EXPECT_EQ(page->Browser()->toPlainText(), "Notes for the preview\nsecond line\n");
    EXPECT_TRUE(page->Note().isEmpty());

    ASSERT_TRUE(Preview("LONG.TXT"));
    ASSERT_EQ(page->State(), Shown::Text);
    EXPECT_EQ(page->Last().read, app::PREVIEW_TEXT_LIMIT);
    EXPECT_EQ(page->Last().total, fs::file_size(Ref("long.ref")));
    EXPECT_EQ(page->Note(), "The first 1.00 MB of 1.40 MB are shown.");
    EXPECT_TRUE(page->Browser()->toPlainText().startsWith("line 000000000\nline 000000001\n"));
    // Only the start of the file was copied out of the volume.
    const std::string copy = OnlyFile(window->frame.PreviewFolder());
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(fs::file_size(copy), app::PREVIEW_TEXT_LIMIT);
}

TEST_F(PreviewWindow, DocumentsGoToTheDesktopsOpener) {
    std::vector<std::vector<std::string>> launched;
    platform::SetOpenerProgram("stub-opener");
    platform::SetShellLauncher([&](const std::vector<std::string>& argv, const std::string&) {
        launched.push_back(argv);
        return true;
    });
    ASSERT_TRUE(Preview("REPORT.PDF"));
    ASSERT_EQ(launched.size(), 1u);
    ASSERT_EQ(launched[0].size(), 2u);
    EXPECT_EQ(launched[0][0], "stub-opener");
    const std::string copy = launched[0][1];
    EXPECT_EQ(testsupport::ReadFileBytes(copy), testsupport::ReadFileBytes(Ref("report.ref")));
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a recovered file's copy is never executable
    EXPECT_EQ(page->State(), Shown::Message);
    EXPECT_EQ(page->Note(), "The document was handed to its program: REPORT.PDF");

    // An opener that cannot be started is said so.
    platform::SetShellLauncher(
        [](const std::vector<std::string>&, const std::string&) { return false; });
    ASSERT_TRUE(Preview("REPORT.PDF"));
    EXPECT_EQ(page->Note(), "No program could be started to open the document.");
}

TEST_F(PreviewWindow, ActivatingARowPreviewsItWhenThePreviewTabIsShown) {
    window->frame.Sheet()->setCurrentIndex(1);
    ASSERT_TRUE(Select("PIC.PNG"));
    ui::CView_FileList& list = *window->frame.List();
    const std::vector<size_t> selected = list.SelectedItems();
    ASSERT_EQ(selected.size(), 1u);
    emit list.RowActivated(selected.front());
    ASSERT_TRUE(
        uitest::WaitFor([this] { return !page->Busy() && page->State() != Shown::Nothing; }));
    EXPECT_EQ(page->State(), Shown::Picture);
}

// A sparse file of 1 GiB under name in a scratch folder.
std::string HugeFile(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::ofstream(path).close();
    fs::resize_file(path, uint64_t{1} << 30);
    return path;
}

TEST(PreviewPage, AHugeFileIsReadInPartOffTheWindowsThread) {
    const std::string dir = testsupport::ScratchDir("preview_huge");
    ui::CPreviewPage page;
    const QString text = QString::fromStdString(HugeFile(dir, "big.txt"));
    ASSERT_TRUE(page.ShowFile(text, "big.txt"));
    // The result comes back as a queued call: the page is busy when ShowFile returns, and a
    // second preview meanwhile is ignored.
    EXPECT_TRUE(page.Busy());
    EXPECT_FALSE(page.ShowFile(text, "big.txt"));
    ASSERT_TRUE(uitest::WaitFor([&] { return !page.Busy(); }));
    EXPECT_EQ(page.State(), Shown::Text);
    EXPECT_EQ(page.Last().read, app::PREVIEW_TEXT_LIMIT);
    EXPECT_EQ(page.Last().total, uint64_t{1} << 30);
    EXPECT_EQ(page.Note(), "The first 1.00 MB of 1.00 GB are shown.");

    // A picture past its limit is not read at all.
    ASSERT_TRUE(page.ShowFile(QString::fromStdString(HugeFile(dir, "big.jpg")), "big.jpg"));
    EXPECT_TRUE(page.Busy());
    ASSERT_TRUE(uitest::WaitFor([&] { return !page.Busy(); }));
    EXPECT_EQ(page.State(), Shown::Message);
    EXPECT_EQ(page.Last().read, 0u);
    EXPECT_EQ(page.Note(), "The file is too large to preview (1.00 GB); save it to look at it.");
}

// A small page of deeply nested tables (or blocks) would hold the window while it is laid
// out; it is shown as its source text instead.
TEST(PreviewPage, DeeplyNestedPagesAreShownAsText) {
    const std::string dir = testsupport::ScratchDir("preview_nested");
    std::string tables, divs;
    for (int i = 0; i < 30; ++i) tables += "<table><tr><td>";
    for (int i = 0; i < 100000; ++i) divs += "<div>";
    ui::CPreviewPage page;
    for (const std::string& markup : {tables, divs}) {
        const std::string path = dir + "/deep.htm";
        std::ofstream(path, std::ios::binary) << markup;
        ASSERT_TRUE(page.ShowFile(QString::fromStdString(path), "deep.htm"));
        ASSERT_TRUE(uitest::WaitFor([&] { return !page.Busy(); }));
        EXPECT_EQ(page.State(), Shown::Text);
        EXPECT_EQ(page.Note(),
                  "The page is nested too deeply to lay out; its markup is shown as text.");
    }
}

TEST(PreviewPage, PicturesWithoutAReaderGoToTheOpener) {
    // This Qt may lack the TIFF reader; such pictures are documents then.
    const bool tiff = QImageReader::supportedImageFormats().contains("tiff");
    EXPECT_EQ(ui::CPreviewPage::KindOf("scan.TIF"),
              tiff ? app::PreviewKind::Picture : app::PreviewKind::Document);
    EXPECT_EQ(ui::CPreviewPage::KindOf("photo.JPG"), app::PreviewKind::Picture);
    EXPECT_EQ(ui::CPreviewPage::KindOf("photo.jpeg"), app::PreviewKind::Picture);
}

}  // namespace
