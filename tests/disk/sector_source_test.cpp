// One conformance suite for every way CDiskAccess gets its sectors: a memory device, an image
// file attached directly, and the platform's CreateFileA path on \\.\PhysicalDrive<n> and on
// a volume \\.\X:. Each must give the same bytes for the same reads, and fail cleanly at and
// past the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "platform/block_device.h"
#include "platform/machine.h"
#include "tests/support/fixtures.h"

namespace {

constexpr uint64_t SECTORS = 301;  // odd, so reads in pairs do not tile it

// Every byte tells where it lies, so a read from the wrong offset cannot pass.
std::vector<uint8_t> Pattern(uint64_t sectors, uint64_t tail_bytes = 0) {
    std::vector<uint8_t> bytes(sectors * 512 + tail_bytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>((i / 512) * 7 + (i % 512) * 13 + 1);
    }
    return bytes;
}

std::string WriteImage(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testsupport::ScratchDir(name) + "/" + name + ".img";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct Source {
    const char* name;
    // Opens SECTORS patterned sectors, followed by tail bytes that make no whole sector, as
    // the access's device; returns the bytes the device holds.
    std::function<std::vector<uint8_t>(disk::CDiskAccess&, uint64_t tail)> open;
};

class SectorSource : public testing::TestWithParam<Source> {
  protected:
    void SetUp() override { m_bytes = GetParam().open(m_access, 100); }
    std::vector<uint8_t> Expected(uint64_t first, uint32_t count) {
        return {m_bytes.begin() + first * 512, m_bytes.begin() + (first + count) * 512};
    }
    disk::CDiskAccess m_access;
    std::vector<uint8_t> m_bytes;
};

TEST_P(SectorSource, ReadsMatchThePatternAcrossAwkwardBoundaries) {
    ASSERT_EQ(m_access.DeviceSectors(), SECTORS) << "the partial tail is no sector";
    const std::pair<uint64_t, uint32_t> reads[] = {
        {0, 1},           {1, 1},           {3, 7},
        {127, 2},         {128, 129},       {255, 3},
        {SECTORS - 1, 1}, {SECTORS - 7, 7}, {0, static_cast<uint32_t>(SECTORS)},
        {200, 0},
    };
    for (auto [first, count] : reads) {
        std::vector<uint8_t> buf(count * 512 + 1, 0xEE);
        ASSERT_EQ(m_access.ReadSectors(0, first, count, buf.data()), 1) << first << "+" << count;
        EXPECT_EQ(buf.back(), 0xEE) << "wrote past the buffer";
        buf.pop_back();
        EXPECT_EQ(buf, Expected(first, count)) << first << "+" << count;
        std::vector<uint8_t> again(count * 512);
        ASSERT_EQ(m_access.ReadDriveSectors(0, first, count, again.data()), 1);
        EXPECT_EQ(again, buf);
    }
}

TEST_P(SectorSource, ReadsAtOrPastTheEndFail) {
    std::vector<uint8_t> buf(4 * 512);
    const std::pair<uint64_t, uint32_t> bad[] = {
        {SECTORS, 1},
        {SECTORS - 1, 2},
        {SECTORS - 3, 4},
        {SECTORS + 1000, 1},
        {UINT64_MAX / 512, 1},
        {UINT64_MAX, 1},
        {(uint64_t{1} << 32) + 1, 1},
    };
    for (auto [first, count] : bad) {
        EXPECT_EQ(m_access.ReadSectors(0, first, count, buf.data()), 0) << first << "+" << count;
    }
    EXPECT_EQ(m_access.WriteSectors(0, 0, 1, buf.data()), 0) << "opened for reading only";
    ASSERT_EQ(m_access.ReadSectors(0, 5, 1, buf.data()), 1) << "a failure leaves the device usable";
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 512), Expected(5, 1));
}

// A machine with one disk image: a partition table whose single FAT16 volume starts at
// sector 64 holds the pattern from there on.
std::shared_ptr<platform::Machine> VolumeMachine(uint64_t tail, std::vector<uint8_t>* volume) {
    auto bytes = Pattern(64 + SECTORS, tail);
    // MBR: one entry of type 0x06 at 64 covering SECTORS sectors.
    std::fill(bytes.begin(), bytes.begin() + 512, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bytes[446 + 4] = 0x06;
    put32(446 + 8, 64);
    put32(446 + 12, SECTORS);
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
    // A FAT boot sector at 64, so the system gives the volume a letter.
    auto& b = bytes;
    const size_t at = 64 * 512;
    const uint8_t boot[] = {
        0xEB,         0x3C, 0x90, 'M', 'S', 'D', 'O', 'S',  '5',  '.',
        '0',          0x00, 0x02, 1,   1,   0,   2,   0x00, 0x02, SECTORS & 0xFF,
        SECTORS >> 8, 0xF8, 1,    0};
    std::copy(std::begin(boot), std::end(boot), b.begin() + at);
    auto m = std::make_shared<platform::Machine>();
    std::string error;
    EXPECT_TRUE(m->AddImage(WriteImage("volume", bytes), &error)) << error;
    volume->assign(bytes.begin() + 64 * 512, bytes.begin() + (64 + SECTORS) * 512);
    return m;
}

const Source SOURCES[] = {
    {"Memory",
     [](disk::CDiskAccess& a, uint64_t tail) {
         a.AttachDevice(
             std::make_unique<platform::MemoryBlockDevice>(Pattern(SECTORS, tail), false));
         return Pattern(SECTORS);
     }},
    {"ImageFile",
     [](disk::CDiskAccess& a, uint64_t tail) {
         a.AttachDevice(
             platform::FileBlockDevice::Open(WriteImage("file", Pattern(SECTORS, tail))));
         return Pattern(SECTORS);
     }},
    {"PhysicalDrive",
     [](disk::CDiskAccess& a, uint64_t tail) {
         auto m = std::make_shared<platform::Machine>();
         std::string error;
         // Sector 0 of the pattern has no table: the image is a disk with no volumes.
         EXPECT_TRUE(m->AddImage(WriteImage("disk", Pattern(SECTORS, tail)), &error)) << error;
         platform::InstallMachine(m);
         EXPECT_EQ(a.OpenDevice(0, "", 0), 1);
         return Pattern(SECTORS);
     }},
    {"VolumeOfADisk",
     [](disk::CDiskAccess& a, uint64_t tail) {
         std::vector<uint8_t> volume;
         platform::InstallMachine(VolumeMachine(tail, &volume));
         EXPECT_EQ(a.OpenDevice(1, "C", 0), 1);
         return volume;
     }},
};

INSTANTIATE_TEST_SUITE_P(Sources, SectorSource, testing::ValuesIn(SOURCES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
