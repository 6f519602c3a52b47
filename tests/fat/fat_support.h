// Opening a FAT image for the engine tests.
#pragma once

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "fat/fat_volume.h"
#include "fat/undelete.h"
#include "platform/block_device.h"
#include "tests/support/fixtures.h"

namespace fattest {

// An image file read through a counter: the bytes asked for, and how often each 512-byte
// sector was read, so that a test bounds the work of a scan by its reads, not by its time.
class CountingDevice : public platform::IBlockDevice {
  public:
    explicit CountingDevice(std::unique_ptr<platform::IBlockDevice> inner)
        : m_inner(std::move(inner)) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        bytes_read += size;
        // Per-sector counts only for the first 64 MiB (the fixtures' size); beyond, bytes only.
        const uint64_t end = std::min<uint64_t>(offset + size, uint64_t{64} << 20);
        for (uint64_t s = offset / 512; s * 512 < end; ++s) {
            if (s >= sector_reads.size()) sector_reads.resize(s + 1, 0);
            ++sector_reads[s];
        }
        return m_inner->ReadAt(offset, buffer, size);
    }
    bool WriteAt(uint64_t, const void*, size_t) override { return false; }
    uint64_t SizeBytes() const override { return m_inner->SizeBytes(); }
    bool Writable() const override { return false; }
    // Notes the sectors that were asked ahead before anything read them.
    void WillRead(uint64_t offset, uint64_t size) override {
        const uint64_t end = std::min<uint64_t>(offset + size, uint64_t{64} << 20);
        for (uint64_t s = offset / 512; s * 512 < end; ++s) {
            if (s >= ahead_of_read.size()) ahead_of_read.resize(s + 1, false);
            if (s >= sector_reads.size() || sector_reads[s] == 0) ahead_of_read[s] = true;
        }
    }

    // The most reads of any one sector in [first, first + count).
    uint32_t MostReads(uint64_t first, uint64_t count) const {
        uint32_t most = 0;
        for (uint64_t s = first; s < first + count && s < sector_reads.size(); ++s)
            most = std::max(most, sector_reads[s]);
        return most;
    }

    uint64_t bytes_read = 0;
    std::vector<uint32_t> sector_reads;
    std::vector<bool> ahead_of_read;

  private:
    std::unique_ptr<platform::IBlockDevice> m_inner;
};

// An image opened and scanned as the Undelete command does: OpenVolume, LoadFat, the scan.
struct ScannedImage {
    disk::VolumeInfo volume;
    disk::CDiskAccess access{nullptr, &volume};
    fat::CFatVolume fat{access, volume};
    fat::FatScanResults results;
    std::unique_ptr<fat::CFatUndelete> undelete;
    CountingDevice* device = nullptr;  // owned by access
    int opened = 0;

    explicit ScannedImage(const std::string& image, uint64_t partition_start = 0,
                          fat::NameOptions names = {}) {
        auto file = platform::FileBlockDevice::Open(image);
        if (!file) return;
        auto dev = std::make_unique<CountingDevice>(std::move(file));
        device = dev.get();
        access.AttachDevice(std::move(dev));
        volume.IsLogical = 0;
        volume.DiskNumber = 0;
        volume.PartitionStart = partition_start;
        opened = fat.OpenVolume();
        if (!opened) return;
        fat.LoadFat();
        undelete = std::make_unique<fat::CFatUndelete>(fat, results, names);
        undelete->ScanRoot(nullptr, nullptr, true);
    }

    // Volume-relative "/"-separated path of a listed item.
    static std::string PathOf(const disk::FoundItem& item) {
        std::string p = item.FolderPath + item.Name;
        for (char& c : p)
            if (c == '\\') c = '/';
        return p;
    }
    // The item at path, kept here (the compact list makes its items when they are read).
    const disk::FoundItem* Find(const std::string& path) const {
        for (const disk::FoundItem& it : results.all) {
            if (PathOf(it) != path) continue;
            found.push_back(it);
            return &found.back();
        }
        return nullptr;
    }
    mutable std::deque<disk::FoundItem> found;
};

// A private copy of a fixture image with bytes patched at byte offsets (and, when
// resize_to is given, cut or sparsely stretched to that size).
inline std::string PatchedCopy(
    const std::string& recipe, const std::string& file,
    const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& patches, uint64_t resize_to = 0) {
    namespace fs = std::filesystem;
    const std::string src = testsupport::Fixture(recipe) + "/" + file;
    const std::string dst = testsupport::ScratchDir("img") + "/patched.img";
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    std::fstream f(dst, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [offset, bytes] : patches) {
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    f.close();
    if (resize_to) fs::resize_file(dst, resize_to);
    return dst;
}

// The n low bytes of v, little-endian, for a patch.
inline std::vector<uint8_t> LeBytes(uint64_t v, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

}  // namespace fattest
