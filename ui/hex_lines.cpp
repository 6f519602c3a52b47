#include "ui/hex_lines.h"

namespace ui {

namespace {

QString LineHead(size_t line, const uint8_t* bytes) {
    QString text = QStringLiteral("%1: ").arg(uint(line), 8, 16, QLatin1Char('0')).toUpper();
    for (int i = 0; i < 16; ++i)
        text += QStringLiteral("%1 ").arg(uint(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

}  // namespace

QStringList HexPageLines(const std::vector<uint8_t>& data, HexMode mode) {
    QStringList lines;
    const size_t count = std::min<size_t>(data.size(), 1024) / 16;
    for (size_t line = 0; line < count; ++line) {
        const uint8_t* bytes = data.data() + line * 16;
        QString text = LineHead(line, bytes) + QLatin1Char(' ');
        if (mode == HexMode::Ascii) {
            for (int i = 0; i < 16; ++i)
                text += (bytes[i] >= 0x21 && bytes[i] <= 0x7E) ? QChar(bytes[i]) : QChar('.');
        } else {
            for (int i = 0; i < 16; i += 2) {
                char16_t unit = char16_t(bytes[i] | (bytes[i + 1] << 8));
                // Control characters would break the line in the list box.
                text += (unit < 0x20) ? QChar('.') : QChar(unit);
            }
        }
        lines << text;
    }
    return lines;
}

}  // namespace ui
