#include <algorithm>
#include <cstdio>

#include "mail/mail_store.h"

namespace mail {

std::string MessageRecord::Status() const {
    return std::string(deleted ? "DEL" : "NOR") + (attachment ? "YA" : "NA");
}

std::string MessageRecord::LocationText() const {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(location));
    return text;
}

bool MemoryStoreBytes::Read(uint64_t offset, size_t length, uint8_t* out) {
    if (offset > m_bytes.size() || length > m_bytes.size() - offset) return false;
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), length, out);
    return true;
}

}  // namespace mail
