// Fuzz target: the signature classifier, the length finders and the size pass. The first
// byte picks the signature row whose finder reads the rest (0: the row the rest's first
// sector matches); the rest is also classified sector by sector as a tiny raw area, and
// the found items are measured against it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "scan/carve.h"
#include "scan/raw_scan.h"
#include "scan/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const uint8_t> body(data + 1, size - 1);
    const int rows = static_cast<int>(scan::SignatureRows().size());
    int row = data[0] % rows;
    if (row == 0) row = scan::MatchSignature(body);
    scan::ByteWindow w(body);
    const auto length = scan::FileLengthOfRow(row, w);
    (void)length;

    // The body padded to whole sectors, as a device.
    std::vector<uint8_t> device(body.begin(), body.end());
    device.resize((device.size() + 511) / 512 * 512);
    const uint64_t sectors = device.size() / 512;
    const scan::SectorReader read = [&device, sectors](uint64_t first, uint32_t count,
                                                       uint8_t* out) {
        if (first > sectors || count > sectors - first) return false;
        std::copy_n(device.begin() + static_cast<ptrdiff_t>(first * 512), size_t{count} * 512, out);
        return true;
    };
    scan::FoundDataList items;
    for (uint64_t s = 0; s < sectors; ++s) {
        scan::ClassifySector(std::span<const uint8_t>(device).subspan(s * 512, 512), s, '_',
                             1 << 20, items);
    }
    scan::MeasureFoundData(items, scan::PositionMap{0, 0, 1}, read, sectors, 1 << 20, nullptr);
    uint64_t previous_end = 0;
    for (const auto& item : items) {
        // Sizes never overlap the next item nor pass the end.
        if (item.position * 512 < previous_end || item.position * 512 + item.size > device.size()) {
            std::abort();
        }
        previous_end = item.position * 512 + item.size;
    }
    return 0;
}
