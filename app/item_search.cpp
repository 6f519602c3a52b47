#include "app/item_search.h"

#include <charconv>

#include "app/text_format.h"

namespace app {

namespace {

// The pattern's extension against the candidate's, for the star patterns: none matches only
// a name without extension, "*" any, else they must be equal.
bool ExtensionMatches(const std::string& pattern_ext, const std::string& ext) {
    if (pattern_ext.empty()) return ext.empty();
    if (pattern_ext == "*") return true;
    return pattern_ext == ext;
}

std::optional<uint64_t> Number(std::string_view text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

bool NamePatternMatches(std::string_view pattern, std::string_view name) {
    const std::string p_name = AsciiLower(TextBeforeFirstDot(pattern));
    const std::string p_ext = AsciiLower(TextAfterFirstDot(pattern));
    const std::string full = AsciiLower(std::string(name));
    const std::string c_name = TextBeforeFirstDot(full);
    const std::string c_ext = TextAfterFirstDot(full);
    if (p_name == "*" && !p_ext.empty() && p_ext != "*") return p_ext == c_ext;
    if (!p_name.empty() && p_name.front() == '*') {
        std::string word = p_name.substr(1);
        if (!word.empty() && word.back() == '*') word.pop_back();
        return full.find(word) != std::string::npos && ExtensionMatches(p_ext, c_ext);
    }
    if (!p_name.empty() && p_name.back() == '*') {
        const std::string start = p_name.substr(0, p_name.size() - 1);
        return c_name.compare(0, start.size(), start) == 0 && ExtensionMatches(p_ext, c_ext);
    }
    return p_name == c_name;
}

uint64_t ItemClusterNumber(const disk::FoundItem& item) {
    return item.Origin == disk::ItemOrigin::Ntfs ? item.EntrySector : item.FirstCluster;
}

bool SearchMatches(const SearchQuery& query, const disk::FoundItem& item) {
    switch (query.mode) {
        case SearchMode::Name:
            return NamePatternMatches(query.pattern, item.Name);
        case SearchMode::Cluster: {
            const uint64_t cluster = ItemClusterNumber(item);
            return cluster >= query.first && cluster <= query.last;
        }
        case SearchMode::Date: {
            // The texts compare as the dates do: both are "YYYY-MM-DD"; an item without a
            // date has an empty text, below every date.
            const std::string date = disk::DateText(item.Modified);
            return date >= query.date_from && date <= query.date_to;
        }
    }
    return false;
}

std::optional<ClusterRange> ParseClusterRange(std::string_view first, std::string_view last,
                                              uint64_t highest) {
    const std::optional<uint64_t> a = Number(first);
    const std::optional<uint64_t> b = Number(last);
    if (!a || !b || *a < 2 || *b < 2 || *a > highest || *b > highest || *b < *a)
        return std::nullopt;
    return ClusterRange{*a, *b};
}

}  // namespace app
