/*
 * Walks directory index nodes and hands each sane entry to a visitor. WalkIndexRoot and
 * WalkIndexBuffer find the node header, bound the entry area and call WalkIndexEntries. The buffer
 * path first applies the fixup in place and passes its outcome, so entries in torn sectors are
 * counted as damaged instead of visited. DecodeKey turns each entry's $FILE_NAME key into an
 * NtfsIndexEntry. The walk moves forward only by each entry's own length, so one length it cannot
 * trust ends it.
 */
#include "ntfs/index_walk.h"

#include <algorithm>
#include <cstring>

#include "ntfs/attribute_layout.h"
#include "ntfs/field_reader.h"
#include "ntfs/index_layout.h"
#include "ntfs/mft_record_layout.h"
#include "ntfs/ntfs_name.h"

namespace ntfs {

namespace {

// Decodes an index entry's key as a $FILE_NAME; false when it does not hold one.
bool DecodeKey(std::span<const uint8_t> key, NtfsIndexEntry& out) {
    // The key must reach at least the start of the name before any header byte is read.
    if (key.size() < filename::NAME) return false;
    const size_t length = key[filename::NAME_LENGTH];
    const uint8_t name_space = key[filename::NAMESPACE];
    // A zero-length name or an unknown namespace value means the key is not a $FILE_NAME.
    if (length == 0 || name_space > filename::NAMESPACE_MAX) return false;
    // The name length counts UTF-16 units of 2 bytes each; a 5-unit name needs NAME + 10 bytes.
    if (filename::NAME + 2 * length > key.size()) return false;
    FieldReader fields(key);
    const uint64_t parent = fields.U64(filename::PARENT);
    const uint64_t data_size = fields.U64(filename::DATA_SIZE);
    const uint64_t modification = fields.U64(filename::MODIFICATION);
    // The three reads are checked together once; any read that did not fit rejects the key.
    if (!fields.ok()) return false;
    out.parent = record::ReferenceRecord(parent);
    out.parent_sequence = record::ReferenceSequence(parent);
    out.name = Utf16LeToUtf8(key.subspan(filename::NAME, 2 * length));
    out.name_space = name_space;
    out.data_size = data_size;
    out.modification_time = modification;
    return true;
}

}  // namespace

IndexWalkStats WalkIndexEntries(std::span<const uint8_t> bytes, size_t first, size_t end,
                                const FixupOutcome* damaged, const IndexVisitor& visit) {
    IndexWalkStats stats;
    // Clamping end keeps every later subspan inside bytes even when the caller's end is too large.
    end = std::min(end, bytes.size());
    size_t pos = first;
    // At least a full 16-byte entry header must remain before it is parsed.
    while (pos < end && end - pos >= index::entry::KEY) {
        // The reader only sees [pos, end), so header fields past the node's used area fail instead
        // of reading stale bytes.
        FieldReader header(bytes.subspan(pos, end - pos));
        const uint16_t length = header.U16(index::entry::LENGTH);
        const uint16_t key_length = header.U16(index::entry::KEY_LENGTH);
        const uint16_t flags = header.U16(index::entry::FLAGS);
        const uint64_t reference = header.U64(index::entry::REFERENCE);
        if (!header.ok()) {
            ++stats.damaged;
            break;
        }
        // A usable length is at least the header size, a multiple of 8 (e.g. 0x68) and within the
        // area; anything else leaves no way to find the next entry.
        if (length < index::entry::KEY || length % 8 != 0 || length > end - pos) {
            // Without a believable length the next entry cannot be found.
            if (!(flags & index::entry::FLAG_LAST)) ++stats.damaged;
            break;
        }
        // The last entry carries no child key; it ends the walk and is neither visited nor
        // counted.
        if (flags & index::entry::FLAG_LAST) break;
        // Offsets are relative to bytes, so they line up with the fixup's sector numbers only when
        // bytes is the whole buffer, which is what WalkIndexBuffer passes.
        const bool torn = damaged && damaged->RangeDamaged(pos, length);
        NtfsIndexEntry entry;
        entry.record = record::ReferenceRecord(reference);
        entry.sequence = record::ReferenceSequence(reference);
        // length is at least the header size here, so the subtraction cannot wrap.
        const bool key_fits = key_length <= length - index::entry::KEY;
        if (torn || !key_fits ||
            !DecodeKey(bytes.subspan(pos + index::entry::KEY, key_fits ? key_length : 0), entry)) {
            ++stats.damaged;
        } else {
            ++stats.entries;
            visit(entry);
        }
        // A skipped entry still advances by its length, so one bad key does not stop the walk.
        pos += length;
    }
    return stats;
}

IndexWalkStats WalkIndexRoot(std::span<const uint8_t> value, const IndexVisitor& visit) {
    // A value too short for the root header plus a node header yields zero stats.
    if (value.size() < index::root::NODE + index::node::SIZE) return {};
    auto node = value.subspan(index::root::NODE);
    FieldReader header(node);
    const uint32_t first = header.U32(index::node::FIRST_ENTRY);
    const uint32_t used = header.U32(index::node::BYTES_IN_USE);
    // The first entry must lie past the node header itself and inside the value.
    if (!header.ok() || first < index::node::SIZE || first >= node.size()) return {};
    // The root lives in the MFT record, so no fixup outcome is passed and no entry is treated as
    // torn.
    return WalkIndexEntries(node, first, std::min<size_t>(used, node.size()), nullptr, visit);
}

IndexBufferStatus WalkIndexBuffer(std::span<uint8_t> block, const IndexVisitor& visit,
                                  IndexWalkStats* stats) {
    // The magic is checked before the fixup, so a block without "INDX" is never modified.
    if (block.size() < index::buffer::NODE + index::node::SIZE ||
        std::memcmp(block.data(), "INDX", 4) != 0) {
        return IndexBufferStatus::NotIndexBuffer;
    }
    const FixupOutcome fixup = ApplyFixup(block);
    // Only a bad array stops here; a Damaged fixup still lets the entries in good sectors be read.
    if (fixup.result == FixupResult::BadArray) return IndexBufferStatus::BadHeader;
    const size_t node = index::buffer::NODE;
    FieldReader header(block);
    const uint32_t first = header.U32(node + index::node::FIRST_ENTRY);
    const uint32_t used = header.U32(node + index::node::BYTES_IN_USE);
    // used <= first leaves no room for even the last-entry marker, so the header is refused.
    if (!header.ok() || first < index::node::SIZE || used <= first ||
        node + first >= block.size()) {
        return IndexBufferStatus::BadHeader;
    }
    // A used size past the buffer is clamped: the entries that do fit are still read.
    const size_t end = std::min<size_t>(node + size_t{used}, block.size());
    // The whole block is passed with node-relative offsets shifted by NODE, so entry positions
    // match the fixup's sector indices.
    IndexWalkStats s = WalkIndexEntries(block, node + first, end, &fixup, visit);
    if (stats) *stats = s;
    return fixup.result == FixupResult::Damaged ? IndexBufferStatus::Damaged
                                                : IndexBufferStatus::Ok;
}

}  // namespace ntfs
