// Speed of the FAT undelete scan on a FAT32 image of 30,000 files, next to a raw read of the
// same image and to sleuthkit's fls -rd on it. The image is made once by
// bench/make_fat32_tree.sh (mkfs.fat + mtools) and cached beside the benchmark program.
//
// Reported: the scan's time and items per second, the raw sequential read of the whole
// image, fls -rd, and the number of device reads the scan issued (the FAT is read once in
// runs of 128 sectors and every folder in runs of contiguous sectors).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/disk_access.h"
#include "fat/fat_volume.h"
#include "fat/undelete.h"
#include "platform/block_device.h"

namespace fs = std::filesystem;

namespace {

std::string ImagePath() {
    static std::string path = [] {
        const fs::path exe = fs::read_symlink("/proc/self/exe");
        const fs::path cache = exe.parent_path() / "cache";
        fs::create_directories(cache);
        const fs::path image = cache / "fat32_30000_files.img";
        const fs::path recipe = fs::path(FERROMAX_SOURCE_DIR) / "bench/make_fat32_tree.sh";
        std::error_code ec;
        if (!fs::exists(image) ||
            fs::last_write_time(recipe, ec) > fs::last_write_time(image, ec)) {
            std::fprintf(stderr, "making %s (once)...\n", image.c_str());
            const std::string cmd = "bash '" + recipe.string() + "' '" + image.string() + "'";
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "the bench image could not be made (dosfstools, mtools?)\n");
                std::exit(1);
            }
        }
        return image.string();
    }();
    return path;
}

// Counts the reads that reach the device.
class CountingDevice : public platform::IBlockDevice {
  public:
    explicit CountingDevice(std::unique_ptr<platform::IBlockDevice> inner)
        : m_inner(std::move(inner)) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        ++reads;
        bytes += size;
        return m_inner->ReadAt(offset, buffer, size);
    }
    bool WriteAt(uint64_t, const void*, size_t) override { return false; }
    uint64_t SizeBytes() const override { return m_inner->SizeBytes(); }
    bool Writable() const override { return false; }
    uint64_t reads = 0, bytes = 0;

  private:
    std::unique_ptr<platform::IBlockDevice> m_inner;
};

void BM_FatUndeleteScan(benchmark::State& state) {
    const std::string image = ImagePath();
    uint64_t items = 0, deleted = 0, reads = 0, bytes = 0;
    for (auto _ : state) {
        disk::VolumeInfo volume;
        disk::CDiskAccess access(nullptr, &volume);
        auto counting = std::make_unique<CountingDevice>(platform::FileBlockDevice::Open(image));
        CountingDevice* counter = counting.get();
        access.AttachDevice(std::move(counting));
        volume.IsLogical = 0;
        volume.DiskNumber = 0;
        fat::CFatVolume fat(access, volume);
        if (!fat.OpenVolume() || !fat.LoadFat()) {
            state.SkipWithError("the bench image does not open");
            return;
        }
        fat::FatScanResults results;
        fat::CFatUndelete engine(fat, results);
        disk::ProgressSink sink;
        disk::ContinueFlag running{true};
        engine.ScanRoot(&sink, &running, true);
        items = results.all.size();
        deleted = results.deleted_files.size() + results.deleted_folders.size();
        reads = counter->reads;
        bytes = counter->bytes;
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["deleted"] = static_cast<double>(deleted);
    state.counters["device_reads"] = static_cast<double>(reads);
    state.counters["read_MiB"] = static_cast<double>(bytes) / 1048576.0;
    state.counters["items_per_s"] = benchmark::Counter(
        static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FatUndeleteScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RawReadWholeImage(benchmark::State& state) {
    const std::string image = ImagePath();
    std::vector<uint8_t> buf(1 << 20);
    uint64_t size = 0;
    for (auto _ : state) {
        auto dev = platform::FileBlockDevice::Open(image);
        size = dev->SizeBytes();
        for (uint64_t off = 0; off < size; off += buf.size()) {
            dev->ReadAt(off, buf.data(), std::min<uint64_t>(buf.size(), size - off));
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RawReadWholeImage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SleuthkitFlsRd(benchmark::State& state) {
    const std::string image = ImagePath();
    if (std::system("command -v fls >/dev/null 2>&1") != 0) {
        state.SkipWithError("sleuthkit's fls is not installed");
        return;
    }
    const std::string cmd = "fls -rd '" + image + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("fls failed");
            return;
        }
    }
}
BENCHMARK(BM_SleuthkitFlsRd)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
