// The main window on a machine without disks: structure, labels and drive mode.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "tests/ui/ui_test_support.h"
#include "ui/main_frame.h"
#include "ui/text.h"
#include "ui/view_file_list.h"

namespace {

TEST(MainWindow, OpensInDriveModeWithAHintWhenNoDiskIsReadable) {
    ui::CSession session(ui::MachineOptions{{}, true, {}});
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
    ui::CSession session(ui::MachineOptions{{"/nonexistent/ferromax-missing.img"}, true, {}});
    ui::CMainFrame frame(session);
    EXPECT_EQ(frame.Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(frame.PaneText(0).contains("ferromax-missing.img"))
        << frame.PaneText(0).toStdString();
}

TEST(MainWindow, ViewStyleCommandsSwitchTheList) {
    ui::CSession session(ui::MachineOptions{{}, true, {}});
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

}  // namespace
