// The result archive's reader and the description's reader over arbitrary bytes: any input
// must end, without reading out of bounds or allocating beyond a small multiple of its size;
// an archive that reads must write back to the same records.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "format/result_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    std::vector<format::ResultRecord> records;
    std::string why;
    if (format::ReadResultArchive(bytes, records, &why)) {
        std::vector<uint8_t> again;
        if (!format::WriteResultArchive(records, again)) __builtin_trap();
        std::vector<format::ResultRecord> back;
        if (!format::ReadResultArchive(again, back, &why) || back != records) __builtin_trap();
    } else if (why.empty()) {
        __builtin_trap();
    }
    std::array<std::string, format::DFN_VALUES> values;
    format::ReadDfnText(std::string_view(reinterpret_cast<const char*>(data), size), values);
    return 0;
}
