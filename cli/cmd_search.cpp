// ferromax-cli partitions and search-fs: the volumes a disk or image still holds. partitions
// lists what its partition tables name and, with --search, what the places volumes start at
// show; search-fs classifies every sector of a range and also infers volumes whose boot
// sector is gone from their folders or MFT records.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/recovery_session.h"
#include "cli/commands.h"
#include "cli/undelete.h"
#include "disk/progress.h"

namespace cli {

namespace {

disk::ContinueFlag g_search_running{true};
extern "C" void OnSearchInterrupt(int) {
    g_search_running.store(false);
}

struct SearchOptions {
    std::string source;
    bool search = false;
    bool json = false;
    std::string range;
};

// "A-B": sectors A up to, not including, B (B may be left out: to the end).
bool ParseRange(const std::string& text, uint64_t& first, uint64_t& end) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos || dash == 0) return false;
    try {
        size_t used = 0;
        first = std::stoull(text.substr(0, dash), &used);
        if (used != dash) return false;
        const std::string tail = text.substr(dash + 1);
        end = 0;
        if (!tail.empty()) {
            end = std::stoull(tail, &used);
            if (used != tail.size() || end <= first) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void Print(const std::vector<scan::VolumeCandidate>& rows, bool json, const char* key) {
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (size_t i = 0; i < rows.size(); ++i) {
            const scan::VolumeCandidate& r = rows[i];
            list.push_back({{"index", i + 1},
                            {"name", r.Name()},
                            {"file_system", scan::CandidateFsName(r.fs)},
                            {"size_mb", static_cast<uint64_t>(r.size_mb + 0.5)},
                            {"start_sector", r.start_sector},
                            {"end_sector", r.end_sector},
                            {"sectors_per_cluster", r.sectors_per_cluster},
                            {"origin", std::string(1, r.origin)},
                            {"from_backup", r.from_backup}});
        }
        std::cout << nlohmann::json{{key, list}}.dump(2) << "\n";
        return;
    }
    if (rows.empty()) {
        std::printf("No volumes found.\n");
        return;
    }
    std::printf("%3s  %-11s %-6s %10s %14s %14s %7s  %-6s %s\n", "#", "Name", "FS", "Size(MB)",
                "Start", "End", "Sec/Cl", "Origin", "Backup");
    for (size_t i = 0; i < rows.size(); ++i) {
        const scan::VolumeCandidate& r = rows[i];
        std::printf("%3zu  %-11s %-6s %10.0f %14llu %14llu %7u  %-6c %s\n", i + 1, r.Name().c_str(),
                    scan::CandidateFsName(r.fs), r.size_mb,
                    static_cast<unsigned long long>(r.start_sector),
                    static_cast<unsigned long long>(r.end_sector), r.sectors_per_cluster, r.origin,
                    r.from_backup ? "yes" : "no");
    }
}

int RunSearch(const SearchOptions& o, const GlobalOptions& global, bool file_systems) {
    app::CRecoverySession session(global);
    app::SourceRequest request;
    request.source = o.source;
    request.whole = true;
    if (app::SessionError e = session.SelectSource(request)) return Fail(e.sentence);
    uint64_t first = 0, end = 0;
    if (file_systems && !o.range.empty() && !ParseRange(o.range, first, end)) {
        return Fail("--range wants A-B, sector numbers with A below B, not \"" + o.range + "\"");
    }
    g_search_running.store(true);
    std::signal(SIGINT, OnSearchInterrupt);
    disk::ProgressSink sink;
    std::vector<scan::VolumeCandidate> rows;
    bool complete = true;
    if (file_systems) {
        if (app::SessionError e = session.StartFileSystemSearch(first, end))
            return Fail(e.sentence);
        {
            ProgressLine line(sink, {"volumes", "folder clusters", "MFT records"});
            complete = session.RunFileSystemSearch(sink, g_search_running);
        }
        rows = session.FileSystemCandidates();
    } else {
        rows = session.SearchPartitions(sink, g_search_running, {}, o.search);
        complete = g_search_running.load();
    }
    std::signal(SIGINT, SIG_DFL);
    if (!complete) std::cerr << "ferromax-cli: search interrupted; the list is partial\n";
    Print(rows, o.json, file_systems ? "candidates" : "partitions");
    return 0;
}

}  // namespace

void AddSearchCommands(CLI::App& app, GlobalOptions& global) {
    // One subcommand of the two: SOURCE, --json and the run; the caller adds the rest.
    auto add = [&](const char* name, const char* help, bool file_systems) {
        auto options = std::make_shared<SearchOptions>();
        auto* cmd = app.add_subcommand(name, help);
        cmd->add_option("SOURCE", options->source, "Disk image or device")->required();
        cmd->add_flag("--json", options->json, "Print one JSON object");
        cmd->callback([options, &global, file_systems] {
            const int rc = RunSearch(*options, global, file_systems);
            if (rc != 0) throw CLI::RuntimeError(rc);
        });
        return std::make_pair(cmd, options);
    };
    auto [parts, parts_options] = add("partitions",
                                      "List the volumes of a disk or image: its partition "
                                      "tables' and, with --search, those found where volumes "
                                      "start",
                                      false);
    parts->add_flag("--search", parts_options->search,
                    "Also probe cylinder and 1 MiB boundaries for boot sectors and their backups");
    auto [fs, fs_options] = add("search-fs",
                                "Find lost FAT and NTFS volumes by their boot sectors, folders "
                                "and MFT records",
                                true);
    fs->add_option("--range", fs_options->range,
                   "Sectors A up to (not including) B; B may be left out")
        ->type_name("A-B");
}

}  // namespace cli
