// The file-system search: reads a sector range of a disk and offers the volumes it finds,
// by their boot sectors (or the backups of them), by the FAT directory clusters of a volume
// whose boot sector and FATs are gone, and by the MFT records of an NTFS volume.
//
// It runs on a worker thread; the rows it finds are kept in a list guarded by a lock, so a
// window can show them while the search goes on and adopt one of them at any time. Run
// stops soon after the running flag is cleared; a later Run continues where it stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "disk/progress.h"
#include "scan/batch_reader.h"
#include "scan/volume_candidate.h"
#include "scan/volume_recognise.h"

namespace scan {

// Called on the worker thread with every row as it is found, and with a boot-sector row
// that replaced the inferred row of the same volume (Candidates() then shows it in its
// place).
using CandidateSink = std::function<void(const VolumeCandidate&)>;

struct FsSearchOptions {
    uint64_t first = 0;         // first sector to classify
    uint64_t end = 0;           // one past the last (0: the disk's end)
    uint64_t disk_sectors = 0;  // sectors of the disk; inferred rows end there
    // Where an NTFS volume is guessed to start when only its ordinary MFT records were met
    // (no "$MFT" record): the first track, as older partitioning tools placed volumes. The
    // adoption asks the user to confirm it.
    uint64_t ntfs_guess_start = 63;
    // The pairing entries remembered, at most: a directory cluster makes one per FAT cluster
    // size (up to 8), each about 64 bytes, so the default holds about 8 MiB. Later clusters
    // are still paired with the remembered ones but not remembered themselves.
    size_t max_dir_entries = 1u << 17;
};

// Progress counters of the search.
namespace fs_counter {
inline constexpr size_t ROWS = 0;
inline constexpr size_t DIR_CLUSTERS = 1;
inline constexpr size_t MFT_RECORDS = 2;
}  // namespace fs_counter

class CFileSystemSearch {
  public:
    CFileSystemSearch(SectorReader read, FsSearchOptions options);

    // Classifies the range from the resume point on, until its end or until running is
    // cleared (the batch in hand is finished first). True when the range's end was reached.
    bool Run(disk::ProgressSink* sink, const disk::ContinueFlag* running,
             const CandidateSink& on_row = {});
    // The first sector not yet classified: where the next Run begins.
    uint64_t NextSector() const;
    bool Finished() const { return NextSector() >= m_end; }
    uint64_t RangeEnd() const { return m_end; }

    // The rows found so far, in the order found (a copy, safe while Run goes on).
    std::vector<VolumeCandidate> Candidates() const;
    // True once the directory-cluster memory reached max_dir_entries.
    bool DirListFull() const { return m_dir_full; }

  private:
    struct DirEntry {
        uint64_t cluster = 0;
        uint64_t sector = 0;
    };

    void ClassifySector(const SectorBatch& batch, uint64_t sector, const CandidateSink& on_row,
                        disk::ProgressSink* sink);
    void OnBootSector(VolumeCandidate row, uint64_t sector, const CandidateSink& on_row);
    void OnDirCluster(const DirClusterHead& head, uint64_t sector, const CandidateSink& on_row);
    void OnMftRecord(const SectorBatch& batch, uint64_t sector, const CandidateSink& on_row);
    void AddRow(const VolumeCandidate& row, const CandidateSink& on_row);
    bool HasRow(CandidateFs fs, uint64_t start, bool boot_only) const;
    // A FAT boot-sector row whose data area starts at data_start (absolute).
    bool InBootRow(uint64_t data_start) const;
    bool ReadOne(uint64_t sector, uint8_t* out) const;

    SectorReader m_read;
    FsSearchOptions m_options;
    uint64_t m_end = 0;
    std::atomic<uint64_t> m_next{0};

    mutable std::mutex m_mutex;  // guards m_rows
    std::vector<VolumeCandidate> m_rows;

    // Directory clusters by the data start they imply for each FAT cluster size (1 to 128
    // sectors): two clusters of one volume imply the same one for its cluster size.
    struct Pairing {
        DirEntry first;
        bool used = false;
    };
    std::unordered_map<uint64_t, Pairing> m_dir;
    bool m_dir_full = false;
    bool m_ntfs_guessed = false;  // an NTFS row was guessed from an ordinary record
    bool m_ntfs_listed = false;   // an NTFS row of any origin was listed
};

// The FAT type a pair of directory clusters suggests for an inferred volume of data_start
// (the sector of cluster 2), sectors_per_cluster and size_mb. cluster2 is the first sector
// of cluster 2 (empty when it could not be read).
CandidateFs SuggestFatType(const DirClusterHead& head, std::span<const uint8_t> cluster2,
                           uint32_t sectors_per_cluster, double size_mb);

}  // namespace scan
