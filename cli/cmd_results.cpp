// ferromax-cli results: a result saved by undelete, recover or the window (--save-result,
// "Save the Repair Result"), loaded again: its volume is opened and compared with the one
// the result describes, then what it holds is listed and, with --out, saved.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "app/recovery_session.h"
#include "cli/commands.h"
#include "cli/undelete.h"
#include "disk/progress.h"

namespace cli {

namespace {

struct ResultsOptions {
    std::string file;
    bool json = false;
    std::string out;
    OnCollision on_collision = OnCollision::NewName;
};

int RunResults(const ResultsOptions& o, const GlobalOptions& global) {
    app::CRecoverySession session(global);
    disk::ContinueFlag& running = StopOnInterrupt();
    if (app::SessionError e = session.LoadResult(o.file)) {
        std::string what = e.string_id == app::STR_RESULT_CONFLICT
                               ? "the volume has changed since the result was saved ("
                               : "the result cannot be loaded (";
        return Fail(what + e.sentence + ")");
    }
    if (!o.out.empty()) {
        if (app::SessionError e = session.PrepareDestination(o.out)) return Fail(e.sentence);
    }
    const bool whole =
        ListingWriter::Write(o.json, session.IsNtfs(), running,
                             [&](const auto& add) { session.ForEachLoaded(&running, add); });
    if (o.out.empty()) return whole ? 0 : 1;
    disk::ProgressSink sink;
    app::SaveRequest request;
    request.loaded_result = true;
    request.destination = o.out;
    return SaveAndReport(session, request, o.on_collision, o.json, !whole, sink, running);
}

}  // namespace

CLI::Option* AddSaveResultOption(CLI::App* command, std::string& path) {
    return command
        ->add_option("--save-result", path,
                     "Also write what was found to FILE.dat and its volume description "
                     "FILE.dfn, for the results command or the window to load")
        ->type_name("FILE.dat");
}

bool SaveResultFile(app::CRecoverySession& session, const std::string& path) {
    if (path.empty()) return true;
    if (app::SessionError e = session.SaveResult(path)) {
        Fail("--save-result: " + e.sentence);
        return false;
    }
    return true;
}

void AddResultsCommand(CLI::App& app, GlobalOptions& global) {
    auto* cmd = app.add_subcommand(
        "results", "Load a saved result (FILE.dat with its FILE.dfn), list it and save from it");
    auto options = std::make_shared<ResultsOptions>();
    cmd->add_option("FILE", options->file, "The result's .dat file")->required();
    cmd->add_flag("--json", options->json, "Print the listing as a JSON array");
    cmd->add_option("--out", options->out, "Save the result's items below DIR")->type_name("DIR");
    AddCollisionOption(cmd, options->on_collision,
                       "When a saved name exists: new-name (default), overwrite or skip");
    cmd->callback([options, &global] {
        const int rc = RunResults(*options, global);
        if (rc != 0) throw CLI::RuntimeError(rc);
    });
}

}  // namespace cli
