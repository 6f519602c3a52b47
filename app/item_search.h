// The search of the scan's results (the window's search dialog): which found items a name
// pattern, a cluster range or a date range selects, and the checks of what the user typed.
// No UI: the window's dialog and the tests share these rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "disk/found_item.h"

namespace app {

enum class SearchMode { Name = 0, Cluster = 1, Date = 2 };

// What one search looks for. Name: pattern. Cluster: first … last, both included. Date:
// from … to as "YYYY-MM-DD" texts, both included.
struct SearchQuery {
    SearchMode mode = SearchMode::Name;
    std::string pattern;
    uint64_t first = 0;
    uint64_t last = 0;
    std::string date_from;
    std::string date_to;
};

// Whether a file name matches a name pattern. Both are split at their first '.' into a name
// and an extension and compared without regard to ASCII letter case:
//   "*.ext"    every name with that extension;
//   "*word…"   names whose whole text (extension included) contains word (a trailing '*'
//              of word is dropped, so "*word*" reads the same);
//   "word*…"   names that start with word;
//   for these two the extension of the pattern must match too: none matches only names
//   without extension, "*" any, anything else the same extension;
//   "name…"    names equal to name, whatever their extension.
// "*" and "*.*" read as a leading star with nothing after it: every name without extension
// and every name.
bool NamePatternMatches(std::string_view pattern, std::string_view name);

// The number the cluster search compares and the list's cluster column shows: FAT the
// first cluster, NTFS the sector of the item's record.
uint64_t ItemClusterNumber(const disk::FoundItem& item);

// Whether an item is a match of the query.
bool SearchMatches(const SearchQuery& query, const disk::FoundItem& item);

// The cluster range typed into the two edits: both decimal numbers from 2 to highest and the
// second not below the first; nullopt otherwise (the dialog then names the rule).
struct ClusterRange {
    uint64_t first = 0;
    uint64_t last = 0;
};
std::optional<ClusterRange> ParseClusterRange(std::string_view first, std::string_view last,
                                              uint64_t highest);

}  // namespace app
