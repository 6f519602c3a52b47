#include "app/result_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/settings.h"

namespace app {

namespace {

using format::ResultRecord;

// A decimal number of a record or a description; text that is not one reads as 0.
template <typename T>
T Number(std::string_view text) {
    T value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

int32_t Low32(uint64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

uint64_t FromLow32(int32_t value) {
    return static_cast<uint32_t>(value);
}

// "a<sep>b<sep>c" of three decimal numbers.
bool ThreeNumbers(std::string_view text, char sep, int32_t out[3]) {
    for (int i = 0; i < 3; ++i) {
        const size_t end = i < 2 ? text.find(sep) : text.size();
        if (end == std::string_view::npos) return false;
        const std::string_view part = text.substr(0, end);
        const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), out[i]);
        if (ec != std::errc() || p != part.data() + part.size()) return false;
        text.remove_prefix(i < 2 ? end + 1 : end);
    }
    return true;
}

void ReadDate(std::string_view text, disk::ItemTime& t) {
    int32_t v[3];
    if (text.empty() || !ThreeNumbers(text, '-', v)) return;
    t.year = v[0];
    t.month = v[1];
    t.day = v[2];
    t.has_date = true;
}

// "HH:MM:SS"; the 12-hour form "AM HH:MM:SS" is not written here.
void ReadClock(std::string_view text, disk::ItemTime& t) {
    int32_t v[3];
    if (text.empty() || !ThreeNumbers(text, ':', v)) return;
    t.hour = v[0];
    t.minute = v[1];
    t.second = v[2];
    t.has_time = true;
}

std::string ClockText(const disk::ItemTime& t) {
    return disk::TimeText(t, disk::ItemOrigin::Fat);
}

// A whole stamp in one text: the date, a blank, the 24-hour time (either may be empty).
std::string StampText(const disk::ItemTime& t) {
    return disk::DateText(t) + " " + ClockText(t);
}

disk::ItemTime ReadStamp(std::string_view text) {
    disk::ItemTime t;
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return t;
    ReadDate(text.substr(0, blank), t);
    ReadClock(text.substr(blank + 1), t);
    return t;
}

disk::ItemStatus StatusOf(std::string_view text) {
    if (text == "n") return disk::ItemStatus::InUse;
    if (text == "s") return disk::ItemStatus::Reused;
    if (text == "lfile") return disk::ItemStatus::LostFile;
    return disk::ItemStatus::Deleted;
}

ResultRecord FatRecord(const char* kind, const disk::FoundItem& item) {
    ResultRecord r;
    r.kind = kind;
    const disk::ClassicRecord classic = disk::ClassicFields(item);
    for (size_t i = 0; i < 11; ++i) r.payload[i] = classic[i];
    // Times in the 24-hour form whatever the engine (the classic text of a FAT item is that).
    r.payload[4] = ClockText(item.Created);
    r.payload[5] = ClockText(item.Modified);
    r.payload[11] = std::to_string(item.LongNameSector);
    r.number[0] = static_cast<int32_t>((static_cast<uint32_t>(item.EntryOffset) & 0xFFFF) |
                                       (static_cast<uint32_t>(item.LongNameOffset) << 16));
    r.number[1] = item.LongNameCount;
    r.number[2] = item.FileTypeIndex;
    return r;
}

disk::FoundItem FatItem(const ResultRecord& r) {
    disk::FoundItem item;
    item.Origin = disk::ItemOrigin::Fat;
    item.Name = r.payload[0];
    item.Size = Number<uint64_t>(r.payload[1]);
    item.FirstCluster = Number<uint64_t>(r.payload[2]);
    item.Status = StatusOf(r.payload[3]);
    ReadClock(r.payload[4], item.Created);
    ReadClock(r.payload[5], item.Modified);
    item.FolderPath = r.payload[6];
    ReadDate(r.payload[7], item.Created);
    ReadDate(r.payload[8], item.Modified);
    item.Type = r.payload[9] == "d" ? disk::ItemType::Folder : disk::ItemType::File;
    item.EntrySector = Number<uint64_t>(r.payload[10]);
    item.LongNameSector = Number<uint64_t>(r.payload[11]);
    const auto offsets = static_cast<uint32_t>(r.number[0]);
    item.EntryOffset = static_cast<int32_t>(offsets & 0xFFFF);
    item.LongNameOffset = static_cast<int32_t>(offsets >> 16);
    item.LongNameCount = r.number[1];
    item.FileTypeIndex = r.number[2];
    return item;
}

ResultRecord NtfsRecord(const char* kind, const disk::FoundItem& item) {
    ResultRecord r;
    r.kind = kind;
    r.payload[0] = item.Name;
    r.payload[1] = "0";
    r.payload[2] = std::to_string(item.EntrySector);
    // Deleted entries say "d"; the root listing says what each entry is.
    r.payload[3] = std::string_view(kind) == "ntroot" ? disk::StatusText(item.Status) : "d";
    r.payload[4] = StampText(item.Created);
    r.payload[5] = StampText(item.Modified);
    r.payload[6] = std::to_string(item.ParentRecord);
    r.payload[7] = item.FolderPath;
    r.payload[8] = item.Stream;
    r.payload[9] = item.IsFolder() ? "d" : "f";
    r.payload[10] = std::to_string(item.Record);
    r.payload[11] = std::to_string(item.Size);
    r.number[0] = static_cast<int32_t>(item.Sequence);
    r.number[1] = item.Status == disk::ItemStatus::Reused ? 1 : 0;
    return r;
}

disk::FoundItem NtfsItem(const ResultRecord& r) {
    disk::FoundItem item;
    item.Origin = disk::ItemOrigin::Ntfs;
    item.Name = r.payload[0];
    item.EntrySector = Number<uint64_t>(r.payload[2]);
    // Loaded deleted entries are deleted whatever the text says.
    item.Status = r.number[1] == 1 ? disk::ItemStatus::Reused : disk::ItemStatus::Deleted;
    if (r.kind == "ntroot") item.Status = StatusOf(r.payload[3]);
    item.Created = ReadStamp(r.payload[4]);
    item.Modified = ReadStamp(r.payload[5]);
    item.ParentRecord = Number<uint64_t>(r.payload[6]);
    item.FolderPath = r.payload[7];
    item.Stream = r.payload[8];
    item.Type = r.payload[9] == "d" ? disk::ItemType::Folder : disk::ItemType::File;
    item.Record = Number<uint64_t>(r.payload[10]);
    item.Size = Number<uint64_t>(r.payload[11]);
    item.Sequence = static_cast<uint32_t>(r.number[0]);
    return item;
}

ResultRecord MftRecord(const char* kind, const ntfs::NtfsEntry& e, uint32_t cluster_bytes) {
    ResultRecord r;
    r.kind = kind;
    r.payload[0] = e.name;
    r.payload[1] = std::to_string(e.data_size);
    r.payload[2] = std::to_string(e.sector);
    r.payload[3] = e.deleted ? "TRUE" : "FALSE";
    r.payload[4] = std::to_string(e.sequence);
    r.payload[5] = std::to_string(e.parent_sequence);
    r.payload[6] = std::to_string(e.parent_record);
    r.payload[9] = e.type;
    r.payload[10] = std::to_string(e.record_number);
    r.payload[11] = std::to_string(cluster_bytes);
    r.number[0] = Low32(e.base_record);
    r.number[1] = static_cast<int32_t>(e.base_sequence);
    r.number[2] = Low32(e.parent_record);
    return r;
}

ntfs::NtfsEntry MftEntry(const ResultRecord& r) {
    ntfs::NtfsEntry e;
    e.name = r.payload[0];
    e.data_size = Number<uint64_t>(r.payload[1]);
    e.sector = Number<uint64_t>(r.payload[2]);
    e.deleted = r.payload[3] == "TRUE" ? 1 : 0;
    e.sequence = Number<uint16_t>(r.payload[4]);
    e.parent_sequence = Number<uint16_t>(r.payload[5]);
    // The parent's full number where the text has it, else the 32 bits of the number.
    e.parent_record =
        r.payload[6].empty() ? FromLow32(r.number[2]) : Number<uint64_t>(r.payload[6]);
    e.type = r.payload[9] == "d" ? "d" : "f";
    e.record_number = Number<uint64_t>(r.payload[10]);
    e.base_record = FromLow32(r.number[0]);
    e.base_sequence = static_cast<uint32_t>(r.number[1]);
    return e;
}

}  // namespace

std::vector<ResultRecord> MakeResultRecords(const ResultLists& lists) {
    std::vector<ResultRecord> out;
    auto deleted = [&](bool ntfs, const char* fat_kind, const char* ntfs_kind,
                       const disk::FoundItemList& items) {
        for (const disk::FoundItem& item : items) {
            if ((item.Origin == disk::ItemOrigin::Ntfs) != ntfs) continue;
            out.push_back(ntfs ? NtfsRecord(ntfs_kind, item) : FatRecord(fat_kind, item));
        }
    };
    deleted(false, "erfolder", "", lists.deleted_folders);
    deleted(false, "erfile", "", lists.deleted_files);
    deleted(true, "", "nterfolder", lists.deleted_folders);
    deleted(true, "", "nterfile", lists.deleted_files);
    deleted(true, "", "ntroot", lists.root_entries);
    for (const scan::LostFatFolder& f : lists.lost_fat_folders) {
        ResultRecord r = FatRecord("ltroot", f.item);
        r.number = {Low32(f.parent_cluster), f.has_subfolder ? 1 : 0, 0};
        out.push_back(std::move(r));
    }
    for (const scan::FoundDataItem& hit : lists.found_data) {
        // Hidden hits (a file known by name) are not results of their own.
        if (hit.show != 1) continue;
        ResultRecord r;
        r.kind = "ltfile";
        r.payload[0] = hit.name;
        r.payload[1] = std::to_string(hit.size);
        r.payload[2] = std::to_string(hit.position);
        r.payload[3] = std::to_string(hit.row);
        r.payload[7] = hit.tag;
        r.number = {static_cast<int32_t>(hit.type_code), hit.size_from_data ? 1 : 0, 0};
        out.push_back(std::move(r));
    }
    for (const ntfs::NtfsEntry& e : lists.lost_mft_folders)
        out.push_back(MftRecord("lt_mft", e, lists.lost_cluster_bytes));
    for (const ntfs::NtfsEntry& e : lists.lost_mft_files)
        out.push_back(MftRecord("lt_mft_file", e, lists.lost_cluster_bytes));
    for (const auto& [record, sector] : lists.mft_extensions) {
        ResultRecord r;
        r.kind = "lt_mft_ext";
        r.payload[2] = std::to_string(sector);
        r.payload[10] = std::to_string(record);
        out.push_back(std::move(r));
    }
    for (size_t i = 0; i < out.size(); ++i) out[i].key = std::to_string(i);
    return out;
}

ResultLists ReadResultRecords(const std::vector<ResultRecord>& records) {
    // The archive gives its pairs in the order of the writer's map, not in the lists' order:
    // the running keys put every list back in the order it was saved in (a key that is not
    // a number goes last, in archive order).
    std::vector<std::pair<uint64_t, size_t>> order;
    order.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string& key = records[i].key;
        uint64_t n = UINT64_MAX;
        const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
        if (ec != std::errc() || end != key.data() + key.size() || key.empty()) n = UINT64_MAX;
        order.emplace_back(n, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    ResultLists lists;
    for (const auto& [key, index] : order) {
        const ResultRecord& r = records[index];
        const std::string& k = r.kind;
        if (k == "erfolder") {
            lists.deleted_folders.push_back(FatItem(r));
        } else if (k == "erfile") {
            lists.deleted_files.push_back(FatItem(r));
        } else if (k == "root") {
            lists.root_entries.push_back(FatItem(r));
        } else if (k == "nterfolder") {
            lists.deleted_folders.push_back(NtfsItem(r));
        } else if (k == "nterfile") {
            lists.deleted_files.push_back(NtfsItem(r));
        } else if (k == "ntroot") {
            lists.root_entries.push_back(NtfsItem(r));
        } else if (k == "ltroot") {
            scan::LostFatFolder f;
            f.item = FatItem(r);
            f.item.LongNameCount = 0;
            f.item.EntryOffset = f.item.LongNameOffset = 0;
            f.item.FileTypeIndex = 0;
            f.parent_cluster = FromLow32(r.number[0]);
            f.has_subfolder = r.number[1] == 1;
            lists.lost_fat_folders.push_back(std::move(f));
        } else if (k == "ltfile") {
            scan::FoundDataItem hit;
            hit.name = r.payload[0];
            hit.size = Number<uint64_t>(r.payload[1]);
            hit.position = Number<uint64_t>(r.payload[2]);
            hit.row = Number<int>(r.payload[3]);
            hit.tag = r.payload[7];
            hit.type_code = static_cast<uint32_t>(r.number[0]);
            hit.size_from_data = r.number[1] == 1;
            hit.show = 1;
            lists.found_data.push_back(std::move(hit));
        } else if (k == "lt_mft" || k == "lt_mft_file") {
            (k == "lt_mft" ? lists.lost_mft_folders : lists.lost_mft_files).push_back(MftEntry(r));
            lists.lost_cluster_bytes = Number<uint32_t>(r.payload[11]);
        } else if (k == "lt_mft_ext") {
            lists.mft_extensions.emplace_back(Number<uint64_t>(r.payload[10]),
                                              Number<uint64_t>(r.payload[2]));
        }  // a kind this program does not know is dropped
    }
    return lists;
}

// ---- Volume description ------------------------------------------------------------------

namespace {

std::string Flag(bool on) {
    return on ? "T" : "F";
}

std::string NoComma(std::string text) {
    for (char& c : text)
        if (c == ',') c = ' ';
    return text;
}

std::string EncodePath(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '%') {
            out += "%25";
        } else if (c == ',') {
            out += "%2C";
        } else {
            out += c;
        }
    }
    return out;
}

std::string DecodePath(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "%25") == 0) {
            out += '%';
            i += 2;
        } else if (text.compare(i, 3, "%2C") == 0) {
            out += ',';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::array<std::string, format::DFN_VALUES> DfnValues(const ResultVolume& r) {
    const disk::VolumeInfo& v = r.volume;
    auto n = [](auto value) { return std::to_string(value); };
    return {Flag(v.FatOk == 1),
            Flag(r.raw),
            n(v.NumberOfFats),
            n(v.IndexClusters),
            "",
            NoComma(v.DiskModel),
            NoComma(v.VolumeSizeText),
            NoComma(v.DiskSizeText),
            r.destination,
            EncodePath(r.source),
            std::string(1, r.found_prefix == ',' ? '@' : r.found_prefix),
            n(v.PartitionStart),
            n(v.PartitionEnd),
            n(v.RootCluster),
            NoComma(v.RootPath),
            NoComma(v.DriveLetter),
            Flag(v.IsLogical == 1),
            n(v.DiskNumber),
            n(r.scope_start),
            n(r.scope_end),
            n(v.DosDriveNumber),
            n(v.DriveIndex),
            n(static_cast<int32_t>(v.Kind)),
            n(v.ReservedSectors),
            n(v.RootDirSectors),
            n(v.RootStart),
            n(v.FirstDataSector),
            n(v.SectorsPerCluster),
            n(v.TotalSectors),
            n(v.DiskTotalSectors),
            n(v.MaxCluster),
            n(v.BytesPerSector),
            n(v.FatSectors),
            n(v.FirstFatSector),
            Flag(r.removable)};
}

ResultVolume FromDfnValues(const std::array<std::string, format::DFN_VALUES>& s) {
    ResultVolume r;
    disk::VolumeInfo& v = r.volume;
    auto flag_any_case = [](const std::string& t) { return t == "T" || t == "t"; };
    auto u64 = [](const std::string& t) { return Number<uint64_t>(t); };
    auto u32 = [](const std::string& t) { return Number<uint32_t>(t); };
    auto i32 = [](const std::string& t) { return Number<int32_t>(t); };
    v.FatOk = flag_any_case(s[0]) ? 1 : 0;
    r.raw = flag_any_case(s[1]);
    v.NumberOfFats = u32(s[2]);
    v.IndexClusters = u32(s[3]);
    v.DiskModel = s[5];
    v.VolumeSizeText = s[6];
    v.DiskSizeText = s[7];
    r.destination = s[8];
    r.source = DecodePath(s[9]);
    // The letter goes into names that may be saved: one the settings would refuse (a path
    // separator, a control character) is not taken from a file either.
    const SettingDef* letter = FindSettingDef("DeleteFileChar");
    r.found_prefix = s[10].size() == 1 && letter &&
                             SettingValueValid(*letter, static_cast<unsigned char>(s[10][0]))
                         ? s[10][0]
                         : '@';
    v.PartitionStart = u64(s[11]);
    v.PartitionEnd = u64(s[12]);
    v.RootCluster = u32(s[13]);
    v.RootPath = s[14];
    v.DriveLetter = s[15];
    v.IsLogical = s[16] == "T" ? 1 : 0;
    v.DiskNumber = i32(s[17]);
    r.scope_start = u64(s[18]);
    r.scope_end = u64(s[19]);
    v.DosDriveNumber = i32(s[20]);
    v.DriveIndex = i32(s[21]);
    const int32_t kind = i32(s[22]);
    v.Kind = kind >= 0 && kind <= 4 ? static_cast<disk::FsKind>(kind) : disk::FsKind::None;
    v.ReservedSectors = u32(s[23]);
    v.RootDirSectors = u64(s[24]);
    v.RootStart = u64(s[25]);
    v.FirstDataSector = u64(s[26]);
    v.SectorsPerCluster = u32(s[27]);
    v.TotalSectors = u64(s[28]);
    v.DiskTotalSectors = u64(s[29]);
    v.MaxCluster = u64(s[30]);
    v.BytesPerSector = u32(s[31]);
    v.FatSectors = u64(s[32]);
    v.FirstFatSector = u64(s[33]);
    r.removable = s[34] == "T";
    return r;
}

std::string CheckResultDestination(const std::string& destination) {
    if (destination.find(',') == std::string::npos) return {};
    return "the destination folder \"" + destination +
           "\" holds a comma, which the result's volume description cannot carry (the result "
           "could not be loaded again); choose a destination folder without one first";
}

std::string CompareResultVolume(const disk::VolumeInfo& saved, const disk::VolumeInfo& now) {
    auto differ = [](const char* name, const std::string& was, const std::string& is) {
        return was == is ? std::string()
                         : std::string(name) + ": " + (was.empty() ? "(none)" : was) +
                               " in the result, " + (is.empty() ? "(none)" : is) + " on the volume";
    };
    auto n = [](auto value) { return std::to_string(value); };
    const std::string checks[] = {
        differ("FirstDataSector", n(saved.FirstDataSector), n(now.FirstDataSector)),
        differ("PartitionEnd", n(saved.PartitionEnd), n(now.PartitionEnd)),
        differ("FsKind", n(int(saved.Kind)), n(int(now.Kind))),
        differ("FatSectors", n(saved.FatSectors), n(now.FatSectors)),
        differ("VolumeSizeText", saved.VolumeSizeText, now.VolumeSizeText),
        differ("DiskSizeText", saved.DiskSizeText, now.DiskSizeText),
        differ("MaxCluster", n(saved.MaxCluster), n(now.MaxCluster)),
        differ("TotalSectors", n(saved.TotalSectors), n(now.TotalSectors)),
    };
    for (const std::string& c : checks)
        if (!c.empty()) return c;
    return {};
}

namespace {

// Writes bytes to a new temporary file beside path (its name in temp); false with the reason.
bool WriteBeside(const std::string& path, const std::string& bytes, std::string& temp,
                 std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = path + ": " + what + ": " + std::strerror(errno);
        return false;
    };
    temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail("cannot be written");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = saved;
            return fail("cannot be written");
        }
        done += static_cast<size_t>(n);
    }
    // mkstemp makes the file 0600; a result is an ordinary file of the user's.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("cannot be written");
    }
    return true;
}

}  // namespace

bool ReplaceFiles(const std::vector<std::pair<std::string, std::string>>& files,
                  std::string* error) {
    std::vector<std::string> temps;
    auto drop = [&temps] {
        for (const std::string& t : temps) ::unlink(t.c_str());
        return false;
    };
    for (const auto& [path, bytes] : files) {
        std::string temp;
        if (!WriteBeside(path, bytes, temp, error)) return drop();
        temps.push_back(temp);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (::rename(temps[i].c_str(), files[i].first.c_str()) != 0) {
            if (error)
                *error = files[i].first + ": cannot replace the file: " + std::strerror(errno);
            temps.erase(temps.begin(), temps.begin() + static_cast<std::ptrdiff_t>(i));
            return drop();
        }
    }
    return true;
}

std::string DfnPathOf(const std::string& dat_path) {
    const size_t slash = dat_path.rfind('/');
    const size_t dot = dat_path.rfind('.');
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_extension ? dat_path.substr(0, dot) : dat_path) + ".dfn";
}

}  // namespace app
