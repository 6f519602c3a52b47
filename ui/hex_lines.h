// The text lines of the hex page and of the "View Message" hex page.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace ui {

enum class HexMode { Ascii = 0, Unicode = 1 };

// Hex page: min(length, 1024) / 16 whole lines, "%08X: " of the line number, sixteen
// "%02X " and then the bytes as printable characters (ASCII) or as eight UTF-16LE
// characters (Unicode).
QStringList HexPageLines(const std::vector<uint8_t>& data, HexMode mode);

}  // namespace ui
