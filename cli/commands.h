// The commands of ferromax-cli. Each command file registers its subcommand on the app.
#pragma once

#include <string>
#include <vector>

#include "platform/machine.h"

namespace CLI {
class App;
}

namespace cli {

// Options every command sees: the machine the platform layer models (--image FILE,
// repeatable; --no-devices; --machine FILE).
struct GlobalOptions : platform::MachineOptions {};

void AddDisksCommand(CLI::App& app, GlobalOptions& global);
void AddUndeleteCommand(CLI::App& app, GlobalOptions& global);
void AddRecoverCommand(CLI::App& app, GlobalOptions& global);
// partitions SOURCE [--search] and search-fs SOURCE [--range A-B].
void AddSearchCommands(CLI::App& app, GlobalOptions& global);

// Says why a command fails, on stderr after the program's name; returns its exit code, 1.
int Fail(const std::string& message);

}  // namespace cli
