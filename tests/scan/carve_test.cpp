// Carving: the length finders, the size pass, saving found files and the raw-area scan,
// over files made by ImageMagick, exiftool, sox, ffmpeg, ghostscript, zip and LibreOffice
// (tests/fixtures/carve_images.sh), laid out among random filler and in a FAT32 volume's
// free space; cross-checked against photorec when it is installed.
#include "scan/carve.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "format/byte_reader.h"
#include "scan/raw_scan.h"
#include "scan/save_found.h"
#include "scan/signature.h"
#include "tests/support/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct FileRow {
    std::string name, tag;
    bool knowable = false;
    uint64_t cluster = 0, size = 0;
};

std::vector<FileRow> ReadRows(const std::string& path, bool layout) {
    std::vector<FileRow> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        FileRow r;
        int knowable = 0;
        if (!(s >> r.name >> r.tag >> knowable)) continue;
        r.knowable = knowable != 0;
        if (layout) s >> r.cluster >> r.size;
        rows.push_back(r);
    }
    return rows;
}

// A sector reader over an image file (read only); sectors listed in bad fail.
class ImageReader {
  public:
    explicit ImageReader(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY)) {}
    ~ImageReader() {
        if (m_fd >= 0) ::close(m_fd);
    }
    uint64_t Sectors() const { return static_cast<uint64_t>(::lseek(m_fd, 0, SEEK_END)) / 512; }
    scan::SectorReader Reader() {
        return [this](uint64_t first, uint32_t count, uint8_t* out) {
            for (uint32_t i = 0; i < count; ++i) {
                if (bad.count(first + i)) return false;
            }
            const size_t n = size_t{count} * 512;
            return ::pread(m_fd, out, n, static_cast<off_t>(first * 512)) ==
                   static_cast<ssize_t>(n);
        };
    }
    std::set<uint64_t> bad;

  private:
    int m_fd;
};

// A sector reader over bytes in memory.
scan::SectorReader MemoryReader(const Bytes& bytes) {
    return [&bytes](uint64_t first, uint32_t count, uint8_t* out) {
        if (first * 512 + uint64_t{count} * 512 > bytes.size()) return false;
        std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(first * 512), size_t{count} * 512, out);
        return true;
    };
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes Saved(const scan::SectorReader& read, uint64_t sector, uint64_t size, const std::string& dir,
            const std::string& name) {
    disk::SaveState state;
    state.decide = disk::FixedCollisionAnswer(disk::CollisionChoice::Overwrite);
    std::string target = dir + "/" + name;
    if (scan::SaveFoundData(state, read, sector, size, target).status != 1) return {};
    return testsupport::ReadFileBytes(target);
}

std::string Fixtures() {
    static const std::string dir = testsupport::Fixture("carve_images");
    return dir;
}

TEST(CarveLength, EveryToolMadeFileMeasuresToItsOwnLengthAndNeverFromATruncatedCopy) {
    const std::string dir = Fixtures();
    const auto rows = ReadRows(dir + "/files.list", false);
    ASSERT_FALSE(rows.empty());
    for (const FileRow& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes bytes = testsupport::ReadFileBytes(dir + "/files/" + r.name);
        ASSERT_GE(bytes.size(), 16u);
        const uint64_t size = bytes.size();
        // Followed by random bytes, as the file's last cluster on a disk is.
        Bytes padded = bytes;
        const Bytes tail = RandomBytes(8192, static_cast<uint32_t>(size));
        padded.insert(padded.end(), tail.begin(), tail.end());
        const int row = scan::MatchSignature(padded);
        ASSERT_NE(row, 0);
        EXPECT_EQ(scan::SignatureRows()[row].tag, r.tag);
        scan::ByteWindow w(padded);
        const auto length = scan::FileLengthOfRow(row, w);
        ASSERT_TRUE(length.has_value());
        EXPECT_EQ(*length, size);
        // Cut 6 bytes short (a PDF's "%%EOF" and end of line), a finder finds no length
        // within the cut (an MP3 has no end mark: it ends after its last whole frame).
        const uint64_t kept = size - 6;
        scan::ByteWindow cut(std::span<const uint8_t>(bytes).first(kept));
        const auto short_length = scan::FileLengthOfRow(row, cut);
        if (r.tag == "MP3") {
            ASSERT_TRUE(short_length.has_value());
            EXPECT_LT(*short_length, kept);
        } else if (short_length) {
            EXPECT_GT(*short_length, kept);
        }
    }
}

Bytes Hex(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.push_back(static_cast<uint8_t>(v));
    return b;
}

TEST(CarveLength, JpegEntropyDataKeepsStuffedBytesRestartMarkersAndFillBeforeTheEnd) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<uint64_t> length;
    };
    const Bytes sos = Hex({0xFF, 0xDA, 0x00, 0x04, 0x01, 0x00});
    auto jpeg = [&](Bytes head, Bytes scan) {
        Bytes b = Hex({0xFF, 0xD8});
        b.insert(b.end(), head.begin(), head.end());
        b.insert(b.end(), sos.begin(), sos.end());
        b.insert(b.end(), scan.begin(), scan.end());
        return b;
    };
    const Case cases[] = {
        {"plain", jpeg(Hex({0xFF, 0xE0, 0x00, 0x02}), Hex({1, 2, 0xFF, 0xD9, 7, 7})), 16},
        {"an end marker inside an APP1 segment is skipped",
         jpeg(Hex({0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xD9, 0xFF, 0xD9}), Hex({5, 0xFF, 0xD9})), 19},
        {"stuffed FF and restart markers",
         jpeg(Hex({0xFF, 0xE0, 0x00, 0x02}), Hex({0xFF, 0x00, 0xFF, 0xD3, 0xFF, 0xFF, 0xD9})), 19},
        {"a second scan after tables",
         jpeg(Hex({0xFF, 0xE0, 0x00, 0x02}),
              Hex({9, 0xFF, 0xC4, 0x00, 0x03, 0x00, 0xFF, 0xDA, 0x00, 0x02, 3, 0xFF, 0xD9})),
         25},
        {"no end marker", jpeg(Hex({0xFF, 0xE0, 0x00, 0x02}), Hex({1, 2, 3, 0xFF})), std::nullopt},
        {"a segment length past the window", jpeg(Hex({0xFF, 0xE0, 0xFF, 0xF0}), Hex({})),
         std::nullopt},
        {"a segment length below 2", jpeg(Hex({0xFF, 0xE0, 0x00, 0x01}), Hex({})), std::nullopt},
    };
    for (const Case& c : cases) {
        scan::ByteWindow w(c.bytes);
        EXPECT_EQ(scan::JpegLength(w), c.length) << c.what;
    }
}

// A large virtual device: head's bytes, then zeros.
scan::SectorReader HeadThenZeros(const Bytes& head) {
    return [&head](uint64_t first, uint32_t count, uint8_t* out) {
        for (uint32_t s = 0; s < count; ++s) {
            const uint64_t at = (first + s) * 512;
            for (uint64_t i = 0; i < 512; ++i)
                out[s * 512 + i] = at + i < head.size() ? head[at + i] : 0;
        }
        return true;
    };
}

// Counts in a compound file's header come from the disk: a FAT of four billion sectors or a
// DIFAT chain that points back at itself must give no length, and quickly. The file sits at
// the start of a large virtual device of zeros, so only the window's limit bounds the counts.
TEST(CarveLength, CompoundFileCountsAreHeldToTheWindowAndALoopingDifatChainEnds) {
    struct Case {
        const char* what;
        uint32_t fat_count, difat_count;
    };
    const Case cases[] = {
        {"FAT count of four billion", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"FAT count the window can hold", 109 + 2 * 127, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes head(3 * 512, 0);
        const char magic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        std::copy_n(magic, 8, head.begin());
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        head[0x1E] = 9;
        put32(0x2C, c.fat_count);
        put32(0x44, 0);  // first DIFAT sector: sector 0 (bytes 512..1023)
        put32(0x48, c.difat_count);
        for (uint32_t i = 0; i < 109; ++i) put32(0x4C + 4 * i, 1);  // FAT in sector 1
        for (uint32_t i = 0; i < 127; ++i) put32(512 + 4 * i, 1);
        put32(512 + 4 * 127, 0);  // the DIFAT sector's next is itself
        for (uint32_t i = 3; i < 128; ++i) put32(1024 + 4 * i, 0xFFFFFFFFu);
        const scan::SectorReader read = HeadThenZeros(head);
        scan::ByteWindow w(read, 0, uint64_t{1} << 42);
        EXPECT_EQ(scan::CompoundFileLength(w), std::nullopt);
        EXPECT_LT(w.DeviceBytes(), uint64_t{1} << 20);
    }
}

// A TIFF's strip tables are as long as their counts say: one directory naming two million
// strips (all of them zeros here) is past the file's budget and gets no length.
TEST(CarveLength, TiffStripTablesAreReadWithinOneBudgetPerFile) {
    Bytes head(64, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint32_t strips = 1u << 21;
    std::copy_n("II*", 4, head.begin());
    put(4, 8, 4);  // first directory
    put(8, 2, 2);  // two entries
    put(10, 273, 2);
    put(12, 4, 2);
    put(14, strips, 4);
    put(18, 4096, 4);
    put(22, 279, 2);
    put(24, 4, 2);
    put(26, strips, 4);
    put(30, 4096 + 4 * strips, 4);
    const scan::SectorReader read = HeadThenZeros(head);
    scan::ByteWindow w(read, 0, uint64_t{1} << 40);
    EXPECT_EQ(scan::TiffLength(w), std::nullopt);
}

// The PCX finder decodes 64 bytes at a time from bit masks; a byte-by-byte decoder must
// agree on where the data ends, for data dense in counts (bytes C0-FF) and runs of them
// across the window's block boundaries.
TEST(CarveLength, PcxBlockDecodingEndsWhereByteByByteDecodingEnds) {
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        const uint16_t line = static_cast<uint16_t>(1 + rng() % 700);
        const uint16_t rows = static_cast<uint16_t>(1 + rng() % 40);
        Bytes pcx(128, 0);
        pcx[0] = 0x0A;
        pcx[1] = 3;  // no 256-colour palette after the data
        pcx[2] = 1;
        pcx[3] = 8;
        pcx[10] = static_cast<uint8_t>(rows - 1);
        pcx[65] = 1;
        pcx[66] = static_cast<uint8_t>(line);
        pcx[67] = static_cast<uint8_t>(line >> 8);
        const unsigned dense = rng() % 4;  // how often a byte is a count
        for (int i = 0; i < 200000; ++i) {
            const bool high = rng() % 4 < dense;
            pcx.push_back(static_cast<uint8_t>(high ? 0xC0 | rng() % 64 : rng() % 0xC0));
        }
        // The reference: one byte at a time.
        const uint64_t total = uint64_t{line} * rows;
        uint64_t decoded = 0;
        size_t pos = 128;
        while (decoded < total && pos < pcx.size()) {
            if ((pcx[pos] & 0xC0) == 0xC0) {
                decoded += pcx[pos] & 0x3F;
                pos += 2;
            } else {
                ++decoded;
                ++pos;
            }
        }
        ASSERT_LT(pos, pcx.size());
        scan::ByteWindow memory(pcx);
        EXPECT_EQ(scan::PcxLength(memory), pos) << round;
        pcx.resize((pcx.size() + 511) / 512 * 512);
        const scan::SectorReader read = MemoryReader(pcx);
        scan::ByteWindow device(read, 0, pcx.size());
        EXPECT_EQ(scan::PcxLength(device), pos) << round;
    }
}

TEST(CarveMeasure, SizesStopAtTheNextItemAndTheRangeEnd) {
    const std::string dir = Fixtures();
    const Bytes jpeg = testsupport::ReadFileBytes(dir + "/files/photo.jpg");
    const Bytes png = testsupport::ReadFileBytes(dir + "/files/picture.png");
    const Bytes bmp = testsupport::ReadFileBytes(dir + "/files/picture.bmp");
    ASSERT_GT(jpeg.size(), 8192u);
    // Sectors: a JPEG at 0 cut by a PNG written over it at sector 8; the PNG whole; a BMP
    // cut after 3 sectors by a document of a kind whose length no header states (HWP),
    // which starts two sectors before the range's end; one item past the end.
    Bytes device(jpeg.begin(), jpeg.begin() + 8 * 512);
    device.insert(device.end(), png.begin(), png.end());
    device.resize((device.size() + 511) / 512 * 512 + 512, 0x55);
    const uint64_t bmp_sector = device.size() / 512;
    device.insert(device.end(), bmp.begin(), bmp.begin() + 3 * 512);
    const uint64_t hwp_sector = device.size() / 512;
    Bytes hwp(512, 0x20);
    const std::string_view hwp_magic = "HWP Document File";
    std::copy(hwp_magic.begin(), hwp_magic.end(), hwp.begin());
    device.insert(device.end(), hwp.begin(), hwp.end());
    device.resize(device.size() + 8 * 512, 0x55);
    const uint64_t end_sector = hwp_sector + 2;

    scan::FoundDataList items;
    for (uint64_t s : {uint64_t{0}, uint64_t{8}, bmp_sector, hwp_sector}) {
        ASSERT_TRUE(scan::ClassifySector(std::span<const uint8_t>(device).subspan(s * 512, 512), s,
                                         '_', 1 << 20, items))
            << s;
    }
    items.push_back(items.back());
    items.back().position = end_sector + 1;
    const scan::SectorReader read = MemoryReader(device);
    const scan::MeasureStats stats = scan::MeasureFoundData(items, scan::PositionMap{0, 0, 1}, read,
                                                            end_sector, 1 << 20, nullptr);
    struct Want {
        uint64_t size;
        bool from_data;
    };
    const Want want[] = {
        {8 * 512, false},    // the JPEG: no end marker before the PNG
        {png.size(), true},  // the PNG: to its IEND
        {3 * 512, false},    // the BMP's stated size, cut at the HWP item
        {2 * 512, false},    // the default size, cut at the range end
        {0, false},          // past the range end
    };
    ASSERT_EQ(items.size(), std::size(want));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].size, want[i].size) << items[i].name;
        EXPECT_EQ(items[i].size_from_data, want[i].from_data) << items[i].name;
    }
    EXPECT_EQ(stats.from_data, 1u);
    // Only what the finders walked was read: the cut JPEG's window and the PNG.
    EXPECT_LT(stats.device_bytes, device.size() + 64 * 1024);
}

// The files of a layout, each found at its cluster with its row's tag and name, its size
// exact where the format states it, never past the next item; saved byte-exact.
void CheckRawLayout(const std::string& dir, const scan::RawScanResult& result,
                    const scan::SectorReader& read, uint64_t end_sector, const std::string& out) {
    std::map<uint64_t, const scan::FoundDataItem*> by_position;
    for (const auto& item : result.found) by_position[item.position] = &item;
    for (const FileRow& r : ReadRows(dir + "/raw.layout", true)) {
        SCOPED_TRACE(r.name);
        const auto it = by_position.find(r.cluster);
        ASSERT_NE(it, by_position.end());
        const scan::FoundDataItem& item = *it->second;
        EXPECT_EQ(item.tag, r.tag);
        const std::string ext(scan::SignatureRows()[item.row].extension);
        EXPECT_EQ(item.name, "_ " + std::to_string(r.cluster) + "." + ext);
        if (!r.knowable) continue;
        EXPECT_TRUE(item.size_from_data);
        EXPECT_EQ(item.size, r.size);
        const Bytes saved = Saved(read, result.map.Sector(item.position), item.size, out, r.name);
        EXPECT_TRUE(saved == testsupport::ReadFileBytes(dir + "/files/" + r.name));
    }
    for (size_t i = 0; i < result.found.size(); ++i) {
        const uint64_t start = result.map.Sector(result.found[i].position) * 512;
        const uint64_t next = i + 1 < result.found.size()
                                  ? result.map.Sector(result.found[i + 1].position) * 512
                                  : end_sector * 512;
        EXPECT_LE(start + result.found[i].size, next) << result.found[i].name;
    }
}

TEST(CarveRaw, FindsEveryFileAtItsClusterAndSavesItByteExact) {
    const std::string dir = Fixtures();
    ImageReader image(dir + "/raw.img");
    const scan::SectorReader read = image.Reader();
    scan::RawScanOptions options;
    options.sector_count = image.Sectors();
    disk::ProgressSink progress;
    const scan::RawScanResult result = scan::RawSignatureScan(read, options, &progress, nullptr);
    EXPECT_FALSE(result.read.stopped);
    EXPECT_EQ(result.clusters, image.Sectors() / 8);
    EXPECT_EQ(progress.Position(), progress.Total());
    EXPECT_EQ(progress.Counter(0), static_cast<int64_t>(result.found.size()));
    CheckRawLayout(dir, result, read, image.Sectors(), testsupport::ScratchDir("carve_raw"));
}

// Hits come from the disk's bytes: a range whose every sector starts a PNG gives no more
// than the range's item budget, and the scan says it ended there.
TEST(CarveRaw, HitsStopAtTheRangesItemBudget) {
    const uint64_t sectors = 80000;  // 40 MiB: more hits than the 65,536 floor
    Bytes bytes(sectors * 512, 0);
    const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    for (uint64_t s = 0; s < sectors; ++s) std::copy_n(png, 8, bytes.begin() + s * 512);
    scan::RawScanOptions options;
    options.sector_count = sectors;
    options.cluster_size = 512;
    options.measure = false;
    const scan::RawScanResult result =
        scan::RawSignatureScan(MemoryReader(bytes), options, nullptr, nullptr);
    EXPECT_TRUE(result.budget_reached);
    EXPECT_EQ(result.found.size(), scan::ScanItemBudget(sectors * 512));
}

// Files measured while the scan's batch holds them get the sizes the pass after the scan
// gives, also when they start in one batch and end in the next: the raw image twice, the
// first copy starting 3 MiB in, so files cross the 4 MiB batch boundaries.
TEST(CarveRaw, SizesMeasuredDuringTheScanEqualThoseOfThePassAfterIt) {
    const Bytes raw = testsupport::ReadFileBytes(Fixtures() + "/raw.img");
    ASSERT_FALSE(raw.empty());
    Bytes device(3 << 20, 0xF6);
    device.insert(device.end(), raw.begin(), raw.end());
    device.insert(device.end(), raw.begin(), raw.end());
    const scan::SectorReader read = MemoryReader(device);
    scan::RawScanOptions options;
    options.sector_count = device.size() / 512;
    const scan::RawScanResult during = scan::RawSignatureScan(read, options, nullptr, nullptr);
    options.measure = false;
    scan::RawScanResult after = scan::RawSignatureScan(read, options, nullptr, nullptr);
    const scan::MeasureStats pass = scan::MeasureFoundData(
        after.found, after.map, read, options.sector_count, options.default_size, nullptr);
    ASSERT_EQ(during.found.size(), after.found.size());
    ASSERT_GE(during.found.size(), 2 * ReadRows(Fixtures() + "/raw.layout", true).size());
    for (size_t i = 0; i < during.found.size(); ++i) {
        EXPECT_EQ(during.found[i].position, after.found[i].position);
        EXPECT_EQ(during.found[i].size, after.found[i].size) << during.found[i].name;
        EXPECT_EQ(during.found[i].size_from_data, after.found[i].size_from_data);
    }
    // Only the files that crossed a batch boundary were read again.
    EXPECT_LT(during.measured.device_bytes, pass.device_bytes / 4);
}

// A scan stopped by the continue flag after its first batch keeps what it found, says where
// to resume, bounds the sizes it could not measure; resumed from there, the two lists
// measured together are the uninterrupted scan's.
TEST(CarveRaw, AStoppedScanResumesWhereItStopped) {
    const Bytes raw = testsupport::ReadFileBytes(Fixtures() + "/raw.img");
    ASSERT_FALSE(raw.empty());
    Bytes device(raw.begin(), raw.end());
    device.insert(device.end(), raw.begin(), raw.end());
    device.insert(device.end(), raw.begin(), raw.end());
    const scan::SectorReader memory = MemoryReader(device);
    scan::RawScanOptions options;
    options.sector_count = device.size() / 512;
    options.default_size = 64 << 20;  // larger than the device: only the bounds cut it
    const scan::RawScanResult whole = scan::RawSignatureScan(memory, options, nullptr, nullptr);

    // The flag is cleared when the second batch is read (while the first is classified).
    disk::ContinueFlag running{true};
    const uint64_t batch_sectors = scan::MIN_BATCH_SECTORS * 4;
    const scan::SectorReader read = [&](uint64_t first, uint32_t count, uint8_t* out) {
        if (first >= batch_sectors) running = false;
        return memory(first, count, out);
    };
    scan::RawScanResult stopped = scan::RawSignatureScan(read, options, nullptr, &running);
    EXPECT_TRUE(stopped.read.stopped);
    EXPECT_EQ(stopped.read.next, batch_sectors);
    EXPECT_EQ(stopped.clusters, batch_sectors / 8);
    ASSERT_FALSE(stopped.found.empty());
    for (size_t i = 0; i + 1 < stopped.found.size(); ++i) {
        EXPECT_LE(stopped.found[i].position * 4096 + stopped.found[i].size,
                  stopped.found[i + 1].position * 4096);
    }
    EXPECT_LE(stopped.found.back().position * 4096 + stopped.found.back().size, device.size());

    options.start_cluster = stopped.read.next / 8;
    const scan::RawScanResult rest = scan::RawSignatureScan(memory, options, nullptr, nullptr);
    EXPECT_FALSE(rest.read.stopped);
    ASSERT_FALSE(rest.found.empty());
    EXPECT_GE(rest.found.front().position, options.start_cluster);
    scan::FoundDataList merged = stopped.found;
    merged.insert(merged.end(), rest.found.begin(), rest.found.end());
    scan::MeasureFoundData(merged, stopped.map, memory, options.sector_count, options.default_size,
                           nullptr);
    ASSERT_EQ(merged.size(), whole.found.size());
    for (size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].position, whole.found[i].position);
        EXPECT_EQ(merged[i].size, whole.found[i].size) << merged[i].name;
    }
}

TEST(CarveFat, DeletedFilesInAFat32VolumesFreeSpaceAreFoundAtTheirClustersAndSavedExact) {
    const std::string dir = Fixtures();
    ImageReader image(dir + "/fat32.img");
    const scan::SectorReader read = image.Reader();
    Bytes boot(512);
    ASSERT_TRUE(read(0, 1, boot.data()));
    const uint64_t spc = format::Le8(boot, 13);
    const uint64_t data_start =
        format::Le16(boot, 14) + uint64_t{format::Le8(boot, 16)} * format::Le32(boot, 36);
    ASSERT_EQ(spc, 1u);
    // The cluster walk of a FAT volume: the data area's clusters, numbered from 2.
    scan::RawScanOptions options;
    options.first_sector = data_start;
    options.sector_count = image.Sectors() - data_start;
    options.cluster_size = static_cast<uint32_t>(spc * 512);
    options.measure = false;
    scan::RawScanResult result = scan::RawSignatureScan(read, options, nullptr, nullptr);
    for (auto& item : result.found) item.position += 2;
    const scan::PositionMap map{data_start, 2, spc};
    scan::MeasureFoundData(result.found, map, read, image.Sectors(), 1 << 20, nullptr);

    const std::string out = testsupport::ScratchDir("carve_fat");
    std::set<std::string> exact;
    disk::SaveState state;
    for (const auto& item : result.found) {
        if (!item.size_from_data) continue;
        std::string path;
        ASSERT_EQ(scan::SaveFoundItem(state, read, map, item, out, &path).status, 1);
        EXPECT_EQ(path, out + "/" + item.name);
        const Bytes saved = testsupport::ReadFileBytes(path);
        for (const FileRow& r : ReadRows(dir + "/files.list", false)) {
            if (saved == testsupport::ReadFileBytes(dir + "/files/" + r.name)) {
                exact.insert(r.name);
                EXPECT_EQ(item.tag, r.tag) << r.name;
            }
        }
    }
    for (const FileRow& r : ReadRows(dir + "/files.list", false)) {
        EXPECT_TRUE(!r.knowable || exact.count(r.name)) << r.name << " not saved exact";
    }
}

// Sectors 8 and 9 of the raw image (inside the first file) cannot be read.
TEST(CarveSave, UnreadableSectorsAreSavedAsZerosAndCountedAndACancelLeavesNothing) {
    const std::string dir = Fixtures();
    const auto layout = ReadRows(dir + "/raw.layout", true);
    ASSERT_FALSE(layout.empty());
    const FileRow& first = layout.front();
    ImageReader image(dir + "/raw.img");
    const uint64_t sector = first.cluster * 8;
    image.bad = {sector + 8, sector + 9};
    const std::string out = testsupport::ScratchDir("carve_save");
    disk::SaveState state;
    std::string target = out + "/a";
    const scan::SaveFoundResult r =
        scan::SaveFoundData(state, image.Reader(), sector, first.size, target);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.unreadable, 2u);
    EXPECT_EQ(state.errors, 1u);
    Bytes want = testsupport::ReadFileBytes(dir + "/files/" + first.name);
    std::fill_n(want.begin() + 8 * 512, 2 * 512, 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(target) == want);

    disk::ContinueFlag running{false};
    disk::SaveState cancelled;
    cancelled.running = &running;
    std::string target2 = out + "/b";
    EXPECT_EQ(scan::SaveFoundData(cancelled, image.Reader(), sector, first.size, target2).status,
              0);
    EXPECT_EQ(testsupport::FolderEntries(out), (std::set<std::string>{"a"}));
}

// photorec (testdisk) carves the same raw image: the scan recovers at least as many of the
// files byte-exact.
TEST(CarveRaw, RecoversAtLeastAsManyFilesExactAsPhotorec) {
    if (!testsupport::HaveTool("photorec")) GTEST_SKIP() << "photorec is not installed";
    const std::string dir = Fixtures();
    const std::string work = testsupport::ScratchDir("carve_photorec");
    // photorec writes its log into the current folder: it runs in the scratch folder.
    ASSERT_EQ(testsupport::RunCommand("cd '" + work + "' && cp '" + dir +
                                      "/raw.img' raw.img && photorec /log /d out /cmd raw.img "
                                      "partition_none,options,paranoid,fileopt,everything,"
                                      "enable,search >/dev/null 2>&1"),
              0);
    std::set<std::string> theirs;
    const auto rows = ReadRows(dir + "/files.list", false);
    for (const std::string& f : testsupport::FolderEntries(work + "/out.1")) {
        const std::string hash = testsupport::Sha256Of(work + "/out.1/" + f);
        for (const FileRow& r : rows) {
            if (hash == testsupport::Sha256Of(dir + "/files/" + r.name)) theirs.insert(r.name);
        }
    }
    ImageReader image(dir + "/raw.img");
    const scan::SectorReader read = image.Reader();
    scan::RawScanOptions options;
    options.sector_count = image.Sectors();
    const scan::RawScanResult result = scan::RawSignatureScan(read, options, nullptr, nullptr);
    std::set<std::string> ours;
    const std::string out = testsupport::ScratchDir("carve_ours");
    for (const auto& item : result.found) {
        const Bytes saved =
            Saved(read, result.map.Sector(item.position), item.size, out, item.name);
        for (const FileRow& r : rows) {
            if (saved == testsupport::ReadFileBytes(dir + "/files/" + r.name)) ours.insert(r.name);
        }
    }
    std::printf("exact recoveries of %zu files: ours %zu, photorec %zu (found: ours %zu)\n",
                rows.size(), ours.size(), theirs.size(), result.found.size());
    EXPECT_GE(ours.size(), theirs.size());
    for (const std::string& name : theirs) EXPECT_TRUE(ours.count(name)) << name;
}

}  // namespace
