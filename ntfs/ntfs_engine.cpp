/*
 * Maps an NTFS volume's MFT, sweeps its records for deleted files and folders, and lists folders
 * and whole trees from both the live folder indexes and the sweep's findings. Open, OpenFromBackup
 * or OpenInferred first fix the geometry in m_volume and the record parser m_mft. LoadMftMap then
 * turns $MFT's own runs into m_mft_map, the sector of each record number, and builds the root
 * listing. SweepDeletedRecords parses every mapped record into m_index, collects the deleted
 * lists, checks deleted files' clusters against $Bitmap, and groups deleted records by parent. The
 * listing and walking methods read records through ListedRecord, which answers from m_index where
 * the sweep already parsed a record and reads the disk otherwise.
 */
#include "ntfs/ntfs_engine.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "disk/disk_access.h"
#include "disk/read_ahead.h"
#include "disk/volume_info.h"
#include "format/byte_reader.h"
#include "ntfs/attribute_layout.h"
#include "ntfs/mft_record_layout.h"
#include "ntfs/ntfs_name.h"

namespace ntfs {

namespace {

// Marks a record number with no readable place in m_mft_map. Its value also has the STRADDLES bit
// set, so every test for STRADDLES must first rule out NO_PLACE, as the code below does.
constexpr uint64_t NO_PLACE = UINT64_MAX;
// Set in a record's place when its bytes lie in more than one run of the MFT (clusters
// smaller than records): it is read through the runs, not as contiguous sectors.
constexpr uint64_t STRADDLES = uint64_t{1} << 63;
// Largest single read of file, index or MFT data.
constexpr uint64_t MAX_READ_BYTES = 4u << 20;
// $Bitmap is read in pieces of this many bytes (each maps 8 Mi clusters).
constexpr uint64_t BITMAP_CHUNK_BYTES = 1u << 20;
// Cluster stretches kept per deleted file for the reuse check (24 bytes each, within the
// per-record memory budget); a file in more pieces is covered by this many stretches.
constexpr size_t SPANS_PER_FILE = 4;
// Folder index bitmaps kept in the record index, all together; a folder whose bitmap does
// not fit has its record read again when it is listed.
constexpr uint64_t KEPT_INDEX_BITMAP_BYTES = 8u << 20;
// An index allocation larger than this is not believed.
constexpr uint64_t MAX_INDEX_BYTES = 256u << 20;

// Zero is excluded; 4096 & 4095 is 0, so 4096 passes, while 4097 & 4096 is not 0, so 4097 fails.
bool PowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

}  // namespace

CNtfsEngine::CNtfsEngine(disk::CDiskAccess& access) : m_access(access) {}
CNtfsEngine::~CNtfsEngine() = default;

// Passes no explicit sector, where OpenFromBackup passes the one it was given; ReadNtfsBootSector
// decides what each means.
BootCheck CNtfsEngine::Open(disk::VolumeInfo& volume) {
    return OpenBootSector(volume, std::nullopt);
}

BootCheck CNtfsEngine::OpenFromBackup(disk::VolumeInfo& volume, uint64_t boot_sector) {
    return OpenBootSector(volume, boot_sector);
}

BootCheck CNtfsEngine::OpenBootSector(disk::VolumeInfo& volume,
                                      std::optional<uint64_t> boot_sector) {
    // The device's sectors past the partition start, so the boot sector check can measure the
    // volume against them. It is 0 when the partition starts at or beyond the device's end; for
    // example, 1,000,000 device sectors and a start of 2048 give 997,952.
    const uint64_t device = m_access.DeviceSectors();
    const uint64_t limit = device > volume.PartitionStart ? device - volume.PartitionStart : 0;
    NtfsVolume v;
    const BootCheck check = ReadNtfsBootSector(m_access, volume.DiskNumber, volume.PartitionStart,
                                               limit, v, boot_sector);
    // On any failure m_volume and m_mft keep whatever an earlier open set.
    if (check != BootCheck::Ok) return check;
    m_volume = v;
    // The parser gets this engine, unlike the plain one in LoadMftMap, so it can reach data
    // outside the record it parses.
    m_mft = CNtfsMft(v.record_size, this);
    FillVolumeInfo(v, volume);
    return BootCheck::Ok;
}

// Builds the geometry without a boot sector: the cluster size and size come from the volume info,
// the MFT is taken to start at RootStart, and the record size comes from $MFT's own header. It
// refuses a zero cluster size, a zero size, an MFT cluster past the volume, a failed read and a
// first sector without the "FILE" magic.
BootCheck CNtfsEngine::OpenInferred(disk::VolumeInfo& volume) {
    NtfsVolume v;
    v.disk_number = volume.DiskNumber;
    v.partition_start = volume.PartitionStart;
    v.sectors_per_cluster = volume.SectorsPerCluster;
    const uint64_t device = m_access.DeviceSectors();
    const uint64_t limit = device > volume.PartitionStart ? device - volume.PartitionStart : 0;
    // Clipped so a size larger than the device cannot reach past its end.
    v.total_sectors = std::min(volume.TotalSectors, limit);
    if (v.sectors_per_cluster == 0) return BootCheck::BadSectorsPerCluster;
    if (v.total_sectors == 0) return BootCheck::BadTotalSectors;
    // Whole clusters only; for example, 1,000,005 sectors at 8 per cluster give 125,000 clusters.
    v.total_clusters = v.total_sectors / v.sectors_per_cluster;
    v.mft_cluster = volume.RootStart;
    if (v.mft_cluster >= v.total_clusters) return BootCheck::BadMftCluster;
    // A missing index buffer size becomes one cluster.
    v.index_clusters = volume.IndexClusters ? volume.IndexClusters : 1;
    // The $MFT record states its own allocated size (bytes per record) in its header.
    std::vector<uint8_t> head(disk::SECTOR_SIZE);
    if (!m_access.ReadSectors(v.disk_number, v.ClusterSector(v.mft_cluster), 1, head.data()))
        return BootCheck::IoError;
    // Offset 0x1C is the record's bytes-allocated field; a failed load yields 0, which the check
    // below turns into 1024.
    const uint32_t record = format::LoadLe<uint32_t>(head, 0x1C).value_or(0);
    if (std::string_view(reinterpret_cast<const char*>(head.data()), 4) != "FILE")
        return BootCheck::BadMftCluster;
    // Only the three usual sizes are believed: a stated 4096 is kept, while 8192 or 0 fall back to
    // 1024.
    v.record_size = (record == 1024 || record == 2048 || record == 4096) ? record : 1024;
    m_volume = v;
    m_mft = CNtfsMft(v.record_size, this);
    FillVolumeInfo(v, volume);
    return BootCheck::Ok;
}

// ---------------------------------------------------------------------------------------
// Record access

bool CNtfsEngine::ReadRecordBytes(uint64_t record, std::vector<uint8_t>& buffer) {
    // A number past the map or without a place is refused before any read; the buffer is then left
    // as it was.
    if (record >= m_mft_map.size() || m_mft_map[record] == NO_PLACE) return false;
    buffer.resize(m_volume.record_size);
    if (m_mft_map[record] & STRADDLES) {
        // Its pieces lie in consecutive runs of the MFT; all of them must be read.
        uint64_t unreadable = 0;
        // The record is read at its own offset in the MFT stream, record × record_size. It counts
        // only when ReadStream succeeds and no byte was unreadable, so a record with zeroed holes
        // is never handed back.
        return ReadStream(m_mft_runs, record * m_volume.record_size, m_volume.record_size,
                          buffer.data(), &unreadable) &&
               unreadable == 0;
    }
    // The map holds sectors relative to the partition, hence the added start; a 1024-byte record
    // is 2 sectors. A failed read returns false, and the buffer may then hold partial bytes.
    return m_access.ReadSectors(m_volume.disk_number, m_volume.partition_start + m_mft_map[record],
                                m_volume.record_size / disk::SECTOR_SIZE, buffer.data()) != 0;
}

// Reads count whole clusters starting at lcn; a range outside the volume, or over 4 MiB in all
// (1024 clusters of 4096 bytes), is refused.
bool CNtfsEngine::ReadClusterBytes(uint64_t lcn, uint64_t count, std::vector<uint8_t>& buffer) {
    if (!m_volume.ClustersInVolume(static_cast<int64_t>(lcn), count) ||
        count * m_volume.ClusterBytes() > MAX_READ_BYTES) {
        return false;
    }
    buffer.resize(count * m_volume.ClusterBytes());
    return m_access.ReadSectors(m_volume.disk_number, m_volume.ClusterSector(lcn),
                                static_cast<uint32_t>(count * m_volume.sectors_per_cluster),
                                buffer.data()) != 0;
}

// Always reads the disk, never the sweep's index; a record without a place and a failed read both
// give IoError.
RecordOutcome CNtfsEngine::ReadRecord(uint64_t n, NtfsFileItem& item) {
    std::vector<uint8_t> buffer;
    if (!ReadRecordBytes(n, buffer)) return RecordOutcome::IoError;
    return m_mft.ParseRecord(item, n, buffer);
}

// Reads bytes [offset, offset + size) of a stream laid out by runs. Everything the disk does not
// supply stays zero: sparse runs, VCNs no run maps, runs outside the volume and unreadable
// sectors. The result is true when no byte had to come from the disk or at least one did;
// unreadable_bytes is added to, so the caller must start it at zero.
bool CNtfsEngine::ReadStream(const std::vector<DataRun>& runs, uint64_t offset, uint64_t size,
                             uint8_t* out, uint64_t* unreadable_bytes) {
    std::memset(out, 0, size);
    if (size == 0) return true;
    const uint64_t cb = m_volume.ClusterBytes();
    const uint64_t end = offset + size;
    uint64_t unreadable = 0;
    uint64_t wanted_from_disk = 0;
    // The first run that may overlap: runs are in VCN order.
    auto it = std::upper_bound(runs.begin(), runs.end(), offset / cb,
                               [](uint64_t vcn, const DataRun& r) { return vcn < r.vcn; });
    if (it != runs.begin()) --it;
    std::vector<uint8_t> bounce;
    for (; it != runs.end(); ++it) {
        const DataRun& r = *it;
        // Keeps r.vcn * cb from overflowing; no later run could be reached anyway.
        if (r.vcn > UINT64_MAX / cb) break;
        const uint64_t run_start = r.vcn * cb;
        if (run_start >= end) break;
        const uint64_t run_end =
            r.length > (UINT64_MAX - run_start) / cb ? UINT64_MAX : run_start + r.length * cb;
        const uint64_t a = std::max(offset, run_start);
        const uint64_t b = std::min(end, run_end);
        // A run that misses the range needs nothing; a sparse one leaves its bytes zero.
        if (a >= b || r.sparse) continue;
        // Counted in the report and left zero; such bytes count neither as wanted nor as
        // unreadable, so they never make the call fail.
        if (!m_volume.ClustersInVolume(r.lcn, r.length)) {
            ++m_report.runs_outside_volume;
            continue;
        }
        // Bytes [a, b) of the stream lie at this volume byte position.
        uint64_t disk_at = static_cast<uint64_t>(r.lcn) * cb + (a - run_start);
        uint64_t done = a;
        while (done < b) {
            const uint64_t first_sector = disk_at / disk::SECTOR_SIZE;
            const uint64_t skip = disk_at % disk::SECTOR_SIZE;
            // Capped one sector under 4 MiB so that even with a skip of up to 511 bytes the
            // rounded read stays within 4 MiB. With skip 100 and want 4,193,792, (100 + 4,193,792
            // + 511) / 512 is 8192 sectors, which is exactly 4 MiB.
            const uint64_t want = std::min(b - done, MAX_READ_BYTES - disk::SECTOR_SIZE);
            // Rounds up over the skip and the wanted bytes: disk_at 1000 gives first sector 1 and
            // skip 488, and 100 wanted bytes span 488..588, which is 2 sectors.
            const uint64_t sectors = (skip + want + disk::SECTOR_SIZE - 1) / disk::SECTOR_SIZE;
            wanted_from_disk += want;
            uint8_t* target = out + (done - offset);
            bool ok = false;
            // A read that starts and ends on sector bounds goes straight into the output with no
            // copy.
            if (skip == 0 && want % disk::SECTOR_SIZE == 0) {
                ok = m_access.ReadSectors(m_volume.disk_number,
                                          m_volume.partition_start + first_sector,
                                          static_cast<uint32_t>(sectors), target) != 0;
                // A failed read may leave part of the target written; zeroing it means any sector
                // the retry cannot read stays zero.
                if (!ok) std::memset(target, 0, want);
            } else {
                // An unaligned start or length is read whole sectors at a time into a side buffer,
                // and only the wanted bytes are copied.
                bounce.resize(sectors * disk::SECTOR_SIZE);
                ok = m_access.ReadSectors(m_volume.disk_number,
                                          m_volume.partition_start + first_sector,
                                          static_cast<uint32_t>(sectors), bounce.data()) != 0;
                if (ok) std::memcpy(target, bounce.data() + skip, want);
            }
            if (!ok) {
                // Retry sector by sector so one bad sector costs only itself.
                bounce.resize(disk::SECTOR_SIZE);
                for (uint64_t s = 0; s < sectors; ++s) {
                    const uint64_t lo = s * disk::SECTOR_SIZE;
                    // from and to are the part of the wanted bytes [skip, skip + want) that lies
                    // in sector s. With skip 488 and want 100, sector 0 gives 488..512 (24 bytes)
                    // and sector 1 gives 512..588 (76 bytes), which land at target offsets 0 and
                    // 24.
                    const uint64_t from = std::max(lo, skip);
                    const uint64_t to = std::min(lo + disk::SECTOR_SIZE, skip + want);
                    if (from >= to) continue;
                    if (m_access.ReadSectors(m_volume.disk_number,
                                             m_volume.partition_start + first_sector + s, 1,
                                             bounce.data())) {
                        std::memcpy(target + (from - skip), bounce.data() + (from - lo), to - from);
                    } else {
                        // Each unreadable sector adds its wanted bytes here and one read error to
                        // the report; its bytes stay zero.
                        unreadable += to - from;
                        ++m_report.read_errors;
                    }
                }
            }
            done += want;
            disk_at += want;
        }
    }
    if (unreadable_bytes) *unreadable_bytes += unreadable;
    // For example, 8192 bytes wanted with 512 unreadable gives true; all 8192 unreadable gives
    // false; a range lying wholly in sparse runs wanted nothing and gives true.
    return wanted_from_disk == 0 || unreadable < wanted_from_disk;
}

// ---------------------------------------------------------------------------------------
// The mft map

uint64_t CNtfsEngine::RecordSector(int64_t i) const {
    // Answers 0 both for numbers outside the map and for records without a place, so 0 stands for
    // "no place".
    if (i < 0 || static_cast<uint64_t>(i) >= m_mft_map.size()) return 0;
    // The STRADDLES bit is stripped, leaving the sector of the record's first byte, relative to
    // the partition.
    const uint64_t s = m_mft_map[static_cast<size_t>(i)];
    return s == NO_PLACE ? 0 : s & ~STRADDLES;
}

bool CNtfsEngine::RecordStraddles(uint64_t i) const {
    // NO_PLACE is ruled out first because it also carries the STRADDLES bit.
    return i < m_mft_map.size() && m_mft_map[i] != NO_PLACE && (m_mft_map[i] & STRADDLES);
}

// Maps a partition-relative sector back to the record that begins there, or -1. Only a record's
// first sector is known; a sector inside a record also gives -1.
int64_t CNtfsEngine::SectorToRecord(uint64_t sector) const {
    if (m_mft_map.empty()) return -1;
    // Built on first use and cleared whenever the map is rebuilt. It is filled from the last
    // record down, so if two records ever shared a sector, the lower number would be kept.
    if (m_sector_index.empty()) {
        for (size_t i = m_mft_map.size(); i-- > 0;)
            if (m_mft_map[i] != NO_PLACE)
                m_sector_index[m_mft_map[i] & ~STRADDLES] = static_cast<int64_t>(i);
    }
    auto it = m_sector_index.find(sector);
    return it == m_sector_index.end() ? -1 : it->second;
}

// Rebuilds m_mft_map with one entry per record number, in stream order, up to record_limit. Each
// entry holds the sector of the record's first byte, that sector with STRADDLES when the record
// begins in an earlier run, or NO_PLACE. Runs that are sparse, outside the volume or over clusters
// already taken are refused, and their records get NO_PLACE. Usable runs go to m_mft_runs, and
// their clusters are marked in m_cluster_map, which must already be sized to the volume's
// clusters. The result is false when no record was numbered.
bool CNtfsEngine::MapMftRuns(const std::vector<DataRun>& runs, uint64_t record_limit) {
    const uint64_t cb = m_volume.ClusterBytes();
    const uint64_t rs = m_volume.record_size;
    m_mft_map.clear();
    m_mft_runs.clear();
    m_sector_index.clear();
    // The clusters of the runs taken so far, as disjoint [first, end) intervals by first
    // cluster: a run over any of them is a loop. One lookup per run, whatever the lengths.
    std::map<uint64_t, uint64_t> taken;
    // MFT bytes from here up to the current run are mapped by usable runs without a gap: a
    // record that begins there and ends in this run is read from the runs it spans.
    uint64_t usable_from = 0;
    for (const DataRun& r : runs) {
        if (m_mft_map.size() >= record_limit) break;
        // Stops before r.vcn * cb overflows; later records stay unnumbered.
        if (r.vcn > UINT64_MAX / cb) break;
        const uint64_t run_start = r.vcn * cb;
        // Records before this run that no run mapped keep their numbers without a place.
        while (m_mft_map.size() < record_limit && m_mft_map.size() * rs + rs <= run_start)
            m_mft_map.push_back(NO_PLACE);
        bool usable = !r.sparse && m_volume.ClustersInVolume(r.lcn, r.length);
        if (usable) {
            const uint64_t first = static_cast<uint64_t>(r.lcn);
            const uint64_t end = first + r.length;
            // Overlap test against the taken intervals. The first interval starting at or after
            // this run's first cluster must start at or after its end, and the one before it must
            // end at or before its first cluster. With [100,200) taken, [150,160) is refused
            // through the previous interval, [50,120) through the next one, and [200,210), which
            // only touches, is accepted.
            const auto next = taken.lower_bound(first);
            if (next != taken.end() && next->first < end) usable = false;
            if (next != taken.begin() && std::prev(next)->second > first) usable = false;
            if (usable) taken.emplace(first, end);
        }
        if (!usable) ++m_report.mft_runs_refused;
        const uint64_t run_end = run_start + r.length * cb;
        if (usable) {
            m_mft_runs.push_back(r);
            const bool joined =
                m_mft_runs.size() > 1 &&
                m_mft_runs[m_mft_runs.size() - 2].vcn + m_mft_runs[m_mft_runs.size() - 2].length ==
                    r.vcn;
            // A usable run that does not directly follow the previous usable run in VCN starts a
            // new unbroken stretch, so a record begun before it, in a gap or in a refused run, is
            // never pieced across.
            if (!joined) usable_from = run_start;
        } else {
            // After a refused run no record can straddle into the runs that follow until a new
            // stretch begins.
            usable_from = UINT64_MAX;
        }
        while (m_mft_map.size() < record_limit) {
            const uint64_t at = m_mft_map.size() * rs;
            // A record that would end past this run is left for the next run, where it begins
            // before run_start.
            if (at + rs > run_end) break;
            if (!usable) {
                m_mft_map.push_back(NO_PLACE);
                continue;
            }
            // A record that begins in an earlier run (clusters smaller than records) is not
            // contiguous on the volume: it is read piece by piece from the runs it spans, and
            // keeps the sector of its first byte.
            if (at < run_start) {
                // The record begins before the unbroken stretch of usable runs, so some of its
                // bytes are missing.
                if (at < usable_from) {
                    m_mft_map.push_back(NO_PLACE);
                    continue;
                }
                const DataRun* first = nullptr;
                // Searches from the most recent usable run for the one holding the record's first
                // byte.
                for (auto u = m_mft_runs.rbegin(); u != m_mft_runs.rend() && !first; ++u)
                    if (u->vcn * cb <= at && at < (u->vcn + u->length) * cb) first = &*u;
                if (!first) {
                    m_mft_map.push_back(NO_PLACE);
                    continue;
                }
                // Example: 512-byte clusters, 1024-byte records, run A at VCN 0 on LCN 100 and run
                // B at VCN 1 on LCN 500, each one cluster long. Record 0 does not fit in A, so it
                // waits for B. There it begins at byte 0, before B's start at 512; A holds that
                // byte, so the entry is sector 100 with STRADDLES.
                const uint64_t byte =
                    static_cast<uint64_t>(first->lcn) * cb + (at - first->vcn * cb);
                m_mft_map.push_back(byte / disk::SECTOR_SIZE | STRADDLES);
                continue;
            }
            // With 4096-byte clusters, a run at VCN 0 on LCN 786432 and 1024-byte records, record
            // 5 lies at byte 3,221,225,472 + 5120, which is sector 6,291,466.
            const uint64_t byte = static_cast<uint64_t>(r.lcn) * cb + (at - run_start);
            m_mft_map.push_back(byte / disk::SECTOR_SIZE);
        }
    }
    // Each cluster is marked once: the intervals do not overlap and lie in the volume.
    for (const auto& [first, end] : taken)
        std::fill(m_cluster_map.begin() + static_cast<std::ptrdiff_t>(first),
                  m_cluster_map.begin() + static_cast<std::ptrdiff_t>(end), true);
    // LoadMftMap does not look at this result.
    return !m_mft_map.empty();
}

// Builds the record map from $MFT's own record, then the root listing. It clears the old map,
// sector index, root entries and cluster map first. The result is false when the cluster size is
// zero, record 0 cannot be read, or it does not parse or has no data runs. Results of an earlier
// sweep are kept only while the MFT runs match the ones that sweep used.
bool CNtfsEngine::LoadMftMap(const disk::ContinueFlag* running) {
    m_mft_map.clear();
    m_sector_index.clear();
    m_root_entries.clear();
    m_cluster_map.assign(static_cast<size_t>(m_volume.total_clusters), false);
    if (m_volume.sectors_per_cluster == 0) return false;

    const uint64_t rs = m_volume.record_size;
    std::vector<uint8_t> buffer(rs);
    // Record 0 is read straight from the MFT's first cluster, since no map exists yet to find it.
    if (!m_access.ReadSectors(m_volume.disk_number, m_volume.ClusterSector(m_volume.mft_cluster),
                              static_cast<uint32_t>(rs / disk::SECTOR_SIZE), buffer.data())) {
        ++m_report.read_errors;
        return false;
    }
    // ParseRecord gets writable bytes, so the second parse below is given an untouched copy of
    // what was read.
    std::vector<uint8_t> copy = buffer;
    // Without the engine this parser needs nothing the map would supply, which is all there is at
    // this point.
    CNtfsMft plain(static_cast<uint32_t>(rs), nullptr);
    NtfsFileItem mft;
    if (plain.ParseRecord(mft, record::MFT_RECORD, buffer) != RecordOutcome::Parsed ||
        mft.data_runs.empty()) {
        return false;
    }
    // Never more records than the volume can hold, whatever the size field says.
    const uint64_t volume_records = m_volume.total_clusters * m_volume.ClusterBytes() / rs;
    // The record count comes from $MFT's data size; for example, 262,144,000 bytes of 1024-byte
    // records give 256,000. A size below one record falls back to the volume's capacity, e.g.
    // 1,000,000 clusters of 4096 bytes hold 3,906,250 records.
    uint64_t limit = mft.data_size >= rs ? mft.data_size / rs : volume_records;
    limit = std::min(limit, volume_records);
    MapMftRuns(mft.data_runs, limit);

    // A large MFT keeps further $DATA extents in extension records that the first extent
    // maps; read them now that it is mapped, and map the whole again. A non-resident
    // attribute list is not read without the volume, so an empty list may hide them too.
    bool extended = mft.attribute_list.empty();
    for (const auto& e : mft.attribute_list)
        if (e.type == attr::DATA && e.record != record::MFT_RECORD) extended = true;
    if (extended) {
        NtfsFileItem full;
        // Parsed again with the engine-backed parser, which can reach the extension records
        // through the first map. The map is rebuilt only if this finds more runs; the cluster map
        // is cleared first because MapMftRuns only sets bits.
        if (m_mft.ParseRecord(full, record::MFT_RECORD, copy) == RecordOutcome::Parsed &&
            full.data_runs.size() > mft.data_runs.size()) {
            m_cluster_map.assign(m_cluster_map.size(), false);
            MapMftRuns(full.data_runs, limit);
        }
    }
    // The sweep's findings are kept only for a map with the same record count and the same usable
    // runs as when it ran.
    if (m_index.Count() != m_mft_map.size() || m_mft_runs != m_swept_mft_runs) {
        // What a sweep found belongs to another map of the MFT: records may now lie
        // elsewhere, even when their count is the same.
        m_index.Reset(0);
        m_swept_mft_runs.clear();
        m_deleted_files.clear();
        m_deleted_folders.clear();
        m_deleted_by_parent.clear();
        m_folder_paths.clear();
    }
    // Runs on every load; the deleted lists it draws orphans from are empty unless a sweep's
    // findings were kept.
    BuildRootEntries(running);
    return true;
}

// ---------------------------------------------------------------------------------------
// The sweep

void CNtfsEngine::SweepDeletedRecords(disk::ProgressSink* progress,
                                      const disk::ContinueFlag* running) {
    m_deleted_files.clear();
    m_deleted_folders.clear();
    m_folder_paths.clear();
    m_bitmap_runs.clear();
    m_bitmap_resident.clear();
    m_reuse_spans.clear();
    m_bitmap_bytes = 0;
    m_bitmap_known = false;
    const uint64_t n = m_mft_map.size();
    // The index is sized to every numbered record, so each can be marked parsed, extension or
    // unusable.
    m_index.Reset(n);
    // Records which map this sweep belongs to; LoadMftMap compares it with the next map.
    m_swept_mft_runs = m_mft_runs;
    if (progress) {
        progress->SetRange(static_cast<int64_t>(n));
        progress->SetPosition(0);
        progress->SetCounter(sweep_counter::DELETED_FOLDERS, 0);
        progress->SetCounter(sweep_counter::DELETED_FILES, 0);
    }
    const uint64_t rs = m_volume.record_size;
    const uint64_t sectors_per_record = rs / disk::SECTOR_SIZE;
    // With 1024-byte records a batch holds up to 4096 records.
    const uint64_t batch_records = std::max<uint64_t>(1, MAX_READ_BYTES / rs);
    std::vector<uint8_t> batch;
    std::vector<uint8_t> single;
    uint64_t i = 0;
    while (i < n) {
        if (running && !running->load(std::memory_order_relaxed)) break;
        if (m_mft_map[i] == NO_PLACE) {
            m_index.MarkUnusable(i);
            ++i;
            continue;
        }
        // A run of records contiguous on the volume, read at once; a record whose bytes lie
        // in several runs is read alone, through them.
        uint64_t j = i + 1;
        bool whole = false;
        if (m_mft_map[i] & STRADDLES) {
            whole = ReadRecordBytes(i, batch);
        } else {
            // Extends the batch while the next record begins right after the previous one on the
            // volume. With 1024-byte records, sectors 2000, 2002 and 2004 join, and 2010 ends the
            // batch. NO_PLACE carries the STRADDLES bit, so it also ends it.
            while (j < n && j - i < batch_records && !(m_mft_map[j] & STRADDLES) &&
                   m_mft_map[j] == m_mft_map[j - 1] + sectors_per_record)
                ++j;
            batch.resize((j - i) * rs);
            whole = m_access.ReadSectors(
                        m_volume.disk_number, m_volume.partition_start + m_mft_map[i],
                        static_cast<uint32_t>((j - i) * sectors_per_record), batch.data()) != 0;
        }
        for (uint64_t k = i; k < j; ++k) {
            std::span<uint8_t> bytes(batch.data() + (k - i) * rs, rs);
            // A failed batch is read again record by record through ReadRecordBytes, which also
            // handles straddling records.
            if (!whole) {
                // Record by record, so one bad sector costs only its record.
                if (!ReadRecordBytes(k, single)) {
                    ++m_report.read_errors;
                    m_index.MarkUnusable(k);
                    continue;
                }
                bytes = std::span<uint8_t>(single.data(), rs);
            }
            // The span may point into the batch buffer, which stays alive until the next batch is
            // read.
            SweepRecord(k, bytes, progress);
        }
        i = j;
        if (progress) progress->SetPosition(static_cast<int64_t>(i));
    }
    MarkReusedFiles(running);
    m_reuse_spans.clear();
    m_reuse_spans.shrink_to_fit();
    IndexDeletedByParent();
}

// Files one parsed record into the sweep's results. Parse failures and extension records are only
// marked in the index. Record 6 in use supplies $Bitmap's location, and deleted user files leave
// their cluster stretches for the reuse check. Only deleted records numbered 16 and up that have a
// name join the deleted lists.
void CNtfsEngine::SweepRecord(uint64_t k, std::span<uint8_t> bytes, disk::ProgressSink* progress) {
    NtfsFileItem item;
    const RecordOutcome outcome = m_mft.ParseRecord(item, k, bytes);
    NoteDiagnostics(item);
    // Only a Corrupt outcome is counted here; any outcome other than Parsed is marked unusable.
    if (outcome == RecordOutcome::Corrupt) ++m_report.corrupt_records;
    if (outcome != RecordOutcome::Parsed) {
        m_index.MarkUnusable(k);
        return;
    }
    if (item.damage) ++m_report.damaged_records;
    if (item.damage & DAMAGE_SIZE) ++m_report.corrupt_sizes;
    if (item.base_record != 0) {
        // Extension records carry pieces of their base record's file, not files.
        m_index.MarkExtension(k);
        return;
    }
    // $Bitmap's size and runs, or its resident bytes, are kept for MarkReusedFiles, which does
    // nothing without them.
    if (k == record::BITMAP_RECORD && !item.deleted) {
        m_bitmap_known = true;
        m_bitmap_bytes = item.data_size;
        m_bitmap_runs = item.data_runs;
        if (item.resident) m_bitmap_resident = item.resident_data;
    }
    // A deleted file whose clusters are allocated again was at least partly overwritten;
    // that is decided after the sweep, from the stretches kept here.
    if (item.deleted && !item.IsFolder() && k >= record::FIRST_USER_RECORD) NoteFileClusters(item);
    // The bitmap is cut to one bit per buffer the allocation can hold; for example, 64 KiB of
    // allocation in 4096-byte buffers is 16 buffers, so 2 bytes.
    if (item.index_bitmap.size() > IndexBitmapLimit(item.index_runs, item.index_buffer_size))
        item.index_bitmap.resize(IndexBitmapLimit(item.index_runs, item.index_buffer_size));
    // Index bitmaps count against one shared budget of 8 MiB.
    m_index.Add(item, KEPT_INDEX_BITMAP_BYTES);
    // A record without a name never held a file (the formatted spare records of the MFT) or
    // is a system record: neither is a deleted file to offer.
    if (!item.deleted || k < record::FIRST_USER_RECORD || item.Name().empty()) return;
    if (item.IsFolder()) {
        m_deleted_folders.push_back(k);
        if (progress)
            progress->SetCounter(sweep_counter::DELETED_FOLDERS,
                                 static_cast<int64_t>(m_deleted_folders.size()));
    } else {
        m_deleted_files.push_back(k);
        if (progress)
            progress->SetCounter(sweep_counter::DELETED_FILES,
                                 static_cast<int64_t>(m_deleted_files.size()));
    }
}

// Records a deleted file's on-disk clusters as at most four [first, end) stretches in
// m_reuse_spans, for the reuse check after the sweep. Only non-sparse, in-volume runs of the data
// and of non-resident streams count; a file with none adds nothing.
void CNtfsEngine::NoteFileClusters(const NtfsFileItem& item) {
    // The file's own data and its named streams together: a stream row shows its file's
    // status, which is right for the file as a whole.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    auto add = [&](const std::vector<DataRun>& runs) {
        for (const DataRun& r : runs)
            if (!r.sparse && m_volume.ClustersInVolume(r.lcn, r.length))
                spans.emplace_back(static_cast<uint64_t>(r.lcn),
                                   static_cast<uint64_t>(r.lcn) + r.length);
    };
    if (!item.resident) add(item.data_runs);
    for (const NtfsStream& stream : item.streams)
        if (!stream.resident) add(stream.runs);
    if (spans.empty()) return;
    std::sort(spans.begin(), spans.end());
    // Overlapping and touching stretches become one.
    size_t kept = 0;
    // spans[kept] is the last merged stretch. For example, [10,20), [15,30), [30,40), [50,60)
    // merge into [10,40) and [50,60).
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first <= spans[kept].second) {
            spans[kept].second = std::max(spans[kept].second, spans[i].second);
        } else {
            spans[++kept] = spans[i];
        }
    }
    spans.resize(kept + 1);
    // Example: six stretches with gaps 5, 100, 5, 50, 100. The third widest gap is 50, so it
    // becomes the cut; two gaps are wider and one equal cut is allowed. The file is cut after
    // stretch 1, at the 50 gap and at the last 100 gap, which gives four stretches.
    if (spans.size() > SPANS_PER_FILE) {
        // More pieces than kept: the stretches stay cut only at the widest gaps, and the
        // narrower gaps are covered too. A cluster taken in such a gap marks the file
        // reused, which errs towards distrusting it.
        std::vector<uint64_t> gaps(spans.size() - 1);
        for (size_t i = 0; i + 1 < spans.size(); ++i)
            gaps[i] = spans[i + 1].first - spans[i].second;
        std::vector<uint64_t> widest = gaps;
        // Index SPANS_PER_FILE - 2 in descending order is the third widest gap, because four
        // stretches need three cuts.
        std::nth_element(widest.begin(), widest.begin() + (SPANS_PER_FILE - 2), widest.end(),
                         std::greater<>());
        const uint64_t cut = widest[SPANS_PER_FILE - 2];
        // Cut at gaps wider than the threshold, then at those equal to it, up to the limit.
        size_t wider = 0;
        for (uint64_t g : gaps) wider += g > cut ? 1 : 0;
        // Gaps equal to the cut are used only as long as the total of three cuts is not reached,
        // so ties never make more than four stretches.
        size_t equal_cuts = SPANS_PER_FILE - 1 - wider;
        std::vector<std::pair<uint64_t, uint64_t>> merged{spans[0]};
        for (size_t i = 0; i + 1 < spans.size(); ++i) {
            bool split = gaps[i] > cut;
            if (!split && gaps[i] == cut && equal_cuts > 0) {
                split = true;
                --equal_cuts;
            }
            if (split) {
                merged.push_back(spans[i + 1]);
            } else {
                merged.back().second = spans[i + 1].second;
            }
        }
        spans = std::move(merged);
    }
    for (const auto& [first, end] : spans)
        m_reuse_spans.push_back({first, end, item.record_number});
}

// Fills out with piece number piece of $Bitmap, 1 MiB each, with the last piece shorter. For
// example, a 3.5 MiB bitmap gives a 0.5 MiB piece 3, and piece 4 is refused. Resident bytes are
// copied with any shortfall left zero; otherwise the piece is read through the runs, and the
// result is ReadStream's.
bool CNtfsEngine::ReadBitmapPiece(uint64_t piece, std::vector<uint8_t>& out) {
    const uint64_t first = piece * BITMAP_CHUNK_BYTES;
    if (first >= m_bitmap_bytes) return false;
    out.assign(static_cast<size_t>(std::min(BITMAP_CHUNK_BYTES, m_bitmap_bytes - first)), 0);
    if (!m_bitmap_resident.empty()) {
        if (first >= m_bitmap_resident.size()) return false;
        const size_t n =
            std::min(out.size(), m_bitmap_resident.size() - static_cast<size_t>(first));
        std::copy_n(m_bitmap_resident.begin() + static_cast<std::ptrdiff_t>(first), n, out.begin());
        return true;
    }
    ++m_report.bitmap_pieces_read;
    uint64_t unreadable = 0;
    return ReadStream(m_bitmap_runs, first, out.size(), out.data(), &unreadable);
}

// Marks a deleted file reused when $Bitmap shows any cluster of its kept stretches allocated now.
// Stretches are sorted by first cluster and bitmap pieces are visited in ascending order, only
// where stretches lie. A stretch that reaches past its piece stays open into the next one. A piece
// that cannot be read decides nothing, so its stretches are never marked because of it.
void CNtfsEngine::MarkReusedFiles(const disk::ContinueFlag* running) {
    if (!m_bitmap_known || m_reuse_spans.empty()) return;
    std::sort(m_reuse_spans.begin(), m_reuse_spans.end(),
              [](const ClusterSpan& a, const ClusterSpan& b) { return a.first < b.first; });
    // Clusters past what $Bitmap maps are not known to be taken.
    const uint64_t mapped_clusters = m_bitmap_bytes * 8;
    const uint64_t piece_clusters = BITMAP_CHUNK_BYTES * 8;
    std::vector<uint8_t> piece;
    // Each piece's 64-bit words that have any bit set, by word number: any stretch in the
    // piece is answered by its two end words and one search, however long it is.
    std::vector<uint32_t> busy_words;
    std::vector<size_t> open;  // stretches that reach the current piece, not yet decided
    size_t next = 0;
    uint64_t p = 0;
    while (next < m_reuse_spans.size() || !open.empty()) {
        if (running && !running->load(std::memory_order_relaxed)) return;
        // With nothing open, the walk jumps to the piece of the next stretch, never backwards.
        if (open.empty()) {
            // Pieces that no stretch touches are skipped.
            if (m_reuse_spans[next].first >= mapped_clusters) break;
            p = std::max(p, m_reuse_spans[next].first / piece_clusters);
        }
        const uint64_t lo = p * piece_clusters;
        const uint64_t hi = lo + piece_clusters;
        if (lo >= mapped_clusters) break;
        // Every stretch starting before this piece's end opens here, except those whose file
        // another stretch has already marked reused.
        while (next < m_reuse_spans.size() && m_reuse_spans[next].first < hi) {
            if (!m_index.Reused(m_reuse_spans[next].record)) open.push_back(next);
            ++next;
        }
        // Word w of the piece (clusters 64w … 64w + 63); the last one may be short.
        auto word_at = [&](uint64_t w) {
            uint8_t bytes[8] = {};
            std::memcpy(bytes, piece.data() + w * 8,
                        std::min<size_t>(8, piece.size() - static_cast<size_t>(w) * 8));
            return format::LoadLe<uint64_t>(bytes, 0).value_or(0);
        };
        const bool read = ReadBitmapPiece(p, piece);
        if (read) {
            // Lists only after a successful read; when the read fails, any_set is not called for
            // this piece.
            busy_words.clear();
            for (size_t w = 0; w * 8 < piece.size(); ++w)
                if (word_at(w)) busy_words.push_back(static_cast<uint32_t>(w));
        }
        // Whether any cluster in [a, b), both within this piece, is allocated.
        auto any_set = [&](uint64_t a, uint64_t b) {
            const uint64_t bits = piece.size() * 8;
            a -= lo;
            // The end is clipped to the bits this piece really holds, since the last piece may be
            // short.
            b = std::min(b - lo, bits);
            if (a >= b) return false;
            const uint64_t wa = a / 64;
            const uint64_t wb = (b - 1) / 64;
            const uint64_t head_mask = ~uint64_t{0} << (a % 64);
            const uint64_t tail_mask = ~uint64_t{0} >> (63 - (b - 1) % 64);
            if (wa == wb) return (word_at(wa) & head_mask & tail_mask) != 0;
            if (word_at(wa) & head_mask) return true;
            if (word_at(wb) & tail_mask) return true;
            const auto it =
                std::upper_bound(busy_words.begin(), busy_words.end(), static_cast<uint32_t>(wa));
            return it != busy_words.end() && *it < wb;
        };
        size_t still = 0;
        for (size_t i : open) {
            const ClusterSpan& s = m_reuse_spans[i];
            if (m_index.Reused(s.record)) continue;
            // Only the part of the stretch inside this piece is tested.
            if (read && any_set(std::max(s.first, lo), std::min(s.end, hi))) {
                m_index.MarkReused(s.record);
                continue;
            }
            // A stretch ending within this piece is settled as not reused; one reaching past it
            // stays open.
            if (s.end > hi) open[still++] = i;
        }
        open.resize(still);
        ++p;
    }
}

// Keeps each distinct diagnostic text once, up to MAX_REPORT_DIAGNOSTICS, and counts the rest as
// dropped. Each text is compared with every kept one.
void CNtfsEngine::NoteDiagnostics(const NtfsFileItem& item) {
    auto& kept = m_report.diagnostics;
    for (const std::string& text : item.diagnostics) {
        // A base record repeats what its extension records said when they were swept.
        if (std::find(kept.begin(), kept.end(), text) != kept.end()) continue;
        if (kept.size() < MAX_REPORT_DIAGNOSTICS) {
            kept.push_back(text);
        } else {
            ++m_report.diagnostics_dropped;
        }
    }
}

// Records each deleted folder and file as (parent, is_file, record) and sorts the list with
// DeletedByParent's own ordering. CollectDeletedChildren relies on that ordering keeping all of a
// parent's entries together from {parent, 0, 0} on. Records the index does not hold are left out.
void CNtfsEngine::IndexDeletedByParent() {
    m_deleted_by_parent.clear();
    m_deleted_by_parent.reserve(m_deleted_folders.size() + m_deleted_files.size());
    for (const auto* list : {&m_deleted_folders, &m_deleted_files}) {
        const uint64_t is_file = list == &m_deleted_files ? 1 : 0;
        for (uint64_t record : *list)
            if (const IndexedRecord* r = m_index.Get(record))
                m_deleted_by_parent.push_back({r->parent_record, is_file, record});
    }
    std::sort(m_deleted_by_parent.begin(), m_deleted_by_parent.end());
}

// Builds an entry from the sweep's summary; a record the index does not hold gives a default
// entry.
NtfsEntry CNtfsEngine::EntryOf(uint64_t record) const {
    NtfsEntry e;
    NtfsFileItem item;
    if (!m_index.Summary(record, item)) return e;
    e.record_number = record;
    e.parent_record = item.parent_record;
    e.parent_sequence = item.parent_sequence;
    e.sector = RecordSector(static_cast<int64_t>(record));
    e.sequence = item.sequence;
    e.name = item.Name();
    e.type = item.type;
    e.deleted = item.deleted;
    e.data_size = item.data_size;
    return e;
}

std::vector<NtfsEntry> CNtfsEngine::DeletedFiles() const {
    std::vector<NtfsEntry> out;
    for (uint64_t record : m_deleted_files) out.push_back(EntryOf(record));
    return out;
}

std::vector<NtfsEntry> CNtfsEngine::DeletedFolders() const {
    std::vector<NtfsEntry> out;
    for (uint64_t record : m_deleted_folders) out.push_back(EntryOf(record));
    return out;
}

// Builds the listing row of one record from the sweep's summary, with its folder path resolved up
// the parent chain, and adds its stream rows when a list is given. It is false when the index does
// not hold the record.
bool CNtfsEngine::DeletedRow(uint64_t record, disk::FoundItem& row, disk::FoundItemList* streams) {
    NtfsFileItem item;
    if (!m_index.Summary(record, item)) return false;
    row = MakeRow(item, item.Name(), FolderPathOf(item.parent_record, item.parent_sequence));
    if (streams) AddStreamRows(item, row, *streams);
    return true;
}

// Answers from the sweep where it can: a parsed record comes from the index without a read.
// Records the sweep did not reach, or any record when no sweep is kept, are read from the disk.
RecordOutcome CNtfsEngine::ListedRecord(uint64_t n, NtfsFileItem& item) {
    switch (m_index.State(n)) {
        case RecordState::Parsed:
            m_index.Summary(n, item);
            return RecordOutcome::Parsed;
        case RecordState::Extension:
        case RecordState::Unusable:
            // What the sweep found there is no file of its own; reading it again says the same.
            return RecordOutcome::NotRecord;
        case RecordState::Unknown:
            break;
    }
    return ReadRecord(n, item);
}

// ---------------------------------------------------------------------------------------
// Folder listings

disk::FoundItem CNtfsEngine::MakeRow(const NtfsFileItem& item, const std::string& name,
                                     const std::string& path) const {
    disk::FoundItem row;
    row.Name = name;
    row.Origin = disk::ItemOrigin::Ntfs;
    row.Size = item.data_size;
    row.Record = item.record_number;
    row.EntrySector = RecordSector(static_cast<int64_t>(item.record_number));
    row.Status = !item.deleted                        ? disk::ItemStatus::InUse
                 : m_index.Reused(item.record_number) ? disk::ItemStatus::Reused
                                                      : disk::ItemStatus::Deleted;
    row.Created = NtfsItemTime(item.times.creation);
    row.Modified = NtfsItemTime(item.times.mft_change);
    row.FolderPath = path + "\\";
    row.Type = item.IsFolder() ? disk::ItemType::Folder : disk::ItemType::File;
    row.ParentRecord = item.parent_record;
    row.Sequence = item.sequence;
    return row;
}

// Adds one copy of the file's row per named stream, with the stream's name and size; a folder gets
// none.
void CNtfsEngine::AddStreamRows(const NtfsFileItem& item, const disk::FoundItem& file_row,
                                disk::FoundItemList& out) {
    if (item.IsFolder()) return;
    // Each stream row shows its file's status: the reuse check covered all of the file's
    // streams together.
    for (const NtfsStream& stream : item.streams) {
        disk::FoundItem row = file_row;
        row.Stream = stream.name;
        row.Size = stream.size;
        out.push_back(std::move(row));
    }
}

// Resolves a folder path from a parent reference, caching each folder on the way in
// m_folder_paths. Example: parent 40 "B" has parent 30 "A", whose parent is 5; the chain is [40,
// 30], which yields "\A" for 30 and "\A\B" for 40. A parent that is the root itself yields "". Any
// broken link, such as a system record, a non-folder, a sequence mismatch, an empty name, a loop
// or too great a depth, yields "" and caches nothing.
std::string CNtfsEngine::FolderPathOf(uint64_t parent_record, uint16_t parent_sequence) {
    // Up the parent chain to the root or to a folder whose path is known, then down again.
    struct Step {
        uint64_t record;
        bool deleted;
        uint16_t sequence;
        std::string name;
    };
    std::vector<Step> chain;
    std::string path;
    uint64_t record = parent_record;
    uint16_t sequence = parent_sequence;
    for (;;) {
        if (record == record::ROOT_RECORD) break;
        const auto known = m_folder_paths.find(record);
        // A cached path is used only if the sequence this child expects still fits the folder
        // cached there.
        if (known != m_folder_paths.end() &&
            ParentMatches(known->second.deleted, known->second.sequence, sequence)) {
            path = known->second.path;
            break;
        }
        // A chain that meets itself again is a loop in damaged references.
        for (const Step& step : chain)
            if (step.record == record) return {};
        NtfsFileItem folder;
        if (chain.size() >= size_t(MAX_FOLDER_DEPTH) || record < record::FIRST_USER_RECORD ||
            ListedRecord(record, folder) != RecordOutcome::Parsed || !folder.IsFolder() ||
            !ParentMatches(folder, sequence) || folder.Name().empty())
            return {};
        const uint64_t up = folder.parent_record;
        sequence = folder.parent_sequence;
        // Each step keeps the folder's own sequence, which later calls check their expected
        // sequence against through the cache.
        chain.push_back({record, folder.deleted != 0, folder.sequence, folder.Name()});
        record = up;
    }
    // Walks the chain root-first, so each cached path holds exactly its own prefix.
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        path += "\\" + step->name;
        m_folder_paths[step->record] = {step->deleted, step->sequence, path};
    }
    return path;
}

bool CNtfsEngine::ParentMatches(const NtfsFileItem& folder, uint16_t parent_sequence) {
    return ParentMatches(folder.deleted != 0, folder.sequence, parent_sequence);
}

// A parent sequence of 0 is accepted as unknown. A live folder must match exactly. A deleted
// folder also matches one more than expected, because freeing a record bumps its sequence: a child
// expecting 7 accepts a deleted folder at 8, but not a live one. The uint16_t cast lets 0xFFFF
// match 0.
bool CNtfsEngine::ParentMatches(bool deleted, uint16_t sequence, uint16_t parent_sequence) {
    if (parent_sequence == 0) return true;
    if (!deleted) return parent_sequence == sequence;
    return parent_sequence == sequence || static_cast<uint16_t>(parent_sequence + 1) == sequence;
}

// Returns a folder's index from the sweep when it has one, and otherwise from the parsed item
// itself. A bitmap too large for the sweep's budget is taken from a fresh read of the record; if
// that read fails, the bitmap is left as the index gave it. The bitmap is then cut to the buffers
// the allocation can hold.
FolderIndex CNtfsEngine::IndexOf(const NtfsFileItem& folder) {
    FolderIndex index;
    if (m_index.Folder(folder.record_number, index)) {
        if (!index.bitmap_elsewhere) return index;
        // Its bitmap did not fit what the index keeps: the record has it.
        NtfsFileItem full;
        if (ReadRecord(folder.record_number, full) == RecordOutcome::Parsed)
            index.bitmap = std::move(full.index_bitmap);
    } else {
        index.root_entries = folder.children;
        index.runs = folder.index_runs;
        index.bitmap = folder.index_bitmap;
        index.buffer_size = folder.index_buffer_size;
    }
    const uint64_t limit = IndexBitmapLimit(index.runs, index.buffer_size);
    if (index.bitmap.size() > limit) index.bitmap.resize(limit);
    return index;
}

// One bit per buffer, rounded up to bytes; for example, 20 buffers need 3 bytes.
uint64_t CNtfsEngine::IndexBitmapLimit(const std::vector<DataRun>& runs,
                                       uint32_t buffer_size) const {
    uint64_t block = 0;
    return (IndexBufferCount(runs, buffer_size, block) + 7) / 8;
}

// Counts whole index buffers in the allocation and returns the buffer size through block. A stated
// size outside 512..65536 or not a power of two falls back to the volume's index buffer size. For
// example, runs mapping 10 clusters of 4096 bytes with 4096-byte buffers give 10 buffers; a stated
// 3000 falls back. The bytes counted are also capped by the volume's size and by 256 MiB.
uint64_t CNtfsEngine::IndexBufferCount(const std::vector<DataRun>& runs, uint32_t buffer_size,
                                       uint64_t& block) const {
    block = buffer_size;
    if (block < 512 || block > 65536 || !PowerOfTwo(block)) block = m_volume.index_buffer_size;
    if (block == 0) return 0;
    // Never more buffers than the runs map, than the volume holds, nor than the limit.
    const uint64_t volume_bytes = m_volume.total_clusters * m_volume.ClusterBytes();
    const uint64_t stream_bytes =
        std::min({MappedBytes(runs, m_volume.ClusterBytes()), volume_bytes, MAX_INDEX_BYTES});
    return stream_bytes / block;
}

// Visits every entry in the folder's index buffers that the bitmap marks in use. Buffers are read
// a window at a time, each window trimmed to its first and last buffer in use. Free buffers inside
// a trimmed window are read but not walked. A window that ReadStream reports unreadable is skipped
// whole.
void CNtfsEngine::ReadIndexBuffers(const FolderIndex& folder,
                                   const std::function<void(const NtfsIndexEntry&)>& visit,
                                   const disk::ContinueFlag* running) {
    if (folder.runs.empty()) return;
    uint64_t block = 0;
    const uint64_t blocks = IndexBufferCount(folder.runs, folder.buffer_size, block);
    // Buffers the bitmap marks free hold stale entries from before; without a bitmap all
    // count.
    auto used = [&](uint64_t b) {
        if (folder.bitmap.empty()) return true;
        // Bit b%8 of byte b/8, lowest bit first; a buffer past the end of the bitmap counts as
        // free.
        return b / 8 < folder.bitmap.size() && (folder.bitmap[b / 8] & (1u << (b % 8))) != 0;
    };
    // Buffers are read many at a time (the stretch from the first to the last one in use of
    // each window), in as few reads as the runs allow.
    const uint64_t per_read = std::max<uint64_t>(1, (MAX_READ_BYTES - disk::SECTOR_SIZE) / block);
    std::vector<uint8_t> window;
    for (uint64_t first = 0; first < blocks; first += per_read) {
        if (running && !running->load(std::memory_order_relaxed)) return;
        uint64_t lo = first;
        uint64_t hi = std::min(blocks, first + per_read);
        while (lo < hi && !used(lo)) ++lo;
        while (hi > lo && !used(hi - 1)) --hi;
        if (lo == hi) continue;
        window.resize((hi - lo) * block);
        if (!ReadStream(folder.runs, lo * block, window.size(), window.data())) continue;
        for (uint64_t b = lo; b < hi; ++b) {
            if (!used(b)) continue;
            IndexWalkStats stats;
            WalkIndexBuffer(std::span<uint8_t>(window.data() + (b - lo) * block, block), visit,
                            &stats);
            m_report.damaged_index_entries += stats.damaged;
        }
    }
}

// Tells the disk layer ahead of time which sectors a folder's index buffers occupy, up to 4 MiB in
// all, run by run, with each run's bytes rounded up to whole sectors. Only folders the sweep
// indexed with allocation runs get a hint; sparse and out-of-volume runs are passed over.
void CNtfsEngine::WillReadIndex(uint64_t folder_record) {
    FolderIndex index;
    if (!m_index.Folder(folder_record, index) || index.runs.empty()) return;
    uint64_t block = 0;
    const uint64_t cb = m_volume.ClusterBytes();
    uint64_t left =
        std::min(IndexBufferCount(index.runs, index.buffer_size, block) * block, MAX_READ_BYTES);
    for (const DataRun& r : index.runs) {
        if (left == 0) break;
        if (r.sparse || !m_volume.ClustersInVolume(r.lcn, r.length)) continue;
        const uint64_t bytes = std::min(left, r.length * cb);
        m_access.WillReadSectors(m_volume.ClusterSector(static_cast<uint64_t>(r.lcn)),
                                 (bytes + disk::SECTOR_SIZE - 1) / disk::SECTOR_SIZE);
        left -= bytes;
    }
}

// Lists a folder's live children. Entries come from the index root, then from the allocation
// buffers, and are deduplicated by record. Each entry is then checked against the record it names,
// and the row takes a long name in place of a DOS one where the record has it.
void CNtfsEngine::CollectLiveChildren(const NtfsFileItem& folder, const std::string& path,
                                      std::vector<FolderChild>& out,
                                      const disk::ContinueFlag* running) {
    const FolderIndex index = IndexOf(folder);
    std::vector<NtfsIndexEntry> entries;
    std::unordered_map<uint64_t, size_t> seen;
    auto add = [&](const NtfsIndexEntry& e) {
        // The root lists itself as "."; an entry naming the folder it lies in is dropped.
        if (e.record == folder.record_number) return;  // "." of the root
        // The file system's own files ($MFT, $Bitmap, $Extend, ...) are nobody's data.
        if (e.record < record::FIRST_USER_RECORD) return;
        auto it = seen.find(e.record);
        // A file with both a DOS and a long name has two entries; a non-DOS entry replaces a DOS
        // one kept earlier, and any other repeat is dropped.
        if (it != seen.end()) {
            NtfsIndexEntry& existing = entries[it->second];
            if (existing.name_space == filename::NAMESPACE_DOS &&
                e.name_space != filename::NAMESPACE_DOS)
                existing = e;
            return;
        }
        seen.emplace(e.record, entries.size());
        entries.push_back(e);
    };
    for (const auto& e : index.root_entries) add(e);
    ReadIndexBuffers(index, add, running);
    for (const auto& e : entries) {
        if (running && !running->load(std::memory_order_relaxed)) return;
        FolderChild child;
        if (ListedRecord(e.record, child.item) != RecordOutcome::Parsed) continue;
        // An entry naming a record that now holds another file is stale.
        if (!child.item.deleted && e.sequence != 0 && child.item.sequence != e.sequence) continue;
        // An entry naming an extension record is dropped.
        if (child.item.base_record != 0) continue;
        std::string name = e.name;
        if (e.name_space == filename::NAMESPACE_DOS && !child.item.long_name.empty())
            name = child.item.long_name;
        child.row = MakeRow(child.item, name, path);
        out.push_back(std::move(child));
    }
}

// Takes the folder by record number; it is false when that record does not parse, and then out is
// unchanged.
bool CNtfsEngine::CollectLiveChildren(uint64_t folder, const std::string& path,
                                      std::vector<FolderChild>& out,
                                      const disk::ContinueFlag* running) {
    NtfsFileItem item;
    if (ListedRecord(folder, item) != RecordOutcome::Parsed) return false;
    CollectLiveChildren(item, path, out, running);
    return true;
}

// Appends the folder's deleted children that the sweep found, passing over records in skip, which
// are those listed already. Before any sweep m_deleted_by_parent is empty, so nothing is added.
// Each child must still be deleted and must name this folder with a matching sequence.
void CNtfsEngine::CollectDeletedChildren(const NtfsFileItem& folder, const std::string& path,
                                         const std::vector<uint64_t>& skip,
                                         std::vector<FolderChild>& out,
                                         const disk::ContinueFlag* running) {
    auto it = std::lower_bound(m_deleted_by_parent.begin(), m_deleted_by_parent.end(),
                               DeletedByParent{folder.record_number, 0, 0});
    if (it == m_deleted_by_parent.end() || it->parent != folder.record_number) return;
    const std::unordered_set<uint64_t> skipped(skip.begin(), skip.end());
    for (; it != m_deleted_by_parent.end() && it->parent == folder.record_number; ++it) {
        if (running && !running->load(std::memory_order_relaxed)) return;
        const uint64_t record = it->record;
        if (record == folder.record_number || skipped.count(record)) continue;
        FolderChild child;
        if (ListedRecord(record, child.item) != RecordOutcome::Parsed) continue;
        if (!ParentMatches(folder, child.item.parent_sequence)) continue;
        if (!child.item.deleted) continue;  // in use again since the sweep
        child.row = MakeRow(child.item, child.item.Name(), path);
        out.push_back(std::move(child));
    }
}

// Adds the folder's deleted children to m_listing, passing over records already in it, with an
// empty folder path. In check_only mode nothing is added; the call only sets found_folder and
// stops at the first deleted subfolder.
void CNtfsEngine::ListDeletedChildren(uint64_t folder, bool check_only, bool& found_folder) {
    found_folder = false;
    NtfsFileItem item;
    if (ListedRecord(folder, item) != RecordOutcome::Parsed) return;
    std::vector<uint64_t> listed;
    for (const auto& row : m_listing) listed.push_back(row.Record);
    std::vector<FolderChild> children;
    CollectDeletedChildren(item, "", listed, children);
    for (auto& c : children) {
        if (c.item.IsFolder()) found_folder = true;
        if (check_only) {
            if (found_folder) return;
            continue;
        }
        m_listing.push_back(c.row);
        AddStreamRows(c.item, c.row, m_listing);
    }
}

// Works in one of three modes. stop_at_first_subfolder returns whether the folder has subfolders.
// With progress, the whole subtree is walked, entering every folder, for the counters. Otherwise
// the folder's live and then deleted children are listed, and with fill_listing they replace
// m_listing and are copied to m_display. The result is 0 when the folder record does not parse;
// m_listing was cleared by then.
int CNtfsEngine::ListFolder(const ListFolderParams& params) {
    if (params.stop_at_first_subfolder) return HasSubfolders(params.record, params.running);
    NtfsFileItem folder;
    if (params.fill_listing) m_listing.clear();
    if (ListedRecord(params.record, folder) != RecordOutcome::Parsed) return 0;
    if (params.progress) {
        WalkTree(
            params.record, params.path, [](const FolderChild&, int) { return true; },
            params.progress, params.running);
        return 1;
    }
    std::vector<FolderChild> children;
    CollectLiveChildren(folder, params.path, children, params.running);
    std::vector<uint64_t> listed;
    for (const auto& c : children) listed.push_back(c.item.record_number);
    CollectDeletedChildren(folder, params.path, listed, children, params.running);
    if (params.fill_listing) {
        for (const auto& c : children) {
            m_listing.push_back(c.row);
            AddStreamRows(c.item, c.row, m_listing);
        }
        m_display = m_listing;
    }
    return 1;
}

// Returns 1 as soon as a live subfolder is found, and looks at deleted children only when there is
// none.
int CNtfsEngine::HasSubfolders(uint64_t record, const disk::ContinueFlag* running) {
    NtfsFileItem folder;
    if (ListedRecord(record, folder) != RecordOutcome::Parsed) return 0;
    std::vector<FolderChild> children;
    CollectLiveChildren(folder, "", children, running);
    for (const auto& c : children)
        if (c.item.IsFolder() && c.item.record_number > 0) return 1;
    std::vector<uint64_t> listed;
    for (const auto& c : children) listed.push_back(c.item.record_number);
    std::vector<FolderChild> deleted;
    CollectDeletedChildren(folder, "", listed, deleted, running);
    for (const auto& c : deleted)
        if (c.item.IsFolder()) return 1;
    return 0;
}

// Builds m_root_entries from the root's live children, plus deleted records whose parent is the
// root, then rebuilds m_listing. The listing keeps only named records numbered 16 and up whose
// recorded parent is the root.
void CNtfsEngine::BuildRootEntries(const disk::ContinueFlag* running) {
    m_root_entries.clear();
    std::vector<FolderChild> children;
    CollectLiveChildren(record::ROOT_RECORD, "", children, running);
    for (const auto& c : children) {
        NtfsEntry e;
        e.record_number = c.item.record_number;
        e.parent_record = c.item.parent_record;
        e.parent_sequence = c.item.parent_sequence;
        e.sector = RecordSector(static_cast<int64_t>(c.item.record_number));
        e.base_record = c.item.base_record;
        e.base_sequence = c.item.base_sequence;
        e.sequence = c.item.sequence;
        e.name = c.row.Name;
        e.type = c.item.type;
        e.deleted = c.item.deleted;
        e.data_size = c.item.data_size;
        m_root_entries.push_back(std::move(e));
    }
    AddRootOrphans();
    m_listing.clear();
    for (const auto& e : m_root_entries) {
        if (running && !running->load(std::memory_order_relaxed)) break;
        if (e.parent_record != record::ROOT_RECORD || e.record_number < record::FIRST_USER_RECORD ||
            e.name.empty())
            continue;
        NtfsFileItem item;
        if (ListedRecord(e.record_number, item) != RecordOutcome::Parsed) continue;
        const disk::FoundItem row = MakeRow(item, e.name, "");
        m_listing.push_back(row);
        AddStreamRows(item, row, m_listing);
    }
}

// Adds deleted records the sweep found whose parent is the root and whose expected sequence fits
// the root. Each is added once, and records already among the root entries are passed over.
void CNtfsEngine::AddRootOrphans() {
    NtfsFileItem root;
    if (ListedRecord(record::ROOT_RECORD, root) != RecordOutcome::Parsed) return;
    std::unordered_set<uint64_t> present;
    for (const auto& r : m_root_entries) present.insert(r.record_number);
    for (const auto* list : {&m_deleted_folders, &m_deleted_files}) {
        for (uint64_t record : *list) {
            const IndexedRecord* r = m_index.Get(record);
            if (!r || r->parent_record != record::ROOT_RECORD) continue;
            if (!ParentMatches(root, r->parent_sequence)) continue;
            if (present.insert(record).second) m_root_entries.push_back(EntryOf(record));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Tree walks

void CNtfsEngine::WalkTree(uint64_t folder, const std::string& path, const TreeVisitor& visit,
                           disk::ProgressSink* progress, const disk::ContinueFlag* running) {
    NtfsFileItem item;
    if (ListedRecord(folder, item) != RecordOutcome::Parsed) return;
    WalkState state;
    state.on_path.push_back(folder);
    state.entered.Set(folder);
    WalkTreeInner(item, path, visit, progress, running, state, 0);
}

// Lists a folder's live and deleted children and hands each to visit; a folder the visitor accepts
// is entered in turn. A deleted child is visited once per walk however many parents list it, and a
// folder reached again by a second link is not walked again. A folder already on the current path
// is refused as a cycle, and so is going deeper than MAX_FOLDER_DEPTH; both are counted in the
// report.
void CNtfsEngine::WalkTreeInner(const NtfsFileItem& folder, const std::string& path,
                                const TreeVisitor& visit, disk::ProgressSink* progress,
                                const disk::ContinueFlag* running, WalkState& state, int depth) {
    if (depth >= MAX_FOLDER_DEPTH) {
        ++m_report.cycles_refused;
        return;
    }
    if (progress) progress->SetText(path.empty() ? "\\" : path);
    std::vector<FolderChild> children;
    CollectLiveChildren(folder, path, children, running);
    std::vector<uint64_t> listed;
    for (const auto& c : children) listed.push_back(c.item.record_number);
    CollectDeletedChildren(folder, path, listed, children, running);
    // The index buffers of the next few live folders are fetched while the one before them
    // is listed.
    disk::ReadAheadWindow ahead(children.size());
    // Only live folders are hinted, because deleted children are not given index reads ahead.
    auto hint = [&](size_t k) {
        const NtfsFileItem& item = children[k].item;
        if (!item.IsFolder() || item.deleted) return false;
        WillReadIndex(item.record_number);
        return true;
    };
    for (size_t i = 0; i < children.size(); ++i) {
        const FolderChild& child = children[i];
        ahead.Reach(i, hint);
        if (running && !running->load(std::memory_order_relaxed)) return;
        const uint64_t rec = child.item.record_number;
        // Only deleted children are placed; live ones are never marked, so WalkWholeVolume can
        // tell which deleted records the walk did not reach.
        if (child.item.deleted && !state.placed.Set(rec)) continue;
        if (progress) {
            const bool dir = child.item.IsFolder();
            if (child.item.deleted)
                progress->AddCounter(dir ? walk_counter::DELETED_FOLDERS
                                         : walk_counter::DELETED_FILES);
            else
                progress->AddCounter(dir ? walk_counter::NORMAL_FOLDERS
                                         : walk_counter::NORMAL_FILES);
        }
        const bool enter = visit(child, depth);
        if (!enter || !child.item.IsFolder()) continue;
        if (std::find(state.on_path.begin(), state.on_path.end(), rec) != state.on_path.end()) {
            ++m_report.cycles_refused;  // a folder inside itself
            continue;
        }
        if (!state.entered.Set(rec)) continue;  // already walked (a second link)
        state.on_path.push_back(rec);
        // Each level adds "\name" to the path, and the folder leaves the path again once its
        // subtree is done.
        WalkTreeInner(child.item, path + "\\" + child.row.Name, visit, progress, running, state,
                      depth + 1);
        state.on_path.pop_back();
    }
}

// Walks the whole tree from the root, keeping records below 16 out of the root level, together
// with anything inside them. Afterwards it visits, as children of the root at depth 0, every named
// deleted record the walk did not place: folders first, with their subtrees walked at depth 1,
// then files.
void CNtfsEngine::WalkWholeVolume(const TreeVisitor& visit, disk::ProgressSink* progress,
                                  const disk::ContinueFlag* running) {
    NtfsFileItem root;
    if (ListedRecord(record::ROOT_RECORD, root) != RecordOutcome::Parsed) return;
    WalkState state;
    state.on_path.push_back(record::ROOT_RECORD);
    state.entered.Set(record::ROOT_RECORD);
    // System files (records below 16) stay out of the root; their folders ($Extend) too.
    auto user_visit = [&](const FolderChild& child, int depth) {
        if (depth == 0 && child.item.record_number < record::FIRST_USER_RECORD) return false;
        return visit(child, depth);
    };
    WalkTreeInner(root, "", user_visit, progress, running, state, 0);
    // Deleted records whose parent is gone or was reused: under the root, folders first
    // (with what lies below them), then files.
    for (const auto* list : {&m_deleted_folders, &m_deleted_files}) {
        for (uint64_t record : *list) {
            if (running && !running->load(std::memory_order_relaxed)) return;
            // Records placed during the walk already have their place.
            if (record < record::FIRST_USER_RECORD || state.placed.Test(record)) continue;
            FolderChild child;
            if (ListedRecord(record, child.item) != RecordOutcome::Parsed || !child.item.deleted ||
                child.item.Name().empty())
                continue;
            state.placed.Set(record);
            child.row = MakeRow(child.item, child.item.Name(), "");
            if (progress)
                progress->AddCounter(child.item.IsFolder() ? walk_counter::DELETED_FOLDERS
                                                           : walk_counter::DELETED_FILES);
            if (!visit(child, 0) || !child.item.IsFolder()) continue;
            if (!state.entered.Set(record)) continue;
            // Each such folder begins a fresh branch under the root, so the path holds only the
            // root and itself.
            state.on_path.assign({record::ROOT_RECORD, record});
            WalkTreeInner(child.item, "\\" + child.row.Name, visit, progress, running, state, 1);
        }
    }
}

}  // namespace ntfs
