// The NTFS lost-record scan (every sector of a 1 GiB volume quick-formatted over about
// 30,000 small files) next to the raw read of the same sectors: through the scan's own
// batched reader with a visitor that does nothing, and through a plain loop of 1 MiB preads.
// The image is made once by bench/fixtures/ntfs_lost_1g.sh and cached next to the
// benchmark. The image is read from the page cache after the first pass, so the raw figures
// are memory speed: the ratio shows what the scan itself costs.
//
//   ntfs_lost_bench [--image FILE]   (Google Benchmark options are accepted too)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ntfs_bench_util.h"
#include "scan/batch_reader.h"
#include "scan/ntfs_lost_data.h"

namespace {

std::string g_image;

struct Volume : bench::NtfsVolume {
    using NtfsVolume::NtfsVolume;
    uint64_t Sectors() const { return engine.Volume().total_sectors; }
};

// The same sectors, batches, lookahead and reader the scan uses, with nothing looked at.
void BM_RawBatched(benchmark::State& state) {
    Volume v(g_image);
    const ntfs::NtfsVolume& vol = v.engine.Volume();
    scan::BatchPlan plan;
    plan.count = v.Sectors();
    plan.batch_sectors = 8192;
    plan.lookahead = vol.record_size / 512 - 1;
    const scan::SectorReader read = [&](uint64_t first, uint32_t count, uint8_t* out) {
        return v.access.ReadSectors(vol.disk_number, vol.partition_start + first, count, out) != 0;
    };
    uint64_t sectors = 0;
    for (auto _ : state) {
        sectors = 0;
        scan::ReadInBatches(read, plan, nullptr, [&](const scan::SectorBatch& batch) {
            benchmark::DoNotOptimize(batch.bytes.data());
            sectors += batch.count;
            return true;
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(sectors * 512 * state.iterations()));
}

// The floor: the image's bytes in 1 MiB preads, one thread, nothing else.
void BM_RawPread(benchmark::State& state) {
    const uint64_t bytes = Volume(g_image).Sectors() * 512;
    const int fd = ::open(g_image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the image");
        return;
    }
    std::vector<uint8_t> buffer(1 << 20);
    for (auto _ : state) {
        for (uint64_t at = 0; at < bytes; at += buffer.size()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes - at));
            if (::pread(fd, buffer.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) {
                state.SkipWithError("short read");
                break;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

void BM_LostScan(benchmark::State& state) {
    Volume v(g_image);
    scan::CNtfsLostData lost(v.engine);
    scan::NtfsScanRange range;
    range.end = v.Sectors();
    for (auto _ : state) lost.Scan(range, nullptr, nullptr);
    const scan::NtfsScanLists& lists = lost.Lists();
    state.SetBytesProcessed(static_cast<int64_t>(lists.stats.sectors * 512 * state.iterations()));
    state.counters["records_seen"] = static_cast<double>(lists.stats.records_seen);
    state.counters["lost_files"] = static_cast<double>(lists.lost_files.size());
    state.counters["lost_folders"] = static_cast<double>(lists.lost_folders.size());
    state.counters["found_data"] = static_cast<double>(lists.found_data.size());
}

BENCHMARK(BM_RawPread)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawBatched)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LostScan)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    g_image = bench::ImageFor(argc, argv, "ntfs_lost_1g");
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (time / time; the goal is at most 2)\n");
    reporter.PrintRatio("BM_LostScan", "BM_RawBatched", "lost-record scan / raw batched read");
    reporter.PrintRatio("BM_LostScan", "BM_RawPread", "lost-record scan / raw 1 MiB pread loop");
    reporter.PrintRatio("BM_RawBatched", "BM_RawPread", "raw batched read / raw 1 MiB pread loop");
    benchmark::Shutdown();
    return 0;
}
