// Loadable modules and their versions.
//
// A module is a shared object. LoadLibraryA takes a path (with a '/'), or a bare file name
// looked for in the program folder without regard to case, first as given and then with a
// ".dll" ending replaced by ".so"; a name found nowhere is left to the dynamic loader's own
// search. "Shell32.dll" names the platform's shell, a module built into this layer.
//
// Versions. Every module of the suite exports a C function DllGetVersion that fills the
// 20-byte DLLVERSIONINFO record with the suite's version; FERROMAX_DEFINE_DLL_VERSION() in
// one source file of a module defines it. The built-in shell reports 6.0, the level of
// shell whose services this platform offers.
#pragma once

#include <string>

#include "platform/win32_types.h"

namespace platform {

using HMODULE = void*;
using HRESULT = int32_t;
using FARPROC = void (*)();

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline bool FAILED(HRESULT hr) {
    return hr < 0;
}

struct DLLVERSIONINFO {
    DWORD cbSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformID;
};
static_assert(sizeof(DLLVERSIONINFO) == 20);
constexpr DWORD DLLVER_PLATFORM_WINDOWS = 1;
constexpr DWORD DLLVER_PLATFORM_NT = 2;

using DLLGETVERSIONPROC = HRESULT (*)(DLLVERSIONINFO*);

// Null with the last error set (ERROR_MOD_NOT_FOUND) when the module cannot be loaded.
HMODULE LoadLibraryA(const char* name);
// Null with ERROR_PROC_NOT_FOUND when the module has no such export.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// The file LoadLibraryA would load for name ("" for a built-in module or when none is
// found in the program folder).
std::string ResolveModulePath(const char* name);

// Fills info for a module of the suite (cbSize must be 20).
HRESULT FillSuiteVersion(DLLVERSIONINFO* info);

}  // namespace platform

// The module's version export; place once in one source file of the module.
#define FERROMAX_DEFINE_DLL_VERSION()                                                  \
    extern "C" __attribute__((visibility("default"))) platform::HRESULT DllGetVersion( \
        platform::DLLVERSIONINFO* info) {                                              \
        return platform::FillSuiteVersion(info);                                       \
    }
