// The store tests, the export's base name, and the choice between the .dbx reader and the
// two mailboxes for scans and message bytes.
#include "mail/mail_store.h"

#include <algorithm>
#include <string>

#include "mail/dbx.h"
#include "mail/mailbox.h"

namespace mail {

namespace {

bool StartsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

ScanOutcome ScanMessages(IStoreBytes& store, StoreFormat format, MessageFilter filter,
                         const std::atomic<bool>* running, const MessageSink& on_message) {
    switch (format) {
        case StoreFormat::Dbx:
            return ScanDbxMessages(store, filter, running, on_message);
        case StoreFormat::Binary:
            return ScanBinaryMailbox(store, running, on_message);
        case StoreFormat::Text:
            return ScanTextMailbox(store, running, on_message);
    }
    return {};
}

bool WriteMessage(IStoreBytes& store, StoreFormat format, const MessageRecord& message,
                  const ByteWriter& write) {
    switch (format) {
        case StoreFormat::Dbx:
            return WriteDbxMessage(store, message.location, write);
        case StoreFormat::Binary:
            return WriteBinaryMessage(store, message.location, write);
        case StoreFormat::Text:
            return WriteTextMessage(store, message.location, write);
    }
    return false;
}

std::vector<uint8_t> MessageHexBytes(IStoreBytes& store, StoreFormat format,
                                     const MessageRecord& message, size_t limit) {
    if (format == StoreFormat::Dbx) return DbxMessageHexBytes(store, message.location, limit);
    std::vector<uint8_t> bytes;
    // The writer refuses more once the limit is reached, which ends the copy there.
    WriteMessage(store, format, message, [&](const uint8_t* data, size_t length) {
        const size_t take = std::min(length, limit - bytes.size());
        bytes.insert(bytes.end(), data, data + take);
        return bytes.size() < limit;
    });
    return bytes;
}

bool IsDbxStart(std::span<const uint8_t> first) {
    static constexpr uint8_t DBX[] = {0xCF, 0xAD, 0x12, 0xFE, 0xC5};
    return StartsWith(first, DBX);
}

bool IsBinaryMailboxStart(std::span<const uint8_t> first) {
    static constexpr uint8_t MARKER[] = {0x00, 0x7F, 0x00, 0x7F};
    return StartsWith(first, BINARY_MAILBOX_SIGNATURE) || StartsWith(first, MARKER);
}

bool IsTextMailboxStart(std::span<const uint8_t> first) {
    static constexpr std::string_view HEADERS[] = {
        "From", "Received:", "From:", "To:", "Subject:", "Date:", "X-Mailer:"};
    bool seen[std::size(HEADERS)] = {};
    const std::string_view text(reinterpret_cast<const char*>(first.data()), first.size());
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        for (size_t h = 0; h < std::size(HEADERS); ++h)
            if (StartsWithNoCase(line, HEADERS[h])) seen[h] = true;
        start = end + 1;
    }
    return std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; });
}

std::string ExportBaseName(std::string_view from) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    std::string_view base = from;
    if (const size_t lt = from.find('<'); lt != std::string_view::npos) {
        base = trim(from.substr(0, lt));
        // A sender shown as the address alone is named after the address.
        if (base.empty()) {
            const std::string_view rest = from.substr(lt + 1);
            base = rest.substr(0, rest.find('>'));
        }
    }
    base = trim(base);
    // A quoted name loses its quotes, not its first letter.
    if (!base.empty() && (base.front() == '"' || base.front() == '\'')) {
        const char quote = base.front();
        base.remove_prefix(1);
        if (const size_t close = base.find(quote); close != std::string_view::npos)
            base = base.substr(0, close);
    }
    base = base.substr(0, base.find(':'));
    return std::string(trim(base));
}

}  // namespace mail
