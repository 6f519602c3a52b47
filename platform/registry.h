// The registry: keys under two roots holding typed values, served on this platform by a
// per-user SQLite database shared by every process of the suite (the recovery program,
// the tray program, the simulated drivers).
//
// The store is the file named by the FERROMAX_REGISTRY environment variable, else
// $XDG_CONFIG_HOME/ferromax/registry.db, else ~/.config/ferromax/registry.db. Key paths are
// backslash-separated and, like value names, compared without regard to (ASCII) case.
// Several processes may read and write at once: each change is one transaction and a
// writer waits for a busy store instead of failing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32_types.h"

namespace platform {

using HKEY = uintptr_t;
using REGSAM = DWORD;
using LSTATUS = LONG;

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Access rights of an open key.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options and dispositions of RegCreateKeyExA.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The longest value the store accepts (bytes).
constexpr DWORD REG_MAX_VALUE_BYTES = 1u << 20;

// Every call returns ERROR_SUCCESS (0) or an error code of platform/last_error.h:
// ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_ACCESS_DENIED when the handle
// lacks the right, ERROR_INVALID_HANDLE for a closed or unknown handle, ERROR_MORE_DATA when
// the caller's buffer is too small, ERROR_CANTOPEN / ERROR_CANTWRITE when the store itself
// fails.

// Opens an existing key below key (a root or an open key); subKey null or empty opens key
// itself again.
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM sam, HKEY* result);

// Opens the key, creating it and every missing parent first. disposition (may be null)
// tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. The class and security arguments of
// the classic call are accepted and ignored.
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                        REGSAM sam, const void* security, HKEY* result, DWORD* disposition);

LSTATUS RegCloseKey(HKEY key);

// Reads value name (null or empty: the key's default value). type and data may be null.
// With data null, *cbData receives the size. When *cbData is too small, ERROR_MORE_DATA is
// returned, *cbData receives the size and data is left as it was.
LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* cbData);

// Stores cbData bytes as value name with the given type. A REG_SZ value is stored as given
// (callers include the terminating zero); a REG_DWORD needs exactly 4 bytes.
LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD cbData);

LSTATUS RegDeleteValueA(HKEY key, const char* name);

// Deletes a key that has no subkeys, with its values.
LSTATUS RegDeleteKeyA(HKEY key, const char* subKey);

// The i-th subkey name of key in name order; ERROR_NO_MORE_ITEMS past the last.
LSTATUS RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD cchName);

// The store's file as this process uses it now (after FERROMAX_REGISTRY and the defaults).
std::string RegistryStorePath();

}  // namespace platform
