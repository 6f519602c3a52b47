// The folder-protection list file, byte by byte, and the notification of the protection
// program.
#include "protect/folder_protection.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FolderList, RecordsAreALengthAndThePathWithNothingBetween) {
    const std::string file = testsupport::ScratchDir("list") + "/oxlAddDir.txt";
    ASSERT_TRUE(protect::WriteFolderList(file, {"/home/me/work", "C:\\Data", ""}));
    const std::string expected = std::string("\x0d\0\0\0/home/me/work", 17) +
                                 std::string("\x07\0\0\0C:\\Data", 11) + std::string(4, '\0');
    EXPECT_EQ(testsupport::ReadFileBytes(file), Bytes(expected));
    EXPECT_EQ(protect::ReadFolderList(file),
              (std::vector<std::string>{"/home/me/work", "C:\\Data", ""}));
    // A shorter list leaves no tail of the longer one; an empty list an empty file.
    ASSERT_TRUE(protect::WriteFolderList(file, {"/x"}));
    EXPECT_EQ(testsupport::ReadFileBytes(file), Bytes(std::string("\x02\0\0\0/x", 6)));
    ASSERT_TRUE(protect::WriteFolderList(file, {}));
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_TRUE(protect::ReadFolderList(file).empty());
}

TEST(FolderList, AMissingFileIsCreatedEmpty) {
    const std::string file = testsupport::ScratchDir("missing") + "/oxlAddDir.txt";
    EXPECT_TRUE(protect::ReadFolderList(file).empty());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(FolderList, ReadingStopsAtARecordThatIsNotWholeOrTooLong) {
    const std::string file = testsupport::ScratchDir("damaged") + "/oxlAddDir.txt";
    const std::string good = std::string("\x03\0\0\0/ok", 7);
    // The damage ends the file, or (a length no path has) comes before more records.
    struct Case {
        const char* what;
        std::string tail;
    };
    const Case cases[] = {
        {"a length cut short", std::string("\x05\0", 2)},
        {"a path cut short", std::string("\x09\0\0\0/sh", 7)},
        {"a length of 1024", std::string("\x00\x04\0\0", 4) + std::string(1024, 'a') + good},
        {"a huge length", std::string("\xff\xff\xff\xff", 4) + good},
    };
    for (const Case& c : cases) {
        WriteBytes(file, good + c.tail);
        EXPECT_EQ(protect::ReadFolderList(file), (std::vector<std::string>{"/ok"})) << c.what;
    }
    // A path ends at its first zero byte, as the protection program reads it.
    WriteBytes(file, std::string("\x05\0\0\0/a\0bc", 9) + good);
    EXPECT_EQ(protect::ReadFolderList(file), (std::vector<std::string>{"/a", "/ok"}));
    // Writing leaves out what no reader would take.
    ASSERT_TRUE(protect::WriteFolderList(file, {"/a", std::string(1024, 'x'), "/b"}));
    EXPECT_EQ(protect::ReadFolderList(file), (std::vector<std::string>{"/a", "/b"}));
}

TEST(FolderList, AFailedWriteKeepsTheOldList) {
    const std::string dir = testsupport::ScratchDir("keep");
    const std::string file = dir + "/oxlAddDir.txt";
    ASSERT_TRUE(protect::WriteFolderList(file, {"/old"}));
    // The scratch name is taken by a folder: the new list cannot be written beside the old.
    fs::create_directory(file + ".new");
    EXPECT_FALSE(protect::WriteFolderList(file, {"/new"}));
    EXPECT_EQ(protect::ReadFolderList(file), (std::vector<std::string>{"/old"}));
}

// Without a Windows folder there is no list: nothing is read, made or written anywhere.
TEST(FolderList, NoPathNoList) {
    const fs::path before = fs::current_path();
    fs::current_path(testsupport::ScratchDir("no_windows"));
    EXPECT_TRUE(protect::ReadFolderList("").empty());
    EXPECT_FALSE(protect::WriteFolderList("", {"/a"}));
    EXPECT_TRUE(fs::is_empty(fs::current_path()));
    fs::current_path(before);
}

TEST(FolderList, TheFileIsInTheWindowsFolder) {
    const std::string dir = testsupport::ScratchDir("windows");
    ::setenv("FERROMAX_WINDOWS_DIR", dir.c_str(), 1);
    EXPECT_EQ(protect::ListFilePath(), dir + "/oxlAddDir.txt");
    ::unsetenv("FERROMAX_WINDOWS_DIR");
}

TEST(ProtectionProgram, IsToldWhenItRunsAndNothingHappensOtherwise) {
    char pattern[] = "/tmp/fxprot-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    ::setenv("FERROMAX_MESSAGE_DIR", pattern, 1);
    EXPECT_FALSE(protect::NotifyProtectionProgram());
    {
        platform::WindowMailbox program(protect::PROTECTION_WINDOW_CLASS);
        ASSERT_TRUE(program.IsOpen());
        EXPECT_TRUE(protect::NotifyProtectionProgram());
        const auto posted = program.Receive(5000);
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->message, 1027u);
        EXPECT_EQ(posted->wparam, 0u);
        EXPECT_EQ(posted->lparam, 0);
    }
    EXPECT_FALSE(protect::NotifyProtectionProgram());
    ::unsetenv("FERROMAX_MESSAGE_DIR");
    fs::remove_all(pattern);
}

}  // namespace
