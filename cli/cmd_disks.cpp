#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/commands.h"

namespace cli {

void AddDisksCommand(CLI::App& app, GlobalOptions& /*global*/) {
    auto* cmd = app.add_subcommand("disks", "List the machine's disks, partitions and drives");
    cmd->callback([] {
        std::cerr << "disks: not built yet\n";
        throw CLI::RuntimeError(1);
    });
}

}  // namespace cli
