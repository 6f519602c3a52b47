/*
 * LZNT1 decompression for compressed NTFS streams. DecompressRun handles one compression unit: a
 * fully stored unit is copied, a unit with no stored clusters becomes zeros, and anything else
 * goes to DecompressLznt1. DecompressLznt1 walks the 2-byte chunk headers, copies raw chunks and
 * sends compressed ones to DecodeChunk. DecodeChunk reads flag bytes whose bits choose between a
 * literal and a 2-byte back-reference, and SplitForPosition sets how that reference's 16 bits
 * divide between distance and length, based on the output position reached in the chunk.
 */
#include "ntfs/lznt1.h"

#include <algorithm>
#include <cstring>

#include "format/byte_reader.h"

namespace ntfs {

// Callers pass pos of at least 1. Up to position 16 the distance gets the top 4 bits and the
// length 12; each doubling of pos - 1 beyond 0x10 moves one bit from length to distance, e.g. pos
// 33 gives shift 10, mask 0x3FF.
Lznt1Split SplitForPosition(size_t pos) {
    Lznt1Split split{12, 0x0FFF};
    for (size_t i = pos - 1; i >= 0x10; i >>= 1) {
        --split.shift;
        split.mask >>= 1;
    }
    return split;
}

namespace {

// Decodes one compressed chunk's data into out (at most LZNT1_CHUNK bytes and at most
// room); returns the bytes produced, or sets ok = false on a broken back-reference.
size_t DecodeChunk(std::span<const uint8_t> data, uint8_t* out, size_t room, bool& ok) {
    // Output never passes the caller's room or one 4096-byte chunk, whatever the flags ask for.
    const size_t cap = std::min(room, LZNT1_CHUNK);
    size_t in = 0;
    size_t pos = 0;
    while (in < data.size() && pos < cap) {
        // Each flag byte governs the next eight items, bit 0 first.
        const uint8_t flags = data[in++];
        for (int bit = 0; bit < 8 && in < data.size() && pos < cap; ++bit) {
            if ((flags & (1u << bit)) == 0) {
                out[pos++] = data[in++];
                continue;
            }
            // At pos 0 there is nothing to copy from, and SplitForPosition needs pos of at least
            // 1.
            if (data.size() - in < 2 || pos == 0) {
                // A reference with nothing before it, or cut in half: the chunk is broken.
                ok = false;
                return pos;
            }
            const uint16_t token = static_cast<uint16_t>(data[in] | (data[in + 1] << 8));
            in += 2;
            const Lznt1Split split = SplitForPosition(pos);
            // Example at pos 20 (shift 11, mask 0x7FF): token 0x0805 gives distance 1 + 1 = 2 and
            // length 5 + 3 = 8.
            const size_t distance = (token >> split.shift) + 1u;
            size_t length = (token & split.mask) + 3u;
            if (distance > pos) {
                ok = false;
                return pos;
            }
            // A reference that would run past the cap is shortened instead of refused.
            length = std::min(length, cap - pos);
            // Byte by byte: a reference may overlap the bytes it produces (runs).
            for (size_t i = 0; i < length; ++i, ++pos) out[pos] = out[pos - distance];
        }
    }
    return pos;
}

}  // namespace

Lznt1Result DecompressLznt1(std::span<uint8_t> destination, std::span<const uint8_t> source,
                            size_t limit) {
    Lznt1Result result;
    const size_t end = std::min(limit, destination.size());
    size_t in = 0;
    size_t out = 0;
    // A chunk header needs 2 bytes; a lone trailing byte ends the stream.
    while (out < end && source.size() - in >= 2) {
        const std::optional<uint16_t> read_header = format::LoadLe<uint16_t>(source, in);
        // A zero header marks the end of the compressed data.
        if (!read_header || *read_header == 0) break;
        const uint16_t header = *read_header;
        in += 2;
        // The low 12 bits hold the chunk's data size minus 1, so 0x0FFF means 4096 bytes.
        size_t size = (header & 0x0FFF) + 1u;
        if (size > source.size() - in) {
            // The chunk runs past its data; decode what is there and stop after it.
            size = source.size() - in;
            result.ok = false;
        }
        auto data = source.subspan(in, size);
        in += size;
        const size_t room = end - out;
        size_t got = 0;
        // Bit 15 marks a compressed chunk; without it the data is stored as is.
        if (header & 0x8000) {
            bool chunk_ok = true;
            got = DecodeChunk(data, destination.data() + out, room, chunk_ok);
            if (!chunk_ok) {
                result.ok = false;
                // The bytes decoded before the broken reference stay in produced.
                out += got;
                break;
            }
        } else {
            got = std::min({data.size(), room, LZNT1_CHUNK});
            std::memcpy(destination.data() + out, data.data(), got);
        }
        out += got;
        // A chunk stands for a whole 4096 bytes whenever another chunk follows it.
        const std::optional<uint16_t> next = format::LoadLe<uint16_t>(source, in);
        const bool more = next && *next != 0;
        if (more && got < LZNT1_CHUNK) {
            const size_t pad = std::min(LZNT1_CHUNK - got, end - out);
            std::memset(destination.data() + out, 0, pad);
            out += pad;
        }
        // After a truncated chunk, decoding stops once its partial output is kept.
        if (!result.ok) break;
    }
    result.produced = out;
    return result;
}

size_t DecompressRun(std::span<uint8_t> destination, std::span<const uint8_t> source,
                     uint64_t stored_clusters, uint64_t unit_clusters, uint32_t cluster_bytes,
                     bool* ok) {
    if (ok) *ok = true;
    // The unit covers unit_clusters clusters, capped at the destination's size.
    const size_t unit_bytes =
        std::min<size_t>(destination.size(), static_cast<size_t>(unit_clusters) * cluster_bytes);
    auto unit = destination.first(unit_bytes);
    // With at least a whole unit stored, the data is raw: it is copied and any shortfall is
    // zero-filled.
    if (stored_clusters >= unit_clusters) {
        const size_t n = std::min(unit.size(), source.size());
        std::memcpy(unit.data(), source.data(), n);
        std::memset(unit.data() + n, 0, unit.size() - n);
        return unit.size();
    }
    // No stored clusters means the whole unit reads as zeros.
    if (stored_clusters == 0) {
        std::memset(unit.data(), 0, unit.size());
        return unit.size();
    }
    const Lznt1Result r = DecompressLznt1(unit, source, unit.size());
    // The tail past the decompressed bytes is zeroed, but the return value is the decompressed
    // count, not the unit size as in the other branches.
    std::memset(unit.data() + r.produced, 0, unit.size() - r.produced);
    if (ok) *ok = r.ok;
    return r.produced;
}

}  // namespace ntfs
