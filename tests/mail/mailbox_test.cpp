// The binary and the text mailbox: scans, message bytes and the hex view, through the
// format dispatcher, on stores built by hand (binary: no tool writes them) and on mailboxes
// written by Python's mailbox module (tests/fixtures/mbox_python.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mail/mail_store.h"
#include "tests/mail/counting_store.h"
#include "tests/support/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mail::StoreFormat;

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Scan {
    mail::ScanOutcome outcome;
    std::vector<mail::MessageRecord> records;
};

Scan ScanStore(mail::IStoreBytes& store, StoreFormat format,
               const std::atomic<bool>* running = nullptr) {
    Scan scan;
    scan.outcome =
        mail::ScanMessages(store, format, mail::MessageFilter::All, running,
                           [&](const mail::MessageRecord& r) { scan.records.push_back(r); });
    return scan;
}

Scan ScanBytes(Bytes bytes, StoreFormat format) {
    mail::MemoryStoreBytes store(std::move(bytes));
    return ScanStore(store, format);
}

std::vector<uint64_t> Locations(const Scan& scan) {
    std::vector<uint64_t> out;
    for (const auto& r : scan.records) out.push_back(r.location);
    return out;
}

// What WriteMessage hands out, and whether it succeeded.
std::pair<bool, std::string> Written(mail::IStoreBytes& store, StoreFormat format,
                                     uint64_t location) {
    mail::MessageRecord record;
    record.location = location;
    std::string out;
    const bool ok = mail::WriteMessage(store, format, record, [&](const uint8_t* d, size_t n) {
        out.append(reinterpret_cast<const char*>(d), n);
        return true;
    });
    return {ok, out};
}

// ---- binary mailbox ----

// A record of a hand-built binary mailbox. record_length 0 means "header plus text plus
// pad", the length a well-formed record has.
struct BinaryRecord {
    std::string text;
    uint32_t pad = 0;
    uint32_t record_length = 0;
    bool use_length = false;  // take record_length as it is, even 0
    uint32_t marker = 0x7F007F00;
    uint32_t text_length_extra = 0;  // added to the stored text length
};

// The binary mailbox layout by hand: "JMF6", the count at 8, records from 84, each a 16-byte
// header (marker 00 7F 00 7F, an unused word, record length, text length) and its text.
Bytes BinaryMailbox(const std::vector<BinaryRecord>& records, uint32_t count) {
    Bytes b(84, 0);
    std::memcpy(b.data(), "JMF6", 4);
    Put32(b, 8, count);
    for (const auto& r : records) {
        const size_t at = b.size();
        b.resize(at + 16 + r.text.size() + r.pad, 0);
        Put32(b, at, r.marker);
        Put32(b, at + 4, 0xDEADBEEF);
        const uint32_t length =
            r.use_length ? r.record_length : static_cast<uint32_t>(16 + r.text.size() + r.pad);
        Put32(b, at + 8, length);
        Put32(b, at + 12, static_cast<uint32_t>(r.text.size()) + r.text_length_extra);
        std::memcpy(b.data() + at + 16, r.text.data(), r.text.size());
    }
    return b;
}

const std::string MSG1 =
    "From: Alice Example <alice@example.org>\r\nSubject: First\r\nDate: Fri, 16 May 2003 "
    "12:01:02 +0200\r\n\r\nHello.\r\n";
const std::string MSG2 =
    "From: =?ISO-8859-1?Q?J=FCrgen?= <j@example.de>\r\nSubject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"
    "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Disposition: "
    "ATTACHMENT; filename=a.txt\r\n\r\nA\r\n--x--\r\n";
const std::string MSG3 = "Subject: Third\r\n\r\nNo sender.\r\n";

TEST(BinaryMailbox, ListsEveryRecordWithItsFields) {
    // Record lengths with padding: the walk follows the record length, not the text length.
    const Bytes box = BinaryMailbox({{MSG1, 20}, {MSG2, 3}, {MSG3}}, 3);
    const Scan scan = ScanBytes(box, StoreFormat::Binary);
    EXPECT_TRUE(scan.outcome.format_ok);
    EXPECT_EQ(scan.outcome.problem, "");
    const uint64_t second = 84 + 16 + MSG1.size() + 20;
    const uint64_t third = second + 16 + MSG2.size() + 3;
    ASSERT_EQ(Locations(scan), (std::vector<uint64_t>{84, second, third}));
    EXPECT_EQ(scan.records[0].from, "Alice Example <alice@example.org>");
    EXPECT_EQ(scan.records[0].subject, "First");
    EXPECT_EQ(scan.records[0].date, "Fri, 16 May 2003 12:01:02");
    EXPECT_EQ(scan.records[0].size, MSG1.size());
    EXPECT_EQ(scan.records[0].Status(), "NORNA");
    EXPECT_EQ(scan.records[1].from, "Jürgen <j@example.de>");
    EXPECT_EQ(scan.records[1].subject, "Grüße");
    EXPECT_EQ(scan.records[1].Status(), "NORYA");
    EXPECT_EQ(scan.records[2].from, "");
    EXPECT_EQ(scan.records[2].Status(), "NORNA");
}

// "attachment;" is looked for in the whole text, also past the parser's 4,096 bytes and
// across the pieces the store is read in.
TEST(BinaryMailbox, AttachmentFoundAnywhereInTheText) {
    for (size_t at : {size_t{5000}, size_t{65536 - 16 - 5}, size_t{200000}}) {
        std::string text = MSG3 + std::string(at, 'x');
        text.replace(at, 11, "attachment;");
        const Scan scan = ScanBytes(BinaryMailbox({{text}}, 1), StoreFormat::Binary);
        ASSERT_EQ(scan.records.size(), 1u) << at;
        EXPECT_TRUE(scan.records[0].attachment) << at;
    }
}

struct DamageCase {
    const char* name;
    std::vector<BinaryRecord> records;
    uint32_t count;
    size_t cut;                  // bytes cut off the end
    std::vector<size_t> listed;  // indexes of the records listed
    bool format_ok;
    bool problem;
    bool bad_signature = false;  // "JMF5" instead of "JMF6"
};

class BinaryDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(BinaryDamage, EndsTheWalkWithAProblem) {
    const auto& c = GetParam();
    Bytes box = BinaryMailbox(c.records, c.count);
    box.resize(box.size() - c.cut);
    if (c.bad_signature) box[3] = '5';
    // Where each record lies as built (before any damage moves the walk).
    std::vector<uint64_t> built;
    uint64_t at = 84;
    for (const auto& r : c.records) {
        built.push_back(at);
        at += 16 + r.text.size() + r.pad;
    }
    std::vector<uint64_t> expected;
    for (size_t i : c.listed) expected.push_back(built[i]);
    const Scan scan = ScanBytes(box, StoreFormat::Binary);
    EXPECT_EQ(Locations(scan), expected);
    EXPECT_EQ(scan.outcome.format_ok, c.format_ok);
    EXPECT_EQ(!scan.outcome.problem.empty(), c.problem) << scan.outcome.problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryDamage,
    testing::Values(
        DamageCase{"Intact", {{MSG1}, {MSG2}}, 2, 0, {0, 1}, true, false},
        DamageCase{"NotJmf6", {{MSG1}}, 1, 0, {}, false, false, true},
        DamageCase{"CountZero", {{MSG1}}, 0, 0, {}, false, false},
        // A record length of 0 would read the same record for ever.
        DamageCase{"LengthZeroLoops", {{MSG1, 0, 0, true}, {MSG2}}, 1000000, 0, {0}, true, true},
        DamageCase{"LengthShorterThanHeader", {{MSG1, 0, 9, true}, {MSG2}}, 2, 0, {0}, true, true},
        // A length past the end of the store: the walk cannot go on.
        DamageCase{"LengthPastEnd", {{MSG1, 0, 0xFFFFFFF0u, true}, {MSG2}}, 2, 0, {0}, true, true},
        DamageCase{"WrongMarker", {{MSG1}, {MSG2, 0, 0, false, 0x12345678}}, 2, 0, {0}, true, true},
        DamageCase{"TextLengthPastEnd",
                   {{MSG1}, {MSG2, 0, 0, false, 0x7F007F00, 1}},
                   2,
                   0,
                   {0},
                   true,
                   true},
        DamageCase{"CountBeyondRecords", {{MSG1}, {MSG2}}, 3, 0, {0, 1}, true, true},
        // The store is cut short inside the last record's text.
        DamageCase{"Truncated", {{MSG1}, {MSG2}}, 2, 10, {0}, true, true},
        DamageCase{"TruncatedInsideHeader", {{MSG1}, {""}}, 2, 8, {0}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Records 16 bytes apart whose texts all run on over the records after them, to the mark or
// just short of it: each is flagged as its own text says, and the store is not read again
// for every record (a mailbox of many such records would take hours).
TEST(BinaryMailbox, OverlappingTextsAreSearchedOnce) {
    using testsupport::CountingStore;
    const uint32_t count = 400;
    const std::string mark = "attachment;";
    Bytes box(84 + 16 * count + 1024 * 1024, 'x');
    std::memcpy(box.data(), "JMF6", 4);
    Put32(box, 4, 0);
    Put32(box, 8, count);
    const uint64_t mark_at = box.size() - 100;
    std::memcpy(box.data() + mark_at, mark.data(), mark.size());
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = 84 + 16 * uint64_t{i};
        const uint64_t end = i % 2 == 0 ? box.size() : mark_at + mark.size() - 1;
        Put32(box, at, 0x7F007F00);
        Put32(box, at + 8, 16);
        Put32(box, at + 12, static_cast<uint32_t>(end - (at + 16)));
    }
    CountingStore store(box);
    const Scan scan = ScanStore(store, StoreFormat::Binary);
    ASSERT_EQ(scan.records.size(), count);
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(scan.records[i].attachment, i % 2 == 0) << i;
    // The store once, a few times over, and each record's header window.
    EXPECT_LE(store.read, 4 * box.size() + count * (16 + 4096));
}

TEST(BinaryMailbox, WritesTheTextAfterTheRecordHeader) {
    Bytes box = BinaryMailbox({{MSG1, 7}, {MSG2}, {MSG2, 0, 0, false, 0x7F007F00, 500}}, 3);
    const uint64_t second = 84 + 16 + MSG1.size() + 7;
    const uint64_t third = second + 16 + MSG2.size();
    mail::MemoryStoreBytes store(box);
    EXPECT_EQ(Written(store, StoreFormat::Binary, 84), std::make_pair(true, MSG1));
    EXPECT_EQ(Written(store, StoreFormat::Binary, second), std::make_pair(true, MSG2));
    // The text length runs past the end: nothing is written.
    EXPECT_EQ(Written(store, StoreFormat::Binary, third), std::make_pair(false, std::string()));
    // No record marker at the location: nothing is written.
    EXPECT_EQ(Written(store, StoreFormat::Binary, 85), std::make_pair(false, std::string()));
    EXPECT_EQ(Written(store, StoreFormat::Binary, box.size() - 4),
              std::make_pair(false, std::string()));

    mail::MessageRecord record;
    record.location = 84;
    const Bytes hex = mail::MessageHexBytes(store, StoreFormat::Binary, record, 10);
    EXPECT_EQ(std::string(hex.begin(), hex.end()), MSG1.substr(0, 10));
}

TEST(BinaryMailbox, StopsWhenCancelled) {
    std::atomic<bool> running{false};
    mail::MemoryStoreBytes store(BinaryMailbox({{MSG1}, {MSG2}}, 2));
    const Scan scan = ScanStore(store, StoreFormat::Binary, &running);
    EXPECT_TRUE(scan.outcome.cancelled);
    EXPECT_TRUE(scan.records.empty());
}

// ---- text mailbox ----

std::string TextOf(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The end of the message whose "From:" line is at location: the next separator line.
uint64_t MessageEnd(const std::string& box, uint64_t location) {
    const size_t next = box.find("\nFrom ", location);
    return next == std::string::npos ? box.size() : next + 1;
}

class PythonMbox : public testing::TestWithParam<const char*> {};

// The messages Python's email package reads in the file, in the same order and with the
// same fields, sizes and locations.
TEST_P(PythonMbox, ListsWhatPythonWrote) {
    const std::string dir = testsupport::Fixture("mbox_python");
    const Bytes bytes = testsupport::ReadFileBytes(dir + "/" + GetParam() + ".mbx");
    ASSERT_FALSE(bytes.empty());
    std::ifstream expected_file(dir + "/expected." + GetParam() + ".tsv");
    std::vector<std::vector<std::string>> expected;
    for (std::string line; std::getline(expected_file, line);) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
        ASSERT_EQ(fields.size(), 5u) << line;
        expected.push_back(fields);
    }
    ASSERT_EQ(expected.size(), 3u);

    mail::MemoryStoreBytes store(bytes);
    const Scan scan = ScanStore(store, StoreFormat::Text);
    EXPECT_TRUE(scan.outcome.format_ok);
    EXPECT_EQ(scan.outcome.problem, "");
    ASSERT_EQ(scan.records.size(), expected.size());
    const std::string box = TextOf(bytes);
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& r = scan.records[i];
        EXPECT_EQ(r.location, std::stoull(expected[i][0])) << i;
        EXPECT_EQ(r.size, std::stoull(expected[i][1])) << i;
        EXPECT_EQ(r.from, expected[i][2]) << i;
        EXPECT_EQ(r.subject, expected[i][3]) << i;
        EXPECT_EQ(r.date, expected[i][4]) << i;
        EXPECT_EQ(r.Status(), "NORYA");
        // The view: from the "From:" line through the HTML part, up to the next message.
        const auto [ok, text] = Written(store, StoreFormat::Text, r.location);
        EXPECT_TRUE(ok);
        EXPECT_EQ(text, box.substr(r.location, MessageEnd(box, r.location) - r.location)) << i;
        if (r.size) {
            ASSERT_LE(r.size, text.size());
            EXPECT_TRUE(text.substr(text.size() - r.size).starts_with("<x-html>")) << i;
        }
    }
    EXPECT_EQ(Written(store, StoreFormat::Text, 0).first, false);  // a separator, no "From:"
}

INSTANTIATE_TEST_SUITE_P(LineEnds, PythonMbox, testing::Values("lf", "crlf"));

std::string Message(const std::string& from, const std::string& headers, const std::string& body) {
    return "From " + from + " Mon May 19 10:11:12 2003\r\n" + headers + "\r\n" + body;
}

const std::string GOOD_HEADERS =
    "Received: a\r\nFrom: Al <al@x.org>\r\nTo: b\r\nSubject: s\r\nDate: d\r\n";

struct TextCase {
    const char* name;
    std::vector<std::string> messages;
    std::vector<size_t> listed;
};

class TextOrder : public testing::TestWithParam<TextCase> {};

TEST_P(TextOrder, ListsMessagesWhoseHeadersComeInOrder) {
    std::string box;
    std::vector<uint64_t> from_lines;
    for (const auto& m : GetParam().messages) {
        std::string lower = m;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t from = lower.find("\nfrom:");
        from_lines.push_back(from == std::string::npos ? 0 : box.size() + from + 1);
        box += m;
    }
    std::vector<uint64_t> expected;
    for (size_t i : GetParam().listed) expected.push_back(from_lines[i]);
    EXPECT_EQ(Locations(ScanBytes(Bytes(box.begin(), box.end()), StoreFormat::Text)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextOrder,
    testing::Values(
        TextCase{
            "Two", {Message("a", GOOD_HEADERS, "x\r\n"), Message("b", GOOD_HEADERS, "")}, {0, 1}},
        // Other headers between, and Received: more than once.
        TextCase{"OtherAndRepeatedHeaders",
                 {Message("a",
                          "Return-Path: <a>\r\nReceived: 1\r\nReceived: 2\r\n\tcont\r\nFrom: A "
                          "<a@x>\r\nX-Y: z\r\nTo: b\r\nSubject: s\r\nDate: d\r\n",
                          "")},
                 {0}},
        TextCase{
            "ToAfterSubject",
            {Message("a", "Received: a\r\nFrom: A <a@x>\r\nSubject: s\r\nTo: b\r\nDate: d\r\n", ""),
             Message("b", GOOD_HEADERS, "")},
            {1}},
        TextCase{"NoReceived",
                 {Message("a", "From: A <a@x>\r\nTo: b\r\nSubject: s\r\nDate: d\r\n", "")},
                 {}},
        // A message whose sequence broke off does not hide the next one.
        TextCase{"AfterAnIncompleteMessage",
                 {Message("a", "Received: a\r\nFrom: A <a@x>\r\nTo: b\r\n", "body\r\n"),
                  Message("b", GOOD_HEADERS, "")},
                 {1}},
        // The body's lines do not complete a header sequence.
        TextCase{"DateOnlyInTheBody",
                 {Message("a", "Received: a\r\nFrom: A <a@x>\r\nTo: b\r\nSubject: s\r\n",
                          "Date: d\r\n")},
                 {}},
        // A line beginning "From" without a space is no separator.
        TextCase{"FromageIsBody",
                 {Message("a", GOOD_HEADERS, "Fromage\r\n<x-html>x\r\n"),
                  Message("b", GOOD_HEADERS, "")},
                 {0, 1}},
        // Header names in any case, lines ending in LF alone.
        TextCase{"CaseAndLf",
                 {"FROM a\nRECEIVED: x\nfrom: A <a@x>\nto: b\nSUBJECT: s\ndate: d\n\nbody\n"},
                 {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The size runs from the first "<x-html>" after the "From:" line to the next separator line;
// neither the marker nor a separator is missed where the store is read in two pieces.
TEST(TextMailbox, SizeAcrossReadPieces) {
    const std::string first = Message("a", GOOD_HEADERS, "");
    const size_t from_line = first.find("\nFrom:") + 1;
    // "<x-html>" starts 3 bytes before the first 64 KiB piece read from the "From:" line ends.
    std::string body(65536 - 3 - (first.size() - from_line), 'b');
    body += "<x-html><p>hello</p></x-html>\r\n";
    std::string box = first + body;
    // The next separator line starts 2 bytes before the file's second 64 KiB boundary.
    const size_t boundary = 2 * 65536;
    box += std::string(boundary - 4 - box.size(), 'c') + "\r\n";
    const std::string second_message = Message("b", GOOD_HEADERS, "");
    const size_t next = box.size();
    box += second_message;
    const Scan scan = ScanBytes(Bytes(box.begin(), box.end()), StoreFormat::Text);
    ASSERT_EQ(scan.records.size(), 2u);
    EXPECT_EQ(scan.records[0].size, next - box.find("<x-html>"));
    EXPECT_EQ(scan.records[1].location, next + second_message.find("\nFrom:") + 1);
    EXPECT_EQ(scan.records[1].size, 0u);
}

// A store that fails every read reaching past a given offset.
class FailingStore final : public mail::IStoreBytes {
  public:
    FailingStore(Bytes bytes, uint64_t fail_from) : m_bytes(std::move(bytes)), m_fail(fail_from) {}
    uint64_t Size() const override { return m_bytes.Size(); }
    bool Read(uint64_t offset, size_t length, uint8_t* out) override {
        if (offset + length > m_fail) return false;
        return m_bytes.Read(offset, length, out);
    }

  private:
    mail::MemoryStoreBytes m_bytes;
    uint64_t m_fail;
};

TEST(TextMailbox, ReadErrorIsAProblem) {
    std::string box = Message("a", GOOD_HEADERS, "");
    box += std::string(200000, 'z') + "\r\n" + Message("b", GOOD_HEADERS, "");
    FailingStore store(Bytes(box.begin(), box.end()), 100000);
    const Scan scan = ScanStore(store, StoreFormat::Text);
    EXPECT_TRUE(scan.records.empty());
    EXPECT_NE(scan.outcome.problem, "");
}

TEST(TextMailbox, HexViewIsTheMessageCutAtTheLimit) {
    const std::string box =
        Message("a", GOOD_HEADERS, "<x-html>h</x-html>\r\n") + Message("b", GOOD_HEADERS, "");
    mail::MemoryStoreBytes store(Bytes(box.begin(), box.end()));
    mail::MessageRecord record;
    record.location = box.find("\nFrom:") + 1;
    const Bytes all = mail::MessageHexBytes(store, StoreFormat::Text, record);
    EXPECT_EQ(TextOf(all), box.substr(record.location, box.find("From b") - record.location));
    EXPECT_EQ(TextOf(mail::MessageHexBytes(store, StoreFormat::Text, record, 7)), "From: A");
}

}  // namespace
