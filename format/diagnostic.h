// The texts that name a fault in an on-disk structure ("MFT record 64 has corrupt bytes
// allocated (4096 <> record size 1024)"): one printf-style formatter for every reader.
#pragma once

#include <cstdarg>
#include <string>

namespace format {

// The formatted text, cut at 511 bytes.
__attribute__((format(printf, 1, 2))) std::string Diagnostic(const char* format, ...);
std::string DiagnosticV(const char* format, va_list args);

}  // namespace format
