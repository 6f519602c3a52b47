#include "scan/adopt_candidate.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fat/classify.h"

namespace scan {

namespace {

constexpr uint64_t ROOT_SEARCH_CLUSTERS = 64;
// The root of FAT12/16 volumes on hard disks: 512 entries of 32 bytes.
constexpr uint32_t FAT16_ROOT_ENTRIES = 512;
constexpr uint64_t FAT16_ROOT_SECTORS = FAT16_ROOT_ENTRIES * 32 / 512;

// FAT clusters hold at most 128 sectors; NTFS clusters up to 2 MiB (4096 sectors).
bool ValidClusterSize(uint64_t spc, uint64_t most = 128) {
    return spc != 0 && spc <= most && (spc & (spc - 1)) == 0;
}

disk::FsKind KindOf(CandidateFs fs) {
    switch (fs) {
        case CandidateFs::Fat12:
            return disk::FsKind::Fat12;
        case CandidateFs::Fat16:
            return disk::FsKind::Fat16;
        case CandidateFs::Fat32:
            return disk::FsKind::Fat32;
        case CandidateFs::Ntfs:
            return disk::FsKind::Ntfs;
    }
    return disk::FsKind::None;
}

std::string SizeText(uint64_t sectors) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(sectors) * 512.0 / 1048576.0);
    return text;
}

// The geometry every row sets, in 512-byte sectors.
void Common(const VolumeCandidate& row, uint64_t start, uint64_t end, uint32_t spc,
            disk::VolumeInfo& v) {
    v.BytesPerSector = 512;
    v.BpbBytesPerSector = row.bytes_per_sector;
    v.ReservedSectors = row.reserved_sectors;
    v.SectorsPerCluster = spc;
    v.PartitionStart = start;
    v.PartitionEnd = end;
    v.TotalSectors = end > start ? end - start : 0;
    v.VolumeSizeText = SizeText(v.TotalSectors);
    v.IndexClusters = 0;
    v.RootCluster = 0;
    v.RootEntries = 0;
    v.NumberOfFats = 0;
    v.FatSectors = 0;
    v.FirstFatSector = 0;
}

}  // namespace

uint32_t InferFatRootCluster(const SectorReader& read, uint64_t data_start, uint32_t spc,
                             uint64_t max_cluster) {
    if (spc == 0 || max_cluster < 2) return 2;
    const uint64_t clusters = std::min<uint64_t>(ROOT_SEARCH_CLUSTERS, max_cluster - 1);
    std::vector<uint8_t> bytes(clusters * spc * 512);
    if (!read(data_start, static_cast<uint32_t>(clusters * spc), bytes.data())) return 2;
    for (uint64_t k = 0; k < clusters; ++k) {
        const auto first = std::span<const uint8_t>(bytes).subspan(k * spc * 512, 512);
        const fat::SectorClass cls = fat::ClassifySectorBytes(first, max_cluster);
        if (cls.IsDirectory() && !cls.dot_pair) return static_cast<uint32_t>(k + 2);
    }
    return 2;
}

AdoptError AdoptCandidate(const VolumeCandidate& row, const AdoptChoice& choice,
                          disk::VolumeInfo& v, const SectorReader* read) {
    if (row.fs == CandidateFs::Ntfs) {
        uint64_t start = row.start_sector;
        uint32_t spc = row.sectors_per_cluster;
        if (row.origin == 'd') {
            if (!choice.start_sector || !choice.sectors_per_cluster) {
                return AdoptError::NeedsNtfsGeometry;
            }
            start = *choice.start_sector;
            spc = *choice.sectors_per_cluster;
        }
        if (!ValidClusterSize(spc, 4096) || start >= row.end_sector) return AdoptError::BadChoice;
        Common(row, start, row.end_sector, spc, v);
        v.Kind = disk::FsKind::Ntfs;
        v.RootStart = row.root_or_mft;
        v.FirstDataSector = row.root_or_mft;
        v.MaxCluster = v.TotalSectors / spc;
        v.IndexClusters = static_cast<uint32_t>(row.last_value ? row.last_value : 1);
        v.FatOk = 0;
        return AdoptError::None;
    }

    if (row.origin == 'b') {
        const uint64_t start = row.start_sector;
        Common(row, start, row.end_sector, row.sectors_per_cluster, v);
        v.Kind = KindOf(row.fs);
        v.NumberOfFats = row.fat_count;
        v.RootEntries = row.root_entries;
        v.FatSectors = row.last_value;
        v.FirstFatSector = start + row.reserved_sectors;
        v.MaxCluster = row.max_cluster;
        v.RootDirSectors = row.root_dir_sectors;
        const uint64_t fats_end = v.FirstFatSector + uint64_t{row.fat_count} * row.last_value;
        if (row.fs == CandidateFs::Fat32) {
            v.FirstDataSector = fats_end;
            v.RootCluster = row.root_cluster;
            v.RootStart = v.ClusterToSector(row.root_cluster);
        } else {
            v.RootStart = fats_end;
            v.FirstDataSector = fats_end + row.root_dir_sectors;
        }
        v.FatOk = 1;
        return AdoptError::None;
    }

    // An inferred FAT volume: its start sector is the sector of cluster 2.
    if (!choice.fat_type ||
        (*choice.fat_type != CandidateFs::Fat32 && *choice.fat_type != CandidateFs::Fat16)) {
        return AdoptError::NeedsFatType;
    }
    const uint32_t spc = choice.sectors_per_cluster.value_or(row.sectors_per_cluster);
    if (!ValidClusterSize(spc) || row.start_sector >= row.end_sector) return AdoptError::BadChoice;
    const uint64_t data_start = row.start_sector;
    const uint64_t clusters = (row.end_sector - data_start) / spc;
    if (*choice.fat_type == CandidateFs::Fat32) {
        Common(row, data_start, row.end_sector, spc, v);
        v.Kind = disk::FsKind::Fat32;
        v.FirstDataSector = data_start;
        v.MaxCluster = std::min<uint64_t>(clusters + 1, 0x0FFFFFF6);
        v.RootCluster = read ? InferFatRootCluster(*read, data_start, spc, v.MaxCluster) : 2;
        v.RootStart = v.ClusterToSector(v.RootCluster);
        v.RootDirSectors = spc;
    } else {
        const uint64_t root = data_start > FAT16_ROOT_SECTORS ? data_start - FAT16_ROOT_SECTORS : 0;
        if (root == 0) return AdoptError::BadChoice;
        Common(row, root, row.end_sector, spc, v);
        v.Kind = disk::FsKind::Fat16;
        v.RootEntries = FAT16_ROOT_ENTRIES;
        v.RootStart = root;
        v.RootDirSectors = FAT16_ROOT_SECTORS;
        v.FirstDataSector = data_start;
        v.MaxCluster = std::min<uint64_t>(clusters + 1, 0xFFF6);
    }
    v.ReservedSectors = 0;
    v.FatOk = 0;
    return AdoptError::None;
}

}  // namespace scan
