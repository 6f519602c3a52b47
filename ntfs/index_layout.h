// Directory indexes: the $INDEX_ROOT value, the node header shared by the root and the
// index buffers, the index entry, and the index buffer ("INDX") of $INDEX_ALLOCATION.
//
// $INDEX_ROOT value:
// | 0x00 | 4 | indexed attribute type (0x30 for folders) |
// | 0x04 | 4 | collation rule                            |
// | 0x08 | 4 | bytes per index buffer                    |
// | 0x0C | 1 | clusters per index buffer                 |
// | 0x0D | 3 | padding                                   |
// | 0x10 | - | node header                               |
//
// Node header (offsets relative to its own start):
// | 0x00 | 4 | offset of the first entry  |
// | 0x04 | 4 | bytes in use (entries end) |
// | 0x08 | 4 | bytes allocated            |
// | 0x0C | 1 | flags: 1 = has sub-nodes   |
// | 0x0D | 3 | padding                    |
//
// Index entry:
// | 0x00 | 8 | file reference of the child (48-bit record, 16-bit sequence)   |
// | 0x08 | 2 | entry length                                                   |
// | 0x0A | 2 | key length (the $FILE_NAME value)                              |
// | 0x0C | 2 | flags: 1 = has a sub-node pointer at its end, 2 = last entry   |
// | 0x0E | 2 | padding                                                        |
// | 0x10 | - | key: the child's $FILE_NAME value                              |
//
// Index buffer (one block of $INDEX_ALLOCATION; protected by an update-sequence fixup
// exactly like an MFT record):
// | 0x00 | 4 | magic "INDX"                        |
// | 0x04 | 2 | update-sequence array offset        |
// | 0x06 | 2 | update-sequence array count         |
// | 0x08 | 8 | log sequence number                 |
// | 0x10 | 8 | VCN of this buffer                  |
// | 0x18 | - | node header (entries relative to it) |
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/layout.h"

namespace ntfs::index {

namespace root {
constexpr size_t ATTRIBUTE_TYPE = 0x00;
constexpr size_t COLLATION = 0x04;
constexpr size_t BUFFER_BYTES = 0x08;
constexpr size_t BUFFER_CLUSTERS = 0x0C;
constexpr size_t PADDING = 0x0D;
constexpr size_t NODE = 0x10;
constexpr format::layout::Field FIELDS[] = {
    {ATTRIBUTE_TYPE, 4}, {COLLATION, 4}, {BUFFER_BYTES, 4}, {BUFFER_CLUSTERS, 1}, {PADDING, 3}};
static_assert(format::layout::Tiles(FIELDS, NODE));
}  // namespace root

namespace node {
constexpr size_t FIRST_ENTRY = 0x00;
constexpr size_t BYTES_IN_USE = 0x04;
constexpr size_t BYTES_ALLOCATED = 0x08;
constexpr size_t FLAGS = 0x0C;
constexpr size_t PADDING = 0x0D;
constexpr size_t SIZE = 0x10;
constexpr format::layout::Field FIELDS[] = {
    {FIRST_ENTRY, 4}, {BYTES_IN_USE, 4}, {BYTES_ALLOCATED, 4}, {FLAGS, 1}, {PADDING, 3}};
static_assert(format::layout::Tiles(FIELDS, SIZE));
}  // namespace node

namespace entry {
constexpr size_t REFERENCE = 0x00;
constexpr size_t LENGTH = 0x08;
constexpr size_t KEY_LENGTH = 0x0A;
constexpr size_t FLAGS = 0x0C;
constexpr size_t PADDING = 0x0E;
constexpr size_t KEY = 0x10;
constexpr format::layout::Field FIELDS[] = {
    {REFERENCE, 8}, {LENGTH, 2}, {KEY_LENGTH, 2}, {FLAGS, 2}, {PADDING, 2}};
static_assert(format::layout::Tiles(FIELDS, KEY));
constexpr uint16_t FLAG_SUBNODE = 0x0001;
constexpr uint16_t FLAG_LAST = 0x0002;
}  // namespace entry

namespace buffer {
constexpr size_t MAGIC = 0x00;
constexpr size_t USA_OFFSET = 0x04;
constexpr size_t USA_COUNT = 0x06;
constexpr size_t LSN = 0x08;
constexpr size_t VCN = 0x10;
constexpr size_t NODE = 0x18;
constexpr format::layout::Field FIELDS[] = {
    {MAGIC, 4}, {USA_OFFSET, 2}, {USA_COUNT, 2}, {LSN, 8}, {VCN, 8}};
static_assert(format::layout::Tiles(FIELDS, NODE));
}  // namespace buffer

}  // namespace ntfs::index
