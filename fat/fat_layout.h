// On-disk layout of the FAT structures the engine reads: the 32-byte short directory entry
// and the 32-byte long-name entry (the boot sector is format/boot_sector_layout.h). Offsets
// and widths, and the reader of a short entry's numbers; every read goes through
// format::ByteReader or format::LoadLe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "format/byte_reader.h"

namespace fat {

// Short directory entry, 32 bytes.
// Byte 0 of the name: 0x00 ends the directory, 0xE5 marks a deleted entry, 0x05 stands for
// a name that really starts with 0xE5 (a double-byte lead byte), '.' a dot entry.
namespace dirent {
constexpr size_t NAME = 0;   // 8: space padded
constexpr size_t EXT = 8;    // 3: space padded
constexpr size_t ATTR = 11;  // 1: 0x01 RO 0x02 hidden 0x04 system 0x08 label 0x10 dir 0x20 archive
constexpr size_t NT_RESERVED = 12;    // 1: case flags; 0 in a long-name entry
constexpr size_t CREATE_TENTHS = 13;  // 1: (long-name entries: the short name's checksum)
constexpr size_t CREATE_TIME = 14;    // 2
constexpr size_t CREATE_DATE = 16;    // 2
constexpr size_t ACCESS_DATE = 18;    // 2
constexpr size_t CLUSTER_HIGH = 20;   // 2: high word of the first cluster, FAT32 only
constexpr size_t WRITE_TIME = 22;     // 2
constexpr size_t WRITE_DATE = 24;     // 2
constexpr size_t CLUSTER_LOW = 26;    // 2
constexpr size_t FILE_SIZE = 28;      // 4
constexpr size_t SIZE = 32;
static_assert(FILE_SIZE + 4 == SIZE, "the short entry's fields tile 32 bytes");

constexpr uint8_t END = 0x00;
constexpr uint8_t DELETED = 0xE5;
constexpr uint8_t KANJI_E5 = 0x05;
constexpr uint8_t ATTR_LABEL = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_LONG_NAME = 0x0F;

// The numbers of a short entry.
struct Fields {
    uint8_t attributes = 0;
    uint16_t create_time = 0;
    uint16_t create_date = 0;
    uint16_t access_date = 0;
    uint16_t cluster_high = 0;
    uint16_t write_time = 0;
    uint16_t write_date = 0;
    uint16_t cluster_low = 0;
    uint32_t file_size = 0;
};

// The numbers of the short entry at the start of entry; nullopt when fewer than 32 bytes.
inline std::optional<Fields> ReadFields(std::span<const uint8_t> entry) {
    format::ByteReader r(entry);
    Fields f;
    r.Seek(ATTR);
    f.attributes = r.U8();
    r.Seek(CREATE_TIME);
    f.create_time = r.U16();
    f.create_date = r.U16();
    f.access_date = r.U16();
    f.cluster_high = r.U16();
    f.write_time = r.U16();
    f.write_date = r.U16();
    f.cluster_low = r.U16();
    f.file_size = r.U32();
    static_assert(CREATE_DATE == CREATE_TIME + 2 && ACCESS_DATE == CREATE_DATE + 2 &&
                      CLUSTER_HIGH == ACCESS_DATE + 2 && WRITE_TIME == CLUSTER_HIGH + 2 &&
                      WRITE_DATE == WRITE_TIME + 2 && CLUSTER_LOW == WRITE_DATE + 2 &&
                      FILE_SIZE == CLUSTER_LOW + 2,
                  "the fields are read in their on-disk order");
    if (!r.ok() || entry.size() < SIZE) return std::nullopt;
    return f;
}
}  // namespace dirent

// Long-name entry, 32 bytes: 13 UTF-16 characters in three pieces. The entries precede their
// short entry, last piece first; the first stored one has bit 0x40 in its sequence number.
namespace lfn {
constexpr size_t SEQUENCE = 0;   // 1: 1..20, | 0x40 on the last piece; 0xE5 when deleted
constexpr size_t CHARS1 = 1;     // 10: 5 characters
constexpr size_t ATTR = 11;      // 1: 0x0F
constexpr size_t TYPE = 12;      // 1: 0
constexpr size_t CHECKSUM = 13;  // 1: LfnChecksum of the short name
constexpr size_t CHARS2 = 14;    // 12: 6 characters
constexpr size_t CLUSTER = 26;   // 2: 0
constexpr size_t CHARS3 = 28;    // 4: 2 characters
constexpr size_t SIZE = 32;
static_assert(CHARS1 + 10 == ATTR && CHARS2 + 12 == CLUSTER && CHARS3 + 4 == SIZE,
              "the long-name entry's fields tile 32 bytes");
constexpr uint8_t LAST_FLAG = 0x40;
constexpr size_t CHARS_PER_ENTRY = 13;
}  // namespace lfn

}  // namespace fat
