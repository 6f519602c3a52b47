#include "disk/found_item.h"

#include <cstdio>

namespace disk {

std::optional<std::time_t> ItemTime::ToUnix() const {
    if (!has_date || !has_time || year < 1970 || year > 2107 || month < 1 || month > 12 ||
        day < 1 || day > 31)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return t;
}

const char* StatusText(ItemStatus status) {
    switch (status) {
        case ItemStatus::InUse:
            return "n";
        case ItemStatus::Deleted:
            return "d";
        case ItemStatus::Reused:
            return "s";
        case ItemStatus::LostFile:
            return "lfile";
    }
    return "d";
}

std::string DateText(const ItemTime& t) {
    if (!t.has_date) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

std::string TimeText(const ItemTime& t, ItemOrigin origin) {
    if (!t.has_time) return {};
    char buf[32];
    if (origin == ItemOrigin::Ntfs) {
        const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        std::snprintf(buf, sizeof buf, "%s %02d:%02d:%02d", t.hour < 12 ? "AM" : "PM", hour12,
                      t.minute, t.second);
    } else {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    }
    return buf;
}

std::string ModifiedText(const FoundItem& item) {
    std::string text = DateText(item.Modified);
    const std::string time = TimeText(item.Modified, item.Origin);
    if (!time.empty()) text += " " + time;
    return text;
}

ClassicRecord ClassicFields(const FoundItem& item) {
    const bool ntfs = item.Origin == ItemOrigin::Ntfs;
    ClassicRecord f;
    f[0] = item.Name;
    f[1] = std::to_string(item.Size);
    f[2] = std::to_string(ntfs ? item.EntrySector : item.FirstCluster);
    f[3] = StatusText(item.Status);
    f[4] = TimeText(item.Created, item.Origin);
    f[5] = TimeText(item.Modified, item.Origin);
    f[6] = item.FolderPath;
    f[7] = DateText(item.Created);
    f[8] = DateText(item.Modified);
    f[9] = item.IsFolder() ? "d" : "f";
    f[10] = std::to_string(ntfs ? item.Record : item.EntrySector);
    f[12] = std::to_string(item.FileTypeIndex);
    f[13] = std::to_string(item.ParentRecord);
    f[14] = std::to_string(item.Sequence);
    f[15] = "0";
    f[16] = std::to_string(item.EntryOffset);
    f[17] = std::to_string(item.LongNameCount);
    f[18] = "0";
    f[21] = f[17];
    f[22] = std::to_string(item.LongNameSector);
    f[23] = std::to_string(item.LongNameOffset);
    f[25] = "0";
    return f;
}

}  // namespace disk
