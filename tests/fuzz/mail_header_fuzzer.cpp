// Fuzz target: the header parser and the encoded-word decoder on any bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "mail/header_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mail::ParseMessageHeaders(std::span<const uint8_t>(data, size));
    mail::DecodeEncodedWords(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
