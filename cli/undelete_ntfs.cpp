// ferromax-cli undelete on NTFS: the Undelete command's sequence (cluster map and mft map,
// the deleted-record sweep, the mft map again so the root gets its orphans), the listing of
// the whole tree with every deleted record under its parent, and the save.
#include <atomic>
#include <csignal>
#include <iostream>

#include "cli/undelete.h"
#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "ntfs/mft_record_layout.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_save.h"

namespace cli {

namespace {

// Ctrl-C clears the running flag: the sweep or the save stops at the next batch of records
// or the next chunk, and what was found so far is still listed and kept.
disk::ContinueFlag g_ntfs_running{true};
// Only stores to the atomic flag, which is all a signal handler may do here; the work loops poll
// the flag.
extern "C" void OnNtfsInterrupt(int) {
    g_ntfs_running.store(false);
}

int Fail(const std::string& message) {
    std::cerr << "ferromax-cli: " << message << "\n";
    return 1;
}

// Joins folder and name, turns backslashes into slashes and drops leading slashes: "\Docs\" +
// "a.txt" gives "Docs/a.txt".
std::string ListedPath(const disk::FoundItem& row) {
    std::string p = row.FolderPath + row.Name;
    for (char& c : p)
        if (c == '\\') c = '/';
    while (!p.empty() && p[0] == '/') p.erase(0, 1);
    return p;
}

// Each enumerator has its own text; the empty string is reached only for a value outside them.
const char* ProblemText(ntfs::SaveProblem::Kind kind) {
    switch (kind) {
        case ntfs::SaveProblem::Kind::RunOutsideVolume:
            return "a data run points outside the volume; written as zeros";
        case ntfs::SaveProblem::Kind::UnreadableData:
            return "sectors could not be read; written as zeros";
        case ntfs::SaveProblem::Kind::MissingRuns:
            return "the run list ends before the data; the rest written as zeros";
        case ntfs::SaveProblem::Kind::DamagedCompression:
            return "compressed data is damaged; the damaged units are incomplete";
        case ntfs::SaveProblem::Kind::Encrypted:
            return "the file is encrypted; its stored (encrypted) bytes were written";
        case ntfs::SaveProblem::Kind::SizeBeyondRuns:
            return "its record claims more data than its runs hold; only what they hold was "
                   "written";
    }
    return "";
}

// Prints only the counters that are non-zero, then each stored diagnostic, then how many were
// dropped.
void PrintReport(const ntfs::NtfsReport& r) {
    auto note = [](uint64_t n, const char* text) {
        if (n) std::cerr << "ferromax-cli: warning: " << n << " " << text << "\n";
    };
    note(r.read_errors, "unreadable sectors or records were skipped");
    note(r.corrupt_records, "MFT records are corrupt and were skipped");
    note(r.damaged_records, "MFT records are damaged; their readable parts were used");
    note(r.runs_outside_volume, "data runs point outside the volume and were read as zeros");
    note(r.mft_runs_refused, "runs of the MFT overlap or leave the volume and were not followed");
    note(r.damaged_index_entries, "damaged folder index entries were skipped");
    note(r.cycles_refused, "folders that contain themselves were not entered again");
    note(r.corrupt_sizes, "files claim more data than their runs hold; listed at what they hold");
    for (const auto& text : r.diagnostics) std::cerr << "ferromax-cli: warning: " << text << "\n";
    note(r.diagnostics_dropped, "further faults were found and not shown");
}

}  // namespace

int RunNtfsUndelete(const UndeleteOptions& o, disk::CDiskAccess& access, disk::VolumeInfo& volume) {
    // Reset on every run so a Ctrl-C from an earlier run does not stop this one at once.
    g_ntfs_running.store(true);
    std::signal(SIGINT, OnNtfsInterrupt);
    ntfs::CNtfsEngine engine(access);
    const ntfs::BootCheck check = engine.Open(volume);
    if (check != ntfs::BootCheck::Ok)
        return Fail(o.source + ": not a usable NTFS volume (" + ntfs::BootCheckText(check) + ")");
    // The source_path, when given, is what PrepareOutFolder receives in place of the source name.
    const std::string source = o.source_path.empty() ? o.source : o.source_path;
    // The destination is checked before the long sweep, so a bad output folder fails before any
    // reading.
    if (!o.out.empty() && !PrepareOutFolder(o.out, volume, source)) return 1;

    if (!engine.LoadMftMap()) return Fail(o.source + ": the MFT ($MFT, record 0) cannot be read");
    disk::ProgressSink sink;
    {
        ProgressLine line(sink, {"deleted folders", "deleted files"});
        engine.SweepDeletedRecords(&sink, &g_ntfs_running);
    }
    // Read right after the sweep; a Ctrl-C later is caught by the final check on the flag.
    const bool cancelled = !g_ntfs_running.load();
    if (cancelled) std::cerr << "ferromax-cli: sweep interrupted; the listing is partial\n";

    std::vector<ListedEntry> listing;
    std::vector<disk::FoundItem> top;  // the root's rows, the selection of a save
    engine.WalkWholeVolume(
        [&](const ntfs::FolderChild& child, int depth) {
            // Root rows are kept before the deleted-only filter, so the save gets every top-level
            // row and applies deleted_only through its own context.
            if (depth == 0) top.push_back(child.row);
            if (o.deleted_only && !child.item.deleted) return true;
            ListedEntry e;
            e.path = ListedPath(child.row);
            e.name = child.row.Name;
            e.type = child.item.IsFolder() ? 'd' : 'f';
            e.status = child.item.deleted ? 'd' : 'n';
            e.deleted = child.item.deleted != 0;
            e.size = child.item.data_size;
            // The MFT record number fills the column that holds a cluster for FAT listings.
            e.cluster_or_record = child.item.record_number;
            listing.push_back(std::move(e));
            return true;
        },
        nullptr, &g_ntfs_running);
    PrintListing(listing, o.json, true);
    PrintReport(engine.Report());
    // Without an output folder the run ends here, failing only if the sweep was interrupted.
    if (o.out.empty()) return cancelled ? 1 : 0;

    // The saver reads its decider, stop flag, progress sink and destination from this context and
    // writes its counters and problems back into it.
    ntfs::NtfsSaveContext ctx;
    ctx.state.decide = CollisionDeciderFor(o.on_collision);
    ctx.state.running = &g_ntfs_running;
    ctx.state.progress = &sink;
    ctx.destination = o.out;
    ctx.deleted_only = o.deleted_only;
    {
        // No counter labels, so the line shows only the sink's text.
        ProgressLine line(sink, {});
        ntfs::CNtfsSaver saver(engine, ctx);
        saver.SaveNtfsSelection(top);
    }
    for (const auto& p : ctx.problems)
        std::cerr << "ferromax-cli: warning: " << p.path << ": " << ProblemText(p.kind) << "\n";
    // Only the last error's text and detail are printed, however many errors were counted.
    if (ctx.state.errors)
        std::cerr << "ferromax-cli: " << disk::SaveText(ctx.state.last_error_id) << " "
                  << ctx.state.last_error_detail << "\n";
    SaveSummary summary;
    summary.files = ctx.state.saved_files;
    summary.folders = ctx.state.saved_folders;
    summary.errors = ctx.state.errors;
    if (o.json) {
        std::cerr << "saved " << summary.files << " files, " << summary.folders << " folders, "
                  << summary.errors << " errors\n";
    } else {
        PrintSaveSummary(summary);
    }
    // Exit 0 needs no save errors, an uninterrupted sweep and the flag still set, so a Ctrl-C
    // during the walk or the save also gives 1.
    return summary.errors == 0 && !cancelled && g_ntfs_running.load() ? 0 : 1;
}

}  // namespace cli
