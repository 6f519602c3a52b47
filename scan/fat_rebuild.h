// The folder rebuild of a FAT volume after the cluster scan: which found folders are really
// lost (the "Lost Folder" rows), and which signature hits are only the first cluster of a
// file already known by name (hidden, so that no file is shown twice).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "disk/progress.h"
#include "fat/undelete.h"
#include "scan/fat_cluster_scan.h"
#include "scan/found_data.h"

namespace scan {

// What the rebuild decided, by folder.
enum class FolderReach : uint8_t {
    Lost,           // a top-level Lost Folder row
    Live,           // listed by the live tree
    ListedByFound,  // listed by another found folder
    Root,           // the FAT32 root cluster itself
};

struct FatRebuildResult {
    std::vector<LostFatFolder> lost;  // the Lost Folder rows, in the found folders' order
    std::vector<FolderReach> reach;   // one per found folder
    uint64_t hidden_root_files = 0;   // hits hidden as files of the live root (show 0)
    uint64_t hidden_known_files = 0;  // hits hidden as files a found folder lists (show 2)
};

// Hides the hit at position (a file's first cluster) when name's extension is one of the
// type table's: the last such item at that position gets show 2. True when one was hidden.
bool HideKnownFile(FoundDataList& found, uint64_t position, std::string_view name);

// The top of the ".." chain that starts at folder cluster c: the folder whose ".." names the
// root. 0 when a cluster on the way does not start with its own "." entry and a ".." entry,
// does not read as directory entries, the chain comes back to a cluster it passed, or it is
// deeper than fat::MAX_FOLDER_DEPTH.
uint64_t TopFolderCluster(fat::CFatVolume& volume, uint64_t c);

// Hides root files' hits (same first cluster and type: show 0) and the hits of files the
// found folders list (show 2); classes every found folder and sets has_subfolder on each.
// Folders are read with undelete's reader (without a usable FAT, as consecutive clusters).
// sink (may be null) gets the range (found folders) and the position; running (may be null)
// ends the rebuild early (the folders not yet classed are left out).
FatRebuildResult RebuildFat(fat::CFatUndelete& undelete, std::vector<LostFatFolder>& folders,
                            FoundDataList& found, disk::ProgressSink* sink,
                            const disk::ContinueFlag* running);

}  // namespace scan
