// What the NTFS benchmarks share: the cached bench image made once by a recipe in
// bench/fixtures, the opened volume, and a reporter that keeps each case's time for the
// ratios printed after the run.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "ntfs/ntfs_engine.h"
#include "platform/block_device.h"

namespace bench {

inline int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The image given by --image, else cache/<name>/image.ntfs next to the program, made by
// bench/fixtures/<name>.sh the first time (a "done" file marks a finished recipe).
inline std::string ImageFor(int argc, char** argv, const std::string& name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--image") return argv[i + 1];
    namespace fs = std::filesystem;
    const fs::path dir = fs::absolute(fs::path(argv[0])).parent_path() / "cache" / name;
    const fs::path image = dir / "image.ntfs";
    const fs::path done = dir / "done";
    if (fs::exists(done)) return image.string();
    fs::create_directories(dir);
    std::cerr << "making " << image << " (once; a few minutes) ...\n";
    const std::string recipe = std::string(FERROMAX_SOURCE_DIR) + "/bench/fixtures/" + name + ".sh";
    if (Run("bash '" + recipe + "' '" + dir.string() + "'") != 0) {
        std::cerr << "the recipe failed\n";
        std::exit(1);
    }
    std::FILE* f = std::fopen(done.c_str(), "w");
    if (f) std::fclose(f);
    return image.string();
}

// An NTFS image opened with its mft map loaded; exits when it is not a usable volume.
struct NtfsVolume {
    disk::CDiskAccess access;
    disk::VolumeInfo info;
    ntfs::CNtfsEngine engine{access};
    explicit NtfsVolume(const std::string& path) {
        access.AttachDevice(platform::FileBlockDevice::Open(path));
        if (engine.Open(info) != ntfs::BootCheck::Ok || !engine.LoadMftMap()) {
            std::cerr << path << ": not a usable NTFS volume\n";
            std::exit(1);
        }
    }
};

// Keeps each case's best real time per iteration over its repetitions (the machine may be
// shared: the best run is the least disturbed one), by the case's function name.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const auto [it, fresh] =
                m_times.emplace(r.run_name.function_name, r.GetAdjustedRealTime());
            if (!fresh) it->second = std::min(it->second, r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints time(a) / time(b) when both cases ran.
    void PrintRatio(const std::string& a, const std::string& b, const char* what) const {
        const auto ta = m_times.find(a), tb = m_times.find(b);
        if (ta != m_times.end() && tb != m_times.end() && tb->second > 0)
            std::printf("%-55s %8.2f\n", what, ta->second / tb->second);
    }

  private:
    std::map<std::string, double> m_times;
};

}  // namespace bench
