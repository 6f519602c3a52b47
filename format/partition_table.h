// MBR and EBR partition tables (the sector layout is format/mbr_layout.h): the one
// recognition rule and the one walk of the chain that the machine model, the program's
// partition list and the engines share.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace format {

// One partition of a table.
struct PartitionEntry {
    uint64_t start_sector = 0;  // absolute on the disk
    uint64_t sector_count = 0;
    uint8_t type = 0;
    uint8_t boot = 0;      // the entry's boot indicator (0x80 active)
    bool logical = false;  // found in the EBR chain of an extended partition
    uint32_t number = 0;   // primaries: their slot, 1-4; logical drives from 5 in chain order
};

// True when the sector is a partition table: the 0x55 0xAA signature, every used entry's
// boot indicator 0x00 or 0x80 (anything else is boot code or a boot sector's BPB), and at
// least one used entry (a type, a start and a count) that starts on the disk.
bool LooksLikePartitionTable(std::span<const uint8_t> sector, uint64_t disk_sectors = UINT64_MAX);

// Reads sector n of the disk (512 bytes) into buffer; false when it cannot be read.
using SectorReader = std::function<bool(uint64_t sector, std::span<uint8_t> buffer)>;

// The partitions of the disk whose first sector is mbr, in table order: each primary at its
// slot, each extended partition replaced by the logical drives of its EBR chain. Entries
// without a type, a start or a count, or starting past the disk, are left out. A chain is
// followed through every link (types 0x05, 0x0F and 0x85), never into an EBR already read and
// at most mbr::MAX_EBR_CHAIN EBRs in all; an EBR that cannot be read or is unsigned ends its
// branch.
std::vector<PartitionEntry> WalkPartitionTable(std::span<const uint8_t> mbr, uint64_t disk_sectors,
                                               const SectorReader& read);

}  // namespace format
