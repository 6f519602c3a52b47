// The NTFS sweep and the full listing on a volume of about 100,000 MFT records, next to a
// raw read of the same MFT and to sleuthkit's fls on the same image. The image is made once
// by bench/fixtures/ntfs_100k.sh and cached next to the benchmark.
//
//   ntfs_sweep_bench [--image FILE]   (Google Benchmark options are accepted too)
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "ntfs/ntfs_engine.h"
#include "platform/block_device.h"

namespace {

std::string g_image;

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string EnsureImage(const char* argv0) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::absolute(fs::path(argv0)).parent_path() / "cache" / "ntfs_100k";
    const fs::path image = dir / "image.ntfs";
    const fs::path done = dir / "done";
    if (fs::exists(done)) return image.string();
    fs::create_directories(dir);
    std::cerr << "making " << image << " (once; a few minutes) ...\n";
    const std::string recipe = std::string(FERROMAX_SOURCE_DIR) + "/bench/fixtures/ntfs_100k.sh";
    if (Run("bash '" + recipe + "' '" + dir.string() + "'") != 0) {
        std::cerr << "the recipe failed\n";
        std::exit(1);
    }
    std::FILE* f = std::fopen(done.c_str(), "w");
    if (f) std::fclose(f);
    return image.string();
}

struct Volume {
    disk::CDiskAccess access;
    disk::VolumeInfo info;
    ntfs::CNtfsEngine engine{access};
    explicit Volume(const std::string& path) {
        access.AttachDevice(platform::FileBlockDevice::Open(path));
        if (engine.Open(info) != ntfs::BootCheck::Ok || !engine.LoadMftMap()) {
            std::cerr << path << ": not a usable NTFS volume\n";
            std::exit(1);
        }
    }
};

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
        if (Run("fls " + args + " '" + g_image + "' >/dev/null 2>&1") != 0) {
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

// Collects each benchmark's real time per iteration so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--image") g_image = argv[i + 1];
    if (g_image.empty()) g_image = EnsureImage(argv[0]);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    auto ratio = [&](const char* a, const char* b, const char* what) {
        if (t.count(a) && t.count(b) && t[b] > 0) std::printf("%-55s %8.2f\n", what, t[a] / t[b]);
    };
    std::printf("\nratios (time / time; below 1 means faster)\n");
    ratio("BM_Sweep/min_time:1.000", "BM_RawMftRead/min_time:1.000", "sweep / raw read of the MFT");
    ratio("BM_FullListing/min_time:1.000", "BM_Sweep/min_time:1.000", "full listing / sweep");
    ratio("BM_UndeleteSequence/iterations:3", "BM_FlsDeleted/iterations:3",
          "map + sweep + map + full listing / fls -rd");
    ratio("BM_UndeleteSequence/iterations:3", "BM_FlsAll/iterations:3",
          "map + sweep + map + full listing / fls -r");
    ratio("BM_Sweep/min_time:1.000", "BM_FlsDeleted/iterations:3", "sweep / fls -rd");
    benchmark::Shutdown();
    return 0;
}
