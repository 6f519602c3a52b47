#include "platform/guarded_main.h"

#include <cstdio>
#include <exception>
#include <new>

namespace platform {

namespace {

// stdio, not iostream: the message must come out even when memory is short.
int Report(const char* program, const char* what) {
    std::fprintf(stderr, "%s: internal error: %s\n", program, what);
    std::fflush(stderr);
    return 1;
}

}  // namespace

int RunGuardedMain(const char* program, const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Report(program, "out of memory");
    } catch (const std::exception& e) {
        return Report(program, e.what());
    } catch (...) {
        return Report(program, "an unknown exception");
    }
}

}  // namespace platform
