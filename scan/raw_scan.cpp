/*
 * Scans a sector range for files by their content, classifying the first sector of each fixed-size
 * virtual cluster against the signature table. RawSignatureScan plans whole-cluster batches for
 * ReadInBatches and calls ClassifySector for each cluster start in a batch. FoundDataMeasurer
 * sizes the items while their batch is still in memory and finishes the rest after the read. The
 * PositionMap turns cluster numbers back into device sectors.
 */
#include "scan/raw_scan.h"

#include <algorithm>

#include "scan/signature.h"

namespace scan {

bool ClassifySector(std::span<const uint8_t> sector, uint64_t position, char prefix,
                    uint64_t default_size, FoundDataList& out) {
    if (sector.size() < 512) return false;
    // Sectors too short to hold a signature, and sectors of never-written space, are rejected
    // before any signature is compared; a row of 0 from MatchSignature means no match.
    const bool zeros =
        std::all_of(sector.begin(), sector.begin() + 5, [](uint8_t b) { return b == 0; });
    const bool filler =
        std::all_of(sector.begin(), sector.begin() + 5, [](uint8_t b) { return b == 0xF6; });
    if (zeros || filler) return false;
    const int row = MatchSignature(sector);
    if (row == 0) return false;
    out.push_back(MakeFoundDataItem(row, sector, position, prefix, default_size));
    return true;
}

RawScanResult RawSignatureScan(const SectorReader& read, const RawScanOptions& options,
                               disk::ProgressSink* progress, const disk::ContinueFlag* running) {
    RawScanResult result;
    // A cluster smaller than a sector counts as one sector, and a partial cluster at the range's
    // end is not scanned.
    const uint64_t spc = std::max<uint64_t>(1, options.cluster_size / 512);
    result.map = PositionMap{options.first_sector, 0, spc};
    const uint64_t clusters = options.sector_count / spc;
    if (progress) {
        progress->SetRange(static_cast<int64_t>(clusters));
        progress->SetPosition(static_cast<int64_t>(std::min(options.start_cluster, clusters)));
    }
    const uint64_t range_end = options.first_sector + options.sector_count;
    BatchPlan plan;
    // A start_cluster past the range is clamped, which leaves nothing to read.
    const uint64_t start = std::min(options.start_cluster, clusters);
    result.clusters = start;
    // Reading starts at the first cluster to classify. The batch size set next is the larger of
    // four minimum batches and one cluster, rounded down to whole clusters.
    plan.first = options.first_sector + start * spc;
    plan.count = (clusters - start) * spc;
    // Whole clusters per batch, so that every cluster's first sector lies in one batch.
    plan.batch_sectors =
        static_cast<uint32_t>((std::max<uint64_t>(MIN_BATCH_SECTORS * 4, spc) / spc) * spc);
    plan.device_sectors = options.device_sectors ? options.device_sectors : range_end;
    // Files are measured while their batch is in memory; only a file that started in an
    // earlier batch reads its first part again.
    FoundDataMeasurer measurer(result.map, range_end, options.default_size);
    const uint64_t budget = ScanItemBudget(options.sector_count * 512);
    result.read = ReadInBatches(read, plan, running, [&](const SectorBatch& batch) {
        // The first cluster whose first sector lies in the batch.
        const uint64_t rel = batch.first - options.first_sector;
        // Rounds up to the first cluster that starts at or after the batch's first sector.
        // Example: with spc 8, a batch starting 20 sectors into the range gives cluster 3, at
        // sector 24.
        uint64_t cluster = (rel + spc - 1) / spc;
        for (; options.first_sector + cluster * spc < batch.first + batch.count; ++cluster) {
            // At the budget the loop stops, and the callback's false return stops the reading as
            // well.
            if (result.found.size() >= budget) {
                result.budget_reached = true;
                break;
            }
            const uint64_t sector = options.first_sector + cluster * spc;
            if (ClassifySector(batch.Sector(sector), cluster, options.prefix, options.default_size,
                               result.found) &&
                progress) {
                progress->SetCounter(0, static_cast<int64_t>(result.found.size()));
            }
        }
        // The next cluster to classify, so a stopped scan reports where it can resume.
        result.clusters = cluster;
        if (options.measure) measurer.MeasureReady(result.found, read, batch.bytes, batch.first);
        if (progress) progress->SetPosition(static_cast<int64_t>(cluster));
        return !result.budget_reached;
    });
    // The size pass finishes the items whose measuring needs data past their own batch.
    if (options.measure) {
        result.measured = measurer.Finish(result.found, read, running);
        if (progress) progress->SetCounter(0, static_cast<int64_t>(result.found.size()));
    }
    return result;
}

}  // namespace scan
