// Reading directory index nodes: the entries of an $INDEX_ROOT and of the index buffers
// ("INDX") of $INDEX_ALLOCATION.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "ntfs/fixup.h"

namespace ntfs {

// One child named by a directory index entry (its key is the child's $FILE_NAME).
struct NtfsIndexEntry {
    uint64_t record = 0;
    uint16_t sequence = 0;
    uint64_t parent = 0;
    uint16_t parent_sequence = 0;
    std::string name;
    uint8_t name_space = 0;
    uint64_t data_size = 0;  // as the index last saw it; the record's own size wins
    uint64_t modification_time = 0;
};

struct IndexWalkStats {
    size_t entries = 0;  // entries handed to the visitor
    size_t damaged = 0;  // entries skipped because they were malformed or in a torn sector
};

using IndexVisitor = std::function<void(const NtfsIndexEntry&)>;

// Walks the entries in bytes[first, end) of one index node. damaged, when given, names the
// torn sectors of the node's buffer: entries touching them are skipped. An entry whose key
// does not hold a sane $FILE_NAME is skipped; an entry length that cannot be followed ends
// the walk.
IndexWalkStats WalkIndexEntries(std::span<const uint8_t> bytes, size_t first, size_t end,
                                const FixupOutcome* damaged, const IndexVisitor& visit);

// Walks the entries of an $INDEX_ROOT value (the node header follows the 16-byte root
// header).
IndexWalkStats WalkIndexRoot(std::span<const uint8_t> value, const IndexVisitor& visit);

enum class IndexBufferStatus {
    Ok,
    NotIndexBuffer,  // no "INDX" magic: never written, or reused
    BadHeader,       // the node header does not fit the buffer
    Damaged,         // the fixup found torn sectors; their entries were skipped
};

// Applies the fixup to one index buffer in place, checks its header and walks its entries.
IndexBufferStatus WalkIndexBuffer(std::span<uint8_t> block, const IndexVisitor& visit,
                                  IndexWalkStats* stats = nullptr);

}  // namespace ntfs
