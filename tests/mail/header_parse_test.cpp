// Header parsing: the sender, subject and date of a message's header block, with RFC 2047
// encoded words decoded through their character set to UTF-8.
#include "mail/header_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

mail::MessageHeaders Parse(const std::string& text) {
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    return mail::ParseMessageHeaders(bytes);
}

struct DecodeCase {
    const char* name;
    const char* value;
    const char* decoded;
};

class DecodeWords : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeWords, GivesUtf8) {
    EXPECT_EQ(mail::DecodeEncodedWords(GetParam().value), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeWords,
    testing::Values(
        DecodeCase{"Plain", "Lunch on Friday", "Lunch on Friday"},
        DecodeCase{"Utf8Base64", "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=", "Grüße aus Köln"},
        DecodeCase{"Utf8BaseLowerCaseEncoding",
                   "=?utf-8?b?R3LDvMOfZSBhdXMgS8O2bG4=?=", "Grüße aus Köln"},
        DecodeCase{"Latin1Q", "=?ISO-8859-1?Q?Caf=E9_cr=E8me?=", "Café crème"},
        DecodeCase{"Latin2Base64", "=?ISO-8859-2?B?rmx1u2916Gv9IGv58g==?=", "Žluťoučký kůň"},
        DecodeCase{"Koi8rBase64", "=?KOI8-R?B?8NLJ18XU?=", "Привет"},
        DecodeCase{"ShiftJisBase64", "=?Shift_JIS?B?k/qWe4zq?=", "日本語"},
        DecodeCase{"LanguageSuffix", "=?ISO-8859-1*fr?Q?caf=E9?=", "café"},
        // Every '=' is dropped before the hex pairs are read: "=3D41" is "3D41", two bytes.
        DecodeCase{"QDropsEveryEquals", "=?US-ASCII?Q?x=3D41?=", "x=A"},
        DecodeCase{"QLowerCaseHexStays", "=?US-ASCII?Q?=e9?=", "e9"},
        DecodeCase{"QUnderscoreIsSpace", "=?UTF-8?Q?a_b?=", "a b"},
        // White space between two encoded words goes; other text between them stays.
        DecodeCase{"AdjacentWords", "=?UTF-8?Q?Gr=C3=BC?= \t =?UTF-8?Q?=C3=9Fe?= you", "Grüße you"},
        DecodeCase{"WordsAroundText", "=?UTF-8?Q?a?= and =?UTF-8?Q?b?=", "a and b"},
        // A UTF-8 character cut between two words is joined before it is converted.
        DecodeCase{"CharacterSplitOverWords", "=?UTF-8?B?R3LD?= =?UTF-8?B?vA==?=", "Grü"},
        DecodeCase{"MixedSets", "=?ISO-8859-1?Q?=E9?= =?KOI8-R?B?8NLJ18XU?=", "éПривет"},
        // Malformed words stay as they are.
        DecodeCase{"NoEnd", "=?UTF-8?B?R3LDvA==", "=?UTF-8?B?R3LDvA=="},
        DecodeCase{"UnknownEncoding", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
        DecodeCase{"BadBase64", "=?UTF-8?B?R3L*vA==?=", "=?UTF-8?B?R3L*vA==?="},
        DecodeCase{"SpaceInsideWord", "=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?="},
        DecodeCase{"EmptyCharset", "=??Q?abc?=", "=??Q?abc?="},
        // A set iconv does not know: the bytes as UTF-8 when they are, else as Latin-1.
        DecodeCase{"UnknownSetUtf8Bytes", "=?x-none?Q?=C3=A9?=", "é"},
        DecodeCase{"UnknownSetOtherBytes", "=?x-none?Q?=E9?=", "é"},
        // Bytes not valid in the named set: read as Latin-1.
        DecodeCase{"InvalidInSet", "=?UTF-8?Q?=E9t=E9?=", "été"},
        // Raw 8-bit text outside words: Latin-1 when it is not UTF-8.
        DecodeCase{"RawLatin1", "Caf\xE9", "Café"}, DecodeCase{"RawUtf8", "Caf\xC3\xA9", "Café"},
        // Control characters in a decoded word cannot break the one-line field.
        DecodeCase{"ControlsBlanked", "=?UTF-8?Q?a=0D=0Ab?=", "a  b"}),
    [](const auto& info) { return std::string(info.param.name); });

struct HeaderCase {
    const char* name;
    const char* text;
    const char* from;
    const char* subject;
    const char* date;
};

class Headers : public testing::TestWithParam<HeaderCase> {};

TEST_P(Headers, AreTakenFromTheHeaderBlock) {
    const auto h = Parse(GetParam().text);
    EXPECT_EQ(h.from, GetParam().from);
    EXPECT_EQ(h.subject, GetParam().subject);
    EXPECT_EQ(h.date, GetParam().date);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Headers,
    testing::Values(
        HeaderCase{"NameAndAddress",
                   "From: Alice Example <alice@example.org>\r\nSubject: Hi\r\n"
                   "Date: Fri, 16 May 2003 12:01:02 +0200\r\n\r\nbody\r\n",
                   "Alice Example <alice@example.org>", "Hi", "Fri, 16 May 2003 12:01:02"},
        HeaderCase{"AddressOnly", "From: bob@example.net\r\n\r\n", "bob@example.net", "", ""},
        HeaderCase{"BracketsOnly", "From: <bob@example.net>\r\n", "<bob@example.net>", "", ""},
        // A name shorter than two characters is not shown.
        HeaderCase{"OneLetterName", "From: B <bob@example.net>\n", "<bob@example.net>", "", ""},
        HeaderCase{"QuotedName", "From: \"Petrov, Ivan\" <ivan@example.ru>\n",
                   "Petrov, Ivan <ivan@example.ru>", "", ""},
        HeaderCase{"QuotedNameWithEscape", "From: \"A \\\"B\\\" C\" <a@b.c>\n", "A \"B\" C <a@b.c>",
                   "", ""},
        // A '<' inside the quotes is part of the name.
        HeaderCase{"AngleInQuotedName", "From: \"a<b\" <ab@x.org>\n", "a<b <ab@x.org>", "", ""},
        HeaderCase{"QuoteLeftOpen", "From: \"Al <al@x.org>\n", "\"Al <al@x.org>", "", ""},
        HeaderCase{"EncodedName", "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <j@example.de>\n",
                   "Jürgen Müller <j@example.de>", "", ""},
        HeaderCase{"QuotedEncodedName", "From: \"=?ISO-8859-1?Q?J=FCrgen?=\" <j@example.de>\n",
                   "Jürgen <j@example.de>", "", ""},
        // Only the address in brackets follows the name, not a comment after it.
        HeaderCase{"TextAfterAddress", "From: Al <al@x.org> (work)\n", "Al <al@x.org>", "", ""},
        HeaderCase{"HeaderNamesWithoutCase", "FROM: Al <al@x.org>\nsubject: s\nDATE: d\n",
                   "Al <al@x.org>", "s", "d"},
        // A folded subject is unfolded; its continuation lines belong to it.
        HeaderCase{"FoldedSubject",
                   "Subject: =?ISO-8859-1?Q?Caf=E9_cr=E8me?= and\r\n =?ISO-8859-1?Q?cr=EApes?=\r\n"
                   "\tfor two\r\nFrom: Al <al@x.org>\r\n",
                   "Al <al@x.org>", "Café crème and crêpes for two", ""},
        HeaderCase{"FoldedFrom", "From: =?UTF-8?Q?Gr=C3=BC?=\r\n =?UTF-8?Q?n?=\r\n <g@x.org>\r\n",
                   "Grün <g@x.org>", "", ""},
        // The first of each header counts.
        HeaderCase{"FirstOnly", "Subject: one\nSubject: two\n", "", "one", ""},
        // The body's lines are not headers.
        HeaderCase{"BodyIsNotHeader", "To: x\n\nFrom: Mallory <m@x.org>\nSubject: no\n", "", "",
                   ""},
        // The date keeps at most 26 characters of its value, up to the line end.
        HeaderCase{"LongDate", "Date:   Monday, 19 May 2003 10:11:12 +0300 (MSK)\n", "", "",
                   "Monday, 19 May 2003 10:"},
        HeaderCase{"ShortDate", "Date: 19 May 2003\r\n", "", "", "19 May 2003"},
        // The parser stops at the line end: nothing of the following lines is carried in.
        HeaderCase{"NoCarryOver", "Subject: short\r\nX-Other: long text\r\n\r\nbody text", "",
                   "short", ""},
        // Names that only begin like a wanted header are other headers.
        HeaderCase{"SimilarNames", "From-Address: x\nSubjects: y\nDated: z\n", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the first 4,096 bytes of a message are looked at.
TEST(HeaderParse, LooksAtTheFirst4096Bytes) {
    const std::string pad = "X-Pad: " + std::string(4096, 'p') + "\r\n";
    EXPECT_EQ(Parse("Subject: early\r\n" + pad).subject, "early");
    EXPECT_EQ(Parse(pad + "Subject: late\r\n").subject, "");
}

}  // namespace
