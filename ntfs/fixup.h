// The update-sequence fixup of multi-sector NTFS structures (MFT records and index buffers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ntfs {

enum class FixupResult {
    Applied,   // every sector's tail matched the sequence number and was restored
    Damaged,   // some sectors did not match (torn write); the matching ones were restored
    BadArray,  // the array offset or count does not fit the block; nothing was changed
};

struct FixupOutcome {
    FixupResult result = FixupResult::BadArray;
    // One flag per 512-byte sector: true when that sector's tail did not match.
    std::vector<bool> damaged_sectors;

    bool SectorDamaged(size_t sector) const {
        return sector < damaged_sectors.size() && damaged_sectors[sector];
    }
    // True when any byte of [offset, offset + length) lies in a damaged sector.
    bool RangeDamaged(size_t offset, size_t length) const;
};

// Applies the update-sequence fixup to block in place, using the array offset and count
// stored at 0x04 and 0x06 of its header. The block's size must be a multiple of 512.
FixupOutcome ApplyFixup(std::span<uint8_t> block);

}  // namespace ntfs
