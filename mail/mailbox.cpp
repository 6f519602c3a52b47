// The binary and the text mailbox: their scans and the bytes of one message, read through
// IStoreBytes in bounded pieces.
#include "mail/mailbox.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "format/byte_reader.h"
#include "mail/header_parse.h"

namespace mail {

namespace {

// Stores are read this many bytes at a time.
constexpr size_t CHUNK = 64 * 1024;
// The header parser looks at this many bytes of a message.
constexpr size_t HEADER_BYTES = 4096;

char LowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string ReadProblem(uint64_t offset) {
    return "The mail store could not be read at offset " + Hex(offset) + ".";
}

bool Cancelled(const std::atomic<bool>* running) {
    return running && !running->load(std::memory_order_relaxed);
}

// Looks for needle (without regard to ASCII case) in the bytes [from, to) of the store.
// Sets found to its offset, or leaves it empty; false on a read error.
bool FindInStore(IStoreBytes& store, uint64_t from, uint64_t to, std::string_view needle,
                 std::optional<uint64_t>& found) {
    found.reset();
    to = std::min(to, store.Size());
    if (needle.empty() || from >= to || to - from < needle.size()) return true;
    std::vector<uint8_t> buf;
    // Consecutive pieces overlap by needle.size() - 1 bytes so that a match across the cut
    // is seen.
    for (uint64_t at = from; at < to;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(CHUNK, to - at));
        if (n < needle.size()) break;
        buf.resize(n);
        if (!store.Read(at, n, buf.data())) return false;
        for (size_t i = 0; i + needle.size() <= n; ++i) {
            size_t k = 0;
            while (k < needle.size() &&
                   LowerChar(static_cast<char>(buf[i + k])) == LowerChar(needle[k]))
                ++k;
            if (k == needle.size()) {
                found = at + i;
                return true;
            }
        }
        if (at + n >= to) break;
        at += n - (needle.size() - 1);
    }
    return true;
}

// Hands the bytes [from, from + length) of the store to write, a piece at a time.
bool CopyStoreRange(IStoreBytes& store, uint64_t from, uint64_t length, const ByteWriter& write) {
    std::vector<uint8_t> buf;
    for (uint64_t done = 0; done < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(CHUNK, length - done));
        buf.resize(n);
        if (!store.Read(from + done, n, buf.data())) return false;
        if (!write(buf.data(), n)) return false;
        done += n;
    }
    return true;
}

// The headers of the message whose text lies at [offset, offset + length).
std::optional<MessageHeaders> ReadHeaders(IStoreBytes& store, uint64_t offset, uint64_t length) {
    std::vector<uint8_t> text(static_cast<size_t>(std::min<uint64_t>(length, HEADER_BYTES)));
    if (!store.Read(offset, text.size(), text.data())) return std::nullopt;
    return ParseMessageHeaders(text);
}

// One line of a text mailbox: where it starts, its length without the line end, and its
// first bytes (enough for every header-name test).
struct Line {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::array<char, 16> head{};
    size_t head_length = 0;
    std::string_view Head() const { return {head.data(), head_length}; }
};

// Walks the lines of a store from a start offset, reading it a piece at a time. A line ends
// at LF; a CR before the LF belongs to the line end.
class LineWalker {
  public:
    LineWalker(IStoreBytes& store, uint64_t start)
        : m_store(store), m_size(store.Size()), m_buf_offset(std::min(start, m_size)) {}

    // The next line; false at the end of the store or on a read error (failed()).
    bool Next(Line& line) {
        if (m_failed || m_buf_offset + m_pos >= m_size) return false;
        line = Line{};
        line.offset = m_buf_offset + m_pos;
        char last = 0;
        for (;;) {
            if (m_pos == m_buf.size() && !Fill()) break;
            const uint8_t* begin = m_buf.data() + m_pos;
            const size_t avail = m_buf.size() - m_pos;
            const auto* nl = static_cast<const uint8_t*>(std::memchr(begin, '\n', avail));
            const size_t seg = nl ? static_cast<size_t>(nl - begin) : avail;
            const size_t copy = std::min(seg, line.head.size() - line.head_length);
            std::memcpy(line.head.data() + line.head_length, begin, copy);
            line.head_length += copy;
            line.length += seg;
            if (seg) last = static_cast<char>(begin[seg - 1]);
            m_pos += seg;
            if (nl) {
                ++m_pos;
                break;
            }
        }
        if (m_failed) return false;
        if (line.length && last == '\r') --line.length;
        line.head_length = static_cast<size_t>(std::min<uint64_t>(line.head_length, line.length));
        return true;
    }
    bool failed() const { return m_failed; }
    uint64_t failed_at() const { return m_buf_offset + m_buf.size(); }

  private:
    bool Fill() {
        const uint64_t next = m_buf_offset + m_buf.size();
        if (next >= m_size) return false;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(CHUNK, m_size - next));
        m_buf_offset = next;
        m_buf.resize(n);
        m_pos = 0;
        if (!m_store.Read(next, n, m_buf.data())) {
            m_buf.clear();
            m_failed = true;
            return false;
        }
        return true;
    }

    IStoreBytes& m_store;
    uint64_t m_size;
    uint64_t m_buf_offset;
    std::vector<uint8_t> m_buf;
    size_t m_pos = 0;
    bool m_failed = false;
};

// What a line of a text mailbox is to the header-sequence state machine. The header kinds
// are numbered by the state they lead to.
enum LineKind : int {
    OTHER = -2,
    EMPTY = -1,
    SEPARATOR = 1,  // "From " (not "From:"): a message starts
    RECEIVED = 2,
    FROM = 3,
    TO = 4,
    SUBJECT = 5,
    DATE = 6,  // the sequence is complete
};

LineKind Classify(const Line& line) {
    if (line.length == 0) return EMPTY;
    const std::string_view head = line.Head();
    if (StartsWithNoCase(head, "From ")) return SEPARATOR;
    if (StartsWithNoCase(head, "Received:")) return RECEIVED;
    if (StartsWithNoCase(head, "From:")) return FROM;
    if (StartsWithNoCase(head, "To:")) return TO;
    if (StartsWithNoCase(head, "Subject:")) return SUBJECT;
    if (StartsWithNoCase(head, "Date:")) return DATE;
    return OTHER;
}

}  // namespace

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (LowerChar(line[i]) != LowerChar(prefix[i])) return false;
    return true;
}

ScanOutcome ScanBinaryMailbox(IStoreBytes& store, const std::atomic<bool>* running,
                              const MessageSink& on_message) {
    ScanOutcome outcome;
    const uint64_t size = store.Size();
    std::array<uint8_t, 12> file_head{};
    if (size < BINARY_FIRST_RECORD || !store.Read(0, file_head.size(), file_head.data()))
        return outcome;
    if (!std::equal(std::begin(BINARY_MAILBOX_SIGNATURE), std::end(BINARY_MAILBOX_SIGNATURE),
                    file_head.begin()))
        return outcome;
    const uint32_t count = format::Le32(file_head, BINARY_COUNT_OFFSET);
    if (count == 0) return outcome;
    outcome.format_ok = true;

    // What the attachment searches found: the first match at or after searched_from is hit,
    // or none starts before searched_to - needle size. Records go forward, so a text that
    // overlaps the ones before it is not searched again: the store is read about once
    // however the texts overlap.
    constexpr std::string_view NEEDLE = "attachment;";
    uint64_t searched_from = 0, searched_to = 0;
    std::optional<uint64_t> hit;
    auto has_attachment = [&](uint64_t from, uint64_t to, bool& found) {
        if (from >= searched_from && searched_to > searched_from) {
            if (hit && *hit >= from) {
                found = *hit + NEEDLE.size() <= to;
                return true;
            }
            if (!hit && to <= searched_to) {
                found = false;
                return true;
            }
            if (!hit) {
                const uint64_t rest = std::max(
                    from, searched_to - std::min<uint64_t>(searched_to, NEEDLE.size() - 1));
                if (!FindInStore(store, rest, to, NEEDLE, hit)) return false;
                searched_to = to;
                found = hit.has_value();
                return true;
            }
        }
        if (!FindInStore(store, from, to, NEEDLE, hit)) return false;
        searched_from = from;
        searched_to = to;
        found = hit.has_value();
        return true;
    };

    uint64_t r = BINARY_FIRST_RECORD;
    // Each record moves r forward by at least a record header inside the store, so the
    // loop ends within size / 16 rounds whatever the count says.
    for (uint32_t i = 0; i < count; ++i) {
        if (Cancelled(running)) {
            outcome.cancelled = true;
            break;
        }
        const std::string where = "Message record " + std::to_string(i + 1) + " of " +
                                  std::to_string(count) + " (offset " + Hex(r) + ")";
        if (r >= size || size - r < BINARY_RECORD_HEADER) {
            outcome.problem = where + " lies past the end of the mailbox (" + Hex(size) +
                              " bytes): the mailbox is cut short.";
            break;
        }
        std::array<uint8_t, BINARY_RECORD_HEADER> head{};
        if (!store.Read(r, head.size(), head.data())) {
            outcome.problem = ReadProblem(r);
            break;
        }
        format::ByteReader reader(head);
        const uint32_t marker = reader.U32();
        reader.Skip(4);
        const uint32_t record_length = reader.U32();
        const uint32_t text_length = reader.U32();
        if (marker != BINARY_RECORD_MARKER) {
            outcome.problem = where + " has no record marker (found " + Hex(marker) + ").";
            break;
        }
        const uint64_t text_at = r + BINARY_RECORD_HEADER;
        if (text_length > size - text_at) {
            outcome.problem = where + " has a text length of " + std::to_string(text_length) +
                              " bytes, past the end of the mailbox.";
            break;
        }
        const auto headers = ReadHeaders(store, text_at, text_length);
        bool attachment = false;
        if (!headers || !has_attachment(text_at, text_at + text_length, attachment)) {
            outcome.problem = ReadProblem(text_at);
            break;
        }
        MessageRecord record;
        record.from = headers->from;
        record.subject = headers->subject;
        record.date = headers->date;
        record.size = text_length;
        record.attachment = attachment;
        record.location = r;
        on_message(record);

        if (i + 1 == count) break;
        if (record_length < BINARY_RECORD_HEADER) {
            outcome.problem = where + " has a record length of " + std::to_string(record_length) +
                              ", shorter than its header: the walk stops there.";
            break;
        }
        r += record_length;  // r < size and record_length < 2^32: no wrap
    }
    return outcome;
}

bool WriteBinaryMessage(IStoreBytes& store, uint64_t location, const ByteWriter& write) {
    const uint64_t size = store.Size();
    std::array<uint8_t, BINARY_RECORD_HEADER> head{};
    if (location >= size || size - location < head.size() ||
        !store.Read(location, head.size(), head.data()))
        return false;
    if (format::Le32(head, 0) != BINARY_RECORD_MARKER) return false;
    const uint32_t text_length = format::Le32(head, BINARY_TEXT_LENGTH_OFFSET);
    const uint64_t text_at = location + BINARY_RECORD_HEADER;
    if (text_length > size - text_at) return false;
    return CopyStoreRange(store, text_at, text_length, write);
}

ScanOutcome ScanTextMailbox(IStoreBytes& store, const std::atomic<bool>* running,
                            const MessageSink& on_message) {
    ScanOutcome outcome;
    outcome.format_ok = true;
    LineWalker lines(store, 0);
    int state = 0;
    uint64_t from_line = 0;
    std::optional<uint64_t> pending;  // the "From:" line of a complete header sequence

    // A message ends where the next separator line starts (or at the store's end).
    auto finish = [&](uint64_t end) -> bool {
        const uint64_t at = *pending;
        pending.reset();
        const auto headers = ReadHeaders(store, at, end - at);
        std::optional<uint64_t> html;
        if (!headers || !FindInStore(store, at, end, "<x-html>", html)) {
            outcome.problem = ReadProblem(at);
            return false;
        }
        MessageRecord record;
        record.from = headers->from;
        record.subject = headers->subject;
        record.date = headers->date;
        record.size = html ? end - *html : 0;
        record.attachment = true;  // text mailbox messages are always listed "NORYA"
        record.location = at;
        on_message(record);
        return true;
    };

    Line line;
    while (lines.Next(line)) {
        if (Cancelled(running)) {
            outcome.cancelled = true;
            return outcome;
        }
        const LineKind kind = Classify(line);
        if (kind == SEPARATOR) {
            if (pending && !finish(line.offset)) return outcome;
            state = SEPARATOR;
        } else if (kind == EMPTY) {
            // The header block ends: a sequence not complete by now is not a message.
            state = 0;
        } else if (kind != OTHER) {
            if (state == kind - 1) {
                state = kind;
                if (kind == FROM) from_line = line.offset;
            } else if (state != kind) {
                state = 0;  // out of order; a repeated header (Received:) keeps its state
            }
            if (state == DATE) {
                pending = from_line;
                state = 0;
            }
        }
    }
    if (lines.failed()) {
        outcome.problem = ReadProblem(lines.failed_at());
        return outcome;
    }
    if (pending) finish(store.Size());
    return outcome;
}

bool WriteTextMessage(IStoreBytes& store, uint64_t location, const ByteWriter& write) {
    const uint64_t size = store.Size();
    char head[5];
    if (location >= size || size - location < sizeof head ||
        !store.Read(location, sizeof head, reinterpret_cast<uint8_t*>(head)) ||
        !StartsWithNoCase(std::string_view(head, sizeof head), "From:"))
        return false;
    LineWalker lines(store, location);
    Line line;
    uint64_t end = size;
    while (lines.Next(line)) {
        if (Classify(line) == SEPARATOR) {
            end = line.offset;
            break;
        }
    }
    if (lines.failed()) return false;
    return CopyStoreRange(store, location, end - location, write);
}

}  // namespace mail
