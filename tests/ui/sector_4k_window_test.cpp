// The window over volumes whose sectors are 4096 bytes (mkfs.fat -S 4096 and mkntfs -s 4096):
// the drive gets its letter, Undelete lists the deleted file, and Save writes its bytes.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/view_file_list.h"

namespace {

TEST(FourKiBSectorWindow, UndeleteListsAndSavesTheDeletedFile) {
    struct Case {
        const char* recipe;
        const char* image;
        const char* name;      // the deleted file's row in "Delete File"
        const char* original;  // the bytes it had, kept by the recipe
    } cases[] = {
        {"fat32_4k", "volume.img", "Deleted Long Name.bin", "src/deleted/Deleted Long Name.bin"},
        {"ntfs_4k", "image.ntfs", "gone.bin", "src/docs/gone.bin"},
    };
    for (const auto& c : cases) {
        const std::string dir = testsupport::Fixture(c.recipe);
        ui::MachineOptions options;
        options.no_devices = true;
        options.images = {dir + "/" + c.image};
        ui::CSession session(options);
        session.StoreSettings(ui::Settings{});
        ui::CMainFrame frame(session);
        frame.show();
        ASSERT_TRUE(frame.SelectDriveNode("c")) << c.recipe;
        frame.RunCommand(ui::ID_UNDELETE);
        ASSERT_TRUE(frame.SelectCategory(ui::IDS_DELETE_FILE)) << c.recipe;
        ui::CView_FileList& list = *frame.List();
        list.UnselectAll();
        bool found = false;
        for (int row = 0; row < list.RowCount(); ++row) {
            if (list.RowAt(row).field[0] != c.name) continue;
            list.SelectRow(row, true);
            found = true;
        }
        ASSERT_TRUE(found) << c.recipe;
        const std::string out = testsupport::ScratchDir(std::string("window_k4_") + c.recipe);
        uitest::ChooseFolderWhenAsked(out);
        frame.RunCommand(ui::ID_SAVE);
        const auto bytes = testsupport::ReadFileBytes(out + "/" + c.name);
        EXPECT_FALSE(bytes.empty()) << c.recipe;
        EXPECT_EQ(bytes, testsupport::ReadFileBytes(dir + "/" + c.original)) << c.recipe;
    }
}

}  // namespace
