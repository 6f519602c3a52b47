/*
 * Turns a volume's first sector into the facts a drive-letter query reports, by decoding it with
 * DecodeBootSector and copying the decoded fields, and names file systems and matches image sizes
 * against a fixed table of standard floppy geometries.
 */
#include "format/volume_probe.h"

#include <array>

#include "format/boot_sector.h"

namespace format {
namespace {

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
    BootSector b;
    // Any decode error gives a default VolumeFacts: fs Unknown, label empty and every number 0.
    if (DecodeBootSector(boot, b) != BootError::None) return {};
    VolumeFacts f;
    f.fs = b.fs;
    f.label = b.label;
    // The cast keeps the low 32 bits of the decoded serial.
    f.serial = static_cast<uint32_t>(b.serial);
    f.bytes_per_sector = b.bytes_per_sector;
    f.sectors_per_cluster = b.sectors_per_cluster;
    f.total_sectors = b.total_sectors;
    f.cluster_count = b.cluster_count;
    // NTFS has no FAT, so for it first_fat_sector and fat_sectors stay 0.
    if (b.fs != VolumeFs::Ntfs) {
        f.first_fat_sector = b.reserved_sectors;
        f.fat_sectors = b.fat_sectors;
    }
    return f;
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

// Only an exact size matches: 1474560 gives the 80 × 2 × 18 entry, a size one byte off gives
// nullptr; the pointer is into the static table and stays valid.
const FloppyFormat* FloppyFormatForSize(uint64_t size_bytes) {
    for (const auto& format : FLOPPY_FORMATS) {
        if (format.size_bytes == size_bytes) return &format;
    }
    return nullptr;
}

}  // namespace format
