// CNtfsLostData: the lost data of one NTFS volume for the Data Recovery command. It runs the
// sector scan and the folder rebuild, lists the "Lost Folder" tree and saves from it. Lost
// records are always read from their own sectors, never through the live MFT (which holds
// other files under the same numbers).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "disk/found_item.h"
#include "disk/progress.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_save.h"
#include "scan/ntfs_rebuild.h"
#include "scan/ntfs_sector_scan.h"

namespace scan {

class CNtfsLostData {
  public:
    // engine: the opened volume with its mft map loaded.
    explicit CNtfsLostData(ntfs::CNtfsEngine& engine) : m_engine(engine) {}

    // The signature scan over range (sectors relative to the partition start); replaces
    // what an earlier scan found. running stops it between batches.
    void Scan(const NtfsScanRange& range, disk::ProgressSink* progress,
              const disk::ContinueFlag* running);
    // The folder rebuild: the Lost Folder items and virtual folders, and hides the signature
    // hits that are the first cluster of a lost file known by name (show 2).
    void Rebuild(disk::ProgressSink* progress);

    // Takes the lists of a saved result instead of a scan, then rebuilds the Lost Folder
    // items from them (prefix: the deleted-name character of found names).
    void Restore(NtfsScanLists lists, char prefix);

    // The rows of the "Lost Folder" node: virtual folders, top-level found folders, then the
    // named lost files whose parent is the root (record above 14).
    disk::FoundItemList LostFolderRows();
    // The rows of a found or virtual folder: lost folders (record above 14) and lost files
    // whose parent is record, each read from its sector; records that cannot be read or
    // parsed are left out. record 5 gives LostFolderRows().
    disk::FoundItemList ListLost(uint64_t record);
    // True when record is a virtual folder (a parent record that is gone).
    bool IsVirtual(uint64_t record) const { return m_rebuild.virtual_records.count(record) != 0; }

    // Saves rows (from the two listings above, or signature rows with status LostFile) into
    // context.destination: folders with everything below them in the lost tree.
    void Save(const std::vector<disk::FoundItem>& rows, ntfs::NtfsSaveContext& context);
    // Saves the lost tree below folder record into path (which the caller made).
    void SaveLostFolder(uint64_t record, const std::string& path, ntfs::NtfsSaveContext& context);

    // Reads and parses the lost record of entry from its sector; false when it cannot.
    bool ReadLostRecord(const ntfs::NtfsEntry& entry, ntfs::NtfsFileItem& item);

    const NtfsScanLists& Lists() const { return m_lists; }
    FoundDataList& FoundData() { return m_lists.found_data; }
    const NtfsRebuildResult& Rebuilt() const { return m_rebuild; }
    // Lost records read whose runs, in the clusters of their older file system, could not be
    // restated in the volume's (their data is read at the wrong places).
    uint64_t Unrestated() const { return m_unrestated; }

  private:
    struct Child {
        bool folder;
        size_t index;
    };
    void IndexByParent();
    bool RowOf(const ntfs::NtfsEntry& e, disk::FoundItem& row);
    void SaveTree(ntfs::CNtfsSaver& saver, uint64_t record, const std::string& path,
                  std::unordered_set<uint64_t>& entered, int depth);
    const ntfs::NtfsEntry* EntryAt(uint64_t sector, bool folder) const;

    ntfs::CNtfsEngine& m_engine;
    NtfsScanLists m_lists;
    char m_prefix = '_';
    uint64_t m_unrestated = 0;  // records whose runs do not fall on the volume's clusters
    NtfsRebuildResult m_rebuild;
    std::unordered_map<uint64_t, std::vector<Child>> m_by_parent;
    std::unordered_map<uint64_t, Child> m_by_sector;  // first sector of a record → its entry
};

}  // namespace scan
