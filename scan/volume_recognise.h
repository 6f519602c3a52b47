// The recognisers the file-system search and the partition search share: a volume's boot
// sector read as a candidate row, and the first sector of a FAT directory cluster read as its
// "." and ".." entries. They judge bytes only; the searches decide where to read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "scan/batch_reader.h"
#include "scan/volume_candidate.h"

namespace scan {

// A boot sector the searches offer: the type test of the rows (an NTFS jump and "NT" id, or a
// FAT type text) and then the geometry test of the engines (format::DecodeBootSector), so
// that a sector that merely says "FAT32" with nonsense geometry is no volume. The row starts
// at start_sector. Master boot records and partition tables are never volumes.
std::optional<VolumeCandidate> CandidateFromBootSector(std::span<const uint8_t> sector,
                                                       uint64_t start_sector);

// Where the volume whose backup boot sector this is begins, when the sector is read as one:
// NTFS keeps its backup in the volume's last sector (start = at - total sectors), FAT32 at
// the sector its boot sector names (start = at - that sector, 6 as formatters write it).
// nullopt when the sector is neither, or the start would fall before the disk.
std::optional<uint64_t> BackupVolumeStart(const VolumeCandidate& read_at, uint64_t at);

// Whether the volume the row describes, placed at start, has its first structure where its
// boot sector puts it: NTFS the MFT's first record ("FILE"), FAT the first FAT (entry 0 and
// 1 begin with the media byte and 0xFF 0xFF). One sector is read.
bool StructureFollows(const VolumeCandidate& row, uint64_t start, const SectorReader& read);

// A boot sector found at `at` read as the volume it belongs to. A backup looks just like the
// boot sector it copies: the row is moved to the start its backup reading gives (and marked
// from_backup) when the volume's structure is found there and not where the sector lies.
VolumeCandidate PlaceBootSector(VolumeCandidate row, uint64_t at, const SectorReader& read);

// The first sector of a FAT directory cluster: "." and ".." entries, both folders of size
// 0, in a sector that holds directory entries.
struct DirClusterHead {
    uint64_t cluster = 0;        // from "."
    uint64_t parent = 0;         // from ".." (0: the root)
    bool fat32 = false;          // ".." carries a high cluster word
    bool both_high = false;      // "." and ".." both carry high cluster words
    bool fat32_entries = false;  // the sector's entries carry high words (FAT32-style)
};
std::optional<DirClusterHead> RecogniseDirCluster(std::span<const uint8_t> sector);

// An NTFS record's first sector as the file-system search meets it: "FILE" at 0.
bool LooksLikeMftRecord(std::span<const uint8_t> sector);

}  // namespace scan
