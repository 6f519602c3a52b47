/*
 * Finds the real first cluster of a FAT32 deleted file or folder whose entry lost the high word of
 * its cluster number. CheckWizardEntry decides whether the selected row qualifies.
 * FindStartCandidates pairs the recorded low word with each high word and keeps the clusters the
 * FAT marks free; for folders it keeps only those whose first sector classifies as a directory.
 * RankStartCandidates reads each candidate cluster, judges its content against the name's
 * extension and sorts the best first. CandidateRow and DefragmentedClusters turn the chosen
 * cluster into a row and a cluster list, and the CRecoverySession methods run all this over the
 * session's FAT volume.
 */
#include "app/start_cluster.h"

#include <algorithm>
#include <string>

#include "app/lang/string_ids.h"
#include "app/recovery_engines.h"
#include "app/recovery_session.h"
#include "app/text_format.h"
#include "fat/classify.h"
#include "fat/fat_volume.h"
#include "scan/signature.h"

namespace app {

namespace {

// An extension and the signature-table tag it is matched through.
struct Alias {
    std::string_view extension;
    std::string_view tag;
};

// Names of formats the signature table knows under another tag: the compound-document row
// stands for every OLE file, the ZIP row for the formats kept in a ZIP archive.
constexpr Alias ALIASES[] = {
    {"jpeg", "JPG"}, {"jpe", "JPG"},  {"jfif", "JPG"}, {"tiff", "TIF"}, {"mpeg", "MPG"},
    {"mpe", "MPG"},  {"midi", "MID"}, {"xls", "DOC"},  {"ppt", "DOC"},  {"pps", "DOC"},
    {"pot", "DOC"},  {"dot", "DOC"},  {"xlt", "DOC"},  {"msg", "DOC"},  {"vsd", "DOC"},
    {"msi", "DOC"},  {"docx", "ZIP"}, {"xlsx", "ZIP"}, {"pptx", "ZIP"}, {"odt", "ZIP"},
    {"ods", "ZIP"},  {"odp", "ZIP"},  {"jar", "ZIP"},  {"epub", "ZIP"}, {"apk", "ZIP"},
};

// Extensions of plain text files, and of text formats that begin with a signature only
// sometimes (an RTF file is text either way).
constexpr std::string_view TEXT_EXTENSIONS[] = {
    "txt", "text", "log", "csv", "tsv", "ini", "inf",  "cfg", "conf", "htm", "html", "xml",  "json",
    "md",  "c",    "h",   "cpp", "hpp", "cs",  "java", "py",  "pl",   "sh",  "bat",  "cmd",  "js",
    "css", "sql",  "eml", "tex", "srt", "asp", "php",  "reg", "rtf",  "nfo", "diz",  "yaml", "yml",
};

bool Contains(const std::vector<int>& rows, int row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Control characters that text holds: tab, line feed, vertical tab, form feed, carriage
// return, the old end-of-file mark and escape.
bool TextControl(uint32_t c) {
    return c == '\t' || c == '\n' || c == 0x0B || c == 0x0C || c == '\r' || c == 0x1A || c == 0x1B;
}

// An empty span counts as zeroed.
bool Zeroed(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Best verdict first, then the end check; equal ones keep the search's order.
void SortByVerdict(std::vector<StartCandidate>& candidates) {
    // Ranking follows the enums' declared order, so that order decides which ContentVerdict and
    // EndCheck come first; the stable sort keeps ties in ascending cluster order from the search.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const StartCandidate& a, const StartCandidate& b) {
                         if (a.check.verdict != b.check.verdict)
                             return a.check.verdict < b.check.verdict;
                         return a.end < b.end;
                     });
}

// The end check of a file of size bytes starting at cluster.
EndCheck CheckFileEnd(const fat::CFatVolume& volume, uint64_t cluster, uint64_t size) {
    const disk::VolumeInfo& v = volume.Volume();
    const uint64_t cluster_bytes = v.BytesPerCluster();
    // Only the bytes after the data in the file's last sector are checked. For a size of 1300 with
    // 4096-byte clusters, used is 276 and last is 1299, which falls in sector 2 of the first
    // cluster, where bytes 276 to 511 must be zero. A size that is a multiple of 512 leaves no
    // such bytes, so the result is Unknown.
    const uint64_t used = size % 512;
    if (used == 0 || cluster_bytes == 0) return EndCheck::Unknown;
    const uint64_t last = size - 1;
    const uint64_t last_cluster = cluster + last / cluster_bytes;
    // A last cluster past MaxCluster is not on the volume, so its end cannot be read.
    if (last_cluster > v.MaxCluster) return EndCheck::Unknown;
    std::vector<uint8_t> sector(512);
    if (!volume.ReadSectorsAt(v.ClusterToSector(last_cluster) + (last % cluster_bytes) / 512, 1,
                              sector.data()))
        return EndCheck::Unknown;
    return Zeroed(std::span<const uint8_t>(sector).subspan(size_t(used))) ? EndCheck::Zeros
                                                                          : EndCheck::Data;
}

}  // namespace

// A non-FAT32 volume is refused with a message id; a selection that does not fit is refused with a
// default gate that carries no message.
WizardGate CheckWizardEntry(WizardKind kind, disk::FsKind fs, size_t selected_rows,
                            const disk::FoundItem& item) {
    if (fs != disk::FsKind::Fat32) {
        return {false, int(kind == WizardKind::File ? IDS_WIZARD_FILE_FAT32_ONLY
                                                    : IDS_WIZARD_FOLDER_FAT32_ONLY)};
    }
    // Exactly one row may be selected, and its being a folder must match the wizard kind.
    if (selected_rows != 1 || item.IsFolder() != (kind == WizardKind::Folder)) return {};
    // A row found by its content alone has no entry whose cluster number lost its high word.
    if (item.Lost || item.Origin != disk::ItemOrigin::Fat) return {};
    if (item.FirstCluster > WIZARD_MAX_RECORDED) return {false, int(IDS_WIZARD_CLUSTER_TOO_HIGH)};
    return {true, 0};
}

std::vector<uint64_t> FindStartCandidates(fat::CFatVolume& volume, uint64_t recorded,
                                          WizardKind kind, const disk::ContinueFlag* running) {
    std::vector<uint64_t> out;
    const disk::VolumeInfo& v = volume.Volume();
    // A cluster whose sectors are not on the device cannot be read, let alone saved.
    const uint64_t last = volume.LastClusterOnDevice();
    // The low word stays fixed and the high word runs from 0 upwards. A recorded 0x1234 gives
    // 0x1234, 0x11234, 0x21234 and so on.
    const uint64_t low = recorded & 0xFFFF;
    for (uint64_t high = 0; high < 0xFFFF; ++high) {
        if (running && !running->load(std::memory_order_relaxed)) break;
        const uint64_t c = (high << 16) | low;
        // Values of 2 and below are skipped, so a recorded 2 is first tried as 0x10002.
        if (c <= 2) continue;
        // The candidate grows with the high word, so the first cluster past the device ends the
        // search.
        if (c > last) break;
        // Only clusters whose FAT entry is 0, that is free, are kept.
        if (volume.GetNextCluster(c) != 0) continue;
        if (kind == WizardKind::Folder &&
            !volume.ClassifySector(v.ClusterToSector(c)).IsDirectory())
            continue;
        out.push_back(c);
    }
    return out;
}

// For "photo.JPEG" the extension is "jpeg" and its alias is "JPG". Rows match when their
// lowercased tag or extension equals "jpeg" or their tag equals "JPG". A name with no dot, or one
// ending in a dot, expects nothing. Row 0 is skipped because MatchSignature returns 0 for no
// match.
ExpectedContent ExpectedContentOf(std::string_view name) {
    ExpectedContent expected;
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return expected;
    const std::string ext = AsciiLower(name.substr(dot + 1));
    std::string_view alias;
    for (const Alias& a : ALIASES)
        if (a.extension == ext) alias = a.tag;
    const auto rows = scan::SignatureRows();
    for (size_t r = 1; r < rows.size(); ++r) {
        if (AsciiLower(rows[r].tag) == ext || AsciiLower(rows[r].extension) == ext ||
            rows[r].tag == alias)
            expected.signature_rows.push_back(int(r));
    }
    expected.text = std::find(std::begin(TEXT_EXTENSIONS), std::end(TEXT_EXTENSIONS), ext) !=
                    std::end(TEXT_EXTENSIONS);
    return expected;
}

// A byte-order mark selects UTF-16 units, and any other input is read byte by byte. Any zero unit
// refuses the input. At most 1% of the units may be stray control characters, so 1000 bytes pass
// with 10 of them and fail with 11. An odd trailing byte of UTF-16 is ignored, and a lone mark
// gives no units and so false.
bool LooksLikeText(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return false;
    uint64_t units = 0;
    uint64_t controls = 0;
    const bool utf16le = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool utf16be = bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (utf16le || utf16be) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const uint32_t unit = utf16le ? uint32_t(bytes[i] | bytes[i + 1] << 8)
                                          : uint32_t(bytes[i] << 8 | bytes[i + 1]);
            if (unit == 0) return false;
            ++units;
            if ((unit < 0x20 && !TextControl(unit)) || unit == 0x7F) ++controls;
        }
    } else {
        for (const uint8_t b : bytes) {
            if (b == 0) return false;
            ++units;
            if ((b < 0x20 && !TextControl(b)) || b == 0x7F) ++controls;
        }
    }
    return units > 0 && controls * 100 <= units;
}

ContentCheck CheckFileCluster(std::span<const uint8_t> cluster, uint64_t size,
                              const ExpectedContent& expected) {
    ContentCheck check;
    check.signature_row = scan::MatchSignature(cluster);
    // Only the file's own bytes are judged as text: for a 300-byte file in a 4096-byte cluster,
    // the zero bytes after its data do not count.
    check.text = LooksLikeText(cluster.first(size_t(std::min<uint64_t>(size, cluster.size()))));
    // The checks are taken in this order: an expected signature, then any other signature, then an
    // all-zero cluster, then text where the extension expects text, and otherwise plain. A
    // signature therefore beats the text test.
    if (check.signature_row != 0 && Contains(expected.signature_rows, check.signature_row)) {
        check.verdict = ContentVerdict::Expected;
    } else if (check.signature_row != 0) {
        check.verdict = ContentVerdict::OtherSignature;
    } else if (Zeroed(cluster)) {
        check.verdict = ContentVerdict::Zeroed;
    } else if (expected.text && check.text) {
        check.verdict = ContentVerdict::Expected;
    } else {
        check.verdict = ContentVerdict::Plain;
    }
    return check;
}

std::string_view SignatureTag(int row) {
    const auto rows = scan::SignatureRows();
    // Row 0 and rows outside the table give an empty tag.
    return row > 0 && size_t(row) < rows.size() ? rows[size_t(row)].tag : std::string_view();
}

std::vector<StartCandidate> RankStartCandidates(fat::CFatVolume& volume,
                                                const disk::FoundItem& item, WizardKind kind,
                                                const std::vector<uint64_t>& clusters,
                                                disk::ProgressSink* sink,
                                                const disk::ContinueFlag* running) {
    const disk::VolumeInfo& v = volume.Volume();
    const ExpectedContent expected = ExpectedContentOf(item.Name);
    std::vector<StartCandidate> out;
    out.reserve(clusters.size());
    // Every cluster is listed before any read, so a cluster that cannot be read, or is left when
    // the run stops, keeps a default check and stays in the list.
    for (uint64_t c : clusters) out.push_back({c, {}});
    if (sink) {
        sink->SetRange(int64_t(out.size()));
        sink->SetPosition(0);
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < out.size(); ++i) {
        if (running && !running->load(std::memory_order_relaxed)) break;
        StartCandidate& candidate = out[i];
        if (volume.ReadRun(v.ClusterToSector(candidate.cluster), v.SectorsPerCluster, bytes,
                           nullptr)) {
            if (kind == WizardKind::File) {
                candidate.check = CheckFileCluster(bytes, item.Size, expected);
                candidate.end = CheckFileEnd(volume, candidate.cluster, item.Size);
            } else {
                // A folder's first entry is "." and names the folder's own first cluster.
                const fat::SectorClass sector = fat::ClassifySectorBytes(bytes, v.MaxCluster);
                // A candidate 0x10005 counts as the folder's start only when its "." entry names
                // 0x10005.
                candidate.check.verdict = sector.dot_pair && sector.dot_cluster == candidate.cluster
                                              ? ContentVerdict::Expected
                                              : ContentVerdict::Plain;
            }
        }
        if (sink) sink->SetPosition(int64_t(i + 1));
    }
    SortByVerdict(out);
    return out;
}

// The cluster prefix gives each candidate of a file its own name: cluster 70000 of "a.doc" becomes
// "70000_a.doc". A row that was in use is shown as deleted.
disk::FoundItem CandidateRow(const disk::FoundItem& item, uint64_t cluster) {
    disk::FoundItem row = item;
    row.Name = std::to_string(cluster) + "_" + item.Name;
    row.FirstCluster = cluster;
    if (row.Status == disk::ItemStatus::InUse) row.Status = disk::ItemStatus::Deleted;
    return row;
}

// A size below one cluster, 0 included, needs one cluster. With 4096-byte clusters, 10000 bytes
// need 3 and 8192 bytes need 2.
uint64_t DefragClusterCount(uint64_t size, uint64_t cluster_bytes) {
    if (cluster_bytes == 0) return 0;
    if (size < cluster_bytes) return 1;
    return size / cluster_bytes + (size % cluster_bytes != 0);
}

std::vector<uint64_t> DefragmentedClusters(const fat::CFatVolume& volume, uint64_t start,
                                           uint64_t size) {
    const disk::VolumeInfo& v = volume.Volume();
    const uint64_t count = DefragClusterCount(size, v.BytesPerCluster());
    std::vector<uint64_t> out{start};
    // Without a FAT nothing tells free clusters from used ones: the data is taken to follow on.
    const bool fat = v.FatOk != 0;
    // Each cluster is looked at once: the walk only moves forward.
    uint64_t c = start;
    // Allocated clusters are skipped when the FAT is usable. Starting at 100 with 3 clusters
    // needed and 101 in use, the result is 100, 102, 103. The walk stops at MaxCluster, so the
    // list can be shorter than the count.
    while (out.size() < count) {
        ++c;
        while (c <= v.MaxCluster && fat && volume.GetNextCluster(c) != 0) ++c;
        if (c > v.MaxCluster) break;
        out.push_back(c);
    }
    return out;
}

// ---- The recovery session's side --------------------------------------------------------

std::vector<StartCandidate> CRecoverySession::StartClusterCandidates(
    const disk::FoundItem& item, WizardKind kind, disk::ProgressSink* sink,
    const disk::ContinueFlag* running) {
    // Off FAT, or without a FAT volume, there are no candidates.
    if (!IsFat() || !m_engines->fat_volume) return {};
    fat::CFatVolume& volume = *m_engines->fat_volume;
    const std::vector<uint64_t> clusters =
        FindStartCandidates(volume, item.FirstCluster, kind, running);
    return RankStartCandidates(volume, item, kind, clusters, sink, running);
}

std::vector<uint8_t> CRecoverySession::ReadClusterBytes(uint64_t cluster) {
    // Only data clusters 2 to MaxCluster are read; anything else gives an empty vector.
    if (!IsFat() || !m_engines->fat_volume || cluster < 2 || cluster > m_volume.MaxCluster)
        return {};
    std::vector<uint8_t> bytes;
    // Sectors that cannot be read stay zero.
    if (!m_engines->fat_volume->ReadRun(m_volume.ClusterToSector(cluster),
                                        m_volume.SectorsPerCluster, bytes, nullptr))
        bytes.assign(m_volume.BytesPerCluster(), 0);
    return bytes;
}

std::vector<uint64_t> CRecoverySession::DefragmentedClusters(const disk::FoundItem& item) const {
    // Off FAT the list is just the recorded first cluster.
    if (!IsFat() || !m_engines->fat_volume) return {item.FirstCluster};
    return app::DefragmentedClusters(*m_engines->fat_volume, item.FirstCluster, item.Size);
}

}  // namespace app
