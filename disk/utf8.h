// UTF-16 names of the file systems (FAT long names, NTFS names) as UTF-8. A surrogate that
// is not part of a pair becomes U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace disk {

// Appends the UTF-8 form of code point c.
void AppendUtf8(std::string& out, char32_t c);

std::string Utf16ToUtf8(std::u16string_view text);

// The same for little-endian UTF-16 bytes as they lie on the disk (an odd last byte is
// ignored).
std::string Utf16LeToUtf8(std::span<const uint8_t> bytes);

}  // namespace disk
