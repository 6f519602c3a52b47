// Texts of the FAT engine: dates and times of directory entries, short and long names, the
// long-name checksum, the file-type table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "disk/found_item.h"
#include "disk/utf8.h"

namespace fat {

// Name options: the character shown in place of the lost first character of a deleted
// short name (the "DeleteFileChar" setting, default '@') and the OEM code page of short
// names (437 by default; 932, 936, 949 and 950 are double-byte code pages).
struct NameOptions {
    std::string replacement = "@";
    int oem_code_page = 437;
};

// The standard long-name checksum over the 11 bytes of name and extension.
uint8_t LfnChecksum(std::span<const uint8_t> short_name);

// "%04d-%02d-%02d" of a date word, "xxxx-xx-xx" for 0.
std::string FormatFatDate(uint16_t date);
// "%02d-%02d-%02d" (year in full) of a date word, "xx-xx-xx" for 0.
std::string FormatFatDateShort(uint16_t date);
// An entry's date word and time word as a found item's time: no date for a date word of 0;
// the time only when time_present (a modification time word of 0 counts as none).
disk::ItemTime FatItemTime(uint16_t date, uint16_t time, bool time_present);
// Found-item texts: a date word of 0 gives "", else "%04d-%02d-%02d".
std::string ItemDateText(uint16_t date);
// "%02d:%02d:%02d" (hours, minutes, seconds × 2).
std::string ItemTimeText(uint16_t time);

// 1 when t is "YYYY-MM-DD" with a date that exists in the calendar and a year in the range
// a FAT date word can hold (1980 to 2107), else 0.
int IsValidDateText(std::string_view t);

// IsValidDateText of FormatFatDate(date), without the text (0 is not a valid date).
bool IsValidDateWord(uint16_t date);

// True when b is a lead byte of a double-byte character in the code page.
bool IsLeadByte(int code_page, uint8_t b);

// OEM bytes of a short name to UTF-8. Bytes the code page cannot map become U+FFFD.
std::string OemToUtf8(std::string_view bytes, int code_page);

// UTF-16LE code units to UTF-8; unpaired surrogates become U+FFFD.
using disk::Utf16ToUtf8;

// Case flags of a short entry (its byte 12): the base or the extension was written in
// lower case and is shown so.
constexpr uint8_t CASE_LOWER_BASE = 0x08;
constexpr uint8_t CASE_LOWER_EXT = 0x10;

// The short-name text of an entry's 11 name bytes: base and extension, each trimmed of
// spaces, joined with '.' when the extension is not empty. Byte 0 = 0x05 stands for 0xE5.
std::string ShortNameText(std::span<const uint8_t> name11, const NameOptions& options,
                          uint8_t case_flags = 0);

// The listed name of a deleted short entry without a long name: the lost first character
// becomes the replacement character; when the character at position i (2, or the base's
// length − 1 for a base of up to 3 characters) is a double-byte lead byte, the first two
// bytes become two replacement characters.
std::string DeletedShortNameText(std::span<const uint8_t> name11, const NameOptions& options,
                                 uint8_t case_flags = 0);

// The trimmed 3-byte extension of a short name, as OEM text.
std::string ShortExtension(std::span<const uint8_t> name11);

// 1-based position of the upper-cased extension in the 32-entry table (HWP ... WRK), or -1.
int FileTypeIndex(std::string_view extension);

}  // namespace fat
