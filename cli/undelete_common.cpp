// The parts of ferromax-cli undelete that the FAT and NTFS halves share: the listing and the
// summary.
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/undelete.h"

namespace cli {

void PrintListing(const std::vector<ListedEntry>& entries, bool json, bool ntfs) {
    if (json) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& e : entries) {
            nlohmann::json o;
            o["path"] = e.path;
            o["name"] = e.name;
            o["type"] = std::string(1, e.type);
            o["status"] = std::string(1, e.status);
            o["deleted"] = e.deleted;
            o["size"] = e.size;
            o[ntfs ? "record" : "cluster"] = e.cluster_or_record;
            array.push_back(std::move(o));
        }
        // Names from a disk may hold bytes that are not UTF-8; they are replaced, not fatal.
        std::cout << array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return;
    }
    std::printf("%-6s %-4s %12s %10s  %s\n", "status", "type", "size", ntfs ? "record" : "cluster",
                "path");
    for (const auto& e : entries) {
        const char* status = e.status == 'n' ? "live" : e.status == 's' ? "reused" : "del";
        std::printf("%-6s %-4s %12" PRIu64 " %10" PRIu64 "  %s\n", status,
                    e.type == 'd' ? "dir" : "file", e.size, e.cluster_or_record, e.path.c_str());
    }
    uint64_t deleted = 0;
    for (const auto& e : entries) deleted += e.deleted ? 1 : 0;
    std::printf("%zu items, %" PRIu64 " deleted\n", entries.size(), deleted);
}

void PrintSaveSummary(const SaveSummary& s) {
    std::printf("saved %" PRIu64 " files, %" PRIu64 " folders, %" PRIu64 " errors\n", s.files,
                s.folders, s.errors);
}

}  // namespace cli
