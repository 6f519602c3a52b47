// Fuzz target: the binary and the text mailbox scans, and the bytes of every message they
// list, on a store in memory. The first byte picks the format (even: binary, odd: text).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mail/mail_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto format = (data[0] & 1) ? mail::StoreFormat::Text : mail::StoreFormat::Binary;
    mail::MemoryStoreBytes store(std::vector<uint8_t>(data + 1, data + size));
    size_t listed = 0;
    mail::ScanMessages(
        store, format, mail::MessageFilter::All, nullptr, [&](const mail::MessageRecord& record) {
            // The bytes of the first messages only: each copy reads the
            // message again.
            if (++listed > 16) return;
            mail::WriteMessage(store, format, record, [](const uint8_t*, size_t) { return true; });
            mail::MessageHexBytes(store, format, record, 4096);
        });
    // A location no scan gave: the message bytes check what lies there themselves.
    mail::MessageRecord stray;
    stray.location = size / 2;
    mail::WriteMessage(store, format, stray, [](const uint8_t*, size_t) { return true; });
    return 0;
}
