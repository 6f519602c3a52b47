#include "scan/fat_lost_data.h"

#include <algorithm>

namespace scan {

namespace {

// While a lost item is saved, the volume's FAT is set aside: it is the table of the volume
// as it is now, which knows nothing of the lost files' chains (a quick format cleared them),
// so a lost file whose entry is not deleted would otherwise be cut after its first cluster.
class FatSetAside {
  public:
    explicit FatSetAside(disk::VolumeInfo& volume) : m_volume(volume), m_fat_ok(volume.FatOk) {
        m_volume.FatOk = 0;
    }
    ~FatSetAside() { m_volume.FatOk = m_fat_ok; }
    FatSetAside(const FatSetAside&) = delete;
    FatSetAside& operator=(const FatSetAside&) = delete;

  private:
    disk::VolumeInfo& m_volume;
    int32_t m_fat_ok;
};

}  // namespace

CFatLostData::CFatLostData(fat::CFatVolume& volume, fat::NameOptions names, uint64_t default_size)
    : m_volume(volume),
      m_names(names),
      m_default_size(default_size),
      m_undelete(volume, m_listing, std::move(names)) {}

const FatClusterScan& CFatLostData::Scan(uint64_t first, uint64_t last, disk::ProgressSink* sink,
                                         const disk::ContinueFlag* running) {
    m_rebuild = FatRebuildResult{};
    FatClusterRules rules;
    rules.fat32 = m_volume.Volume().Kind == disk::FsKind::Fat32;
    rules.max_cluster = m_volume.Volume().MaxCluster;
    rules.prefix = m_names.replacement.empty() ? '_' : m_names.replacement[0];
    rules.default_size = m_default_size;
    m_scan = ScanFatClusters(m_volume, first, last, rules, sink, running);
    return m_scan;
}

void CFatLostData::Restore(FoundDataList found, std::vector<LostFatFolder> lost) {
    m_scan = FatClusterScan{};
    m_scan.found = std::move(found);
    m_rebuild = FatRebuildResult{};
    m_rebuild.lost = std::move(lost);
}

const FatRebuildResult& CFatLostData::Rebuild(disk::ProgressSink* sink,
                                              const disk::ContinueFlag* running) {
    for (auto& hit : m_scan.found) hit.show = 1;
    m_rebuild = RebuildFat(m_undelete, m_scan.folders, m_scan.found, sink, running);
    return m_rebuild;
}

disk::FoundItemList CFatLostData::LostFolderRows() const {
    disk::FoundItemList rows;
    rows.reserve(m_rebuild.lost.size());
    for (const auto& f : m_rebuild.lost) rows.push_back(f.item);
    return rows;
}

disk::FoundItemList CFatLostData::ListLostFolder(const disk::FoundItem& folder,
                                                 const disk::ContinueFlag* running) {
    disk::FoundItemList rows;
    if (!folder.IsFolder()) return rows;
    m_listing.Clear();
    // A lost folder's chain is not in the FAT: it is read from its first cluster on through
    // the clusters that continue it, as a deleted folder is.
    const auto entries = m_undelete.ReadFolderEntries(folder.FolderPath + folder.Name,
                                                      folder.FirstCluster, false, running);
    rows.reserve(entries.size());
    for (const auto& e : entries) rows.push_back(m_undelete.Finish(e));
    return rows;
}

std::vector<LostFileTag> CFatLostData::LostFileTags() const {
    return scan::LostFileTags(m_scan.found);
}

disk::FoundItemList CFatLostData::ListLostFiles(const std::string& tag) const {
    return LostFileRows(m_scan.found, tag, disk::ItemOrigin::Fat);
}

void CFatLostData::Save(const disk::FoundItemList& rows, const std::string& destination,
                        disk::SaveState& state) {
    FatSetAside no_fat(m_volume.Volume());
    fat::CFatSave save(m_undelete, state);
    for (const auto& row : rows) {
        if (!state.Running()) break;
        if (row.IsFolder()) {
            save.SaveFolder(row, destination);
        } else if (row.Status == disk::ItemStatus::LostFile) {
            SaveLostFile(save, row, destination);
        } else {
            save.SaveFile(row, destination, row.Name);
        }
    }
}

void CFatLostData::SaveLostFile(fat::CFatSave& save, const disk::FoundItem& row,
                                const std::string& destination) {
    // A hit is saved as Size bytes of consecutive clusters from its position.
    save.SaveFile(row, destination, row.Name);
}

}  // namespace scan
