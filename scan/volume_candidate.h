// A volume the file-system search or the partition search offers for adoption.
#pragma once

#include <cstdint>
#include <string>

namespace scan {

enum class CandidateFs { Fat12, Fat16, Fat32, Ntfs };

// "NTFS", "FAT32", "FAT16", "FAT12".
const char* CandidateFsName(CandidateFs fs);

struct VolumeCandidate {
    // 'b' read from a boot sector (or its backup), 'd' inferred from directory clusters or
    // MFT records.
    char origin = 'b';
    CandidateFs fs = CandidateFs::Fat32;  // 'd' FAT rows: a suggestion the user confirms
    bool from_backup = false;             // the volume's first sector is gone; its backup was read
    uint64_t start_sector = 0;  // first sector of the volume, counted from the disk's start
    uint64_t end_sector = 0;    // start + total sectors (inferred rows: the disk's end)
    // Sector counts and numbers below are in 512-byte sectors whatever the volume's own
    // sector size, which bytes_per_sector keeps.
    uint32_t bytes_per_sector = 512;
    uint32_t sectors_per_cluster = 0;
    uint32_t reserved_sectors = 0;
    uint32_t fat_count = 2;
    uint32_t root_entries = 0;
    // NTFS: the MFT's first cluster; FAT32: the root folder's sector relative to the volume;
    // FAT12/16: the root folder's first sector relative to the volume.
    uint64_t root_or_mft = 0;
    uint64_t first_data_sector = 0;  // FAT12/16: relative to the volume
    uint64_t root_dir_sectors = 0;
    uint64_t total_clusters = 0;
    uint32_t root_cluster = 0;  // FAT32 ('d' rows: 0, found when the row is adopted)
    // FAT: the highest cluster number the volume holds (boot-sector rows: as the FAT engine
    // computes it; 'd' rows: total clusters + 1).
    uint64_t max_cluster = 0;
    // NTFS: clusters per index buffer (boot byte 0x44; out-of-range values become 1);
    // FAT: sectors per FAT.
    uint64_t last_value = 0;
    uint32_t backup_boot = 0;  // FAT32: the backup boot sector's place in the volume
    std::string label;
    double size_mb = 0;

    // The row's first column: "NTFS" for NTFS volumes, the label for FAT ones.
    std::string Name() const;

    uint64_t TotalSectors() const {
        return end_sector > start_sector ? end_sector - start_sector : 0;
    }
};

}  // namespace scan
