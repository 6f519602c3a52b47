// ferromax-cli undelete: the Undelete command over the recovery session (select, scan, list,
// save); the command shows what the session found and says why it stops.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "app/recovery_session.h"
#include "cli/commands.h"
#include "cli/undelete.h"
#include "disk/progress.h"

namespace cli {

namespace {

int RunUndelete(const UndeleteOptions& o, const GlobalOptions& global) {
    app::CRecoverySession session(global);
    if (app::SessionError e = session.SelectSource({o.source, o.partition}))
        return Fail(e.sentence);
    disk::ContinueFlag& running = StopOnInterrupt();
    fat::NameOptions names;
    names.replacement = o.replacement;
    names.oem_code_page = o.code_page;
    if (app::SessionError e = session.PrepareUndelete(names)) return Fail(e.sentence);
    if (session.IsFat() && session.FatTable() == 0) {
        std::cerr << "ferromax-cli: warning: the first FAT cannot be used; every entry is listed "
                     "as deleted and folders are read without their chains\n";
    }
    // A destination that would be refused is refused before the scan, not after it.
    if (!o.out.empty()) {
        if (app::SessionError e = session.PrepareDestination(o.out)) return Fail(e.sentence);
    }
    disk::ProgressSink sink;
    bool partial = RunVolumeScan(session, sink, running);
    const bool whole = ListingWriter::Write(
        o.json, session.IsNtfs(), running,
        [&](const auto& add) { session.ForEachListed(o.deleted_only, &running, add); });
    partial = partial || !whole;
    if (session.IsNtfs()) PrintNtfsNotes(session.NtfsNotes());
    if (!o.save_result.empty()) {
        // The result file holds the window's lists of what the scan found.
        session.MakeResultLists();
        session.FinishUndelete();
        if (!SaveResultFile(session, o.save_result)) return 1;
    }
    if (o.out.empty()) return partial ? 1 : 0;

    app::SaveRequest request;
    request.whole_volume = true;
    request.deleted_only = o.deleted_only;
    request.destination = o.out;
    return SaveAndReport(session, request, o.on_collision, o.json, partial, sink, running);
}

}  // namespace

void AddUndeleteCommand(CLI::App& app, GlobalOptions& global) {
    auto* cmd = app.add_subcommand("undelete", "List and save deleted files of a volume");
    auto options = std::make_shared<UndeleteOptions>();
    AddSourceOptions(cmd, options->source, options->partition);
    cmd->add_flag("--json", options->json, "Print the listing as a JSON array");
    cmd->add_option("--out", options->out, "Save the listed items below DIR")->type_name("DIR");
    cmd->add_flag("--deleted-only", options->deleted_only, "List and save deleted items only");
    AddSaveResultOption(cmd, options->save_result);
    AddCollisionOption(cmd, options->on_collision,
                       "When a saved name exists: new-name (default), overwrite or skip");
    cmd->add_option("--replacement", options->replacement,
                    "Character shown for the lost first letter of a deleted short name")
        ->default_val("@")
        ->check([](const std::string& s) {
            return s.empty() ? std::string("Input letter.") : std::string();
        });
    cmd->add_option("--code-page", options->code_page,
                    "OEM code page of short names (437, 850, 932, 936, 949, 950 ...)")
        ->default_val(437);
    cmd->callback([options, &global] {
        const int rc = RunUndelete(*options, global);
        if (rc != 0) throw CLI::RuntimeError(rc);
    });
}

}  // namespace cli
