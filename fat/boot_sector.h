// The geometry of a volume from its boot sector, as the engines keep it in VolumeInfo. The
// acceptance rules are the on-disk format library's (format/boot_sector.h), shared with the
// drive-letter probe and the NTFS engine.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disk/volume_info.h"
#include "format/boot_sector.h"

namespace fat {

// Decodes the boot sector found at partition_start of the device and fills the geometry of
// volume (FsKind and the fields of the geometry table). Sector numbers in the geometry are
// absolute on the device, in 512-byte units whatever the volume's own sector size. The FAT
// type follows from the count of clusters (below 4085 FAT12, below 65525 FAT16, else
// FAT32), a zero 16-bit FAT size marks FAT32. On a refusal, why (when given) receives one
// line naming the sector, the field, its value and the limit it breaks; volume is then left
// as it was.
format::BootError DecodeBootSector(std::span<const uint8_t> sector, uint64_t partition_start,
                                   disk::VolumeInfo& volume, std::string* why = nullptr);

}  // namespace fat
