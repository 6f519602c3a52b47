// Fuzz target: an indexed (.dbx) store in memory. Lists its messages (the deleted-message scan
// and the tree walk), then writes each one as an export and as the hex view does. Nothing may
// crash or loop, and no message may be longer than the store that holds it.
//
// The seeds are stores of tests/fixtures/make_dbx.py (the ones of tests/fixtures/dbx_stores.sh,
// whose deleted messages sit on the free lists):
//   python3 tests/fixtures/make_dbx.py samples /tmp/eml
//   python3 tests/fixtures/make_dbx.py build deleted.dbx /tmp/eml/*.eml --fanout 2
//       --delete 1 --delete 3 [--indirect-address]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mail/dbx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mail::MemoryStoreBytes store(std::vector<uint8_t>(data, data + size));
    std::vector<mail::MessageRecord> records;
    mail::ScanDbxMessages(store, mail::MessageFilter::All, nullptr,
                          [&](const mail::MessageRecord& record) { records.push_back(record); });
    for (const mail::MessageRecord& record : records) {
        if (record.size > size) std::abort();
        uint64_t written = 0;
        mail::WriteDbxMessage(store, record.location, [&](const uint8_t*, size_t length) {
            written += length;
            return true;
        });
        if (written != record.size) std::abort();
        if (mail::DbxMessageHexBytes(store, record.location, 4096).size() > 4096) std::abort();
    }
    return 0;
}
