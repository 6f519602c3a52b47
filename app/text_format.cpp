/*
 * Formats byte counts in two display styles and splits or lowercases names by plain byte
 * operations, with no locale involved.
 */
#include "app/text_format.h"

namespace app {

std::string FormatSize(uint64_t bytes) {
    constexpr uint64_t KIB = 1024;
    constexpr uint64_t MIB = 1024 * 1024;
    if (bytes < KIB) return std::to_string(bytes) + " Byte";
    uint64_t unit = bytes < MIB ? KIB : MIB;
    const char* name = bytes < MIB ? "KByte" : "Mbyte";
    // Rounds up by adding one when there is a remainder: for 1025 bytes, the unit is 1024, giving
    // 1 + 1 = 2 and "2KByte".
    uint64_t whole = bytes / unit + (bytes % unit != 0 ? 1 : 0);
    return std::to_string(whole) + name;
}

std::string FormatSizeShort(uint64_t bytes, std::string_view byte_unit) {
    static const char* const UNITS[] = {"", "KB", "MB", "GB", "TB", "PB", "EB"};
    unsigned index = 0;
    uint64_t divisor = 1;
    // Stops at the largest unit under which the count stays below 1024; even the maximum 64-bit
    // value ends at index 6, EB.
    while (bytes / divisor >= 1024) {
        divisor *= 1024;
        ++index;
    }
    if (index == 0) return std::to_string(bytes) + " " + std::string(byte_unit);

    const uint64_t whole = bytes / divisor;
    const uint64_t rest = bytes % divisor;
    std::string number = std::to_string(whole);
    // A three-digit whole fills the field. For 1536 bytes the result is "1." followed by 5120/1024
    // = 5 and then 0, giving "1.50". For a four-digit whole such as 1023, the loop adds no digits
    // and resize drops the dot, giving "1023 KB".
    if (number.size() != 3) {
        // The fraction rest / divisor written digit by digit: each step multiplies the
        // remainder by ten, which stays below 10 × 2^60 and so inside 64 bits.
        number += '.';
        uint64_t remainder = rest;
        while (number.size() < 4) {
            remainder *= 10;
            number += static_cast<char>('0' + remainder / divisor);
            remainder %= divisor;
        }
        number.resize(4);
    }
    return number + " " + UNITS[index];
}

std::string TextBeforeFirstDot(std::string_view text) {
    // When there is no dot, find returns npos and substr keeps the whole text.
    return std::string(text.substr(0, text.find('.')));
}

std::string TextAfterFirstDot(std::string_view text) {
    size_t dot = text.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(text.substr(dot + 1));
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace app
