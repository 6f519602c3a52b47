// OLE2 compound files (DOC, XLS, PPT, MSI): a 512-byte header, then sectors of 2^shift
// bytes (shift at 0x1E, 9 or 12); sector n starts at (n + 1) × sector size. The file
// allocation table (FAT) has one 32-bit entry per sector: FREE (FFFFFFFF) for an unused
// one. The FAT's own sectors are listed by the header's DIFAT array (109 entries at 0x4C,
// count at 0x2C) and, past 109, by a chain of DIFAT sectors (first at 0x44, count at 0x48),
// each holding sector size / 4 − 1 entries and the next DIFAT sector last. Every used
// sector (stream data, directory, mini stream, FAT and DIFAT sectors themselves) has a
// non-free FAT entry, so the highest one gives the file's length; a writer may leave free
// sectors at the end, which the length then leaves out.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "scan/carve.h"

namespace scan {

std::optional<uint64_t> CompoundFileLength(ByteWindow& w) {
    if (!w.Equals(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return std::nullopt;
    const auto shift = w.Le16(0x1E);
    const auto fat_count = w.Le32(0x2C);
    const auto difat_first = w.Le32(0x44);
    const auto difat_count = w.Le32(0x48);
    if (!shift || !fat_count || !difat_first || !difat_count) return std::nullopt;
    if (*shift != 9 && *shift != 12) return std::nullopt;
    const uint64_t sector_size = 1ull << *shift;
    // Sectors the window can hold: bounds every count below.
    const uint64_t max_sectors = w.Limit() / sector_size;
    if (*fat_count == 0 || *fat_count > max_sectors || *difat_count > max_sectors) {
        return std::nullopt;
    }
    auto offset_of = [&](uint64_t sector) { return (sector + 1) * sector_size; };
    const uint64_t per_fat = sector_size / 4;
    const uint64_t per_difat = per_fat - 1;
    // FAT sectors past those that describe the window's sectors can only describe sectors
    // beyond it, and the DIFAT chain needs no more sectors than it takes to list them: both
    // counts come from the disk, so they are held to what the window can mean.
    const uint64_t fat_wanted =
        std::min<uint64_t>(*fat_count, (max_sectors + per_fat - 1) / per_fat);
    const uint64_t difat_wanted =
        std::min<uint64_t>(*difat_count, (fat_wanted + per_difat - 1) / per_difat);

    std::vector<uint32_t> fat_sectors;
    for (uint32_t i = 0; i < 109 && fat_sectors.size() < fat_wanted; ++i) {
        const auto s = w.Le32(0x4C + 4ull * i);
        if (!s) return std::nullopt;
        fat_sectors.push_back(*s);
    }
    uint32_t difat = *difat_first;
    std::unordered_set<uint32_t> difat_seen;
    for (uint64_t d = 0; d < difat_wanted && fat_sectors.size() < fat_wanted; ++d) {
        if (difat >= max_sectors) return std::nullopt;
        // A chain that comes back to a sector it has read is damaged; it ends there.
        if (!difat_seen.insert(difat).second) break;
        for (uint64_t i = 0; i < per_difat && fat_sectors.size() < fat_wanted; ++i) {
            const auto s = w.Le32(offset_of(difat) + 4 * i);
            if (!s) return std::nullopt;
            fat_sectors.push_back(*s);
        }
        const auto next = w.Le32(offset_of(difat) + 4 * per_difat);
        if (!next) return std::nullopt;
        difat = *next;
    }
    if (fat_sectors.size() < fat_wanted) return std::nullopt;

    std::optional<uint64_t> highest;
    for (size_t f = 0; f < fat_sectors.size(); ++f) {
        if (fat_sectors[f] >= max_sectors) return std::nullopt;
        const uint64_t base = offset_of(fat_sectors[f]);
        for (uint64_t i = 0; i < per_fat; ++i) {
            const auto entry = w.Le32(base + 4 * i);
            if (!entry) return std::nullopt;
            if (*entry != 0xFFFFFFFFu) highest = f * per_fat + i;
        }
    }
    if (!highest) return std::nullopt;
    return offset_of(*highest + 1);
}

}  // namespace scan
