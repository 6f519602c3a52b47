// The indexed (.dbx) store reader over stores written by tests/fixtures/make_dbx.py and read
// back by undbx (tests/fixtures/dbx_stores.sh): the tree walk, the deleted-message scan, the
// bytes a view or an export writes, and damaged stores.
#include "mail/dbx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>

#include "disk/disk_access.h"
#include "format/byte_reader.h"
#include "mail/dbx_objects.h"
#include "platform/block_device.h"
#include "tests/mail/counting_store.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string Stores() {
    return testsupport::Fixture("dbx_stores");
}

Bytes Load(const std::string& name) {
    return testsupport::ReadFileBytes(Stores() + "/" + name);
}

// The messages the writer was given, by name (00 ... 04).
std::map<std::string, Bytes> Inputs() {
    std::map<std::string, Bytes> out;
    for (const auto& entry : fs::directory_iterator(Stores() + "/eml")) {
        out[entry.path().stem().string()] = testsupport::ReadFileBytes(entry.path().string());
    }
    return out;
}

// The .eml files undbx extracted from a store, sorted.
std::vector<Bytes> UndbxExtraction(const std::string& store) {
    std::vector<Bytes> out;
    for (const auto& entry : fs::directory_iterator(Stores() + "/undbx/" + store)) {
        if (entry.is_regular_file())
            out.push_back(testsupport::ReadFileBytes(entry.path().string()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Listing {
    mail::ScanOutcome outcome;
    std::vector<mail::MessageRecord> records;
};

Listing Scan(mail::IStoreBytes& store, mail::MessageFilter filter,
             const std::atomic<bool>* running = nullptr) {
    Listing out;
    out.outcome = mail::ScanDbxMessages(
        store, filter, running, [&](const mail::MessageRecord& r) { out.records.push_back(r); });
    return out;
}

Listing Scan(const Bytes& bytes, mail::MessageFilter filter,
             const std::atomic<bool>* running = nullptr) {
    mail::MemoryStoreBytes store(bytes);
    return Scan(store, filter, running);
}

// What exporting the message writes.
Bytes Exported(mail::IStoreBytes& store, uint64_t address, bool* whole = nullptr) {
    Bytes out;
    const bool ok = mail::WriteDbxMessage(store, address, [&](const uint8_t* data, size_t length) {
        out.insert(out.end(), data, data + length);
        return true;
    });
    if (whole) *whole = ok;
    return out;
}

Bytes Exported(const Bytes& bytes, uint64_t address, bool* whole = nullptr) {
    mail::MemoryStoreBytes store(bytes);
    return Exported(store, address, whole);
}

uint32_t Get32(const Bytes& bytes, uint64_t at) {
    return format::Le32(bytes, at);
}
void Put32(Bytes& bytes, uint64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

const mail::MessageRecord* BySize(const Listing& listing, size_t size) {
    for (const auto& r : listing.records) {
        if (r.size == size) return &r;
    }
    return nullptr;
}

// The tree walk lists what undbx extracts, and exporting each message writes exactly the
// bytes undbx wrote for it.
TEST(DbxStore, TreeWalkListsWhatUndbxExtractsByteForByte) {
    for (const std::string name : {"live", "deleted", "indirect"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = Load(name + ".dbx");
        const Listing listing = Scan(bytes, mail::MessageFilter::Normal);
        EXPECT_TRUE(listing.outcome.format_ok);
        EXPECT_EQ(listing.outcome.problem, "");
        std::vector<Bytes> exported;
        for (const auto& r : listing.records) {
            EXPECT_FALSE(r.deleted);
            bool whole = false;
            exported.push_back(Exported(bytes, r.location, &whole));
            EXPECT_TRUE(whole);
            EXPECT_EQ(r.size, exported.back().size());
        }
        std::sort(exported.begin(), exported.end());
        EXPECT_EQ(exported, UndbxExtraction(name));
    }
}

// The fields: the headers of the message's text, its size, the attachment mark (only the
// message with a "Content-Disposition: attachment;" part), the message's address.
TEST(DbxStore, RecordsCarryTheMessagesFields) {
    const Bytes bytes = Load("live.dbx");
    const auto inputs = Inputs();
    const Listing listing = Scan(bytes, mail::MessageFilter::All);
    ASSERT_EQ(listing.records.size(), inputs.size());
    const auto* plain = BySize(listing, inputs.at("00").size());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->subject, "Lunch");
    EXPECT_NE(plain->from.find("<alice@example.org>"), std::string::npos) << plain->from;
    EXPECT_EQ(plain->date, "Sat, 17 May 2003 13:45:08");  // at most 26 characters
    EXPECT_EQ(plain->Status(), "NORNA");
    EXPECT_EQ(Exported(bytes, plain->location), inputs.at("00"));
    // Encoded words are decoded, B and Q alike.
    const auto* b_word = BySize(listing, inputs.at("01").size());
    ASSERT_NE(b_word, nullptr);
    EXPECT_TRUE(
        b_word->subject.starts_with("Gr\xC3\xBC\xC3\x9F"
                                    "e aus K\xC3\xB6ln"))
        << b_word->subject;
    const auto* q_word = BySize(listing, inputs.at("02").size());
    ASSERT_NE(q_word, nullptr);
    EXPECT_TRUE(q_word->subject.starts_with("Caf\xC3\xA9 at four")) << q_word->subject;
    const auto* attached = BySize(listing, inputs.at("03").size());
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->Status(), "NORYA");
    // The long message spans 15 message objects; its attachment-free text has no mark.
    const auto* large = BySize(listing, inputs.at("04").size());
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->Status(), "NORNA");
    EXPECT_EQ(Exported(bytes, large->location), inputs.at("04"));
    mail::MemoryStoreBytes store(bytes);
    const Bytes hex = mail::DbxMessageHexBytes(store, large->location, 1000);
    EXPECT_EQ(hex, Bytes(inputs.at("04").begin(), inputs.at("04").begin() + 1000));
}

// Deleted messages (out of the tree, their chains on the free lists) are found with their
// bytes, by either form of the info object's address, and only they are marked DEL.
TEST(DbxStore, DeletedScanFindsTheDeletedMessagesWithTheirBytes) {
    const auto inputs = Inputs();
    for (const std::string name : {"deleted", "indirect"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = Load(name + ".dbx");
        const Listing deleted = Scan(bytes, mail::MessageFilter::Deleted);
        EXPECT_EQ(deleted.outcome.problem, "");
        std::vector<Bytes> found;
        for (const auto& r : deleted.records) {
            EXPECT_TRUE(r.deleted);
            found.push_back(Exported(bytes, r.location));
            EXPECT_EQ(r.size, found.back().size());
        }
        std::sort(found.begin(), found.end());
        std::vector<Bytes> expected = {inputs.at("01"), inputs.at("03")};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        const auto* attached = BySize(deleted, inputs.at("03").size());
        ASSERT_NE(attached, nullptr);
        EXPECT_EQ(attached->Status(), "DELYA");

        // All: the deleted ones first, then the tree's; each message once.
        const Listing all = Scan(bytes, mail::MessageFilter::All);
        ASSERT_EQ(all.records.size(), inputs.size());
        for (size_t i = 0; i < all.records.size(); ++i) {
            EXPECT_EQ(all.records[i].deleted, i < 2) << i;
        }
    }
    EXPECT_TRUE(Scan(Load("live.dbx"), mail::MessageFilter::Deleted).records.empty());
}

// A free list that names a message the tree holds: the message is live and listed once, as
// such, not again as deleted.
TEST(DbxStore, DeletedScanLeavesOutTheTreesMessages) {
    Bytes bytes = Load("deleted.dbx");
    const Listing before = Scan(bytes, mail::MessageFilter::Normal);
    ASSERT_FALSE(before.records.empty());
    // The first info object of the tree, put on a free list of its own.
    mail::MemoryStoreBytes store(bytes);
    const mail::DbxTree tree(store, Get32(bytes, 0xE4), Get32(bytes, 0xC4));
    const uint32_t info = tree.GetValue(0);
    const mail::DbxMessageInfo parsed(store, info);
    ASSERT_TRUE(parsed.Has(4));
    Put32(bytes, 0x1000, info);
    Put32(bytes, parsed.MessageAddress() + 4, 0x1FC);
    ASSERT_EQ(Get32(bytes, info + 0x18) & 0xFF, 0x84u) << "the writer's entry of index 4";
    const Listing all = Scan(bytes, mail::MessageFilter::All);
    size_t live = 0, deleted = 0;
    for (const auto& r : all.records) {
        (r.deleted ? deleted : live) += 1;
        if (r.deleted) {
            EXPECT_NE(r.location, parsed.MessageAddress());
        }
    }
    EXPECT_EQ(live, before.records.size());
    EXPECT_EQ(deleted, 2u);
}

// A free list whose blocks keep naming messages already read (five of them in turn, so that
// none repeats within four): its walk is bounded like the reading of message objects, not
// by the count of blocks the store can hold, and it ends with a problem.
TEST(DbxStore, AFreeListOfMessagesReadBeforeEnds) {
    Bytes bytes = Load("deleted.dbx");
    const Listing all = Scan(bytes, mail::MessageFilter::All);
    ASSERT_EQ(all.outcome.problem, "");
    std::vector<uint32_t> addresses;
    for (const auto& r : all.records) {
        if (r.deleted)
            addresses.insert(addresses.begin(), static_cast<uint32_t>(r.location));
        else
            addresses.push_back(static_cast<uint32_t>(r.location));
    }
    ASSERT_EQ(addresses.size(), 5u);
    ASSERT_EQ(Get32(bytes, addresses[0] + 4), 0x1FCu) << "a deleted message starts the list";
    // Blocks 12 bytes apart: block j's next (+0x10) and f (+0x18) lie in the slots of the
    // blocks after it.
    const uint64_t base = (bytes.size() + 3) / 4 * 4;
    const uint32_t blocks = 200000;
    bytes.resize(base + 12 * uint64_t{blocks + 2} + 16, 0);
    for (uint32_t j = 0; j < blocks; ++j) {
        const uint64_t block = base + 12 * uint64_t{j};
        Put32(bytes, block + 0x10, j + 1 < blocks ? static_cast<uint32_t>(block + 12) : 0);
        Put32(bytes, block + 0x18, (addresses[j % 5] << 8) | 0x84);
    }
    // The first list head: walked before the store's own lists.
    ASSERT_EQ(Get32(bytes, 0x29C), 0u);
    Put32(bytes, 0x29C, static_cast<uint32_t>(base));
    const Listing deleted = Scan(bytes, mail::MessageFilter::Deleted);
    EXPECT_NE(deleted.outcome.problem.find("stopped"), std::string::npos)
        << deleted.outcome.problem;
}

// Message objects 16 bytes apart whose texts all run on to the end of the store, each named
// by a block of a free list: reading every one would read the store once per message.
// The scan stops at a few times the store's size, with a problem.
TEST(DbxStore, MessagesWhoseTextsOverlapStopTheScan) {
    using testsupport::CountingStore;
    Bytes bytes = Load("live.dbx");
    const uint32_t messages = 2000;
    const uint64_t objects = (bytes.size() + 15) / 16 * 16;
    const uint64_t blocks = objects + 16 * uint64_t{messages};
    bytes.resize(blocks + 12 * uint64_t{messages + 2} + 16 + 512 * 1024, 'x');
    for (uint32_t k = 0; k < messages; ++k) {
        const uint64_t at = objects + 16 * uint64_t{k};
        Put32(bytes, at, static_cast<uint32_t>(at));
        Put32(bytes, at + 4, 0x1FC);
        Put32(bytes, at + 8, static_cast<uint32_t>(bytes.size() - (at + 16)));
        Put32(bytes, at + 12, 0);
        const uint64_t block = blocks + 12 * uint64_t{k};
        Put32(bytes, block + 0x10, k + 1 < messages ? static_cast<uint32_t>(block + 12) : 0);
        Put32(bytes, block + 0x18, static_cast<uint32_t>(at << 8) | 0x84);
    }
    ASSERT_EQ(Get32(bytes, 0x29C), 0u);
    Put32(bytes, 0x29C, static_cast<uint32_t>(blocks));
    CountingStore store(bytes);
    const Listing deleted = Scan(store, mail::MessageFilter::Deleted);
    EXPECT_FALSE(deleted.records.empty());
    EXPECT_NE(deleted.outcome.problem.find("overlap"), std::string::npos)
        << deleted.outcome.problem;
    EXPECT_LE(store.read, 8 * bytes.size());
}

// Damaged stores: each ends with what could be read, a problem sentence, no crash or hang.
TEST(DbxStore, DamagedStoresEndWithAProblem) {
    const Bytes good = Load("deleted.dbx");
    const Listing clean = Scan(good, mail::MessageFilter::All);
    ASSERT_EQ(clean.outcome.problem, "");
    const auto inputs = Inputs();
    const auto* large = BySize(clean, inputs.at("04").size());
    ASSERT_NE(large, nullptr);
    const uint64_t first = large->location;
    const uint32_t second = Get32(good, first + 12);
    const uint32_t root = Get32(good, 0xE4);
    // A child pointer of the root node: the one before its first entry or one of an entry.
    uint64_t child = 0;
    for (const uint64_t at : {root + 8, root + 0x1C, root + 0x28}) {
        if (Get32(good, at) != 0) child = at;
    }
    ASSERT_NE(child, 0u) << "the writer's tree has levels";

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool format_ok;
        const char* says;  // in the problem sentence
    };
    const Case cases[] = {
        {"tree root outside the file",
         [](Bytes& b) { Put32(b, 0xE4, static_cast<uint32_t>(b.size() + 0x10000)); }, true,
         "lies outside the store"},
        {"tree root on no node", [](Bytes& b) { Put32(b, 0xE4, 0x24C0); }, true, "no tree node"},
        {"loop in the tree", [&](Bytes& b) { Put32(b, child, root); }, true, "tree loops"},
        {"count beyond the tree", [](Bytes& b) { Put32(b, 0xC4, 100000); }, true,
         "holds 3 of the 100000"},
        {"zero count", [](Bytes& b) { Put32(b, 0xC4, 0); }, true, "count is 0"},
        {"zero root", [](Bytes& b) { Put32(b, 0xE4, 0); }, true, "has no message tree"},
        {"message length beyond the file", [&](Bytes& b) { Put32(b, first + 8, 0x7FFFFFF0); }, true,
         "runs past the end"},
        {"loop in the block chain", [&](Bytes& b) { Put32(b, second + 12, first); }, true,
         "loops back"},
        {"chain continues outside the file", [&](Bytes& b) { Put32(b, second + 12, 0xFFFFFFF0); },
         true, "outside the store"},
        {"truncated store", [](Bytes& b) { b.resize(b.size() / 2); }, true,
         "lies outside the store"},
        {"truncated header", [](Bytes& b) { b.resize(0x100); }, true,
         "shorter than its file header"},
        {"wrong signature", [](Bytes& b) { b[0] ^= 0xFF; }, false, "signature"},
        {"empty file", [](Bytes& b) { b.clear(); }, false, "signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        c.damage(bytes);
        for (const auto filter : {mail::MessageFilter::All, mail::MessageFilter::Normal,
                                  mail::MessageFilter::Deleted}) {
            const Listing listing = Scan(bytes, filter);
            EXPECT_EQ(listing.outcome.format_ok, c.format_ok);
            EXPECT_FALSE(listing.outcome.cancelled);
            for (const auto& r : listing.records) EXPECT_LE(r.size, bytes.size());
            // A damaged chain of a tree's message is seen by the tree walk only.
            const bool chain = std::string_view(c.name).find("chain") != std::string_view::npos ||
                               std::string_view(c.name).starts_with("message");
            if (filter != mail::MessageFilter::Deleted || !chain) {
                EXPECT_NE(listing.outcome.problem.find(c.says), std::string::npos)
                    << static_cast<int>(filter) << ": " << listing.outcome.problem;
            }
        }
    }
}

// The store read from its clusters on a FAT volume (two fragments, through CDiskAccess over
// the image) lists and writes what the store read from its own file does.
TEST(DbxStore, AStoreReadFromItsClustersListsAsItsFileDoes) {
    const std::string image = Stores() + "/fat16.img";
    const Bytes file = Load("deleted.dbx");
    const Bytes boot = testsupport::ReadFileBytes(image);
    ASSERT_GE(boot.size(), 512u);
    const uint32_t bytes_per_sector = format::Le16(boot, 11);
    const uint32_t sectors_per_cluster = format::Le8(boot, 13);
    const uint64_t first_data =
        format::Le16(boot, 14) + uint64_t{format::Le8(boot, 16)} * format::Le16(boot, 22) +
        (format::Le16(boot, 17) * 32u + bytes_per_sector - 1) / bytes_per_sector;
    // mshowfat's runs: "::/INBOX.DBX <5-7> <11-29>".
    std::ifstream chain(Stores() + "/fat16.chain");
    std::string text((std::istreambuf_iterator<char>(chain)), {});
    std::vector<uint64_t> clusters;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        uint64_t from = 0, to = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "<%lu-%lu>", &from, &to), 2) << text;
        for (uint64_t c = from; c <= to; ++c) {
            clusters.push_back(first_data + (c - 2) * sectors_per_cluster);
        }
    }
    ASSERT_GT(clusters.size(), 1u);
    disk::CDiskAccess access;
    access.AttachDevice(platform::FileBlockDevice::Open(image));
    mail::DbxRead_Sector on_disk(access, bytes_per_sector, sectors_per_cluster, clusters,
                                 file.size());
    const Listing from_disk = Scan(on_disk, mail::MessageFilter::All);
    const Listing from_file = Scan(file, mail::MessageFilter::All);
    EXPECT_EQ(from_disk.outcome.problem, "");
    ASSERT_EQ(from_disk.records.size(), from_file.records.size());
    ASSERT_EQ(from_file.records.size(), Inputs().size());
    for (size_t i = 0; i < from_file.records.size(); ++i) {
        const auto& d = from_disk.records[i];
        const auto& f = from_file.records[i];
        EXPECT_EQ(std::tie(d.from, d.subject, d.size, d.date, d.deleted, d.attachment, d.location),
                  std::tie(f.from, f.subject, f.size, f.date, f.deleted, f.attachment, f.location));
        EXPECT_EQ(Exported(on_disk, d.location), Exported(file, f.location));
    }
}

TEST(DbxStore, AClearedRunningFlagStopsTheScan) {
    const std::atomic<bool> running{false};
    const Listing listing = Scan(Load("deleted.dbx"), mail::MessageFilter::All, &running);
    EXPECT_TRUE(listing.outcome.cancelled);
    EXPECT_TRUE(listing.records.empty());
}

TEST(DbxStore, NoMessageAtAnAddressWritesNothing) {
    const Bytes bytes = Load("live.dbx");
    for (const uint64_t address :
         {uint64_t{0}, uint64_t{0x24C0}, uint64_t{bytes.size()}, uint64_t{1} << 40}) {
        bool whole = true;
        EXPECT_TRUE(Exported(bytes, address, &whole).empty()) << address;
        EXPECT_FALSE(whole) << address;
    }
}

}  // namespace
