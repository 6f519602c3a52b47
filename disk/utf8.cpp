#include "disk/utf8.h"

namespace disk {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// c as UTF-8 at out; the byte after it.
char* PutUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Converts units of UTF-16 read by unit(i), i < count. No unit takes more than three bytes
// (a pair of surrogates takes four for two units), so the text is written into room made
// once.
template <typename Unit>
std::string Convert(size_t count, Unit unit) {
    // Names (at most 255 units) are made on the stack and copied once.
    constexpr size_t STACK_UNITS = 256;
    char stack[STACK_UNITS * 3];
    std::string heap;
    if (count > STACK_UNITS) heap.resize(count * 3);
    char* const start = count > STACK_UNITS ? heap.data() : stack;
    char* at = start;
    for (size_t i = 0; i < count; ++i) {
        const char32_t c = unit(i);
        if (c < 0x80) {
            *at++ = static_cast<char>(c);
        } else if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(unit(i + 1))) {
            at = PutUtf8(at, 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            at = PutUtf8(at, REPLACEMENT);
        } else {
            at = PutUtf8(at, c);
        }
    }
    const auto size = static_cast<size_t>(at - start);
    if (count > STACK_UNITS) {
        heap.resize(size);
        return heap;
    }
    return std::string(stack, size);
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, static_cast<size_t>(PutUtf8(bytes, c) - bytes));
}

std::string Utf16ToUtf8(std::u16string_view text) {
    return Convert(text.size(), [&](size_t i) { return char32_t(text[i]); });
}

std::string Utf16LeToUtf8(std::span<const uint8_t> bytes) {
    return Convert(bytes.size() / 2,
                   [&](size_t i) { return char32_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)); });
}

}  // namespace disk
