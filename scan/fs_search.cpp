#include "scan/fs_search.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fat/classify.h"
#include "format/byte_reader.h"
#include "ntfs/mft_record_layout.h"
#include "ntfs/ntfs_mft.h"

namespace scan {

namespace {

constexpr double MIB = 1048576.0;
constexpr uint32_t MAX_RECORD_SECTORS = 8;  // MFT records are 1024 to 4096 bytes
// Records 0 to 4 of the MFT: a copy of record 0 is believed to be the MFT itself only when
// record 4 follows it, which the mirror (a copy of records 0 to 3) lacks.
constexpr uint32_t LOOKAHEAD = 5 * MAX_RECORD_SECTORS;
constexpr uint32_t FAT_CLUSTER_SIZES[] = {1, 2, 4, 8, 16, 32, 64, 128};

bool PowerOfTwoUpTo128(uint64_t v) {
    return v != 0 && v <= 128 && (v & (v - 1)) == 0;
}

// Bytes of the record whose first sector is s, from its header; 0 when not 1024, 2048, 4096.
uint32_t RecordBytes(std::span<const uint8_t> s) {
    const uint32_t size = format::Le32(s, ntfs::record::BYTES_ALLOCATED);
    return size == 1024 || size == 2048 || size == 4096 ? size : 0;
}

}  // namespace

CandidateFs SuggestFatType(const DirClusterHead& head, std::span<const uint8_t> cluster2,
                           uint32_t spc, double size_mb) {
    // High cluster words exist only on FAT32.
    if (head.both_high || head.fat32_entries) return CandidateFs::Fat32;
    // Cluster 2 is the root on FAT32 (entries without "." and ".."); on FAT12/16 the root
    // lies before the clusters and cluster 2 is often the first subfolder.
    if (cluster2.size() >= 512) {
        const fat::SectorClass cls = fat::ClassifySectorBytes(cluster2, 0);
        if (cls.dot_pair) return CandidateFs::Fat16;
        if (cls.IsDirectory()) return CandidateFs::Fat32;
    }
    // What formatters choose for the volume's size and cluster size.
    switch (spc) {
        case 2:
        case 4:
            return CandidateFs::Fat16;
        case 8:
            return size_mb > 255 ? CandidateFs::Fat32 : CandidateFs::Fat16;
        case 16:
            return size_mb >= 8000 && size_mb <= 16000 ? CandidateFs::Fat32 : CandidateFs::Fat16;
        case 32:
        case 64:
            return size_mb >= 32000 ? CandidateFs::Fat32 : CandidateFs::Fat16;
        default:
            return CandidateFs::Fat32;
    }
}

CFileSystemSearch::CFileSystemSearch(SectorReader read, FsSearchOptions options)
    : m_read(std::move(read)), m_options(options) {
    m_end = m_options.end == 0 ? m_options.disk_sectors
                               : std::min(m_options.end, m_options.disk_sectors);
    m_next = std::min(m_options.first, m_end);
}

uint64_t CFileSystemSearch::NextSector() const {
    return m_next.load();
}

std::vector<VolumeCandidate> CFileSystemSearch::Candidates() const {
    std::lock_guard lock(m_mutex);
    return m_rows;
}

bool CFileSystemSearch::HasRow(CandidateFs fs, uint64_t start, bool boot_only) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_rows.begin(), m_rows.end(), [&](const VolumeCandidate& r) {
        return r.fs == fs && r.start_sector == start && (!boot_only || r.origin == 'b');
    });
}

bool CFileSystemSearch::InBootRow(uint64_t data_start) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_rows.begin(), m_rows.end(), [&](const VolumeCandidate& r) {
        return r.origin == 'b' && r.fs != CandidateFs::Ntfs &&
               r.start_sector + r.first_data_sector == data_start;
    });
}

void CFileSystemSearch::AddRow(const VolumeCandidate& row, const CandidateSink& on_row) {
    {
        std::lock_guard lock(m_mutex);
        // A volume inferred from its contents, whose boot sector (or its backup, at the
        // volume's end) is met later, is shown as the boot sector gives it.
        auto inferred = std::find_if(m_rows.begin(), m_rows.end(), [&](const VolumeCandidate& r) {
            return row.origin == 'b' && r.origin == 'd' && r.fs == row.fs &&
                   r.start_sector == row.start_sector;
        });
        if (inferred != m_rows.end()) {
            *inferred = row;
        } else {
            m_rows.push_back(row);
        }
    }
    if (row.fs == CandidateFs::Ntfs) m_ntfs_listed = true;
    if (on_row) on_row(row);
}

bool CFileSystemSearch::ReadOne(uint64_t sector, uint8_t* out) const {
    return sector < m_options.disk_sectors && m_read(sector, 1, out);
}

bool CFileSystemSearch::Run(disk::ProgressSink* sink, const disk::ContinueFlag* running,
                            const CandidateSink& on_row) {
    const uint64_t from = m_next.load();
    if (from >= m_end) return true;
    if (sink) {
        sink->SetRange(static_cast<int64_t>(m_options.disk_sectors));
        sink->SetPosition(static_cast<int64_t>(from));
    }
    BatchPlan plan;
    plan.first = from;
    plan.count = m_end - from;
    plan.lookahead = LOOKAHEAD;
    plan.device_sectors = m_options.disk_sectors;
    const BatchStats stats = ReadInBatches(m_read, plan, running, [&](const SectorBatch& batch) {
        for (uint64_t s = batch.first; s < batch.first + batch.count; ++s) {
            ClassifySector(batch, s, on_row, sink);
        }
        m_next = batch.first + batch.count;
        if (sink) {
            sink->SetPosition(static_cast<int64_t>(batch.first + batch.count));
            sink->SetCounter(fs_counter::ROWS, static_cast<int64_t>(Candidates().size()));
        }
        return true;
    });
    m_next = std::max(m_next.load(), stats.next);
    return m_next.load() >= m_end;
}

void CFileSystemSearch::ClassifySector(const SectorBatch& batch, uint64_t sector,
                                       const CandidateSink& on_row, disk::ProgressSink* sink) {
    const std::span<const uint8_t> s = batch.Sector(sector);
    if (s[0] == 0) return;
    const bool signature = s[510] == 0x55 && s[511] == 0xAA;
    // A master boot record is no volume.
    if (signature && s[0] == 0x33 && s[2] == 0x8E) return;
    if (signature) {
        if (std::optional<VolumeCandidate> row = CandidateFromBootSector(s, sector)) {
            OnBootSector(std::move(*row), sector, on_row);
            return;
        }
    }
    if (s[0] == '.') {
        if (std::optional<DirClusterHead> head = RecogniseDirCluster(s)) {
            if (sink) sink->AddCounter(fs_counter::DIR_CLUSTERS);
            OnDirCluster(*head, sector, on_row);
        }
        return;
    }
    if (LooksLikeMftRecord(s)) {
        if (sink) sink->AddCounter(fs_counter::MFT_RECORDS);
        OnMftRecord(batch, sector, on_row);
    }
}

void CFileSystemSearch::OnBootSector(VolumeCandidate row, uint64_t sector,
                                     const CandidateSink& on_row) {
    // The backup of a volume listed already (its boot sector came first) adds nothing.
    if (const std::optional<uint64_t> back = BackupVolumeStart(row, sector);
        back && HasRow(row.fs, *back, true)) {
        return;
    }
    row = PlaceBootSector(std::move(row), sector, m_read);
    if (HasRow(row.fs, row.start_sector, true)) return;
    AddRow(row, on_row);
}

void CFileSystemSearch::OnDirCluster(const DirClusterHead& head, uint64_t sector,
                                     const CandidateSink& on_row) {
    // Two directory clusters c1 < c2 of one volume lie (c2 - c1) x (sectors per cluster)
    // sectors apart, so both imply the same data start (the sector of cluster 2) for the
    // volume's cluster size. Only FAT's cluster sizes are tried: a pair that fits another
    // ratio is a coincidence.
    for (uint32_t spc : FAT_CLUSTER_SIZES) {
        const uint64_t offset = uint64_t{spc} * (head.cluster - 2);
        if (offset / spc != head.cluster - 2 || offset >= sector) continue;
        const uint64_t data_start = sector - offset;  // above 0: offset < sector
        const uint64_t key = (data_start << 8) | spc;
        if ((data_start << 8) >> 8 != data_start) continue;
        auto it = m_dir.find(key);
        if (it == m_dir.end()) {
            if (m_dir.size() >= m_options.max_dir_entries) {
                m_dir_full = true;
                continue;
            }
            m_dir.emplace(key, Pairing{{head.cluster, sector}, false});
            continue;
        }
        Pairing& pair = it->second;
        // The same cluster met twice (a copy of the folder elsewhere) proves nothing.
        if (pair.used || pair.first.cluster == head.cluster) continue;
        pair.used = true;
        // The folders of a volume whose boot sector was listed are that volume's.
        if (data_start >= m_options.disk_sectors || InBootRow(data_start)) continue;

        VolumeCandidate row;
        row.origin = 'd';
        row.start_sector = data_start;
        row.end_sector = m_options.disk_sectors;
        row.sectors_per_cluster = spc;
        row.fat_count = 0;
        row.total_clusters = row.TotalSectors() / spc;
        row.max_cluster = row.total_clusters + 1;
        row.size_mb = static_cast<double>(row.TotalSectors()) * 512.0 / MIB;
        row.label = "NO NAME";
        std::vector<uint8_t> cluster2(512);
        const bool read2 = ReadOne(data_start, cluster2.data());
        row.fs = SuggestFatType(
            head, read2 ? std::span<const uint8_t>(cluster2) : std::span<const uint8_t>(), spc,
            row.size_mb);
        AddRow(row, on_row);
    }
}

void CFileSystemSearch::OnMftRecord(const SectorBatch& batch, uint64_t sector,
                                    const CandidateSink& on_row) {
    const std::span<const uint8_t> first = batch.Sector(sector);
    const uint32_t bytes = RecordBytes(first);
    const uint64_t available = batch.first + batch.count + batch.lookahead - sector;
    if (bytes == 0 || bytes / 512 > available) return;
    const uint32_t record_number = format::Le32(first, ntfs::record::RECORD_NUMBER);
    // An ordinary record can only make a guess, once, and only while no NTFS volume is
    // listed (the records of a listed volume are its own); record 0 can always place one.
    if (record_number != 0 && (m_ntfs_guessed || m_ntfs_listed)) return;

    // The record is believed only when its own header, update-sequence fixup and
    // attributes hold together.
    // The record runs on past its first sector: its bytes come from the batch, not the
    // one-sector span.
    const size_t at = static_cast<size_t>(sector - batch.first) * 512;
    if (at + bytes > batch.bytes.size()) return;
    const std::span<const uint8_t> whole = batch.bytes.subspan(at, bytes);
    std::vector<uint8_t> record(whole.begin(), whole.end());
    ntfs::CNtfsMft mft(bytes);
    ntfs::NtfsFileItem item;
    if (mft.ParseRecord(item, record_number, record) != ntfs::RecordOutcome::Parsed) return;
    const uint64_t run_clusters = ntfs::CNtfsMft::CountRunClusters(item, 2);
    uint64_t spc =
        run_clusters && item.allocated_size ? item.allocated_size / run_clusters / 512 : 0;

    VolumeCandidate row;
    row.origin = 'd';
    row.fs = CandidateFs::Ntfs;
    row.fat_count = 0;
    row.last_value = 1;
    const bool is_mft = record_number == 0 && item.Name() == "$MFT" && !item.data_runs.empty() &&
                        item.data_runs.front().lcn > 0;
    if (is_mft) {
        // The mirror holds copies of records 0 to 3 only; the MFT itself goes on.
        const uint64_t record4 = sector + 4 * (bytes / 512);
        if (record4 < batch.first + batch.count + batch.lookahead &&
            !LooksLikeMftRecord(batch.Sector(record4))) {
            return;
        }
        const uint64_t c0 = static_cast<uint64_t>(item.data_runs.front().lcn);
        if (!PowerOfTwoUpTo128(spc)) {
            // From where the record lies on a volume at the first track, as a last resort.
            spc = sector > 63 ? (sector - 63) / c0 : 0;
            if (!PowerOfTwoUpTo128(spc) || spc > 8) spc = 8;
        }
        if (c0 > sector / spc) return;
        row.start_sector = sector - spc * c0;
        row.root_or_mft = c0;
    } else {
        if (m_ntfs_guessed || m_ntfs_listed) return;
        if (!PowerOfTwoUpTo128(spc)) spc = 8;
        if (m_options.ntfs_guess_start >= sector) return;
        row.start_sector = m_options.ntfs_guess_start;
        m_ntfs_guessed = true;
    }
    if (row.start_sector >= m_options.disk_sectors ||
        HasRow(CandidateFs::Ntfs, row.start_sector, false)) {
        return;
    }
    row.sectors_per_cluster = static_cast<uint32_t>(spc);
    row.end_sector = m_options.disk_sectors;
    row.total_clusters = row.TotalSectors() / spc;
    row.max_cluster = row.total_clusters;
    row.size_mb = static_cast<double>(row.TotalSectors()) * 512.0 / MIB;
    AddRow(row, on_row);
}

}  // namespace scan
