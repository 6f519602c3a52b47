// The machine every command works on: built from the global options and installed for the
// platform layer's Windows-shaped calls.
#pragma once

#include <string>

#include "cli/commands.h"

namespace cli {

// Host block devices (unless --no-devices or the machine file says "no-devices"), then the
// machine file's entries, then every --image in order. Installs the machine and returns
// true; false with a sentence in *error when an image or device cannot be used.
bool BuildMachine(const GlobalOptions& options, std::string* error);

// BuildMachine for a command callback: on failure prints the reason on stderr and ends the
// command with exit code 1.
void BuildMachineOrFail(const GlobalOptions& options);

}  // namespace cli
