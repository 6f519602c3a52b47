/*
 * Undoes the NTFS update-sequence protection of a multi-sector block in place. ApplyFixup reads
 * the array's position from the header and compares each 512-byte sector's last two bytes with the
 * sequence number. It puts back the saved words of the sectors that match and flags those that do
 * not. RangeDamaged then lets callers ask whether a byte range touches a flagged sector.
 */
#include "ntfs/fixup.h"

#include "format/byte_reader.h"
#include "ntfs/field_reader.h"
#include "ntfs/mft_record_layout.h"

namespace ntfs {

namespace {
constexpr size_t FIXUP_SECTOR = 512;
}  // namespace

bool FixupOutcome::RangeDamaged(size_t offset, size_t length) const {
    if (length == 0) return false;
    // Example: offset 500, length 20 covers bytes 500..519, so sectors 0 and 1 are checked.
    size_t first = offset / FIXUP_SECTOR;
    size_t last = (offset + length - 1) / FIXUP_SECTOR;
    // Sectors past the flag vector count as undamaged, so an empty vector, as in a BadArray
    // outcome, reports no damage.
    for (size_t s = first; s <= last && s < damaged_sectors.size(); ++s)
        if (damaged_sectors[s]) return true;
    return false;
}

FixupOutcome ApplyFixup(std::span<uint8_t> block) {
    FixupOutcome out;
    // Returning here keeps the default BadArray result and leaves the block untouched.
    if (block.size() < FIXUP_SECTOR || block.size() % FIXUP_SECTOR != 0) return out;
    const size_t sectors = block.size() / FIXUP_SECTOR;
    FieldReader header(block);
    const size_t usa_offset = header.U16(record::USA_OFFSET);
    const size_t usa_count = header.U16(record::USA_COUNT);
    // The array holds the sequence number and one saved word per sector, and must lie in the
    // first sector before its tail (both NTFS layouts put it right after the header).
    if (!header.ok() || usa_count != sectors + 1 || usa_offset % 2 != 0 || usa_offset < 0x28 ||
        usa_offset + 2 * usa_count > FIXUP_SECTOR - 2) {
        return out;
    }
    const uint16_t usn = header.U16(usa_offset);
    if (!header.ok()) return out;
    out.damaged_sectors.assign(sectors, false);
    bool any_damaged = false;
    for (size_t s = 0; s < sectors; ++s) {
        const size_t tail = s * FIXUP_SECTOR + FIXUP_SECTOR - 2;
        const std::optional<uint16_t> tail_value = format::LoadLe<uint16_t>(block, tail);
        // A mismatched sector keeps the sequence number in its tail; its real last two bytes are
        // lost.
        if (!tail_value || *tail_value != usn) {
            out.damaged_sectors[s] = true;
            any_damaged = true;
            continue;
        }
        // Saved word s sits after the 2-byte sequence number, so sector 0's word is at usa_offset
        // + 2.
        const size_t saved = usa_offset + 2 * (s + 1);
        block[tail] = block[saved];
        block[tail + 1] = block[saved + 1];
    }
    out.result = any_damaged ? FixupResult::Damaged : FixupResult::Applied;
    return out;
}

}  // namespace ntfs
