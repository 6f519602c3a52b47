#include "ntfs/ntfs_engine.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "format/byte_reader.h"
#include "ntfs/attribute_layout.h"
#include "ntfs/mft_record_layout.h"
#include "ntfs/ntfs_name.h"

namespace ntfs {

namespace {

constexpr uint64_t NO_PLACE = UINT64_MAX;
// Records read per call in the sweep (whole runs of the MFT, up to this many).
constexpr uint64_t SWEEP_BATCH_RECORDS = 256;
// Largest single read of file or index data.
constexpr uint64_t MAX_READ_BYTES = 4u << 20;
// An index allocation larger than this is not believed.
constexpr uint64_t MAX_INDEX_BYTES = 256u << 20;

bool PowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

}  // namespace

CNtfsEngine::CNtfsEngine(disk::CDiskAccess& access) : m_access(access) {}
CNtfsEngine::~CNtfsEngine() = default;

BootCheck CNtfsEngine::Open(disk::VolumeInfo& volume) {
    return OpenBootSector(volume, std::nullopt);
}

BootCheck CNtfsEngine::OpenFromBackup(disk::VolumeInfo& volume, uint64_t boot_sector) {
    return OpenBootSector(volume, boot_sector);
}

BootCheck CNtfsEngine::OpenBootSector(disk::VolumeInfo& volume,
                                      std::optional<uint64_t> boot_sector) {
    const uint64_t device = m_access.DeviceSectors();
    const uint64_t limit = device > volume.PartitionStart ? device - volume.PartitionStart : 0;
    NtfsVolume v;
    const BootCheck check = ReadNtfsBootSector(m_access, volume.DiskNumber, volume.PartitionStart,
                                               limit, v, boot_sector);
    if (check != BootCheck::Ok) return check;
    m_volume = v;
    m_mft = CNtfsMft(v.record_size, this);
    FillVolumeInfo(v, volume);
    return BootCheck::Ok;
}

BootCheck CNtfsEngine::OpenInferred(disk::VolumeInfo& volume) {
    NtfsVolume v;
    v.disk_number = volume.DiskNumber;
    v.partition_start = volume.PartitionStart;
    v.sectors_per_cluster = volume.SectorsPerCluster;
    const uint64_t device = m_access.DeviceSectors();
    const uint64_t limit = device > volume.PartitionStart ? device - volume.PartitionStart : 0;
    v.total_sectors = std::min(volume.TotalSectors, limit);
    if (v.sectors_per_cluster == 0) return BootCheck::BadSectorsPerCluster;
    if (v.total_sectors == 0) return BootCheck::BadTotalSectors;
    v.total_clusters = v.total_sectors / v.sectors_per_cluster;
    v.mft_cluster = volume.RootStart;
    if (v.mft_cluster >= v.total_clusters) return BootCheck::BadMftCluster;
    v.index_clusters = volume.IndexClusters ? volume.IndexClusters : 1;
    // The $MFT record states its own allocated size (bytes per record) in its header.
    std::vector<uint8_t> head(disk::SECTOR_SIZE);
    if (!m_access.ReadSectors(v.disk_number, v.ClusterSector(v.mft_cluster), 1, head.data()))
        return BootCheck::IoError;
    const uint32_t record = format::LoadLe<uint32_t>(head, 0x1C).value_or(0);
    if (std::string_view(reinterpret_cast<const char*>(head.data()), 4) != "FILE")
        return BootCheck::BadMftCluster;
    v.record_size = (record == 1024 || record == 2048 || record == 4096) ? record : 1024;
    m_volume = v;
    m_mft = CNtfsMft(v.record_size, this);
    FillVolumeInfo(v, volume);
    return BootCheck::Ok;
}

// ---------------------------------------------------------------------------------------
// Record access

bool CNtfsEngine::ReadRecordBytes(uint64_t record, std::vector<uint8_t>& buffer) {
    if (record >= m_mft_map.size() || m_mft_map[record] == NO_PLACE) return false;
    buffer.resize(m_volume.record_size);
    return m_access.ReadSectors(m_volume.disk_number, m_volume.partition_start + m_mft_map[record],
                                m_volume.record_size / disk::SECTOR_SIZE, buffer.data()) != 0;
}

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

RecordOutcome CNtfsEngine::ReadRecord(uint64_t n, NtfsFileItem& item) {
    std::vector<uint8_t> buffer;
    if (!ReadRecordBytes(n, buffer)) return RecordOutcome::IoError;
    return m_mft.ParseRecord(item, n, buffer);
}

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
        if (r.vcn > UINT64_MAX / cb) break;
        const uint64_t run_start = r.vcn * cb;
        if (run_start >= end) break;
        const uint64_t run_end =
            r.length > (UINT64_MAX - run_start) / cb ? UINT64_MAX : run_start + r.length * cb;
        const uint64_t a = std::max(offset, run_start);
        const uint64_t b = std::min(end, run_end);
        if (a >= b || r.sparse) continue;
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
            const uint64_t want = std::min(b - done, MAX_READ_BYTES - disk::SECTOR_SIZE);
            const uint64_t sectors = (skip + want + disk::SECTOR_SIZE - 1) / disk::SECTOR_SIZE;
            wanted_from_disk += want;
            uint8_t* target = out + (done - offset);
            bool ok = false;
            if (skip == 0 && want % disk::SECTOR_SIZE == 0) {
                ok = m_access.ReadSectors(m_volume.disk_number,
                                          m_volume.partition_start + first_sector,
                                          static_cast<uint32_t>(sectors), target) != 0;
                if (!ok) std::memset(target, 0, want);
            } else {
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
                    const uint64_t from = std::max(lo, skip);
                    const uint64_t to = std::min(lo + disk::SECTOR_SIZE, skip + want);
                    if (from >= to) continue;
                    if (m_access.ReadSectors(m_volume.disk_number,
                                             m_volume.partition_start + first_sector + s, 1,
                                             bounce.data())) {
                        std::memcpy(target + (from - skip), bounce.data() + (from - lo), to - from);
                    } else {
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
    return wanted_from_disk == 0 || unreadable < wanted_from_disk;
}

// ---------------------------------------------------------------------------------------
// The mft map

uint64_t CNtfsEngine::RecordSector(int64_t i) const {
    if (i < 0 || static_cast<uint64_t>(i) >= m_mft_map.size()) return 0;
    const uint64_t s = m_mft_map[static_cast<size_t>(i)];
    return s == NO_PLACE ? 0 : s;
}

int64_t CNtfsEngine::SectorToRecord(uint64_t sector) const {
    if (m_mft_map.empty()) return -1;
    if (m_sector_index.empty()) {
        for (size_t i = m_mft_map.size(); i-- > 0;)
            if (m_mft_map[i] != NO_PLACE) m_sector_index[m_mft_map[i]] = static_cast<int64_t>(i);
    }
    auto it = m_sector_index.find(sector);
    return it == m_sector_index.end() ? -1 : it->second;
}

bool CNtfsEngine::MapMftRuns(const std::vector<DataRun>& runs, uint64_t record_limit) {
    const uint64_t cb = m_volume.ClusterBytes();
    const uint64_t rs = m_volume.record_size;
    m_mft_map.clear();
    m_sector_index.clear();
    // The clusters of the runs taken so far, as disjoint [first, end) intervals by first
    // cluster: a run over any of them is a loop. One lookup per run, whatever the lengths.
    std::map<uint64_t, uint64_t> taken;
    for (const DataRun& r : runs) {
        if (m_mft_map.size() >= record_limit) break;
        if (r.vcn > UINT64_MAX / cb) break;
        const uint64_t run_start = r.vcn * cb;
        // Records before this run that no run mapped keep their numbers without a place.
        while (m_mft_map.size() < record_limit && m_mft_map.size() * rs + rs <= run_start)
            m_mft_map.push_back(NO_PLACE);
        bool usable = !r.sparse && m_volume.ClustersInVolume(r.lcn, r.length);
        if (usable) {
            const uint64_t first = static_cast<uint64_t>(r.lcn);
            const uint64_t end = first + r.length;
            const auto next = taken.lower_bound(first);
            if (next != taken.end() && next->first < end) usable = false;
            if (next != taken.begin() && std::prev(next)->second > first) usable = false;
            if (usable) taken.emplace(first, end);
        }
        if (!usable) ++m_report.mft_runs_refused;
        const uint64_t run_end = run_start + r.length * cb;
        while (m_mft_map.size() < record_limit) {
            const uint64_t at = m_mft_map.size() * rs;
            if (at + rs > run_end) break;
            // A record that begins in the run before (clusters smaller than records) is not
            // contiguous on the volume: it has no place either.
            if (!usable || at < run_start) {
                m_mft_map.push_back(NO_PLACE);
                continue;
            }
            const uint64_t byte = static_cast<uint64_t>(r.lcn) * cb + (at - run_start);
            m_mft_map.push_back(byte / disk::SECTOR_SIZE);
        }
    }
    // Each cluster is marked once: the intervals do not overlap and lie in the volume.
    for (const auto& [first, end] : taken)
        std::fill(m_cluster_map.begin() + static_cast<std::ptrdiff_t>(first),
                  m_cluster_map.begin() + static_cast<std::ptrdiff_t>(end), true);
    return !m_mft_map.empty();
}

bool CNtfsEngine::LoadMftMap(const disk::ContinueFlag* running) {
    m_mft_map.clear();
    m_sector_index.clear();
    m_root_entries.clear();
    m_cluster_map.assign(static_cast<size_t>(m_volume.total_clusters), false);
    if (m_volume.sectors_per_cluster == 0) return false;

    const uint64_t rs = m_volume.record_size;
    std::vector<uint8_t> buffer(rs);
    if (!m_access.ReadSectors(m_volume.disk_number, m_volume.ClusterSector(m_volume.mft_cluster),
                              static_cast<uint32_t>(rs / disk::SECTOR_SIZE), buffer.data())) {
        ++m_report.read_errors;
        return false;
    }
    std::vector<uint8_t> copy = buffer;
    CNtfsMft plain(static_cast<uint32_t>(rs), nullptr);
    NtfsFileItem mft;
    if (plain.ParseRecord(mft, record::MFT_RECORD, buffer) != RecordOutcome::Parsed ||
        mft.data_runs.empty()) {
        return false;
    }
    // Never more records than the volume can hold, whatever the size field says.
    const uint64_t volume_records = m_volume.total_clusters * m_volume.ClusterBytes() / rs;
    uint64_t limit = mft.data_size >= rs ? mft.data_size / rs : volume_records;
    limit = std::min(limit, volume_records);
    MapMftRuns(mft.data_runs, limit);

    // A large MFT keeps further $DATA extents in extension records that the first extent
    // maps; read them now that it is mapped, and map the whole again.
    bool extended = false;
    for (const auto& e : mft.attribute_list)
        if (e.type == attr::DATA && e.record != record::MFT_RECORD) extended = true;
    if (extended) {
        NtfsFileItem full;
        if (m_mft.ParseRecord(full, record::MFT_RECORD, copy) == RecordOutcome::Parsed &&
            full.data_runs.size() > mft.data_runs.size()) {
            m_cluster_map.assign(m_cluster_map.size(), false);
            MapMftRuns(full.data_runs, limit);
        }
    }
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
    const uint64_t n = m_mft_map.size();
    if (progress) {
        progress->SetRange(static_cast<int64_t>(n));
        progress->SetPosition(0);
        progress->SetCounter(sweep_counter::DELETED_FOLDERS, 0);
        progress->SetCounter(sweep_counter::DELETED_FILES, 0);
    }
    const uint64_t rs = m_volume.record_size;
    const uint64_t sectors_per_record = rs / disk::SECTOR_SIZE;
    std::vector<uint8_t> batch;
    uint64_t i = 0;
    while (i < n) {
        if (running && !running->load(std::memory_order_relaxed)) break;
        if (m_mft_map[i] == NO_PLACE) {
            ++i;
            continue;
        }
        uint64_t j = i + 1;
        while (j < n && j - i < SWEEP_BATCH_RECORDS && m_mft_map[j] != NO_PLACE &&
               m_mft_map[j] == m_mft_map[j - 1] + sectors_per_record)
            ++j;
        batch.resize((j - i) * rs);
        const bool whole =
            m_access.ReadSectors(m_volume.disk_number, m_volume.partition_start + m_mft_map[i],
                                 static_cast<uint32_t>((j - i) * sectors_per_record),
                                 batch.data()) != 0;
        for (uint64_t k = i; k < j; ++k) {
            std::span<uint8_t> bytes(batch.data() + (k - i) * rs, rs);
            if (!whole &&
                !m_access.ReadSectors(m_volume.disk_number, m_volume.partition_start + m_mft_map[k],
                                      static_cast<uint32_t>(sectors_per_record), bytes.data())) {
                ++m_report.read_errors;
                continue;
            }
            NtfsFileItem item;
            const RecordOutcome outcome = m_mft.ParseRecord(item, k, bytes);
            NoteDiagnostics(item);
            if (outcome == RecordOutcome::Corrupt) ++m_report.corrupt_records;
            if (outcome != RecordOutcome::Parsed) continue;
            if (item.damage) ++m_report.damaged_records;
            if (item.damage & DAMAGE_SIZE) ++m_report.corrupt_sizes;
            // Extension records carry pieces of their base record's file, not files. A
            // record without a name never held a file (the formatted spare records of the
            // MFT) or is a system record: neither is a deleted file to offer.
            if (!item.deleted || item.base_record != 0) continue;
            if (k < record::FIRST_USER_RECORD || item.Name().empty()) continue;
            NtfsEntry e;
            e.record_number = k;
            e.parent_record = item.parent_record;
            e.parent_sequence = item.parent_sequence;
            e.sector = m_mft_map[k];
            e.base_record = item.base_record;
            e.base_sequence = item.base_sequence;
            e.sequence = item.sequence;
            e.name = item.Name();
            e.type = item.type;
            e.deleted = 1;
            e.data_size = item.data_size;
            if (item.IsFolder()) {
                m_deleted_folders.push_back(std::move(e));
                if (progress)
                    progress->SetCounter(sweep_counter::DELETED_FOLDERS,
                                         static_cast<int64_t>(m_deleted_folders.size()));
            } else {
                m_deleted_files.push_back(std::move(e));
                if (progress)
                    progress->SetCounter(sweep_counter::DELETED_FILES,
                                         static_cast<int64_t>(m_deleted_files.size()));
            }
        }
        i = j;
        if (progress) progress->SetPosition(static_cast<int64_t>(i));
    }
    IndexDeletedByParent();
}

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

void CNtfsEngine::IndexDeletedByParent() {
    m_deleted_by_parent.clear();
    for (size_t i = 0; i < m_deleted_folders.size(); ++i)
        m_deleted_by_parent[m_deleted_folders[i].parent_record].emplace_back(true, i);
    for (size_t i = 0; i < m_deleted_files.size(); ++i)
        m_deleted_by_parent[m_deleted_files[i].parent_record].emplace_back(false, i);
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
    row.Status = item.deleted ? disk::ItemStatus::Deleted : disk::ItemStatus::InUse;
    row.Created = NtfsItemTime(item.times.creation);
    row.Modified = NtfsItemTime(item.times.mft_change);
    row.FolderPath = path + "\\";
    row.Type = item.IsFolder() ? disk::ItemType::Folder : disk::ItemType::File;
    row.ParentRecord = item.parent_record;
    row.Sequence = item.sequence;
    return row;
}

void CNtfsEngine::AddStreamRows(const NtfsFileItem& item, const disk::FoundItem& file_row,
                                disk::FoundItemList& out) {
    if (item.IsFolder()) return;
    for (const NtfsStream& stream : item.streams) {
        disk::FoundItem row = file_row;
        row.Stream = stream.name;
        row.Size = stream.size;
        out.push_back(std::move(row));
    }
}

std::string CNtfsEngine::FolderPathOf(uint64_t parent_record, uint16_t parent_sequence) {
    // Up the parent chain to the root or to a folder whose path is known, then down again.
    struct Step {
        uint64_t record;
        NtfsFileItem folder;
    };
    std::vector<Step> chain;
    std::string path;
    uint64_t record = parent_record;
    uint16_t sequence = parent_sequence;
    for (;;) {
        if (record == record::ROOT_RECORD) break;
        const auto known = m_folder_paths.find(record);
        if (known != m_folder_paths.end() && ParentMatches(known->second.folder, sequence)) {
            path = known->second.path;
            break;
        }
        // A chain that meets itself again is a loop in damaged references.
        for (const Step& step : chain)
            if (step.record == record) return {};
        NtfsFileItem folder;
        if (chain.size() >= size_t(MAX_FOLDER_DEPTH) || record < record::FIRST_USER_RECORD ||
            ReadRecord(record, folder) != RecordOutcome::Parsed || !folder.IsFolder() ||
            !ParentMatches(folder, sequence) || folder.Name().empty())
            return {};
        const uint64_t up = folder.parent_record;
        sequence = folder.parent_sequence;
        chain.push_back({record, std::move(folder)});
        record = up;
    }
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        path += "\\" + step->folder.Name();
        m_folder_paths[step->record] = {std::move(step->folder), path};
    }
    return path;
}

bool CNtfsEngine::ParentMatches(const NtfsFileItem& folder, uint16_t parent_sequence) {
    if (parent_sequence == 0) return true;
    if (!folder.deleted) return parent_sequence == folder.sequence;
    return parent_sequence == folder.sequence ||
           static_cast<uint16_t>(parent_sequence + 1) == folder.sequence;
}

void CNtfsEngine::ReadIndexBuffers(const NtfsFileItem& folder,
                                   const std::function<void(const NtfsIndexEntry&)>& visit,
                                   const disk::ContinueFlag* running) {
    if (folder.index_runs.empty()) return;
    uint64_t block = folder.index_buffer_size;
    if (block < 512 || block > 65536 || !PowerOfTwo(block)) block = m_volume.index_buffer_size;
    // Never more buffers than the runs map, than the volume holds, nor than the limit.
    const uint64_t volume_bytes = m_volume.total_clusters * m_volume.ClusterBytes();
    const uint64_t stream_bytes = std::min(
        {MappedBytes(folder.index_runs, m_volume.ClusterBytes()), volume_bytes, MAX_INDEX_BYTES});
    const uint64_t blocks = stream_bytes / block;
    std::vector<uint8_t> buffer(block);
    for (uint64_t b = 0; b < blocks; ++b) {
        if (running && !running->load(std::memory_order_relaxed)) return;
        if (!folder.index_bitmap.empty()) {
            // Buffers the bitmap marks free hold stale entries from before.
            if (b / 8 >= folder.index_bitmap.size()) break;
            if (!(folder.index_bitmap[b / 8] & (1u << (b % 8)))) continue;
        }
        if (!ReadStream(folder.index_runs, b * block, block, buffer.data())) continue;
        IndexWalkStats stats;
        WalkIndexBuffer(buffer, visit, &stats);
        m_report.damaged_index_entries += stats.damaged;
    }
}

void CNtfsEngine::CollectLiveChildren(const NtfsFileItem& folder, const std::string& path,
                                      std::vector<FolderChild>& out,
                                      const disk::ContinueFlag* running) {
    std::vector<NtfsIndexEntry> entries;
    std::unordered_map<uint64_t, size_t> seen;
    auto add = [&](const NtfsIndexEntry& e) {
        if (e.record == folder.record_number) return;  // "." of the root
        // The file system's own files ($MFT, $Bitmap, $Extend, ...) are nobody's data.
        if (e.record < record::FIRST_USER_RECORD) return;
        auto it = seen.find(e.record);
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
    for (const auto& e : folder.children) add(e);
    ReadIndexBuffers(folder, add, running);
    for (const auto& e : entries) {
        if (running && !running->load(std::memory_order_relaxed)) return;
        FolderChild child;
        if (ReadRecord(e.record, child.item) != RecordOutcome::Parsed) continue;
        // An entry naming a record that now holds another file is stale.
        if (!child.item.deleted && e.sequence != 0 && child.item.sequence != e.sequence) continue;
        if (child.item.base_record != 0) continue;
        std::string name = e.name;
        if (e.name_space == filename::NAMESPACE_DOS && !child.item.long_name.empty())
            name = child.item.long_name;
        child.row = MakeRow(child.item, name, path);
        out.push_back(std::move(child));
    }
}

bool CNtfsEngine::CollectLiveChildren(uint64_t folder, const std::string& path,
                                      std::vector<FolderChild>& out,
                                      const disk::ContinueFlag* running) {
    NtfsFileItem item;
    if (ReadRecord(folder, item) != RecordOutcome::Parsed) return false;
    CollectLiveChildren(item, path, out, running);
    return true;
}

void CNtfsEngine::CollectDeletedChildren(const NtfsFileItem& folder, const std::string& path,
                                         const std::vector<uint64_t>& skip,
                                         std::vector<FolderChild>& out,
                                         const disk::ContinueFlag* running) {
    auto it = m_deleted_by_parent.find(folder.record_number);
    if (it == m_deleted_by_parent.end()) return;
    const std::unordered_set<uint64_t> skipped(skip.begin(), skip.end());
    for (const auto& [is_folder, index] : it->second) {
        if (running && !running->load(std::memory_order_relaxed)) return;
        const NtfsEntry& e = is_folder ? m_deleted_folders[index] : m_deleted_files[index];
        if (e.record_number == folder.record_number) continue;
        if (!ParentMatches(folder, e.parent_sequence)) continue;
        if (skipped.count(e.record_number)) continue;
        FolderChild child;
        if (ReadRecord(e.record_number, child.item) != RecordOutcome::Parsed) continue;
        if (!child.item.deleted) continue;  // in use again since the sweep
        child.row = MakeRow(child.item, e.name, path);
        out.push_back(std::move(child));
    }
}

void CNtfsEngine::ListDeletedChildren(uint64_t folder, bool check_only, bool& found_folder) {
    found_folder = false;
    NtfsFileItem item;
    if (ReadRecord(folder, item) != RecordOutcome::Parsed) return;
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

int CNtfsEngine::ListFolder(const ListFolderParams& params) {
    if (params.stop_at_first_subfolder) return HasSubfolders(params.record, params.running);
    NtfsFileItem folder;
    if (params.fill_listing) m_listing.clear();
    if (ReadRecord(params.record, folder) != RecordOutcome::Parsed) return 0;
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

int CNtfsEngine::HasSubfolders(uint64_t record, const disk::ContinueFlag* running) {
    NtfsFileItem folder;
    if (ReadRecord(record, folder) != RecordOutcome::Parsed) return 0;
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
        if (ReadRecord(e.record_number, item) != RecordOutcome::Parsed) continue;
        const disk::FoundItem row = MakeRow(item, e.name, "");
        m_listing.push_back(row);
        AddStreamRows(item, row, m_listing);
    }
}

void CNtfsEngine::AddRootOrphans() {
    NtfsFileItem root;
    if (ReadRecord(record::ROOT_RECORD, root) != RecordOutcome::Parsed) return;
    std::unordered_set<uint64_t> present;
    for (const auto& r : m_root_entries) present.insert(r.record_number);
    for (const auto* list : {&m_deleted_folders, &m_deleted_files}) {
        for (const NtfsEntry& e : *list) {
            if (e.parent_record != record::ROOT_RECORD) continue;
            if (!ParentMatches(root, e.parent_sequence)) continue;
            if (present.insert(e.record_number).second) m_root_entries.push_back(e);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Tree walks

void CNtfsEngine::WalkTree(uint64_t folder, const std::string& path, const TreeVisitor& visit,
                           disk::ProgressSink* progress, const disk::ContinueFlag* running) {
    NtfsFileItem item;
    if (ReadRecord(folder, item) != RecordOutcome::Parsed) return;
    WalkState state;
    state.on_path.push_back(folder);
    state.entered[folder] = true;
    WalkTreeInner(item, path, visit, progress, running, state, 0);
}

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
    for (const FolderChild& child : children) {
        if (running && !running->load(std::memory_order_relaxed)) return;
        const uint64_t rec = child.item.record_number;
        if (child.item.deleted) {
            if (state.placed.count(rec)) continue;
            state.placed[rec] = true;
        }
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
        if (state.entered.count(rec)) continue;  // already walked (a second link)
        state.entered[rec] = true;
        state.on_path.push_back(rec);
        WalkTreeInner(child.item, path + "\\" + child.row.Name, visit, progress, running, state,
                      depth + 1);
        state.on_path.pop_back();
    }
}

void CNtfsEngine::WalkWholeVolume(const TreeVisitor& visit, disk::ProgressSink* progress,
                                  const disk::ContinueFlag* running) {
    NtfsFileItem root;
    if (ReadRecord(record::ROOT_RECORD, root) != RecordOutcome::Parsed) return;
    WalkState state;
    state.on_path.push_back(record::ROOT_RECORD);
    state.entered[record::ROOT_RECORD] = true;
    // System files (records below 16) stay out of the root; their folders ($Extend) too.
    auto user_visit = [&](const FolderChild& child, int depth) {
        if (depth == 0 && child.item.record_number < record::FIRST_USER_RECORD) return false;
        return visit(child, depth);
    };
    WalkTreeInner(root, "", user_visit, progress, running, state, 0);
    // Deleted records whose parent is gone or was reused: under the root, folders first
    // (with what lies below them), then files.
    for (const auto* list : {&m_deleted_folders, &m_deleted_files}) {
        for (const NtfsEntry& e : *list) {
            if (running && !running->load(std::memory_order_relaxed)) return;
            if (e.record_number < record::FIRST_USER_RECORD || e.name.empty() ||
                state.placed.count(e.record_number))
                continue;
            FolderChild child;
            if (ReadRecord(e.record_number, child.item) != RecordOutcome::Parsed ||
                !child.item.deleted)
                continue;
            state.placed[e.record_number] = true;
            child.row = MakeRow(child.item, e.name, "");
            if (progress)
                progress->AddCounter(child.item.IsFolder() ? walk_counter::DELETED_FOLDERS
                                                           : walk_counter::DELETED_FILES);
            if (!visit(child, 0) || !child.item.IsFolder()) continue;
            if (state.entered.count(e.record_number)) continue;
            state.entered[e.record_number] = true;
            state.on_path.assign({record::ROOT_RECORD, e.record_number});
            WalkTreeInner(child.item, "\\" + child.row.Name, visit, progress, running, state, 1);
        }
    }
}

}  // namespace ntfs
