// Decoding the entries of a folder (or of the root directory) read into memory: long names,
// rebuilt names of deleted entries, and the acceptance rules. Pure: bytes in, items out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/found_item.h"
#include "disk/volume_info.h"
#include "fat/fat_text.h"

namespace fat {

// One accepted entry with its numbers in binary besides the found item's texts.
struct DecodedEntry {
    disk::FoundItem item;
    uint64_t cluster = 0;
    uint64_t size = 0;
    bool deleted = false;
    bool folder = false;
    uint8_t attributes = 0;
    uint16_t write_date = 0, write_time = 0, create_date = 0, create_time = 0;
    std::string short_extension;  // trimmed, as on disk
};

struct DecodeContext {
    disk::FsKind kind = disk::FsKind::Fat16;  // FAT32 counts the high cluster word
    uint64_t max_cluster = 0;
    bool fat_ok = true;
    bool root = false;        // the root directory's rules apply
    std::string folder_path;  // the folder path of the entries ("" for the root, "a\\b\\")
    NameOptions names;
};

// Decodes the entries of buffer (a whole number of 32-byte entries) until an entry whose
// first byte is 0. sectors[i] is the absolute sector of the buffer's i-th 512 bytes (it
// gives each entry's location); missing sector numbers read as 0.
std::vector<DecodedEntry> DecodeFolderEntries(std::span<const uint8_t> buffer,
                                              std::span<const uint64_t> sectors,
                                              const DecodeContext& context);

}  // namespace fat
