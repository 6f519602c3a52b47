// The recovery session's mail recovery on FAT and NTFS volumes made by mkfs.fat with mtools
// and mkntfs with an ntfs-3g mount (tests/fixtures/mail_fat.sh, mail_ntfs.sh): the mailbox
// search and the Undelete find each store in its list, live and deleted; a store's messages
// are what undbx extracts, byte for byte, when exported or viewed; export names come from
// the senders and never replace a file; damaged volumes give reasons, not crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/recovery_session.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

struct Volume {
    const char* recipe;
    const char* image;
    bool ntfs;
};

std::unique_ptr<app::CRecoverySession> Open(const std::string& image) {
    platform::MachineOptions options;
    options.no_devices = true;
    auto session = std::make_unique<app::CRecoverySession>(options);
    const app::SessionError e = session->SelectSource({image, -1});
    EXPECT_FALSE(e) << e.sentence;
    return session;
}

std::string PathOf(const disk::FoundItem& item) {
    std::string path = item.FolderPath + item.Name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.substr(std::min(path.size(), path.find_first_not_of('/')));
}

const char* FormatName(mail::StoreFormat format) {
    return format == mail::StoreFormat::Dbx      ? "dbx"
           : format == mail::StoreFormat::Binary ? "binary"
                                                 : "text";
}

// "path format live|deleted" for every store of the three lists.
std::set<std::string> Stores(const app::CRecoverySession& session) {
    std::set<std::string> rows;
    for (const auto format :
         {mail::StoreFormat::Binary, mail::StoreFormat::Dbx, mail::StoreFormat::Text})
        for (const disk::FoundItem& item : session.MailStores(format))
            rows.insert(PathOf(item) + " " + FormatName(format) + " " +
                        (item.IsDeleted() ? "deleted" : "live"));
    return rows;
}

const disk::FoundItem* FindStore(const app::CRecoverySession& session, const std::string& path) {
    for (const auto format :
         {mail::StoreFormat::Binary, mail::StoreFormat::Dbx, mail::StoreFormat::Text})
        for (const disk::FoundItem& item : session.MailStores(format))
            if (PathOf(item) == path) return &item;
    return nullptr;
}

std::multiset<std::string> HashesIn(const std::string& dir) {
    std::multiset<std::string> hashes;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) hashes.insert(testsupport::Sha256Of(e.path().string()));
    return hashes;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MailSession : public ::testing::TestWithParam<Volume> {
  protected:
    std::string Dir() const { return testsupport::Fixture(GetParam().recipe); }
    std::string Image() const { return Dir() + "/" + GetParam().image; }
    // Searches the volume from its root.
    std::unique_ptr<app::CRecoverySession> Searched(disk::ProgressSink& sink) {
        auto session = Open(Image());
        disk::ContinueFlag running{true};
        const app::SessionError e = session->SearchMailboxes("", sink, running);
        EXPECT_FALSE(e) << e.sentence;
        EXPECT_TRUE(session->MailSearchMode());
        return session;
    }
    // Opens the store at path and lists its messages with filter.
    void OpenAndScan(app::CRecoverySession& session, const std::string& path,
                     mail::MessageFilter filter) {
        const disk::FoundItem* store = FindStore(session, path);
        ASSERT_NE(store, nullptr) << path;
        const app::SessionError e = session.OpenMailStore(*store, filter);
        ASSERT_FALSE(e) << e.sentence;
        disk::ProgressSink sink;
        disk::ContinueFlag running{true};
        const mail::ScanOutcome outcome = session.ScanMessages(sink, running);
        EXPECT_TRUE(outcome.format_ok) << path;
        EXPECT_EQ(outcome.problem, "") << path;
        EXPECT_EQ(uint64_t(sink.Counter(app::COUNTER_MESSAGES)),
                  session.ExistingMessages().size() + session.DeletedMessages().size());
    }
};

std::set<std::string> ExpectedStores(bool ntfs) {
    std::set<std::string> rows = {
        "Mail/Inbox.dbx dbx live",   "Mail/Old/Sent.dbx dbx live", "Mail/binary.mbx binary live",
        "Mail/eudora.mbx text live", "Mail/unix.mbx text live",    "Trash/Gone.dbx dbx deleted",
    };
    if (ntfs) {
        rows.insert({"Mail/tiny.mbx text live", "Packed/Packed.dbx dbx live",
                     "Orphan.dbx dbx deleted"});
    }
    return rows;
}

TEST_P(MailSession, TheSearchAndTheUndeleteFindEachStoreInItsList) {
    disk::ProgressSink sink;
    auto session = Searched(sink);
    const std::set<std::string> expected = ExpectedStores(GetParam().ntfs);
    EXPECT_EQ(Stores(*session), expected);
    const int64_t deleted = std::count_if(expected.begin(), expected.end(),
                                          [](const auto& s) { return s.ends_with(" deleted"); });
    EXPECT_EQ(sink.Counter(app::COUNTER_MAIL_DELETED), deleted);
    EXPECT_EQ(sink.Counter(app::COUNTER_MAIL_EXISTING), int64_t(expected.size()) - deleted);

    // The Undelete's own mail test gives the same lists, and leaves the search mode.
    auto scanned = Open(Image());
    ASSERT_FALSE(scanned->PrepareUndelete({}));
    disk::ProgressSink scan_sink;
    disk::ContinueFlag running{true};
    scanned->ScanUndelete(scan_sink, running);
    scanned->MakeResultLists();
    EXPECT_FALSE(scanned->MailSearchMode());
    EXPECT_EQ(Stores(*scanned), expected);
}

TEST_P(MailSession, AFolderSearchLooksBelowThatFolderOnly) {
    auto session = Open(Image());
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    // Components are matched without regard to case.
    app::SessionError e = session->SearchMailboxes("mail\\OLD", sink, running);
    ASSERT_FALSE(e) << e.sentence;
    EXPECT_EQ(Stores(*session), std::set<std::string>{"Mail/Old/Sent.dbx dbx live"});

    // A folder of the path that is not there: nothing found, and why.
    e = session->SearchMailboxes("Mail\\Nope\\Old", sink, running);
    EXPECT_TRUE(e);
    EXPECT_NE(e.sentence.find("\"Nope\""), std::string::npos) << e.sentence;
    EXPECT_TRUE(Stores(*session).empty());
    // ".." leads nowhere: it is no folder's name.
    e = session->SearchMailboxes("Mail\\..\\Trash", sink, running);
    EXPECT_TRUE(e);
    EXPECT_TRUE(Stores(*session).empty());
}

TEST_P(MailSession, DbxMessagesAreWhatUndbxExtracts) {
    disk::ProgressSink sink;
    auto session = Searched(sink);
    const std::string src = Dir() + "/src";
    struct Case {
        std::string store;
        mail::MessageFilter filter;
        std::string reference;  // undbx's folder, or eml/ files by number
        std::vector<std::string> eml;
    };
    std::vector<Case> cases = {
        {"Mail/Inbox.dbx", mail::MessageFilter::Normal, src + "/undbx/inbox", {}},
        {"Mail/Old/Sent.dbx", mail::MessageFilter::Normal, src + "/undbx/sent", {}},
        // Deleted inside the store: the two messages taken out of its tree.
        {"Mail/Old/Sent.dbx", mail::MessageFilter::Deleted, "", {"01", "03"}},
        // A deleted store: its clusters read where they were.
        {"Trash/Gone.dbx", mail::MessageFilter::Normal, src + "/undbx/inbox", {}},
    };
    if (GetParam().ntfs) {
        cases.push_back(
            {"Packed/Packed.dbx", mail::MessageFilter::Normal, src + "/undbx/inbox", {}});
        cases.push_back({"Orphan.dbx", mail::MessageFilter::Normal, src + "/undbx/inbox", {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store + " filter " + std::to_string(int(c.filter)));
        OpenAndScan(*session, c.store, c.filter);
        EXPECT_EQ(session->OpenStoreFormat(), mail::StoreFormat::Dbx);
        const std::vector<mail::MessageRecord> messages = session->FilteredMessages(c.filter);
        std::multiset<std::string> expected;
        if (!c.reference.empty()) {
            expected = HashesIn(c.reference);
        } else {
            for (const std::string& n : c.eml)
                expected.insert(testsupport::Sha256Of(src + "/eml/" + n + ".eml"));
        }
        ASSERT_EQ(messages.size(), expected.size());
        const std::string out = testsupport::ScratchDir("mail_dbx_export");
        std::vector<std::string> told;
        const auto outcome = session->ExportMessages(
            messages, out, nullptr,
            [&](uint64_t, const std::string& path) { told.push_back(path); });
        EXPECT_EQ(outcome.errors, 0u) << outcome.last_error;
        EXPECT_EQ(outcome.written, messages.size());
        EXPECT_EQ(told, outcome.files);
        EXPECT_EQ(HashesIn(out), expected);
        for (const mail::MessageRecord& m : messages)
            EXPECT_EQ(m.deleted, c.filter == mail::MessageFilter::Deleted);
    }
}

TEST_P(MailSession, MailboxMessagesAreListedAndViewed) {
    disk::ProgressSink sink;
    auto session = Searched(sink);
    const std::string src = Dir() + "/src";
    const std::vector<std::string> senders = {"Alice Example <alice@example.org>",
                                              "\"Bob Builder\" <bob@example.net>",
                                              "carol@example.com"};
    for (const char* store : {"Mail/eudora.mbx", "Mail/binary.mbx"}) {
        SCOPED_TRACE(store);
        OpenAndScan(*session, store, mail::MessageFilter::All);
        const auto& messages = session->ExistingMessages();
        ASSERT_EQ(messages.size(), senders.size());
        for (size_t i = 0; i < senders.size(); ++i) {
            // The shown sender keeps the address; the name part is the display name's.
            const std::string address = senders[i].substr(
                senders[i].find('<') == std::string::npos ? 0 : senders[i].find('<'));
            EXPECT_NE(messages[i].from.find(address), std::string::npos) << messages[i].from;
        }
    }
    // The view file: the message's bytes, replaced by the next view.
    OpenAndScan(*session, "Mail/binary.mbx", mail::MessageFilter::All);
    std::string first, second;
    ASSERT_FALSE(session->WriteViewFile(session->ExistingMessages()[0], &first));
    EXPECT_EQ(fs::path(first).filename(), "message.eml");
    EXPECT_NE(ReadText(first).find("Binary mailbox message 0."), std::string::npos);
    ASSERT_FALSE(session->WriteViewFile(session->ExistingMessages()[2], &second));
    EXPECT_EQ(first, second);
    EXPECT_NE(ReadText(second).find("Binary mailbox message 2."), std::string::npos);
    EXPECT_EQ(ReadText(second).find("Binary mailbox message 0."), std::string::npos);
    // Hex bytes are the same message's.
    const std::vector<uint8_t> hex = session->MessageHexBytes(session->ExistingMessages()[2]);
    EXPECT_EQ(std::string(hex.begin(), hex.end()), ReadText(second));
    // A text mailbox is exported under "Eudora".
    OpenAndScan(*session, "Mail/eudora.mbx", mail::MessageFilter::All);
    const std::string out = testsupport::ScratchDir("mail_eudora_export");
    const auto outcome = session->ExportMessages(session->ExistingMessages(), out, nullptr);
    EXPECT_EQ(outcome.errors, 0u) << outcome.last_error;
    EXPECT_EQ(testsupport::FolderEntries(out),
              (std::set<std::string>{"Eudora0000.eml", "Eudora0001.eml", "Eudora0002.eml"}));
}

INSTANTIATE_TEST_SUITE_P(Volumes, MailSession,
                         ::testing::Values(Volume{"mail_fat", "volume.img", false},
                                           Volume{"mail_ntfs", "image.ntfs", true}),
                         [](const auto& info) { return std::string(info.param.recipe); });

// A session searched on the FAT mail volume with Inbox.dbx open.
std::unique_ptr<app::CRecoverySession> InboxOf(const std::string& image) {
    auto session = Open(image);
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    EXPECT_FALSE(session->SearchMailboxes("", sink, running));
    const disk::FoundItem* store = FindStore(*session, "Mail/Inbox.dbx");
    if (!store) {
        ADD_FAILURE() << "no Inbox.dbx";
        return session;
    }
    EXPECT_FALSE(session->OpenMailStore(*store, mail::MessageFilter::Normal));
    session->ScanMessages(sink, running);
    return session;
}

TEST(MailExport, NamesComeFromTheSenderAndNeverReplaceAFile) {
    const std::string image = testsupport::Fixture("mail_fat") + "/volume.img";
    auto session = InboxOf(image);
    ASSERT_FALSE(session->ExistingMessages().empty());
    const mail::MessageRecord real = session->ExistingMessages()[0];
    auto from = [&](const std::string& sender) {
        mail::MessageRecord m = real;
        m.from = sender;
        return m;
    };
    const std::string out = testsupport::ScratchDir("mail_export_names");
    // A file of the first name exists already: it is left as it was.
    std::ofstream(out + "/Display0000.eml") << "kept";
    struct Case {
        std::string sender;
        std::string name;
    };
    const Case cases[] = {
        {"Display <a@b.example>", "Display0001.eml"},
        {"Display <other@b.example>", "Display0002.eml"},  // the same sender again
        {"\"Quoted Name\" <q@b.example>", "Quoted Name0000.eml"},
        {"a/b\\c <x@y.example>", "a_b_c0000.eml"},
        {"../../evil <x@y.example>", ".._.._evil0000.eml"},
        {".. <x@y.example>", "Message0000.eml"},
        {"<only@address.example>", "only@address.example0000.eml"},
        {"", "Message0001.eml"},
        {"<>", "Message0002.eml"},
        {"Tab\tand\x1b[31m <t@y.example>", "Tab_and_[31m0000.eml"},
        {"Dr. Who: Time <w@y.example>", "Dr. Who0000.eml"},
    };
    std::vector<mail::MessageRecord> messages;
    for (const Case& c : cases) messages.push_back(from(c.sender));
    const auto outcome = session->ExportMessages(messages, out, nullptr);
    EXPECT_EQ(outcome.errors, 0u) << outcome.last_error;
    ASSERT_EQ(outcome.files.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sender);
        EXPECT_EQ(outcome.files[i], out + "/" + cases[i].name);
    }
    EXPECT_EQ(ReadText(out + "/Display0000.eml"), "kept");
    // Every file written is in the folder, and nothing else was made anywhere.
    EXPECT_EQ(testsupport::FolderEntries(out).size(), std::size(cases) + 1);
    EXPECT_FALSE(fs::exists(fs::path(out).parent_path() / "evil0000.eml"));
}

TEST(MailExport, TheSourceIsNeverWritten) {
    const std::string dir = testsupport::ScratchDir("mail_export_source");
    // The image is named like the first export of its first message's sender.
    const std::string source = testsupport::Fixture("mail_fat") + "/volume.img";
    const std::string image = dir + "/Display0000.eml";
    fs::copy_file(source, image);
    const std::string before = testsupport::Sha256Of(image);
    auto session = InboxOf(image);
    ASSERT_FALSE(session->ExistingMessages().empty());
    mail::MessageRecord m = session->ExistingMessages()[0];
    m.from = "Display <a@b.example>";
    const auto outcome = session->ExportMessages({m}, dir, nullptr);
    EXPECT_EQ(outcome.errors, 0u) << outcome.last_error;
    ASSERT_EQ(outcome.files.size(), 1u);
    EXPECT_EQ(outcome.files[0], dir + "/Display0001.eml");
    EXPECT_EQ(testsupport::Sha256Of(image), before);
    // A root is refused as the save refuses it, and nothing is exported there.
    EXPECT_TRUE(session->CheckMailExportFolder("/"));
    const auto refused = session->ExportMessages({m}, "/", nullptr);
    EXPECT_EQ(refused.written, 0u);
    EXPECT_NE(refused.last_error, "");
}

TEST(MailDamaged, AStoreOnADamagedVolumeGivesReasons) {
    const std::string dir = testsupport::ScratchDir("mail_damaged");
    const std::string fixture = testsupport::Fixture("mail_fat");
    // No tool damages a volume: copies are cut short or overwritten here.
    auto session = InboxOf(fixture + "/volume.img");
    const disk::FoundItem* inbox = FindStore(*session, "Mail/Inbox.dbx");
    ASSERT_NE(inbox, nullptr);
    const uint64_t store_offset =
        (session->Volume().FirstDataSector +
         (inbox->FirstCluster - 2) * session->Volume().SectorsPerCluster) *
        512;
    const std::vector<mail::MessageRecord> listed = session->ExistingMessages();
    ASSERT_FALSE(listed.empty());

    // The image ends in the middle of the store: the search still finds it by its first
    // cluster; its messages past the end cannot be read, and the export says so.
    const std::string cut = dir + "/cut.img";
    fs::copy_file(fixture + "/volume.img", cut);
    fs::resize_file(cut, store_offset + 0x3000);
    auto damaged = Open(cut);
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    ASSERT_FALSE(damaged->SearchMailboxes("Mail", sink, running));
    const disk::FoundItem* store = FindStore(*damaged, "Mail/Inbox.dbx");
    ASSERT_NE(store, nullptr);
    ASSERT_FALSE(damaged->OpenMailStore(*store, mail::MessageFilter::All));
    const mail::ScanOutcome outcome = damaged->ScanMessages(sink, running);
    EXPECT_TRUE(!outcome.problem.empty() || damaged->ExistingMessages().size() < listed.size());
    const std::string out = dir + "/out";
    const auto exported = damaged->ExportMessages(listed, out, nullptr);
    EXPECT_GT(exported.errors, 0u);
    EXPECT_NE(exported.last_error, "");
    for (const std::string& path : exported.files) EXPECT_GT(fs::file_size(path), 0u);
    EXPECT_EQ(testsupport::FolderEntries(out).size(), exported.written);

    // The store's first cluster overwritten: it is no store any more.
    const std::string zeroed = dir + "/zeroed.img";
    fs::copy_file(fixture + "/volume.img", zeroed);
    {
        std::fstream f(zeroed, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(store_offset));
        const std::string zeros(512, '\0');
        f.write(zeros.data(), std::streamsize(zeros.size()));
    }
    auto blank = Open(zeroed);
    const app::SessionError e = blank->OpenMailStore(*inbox, mail::MessageFilter::All);
    EXPECT_EQ(e.string_id, app::STR_BAD_FORMAT);
    EXPECT_NE(e.sentence, "");
    EXPECT_FALSE(blank->OpenStoreFormat());
}

}  // namespace
