// LZNT1, the compression of NTFS compressed files.
//
// A compressed stream is a sequence of chunks, each of which stands for (at most) 4096 bytes
// of data. A chunk starts with a 16-bit header: the low 12 bits + 1 give the chunk's size on
// disk after the header, bit 15 says whether the chunk is compressed; a header of 0 ends the
// stream. A stored chunk holds its bytes as they are. A compressed chunk is a sequence of
// groups: one flag byte, then 8 tokens, least significant flag bit first: a 0 bit is one
// literal byte, a 1 bit a 16-bit back-reference whose split between distance and length
// depends on how far into the chunk's output it stands (see Lznt1Split).
//
// Files are compressed in units of 16 clusters: a unit whose clusters are all on disk is
// stored as it is, a unit that is all sparse is zeros, and a unit with fewer clusters on
// disk than 16 (the rest sparse) holds LZNT1 data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ntfs {

constexpr size_t LZNT1_CHUNK = 4096;

struct Lznt1Result {
    size_t produced = 0;  // bytes written to the destination
    bool ok = true;       // false when the data broke the format (what was decoded stands)
};

// The distance shift and length mask of a back-reference at output position pos (>= 1)
// inside its chunk.
struct Lznt1Split {
    unsigned shift;
    uint16_t mask;
};
Lznt1Split SplitForPosition(size_t pos);

// Decodes LZNT1 data from source into destination, producing at most limit bytes (and at
// most destination.size()). Every chunk but the last stands for exactly 4096 bytes: one
// that decodes shorter is completed with zeros, as NTFS writes them.
Lznt1Result DecompressLznt1(std::span<uint8_t> destination, std::span<const uint8_t> source,
                            size_t limit);

// Decodes one compression unit of unit_clusters clusters of cluster_bytes each, of which
// stored_clusters are on disk (their bytes, in stream order, are source): all of them → the
// unit is copied; none → zeros; fewer → LZNT1. The whole unit (unit_clusters × cluster_bytes
// bytes of destination) is written; bytes past the decoded data are zeros. Returns the
// number of bytes decoded from the source (the unit size for a stored or sparse unit), or
// the LZNT1 result's ok flag through ok.
size_t DecompressRun(std::span<uint8_t> destination, std::span<const uint8_t> source,
                     uint64_t stored_clusters, uint64_t unit_clusters, uint32_t cluster_bytes,
                     bool* ok = nullptr);

}  // namespace ntfs
