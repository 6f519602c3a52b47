/*
 * Copies a run of device sectors into a host file through the shared save target. SaveFoundData
 * opens the target and reads in runs, falling back to single sectors. It writes each run at its
 * offset, or marks an all-zero run as a hole, and finishes the file at the exact size.
 * SaveFoundItem maps a found item's position to its first sector and builds the safe path under
 * the folder.
 */
#include "scan/save_found.h"

#include <algorithm>
#include <vector>

namespace scan {

SaveFoundResult SaveFoundData(disk::SaveState& state, const SectorReader& read,
                              uint64_t first_sector, uint64_t size, std::string& target) {
    SaveFoundResult result;
    if (state.progress) state.progress->SetText(target);
    disk::CollisionQuestion question;
    question.new_size = size;
    disk::RecoveredFile file;
    // Any answer other than 1 leaves the result at status 0.
    if (disk::OpenSaveTarget(state, question, target, file) != 1) return result;

    // Rounds up: a size of 1000 reads 2 sectors, and a size of 0 reads none before Finish.
    const uint64_t sectors = (size + 511) / 512;
    if (state.progress) {
        state.progress->SetRange(static_cast<int64_t>(sectors));
        state.progress->SetPosition(0);
    }
    std::vector<uint8_t> buf(static_cast<size_t>(SAVE_FOUND_RUN_SECTORS) * 512);
    uint64_t first_unreadable = 0;
    for (uint64_t done = 0; done < sectors;) {
        // A cancelled file is dropped (the destructor deletes it): a part of it would
        // replace whatever was at its name.
        if (!state.Running()) return result;
        const auto count =
            static_cast<uint32_t>(std::min<uint64_t>(SAVE_FOUND_RUN_SECTORS, sectors - done));
        uint8_t* out = buf.data();
        if (!read(first_sector + done, count, out)) {
            for (uint32_t s = 0; s < count; ++s) {
                if (read(first_sector + done + s, 1, out + 512ull * s)) continue;
                std::fill_n(out + 512ull * s, 512, uint8_t{0});
                // The post-increment yields 0 only for the first bad sector, which fixes
                // first_unreadable there.
                if (result.unreadable++ == 0) first_unreadable = first_sector + done + s;
            }
        }
        const uint64_t offset = done * 512;
        // The last run is trimmed to the size: with a size of 1000, the 1024 bytes read write
        // 1000.
        const uint64_t len = std::min<uint64_t>(uint64_t{count} * 512, size - offset);
        const std::span<const uint8_t> bytes(out, static_cast<size_t>(len));
        // An all-zero run, including one made of unreadable sectors, is marked as a hole instead
        // of being written.
        if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) {
            file.MarkHole(offset, len);
        } else if (!file.WriteAt(offset, bytes)) {
            state.NoteError(disk::STR_SAVE_FILE_FAILED, file.Error());
            return result;
        }
        done += count;
        if (state.progress) state.progress->SetPosition(static_cast<int64_t>(done));
    }
    if (!file.Finish(size)) {
        state.NoteError(disk::STR_SAVE_FILE_FAILED, file.Error());
        return result;
    }
    ++state.saved_files;
    result.status = 1;
    // The file counts as saved; the zeroed sectors are reported as an error afterwards.
    if (result.unreadable > 0) {
        state.NoteError(disk::STR_SAVE_FILE_FAILED,
                        target + ": " + std::to_string(result.unreadable) +
                            " unreadable sectors saved as zeros, the first at sector " +
                            std::to_string(first_unreadable));
    }
    return result;
}

SaveFoundResult SaveFoundItem(disk::SaveState& state, const SectorReader& read,
                              const PositionMap& map, const FoundDataItem& item,
                              const std::string& folder, std::string* target) {
    std::string path = disk::JoinSafe(folder, item.name);
    const SaveFoundResult r =
        SaveFoundData(state, read, map.Sector(item.position), item.size, path);
    // The path is handed back as SaveFoundData left it, even when nothing was written; it may
    // differ from the joined name after a collision.
    if (target) *target = path;
    return r;
}

}  // namespace scan
