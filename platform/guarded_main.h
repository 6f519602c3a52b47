// The programs' last line of defence: an exception that no code below main catches is
// reported as an internal error instead of aborting the process.
#pragma once

#include <functional>

namespace platform {

// Runs body (the rest of a program's main) and returns its exit code. An exception that
// escapes it (std::bad_alloc, any std::exception, anything thrown) is written to stderr as
// "<program>: internal error: <what>" and gives exit code 1.
int RunGuardedMain(const char* program, const std::function<int()>& body);

}  // namespace platform
