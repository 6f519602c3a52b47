// Recognising a volume from its boot sector and computing its geometry.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disk/volume_info.h"

namespace fat {

// Why a boot sector was refused. Each names the structure and field at fault.
enum class BootError {
    None = 0,
    TooShort,              // fewer than 512 bytes
    NoSignature,           // no 0x55 0xAA at 510
    PartitionTable,        // the sector is a master boot record, not a boot sector
    BadBytesPerSector,     // not 512, 1024, 2048 or 4096
    BadSectorsPerCluster,  // 0 or not a power of two
    BadReservedSectors,    // 0
    BadNumberOfFats,       // 0
    BadFatSize,            // 0
    BadTotalSectors,       // 0, or the FATs and root fill the whole volume
    FatBeyondVolume,       // the FATs and root directory end past the volume's last sector
    FatTooSmall,           // the FAT cannot hold an entry for every cluster
    BadRootCluster,        // FAT32 root cluster below 2 or beyond the last cluster
    NtfsGeometry,          // NTFS: zero sectors per cluster or total
};

// True when the sector looks like a master boot record with a partition table rather than
// a volume's boot sector (signature, no BPB jump, and plausible partition entries).
bool IsPartitionTable(std::span<const uint8_t> sector);

// Decodes the boot sector found at partition_start of the device and fills the geometry of
// volume (FsKind and the fields of the geometry table). Sector numbers in the geometry are
// absolute on the device, in 512-byte units whatever the volume's own sector size. The FAT
// type follows from the count of clusters (below 4085 FAT12, below 65525 FAT16, else
// FAT32), a zero 16-bit FAT size marks FAT32. floppy skips the signature test, as old
// floppies may lack it. On a refusal, why (when given) receives one line naming the sector,
// the field, its value and the limit it breaks; volume is then left as it was.
BootError DecodeBootSector(std::span<const uint8_t> sector, uint64_t partition_start, bool floppy,
                           disk::VolumeInfo& volume, std::string* why = nullptr);

}  // namespace fat
