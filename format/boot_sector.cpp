/*
 * Decodes a boot sector into a BootSector. The NTFS decoder is used when the OEM id reads "NTFS
 * ", and the FAT decoder otherwise. Each decoder reads its fields through a ByteReader whose ok()
 * is checked once after the reads, then applies its checks in a fixed order. The first failed
 * check returns a BootError through Refuse, which also writes a one-line reason when a string is
 * given. Results are built in a local BootSector and copied to the caller only on success. A
 * refused sector that looks like a partition table is reported as that instead of the decoder's
 * own error.
 */
#include "format/boot_sector.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "format/boot_sector_layout.h"
#include "format/byte_reader.h"
#include "format/diagnostic.h"
#include "format/partition_table.h"

namespace format {

namespace {

// The largest NTFS cluster any formatter writes.
constexpr uint64_t NTFS_MAX_CLUSTER_BYTES = 2u << 20;

// The cast matches %llu exactly, since uint64_t may be unsigned long rather than unsigned long
// long.
unsigned long long Ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Puts the printf-formatted reason into why when it is given, and returns error.
__attribute__((format(printf, 3, 4))) BootError Refuse(BootError error, std::string* why,
                                                       const char* format, ...) {
    // The reason is formatted only when the caller asked for it; the error code is returned either
    // way.
    if (why) {
        va_list args;
        va_start(args, format);
        *why = DiagnosticV(format, args);
        va_end(args);
    }
    return error;
}

// v & (v - 1) clears the lowest set bit, so it is zero only for a single bit: 8 & 7 = 0, but 12 &
// 11 = 8. Zero is excluded separately, because 0 & anything is also 0.
bool PowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Only 512, 1024, 2048 and 4096 pass.
bool ValidBytesPerSector(uint32_t bps) {
    return bps >= 512 && bps <= 4096 && PowerOfTwo(bps);
}

bool TextIs(std::span<const uint8_t> s, size_t off, std::string_view text, bool nocase) {
    // The bound is written as a subtraction, so a large off cannot overflow off + text.size().
    if (off > s.size() || s.size() - off < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = static_cast<char>(s[off + i]);
        // Only the sector's bytes are lowercased, so with nocase the expected text must already be
        // lowercase ("fat32").
        if (nocase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != text[i]) return false;
    }
    return true;
}

// There is no bounds check here; it relies on DecodeBootSector having refused sectors shorter than
// boot::SIZE.
bool Signed(std::span<const uint8_t> s) {
    return s[boot::SIGNATURE] == boot::SIGNATURE_0 && s[boot::SIGNATURE + 1] == boot::SIGNATURE_1;
}

bool HasJump(std::span<const uint8_t> s) {
    // This accepts a short jump (0xEB, offset, 0x90) or a near jump (0xE9).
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
    // Positive values count clusters: 2 with 4096-byte clusters gives 8192. Negative values are
    // exponents: -10 gives 2^10 = 1024. Zero, and exponents of 32 or more, give 0, which the
    // callers' range checks reject.
    if (value > 0) return uint64_t(uint8_t(value)) * cluster_bytes;
    if (value < 0 && value > -32) return uint64_t{1} << (-value);
    return 0;
}

BootError DecodeNtfs(std::span<const uint8_t> s, BootSector& b, std::string* why) {
    ByteReader r(s);
    r.Seek(boot::BYTES_PER_SECTOR);
    const uint32_t bps = r.U16();
    const uint8_t spc_code = r.U8();
    const uint32_t reserved = r.U16();
    if (!ValidBytesPerSector(bps)) {
        return Refuse(BootError::BadBytesPerSector, why,
                      "bytes per sector is %u, not a power of two from 512 to 4096", bps);
    }
    uint64_t spc = spc_code;
    // A code above 0x80 is an exponent: 0xF4 gives shift 12, so 4096 sectors. 0x80 itself is taken
    // literally as 128.
    if (spc_code > 0x80) {
        const unsigned shift = 256u - spc_code;
        // Without this cap, a code like 0x81 would ask for a shift of 127, beyond the 64 bits of
        // spc.
        if (shift > 24) {
            return Refuse(BootError::BadSectorsPerCluster, why,
                          "NTFS sectors per cluster code 0x%02X means 2^%u sectors, more than "
                          "2^24",
                          spc_code, shift);
        }
        spc = uint64_t{1} << shift;
    }
    // For example, 8 sectors of 512 bytes gives 4096-byte clusters, which passes.
    if (!PowerOfTwo(spc) || spc * bps > NTFS_MAX_CLUSTER_BYTES) {
        return Refuse(BootError::BadSectorsPerCluster, why,
                      "NTFS sectors per cluster code 0x%02X gives clusters of %llu bytes, not "
                      "a power of two up to 2 MiB",
                      spc_code, Ull(spc * bps));
    }
    r.Seek(boot::NTFS_TOTAL_SECTORS);
    const uint64_t total = r.U64();
    const uint64_t mft = r.U64();
    const uint64_t mirror = r.U64();
    const int8_t record_code = r.I8();
    r.Seek(boot::NTFS_CLUSTERS_PER_INDEX);
    const uint32_t index_value = r.U32();
    const uint64_t serial = r.U64();
    if (!r.ok()) return Refuse(BootError::TooShort, why, "the NTFS fields do not fit the sector");
    if (total < spc) {
        return Refuse(BootError::BadTotalSectors, why,
                      "NTFS total sectors %llu is less than one cluster of %llu sectors",
                      Ull(total), Ull(spc));
    }
    // Sectors left over after the last whole cluster are ignored. The MFT must then start in
    // clusters 1 to clusters - 1.
    const uint64_t clusters = total / spc;
    if (mft == 0 || mft >= clusters) {
        return Refuse(BootError::BadMftCluster, why,
                      "NTFS MFT cluster %llu lies outside the volume, 1 to %llu", Ull(mft),
                      Ull(clusters - 1));
    }
    const uint64_t cluster_bytes = spc * bps;
    const uint64_t record_size = ClustersFieldBytes(record_code, cluster_bytes);
    if (record_size < 1024 || record_size > 4096 || !PowerOfTwo(record_size)) {
        return Refuse(BootError::BadRecordSize, why,
                      "NTFS clusters per MFT record code %d gives %llu-byte records, not a power "
                      "of two from 1024 to 4096",
                      record_code, Ull(record_size));
    }
    uint64_t index_size =
        ClustersFieldBytes(static_cast<int8_t>(index_value & 0xFF), cluster_bytes);
    // Only the low byte is decoded as the size code, while all 32 bits are kept in index_value. An
    // out-of-range size silently becomes 4096.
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
    // NTFS takes the media byte as it stands, without the ValidMedia check.
    b.media = s[boot::MEDIA];
    return BootError::None;
}

BootError DecodeFat(std::span<const uint8_t> s, BootSector& b, std::string* why) {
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
    // The FAT32 fields are read even on FAT12/16. The root-cluster field is used only once the
    // type is known to be FAT32.
    r.Seek(boot::TOTAL_SECTORS_32);
    const uint64_t total32 = r.U32();
    const uint64_t fat32_size = r.U32();
    r.Seek(boot::FAT32_ROOT_CLUSTER);
    const uint32_t root_cluster_field = r.U32();
    if (!r.ok()) return Refuse(BootError::TooShort, why, "the BPB does not fit the sector");

    // An unsigned sector with a jump and a valid media byte gets past this first check. Whether it
    // must be FAT12 is decided at the second signature check, after the type is known.
    const bool floppy_style = HasJump(s) && ValidMedia(media);
    auto no_signature = [&] {
        return Refuse(BootError::NoSignature, why,
                      "signature at offset 510 is 0x%02X 0x%02X, not 0x55 0xAA", s[boot::SIGNATURE],
                      s[boot::SIGNATURE + 1]);
    };
    if (!Signed(s) && !floppy_style) return no_signature();
    if (!ValidBytesPerSector(bps)) {
        return Refuse(BootError::BadBytesPerSector, why,
                      "bytes per sector is %u, not a power of two from 512 to 4096", bps);
    }
    if (!PowerOfTwo(spc)) {
        return Refuse(BootError::BadSectorsPerCluster, why,
                      "sectors per cluster is %u, not a power of two from 1 to 128", spc);
    }
    if (reserved == 0) {
        return Refuse(BootError::BadReservedSectors, why,
                      "reserved sectors is 0, at least 1 (the boot sector) is needed");
    }
    if (fats == 0) {
        return Refuse(BootError::BadNumberOfFats, why, "number of FATs is 0, at least 1 is needed");
    }
    // A nonzero 16-bit field takes priority over the 32-bit one; the same holds for the total
    // below.
    const uint64_t fat_size = fat16_size != 0 ? fat16_size : fat32_size;
    if (fat_size == 0) {
        return Refuse(BootError::BadFatSize, why,
                      "FAT size is 0 in both the 16-bit field (0x16) and the 32-bit one (0x24)");
    }
    const uint64_t total = total16 != 0 ? total16 : total32;
    if (total == 0) {
        return Refuse(BootError::BadTotalSectors, why,
                      "total sectors is 0 in both the 16-bit field (0x13) and the 32-bit one "
                      "(0x20)");
    }

    // This rounds up to whole sectors: 512 entries × 32 bytes / 512 gives 32 sectors. FAT32 has 0
    // root entries, so 0 sectors.
    const uint64_t root_dir_sectors = (uint64_t{root_entries} * 32 + bps - 1) / bps;
    // 64-bit arithmetic keeps fats × fat_size from overflowing.
    const uint64_t meta = reserved + uint64_t{fats} * fat_size + root_dir_sectors;
    if (meta > total) {
        return Refuse(BootError::FatBeyondVolume, why,
                      "FAT size %llu sectors x %u FATs ends beyond the volume: reserved area, "
                      "FATs and root directory need %llu sectors, total sectors is %llu",
                      Ull(fat_size), fats, Ull(meta), Ull(total));
    }
    const uint64_t clusters = (total - meta) / spc;
    if (clusters == 0) {
        return Refuse(BootError::BadTotalSectors, why,
                      "total sectors %llu leaves no cluster of %u sectors after the %llu "
                      "sectors of reserved area, FATs and root directory",
                      Ull(total), spc, Ull(meta));
    }

    VolumeFs fs;
    // The type is FAT32 when the 16-bit FAT size is 0, or when the "FAT32" text appears with no
    // root entries. Otherwise, under 4085 data clusters means FAT12 and anything more means FAT16.
    if (fat16_size == 0 || (TextIs(s, boot::FAT32_TYPE_TEXT, "fat32", true) && root_entries == 0)) {
        fs = VolumeFs::Fat32;
    } else if (clusters < 4085) {
        fs = VolumeFs::Fat12;
    } else {
        fs = VolumeFs::Fat16;
    }
    // Entries the FAT can hold: the highest cluster number is clusters + 1.
    const uint64_t fat_bytes = fat_size * bps;
    // A FAT12 entry takes 1.5 bytes, so a 512-byte FAT holds 341 entries. A FAT16 entry takes 2
    // bytes (256 per 512), and a FAT32 entry takes 4 bytes (128 per 512).
    const uint64_t entries = fs == VolumeFs::Fat12   ? fat_bytes * 2 / 3
                             : fs == VolumeFs::Fat16 ? fat_bytes / 2
                                                     : fat_bytes / 4;
    // Entries 0 and 1 are reserved, so at least 3 are needed to leave cluster 2.
    if (entries < 3) {
        return Refuse(BootError::FatTooSmall, why,
                      "FAT size %llu sectors holds %llu entries, at least 3 are needed",
                      Ull(fat_size), Ull(entries));
    }
    // Data clusters are numbered from 2, so 1000 clusters end at 1001. A FAT of 341 entries caps
    // that at 340.
    uint64_t max_cluster = clusters + 1;
    // A FAT shorter than the data area limits the usable clusters; keep what it covers.
    if (max_cluster > entries - 1) max_cluster = entries - 1;
    // These caps keep max_cluster below the values each FAT type reserves for its markers.
    if (fs == VolumeFs::Fat12 && max_cluster > 0xFF6) max_cluster = 0xFF6;
    if (fs == VolumeFs::Fat16 && max_cluster > 0xFFF6) max_cluster = 0xFFF6;
    if (fs == VolumeFs::Fat32 && max_cluster > 0x0FFFFFF6) max_cluster = 0x0FFFFFF6;
    // Only old floppies (FAT12) go without the signature.
    if (!Signed(s) && fs != VolumeFs::Fat12) return no_signature();
    uint32_t root_cluster = 0;
    if (fs == VolumeFs::Fat32) {
        // FAT32 cluster numbers are 28 bits, so the top four bits of the field are dropped.
        root_cluster = root_cluster_field & 0x0FFFFFFF;
        if (root_cluster < 2 || root_cluster > max_cluster) {
            return Refuse(BootError::BadRootCluster, why,
                          "FAT32 root cluster %u is out of range, 2 to %llu", root_cluster,
                          Ull(max_cluster));
        }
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
    // This layout choice follows only the 16-bit FAT size, not fs. A volume typed FAT32 by its
    // text but with a nonzero 16-bit size therefore reads its serial and label at the FAT16
    // offsets.
    const bool fat32_layout = fat16_size == 0;
    const size_t sig = fat32_layout ? boot::FAT32_EXT_SIGNATURE : boot::FAT16_EXT_SIGNATURE;
    // Without the extended signature, serial stays 0 and label stays empty.
    if (s[sig] == boot::EXT_BOOT_SIGNATURE) {
        b.serial =
            LoadLe<uint32_t>(s, fat32_layout ? boot::FAT32_SERIAL : boot::FAT16_SERIAL).value_or(0);
        b.label = Label(s, fat32_layout ? boot::FAT32_LABEL : boot::FAT16_LABEL);
    }
    return BootError::None;
}

}  // namespace

BootError DecodeBootSector(std::span<const uint8_t> s, BootSector& out, std::string* why) {
    if (s.size() < boot::SIZE) {
        return Refuse(BootError::TooShort, why, "%zu bytes could be read, 512 are needed",
                      s.size());
    }
    BootSector b;
    const BootError error =
        TextIs(s, boot::OEM_NAME, "NTFS    ", false) ? DecodeNtfs(s, b, why) : DecodeFat(s, b, why);
    if (error != BootError::None) {
        // A master boot record whose bytes do not make a boot sector is named for what it is.
        if (LooksLikePartitionTable(s)) {
            return Refuse(BootError::PartitionTable, why,
                          "it holds a partition table, not a volume: choose a partition");
        }
        return error;
    }
    // out is written only here, so on any refusal the caller's BootSector keeps its earlier
    // contents.
    out = std::move(b);
    return BootError::None;
}

}  // namespace format
