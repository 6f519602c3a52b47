// Replays a fuzz target's corpus outside libFuzzer, and then feeds it a bounded number of
// inputs derived from the corpus by deterministic byte flips, so the ordinary test suite
// (and its sanitizer build) exercises every parser on damaged input. A replay that finds
// no corpus input fails: a misnamed or emptied corpus folder must not pass as a run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadInput(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    long generated = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--generated") == 0 && i + 1 < argc) {
            generated = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        std::filesystem::path p = argv[i];
        std::error_code ec;
        if (!std::filesystem::exists(p, ec)) {
            std::fprintf(stderr, "replay: %s does not exist\n", argv[i]);
            return 1;
        }
        if (std::filesystem::is_directory(p, ec)) {
            for (auto& e : std::filesystem::recursive_directory_iterator(p, ec)) {
                if (e.is_regular_file()) files.push_back(e.path());
            }
        } else if (std::filesystem::is_regular_file(p, ec)) {
            files.push_back(p);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no corpus input found\n");
        return 1;
    }
    // Sorted, so the derived inputs are the same on every machine. A reproducer of a known
    // fault (crash-*) is replayed once but derives nothing: a slow case must not be
    // multiplied into thousands of slow runs.
    std::sort(files.begin(), files.end());
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& file : files) {
        std::vector<uint8_t> in = ReadInput(file);
        LLVMFuzzerTestOneInput(in.data(), in.size());
        if (!file.filename().string().starts_with("crash-")) seeds.push_back(std::move(in));
    }
    if (seeds.empty()) generated = 0;
    std::mt19937_64 rng(12345);
    for (long n = 0; n < generated; ++n) {
        std::vector<uint8_t> v = seeds[n % seeds.size()];
        if (v.empty()) v.resize(1);
        int flips = 1 + static_cast<int>(rng() % 16);
        for (int f = 0; f < flips; ++f) v[rng() % v.size()] = static_cast<uint8_t>(rng());
        if (rng() % 8 == 0) v.resize(rng() % (v.size() + 1));
        LLVMFuzzerTestOneInput(v.data(), v.size());
    }
    std::printf("replayed %zu corpus inputs and %ld generated ones\n", files.size(), generated);
    return 0;
}
