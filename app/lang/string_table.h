// One language's string table as the language libraries keep it: rows of number and UTF-8
// text, strictly ascending by number, searched by halving.
#pragma once

#include <algorithm>
#include <cstddef>

namespace app {

struct StringEntry {
    unsigned id;
    const char* text;
};

// True when the numbers ascend strictly (so each appears once) and no text is empty.
template <std::size_t N>
constexpr bool IsWellFormedTable(const StringEntry (&table)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].text == nullptr || table[i].text[0] == '\0') return false;
        if (i > 0 && table[i - 1].id >= table[i].id) return false;
    }
    return true;
}

// The text of id in [begin, end), or null.
inline const char* FindString(const StringEntry* begin, const StringEntry* end, unsigned id) {
    const StringEntry* it =
        std::lower_bound(begin, end, id, [](const StringEntry& e, unsigned v) { return e.id < v; });
    return it != end && it->id == id ? it->text : nullptr;
}

}  // namespace app
