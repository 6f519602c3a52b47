// Recognising a FAT12/16/32 or NTFS volume from its boot sector: the one set of acceptance
// rules that the drive-letter probe, the FAT engine and the NTFS engine share, so that a
// volume that gets a drive letter can also be opened, and the other way round.
//
// Accepted, FAT: the 0x55 0xAA signature, or (old floppies) a FAT12 volume with the jump and
// a media byte of 0xF0 or 0xF8-0xFF; 512 to 4096 bytes per sector, a power of two; sectors per
// cluster a power of two; at least one reserved sector and one FAT; a FAT size and a total; FATs
// and root directory that leave room for data; a FAT that holds at least the two reserved entries;
// on FAT32 a root cluster among the data clusters. Accepted, NTFS: the "NTFS    " id; 512 to 4096
// bytes per sector; sectors per cluster a power of two (a code above 0x80 stands for 2^(256 - code)
// sectors) and clusters of at most 2 MiB; a total of at least one cluster; an MFT cluster inside
// the volume; MFT records of 1024 to 4096 bytes. An index-buffer size out of range is taken as
// 4096, as it is only a hint.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "format/volume_probe.h"

namespace format {

// Why a boot sector was refused. Each names the structure and field at fault.
enum class BootError {
    None = 0,
    TooShort,              // fewer than 512 bytes
    NoSignature,           // no 0x55 0xAA at 510, and not an unsigned FAT12 floppy
    PartitionTable,        // the sector is a master boot record, not a boot sector
    BadBytesPerSector,     // not 512, 1024, 2048 or 4096
    BadSectorsPerCluster,  // 0, not a power of two, or clusters above 2 MiB (NTFS)
    BadReservedSectors,    // 0
    BadNumberOfFats,       // 0
    BadFatSize,            // 0
    BadTotalSectors,       // 0, or the FATs and root fill the whole volume
    FatBeyondVolume,       // the FATs and root directory end past the volume's last sector
    FatTooSmall,           // the FAT cannot hold an entry for every cluster
    BadRootCluster,        // FAT32 root cluster below 2 or beyond the last cluster
    BadMftCluster,         // NTFS: the MFT's first cluster is 0 or outside the volume
    BadRecordSize,         // NTFS: MFT records other than 1024 to 4096 bytes
};

// A decoded boot sector. Counts are in the volume's own sectors (bytes_per_sector each);
// Scale() converts them to the program's 512-byte sectors.
struct BootSector {
    VolumeFs fs = VolumeFs::Unknown;
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
    uint64_t total_sectors = 0;
    uint32_t reserved_sectors = 0;
    uint8_t media = 0;
    uint64_t serial = 0;  // NTFS keeps 64 bits; FAT 32 (0 without the extended signature)
    std::string label;    // FAT, behind the extended signature; trailing blanks trimmed
    // FAT.
    uint32_t number_of_fats = 0;
    uint32_t root_entries = 0;
    uint64_t fat_sectors = 0;       // one FAT
    uint64_t root_dir_sectors = 0;  // FAT12/16 root directory
    uint64_t cluster_count = 0;     // data clusters (FAT) or clusters (NTFS)
    uint64_t max_cluster = 0;       // FAT: highest cluster number the FAT and the area hold
    uint32_t root_cluster = 0;      // FAT32
    // NTFS.
    uint64_t mft_cluster = 0;
    uint64_t mft_mirror_cluster = 0;
    uint32_t record_size = 0;        // bytes per MFT record
    uint32_t index_buffer_size = 0;  // bytes per index buffer
    uint32_t index_value = 0;        // the 32 bits at 0x44, as the classic reader took them

    uint32_t Scale() const { return bytes_per_sector / 512; }
    // Sectors before the first data cluster (FAT), in the volume's own sectors.
    uint64_t MetaSectors() const {
        return uint64_t{reserved_sectors} + uint64_t{number_of_fats} * fat_sectors +
               root_dir_sectors;
    }
};

// Decodes and checks the boot sector. BootError::None when it is a FAT or NTFS volume's; on a
// refusal, why (when given) receives one line naming the field, its value and the limit it
// breaks ("bytes per sector is 1000, not a power of two from 512 to 4096").
BootError DecodeBootSector(std::span<const uint8_t> sector, BootSector& out,
                           std::string* why = nullptr);

}  // namespace format
