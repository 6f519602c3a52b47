// The boot sector of a FAT12/16/32 or NTFS volume: its first sector. Every reader of the
// program (the drive-letter probe, the FAT engine, the NTFS engine, the partition lister)
// takes its offsets from here.
//
// Common part (BIOS parameter block):
//
//   offset  size  field
//   0x00    3     jump: 0xEB xx 0x90, or 0xE9 xx xx
//   0x03    8     OEM name; "NTFS    " on NTFS ("MSWIN4.1", "mkfs.fat" on FAT)
//   0x0B    2     bytes per sector (512, 1024, 2048 or 4096)
//   0x0D    1     sectors per cluster (a power of two; on NTFS see the quirks below)
//   0x0E    2     reserved sectors (FAT: at least 1; NTFS: display only)
//   0x10    1     number of FATs (FAT)
//   0x11    2     root-directory entries (FAT12/16; 0 on FAT32)
//   0x13    2     total sectors, 16-bit (0 when the 32-bit field is used)
//   0x15    1     media descriptor (0xF0, or 0xF8 to 0xFF)
//   0x16    2     sectors per FAT, 16-bit (0 on FAT32)
//   0x18    2     sectors per track
//   0x1A    2     heads
//   0x1C    4     hidden sectors
//   0x20    4     total sectors, 32-bit
//
// FAT12/16 from 0x24:
//   0x24 1 drive number; 0x25 1 reserved; 0x26 1 extended boot signature 0x29 (the next
//   three fields are valid only with it); 0x27 4 serial number; 0x2B 11 label; 0x36 8 type
//   text ("FAT12   ", "FAT16   ": a label only, nothing requires it)
// FAT32 from 0x24:
//   0x24 4 sectors per FAT; 0x28 2 flags; 0x2A 2 version; 0x2C 4 root cluster; 0x30 2 FSInfo
//   sector; 0x32 2 backup boot sector; 0x34 12 reserved; 0x40 1 drive number; 0x41 1 reserved;
//   0x42 1 extended boot signature 0x29; 0x43 4 serial number; 0x47 11 label; 0x52 8 type text
// NTFS from 0x24:
//   0x24 4 unused; 0x28 8 total sectors (excludes the backup boot sector); 0x30 8 MFT cluster;
//   0x38 8 MFT mirror cluster; 0x40 1 clusters per MFT record (signed; negative n means 2^-n
//   bytes); 0x41 3 unused; 0x44 1 clusters per index buffer (signed like 0x40; the classic
//   reader took 32 bits here); 0x45 3 unused; 0x48 8 serial number (Windows shows its low 32
//   bits); 0x50 4 checksum (unused); 0x54 426 boot code
//
//   0x1FE 2 signature 0x55 0xAA
//
// Quirks: a FAT32 volume has 0 in the 16-bit FAT size and root-entry count; old floppies may
// lack the signature but carry the jump and a media byte; NTFS sectors per cluster above 0x80
// stand for clusters of 2^(256 - value) sectors (64 KiB clusters and more on 512-byte sectors).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/layout.h"

namespace format::boot {

constexpr size_t JUMP = 0x00;
constexpr size_t OEM_NAME = 0x03;
constexpr size_t OEM_NAME_SIZE = 8;
constexpr size_t BYTES_PER_SECTOR = 0x0B;
constexpr size_t SECTORS_PER_CLUSTER = 0x0D;
constexpr size_t RESERVED_SECTORS = 0x0E;
constexpr size_t NUMBER_OF_FATS = 0x10;
constexpr size_t ROOT_ENTRIES = 0x11;
constexpr size_t TOTAL_SECTORS_16 = 0x13;
constexpr size_t MEDIA = 0x15;
constexpr size_t FAT_SIZE_16 = 0x16;
constexpr size_t SECTORS_PER_TRACK = 0x18;
constexpr size_t HEADS = 0x1A;
constexpr size_t HIDDEN_SECTORS = 0x1C;
constexpr size_t TOTAL_SECTORS_32 = 0x20;
constexpr size_t BPB_END = 0x24;

constexpr layout::Field BPB_FIELDS[] = {
    {JUMP, 3},
    {OEM_NAME, 8},
    {BYTES_PER_SECTOR, 2},
    {SECTORS_PER_CLUSTER, 1},
    {RESERVED_SECTORS, 2},
    {NUMBER_OF_FATS, 1},
    {ROOT_ENTRIES, 2},
    {TOTAL_SECTORS_16, 2},
    {MEDIA, 1},
    {FAT_SIZE_16, 2},
    {SECTORS_PER_TRACK, 2},
    {HEADS, 2},
    {HIDDEN_SECTORS, 4},
    {TOTAL_SECTORS_32, 4},
};
static_assert(layout::Tiles(BPB_FIELDS, BPB_END));

// FAT12/16 extension.
constexpr size_t FAT16_DRIVE_NUMBER = 0x24;
constexpr size_t FAT16_EXT_SIGNATURE = 0x26;
constexpr size_t FAT16_SERIAL = 0x27;
constexpr size_t FAT16_LABEL = 0x2B;
constexpr size_t FAT16_TYPE_TEXT = 0x36;
constexpr size_t FAT16_EXT_END = 0x3E;
constexpr layout::Field FAT16_FIELDS[] = {
    {0, BPB_END},      {FAT16_DRIVE_NUMBER, 2}, {FAT16_EXT_SIGNATURE, 1},
    {FAT16_SERIAL, 4}, {FAT16_LABEL, 11},       {FAT16_TYPE_TEXT, 8},
};
static_assert(layout::Tiles(FAT16_FIELDS, FAT16_EXT_END));

// FAT32 extension.
constexpr size_t FAT32_FAT_SIZE = 0x24;
constexpr size_t FAT32_FLAGS = 0x28;
constexpr size_t FAT32_VERSION = 0x2A;
constexpr size_t FAT32_ROOT_CLUSTER = 0x2C;
constexpr size_t FAT32_FSINFO = 0x30;
constexpr size_t FAT32_BACKUP_BOOT = 0x32;
constexpr size_t FAT32_RESERVED = 0x34;
constexpr size_t FAT32_DRIVE_NUMBER = 0x40;
constexpr size_t FAT32_EXT_SIGNATURE = 0x42;
constexpr size_t FAT32_SERIAL = 0x43;
constexpr size_t FAT32_LABEL = 0x47;
constexpr size_t FAT32_TYPE_TEXT = 0x52;
constexpr size_t FAT32_EXT_END = 0x5A;
constexpr layout::Field FAT32_FIELDS[] = {
    {0, BPB_END},
    {FAT32_FAT_SIZE, 4},
    {FAT32_FLAGS, 2},
    {FAT32_VERSION, 2},
    {FAT32_ROOT_CLUSTER, 4},
    {FAT32_FSINFO, 2},
    {FAT32_BACKUP_BOOT, 2},
    {FAT32_RESERVED, 12},
    {FAT32_DRIVE_NUMBER, 2},
    {FAT32_EXT_SIGNATURE, 1},
    {FAT32_SERIAL, 4},
    {FAT32_LABEL, 11},
    {FAT32_TYPE_TEXT, 8},
};
static_assert(layout::Tiles(FAT32_FIELDS, FAT32_EXT_END));

constexpr size_t LABEL_SIZE = 11;
constexpr uint8_t EXT_BOOT_SIGNATURE = 0x29;

// NTFS extension.
constexpr size_t NTFS_UNUSED_24 = 0x24;
constexpr size_t NTFS_TOTAL_SECTORS = 0x28;
constexpr size_t NTFS_MFT_CLUSTER = 0x30;
constexpr size_t NTFS_MFT_MIRROR_CLUSTER = 0x38;
constexpr size_t NTFS_CLUSTERS_PER_RECORD = 0x40;
constexpr size_t NTFS_UNUSED_41 = 0x41;
constexpr size_t NTFS_CLUSTERS_PER_INDEX = 0x44;
constexpr size_t NTFS_UNUSED_45 = 0x45;
constexpr size_t NTFS_SERIAL = 0x48;
constexpr size_t NTFS_CHECKSUM = 0x50;
constexpr size_t NTFS_BOOT_CODE = 0x54;

constexpr size_t SIGNATURE = 0x1FE;
constexpr uint8_t SIGNATURE_0 = 0x55;
constexpr uint8_t SIGNATURE_1 = 0xAA;
constexpr size_t SIZE = 0x200;

constexpr layout::Field NTFS_FIELDS[] = {
    {0, BPB_END},          {NTFS_UNUSED_24, 4},          {NTFS_TOTAL_SECTORS, 8},
    {NTFS_MFT_CLUSTER, 8}, {NTFS_MFT_MIRROR_CLUSTER, 8}, {NTFS_CLUSTERS_PER_RECORD, 1},
    {NTFS_UNUSED_41, 3},   {NTFS_CLUSTERS_PER_INDEX, 1}, {NTFS_UNUSED_45, 3},
    {NTFS_SERIAL, 8},      {NTFS_CHECKSUM, 4},           {NTFS_BOOT_CODE, 426},
    {SIGNATURE, 2},
};
static_assert(layout::Tiles(NTFS_FIELDS, SIZE));

}  // namespace format::boot
