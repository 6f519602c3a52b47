// Recognising a FAT or NTFS volume from its boot sector, as the system does when it gives
// a drive letter to a volume and answers GetVolumeInformationA.
#pragma once

#include <cstdint>
#include <span>

#include "platform/machine.h"

namespace platform {

// Facts of the volume whose first sector is boot (512 bytes or more); fs is Unknown when the
// sector is not a plausible FAT or NTFS boot sector. Every field is checked before it is
// divided by or subtracted from.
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

}  // namespace platform
