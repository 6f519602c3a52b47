// The NTFS sweep and the full listing on a volume of about 100,000 MFT records, next to a
// raw read of the same MFT and to sleuthkit's fls on the same image. The image is made once
// by bench/fixtures/ntfs_100k.sh and cached next to the benchmark.
//
//   ntfs_sweep_bench [--image FILE]   (Google Benchmark options are accepted too)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ntfs_bench_util.h"

namespace {

std::string g_image;

using Volume = bench::NtfsVolume;

// The MFT's bytes read as they lie, in 1 MiB reads: what any sweep must at least do.
void BM_RawMftRead(benchmark::State& state) {
    Volume v(g_image);
    const auto& vol = v.engine.Volume();
    ntfs::NtfsFileItem mft;
    v.engine.ReadRecord(0, mft);
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& r : mft.data_runs) {
            if (r.sparse) continue;
            const uint64_t total = r.length * vol.ClusterBytes();
            for (uint64_t at = 0; at < total; at += buffer.size()) {
                const uint64_t n = std::min<uint64_t>(buffer.size(), total - at);
                v.access.ReadSectors(0, vol.ClusterSector(r.lcn) + at / 512,
                                     static_cast<uint32_t>(n / 512), buffer.data());
                bytes += n;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["records"] = static_cast<double>(bytes / vol.record_size);
}

void BM_Sweep(benchmark::State& state) {
    Volume v(g_image);
    for (auto _ : state) v.engine.SweepDeletedRecords(nullptr, nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(
        v.engine.RecordCount() * v.engine.Volume().record_size * state.iterations()));
    state.counters["records"] = static_cast<double>(v.engine.RecordCount());
    state.counters["deleted"] =
        static_cast<double>(v.engine.DeletedFiles().size() + v.engine.DeletedFolders().size());
}

void BM_FullListing(benchmark::State& state) {
    Volume v(g_image);
    v.engine.SweepDeletedRecords(nullptr, nullptr);
    v.engine.LoadMftMap();
    uint64_t items = 0;
    for (auto _ : state) {
        items = 0;
        v.engine.WalkWholeVolume([&](const ntfs::FolderChild&, int) { return ++items, true; },
                                 nullptr, nullptr);
    }
    state.SetItemsProcessed(static_cast<int64_t>(items * state.iterations()));
    state.counters["items"] = static_cast<double>(items);
}

void BM_UndeleteSequence(benchmark::State& state) {
    // What ferromax-cli undelete does before it prints: map, sweep, map, whole listing.
    uint64_t items = 0;
    for (auto _ : state) {
        Volume v(g_image);
        v.engine.SweepDeletedRecords(nullptr, nullptr);
        v.engine.LoadMftMap();
        items = 0;
        v.engine.WalkWholeVolume([&](const ntfs::FolderChild&, int) { return ++items, true; },
                                 nullptr, nullptr);
    }
    state.counters["items"] = static_cast<double>(items);
}

void Peer(benchmark::State& state, const std::string& args) {
    for (auto _ : state) {
        if (bench::Run("fls " + args + " '" + g_image + "' >/dev/null 2>&1") != 0) {
            state.SkipWithError("fls failed (is sleuthkit installed?)");
            break;
        }
    }
}
void BM_FlsDeleted(benchmark::State& state) {
    Peer(state, "-rd");
}
void BM_FlsAll(benchmark::State& state) {
    Peer(state, "-r");
}

BENCHMARK(BM_RawMftRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Sweep)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FullListing)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_UndeleteSequence)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlsDeleted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlsAll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    g_image = bench::ImageFor(argc, argv, "ntfs_100k");
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& r = reporter;
    std::printf("\nratios (time / time; below 1 means faster)\n");
    r.PrintRatio("BM_Sweep", "BM_RawMftRead", "sweep / raw read of the MFT");
    r.PrintRatio("BM_FullListing", "BM_Sweep", "full listing / sweep");
    r.PrintRatio("BM_UndeleteSequence", "BM_FlsDeleted",
                 "map + sweep + map + full listing / fls -rd");
    r.PrintRatio("BM_UndeleteSequence", "BM_FlsAll", "map + sweep + map + full listing / fls -r");
    r.PrintRatio("BM_Sweep", "BM_FlsDeleted", "sweep / fls -rd");
    benchmark::Shutdown();
    return 0;
}
