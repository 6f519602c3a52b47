// Saving a file found by content: a run of bytes of the device, from the item's first
// sector on, written through the shared save machinery (collision decision, temporary
// file renamed into place, never onto a source of the machine).
#pragma once

#include <cstdint>
#include <string>

#include "disk/save_target.h"
#include "scan/batch_reader.h"
#include "scan/carve.h"
#include "scan/found_data.h"

namespace scan {

struct SaveFoundResult {
    int status = 0;           // 1 written; 0 not (skipped, cancelled, refused or failed)
    uint64_t unreadable = 0;  // sectors that could not be read and were saved as zeros
};

// Bytes of a save read from the device at once.
inline constexpr uint32_t SAVE_FOUND_RUN_SECTORS = 2048;  // 1 MiB

// Writes size bytes of the device, starting at first_sector, to target (a host path; may
// change to a new name on a collision). Reads in runs of SAVE_FOUND_RUN_SECTORS, a failed
// run again sector by sector; an unreadable sector is saved as zeros and counted (and noted
// as an error of the state, the file still saved). The continue flag of state is polled
// between runs: a cancelled file leaves nothing behind. Counts the saved file in state.
SaveFoundResult SaveFoundData(disk::SaveState& state, const SectorReader& read,
                              uint64_t first_sector, uint64_t size, std::string& target);

// Saves a found item (its position placed through map, its size) as folder/<its name>, the
// name made safe; target (may be null) receives the path written.
SaveFoundResult SaveFoundItem(disk::SaveState& state, const SectorReader& read,
                              const PositionMap& map, const FoundDataItem& item,
                              const std::string& folder, std::string* target = nullptr);

}  // namespace scan
