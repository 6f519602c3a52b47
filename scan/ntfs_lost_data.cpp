#include "scan/ntfs_lost_data.h"

#include <algorithm>

#include "disk/save_target.h"
#include "fat/fat_text.h"
#include "ntfs/mft_record_layout.h"

namespace scan {

namespace {

constexpr uint64_t ROOT = ntfs::record::ROOT_RECORD;
constexpr uint64_t LAST_SYSTEM_RECORD = 14;

// True when name's extension is one of the type table's (a hit of that type may be the
// start of this very file).
bool KnownType(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && fat::FileTypeIndex(name.substr(dot + 1)) > 0;
}

}  // namespace

void CNtfsLostData::Scan(const NtfsScanRange& range, disk::ProgressSink* progress,
                         const disk::ContinueFlag* running) {
    m_prefix = range.prefix;
    ScanSectorsNtfs(m_engine, range, m_lists, progress, running);
    m_rebuild = NtfsRebuildResult{};
    m_by_parent.clear();
}

void CNtfsLostData::Restore(NtfsScanLists lists, char prefix) {
    m_lists = std::move(lists);
    m_prefix = prefix;
    Rebuild(nullptr);
}

bool CNtfsLostData::ReadLostRecord(const ntfs::NtfsEntry& entry, ntfs::NtfsFileItem& item) {
    std::vector<uint8_t> buffer;
    if (!ReadRecordAt(m_engine, entry.sector, buffer)) return false;
    CLostRecordSource source(m_engine, m_lists.extension_sectors, m_lists.cluster_bytes);
    ntfs::CNtfsMft mft(m_engine.Volume().record_size, &source);
    item = ntfs::NtfsFileItem{};
    if (mft.ParseRecord(item, entry.record_number, buffer) != ntfs::RecordOutcome::Parsed)
        return false;
    // The saver reads in the volume's clusters; a record of an older file system with other
    // clusters has its runs restated in them where they fall on their bounds.
    if (!RestateRuns(item, source.ClusterBytes(), m_engine.ClusterBytes())) ++m_unrestated;
    return true;
}

void CNtfsLostData::Rebuild(disk::ProgressSink* progress) {
    m_rebuild = RebuildNtfs(m_lists.lost_folders, m_lists.lost_files, m_prefix, progress);
    IndexByParent();
    // A signature hit at the first cluster of a lost file known by name is that file: it is
    // hidden (show 2) so that the file is not offered twice.
    std::unordered_map<uint64_t, size_t> hit_at;  // position → last hit there
    for (size_t i = 0; i < m_lists.found_data.size(); ++i)
        hit_at[m_lists.found_data[i].position] = i;
    if (hit_at.empty()) return;
    const uint64_t spc = m_engine.Volume().sectors_per_cluster;
    for (const ntfs::NtfsEntry& e : m_lists.lost_files) {
        if (e.name.empty() || !KnownType(e.name)) continue;
        ntfs::NtfsFileItem item;
        if (!ReadLostRecord(e, item) || item.resident) continue;
        const auto run = std::find_if(item.data_runs.begin(), item.data_runs.end(),
                                      [](const ntfs::DataRun& r) { return !r.sparse; });
        // The LCN comes from a lost record: one past the volume's clusters names no hit (and
        // its sector number could wrap).
        if (run == item.data_runs.end() || run->vcn != 0 || run->lcn < 0 ||
            static_cast<uint64_t>(run->lcn) >= m_engine.Volume().total_clusters)
            continue;
        const auto hit = hit_at.find(static_cast<uint64_t>(run->lcn) * spc);
        if (hit != hit_at.end()) m_lists.found_data[hit->second].show = 2;
    }
}

void CNtfsLostData::IndexByParent() {
    m_by_parent.clear();
    m_by_sector.clear();
    for (size_t i = 0; i < m_lists.lost_folders.size(); ++i) {
        m_by_parent[m_lists.lost_folders[i].parent_record].push_back({true, i});
        m_by_sector.emplace(m_lists.lost_folders[i].sector, Child{true, i});
    }
    for (size_t i = 0; i < m_lists.lost_files.size(); ++i) {
        m_by_parent[m_lists.lost_files[i].parent_record].push_back({false, i});
        m_by_sector.emplace(m_lists.lost_files[i].sector, Child{false, i});
    }
}

bool CNtfsLostData::RowOf(const ntfs::NtfsEntry& e, disk::FoundItem& row) {
    ntfs::NtfsFileItem item;
    if (!ReadLostRecord(e, item)) return false;
    row = m_engine.MakeRow(item, e.name, "");
    row.Record = e.record_number;
    row.EntrySector = e.sector;
    return true;
}

disk::FoundItemList CNtfsLostData::LostFolderRows() {
    return ListLost(ROOT);
}

disk::FoundItemList CNtfsLostData::ListLost(uint64_t record) {
    if (m_by_parent.empty()) IndexByParent();
    disk::FoundItemList rows;
    if (record == ROOT) {
        // Virtual folders first, then the found folders placed on top (the root's children
        // and the lowest member of each loop).
        for (const disk::FoundItem& item : m_rebuild.items)
            if (IsVirtual(item.Record)) rows.push_back(item);
        for (const disk::FoundItem& item : m_rebuild.items) {
            if (IsVirtual(item.Record)) continue;
            // The found folder's own record gives its times; the name stays the rebuild's
            // (a nameless folder is named by its number there).
            const ntfs::NtfsEntry* e = EntryAt(item.EntrySector, true);
            disk::FoundItem row;
            if (!e || !RowOf(*e, row)) row = item;
            row.Name = item.Name;
            row.ParentRecord = item.ParentRecord;
            rows.push_back(std::move(row));
        }
    }
    const auto children = m_by_parent.find(record);
    if (children == m_by_parent.end()) return rows;
    for (bool folders : {true, false}) {
        if (folders && record == ROOT) continue;  // the rebuild's items above
        for (const Child& c : children->second) {
            if (c.folder != folders) continue;
            const ntfs::NtfsEntry& e =
                c.folder ? m_lists.lost_folders[c.index] : m_lists.lost_files[c.index];
            if (e.name.empty()) continue;
            if ((c.folder || record == ROOT) && e.record_number <= LAST_SYSTEM_RECORD) continue;
            disk::FoundItem row;
            if (RowOf(e, row)) rows.push_back(std::move(row));
        }
    }
    return rows;
}

const ntfs::NtfsEntry* CNtfsLostData::EntryAt(uint64_t sector, bool folder) const {
    const auto it = m_by_sector.find(sector);
    if (it == m_by_sector.end() || it->second.folder != folder) return nullptr;
    return folder ? &m_lists.lost_folders[it->second.index] : &m_lists.lost_files[it->second.index];
}

void CNtfsLostData::Save(const std::vector<disk::FoundItem>& rows, ntfs::NtfsSaveContext& context) {
    if (m_by_parent.empty()) IndexByParent();
    ntfs::CNtfsSaver saver(m_engine, context);
    for (const disk::FoundItem& row : rows) {
        if (!context.state.Running()) break;
        if (row.Status == disk::ItemStatus::LostFile) {
            saver.SaveLostFile(row);
            continue;
        }
        ntfs::NtfsFileItem item;
        // A virtual folder has no record of its own (and no sector).
        const bool virtual_folder = row.IsFolder() && IsVirtual(row.Record) && !row.EntrySector;
        const ntfs::NtfsEntry* e =
            virtual_folder ? nullptr : EntryAt(row.EntrySector, row.IsFolder());
        if (e && !ReadLostRecord(*e, item)) continue;
        if (!row.IsFolder()) {
            if (e) saver.SaveFileItem(item, context.destination, row.Name);
            continue;
        }
        if (!e && !virtual_folder) continue;
        if (!e) item.type.assign(1, 'd');
        std::string path = disk::JoinSafe(context.destination, row.Name);
        if (saver.CreateItemFolder(item, path) != 1) continue;
        std::unordered_set<uint64_t> entered{row.Record};
        SaveTree(saver, row.Record, path, entered, 0);
    }
}

void CNtfsLostData::SaveLostFolder(uint64_t record, const std::string& path,
                                   ntfs::NtfsSaveContext& context) {
    if (m_by_parent.empty()) IndexByParent();
    ntfs::CNtfsSaver saver(m_engine, context);
    std::unordered_set<uint64_t> entered{record};
    SaveTree(saver, record, path, entered, 0);
}

void CNtfsLostData::SaveTree(ntfs::CNtfsSaver& saver, uint64_t record, const std::string& path,
                             std::unordered_set<uint64_t>& entered, int depth) {
    if (depth >= ntfs::MAX_FOLDER_DEPTH) return;
    const auto children = m_by_parent.find(record);
    if (children == m_by_parent.end()) return;
    // Copied: the walk below does not change the index, but a reference into the map would
    // not survive a later rebuild of it.
    const std::vector<Child> list = children->second;
    for (const Child& c : list) {
        const ntfs::NtfsEntry& e =
            c.folder ? m_lists.lost_folders[c.index] : m_lists.lost_files[c.index];
        if (e.name.empty()) continue;
        ntfs::NtfsFileItem item;
        if (!ReadLostRecord(e, item)) continue;
        if (!c.folder) {
            saver.SaveFileItem(item, path, e.name);
            continue;
        }
        // Each folder once per save: a loop in damaged parent references ends here.
        if (!entered.insert(e.record_number).second) continue;
        std::string sub = disk::JoinSafe(path, e.name);
        if (saver.CreateItemFolder(item, sub) != 1) continue;
        SaveTree(saver, e.record_number, sub, entered, depth + 1);
    }
}

}  // namespace scan
