#include "mail/dbx.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "format/byte_reader.h"
#include "mail/dbx_objects.h"
#include "mail/header_parse.h"

namespace mail {

namespace {

// The message text the header parser looks at.
constexpr size_t HEADER_TEXT = 4096;

// The deleted-message scan. A deleted message's info object stays in the file on a free
// list; the heads of those lists are the header's words from 0x29C up to 0x22C0. A freed
// object keeps its marker and its entries from +0x14 on, its entry at +0x18 is index 4 (the
// message address) and the next freed object of its list is at +0x10. The message's first
// object then has 0x1FC as its body length.
constexpr uint64_t FREE_LISTS_START = 0x29C;
constexpr uint64_t FREE_LISTS_END = 0x22C0;
constexpr uint64_t LAST_CANDIDATE = 0x22B8;
constexpr uint32_t FREED_MESSAGE_BODY = 0x1FC;
// A FILETIME's high word of the years the format was in use (0x01Cxxxxx): in the data field
// the message address follows the time of index 2.
constexpr uint32_t TIME_MASK = 0x0FF00000;
constexpr uint32_t TIME_HIGH = 0x01C00000;
constexpr uint32_t TIME_LOW_MASK = 0x0FFF0000;
constexpr uint32_t TIME_LOW_LOOKALIKE = 0x01C10000;
constexpr int TIME_SEARCH_WORDS = 100;

bool Running(const std::atomic<bool>* running) {
    return running == nullptr || running->load(std::memory_order_relaxed);
}

uint32_t Word(IStoreBytes& store, uint64_t offset) {
    return DbxWord(store, offset).value_or(0);
}

// The record of a message found at address (nothing when it has no text).
std::optional<MessageRecord> Describe(const DbxMessage& message, bool deleted) {
    if (message.Length() == 0) return std::nullopt;
    const MessageHeaders headers = ParseMessageHeaders(message.Text(HEADER_TEXT));
    MessageRecord record;
    record.from = headers.from;
    record.subject = headers.subject;
    record.date = headers.date;
    record.size = message.Length();
    record.deleted = deleted;
    record.attachment = message.Contains("attachment;");
    record.location = message.Address();
    return record;
}

// The candidate search: the offset of the next free-list head from start whose first
// object's message begins with a freed message object, or FREE_LISTS_END.
uint64_t NextCandidate(IStoreBytes& store, uint64_t start) {
    for (uint64_t off = start; off < FREE_LISTS_END; off += 4) {
        const uint32_t p = Word(store, off);
        if (p == 0 || p % 4 != 0) continue;
        const uint32_t x = Word(store, uint64_t{p} + 0x18);
        if ((x & 0x7F) != DBX_MESSAGE_ADDRESS_INDEX) continue;
        if ((x & 0x80) != 0) {
            const uint32_t v = x >> 8;
            if (v == 0 || v % 4 != 0) continue;
            if (Word(store, uint64_t{v} + 4) == FREED_MESSAGE_BODY) return off;
            continue;
        }
        uint64_t e = uint64_t{p} + 0x18;
        for (int i = 0; i < TIME_SEARCH_WORDS; ++i) {
            const uint32_t w = Word(store, e);
            e += 4;
            if ((w & TIME_MASK) != TIME_HIGH) continue;
            const uint32_t a = Word(store, e);
            e = uint64_t{a} + 4;
            if (Word(store, e) == FREED_MESSAGE_BODY) return off;
        }
    }
    return FREE_LISTS_END;
}

// The message address a freed info object names: from its index-4 entry, else the word after
// the first time found from +0x14 on (the one after that when the time matched on its low
// word), else the entry itself.
uint32_t FreedMessageAddress(IStoreBytes& store, uint32_t b0, uint32_t f) {
    if ((f & 0x80) != 0) return f >> 8;
    uint64_t e = uint64_t{b0} + 0x14;
    for (int i = 0; i < TIME_SEARCH_WORDS; ++i, e += 4) {
        if ((Word(store, e) & TIME_MASK) != TIME_HIGH) continue;
        const uint32_t v = Word(store, e + 4);
        return (v & TIME_LOW_MASK) == TIME_LOW_LOOKALIKE ? Word(store, e + 8) : v;
    }
    return f;
}

struct Scan {
    IStoreBytes& store;
    const std::atomic<bool>* running;
    const MessageSink& on_message;
    ScanOutcome outcome;

    void Problem(const std::string& problem) {
        if (outcome.problem.empty()) outcome.problem = problem;
    }
    bool Go() {
        if (Running(running)) return true;
        outcome.cancelled = true;
        return false;
    }
    // Messages of a sound store do not overlap: the texts the scans read (each listed
    // message's once, for its attachment) add up to the store's size. Messages whose texts
    // overlap (chains that share their objects, texts that run on over others) stop the
    // scans at a few times that, and so do their objects.
    uint64_t text_read = 0;
    uint64_t objects_read = 0;
    bool Spend(const DbxMessage& message) {
        text_read += message.Length();
        objects_read += message.Objects();
        if (text_read <= 4 * (store.Size() + 1) &&
            objects_read <= 4 * (store.Size() / DBX_MESSAGE_OBJECT_SIZE + 1))
            return true;
        Problem("the scan stopped after reading " + std::to_string(text_read) +
                " bytes of message text in " + std::to_string(objects_read) +
                " message objects, more than the store holds: its messages overlap");
        return false;
    }
};

// The deleted-message scan: lists what the free lists still hold, except the messages of the
// tree (live). Each message address is read once (a message named again is not listed
// again), and the scan reads at most a few times as many message objects as the store can
// hold: chains that share their tails cost no more than that.
void ScanDeleted(Scan& scan, const std::unordered_set<uint64_t>& live) {
    IStoreBytes& store = scan.store;
    std::array<uint64_t, 4> last{};  // the last four message addresses
    size_t last_next = 0;
    uint32_t ordinal = 0;
    std::unordered_map<uint64_t, bool> examined;  // message address: it has text
    uint64_t objects = 0;
    const uint64_t budget = 4 * (store.Size() / DBX_MESSAGE_OBJECT_SIZE + 1);
    // Each freed object is taken once in the whole scan: free lists that share or loop end.
    std::unordered_set<uint64_t> taken;
    for (uint64_t start = FREE_LISTS_START; scan.Go();) {
        const uint64_t off = NextCandidate(store, start);
        if (off > LAST_CANDIDATE) break;
        start = off + 4;
        uint64_t block = Word(store, off);
        while (block != 0 && scan.Go() && taken.insert(block).second) {
            uint8_t bytes[28];
            if (!store.Read(block, sizeof bytes, bytes)) break;
            const uint32_t b0 = format::Le32(bytes, 0);
            const uint32_t next = format::Le32(bytes, 16);
            const uint32_t f = format::Le32(bytes, 24);
            const uint64_t address = FreedMessageAddress(store, b0, f);
            if (std::find(last.begin(), last.end(), address) != last.end()) break;
            last[last_next] = address;
            last_next = (last_next + 1) % last.size();
            const auto seen = examined.find(address);
            if (seen != examined.end() && !seen->second) break;
            // A block that names a message read before counts as one object: a list of
            // such blocks ends within the budget, not after every block the store can hold.
            if (seen != examined.end()) ++objects;
            if (objects > budget) {
                scan.Problem("the deleted-message scan stopped after reading " +
                             std::to_string(objects) + " message objects");
                return;
            }
            if (seen != examined.end()) {
                block = next;
                continue;
            }
            const DbxMessage message(store, ordinal, address);
            objects += message.Objects();
            examined[address] = message.Length() != 0;
            if (message.Length() == 0) break;
            if (!live.contains(address)) {
                if (!scan.Spend(message)) return;
                if (const auto record = Describe(message, true)) {
                    scan.on_message(*record);
                    ++ordinal;
                }
            }
            block = next;
        }
    }
}

}  // namespace

ScanOutcome ScanDbxMessages(IStoreBytes& store, MessageFilter filter,
                            const std::atomic<bool>* running, const MessageSink& on_message) {
    Scan scan{store, running, on_message, {}};
    const DbxFileHeader header(store);
    if (header.Signature() != DBX_SIGNATURE) {
        scan.outcome.problem = "the store does not begin with the indexed store's signature";
        return scan.outcome;
    }
    scan.outcome.format_ok = true;
    if (!header.Complete()) {
        scan.Problem("the store is shorter than its file header (" + std::to_string(store.Size()) +
                     " bytes)");
    }
    const uint32_t count = header.MessageCount();
    const uint32_t root = header.TreeRoot();
    if ((count == 0) != (root == 0)) {
        scan.Problem(count == 0 ? "the store's message count is 0 although it has a message tree"
                                : "the store counts " + std::to_string(count) +
                                      " messages but has no message tree");
    }

    // The tree's messages, needed by both scans: the deleted scan leaves them out.
    std::vector<uint64_t> addresses;
    std::unordered_set<uint64_t> live;
    if (count != 0 && root != 0) {
        const DbxTree tree(store, root, count);
        if (!tree.Problem().empty()) scan.Problem(tree.Problem());
        for (size_t i = 0; i < tree.Count(); ++i) {
            if (!scan.Go()) return scan.outcome;
            const DbxMessageInfo info(store, tree.GetValue(i));
            if (!info.Valid()) {
                scan.Problem("the message tree's entry " + std::to_string(i) +
                             " names no info object");
                continue;
            }
            if (!info.Has(DBX_MESSAGE_ADDRESS_INDEX)) continue;
            const uint64_t address = info.MessageAddress();
            if (live.insert(address).second) addresses.push_back(address);
        }
        if (tree.Problem().empty() && tree.Count() < count) {
            scan.Problem("the message tree holds " + std::to_string(tree.Count()) + " of the " +
                         std::to_string(count) + " messages the store counts");
        }
    }

    if (filter != MessageFilter::Normal) ScanDeleted(scan, live);
    if (filter != MessageFilter::Deleted) {
        for (const uint64_t address : addresses) {
            if (!scan.Go()) break;
            const DbxMessage message(store, address);
            if (!message.Problem().empty()) scan.Problem(message.Problem());
            if (!scan.Spend(message)) break;
            if (const auto record = Describe(message, false)) on_message(*record);
        }
    }
    return scan.outcome;
}

bool WriteDbxMessage(IStoreBytes& store, uint64_t address, const ByteWriter& write) {
    return ViewMessageText(store, address, write);
}

std::vector<uint8_t> DbxMessageHexBytes(IStoreBytes& store, uint64_t address, size_t limit) {
    return ViewMessageHex(store, address, limit);
}

}  // namespace mail
