// The recovery session's Data Recovery: the scope of the signature scan, the scan itself,
// the folder rebuild and the lost data they leave for the result tree and the save.
#include <algorithm>
#include <functional>
#include <set>

#include "app/recovery_engines.h"
#include "app/recovery_session.h"
#include "disk/disk_access.h"
#include "scan/save_found.h"
#include "scan/signature.h"

namespace app {

ListedEntry ListedEntryOf(const disk::FoundItem& item, const std::string& path,
                          const char* category) {
    ListedEntry e;
    e.path = path;
    e.name = item.Name;
    e.type = item.IsFolder() ? 'd' : 'f';
    e.status = disk::StatusText(item.Status)[0];
    e.deleted = item.IsDeleted();
    e.size = item.Size;
    e.cluster_or_record = item.Origin == disk::ItemOrigin::Ntfs ? item.Record : item.FirstCluster;
    e.category = category;
    return e;
}

bool CRecoverySession::HasVolume() const {
    return m_engines->volume_open;
}

SessionError CRecoverySession::SelectRaw(uint32_t cluster_bytes) {
    if (!m_access.HasDevice()) return {STR_BAD_FORMAT, "no device is selected"};
    if (cluster_bytes < 512 || cluster_bytes % 512 != 0 || cluster_bytes > (1u << 21)) {
        return {STR_BAD_FORMAT, "the cluster size must be a multiple of 512 bytes up to 2 MiB"};
    }
    const uint64_t sectors = m_access.DeviceSectors();
    const uint32_t per_cluster = cluster_bytes / 512;
    if (sectors < per_cluster) return {STR_BAD_FORMAT, m_engines->name + ": the source is empty"};
    m_engines->ForgetLostData();
    m_engines->fat_engine.reset();
    m_engines->ntfs_engine.reset();
    m_engines->volume_open = false;
    // The area is a volume of clusters numbered from 0 at its first sector; nothing but the
    // signature scan and the save of what it finds reads it.
    m_volume.Kind = disk::FsKind::None;
    m_volume.PartitionStart = 0;
    m_volume.PartitionEnd = sectors;
    m_volume.BytesPerSector = 512;
    m_volume.BpbBytesPerSector = 512;
    m_volume.SectorsPerCluster = per_cluster;
    m_volume.TotalSectors = sectors;
    m_volume.FirstDataSector = 0;
    m_volume.MaxCluster = sectors / per_cluster - 1;
    m_volume.FatOk = 0;
    m_volume.VolumeSizeText = std::to_string(sectors / 2048);
    m_raw = true;
    m_raw_cluster_bytes = cluster_bytes;
    return {};
}

ScanScope CRecoverySession::DefaultScope() const {
    ScanScope scope;
    if (IsFat() || IsRaw()) {
        scope.clusters = true;
        scope.start = IsRaw() ? 0 : 2;
        scope.end = m_volume.MaxCluster;
    } else {
        scope.start = 0;
        scope.end = m_volume.TotalSectors;
    }
    return scope;
}

ScopeFault CRecoverySession::CheckScope(const ScanScope& scope) const {
    const ScanScope whole = DefaultScope();
    if (scope.start < whole.start || scope.start > whole.end) return ScopeFault::Start;
    if (scope.end < whole.start || scope.end > whole.end) return ScopeFault::End;
    if (scope.end < scope.start) return ScopeFault::Order;
    return ScopeFault::None;
}

namespace {

// Lost Folder, Lost File and Root Folder: the result tree's folders, also of a saved recovery.
constexpr const char* LOST_FOLDER = "Lost Folder";
constexpr const char* LOST_FILE = "Lost File";
constexpr const char* ROOT_FOLDER = "Root Folder";
// How deep the listing of a found folder's tree goes: found folders can name each other in
// rings and chains that no file system would make.
constexpr int MAX_LOST_DEPTH = 64;

std::string Slashed(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

SessionError CRecoverySession::PrepareDataRecovery(const fat::NameOptions& names,
                                                   uint64_t default_size) {
    Engines& e = *m_engines;
    e.ForgetLostData();
    m_default_size = default_size == 0 ? uint64_t{1} << 20 : default_size;
    // The deleted-name character, as Undelete shows it when none is given.
    m_found_prefix = names.replacement.empty() ? '@' : names.replacement[0];
    if (IsRaw()) {
        m_root_entries.clear();
        m_deleted_folders.clear();
        m_deleted_files.clear();
        m_has_results = false;
        m_result_loaded = false;
        e.positions = {m_volume.FirstDataSector, 0, m_volume.SectorsPerCluster};
        return {};
    }
    if (SessionError refusal = PrepareUndelete(names)) return refusal;
    if (IsFat()) {
        fat::NameOptions fat_names = names;
        fat_names.replacement = std::string(1, m_found_prefix);
        e.fat_lost = std::make_unique<scan::CFatLostData>(*e.fat_volume, fat_names, m_default_size);
        e.positions = {m_volume.FirstDataSector, 2, m_volume.SectorsPerCluster};
    } else if (IsNtfs()) {
        e.ntfs_lost = std::make_unique<scan::CNtfsLostData>(*e.ntfs_engine);
        e.positions = {m_volume.PartitionStart, 0, 1};
    }
    return {};
}

scan::SectorReader CRecoverySession::DeviceReader() const {
    if (m_engines->fat_volume && IsFat()) {
        const fat::CFatVolume* volume = m_engines->fat_volume.get();
        return [volume](uint64_t first, uint32_t count, uint8_t* out) {
            return volume->ReadSectorsAt(first, count, out);
        };
    }
    disk::CDiskAccess* access = &m_access;
    const int disk_number = m_volume.DiskNumber;
    return [access, disk_number](uint64_t first, uint32_t count, uint8_t* out) {
        return access->ReadSectors(disk_number, first, count, out) != 0;
    };
}

scan::FoundDataList* CRecoverySession::FoundData() {
    Engines& e = *m_engines;
    if (e.fat_lost) return &e.fat_lost->FoundData();
    if (e.ntfs_lost) return &e.ntfs_lost->FoundData();
    if (IsRaw()) return &e.raw_found;
    return nullptr;
}

const scan::FoundDataList* CRecoverySession::FoundData() const {
    return const_cast<CRecoverySession*>(this)->FoundData();
}

void CRecoverySession::ScanLostData(const ScanScope& scope, disk::ProgressSink& sink,
                                    const disk::ContinueFlag& running) {
    Engines& e = *m_engines;
    uint64_t end_sector = 0;  // first device sector after the scope
    if (e.fat_lost) {
        e.lost_budget_reached =
            e.fat_lost->Scan(scope.start, scope.end, &sink, &running).budget_reached;
        end_sector = e.positions.Sector(scope.end + 1);
    } else if (e.ntfs_lost) {
        scan::NtfsScanRange range;
        range.first = scope.start;
        range.end = scope.end + 1;
        range.prefix = m_found_prefix;
        range.default_size = m_default_size;
        e.ntfs_lost->Scan(range, &sink, &running);
        e.lost_budget_reached = e.ntfs_lost->Lists().stats.budget_reached;
        end_sector = e.positions.Sector(range.end);
    } else if (IsRaw()) {
        scan::RawScanOptions options;
        options.first_sector = e.positions.base_sector;
        options.sector_count = (scope.end + 1) * m_volume.SectorsPerCluster;
        options.start_cluster = scope.start;
        options.cluster_size = m_volume.SectorsPerCluster * 512;
        options.device_sectors = m_access.DeviceSectors();
        options.default_size = m_default_size;
        options.prefix = m_found_prefix;
        // The raw scan measures each file while its batch is still in memory.
        options.measure = true;
        scan::RawScanResult result =
            scan::RawSignatureScan(DeviceReader(), options, &sink, &running);
        e.raw_found = std::move(result.found);
        e.lost_budget_reached = result.budget_reached;
        m_cancelled = !running.load();
        e.lost_scanned = true;
        return;
    } else {
        return;
    }
    m_cancelled = !running.load();
    e.lost_scanned = true;
    // Every hit gets the length its format states, never past the next hit or the scope (a
    // cancelled scan's hits keep those bounds without being measured).
    if (scan::FoundDataList* found = FoundData()) {
        std::sort(found->begin(), found->end(),
                  [](const scan::FoundDataItem& a, const scan::FoundDataItem& b) {
                      return a.position < b.position;
                  });
        end_sector = std::min<uint64_t>(end_sector, m_access.DeviceSectors());
        scan::MeasureFoundData(*found, e.positions, DeviceReader(), end_sector, m_default_size,
                               &running);
    }
}

void CRecoverySession::RebuildFolders(disk::ProgressSink& sink) {
    Engines& e = *m_engines;
    if (e.fat_lost) {
        // The volume's structures as they are now: its FAT, and the root's listing, which
        // the rebuild asks which folders are still reachable.
        if (e.fat_volume->SelectFatTable(1) != 1) e.fat_volume->SelectFatTable(0);
        if (e.fat_engine) e.fat_engine->ScanRoot(nullptr, nullptr, false);
        e.fat_lost->Rebuild(&sink);
    } else if (e.ntfs_lost) {
        e.ntfs_engine->LoadMftMap();
        e.ntfs_lost->Rebuild(&sink);
    }
}

bool CRecoverySession::HasLostData() const {
    return m_engines->lost_scanned;
}

bool CRecoverySession::LostScanBudgetReached() const {
    return m_engines->lost_budget_reached;
}

disk::FoundItemList CRecoverySession::LostFolderRows() {
    Engines& e = *m_engines;
    disk::FoundItemList rows;
    if (e.fat_lost) rows = e.fat_lost->LostFolderRows();
    if (e.ntfs_lost) rows = e.ntfs_lost->LostFolderRows();
    for (auto& row : rows) {
        row.Lost = true;
        if (e.ntfs_lost && row.IsFolder() && e.ntfs_lost->IsVirtual(row.Record)) row.Virtual = true;
    }
    return rows;
}

disk::FoundItemList CRecoverySession::ListLostFolder(const disk::FoundItem& folder) {
    Engines& e = *m_engines;
    disk::FoundItemList rows;
    if (!folder.IsFolder()) return rows;
    if (e.fat_lost) rows = e.fat_lost->ListLostFolder(folder);
    if (e.ntfs_lost) rows = e.ntfs_lost->ListLost(folder.Record);
    for (auto& row : rows) {
        row.Lost = true;
        if (e.ntfs_lost && row.IsFolder() && e.ntfs_lost->IsVirtual(row.Record)) row.Virtual = true;
    }
    return rows;
}

bool CRecoverySession::LostFolderHasSubfolders(const disk::FoundItem& folder) {
    if (m_engines->fat_lost) {
        for (const auto& f : m_engines->fat_lost->LostFolders()) {
            if (f.item.FirstCluster == folder.FirstCluster) return f.has_subfolder;
        }
    }
    const disk::FoundItemList rows = ListLostFolder(folder);
    return std::any_of(rows.begin(), rows.end(),
                       [](const disk::FoundItem& r) { return r.IsFolder(); });
}

std::vector<LostFileType> CRecoverySession::LostFileTypes() const {
    const scan::FoundDataList* found = FoundData();
    return found ? scan::LostFileTags(*found) : std::vector<LostFileType>{};
}

disk::FoundItemList CRecoverySession::ListLostFiles(const std::string& tag) const {
    const scan::FoundDataList* found = FoundData();
    if (!found) return {};
    return scan::LostFileRows(
        *found, tag, m_engines->ntfs_lost ? disk::ItemOrigin::Ntfs : disk::ItemOrigin::Fat);
}

std::string CRecoverySession::SignatureTag(const disk::FoundItem& row) const {
    const auto rows = scan::SignatureRows();
    if (row.SignatureRow == 0 || row.SignatureRow >= rows.size()) return {};
    return std::string(rows[row.SignatureRow].tag);
}

uint64_t CRecoverySession::LostFilePosition(const disk::FoundItem& row) const {
    return row.Origin == disk::ItemOrigin::Ntfs ? row.EntrySector : row.FirstCluster;
}

std::vector<ListedEntry> CRecoverySession::ListRecovered(const disk::ContinueFlag* running) {
    std::vector<ListedEntry> listing;
    ForEachRecovered(running, [&](const ListedEntry& e) { listing.push_back(e); });
    return listing;
}

void CRecoverySession::ForEachRecovered(const disk::ContinueFlag* running,
                                        const std::function<void(const ListedEntry&)>& visit,
                                        bool with_root) {
    auto stopped = [running] { return running && !running->load(); };
    const auto entry = ListedEntryOf;

    // The found folders' trees, each folder entered once.
    std::set<uint64_t> entered;
    std::function<void(const disk::FoundItem&, const std::string&, int)> walk =
        [&](const disk::FoundItem& folder, const std::string& path, int depth) {
            const uint64_t key =
                folder.Origin == disk::ItemOrigin::Ntfs ? folder.Record : folder.FirstCluster;
            if (depth >= MAX_LOST_DEPTH || !entered.insert(key).second || stopped()) return;
            for (const disk::FoundItem& child : ListLostFolder(folder)) {
                const std::string child_path = path + "/" + Slashed(child.Name);
                visit(entry(child, child_path, "lost-folder"));
                if (child.IsFolder()) walk(child, child_path, depth + 1);
            }
        };
    for (const disk::FoundItem& row : LostFolderRows()) {
        const std::string path = std::string(LOST_FOLDER) + "/" + Slashed(row.Name);
        visit(entry(row, path, "lost-folder"));
        if (row.IsFolder()) walk(row, path, 0);
    }

    for (const LostFileType& type : LostFileTypes()) {
        for (const disk::FoundItem& row : ListLostFiles(type.tag)) {
            ListedEntry e =
                entry(row, std::string(LOST_FILE) + "/" + type.tag + "/" + row.Name, "lost-file");
            e.signature = SignatureTag(row);
            e.position = LostFilePosition(row);
            visit(e);
        }
    }

    if (with_root && HasVolume()) {
        ListedEntry root;
        ForEachListed(false, running, [&](const ListedEntry& e) {
            root = e;
            root.path = std::string(ROOT_FOLDER) + "/" + e.path;
            root.category = e.deleted ? "deleted" : "live";
            visit(root);
        });
    }
}

void CRecoverySession::SaveLostRows(const disk::FoundItemList& rows, const std::string& folder,
                                    disk::SaveState& state, SaveOutcome& outcome) {
    Engines& e = *m_engines;
    disk::FoundItemList others;
    const scan::SectorReader read = DeviceReader();
    for (const disk::FoundItem& row : rows) {
        if (!state.Running()) break;
        if (row.SignatureRow == 0) {
            others.push_back(row);
            continue;
        }
        // A file found by its signature: its bytes from its position on, as measured.
        std::string target = disk::JoinSafe(folder, row.Name);
        if (state.progress) state.progress->SetText(target);
        scan::SaveFoundData(state, read, e.positions.Sector(LostFilePosition(row)), row.Size,
                            target);
    }
    if (others.empty() || !state.Running()) return;
    if (e.fat_lost) e.fat_lost->Save(others, folder, state);
    if (e.ntfs_lost) {
        ntfs::NtfsSaveContext context;
        context.state = state;
        context.destination = folder;
        e.ntfs_lost->Save(others, context);
        state = context.state;
        for (auto& p : context.problems) outcome.problems.push_back(std::move(p));
    }
}

}  // namespace app
