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
    // search-fs --adopt N: row N becomes the volume, and recover goes on with it. The
    // confirmations of an inferred row: its FAT type; an NTFS volume's start and cluster size.
    int adopt = 0;
    std::string fat_type;
    std::optional<uint64_t> start;
    std::optional<uint32_t> cluster_size;
    RecoverOptions recover;
};

// Adopts row (1-based) of the search's rows with the confirmations of the options and runs
// Data Recovery on it.
int AdoptAndRecover(app::CRecoverySession& session, const std::vector<app::VolumeCandidate>& rows,
                    const SearchOptions& o, disk::ContinueFlag& running, disk::ProgressSink& sink) {
    if (static_cast<size_t>(o.adopt) > rows.size()) {
        return Fail(o.source + ": the search found " + std::to_string(rows.size()) +
                    " volumes, there is no volume " + std::to_string(o.adopt));
    }
    const app::VolumeCandidate& row = rows[static_cast<size_t>(o.adopt - 1)];
    app::AdoptChoice choice;
    if (row.origin == 'd' && row.fs == app::CandidateFs::Ntfs) {
        choice.start_sector = o.start.value_or(row.start_sector);
        choice.sectors_per_cluster =
            o.cluster_size ? *o.cluster_size / 512 : row.sectors_per_cluster;
    } else if (row.origin == 'd') {
        choice.fat_type = row.fs;
        if (o.fat_type == "FAT16") choice.fat_type = app::CandidateFs::Fat16;
        if (o.fat_type == "FAT32") choice.fat_type = app::CandidateFs::Fat32;
    }
    if (app::SessionError e = session.AdoptCandidate(row, choice)) return Fail(e.sentence);
    std::cerr << "ferromax-cli: volume " << o.adopt << " (" << app::CandidateFsName(row.fs)
              << " at sector " << session.Volume().PartitionStart << ") adopted\n";
    RecoverOptions recover = o.recover;
    recover.source = o.source;
    recover.json = o.json;
    running.store(true);
    return RecoverSelection(session, recover, running, sink);
}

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
    if (!complete) {
        std::cerr << "ferromax-cli: search interrupted; the list is partial\n";
        // A row of a partial list is not adopted: the volume asked for may be missing.
        if (o.adopt > 0) return 1;
    }
    if (o.adopt > 0) return AdoptAndRecover(session, rows, o, running, sink);
    PrintCandidates(rows, o.json, file_systems ? "candidates" : "partitions");
    return complete ? 0 : 1;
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
    CLI::Option* adopt =
        fs->add_option("--adopt", fs_options->adopt,
                       "Take volume N of the list and recover it (as recover does)")
            ->check(CLI::PositiveNumber);
    fs->add_option("--fat-type", fs_options->fat_type,
                   "With --adopt, an inferred FAT volume's type (default: the one suggested)")
        ->check(CLI::IsMember({"FAT16", "FAT32"}))
        ->needs(adopt);
    fs->add_option("--start", fs_options->start,
                   "With --adopt, an inferred NTFS volume's first sector (default: the one found)")
        ->needs(adopt);
    fs->add_option("--cluster-size", fs_options->cluster_size,
                   "With --adopt, an inferred NTFS volume's cluster size in bytes (512, 1024, "
                   "2048 or 4096; default: the one found)")
        ->check(CLI::IsMember({512u, 1024u, 2048u, 4096u}))
        ->needs(adopt);
    fs->add_option("--out", fs_options->recover.out,
                   "With --adopt, save everything found below DIR")
        ->type_name("DIR")
        ->needs(adopt);
    AddCollisionOption(
        fs, fs_options->recover.on_collision,
        "With --adopt, when a saved name exists: new-name (default), overwrite or skip")
        ->needs(adopt);
}

}  // namespace cli
