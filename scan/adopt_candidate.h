// Adopting a row of the file-system search or the partition search: the row becomes the
// geometry of the selected volume, as if its boot sector had been read.
#pragma once

#include <cstdint>
#include <optional>

#include "disk/volume_info.h"
#include "scan/batch_reader.h"
#include "scan/volume_candidate.h"

namespace scan {

// What the user confirms for an inferred ('d') row.
struct AdoptChoice {
    // 'd' FAT rows: FAT32 or FAT16 (the directory clusters only suggest one).
    std::optional<CandidateFs> fat_type;
    // 'd' NTFS rows: where the volume starts and its cluster size, both needed (an ordinary
    // MFT record tells neither for sure).
    std::optional<uint64_t> start_sector;
    std::optional<uint32_t> sectors_per_cluster;
};

enum class AdoptError {
    None,
    NeedsFatType,       // a 'd' FAT row without fat_type (or one that is not FAT32/FAT16)
    NeedsNtfsGeometry,  // a 'd' NTFS row without start_sector and sectors_per_cluster
    BadChoice,          // a cluster size that is not a power of two up to 128 sectors, or a
                        // start beyond the row's end
};

// A FAT32 volume adopted without its boot sector: its root folder is the first cluster
// from 2 on whose first sector holds directory entries but not "." and ".." (every other
// folder begins with them). Formatters put the root at cluster 2, so the first clusters
// (up to 64) are looked at, in one read; 2 when none of them fits.
uint32_t InferFatRootCluster(const SectorReader& read, uint64_t data_start,
                             uint32_t sectors_per_cluster, uint64_t max_cluster);

// Fills volume's geometry from row (the selection's device fields stay): FsKind, partition
// start and end, cluster size, FAT and root positions, MFT cluster, counts, FatOk. 'b' rows
// as their boot sector gives them (FatOk 1 for FAT, for the FAT to be loaded). 'd' FAT rows
// have no FAT (FatOk 0): their clusters are read without chains, the root where
// InferFatRootCluster finds it (read is then needed; without it, cluster 2), and a FAT16
// root of 512 entries just before cluster 2.
AdoptError AdoptCandidate(const VolumeCandidate& row, const AdoptChoice& choice,
                          disk::VolumeInfo& volume, const SectorReader* read = nullptr);

}  // namespace scan
