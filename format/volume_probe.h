// Recognising a FAT or NTFS volume from its boot sector, as the system does when it gives
// a drive letter to a volume and answers GetVolumeInformationA. The rules are those of
// format/boot_sector.h, which the engines apply too.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace format {

enum class VolumeFs { Unknown, Fat12, Fat16, Fat32, Ntfs };

// What a volume's boot sector says about it.
struct VolumeFacts {
    VolumeFs fs = VolumeFs::Unknown;
    std::string label;  // trailing spaces trimmed; empty for NTFS (its label is in $Volume)
    uint32_t serial = 0;
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
    uint64_t total_sectors = 0;     // as the boot sector gives it
    uint64_t cluster_count = 0;     // data clusters (FAT) or clusters (NTFS)
    uint64_t first_fat_sector = 0;  // FAT: the first FAT, in sectors of bytes_per_sector
    uint64_t fat_sectors = 0;       // FAT: size of one FAT
};

// Facts of the volume whose first sector is boot (512 bytes or more); fs is Unknown when the
// sector is not an acceptable FAT or NTFS boot sector.
VolumeFacts ProbeVolume(std::span<const uint8_t> boot);

// The file-system name GetVolumeInformationA gives: "FAT12", "FAT16", "FAT32", "NTFS", or "".
const char* VolumeFsName(VolumeFs fs);

// Standard floppy formats: the image sizes a floppy drive reads, with their geometry.
struct FloppyFormat {
    uint64_t size_bytes;
    uint32_t cylinders;
    uint32_t heads;
    uint32_t sectors_per_track;
    uint32_t media_type;  // MEDIA_TYPE of IOCTL_DISK_GET_DRIVE_GEOMETRY
};
// The format of that size, or nullptr.
const FloppyFormat* FloppyFormatForSize(uint64_t size_bytes);

}  // namespace format
