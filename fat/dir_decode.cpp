#include "fat/dir_decode.h"

#include <array>
#include <cctype>

#include "fat/fat_layout.h"
#include "format/byte_reader.h"

namespace fat {

namespace {

bool IsLongName(std::span<const uint8_t> e) {
    return e[dirent::ATTR] == dirent::ATTR_LONG_NAME && e[dirent::NT_RESERVED] == 0;
}
bool IsDamagedLongName(std::span<const uint8_t> e) {
    return e[dirent::ATTR] == dirent::ATTR_LONG_NAME && e[dirent::NT_RESERVED] != 0;
}

bool IsDot(std::span<const uint8_t> e, bool two) {
    if (e[0] != '.' || (two && e[1] != '.')) return false;
    for (size_t i = two ? 2 : 1; i < 11; ++i)
        if (e[i] != ' ') return false;
    return true;
}

// The 13 characters of one long-name entry, up to its first 0x0000; 0xFFFF fill dropped.
void AppendPiece(std::span<const uint8_t> e, std::u16string& out) {
    static constexpr std::array<std::pair<size_t, size_t>, 3> PIECES = {
        {{lfn::CHARS1, 5}, {lfn::CHARS2, 6}, {lfn::CHARS3, 2}}};
    for (auto [off, count] : PIECES) {
        for (size_t i = 0; i < count; ++i) {
            const auto unit = format::LoadLe<uint16_t>(e, off + 2 * i);
            if (!unit || *unit == 0x0000) return;
            const char16_t c = *unit;
            if (c == 0xFFFF) continue;
            out.push_back(c);
        }
    }
}

std::string TrimTrailingSpaces(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

char16_t Upper(char16_t c) {
    return c < 0x80 ? static_cast<char16_t>(std::toupper(static_cast<int>(c))) : c;
}

// Tries to rebuild the lost first byte (and, as folders were written, the second) of a
// deleted short entry from its long name so that the checksum matches.
bool RebuildShortName(std::array<uint8_t, 11>& name, const std::u16string& long_name,
                      uint8_t checksum) {
    if (long_name.empty()) return false;
    std::vector<std::array<uint8_t, 11>> candidates;
    const char16_t first = Upper(long_name[0]);
    const uint8_t b0 = first < 0x80 ? static_cast<uint8_t>(first) : '_';
    auto with = [&](uint8_t a, int b) {
        auto c = name;
        c[0] = a;
        if (b >= 0) c[1] = static_cast<uint8_t>(b);
        candidates.push_back(c);
    };
    with(b0, -1);
    if (long_name.size() >= 2) {
        const char16_t second = long_name[1] == u'.' ? u' ' : Upper(long_name[1]);
        if (second < 0x80) with(b0, second);
    }
    if (b0 != '_') with('_', -1);
    for (const auto& c : candidates) {
        if (LfnChecksum(c) == checksum) {
            name = c;
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<DecodedEntry> DecodeFolderEntries(std::span<const uint8_t> buffer,
                                              std::span<const uint64_t> sectors,
                                              const DecodeContext& ctx) {
    std::vector<DecodedEntry> out;
    const size_t count = buffer.size() / dirent::SIZE;
    auto entry = [&](size_t i) { return buffer.subspan(i * dirent::SIZE, dirent::SIZE); };
    // At most one item per entry that is not part of a long name, up to the end mark: room
    // for them all at once, so that the list is never moved while it grows.
    size_t most = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto e = entry(i);
        if (e[0] == dirent::END) break;
        if (e[dirent::ATTR] != dirent::ATTR_LONG_NAME) ++most;
    }
    out.reserve(most);
    auto sector_of = [&](size_t i) -> uint64_t {
        const size_t s = i * dirent::SIZE / 512;
        return s < sectors.size() ? sectors[s] : 0;
    };

    // Emits the short entry at index i under name; long-name run [lfn_first, i) when any.
    auto emit = [&](size_t i, std::string name, size_t lfn_first, size_t lfn_count) {
        const auto e = entry(i);
        const auto fields = dirent::ReadFields(e);
        if (!fields) return;
        const bool deleted = e[0] == dirent::DELETED;
        const uint8_t attr = fields->attributes;
        if (name.empty() || (attr & dirent::ATTR_LABEL)) return;
        const uint64_t low = fields->cluster_low;
        const uint64_t high = fields->cluster_high;
        const uint64_t cluster = ctx.kind == disk::FsKind::Fat32 ? (high << 16) | low : low;
        const uint64_t size = fields->file_size;
        const bool folder = (attr & dirent::ATTR_DIRECTORY) != 0;
        if (ctx.root) {
            if ((cluster < 2 || cluster > ctx.max_cluster) && size != 0) return;
        } else {
            if (cluster > ctx.max_cluster) return;
            if (folder && size != 0) return;
        }
        DecodedEntry& d = out.emplace_back();
        d.cluster = cluster;
        d.size = size;
        d.deleted = deleted;
        d.folder = folder;
        d.attributes = attr;
        d.create_time = fields->create_time;
        d.create_date = fields->create_date;
        d.write_time = fields->write_time;
        d.write_date = fields->write_date;
        d.short_extension = ShortExtension(e.subspan(0, 11));
        auto& it = d.item;
        it.Name = std::move(name);
        it.Origin = disk::ItemOrigin::Fat;
        it.Size = size;
        it.FirstCluster = cluster;
        it.Status = (!deleted && ctx.fat_ok) ? disk::ItemStatus::InUse : disk::ItemStatus::Deleted;
        it.Created = FatItemTime(d.create_date, d.create_time, true);
        it.Modified = FatItemTime(d.write_date, d.write_time, d.write_time != 0);
        it.FolderPath = ctx.folder_path;
        it.Type = folder ? disk::ItemType::Folder : disk::ItemType::File;
        it.EntrySector = sector_of(i);
        it.FileTypeIndex = FileTypeIndex(d.short_extension);
        it.EntryOffset = static_cast<int32_t>((i * dirent::SIZE) % 512);
        it.LongNameCount = static_cast<int32_t>(lfn_count);
        if (lfn_count > 0) {
            it.LongNameSector = sector_of(lfn_first);
            it.LongNameOffset = static_cast<int32_t>((lfn_first * dirent::SIZE) % 512);
        }
    };

    auto short_name = [&](size_t i) {
        const auto e = entry(i);
        const uint8_t flags = e[dirent::NT_RESERVED];
        return e[0] == dirent::DELETED ? DeletedShortNameText(e.subspan(0, 11), ctx.names, flags)
                                       : ShortNameText(e.subspan(0, 11), ctx.names, flags);
    };

    size_t i = 0;
    if (count >= 1 && IsDot(entry(0), false)) {
        i = 1;
        if (count >= 2 && IsDot(entry(1), true)) i = 2;
    }
    while (i < count) {
        const auto e = entry(i);
        if (e[0] == dirent::END) break;
        if (e[0] == '.') {
            ++i;
            continue;
        }
        if (IsDamagedLongName(e)) {
            ++i;
            continue;
        }
        if (!IsLongName(e)) {
            emit(i, short_name(i), 0, 0);
            ++i;
            continue;
        }
        // A run of long-name entries with one checksum, all deleted or all in use.
        const uint8_t checksum = e[lfn::CHECKSUM];
        const bool run_deleted = e[0] == dirent::DELETED;
        size_t j = i;
        while (j < count && IsLongName(entry(j)) && entry(j)[lfn::CHECKSUM] == checksum &&
               (entry(j)[0] == dirent::DELETED) == run_deleted) {
            ++j;
        }
        if (j >= count || entry(j)[0] == dirent::END || IsLongName(entry(j)) ||
            IsDamagedLongName(entry(j))) {
            i = j;  // a run without its short entry
            continue;
        }
        // The run is stored last piece first.
        std::u16string long_name;
        for (size_t k = j; k-- > i;) AppendPiece(entry(k), long_name);
        const auto owner = entry(j);
        std::array<uint8_t, 11> name{};
        for (size_t k = 0; k < 11; ++k) name[k] = owner[k];
        bool matched;
        if (run_deleted && owner[0] != dirent::DELETED) {
            matched = false;  // a deleted long name never belongs to a live entry
        } else if (owner[0] == dirent::DELETED) {
            matched = RebuildShortName(name, long_name, checksum);
        } else {
            matched = LfnChecksum(name) == checksum;
        }
        // A long name that does not belong to its short entry (a reused slot) is dropped;
        // the short entry is then listed under its own name.
        if (matched && !long_name.empty() && owner[0] != '.') {
            emit(j, TrimTrailingSpaces(Utf16ToUtf8(long_name)), i, j - i);
            i = j + 1;
        } else {
            i = j;
        }
    }
    return out;
}

}  // namespace fat
