// The main window on a machine without disks: structure, labels and drive mode.
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <filesystem>
#include <fstream>

#include "app/lang/string_ids.h"
#include "platform/system.h"
#include "tests/support/fixtures.h"
#include "tests/ui/ui_test_support.h"
#include "toolvex/toolvex.h"
#include "ui/app.h"
#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/text.h"
#include "ui/view_file_list.h"

namespace {

using uitest::OnlyImages;

TEST(MainWindow, OpensInDriveModeWithAHintWhenNoDiskIsReadable) {
    ui::CSession session(OnlyImages({}));
    ui::CMainFrame frame(session);
    frame.show();
    ASSERT_TRUE(uitest::WaitFor([&] { return frame.isVisible(); }));
    EXPECT_EQ(frame.windowTitle(), ui::Title());
    EXPECT_TRUE(frame.windowTitle().startsWith("Ferromax"));
    QStringList menus;
    for (QMenu* menu : frame.TopMenus()) menus << menu->title();
    EXPECT_EQ(menus, (QStringList{"File(&F)", "Edit(&E)", "View(&V)", "Tools(&V)", "Help(&H)"}));
    EXPECT_EQ(frame.Action(1002)->text(), "Save(&S)\tCtrl+S");
    EXPECT_EQ(frame.Action(1000)->text(), "Recover Result");
    EXPECT_EQ(frame.Action(1001)->toolTip(), "Select Drive");

    // Drive mode: toolbar A, no toolbar B nor address bar; "Recover Result" in place of
    // "Select Drive", greyed without results; save greyed.
    EXPECT_EQ(frame.Tree()->Mode(), ui::TreeMode::Drive);
    EXPECT_TRUE(frame.ToolbarA()->isVisible());
    EXPECT_FALSE(frame.ToolbarB()->isVisible());
    EXPECT_FALSE(frame.AddressBar()->isVisible());
    EXPECT_TRUE(frame.Action(1000)->isVisible());
    EXPECT_FALSE(frame.Action(1000)->isEnabled());
    EXPECT_FALSE(frame.Action(1001)->isVisible());
    EXPECT_FALSE(frame.Action(1002)->isEnabled());
    EXPECT_FALSE(frame.Action(1012)->isVisible());

    EXPECT_EQ(frame.Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(frame.PaneText(0).contains("--image")) << frame.PaneText(0).toStdString();
    EXPECT_EQ(frame.PaneText(2), "FERROMAX");
}

TEST(MainWindow, AMissingImageIsNamedInTheStatusBar) {
    ui::CSession session(OnlyImages({"/nonexistent/ferromax-missing.img"}));
    ui::CMainFrame frame(session);
    EXPECT_EQ(frame.Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(frame.PaneText(0).contains("ferromax-missing.img"))
        << frame.PaneText(0).toStdString();
}

TEST(MainWindow, ViewStyleCommandsSwitchTheList) {
    ui::CSession session(OnlyImages({}));
    ui::CMainFrame frame(session);
    frame.RunCommand(1014);
    EXPECT_EQ(frame.List()->Style(), ui::ViewStyle::LargeIcons);
    EXPECT_TRUE(frame.Action(1014)->isChecked());
    frame.RunCommand(1017);
    EXPECT_EQ(frame.List()->Style(), ui::ViewStyle::Details);
    EXPECT_FALSE(frame.Action(1014)->isChecked());
    // Toolbars off hides the mode's toolbar; on brings it back.
    frame.show();
    frame.Action(1011)->trigger();
    EXPECT_FALSE(frame.ToolbarA()->isVisible());
    frame.Action(1011)->trigger();
    EXPECT_TRUE(frame.ToolbarA()->isVisible());
}

TEST(MainWindow, AMachineFileGivesItsDisksAndNamesWhatItLacks) {
    const std::string folder = testsupport::ScratchDir("ui_machine_file");
    {
        std::ofstream file(folder + "/machine.txt");
        file << "# the GUI fixture disk\nno-devices\nimage "
             << testsupport::Fixture("ui_disk") + "/disk.img\n";
    }
    ui::MachineOptions options;
    options.machine_file = folder + "/machine.txt";
    options.images = {folder + "/missing.img"};
    ui::CSession session(options);
    ui::CMainFrame frame(session);
    ASSERT_EQ(frame.Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(frame.Tree()->topLevelItem(0)->text(0), "HardDisk1 [8 Mb]");
    EXPECT_TRUE(frame.PaneText(0).contains("missing.img")) << frame.PaneText(0).toStdString();

    QStringList args{"ferromax", "--machine", "m.txt", "--image", "a.img", "--no-devices"};
    ui::MachineOptions parsed;
    QString error;
    ASSERT_TRUE(ui::ParseOptions(args, parsed, error)) << error.toStdString();
    EXPECT_EQ(parsed.machine_file, "m.txt");
    EXPECT_EQ(parsed.images, std::vector<std::string>{"a.img"});
    EXPECT_TRUE(parsed.no_devices);
}

TEST(MainWindow, AFloppyIsARemovableDriveAtTheRootAndCanBeScanned) {
    uitest::ImageWindow window({testsupport::Fixture("fat12_floppy") + "/volume.img"});
    ASSERT_EQ(window.frame.Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(window.frame.Tree()->topLevelItem(0)->text(0), "A:[ Removable Disk ]");
    EXPECT_EQ(window.session.Document().IsRemovableDrive("A"), 1);
    ASSERT_TRUE(window.Undelete("a"));
    EXPECT_FALSE(window.session.DeletedFiles().empty());
}

TEST(StartUp, RefusesAnNtAccountThatCannotReadTheDisksShown) {
    // An image only its owner may read: another account is no administrator of this machine.
    const std::string image = testsupport::ScratchDir("ui_start") + "/private.img";
    {
        std::ofstream file(image, std::ios::binary);
        file << std::string(1474560, '\0');
    }
    std::filesystem::permissions(
        image, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ui::CSession session(OnlyImages({image}));
    ASSERT_TRUE(session.BuildMachine(nullptr));
    CToolvex toolvex;
    struct Case {
        uint32_t uid;
        bool nt_family;
        int refusal;
    };
    const uint32_t stranger = 54321;
    for (const Case c : {Case{stranger, true, int(app::IDS_NOT_ADMINISTRATOR)},
                         Case{stranger, false, 0}, Case{uint32_t(getuid()), true, 0}}) {
        SCOPED_TRACE("uid " + std::to_string(c.uid));
        platform::SetAccountIdentity(platform::AccountIdentity{c.uid, c.uid, {}});
        EXPECT_EQ(ui::StartRefusal(toolvex, c.nt_family), c.refusal);
    }
    platform::SetAccountIdentity(std::nullopt);
    platform::SetDiskRightsProbe(nullptr);
    EXPECT_EQ(ui::Text(int(app::IDS_NOT_ADMINISTRATOR)),
              "Current user is no Administrator authority");
}

TEST(StartUp, TheProgramOpensOnAnImageInTheLanguageOfTheSettings) {
    const std::string image = testsupport::Fixture("ui_disk") + "/disk.img";
    const std::string folder = testsupport::ScratchDir("ui_program");
    const std::string shot = std::string(FERROMAX_ARTIFACT_DIR) + "/ferromax_start.png";
    std::filesystem::create_directories(FERROMAX_ARTIFACT_DIR);
    // Each store is the program's own: without "CurrentLanguage" it takes the system's
    // language and writes it as the setting, which then wins over the system's.
    auto run = [&](const std::string& store, const std::string& locale, std::string* out) {
        std::filesystem::remove(shot);
        out->clear();
        return testsupport::RunCommand(
            "QT_QPA_PLATFORM=offscreen LC_ALL=" + locale + " FERROMAX_REGISTRY='" + folder + "/" +
                store + "' " + FERROMAX_BIN_DIR + "/ferromax --no-devices --image '" + image +
                "' --screenshot '" + shot + "' 2>>'" + folder + "/stderr.txt'",
            out);
    };
    const std::string english =
        "Ferromax Professional 0.1\nFile(&F)\tEdit(&E)\tView(&V)\tTools(&V)\tHelp(&H)\n";
    const std::string korean =
        "Ferromax Professional 0.1\n파일(&F)\t편집(&E)\t보기(&V)\t도구(&V)\t도움말(&H)\n";
    std::string out;
    EXPECT_EQ(run("a.db", "C", &out), 0);
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_EQ(out, english);
    EXPECT_EQ(run("b.db", "ko_KR.UTF-8", &out), 0);
    EXPECT_EQ(out, korean);
    EXPECT_EQ(run("b.db", "C", &out), 0);
    EXPECT_EQ(out, korean);

    // A platform the program does not know ends it with a message.
    EXPECT_NE(testsupport::RunCommand(std::string("QT_QPA_PLATFORM=offscreen ") + FERROMAX_BIN_DIR +
                                      "/ferromax --no-devices --platform os2 2>/dev/null"),
              0);
}

TEST(StartUp, AnExceptionNothingCatchesIsReportedNotAborted) {
    // The preloaded operator new throws on any allocation of 4 KiB or more: none is made
    // before main, the window's start makes some.
    const std::string folder = testsupport::ScratchDir("thrown");
    for (const auto& c : testsupport::INJECTED_EXCEPTIONS) {
        std::string err;
        const int rc = testsupport::RunCommand(
            "QT_QPA_PLATFORM=offscreen FERROMAX_REGISTRY='" + folder + "/registry.db' " +
                testsupport::ThrowingNewPrefix(FERROMAX_THROWING_NEW, c.kind, 4096) +
                "timeout 120 " + FERROMAX_BIN_DIR + "/ferromax --no-devices --screenshot '" +
                folder + "/shot.png' 2>&1 >/dev/null",
            &err);
        EXPECT_EQ(rc, 1) << c.kind << ": " << err;
        EXPECT_NE(err.find(std::string("ferromax: internal error: ") + c.reported),
                  std::string::npos)
            << c.kind << ": " << err;
    }
}

}  // namespace
