// The NTFS folder structure rebuild: turns the lost records of the signature scan into the
// "Lost Folder" tree. Found folders directly under the root become top-level Lost Folder
// items; records whose parent folder is gone hang below one virtual folder per missing
// parent record.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "disk/found_item.h"
#include "disk/progress.h"
#include "ntfs/ntfs_engine.h"

namespace scan {

struct NtfsRebuildResult {
    // The Lost Folder items (all with ParentRecord 5): the top-level found folders, then the
    // virtual folders.
    disk::FoundItemList items;
    std::unordered_set<uint64_t> virtual_records;
    uint64_t folded = 0;  // extension records folded into their base records
    uint64_t cycles = 0;  // parent chains among found folders that loop
};

// Rebuilds the Lost Folder items from the lost-folder list F and the lost-file list L
// (extension records in them are folded away). prefix is the deleted-name character.
// - A folder whose parent is the root (5) is a top-level item; one without a name is
//   called "<prefix> 0x%08X" of its record number.
// - Other records are followed up through F to the root. Where a parent is in neither F nor
//   the root, that parent record is gone: one virtual folder is made for it ("<prefix>
//   %08X" when met from a folder, "<prefix> %08d" from a file), at most one per record
//   number, never for the number of a found folder.
// - A chain that meets itself again is a loop: its member with the lowest record number is
//   placed at the top, so that the loop and what hangs below it stay reachable.
// progress gets the range (entries of F and L) and the position.
NtfsRebuildResult RebuildNtfs(std::vector<ntfs::NtfsEntry>& folders,
                              std::vector<ntfs::NtfsEntry>& files, char prefix,
                              disk::ProgressSink* progress);

}  // namespace scan
