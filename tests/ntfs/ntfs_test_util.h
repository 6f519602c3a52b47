// Helpers of the NTFS tests: opening a fixture image, reading its manifest, building
// records by hand for table tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "ntfs/ntfs_engine.h"

namespace ntfstest {

// An engine over an image file, with the mft map loaded, the sweep run and the map loaded
// again (the Undelete command's order).
struct OpenedVolume {
    disk::CDiskAccess access;
    disk::VolumeInfo info;
    std::unique_ptr<ntfs::CNtfsEngine> engine;
    bool ok = false;
};
std::unique_ptr<OpenedVolume> OpenImage(const std::string& path, bool sweep = true);

struct ManifestLine {
    std::string state;  // live, deleted, sparse, piece
    std::string path;   // "/"-separated, relative to the root
    uint64_t size = 0;
    std::string sha256;
    uint64_t offset = 0;  // piece lines
};
std::vector<ManifestLine> ReadManifest(const std::string& folder);

// One listed record of the whole-volume walk, keyed by its "/"-separated path.
struct Listed {
    uint64_t record = 0;
    bool deleted = false;
    bool folder = false;
    uint64_t size = 0;
    disk::ItemStatus status = disk::ItemStatus::InUse;  // of its row
};
std::map<std::string, Listed> ListWholeVolume(ntfs::CNtfsEngine& engine);

std::string Sha256OfFile(const std::string& path);

// What sleuthkit's "fls -rp" lists of image, path -> deleted, without the file system's own
// files and fls's virtual folders ("$..."); a named stream is "file:stream". False when fls
// fails.
bool FlsPaths(const std::string& image, std::map<std::string, bool>& out);
// The same split into live and deleted paths, without named streams.
bool SleuthkitPaths(const std::string& image, std::set<std::string>& live,
                    std::set<std::string>& deleted);

// A hand-built MFT record of 1024 bytes: header with the update-sequence array at usa
// (0x30 or 0x2A), attributes appended with AddAttribute, then Finish() writes the end
// marker and applies the on-disk form of the fixup (sector tails replaced by the number).
class RecordBuilder {
  public:
    explicit RecordBuilder(uint16_t usa = 0x30, uint16_t flags = 0x0001);
    // A resident attribute with the given value; returns its offset.
    size_t AddResident(uint32_t type, const std::vector<uint8_t>& value,
                       const std::u16string& name = u"");
    // A non-resident attribute with the given run list bytes and sizes.
    size_t AddNonResident(uint32_t type, const std::vector<uint8_t>& runs, uint64_t data_size,
                          uint64_t highest_vcn, uint16_t flags = 0,
                          const std::u16string& name = u"", uint8_t compression_unit = 0);
    // A $FILE_NAME value.
    static std::vector<uint8_t> FileName(uint64_t parent, const std::u16string& name,
                                         uint8_t name_space = 1);
    std::vector<uint8_t> Finish(uint16_t usn = 0x0102);
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    size_t Cursor() const { return m_cursor; }

  private:
    std::vector<uint8_t> m_bytes;
    size_t m_cursor;
    uint16_t m_usa;
};

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v);
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v);

}  // namespace ntfstest
