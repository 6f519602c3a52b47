// The objects of an indexed (.dbx) store, read from its bytes: the file header, the message
// tree, the indexed info objects that describe messages, and the chains of message objects
// that hold their text.
//
// Layout (all numbers 32-bit little-endian):
// - File header, 0x24BC bytes: signature CF AD 12 FE at 0, the number of messages in the tree
//   at 0xC4, the address of the tree's root node at 0xE4.
// - Every other object begins with its own address (its marker).
// - Tree node, 0x27C bytes: marker, unused, the child node holding the values before the
//   first entry, the parent node, a node id byte, the entry count byte (at most 0x33), two
//   unused bytes, the number of values below the first child; then the entries, 12 bytes
//   each: a value (the address of an info object), a child node holding the values after it,
//   the number of values below that child.
// - Indexed info object: marker, length of the body after the 12-byte header, a 16-bit object
//   length, the entry count (8 bits), a change counter (8 bits); then the entries, 4 bytes
//   each (bits 0-6 of the first byte the index, bit 7 set when the 24-bit value that follows
//   is the value itself, else the value lies at that offset of the data field), and the data
//   field. Index 4 of a message's info object is the address of its message.
// - Message object: marker, body length, length of the text in this object, the next
//   object's address (0 at the end), then the body. A message is the text of its chain.
//
// Everything is untrusted: each object must lie inside the store, walks are bounded by the
// store's size, and trees and chains that loop end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mail/mail_store.h"

namespace mail {

inline constexpr uint32_t DBX_SIGNATURE = 0xFE12ADCF;
inline constexpr uint64_t DBX_HEADER_SIZE = 0x24BC;
inline constexpr uint64_t DBX_TREE_NODE_SIZE = 0x27C;
inline constexpr uint32_t DBX_MAX_NODE_ENTRIES = 0x33;
inline constexpr uint64_t DBX_MESSAGE_HEADER_SIZE = 0x10;
inline constexpr uint64_t DBX_MESSAGE_OBJECT_SIZE = 0x210;
// The info-object index that holds a message's address.
inline constexpr unsigned DBX_MESSAGE_ADDRESS_INDEX = 4;

// A 32-bit little-endian word of the store; nullopt when it lies (partly) outside.
std::optional<uint32_t> DbxWord(IStoreBytes& store, uint64_t offset);

// The file header: as much of its 0x24BC bytes as the store holds.
class DbxFileHeader {
  public:
    explicit DbxFileHeader(IStoreBytes& store);
    // The word at index (byte offset 4 × index); 0 when the store is shorter.
    uint32_t GetValue(size_t index) const;
    uint32_t Signature() const { return GetValue(0); }
    uint32_t MessageCount() const { return GetValue(0xC4 / 4); }
    uint32_t TreeRoot() const { return GetValue(0xE4 / 4); }
    // True when the whole header could be read.
    bool Complete() const { return m_bytes.size() == DBX_HEADER_SIZE; }

  private:
    std::vector<uint8_t> m_bytes;
};

// The values of the tree rooted at root, in tree order, at most count of them. The walk
// visits each node once, at most DBX_MAX_TREE_DEPTH deep, and only nodes that lie wholly in
// the store; what it could not read is told by Problem().
class DbxTree {
  public:
    static constexpr int DBX_MAX_TREE_DEPTH = 64;
    DbxTree(IStoreBytes& store, uint32_t root, uint32_t count);
    // The i-th value (0 past the end).
    uint32_t GetValue(size_t i) const { return i < m_values.size() ? m_values[i] : 0; }
    size_t Count() const { return m_values.size(); }
    // Empty, or a sentence saying where the tree is damaged.
    const std::string& Problem() const { return m_problem; }

  private:
    void Walk(IStoreBytes& store, uint32_t node, uint32_t parent, int depth);
    void Fail(std::string problem);

    uint32_t m_limit;
    uint64_t m_node_budget;
    std::vector<uint32_t> m_values;
    std::unordered_set<uint32_t> m_visited;
    std::string m_problem;
};

// An indexed info object: its entries and data field.
class DbxIndexedInfo {
  public:
    DbxIndexedInfo(IStoreBytes& store, uint32_t address);
    virtual ~DbxIndexedInfo() = default;
    // True when the object's header and body lie in the store and its marker is its address.
    bool Valid() const { return m_valid; }
    // Bit i set when index i (below 64) has an entry.
    uint64_t FieldMask() const { return m_mask; }
    bool Has(unsigned index) const { return index < 64 && (m_mask >> index & 1) != 0; }
    // The value of index: the entry's own value, or the word at its offset of the data field;
    // 0 when absent or when the word lies outside the data field.
    uint32_t GetValue(unsigned index) const;

  private:
    struct Entry {
        uint8_t index;
        bool direct;
        uint32_t value;
    };
    bool m_valid = false;
    uint64_t m_mask = 0;
    std::vector<Entry> m_entries;
    std::vector<uint8_t> m_data;
};

// A message's info object.
class DbxMessageInfo final : public DbxIndexedInfo {
  public:
    using DbxIndexedInfo::DbxIndexedInfo;
    // The address of the message's first message object, or 0.
    uint32_t MessageAddress() const {
        return Has(DBX_MESSAGE_ADDRESS_INDEX) ? GetValue(DBX_MESSAGE_ADDRESS_INDEX) : 0;
    }
};

// A message: the pieces of text of its chain of message objects, read when asked for. The
// chain ends at a next address of 0, at an object it has visited, at an object that is not
// wholly in the store or whose marker is not its address, when the text would pass the
// store's size, and after as many objects as the store can hold (its size / 0x210);
// Problem() tells which but the first ended it.
class DbxMessage {
  public:
    DbxMessage(IStoreBytes& store, uint64_t address);
    // The form the deleted-message scan builds: ordinal counts the messages it found.
    DbxMessage(IStoreBytes& store, uint32_t ordinal, uint64_t address);

    uint64_t Address() const { return m_address; }
    uint32_t Ordinal() const { return m_ordinal; }
    // Bytes of text in the chain (0: no message).
    uint64_t Length() const { return m_length; }
    const std::string& Problem() const { return m_problem; }
    // The message objects the chain walk read.
    uint64_t Objects() const { return m_objects; }
    // The first limit bytes of the text (fewer when shorter or when a read fails).
    std::vector<uint8_t> Text(size_t limit) const;
    // Hands the whole text to write, piece by piece; false when the chain is damaged (what
    // could be read was written), a read failed or write returned false.
    bool Write(const ByteWriter& write) const;
    // True when needle occurs in the text.
    bool Contains(std::string_view needle) const;

  private:
    struct Piece {
        uint64_t offset;
        uint32_t length;
    };
    IStoreBytes& m_store;
    uint64_t m_address;
    uint32_t m_ordinal = 0;
    uint64_t m_length = 0;
    uint64_t m_objects = 0;
    std::vector<Piece> m_pieces;
    std::string m_problem;
};

// The whole message stored at address, handed to write (what viewing and exporting write).
bool ViewMessageText(IStoreBytes& store, uint64_t address, const ByteWriter& write);
// The first limit bytes of the message stored at address, for the hex view.
std::vector<uint8_t> ViewMessageHex(IStoreBytes& store, uint64_t address, size_t limit);

}  // namespace mail
