// ferromax-cli partitions and search-fs: the volumes a disk or image still holds. partitions
// lists what its partition tables name and, with --search, what the places volumes start at
// show; search-fs classifies every sector of a range and also infers volumes whose boot
// sector is gone from their folders or MFT records.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/recovery_session.h"
#include "cli/commands.h"
#include "cli/undelete.h"
#include "disk/progress.h"

namespace cli {

namespace {

struct SearchOptions {
    std::string source;
    bool search = false;
    bool json = false;
    std::string range;
};

int RunSearch(const SearchOptions& o, const GlobalOptions& global, bool file_systems) {
    app::CRecoverySession session(global);
    app::SourceRequest request;
    request.source = o.source;
    request.whole = true;
    if (app::SessionError e = session.SelectSource(request)) return Fail(e.sentence);
    uint64_t first = 0, end = 0;
    if (file_systems && !o.range.empty()) {
        std::optional<uint64_t> last;
        if (!ParseRange(o.range, first, last) || (last && *last < first)) {
            return Fail("--range wants A-B, sector numbers with B not below A, not \"" + o.range +
                        "\"");
        }
        end = last ? *last + 1 : 0;
    }
    disk::ContinueFlag& running = StopOnInterrupt();
    disk::ProgressSink sink;
    std::vector<app::VolumeCandidate> rows;
    bool complete = true;
    if (file_systems) {
        if (app::SessionError e = session.StartFileSystemSearch(first, end))
            return Fail(e.sentence);
        {
            ProgressLine line(sink, {"volumes", "folder clusters", "MFT records"});
            complete = session.RunFileSystemSearch(sink, running);
        }
        rows = session.FileSystemCandidates();
    } else {
        rows = session.SearchPartitions(sink, running, {}, o.search);
        complete = running.load();
    }
    if (!complete) std::cerr << "ferromax-cli: search interrupted; the list is partial\n";
    PrintCandidates(rows, o.json, file_systems ? "candidates" : "partitions");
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
                   "Sectors A to B, both included; B may be left out (to the end)")
        ->type_name("A-B");
}

}  // namespace cli
