// Saving found FAT files and folders to a destination folder: the engine side of the
// "File Save" dialog, shared by the GUI and the CLI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/found_item.h"
#include "disk/save_target.h"
#include "fat/undelete.h"

namespace fat {

class CFatSave {
  public:
    // undelete gives the volume and the folder reader; state is the save's collision state,
    // counters, running flag and progress.
    CFatSave(CFatUndelete& undelete, disk::SaveState& state);

    // Saves every row: files with SaveFile, folders with SaveFolder (their contents depth
    // first). Stops when the state is no longer running.
    void SaveSelection(const disk::FoundItemList& rows, const std::string& destination);

    // Writes one file as folder/name (name made safe). A file in use is read along its FAT
    // chain; a deleted one from consecutive clusters starting at its first cluster (its
    // chain is gone). Holes are left for all-zero clusters. Restores the modification time.
    // 1 when written (written_path, when given, receives the path), 0 when skipped or failed
    // (the state counts and describes failures).
    int SaveFile(const disk::FoundItem& row, const std::string& folder, const std::string& name,
                 std::string* written_path = nullptr);

    // Makes folder/name for a folder row (collisions resolved); 1 and path when it exists
    // afterwards.
    int CreateFolder(const disk::FoundItem& row, const std::string& folder, std::string& path);

    // CreateFolder, then every entry inside saved (recursively), then the folder's time.
    int SaveFolder(const disk::FoundItem& row, const std::string& folder);

  private:
    int SaveFolderContents(const disk::FoundItem& row, const std::string& host_path, int depth);

    CFatUndelete& m_undelete;
    CFatVolume& m_volume;
    disk::SaveState& m_state;
    ClusterSet m_claims;  // clusters read as folders by this SaveFolder
};

// The clusters that hold a file's data, in order, at most enough for its size: a file in use
// (on a volume whose FAT is loaded) along its FAT chain, a deleted one from consecutive
// clusters from its first cluster (its chain is gone). When they hold less than the size,
// shortfall (when given) says why: the chain ends or comes back on itself, the clusters run
// past the last one. Empty for a first cluster out of range.
std::vector<uint64_t> FileClusters(const CFatVolume& volume, const disk::FoundItem& row,
                                   std::string* shortfall = nullptr);

// Sets a saved file's or folder's times from its row (modification date and time; the
// creation time when no modification time is valid).
void RestoreItemTimes(const std::string& path, const disk::FoundItem& row);

}  // namespace fat
