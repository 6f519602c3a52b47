// The NTFS boot sector (the first sector of the volume), as this reader uses it.
//
// | Offset | Width | Field                         | Notes                                     |
// |--------|-------|-------------------------------|-------------------------------------------|
// | 0x00   | 3     | jump                          |                                           |
// | 0x03   | 8     | OEM id "NTFS    "             | identifies the file system                |
// | 0x0B   | 2     | bytes per sector              | 512 on every disk this program reads      |
// | 0x0D   | 1     | sectors per cluster           | above 0x80: 2^(256 - value) (64 KiB+)     |
// | 0x0E   | 2     | reserved sectors              | display only                              |
// | 0x10   | 24    | unused BIOS fields            |                                           |
// | 0x28   | 8     | total sectors                 | excludes the backup boot sector           |
// | 0x30   | 8     | MFT start cluster             |                                           |
// | 0x38   | 8     | MFT mirror start cluster      |                                           |
// | 0x40   | 1     | clusters per MFT record       | signed; negative n means 2^-n bytes       |
// | 0x41   | 3     | unused                        |                                           |
// | 0x44   | 1     | clusters per index buffer     | signed like 0x40 (read as 32 bits of old) |
// | 0x45   | 3     | unused                        |                                           |
// | 0x48   | 8     | volume serial number          |                                           |
// | 0x50   | 4     | checksum                      | unused                                    |
// | 0x54   | 426   | boot code                     |                                           |
// | 0x1FE  | 2     | signature 55 AA               |                                           |
#pragma once

#include <cstddef>

#include "ntfs/layout.h"

namespace ntfs::boot {

constexpr size_t JUMP = 0x00;
constexpr size_t OEM_ID = 0x03;
constexpr size_t BYTES_PER_SECTOR = 0x0B;
constexpr size_t SECTORS_PER_CLUSTER = 0x0D;
constexpr size_t RESERVED_SECTORS = 0x0E;
constexpr size_t BIOS_FIELDS = 0x10;
constexpr size_t TOTAL_SECTORS = 0x28;
constexpr size_t MFT_CLUSTER = 0x30;
constexpr size_t MFT_MIRROR_CLUSTER = 0x38;
constexpr size_t CLUSTERS_PER_RECORD = 0x40;
constexpr size_t UNUSED_41 = 0x41;
constexpr size_t CLUSTERS_PER_INDEX_BUFFER = 0x44;
constexpr size_t UNUSED_45 = 0x45;
constexpr size_t SERIAL = 0x48;
constexpr size_t CHECKSUM = 0x50;
constexpr size_t BOOT_CODE = 0x54;
constexpr size_t SIGNATURE = 0x1FE;
constexpr size_t SIZE = 0x200;

constexpr layout::Field FIELDS[] = {
    {JUMP, 3},
    {OEM_ID, 8},
    {BYTES_PER_SECTOR, 2},
    {SECTORS_PER_CLUSTER, 1},
    {RESERVED_SECTORS, 2},
    {BIOS_FIELDS, 24},
    {TOTAL_SECTORS, 8},
    {MFT_CLUSTER, 8},
    {MFT_MIRROR_CLUSTER, 8},
    {CLUSTERS_PER_RECORD, 1},
    {UNUSED_41, 3},
    {CLUSTERS_PER_INDEX_BUFFER, 1},
    {UNUSED_45, 3},
    {SERIAL, 8},
    {CHECKSUM, 4},
    {BOOT_CODE, 426},
    {SIGNATURE, 2},
};
static_assert(layout::Tiles(FIELDS, SIZE));

}  // namespace ntfs::boot
