// The sender, subject and date of a message, taken from the header lines at its start, with
// encoded words (RFC 2047, B and Q) decoded to UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mail {

struct MessageHeaders {
    std::string from;     // decoded display name, a space and the <address> part
    std::string subject;  // decoded
    std::string date;
};

// text: the first bytes of a message (at most 4,096 are looked at).
MessageHeaders ParseMessageHeaders(std::span<const uint8_t> text);

// Decodes the encoded words of a header value to UTF-8; malformed words stay as they are.
std::string DecodeEncodedWords(std::string_view value);

}  // namespace mail
