// The lengths of files found by content, and the pass that gives every found item its size.
//
// A signature hit says where a file starts, not how long it is. Most formats say their own
// length somewhere: in a header (BMP, RIFF, TGA), in a chain of blocks or chunks that ends
// in a known record (PNG, GIF, MIDI, ZIP, MP3), in an end marker (JPEG, PDF) or in tables
// that cover the file (OLE2 compound files, TIFF, PSD). The length finders walk those
// structures through a ByteWindow: random access to the bytes from the file's first byte up
// to a bound (the next found item or the end of the scanned range), read from the device in
// small cached blocks, so a finder touches only what it walks and never reads past the
// bound. Everything read from the data is untrusted: every walk stops at the bound, every
// loop is bounded by the bytes it can consume, memory stays a few blocks (at most 1 MiB).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "disk/progress.h"
#include "scan/batch_reader.h"
#include "scan/found_data.h"

namespace scan {

// Bounded random access to one found file's bytes: offsets count from the file's first
// byte; nothing at or past Limit() is ever read.
class ByteWindow {
  public:
    // The device's bytes from sector first_sector on, limit bytes at most.
    ByteWindow(const SectorReader& read, uint64_t first_sector, uint64_t limit);
    // Bytes in memory (tests, fuzz targets).
    explicit ByteWindow(std::span<const uint8_t> bytes);
    // Device bytes already in memory (a scan's batch), from sector first_sector on: served
    // from there without a read.
    void UseMemory(std::span<const uint8_t> bytes, uint64_t first_sector);

    uint64_t Limit() const { return m_limit; }
    // The bytes from offset to the end of the block that holds it (never past the limit);
    // empty at or past the limit or when the block cannot be read.
    std::span<const uint8_t> At(uint64_t offset);
    // Copies out.size() bytes at offset; false when any lies past the limit or is unreadable.
    bool Read(uint64_t offset, std::span<uint8_t> out);
    std::optional<uint8_t> U8(uint64_t offset);
    std::optional<uint16_t> Le16(uint64_t offset);
    std::optional<uint32_t> Le32(uint64_t offset);
    std::optional<uint64_t> Le64(uint64_t offset);
    std::optional<uint16_t> Be16(uint64_t offset);
    std::optional<uint32_t> Be32(uint64_t offset);
    // True when the bytes at offset are text.
    bool Equals(uint64_t offset, std::string_view text);
    // Bytes read from the device so far.
    uint64_t DeviceBytes() const { return m_device_bytes; }

    // A read where the last one ended doubles the run, up to MAX_RUN_BYTES (a finder that
    // scans, as JPEG's, reads in large runs); any other read takes FIRST_RUN_BYTES (a
    // finder that looks at a header or jumps through a table reads little).
    static constexpr uint64_t FIRST_RUN_BYTES = 4096;
    static constexpr uint64_t MAX_RUN_BYTES = 256 * 1024;

  private:
    struct Block {
        uint64_t start = 0;
        std::vector<uint8_t> bytes;  // empty when the read failed
        uint64_t last_use = 0;
    };
    // The cached block holding offset (< limit), read when none does.
    const Block& Load(uint64_t offset);

    const SectorReader* m_read = nullptr;
    std::span<const uint8_t> m_memory;
    std::span<const uint8_t> m_region;  // UseMemory's bytes
    uint64_t m_region_start = 0;        // their device byte offset
    uint64_t m_first_sector = 0;
    uint64_t m_limit = 0;
    uint64_t m_clock = 0;
    uint64_t m_device_bytes = 0;
    uint64_t m_next_run_start = UINT64_MAX;  // where the last read ended
    uint64_t m_run = FIRST_RUN_BYTES;
    std::array<Block, 4> m_blocks;
};

// The length finders. Each first checks the format's header (a cheap sniff) and then walks
// its structure; the length in bytes as the data states it, nullopt when the bytes are not
// of that format or the structure does not end within the window. A length stated by a
// header alone (BMP, RIFF, TGA, PSD) may exceed the window: the caller bounds it.
std::optional<uint64_t> JpegLength(ByteWindow& w);
std::optional<uint64_t> PngLength(ByteWindow& w);
std::optional<uint64_t> GifLength(ByteWindow& w);
std::optional<uint64_t> PdfLength(ByteWindow& w);
std::optional<uint64_t> ZipLength(ByteWindow& w);
std::optional<uint64_t> CompoundFileLength(ByteWindow& w);  // OLE2: DOC, XLS, PPT, MSI
std::optional<uint64_t> RiffLength(ByteWindow& w);          // AVI (with its AVIX parts), WAV, CDR
std::optional<uint64_t> MidiLength(ByteWindow& w);
std::optional<uint64_t> TiffLength(ByteWindow& w);
std::optional<uint64_t> PsdLength(ByteWindow& w);
std::optional<uint64_t> Mp3Length(ByteWindow& w);
std::optional<uint64_t> BmpLength(ByteWindow& w);
std::optional<uint64_t> TgaLength(ByteWindow& w);
std::optional<uint64_t> PcxLength(ByteWindow& w);
std::optional<uint64_t> WmfLength(ByteWindow& w);
std::optional<uint64_t> AsfLength(ByteWindow& w);
std::optional<uint64_t> MovLength(ByteWindow& w);

// How far past its start PdfLength looks for the last end-of-file marker: a found PDF is
// usually bounded much earlier by the next found item; this caps the scan of one that is
// not (64 MiB: larger than nearly every document, and a second's read at disk speed).
inline constexpr uint64_t PDF_SEARCH_BYTES = 64ull << 20;

// The length of the file the signature row found in w, as its format states it; nullopt
// when the row's format does not say (the default size applies) or the data is damaged.
std::optional<uint64_t> FileLengthOfRow(int row, ByteWindow& w);

// Where found positions lie on the device: position p starts at sector
// base_sector + (p − first_position) × sectors_per_position. FAT: the data area's first
// sector, first cluster 2, sectors per cluster; NTFS: the volume's first sector, 0, 1; a
// raw area: its first sector, 0, sectors per virtual cluster.
struct PositionMap {
    uint64_t base_sector = 0;
    uint64_t first_position = 0;
    uint64_t sectors_per_position = 1;

    uint64_t Sector(uint64_t position) const {
        return base_sector + (position - first_position) * sectors_per_position;
    }
};

struct MeasureStats {
    uint64_t from_data = 0;  // sizes the files' own structure gave
    uint64_t bounded = 0;    // sizes cut at the next item or the range end
    uint64_t absorbed = 0;   // hits removed as frames of the file before them (MP3)
    uint64_t device_bytes = 0;
    bool stopped = false;  // the continue flag was cleared (the rest keep their sizes)
};

// Gives every item of items (in ascending position order) its size: the format's own
// length where the data states it (size_from_data set), else default_size; never past the
// next item's start nor end_sector (the first sector after the scanned range). Items at or
// past end_sector get size 0. Stopped by running, the items not measured keep the default
// size, bounded the same way. A hit of a frame-stream row (MP3) that the frames of the
// item before it run through is one of its frames: it is removed from items.
MeasureStats MeasureFoundData(FoundDataList& items, const PositionMap& map,
                              const SectorReader& read, uint64_t end_sector, uint64_t default_size,
                              const disk::ContinueFlag* running);

// The size pass run piece by piece while a scan goes on, so that a found file is measured
// while the scan's batch still holds its bytes: an item is measured as soon as its bound is
// known (the item after it is found), the rest at the end. The same sizes as
// MeasureFoundData.
class FoundDataMeasurer {
  public:
    FoundDataMeasurer(const PositionMap& map, uint64_t end_sector, uint64_t default_size);
    // Measures the items whose bound is known (items may have grown since the last call);
    // memory (may be empty) holds device bytes from sector memory_first on.
    void MeasureReady(FoundDataList& items, const SectorReader& read,
                      std::span<const uint8_t> memory, uint64_t memory_first);
    // Measures the rest (running polled between items; once it is cleared the rest keep
    // the default size, bounded) and removes absorbed hits.
    MeasureStats Finish(FoundDataList& items, const SectorReader& read,
                        const disk::ContinueFlag* running);

  private:
    // Measures items[m_next] and moves m_next on; false (nothing done) when its bound is
    // not known yet and last_call is false.
    bool MeasureOne(FoundDataList& items, bool last_call, const SectorReader& read,
                    std::span<const uint8_t> memory, uint64_t memory_first);

    PositionMap m_map;
    uint64_t m_end_sector = 0;
    uint64_t m_default_size = 0;
    size_t m_next = 0;
    std::vector<bool> m_absorbed;
    MeasureStats m_stats;
};

}  // namespace scan
