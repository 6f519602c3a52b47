// Shared helpers of the layout headers: every on-disk structure is described by a table
// of fields (offset, width), and a compile-time check proves that the fields tile the
// structure (no gap, no overlap) so that a typo in one offset cannot go unnoticed.
#pragma once

#include <cstddef>

namespace format::layout {

struct Field {
    size_t offset;
    size_t width;
};

// True when the fields follow one another without gap or overlap from offset 0 and the last
// one ends at size.
template <size_t N>
constexpr bool Tiles(const Field (&fields)[N], size_t size) {
    size_t end = 0;
    for (size_t i = 0; i < N; ++i) {
        if (fields[i].offset != end || fields[i].width == 0) return false;
        end = fields[i].offset + fields[i].width;
    }
    return end == size;
}

}  // namespace format::layout
