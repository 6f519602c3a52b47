// The FAT side of Data Recovery: the cluster classifier, the folder rebuild and the lost
// data's listing and saving, on tool-made volumes (a FAT32 volume formatted again over an old
// one, and the common FAT32 fixture with small patches where a case needs a broken link).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "fat/fat_layout.h"
#include "scan/fat_cluster_scan.h"
#include "scan/fat_lost_data.h"
#include "scan/fat_rebuild.h"
#include "scan/signature.h"
#include "tests/fat/fat_support.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

void PutLe(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A short entry at offset at: 11 name bytes, attributes, cluster, dates and times, size.
void PutEntry(std::vector<uint8_t>& b, size_t at, const char* name11, uint8_t attr,
              uint64_t cluster, uint16_t date, uint16_t time, uint32_t size) {
    namespace de = fat::dirent;
    for (size_t i = 0; i < 11; ++i) b[at + i] = static_cast<uint8_t>(name11[i]);
    b[at + de::ATTR] = attr;
    PutLe(b, at + de::CREATE_TIME, time, 2);
    PutLe(b, at + de::CREATE_DATE, date, 2);
    PutLe(b, at + de::ACCESS_DATE, date, 2);
    PutLe(b, at + de::CLUSTER_HIGH, cluster >> 16, 2);
    PutLe(b, at + de::WRITE_TIME, time, 2);
    PutLe(b, at + de::WRITE_DATE, date, 2);
    PutLe(b, at + de::CLUSTER_LOW, cluster & 0xFFFF, 2);
    PutLe(b, at + de::FILE_SIZE, size, 4);
}

constexpr uint16_t DATE = (29 << 9) | (6 << 5) | 15;  // 2009-06-15
constexpr uint16_t TIME = (10 << 11) | (20 << 5) | 15;

// The first sector of a folder: "." naming dot, ".." naming dotdot (with date and time, or
// without both), and one file entry.
std::vector<uint8_t> FolderSector(uint64_t dot, uint64_t dotdot, bool dated = true,
                                  uint32_t dotdot_size = 0) {
    std::vector<uint8_t> s(512, 0);
    PutEntry(s, 0, ".          ", 0x10, dot, DATE, TIME, 0);
    PutEntry(s, 32, "..         ", 0x10, dotdot, dated ? DATE : 0, dated ? TIME : 0, dotdot_size);
    PutEntry(s, 64, "FILE    TXT", 0x20, 77, DATE, TIME, 1234);
    return s;
}

struct ClassifyCase {
    const char* name;
    std::vector<uint8_t> sector;
    uint64_t n;
    bool fat32;
    bool blank, folder, record;
    const char* tag;  // the signature hit's tag, "" for none
};

std::vector<ClassifyCase> ClassifyCases() {
    std::vector<ClassifyCase> cases;
    std::vector<uint8_t> f6(512, 0xF6);
    cases.push_back({"never_written", f6, 100, true, true, false, false, ""});
    cases.push_back({"zeros", std::vector<uint8_t>(512, 0), 100, true, true, false, false, ""});
    // Zeros in the first five bytes hide a header further on.
    std::vector<uint8_t> late(512, 0);
    late[8] = 0xFF;
    cases.push_back({"zero_head", late, 100, true, true, false, false, ""});
    cases.push_back(
        {"folder", FolderSector(0x12345, 0x20000), 0x12345, true, false, true, true, ""});
    cases.push_back({"folder_fat16", FolderSector(300, 0), 300, false, false, true, true, ""});
    // FAT12/16 keep no high word: what is there is not part of the cluster.
    auto high = FolderSector(300, 0);
    PutLe(high, fat::dirent::CLUSTER_HIGH, 7, 2);
    cases.push_back({"fat16_ignores_high_word", high, 300, false, false, true, true, ""});
    cases.push_back({"fat32_counts_high_word", high, 300, true, false, false, false, ""});
    cases.push_back(
        {"dot_names_other_cluster", FolderSector(500, 0), 501, true, false, false, false, ""});
    cases.push_back({"dot_names_cluster_1", FolderSector(1, 0), 1, true, false, false, false, ""});
    cases.push_back(
        {"dotdot_without_dates", FolderSector(600, 2, false), 600, true, false, true, false, ""});
    cases.push_back(
        {"dotdot_with_size", FolderSector(600, 2, true, 512), 600, true, false, true, false, ""});
    auto not_dir = FolderSector(700, 0);
    not_dir[32 + fat::dirent::ATTR] = 0x20;
    cases.push_back({"dotdot_not_folder", not_dir, 700, true, false, false, false, ""});
    // The pair followed by bytes that are no directory entries (text).
    auto text = FolderSector(800, 0);
    for (size_t i = 64; i < 512; ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
    cases.push_back({"pair_then_text", text, 800, true, false, false, false, ""});
    std::vector<uint8_t> jpeg(512, 0x41);
    jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF;
    cases.push_back({"jpeg", jpeg, 900, true, false, false, false, "JPG"});
    return cases;
}

TEST(FatClusterClassify, Table) {
    for (const auto& c : ClassifyCases()) {
        SCOPED_TRACE(c.name);
        scan::FatClusterRules rules;
        rules.fat32 = c.fat32;
        rules.max_cluster = 0x0FFFFFF5;
        rules.prefix = '_';
        const scan::ClusterVerdict v = scan::ClassifyFatCluster(c.sector, c.n, rules);
        EXPECT_EQ(v.blank, c.blank);
        EXPECT_EQ(v.folder, c.folder);
        ASSERT_EQ(v.record.has_value(), c.record);
        const std::string tag =
            v.signature_row ? std::string(scan::SignatureRows()[v.signature_row].tag) : "";
        EXPECT_EQ(tag, c.tag);
        if (v.record) {
            EXPECT_EQ(v.record->item.FirstCluster, c.n);
            EXPECT_EQ(v.record->item.Name, "_ " + std::to_string(c.n));
            EXPECT_TRUE(v.record->item.IsFolder());
            EXPECT_EQ(v.record->item.Status, disk::ItemStatus::Deleted);
            EXPECT_EQ(disk::DateText(v.record->item.Modified), "2009-06-15");
        }
    }
    // The parent is the ".." entry's cluster, with its high word on FAT32 only.
    scan::FatClusterRules rules;
    rules.fat32 = true;
    EXPECT_EQ(scan::ClassifyFatCluster(FolderSector(0x12345, 0x20000), 0x12345, rules)
                  .record->parent_cluster,
              0x20000u);
    rules.fat32 = false;
    EXPECT_EQ(scan::ClassifyFatCluster(FolderSector(0x2345, 0x20003), 0x2345, rules)
                  .record->parent_cluster,
              3u);
    const auto short_sector = FolderSector(5, 0);
    EXPECT_FALSE(scan::ClassifyFatCluster(std::span(short_sector).first(511), 5, rules).folder);
}

// The reformatted fixture: its folder of source files and what it says about them.
struct Reformatted {
    std::string dir = testsupport::Fixture("fat32_reformatted");
    std::string image = dir + "/volume.img";
    std::set<std::string> one_cluster_folders;
    Reformatted() {
        std::ifstream in(dir + "/one_cluster_folders");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) one_cluster_folders.insert(line);
    }
};

// Every regular file below root, by its path relative to root.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = e.path().string();
    }
    return files;
}

// With the volume's new FAT, and with no FAT at all (a volume adopted after its FATs were
// lost): the lost folders, their contents and files come back the same way.
class ReformattedVolume : public ::testing::TestWithParam<bool> {};

TEST_P(ReformattedVolume, OldFoldersComeBackUnderLostFolderWithTheirFilesByteExact) {
    const bool without_fat = GetParam();
    Reformatted fx;
    const std::string hash_before = testsupport::Sha256Of(fx.image);
    fattest::ScannedImage img(fx.image);
    ASSERT_EQ(img.opened, 1);
    if (without_fat) {
        ASSERT_EQ(img.fat.SelectFatTable(0), 0);
    }
    scan::CFatLostData lost(img.fat, fat::NameOptions{"_", 437});
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    const scan::FatClusterScan& found = lost.Scan(0, 0, &sink, &running);
    EXPECT_FALSE(found.stopped);
    EXPECT_EQ(found.next, img.fat.LastClusterOnDevice() + 1);
    // The old folders and the new volume's live ones.
    uint64_t folders = 0;
    for (const auto& e : fs::recursive_directory_iterator(fx.dir + "/src"))
        folders += e.is_directory() && e.path().parent_path().filename() != "src";  // not old, new
    EXPECT_EQ(found.folders_seen, folders);
    EXPECT_EQ(found.folders.size(), folders);
    EXPECT_EQ(sink.Counter(scan::COUNTER_FOUND_FOLDERS), static_cast<int64_t>(folders));
    EXPECT_EQ(sink.Counter(scan::COUNTER_FOUND_FILES), static_cast<int64_t>(found.found.size()));

    lost.Rebuild(&sink);
    // The four old top folders, and not their sub-folders nor the live folder.
    const auto rows = lost.LostFolderRows();
    ASSERT_EQ(rows.size(), 4u);
    std::set<std::string> top_names;
    std::map<std::string, disk::FoundItem> top_by_name;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Name, "_ " + std::to_string(rows[i].FirstCluster));
        EXPECT_EQ(rows[i].Status, disk::ItemStatus::Deleted);
        std::set<std::string> names;
        bool subfolder = false;
        for (const auto& item : lost.ListLostFolder(rows[i])) {
            names.insert(item.Name);
            subfolder |= item.IsFolder();
        }
        EXPECT_EQ(lost.LostFolders()[i].has_subfolder, subfolder);
        // The top folders are told apart by a long name they hold.
        for (const char* top :
             {"Project Alpha", "Photos 2009", "Documents Archive", "Big Folder With Many Files"}) {
            const std::string src = fx.dir + "/src/old/" + top;
            for (const auto& e : fs::directory_iterator(src)) {
                if (names.count(e.path().filename().string())) {
                    top_names.insert(top);
                    top_by_name[top] = rows[i];
                    break;
                }
            }
        }
    }
    EXPECT_EQ(top_names.size(), 4u);
    // A sub-folder is listed with its long name and can be listed in turn.
    std::set<std::string> deep;
    for (const auto& item : lost.ListLostFolder(top_by_name["Project Alpha"])) {
        if (item.Name != "Source Files") continue;
        for (const auto& sub : lost.ListLostFolder(item)) {
            deep.insert(sub.Name);
            EXPECT_EQ(sub.FolderPath, top_by_name["Project Alpha"].Name + "\\Source Files\\");
        }
    }
    std::set<std::string> source_names;
    for (const auto& e : fs::directory_iterator(fx.dir + "/src/old/Project Alpha/Source Files"))
        source_names.insert(e.path().filename().string());
    EXPECT_EQ(deep, source_names);

    // The old root's picture is a lost file; the new root's picture and the pictures the
    // lost folders list are known by name and not shown again.
    const auto tags = lost.LostFileTags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].tag, "JPG");
    EXPECT_EQ(tags[0].count, 1u);
    EXPECT_EQ(lost.RebuildResults().hidden_root_files, 1u);
    uint64_t listed_pictures = 0;
    for (const auto& [rel, path] : FilesBelow(fx.dir + "/src/old"))
        listed_pictures += rel.find('/') != std::string::npos && rel.ends_with(".jpg");
    EXPECT_GT(listed_pictures, 0u);
    EXPECT_EQ(lost.RebuildResults().hidden_known_files, listed_pictures);
    const auto pictures = lost.ListLostFiles("JPG");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].Status, disk::ItemStatus::LostFile);
    EXPECT_EQ(pictures[0].Name, "_ " + std::to_string(pictures[0].FirstCluster) + ".jpg");

    // Saving every lost folder and the lost picture.
    const std::string out = testsupport::ScratchDir(without_fat ? "lost_nofat" : "lost_fat");
    disk::SaveState state;
    auto selection = rows;
    selection.push_back(pictures[0]);
    lost.Save(selection, out, state);
    EXPECT_EQ(img.volume.FatOk, without_fat ? 0 : 1);  // the FAT is in effect again

    // The default size of a lost file's hit is saved; the picture is at its head.
    const auto picture = testsupport::ReadFileBytes(out + "/" + pictures[0].Name);
    const auto rootpic = testsupport::ReadFileBytes(fx.dir + "/src/old/ROOTPIC.JPG");
    ASSERT_EQ(picture.size(), uint64_t{1} << 20);
    EXPECT_TRUE(std::equal(rootpic.begin(), rootpic.end(), picture.begin()));

    std::map<std::string, std::string> expected;  // relative source path -> source file
    for (const auto& [rel, path] : FilesBelow(fx.dir + "/src/old"))
        if (rel.find('/') != std::string::npos) expected[rel] = path;
    size_t big_saved = 0;
    for (const auto& [top, row] : top_by_name) {
        for (const auto& [rel, path] : FilesBelow(out + "/" + row.Name)) {
            const std::string src_rel = top + "/" + rel;
            ASSERT_TRUE(expected.count(src_rel)) << src_rel;
            EXPECT_EQ(testsupport::ReadFileBytes(path),
                      testsupport::ReadFileBytes(expected[src_rel]))
                << src_rel;
            if (top == "Big Folder With Many Files") ++big_saved;
        }
    }
    // Every file of a folder whose entries fit in one cluster; of the folder whose later
    // clusters lie between its files', those its first cluster lists.
    for (const auto& [rel, path] : expected) {
        const std::string folder = fs::path(rel).parent_path().string();
        if (!fx.one_cluster_folders.count(folder)) continue;
        const std::string top = rel.substr(0, rel.find('/'));
        EXPECT_TRUE(fs::exists(out + "/" + top_by_name[top].Name + rel.substr(top.size()))) << rel;
    }
    EXPECT_GE(big_saved, 10u);
    EXPECT_TRUE(
        fs::is_directory(out + "/" + top_by_name["Documents Archive"].Name + "/Empty Folder"));
    EXPECT_EQ(testsupport::Sha256Of(fx.image), hash_before);
}

INSTANTIATE_TEST_SUITE_P(FatTable, ReformattedVolume, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NoFat" : "NewFat"; });

TEST(FatClusterScan, CancelKeepsWhatWasFoundAndSaysWhereToGoOn) {
    Reformatted fx;
    fattest::ScannedImage img(fx.image);
    ASSERT_EQ(img.opened, 1);
    scan::FatClusterRules rules;
    rules.fat32 = true;
    rules.max_cluster = img.volume.MaxCluster;
    disk::ContinueFlag running{false};
    const auto cut = scan::ScanFatClusters(img.fat, 2, 0, rules, nullptr, &running);
    EXPECT_TRUE(cut.stopped);
    EXPECT_EQ(cut.next, 2u);
    // A range: only the clusters in it.
    running = true;
    const auto all = scan::ScanFatClusters(img.fat, 2, 0, rules, nullptr, &running);
    ASSERT_GE(all.folders.size(), 2u);
    const uint64_t second = all.folders[1].item.FirstCluster;
    const auto part = scan::ScanFatClusters(img.fat, second, second, rules, nullptr, &running);
    ASSERT_EQ(part.folders.size(), 1u);
    EXPECT_EQ(part.folders[0].item.FirstCluster, second);
}

using Patches = std::vector<std::pair<uint64_t, std::vector<uint8_t>>>;

// The reformatted fixture, patched where a case needs a link broken.
struct LinkCase {
    const char* name;
    std::function<Patches(const fattest::ScannedImage&)> patch;  // given the original
    std::set<std::string> lost;  // live paths that become Lost Folder rows besides the old tops
};

uint64_t ByteOf(const fattest::ScannedImage& img, uint64_t sector, uint64_t offset) {
    return (sector - img.volume.PartitionStart) * 512 + offset;
}

// The cluster field of the short entry at byte offset at, set to cluster.
Patches ClusterPatch(uint64_t at, uint64_t cluster) {
    namespace de = fat::dirent;
    return {{at + de::CLUSTER_LOW, fattest::LeBytes(cluster & 0xFFFF, 2)},
            {at + de::CLUSTER_HIGH, fattest::LeBytes(cluster >> 16, 2)}};
}

TEST(FatRebuild, ReachabilityCases) {
    Reformatted fx;
    fattest::ScannedImage original(fx.image);
    ASSERT_EQ(original.opened, 1);
    const disk::FoundItem* live = original.Find("Live Folder");
    const disk::FoundItem* sub = original.Find("Live Folder/Live Sub");
    const disk::FoundItem* sub_file = original.Find("Live Folder/Live Sub/sub file.txt");
    ASSERT_TRUE(live && sub && sub_file);
    const auto& v = original.volume;
    // The old top folders are lost in every case; old sub-folders are listed by their lost
    // parents and never at the top.
    const std::vector<LinkCase> cases = {
        // The live tree lists both live folders: neither is lost.
        {"live_tree_lists_them", [](const auto&) { return Patches{}; }, {}},
        // Live Folder no longer lists Live Sub (its entry names cluster 0 now), though the
        // sub-folder's ".." still names it.
        {"live_parent_forgot_it",
         [&](const auto& img) {
             return ClusterPatch(ByteOf(img, sub->EntrySector, sub->EntryOffset), 0);
         },
         {"Live Folder/Live Sub"}},
        // Live Folder's ".." names Live Sub, whose ".." names Live Folder: the walk up never
        // ends in the root, so Live Folder is lost; Live Sub is listed by it, a found folder.
        {"dotdot_cycle",
         [&](const auto& img) {
             return ClusterPatch(ByteOf(img, v.ClusterToSector(live->FirstCluster), 32),
                                 sub->FirstCluster);
         },
         {"Live Folder"}},
        // As above, and Live Sub's file entry turned into a folder entry naming Live Folder:
        // the two found folders list each other and neither reaches the root; the first met
        // becomes a Lost Folder row so that the ring is not hidden.
        {"found_folders_list_each_other",
         [&](const auto& img) {
             const uint64_t entry = ByteOf(img, sub_file->EntrySector, sub_file->EntryOffset);
             Patches p = ClusterPatch(ByteOf(img, v.ClusterToSector(live->FirstCluster), 32),
                                      sub->FirstCluster);
             const Patches as_folder = ClusterPatch(entry, live->FirstCluster);
             p.insert(p.end(), as_folder.begin(), as_folder.end());
             p.push_back({entry + fat::dirent::ATTR, {fat::dirent::ATTR_DIRECTORY}});
             p.push_back({entry + fat::dirent::FILE_SIZE, {0, 0, 0, 0}});
             return p;
         },
         {"Live Folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto patches = c.patch(original);
        const std::string image =
            patches.empty() ? fx.image
                            : fattest::PatchedCopy("fat32_reformatted", "volume.img", patches);
        fattest::ScannedImage img(image);
        ASSERT_EQ(img.opened, 1);
        scan::CFatLostData lost(img.fat);
        lost.Scan(0, 0, nullptr, nullptr);
        const auto& rebuilt = lost.Rebuild(nullptr);
        std::set<uint64_t> expected;
        for (const auto& path : c.lost) expected.insert(original.Find(path)->FirstCluster);
        const auto& folders = lost.ScanResults().folders;
        ASSERT_EQ(rebuilt.reach.size(), folders.size());
        size_t old_tops = 0;
        for (size_t i = 0; i < folders.size(); ++i) {
            const uint64_t cluster = folders[i].item.FirstCluster;
            const bool is_live = cluster == live->FirstCluster || cluster == sub->FirstCluster;
            if (is_live) {
                EXPECT_EQ(rebuilt.reach[i] == scan::FolderReach::Lost, expected.count(cluster) != 0)
                    << cluster;
            } else if (folders[i].parent_cluster == 0) {
                EXPECT_EQ(rebuilt.reach[i], scan::FolderReach::Lost);
                ++old_tops;
            } else {
                EXPECT_EQ(rebuilt.reach[i], scan::FolderReach::ListedByFound);
            }
        }
        EXPECT_EQ(old_tops, 4u);
        EXPECT_EQ(lost.LostFolders().size(), old_tops + expected.size());
    }
    // The walk up ends at a cluster it passed.
    fattest::ScannedImage cyclic(fattest::PatchedCopy(
        "fat32_reformatted", "volume.img",
        ClusterPatch(ByteOf(original, v.ClusterToSector(live->FirstCluster), 32),
                     sub->FirstCluster)));
    EXPECT_EQ(scan::TopFolderCluster(cyclic.fat, sub->FirstCluster), 0u);
    EXPECT_EQ(scan::TopFolderCluster(original.fat, sub->FirstCluster), live->FirstCluster);
    EXPECT_EQ(scan::TopFolderCluster(original.fat, live->FirstCluster), live->FirstCluster);
    // A cluster that is not a folder's first.
    EXPECT_EQ(scan::TopFolderCluster(original.fat, original.Find("NEW.JPG")->FirstCluster), 0u);
}

TEST(FatRebuild, HideKnownFileOnlyForTypedNamesAtThatPosition) {
    scan::FoundDataList found(3);
    found[0].position = 10;
    found[1].position = 20;
    found[2].position = 30;
    EXPECT_FALSE(scan::HideKnownFile(found, 20, "notes.txt"));
    EXPECT_FALSE(scan::HideKnownFile(found, 25, "photo.jpg"));
    EXPECT_TRUE(scan::HideKnownFile(found, 20, "Photo.JPG"));
    EXPECT_EQ(found[0].show, 1u);
    EXPECT_EQ(found[1].show, 2u);
    EXPECT_EQ(found[2].show, 1u);
}

// The FAT16 fixture's tool stamped every entry at midnight: its folders' ".." entries carry
// a date but a time of 0, so they are counted and not recorded.
TEST(FatClusterScan, Fat16FoldersWithoutATimeAreCountedNotRecorded) {
    fattest::ScannedImage img(testsupport::Fixture("fat16") + "/volume.img");
    ASSERT_EQ(img.opened, 1);
    ASSERT_EQ(img.volume.Kind, disk::FsKind::Fat16);
    uint64_t folders = 0;
    for (const auto& item : img.results.all) folders += item.IsFolder();
    ASSERT_GT(folders, 0u);
    scan::CFatLostData lost(img.fat);
    const auto& found = lost.Scan(0, 0, nullptr, nullptr);
    EXPECT_EQ(found.folders_seen, folders);
    EXPECT_TRUE(found.folders.empty());
    EXPECT_TRUE(lost.Rebuild(nullptr).lost.empty());
}

}  // namespace
