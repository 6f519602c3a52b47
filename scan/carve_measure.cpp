/*
 * Implements ByteWindow as a four-block least-recently-used cache over a sector reader. It also
 * has an in-memory mode and can serve an optional region of batch bytes without reading. All word
 * loads go through Read, so a value may cross block edges. A table ties signature row tags to
 * length finders. FoundDataMeasurer walks items in order, bounds each by the next item (of another
 * row for frame streams), records sizes and marks swallowed frame hits, which Finish then removes;
 * MeasureFoundData is Finish on a fresh measurer.
 */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "scan/carve.h"
#include "scan/signature.h"

namespace scan {

// Keeps only the address of read, so the reader must outlive the window.
ByteWindow::ByteWindow(const SectorReader& read, uint64_t first_sector, uint64_t limit)
    : m_read(&read), m_first_sector(first_sector), m_limit(limit) {}

// With no reader, At serves subspans of bytes directly, and the limit is their size.
ByteWindow::ByteWindow(std::span<const uint8_t> bytes) : m_memory(bytes), m_limit(bytes.size()) {}

// At only passes offsets below m_limit, so m_limit − start cannot wrap. A miss evicts the least
// recently used block. A failed block keeps no bytes, so it never matches and its offset is read
// again next time. Example: with limit 5000, a fresh read at offset 4100 starts at 4096 and takes
// min(4096, 904) = 904 bytes. Two sectors are read and the block is cut to 904 bytes, so nothing
// past the limit is served.
const ByteWindow::Block& ByteWindow::Load(uint64_t offset) {
    ++m_clock;
    Block* victim = &m_blocks[0];
    for (Block& b : m_blocks) {
        if (offset >= b.start && offset - b.start < b.bytes.size()) {
            b.last_use = m_clock;
            return b;
        }
        if (b.last_use < victim->last_use) victim = &b;
    }
    const uint64_t start = offset / 512 * 512;
    m_run = start == m_next_run_start ? std::min(m_run * 2, MAX_RUN_BYTES) : FIRST_RUN_BYTES;
    const uint64_t bytes = std::min(m_run, m_limit - start);
    const auto sectors = static_cast<uint32_t>((bytes + 511) / 512);
    victim->start = start;
    victim->last_use = m_clock;
    victim->bytes.resize(static_cast<size_t>(sectors) * 512);
    // Counts the whole sectors requested, including failed reads and any part past the limit.
    m_device_bytes += victim->bytes.size();
    if ((*m_read)(m_first_sector + start / 512, sectors, victim->bytes.data())) {
        victim->bytes.resize(static_cast<size_t>(bytes));
        m_next_run_start = start + bytes;
    } else {
        victim->bytes.clear();
        // A failed read ends the run, so the next read starts at FIRST_RUN_BYTES again.
        m_next_run_start = UINT64_MAX;
    }
    return *victim;
}

// The span is not copied, so the bytes must stay valid while the window serves from them.
void ByteWindow::UseMemory(std::span<const uint8_t> bytes, uint64_t first_sector) {
    m_region = bytes;
    m_region_start = first_sector * 512;
}

std::span<const uint8_t> ByteWindow::At(uint64_t offset) {
    if (offset >= m_limit) return {};
    if (!m_read) return m_memory.subspan(static_cast<size_t>(offset));
    const uint64_t absolute = m_first_sector * 512 + offset;
    // Device offsets inside the UseMemory region come from memory, trimmed to the limit. With no
    // region the span is empty and this never matches.
    if (absolute >= m_region_start && absolute - m_region_start < m_region.size()) {
        const auto held = m_region.subspan(static_cast<size_t>(absolute - m_region_start));
        return held.first(static_cast<size_t>(std::min<uint64_t>(held.size(), m_limit - offset)));
    }
    const Block& b = Load(offset);
    if (b.bytes.empty()) return {};
    return std::span<const uint8_t>(b.bytes).subspan(static_cast<size_t>(offset - b.start));
}

bool ByteWindow::Read(uint64_t offset, std::span<uint8_t> out) {
    // Written so that offset + size cannot overflow; the loop then crosses block or region edges.
    if (offset > m_limit || m_limit - offset < out.size()) return false;
    size_t done = 0;
    while (done < out.size()) {
        const auto part = At(offset + done);
        if (part.empty()) return false;
        const size_t n = std::min(part.size(), out.size() - done);
        std::memcpy(out.data() + done, part.data(), n);
        done += n;
    }
    return true;
}

namespace {
// Reads through Read, so a word may straddle two blocks. BIG puts the first byte highest: bytes 12
// 34 give 0x1234 big-endian and 0x3412 little-endian.
template <typename T, bool BIG>
std::optional<T> LoadWord(ByteWindow& w, uint64_t offset) {
    uint8_t b[sizeof(T)];
    if (!w.Read(offset, b)) return std::nullopt;
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        const size_t k = BIG ? sizeof(T) - 1 - i : i;
        v |= static_cast<T>(b[i]) << (8 * k);
    }
    return v;
}
}  // namespace

std::optional<uint8_t> ByteWindow::U8(uint64_t offset) {
    const auto run = At(offset);
    if (run.empty()) return std::nullopt;
    return run[0];
}
std::optional<uint16_t> ByteWindow::Le16(uint64_t offset) {
    return LoadWord<uint16_t, false>(*this, offset);
}
std::optional<uint32_t> ByteWindow::Le32(uint64_t offset) {
    return LoadWord<uint32_t, false>(*this, offset);
}
std::optional<uint64_t> ByteWindow::Le64(uint64_t offset) {
    return LoadWord<uint64_t, false>(*this, offset);
}
std::optional<uint16_t> ByteWindow::Be16(uint64_t offset) {
    return LoadWord<uint16_t, true>(*this, offset);
}
std::optional<uint32_t> ByteWindow::Be32(uint64_t offset) {
    return LoadWord<uint32_t, true>(*this, offset);
}

// Returns false at the limit or on an unreadable byte; empty text always matches.
bool ByteWindow::Equals(uint64_t offset, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = U8(offset + i);
        if (!b || *b != static_cast<uint8_t>(text[i])) return false;
    }
    return true;
}

namespace {

using Finder = std::optional<uint64_t> (*)(ByteWindow&);

struct RowFinder {
    std::string_view tag;
    Finder find;
    // The file is a stream of frames that each start with the row's bytes: hits inside a
    // measured file of the row are its frames, not files.
    bool frames = false;
};

// The rows whose format states its length; the other rows take the default size.
constexpr RowFinder FINDERS[] = {
    {"BMP", BmpLength},  {"ZIP", ZipLength},  {"DOC", CompoundFileLength}, {"JPG", JpegLength},
    {"ASF", AsfLength},  {"AVI", RiffLength}, {"CDR", RiffLength},         {"DAT", RiffLength},
    {"GIF", GifLength},  {"MID", MidiLength}, {"MOV", MovLength},          {"MP3", Mp3Length, true},
    {"PCX", PcxLength},  {"PDF", PdfLength},  {"PSD", PsdLength},          {"TGA", TgaLength},
    {"TIF", TiffLength}, {"WAV", RiffLength}, {"WMF", WmfLength},          {"PNG", PngLength},
};

// Row 0 and rows outside SignatureRows() get no finder. Any other row gets the first FINDERS entry
// whose tag equals the row's tag.
const RowFinder* FinderOfRow(int row) {
    const auto rows = SignatureRows();
    if (row <= 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
    for (const RowFinder& f : FINDERS) {
        if (f.tag == rows[static_cast<size_t>(row)].tag) return &f;
    }
    return nullptr;
}

}  // namespace

std::optional<uint64_t> FileLengthOfRow(int row, ByteWindow& w) {
    const RowFinder* f = FinderOfRow(row);
    return f ? f->find(w) : std::nullopt;
}

FoundDataMeasurer::FoundDataMeasurer(const PositionMap& map, uint64_t end_sector,
                                     uint64_t default_size)
    : m_map(map), m_end_sector(end_sector), m_default_size(default_size) {}

// Returning false leaves m_next in place, so MeasureReady retries this item once later items
// arrive.
bool FoundDataMeasurer::MeasureOne(FoundDataList& items, bool last_call, const SectorReader& read,
                                   std::span<const uint8_t> memory, uint64_t memory_first) {
    const size_t i = m_next;
    FoundDataItem& item = items[i];
    const RowFinder* finder = FinderOfRow(item.row);
    const bool frames = finder && finder->frames;
    // The next item bounds this one; for a frame stream, the next item of another row
    // (hits of its own row may be its frames).
    size_t next = i + 1;
    while (frames && next < items.size() && items[next].row == item.row) ++next;
    if (!last_call && next >= items.size()) return false;  // the bound is not known yet
    m_next = i + 1;
    // Sector computes position − first_position, which would wrap for such an item.
    if (item.position < m_map.first_position) {
        item.size = 0;  // before the first position: nowhere on the device
        item.size_from_data = false;
        return true;
    }
    const uint64_t start = m_map.Sector(item.position);
    uint64_t end = m_end_sector;
    if (next < items.size()) end = std::min(end, m_map.Sector(items[next].position));
    // The window covers the item's sectors up to the next item or end_sector, and is zero bytes
    // when that lies at or before its start.
    const uint64_t bound = end > start ? (end - start) * 512 : 0;
    ByteWindow w(read, start, bound);
    w.UseMemory(memory, memory_first);
    const std::optional<uint64_t> length = finder ? finder->find(w) : std::nullopt;
    m_stats.device_bytes += w.DeviceBytes();
    uint64_t own_bound = bound;
    if (frames) {
        // Same-row hits the measured frames run through are absorbed; the first one past
        // them bounds the file like any next item.
        const uint64_t frames_end = start * 512 + (length ? *length : 0);
        size_t k = i + 1;
        for (; k < next && m_map.Sector(items[k].position) * 512 < frames_end; ++k) {
            m_absorbed[k] = true;
            ++m_stats.absorbed;
        }
        const uint64_t k_end = k < items.size() ? m_map.Sector(items[k].position) : m_end_sector;
        own_bound = std::min(bound, k_end > start ? (k_end - start) * 512 : 0);
        // Absorbed items are skipped and never measured.
        m_next = k;
    }
    if (length && *length <= own_bound) {
        item.size = *length;
        item.size_from_data = true;
        ++m_stats.from_data;
    } else {
        // A stated length the bound cuts: the file runs at least to the bound.
        item.size = length ? own_bound : std::min(m_default_size, own_bound);
        item.size_from_data = false;
        // Counted whenever the bound decided the size, whether it cut a stated length or the
        // default.
        if (item.size == own_bound) ++m_stats.bounded;
    }
    return true;
}

void FoundDataMeasurer::MeasureReady(FoundDataList& items, const SectorReader& read,
                                     std::span<const uint8_t> memory, uint64_t memory_first) {
    // Items may have grown since the last call, and new ones start as not absorbed. The loop stops
    // at the first item whose bound is unknown, so sizes are given in list order.
    m_absorbed.resize(items.size(), false);
    while (m_next < items.size() && MeasureOne(items, false, read, memory, memory_first)) {
    }
}

MeasureStats FoundDataMeasurer::Finish(FoundDataList& items, const SectorReader& read,
                                       const disk::ContinueFlag* running) {
    m_absorbed.resize(items.size(), false);
    while (m_next < items.size()) {
        // Polled before each item. With last_call true, MeasureOne always measures, so the loop
        // always advances.
        if (running && !running->load()) {
            m_stats.stopped = true;
            break;
        }
        MeasureOne(items, true, read, {}, 0);
    }
    // Stopped: the items not measured keep the default size, still bounded, read nothing.
    for (size_t i = m_next; i < items.size(); ++i) {
        // A position before first_position is clamped so Sector cannot wrap. The bound is the very
        // next item, whatever its row.
        const uint64_t start = m_map.Sector(std::max(items[i].position, m_map.first_position));
        uint64_t end = m_end_sector;
        if (i + 1 < items.size()) end = std::min(end, m_map.Sector(items[i + 1].position));
        items[i].size = std::min(m_default_size, end > start ? (end - start) * 512 : 0);
        items[i].size_from_data = false;
    }
    // Stable compaction: kept items move down in order and the list is cut to their count.
    if (m_stats.absorbed > 0) {
        size_t out = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (m_absorbed[i]) continue;
            if (out != i) items[out] = std::move(items[i]);
            ++out;
        }
        items.resize(out);
    }
    // m_stats is never reset, so the returned counts cover every call of this measurer; a later
    // call finds nothing left to measure.
    m_absorbed.clear();
    m_next = items.size();
    return m_stats;
}

MeasureStats MeasureFoundData(FoundDataList& items, const PositionMap& map,
                              const SectorReader& read, uint64_t end_sector, uint64_t default_size,
                              const disk::ContinueFlag* running) {
    // A fresh measurer's Finish measures every item with its bound known from the whole list,
    // reading only from the device.
    FoundDataMeasurer measurer(map, end_sector, default_size);
    return measurer.Finish(items, read, running);
}

}  // namespace scan
