/*
 * Reads the .dbx objects from untrusted store bytes: every read passes through Inside, so a range
 * not wholly in the store yields empty or nullopt, and each object is accepted only when its
 * marker equals its address. DbxTree collects info-object addresses by a recursive in-order walk
 * bounded by count, depth and the store's size. DbxIndexedInfo decodes an info object's entries
 * into a mask and values. DbxMessage walks its chain once in its constructor, keeping only the
 * offsets and lengths of its text pieces; Text, Write and Contains read those pieces from the
 * store when called, so the store must outlive the message.
 */
#include "mail/dbx_objects.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_set>

#include "format/byte_reader.h"

namespace mail {

namespace {

// Formats addresses for problem sentences; 24 bytes hold "0x", 16 hex digits and the terminator.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// True when [offset, offset + length) lies in the store.
bool Inside(const IStoreBytes& store, uint64_t offset, uint64_t length) {
    // Checking offset first and then comparing length with the room left avoids overflowing offset
    // + length: with Size 100, offset 98 and length 4, 4 > 2 gives false; a zero length exactly at
    // the end is inside.
    return offset <= store.Size() && length <= store.Size() - offset;
}

// Reads length bytes at offset; empty when they do not lie wholly in the store.
std::vector<uint8_t> ReadBytes(IStoreBytes& store, uint64_t offset, size_t length) {
    std::vector<uint8_t> bytes(length);
    // A failed read also gives empty, so callers treat empty as unreadable; a length of 0 gives
    // empty either way.
    if (!Inside(store, offset, length) || !store.Read(offset, length, bytes.data())) return {};
    return bytes;
}

// An info object's body is read up to this size: its entries take at most 255 × 4 bytes and
// the values read from its data field lie near its start.
constexpr uint64_t INFO_BODY_READ = 64 * 1024;
// The text of a message is read and written in pieces of at most this size.
constexpr size_t TEXT_CHUNK = 64 * 1024;

}  // namespace

std::optional<uint32_t> DbxWord(IStoreBytes& store, uint64_t offset) {
    uint8_t bytes[4];
    // A word straddling the end is nullopt rather than a partial read.
    if (!Inside(store, offset, 4) || !store.Read(offset, 4, bytes)) return std::nullopt;
    return format::LoadLe<uint32_t>(bytes, 0);
}

DbxFileHeader::DbxFileHeader(IStoreBytes& store) {
    // A store shorter than the header is read as far as it goes, and Complete then reports false.
    const size_t length = static_cast<size_t>(std::min<uint64_t>(store.Size(), DBX_HEADER_SIZE));
    m_bytes = ReadBytes(store, 0, length);
}

uint32_t DbxFileHeader::GetValue(size_t index) const {
    if (index > DBX_HEADER_SIZE / 4) return 0;
    return format::Le32(m_bytes, index * 4);
}

// The node budget is one node per 0x27C bytes of store plus one: a 0x27C0-byte store allows 17
// visited nodes; a stated count of 1000 in a 400-byte store is cut to 100 values.
DbxTree::DbxTree(IStoreBytes& store, uint32_t root, uint32_t count)
    // Every value is four bytes of a node in the store: a count beyond that is not believed.
    : m_limit(static_cast<uint32_t>(std::min<uint64_t>(count, store.Size() / 4))),
      m_node_budget(store.Size() / DBX_TREE_NODE_SIZE + 1) {
    // A root of 0 or a limit of 0 leaves the tree empty with no problem.
    if (root != 0 && m_limit > 0) Walk(store, root, 0, 0);
}

void DbxTree::Fail(std::string problem) {
    // Only the first failure is kept; Fail ends only the failing node's subtree, and its parent's
    // loop goes on with later entries.
    if (m_problem.empty()) m_problem = std::move(problem);
}

void DbxTree::Walk(IStoreBytes& store, uint32_t node, uint32_t parent, int depth) {
    // Reaching the limit stops quietly, without a problem.
    if (m_values.size() >= m_limit) return;
    if (depth >= DBX_MAX_TREE_DEPTH) {
        return Fail("the message tree is deeper than " + std::to_string(DBX_MAX_TREE_DEPTH) +
                    " levels at node " + Hex(node));
    }
    // The node is added before the budget check, so the budget counts it.
    if (!m_visited.insert(node).second) {
        return Fail("the message tree loops: node " + Hex(node) + " is reached twice");
    }
    if (m_visited.size() > m_node_budget) {
        return Fail("the message tree has more nodes than the store can hold");
    }
    const std::vector<uint8_t> bytes = ReadBytes(store, node, DBX_TREE_NODE_SIZE);
    if (bytes.empty()) {
        return Fail("the message tree's node " + Hex(node) + " (below " + Hex(parent) +
                    ") lies outside the store");
    }
    // The first 24 bytes are the node's header; the reader then stands at the first 12-byte entry.
    format::ByteReader in(bytes);
    const uint32_t marker = in.U32();
    in.Skip(4);
    const uint32_t first_child = in.U32();
    in.Skip(4);  // parent
    in.Skip(1);  // node id
    const uint8_t entries = in.U8();
    in.Skip(2 + 4);
    if (marker != node) return Fail("no tree node at " + Hex(node) + " (its marker differs)");
    // With at most 0x33 entries, 24 + 0x33 × 12 = 0x27C bytes, exactly the node read, so the entry
    // reads stay within it.
    if (entries > DBX_MAX_NODE_ENTRIES) {
        return Fail("the message tree's node " + Hex(node) + " claims " + std::to_string(entries) +
                    " entries");
    }
    // Walking the first child before the entries, and each entry's child right after its value,
    // gives the values in tree order.
    if (first_child != 0) Walk(store, first_child, node, depth + 1);
    for (unsigned i = 0; i < entries && m_values.size() < m_limit; ++i) {
        const uint32_t value = in.U32();
        const uint32_t child = in.U32();
        in.Skip(4);
        if (!in.ok()) return;
        m_values.push_back(value);
        if (child != 0) Walk(store, child, node, depth + 1);
    }
}

DbxIndexedInfo::DbxIndexedInfo(IStoreBytes& store, uint32_t address) {
    const std::vector<uint8_t> head = ReadBytes(store, address, 12);
    if (head.empty()) return;
    format::ByteReader in(head);
    const uint32_t marker = in.U32();
    const uint32_t body_length = in.U32();
    in.Skip(2);  // object length (not always set)
    const uint8_t count = in.U8();
    // The body must lie wholly in the store and hold the entries: a count of 3 needs a body of at
    // least 12 bytes; the change-counter byte is never read.
    if (marker != address || !Inside(store, uint64_t{address} + 12, body_length) ||
        uint64_t{count} * 4 > body_length) {
        return;
    }
    // Only the first INFO_BODY_READ bytes are kept; data beyond them is not available to GetValue.
    const std::vector<uint8_t> body =
        ReadBytes(store, uint64_t{address} + 12,
                  static_cast<size_t>(std::min<uint64_t>(body_length, INFO_BODY_READ)));
    if (body.size() < size_t{count} * 4) return;
    format::ByteReader entries(std::span<const uint8_t>(body).first(size_t{count} * 4));
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t word = entries.U32();
        // An entry word 0x00123484 decodes to index 4, direct, value 0x1234.
        const Entry entry{static_cast<uint8_t>(word & 0x7F), (word & 0x80) != 0, word >> 8};
        // Indices 64 to 127 are kept as entries but not in the mask, so Has is false for them
        // while GetValue still finds them.
        if (entry.index < 64) m_mask |= uint64_t{1} << entry.index;
        m_entries.push_back(entry);
    }
    // Offsets of indirect entries count from the start of this data field, just after the entries.
    m_data.assign(body.begin() + static_cast<std::ptrdiff_t>(size_t{count} * 4), body.end());
    // m_valid is set only here, so every early return leaves an invalid object with no entries and
    // a mask of 0.
    m_valid = true;
}

uint32_t DbxIndexedInfo::GetValue(unsigned index) const {
    for (const Entry& entry : m_entries) {
        if (entry.index != index) continue;
        // With duplicate indices, the first entry wins.
        return entry.direct ? entry.value : format::Le32(m_data, entry.value);
    }
    return 0;
}

DbxMessage::DbxMessage(IStoreBytes& store, uint32_t ordinal, uint64_t address)
    : DbxMessage(store, address) {
    // The delegated constructor has already walked the chain; only the ordinal is added.
    m_ordinal = ordinal;
}

DbxMessage::DbxMessage(IStoreBytes& store, uint64_t address) : m_store(store), m_address(address) {
    std::unordered_set<uint64_t> visited;
    uint64_t object = address;
    // The chain is cut after store size / 0x210 + 1 objects: a 0x2100-byte store allows 17.
    while (object != 0) {
        // A message object takes 0x210 bytes: a chain of more than the store can hold is
        // damaged (and its bookkeeping stays within a tenth of the store's size).
        if (visited.size() >= store.Size() / DBX_MESSAGE_OBJECT_SIZE + 1) {
            m_problem = "the message at " + Hex(address) + " has more objects than the store holds";
            break;
        }
        if (!visited.insert(object).second) {
            m_problem = "the message at " + Hex(address) + " loops back to " + Hex(object);
            break;
        }
        const std::vector<uint8_t> head = ReadBytes(store, object, DBX_MESSAGE_HEADER_SIZE);
        if (head.empty()) {
            m_problem = object == address
                            ? "the message at " + Hex(address) + " lies outside the store"
                            : "the message at " + Hex(address) + " continues at " + Hex(object) +
                                  ", outside the store";
            break;
        }
        format::ByteReader in(head);
        const uint32_t marker = in.U32();
        // The body length is not used; only this object's text length sizes its piece.
        in.Skip(4);  // body length
        const uint32_t text = in.U32();
        const uint32_t next = in.U32();
        if (marker != object) {
            m_problem = object == address ? "no message object lies at " + Hex(address)
                                          : "the message at " + Hex(address) + " continues at " +
                                                Hex(object) + ", where no message object lies";
            break;
        }
        const uint64_t start = object + DBX_MESSAGE_HEADER_SIZE;
        uint64_t piece = text;
        // The header read succeeded, so start is at most the store's size and the clipped piece
        // cannot underflow; an object ending at the store's end gives a piece of 0.
        if (!Inside(store, start, piece)) {
            piece = store.Size() - start;
            m_problem = "the message at " + Hex(address) + " runs past the end of the store";
        }
        // A chain's text cannot be longer than the store that holds it.
        if (piece > store.Size() - m_length) {
            piece = store.Size() - m_length;
            m_problem = "the message at " + Hex(address) + " is longer than the store";
        }
        // Empty pieces are not recorded, so Text and Write never read zero bytes; piece only ever
        // shrinks from a 32-bit text length, so the cast keeps it whole.
        if (piece > 0) {
            m_pieces.push_back({start, static_cast<uint32_t>(piece)});
            m_length += piece;
        }
        // Any problem ends the chain after keeping the text already found, including this object's
        // clipped piece.
        if (!m_problem.empty()) break;
        object = next;
    }
    // The count includes the object that ended the walk.
    m_objects = visited.size();
}

std::vector<uint8_t> DbxMessage::Text(size_t limit) const {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(std::min<uint64_t>(limit, m_length)));
    for (const Piece& piece : m_pieces) {
        if (out.size() >= limit) break;
        const size_t take = std::min<size_t>(piece.length, limit - out.size());
        const size_t at = out.size();
        out.resize(at + take);
        // A failed read drops that piece's bytes, keeping those read before.
        if (!m_store.Read(piece.offset, take, out.data() + at)) {
            out.resize(at);
            break;
        }
    }
    return out;
}

bool DbxMessage::Write(const ByteWriter& write) const {
    std::vector<uint8_t> buffer;
    for (const Piece& piece : m_pieces) {
        for (uint64_t done = 0; done < piece.length;) {
            const size_t take =
                static_cast<size_t>(std::min<uint64_t>(piece.length - done, TEXT_CHUNK));
            // One buffer of at most TEXT_CHUNK bytes is reused for every read.
            buffer.resize(take);
            if (!m_store.Read(piece.offset + done, take, buffer.data())) return false;
            if (!write(buffer.data(), take)) return false;
            done += take;
        }
    }
    // Having written every piece, a damaged chain still makes Write return false.
    return m_problem.empty();
}

bool DbxMessage::Contains(std::string_view needle) const {
    if (needle.empty()) return true;
    // The last needle.size() - 1 bytes of what was read are kept, so that a needle split
    // between two pieces is found.
    std::string window;
    const bool whole = Write([&](const uint8_t* data, size_t length) {
        window.append(reinterpret_cast<const char*>(data), length);
        if (window.find(needle) != std::string::npos) return false;
        // For "attachment;" (11 bytes) the last 10 bytes are kept, enough for a needle split
        // across two chunks.
        window.erase(0, window.size() - std::min(window.size(), needle.size() - 1));
        return true;
    });
    // whole is false both when the needle stopped the write and when the chain is damaged or a
    // read failed, so the window is searched again to tell the two apart.
    return !whole && window.find(needle) != std::string::npos;
}

bool ViewMessageText(IStoreBytes& store, uint64_t address, const ByteWriter& write) {
    const DbxMessage message(store, address);
    // An empty chain returns false without calling write.
    if (message.Length() == 0) return false;
    return message.Write(write);
}

std::vector<uint8_t> ViewMessageHex(IStoreBytes& store, uint64_t address, size_t limit) {
    // Each call walks the chain again through a temporary message.
    return DbxMessage(store, address).Text(limit);
}

}  // namespace mail
