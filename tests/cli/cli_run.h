// Running ferromax-cli (no host devices) from the CLI tests, with a time limit.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace clitest {

// The program's exit code; what it wrote to stdout goes to out.
inline int Cli(const std::string& args, std::string* out) {
    out->clear();
    return testsupport::RunCommand(
        "timeout 300 '" FERROMAX_BIN_DIR "/ferromax-cli' --no-devices " + args + " 2>/dev/null",
        out);
}

// The program's exit code; what it wrote to stderr goes to err.
inline int CliErr(const std::string& args, std::string* err) {
    err->clear();
    return testsupport::RunCommand(
        "timeout 300 '" FERROMAX_BIN_DIR "/ferromax-cli' --no-devices " + args + " 2>&1 >/dev/null",
        err);
}

}  // namespace clitest
