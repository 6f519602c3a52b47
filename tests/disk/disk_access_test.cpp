#include "disk/disk_access.h"

#include <gtest/gtest.h>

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
