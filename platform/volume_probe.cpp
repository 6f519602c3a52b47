#include "platform/volume_probe.h"

#include <array>
#include <cstring>

#include "disk/byte_reader.h"
#include "platform/boot_sector_layout.h"

namespace platform {
namespace {

bool IsPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

bool ValidBytesPerSector(uint32_t bps) {
    return bps >= 512 && bps <= 4096 && IsPowerOfTwo(bps);
}

std::string TrimmedText(std::span<const uint8_t> boot, size_t offset, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && offset + i < boot.size(); ++i) {
        uint8_t c = boot[offset + i];
        // Labels are OEM text; anything outside printable ASCII is shown as '_' rather than
        // passed on raw.
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_');
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

bool FatJump(std::span<const uint8_t> b) {
    return (disk::Le8(b, boot::JUMP) == 0xEB && disk::Le8(b, boot::JUMP + 2) == 0x90) ||
           disk::Le8(b, boot::JUMP) == 0xE9;
}

VolumeFacts ProbeNtfs(std::span<const uint8_t> b) {
    VolumeFacts f;
    uint32_t bps = disk::Le16(b, boot::BYTES_PER_SECTOR);
    uint8_t spc_byte = disk::Le8(b, boot::SECTORS_PER_CLUSTER);
    uint32_t spc = spc_byte <= 0x80 ? spc_byte : (256 - spc_byte < 32 ? 1u << (256 - spc_byte) : 0);
    uint64_t total = disk::Le64(b, boot::NTFS_TOTAL_SECTORS);
    if (!ValidBytesPerSector(bps) || !IsPowerOfTwo(spc) || total == 0) return f;
    f.fs = VolumeFs::Ntfs;
    f.bytes_per_sector = bps;
    f.sectors_per_cluster = spc;
    f.total_sectors = total;
    f.cluster_count = total / spc;
    f.serial = disk::Le32(b, boot::NTFS_SERIAL);
    return f;
}

VolumeFacts ProbeFat(std::span<const uint8_t> b) {
    VolumeFacts f;
    if (!FatJump(b)) return f;
    uint32_t bps = disk::Le16(b, boot::BYTES_PER_SECTOR);
    uint32_t spc = disk::Le8(b, boot::SECTORS_PER_CLUSTER);
    uint32_t reserved = disk::Le16(b, boot::RESERVED_SECTORS);
    uint32_t fats = disk::Le8(b, boot::NUMBER_OF_FATS);
    uint32_t root_entries = disk::Le16(b, boot::ROOT_ENTRIES);
    uint32_t media = disk::Le8(b, boot::MEDIA);
    uint64_t total = disk::Le16(b, boot::TOTAL_SECTORS_16);
    if (total == 0) total = disk::Le32(b, boot::TOTAL_SECTORS_32);
    uint64_t fat_size = disk::Le16(b, boot::FAT_SIZE_16);
    const bool fat32_layout = fat_size == 0;
    if (fat32_layout) fat_size = disk::Le32(b, boot::FAT32_FAT_SIZE);

    if (!ValidBytesPerSector(bps) || !IsPowerOfTwo(spc) || spc > 128) return f;
    if (reserved == 0 || fats == 0 || fats > 4 || fat_size == 0 || total == 0) return f;
    if (media != 0xF0 && media < 0xF8) return f;
    if (fat32_layout && root_entries != 0) return f;

    const uint64_t root_sectors = (uint64_t{root_entries} * 32 + bps - 1) / bps;
    const uint64_t meta = uint64_t{reserved} + uint64_t{fats} * fat_size + root_sectors;
    if (meta >= total) return f;
    const uint64_t clusters = (total - meta) / spc;

    f.bytes_per_sector = bps;
    f.sectors_per_cluster = spc;
    f.total_sectors = total;
    f.cluster_count = clusters;
    f.first_fat_sector = reserved;
    f.fat_sectors = fat_size;
    // The count of clusters decides the FAT width, as the system's own driver decides it.
    if (fat32_layout) {
        f.fs = VolumeFs::Fat32;
    } else if (clusters < 4085) {
        f.fs = VolumeFs::Fat12;
    } else {
        f.fs = VolumeFs::Fat16;
    }
    const size_t sig = fat32_layout ? boot::FAT32_EXT_SIGNATURE : boot::FAT16_EXT_SIGNATURE;
    if (disk::Le8(b, sig) == boot::EXT_BOOT_SIGNATURE) {
        f.serial = disk::Le32(b, fat32_layout ? boot::FAT32_SERIAL : boot::FAT16_SERIAL);
        f.label =
            TrimmedText(b, fat32_layout ? boot::FAT32_LABEL : boot::FAT16_LABEL, boot::LABEL_SIZE);
    }
    return f;
}

// Sizes, CHS and MEDIA_TYPE of the standard formats.
constexpr std::array<FloppyFormat, 8> FLOPPY_FORMATS{{
    {163840, 40, 1, 8, 10},   // 160 KB
    {184320, 40, 1, 9, 9},    // 180 KB
    {327680, 40, 2, 8, 7},    // 320 KB
    {368640, 40, 2, 9, 6},    // 360 KB
    {737280, 80, 2, 9, 5},    // 720 KB
    {1228800, 80, 2, 15, 1},  // 1.2 MB
    {1474560, 80, 2, 18, 2},  // 1.44 MB
    {2949120, 80, 2, 36, 3},  // 2.88 MB
}};

}  // namespace

VolumeFacts ProbeVolume(std::span<const uint8_t> boot) {
    if (boot.size() < 512) return {};
    if (std::memcmp(boot.data() + boot::OEM_NAME, "NTFS    ", boot::OEM_NAME_SIZE) == 0) {
        return ProbeNtfs(boot);
    }
    return ProbeFat(boot);
}

const char* VolumeFsName(VolumeFs fs) {
    switch (fs) {
        case VolumeFs::Fat12:
            return "FAT12";
        case VolumeFs::Fat16:
            return "FAT16";
        case VolumeFs::Fat32:
            return "FAT32";
        case VolumeFs::Ntfs:
            return "NTFS";
        case VolumeFs::Unknown:
            break;
    }
    return "";
}

const FloppyFormat* FloppyFormatForSize(uint64_t size_bytes) {
    for (const auto& format : FLOPPY_FORMATS) {
        if (format.size_bytes == size_bytes) return &format;
    }
    return nullptr;
}

}  // namespace platform
