/*
 * Runs scan::ReadInBatches against a fake device that stamps each sector's number into its first 8
 * bytes, so visitors can check which sectors they got. The tests check batch order, the lookahead
 * tail, the fallback to single sectors when a batch read fails, and the resume point after a stop
 * by flag or visitor.
 */
#include "scan/batch_reader.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A device of `sectors` sectors whose sector n holds n in its first 8 bytes; reads that
// touch a bad sector fail as a whole, as a disk's would.
struct FakeDevice {
    uint64_t sectors = 0;
    std::set<uint64_t> bad;
    uint64_t calls = 0;
    // Largest count asked in one call; the first test compares it with the batch size plus
    // lookahead.
    uint64_t max_count = 0;

    scan::SectorReader Reader() {
        return [this](uint64_t first, uint32_t count, uint8_t* out) {
            ++calls;
            max_count = std::max<uint64_t>(max_count, count);
            // Any read covering a bad sector fails as a whole, so the reader must re-read that
            // batch sector by sector.
            if (first + count > sectors) return false;
            for (uint32_t i = 0; i < count; ++i) {
                if (bad.count(first + i)) return false;
                const uint64_t n = first + i;
                // Every byte after the stamp is 0xEE, so only the first 8 bytes tell which sector
                // this is.
                std::fill(out + i * 512, out + (i + 1) * 512, 0xEE);
                for (int b = 0; b < 8; ++b) out[i * 512 + b] = static_cast<uint8_t>(n >> (8 * b));
            }
            return true;
        };
    }
};

uint64_t Stamp(std::span<const uint8_t> sector) {
    uint64_t n = 0;
    // Little-endian, the inverse of Reader(): the first 8 bytes of sector 2100 give 2100.
    for (int b = 0; b < 8; ++b) n |= uint64_t{sector[b]} << (8 * b);
    return n;
}

TEST(BatchReader, VisitsEverySectorOnceInOrderWithLookaheadAndSectorFallback) {
    FakeDevice dev;
    dev.sectors = 5000;
    dev.bad = {2100, 4999};
    scan::BatchPlan plan;
    plan.first = 10;
    plan.count = 4990;        // up to the device's last sector
    plan.batch_sectors = 40;  // raised to a 1 MiB batch
    plan.lookahead = 2;
    plan.device_sectors = dev.sectors;
    uint64_t expected = plan.first;
    std::vector<uint64_t> unreadable;
    const scan::BatchStats stats =
        scan::ReadInBatches(dev.Reader(), plan, nullptr, [&](const scan::SectorBatch& b) {
            EXPECT_EQ(b.first, expected);
            for (uint64_t s = b.first; s < b.first + b.count + b.lookahead; ++s) {
                const bool bad = dev.bad.count(s) != 0;
                // An unreadable sector must come back with a zero stamp, not with the 0xEE fill.
                EXPECT_EQ(Stamp(b.Sector(s)), bad ? 0u : s) << s;
            }
            // The lookahead reaches into the next batch but never past the device.
            EXPECT_EQ(b.lookahead, b.first + b.count == dev.sectors ? 0u : 2u);
            for (uint64_t s : b.unreadable) unreadable.push_back(s);
            expected = b.first + b.count;
            return true;
        });
    EXPECT_EQ(expected, 5000u);
    // With 1 MiB batches (2048 sectors), the batches start at 10, 2058 and 4106, and the last one
    // holds 894 sectors.
    EXPECT_EQ(stats.batches, 3u);
    EXPECT_EQ(dev.max_count, scan::MIN_BATCH_SECTORS + 2);
    EXPECT_EQ(stats.failed_batches, 2u);  // the batch with 2100 and the last one
    EXPECT_EQ(stats.unreadable, 2u);
    EXPECT_FALSE(stats.stopped);
    EXPECT_EQ(stats.next, 5000u);
    EXPECT_EQ(unreadable, (std::vector<uint64_t>{2100, 4999}));
}

TEST(BatchReader, StopsWhereTheFlagOrTheVisitorSaysAndReportsWhereToResume) {
    FakeDevice dev;
    dev.sectors = 10000;
    scan::BatchPlan plan;
    plan.count = 10000;
    disk::ContinueFlag running{true};
    int visits = 0;
    scan::BatchStats stats =
        scan::ReadInBatches(dev.Reader(), plan, &running, [&](const scan::SectorBatch&) {
            // The flag is cleared during the second visit, so no third batch is read, and next is
            // where the second batch ends.
            if (++visits == 2) running = false;
            return true;
        });
    EXPECT_EQ(visits, 2);
    EXPECT_TRUE(stats.stopped);
    EXPECT_EQ(stats.next, 2u * scan::MIN_BATCH_SECTORS);

    visits = 0;
    plan.first = stats.next;
    plan.count = 10000 - stats.next;
    stats = scan::ReadInBatches(dev.Reader(), plan, nullptr,
                                [&](const scan::SectorBatch&) { return ++visits < 1; });
    EXPECT_EQ(visits, 1);
    EXPECT_TRUE(stats.stopped);
    EXPECT_EQ(stats.next, 3u * scan::MIN_BATCH_SECTORS);
}

}  // namespace
