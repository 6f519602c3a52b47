// Result lists for volumes with millions of items. A FoundItem costs some 250 bytes and two
// or three heap strings; a list that holds one per found file outgrows memory long before the
// disk's metadata has been read. CompactItemList keeps each item as a fixed-size record in
// chunks (a growing list never copies what it holds), with names in one shared pool and each
// folder path kept once; an item becomes a FoundItem again only when it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/found_item.h"

namespace disk {

// Iterates a list through its operator[] by index: a reference for a list that holds its
// elements, a value for one that makes them when they are read.
template <typename List>
class IndexIterator {
  public:
    using reference = decltype(std::declval<const List&>()[0]);
    using value_type = std::remove_cvref_t<reference>;
    using iterator_category =
        std::conditional_t<std::is_reference_v<reference>, std::forward_iterator_tag,
                           std::input_iterator_tag>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    IndexIterator() = default;
    IndexIterator(const List* list, size_t i) : m_list(list), m_i(i) {}
    reference operator*() const { return (*m_list)[m_i]; }
    IndexIterator& operator++() {
        ++m_i;
        return *this;
    }
    IndexIterator operator++(int) {
        IndexIterator old = *this;
        ++m_i;
        return old;
    }
    bool operator==(const IndexIterator& o) const { return m_i == o.m_i; }

  private:
    const List* m_list = nullptr;
    size_t m_i = 0;
};

// A list of T in chunks of CHUNK elements: appending never moves what is held, and memory
// grows one chunk at a time instead of doubling.
template <typename T, size_t CHUNK = 4096>
class ChunkedVector {
  public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() {
        m_chunks.clear();
        m_size = 0;
    }
    void push_back(const T& value) {
        if (m_size == m_chunks.size() * CHUNK) m_chunks.push_back(std::make_unique<T[]>(CHUNK));
        m_chunks[m_size / CHUNK][m_size % CHUNK] = value;
        ++m_size;
    }
    const T& operator[](size_t i) const { return m_chunks[i / CHUNK][i % CHUNK]; }
    T& operator[](size_t i) { return m_chunks[i / CHUNK][i % CHUNK]; }
    const T& back() const { return (*this)[m_size - 1]; }

    using const_iterator = IndexIterator<ChunkedVector>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

  private:
    std::vector<std::unique_ptr<T[]>> m_chunks;
    size_t m_size = 0;
};

// Strings in chunks of bytes, each kept once where it was added and named by a 64-bit
// reference; no string has a heap block of its own.
class StringPool {
  public:
    uint64_t Add(std::string_view text);
    std::string_view Get(uint64_t ref) const;
    void clear();
    // Bytes held by the pool's chunks.
    size_t Bytes() const { return m_bytes; }

  private:
    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_used = 0;  // bytes used in the last chunk
    size_t m_last_size = 0;
    size_t m_bytes = 0;
};

// A list of found items held as compact records. It offers what code that reads a
// FoundItemList uses: size, operator[] and const iteration, each giving a FoundItem by
// value, and push_back, which compacts the item. Every field of the item is kept as given.
class CompactItemList {
  public:
    CompactItemList();
    ~CompactItemList();
    CompactItemList(const CompactItemList& other);
    CompactItemList& operator=(const CompactItemList& other);
    CompactItemList(CompactItemList&& other) noexcept;
    CompactItemList& operator=(CompactItemList&& other) noexcept;

    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    void clear();
    void push_back(const FoundItem& item);
    FoundItem operator[](size_t i) const;
    FoundItem back() const { return (*this)[size() - 1]; }
    // The fields a walk over the list tests without making the whole item.
    bool IsDeleted(size_t i) const;
    bool IsFolder(size_t i) const;
    ItemStatus Status(size_t i) const;
    uint64_t Size(size_t i) const { return m_records[i].size; }
    uint64_t FirstCluster(size_t i) const;
    std::string_view Name(size_t i) const { return m_pool.Get(m_records[i].name); }
    // Each folder path is kept once: an item names it by a number below FolderCount().
    uint32_t FolderOf(size_t i) const { return m_records[i].folder; }
    size_t FolderCount() const { return m_folders.size(); }
    std::string_view FolderPath(uint32_t folder) const { return m_pool.Get(m_folders[folder]); }
    // The list as full items (what the window's views take).
    FoundItemList ToList() const;

    using const_iterator = IndexIterator<CompactItemList>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

  private:
    // One item: what every item has, the numbers at the widths most items need, times packed
    // into 64 bits. An item whose fields do not fit (an NTFS stream row, a signature row,
    // times or numbers outside those widths) keeps them in a wide record instead.
    struct Record {
        uint64_t size = 0;
        uint64_t number = 0;  // FAT: FirstCluster; NTFS: Record
        uint64_t entry_sector = 0;
        uint64_t second = 0;  // FAT: LongNameSector; NTFS: ParentRecord
        uint64_t created = 0;
        uint64_t modified = 0;
        uint64_t name = 0;    // reference into the pool
        uint32_t folder = 0;  // index of the folder path
        uint32_t wide = 0;    // 0, or 1 + index of the wide record
        uint32_t small = 0;   // FAT: EntryOffset and LongNameOffset, 16 bits each; NTFS: Sequence
        uint16_t file_type = 0;  // FileTypeIndex + 1
        uint8_t long_names = 0;  // FAT: LongNameCount
        uint8_t flags = 0;       // origin, type, status, lost, virtual
    };
    struct Wide {
        uint64_t first_cluster = 0;
        uint64_t record = 0;
        uint64_t long_name_sector = 0;
        uint64_t parent_record = 0;
        ItemTime created;
        ItemTime modified;
        int32_t file_type = 0;
        int32_t entry_offset = 0;
        int32_t long_name_count = 0;
        int32_t long_name_offset = 0;
        uint32_t sequence = 0;
        uint32_t signature_row = 0;
        uint64_t stream = 0;  // reference into the pool
    };

    uint32_t FolderIndex(std::string_view path);

    ChunkedVector<Record> m_records;
    ChunkedVector<Wide, 256> m_wide;
    StringPool m_pool;
    std::vector<uint64_t> m_folders;  // pool reference of each folder path
    std::unordered_map<std::string_view, uint32_t> m_folder_index;
    uint32_t m_last_folder = UINT32_MAX;  // consecutive items mostly share their folder
};

}  // namespace disk
