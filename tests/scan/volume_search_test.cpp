// The recognisers and engines of the partition search and the file-system search over disks
// in memory: boot sectors of tool-made volumes (with the smallest patches for the cases no
// formatter writes), directory clusters, probe positions, resumption and adoption.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "format/byte_reader.h"
#include "scan/adopt_candidate.h"
#include "scan/fs_search.h"
#include "scan/partition_search.h"
#include "scan/volume_recognise.h"
#include "tests/support/fixtures.h"

namespace {

// A disk held in memory; reads past its end fail.
struct MemoryDisk {
    std::vector<uint8_t> bytes;
    uint64_t reads = 0;

    explicit MemoryDisk(uint64_t sectors) : bytes(sectors * 512, 0) {}
    uint64_t Sectors() const { return bytes.size() / 512; }
    uint8_t* At(uint64_t sector) { return bytes.data() + sector * 512; }
    void Put(uint64_t sector, const std::vector<uint8_t>& data) {
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<ptrdiff_t>(sector * 512));
    }
    scan::SectorReader Reader() {
        return [this](uint64_t first, uint32_t count, uint8_t* out) {
            ++reads;
            if (first > Sectors() || Sectors() - first < count) return false;
            std::memcpy(out, At(first), size_t{count} * 512);
            return true;
        };
    }
};

std::vector<uint8_t> FirstSectors(const std::string& path, size_t sectors) {
    std::vector<uint8_t> all = testsupport::ReadFileBytes(path);
    all.resize(std::min(all.size(), sectors * 512));
    return all;
}

void PutLe(std::vector<uint8_t>& s, size_t offset, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) s[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A directory cluster's first sector: "." (cluster) and ".." (parent) and one file entry.
std::vector<uint8_t> DirSector(uint32_t cluster, uint32_t parent) {
    std::vector<uint8_t> s(512, 0);
    auto entry = [&](size_t at, const char* name, uint8_t attr, uint32_t first) {
        std::memcpy(&s[at], name, 11);
        s[at + 11] = attr;
        PutLe(s, at + 16, 0x3A8F, 2);  // a date, as every formatter's entries carry
        PutLe(s, at + 20, first >> 16, 2);
        PutLe(s, at + 26, first & 0xFFFF, 2);
    };
    entry(0, ".          ", 0x10, cluster);
    entry(32, "..         ", 0x10, parent);
    entry(64, "FILE    TXT", 0x20, cluster + 1);
    PutLe(s, 64 + 28, 100, 4);
    return s;
}

TEST(ProbePositions, CylindersAndMebibytesInOneAscendingOrder) {
    struct Case {
        uint64_t disk_mb;
        uint64_t cylinder;
        std::vector<uint64_t> cylinder_probes;  // all of which must be met
    };
    const Case cases[] = {
        {20 * 1024, 16065, {0, 63, 16065, 16128, 32130, 32193}},
        {4 * 1024, 15120, {0, 63, 15120, 15183, 30240, 30303}},
        {8601, 15120, {0, 63, 15120, 15183}},
        {8602, 16065, {0, 63, 16065, 16128}},
    };
    for (const Case& c : cases) {
        const uint64_t disk = c.disk_mb * 2048;
        EXPECT_EQ(scan::CylinderSectors(disk), c.cylinder) << c.disk_mb;
        std::vector<uint64_t> probes;
        for (uint64_t p = scan::NextProbe(disk, 0, true); p != UINT64_MAX && p < 40000;
             p = scan::NextProbe(disk, p, false)) {
            probes.push_back(p);
        }
        EXPECT_TRUE(std::is_sorted(probes.begin(), probes.end()));
        EXPECT_EQ(std::adjacent_find(probes.begin(), probes.end()), probes.end());
        for (uint64_t p : c.cylinder_probes) {
            EXPECT_TRUE(std::binary_search(probes.begin(), probes.end(), p)) << p;
        }
        for (uint64_t p = 0; p < 40000; p += 2048) {
            EXPECT_TRUE(std::binary_search(probes.begin(), probes.end(), p)) << p;
        }
        // Nothing else: every probe is a cylinder start, a track after one, or 1 MiB aligned.
        for (uint64_t p : probes) {
            EXPECT_TRUE(p % c.cylinder == 0 || p % c.cylinder == 63 || p % 2048 == 0) << p;
        }
    }
    EXPECT_EQ(scan::NextProbe(0, 0, true), UINT64_MAX);
    EXPECT_EQ(scan::NextProbe(3000, 2048, false), UINT64_MAX);
}

TEST(BootSectorRows, ToolMadeVolumesAndTheirPatchedCases) {
    const auto fat16 = FirstSectors(testsupport::Fixture("fat16") + "/volume.img", 1);
    const auto fat12 = FirstSectors(testsupport::Fixture("fat12_floppy") + "/volume.img", 1);
    const auto fat32 = FirstSectors(testsupport::Fixture("fat32") + "/volume.img", 1);
    const auto ntfs = FirstSectors(testsupport::Fixture("ntfs_basic") + "/image.ntfs", 1);
    ASSERT_EQ(fat16.size(), 512u);
    ASSERT_EQ(ntfs.size(), 512u);
    struct Case {
        const char* what;
        std::vector<uint8_t> sector;
        std::optional<scan::CandidateFs> fs;  // nullopt: no row
        std::string name;
        uint64_t last_value = 0;  // NTFS: clusters per index buffer
    };
    auto patched = [](std::vector<uint8_t> s, size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), s.begin() + static_cast<ptrdiff_t>(at));
        return s;
    };
    const std::vector<uint8_t> blanks(11, ' ');
    const Case cases[] = {
        {"FAT32", fat32, scan::CandidateFs::Fat32, "FAT32VOL"},
        {"FAT12 floppy", fat12, scan::CandidateFs::Fat12, ""},
        {"FAT16 with a blank label", patched(fat16, 0x2B, blanks), scan::CandidateFs::Fat16,
         "NO NAME"},
        {"FAT12 typed \"FAT     \"", patched(fat12, 0x36, {'F', 'A', 'T', ' ', ' ', ' ', ' ', ' '}),
         scan::CandidateFs::Fat12, ""},
        {"FAT32 text, nonsense sector size", patched(fat32, 0x0B, {0xE8, 0x03}), std::nullopt, ""},
        {"no type text", patched(fat16, 0x36, {'X', 'Y', 'Z', ' ', ' '}), std::nullopt, ""},
        {"no signature", patched(fat32, 0x1FE, {0, 0}), std::nullopt, ""},
        {"master boot record", patched(fat16, 0, {0x33, 0xC0, 0x8E}), std::nullopt, ""},
        {"NTFS", ntfs, scan::CandidateFs::Ntfs, "NTFS", 1},
        {"NTFS index value 0", patched(ntfs, 0x44, {0, 0, 0, 0}), scan::CandidateFs::Ntfs, "NTFS",
         1},
        {"NTFS index value 245", patched(ntfs, 0x44, {245, 0, 0, 0}), scan::CandidateFs::Ntfs,
         "NTFS", 1},
        {"NTFS index value 2", patched(ntfs, 0x44, {2, 0, 0, 0}), scan::CandidateFs::Ntfs, "NTFS",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto row = scan::CandidateFromBootSector(c.sector, 2048);
        ASSERT_EQ(row.has_value(), c.fs.has_value());
        if (!row) continue;
        EXPECT_EQ(row->fs, *c.fs);
        EXPECT_EQ(row->origin, 'b');
        EXPECT_EQ(row->start_sector, 2048u);
        EXPECT_GT(row->end_sector, row->start_sector);
        if (!c.name.empty()) {
            EXPECT_EQ(row->Name(), c.name);
        }
        if (c.fs == scan::CandidateFs::Ntfs) {
            EXPECT_EQ(row->last_value, c.last_value);
        }
    }
    // The floppy keeps its label as formatted (whatever it is, never empty).
    EXPECT_FALSE(scan::CandidateFromBootSector(fat12, 0)->label.empty());
}

TEST(BootSectorRows, AdoptedFat16GeometryAtSector63) {
    // One reserved sector, two FATs of 200 sectors, 512 root entries: a hand patch of a
    // mkfs.fat boot sector, as mkfs.fat sizes its FATs itself.
    std::vector<uint8_t> s = FirstSectors(testsupport::Fixture("fat16") + "/volume.img", 1);
    PutLe(s, 0x0D, 1, 1);
    PutLe(s, 0x0E, 1, 2);
    PutLe(s, 0x10, 2, 1);
    PutLe(s, 0x11, 512, 2);
    PutLe(s, 0x13, 0, 2);
    PutLe(s, 0x16, 200, 2);
    PutLe(s, 0x20, 60000, 4);
    const auto row = scan::CandidateFromBootSector(s, 63);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->fs, scan::CandidateFs::Fat16);
    EXPECT_EQ(row->root_or_mft, 401u);
    EXPECT_EQ(row->first_data_sector, 433u);
    disk::VolumeInfo v;
    ASSERT_EQ(scan::AdoptCandidate(*row, {}, v), scan::AdoptError::None);
    EXPECT_EQ(v.Kind, disk::FsKind::Fat16);
    EXPECT_EQ(v.PartitionStart, 63u);
    EXPECT_EQ(v.RootStart, 464u);
    EXPECT_EQ(v.FirstDataSector, 496u);
    EXPECT_EQ(v.FirstFatSector, 64u);
    EXPECT_EQ(v.TotalSectors, 60000u);
    EXPECT_EQ(v.FatOk, 1);
}

TEST(DirClusterRows, PairsOfFoldersGiveTheClusterSize) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint64_t>> clusters;  // (cluster, sector)
        size_t rows;
        uint64_t start = 0;
        uint32_t spc = 0;
    };
    const Case cases[] = {
        {"8 clusters and 64 sectors apart", {{10, 3000}, {18, 3064}}, 1, 3000 - 64, 8},
        {"a third consistent cluster adds nothing",
         {{10, 3000}, {18, 3064}, {20, 3080}},
         1,
         3000 - 64,
         8},
        {"clusters in different batches", {{100, 1000}, {900, 7400}}, 1, 1000 - 98 * 8, 8},
        {"a ratio no FAT cluster size has", {{10, 3000}, {13, 3015}}, 0},
        {"a data start before the disk", {{300, 1000}, {308, 1064}}, 0},
        {"the same cluster twice", {{10, 3000}, {10, 5000}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDisk disk(8192);
        for (auto [cluster, sector] : c.clusters) disk.Put(sector, DirSector(cluster, 0));
        scan::FsSearchOptions options;
        options.disk_sectors = disk.Sectors();
        scan::CFileSystemSearch search(disk.Reader(), options);
        size_t told = 0;
        EXPECT_TRUE(search.Run(nullptr, nullptr, [&](const scan::VolumeCandidate&) { ++told; }));
        const auto rows = search.Candidates();
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(told, rows.size());
        if (rows.empty()) continue;
        EXPECT_EQ(rows[0].origin, 'd');
        EXPECT_EQ(rows[0].start_sector, c.start);
        EXPECT_EQ(rows[0].sectors_per_cluster, c.spc);
        EXPECT_EQ(rows[0].end_sector, disk.Sectors());
    }
}

TEST(DirClusterRows, StopThenContinueResumesWhereItStopped) {
    MemoryDisk disk(16384);
    disk.Put(1000, DirSector(10, 0));
    disk.Put(1064, DirSector(18, 0));
    disk.Put(9000, DirSector(5, 0));
    disk.Put(9004, DirSector(6, 0));  // 1 sector per cluster: a second volume
    scan::FsSearchOptions options;
    options.disk_sectors = disk.Sectors();
    scan::CFileSystemSearch search(disk.Reader(), options);
    disk::ContinueFlag running{true};
    // The first row stops the search, as a Stop pressed when the window shows it.
    EXPECT_FALSE(
        search.Run(nullptr, &running, [&](const scan::VolumeCandidate&) { running = false; }));
    EXPECT_EQ(search.Candidates().size(), 1u);
    const uint64_t stopped_at = search.NextSector();
    EXPECT_GT(stopped_at, 1064u);
    EXPECT_LE(stopped_at, 9000u);
    running = true;
    const uint64_t reads_before = disk.reads;
    EXPECT_TRUE(search.Run(nullptr, &running));
    EXPECT_TRUE(search.Finished());
    const auto rows = search.Candidates();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].start_sector, 9000u - 4 * 3);
    EXPECT_EQ(rows[1].sectors_per_cluster, 4u);
    // The second run read only what was left: batches of at least 1 MiB.
    EXPECT_LE(disk.reads - reads_before, (disk.Sectors() - stopped_at) / 2048 + 2);
}

TEST(DirClusterRows, RememberedClustersAreBounded) {
    MemoryDisk disk(8192);
    for (uint32_t i = 0; i < 40; ++i) disk.Put(1000 + 7 * i, DirSector(10 + 3 * i, 0));
    disk.Put(4000, DirSector(10, 0));
    disk.Put(4064, DirSector(18, 0));
    scan::FsSearchOptions options;
    options.disk_sectors = disk.Sectors();
    options.max_dir_entries = 16;
    scan::CFileSystemSearch search(disk.Reader(), options);
    search.Run(nullptr, nullptr);
    EXPECT_TRUE(search.DirListFull());
    // The unremembered clusters cannot pair; nothing wrong is offered.
    for (const auto& row : search.Candidates()) EXPECT_NE(row.start_sector, 4000u - 64);
}

TEST(VolumeSearches, BackupsAndMftRecordsOfToolMadeVolumes) {
    const auto ntfs_image =
        testsupport::ReadFileBytes(testsupport::Fixture("ntfs_basic") + "/image.ntfs");
    const auto fat32_image = FirstSectors(testsupport::Fixture("fat32") + "/volume.img", 4096);
    ASSERT_FALSE(ntfs_image.empty());
    const uint64_t ntfs_sectors = ntfs_image.size() / 512;
    const uint64_t ntfs_at = 2048, fat_at = ntfs_at + ntfs_sectors + 2048;
    struct Case {
        const char* what;
        bool zero_ntfs_boot;
        bool zero_ntfs_backup;
        bool zero_fat_boot;
        bool zero_mft_record0;  // the MFT's own copy of record 0; the mirror's stays
        uint64_t ntfs_start;
        char ntfs_origin;
        bool ntfs_backup;
        bool fat_backup;
    };
    const Case cases[] = {
        {"both boot sectors", false, false, false, false, ntfs_at, 'b', false, false},
        {"boot sectors gone, backups left", true, false, true, false, ntfs_at, 'b', true, true},
        {"NTFS boot sector and backup gone", true, true, false, false, ntfs_at, 'd', false, false},
        // The mirror's copy of "$MFT" lies elsewhere than the MFT, so it cannot place the
        // volume: only a guess from the other records is left.
        {"NTFS boot sectors and $MFT gone", true, true, false, true, 63, 'd', false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDisk disk(fat_at + 8192);
        disk.Put(ntfs_at, ntfs_image);
        disk.Put(fat_at, fat32_image);
        if (c.zero_ntfs_boot) std::fill_n(disk.At(ntfs_at), 512, 0);
        // mkntfs leaves the backup after the volume's last sector (the total excludes it).
        const uint64_t total = format::Le64(std::span(ntfs_image).subspan(0, 512), 0x28);
        if (c.zero_ntfs_backup) std::fill_n(disk.At(ntfs_at + total), 512, 0);
        if (c.zero_fat_boot) std::fill_n(disk.At(fat_at), 512, 0);
        if (c.zero_mft_record0) {
            const uint64_t mft = format::Le64(std::span(ntfs_image).subspan(0, 512), 0x30);
            std::fill_n(disk.At(ntfs_at + mft * 8), 1024, 0);
        }
        scan::FsSearchOptions options;
        options.disk_sectors = disk.Sectors();
        scan::CFileSystemSearch search(disk.Reader(), options);
        search.Run(nullptr, nullptr);
        const auto rows = search.Candidates();
        std::vector<scan::VolumeCandidate> ntfs, fat;
        for (const auto& r : rows) (r.fs == scan::CandidateFs::Ntfs ? ntfs : fat).push_back(r);
        // One NTFS row however many MFT records were met, one FAT32 row (its backup at
        // sector 6 adds none).
        ASSERT_EQ(ntfs.size(), 1u);
        ASSERT_EQ(fat.size(), 1u);
        EXPECT_EQ(ntfs[0].start_sector, c.ntfs_start);
        EXPECT_EQ(ntfs[0].origin, c.ntfs_origin);
        EXPECT_EQ(ntfs[0].from_backup, c.ntfs_backup);
        EXPECT_EQ(ntfs[0].sectors_per_cluster, 8u);
        EXPECT_EQ(fat[0].start_sector, fat_at);
        EXPECT_EQ(fat[0].fs, scan::CandidateFs::Fat32);
        EXPECT_EQ(fat[0].from_backup, c.fat_backup);

        // The partition search finds the same volumes at their starts (1 MiB boundaries).
        scan::PartitionSearchOptions probe;
        probe.disk_sectors = disk.Sectors();
        scan::CPartitionSearch parts(disk.Reader(), probe);
        parts.Run(nullptr, nullptr);
        std::vector<uint64_t> starts;
        for (const auto& r : parts.Candidates()) starts.push_back(r.start_sector);
        const std::vector<uint64_t> expected = c.zero_ntfs_backup
                                                   ? std::vector<uint64_t>{fat_at}
                                                   : std::vector<uint64_t>{ntfs_at, fat_at};
        EXPECT_EQ(starts, expected);
    }
}

TEST(Adoption, InferredRowsNeedTheUsersConfirmation) {
    scan::VolumeCandidate fat;
    fat.origin = 'd';
    fat.fs = scan::CandidateFs::Fat32;
    fat.start_sector = 1232;
    fat.end_sector = 614400;
    fat.sectors_per_cluster = 8;
    scan::VolumeCandidate ntfs = fat;
    ntfs.fs = scan::CandidateFs::Ntfs;
    ntfs.start_sector = 63;
    struct Case {
        const char* what;
        const scan::VolumeCandidate* row;
        scan::AdoptChoice choice;
        scan::AdoptError error;
    };
    const Case cases[] = {
        {"FAT without a type", &fat, {}, scan::AdoptError::NeedsFatType},
        {"FAT as FAT12", &fat, {scan::CandidateFs::Fat12, {}, {}}, scan::AdoptError::NeedsFatType},
        {"FAT with a bad cluster size",
         &fat,
         {scan::CandidateFs::Fat32, {}, 3u},
         scan::AdoptError::BadChoice},
        {"FAT32", &fat, {scan::CandidateFs::Fat32, {}, {}}, scan::AdoptError::None},
        {"NTFS without geometry", &ntfs, {{}, 2048u, {}}, scan::AdoptError::NeedsNtfsGeometry},
        {"NTFS past the end", &ntfs, {{}, 700000u, 8u}, scan::AdoptError::BadChoice},
        {"NTFS", &ntfs, {{}, 2048u, 8u}, scan::AdoptError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk::VolumeInfo v;
        EXPECT_EQ(scan::AdoptCandidate(*c.row, c.choice, v), c.error);
    }
    disk::VolumeInfo v;
    ASSERT_EQ(scan::AdoptCandidate(fat, {scan::CandidateFs::Fat32, {}, {}}, v),
              scan::AdoptError::None);
    EXPECT_EQ(v.FatOk, 0);
    EXPECT_EQ(v.FirstDataSector, 1232u);
    EXPECT_EQ(v.RootCluster, 2u);
    EXPECT_EQ(v.RootStart, 1232u);
    EXPECT_EQ(v.MaxCluster, (614400u - 1232u) / 8 + 1);
    ASSERT_EQ(scan::AdoptCandidate(ntfs, {{}, 2048u, 8u}, v), scan::AdoptError::None);
    EXPECT_EQ(v.Kind, disk::FsKind::Ntfs);
    EXPECT_EQ(v.PartitionStart, 2048u);
    EXPECT_EQ(v.SectorsPerCluster, 8u);
}

}  // namespace
