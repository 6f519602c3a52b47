/*
 * Reads a sector range in batches of at least MIN_BATCH_SECTORS, using two buffers. While the
 * caller's visitor looks at one Buffer, a std::async task fills the other with the next batch and
 * its lookahead. Every read goes through ReadRange, which falls back to single-sector reads and
 * zero-fills what still fails. After each read completes, the loop checks the continue flag and
 * the visitor's answer, and records in BatchStats where a resumed walk should start.
 */
#include "scan/batch_reader.h"

#include <algorithm>
#include <future>

namespace scan {

namespace {

// One batch's read: its own sectors, the lookahead after them, all their bytes (zeros where
// unreadable), the sectors that failed, and whether the whole read had to be retried.
struct Buffer {
    uint64_t first = 0;
    uint32_t count = 0;
    uint32_t lookahead = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> unreadable;
    bool failed = false;
};

// Reads sectors [first, first + total) into out; a failed whole read is retried sector by
// sector, and what still fails reads as zeros.
void ReadRange(const SectorReader& read, uint64_t first, uint32_t total, Buffer& out) {
    out.bytes.resize(static_cast<size_t>(total) * 512);
    out.unreadable.clear();
    out.failed = false;
    if (total == 0 || read(first, total, out.bytes.data())) return;
    out.failed = true;
    for (uint32_t i = 0; i < total; ++i) {
        uint8_t* sector = out.bytes.data() + static_cast<size_t>(i) * 512;
        if (!read(first + i, 1, sector)) {
            std::fill(sector, sector + 512, 0);
            out.unreadable.push_back(first + i);
        }
    }
}

}  // namespace

BatchStats ReadInBatches(const SectorReader& read, const BatchPlan& plan,
                         const disk::ContinueFlag* running,
                         const std::function<bool(const SectorBatch&)>& visit) {
    BatchStats stats;
    stats.next = plan.first;
    const uint32_t batch = std::max(plan.batch_sectors, MIN_BATCH_SECTORS);
    const uint64_t end = plan.first + plan.count;
    // Example: first 0, count 5000, batch 2048, lookahead 16 and device_sectors 0 give batches at
    // 0, 2048 and 4096 (904 sectors). The first two get 16 lookahead sectors each; the last gets
    // none, since it ends at 5000.
    const uint64_t readable_end = plan.device_sectors ? plan.device_sectors : end;

    // Fills b with the batch that starts at first; the lookahead stops at the readable end.
    auto fill = [&](uint64_t first, Buffer& b) {
        b.first = first;
        b.count = static_cast<uint32_t>(std::min<uint64_t>(batch, end - first));
        const uint64_t after = first + b.count;
        b.lookahead =
            after >= readable_end
                ? 0
                : static_cast<uint32_t>(std::min<uint64_t>(plan.lookahead, readable_end - after));
        ReadRange(read, first, b.count + b.lookahead, b);
    };

    if (plan.count == 0) return stats;
    Buffer buffers[2];
    int current = 0;
    std::future<void> pending =
        std::async(std::launch::async, [&] { fill(plan.first, buffers[0]); });
    while (true) {
        pending.get();
        Buffer& b = buffers[current];
        const uint64_t next_first = b.first + b.count;
        const bool more = next_first < end;
        const bool go_on = !running || running->load(std::memory_order_relaxed);
        if (more && go_on) {
            Buffer& spare = buffers[1 - current];
            // The next read starts before this batch is visited. It fills the other buffer, which
            // holds no batch still in use.
            pending = std::async(std::launch::async,
                                 [&fill, &spare, next_first] { fill(next_first, spare); });
        }
        // Stopped by the flag, this batch is not visited, no read is in flight, and next stays at
        // its first sector.
        if (!go_on) {
            stats.stopped = true;
            break;
        }
        ++stats.batches;
        if (b.failed) ++stats.failed_batches;
        // Only the batch's own sectors count; the lookahead is visited with its own batch.
        for (uint64_t s : b.unreadable) {
            if (s < next_first) ++stats.unreadable;
        }
        SectorBatch view;
        view.first = b.first;
        view.count = b.count;
        view.lookahead = b.lookahead;
        // These spans stay valid through visit because the helper thread is writing only the other
        // buffer.
        view.bytes = b.bytes;
        view.unreadable = b.unreadable;
        const bool keep = visit(view);
        stats.next = next_first;
        if (!keep) {
            stats.stopped = more;
            // The spare buffer's read still refers to fill and buffers on this frame, so it is
            // waited for before they go out of scope. Stopping at the last batch is not counted as
            // an early stop.
            if (more) pending.wait();
            break;
        }
        if (!more) break;
        current = 1 - current;
    }
    return stats;
}

}  // namespace scan
