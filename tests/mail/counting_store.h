// A store in memory that counts the bytes read from it: tests of how much a scan reads.
#pragma once

#include <cstdint>
#include <vector>

#include "mail/mail_store.h"

namespace testsupport {

class CountingStore : public mail::IStoreBytes {
  public:
    explicit CountingStore(std::vector<uint8_t> bytes) : m_store(std::move(bytes)) {}
    uint64_t Size() const override { return m_store.Size(); }
    bool Read(uint64_t offset, size_t length, uint8_t* out) override {
        read += length;
        return m_store.Read(offset, length, out);
    }
    uint64_t read = 0;  // bytes asked for so far

  private:
    mail::MemoryStoreBytes m_store;
};

}  // namespace testsupport
