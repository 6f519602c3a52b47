#include "cli/machine_setup.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "platform/machine.h"

namespace cli {

bool BuildMachine(const GlobalOptions& options, std::string* error) {
    auto machine = std::make_shared<platform::Machine>();
    bool no_devices = options.no_devices;
    // The machine file is read into a scratch machine first, only to learn whether it asks
    // for no devices: the host devices, when wanted, come first in disk order.
    if (!options.machine_file.empty()) {
        platform::Machine probe;
        bool file_no_devices = false;
        if (!probe.LoadMachineFile(options.machine_file, error, &file_no_devices)) return false;
        no_devices = no_devices || file_no_devices;
    }
    if (!no_devices) machine->AddHostDevices();
    if (!options.machine_file.empty() &&
        !machine->LoadMachineFile(options.machine_file, error, nullptr)) {
        return false;
    }
    for (const auto& image : options.images) {
        if (!machine->AddImage(image, error)) return false;
    }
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
