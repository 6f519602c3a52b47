#include "cli/machine_setup.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "platform/machine.h"

namespace cli {

bool BuildMachine(const GlobalOptions& options, std::string* error) {
    auto machine = std::make_shared<platform::Machine>();
    if (!platform::BuildMachine(options, *machine, error)) return false;
    platform::InstallMachine(std::move(machine));
    return true;
}

void BuildMachineOrFail(const GlobalOptions& options) {
    std::string error;
    if (!BuildMachine(options, &error)) {
        std::cerr << "ferromax-cli: " << error << "\n";
        throw CLI::RuntimeError(1);
    }
}

}  // namespace cli
