// Windows of other programs found by class and messages posted to them, and the Windows
// folder.
#include "platform/window_messages.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/system.h"
#include "tests/support/fixtures.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Mailboxes in a short folder of their own: a socket's path must fit its address.
class WindowMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/fxmsg-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ::setenv("FERROMAX_MESSAGE_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("FERROMAX_MESSAGE_DIR");
        fs::remove_all(m_dir);
    }
    std::string m_dir;
};

TEST_F(WindowMessages, AClassIsFoundWhileItsMailboxIsOpenAndGetsWhatIsPosted) {
    EXPECT_EQ(FindWindowA("Guardena_Class", nullptr), nullptr);
    {
        WindowMailbox mailbox("Guardena_Class");
        ASSERT_TRUE(mailbox.IsOpen());
        HWND window = FindWindowA("Guardena_Class", nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(FindWindowA("Other_Class", nullptr), nullptr);
        EXPECT_TRUE(PostMessageA(window, 0x0403, 7, -2));
        EXPECT_TRUE(PostMessageA(window, 0x0010, 0, 0));
        const auto first = mailbox.Receive(5000);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->message, 0x0403u);
        EXPECT_EQ(first->wparam, 7u);
        EXPECT_EQ(first->lparam, -2);
        const auto second = mailbox.Receive(5000);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->message, 0x0010u);
        EXPECT_FALSE(mailbox.Receive(0));
    }
    // The program ended: the class is gone and a handle of it reaches nobody.
    EXPECT_EQ(FindWindowA("Guardena_Class", nullptr), nullptr);
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(1), 0x0403, 0, 0));
    EXPECT_FALSE(PostMessageA(nullptr, 0x0403, 0, 0));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(9999), 0x0403, 0, 0));
}

// A message folder of another account (made first in a shared /tmp) is not used: whoever owns
// it could read or forge the messages.
TEST_F(WindowMessages, AFolderOfAnotherAccountIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    ASSERT_EQ(::chown(m_dir.c_str(), 65534, 65534), 0);
    WindowMailbox mailbox("Guardena_Class");
    EXPECT_FALSE(mailbox.IsOpen());
    EXPECT_EQ(FindWindowA("Guardena_Class", nullptr), nullptr);
}

TEST_F(WindowMessages, ClassNamesThatAreNoFileNameFindNothing) {
    for (const char* name : {"", ".", "..", "a/b", "../x"}) {
        WindowMailbox mailbox(name);
        EXPECT_FALSE(mailbox.IsOpen()) << name;
        EXPECT_EQ(FindWindowA(name, nullptr), nullptr) << name;
    }
    EXPECT_EQ(FindWindowA(nullptr, nullptr), nullptr);
}

TEST(WindowsFolder, TheNamedFolderIsMadeAndReported) {
    const std::string folder = testsupport::ScratchDir("windows") + "/made/below";
    ::setenv("FERROMAX_WINDOWS_DIR", (folder + "/").c_str(), 1);
    char buffer[4096] = {};
    const DWORD length = GetWindowsDirectoryA(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), folder);
    EXPECT_EQ(length, folder.size());
    EXPECT_TRUE(fs::is_directory(folder));
    // Too small a buffer is told the size it needs and left alone.
    char small[4] = {'x', 0, 0, 0};
    EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), folder.size() + 1);
    EXPECT_EQ(small[0], 'x');
    // A folder that cannot be made is a failure.
    ::setenv("FERROMAX_WINDOWS_DIR", "/proc/ferromax-no-windows", 1);
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 0u);
    ::unsetenv("FERROMAX_WINDOWS_DIR");
}

}  // namespace
