// The read-ahead window over a walked list.
#include "disk/read_ahead.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A walk over 12 items of which only some are read: every one of them is asked for before
// the walk reaches it, each once, and never more than `ahead` of them are outstanding.
TEST(ReadAheadWindow, KeepsTheNextReadItemsAskedForAndNoMore) {
    const std::vector<bool> read = {false, true, true, false, false, true,
                                    false, true, true, true,  false, true};
    for (const size_t ahead : {size_t{1}, size_t{2}, size_t{4}}) {
        disk::ReadAheadWindow window(read.size(), ahead);
        std::vector<int> asked(read.size(), 0);
        for (size_t i = 0; i < read.size(); ++i) {
            window.Reach(i, [&](size_t k) {
                if (!read[k]) return false;
                ++asked[k];
                return true;
            });
            if (read[i]) {
                EXPECT_EQ(asked[i], 1) << "item " << i << ", ahead " << ahead;
            }
            size_t outstanding = 0;
            for (size_t k = i + 1; k < read.size(); ++k) outstanding += asked[k];
            size_t due = 0;
            for (size_t k = i + 1; k < read.size() && due < ahead; ++k) due += read[k];
            EXPECT_EQ(outstanding, due) << "after item " << i << ", ahead " << ahead;
        }
        for (size_t k = 0; k < read.size(); ++k) EXPECT_EQ(asked[k], read[k] ? 1 : 0) << k;
    }
}

}  // namespace
