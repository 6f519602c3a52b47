#include "disk/save_target.h"

#include <cctype>
#include <cstdio>

#include "disk/found_item.h"
#include "disk/volume_info.h"

namespace disk {

const char* SaveText(int string_id) {
    switch (string_id) {
        case STR_SAVE_SAME_DRIVE:
        case STR_SAVE_SAME_PARTITION:
            return "Cannot save in the same drive.";
        case STR_SAVE_DISK_CORRUPT:
            return "This disk is improperly formatted or corrupt.";
        case STR_SAVE_ROOT:
            return "Cannot save in Root";
        case STR_SAVE_ERROR_CAPTION:
            return "Error";
        case STR_SAVE_FILE_FAILED:
            return "Cannot save the file.";
        case STR_SAVE_FOLDER_FAILED:
            return "cannot be created Folder";
        default:
            return "";
    }
}

CollisionDecider FixedCollisionAnswer(CollisionChoice choice) {
    return [choice](const CollisionQuestion&) {
        CollisionAnswer answer;
        answer.choice = choice == CollisionChoice::None ? CollisionChoice::NewName : choice;
        answer.remember = true;
        return answer;
    };
}

int ResolveNameCollision(SaveState& state, CollisionQuestion question, std::string& target) {
    state.last_choice = CollisionChoice::None;
    bool is_folder = false;
    uint64_t size = 0;
    std::time_t mtime = 0;
    if (!StatSavePath(target, &is_folder, &size, &mtime)) return 1;
    // A source of the machine is never offered for replacing, whatever the answer would be.
    if (state.Sources().HoldsPath(target)) {
        state.NoteError(STR_SAVE_FILE_FAILED, target + ": " + SOURCE_TARGET_REFUSED);
        return -1;
    }

    if (state.mode != SaveMode::Selection) {
        state.remember_choice = true;
        state.last_choice = CollisionChoice::Overwrite;
        return 1;
    }

    CollisionChoice choice;
    if (state.remember_choice) {
        choice = state.remembered_choice;
    } else {
        question.target = target;
        question.existing_is_folder = is_folder;
        question.existing_size = size;
        question.existing_mtime = mtime;
        CollisionAnswer answer;
        if (state.decide) answer = state.decide(question);
        if (answer.cancel) {
            state.go_on = false;
            state.last_choice = CollisionChoice::Skip;
            return 0;
        }
        choice = answer.choice == CollisionChoice::None ? CollisionChoice::NewName : answer.choice;
        if (answer.remember) {
            state.remember_choice = true;
            state.remembered_choice = choice;
        }
    }

    state.last_choice = choice;
    switch (choice) {
        case CollisionChoice::Overwrite:
            return 1;
        case CollisionChoice::Skip:
            return 0;
        default: {
            std::string unique = MakeUniqueName(state, target, HostPathExists);
            if (unique.empty()) {
                state.last_choice = CollisionChoice::Skip;
                return 0;
            }
            target = std::move(unique);
            state.last_choice = CollisionChoice::NewName;
            return 1;
        }
    }
}

int OpenSaveTarget(SaveState& state, CollisionQuestion question, std::string& target,
                   RecoveredFile& file) {
    const int resolved = ResolveNameCollision(state, std::move(question), target);
    if (resolved == 0 && state.go_on) ++state.skipped;
    if (resolved != 1) return 0;
    if (!file.Create(target, state.Sources())) {
        state.NoteError(STR_SAVE_FILE_FAILED, file.Error());
        return 0;
    }
    return 1;
}

namespace {

// The first free "~d" name for d = first, first + 1 ... (see MakeUniqueName); d is left at
// the number used. Empty when none is free within a million tries.
std::string FirstFreeName(const std::string& path,
                          const std::function<bool(const std::string&)>& exists, uint64_t& d) {
    const bool has_ext = path.size() >= 4 && path[path.size() - 4] == '.';
    const std::string base = has_ext ? path.substr(0, path.size() - 4) : path;
    const std::string ext = has_ext ? path.substr(path.size() - 3) : std::string();
    for (const uint64_t last = d + 1000000; d < last; ++d) {
        std::string candidate = base + "~" + std::to_string(d);
        if (has_ext) candidate += "." + ext;
        if (!exists(candidate)) return candidate;
    }
    return {};
}

}  // namespace

bool HostPathExists(const std::string& path) {
    return StatSavePath(path, nullptr, nullptr, nullptr);
}

std::string MakeUniqueName(const std::string& path) {
    return MakeUniqueName(path, HostPathExists);
}

std::string MakeUniqueName(const std::string& path,
                           const std::function<bool(const std::string&)>& exists) {
    uint64_t d = 1;
    return FirstFreeName(path, exists, d);
}

std::string MakeUniqueName(SaveState& state, const std::string& path,
                           const std::function<bool(const std::string&)>& exists) {
    uint64_t& next = state.next_unique.try_emplace(path, 1).first->second;
    std::string name = FirstFreeName(path, exists, next);
    if (!name.empty()) ++next;
    return name;
}

std::string SafeFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
            out.push_back('_');
        } else {
            out.push_back(ch);
        }
    }
    if (out.empty()) return "_";
    if (out.find_first_not_of('.') == std::string::npos) {
        for (char& c : out) c = '_';
    }
    const size_t limit = SAFE_NAME_MAX - 12;
    if (out.size() > limit) {
        // Keep a short extension ("name.ext" loses bytes from its base only).
        std::string ext;
        const size_t dot = out.rfind('.');
        if (dot != std::string::npos && dot > 0 && out.size() - dot <= 16) ext = out.substr(dot);
        size_t cut = limit - ext.size();
        // Step back to the start of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out = out.substr(0, cut) + ext;
    }
    return out;
}

std::string JoinSafe(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += SafeFileName(name);
    return out;
}

int CheckSaveFolder(const VolumeInfo& selection, const std::string& folder, SaveMachine& machine) {
    auto same_letter = [](const std::string& a, const std::string& b) {
        return !a.empty() && !b.empty() &&
               std::tolower(static_cast<unsigned char>(a[0])) ==
                   std::tolower(static_cast<unsigned char>(b[0]));
    };
    if (selection.IsLogical == 1) {
        if (same_letter(machine.DriveLetterOfPath(folder), selection.DriveLetter)) {
            return STR_SAVE_SAME_DRIVE;
        }
    } else if (folder.rfind("\\\\", 0) != 0 && !machine.IsNetworkPath(folder) &&
               !machine.IsRamDiskPath(folder)) {
        const std::string letter = machine.DriveLetterOfPath(folder);
        if (!letter.empty()) {
            const int disk = machine.GetVolumeDiskNumber(letter);
            if (disk == -1) return STR_SAVE_DISK_CORRUPT;
            if (disk == selection.DiskNumber && machine.IsPartitionOnVolume(letter) == 1) {
                return STR_SAVE_SAME_PARTITION;
            }
        }
    }
    if (machine.IsOnSourceDevice(folder)) return STR_SAVE_SAME_DRIVE;
    if (machine.IsRootPath(folder)) return STR_SAVE_ROOT;
    return STR_SAVE_OK;
}

std::optional<std::time_t> ParseItemTime(const std::string& date, const std::string& time) {
    if (date.size() != 10 || time.size() != 8) return std::nullopt;
    auto number = [](const std::string& s, size_t pos, size_t len) -> int {
        int v = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    ItemTime t;
    t.year = number(date, 0, 4);
    t.month = number(date, 5, 2);
    t.day = number(date, 8, 2);
    t.hour = number(time, 0, 2);
    t.minute = number(time, 3, 2);
    t.second = number(time, 6, 2);
    if (t.hour < 0 || t.minute < 0 || t.second < 0) return std::nullopt;
    t.has_date = t.has_time = true;
    return t.ToUnix();
}

}  // namespace disk
