// The Data Recovery state of one FAT volume: the cluster scan's findings, the folder
// rebuild's Lost Folder rows, and the listing and saving of lost data. The application
// holds one per selected FAT volume and drops it with the selection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/found_item.h"
#include "disk/progress.h"
#include "disk/save_target.h"
#include "fat/fat_save.h"
#include "fat/fat_text.h"
#include "fat/fat_volume.h"
#include "fat/undelete.h"
#include "scan/fat_cluster_scan.h"
#include "scan/fat_rebuild.h"

namespace scan {

class CFatLostData {
  public:
    // names: the name options of listings (their replacement character also prefixes found
    // names); default_size: the bytes saved of a hit whose length is unknown.
    CFatLostData(fat::CFatVolume& volume, fat::NameOptions names = {},
                 uint64_t default_size = uint64_t{1} << 20);

    // Scans clusters first..last (0 for the last cluster on the device), replacing what an
    // earlier scan found and the rebuild's rows. Counters: COUNTER_FOUND_FOLDERS,
    // COUNTER_FOUND_FILES.
    const FatClusterScan& Scan(uint64_t first, uint64_t last, disk::ProgressSink* sink,
                               const disk::ContinueFlag* running);
    const FatClusterScan& ScanResults() const { return m_scan; }
    // The signature hits, for the size pass and the rebuild's hiding.
    FoundDataList& FoundData() { return m_scan.found; }

    // The folder rebuild over the last scan (run after the volume's FAT is loaded again).
    const FatRebuildResult& Rebuild(disk::ProgressSink* sink,
                                    const disk::ContinueFlag* running = nullptr);
    const FatRebuildResult& RebuildResults() const { return m_rebuild; }

    // Takes the findings of a saved result instead of a scan and a rebuild: the shown hits
    // and the Lost Folder rows.
    void Restore(FoundDataList found, std::vector<LostFatFolder> lost);

    // The "Lost Folder" node's rows (with their "has sub-folder" flags).
    const std::vector<LostFatFolder>& LostFolders() const { return m_rebuild.lost; }
    // The same rows as found items.
    disk::FoundItemList LostFolderRows() const;
    // The contents of a lost folder row or of a folder row listed inside one: deleted and
    // live entries with long names; folder rows can be listed in turn.
    disk::FoundItemList ListLostFolder(const disk::FoundItem& folder,
                                       const disk::ContinueFlag* running = nullptr);

    // The "Lost File" nodes, in the order their tags first occur among the shown hits.
    std::vector<LostFileTag> LostFileTags() const;
    // The rows of one tag: shown hits as items of Status LostFile (FirstCluster = position).
    disk::FoundItemList ListLostFiles(const std::string& tag) const;

    // Saves rows of the lists above below destination: a folder with its whole tree, a file
    // from its first cluster on. The lost data's chains are not in the volume's FAT, so their
    // clusters are read as consecutive runs.
    void Save(const disk::FoundItemList& rows, const std::string& destination,
              disk::SaveState& state);

  private:
    void SaveLostFile(fat::CFatSave& save, const disk::FoundItem& row,
                      const std::string& destination);

    fat::CFatVolume& m_volume;
    fat::NameOptions m_names;
    uint64_t m_default_size;
    fat::FatScanResults m_listing;  // the folder reader's scratch lists
    fat::CFatUndelete m_undelete;
    FatClusterScan m_scan;
    FatRebuildResult m_rebuild;
};

}  // namespace scan
