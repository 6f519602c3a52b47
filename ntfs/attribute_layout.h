// The attribute header inside an MFT record, offsets from the start of the attribute.
//
// Common part:
// | Offset | Width | Field              | Notes                                              |
// |--------|-------|--------------------|----------------------------------------------------|
// | 0x00   | 4     | type               | 0x10 ... 0x100; FF FF FF FF ends the list          |
// | 0x04   | 4     | length             | whole attribute, header included                   |
// | 0x08   | 1     | non-resident flag  |                                                    |
// | 0x09   | 1     | name length        | UTF-16 characters                                  |
// | 0x0A   | 2     | name offset        |                                                    |
// | 0x0C   | 2     | flags              | 0x0001 compressed, 0x4000 encrypted, 0x8000 sparse |
// | 0x0E   | 2     | attribute id       |                                                    |
//
// Resident part (the header is 0x18 bytes):
// | 0x10   | 4     | value length       |                                                    |
// | 0x14   | 2     | value offset       |                                                    |
// | 0x16   | 1     | indexed flag       |                                                    |
// | 0x17   | 1     | padding            |                                                    |
//
// Non-resident part (0x40 bytes, 0x48 when compressed):
// | 0x10   | 8     | lowest VCN         | first cluster of the stream this extent maps       |
// | 0x18   | 8     | highest VCN        |                                                    |
// | 0x20   | 2     | run list offset    |                                                    |
// | 0x22   | 1     | compression unit   | log2 of clusters per unit; 4 = 16 clusters         |
// | 0x23   | 5     | padding            |                                                    |
// | 0x28   | 8     | allocated size     | valid in the extent whose lowest VCN is 0          |
// | 0x30   | 8     | real (data) size   | idem                                               |
// | 0x38   | 8     | initialized size   | idem; bytes past it read as zeros                  |
// | 0x40   | 8     | compressed size    | only when compressed                               |
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/layout.h"

namespace ntfs::attr {

constexpr size_t TYPE = 0x00;
constexpr size_t LENGTH = 0x04;
constexpr size_t NON_RESIDENT = 0x08;
constexpr size_t NAME_LENGTH = 0x09;
constexpr size_t NAME_OFFSET = 0x0A;
constexpr size_t FLAGS = 0x0C;
constexpr size_t ID = 0x0E;
constexpr size_t COMMON_SIZE = 0x10;

constexpr size_t VALUE_LENGTH = 0x10;
constexpr size_t VALUE_OFFSET = 0x14;
constexpr size_t INDEXED = 0x16;
constexpr size_t RESIDENT_PADDING = 0x17;
constexpr size_t RESIDENT_SIZE = 0x18;

constexpr size_t LOWEST_VCN = 0x10;
constexpr size_t HIGHEST_VCN = 0x18;
constexpr size_t RUN_LIST_OFFSET = 0x20;
constexpr size_t COMPRESSION_UNIT = 0x22;
constexpr size_t NON_RESIDENT_PADDING = 0x23;
constexpr size_t ALLOCATED_SIZE = 0x28;
constexpr size_t DATA_SIZE = 0x30;
constexpr size_t INITIALIZED_SIZE = 0x38;
constexpr size_t NON_RESIDENT_SIZE = 0x40;

constexpr format::layout::Field RESIDENT_FIELDS[] = {
    {TYPE, 4},        {LENGTH, 4},           {NON_RESIDENT, 1},
    {NAME_LENGTH, 1}, {NAME_OFFSET, 2},      {FLAGS, 2},
    {ID, 2},          {VALUE_LENGTH, 4},     {VALUE_OFFSET, 2},
    {INDEXED, 1},     {RESIDENT_PADDING, 1},
};
static_assert(format::layout::Tiles(RESIDENT_FIELDS, RESIDENT_SIZE));

constexpr format::layout::Field NON_RESIDENT_FIELDS[] = {
    {TYPE, 4},
    {LENGTH, 4},
    {NON_RESIDENT, 1},
    {NAME_LENGTH, 1},
    {NAME_OFFSET, 2},
    {FLAGS, 2},
    {ID, 2},
    {LOWEST_VCN, 8},
    {HIGHEST_VCN, 8},
    {RUN_LIST_OFFSET, 2},
    {COMPRESSION_UNIT, 1},
    {NON_RESIDENT_PADDING, 5},
    {ALLOCATED_SIZE, 8},
    {DATA_SIZE, 8},
    {INITIALIZED_SIZE, 8},
};
static_assert(format::layout::Tiles(NON_RESIDENT_FIELDS, NON_RESIDENT_SIZE));

// Attribute types.
constexpr uint32_t STANDARD_INFORMATION = 0x10;
constexpr uint32_t ATTRIBUTE_LIST = 0x20;
constexpr uint32_t FILE_NAME = 0x30;
constexpr uint32_t OBJECT_ID = 0x40;
constexpr uint32_t SECURITY_DESCRIPTOR = 0x50;
constexpr uint32_t VOLUME_NAME = 0x60;
constexpr uint32_t VOLUME_INFORMATION = 0x70;
constexpr uint32_t DATA = 0x80;
constexpr uint32_t INDEX_ROOT = 0x90;
constexpr uint32_t INDEX_ALLOCATION = 0xA0;
constexpr uint32_t BITMAP = 0xB0;
constexpr uint32_t REPARSE_POINT = 0xC0;
constexpr uint32_t EA_INFORMATION = 0xD0;
constexpr uint32_t EA = 0xE0;
constexpr uint32_t LOGGED_UTILITY_STREAM = 0x100;

// The name of an attribute type, for diagnostics.
constexpr const char* TypeName(uint32_t type) {
    switch (type) {
        case STANDARD_INFORMATION:
            return "$STANDARD_INFORMATION";
        case ATTRIBUTE_LIST:
            return "$ATTRIBUTE_LIST";
        case FILE_NAME:
            return "$FILE_NAME";
        case OBJECT_ID:
            return "$OBJECT_ID";
        case SECURITY_DESCRIPTOR:
            return "$SECURITY_DESCRIPTOR";
        case VOLUME_NAME:
            return "$VOLUME_NAME";
        case VOLUME_INFORMATION:
            return "$VOLUME_INFORMATION";
        case DATA:
            return "$DATA";
        case INDEX_ROOT:
            return "$INDEX_ROOT";
        case INDEX_ALLOCATION:
            return "$INDEX_ALLOCATION";
        case BITMAP:
            return "$BITMAP";
        case REPARSE_POINT:
            return "$REPARSE_POINT";
        case EA_INFORMATION:
            return "$EA_INFORMATION";
        case EA:
            return "$EA";
        case LOGGED_UTILITY_STREAM:
            return "$LOGGED_UTILITY_STREAM";
        default:
            return "unknown";
    }
}

constexpr uint16_t FLAG_COMPRESSED = 0x0001;
constexpr uint16_t FLAG_COMPRESSION_MASK = 0x00FF;
constexpr uint16_t FLAG_ENCRYPTED = 0x4000;
constexpr uint16_t FLAG_SPARSE = 0x8000;

}  // namespace ntfs::attr

// $STANDARD_INFORMATION value (the first 0x30 bytes are common to every NTFS version).
// | 0x00 | 8 | creation time | 0x08 | 8 | modification time | 0x10 | 8 | MFT-change time |
// | 0x18 | 8 | access time   | 0x20 | 4 | DOS attributes    | 0x24 | 12 | versions etc. |
namespace ntfs::stdinfo {
constexpr size_t CREATION = 0x00;
constexpr size_t MODIFICATION = 0x08;
constexpr size_t MFT_CHANGE = 0x10;
constexpr size_t ACCESS = 0x18;
constexpr size_t DOS_ATTRIBUTES = 0x20;
constexpr size_t REST = 0x24;
constexpr size_t SIZE = 0x30;
constexpr format::layout::Field FIELDS[] = {{CREATION, 8}, {MODIFICATION, 8},   {MFT_CHANGE, 8},
                                            {ACCESS, 8},   {DOS_ATTRIBUTES, 4}, {REST, 12}};
static_assert(format::layout::Tiles(FIELDS, SIZE));
}  // namespace ntfs::stdinfo

// $FILE_NAME value; also the key of every directory index entry.
// | Offset | Width | Field                                                    |
// |--------|-------|----------------------------------------------------------|
// | 0x00   | 8     | parent reference (48-bit record, 16-bit sequence)        |
// | 0x08   | 8     | creation time (100 ns since 1601-01-01 UTC)              |
// | 0x10   | 8     | modification time                                        |
// | 0x18   | 8     | MFT-change time                                          |
// | 0x20   | 8     | access time                                              |
// | 0x28   | 8     | allocated size (often stale)                             |
// | 0x30   | 8     | real size (often stale)                                  |
// | 0x38   | 4     | file attribute flags                                     |
// | 0x3C   | 4     | reparse tag / EA size                                    |
// | 0x40   | 1     | name length in characters                                |
// | 0x41   | 1     | namespace: 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS      |
// | 0x42   | 2n    | name, UTF-16LE                                           |
namespace ntfs::filename {
constexpr size_t PARENT = 0x00;
constexpr size_t CREATION = 0x08;
constexpr size_t MODIFICATION = 0x10;
constexpr size_t MFT_CHANGE = 0x18;
constexpr size_t ACCESS = 0x20;
constexpr size_t ALLOCATED_SIZE = 0x28;
constexpr size_t DATA_SIZE = 0x30;
constexpr size_t FILE_FLAGS = 0x38;
constexpr size_t REPARSE = 0x3C;
constexpr size_t NAME_LENGTH = 0x40;
constexpr size_t NAMESPACE = 0x41;
constexpr size_t NAME = 0x42;
constexpr format::layout::Field FIELDS[] = {
    {PARENT, 8},  {CREATION, 8},       {MODIFICATION, 8}, {MFT_CHANGE, 8},
    {ACCESS, 8},  {ALLOCATED_SIZE, 8}, {DATA_SIZE, 8},    {FILE_FLAGS, 4},
    {REPARSE, 4}, {NAME_LENGTH, 1},    {NAMESPACE, 1},
};
static_assert(format::layout::Tiles(FIELDS, NAME));
constexpr uint8_t NAMESPACE_DOS = 2;
constexpr uint8_t NAMESPACE_MAX = 3;
}  // namespace ntfs::filename

// $ATTRIBUTE_LIST entry.
// | 0x00 | 4 | type | 0x04 | 2 | entry length | 0x06 | 1 | name length | 0x07 | 1 | name offset |
// | 0x08 | 8 | lowest VCN | 0x10 | 8 | file reference of the record holding the attribute |
// | 0x18 | 2 | attribute id | 0x1A | 2n | name (UTF-16LE) |
namespace ntfs::attrlist {
constexpr size_t TYPE = 0x00;
constexpr size_t LENGTH = 0x04;
constexpr size_t NAME_LENGTH = 0x06;
constexpr size_t NAME_OFFSET = 0x07;
constexpr size_t LOWEST_VCN = 0x08;
constexpr size_t REFERENCE = 0x10;
constexpr size_t ID = 0x18;
constexpr size_t NAME = 0x1A;
constexpr format::layout::Field FIELDS[] = {{TYPE, 4},        {LENGTH, 2},     {NAME_LENGTH, 1},
                                            {NAME_OFFSET, 1}, {LOWEST_VCN, 8}, {REFERENCE, 8},
                                            {ID, 2}};
static_assert(format::layout::Tiles(FIELDS, NAME));
}  // namespace ntfs::attrlist
