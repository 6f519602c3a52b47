// The FAT engine against volumes made by mkfs.fat and mtools: every entry mtools wrote or
// removed is listed with its name, and saving gives back the original bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "fat/fat_save.h"
#include "tests/fat/fat_support.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// One fixture recipe and the kind that decoding its boot sector must give;
// INSTANTIATE_TEST_SUITE_P at the end runs each TEST_P once per case.
struct VolumeCase {
    const char* recipe;
    disk::FsKind kind;
};

// Each test reads the recipe's fixture directory, where volume.img is the image and src holds the
// files the save test compares against.
class FixtureVolume : public ::testing::TestWithParam<VolumeCase> {
  protected:
    std::string dir = testsupport::Fixture(GetParam().recipe);
    std::string image = dir + "/volume.img";
};

// Paths in the form PathOf gives them: volume-relative and "/"-separated, matching the long name
// where one exists and the short name otherwise.
const char* LIVE[] = {"HELLO.TXT",
                      "docs",
                      "docs/REPORT.DOC",
                      "docs/sub",
                      "docs/sub/DEEP.BIN",
                      "Long Folder Name",
                      "Long Folder Name/A file with a long name.txt",
                      "EMPTY.DAT",
                      "FRAGMENT.BIN",
                      "KEEP.BIN"};
// What mdel and mdeltree removed, as listed with the default replacement character.
const char* DELETED[] = {"docs/@ONE.TXT", "docs/Deleted Long Name.bin", "@lddir", "@lddir/@nner",
                         "@lddir/@.TXT",  "@lddir/@nner/@.TXT"};

// The scan has the device fetch each folder, live or deleted, before it reads it.
TEST_P(FixtureVolume, EveryFolderIsAskedAheadOfItsRead) {
    // The constructor opens, loads the FAT and scans; opened stays 0 when the file or OpenVolume
    // fails, undelete is then null, so every test checks opened before going on.
    fattest::ScannedImage scan(image);
    ASSERT_EQ(scan.opened, 1) << scan.fat.LastError();
    // The last two are deleted folders, so this also checks that the scan asks ahead for folders
    // it only found as deleted entries.
    for (const char* path : {"docs", "docs/sub", "Long Folder Name", "@lddir", "@lddir/@nner"}) {
        const auto* item = scan.Find(path);
        ASSERT_NE(item, nullptr) << path;
        // The device's vectors count 512-byte sectors from the image start, and ScannedImage was
        // built with partition start 0, so this sector number indexes them directly.
        const uint64_t sector = scan.volume.ClusterToSector(item->FirstCluster);
        // ahead_of_read only grows as far as some WillRead call reached, so a shorter vector
        // already means the sector was never asked ahead; the ASSERT also keeps the next line
        // inside the vector.
        ASSERT_LT(sector, scan.device->ahead_of_read.size()) << path;
        // WillRead marks a sector only while it has no reads yet, so true here together with a
        // nonzero count below shows the ask came before the read.
        EXPECT_TRUE(scan.device->ahead_of_read[sector]) << path;
        EXPECT_GT(scan.device->sector_reads[sector], 0u) << path;
    }
}

TEST_P(FixtureVolume, ListsEveryLiveAndDeletedEntry) {
    fattest::ScannedImage scan(image);
    ASSERT_EQ(scan.opened, 1) << scan.fat.LastError();
    EXPECT_EQ(scan.volume.Kind, GetParam().kind);
    EXPECT_EQ(scan.volume.FatOk, 1);
    for (const char* path : LIVE) {
        const auto* item = scan.Find(path);
        ASSERT_NE(item, nullptr) << path;
        EXPECT_EQ(item->Status, disk::ItemStatus::InUse) << path;
    }
    for (const char* path : DELETED) {
        const auto* item = scan.Find(path);
        ASSERT_NE(item, nullptr) << path;
        EXPECT_EQ(item->Status, disk::ItemStatus::Deleted) << path;
    }
    EXPECT_EQ(scan.Find("docs/sub")->Type, disk::ItemType::Folder);
    EXPECT_EQ(scan.Find("@lddir/@nner")->Type, disk::ItemType::Folder);
    // The two deleted folders are @lddir and @lddir/@nner; the other four DELETED paths are the
    // deleted files.
    EXPECT_EQ(scan.results.deleted_folders.size(), 2u);
    EXPECT_EQ(scan.results.deleted_files.size(), 4u);
    EXPECT_EQ(scan.Find("HELLO.TXT")->Size, 700u);
    EXPECT_EQ(disk::DateText(scan.Find("HELLO.TXT")->Modified), "2010-01-01");
    EXPECT_TRUE(scan.results.unreadable_sectors.empty());
    // Every item's parent is the folder its path names.
    for (size_t i = 0; i < scan.results.all.size(); ++i) {
        // parent holds, for each item, the index in all of the folder that holds it, or a negative
        // value for an item in the root.
        const int64_t p = scan.results.parent[i];
        const std::string folder = scan.results.all[i].FolderPath;
        if (p < 0) {
            EXPECT_EQ(folder, "");
        } else {
            const auto& parent = scan.results.all[static_cast<size_t>(p)];
            // FolderPath ends in a backslash; for example DEEP.BIN's parent "sub" has FolderPath
            // "docs\", so DEEP.BIN's must be "docs\sub\".
            EXPECT_EQ(folder, parent.FolderPath + parent.Name + "\\");
        }
    }
}

// An ASSERT in a void helper returns only from the helper, so one missing output file does not
// stop the comparisons after it.
void ExpectSameBytes(const std::string& saved, const std::string& original) {
    ASSERT_TRUE(fs::exists(saved)) << saved;
    EXPECT_EQ(testsupport::ReadFileBytes(saved), testsupport::ReadFileBytes(original)) << saved;
}

TEST_P(FixtureVolume, SavesLiveAndDeletedFilesByteExact) {
    fattest::ScannedImage scan(image);
    ASSERT_EQ(scan.opened, 1);
    const std::string out = testsupport::ScratchDir("out");
    disk::SaveState state;
    fat::CFatSave save(*scan.undelete, state);
    // Saving root_entries saves the whole tree, rebuilding the folders under out with the names
    // the scan listed.
    save.SaveSelection(scan.results.root_entries, out);
    EXPECT_EQ(state.errors, 0u) << state.last_error_detail;

    const std::string src = dir + "/src";
    ExpectSameBytes(out + "/HELLO.TXT", src + "/live/hello.txt");
    ExpectSameBytes(out + "/docs/REPORT.DOC", src + "/live/docs/report.doc");
    ExpectSameBytes(out + "/docs/sub/DEEP.BIN", src + "/live/docs/sub/deep.bin");
    ExpectSameBytes(out + "/Long Folder Name/A file with a long name.txt",
                    src + "/live/Long Folder Name/A file with a long name.txt");
    ExpectSameBytes(out + "/EMPTY.DAT", src + "/live/empty.dat");
    ExpectSameBytes(out + "/FRAGMENT.BIN", src + "/live/fragment.bin");
    ExpectSameBytes(out + "/KEEP.BIN", src + "/live/KEEP.BIN");
    // Deleted files are saved under their listed names, with "@" in place of the lost first byte,
    // while the source keeps its full name.
    ExpectSameBytes(out + "/docs/@ONE.TXT", src + "/deleted/gone.txt");
    ExpectSameBytes(out + "/docs/Deleted Long Name.bin", src + "/deleted/Deleted Long Name.bin");
    ExpectSameBytes(out + "/@lddir/@.TXT", src + "/deleted/olddir/a.txt");
    ExpectSameBytes(out + "/@lddir/@nner/@.TXT", src + "/deleted/olddir/inner/b.txt");

    // The entry's modification time comes back (2010-01-01 00:00 UTC in the fixture's
    // clock, here read back as local time).
    const auto want = disk::ParseItemTime("2010-01-01", "00:00:00");
    ASSERT_TRUE(want.has_value());
    const auto got = fs::last_write_time(out + "/HELLO.TXT");
    // file_time_type's clock has its own epoch, so the time is moved to system_clock by
    // subtracting one clock's now and adding the other's; the two now calls differ slightly, hence
    // the 2-second margin.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
        got.time_since_epoch() - fs::file_time_type::clock::now().time_since_epoch() +
        std::chrono::system_clock::now().time_since_epoch());
    EXPECT_NEAR(static_cast<double>(secs.count()), static_cast<double>(*want), 2.0);
}

TEST_P(FixtureVolume, TheFragmentedFileNeedsItsChain) {
    // A live file saved from consecutive clusters (as a deleted one is) comes out wrong:
    // the test shows the fixture really is fragmented.
    fattest::ScannedImage scan(image);
    ASSERT_EQ(scan.opened, 1);
    // A copy, so that changing its status leaves the scanned results as they are.
    disk::FoundItem row = *scan.Find("FRAGMENT.BIN");
    row.Status = disk::ItemStatus::Deleted;
    const std::string out = testsupport::ScratchDir("frag");
    disk::SaveState state;
    fat::CFatSave save(*scan.undelete, state);
    // SaveFile returns 1 once it has written the file; the bytes are then expected to differ from
    // the source.
    ASSERT_EQ(save.SaveFile(row, out, "as_deleted.bin"), 1);
    EXPECT_NE(testsupport::ReadFileBytes(out + "/as_deleted.bin"),
              testsupport::ReadFileBytes(dir + "/src/live/fragment.bin"));
}

// Paths listed by sleuthkit's fls, without its type and address columns.
std::set<std::string> FlsPaths(const std::string& args, const std::string& image) {
    std::string out;
    // The image path is wrapped in single quotes, so a path containing one would break the
    // command.
    testsupport::RunCommand("fls " + args + " '" + image + "'", &out);
    std::set<std::string> paths;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // The path is whatever follows the first tab; lines without a tab are skipped.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string name = line.substr(tab + 1);
        if (line.rfind("v/v", 0) == 0 || line.rfind("V/V", 0) == 0) continue;  // virtual files
        if (name.find("(Volume Label Entry)") != std::string::npos) continue;
        paths.insert(name);
    }
    return paths;
}

TEST_P(FixtureVolume, AgreesWithSleuthkit) {
    if (!testsupport::HaveTool("fls")) GTEST_SKIP() << "sleuthkit is not installed";
    fat::NameOptions names;
    names.replacement = "_";  // the character fls shows for a lost first byte
    fattest::ScannedImage scan(image, 0, names);
    ASSERT_EQ(scan.opened, 1);
    std::set<std::string> all, deleted;
    for (const auto& item : scan.results.all) {
        all.insert(fattest::ScannedImage::PathOf(item));
        if (item.IsDeleted()) deleted.insert(fattest::ScannedImage::PathOf(item));
    }
    // -r recurses, -p prints full paths and -d keeps only deleted entries, so the first set is
    // compared with deleted items only and the second with everything.
    EXPECT_EQ(deleted, FlsPaths("-rpd", image));
    EXPECT_EQ(all, FlsPaths("-rp", image));
}

// The last argument names each instantiation after its recipe, so failures read as, for example,
// Fat/FixtureVolume.ListsEveryLiveAndDeletedEntry/fat16.
INSTANTIATE_TEST_SUITE_P(Fat, FixtureVolume,
                         ::testing::Values(VolumeCase{"fat12_floppy", disk::FsKind::Fat12},
                                           VolumeCase{"fat16", disk::FsKind::Fat16},
                                           VolumeCase{"fat32", disk::FsKind::Fat32},
                                           VolumeCase{"fat32_4k", disk::FsKind::Fat32}),
                         [](const auto& info) { return std::string(info.param.recipe); });

}  // namespace
