// Sequential reading of a long sector range for the deep scans.
//
// The scans look at every sector (or the first sector of every cluster) of a volume or a
// disk. They read in large batches so that the device, not the number of calls, sets the
// pace, and the next batch is read on a second thread while the caller classifies the
// current one. A batch that cannot be read is read again sector by sector, so that one bad
// sector costs 512 bytes of the scan and not a whole batch.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "disk/progress.h"

namespace scan {

// Reads count sectors from first into out (count × 512 bytes). False when the read failed.
using SectorReader = std::function<bool(uint64_t first, uint32_t count, uint8_t* out)>;

// 1 MiB: the smallest batch the scans read, whatever their own unit.
inline constexpr uint32_t MIN_BATCH_SECTORS = 2048;

// The most items a scan of range_bytes keeps: one per 2 KiB of the range, at least 65,536.
// A scan's hits come from the disk's bytes; this bounds its memory by what is scanned.
inline uint64_t ScanItemBudget(uint64_t range_bytes) {
    return std::max<uint64_t>(65536, range_bytes / 2048);
}

// One batch handed to the caller: sectors first … first + count − 1, followed by up to
// `lookahead` sectors of what comes next (records and headers that cross the end of the
// batch are whole there). A sector that could not be read holds zeros and is listed in
// unreadable (sector numbers, ascending).
struct SectorBatch {
    uint64_t first = 0;
    uint32_t count = 0;
    uint32_t lookahead = 0;
    std::span<const uint8_t> bytes;  // (count + lookahead) × 512
    std::span<const uint64_t> unreadable;

    std::span<const uint8_t> Sector(uint64_t sector) const {
        return bytes.subspan(static_cast<size_t>(sector - first) * 512, 512);
    }
};

struct BatchPlan {
    uint64_t first = 0;
    uint64_t count = 0;                          // sectors to visit
    uint32_t batch_sectors = MIN_BATCH_SECTORS;  // raised to MIN_BATCH_SECTORS when smaller
    uint32_t lookahead = 0;                      // extra sectors read past each batch's end
    uint64_t device_sectors = 0;                 // end of what may be read (0: first + count)
};

struct BatchStats {
    uint64_t batches = 0;
    uint64_t failed_batches = 0;  // batches read again sector by sector
    uint64_t unreadable = 0;      // sectors that read as zeros
    bool stopped = false;         // the continue flag or the visitor ended the walk early
    uint64_t next = 0;            // first sector not yet visited (where a Continue resumes)
};

// Visits the plan's sectors batch by batch, in order. The visitor returns false to stop.
// running (may be null) is tested before every batch. The visitor runs on the calling
// thread; reads happen on a helper thread, one batch ahead.
BatchStats ReadInBatches(const SectorReader& read, const BatchPlan& plan,
                         const disk::ContinueFlag* running,
                         const std::function<bool(const SectorBatch&)>& visit);

}  // namespace scan
