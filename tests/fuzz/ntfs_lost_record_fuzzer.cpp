// Fuzz target: the lost-record recogniser of the NTFS sector scan. The input is what the scan
// would find at a sector (a record of 1024 or 4096 bytes), recognised and parsed without a
// volume; the same bytes also go through the index-buffer parent reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/ntfs_sector_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (uint32_t record_size : {1024u, 4096u}) {
        std::vector<uint8_t> record(data, data + size);
        record.resize(record_size, 0);
        scan::LostRecord lost;
        const scan::IndexParentQuery none = [](const std::vector<ntfs::DataRun>&, uint32_t) {
            return scan::UNKNOWN_RECORD;
        };
        const scan::LostRecordVerdict verdict =
            scan::RecogniseLostRecord(record, record_size, 1234, 1u << 20, nullptr, none, lost);
        if (verdict == scan::LostRecordVerdict::Accepted) (void)lost.entry.name.size();
    }
    std::vector<uint8_t> buffers(data, data + size);
    (void)scan::IndexBufferParent(buffers, 4096);
    return 0;
}
