// The FAT undelete scan and the folder reader every FAT activity uses: listing a folder,
// searching, the whole-volume scan, saving.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "disk/compact_items.h"
#include "disk/found_item.h"
#include "disk/progress.h"
#include "fat/dir_decode.h"
#include "fat/fat_text.h"
#include "fat/fat_volume.h"

namespace fat {

// The counters of a scan, by their index in the progress sink (the "Undelete" dialog's four
// counters).
enum ScanCounter : size_t {
    COUNTER_FOLDERS_IN_USE = 0,
    COUNTER_FILES_IN_USE = 1,
    COUNTER_DELETED_FOLDERS = 2,
    COUNTER_DELETED_FILES = 3,
};

// Every result list of the FAT engine, held by the document (or by a tool) between a scan
// and the next selection.
struct FatScanResults {
    disk::FoundItemList folder_contents;  // ReadFolder in list mode
    disk::FoundItemList search_results;   // ReadFolder in search mode
    disk::FoundItemList root_entries;     // every accepted entry of the root
    // The scan's deleted folders and deleted files, as indexes into all.
    disk::ChunkedVector<uint64_t> deleted_folders;
    disk::ChunkedVector<uint64_t> deleted_files;
    // Every accepted entry of the scan, in use or deleted, in the order found (a folder
    // before its contents), and for each the index in all of the folder that holds it (-1
    // for the root). Compact: a volume may hold millions of entries.
    disk::CompactItemList all;
    disk::ChunkedVector<int64_t> parent;
    // Sectors that could not be read while reading folders ("%d Sector Read Error").
    std::vector<uint64_t> unreadable_sectors;
    // Folder entries not followed because their first cluster was already read in this scan
    // (a loop back to an ancestor, two entries sharing one folder, or a folder that starts
    // inside another one's clusters).
    uint64_t folders_not_followed = 0;
    bool cancelled = false;
    // The scan lists at most item_budget items (ItemBudget of the volume unless the engine
    // was given another), so that a crafted volume cannot make the lists outgrow memory.
    // budget_reached: it stopped there and the lists are partial.
    uint64_t item_budget = 0;
    bool budget_reached = false;
    // Memory ran out during the scan: it stopped, and what was found before is kept.
    bool out_of_memory = false;

    void Clear() { *this = FatScanResults{}; }
    // The items of all at the given indexes (deleted_folders, deleted_files).
    disk::FoundItemList Items(const disk::ChunkedVector<uint64_t>& indexes) const;
};

// Which use ReadFolder serves (exactly one).
enum class FolderMode { List, Scan, Search, Save };

class CFatUndelete {
  public:
    CFatUndelete(CFatVolume& volume, FatScanResults& results, NameOptions names = {});

    const NameOptions& Names() const { return m_names; }
    CFatVolume& Volume() { return m_volume; }
    // The most items a scan lists; 0 (the default) for ItemBudget of the volume.
    void SetItemBudget(uint64_t items) { m_item_budget = items; }

    // Reads the root directory into the root-entries list; with scan set, runs the whole
    // undelete scan below it (folders depth first, each cluster read at most once as part of
    // a folder), reporting through sink (may be null) and stopping within one entry or
    // cluster once running is cleared, at the item budget, or when memory runs out.
    void ScanRoot(disk::ProgressSink* sink, const disk::ContinueFlag* running, bool scan);

    // The accepted entries of one folder. folder_path is the path of the folder itself
    // ("" for the root, "a\\b" below it); the items' FolderPath is folder_path + "\\".
    // in_use: the folder's entry is not deleted (its FAT chain is then trusted). claims: the
    // clusters already read as folders by the walk this read is part of (see
    // CFatVolume::ReadFolderClusters).
    std::vector<DecodedEntry> ReadFolderEntries(const std::string& folder_path, uint64_t cluster,
                                                bool in_use,
                                                const disk::ContinueFlag* running = nullptr,
                                                ClusterSet* claims = nullptr);
    // The root's accepted entries.
    std::vector<DecodedEntry> ReadRootEntries(const disk::ContinueFlag* running = nullptr);

    // List mode: the folder's entries replace the folder-contents list.
    void ListFolder(const std::string& folder_path, uint64_t cluster, bool in_use);
    // Search mode: every entry below the folder (recursively) that matches goes to the
    // search-result list; on_hit is told of each.
    void SearchFolder(const std::string& folder_path, uint64_t cluster, bool in_use,
                      const std::function<bool(const disk::FoundItem&)>& matches,
                      const std::function<void(const disk::FoundItem&)>& on_hit,
                      const disk::ContinueFlag* running);

    // Turns a decoded entry into the listed item: a deleted entry's status becomes the
    // judgement of its space ("d" all free, "s" partly or wholly reused).
    disk::FoundItem Finish(const DecodedEntry& entry) const;

  private:
    DecodeContext Context(const std::string& folder_path, bool root) const;
    bool Stopped() const { return m_running && !m_running->load(); }
    void ScanVolume(bool scan);
    // finished holds the entries' items when they were made already (the root's).
    void ScanEntries(const std::vector<DecodedEntry>& entries,
                     const std::vector<disk::FoundItem>& finished, int64_t parent_index,
                     const std::string& folder_path, int depth);

    CFatVolume& m_volume;
    FatScanResults& m_results;
    NameOptions m_names;
    // State of a running scan.
    disk::ProgressSink* m_sink = nullptr;
    const disk::ContinueFlag* m_running = nullptr;
    ClusterSet m_claims;  // clusters read as part of a folder by this scan
    uint64_t m_item_budget = 0;
};

// Stops a walk in a volume crafted to nest folders without end.
constexpr int MAX_FOLDER_DEPTH = 256;

// The most items a scan of the volume lists: one per 2 KiB of the volume's sectors that
// exist on the device, and at least 65,536. A volume holds at most one file per cluster
// besides empty files, and an item costs some hundred bytes of memory.
uint64_t ItemBudget(const CFatVolume& volume);

}  // namespace fat
