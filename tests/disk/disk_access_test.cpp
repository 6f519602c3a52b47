#include "disk/disk_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(DiskAccess, ReadsAttachedDeviceAndFailsPastItsEnd) {
    std::vector<uint8_t> image(4 * 512);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / 512 + 1);
    disk::CDiskAccess access;
    access.AttachDevice(std::make_unique<platform::MemoryBlockDevice>(image, false));
    EXPECT_EQ(access.DeviceSectors(), 4u);

    std::vector<uint8_t> buf(2 * 512);
    ASSERT_EQ(access.ReadSectors(0, 2, 2, buf.data()), 1);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[1023], 4);
    EXPECT_EQ(access.ReadSectors(0, 3, 2, buf.data()), 0) << "runs past the last sector";
    EXPECT_EQ(access.ReadSectors(0, UINT64_MAX / 2, 1, buf.data()), 0);
    EXPECT_EQ(access.WriteSectors(0, 0, 1, buf.data()), 0) << "device attached read-only";
}

TEST(DiskAccess, NoDeviceMeansEveryTransferFails) {
    disk::CDiskAccess access;
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(access.ReadSectors(0, 0, 1, buf.data()), 0);
    EXPECT_EQ(access.WriteSectors(0, 0, 1, buf.data()), 0);
}

}  // namespace

namespace {

// A device that takes its time, as a disk does, and counts reads that overlap: a read in
// flight is where another thread's seek would move the position it ends at.
class SlowDevice : public platform::MemoryBlockDevice {
  public:
    using MemoryBlockDevice::MemoryBlockDevice;
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        if (m_in_flight.fetch_add(1) != 0) ++overlaps;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        const bool ok = MemoryBlockDevice::ReadAt(offset, buffer, size);
        m_in_flight.fetch_sub(1);
        return ok;
    }
    std::atomic<uint64_t> overlaps{0};

  private:
    std::atomic<int> m_in_flight{0};
};

// Two threads read through one CDiskAccess, as a scan's prefetch and its classifier do: each
// read returns its own sectors, never those the other thread's position pointed at.
TEST(DiskAccess, ConcurrentReadsEachGetTheirOwnSectors) {
    constexpr uint64_t SECTORS = 4096;
    std::vector<uint8_t> image(SECTORS * 512);
    for (uint64_t s = 0; s < SECTORS; ++s) {
        for (int b = 0; b < 8; ++b) image[s * 512 + b] = static_cast<uint8_t>(s >> (8 * b));
    }
    disk::CDiskAccess access;
    auto device = std::make_unique<SlowDevice>(image, false);
    SlowDevice* slow = device.get();
    access.AttachDevice(std::move(device));
    std::atomic<uint64_t> wrong{0};
    auto reader = [&](uint64_t seed) {
        std::vector<uint8_t> buf(8 * 512);
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const uint64_t first = (seed >> 33) % (SECTORS - 8);
            if (access.ReadSectors(0, first, 8, buf.data()) != 1) {
                ++wrong;
                continue;
            }
            uint64_t stamp = 0;
            for (int b = 0; b < 8; ++b) stamp |= uint64_t{buf[b]} << (8 * b);
            if (stamp != first) ++wrong;
        }
    };
    std::thread a(reader, 1), b(reader, 2);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(slow->overlaps.load(), 0u) << "each transfer is whole: seek and read together";
}

}  // namespace
