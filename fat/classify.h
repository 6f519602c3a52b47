// Recognising a sector that holds directory entries (ClassifySector's judgement, over bytes).
#pragma once

#include <cstdint>
#include <span>

namespace fat {

enum class SectorKind : int {
    ReadFailed = -1,
    NotDirectory = 0,
    DirectoryFat32 = 1,  // directory entries, at least one with a high cluster word
    Directory = 2,       // directory entries without high cluster words
    MasterBootRecord = 3,
    BootSector = 4,
};

struct SectorClass {
    SectorKind kind = SectorKind::NotDirectory;
    bool dot_pair = false;        // starts with "." and ".." entries
    uint64_t dot_cluster = 0;     // first cluster of "."
    uint64_t dotdot_cluster = 0;  // first cluster of ".."
    // Counts behind the judgement.
    int examined = 0;
    int long_names = 0;
    int damaged_long_names = 0;
    int good_short = 0;
    int labels = 0;
    int bad = 0;
    int bad_clusters = 0;

    bool IsDirectory() const {
        return kind == SectorKind::DirectoryFat32 || kind == SectorKind::Directory;
    }
    // Every examined entry is a long-name entry: the sector continues a folder whose long
    // names cross a sector border (not enough on its own to start a folder).
    bool OnlyLongNames() const {
        return examined > 0 && long_names == examined && bad == 0 && damaged_long_names == 0;
    }
};

// Judges one 512-byte sector. max_cluster (when above 0) bounds the first clusters of
// entries. Fewer than 512 bytes: NotDirectory.
SectorClass ClassifySectorBytes(std::span<const uint8_t> sector, uint64_t max_cluster);

}  // namespace fat
