// How long-running engine work reports to whoever shows it.
//
// Engines never include Qt and never block on a dialog. They update a ProgressSink, which
// the GUI reads from a timer and the CLI renders on stderr, and poll a continue flag that
// the UI thread clears on Cancel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace disk {

// Counters and texts that a worker writes and a UI thread reads. The counters are atomics;
// the texts are guarded by a small mutex since the reader copies them out on a timer.
class ProgressSink {
  public:
    static constexpr size_t COUNTERS = 4;

    virtual ~ProgressSink() = default;

    void SetCounter(size_t index, int64_t value) {
        if (index < COUNTERS) m_counters[index].store(value, std::memory_order_relaxed);
    }
    void AddCounter(size_t index, int64_t delta = 1) {
        if (index < COUNTERS) m_counters[index].fetch_add(delta, std::memory_order_relaxed);
    }
    int64_t Counter(size_t index) const {
        return index < COUNTERS ? m_counters[index].load(std::memory_order_relaxed) : 0;
    }

    // Position of a bar: done out of total (both in the operation's own unit).
    void SetRange(int64_t total) { m_total.store(total, std::memory_order_relaxed); }
    void SetPosition(int64_t done) { m_done.store(done, std::memory_order_relaxed); }
    int64_t Total() const { return m_total.load(std::memory_order_relaxed); }
    int64_t Position() const { return m_done.load(std::memory_order_relaxed); }

    // The current item (a folder being read, a file being saved).
    void SetText(std::string text) {
        std::lock_guard lock(m_mutex);
        m_text = std::move(text);
    }
    std::string Text() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

  private:
    std::array<std::atomic<int64_t>, COUNTERS> m_counters{};
    std::atomic<int64_t> m_total{0};
    std::atomic<int64_t> m_done{0};
    mutable std::mutex m_mutex;
    std::string m_text;
};

// The continue (running) flag: set while a worker may go on; Cancel clears it.
using ContinueFlag = std::atomic<bool>;

}  // namespace disk
