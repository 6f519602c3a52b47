/*
 * Helpers for the NTFS tests. OpenImage attaches an image file and runs the engine's Open and
 * LoadMftMap; when asked, it also runs the deleted-record sweep and then LoadMftMap a second time.
 * ReadManifest and ListWholeVolume turn a fixture's manifest and the engine's whole-volume walk
 * into records that can be compared. Sha256OfFile, FlsPaths and SleuthkitPaths run shell tools and
 * parse what they print. RecordBuilder writes a 1024-byte FILE header, appends attributes at a
 * moving cursor, and ends with Finish, which writes the end marker and the on-disk fixup and so
 * must come last.
 */
#include "tests/ntfs/ntfs_test_util.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/block_device.h"
#include "tests/support/fixtures.h"

namespace ntfstest {

// Little-endian store at offset at; b must already be long enough, since operator[] does not grow
// it. Put32 and Put64 do the same for 4 and 8 bytes.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

std::unique_ptr<OpenedVolume> OpenImage(const std::string& path, bool sweep) {
    // Every early return leaves ok false. When the device fails to open, engine stays null, so
    // callers must test ok before using engine.
    auto v = std::make_unique<OpenedVolume>();
    auto device = platform::FileBlockDevice::Open(path);
    if (!device) return v;
    v->access.AttachDevice(std::move(device));
    v->info.PartitionStart = 0;
    v->info.DiskNumber = 0;
    v->engine = std::make_unique<ntfs::CNtfsEngine>(v->access);
    if (v->engine->Open(v->info) != ntfs::BootCheck::Ok) return v;
    if (!v->engine->LoadMftMap()) return v;
    if (sweep) {
        v->engine->SweepDeletedRecords(nullptr, nullptr);
        v->engine->LoadMftMap();
    }
    v->ok = true;
    return v;
}

std::vector<ManifestLine> ReadManifest(const std::string& folder) {
    // A missing manifest gives an empty list, since the stream fails and the loop never runs.
    std::vector<ManifestLine> out;
    std::ifstream in(folder + "/manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // Fields are tab-separated. A "piece" line holds state, path, offset, size and digest; any
        // other line holds state, path, size and digest. std::stoull throws when a number field is
        // empty or not numeric, so a blank line ends the read with an exception.
        ManifestLine m;
        std::string a, b;
        std::getline(fields, m.state, '\t');
        std::getline(fields, m.path, '\t');
        if (m.state == "piece") {
            std::getline(fields, a, '\t');
            std::getline(fields, b, '\t');
            std::getline(fields, m.sha256, '\t');
            m.offset = std::stoull(a);
            m.size = std::stoull(b);
        } else {
            std::getline(fields, a, '\t');
            std::getline(fields, m.sha256, '\t');
            m.size = std::stoull(a);
        }
        out.push_back(m);
    }
    return out;
}

std::map<std::string, Listed> ListWholeVolume(ntfs::CNtfsEngine& engine) {
    std::map<std::string, Listed> out;
    engine.WalkWholeVolume(
        [&](const ntfs::FolderChild& child, int) {
            // A child's folder path and name are joined, backslashes become slashes and one
            // leading slash is dropped; a joined "\many\x.txt" becomes "many/x.txt". A later child
            // with the same path replaces the earlier entry.
            std::string path = child.row.FolderPath + child.row.Name;
            for (char& c : path)
                if (c == '\\') c = '/';
            if (!path.empty() && path[0] == '/') path.erase(0, 1);
            out[path] = Listed{child.item.record_number, child.item.deleted != 0,
                               child.item.IsFolder(), child.item.data_size, child.row.Status};
            return true;
        },
        nullptr, nullptr);
    return out;
}

bool SleuthkitPaths(const std::string& image, std::set<std::string>& live,
                    std::set<std::string>& deleted) {
    std::map<std::string, bool> listed;
    if (!FlsPaths(image, listed)) return false;
    for (const auto& [path, is_deleted] : listed) {
        // Named streams are not records of their own.
        if (path.find(':') != std::string::npos) continue;
        (is_deleted ? deleted : live).insert(path);
    }
    return true;
}

std::string Sha256OfFile(const std::string& path) {
    std::string out;
    // The pipeline keeps only the digest column. Trailing newlines and spaces are then stripped so
    // the result compares equal to a manifest digest.
    testsupport::RunCommand("sha256sum '" + path + "' | cut -d' ' -f1", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool FlsPaths(const std::string& image, std::map<std::string, bool>& out) {
    std::string text;
    // A nonzero exit status gives false and leaves out untouched.
    if (testsupport::RunCommand("fls -rp '" + image + "'", &text) != 0) return false;
    // fls: "r/r * 66-128-2:\tpath" — type, deleted mark, address, path.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Lines without a tab carry no path and are skipped, as are paths starting with '$'. A
        // line counts as deleted when it holds " * ", and a path seen twice keeps the mark of its
        // last line.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string path = line.substr(tab + 1);
        if (path.empty() || path[0] == '$') continue;
        out[path] = line.find(" * ") != std::string::npos;
    }
    return true;
}

// Header fields: "FILE"; the array offset at 0x04 and its count 3 at 0x06 (the number plus one
// entry for each of the two 512-byte sectors); sequence 7; link count 1; the first-attribute
// offset at 0x14; flags at 0x16; and 1024 allocated at 0x1C. Bytes in use, at 0x18, is left for
// Finish.
RecordBuilder::RecordBuilder(uint16_t usa, uint16_t flags) : m_bytes(1024, 0), m_usa(usa) {
    std::memcpy(m_bytes.data(), "FILE", 4);
    Put16(m_bytes, 0x04, usa);
    Put16(m_bytes, 0x06, 3);
    Put16(m_bytes, 0x10, 7);  // sequence
    Put16(m_bytes, 0x12, 1);
    // At 0x30 the array of three 2-byte entries ends at 0x36, so attributes start at the next
    // multiple of 8, 0x38. At 0x2A the array ends at 0x30, which is already aligned.
    m_cursor = usa == 0x30 ? 0x38 : 0x30;
    Put16(m_bytes, 0x14, static_cast<uint16_t>(m_cursor));
    Put16(m_bytes, 0x16, flags);
    Put32(m_bytes, 0x1C, 1024);
}

// Produces UTF-16LE code units with no terminator.
static std::vector<uint8_t> Utf16(const std::u16string& s) {
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(c & 0xFF);
        out.push_back(c >> 8);
    }
    return out;
}

size_t RecordBuilder::AddResident(uint32_t type, const std::vector<uint8_t>& value,
                                  const std::u16string& name) {
    // Layout: a 0x18-byte header, the name at 0x18, the value at the next multiple of 8 after the
    // name, and a total length rounded up to 8. A $FILE_NAME value for "a.txt" (76 bytes) with no
    // name starts at 0x18 and makes the attribute 0x68 long. Nothing checks the cursor, so the
    // attributes plus the 8 bytes Finish adds must fit in 1024.
    const size_t at = m_cursor;
    const auto n = Utf16(name);
    const size_t value_offset = (0x18 + n.size() + 7) & ~size_t{7};
    const size_t length = (value_offset + value.size() + 7) & ~size_t{7};
    Put32(m_bytes, at, type);
    Put32(m_bytes, at + 4, static_cast<uint32_t>(length));
    // Byte 8 is 0 for resident; byte 9 is the name length in characters, not bytes.
    m_bytes[at + 8] = 0;
    m_bytes[at + 9] = static_cast<uint8_t>(name.size());
    Put16(m_bytes, at + 0x0A, 0x18);
    Put32(m_bytes, at + 0x10, static_cast<uint32_t>(value.size()));
    Put16(m_bytes, at + 0x14, static_cast<uint16_t>(value_offset));
    std::copy(n.begin(), n.end(), m_bytes.begin() + at + 0x18);
    std::copy(value.begin(), value.end(), m_bytes.begin() + at + value_offset);
    m_cursor += length;
    return at;
}

size_t RecordBuilder::AddNonResident(uint32_t type, const std::vector<uint8_t>& runs,
                                     uint64_t data_size, uint64_t highest_vcn, uint16_t flags,
                                     const std::u16string& name, uint8_t compression_unit) {
    const size_t at = m_cursor;
    const auto n = Utf16(name);
    const size_t run_offset = (0x40 + n.size() + 7) & ~size_t{7};
    // One byte past the runs is counted for the run list's terminating zero, which the zero-filled
    // buffer already holds. Four run bytes and no name give (0x40 + 4 + 1 + 7) & ~7 = 0x48.
    const size_t length = (run_offset + runs.size() + 1 + 7) & ~size_t{7};
    Put32(m_bytes, at, type);
    Put32(m_bytes, at + 4, static_cast<uint32_t>(length));
    m_bytes[at + 8] = 1;
    m_bytes[at + 9] = static_cast<uint8_t>(name.size());
    Put16(m_bytes, at + 0x0A, 0x40);
    Put16(m_bytes, at + 0x0C, flags);
    // The lowest VCN is always 0 here; tests that need another value overwrite offset 0x10
    // afterwards.
    Put64(m_bytes, at + 0x10, 0);
    Put64(m_bytes, at + 0x18, highest_vcn);
    Put16(m_bytes, at + 0x20, static_cast<uint16_t>(run_offset));
    m_bytes[at + 0x22] = compression_unit;
    // The allocated size assumes 4096-byte clusters: highest VCN 24 gives 102400 and 0 gives 4096.
    // The data and initialized sizes both take data_size.
    Put64(m_bytes, at + 0x28, (highest_vcn + 1) * 4096);
    Put64(m_bytes, at + 0x30, data_size);
    Put64(m_bytes, at + 0x38, data_size);
    std::copy(n.begin(), n.end(), m_bytes.begin() + at + 0x40);
    std::copy(runs.begin(), runs.end(), m_bytes.begin() + at + run_offset);
    m_cursor += length;
    return at;
}

std::vector<uint8_t> RecordBuilder::FileName(uint64_t parent, const std::u16string& name,
                                             uint8_t name_space) {
    // The fixed 0x42-byte part holds the parent reference at 0, equal timestamps at 0x08 and 0x10,
    // zeros for the other fields, the name length in characters at 0x40 and the namespace at 0x41.
    // The UTF-16 name follows at 0x42.
    std::vector<uint8_t> v(0x42, 0);
    Put64(v, 0, parent);
    Put64(v, 0x08, 132000000000000000ull);
    Put64(v, 0x10, 132000000000000000ull);
    v[0x40] = static_cast<uint8_t>(name.size());
    v[0x41] = name_space;
    const auto n = Utf16(name);
    v.insert(v.end(), n.begin(), n.end());
    return v;
}

std::vector<uint8_t> RecordBuilder::Finish(uint16_t usn) {
    // The end marker goes at the cursor, and bytes in use covers it plus 4 more bytes. Attributes
    // added after Finish would land past the marker.
    Put32(m_bytes, m_cursor, 0xFFFFFFFF);
    Put32(m_bytes, 0x18, static_cast<uint32_t>(m_cursor + 8));
    // On disk: the array keeps the real sector tails and the tails hold the number.
    Put16(m_bytes, m_usa, usn);
    // For each sector, the real bytes at 510-511 move into the array (at m_usa + 2 and m_usa + 4)
    // and the number takes their place. A reader must reverse this to see the original tails.
    for (int s = 0; s < 2; ++s) {
        const size_t tail = 512 * s + 510;
        m_bytes[m_usa + 2 + 2 * s] = m_bytes[tail];
        m_bytes[m_usa + 3 + 2 * s] = m_bytes[tail + 1];
        Put16(m_bytes, tail, usn);
    }
    // Returns a copy; m_bytes keeps the on-disk form, so a second Finish would save the number
    // instead of the real tails.
    return m_bytes;
}

}  // namespace ntfstest
