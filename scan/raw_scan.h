// The signature scan of a raw area: a sector range of a device that holds no FAT or NTFS
// volume, looked at as a volume of fixed-size virtual clusters. Files start at cluster
// boundaries on every file system this finds data of, so the first sector of every cluster
// is classified. Positions are cluster numbers of that virtual volume: cluster 0 starts at
// the range's first sector.
#pragma once

#include <cstdint>
#include <span>

#include "disk/progress.h"
#include "scan/batch_reader.h"
#include "scan/carve.h"
#include "scan/found_data.h"

namespace scan {

// Classifies one sector (at least 512 bytes; the first of a cluster or a sector the scan
// visits): a sector whose first five bytes are all zero or all F6 (the filler of formatted,
// never-written space) is skipped at once; a sector matching a signature row appends its
// found item (name "<prefix> <position>.<ext>", size default_size). True when it appended.
bool ClassifySector(std::span<const uint8_t> sector, uint64_t position, char prefix,
                    uint64_t default_size, FoundDataList& out);

// The default size of a found file whose format does not state its length ("NoFileSize"
// when unset).
inline constexpr uint64_t DEFAULT_FOUND_SIZE = 1ull << 20;

struct RawScanOptions {
    uint64_t first_sector = 0;  // the range's first sector on the device
    uint64_t sector_count = 0;  // sectors of the range
    // The first cluster to classify: 0, or where a stopped scan ended (its read.next as a
    // cluster) to resume it; positions stay numbered from the range's start.
    uint64_t start_cluster = 0;
    uint32_t cluster_size = 4096;  // bytes per virtual cluster, a multiple of 512
    uint64_t device_sectors = 0;   // sectors the device holds (0: the range's end)
    uint64_t default_size = DEFAULT_FOUND_SIZE;
    char prefix = '_';    // the deleted-name character that starts found names
    bool measure = true;  // give every item its size (as MeasureFoundData) during the scan
};

struct RawScanResult {
    FoundDataList found;    // in position order
    PositionMap map;        // where each position lies on the device
    BatchStats read;        // the scan's reading (stopped, next sector to resume from)
    MeasureStats measured;  // the size pass
    uint64_t clusters = 0;  // the first cluster not classified (start_cluster up to it were)
    // The scan stopped at ScanItemBudget of the range's bytes: found holds that many.
    bool budget_reached = false;
};

// Scans the range's clusters through ReadInBatches. progress (may be null): range and
// position in clusters, counter 0 the items found. running (may be null) stops the scan
// between batches and the size pass between items; what was found so far is returned
// (items not measured keep the default size).
RawScanResult RawSignatureScan(const SectorReader& read, const RawScanOptions& options,
                               disk::ProgressSink* progress, const disk::ContinueFlag* running);

}  // namespace scan
