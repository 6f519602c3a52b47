// Small text services used across the program: the two size formats and the splitting of a
// file name at its first dot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// Sizes in lists, the save dialog and the spreadsheet pages, always rounded up to the next
// whole unit: "512 Byte", "2KByte" (1025 bytes), "3Mbyte" (3,145,728 bytes).
std::string FormatSize(uint64_t bytes);

// Sizes in the status bar and the drive tree: the number in a 4-character field and the
// unit, "1023 BYTE", "1.50 KB", "10.5 MB", "512 GB". The fraction digits are the true
// decimal fraction of the unit, cut (never rounded up). byte_unit is the unit of plain
// bytes (string 32296 of the language library). Units past GB are TB, PB and EB.
std::string FormatSizeShort(uint64_t bytes, std::string_view byte_unit = "BYTE");

// The part before the first '.', or the whole text when it has none.
std::string TextBeforeFirstDot(std::string_view text);
// The part after the first '.', or empty when it has none.
std::string TextAfterFirstDot(std::string_view text);

// The text with A-Z made a-z and every other byte left alone (names' extensions, patterns).
std::string AsciiLower(std::string_view text);

}  // namespace app
