// The signature table: the leading bytes by which the deep scans recognise files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "scan/found_data.h"

namespace scan {

struct SignatureRow {
    std::string_view tag;        // "JPG"; one result-tree node per tag
    std::string_view extension;  // what follows the position in the found name: "jpg"
    uint32_t type_code = 0;
};

// The table's rows, 1-based (row 0 is unused). Rows are compared in order, first match wins.
std::span<const SignatureRow> SignatureRows();

// The row whose bytes the first sector of a file matches, 0 when none. sector holds at
// least 512 bytes; shorter input matches nothing.
int MatchSignature(std::span<const uint8_t> sector);

// A found item for row at position: the name "<prefix> <position>.<extension>", the row's
// tag and type code, and default_size as its size (BMP: the size its header states).
FoundDataItem MakeFoundDataItem(int row, std::span<const uint8_t> sector, uint64_t position,
                                char prefix, uint64_t default_size);

}  // namespace scan
