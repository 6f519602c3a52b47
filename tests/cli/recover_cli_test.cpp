// ferromax-cli recover and search-fs --adopt, run as a program over disks made by the real
// tools and then damaged as a user's would be: a quick reformat (FAT32 and NTFS), a disk whose
// tables and two boot sectors were zeroed, a card image with no file system left, and a FAT32
// whose boot sector and FATs are gone. What the program lists and saves is checked against
// what the tools put in; the images are never changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/fixtures.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using clitest::Cli;

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every regular file below root by its path relative to root.
std::map<std::string, fs::path> FilesBelow(const fs::path& root) {
    std::map<std::string, fs::path> files;
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = e.path();
    }
    return files;
}

TEST(CliRecover, NtfsQuickReformatBringsBackNamesPathsAndBytes) {
    const std::string folder = testsupport::Fixture("ntfs_reformat");
    const std::string image = folder + "/image.ntfs";
    const std::string before = testsupport::Sha256Of(image);
    const std::string out_dir = testsupport::ScratchDir("recover_ntfs_reformat");
    std::string out;
    ASSERT_EQ(Cli("recover '" + image + "' --json --out '" + out_dir + "'", &out), 0);
    const json items = json::parse(out);
    std::map<std::string, json> by_path;
    for (const auto& item : items) by_path[item["path"]] = item;

    // Every file of the old volume, under its own name and folders below "Lost Folder".
    std::ifstream manifest(folder + "/manifest.tsv");
    std::string kind, path, size, sha;
    size_t old_files = 0, exact = 0;
    while (std::getline(manifest, kind, '\t') && std::getline(manifest, path, '\t') &&
           std::getline(manifest, size, '\t') && std::getline(manifest, sha)) {
        if (kind != "old") continue;
        ++old_files;
        const auto it = by_path.find("Lost Folder/" + path);
        ASSERT_NE(it, by_path.end()) << path;
        EXPECT_EQ(it->second["category"], "lost-folder");
        EXPECT_EQ(it->second["size"].get<uint64_t>(), std::stoull(size)) << path;
        const fs::path saved = fs::path(out_dir) / "Lost Folder" / path;
        if (testsupport::Sha256Of(saved.string()) == sha) ++exact;
    }
    EXPECT_GT(old_files, 1000u);
    EXPECT_EQ(exact, old_files);
    EXPECT_EQ(testsupport::Sha256Of(image), before);
}

TEST(CliRecover, Fat32QuickReformatListsLostFoldersAndSavesTheirFilesWhole) {
    const std::string folder = testsupport::Fixture("fat32_reformatted");
    const std::string image = folder + "/volume.img";
    const std::string before = testsupport::Sha256Of(image);
    const std::string out_dir = testsupport::ScratchDir("recover_fat32_reformatted");
    std::string out;
    ASSERT_EQ(Cli("recover '" + image + "' --json --out '" + out_dir + "'", &out), 0);
    std::map<std::string, size_t> categories;
    bool lost_jpeg = false;
    for (const auto& item : json::parse(out)) {
        ++categories[item["category"].get<std::string>()];
        if (item["category"] == "lost-file" && item["signature"] == "JPG") {
            lost_jpeg = item["position"].get<uint64_t>() >= 2;
        }
    }
    EXPECT_GT(categories["lost-folder"], 150u);
    EXPECT_GT(categories["live"], 0u);  // the new volume's own files
    EXPECT_TRUE(lost_jpeg);

    // The files of the old folders that fitted one cluster (their listing is whole) come back
    // with their long names and bytes; the old top folders' own names were in the old root,
    // which the format replaced.
    std::map<std::string, std::string> saved;  // file name → bytes
    for (const auto& [rel, p] : FilesBelow(fs::path(out_dir) / "Lost Folder"))
        saved[p.filename().string()] = Bytes(p);
    std::ifstream list(folder + "/one_cluster_folders");
    std::string old_folder;
    size_t checked = 0;
    while (std::getline(list, old_folder)) {
        for (const auto& e :
             fs::directory_iterator(fs::path(folder) / "src" / "old" / old_folder)) {
            if (!e.is_regular_file()) continue;
            const auto it = saved.find(e.path().filename().string());
            ASSERT_NE(it, saved.end()) << e.path();
            EXPECT_EQ(it->second, Bytes(e.path())) << e.path();
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
    EXPECT_TRUE(fs::exists(fs::path(out_dir) / "Root Folder" / "NEW.JPG"));
    EXPECT_EQ(testsupport::Sha256Of(image), before);
}

TEST(CliRecover, DiskWithoutTablesListsItsVolumesThenRecoversTheChosenOne) {
    const std::string folder = testsupport::Fixture("lost_partitions");
    const std::string image = folder + "/disk.img";
    const std::string before = testsupport::Sha256Of(image);
    std::string out;
    ASSERT_EQ(Cli("recover '" + image + "' --json", &out), 0);
    const json rows = json::parse(out)["partitions"];
    std::ifstream volumes(folder + "/volumes.tsv");
    std::string start, fs_name, kind;
    size_t n = 0;
    while (volumes >> start >> fs_name >> kind) {
        ++n;
        ASSERT_LE(n, rows.size());
        EXPECT_EQ(rows[n - 1]["start_sector"].get<uint64_t>(), std::stoull(start));
        // Each volume, those found through their backup boot sector too, opens and lists the
        // file the tools put in it.
        ASSERT_EQ(Cli("recover '" + image + "' --json --partition " + std::to_string(n), &out), 0)
            << start << " " << fs_name << " " << kind;
        size_t live = 0;
        for (const auto& item : json::parse(out)) live += item["category"] == "live" ? 1 : 0;
        EXPECT_GE(live, 1u) << start << " " << fs_name << " " << kind;
    }
    EXPECT_EQ(rows.size(), n);
    EXPECT_EQ(Cli("recover '" + image + "' --partition " + std::to_string(n + 1), &out), 1);
    EXPECT_EQ(testsupport::Sha256Of(image), before);
}

TEST(CliRecover, DriveLetterIsRecoveredAsItsVolumeNotItsDisk) {
    // The disk's second partition becomes D: (FAT16): recover reads that volume at once.
    const std::string disk = testsupport::Fixture("fat_partitioned") + "/disk.img";
    std::string out;
    ASSERT_EQ(Cli("--image '" + disk + "' recover D: --json", &out), 0);
    const json items = json::parse(out);
    ASSERT_TRUE(items.is_array()) << out;
    bool deleted_file = false;
    for (const auto& item : items) {
        deleted_file |= item["path"] == "Root Folder/docs/Deleted Long Name.bin" &&
                        item["category"] == "deleted";
    }
    EXPECT_TRUE(deleted_file) << out;
}

TEST(CliRecover, SourceWithoutFileSystemIsCarvedAndFilesSavedWhole) {
    const std::string folder = testsupport::Fixture("carve_images");
    const std::string image = folder + "/raw.img";
    const std::string before = testsupport::Sha256Of(image);
    const std::string out_dir = testsupport::ScratchDir("recover_raw");
    std::string out;
    ASSERT_EQ(Cli("recover '" + image + "' --json --out '" + out_dir + "'", &out), 0);
    EXPECT_EQ(out, json::parse(out).dump(2) + "\n");  // the JSON library's layout, signatures too
    std::map<uint64_t, json> by_position;
    for (const auto& item : json::parse(out)) {
        EXPECT_EQ(item["category"], "lost-file");
        by_position[item["position"].get<uint64_t>()] = item;
    }
    // raw.layout: name, tag, whether its format states its length, 4 KiB cluster, bytes.
    std::ifstream layout(folder + "/raw.layout");
    std::string name, tag;
    uint64_t knowable = 0, cluster = 0, bytes = 0;
    size_t files = 0;
    while (layout >> name >> tag >> knowable >> cluster >> bytes) {
        if (!knowable) continue;
        ++files;
        const auto it = by_position.find(cluster);
        ASSERT_NE(it, by_position.end()) << name;
        EXPECT_EQ(it->second["signature"], tag) << name;
        EXPECT_EQ(it->second["size"].get<uint64_t>(), bytes) << name;
        const fs::path saved = fs::path(out_dir) / it->second["path"].get<std::string>();
        EXPECT_EQ(Bytes(saved), Bytes(fs::path(folder) / "files" / name)) << name;
    }
    EXPECT_GT(files, 10u);
    // There is no volume to choose.
    EXPECT_EQ(Cli("recover '" + image + "' --partition 1", &out), 1);
    EXPECT_EQ(testsupport::Sha256Of(image), before);
}

TEST(CliRecover, SearchFsAdoptsAnInferredFat32AndSavesItsTree) {
    const std::string folder = testsupport::Fixture("fat32_no_boot");
    const std::string image = folder + "/volume.img";
    const std::string before = testsupport::Sha256Of(image);
    const std::string out_dir = testsupport::ScratchDir("recover_adopted");
    std::string out;
    ASSERT_EQ(Cli("search-fs '" + image + "' --adopt 1 --json --out '" + out_dir + "'", &out), 0);
    EXPECT_FALSE(json::parse(out).empty());
    std::ifstream manifest(folder + "/manifest.tsv");
    std::string path, size, sha;
    size_t files = 0;
    while (std::getline(manifest, path, '\t') && std::getline(manifest, size, '\t') &&
           std::getline(manifest, sha)) {
        ++files;
        EXPECT_EQ(testsupport::Sha256Of((fs::path(out_dir) / "Root Folder" / path).string()), sha)
            << path;
    }
    EXPECT_GT(files, 3u);
    EXPECT_EQ(Cli("search-fs '" + image + "' --adopt 2", &out), 1);
    EXPECT_EQ(testsupport::Sha256Of(image), before);
}

}  // namespace
