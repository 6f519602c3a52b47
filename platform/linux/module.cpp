#include "platform/module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/system.h"

#ifndef FERROMAX_VERSION_MAJOR
#define FERROMAX_VERSION_MAJOR 0
#define FERROMAX_VERSION_MINOR 0
#define FERROMAX_VERSION_PATCH 0
#endif

namespace platform {

namespace {

// The built-in shell module: its handle is the address of this object.
struct BuiltinModule {
    const char* name;
    DWORD major;
    DWORD minor;
};
BuiltinModule g_shell32{"shell32.dll", 6, 0};

HRESULT Shell32DllGetVersion(DLLVERSIONINFO* info) {
    if (!info || info->cbSize != sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
    info->dwMajorVersion = g_shell32.major;
    info->dwMinorVersion = g_shell32.minor;
    info->dwBuildNumber = 0;
    info->dwPlatformID = DLLVER_PLATFORM_NT;
    return S_OK;
}

bool IsBuiltin(HMODULE module) {
    return module == &g_shell32;
}

// The first file of folder (names in byte order) equal to name without regard to case.
std::string FindInFolder(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    std::vector<std::string> matches;
    while (dirent* entry = ::readdir(dir))
        if (strcasecmp(entry->d_name, name.c_str()) == 0) matches.push_back(entry->d_name);
    ::closedir(dir);
    if (matches.empty()) return {};
    std::sort(matches.begin(), matches.end());
    return folder + "/" + matches.front();
}

}  // namespace

std::string ResolveModulePath(const char* name) {
    if (!name || !*name) return {};
    std::string wanted = name;
    if (wanted.find('/') != std::string::npos) return wanted;
    if (strcasecmp(wanted.c_str(), g_shell32.name) == 0) return {};
    std::string folder = ProgramFolder();
    if (std::string found = FindInFolder(folder, wanted); !found.empty()) return found;
    if (wanted.size() > 4 && strcasecmp(wanted.c_str() + wanted.size() - 4, ".dll") == 0) {
        std::string so = wanted.substr(0, wanted.size() - 4) + ".so";
        if (std::string found = FindInFolder(folder, so); !found.empty()) return found;
    }
    return {};
}

HMODULE LoadLibraryA(const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (std::strchr(name, '/') == nullptr && strcasecmp(name, g_shell32.name) == 0)
        return &g_shell32;
    std::string path = ResolveModulePath(name);
    void* handle = ::dlopen(path.empty() ? name : path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) SetLastError(ERROR_MOD_NOT_FOUND);
    return handle;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (IsBuiltin(module)) {
        if (std::strcmp(name, "DllGetVersion") == 0)
            return reinterpret_cast<FARPROC>(&Shell32DllGetVersion);
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = ::dlsym(module, name);
    if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE_;
    }
    if (IsBuiltin(module)) return TRUE_;
    return ::dlclose(module) == 0 ? TRUE_ : FALSE_;
}

HRESULT FillSuiteVersion(DLLVERSIONINFO* info) {
    if (!info || info->cbSize != sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
    info->dwMajorVersion = FERROMAX_VERSION_MAJOR;
    info->dwMinorVersion = FERROMAX_VERSION_MINOR;
    info->dwBuildNumber = FERROMAX_VERSION_PATCH;
    info->dwPlatformID = DLLVER_PLATFORM_NT;
    return S_OK;
}

}  // namespace platform
