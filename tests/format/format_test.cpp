// The on-disk format library: one set of boot-sector rules that the drive-letter probe and
// both engines follow, and the one walk of MBR/EBR partition tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "disk/volume_info.h"
#include "fat/boot_sector.h"
#include "format/boot_sector.h"
#include "format/partition_table.h"
#include "format/volume_probe.h"
#include "ntfs/ntfs_volume.h"

namespace {

using Sector = std::vector<uint8_t>;

void Put(Sector& s, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) s[at + i] = uint8_t(value >> (8 * i));
}

// A signed FAT boot sector with the jump and the fields given.
Sector FatBoot(uint16_t bps, uint8_t spc, uint16_t root_entries, uint32_t total, uint16_t fat16,
               uint32_t fat32) {
    Sector s(512, 0);
    s[0] = 0xEB;
    s[2] = 0x90;
    Put(s, 0x0B, bps, 2);
    s[0x0D] = spc;
    Put(s, 0x0E, fat32 ? 32 : 1, 2);
    s[0x10] = 2;
    Put(s, 0x11, root_entries, 2);
    if (total < 65536)
        Put(s, 0x13, total, 2);
    else
        Put(s, 0x20, total, 4);
    s[0x15] = 0xF8;
    Put(s, 0x16, fat16, 2);
    Put(s, 0x24, fat32, 4);
    Put(s, 0x2C, 2, 4);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// A signed NTFS boot sector: 1024-byte records (code 0xF6), 4096-byte index buffers.
Sector NtfsBoot(uint16_t bps, uint8_t spc_code, uint64_t total, uint64_t mft) {
    Sector s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    std::memcpy(s.data() + 3, "NTFS    ", 8);
    Put(s, 0x0B, bps, 2);
    s[0x0D] = spc_code;
    Put(s, 0x28, total, 8);
    Put(s, 0x30, mft, 8);
    Put(s, 0x38, 2, 8);
    s[0x40] = 0xF6;
    s[0x44] = 0xF4;
    Put(s, 0x48, 0x1122334455667788ull, 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

Sector With(Sector s, size_t at, uint64_t value, int width) {
    Put(s, at, value, width);
    return s;
}

TEST(BootSector, TheProbeAndBothEnginesAgree) {
    struct Case {
        const char* what;
        Sector sector;
        format::VolumeFs fs;  // Unknown: refused by all
    } cases[] = {
        {"FAT16, 512-byte sectors", FatBoot(512, 4, 512, 65536 + 100, 64, 0),
         format::VolumeFs::Fat16},
        {"FAT32, 4096-byte sectors", FatBoot(4096, 1, 0, 70000, 0, 80), format::VolumeFs::Fat32},
        {"FAT12 floppy without the signature", With(FatBoot(512, 1, 224, 2880, 9, 0), 510, 0, 2),
         format::VolumeFs::Fat12},
        {"FAT16 without the signature", With(FatBoot(512, 4, 512, 65536 + 100, 64, 0), 510, 0, 2),
         format::VolumeFs::Unknown},
        {"FAT, 1000-byte sectors", FatBoot(1000, 4, 512, 65536, 64, 0), format::VolumeFs::Unknown},
        {"NTFS, 512-byte sectors", NtfsBoot(512, 8, 49152, 4), format::VolumeFs::Ntfs},
        {"NTFS, 4096-byte sectors", NtfsBoot(4096, 1, 4096, 4), format::VolumeFs::Ntfs},
        // A code above 0x80 counts sectors: 0xF4 is 2^12 sectors, 2 MiB clusters; 0xF0 would
        // be 32 MiB.
        {"NTFS, 2 MiB clusters (code 0xF4)", NtfsBoot(512, 0xF4, 1u << 24, 4),
         format::VolumeFs::Ntfs},
        {"NTFS, 32 MiB clusters (code 0xF0)", NtfsBoot(512, 0xF0, 1u << 24, 4),
         format::VolumeFs::Unknown},
        {"NTFS, MFT beyond the volume", NtfsBoot(512, 8, 4096, 512), format::VolumeFs::Unknown},
        {"NTFS, 2048-byte sectors", NtfsBoot(2048, 2, 8192, 4), format::VolumeFs::Ntfs},
    };
    for (const auto& c : cases) {
        const format::VolumeFacts facts = format::ProbeVolume(c.sector);
        EXPECT_EQ(facts.fs, c.fs) << c.what;
        disk::VolumeInfo fat_view;
        const bool fat_ok = fat::DecodeBootSector(c.sector, 0, fat_view) == format::BootError::None;
        EXPECT_EQ(fat_ok, c.fs != format::VolumeFs::Unknown) << c.what;
        ntfs::NtfsVolume ntfs_view;
        const bool ntfs_ok = ntfs::CheckNtfsBootSector(c.sector, ntfs_view) == ntfs::BootCheck::Ok;
        EXPECT_EQ(ntfs_ok, c.fs == format::VolumeFs::Ntfs) << c.what;
        if (!fat_ok) continue;
        // Every engine counts in 512-byte sectors: the cluster size is the same in bytes.
        const uint64_t cluster_bytes = uint64_t{facts.bytes_per_sector} * facts.sectors_per_cluster;
        EXPECT_EQ(fat_view.BytesPerCluster(), cluster_bytes) << c.what;
        EXPECT_EQ(fat_view.TotalSectors, facts.total_sectors * facts.bytes_per_sector / 512)
            << c.what;
        if (ntfs_ok) {
            EXPECT_EQ(ntfs_view.ClusterBytes(), cluster_bytes) << c.what;
            EXPECT_EQ(ntfs_view.total_sectors, fat_view.TotalSectors) << c.what;
            EXPECT_EQ(ntfs_view.total_clusters, facts.cluster_count) << c.what;
        }
    }
}

TEST(BootSector, RefusalsNameTheFieldValueAndLimit) {
    struct Case {
        Sector sector;
        format::BootError error;
        const char* why;
    } cases[] = {
        {NtfsBoot(4352, 1, 4096, 4), format::BootError::BadBytesPerSector,
         "bytes per sector is 4352, not a power of two from 512 to 4096"},
        {NtfsBoot(512, 8, 4096, 600), format::BootError::BadMftCluster,
         "NTFS MFT cluster 600 lies outside the volume, 1 to 511"},
        {NtfsBoot(512, 3, 4096, 4), format::BootError::BadSectorsPerCluster,
         "NTFS sectors per cluster code 0x03 gives clusters of 1536 bytes, not a power of two "
         "up to 2 MiB"},
        {With(NtfsBoot(512, 8, 4096, 4), 0x40, 0, 1), format::BootError::BadRecordSize,
         "NTFS clusters per MFT record code 0 gives 0-byte records, not a power of two from 1024 "
         "to 4096"},
        {Sector(100, 0), format::BootError::TooShort, "100 bytes could be read, 512 are needed"},
    };
    for (const auto& c : cases) {
        format::BootSector b;
        std::string why;
        EXPECT_EQ(format::DecodeBootSector(c.sector, b, &why), c.error) << c.why;
        EXPECT_EQ(why, c.why);
    }
}

// A disk of 512-byte sectors in memory, with partition entries written into its sectors.
struct Disk {
    std::map<uint64_t, Sector> sectors;
    Sector& At(uint64_t n) {
        auto& s = sectors[n];
        if (s.empty()) {
            s.assign(512, 0);
            s[510] = 0x55;
            s[511] = 0xAA;
        }
        return s;
    }
    void Entry(uint64_t table, int slot, uint8_t type, uint32_t start, uint32_t count,
               uint8_t boot = 0) {
        Sector& s = At(table);
        const size_t e = 446 + 16 * size_t(slot);
        s[e] = boot;
        s[e + 4] = type;
        Put(s, e + 8, start, 4);
        Put(s, e + 12, count, 4);
    }
    std::vector<format::PartitionEntry> Walk(uint64_t disk_sectors = 1u << 20) {
        auto read = [this](uint64_t n, std::span<uint8_t> buffer) {
            auto it = sectors.find(n);
            if (it == sectors.end()) return false;
            std::copy(it->second.begin(), it->second.end(), buffer.begin());
            return true;
        };
        return format::WalkPartitionTable(At(0), disk_sectors, read);
    }
};

TEST(PartitionTable, WalksPrimariesAndTheChainInTableOrder) {
    Disk d;
    d.Entry(0, 0, 0x06, 63, 1000, 0x80);
    d.Entry(0, 1, 0x0F, 2000, 10000);  // extended: logical drives in its chain
    d.Entry(0, 2, 0x07, 20000, 500);
    d.Entry(2000, 0, 0x0B, 63, 1000);    // first logical: relative to its EBR
    d.Entry(2000, 1, 0x05, 3000, 2000);  // link: relative to the extended partition
    d.Entry(5000, 0, 0x07, 63, 900);
    const auto parts = d.Walk();
    ASSERT_EQ(parts.size(), 4u);
    const uint64_t starts[] = {63, 2063, 5063, 20000};
    const uint32_t numbers[] = {1, 5, 6, 3};
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].start_sector, starts[i]) << i;
        EXPECT_EQ(parts[i].number, numbers[i]) << i;
        EXPECT_EQ(parts[i].logical, i == 1 || i == 2) << i;
    }
    EXPECT_EQ(parts[0].boot, 0x80);
}

TEST(PartitionTable, ChainsThatLoopOrLeaveTheDiskEnd) {
    struct Case {
        const char* what;
        uint32_t link;  // the second EBR's link, relative to the extended partition
        size_t expected;
    } cases[] = {
        {"links back to the first EBR", 0, 2},
        {"links to itself", 1000, 2},
        {"links past the disk", 4000000, 2},
    };
    for (const auto& c : cases) {
        Disk d;
        d.Entry(0, 0, 0x05, 1000, 5000);
        d.Entry(1000, 0, 0x06, 63, 100);
        d.Entry(1000, 1, 0x05, 1000, 1000);  // second EBR at 2000
        d.Entry(2000, 0, 0x06, 63, 100);
        d.Entry(2000, 1, 0x05, c.link, 1000);
        EXPECT_EQ(d.Walk().size(), c.expected) << c.what;
    }
    // A chain of links far longer than any table ends at the walk's bound.
    Disk d;
    d.Entry(0, 0, 0x05, 1, 1u << 30);
    for (uint32_t i = 1; i < 3000; ++i) {
        d.Entry(i, 0, 0x06, 1u << 20, 1);
        d.Entry(i, 1, 0x05, i + 1, 1);
    }
    EXPECT_LE(d.Walk(1ull << 32).size(), 1024u);
}

TEST(PartitionTable, RecognisesATableButNotABootSector) {
    Disk d;
    d.Entry(0, 0, 0x07, 2048, 4096);
    EXPECT_TRUE(format::LooksLikePartitionTable(d.At(0), 1u << 20));
    EXPECT_FALSE(format::LooksLikePartitionTable(d.At(0), 2048)) << "starts past the disk";
    EXPECT_FALSE(format::LooksLikePartitionTable(With(d.At(0), 446, 0x12, 1)))
        << "a boot indicator that is neither 0 nor 0x80";
    EXPECT_FALSE(format::LooksLikePartitionTable(With(d.At(0), 510, 0, 2))) << "unsigned";
    // A FAT boot sector whose boot code happens to hold plausible entries is a volume.
    Sector fat = FatBoot(512, 4, 512, 65536 + 100, 64, 0);
    std::copy(d.At(0).begin() + 446, d.At(0).begin() + 510, fat.begin() + 446);
    EXPECT_EQ(format::ProbeVolume(fat).fs, format::VolumeFs::Fat16);
}

}  // namespace
