// The store tests on a file's first bytes, and the export's base name from a sender.
#include "mail/mail_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> B(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(StoreTests, Signatures) {
    EXPECT_TRUE(mail::IsDbxStart(B("\xCF\xAD\x12\xFE\xC5rest")));
    EXPECT_FALSE(mail::IsDbxStart(B("\xCF\xAD\x12\xFE\xC4rest")));
    EXPECT_FALSE(mail::IsDbxStart(B("\xCF\xAD\x12\xFE")));  // too short
    EXPECT_TRUE(mail::IsBinaryMailboxStart(B(std::string("\x00\x7F\x00\x7F", 4))));
    // The file header the binary mailbox scan reads.
    EXPECT_TRUE(mail::IsBinaryMailboxStart(B("JMF6\x02")));
    EXPECT_FALSE(mail::IsBinaryMailboxStart(B(std::string("\x00\x7F\x00\x7E", 4))));
    EXPECT_FALSE(mail::IsBinaryMailboxStart(B("JMF")));
    EXPECT_FALSE(mail::IsBinaryMailboxStart({}));
}

const std::string SEVEN =
    "From a@b Sat May 17 13:45:08 2003\r\nReceived: from mx\r\nFrom: A <a@b>\r\nTo: c\r\n"
    "Subject: s\r\nDate: d\r\nX-Mailer: m\r\n\r\nbody\r\n";

struct TextStartCase {
    const char* name;
    std::string text;
    bool is_text_mailbox;
};

class TextMailboxStart : public testing::TestWithParam<TextStartCase> {};

TEST_P(TextMailboxStart, NeedsAllSevenHeaderLines) {
    EXPECT_EQ(mail::IsTextMailboxStart(B(GetParam().text)), GetParam().is_text_mailbox);
}

std::string Without(std::string text, const std::string& line) {
    text.erase(text.find(line), line.size());
    return text;
}

std::string Replace(std::string text, char from, const std::string& to) {
    std::string out;
    for (char c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextMailboxStart,
    testing::Values(TextStartCase{"AllSeven", SEVEN, true},
                    TextStartCase{"LfLines", Replace(SEVEN, '\r', ""), true},
                    TextStartCase{"AnyCase",
                                  "FROM x\r\nreceived: y\r\nfrom: z\r\nTO: t\r\n"
                                  "SUBJECT: s\r\nDATE: d\r\nx-mailer: m\r\n",
                                  true},
                    TextStartCase{"NoXMailer", Without(SEVEN, "X-Mailer: m\r\n"), false},
                    TextStartCase{"NoReceived", Without(SEVEN, "Received: from mx\r\n"), false},
                    TextStartCase{"NoTo", Without(SEVEN, "To: c\r\n"), false},
                    // Header names inside a line do not count: only line starts.
                    TextStartCase{"NotAtLineStart", Replace(SEVEN, '\n', "\n "), false},
                    TextStartCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BaseNameCase {
    const char* name;
    const char* from;
    const char* base;
};

class ExportBaseName : public testing::TestWithParam<BaseNameCase> {};

TEST_P(ExportBaseName, FromTheSender) {
    EXPECT_EQ(mail::ExportBaseName(GetParam().from), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportBaseName,
    testing::Values(
        BaseNameCase{"DisplayName", "Alice Example <alice@example.org>", "Alice Example"},
        BaseNameCase{"NoAngleBracket", "bob@example.net", "bob@example.net"},
        // A sender shown as its address alone is named after the address.
        BaseNameCase{"AddressOnly", "<bob@example.net>", "bob@example.net"},
        // The name is cut at the '<' whether or not a space comes before it.
        BaseNameCase{"NoSpaceBeforeBracket", "Alice<alice@example.org>", "Alice"},
        // A quoted name loses its quotes, never its first letter.
        BaseNameCase{"QuotedName", "\"Petrov, Ivan\" <ivan@example.ru>", "Petrov, Ivan"},
        BaseNameCase{"SingleQuoted", "'Bob' <bob@example.net>", "Bob"},
        BaseNameCase{"ColonCutsTheRest", "Re: Carol <carol@example.org>", "Re"},
        BaseNameCase{"ColonInAddress", "mailto:bob@example.net", "mailto"},
        BaseNameCase{"Utf8Name", "Jürgen Müller <j@example.de>", "Jürgen Müller"},
        // Nothing to name the file after: the caller falls back to "Message".
        BaseNameCase{"Empty", "", ""}, BaseNameCase{"OnlyColon", ": x", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
