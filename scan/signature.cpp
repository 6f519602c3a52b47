#include "scan/signature.h"

#include <array>
#include <bit>

#include "format/byte_reader.h"

namespace scan {

namespace {

// One compared run: bytes expected at an offset of the first sector.
struct Compare {
    uint16_t offset;
    std::string_view bytes;
};

struct TableRow {
    SignatureRow row;
    Compare compares[6];  // unused places compare nothing
};

using namespace std::string_view_literals;

// Row order is the matching order. The type codes are the positions of the extensions in
// the type table of found names (HWP 1, ZIP 2, DOC 3, XLS 4, PPT 5, BMP 6, JPG 7, ...), so
// that a hit and a named file of the same type compare equal; the Cakewalk row shares the
// metafile's code and extension.
constexpr TableRow TABLE[] = {
    {{"", "", 0}, {}},
    {{"HWP", "hwp", 1}, {{0x00, "HWP Document Fi"sv}}},
    {{"BMP", "bmp", 6}, {{0x00, "BM"sv}}},  // plus the size tests of IsBitmap
    {{"ZIP", "zip", 2}, {{0x00, "PK\x03\x04"sv}}},
    {{"DOC", "Doc", 3}, {{0x00, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}}},
    {{"JPG", "jpg", 7}, {{0x00, "\xFF\xD8\xFF"sv}}},
    {{"ASF", "asf", 8},
     {{0x00, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv},
      {0x18, "\x06\x00\x00\x00\x01\x02"sv},
      {0x1E, "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65"sv},
      {0x2E, "\x68\x00"sv}}},
    {{"AVI", "avi", 9},
     {{0x00, "RIFF"sv}, {0x08, "AVI LIST"sv}, {0x14, "hdrlavih8"sv}, {0x58, "LIST"sv}}},
    {{"CDR", "cdr", 10}, {{0x00, "RIFF"sv}, {0x08, "CDR"sv}, {0x16, "DISP"sv}}},
    {{"DAT", "dat", 11}, {{0x00, "RIFF"sv}, {0x08, "CDXAfmt "sv}, {0x24, "data"sv}}},
    {{"DBX", "dbx", 12}, {{0x00, "\xCF\xAD\x12\xFE"sv}}},
    {{"DWG", "dwg", 13}, {{0x00, "AC1009"sv}}},
    {{"DXF", "dxf", 14}, {{0x00, "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n"sv}}},
    {{"GIF", "gif", 15}, {{0x00, "GIF8"sv}}},
    {{"MDB", "mdb", 16},
     {{0x00, "\x00\x01\x00\x00"sv},
      {0x04, "Standard"sv},
      {0x0D, "Jet DB"sv},
      {0x13, "\x00\x00\x00\x00\x00"sv},
      {0x18, "\xB5\x6E\x03\x62\x60\x09\xC2\x55"sv},
      {0x20, "\x0D"sv}}},
    {{"MID", "mid", 17},
     {{0x00, "MThd"sv}, {0x04, "\x00\x00\x00\x06\x00\x01"sv}, {0x0E, "MTrk"sv}}},
    {{"MOV", "mov", 18}, {{0x00, "\x00\x00"sv}, {0x04, "moov"sv}, {0x08, "\x00\x00"sv}}},
    {{"MP3", "mp3", 19}, {{0x00, "\xFF\xFB"sv}}},
    {{"MPG", "mpg", 20},
     {{0x00, "\x00\x00\x01"sv},
      {0x05, "\x00"sv},
      {0x08, "\x01"sv},
      {0x0A, "\x02"sv},
      {0x0C, "\x00\x00\x01"sv},
      {0x10, "\x00"sv}}},
    {{"PBL", "pbl", 21}, {{0x00, "HDR*PowerBuilder"sv}, {0x12, "0600"sv}}},
    {{"PCX", "pcx", 22}, {{0x00, "\x0A\x05\x01\x08"sv}}},
    {{"PDF", "pdf", 23}, {{0x00, "%PDF"sv}, {0x08, "\r%\xE2\xE3\xCF\xD3\r\n"sv}}},
    {{"PSD", "psd", 24},
     {{0x00, "8BPS"sv}, {0x04, "\x00\x01\x00\x00"sv}, {0x22, "8BIM"sv}, {0x26, "\x03"sv}}},
    {{"RM", "rm", 25}, {{0x00, ".RMF"sv}, {0x04, "\x00\x00\x00\x12"sv}, {0x12, "PROP"sv}}},
    {{"RTF", "rft", 26}, {{0x00, "{\\rtf1\\ansi\\ansicpg"sv}}},
    {{"TAR", "tar", 27}, {{100, "100666"sv}}},
    {{"TGA", "tga", 28},
     {{0x00, "\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv}, {0x10, "\x18\x00"sv}}},
    {{"TIF", "tif", 29}, {{0x00, "II*\x00"sv}}},
    {{"WAV", "wav", 30}, {{0x00, "RIFF"sv}, {0x08, "WAVEfmt "sv}}},
    {{"WMF", "wmf", 31},
     {{0x00, "\xD7\xCD\xC6\x9A\x00\x00"sv}, {0x16, "\x01\x00\x09\x00\x00\x03"sv}}},
    {{"WRK", "wmf", 31}, {{0x00, "CAKEWALK"sv}}},
    // PNG joins after the classic rows, with the type table's code for png.
    {{"PNG", "png", 33}, {{0x00, "\x89PNG\r\n\x1A\n"sv}}},
};

constexpr int BMP_ROW = 2;

const std::array<SignatureRow, std::size(TABLE)> ROWS = [] {
    std::array<SignatureRow, std::size(TABLE)> rows{};
    for (size_t i = 0; i < std::size(TABLE); ++i) rows[i] = TABLE[i].row;
    return rows;
}();

bool Matches(const TableRow& row, std::span<const uint8_t> sector) {
    for (const Compare& c : row.compares) {
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            if (sector[c.offset + i] != static_cast<uint8_t>(c.bytes[i])) return false;
        }
    }
    return true;
}

// For every value of a sector's first byte, the rows (bit r for row r, row 0 never) that
// byte does not rule out: a row whose first compare is at offset 0 needs that byte, any
// other row stays possible. Made at compile time, so that no scan can run before it is filled.
static_assert(std::size(TABLE) <= 64, "one bit per row");
constexpr std::array<uint64_t, 256> CANDIDATES = [] {
    std::array<uint64_t, 256> candidates{};
    for (size_t r = 1; r < std::size(TABLE); ++r) {
        const Compare& first = TABLE[r].compares[0];
        for (size_t b = 0; b < 256; ++b) {
            if (first.offset != 0 || first.bytes.empty() ||
                static_cast<uint8_t>(first.bytes[0]) == b)
                candidates[b] |= uint64_t{1} << r;
        }
    }
    return candidates;
}();

// A bitmap's header states a file size (not 0) and keeps its reserved field at 0.
bool IsBitmap(std::span<const uint8_t> sector) {
    return format::LoadLe<uint32_t>(sector, 2).value_or(0) != 0 &&
           format::LoadLe<uint32_t>(sector, 6).value_or(1) == 0;
}

}  // namespace

std::span<const SignatureRow> SignatureRows() {
    return ROWS;
}

int MatchSignature(std::span<const uint8_t> sector) {
    if (sector.size() < 512) return 0;
    // Only the rows the first byte leaves possible are compared, still in table order: the
    // scans call this for every sector, and most sectors fail every row on that byte.
    for (uint64_t rows = CANDIDATES[sector[0]]; rows != 0; rows &= rows - 1) {
        const size_t r = static_cast<size_t>(std::countr_zero(rows));
        if (!Matches(TABLE[r], sector)) continue;
        if (static_cast<int>(r) == BMP_ROW && !IsBitmap(sector)) continue;
        return static_cast<int>(r);
    }
    return 0;
}

FoundDataItem MakeFoundDataItem(int row, std::span<const uint8_t> sector, uint64_t position,
                                char prefix, uint64_t default_size) {
    FoundDataItem item;
    if (row <= 0 || static_cast<size_t>(row) >= std::size(TABLE)) return item;
    const SignatureRow& r = ROWS[static_cast<size_t>(row)];
    item.position = position;
    item.row = row;
    item.type_code = r.type_code;
    item.tag = std::string(r.tag);
    item.name =
        std::string(1, prefix) + " " + std::to_string(position) + "." + std::string(r.extension);
    item.size = default_size;
    if (row == BMP_ROW) {
        item.size = format::LoadLe<uint32_t>(sector, 2).value_or(0);
        item.size_from_data = true;
    }
    return item;
}

}  // namespace scan
