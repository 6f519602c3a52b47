// The commands of ferromax-cli. Each command file registers its subcommand on the app.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// Options every command sees: the machine the platform layer models.
struct GlobalOptions {
    std::vector<std::string> images;  // --image FILE, repeatable
    bool no_devices = false;          // --no-devices: leave the host's block devices out
    std::string machine_file;         // --machine FILE
};

void AddDisksCommand(CLI::App& app, GlobalOptions& global);
void AddUndeleteCommand(CLI::App& app, GlobalOptions& global);

}  // namespace cli
