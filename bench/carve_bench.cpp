// Speed and yield of carving a 2 GiB raw area of thousands of typed files (made by the real
// tools once, then copied among seeded random filler by bench/make_carve_image.sh, cached
// beside the benchmark program), next to a raw sequential read of the same image, photorec
// (testdisk) and foremost.
//
// Reported for each carver: found (files it wrote or items it listed) and exact (placed
// files it recovered byte for byte: for the scan, items at a placed file's cluster whose
// measured size is the file's; for the peers, output files equal to one of the distinct
// source files).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scan/raw_scan.h"

namespace fs = std::filesystem;

namespace {

// The cache lives beside the running executable, located through /proc/self/exe, and is created
// when it is missing.
fs::path CacheDir() {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    fs::path cache = exe.parent_path() / "cache";
    fs::create_directories(cache);
    return cache;
}

std::string ImagePath() {
    // The static lambda runs once per process. It rebuilds the image when the image or its layout
    // file is missing, or when the recipe script is newer than the image.
    static std::string path = [] {
        const fs::path image = CacheDir() / "carve_2g.img";
        const fs::path recipe = fs::path(FERROMAX_SOURCE_DIR) / "bench/make_carve_image.sh";
        std::error_code ec;
        if (!fs::exists(image) || !fs::exists(image.string() + ".layout") ||
            fs::last_write_time(recipe, ec) > fs::last_write_time(image, ec)) {
            std::fprintf(stderr, "making %s (once)...\n", image.c_str());
            const std::string cmd = "bash '" + recipe.string() + "' '" + image.string() + "'";
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "the bench image could not be made (see carve.txt)\n");
                // Exits the whole benchmark program, since no benchmark can run without the image.
                std::exit(1);
            }
        }
        return image.string();
    }();
    return path;
}

struct Placed {
    bool knowable = false;
    uint64_t size = 0;
};

// cluster → the file placed there.
std::map<uint64_t, Placed> Layout() {
    std::map<uint64_t, Placed> layout;
    std::ifstream in(ImagePath() + ".layout");
    std::string line;
    // Each line holds a name, tag, knowable flag, cluster and size. Lines that fail to parse are
    // skipped, and a repeated cluster keeps the last line read.
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string name, tag;
        int knowable = 0;
        uint64_t cluster = 0, size = 0;
        if (s >> name >> tag >> knowable >> cluster >> size) {
            layout[cluster] = Placed{knowable != 0, size};
        }
    }
    return layout;
}

class Image {
  public:
    explicit Image(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY)) {}
    ~Image() { ::close(m_fd); }
    // Counts only whole 512-byte sectors, so a trailing partial sector is never read.
    uint64_t Sectors() const { return static_cast<uint64_t>(::lseek(m_fd, 0, SEEK_END)) / 512; }
    scan::SectorReader Reader() const {
        // The lambda captures the descriptor by value, so it works only while this Image is alive.
        // It reports success only when the full count of sectors is read.
        return [fd = m_fd](uint64_t first, uint32_t count, uint8_t* out) {
            const size_t n = size_t{count} * 512;
            return ::pread(fd, out, n, static_cast<off_t>(first * 512)) == static_cast<ssize_t>(n);
        };
    }

  private:
    int m_fd;
};

void BM_CarveRawScan(benchmark::State& state) {
    const std::string path = ImagePath();
    const auto layout = Layout();
    Image image(path);
    scan::RawScanOptions options;
    options.sector_count = image.Sectors();
    // Arg(1) runs with measuring on and Arg(0) runs the classification pass alone, so the two
    // results show what measuring costs.
    options.measure = state.range(0) != 0;  // 0: the classification pass alone
    uint64_t found = 0, exact = 0, measured_mib = 0;
    for (auto _ : state) {
        const scan::RawScanResult r =
            scan::RawSignatureScan(image.Reader(), options, nullptr, nullptr);
        found = r.found.size();
        measured_mib = r.measured.device_bytes >> 20;
        // Counters reflect only the last iteration, so exact is reset each time.
        exact = 0;
        for (const auto& item : r.found) {
            const auto it = layout.find(item.position);
            // An item counts as exact only when it sits at a placed file's cluster, its size came
            // from the data, and that size equals the placed size.
            if (it != layout.end() && item.size_from_data && item.size == it->second.size) ++exact;
        }
    }
    // Counts the whole image once per iteration, so throughput compares directly with
    // BM_RawReadWholeImage.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.Sectors() * 512));
    state.counters["placed"] = static_cast<double>(layout.size());
    state.counters["found"] = static_cast<double>(found);
    state.counters["exact"] = static_cast<double>(exact);
    state.counters["size_pass_MiB"] = static_cast<double>(measured_mib);
}
BENCHMARK(BM_CarveRawScan)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawReadWholeImage(benchmark::State& state) {
    Image image(ImagePath());
    const scan::SectorReader read = image.Reader();
    std::vector<uint8_t> buf(4 << 20);
    const uint64_t sectors = image.Sectors();
    for (auto _ : state) {
        // Each step reads 8192 sectors from the 4 MiB buffer, and the last read covers only what
        // remains.
        for (uint64_t s = 0; s < sectors; s += buf.size() / 512) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(buf.size() / 512, sectors - s));
            read(s, n, buf.data());
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sectors * 512));
}
BENCHMARK(BM_RawReadWholeImage)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs a peer carver once into a fresh folder and counts what it wrote.
void PeerCarver(benchmark::State& state, const char* tool, const std::string& command) {
    // The shell's command -v checks that the tool is on PATH; the benchmark is skipped otherwise.
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError((std::string(tool) + " is not installed").c_str());
        return;
    }
    const std::string path = ImagePath();
    const fs::path out = CacheDir() / (std::string(tool) + "_out");
    const std::string files = path + ".files";
    for (auto _ : state) {
        // Clearing and recreating the output folder is kept out of the timed region.
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        // The commands name a relative "out" folder, which therefore lands inside the fresh
        // folder.
        if (std::system(("cd '" + out.string() + "' && " + command).c_str()) != 0) {
            state.SkipWithError((std::string(tool) + " failed").c_str());
            return;
        }
    }
    const std::string sums = (out / "sums.txt").string();
    // Hashes every output file except .xml, .txt and .log reports, which also excludes sums.txt
    // itself. It then hashes the source files named s*, keeping only the 64-character hex digest
    // of each.
    const std::string cmd = "cd '" + out.string() +
                            "' && find . -type f ! -name '*.xml' ! -name '*.txt' ! -name "
                            "'*.log' -exec sha256sum {} + | cut -c1-64 > '" +
                            sums + "' && cd '" + files + "' && sha256sum s* | cut -c1-64 > '" +
                            sums + ".src'";
    // When hashing fails, the benchmark ends without found or exact counters.
    if (std::system(cmd.c_str()) != 0) return;
    std::set<std::string> sources;
    std::ifstream src(sums + ".src");
    for (std::string h; std::getline(src, h);) sources.insert(h);
    uint64_t found = 0, exact = 0;
    std::ifstream got(sums);
    for (std::string h; std::getline(got, h);) {
        ++found;
        // Each output file matching any source digest counts, so several copies of one source each
        // add to exact.
        exact += sources.count(h);
    }
    state.counters["found"] = static_cast<double>(found);
    state.counters["exact"] = static_cast<double>(exact);
}

void BM_Photorec(benchmark::State& state) {
    PeerCarver(state, "photorec",
               "photorec /log /d out /cmd '" + ImagePath() +
                   "' partition_none,options,paranoid,fileopt,everything,enable,search "
                   ">/dev/null 2>&1");
}
// One iteration only, since each run carves the whole image.
BENCHMARK(BM_Photorec)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Foremost(benchmark::State& state) {
    PeerCarver(state, "foremost", "foremost -Q -t all -i '" + ImagePath() + "' -o out");
}
BENCHMARK(BM_Foremost)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
