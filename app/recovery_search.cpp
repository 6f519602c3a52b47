// The recovery session's searches for lost volumes: the partition search and the
// file-system search over the selected device, and the adoption of a row they found as the
// selected volume.
#include "app/recovery_engines.h"
#include "app/recovery_session.h"
#include "disk/disk_access.h"
#include "scan/partition_search.h"

namespace app {

namespace {

scan::SectorReader ReaderOf(disk::CDiskAccess& access, int disk_number) {
    return [&access, disk_number](uint64_t first, uint32_t count, uint8_t* out) {
        return access.ReadSectors(disk_number, first, count, out) != 0;
    };
}

const char* AdoptErrorText(scan::AdoptError error) {
    switch (error) {
        case scan::AdoptError::NeedsFatType:
            return "an inferred FAT volume needs its type confirmed (FAT32 or FAT16)";
        case scan::AdoptError::NeedsNtfsGeometry:
            return "an inferred NTFS volume needs its start sector and cluster size";
        case scan::AdoptError::BadChoice:
            return "the cluster size must be a power of two up to 128 sectors and the start "
                   "must lie inside the volume";
        case scan::AdoptError::None:
            break;
    }
    return "";
}

}  // namespace

std::vector<scan::VolumeCandidate> CRecoverySession::SearchPartitions(
    disk::ProgressSink& sink, const disk::ContinueFlag& running, const CandidateRow& on_row,
    bool probe) {
    if (!m_access.HasDevice()) return {};
    scan::PartitionSearchOptions options;
    options.disk_sectors = m_access.DeviceSectors();
    options.probe = probe;
    scan::CPartitionSearch search(ReaderOf(m_access, m_volume.DiskNumber), options);
    search.Run(&sink, &running, on_row);
    return search.Candidates();
}

SessionError CRecoverySession::StartFileSystemSearch(uint64_t first, uint64_t end) {
    if (!m_access.HasDevice()) return {STR_BAD_FORMAT, "no disk or image is selected"};
    scan::FsSearchOptions options;
    options.disk_sectors = m_access.DeviceSectors();
    if (m_volume.IsLogical == 1) {
        // A drive's sectors, on the disk that holds it.
        const uint64_t base = m_volume.PartitionStart;
        const uint64_t limit =
            m_volume.PartitionEnd > base ? m_volume.PartitionEnd : options.disk_sectors;
        first = first > UINT64_MAX - base ? UINT64_MAX : first + base;
        end = end == 0 || end > UINT64_MAX - base ? limit : std::min(end + base, limit);
    }
    if (first >= options.disk_sectors) {
        return {STR_BAD_FORMAT, "the range starts at sector " + std::to_string(first) +
                                    ", past the device's " + std::to_string(options.disk_sectors) +
                                    " sectors"};
    }
    options.first = first;
    options.end = end;
    m_engines->fs_search =
        std::make_unique<scan::CFileSystemSearch>(ReaderOf(m_access, m_volume.DiskNumber), options);
    return {};
}

bool CRecoverySession::RunFileSystemSearch(disk::ProgressSink& sink,
                                           const disk::ContinueFlag& running,
                                           const CandidateRow& on_row) {
    if (!m_engines->fs_search) return true;
    return m_engines->fs_search->Run(&sink, &running, on_row);
}

std::vector<scan::VolumeCandidate> CRecoverySession::FileSystemCandidates() const {
    return m_engines->fs_search ? m_engines->fs_search->Candidates()
                                : std::vector<scan::VolumeCandidate>{};
}

uint64_t CRecoverySession::FileSystemSearchNext() const {
    return m_engines->fs_search ? m_engines->fs_search->NextSector() : 0;
}

SessionError CRecoverySession::AdoptCandidate(const scan::VolumeCandidate& row,
                                              const scan::AdoptChoice& choice) {
    if (!m_access.HasDevice()) return {STR_BAD_FORMAT, "no disk or image is selected"};
    // The row replaces what a boot sector would have said; the engines of the last volume
    // and their results go.
    disk::VolumeInfo adopted = m_volume;
    const scan::SectorReader read = ReaderOf(m_access, m_volume.DiskNumber);
    if (const scan::AdoptError error = scan::AdoptCandidate(row, choice, adopted, &read);
        error != scan::AdoptError::None) {
        return {STR_BAD_FORMAT, AdoptErrorText(error)};
    }
    m_engines->ForgetLostData();
    m_engines->fat_engine.reset();
    m_engines->ntfs_engine.reset();
    m_engines->volume_open = false;
    m_engines->listed_top.clear();
    m_has_results = false;
    m_cancelled = false;
    m_raw = false;
    m_volume = adopted;
    m_engines->fat_volume = std::make_unique<fat::CFatVolume>(m_access, m_volume);
    if (IsNtfs()) {
        m_engines->ntfs_engine = std::make_unique<ntfs::CNtfsEngine>(m_access);
        // A volume whose first sector is gone is opened from its backup boot sector (its last
        // sector); one inferred from MFT records, from the geometry the user confirmed.
        ntfs::CNtfsEngine& engine = *m_engines->ntfs_engine;
        const ntfs::BootCheck check = row.origin == 'd' ? engine.OpenInferred(m_volume)
                                      : row.from_backup
                                          ? engine.OpenFromBackup(m_volume, row.end_sector)
                                          : engine.Open(m_volume);
        if (check != ntfs::BootCheck::Ok) {
            m_engines->ntfs_engine.reset();
            return {STR_BAD_FORMAT, m_engines->name + ": the NTFS volume at sector " +
                                        std::to_string(m_volume.PartitionStart) +
                                        " cannot be opened (" + ntfs::BootCheckText(check) + ")"};
        }
    }
    m_engines->volume_open = true;
    return {};
}

}  // namespace app
