/*
 * Scans a FAT volume's clusters for file signatures and folder starts, judging each cluster by its
 * first 512 bytes only. ScanFatClusters reads the range in batches through ReadInBatches and hands
 * each cluster's first sector to ClassifyFatCluster. ClassifyFatCluster returns a verdict: blank,
 * a signature row, a folder, and for a dated folder a LostFatFolder record. The scan collects hits
 * and records until the shared item budget is spent, and keeps in next the cluster where a later
 * scan resumes.
 */
#include "scan/fat_cluster_scan.h"

#include <algorithm>
#include <string>

#include "fat/classify.h"
#include "fat/fat_layout.h"
#include "fat/fat_text.h"
#include "fat/undelete.h"
#include "scan/signature.h"

namespace scan {

namespace {

constexpr size_t BLANK_BYTES = 5;

// Callers pass at least 512 bytes, so taking the first five never runs short.
bool Blank(std::span<const uint8_t> sector) {
    const auto head = sector.first(BLANK_BYTES);
    return std::all_of(head.begin(), head.end(), [](uint8_t b) { return b == 0xF6; }) ||
           std::all_of(head.begin(), head.end(), [](uint8_t b) { return b == 0x00; });
}

// On FAT32 the high word is joined to the low one, so high 0x0001 and low 0x0002 give cluster
// 0x10002; FAT12/16 use the low word alone.
uint64_t EntryCluster(const fat::dirent::Fields& f, bool fat32) {
    return fat32 ? (uint64_t{f.cluster_high} << 16) | f.cluster_low : f.cluster_low;
}

}  // namespace

// Half may be unusable but no more: with 16 entries examined, 8 bad passes and 9 fails.
bool FolderSectorLooksRight(std::span<const uint8_t> sector, uint64_t max_cluster) {
    const fat::SectorClass cls = fat::ClassifySectorBytes(sector, max_cluster);
    return cls.IsDirectory() && cls.bad_clusters == 0 && cls.bad * 2 <= cls.examined;
}

ClusterVerdict ClassifyFatCluster(std::span<const uint8_t> sector, uint64_t n,
                                  const FatClusterRules& rules) {
    namespace de = fat::dirent;
    ClusterVerdict verdict;
    // A short sector is neither blank nor a folder; the verdict is all defaults.
    if (sector.size() < 512) return verdict;
    sector = sector.first(512);
    // Blank is tested before the signature, so a blank sector never yields a hit.
    if (Blank(sector)) {
        verdict.blank = true;
        return verdict;
    }
    verdict.signature_row = MatchSignature(sector);

    const auto dot = de::ReadFields(sector.subspan(0, de::SIZE));
    const auto dotdot = de::ReadFields(sector.subspan(de::SIZE, de::SIZE));
    // A signature row found above is still returned when the entries cannot be read.
    if (!dot || !dotdot) return verdict;
    const bool dot_ok = sector[0] == '.' && (dot->attributes & de::ATTR_DIRECTORY) != 0 && n > 1 &&
                        EntryCluster(*dot, rules.fat32) == n;
    const bool dotdot_ok = sector[de::SIZE] == '.' && sector[de::SIZE + 1] == '.' &&
                           (dotdot->attributes & de::ATTR_DIRECTORY) != 0;
    // The pair alone is a few bytes that any file may hold; a folder's sector also reads as
    // directory entries throughout.
    if (!dot_ok || !dotdot_ok || !FolderSectorLooksRight(sector, rules.max_cluster)) {
        return verdict;
    }
    verdict.folder = true;
    const bool has_date = dotdot->create_date != 0 || dotdot->write_date != 0;
    const bool has_time = dotdot->create_time != 0 || dotdot->write_time != 0;
    // A folder without these dates is still counted as a folder but gets no record.
    if (!has_date || !has_time || dotdot->file_size != 0) return verdict;

    LostFatFolder folder;
    folder.parent_cluster = EntryCluster(*dotdot, rules.fat32);
    disk::FoundItem& item = folder.item;
    item.Origin = disk::ItemOrigin::Fat;
    // With prefix '_' and cluster 1234 the name is "_ 1234".
    item.Name = std::string(1, rules.prefix) + " " + std::to_string(n);
    item.Type = disk::ItemType::Folder;
    item.Status = disk::ItemStatus::Deleted;
    item.FirstCluster = n;
    item.Created = fat::FatItemTime(dotdot->create_date, dotdot->create_time, true);
    item.Modified =
        fat::FatItemTime(dotdot->write_date, dotdot->write_time, dotdot->write_time != 0);
    verdict.record = std::move(folder);
    return verdict;
}

FatClusterScan ScanFatClusters(fat::CFatVolume& volume, uint64_t first, uint64_t last,
                               const FatClusterRules& rules, disk::ProgressSink* sink,
                               const disk::ContinueFlag* running) {
    FatClusterScan out;
    const disk::VolumeInfo& v = volume.Volume();
    const uint64_t spc = v.SectorsPerCluster;
    const uint64_t device_last = volume.LastClusterOnDevice();
    // Clusters 0 and 1 hold no data, so the range starts at 2.
    first = std::max<uint64_t>(first, 2);
    last = last == 0 ? device_last : std::min(last, device_last);
    out.first = first;
    out.last = last;
    // Set before any batch, so a scan stopped at once resumes at first.
    out.next = first;
    out.item_budget = fat::ItemBudget(volume);
    if (spc == 0 || first > last) return out;
    if (sink) {
        sink->SetRange(static_cast<int64_t>(last));
        sink->SetPosition(static_cast<int64_t>(first));
    }

    BatchPlan plan;
    plan.first = v.ClusterToSector(first);
    plan.count = (last - first + 1) * spc;
    // Whole clusters per batch when the cluster size divides a batch (it does for every
    // power-of-two size); other sizes are handled by finding each cluster's first sector.
    plan.batch_sectors = static_cast<uint32_t>(
        std::max<uint64_t>(MIN_BATCH_SECTORS, (MIN_BATCH_SECTORS + spc - 1) / spc * spc));
    const SectorReader read = [&volume](uint64_t sector, uint32_t count, uint8_t* bytes) {
        return volume.ReadSectorsAt(sector, count, bytes);
    };

    const BatchStats stats = ReadInBatches(read, plan, running, [&](const SectorBatch& batch) {
        const uint64_t batch_end = batch.first + batch.count;
        // The first cluster whose first sector lies in this batch.
        const uint64_t offset = batch.first - v.FirstDataSector;
        // Rounds up to the first whole cluster: with 4 sectors per cluster and a batch 6 sectors
        // into the data area, (6 + 3) / 4 = 2 gives cluster 4, since cluster 3 began in the batch
        // before.
        uint64_t n = 2 + (offset + spc - 1) / spc;
        for (; n <= last && v.ClusterToSector(n) < batch_end; ++n) {
            const ClusterVerdict verdict =
                ClassifyFatCluster(batch.Sector(v.ClusterToSector(n)), n, rules);
            if (verdict.blank) continue;
            if (verdict.folder) {
                ++out.folders_seen;
                if (sink) sink->AddCounter(COUNTER_FOUND_FOLDERS);
            }
            // Hits and folder records share one budget, checked only when this cluster would add
            // to either.
            const bool room = out.found.size() + out.folders.size() < out.item_budget;
            if ((verdict.signature_row != 0 || verdict.record) && !room) {
                out.budget_reached = true;
                // Cluster n is not kept, so a resume examines it again; returning false asks
                // ReadInBatches to stop.
                out.next = n;
                return false;
            }
            if (verdict.signature_row != 0) {
                out.found.push_back(MakeFoundDataItem(verdict.signature_row,
                                                      batch.Sector(v.ClusterToSector(n)), n,
                                                      rules.prefix, rules.default_size));
                if (sink) sink->AddCounter(COUNTER_FOUND_FILES);
            }
            if (verdict.record) out.folders.push_back(*verdict.record);
        }
        // The first cluster past this batch; the position shows the last one examined.
        out.next = n;
        if (sink) sink->SetPosition(static_cast<int64_t>(n - 1));
        return true;
    });
    out.unreadable_sectors = stats.unreadable;
    // A stop caused by the budget is told by budget_reached, not by stopped.
    out.stopped = stats.stopped && !out.budget_reached;
    return out;
}

}  // namespace scan
