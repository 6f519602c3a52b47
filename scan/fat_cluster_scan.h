// The Data Recovery scan of a FAT volume: the first sector of every cluster in a range is
// looked at for the leading bytes of a known file type and for the "." and ".." entries that
// start a folder. What it finds is what the folder rebuild (scan/fat_rebuild.h) and the
// lost-data listing work from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "disk/found_item.h"
#include "disk/progress.h"
#include "fat/fat_volume.h"
#include "scan/batch_reader.h"
#include "scan/found_data.h"

namespace scan {

// The counters of the cluster scan, by their index in the progress sink.
enum FatClusterCounter : size_t {
    COUNTER_FOUND_FOLDERS = 0,  // clusters that start a folder (recorded or not)
    COUNTER_FOUND_FILES = 1,    // signature hits
};

// A folder found by its "." and ".." entries.
struct LostFatFolder {
    // Type Folder, Status Deleted, FirstCluster the folder's cluster, the name "<prefix> <n>",
    // the times of its ".." entry (which keeps those of the folder's creation).
    disk::FoundItem item;
    uint64_t parent_cluster = 0;  // the ".." entry's cluster: 0 for the root
    // Set by the folder rebuild: the folder's own entries include a sub-folder.
    bool has_subfolder = false;
};

// What the scan needs to know of the volume to judge one sector.
struct FatClusterRules {
    bool fat32 = false;  // clusters carry the high word at 0x14
    uint64_t max_cluster = 0;
    char prefix = '_';                          // the deleted-name character of found names
    uint64_t default_size = uint64_t{1} << 20;  // bytes saved of a hit whose length is unknown
};

// The judgement of one cluster's first sector.
struct ClusterVerdict {
    bool blank = false;     // never written since formatting, or zeros: nothing recognised
    int signature_row = 0;  // the signature table's row, 0 when none
    bool folder = false;    // it starts a folder (counted)
    // The folder's record: only when its ".." entry has a date, a time and size 0.
    std::optional<LostFatFolder> record;
};

// Judges the first sector of cluster n (fewer than 512 bytes: nothing). A folder starts
// with a "." entry (directory bit) naming n itself (n > 1), then a ".." entry (directory
// bit), and its sector must read as directory entries.
ClusterVerdict ClassifyFatCluster(std::span<const uint8_t> sector, uint64_t n,
                                  const FatClusterRules& rules);

// A folder's first sector after its "." and ".." entries: it reads as directory entries
// (fat::ClassifySectorBytes), names no cluster past max_cluster, and at most half of its
// entries are unusable. The dot pair alone passes the directory test whatever follows it.
bool FolderSectorLooksRight(std::span<const uint8_t> sector, uint64_t max_cluster);

// The scan's findings.
struct FatClusterScan {
    FoundDataList found;                 // signature hits, in cluster order
    std::vector<LostFatFolder> folders;  // recorded folders, in cluster order
    uint64_t folders_seen = 0;           // the "found folder" counter
    uint64_t first = 0, last = 0;        // the range scanned (clusters)
    uint64_t next = 0;                   // first cluster not visited (where a Continue resumes)
    uint64_t unreadable_sectors = 0;     // read as zeros
    bool stopped = false;                // the continue flag ended the scan early
    // The scan keeps at most this many hits and folders together (fat::ItemBudget of the
    // volume), so that a crafted or huge volume cannot make the lists outgrow memory.
    uint64_t item_budget = 0;
    bool budget_reached = false;
};

// Scans clusters first..last (clamped to 2..the last cluster on the device; last 0 for that
// last cluster) of the opened volume, reading through ReadInBatches. sink (may be null) gets
// the range (total = last cluster), the position (the cluster reached) and the counters;
// running (may be null) stops the scan between batches.
FatClusterScan ScanFatClusters(fat::CFatVolume& volume, uint64_t first, uint64_t last,
                               const FatClusterRules& rules, disk::ProgressSink* sink,
                               const disk::ContinueFlag* running);

}  // namespace scan
