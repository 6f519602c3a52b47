// Replays a fuzz target's corpus outside libFuzzer, and then feeds it a bounded number of
// inputs derived from the corpus by deterministic byte flips, so the ordinary test suite
// (and its sanitizer build) exercises every parser on damaged input. A replay that finds
// no corpus input fails: a misnamed or emptied corpus folder must not pass as a run.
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

int main(int argc, char** argv) {
    std::vector<std::vector<uint8_t>> inputs;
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
                if (!e.is_regular_file()) continue;
                std::ifstream in(e.path(), std::ios::binary);
                inputs.emplace_back(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
            }
        } else if (std::filesystem::is_regular_file(p, ec)) {
            std::ifstream in(p, std::ios::binary);
            inputs.emplace_back(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no corpus input found\n");
        return 1;
    }
    for (auto& in : inputs) LLVMFuzzerTestOneInput(in.data(), in.size());
    std::mt19937_64 rng(12345);
    for (long n = 0; n < generated; ++n) {
        std::vector<uint8_t> v = inputs[n % inputs.size()];
        if (v.empty()) v.resize(1);
        int flips = 1 + static_cast<int>(rng() % 16);
        for (int f = 0; f < flips; ++f) v[rng() % v.size()] = static_cast<uint8_t>(rng());
        if (rng() % 8 == 0) v.resize(rng() % (v.size() + 1));
        LLVMFuzzerTestOneInput(v.data(), v.size());
    }
    std::printf("replayed %zu corpus inputs and %ld generated ones\n", inputs.size(), generated);
    return 0;
}
