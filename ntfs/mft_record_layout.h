// The MFT record header ("FILE" record), offsets from the start of the record.
//
// | Offset | Width | Field                          | Notes                                    |
// |--------|-------|--------------------------------|------------------------------------------|
// | 0x00   | 4     | magic "FILE"                   | "BAAD" marks a record chkdsk gave up on  |
// | 0x04   | 2     | update-sequence array offset   | 0x2A on NT 4 volumes, 0x30 on later ones |
// | 0x06   | 2     | update-sequence array count    | 1 + sectors per record                   |
// | 0x08   | 8     | log sequence number            |                                          |
// | 0x10   | 2     | sequence number                | bumped each time the record is freed     |
// | 0x12   | 2     | hard link count                |                                          |
// | 0x14   | 2     | offset of the first attribute  |                                          |
// | 0x16   | 2     | flags                          | bit 0 in use, bit 1 directory            |
// | 0x18   | 4     | bytes in use                   | ends 8 bytes past the FF FF FF FF marker |
// | 0x1C   | 4     | bytes allocated                | the record size                          |
// | 0x20   | 8     | base record reference          | 48-bit record number, 16-bit sequence    |
// | 0x28   | 2     | next attribute id              |                                          |
// | 0x2A   | 2     | padding (NT 4: the array)      |                                          |
// | 0x2C   | 4     | this record's number           | only when the array starts at 0x30       |
// | 0x30   | ...   | update-sequence array (XP)     |                                          |
//
// The update-sequence array holds one 16-bit sequence number followed by the original last
// two bytes of every 512-byte sector of the record; on disk, each sector ends with the
// sequence number instead, which is how torn writes are noticed ("fixup").
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/layout.h"

namespace ntfs::record {

constexpr size_t MAGIC = 0x00;
constexpr size_t USA_OFFSET = 0x04;
constexpr size_t USA_COUNT = 0x06;
constexpr size_t LSN = 0x08;
constexpr size_t SEQUENCE = 0x10;
constexpr size_t LINK_COUNT = 0x12;
constexpr size_t FIRST_ATTRIBUTE = 0x14;
constexpr size_t FLAGS = 0x16;
constexpr size_t BYTES_IN_USE = 0x18;
constexpr size_t BYTES_ALLOCATED = 0x1C;
constexpr size_t BASE_REFERENCE = 0x20;
constexpr size_t NEXT_ATTRIBUTE_ID = 0x28;
constexpr size_t PADDING = 0x2A;
constexpr size_t RECORD_NUMBER = 0x2C;
constexpr size_t HEADER_SIZE = 0x30;

constexpr format::layout::Field FIELDS[] = {
    {MAGIC, 4},        {USA_OFFSET, 2},      {USA_COUNT, 2},       {LSN, 8},
    {SEQUENCE, 2},     {LINK_COUNT, 2},      {FIRST_ATTRIBUTE, 2}, {FLAGS, 2},
    {BYTES_IN_USE, 4}, {BYTES_ALLOCATED, 4}, {BASE_REFERENCE, 8},  {NEXT_ATTRIBUTE_ID, 2},
    {PADDING, 2},      {RECORD_NUMBER, 4},
};
static_assert(format::layout::Tiles(FIELDS, HEADER_SIZE));

constexpr uint16_t FLAG_IN_USE = 0x0001;
constexpr uint16_t FLAG_DIRECTORY = 0x0002;
// Flags above this value are not a record's (the classic reader's limit).
constexpr uint16_t FLAGS_MAX = 0x0100;

// The attribute type that ends the attribute list of a record.
constexpr uint32_t END_MARKER = 0xFFFFFFFF;

// A file reference: 48-bit record number and 16-bit sequence number.
constexpr uint64_t ReferenceRecord(uint64_t reference) {
    return reference & 0x0000FFFFFFFFFFFFull;
}
constexpr uint16_t ReferenceSequence(uint64_t reference) {
    return static_cast<uint16_t>(reference >> 48);
}

// Well-known records.
constexpr uint64_t MFT_RECORD = 0;
constexpr uint64_t ROOT_RECORD = 5;
constexpr uint64_t BITMAP_RECORD = 6;
// Records 0 to 15 are the file system's own ($MFT, $LogFile, ... and reserved ones); user
// files and folders never live there.
constexpr uint64_t FIRST_USER_RECORD = 16;

}  // namespace ntfs::record
