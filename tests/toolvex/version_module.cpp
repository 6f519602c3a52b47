// A module that reports a version of its own through DllGetVersion (5.82), as the shell
// libraries do.
#include "platform/module.h"

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllGetVersion(
    platform::DLLVERSIONINFO* info) {
    if (!info || info->cbSize != sizeof(platform::DLLVERSIONINFO)) return platform::E_INVALIDARG;
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 82;
    info->dwBuildNumber = 3790;
    info->dwPlatformID = platform::DLLVER_PLATFORM_WINDOWS;
    return platform::S_OK;
}
