// Recover-result files: the archive of result records (".dat") and the one-line volume
// description (".dfn") that goes beside it. This is the byte layout only; which list a record
// comes from and how the volume is compared belong to the application (app/result_files.h).
//
// The archive is a map of key text to record, written as a persistent-object archive: a
// pair count, then per pair the key and the record, the first record carrying its class
// name and schema, every later one a reference to that class. All integers little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace format {

// The class the records are written under, and its schema number.
inline constexpr char RESULT_CLASS_NAME[] = "CContect";
inline constexpr uint16_t RESULT_SCHEMA = 1;
// Archive tags: a new class follows; a reference to class index 1 (the only class).
inline constexpr uint16_t ARCHIVE_NEW_CLASS_TAG = 0xFFFF;
inline constexpr uint16_t ARCHIVE_CLASS_REFERENCE = 0x8001;
inline constexpr size_t RESULT_PAYLOADS = 12;

// One result record: the key (its running number as text), the kind naming its list, twelve
// payload texts and three signed 32-bit numbers. A new record is all empty and 0.
struct ResultRecord {
    std::string key;
    std::string kind;
    std::array<std::string, RESULT_PAYLOADS> payload;
    std::array<int32_t, 3> number{};

    bool operator==(const ResultRecord&) const = default;
};

// Appends an archive text: a length byte below 255; 0xFF and a 16-bit length below 0xFFFE;
// else 0xFF, 0xFFFF and a 32-bit length; then the bytes as they are, without terminator.
// Texts of 4 GiB and more cannot be carried: false, nothing appended.
bool AppendArchiveText(std::vector<uint8_t>& out, std::string_view text);

// The order in which the writer's map gives its pairs, as indices into keys (the map's
// insertion order): 17 buckets by h = h * 33 + c over the key's bytes (unsigned 32-bit),
// bucket 0 upwards, within a bucket the key inserted last first.
std::vector<size_t> ResultMapOrder(const std::vector<std::string>& keys);

// The archive of records in the given order. False only for a text too long to carry.
bool WriteResultArchive(const std::vector<ResultRecord>& records, std::vector<uint8_t>& out);

// Reads an archive. Any order of pairs is accepted. False with a sentence in *error for a
// damaged archive: truncated, a length or a count beyond the file, a class other than
// RESULT_CLASS_NAME with RESULT_SCHEMA, a tag that is not a class reference, bytes after the
// last pair, a pair whose key differs from its record's. Memory stays within a small
// multiple of the archive's size whatever it states.
bool ReadResultArchive(std::span<const uint8_t> bytes, std::vector<ResultRecord>& out,
                       std::string* error);

// ---- Volume description (".dfn") --------------------------------------------------------

inline constexpr size_t DFN_VALUES = 35;
inline constexpr char DFN_HEAD[] = "Ferromax Professional";
inline constexpr char DFN_TAIL[] = "Ferromax 2.0";

// The head, a comma, each value followed by a comma, the tail; no line break. Values must
// not hold a comma (the caller refuses them first).
std::string WriteDfnText(const std::array<std::string, DFN_VALUES>& values);

// Splits a description into its 35 values: the head and tail must frame it and exactly 34
// commas lie between them. Line breaks are dropped first (the text was read in lines).
bool ReadDfnText(std::string_view text, std::array<std::string, DFN_VALUES>& values);

}  // namespace format
