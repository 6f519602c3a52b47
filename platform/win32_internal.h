// Shared between the implementation files of the Windows-shaped calls. Internal to platform/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32_types.h"

namespace platform {

class IBlockDevice;
class Machine;

namespace internal {

void SetError(DWORD error);
DWORD ErrnoError(int e);

// What a device handle reads: the machine it was opened on, the source and the window.
struct DeviceHandleFacts {
    std::shared_ptr<const Machine> machine;
    std::shared_ptr<IBlockDevice> device;
    int source = -1;  // -1 for attached devices
    char letter = 0;
    bool is_volume = false;
    bool is_physical_disk = false;
    uint64_t window_offset = 0;
    uint64_t window_length = 0;
};
// False (and ERROR_INVALID_HANDLE or ERROR_INVALID_FUNCTION set) for an unknown or a file
// handle.
bool DeviceOf(HANDLE handle, DeviceHandleFacts* facts);

// The host path of a path given to the file calls: host paths stay as they are; "X:\a\b" on
// a folder drive, or on a drive whose volume the host has mounted, becomes the host path
// below it. Empty when the drive has no host folder or the path climbs out of it.
std::string HostPathFor(const std::string& path);

}  // namespace internal
}  // namespace platform
