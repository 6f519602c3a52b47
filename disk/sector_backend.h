// The platform-family half of CDiskAccess. The NT backend (nt_backend.cpp) opens devices by
// their \\.\ names through the platform calls; a Windows 9x backend (VWIN32 for logical
// drives, the disk helper library for whole disks) implements the same operations.
// Internal to disk/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk/disk_access.h"

namespace disk::detail {

class SectorBackend {
  public:
    explicit SectorBackend(CDiskAccess& owner) : m_owner(owner) {}
    virtual ~SectorBackend() = default;

    virtual int OpenDevice(int is_logical, const std::string& drive_letter, int disk_number,
                           bool writable) = 0;
    virtual void AttachDevice(std::unique_ptr<platform::IBlockDevice> device) = 0;
    virtual void CloseDevice() = 0;
    virtual bool HasDevice() const = 0;
    virtual uint64_t DeviceSectors() const = 0;
    virtual int ReadSectors(int disk_number, uint64_t first, uint32_t count, void* buffer) = 0;
    virtual int ReadDriveSectors(int drive_index, uint64_t first, uint32_t count, void* buffer) = 0;
    virtual int WriteSectors(int disk_number, uint64_t first, uint32_t count,
                             const void* buffer) = 0;
    // Read-ahead hint for the current device; a backend that cannot fetch ahead ignores it.
    virtual void WillReadSectors(uint64_t /*first*/, uint64_t /*count*/) {}
    virtual int CountPhysicalDisks() = 0;
    virtual void EnumeratePhysicalDisks(std::vector<PhysicalDiskRecord>& disks) = 0;
    virtual void CollectScsiModelNames(std::vector<std::pair<std::string, int>>& names) = 0;
    virtual void EnumerateCdromDrives(std::vector<CdromRecord>& cdroms) = 0;
    virtual void MapDriveLetters(std::vector<DriveMapEntry>& map) = 0;
    virtual int GetVolumeDiskNumber(const std::string& drive_letter) = 0;
    virtual int IsPartitionOnVolume(const std::string& drive_letter) = 0;

  protected:
    VolumeInfo* Volume() const { return m_owner.m_volume; }
    CDiskAccess& Owner() const { return m_owner; }

  private:
    CDiskAccess& m_owner;
};

std::unique_ptr<SectorBackend> MakeNtBackend(CDiskAccess& owner);

}  // namespace disk::detail
