// ferromax-cli recover: Data Recovery over the recovery session. On a whole disk the
// partition search comes first and its rows are listed for the user to pick with
// --partition; on a volume the signature scan, the folder rebuild and (NTFS) the sweep of
// deleted records run, and everything found is listed and saved in the result tree's
// folders. A source with no volume at all is scanned as a raw area.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>

#include "app/recovery_session.h"
#include "cli/commands.h"
#include "cli/undelete.h"
#include "disk/progress.h"

namespace cli {

namespace {

int RunRecover(const RecoverOptions& o, const GlobalOptions& global) {
    app::CRecoverySession session(global);
    disk::ContinueFlag& running = StopOnInterrupt();
    disk::ProgressSink sink;

    // A bare volume (an image of one partition, a drive letter) is recovered at once; a disk
    // is searched for its volumes, whether its tables are intact or not.
    app::SessionError selected = session.SelectSource({o.source, -1});
    const bool bare_volume =
        !selected && (session.Volume().IsLogical == 1 || session.Volume().PartitionStart == 0);
    if (!bare_volume) {
        app::SourceRequest whole{o.source, -1};
        whole.whole = true;
        if (app::SessionError e = session.SelectSource(whole)) return Fail(e.sentence);
        std::vector<app::VolumeCandidate> rows;
        {
            ProgressLine line(sink, {});
            rows = session.SearchPartitions(sink, running);
        }
        if (!running.load()) return Fail("partition search interrupted");
        if (rows.empty()) {
            if (o.partition > 0) {
                return Fail(o.source +
                            ": the search found no FAT or NTFS volume, there is no "
                            "volume " +
                            std::to_string(o.partition));
            }
            std::cerr << "ferromax-cli: " << o.source
                      << ": no FAT or NTFS volume found; its sectors are scanned as a raw area of "
                      << o.cluster_size << "-byte clusters\n";
            if (app::SessionError e = session.SelectRaw(o.cluster_size)) return Fail(e.sentence);
        } else if (o.partition <= 0) {
            PrintCandidates(rows, o.json, "partitions");
            if (!o.json) std::printf("choose one with --partition N\n");
            return 0;
        } else if (static_cast<size_t>(o.partition) > rows.size()) {
            return Fail(o.source + ": the search found " + std::to_string(rows.size()) +
                        " volumes, there is no volume " + std::to_string(o.partition));
        } else if (app::SessionError e =
                       session.AdoptCandidate(rows[static_cast<size_t>(o.partition - 1)])) {
            return Fail(e.sentence);
        }
    } else if (o.partition > 1) {
        return Fail(o.source + ": holds one volume, there is no volume " +
                    std::to_string(o.partition));
    }

    return RecoverSelection(session, o, running, sink);
}

}  // namespace

int RecoverSelection(app::CRecoverySession& session, const RecoverOptions& o,
                     disk::ContinueFlag& running, disk::ProgressSink& sink) {
    app::ScanScope scope = session.DefaultScope();
    if (!o.range.empty()) {
        const app::ScanScope whole = scope;
        std::optional<uint64_t> last;
        if (!ParseRange(o.range, scope.start, last) || !last)
            return Fail("--range wants A-B, two numbers, not \"" + o.range + "\"");
        scope.end = *last;
        if (session.CheckScope(scope) != app::ScopeFault::None) {
            return Fail("--range: the scope must lie within " + std::to_string(whole.start) + "-" +
                        std::to_string(whole.end) +
                        (whole.clusters ? " (clusters)" : " (sectors)") +
                        ", its end not below its start");
        }
    }
    if (!o.out.empty()) {
        if (app::SessionError e = session.PrepareDestination(o.out)) return Fail(e.sentence);
    }
    // Found items are named, and deleted names shown, with undelete's default character.
    fat::NameOptions names;
    names.replacement = "@";
    if (app::SessionError e = session.PrepareDataRecovery(names)) return Fail(e.sentence);
    {
        ProgressLine line(sink, {"found folders"});
        session.ScanLostData(scope, sink, running);
    }
    bool interrupted = !running.load();
    if (interrupted) std::cerr << "ferromax-cli: scan interrupted; what was found is kept\n";
    if (session.LostScanBudgetReached()) {
        std::cerr << "ferromax-cli: the scan stopped at its item budget; the listing is partial\n";
        interrupted = true;
    }
    // The rebuild and the sweep still run: what the scan found so far is worth its folders.
    running.store(true);
    session.RebuildFolders(sink);
    // The volume's own tree with its deleted items: the sweep of deleted records (NTFS) or
    // the folder walk (FAT), as Undelete runs them.
    bool partial = interrupted;
    if (session.HasVolume()) partial = RunVolumeScan(session, sink, running) || partial;
    session.MakeResultLists();
    session.FinishUndelete();
    const bool whole =
        ListingWriter::Write(o.json, session.IsNtfs(), running,
                             [&](const auto& add) { session.ForEachRecovered(&running, add); });
    partial = partial || !whole;
    if (session.IsNtfs()) PrintNtfsNotes(session.NtfsNotes());
    if (!SaveResultFile(session, o.save_result)) return 1;
    if (o.out.empty()) return partial ? 1 : 0;

    app::SaveRequest save;
    save.whole_recovery = true;
    save.destination = o.out;
    return SaveAndReport(session, save, o.on_collision, o.json, partial, sink, running);
}

void AddRecoverCommand(CLI::App& app, GlobalOptions& global) {
    auto* cmd = app.add_subcommand(
        "recover", "Data Recovery: find lost folders, lost files and lost volumes, and save them");
    auto options = std::make_shared<RecoverOptions>();
    AddSourceOptions(cmd, options->source, options->partition,
                     "On a whole disk: the volume N of the partition search's list");
    cmd->add_option("--range", options->range,
                    "Scan only A-B: clusters on FAT and raw areas, sectors on NTFS")
        ->type_name("A-B");
    cmd->add_flag("--json", options->json, "Print the listing as a JSON array");
    cmd->add_option("--out", options->out, "Save everything found below DIR")->type_name("DIR");
    AddSaveResultOption(cmd, options->save_result);
    AddCollisionOption(cmd, options->on_collision,
                       "When a saved name exists: new-name (default), overwrite or skip");
    cmd->add_option("--cluster-size", options->cluster_size,
                    "Cluster size in bytes of a source without a volume (default 4096)")
        ->check(CLI::Range(512u, 1u << 21) & CLI::Validator(
                                                 [](const std::string& text) {
                                                     return std::stoul(text) % 512 == 0
                                                                ? std::string()
                                                                : "a multiple of 512 bytes";
                                                 },
                                                 "MULTIPLE OF 512"));
    cmd->callback([options, &global] {
        const int rc = RunRecover(*options, global);
        if (rc != 0) throw CLI::RuntimeError(rc);
    });
}

}  // namespace cli
