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

}  // namespace cli
