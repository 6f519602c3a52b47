// A stand-in for the header parser while it is written elsewhere: the raw values of the first
// "From:", "Subject:" and "Date:" lines. Linked into the .dbx tests only.
#include <string>

#include "mail/header_parse.h"

namespace mail {

namespace {
std::string Value(std::string_view text, std::string_view name) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find("\r\n", at), text.size());
        if (text.substr(at, name.size()) == name) {
            std::string_view value = text.substr(at + name.size(), end - at - name.size());
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        at = end + 2;
    }
    return {};
}
}  // namespace

MessageHeaders ParseMessageHeaders(std::span<const uint8_t> text) {
    const std::string_view view(reinterpret_cast<const char*>(text.data()),
                                std::min<size_t>(text.size(), 4096));
    return {Value(view, "From:"), Value(view, "Subject:"), Value(view, "Date:")};
}

std::string DecodeEncodedWords(std::string_view value) { return std::string(value); }

}  // namespace mail
