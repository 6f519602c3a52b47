#include "format/diagnostic.h"

#include <cstdio>

namespace format {

std::string DiagnosticV(const char* format, va_list args) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, args);
    return buf;
}

std::string Diagnostic(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = DiagnosticV(format, args);
    va_end(args);
    return text;
}

}  // namespace format
