/*
 * Decides whether a 512-byte sector holds FAT directory entries. Partition and boot records are
 * picked out first by their 0x55AA signature and first bytes. Otherwise the 32-byte slots are
 * walked and counted as good short entries, long names, labels or bad entries. The counts and the
 * order of the good entries then decide the SectorKind.
 */
#include "fat/classify.h"

#include <string>

#include "fat/fat_layout.h"
#include "fat/fat_text.h"

namespace fat {

namespace {

// FAT12/16 entries normally carry 0 in the high word, so this gives the low word alone.
uint64_t EntryCluster(const dirent::Fields& f) {
    return (uint64_t{f.cluster_high} << 16) | f.cluster_low;
}

bool IsDotEntry(std::span<const uint8_t> e, bool two) {
    if (e[0] != '.') return false;
    if (two && e[1] != '.') return false;
    for (size_t i = two ? 2 : 1; i < 11; ++i)
        if (e[i] != ' ') return false;
    return true;
}

}  // namespace

SectorClass ClassifySectorBytes(std::span<const uint8_t> s, uint64_t max_cluster) {
    SectorClass out;
    if (s.size() < 512) return out;
    // An end mark in the first slot means an empty sector, which is judged NotDirectory.
    if (s[0] == 0) return out;
    // After the first slot that starts with 0, every later slot must also start with 0, or the
    // bytes are not directory entries.
    bool seen_end = false;
    for (size_t off = 32; off < 512; off += 32) {
        if (s[off] == 0) {
            seen_end = true;
        } else if (seen_end) {
            return out;
        }
    }
    const bool signature = s[510] == 0x55 && s[511] == 0xAA;
    if (signature && s[0] == 0x33 && s[2] == 0x8E) {
        out.kind = SectorKind::MasterBootRecord;
        return out;
    }
    if (signature && s[0] == 0xEB && s[2] == 0x90) {
        out.kind = SectorKind::BootSector;
        return out;
    }

    size_t off = 0;
    // The dot clusters come from the entries' fields; an entry too short to read gives 0.
    if (IsDotEntry(s.subspan(0, 32), false) && IsDotEntry(s.subspan(32, 32), true)) {
        out.dot_pair = true;
        out.dot_cluster =
            EntryCluster(dirent::ReadFields(s.subspan(0, 32)).value_or(dirent::Fields{}));
        out.dotdot_cluster =
            EntryCluster(dirent::ReadFields(s.subspan(32, 32)).value_or(dirent::Fields{}));
        off = 64;
    }
    bool fat32_style = false;
    bool positions_in_order = true;
    // A good entry (short or long name) must appear before any bad slot. For good, bad, good, the
    // second good entry sits at position 2 while remembered is 1, so the order fails.
    int position = 0;    // index among entries that are neither dots nor labels
    int remembered = 0;  // good entries seen, which must sit at positions 0, 1, 2 ...
    for (; off < 512; off += 32) {
        const auto e = s.subspan(off, 32);
        if (e[0] == 0) break;
        ++out.examined;
        const uint8_t attr = e[dirent::ATTR];
        // A slot that starts with 0xF6 0xF6 counts as bad.
        if (e[0] == 0xF6 && e[1] == 0xF6) {
            ++out.bad;
            ++position;
            continue;
        }
        if (attr == dirent::ATTR_LONG_NAME) {
            if (e[dirent::NT_RESERVED] == 0) {
                ++out.long_names;
                if (position != remembered) positions_in_order = false;
                ++remembered;
            } else {
                ++out.damaged_long_names;
            }
            ++position;
            continue;
        }
        const auto fields = dirent::ReadFields(e);
        if (!fields) break;
        const uint64_t cluster = EntryCluster(*fields);
        // An entry whose first cluster lies beyond the volume is bad, and it also blocks a sector
        // that has no dot pair.
        if (max_cluster > 0 && cluster > max_cluster) {
            ++out.bad;
            ++out.bad_clusters;
            ++position;
            continue;
        }
        // A label with no size and no cluster is not given a position, so it does not break the
        // order.
        if (attr & dirent::ATTR_LABEL) {
            if (fields->file_size == 0 && cluster == 0) {
                ++out.labels;
            } else {
                ++out.bad;
                ++position;
            }
            continue;
        }
        // An entry is kept if at least one of its two dates is valid.
        const bool access_ok = IsValidDateWord(fields->access_date);
        const bool write_ok = IsValidDateWord(fields->write_date);
        if (!access_ok && !write_ok) {
            ++out.bad;
            ++position;
            continue;
        }
        ++out.good_short;
        if (position != remembered) positions_in_order = false;
        ++remembered;
        ++position;
        if (fields->cluster_high != 0) fat32_style = true;
    }

    // A leading dot pair waives the other tests. Without it, a sector needs at least one good
    // short entry and no damaged long names or out-of-range clusters.
    if (!out.dot_pair &&
        (out.good_short == 0 || out.damaged_long_names > 0 || out.bad_clusters > 0)) {
        return out;
    }
    if (!positions_in_order) return out;
    // A single good entry with a nonzero high cluster word marks the sector as FAT32 style.
    if (fat32_style) {
        out.kind = SectorKind::DirectoryFat32;
    } else if (remembered > 0 || out.dot_pair) {
        out.kind = SectorKind::Directory;
    }
    return out;
}

}  // namespace fat
