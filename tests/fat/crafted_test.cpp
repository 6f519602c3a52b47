// Volumes crafted to make the scan's work explode. Each starts from a tool-made fixture and
// applies the smallest hand patch that shows the fault: no formatting tool writes a FAT chain
// that loops, folders whose clusters overlap, or a boot sector that claims more than the
// device holds. The work is bounded by counting FAT lookups and device reads, never by time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fat/fat_support.h"
#include "tests/support/fixtures.h"

namespace {

using fattest::LeBytes;
using fattest::PatchedCopy;
using Patches = std::vector<std::pair<uint64_t, std::vector<uint8_t>>>;

// Byte offset of the first unused (0x00) slot of a FAT12/16 root directory.
uint64_t FirstFreeRootSlot(const std::string& image, const disk::VolumeInfo& v) {
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(image);
    const uint64_t root = v.RootStart * 512;
    for (uint64_t i = 0; i < v.RootEntries; ++i) {
        if (bytes.at(root + 32 * i) == 0) return root + 32 * i;
    }
    ADD_FAILURE() << "the root of " << image << " is full";
    return root;
}

// A short directory entry: name (11 bytes), attributes, first cluster (low word), size, and
// a valid write and access date (2010-01-01) so that the sector looks like a folder's.
std::vector<uint8_t> ShortEntry(const std::string& name11, uint8_t attributes, uint16_t cluster,
                                uint32_t size) {
    std::vector<uint8_t> e(32, 0);
    for (size_t i = 0; i < 11; ++i) e[i] = static_cast<uint8_t>(name11.at(i));
    e[11] = attributes;
    const uint16_t date = (30 << 9) | (1 << 5) | 1;
    for (size_t off : {size_t{18}, size_t{24}}) {
        e[off] = static_cast<uint8_t>(date);
        e[off + 1] = static_cast<uint8_t>(date >> 8);
    }
    e[26] = static_cast<uint8_t>(cluster);
    e[27] = static_cast<uint8_t>(cluster >> 8);
    for (size_t i = 0; i < 4; ++i) e[28 + i] = static_cast<uint8_t>(size >> (8 * i));
    return e;
}

std::string Numbered(char first, const char* stem, size_t n) {
    std::string name = std::string(1, first) + stem;
    name += std::to_string(1000 + n).substr(1);
    name.resize(11, ' ');
    return name;
}

TEST(CraftedVolumes, ALoopingChainUnderDeletedEntriesEndsAtTheRevisit) {
    // The floppy's FAT entry 100 points at itself, and 16 root slots become deleted files
    // (attribute 0) that start at cluster 100 and claim 0xFFFFFFFF bytes: judging their space
    // walks the chain from 100 for up to 8.4 million clusters.
    const std::string image = testsupport::Fixture("fat12_floppy") + "/volume.img";
    fattest::ScannedImage clean(image);
    ASSERT_EQ(clean.opened, 1);
    const uint64_t fat = clean.volume.FirstFatSector * 512;
    const uint8_t high_nibble = testsupport::ReadFileBytes(image).at(fat + 151) & 0xF0;
    Patches patches = {{fat + 150, {0x64, high_nibble}}};  // entry 100 (even): 12 bits = 100
    const uint64_t slot = FirstFreeRootSlot(image, clean.volume);
    constexpr size_t LOOPS = 16;
    for (size_t i = 0; i < LOOPS; ++i)
        patches.push_back(
            {slot + 32 * i, ShortEntry(Numbered('\xE5', "LOOP", i), 0, 100, 0xFFFFFFFF)});
    fattest::ScannedImage scan(PatchedCopy("fat12_floppy", "volume.img", patches));
    ASSERT_EQ(scan.opened, 1);

    size_t looping = 0;
    for (const auto& item : scan.results.Items(scan.results.deleted_files)) {
        if (item.FirstCluster != 100) continue;
        ++looping;
        EXPECT_EQ(item.Status, disk::ItemStatus::Reused) << item.Name;  // cluster 100 is in use
    }
    EXPECT_EQ(looping, LOOPS);
    // The whole scan, loops included, looks up fewer FAT entries than the FAT holds.
    EXPECT_LT(scan.fat.FatLookups(), scan.volume.MaxCluster);

    // A scan cancelled before it starts judges no entry, the root's included.
    const uint64_t before = scan.fat.FatLookups();
    disk::ContinueFlag running{false};
    fat::FatScanResults results;
    fat::CFatUndelete engine(scan.fat, results);
    engine.ScanRoot(nullptr, &running, true);
    EXPECT_TRUE(results.cancelled);
    EXPECT_EQ(scan.fat.FatLookups() - before, 0u);
}

TEST(CraftedVolumes, OverlappingDeletedFoldersAreReadOnce) {
    // 64 free clusters of the FAT16 fixture are filled with deleted folder entries, each naming
    // a later one of these clusters, and a root slot becomes a deleted folder naming the first.
    // A deleted folder runs on through the free clusters that follow it while they look like
    // folder data, so every one of these folders holds all the clusters after its own.
    const std::string image = testsupport::Fixture("fat16") + "/volume.img";
    fattest::ScannedImage clean(image);
    ASSERT_EQ(clean.opened, 1);
    const auto& v = clean.volume;
    constexpr uint64_t COUNT = 64;
    const uint64_t first = v.MaxCluster - COUNT - 16;
    const uint64_t per_cluster = v.BytesPerCluster() / 32;
    Patches patches;
    for (uint64_t i = 0; i < COUNT; ++i) {
        ASSERT_EQ(clean.fat.RawFatEntry(first + i), 0u) << "cluster " << first + i << " is used";
        std::vector<uint8_t> cluster;
        for (uint64_t k = 0; k < per_cluster; ++k) {
            const uint64_t target = first + std::min(COUNT - 1, i + 1 + k);
            const auto e =
                ShortEntry(Numbered('\xE5', "DIR", k), 0x10, static_cast<uint16_t>(target), 0);
            cluster.insert(cluster.end(), e.begin(), e.end());
        }
        patches.push_back({v.ClusterToSector(first + i) * 512, cluster});
    }
    patches.push_back({FirstFreeRootSlot(image, v), ShortEntry(Numbered('\xE5', "TOP", 0), 0x10,
                                                               static_cast<uint16_t>(first), 0)});
    fattest::ScannedImage scan(PatchedCopy("fat16", "volume.img", patches));
    ASSERT_EQ(scan.opened, 1);

    // Every crafted entry is listed at most once, and every crafted cluster read once.
    EXPECT_GT(scan.results.all.size(), clean.results.all.size() + per_cluster);
    EXPECT_LE(scan.results.all.size(), clean.results.all.size() + 1 + COUNT * per_cluster);
    EXPECT_EQ(scan.device->MostReads(v.ClusterToSector(first), COUNT * v.SectorsPerCluster), 1u);
    EXPECT_GT(scan.results.folders_not_followed, 0u);
    EXPECT_FALSE(scan.results.budget_reached);
}

TEST(CraftedVolumes, TheScanStopsAtItsItemBudget) {
    fattest::ScannedImage full(testsupport::Fixture("fat16") + "/volume.img");
    ASSERT_EQ(full.opened, 1);
    EXPECT_EQ(full.results.item_budget, fat::ItemBudget(full.fat));
    EXPECT_FALSE(full.results.budget_reached);
    constexpr uint64_t BUDGET = 5;
    ASSERT_GT(full.results.all.size(), BUDGET);

    fat::FatScanResults results;
    fat::CFatUndelete engine(full.fat, results);
    engine.SetItemBudget(BUDGET);
    engine.ScanRoot(nullptr, nullptr, true);
    EXPECT_TRUE(results.budget_reached);
    EXPECT_FALSE(results.cancelled);
    ASSERT_EQ(results.all.size(), BUDGET);
    EXPECT_EQ(results.parent.size(), BUDGET);
    for (size_t i = 0; i < BUDGET; ++i) EXPECT_EQ(results.all[i].Name, full.results.all[i].Name);
    // The root's own list is not cut by the scan's budget.
    EXPECT_EQ(results.root_entries.size(), full.results.root_entries.size());
}

TEST(CraftedVolumes, AGigabyteFatIsReadOnlyWhereChainsLead) {
    // The FAT32 fixture's boot sector claims 0xFFFFFFFF sectors and 8 Mi sectors per FAT, and
    // the image is stretched (sparsely) to 3 TiB so that every claimed sector exists. The data
    // area then starts 8 GiB in, where all is zero: the listing is empty.
    const std::string image =
        PatchedCopy("fat32", "volume.img",
                    {{0x20, LeBytes(0xFFFFFFFF, 4)}, {0x24, LeBytes(8u << 20, 4)}}, 3ull << 40);
    fattest::ScannedImage scan(image);
    ASSERT_EQ(scan.opened, 1) << scan.fat.LastError();
    EXPECT_EQ(scan.volume.FatOk, 1);
    EXPECT_TRUE(scan.results.all.empty());
    // The boot sector, the FAT's first run and the root cluster: well under a MiB.
    EXPECT_LT(scan.device->bytes_read, uint64_t{1} << 20);

    // On the sound volume every part of the FAT the scan needs is read, and read once.
    fattest::ScannedImage sound(testsupport::Fixture("fat32") + "/volume.img");
    ASSERT_EQ(sound.opened, 1);
    EXPECT_EQ(sound.device->MostReads(sound.volume.FirstFatSector, sound.volume.FatSectors), 1u);
}

}  // namespace
