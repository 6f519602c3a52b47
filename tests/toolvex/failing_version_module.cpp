// A module whose DllGetVersion fails.
#include "platform/module.h"

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllGetVersion(
    platform::DLLVERSIONINFO*) {
    return platform::E_FAIL;
}
