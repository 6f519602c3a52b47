// Bounds-checked little-endian reading of on-disk bytes.
//
// Every structure read from a disk goes through this cursor or the free functions below;
// buffers are never cast to structs. A read past the end sets the error flag and yields 0,
// so a decoder can read a whole record and check ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace format {

// Reads a little-endian unsigned integer of N bytes at offset; nullopt when it does not fit.
template <typename T>
std::optional<T> LoadLe(std::span<const uint8_t> bytes, size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes[offset + i]) << (8 * i);
    return value;
}

// Unchecked-by-the-caller variants: 0 when out of range.
inline uint8_t Le8(std::span<const uint8_t> b, size_t off) {
    return LoadLe<uint8_t>(b, off).value_or(0);
}
inline uint16_t Le16(std::span<const uint8_t> b, size_t off) {
    return LoadLe<uint16_t>(b, off).value_or(0);
}
inline uint32_t Le32(std::span<const uint8_t> b, size_t off) {
    return LoadLe<uint32_t>(b, off).value_or(0);
}
inline uint64_t Le64(std::span<const uint8_t> b, size_t off) {
    return LoadLe<uint64_t>(b, off).value_or(0);
}

class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    size_t offset() const { return m_offset; }
    size_t size() const { return m_bytes.size(); }
    size_t remaining() const { return m_offset <= m_bytes.size() ? m_bytes.size() - m_offset : 0; }
    bool ok() const { return !m_failed; }

    // Moves the cursor; a position beyond the end fails.
    bool Seek(size_t offset) {
        if (offset > m_bytes.size()) return Fail();
        m_offset = offset;
        return true;
    }
    bool Skip(size_t count) {
        if (count > remaining()) return Fail();
        m_offset += count;
        return true;
    }

    uint8_t U8() { return Read<uint8_t>(); }
    uint16_t U16() { return Read<uint16_t>(); }
    uint32_t U32() { return Read<uint32_t>(); }
    uint64_t U64() { return Read<uint64_t>(); }
    int8_t I8() { return static_cast<int8_t>(Read<uint8_t>()); }

    // A sub-span of count × element_size bytes; empty and failed when it does not fit
    // (the product is checked before it is formed).
    std::span<const uint8_t> Bytes(size_t count, size_t element_size = 1) {
        if (element_size != 0 && count > remaining() / element_size) {
            Fail();
            return {};
        }
        auto out = m_bytes.subspan(m_offset, count * element_size);
        m_offset += count * element_size;
        return out;
    }

  private:
    template <typename T>
    T Read() {
        auto v = LoadLe<T>(m_bytes, m_offset);
        if (!v) {
            Fail();
            return 0;
        }
        m_offset += sizeof(T);
        return *v;
    }
    bool Fail() {
        m_failed = true;
        return false;
    }

    std::span<const uint8_t> m_bytes;
    size_t m_offset = 0;
    bool m_failed = false;
};

}  // namespace format
