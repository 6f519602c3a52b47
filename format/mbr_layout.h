// Master boot record and extended boot record: the partition sector, 512 bytes.
//
//   offset  size  field
//   0       440   boot code (not interpreted)
//   440     4     disk signature (written by Windows and by sfdisk as the "disk identifier")
//   444     2     usually 0
//   446     64    four partition entries of 16 bytes
//   510     2     signature 0x55 0xAA
//
// Partition entry, 16 bytes:
//
//   offset  size  field
//   0       1     boot indicator: 0x80 active, 0x00 not
//   1       3     starting head; sector (bits 0-5) with cylinder bits 8-9 (bits 6-7); cylinder
//                 bits 0-7. Ignored: every reader here uses the sector numbers below
//   4       1     partition type
//   5       3     ending head, sector/cylinder, cylinder, as at offset 1
//   8       4     starting sector. In the MBR from the start of the disk. In an EBR, a data
//                 entry counts from that EBR; a link entry (type 0x05 or 0x0F) counts from
//                 the start of the first extended partition of the MBR
//   12      4     number of sectors
//
// Quirk: an EBR is the same sector shape, but only its first two entries are used by the
// tools that write them (a data entry, then a link entry). Chains written by damaged or
// hostile tools can link back to themselves; every walker bounds its walk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace format::mbr {

constexpr size_t SECTOR_BYTES = 512;
constexpr size_t BOOT_CODE = 0;
constexpr size_t BOOT_CODE_SIZE = 440;
constexpr size_t DISK_SIGNATURE = 440;
constexpr size_t DISK_SIGNATURE_SIZE = 4;
constexpr size_t RESERVED = 444;
constexpr size_t RESERVED_SIZE = 2;
constexpr size_t ENTRIES = 446;
constexpr size_t ENTRY_SIZE = 16;
constexpr size_t ENTRY_COUNT = 4;
constexpr size_t SIGNATURE = 510;
constexpr uint8_t SIGNATURE_0 = 0x55;
constexpr uint8_t SIGNATURE_1 = 0xAA;

static_assert(BOOT_CODE + BOOT_CODE_SIZE == DISK_SIGNATURE);
static_assert(DISK_SIGNATURE + DISK_SIGNATURE_SIZE == RESERVED);
static_assert(RESERVED + RESERVED_SIZE == ENTRIES);
static_assert(ENTRIES + ENTRY_COUNT * ENTRY_SIZE == SIGNATURE);
static_assert(SIGNATURE + 2 == SECTOR_BYTES);

// Offsets inside one entry.
constexpr size_t ENTRY_BOOT = 0;
constexpr size_t ENTRY_START_CHS = 1;
constexpr size_t ENTRY_TYPE = 4;
constexpr size_t ENTRY_END_CHS = 5;
constexpr size_t ENTRY_START_SECTOR = 8;
constexpr size_t ENTRY_SECTOR_COUNT = 12;
static_assert(ENTRY_START_CHS + 3 == ENTRY_TYPE && ENTRY_END_CHS + 3 == ENTRY_START_SECTOR);
static_assert(ENTRY_SECTOR_COUNT + 4 == ENTRY_SIZE);

constexpr size_t EntryOffset(size_t index) {
    return ENTRIES + index * ENTRY_SIZE;
}

constexpr uint8_t BOOT_ACTIVE = 0x80;

// Types the readers treat specially.
constexpr uint8_t TYPE_EMPTY = 0x00;
constexpr uint8_t TYPE_FAT12 = 0x01;
constexpr uint8_t TYPE_FAT16_SMALL = 0x04;
constexpr uint8_t TYPE_EXTENDED = 0x05;
constexpr uint8_t TYPE_FAT16 = 0x06;
constexpr uint8_t TYPE_NTFS = 0x07;
constexpr uint8_t TYPE_FAT32 = 0x0B;
constexpr uint8_t TYPE_FAT32_LBA = 0x0C;
constexpr uint8_t TYPE_FAT16_LBA = 0x0E;
constexpr uint8_t TYPE_EXTENDED_LBA = 0x0F;
constexpr uint8_t TYPE_LINUX_EXTENDED = 0x85;

constexpr bool IsExtendedType(uint8_t type) {
    return type == TYPE_EXTENDED || type == TYPE_EXTENDED_LBA;
}

// The types on which the system itself mounts a FAT or NTFS volume.
constexpr bool IsFatOrNtfsType(uint8_t type) {
    return type == TYPE_FAT12 || type == TYPE_FAT16_SMALL || type == TYPE_FAT16 ||
           type == TYPE_NTFS || type == TYPE_FAT32 || type == TYPE_FAT32_LBA ||
           type == TYPE_FAT16_LBA;
}

// Upper bound on the EBRs any walker follows in one chain. Far above what partitioning
// tools write (Windows stops at 128 partitions per disk).
constexpr size_t MAX_EBR_CHAIN = 1024;

}  // namespace format::mbr
