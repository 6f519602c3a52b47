// The Windows-shaped basic types that the program's logic is written against. Declared
// from their documented sizes and meanings; served on Linux by the platform layer.
#pragma once

#include <cstdint>

namespace platform {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;

// An opaque handle; INVALID_HANDLE_VALUE (-1) when none.
using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

constexpr BOOL TRUE_ = 1;
constexpr BOOL FALSE_ = 0;

}  // namespace platform
