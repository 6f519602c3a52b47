// Reading the fields of one on-disk structure at their layout offsets through the checked
// reader: a field that does not fit leaves the reader failed (the value read is 0), so a
// decoder reads every field it needs and checks ok() once before it believes any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/byte_reader.h"

namespace ntfs {

class FieldReader {
  public:
    explicit FieldReader(std::span<const uint8_t> bytes) : m_reader(bytes) {}

    uint8_t U8(size_t offset) { return m_reader.Seek(offset) ? m_reader.U8() : 0; }
    uint16_t U16(size_t offset) { return m_reader.Seek(offset) ? m_reader.U16() : 0; }
    uint32_t U32(size_t offset) { return m_reader.Seek(offset) ? m_reader.U32() : 0; }
    uint64_t U64(size_t offset) { return m_reader.Seek(offset) ? m_reader.U64() : 0; }
    // True while every field read so far fitted.
    bool ok() const { return m_reader.ok(); }

  private:
    format::ByteReader m_reader;
};

}  // namespace ntfs
