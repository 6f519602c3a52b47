#include "disk/disk_access.h"

#include "disk/volume_info.h"

namespace disk {

CDiskAccess::CDiskAccess(MachineLists* lists, VolumeInfo* volume)
    : m_lists(lists), m_volume(volume) {}

CDiskAccess::~CDiskAccess() = default;

void CDiskAccess::AttachDevice(std::unique_ptr<platform::IBlockDevice> device) {
    m_device = std::move(device);
}

void CDiskAccess::CloseDevice() { m_device.reset(); }

bool CDiskAccess::HasDevice() const { return m_device != nullptr; }

uint64_t CDiskAccess::DeviceSectors() const {
    return m_device ? m_device->SizeBytes() / SECTOR_SIZE : 0;
}

int CDiskAccess::ReadSectors(int /*disk_number*/, uint64_t first, uint32_t count, void* buffer) {
    if (!m_device) return 0;
    if (first > UINT64_MAX / SECTOR_SIZE) return 0;
    return m_device->ReadAt(first * SECTOR_SIZE, buffer, size_t{count} * SECTOR_SIZE) ? 1 : 0;
}

int CDiskAccess::ReadDriveSectors(int /*drive_index*/, uint64_t first, uint32_t count,
                                  void* buffer) {
    return ReadSectors(0, first, count, buffer);
}

int CDiskAccess::WriteSectors(int /*disk_number*/, uint64_t first, uint32_t count,
                              const void* buffer) {
    if (!m_device) return 0;
    if (first > UINT64_MAX / SECTOR_SIZE) return 0;
    return m_device->WriteAt(first * SECTOR_SIZE, buffer, size_t{count} * SECTOR_SIZE) ? 1 : 0;
}

}  // namespace disk
