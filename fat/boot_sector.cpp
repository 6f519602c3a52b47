#include "fat/boot_sector.h"

#include <cstdio>
#include <string_view>

#include "disk/byte_reader.h"
#include "fat/fat_layout.h"

namespace fat {

namespace {

bool PowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

bool TextIs(std::span<const uint8_t> s, size_t off, std::string_view text, bool nocase) {
    if (off + text.size() > s.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = static_cast<char>(s[off + i]);
        if (nocase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != text[i]) return false;
    }
    return true;
}

}  // namespace

bool IsPartitionTable(std::span<const uint8_t> s) {
    if (s.size() < 512 || s[510] != 0x55 || s[511] != 0xAA) return false;
    // A boot sector starts with a jump; a master boot record starts with code that is not one.
    if (s[0] == 0xEB || s[0] == 0xE9) return false;
    int used = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t e = 446 + 16 * i;
        const uint8_t status = s[e];
        const uint8_t type = s[e + 4];
        if (status != 0x00 && status != 0x80) return false;
        if (type == 0) continue;
        if (disk::Le32(s, e + 12) == 0) return false;
        ++used;
    }
    return used > 0;
}

std::string DescribeBootError(BootError error, std::span<const uint8_t> s) {
    char buf[160];
    switch (error) {
        case BootError::None:
            return {};
        case BootError::TooShort:
            return "boot sector: fewer than 512 bytes could be read";
        case BootError::NoSignature:
            return "boot sector: no 0x55 0xAA signature at offset 510";
        case BootError::PartitionTable:
            return "sector 0 holds a partition table, not a volume: choose a partition";
        case BootError::BadBytesPerSector:
            std::snprintf(buf, sizeof buf,
                          "boot sector: bytes per sector is %u (expected 512 to 4096)",
                          unsigned{disk::Le16(s, bpb::BYTES_PER_SECTOR)});
            return buf;
        case BootError::BadSectorsPerCluster:
            std::snprintf(buf, sizeof buf,
                          "boot sector: sectors per cluster is %u (expected a power of two)",
                          unsigned{disk::Le8(s, bpb::SECTORS_PER_CLUSTER)});
            return buf;
        case BootError::BadReservedSectors:
            return "boot sector: reserved sectors is 0";
        case BootError::BadNumberOfFats:
            return "boot sector: number of FATs is 0";
        case BootError::BadFatSize:
            return "boot sector: FAT size is 0";
        case BootError::BadTotalSectors:
            return "boot sector: total sectors leaves no room for data";
        case BootError::FatBeyondVolume:
            std::snprintf(buf, sizeof buf,
                          "boot sector: FAT size %u sectors x %u FATs ends beyond the volume",
                          disk::Le16(s, bpb::FAT_SIZE_16)
                              ? unsigned{disk::Le16(s, bpb::FAT_SIZE_16)}
                              : disk::Le32(s, bpb::FAT32_FAT_SIZE),
                          unsigned{disk::Le8(s, bpb::NUMBER_OF_FATS)});
            return buf;
        case BootError::FatTooSmall:
            return "boot sector: the FAT is too small for the volume's clusters";
        case BootError::BadRootCluster:
            std::snprintf(buf, sizeof buf, "boot sector: FAT32 root cluster %u is out of range",
                          disk::Le32(s, bpb::FAT32_ROOT_CLUSTER));
            return buf;
        case BootError::NtfsGeometry:
            return "NTFS boot sector: sectors per cluster or total sectors is 0";
    }
    return "boot sector: not recognised";
}

BootError DecodeBootSector(std::span<const uint8_t> s, uint64_t partition_start, bool floppy,
                           disk::VolumeInfo& v) {
    if (s.size() < bpb::SIZE) return BootError::TooShort;
    const bool signed_sector = s[510] == 0x55 && s[511] == 0xAA;
    if (!floppy && !signed_sector) return BootError::NoSignature;
    if (!floppy && IsPartitionTable(s)) return BootError::PartitionTable;

    const uint32_t bytes_per_sector = disk::Le16(s, bpb::BYTES_PER_SECTOR);
    const uint32_t spc = disk::Le8(s, bpb::SECTORS_PER_CLUSTER);

    if (TextIs(s, bpb::OEM_NAME, "NTFS ", false)) {
        // NTFS: the geometry the FAT engine keeps for it; the NTFS engine reads the rest.
        if (bytes_per_sector < 512 || bytes_per_sector > 4096 || !PowerOfTwo(bytes_per_sector))
            return BootError::BadBytesPerSector;
        const uint64_t total = disk::Le64(s, bpb::NTFS_TOTAL_SECTORS);
        // Clusters of 64 KiB and more are stored as a negative power of two.
        uint64_t cluster_sectors = spc;
        if (spc > 0x80) {
            const int shift = 256 - static_cast<int>(spc);
            if (shift > 24) return BootError::NtfsGeometry;
            cluster_sectors = (uint64_t{1} << shift) / bytes_per_sector;
        }
        if (cluster_sectors == 0 || total == 0) return BootError::NtfsGeometry;
        const uint64_t scale = bytes_per_sector / 512;
        v.Kind = disk::FsKind::Ntfs;
        v.BytesPerSector = 512;
        v.BpbBytesPerSector = bytes_per_sector;
        v.ReservedSectors = disk::Le16(s, bpb::RESERVED_SECTORS);
        v.SectorsPerCluster = static_cast<uint32_t>(cluster_sectors * scale);
        v.NumberOfFats = 0;
        v.RootEntries = 0;
        v.RootDirSectors = 0;
        v.RootStart = disk::Le64(s, bpb::NTFS_MFT_CLUSTER);
        v.FirstDataSector = v.RootStart;
        v.TotalSectors = total * scale;
        v.FatSectors = 0;
        v.FirstFatSector = 0;
        v.MaxCluster = total / cluster_sectors;
        uint32_t index = disk::Le32(s, bpb::NTFS_INDEX_VALUE);
        if (index < 1 || index > 244) index = 1;
        v.IndexClusters = index;
        v.PartitionStart = partition_start;
        return BootError::None;
    }

    if (bytes_per_sector < 512 || bytes_per_sector > 4096 || !PowerOfTwo(bytes_per_sector))
        return BootError::BadBytesPerSector;
    if (spc == 0 || !PowerOfTwo(spc)) return BootError::BadSectorsPerCluster;
    const uint64_t reserved = disk::Le16(s, bpb::RESERVED_SECTORS);
    if (reserved == 0) return BootError::BadReservedSectors;
    const uint64_t fats = disk::Le8(s, bpb::NUMBER_OF_FATS);
    if (fats == 0) return BootError::BadNumberOfFats;
    const uint64_t root_entries = disk::Le16(s, bpb::ROOT_ENTRIES);
    const uint64_t fat16_size = disk::Le16(s, bpb::FAT_SIZE_16);
    const uint64_t fat_size = fat16_size != 0 ? fat16_size : disk::Le32(s, bpb::FAT32_FAT_SIZE);
    if (fat_size == 0) return BootError::BadFatSize;
    const uint64_t total16 = disk::Le16(s, bpb::TOTAL_SECTORS_16);
    const uint64_t total = total16 != 0 ? total16 : disk::Le32(s, bpb::TOTAL_SECTORS_32);
    if (total == 0) return BootError::BadTotalSectors;

    // Everything below is in the volume's own sectors until it is scaled to 512 bytes.
    const uint64_t root_dir_sectors = (root_entries * 32 + bytes_per_sector - 1) / bytes_per_sector;
    const uint64_t meta = reserved + fats * fat_size + root_dir_sectors;
    if (meta > total) return BootError::FatBeyondVolume;
    if (meta == total) return BootError::BadTotalSectors;
    const uint64_t clusters = (total - meta) / spc;
    if (clusters == 0) return BootError::BadTotalSectors;

    disk::FsKind kind;
    if (fat16_size == 0 || (TextIs(s, bpb::FAT32_TYPE_TEXT, "fat32", true) && root_entries == 0)) {
        kind = disk::FsKind::Fat32;
    } else if (clusters < 4085) {
        kind = disk::FsKind::Fat12;
    } else {
        kind = disk::FsKind::Fat16;
    }
    // Entries the FAT can hold: the highest cluster number is clusters + 1.
    const uint64_t fat_bytes = fat_size * bytes_per_sector;
    const uint64_t entries = kind == disk::FsKind::Fat12   ? fat_bytes * 2 / 3
                             : kind == disk::FsKind::Fat16 ? fat_bytes / 2
                                                           : fat_bytes / 4;
    uint64_t max_cluster = clusters + 1;
    if (entries < 3) return BootError::FatTooSmall;
    // A FAT shorter than the data area limits the usable clusters; keep what it covers.
    if (max_cluster > entries - 1) max_cluster = entries - 1;
    if (kind == disk::FsKind::Fat12 && max_cluster > 0xFF6) max_cluster = 0xFF6;
    if (kind == disk::FsKind::Fat16 && max_cluster > 0xFFF6) max_cluster = 0xFFF6;
    if (kind == disk::FsKind::Fat32 && max_cluster > 0x0FFFFFF6) max_cluster = 0x0FFFFFF6;

    const uint64_t scale = bytes_per_sector / 512;
    v.Kind = kind;
    v.BytesPerSector = 512;
    v.BpbBytesPerSector = bytes_per_sector;
    v.ReservedSectors = static_cast<uint32_t>(reserved);
    v.SectorsPerCluster = static_cast<uint32_t>(spc * scale);
    v.NumberOfFats = static_cast<uint32_t>(fats);
    v.RootEntries = static_cast<uint32_t>(root_entries);
    v.TotalSectors = total * scale;
    v.FatSectors = fat_size * scale;
    v.FirstFatSector = partition_start + reserved * scale;
    v.PartitionStart = partition_start;
    v.MaxCluster = max_cluster;
    v.IndexClusters = 0;
    const uint64_t data_start = partition_start + (reserved + fats * fat_size) * scale;
    if (kind == disk::FsKind::Fat32) {
        const uint32_t root_cluster = disk::Le32(s, bpb::FAT32_ROOT_CLUSTER) & 0x0FFFFFFF;
        if (root_cluster < 2 || root_cluster > max_cluster) return BootError::BadRootCluster;
        v.RootCluster = root_cluster;
        v.RootDirSectors = v.SectorsPerCluster;
        v.FirstDataSector = data_start;
        v.RootStart = v.ClusterToSector(root_cluster);
    } else {
        v.RootCluster = 0;
        v.RootDirSectors = root_dir_sectors * scale;
        v.RootStart = data_start;
        v.FirstDataSector = data_start + v.RootDirSectors;
    }
    return BootError::None;
}

}  // namespace fat
