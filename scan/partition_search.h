// The partition search: the volumes a whole disk still holds. First the volumes its
// partition tables name, then the places where partitioning tools put volume boot sectors
// (every cylinder boundary and one track after it, and every 1 MiB boundary), where a boot
// sector, or the backup of one, shows a volume whose table entry is gone. Only reads.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "disk/progress.h"
#include "scan/batch_reader.h"
#include "scan/fs_search.h"
#include "scan/volume_candidate.h"

namespace scan {

// Sectors of one cylinder as partitioning tools counted them: 255 heads x 63 sectors on
// disks above 8601 MB, 240 x 63 on smaller ones.
uint64_t CylinderSectors(uint64_t disk_sectors);

// The probe positions after `after` (all of them from 0 when first is true), ascending,
// without duplicates: k C, k C + 63 (C = CylinderSectors) and k x 2048. UINT64_MAX past the
// disk's end.
uint64_t NextProbe(uint64_t disk_sectors, uint64_t after, bool first);

struct PartitionSearchOptions {
    uint64_t disk_sectors = 0;
    bool probe = true;  // false: only the partition tables' volumes
};

class CPartitionSearch {
  public:
    CPartitionSearch(SectorReader read, PartitionSearchOptions options);

    // Lists the tables' volumes, then probes until the disk's end or until running is
    // cleared. Rows go to the list and to on_row as they are found.
    void Run(disk::ProgressSink* sink, const disk::ContinueFlag* running,
             const CandidateSink& on_row = {});
    // The rows found so far (a copy, safe while Run goes on).
    std::vector<VolumeCandidate> Candidates() const;
    // Probe positions looked at and reads made by the last Run.
    uint64_t Probes() const { return m_probes; }
    uint64_t Reads() const { return m_reads; }

  private:
    void TablePass(const CandidateSink& on_row);
    void ProbePass(disk::ProgressSink* sink, const disk::ContinueFlag* running,
                   const CandidateSink& on_row);
    // The sector at `at` (its bytes) as the boot sector of a volume starting there.
    void Offer(std::span<const uint8_t> bytes, uint64_t at, const CandidateSink& on_row);
    // The sector at `at` as the backup boot sector of an fs volume: NTFS keeps it in the
    // volume's last sector, FAT32 a few sectors in. The volume's own first sector is read
    // when it is still there.
    void OfferBackup(std::span<const uint8_t> bytes, uint64_t at, CandidateFs fs,
                     const CandidateSink& on_row);
    bool AddRow(const VolumeCandidate& row, const CandidateSink& on_row);
    bool Read(uint64_t first, uint32_t count, uint8_t* out);

    SectorReader m_read;
    PartitionSearchOptions m_options;
    mutable std::mutex m_mutex;  // guards m_rows
    std::vector<VolumeCandidate> m_rows;
    std::set<uint64_t> m_starts;  // one row per start sector
    uint64_t m_probes = 0;
    uint64_t m_reads = 0;
};

}  // namespace scan
