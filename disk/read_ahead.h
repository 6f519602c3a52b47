// Read-ahead over a list that a walk works through in order: a few items in front of the
// walk have always been handed to the device, so that their reads find their data fetched.
#pragma once

#include <cstddef>
#include <deque>

namespace disk {

class ReadAheadWindow {
  public:
    explicit ReadAheadWindow(size_t count, size_t ahead = 4) : m_count(count), m_ahead(ahead) {}

    // Called with each index in turn, before the walk works on item i. hint(k) asks the
    // device for item k and says whether it did (false: the walk will not read that item).
    // Afterwards the next `ahead` items that the walk will read after i have been asked for.
    template <class Hint>
    void Reach(size_t i, Hint&& hint) {
        Fill(hint);
        while (!m_hinted.empty() && m_hinted.front() <= i) {
            m_hinted.pop_front();
            Fill(hint);
        }
    }

  private:
    template <class Hint>
    void Fill(Hint& hint) {
        for (; m_next < m_count && m_hinted.size() < m_ahead; ++m_next)
            if (hint(m_next)) m_hinted.push_back(m_next);
    }

    size_t m_count;
    size_t m_ahead;
    size_t m_next = 0;  // the first item not yet offered to hint
    std::deque<size_t> m_hinted;
};

}  // namespace disk
