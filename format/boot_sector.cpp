#include "format/boot_sector.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "format/boot_sector_layout.h"
#include "format/byte_reader.h"
#include "format/partition_table.h"

namespace format {

namespace {

// The largest NTFS cluster any formatter writes.
constexpr uint64_t NTFS_MAX_CLUSTER_BYTES = 2u << 20;

bool PowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

bool ValidBytesPerSector(uint32_t bps) {
    return bps >= 512 && bps <= 4096 && PowerOfTwo(bps);
}

bool TextIs(std::span<const uint8_t> s, size_t off, std::string_view text, bool nocase) {
    if (off > s.size() || s.size() - off < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = static_cast<char>(s[off + i]);
        if (nocase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != text[i]) return false;
    }
    return true;
}

bool Signed(std::span<const uint8_t> s) {
    return s[boot::SIGNATURE] == boot::SIGNATURE_0 && s[boot::SIGNATURE + 1] == boot::SIGNATURE_1;
}

bool HasJump(std::span<const uint8_t> s) {
    return (s[boot::JUMP] == 0xEB && s[boot::JUMP + 2] == 0x90) || s[boot::JUMP] == 0xE9;
}

bool ValidMedia(uint8_t media) {
    return media == 0xF0 || media >= 0xF8;
}

std::string Label(std::span<const uint8_t> s, size_t offset) {
    std::string text;
    for (size_t i = 0; i < boot::LABEL_SIZE; ++i) {
        const uint8_t c = s[offset + i];
        // Labels are OEM text; anything outside printable ASCII is shown as '_' rather than
        // passed on raw.
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Bytes of an NTFS "clusters per X" field: positive = clusters, negative n = 2^-n bytes.
uint64_t ClustersFieldBytes(int8_t value, uint64_t cluster_bytes) {
    if (value > 0) return uint64_t(uint8_t(value)) * cluster_bytes;
    if (value < 0 && value > -32) return uint64_t{1} << (-value);
    return 0;
}

BootError DecodeNtfs(std::span<const uint8_t> s, BootSector& b) {
    ByteReader r(s);
    r.Seek(boot::BYTES_PER_SECTOR);
    const uint32_t bps = r.U16();
    const uint8_t spc_code = r.U8();
    const uint32_t reserved = r.U16();
    if (!ValidBytesPerSector(bps)) return BootError::BadBytesPerSector;
    uint64_t spc = spc_code;
    if (spc_code > 0x80) {
        const unsigned shift = 256u - spc_code;
        if (shift > 24) return BootError::BadSectorsPerCluster;
        spc = uint64_t{1} << shift;
    }
    if (!PowerOfTwo(spc) || spc * bps > NTFS_MAX_CLUSTER_BYTES)
        return BootError::BadSectorsPerCluster;
    r.Seek(boot::NTFS_TOTAL_SECTORS);
    const uint64_t total = r.U64();
    const uint64_t mft = r.U64();
    const uint64_t mirror = r.U64();
    const int8_t record_code = r.I8();
    r.Seek(boot::NTFS_CLUSTERS_PER_INDEX);
    const uint32_t index_value = r.U32();
    const uint64_t serial = r.U64();
    if (!r.ok()) return BootError::TooShort;
    if (total < spc) return BootError::BadTotalSectors;
    const uint64_t clusters = total / spc;
    if (mft == 0 || mft >= clusters) return BootError::BadMftCluster;
    const uint64_t cluster_bytes = spc * bps;
    const uint64_t record_size = ClustersFieldBytes(record_code, cluster_bytes);
    if (record_size < 1024 || record_size > 4096 || !PowerOfTwo(record_size))
        return BootError::BadRecordSize;
    uint64_t index_size =
        ClustersFieldBytes(static_cast<int8_t>(index_value & 0xFF), cluster_bytes);
    if (index_size < 512 || index_size > 65536 || !PowerOfTwo(index_size)) index_size = 4096;

    b.fs = VolumeFs::Ntfs;
    b.bytes_per_sector = bps;
    b.sectors_per_cluster = static_cast<uint32_t>(spc);
    b.reserved_sectors = reserved;
    b.total_sectors = total;
    b.cluster_count = clusters;
    b.mft_cluster = mft;
    b.mft_mirror_cluster = mirror;
    b.record_size = static_cast<uint32_t>(record_size);
    b.index_buffer_size = static_cast<uint32_t>(index_size);
    b.index_value = index_value;
    b.serial = serial;
    b.media = s[boot::MEDIA];
    return BootError::None;
}

BootError DecodeFat(std::span<const uint8_t> s, BootSector& b) {
    ByteReader r(s);
    r.Seek(boot::BYTES_PER_SECTOR);
    const uint32_t bps = r.U16();
    const uint32_t spc = r.U8();
    const uint32_t reserved = r.U16();
    const uint32_t fats = r.U8();
    const uint32_t root_entries = r.U16();
    const uint64_t total16 = r.U16();
    const uint8_t media = r.U8();
    const uint64_t fat16_size = r.U16();
    r.Seek(boot::TOTAL_SECTORS_32);
    const uint64_t total32 = r.U32();
    const uint64_t fat32_size = r.U32();
    r.Seek(boot::FAT32_ROOT_CLUSTER);
    const uint32_t root_cluster_field = r.U32();
    if (!r.ok()) return BootError::TooShort;

    const bool floppy_style = HasJump(s) && ValidMedia(media);
    if (!Signed(s) && !floppy_style) return BootError::NoSignature;
    if (!ValidBytesPerSector(bps)) return BootError::BadBytesPerSector;
    if (!PowerOfTwo(spc)) return BootError::BadSectorsPerCluster;
    if (reserved == 0) return BootError::BadReservedSectors;
    if (fats == 0) return BootError::BadNumberOfFats;
    const uint64_t fat_size = fat16_size != 0 ? fat16_size : fat32_size;
    if (fat_size == 0) return BootError::BadFatSize;
    const uint64_t total = total16 != 0 ? total16 : total32;
    if (total == 0) return BootError::BadTotalSectors;

    const uint64_t root_dir_sectors = (uint64_t{root_entries} * 32 + bps - 1) / bps;
    const uint64_t meta = reserved + uint64_t{fats} * fat_size + root_dir_sectors;
    if (meta > total) return BootError::FatBeyondVolume;
    if (meta == total) return BootError::BadTotalSectors;
    const uint64_t clusters = (total - meta) / spc;
    if (clusters == 0) return BootError::BadTotalSectors;

    VolumeFs fs;
    if (fat16_size == 0 || (TextIs(s, boot::FAT32_TYPE_TEXT, "fat32", true) && root_entries == 0)) {
        fs = VolumeFs::Fat32;
    } else if (clusters < 4085) {
        fs = VolumeFs::Fat12;
    } else {
        fs = VolumeFs::Fat16;
    }
    // Entries the FAT can hold: the highest cluster number is clusters + 1.
    const uint64_t fat_bytes = fat_size * bps;
    const uint64_t entries = fs == VolumeFs::Fat12   ? fat_bytes * 2 / 3
                             : fs == VolumeFs::Fat16 ? fat_bytes / 2
                                                     : fat_bytes / 4;
    if (entries < 3) return BootError::FatTooSmall;
    uint64_t max_cluster = clusters + 1;
    // A FAT shorter than the data area limits the usable clusters; keep what it covers.
    if (max_cluster > entries - 1) max_cluster = entries - 1;
    if (fs == VolumeFs::Fat12 && max_cluster > 0xFF6) max_cluster = 0xFF6;
    if (fs == VolumeFs::Fat16 && max_cluster > 0xFFF6) max_cluster = 0xFFF6;
    if (fs == VolumeFs::Fat32 && max_cluster > 0x0FFFFFF6) max_cluster = 0x0FFFFFF6;
    // Only old floppies (FAT12) go without the signature.
    if (!Signed(s) && fs != VolumeFs::Fat12) return BootError::NoSignature;
    uint32_t root_cluster = 0;
    if (fs == VolumeFs::Fat32) {
        root_cluster = root_cluster_field & 0x0FFFFFFF;
        if (root_cluster < 2 || root_cluster > max_cluster) return BootError::BadRootCluster;
    }

    b.fs = fs;
    b.bytes_per_sector = bps;
    b.sectors_per_cluster = spc;
    b.reserved_sectors = reserved;
    b.number_of_fats = fats;
    b.root_entries = root_entries;
    b.total_sectors = total;
    b.media = media;
    b.fat_sectors = fat_size;
    b.root_dir_sectors = root_dir_sectors;
    b.cluster_count = clusters;
    b.max_cluster = max_cluster;
    b.root_cluster = root_cluster;
    const bool fat32_layout = fat16_size == 0;
    const size_t sig = fat32_layout ? boot::FAT32_EXT_SIGNATURE : boot::FAT16_EXT_SIGNATURE;
    if (s[sig] == boot::EXT_BOOT_SIGNATURE) {
        b.serial =
            LoadLe<uint32_t>(s, fat32_layout ? boot::FAT32_SERIAL : boot::FAT16_SERIAL).value_or(0);
        b.label = Label(s, fat32_layout ? boot::FAT32_LABEL : boot::FAT16_LABEL);
    }
    return BootError::None;
}

}  // namespace

BootError DecodeBootSector(std::span<const uint8_t> s, BootSector& out) {
    if (s.size() < boot::SIZE) return BootError::TooShort;
    BootSector b;
    const BootError error =
        TextIs(s, boot::OEM_NAME, "NTFS    ", false) ? DecodeNtfs(s, b) : DecodeFat(s, b);
    if (error != BootError::None) {
        // A master boot record whose bytes do not make a boot sector is named for what it is.
        if (LooksLikePartitionTable(s)) return BootError::PartitionTable;
        return error;
    }
    out = std::move(b);
    return BootError::None;
}

std::string DescribeBootError(BootError error, std::span<const uint8_t> s) {
    char buf[200];
    auto u8 = [&](size_t off) { return unsigned{LoadLe<uint8_t>(s, off).value_or(0)}; };
    auto u16 = [&](size_t off) { return unsigned{LoadLe<uint16_t>(s, off).value_or(0)}; };
    auto u32 = [&](size_t off) { return unsigned{LoadLe<uint32_t>(s, off).value_or(0)}; };
    auto u64 = [&](size_t off) {
        return static_cast<unsigned long long>(LoadLe<uint64_t>(s, off).value_or(0));
    };
    const bool ntfs = TextIs(s, boot::OEM_NAME, "NTFS    ", false);
    switch (error) {
        case BootError::None:
            return {};
        case BootError::TooShort:
            return "boot sector: fewer than 512 bytes could be read";
        case BootError::NoSignature:
            return "boot sector: no 0x55 0xAA signature at offset 510 (only a FAT12 floppy with "
                   "a jump and a media byte may lack it)";
        case BootError::PartitionTable:
            return "sector 0 holds a partition table, not a volume: choose a partition";
        case BootError::BadBytesPerSector:
            std::snprintf(buf, sizeof buf,
                          "boot sector: bytes per sector is %u (expected 512 to 4096, a power "
                          "of two)",
                          u16(boot::BYTES_PER_SECTOR));
            return buf;
        case BootError::BadSectorsPerCluster:
            std::snprintf(buf, sizeof buf,
                          ntfs ? "NTFS boot sector: sectors per cluster code is %u (expected a "
                                 "power of two, clusters of at most 2 MiB)"
                               : "boot sector: sectors per cluster is %u (expected a power of "
                                 "two)",
                          u8(boot::SECTORS_PER_CLUSTER));
            return buf;
        case BootError::BadReservedSectors:
            return "boot sector: reserved sectors is 0 (expected at least 1)";
        case BootError::BadNumberOfFats:
            return "boot sector: number of FATs is 0 (expected at least 1)";
        case BootError::BadFatSize:
            return "boot sector: FAT size is 0 (expected at least 1 sector)";
        case BootError::BadTotalSectors:
            if (ntfs) {
                std::snprintf(buf, sizeof buf,
                              "NTFS boot sector: total sectors is %llu (expected at least one "
                              "cluster)",
                              u64(boot::NTFS_TOTAL_SECTORS));
                return buf;
            }
            std::snprintf(buf, sizeof buf,
                          "boot sector: total sectors %u leaves no room for data after the "
                          "FATs and the root directory",
                          u16(boot::TOTAL_SECTORS_16) ? u16(boot::TOTAL_SECTORS_16)
                                                      : u32(boot::TOTAL_SECTORS_32));
            return buf;
        case BootError::FatBeyondVolume:
            std::snprintf(
                buf, sizeof buf,
                "boot sector: FAT size %u sectors x %u FATs ends beyond the volume's "
                "%u sectors",
                u16(boot::FAT_SIZE_16) ? u16(boot::FAT_SIZE_16) : u32(boot::FAT32_FAT_SIZE),
                u8(boot::NUMBER_OF_FATS),
                u16(boot::TOTAL_SECTORS_16) ? u16(boot::TOTAL_SECTORS_16)
                                            : u32(boot::TOTAL_SECTORS_32));
            return buf;
        case BootError::FatTooSmall:
            return "boot sector: the FAT is too small for the volume's clusters (fewer than 3 "
                   "entries)";
        case BootError::BadRootCluster:
            std::snprintf(buf, sizeof buf,
                          "boot sector: FAT32 root cluster %u is out of range (expected 2 to "
                          "the last cluster)",
                          u32(boot::FAT32_ROOT_CLUSTER));
            return buf;
        case BootError::BadMftCluster:
            std::snprintf(buf, sizeof buf,
                          "NTFS boot sector: MFT cluster %llu lies outside the volume (expected "
                          "1 to the cluster count)",
                          u64(boot::NTFS_MFT_CLUSTER));
            return buf;
        case BootError::BadRecordSize:
            std::snprintf(buf, sizeof buf,
                          "NTFS boot sector: clusters per MFT record code %u gives a record "
                          "size other than 1024 to 4096 bytes",
                          u8(boot::NTFS_CLUSTERS_PER_RECORD));
            return buf;
    }
    return "boot sector: not recognised";
}

}  // namespace format
