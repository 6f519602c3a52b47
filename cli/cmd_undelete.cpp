#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/commands.h"

namespace cli {

void AddUndeleteCommand(CLI::App& app, GlobalOptions& /*global*/) {
    auto* cmd = app.add_subcommand("undelete", "List and save deleted files of a volume");
    cmd->callback([] {
        std::cerr << "undelete: not built yet\n";
        throw CLI::RuntimeError(1);
    });
}

}  // namespace cli
