// Support of ferromax-cli undelete: the collision answer, the progress line.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "cli/undelete.h"
#include "disk/progress.h"

namespace cli {

// Every choice becomes a fixed answer; anything but Overwrite or Skip gives NewName.
disk::CollisionDecider CollisionDeciderFor(OnCollision choice) {
    switch (choice) {
        case OnCollision::Overwrite:
            return disk::FixedCollisionAnswer(disk::CollisionChoice::Overwrite);
        case OnCollision::Skip:
            return disk::FixedCollisionAnswer(disk::CollisionChoice::Skip);
        default:
            return disk::FixedCollisionAnswer(disk::CollisionChoice::NewName);
    }
}

// Shared between the ProgressLine and its drawing thread: the mutex guards stop, and last_width
// holds the length of the previous line.
struct ProgressLine::State {
    const disk::ProgressSink& sink;
    std::vector<std::string> labels;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
    size_t last_width = 0;

    State(const disk::ProgressSink& s, std::vector<std::string> l)
        : sink(s), labels(std::move(l)) {}

    void Draw() {
        std::string line;
        // Labels pair with the sink counter of the same index; labels beyond COUNTERS are ignored.
        for (size_t i = 0; i < labels.size() && i < disk::ProgressSink::COUNTERS; ++i) {
            line += labels[i] + " " + std::to_string(sink.Counter(i)) + "  ";
        }
        line += sink.Text();
        const size_t width = 110;
        // A line over 110 characters is cut to 107 followed by "...".
        if (line.size() > width) line = line.substr(0, width - 3) + "...";
        // If the previous line was 40 characters and this one is 30, 10 spaces erase the leftover
        // tail.
        std::string pad(last_width > line.size() ? last_width - line.size() : 0, ' ');
        std::cerr << "\r" << line << pad << std::flush;
        last_width = line.size();
    }
    void Clear() {
        if (last_width) std::cerr << "\r" << std::string(last_width, ' ') << "\r" << std::flush;
    }
};

ProgressLine::ProgressLine(const disk::ProgressSink& sink, std::vector<std::string> labels)
    : m_state(nullptr) {
    // When stderr is not a terminal no thread starts and m_state stays null, so the destructor
    // does nothing.
    if (!::isatty(STDERR_FILENO)) return;
    m_state = new State(sink, std::move(labels));
    m_state->thread = std::thread([s = m_state] {
        std::unique_lock lock(s->mutex);
        while (!s->stop) {
            s->Draw();
            // Redraws every 200 ms; stop is checked under the lock, so the destructor's notify
            // ends the wait at once.
            s->wake.wait_for(lock, std::chrono::milliseconds(200));
        }
        s->Clear();
    });
}

ProgressLine::~ProgressLine() {
    if (!m_state) return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    // Joining before delete makes sure Clear has run and the thread no longer touches the state.
    m_state->thread.join();
    delete m_state;
}

}  // namespace cli
