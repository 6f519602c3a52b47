#include "fat/boot_sector.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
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

// The BPB fields the engine uses, read through the checked reader.
struct BpbFields {
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
    uint64_t reserved = 0;
    uint64_t fats = 0;
    uint64_t root_entries = 0;
    uint64_t total16 = 0;
    uint64_t fat16_size = 0;
    uint64_t total32 = 0;
    uint64_t fat32_size = 0;
    uint32_t root_cluster = 0;
    uint64_t ntfs_total = 0;
    uint64_t ntfs_mft_cluster = 0;
    uint32_t ntfs_index = 0;
};

std::optional<BpbFields> ReadBpb(std::span<const uint8_t> s) {
    disk::ByteReader r(s);
    BpbFields f;
    auto u8 = [&](size_t off) { return r.Seek(off) ? r.U8() : uint8_t{0}; };
    auto u16 = [&](size_t off) { return r.Seek(off) ? r.U16() : uint16_t{0}; };
    auto u32 = [&](size_t off) { return r.Seek(off) ? r.U32() : uint32_t{0}; };
    auto u64 = [&](size_t off) { return r.Seek(off) ? r.U64() : uint64_t{0}; };
    f.bytes_per_sector = u16(bpb::BYTES_PER_SECTOR);
    f.sectors_per_cluster = u8(bpb::SECTORS_PER_CLUSTER);
    f.reserved = u16(bpb::RESERVED_SECTORS);
    f.fats = u8(bpb::NUMBER_OF_FATS);
    f.root_entries = u16(bpb::ROOT_ENTRIES);
    f.total16 = u16(bpb::TOTAL_SECTORS_16);
    f.fat16_size = u16(bpb::FAT_SIZE_16);
    f.total32 = u32(bpb::TOTAL_SECTORS_32);
    f.fat32_size = u32(bpb::FAT32_FAT_SIZE);
    f.root_cluster = u32(bpb::FAT32_ROOT_CLUSTER) & 0x0FFFFFFF;
    f.ntfs_total = u64(bpb::NTFS_TOTAL_SECTORS);
    f.ntfs_mft_cluster = u64(bpb::NTFS_MFT_CLUSTER);
    f.ntfs_index = u32(bpb::NTFS_INDEX_VALUE);
    if (!r.ok()) return std::nullopt;
    return f;
}

// "boot sector at sector N: " and the printf-formatted rest, into why when it is given.
__attribute__((format(printf, 4, 5))) BootError Refuse(BootError error, std::string* why,
                                                       uint64_t sector, const char* format, ...) {
    if (why) {
        char buf[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        *why = "boot sector at sector " + std::to_string(sector) + ": " + buf;
    }
    return error;
}

unsigned long long Ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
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
        const auto sectors = disk::LoadLe<uint32_t>(s, e + 12);
        if (!sectors || *sectors == 0) return false;
        ++used;
    }
    return used > 0;
}

BootError DecodeBootSector(std::span<const uint8_t> s, uint64_t partition_start, bool floppy,
                           disk::VolumeInfo& v, std::string* why) {
    const uint64_t at = partition_start;
    if (s.size() < bpb::SIZE) {
        return Refuse(BootError::TooShort, why, at, "%zu bytes could be read, 512 are needed",
                      s.size());
    }
    const bool signed_sector = s[510] == 0x55 && s[511] == 0xAA;
    if (!floppy && !signed_sector) {
        return Refuse(BootError::NoSignature, why, at,
                      "signature at offset 510 is 0x%02X 0x%02X, not 0x55 0xAA", s[510], s[511]);
    }
    if (!floppy && IsPartitionTable(s)) {
        if (why) {
            *why = "sector " + std::to_string(at) +
                   " holds a partition table, not a volume: choose a partition";
        }
        return BootError::PartitionTable;
    }
    const auto fields = ReadBpb(s);
    if (!fields) return Refuse(BootError::TooShort, why, at, "the BPB does not fit the sector");
    const BpbFields& f = *fields;
    const uint32_t bytes_per_sector = f.bytes_per_sector;
    const uint32_t spc = f.sectors_per_cluster;
    auto bad_sector_size = [&] {
        return Refuse(BootError::BadBytesPerSector, why, at,
                      "bytes per sector is %u, not a power of two from 512 to 4096",
                      bytes_per_sector);
    };

    if (TextIs(s, bpb::OEM_NAME, "NTFS ", false)) {
        // NTFS: the geometry the FAT engine keeps for it; the NTFS engine reads the rest.
        if (bytes_per_sector < 512 || bytes_per_sector > 4096 || !PowerOfTwo(bytes_per_sector))
            return bad_sector_size();
        const uint64_t total = f.ntfs_total;
        // Clusters of 64 KiB and more are stored as a negative power of two.
        uint64_t cluster_sectors = spc;
        if (spc > 0x80) {
            const int shift = 256 - static_cast<int>(spc);
            if (shift > 24) {
                return Refuse(BootError::NtfsGeometry, why, at,
                              "NTFS sectors per cluster byte 0x%02X means 2^%d bytes, more "
                              "than 2^24",
                              spc, shift);
            }
            cluster_sectors = (uint64_t{1} << shift) / bytes_per_sector;
        }
        if (cluster_sectors == 0 || total == 0) {
            return Refuse(BootError::NtfsGeometry, why, at,
                          "NTFS sectors per cluster %llu or total sectors %llu is 0",
                          Ull(cluster_sectors), Ull(total));
        }
        const uint64_t scale = bytes_per_sector / 512;
        v.Kind = disk::FsKind::Ntfs;
        v.BytesPerSector = 512;
        v.BpbBytesPerSector = bytes_per_sector;
        v.ReservedSectors = static_cast<uint32_t>(f.reserved);
        v.SectorsPerCluster = static_cast<uint32_t>(cluster_sectors * scale);
        v.NumberOfFats = 0;
        v.RootEntries = 0;
        v.RootDirSectors = 0;
        v.RootStart = f.ntfs_mft_cluster;
        v.FirstDataSector = v.RootStart;
        v.TotalSectors = total * scale;
        v.FatSectors = 0;
        v.FirstFatSector = 0;
        v.MaxCluster = total / cluster_sectors;
        uint32_t index = f.ntfs_index;
        if (index < 1 || index > 244) index = 1;
        v.IndexClusters = index;
        v.PartitionStart = partition_start;
        return BootError::None;
    }

    if (bytes_per_sector < 512 || bytes_per_sector > 4096 || !PowerOfTwo(bytes_per_sector))
        return bad_sector_size();
    if (spc == 0 || !PowerOfTwo(spc)) {
        return Refuse(BootError::BadSectorsPerCluster, why, at,
                      "sectors per cluster is %u, not a power of two from 1 to 128", spc);
    }
    const uint64_t reserved = f.reserved;
    if (reserved == 0) {
        return Refuse(BootError::BadReservedSectors, why, at,
                      "reserved sectors is 0, at least 1 (the boot sector) is needed");
    }
    const uint64_t fats = f.fats;
    if (fats == 0) {
        return Refuse(BootError::BadNumberOfFats, why, at,
                      "number of FATs is 0, at least 1 is needed");
    }
    const uint64_t root_entries = f.root_entries;
    const uint64_t fat16_size = f.fat16_size;
    const uint64_t fat_size = fat16_size != 0 ? fat16_size : f.fat32_size;
    if (fat_size == 0) {
        return Refuse(BootError::BadFatSize, why, at,
                      "FAT size is 0 in both the 16-bit field (0x16) and the 32-bit one (0x24)");
    }
    const uint64_t total = f.total16 != 0 ? f.total16 : f.total32;
    if (total == 0) {
        return Refuse(BootError::BadTotalSectors, why, at,
                      "total sectors is 0 in both the 16-bit field (0x13) and the 32-bit one "
                      "(0x20)");
    }

    // Everything below is in the volume's own sectors until it is scaled to 512 bytes.
    const uint64_t root_dir_sectors = (root_entries * 32 + bytes_per_sector - 1) / bytes_per_sector;
    const uint64_t meta = reserved + fats * fat_size + root_dir_sectors;
    if (meta > total) {
        return Refuse(BootError::FatBeyondVolume, why, at,
                      "FAT size %llu sectors x %llu FATs ends beyond the volume: reserved "
                      "area, FATs and root directory need %llu sectors, total sectors is %llu",
                      Ull(fat_size), Ull(fats), Ull(meta), Ull(total));
    }
    const uint64_t clusters = (total - meta) / spc;
    if (clusters == 0) {
        return Refuse(BootError::BadTotalSectors, why, at,
                      "total sectors %llu leaves no cluster of %u sectors after the %llu "
                      "sectors of reserved area, FATs and root directory",
                      Ull(total), spc, Ull(meta));
    }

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
    if (entries < 3) {
        return Refuse(BootError::FatTooSmall, why, at,
                      "FAT size %llu sectors holds %llu entries, at least 3 are needed",
                      Ull(fat_size), Ull(entries));
    }
    // A FAT shorter than the data area limits the usable clusters; keep what it covers.
    if (max_cluster > entries - 1) max_cluster = entries - 1;
    if (kind == disk::FsKind::Fat12 && max_cluster > 0xFF6) max_cluster = 0xFF6;
    if (kind == disk::FsKind::Fat16 && max_cluster > 0xFFF6) max_cluster = 0xFFF6;
    if (kind == disk::FsKind::Fat32 && max_cluster > 0x0FFFFFF6) max_cluster = 0x0FFFFFF6;

    const uint64_t scale = bytes_per_sector / 512;
    const uint64_t data_start = partition_start + (reserved + fats * fat_size) * scale;
    const uint32_t root_cluster = kind == disk::FsKind::Fat32 ? f.root_cluster : 0;
    if (kind == disk::FsKind::Fat32 && (root_cluster < 2 || root_cluster > max_cluster)) {
        return Refuse(BootError::BadRootCluster, why, at,
                      "FAT32 root cluster %u is out of range, 2 to %llu", root_cluster,
                      Ull(max_cluster));
    }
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
    v.RootCluster = root_cluster;
    if (kind == disk::FsKind::Fat32) {
        v.RootDirSectors = v.SectorsPerCluster;
        v.FirstDataSector = data_start;
        v.RootStart = v.ClusterToSector(root_cluster);
    } else {
        v.RootDirSectors = root_dir_sectors * scale;
        v.RootStart = data_start;
        v.FirstDataSector = data_start + v.RootDirSectors;
    }
    return BootError::None;
}

}  // namespace fat
