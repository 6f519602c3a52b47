// Header lines of a message: the first From:, Subject: and Date: of its header block,
// unfolded, with RFC 2047 encoded words decoded and every value handed out as UTF-8.
#include "mail/header_parse.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "disk/utf8.h"

namespace mail {

namespace {

// The header parser looks at this many bytes of a message, no more.
constexpr size_t HEADER_WINDOW = 4096;
// The date is shown with at most this many characters of its value (the leading space
// after the colon counted), which keeps the day, the date and the time.
constexpr size_t DATE_CHARS = 26;

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

char AsciiLowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The length of the UTF-8 sequence at s[i], or 0 when none starts there (overlong forms,
// surrogates and code points past U+10FFFF are refused).
size_t Utf8SequenceAt(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i < len) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    return len;
}

// Header bytes of no named set: kept when they are UTF-8, else read as Latin-1 (what
// 8-bit headers of older mail programs mostly are).
std::string ToUtf8(std::string_view bytes) {
    bool valid = true;
    for (size_t i = 0; i < bytes.size() && valid;) {
        const size_t len = Utf8SequenceAt(bytes, i);
        valid = len != 0;
        i += len;
    }
    if (valid) return std::string(bytes);
    std::string out;
    for (char c : bytes) disk::AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (IsSpace(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (IsSpace(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Converts bytes in the named character set to UTF-8 with glibc's iconv; nullopt when the
// set is unknown or the bytes are not valid in it.
std::optional<std::string> ConvertCharset(std::string_view charset, std::string_view bytes) {
    const std::string name(charset);
    iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    std::vector<char> in(bytes.begin(), bytes.end());
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char buf[1024];
    bool ok = true;
    // The null input at the end flushes a stateful set (ISO-2022-JP) back to its start.
    for (bool flushing = false;;) {
        char* out_ptr = buf;
        size_t out_left = sizeof buf;
        const size_t rc = flushing ? ::iconv(cd, nullptr, nullptr, &out_ptr, &out_left)
                                   : ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        out.append(buf, static_cast<size_t>(out_ptr - buf));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            ok = false;  // EILSEQ or EINVAL: a byte sequence the set does not have
            break;
        }
        if (flushing) break;
        flushing = true;
    }
    ::iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

// Bytes in a named set as UTF-8: the set's conversion, or the bytes themselves when the set
// is unknown or does not fit them (then as UTF-8 or Latin-1, see ToUtf8).
std::string CharsetToUtf8(std::string_view charset, std::string_view bytes) {
    if (auto converted = ConvertCharset(charset, bytes)) return *converted;
    return ToUtf8(bytes);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else {
            return std::nullopt;
        }
        if (padding) return std::nullopt;  // data after the padding
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    if (bits >= 6 || padding > 2) return std::nullopt;  // one stray character in a quantum
    return out;
}

// The Q encoding as this program reads it: every '=' is dropped, then each pair of the
// characters 0-9 and A-F becomes one byte; '_' is a space; anything else stays.
std::string DecodeQ(std::string_view text) {
    std::string stripped;
    for (char c : text)
        if (c != '=') stripped.push_back(c);
    std::string out;
    for (size_t i = 0; i < stripped.size(); ++i) {
        const int hi = HexValue(stripped[i]);
        const int lo = i + 1 < stripped.size() ? HexValue(stripped[i + 1]) : -1;
        if (hi >= 0 && lo >= 0) {
            out.push_back(static_cast<char>(hi * 16 + lo));
            ++i;
        } else {
            out.push_back(stripped[i] == '_' ? ' ' : stripped[i]);
        }
    }
    return out;
}

struct EncodedWord {
    size_t end = 0;  // one past the closing "?="
    std::string charset;
    std::string bytes;  // decoded, still in charset
};

// The encoded word "=?charset?B|Q?text?=" starting at pos; nullopt when malformed.
std::optional<EncodedWord> ParseEncodedWord(std::string_view s, size_t pos) {
    if (s.compare(pos, 2, "=?") != 0) return std::nullopt;
    const size_t q1 = s.find('?', pos + 2);
    if (q1 == std::string_view::npos || q1 == pos + 2) return std::nullopt;
    if (q1 + 2 >= s.size() || s[q1 + 2] != '?') return std::nullopt;
    const char enc = s[q1 + 1];
    const size_t text_start = q1 + 3;
    const size_t close = s.find("?=", text_start);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view charset = s.substr(pos + 2, q1 - pos - 2);
    const std::string_view text = s.substr(text_start, close - text_start);
    auto bad_char = [](char c) { return IsSpace(c) || c == '\r' || c == '\n'; };
    if (std::any_of(charset.begin(), charset.end(), bad_char) ||
        std::any_of(text.begin(), text.end(), bad_char))
        return std::nullopt;
    // RFC 2231 adds a language after '*': it does not change the bytes.
    charset = charset.substr(0, charset.find('*'));
    if (charset.empty()) return std::nullopt;
    EncodedWord word;
    word.end = close + 2;
    word.charset = std::string(charset);
    if (enc == 'B' || enc == 'b') {
        auto decoded = DecodeBase64(text);
        if (!decoded) return std::nullopt;
        word.bytes = std::move(*decoded);
    } else if (enc == 'Q' || enc == 'q') {
        word.bytes = DecodeQ(text);
    } else {
        return std::nullopt;
    }
    return word;
}

// Control characters from a decoded word (a CR LF, a NUL) would break the one-line fields:
// each becomes a space.
void BlankControls(std::string& s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
}

size_t Utf8Length(std::string_view s) {
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first count characters of a UTF-8 string.
std::string_view Utf8Prefix(std::string_view s, size_t count) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == count)
            return s.substr(0, i);
    }
    return s;
}

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLowerChar(line[i]) != AsciiLowerChar(prefix[i])) return false;
    return true;
}

// The value of the first header named name (with its colon) in the header block of text,
// continuation lines joined; nullopt when the block has no such header.
std::optional<std::string> HeaderValue(std::string_view text, std::string_view name) {
    size_t pos = 0;
    bool seen_line = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t next = end + 1;
        // An empty line ends the header block; the body's lines are not headers.
        if (line.empty()) {
            if (seen_line) return std::nullopt;
            pos = next;
            continue;
        }
        seen_line = true;
        if (StartsWithNoCase(line, name)) {
            std::string value(line.substr(name.size()));
            size_t cont = next;
            while (cont < text.size() && IsSpace(text[cont])) {
                size_t cend = text.find('\n', cont);
                if (cend == std::string_view::npos) cend = text.size();
                std::string_view more = text.substr(cont, cend - cont);
                if (!more.empty() && more.back() == '\r') more.remove_suffix(1);
                value.append(more);
                cont = cend + 1;
            }
            return value;
        }
        pos = next;
    }
    return std::nullopt;
}

// A quoted display name without its quotes and with its escapes resolved.
std::string Unquote(std::string_view name) {
    if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
    std::string out;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        if (name[i] == '\\' && i + 2 < name.size()) ++i;
        out.push_back(name[i]);
    }
    return out;
}

// The first '<' outside a quoted display name: where the address part starts.
size_t AddressStart(std::string_view value) {
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        if (quoted && value[i] == '\\') {
            ++i;
        } else if (value[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && value[i] == '<') {
            return i;
        }
    }
    return value.find('<');  // a quote left open: the first '<' after all
}

std::string Sender(std::string_view value) {
    const size_t lt = AddressStart(value);
    if (lt == std::string_view::npos) return DecodeEncodedWords(Trim(value));
    const size_t gt = value.find('>', lt);
    const std::string_view address =
        Trim(gt == std::string_view::npos ? value.substr(lt) : value.substr(lt, gt - lt + 1));
    const std::string name = DecodeEncodedWords(Unquote(Trim(value.substr(0, lt))));
    std::string address_text = ToUtf8(address);
    BlankControls(address_text);
    if (Utf8Length(name) < 2) return address_text;
    return name + " " + address_text;
}

}  // namespace

std::string DecodeEncodedWords(std::string_view value) {
    std::string out;
    std::string run_charset;  // adjacent words of one set are converted together
    std::string run_bytes;
    bool in_run = false;
    auto flush = [&] {
        if (!in_run) return;
        std::string text = CharsetToUtf8(run_charset, run_bytes);
        BlankControls(text);
        out += text;
        run_bytes.clear();
        in_run = false;
    };
    size_t plain_start = 0;
    size_t pos = 0;
    while (pos < value.size()) {
        const size_t at = value.find("=?", pos);
        if (at == std::string_view::npos) break;
        auto word = ParseEncodedWord(value, at);
        if (!word) {
            pos = at + 1;
            continue;
        }
        const std::string_view between = value.substr(plain_start, at - plain_start);
        // Only white space between two encoded words is dropped (RFC 2047, 6.2).
        const bool adjacent = in_run && std::all_of(between.begin(), between.end(), [](char c) {
                                  return IsSpace(c) || c == '\r' || c == '\n';
                              });
        if (!adjacent) {
            flush();
            std::string plain = ToUtf8(between);
            BlankControls(plain);
            out += plain;
        } else if (word->charset != run_charset) {
            flush();
        }
        if (!in_run) {
            run_charset = word->charset;
            in_run = true;
        }
        run_bytes += word->bytes;
        plain_start = pos = word->end;
    }
    flush();
    std::string rest = ToUtf8(value.substr(plain_start));
    BlankControls(rest);
    out += rest;
    return out;
}

MessageHeaders ParseMessageHeaders(std::span<const uint8_t> text) {
    const std::string_view window(reinterpret_cast<const char*>(text.data()),
                                  std::min(text.size(), HEADER_WINDOW));
    MessageHeaders headers;
    if (auto from = HeaderValue(window, "From:")) headers.from = Sender(*from);
    if (auto subject = HeaderValue(window, "Subject:"))
        headers.subject = DecodeEncodedWords(Trim(*subject));
    if (auto date = HeaderValue(window, "Date:")) {
        std::string value = ToUtf8(*date);
        BlankControls(value);
        headers.date = std::string(Trim(Utf8Prefix(value, DATE_CHARS)));
    }
    return headers;
}

}  // namespace mail
