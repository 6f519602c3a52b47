// Fuzzes the recognisers the partition search and the file-system search share: a boot
// sector read as a volume row (and as a backup), a directory cluster's first sector, and the
// adoption of the row as the selected volume's geometry.
#include <cstddef>
#include <cstdint>
#include <span>

#include "disk/volume_info.h"
#include "scan/adopt_candidate.h"
#include "scan/volume_recognise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const uint64_t at = size > 0 ? uint64_t{data[0]} << 20 : 0;
    if (const auto row = scan::CandidateFromBootSector(bytes, at)) {
        // A row the searches offer is a volume: it has sectors and clusters of a real size.
        if (row->origin != 'b' || row->end_sector <= row->start_sector ||
            row->sectors_per_cluster == 0 ||
            (row->sectors_per_cluster & (row->sectors_per_cluster - 1)) != 0) {
            __builtin_trap();
        }
        if (const auto back = scan::BackupVolumeStart(*row, at); back && *back > at) {
            __builtin_trap();
        }
        disk::VolumeInfo v;
        if (scan::AdoptCandidate(*row, {}, v) != scan::AdoptError::None) __builtin_trap();
        if (v.PartitionStart != row->start_sector || v.SectorsPerCluster == 0) __builtin_trap();
        if (v.Kind != disk::FsKind::Ntfs && v.FirstDataSector < v.FirstFatSector) __builtin_trap();
    }
    if (const auto head = scan::RecogniseDirCluster(bytes)) {
        if (head->cluster < 2 || head->parent == 1 || head->parent == head->cluster) {
            __builtin_trap();
        }
    }
    return 0;
}
