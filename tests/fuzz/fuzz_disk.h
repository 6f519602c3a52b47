// What the whole-volume fuzz targets share: a disk rebuilt from a compact input of sector
// records, the volumes found on it, and a sandboxed destination folder for saves.
//
// Input format: records of a 4-byte little-endian sector number followed by that sector's
// 512 bytes; a short last record is ignored. The disk has DISK_SECTORS sectors (a number
// beyond them wraps), every sector no record names reads as zeros, and a later record of
// the same sector wins. A volume's metadata scattered over tens of MiB (boot sector, FAT,
// folders, MFT, index buffers) so fits into an input of a few hundred KiB that mutations can
// change and move sector by sector. tests/fuzz/make_seeds.py cuts such inputs from the
// fixture images.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "disk/disk_access.h"
#include "disk/partition_record.h"
#include "disk/volume_info.h"
#include "format/byte_reader.h"
#include "platform/block_device.h"

namespace fuzzdisk {

constexpr uint64_t SECTOR_BYTES = 512;
constexpr uint64_t RECORD_BYTES = 4 + SECTOR_BYTES;
// 64 MiB: room for the FAT32 and NTFS fixture volumes.
constexpr uint64_t DISK_SECTORS = 128 * 1024;
// Inputs above this are refused, which bounds the work of one run.
constexpr size_t MAX_INPUT_BYTES = 4u << 20;
// Partitions of one disk a run opens at most.
constexpr size_t MAX_PARTITIONS = 4;

// The disk the input describes. It is read-only: the engines must never write to the disk
// they read, so a write stops the run as a fault.
class SectorRecordDevice : public platform::IBlockDevice {
  public:
    SectorRecordDevice(const uint8_t* data, size_t size) {
        const std::span<const uint8_t> input(data, size);
        for (size_t at = 0; at + RECORD_BYTES <= size; at += RECORD_BYTES) {
            const uint64_t sector = format::Le32(input, at) % DISK_SECTORS;
            m_sectors[sector] = data + at + 4;
        }
    }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        if (offset > SizeBytes() || size > SizeBytes() - offset) return false;
        auto* out = static_cast<uint8_t*>(buffer);
        while (size > 0) {
            const uint64_t sector = offset / SECTOR_BYTES;
            const size_t skip = offset % SECTOR_BYTES;
            const size_t n = std::min<size_t>(size, SECTOR_BYTES - skip);
            const auto found = m_sectors.find(sector);
            if (found == m_sectors.end()) {
                std::memset(out, 0, n);
            } else {
                std::memcpy(out, found->second + skip, n);
            }
            out += n;
            offset += n;
            size -= n;
        }
        return true;
    }
    bool WriteAt(uint64_t, const void*, size_t) override { __builtin_trap(); }
    uint64_t SizeBytes() const override { return DISK_SECTORS * SECTOR_BYTES; }
    bool Writable() const override { return false; }

  private:
    // Sector number to its 512 bytes inside the input (which outlives the device).
    std::unordered_map<uint64_t, const uint8_t*> m_sectors;
};

// A volume to open: its first sector and one past its last.
struct VolumeArea {
    uint64_t start = 0;
    uint64_t end = DISK_SECTORS;
};

// The volumes of the disk: the whole disk (a volume without a partition table), then the
// partitions the partition reader lists (at most MAX_PARTITIONS). Whether sector 0 is a
// partition table is left to the engines: each area that holds no volume is refused by them.
inline std::vector<VolumeArea> VolumeAreas(const uint8_t* data, size_t size) {
    disk::CDiskAccess reader;
    reader.AttachDevice(std::make_unique<SectorRecordDevice>(data, size));
    std::vector<disk::PartitionRecord> parts;
    reader.ReadPartitionTable(&parts);
    std::vector<VolumeArea> areas{VolumeArea{}};
    for (const auto& p : parts) {
        if (areas.size() > MAX_PARTITIONS) break;
        areas.push_back({p.FirstSector, p.EndSector});
    }
    return areas;
}

// Runs visit(data, size, area) on every volume area of the input; inputs above
// MAX_INPUT_BYTES are refused. The value of a fuzz target's entry point.
template <typename Visit>
int ForEachVolume(const uint8_t* data, size_t size, Visit visit) {
    if (size > MAX_INPUT_BYTES) return 0;
    for (const auto& area : VolumeAreas(data, size)) visit(data, size, area);
    return 0;
}

// A selection of the volume in area of the input's disk, as the programs make it for a
// physical disk, with the disk attached to access.
inline void SelectArea(const uint8_t* data, size_t size, const VolumeArea& area,
                       disk::CDiskAccess& access, disk::VolumeInfo& volume) {
    access.AttachDevice(std::make_unique<SectorRecordDevice>(data, size));
    volume.IsLogical = 0;
    volume.DiskNumber = 0;
    volume.PartitionStart = area.start;
    volume.PartitionEnd = area.end;
}

// A destination folder for one save, three levels below a private sandbox, so a recovered
// name that climbs out of the destination ("..", a separator) lands where Check sees it.
class SaveSandbox {
  public:
    SaveSandbox() {
        std::error_code ec;
        m_root = std::filesystem::temp_directory_path(ec) /
                 ("ferromax-fuzz-" + std::to_string(::getpid()));
        m_out = m_root / "a" / "b" / "out";
        std::filesystem::remove_all(m_root, ec);
        std::filesystem::create_directories(m_out, ec);
        if (ec) __builtin_trap();
    }
    ~SaveSandbox() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::string Destination() const { return m_out.string(); }
    // Stops the run when anything but the destination chain exists in the sandbox, or a
    // symbolic link was made inside the destination (a later write could follow it out).
    void Check() const {
        std::error_code ec;
        const std::string out = m_out.string() + "/";
        for (auto it = std::filesystem::recursive_directory_iterator(m_root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::filesystem::path& p = it->path();
            if (p == m_root / "a" || p == m_root / "a" / "b" || p == m_out) continue;
            if (p.string().rfind(out, 0) != 0) __builtin_trap();
            if (it->is_symlink(ec)) __builtin_trap();
        }
    }

  private:
    std::filesystem::path m_root;
    std::filesystem::path m_out;
};

}  // namespace fuzzdisk
