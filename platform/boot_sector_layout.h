// The boot sector of a FAT12/16/32 or NTFS volume, as the system reads it to name the file
// system, its label and serial number, and its size. The FAT engine reads the same sector
// for its own purposes (fat/); these are the fields the drive queries need.
//
// Common part (BIOS parameter block):
//
//   offset  size  field
//   0       3     jump: 0xEB xx 0x90, or 0xE9 xx xx
//   3       8     OEM name; "NTFS    " on NTFS
//   11      2     bytes per sector (512, 1024, 2048 or 4096)
//   13      1     sectors per cluster (a power of two; on NTFS a value above 0x80 means
//                 2^(256 - value))
//   14      2     reserved sectors (FAT; at least 1)
//   16      1     number of FATs (FAT)
//   17      2     root-directory entries (FAT12/16; 0 on FAT32)
//   19      2     total sectors, 16-bit (0 when the 32-bit field is used)
//   21      1     media descriptor (0xF0, or 0xF8 to 0xFF)
//   22      2     sectors per FAT, 16-bit (0 on FAT32)
//   24      2     sectors per track
//   26      2     heads
//   28      4     hidden sectors
//   32      4     total sectors, 32-bit
//
// FAT12/16 from 36:
//   36 1 drive number; 37 1 reserved; 38 1 extended boot signature 0x29 (the next three
//   fields are valid only with it); 39 4 serial number; 43 11 label; 54 8 type text
// FAT32 from 36:
//   36 4 sectors per FAT; 40 2 flags; 42 2 version; 44 4 root cluster; 48 2 FSInfo sector;
//   50 2 backup boot sector; 52 12 reserved; 64 1 drive number; 65 1 reserved;
//   66 1 extended boot signature 0x29; 67 4 serial number; 71 11 label; 82 8 type text
// NTFS from 36:
//   36 4 unused; 40 8 total sectors; 48 8 MFT cluster; 56 8 MFT mirror cluster;
//   64 1 clusters per file record (signed; negative n means 2^-n bytes);
//   68 1 clusters per index buffer; 72 8 serial number (Windows shows its low 32 bits)
//
//   510 2 signature 0x55 0xAA
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::boot {

constexpr size_t JUMP = 0;
constexpr size_t OEM_NAME = 3;
constexpr size_t OEM_NAME_SIZE = 8;
constexpr size_t BYTES_PER_SECTOR = 11;
constexpr size_t SECTORS_PER_CLUSTER = 13;
constexpr size_t RESERVED_SECTORS = 14;
constexpr size_t NUMBER_OF_FATS = 16;
constexpr size_t ROOT_ENTRIES = 17;
constexpr size_t TOTAL_SECTORS_16 = 19;
constexpr size_t MEDIA = 21;
constexpr size_t FAT_SIZE_16 = 22;
constexpr size_t SECTORS_PER_TRACK = 24;
constexpr size_t HEADS = 26;
constexpr size_t HIDDEN_SECTORS = 28;
constexpr size_t TOTAL_SECTORS_32 = 32;
constexpr size_t BPB_END = 36;
static_assert(OEM_NAME + OEM_NAME_SIZE == BYTES_PER_SECTOR);
static_assert(BYTES_PER_SECTOR + 2 == SECTORS_PER_CLUSTER &&
              SECTORS_PER_CLUSTER + 1 == RESERVED_SECTORS);
static_assert(RESERVED_SECTORS + 2 == NUMBER_OF_FATS && NUMBER_OF_FATS + 1 == ROOT_ENTRIES);
static_assert(ROOT_ENTRIES + 2 == TOTAL_SECTORS_16 && TOTAL_SECTORS_16 + 2 == MEDIA);
static_assert(MEDIA + 1 == FAT_SIZE_16 && FAT_SIZE_16 + 2 == SECTORS_PER_TRACK);
static_assert(SECTORS_PER_TRACK + 2 == HEADS && HEADS + 2 == HIDDEN_SECTORS);
static_assert(HIDDEN_SECTORS + 4 == TOTAL_SECTORS_32 && TOTAL_SECTORS_32 + 4 == BPB_END);

// FAT12/16 extended fields.
constexpr size_t FAT16_EXT_SIGNATURE = 38;
constexpr size_t FAT16_SERIAL = 39;
constexpr size_t FAT16_LABEL = 43;
constexpr size_t FAT16_TYPE_TEXT = 54;
static_assert(FAT16_EXT_SIGNATURE + 1 == FAT16_SERIAL && FAT16_SERIAL + 4 == FAT16_LABEL);
static_assert(FAT16_LABEL + 11 == FAT16_TYPE_TEXT);

// FAT32 extended fields.
constexpr size_t FAT32_FAT_SIZE = 36;
constexpr size_t FAT32_ROOT_CLUSTER = 44;
constexpr size_t FAT32_EXT_SIGNATURE = 66;
constexpr size_t FAT32_SERIAL = 67;
constexpr size_t FAT32_LABEL = 71;
constexpr size_t FAT32_TYPE_TEXT = 82;
static_assert(FAT32_EXT_SIGNATURE + 1 == FAT32_SERIAL && FAT32_SERIAL + 4 == FAT32_LABEL);
static_assert(FAT32_LABEL + 11 == FAT32_TYPE_TEXT);

constexpr size_t LABEL_SIZE = 11;
constexpr uint8_t EXT_BOOT_SIGNATURE = 0x29;

// NTFS fields.
constexpr size_t NTFS_TOTAL_SECTORS = 40;
constexpr size_t NTFS_MFT_CLUSTER = 48;
constexpr size_t NTFS_MFT_MIRROR_CLUSTER = 56;
constexpr size_t NTFS_CLUSTERS_PER_RECORD = 64;
constexpr size_t NTFS_CLUSTERS_PER_INDEX = 68;
constexpr size_t NTFS_SERIAL = 72;
static_assert(NTFS_TOTAL_SECTORS + 8 == NTFS_MFT_CLUSTER);
static_assert(NTFS_MFT_CLUSTER + 8 == NTFS_MFT_MIRROR_CLUSTER);
static_assert(NTFS_MFT_MIRROR_CLUSTER + 8 == NTFS_CLUSTERS_PER_RECORD);

constexpr size_t SIGNATURE = 510;

}  // namespace platform::boot
