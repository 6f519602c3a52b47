// The search dialog's rules: name patterns, the cluster range typed, the date range; and
// the preview's choice of display by the file's name.
#include "app/item_search.h"

#include <gtest/gtest.h>

#include "app/preview_kind.h"

namespace {

struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(NamePattern, FollowsTheStarAndExtensionRules) {
    const PatternCase cases[] = {
        // A lone star, a dot and an extension: every name with that extension.
        {"*.txt", "notes.txt", true},
        {"*.txt", "NOTES.TXT", true},
        {"*.txt", "notes.doc", false},
        {"*.txt", "notes", false},
        {"*.txt", "txt", false},
        // The extension is everything after the first dot.
        {"*.gz", "archive.tar.gz", false},
        {"*.tar.gz", "archive.tar.gz", true},
        // A word and a trailing star without a dot: names that begin with the word and
        // have no extension.
        {"rep*", "report", true},
        {"rep*", "REPLY", true},
        {"rep*", "report.doc", false},
        {"rep*", "prepare", false},
        // The same followed by a dot and a star: whatever the extension.
        {"rep*.*", "report.doc", true},
        {"rep*.*", "report", true},
        {"rep*.*", "area.doc", false},
        // ... or by a dot and an extension: that one only.
        {"rep*.doc", "report.doc", true},
        {"rep*.doc", "report.txt", false},
        // A leading star and a word with an extension: the whole name contains the word and
        // the extension is that one.
        {"*port.txt", "report.txt", true},
        {"*port.txt", "PORTABLE.TXT", true},
        {"*port.txt", "report.doc", false},
        {"*port.txt", "rapport", false},
        // The word may be found in the extension part of the whole name.
        {"*doc.*", "report.doc", true},
        // A word between two stars reads as the leading-star form.
        {"*port*.*", "my-portrait.png", true},
        {"*port*", "report", true},
        {"*port*", "report.txt", false},
        // A plain name: equal names, whatever the extension.
        {"report.xyz", "report.doc", true},
        {"report.xyz", "REPORT", true},
        {"report", "report.doc", true},
        {"report", "reports.doc", false},
        {"Photo.jpg", "PHOTO.JPG", true},
        // A lone star is a leading star with no word: names without extension; "*.*" all.
        {"*", "readme", true},
        {"*", "readme.txt", false},
        {"*.*", "readme.txt", true},
        {"*.*", "readme", true},
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(app::NamePatternMatches(c.pattern, c.name), c.matches)
            << c.pattern << " on " << c.name;
}

struct RangeCase {
    const char* first;
    const char* last;
    bool accepted;
};

TEST(ClusterRange, TakesNumbersFromTwoToTheHighestInOrder) {
    const RangeCase cases[] = {
        {"1", "10", false},
        {"2", "2", true},
        {"2", "100", true},
        {"2", "101", false},
        {"10", "9", false},
        {"", "9", false},
        {"9", "", false},
        {"x", "9", false},
        {"3a", "9", false},
        {"-2", "9", false},
        {"100", "100", true},
        {"0", "0", false},
        {"2", "18446744073709551616", false},
    };
    for (const RangeCase& c : cases) {
        const auto range = app::ParseClusterRange(c.first, c.last, 100);
        EXPECT_EQ(range.has_value(), c.accepted) << c.first << " … " << c.last;
        if (range && c.accepted) {
            EXPECT_EQ(range->first, std::stoull(c.first));
            EXPECT_EQ(range->last, std::stoull(c.last));
        }
    }
}

disk::FoundItem Item(uint64_t cluster, int year, int month, int day) {
    disk::FoundItem item;
    item.Name = "a.txt";
    item.FirstCluster = cluster;
    item.Modified.year = year;
    item.Modified.month = month;
    item.Modified.day = day;
    item.Modified.has_date = year != 0;
    return item;
}

TEST(SearchMatches, ClusterAndDateRangesIncludeBothEnds) {
    app::SearchQuery clusters;
    clusters.mode = app::SearchMode::Cluster;
    clusters.first = 2;
    clusters.last = 2;
    EXPECT_TRUE(app::SearchMatches(clusters, Item(2, 2011, 3, 4)));
    EXPECT_FALSE(app::SearchMatches(clusters, Item(3, 2011, 3, 4)));
    // NTFS items are compared by the sector of their record, as the cluster column shows.
    disk::FoundItem ntfs = Item(0, 2011, 3, 4);
    ntfs.Origin = disk::ItemOrigin::Ntfs;
    ntfs.EntrySector = 2;
    EXPECT_TRUE(app::SearchMatches(clusters, ntfs));

    app::SearchQuery dates;
    dates.mode = app::SearchMode::Date;
    dates.date_from = "2011-03-04";
    dates.date_to = "2011-03-10";
    EXPECT_TRUE(app::SearchMatches(dates, Item(5, 2011, 3, 4)));
    EXPECT_TRUE(app::SearchMatches(dates, Item(5, 2011, 3, 10)));
    EXPECT_FALSE(app::SearchMatches(dates, Item(5, 2011, 3, 3)));
    EXPECT_FALSE(app::SearchMatches(dates, Item(5, 2011, 3, 11)));
    EXPECT_FALSE(app::SearchMatches(dates, Item(5, 0, 0, 0)));  // no date
}

struct KindCase {
    const char* name;
    app::PreviewKind kind;
};

TEST(PreviewKind, ByTheExtensionWithoutRegardToCase) {
    using K = app::PreviewKind;
    const KindCase cases[] = {
        {"PHOTO.JPG", K::Picture},   {"photo.jpg", K::Picture},  {"a.jpeg", K::Picture},
        {"a.PNG", K::Picture},       {"a.gif", K::Picture},      {"a.bmp", K::Picture},
        {"a.tif", K::Picture},       {"a.Ico", K::Icon},         {"report.html", K::WebPage},
        {"index.htm", K::WebPage},   {"notes.txt", K::Text},     {"a.b.LOG", K::Text},
        {"report.pdf", K::Document}, {"x.cpp", K::Document},     {"noext", K::Document},
        {"jpg", K::Document},        {"a.jpg.exe", K::Document},
    };
    for (const KindCase& c : cases) EXPECT_EQ(app::PreviewKindOf(c.name), c.kind) << c.name;
}

TEST(PreviewKind, WebPagesNestedTooDeeplyAreTold) {
    auto repeat = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    struct Case {
        std::string html;
        bool bounded;
    };
    const Case cases[] = {
        {"<html><body><p>plain<p>paragraphs</body></html>", true},
        {repeat("<table><tr><td>", 8), true},
        {repeat("<TABLE><tr><td>", 9), false},
        {repeat("<table><tr><td>x</td></tr></table>", 500), true},  // many, side by side
        {repeat("<div>", 100), true},
        {repeat("<div>", 101), false},
        {repeat("<div></div>", 100000), true},
        {repeat("<p>", 100000), true},  // paragraphs close themselves
        {"<!-- " + repeat("<table>", 50) + " -->", true},
        {repeat("<tablex>", 50), true},
        {repeat("<table", 50), false},  // a cut tag still opens one
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::HtmlNestingBounded(c.html), c.bounded) << c.html.substr(0, 60);
}

TEST(PreviewKind, CopiesAtMostTheBoundedBytes) {
    using K = app::PreviewKind;
    EXPECT_EQ(app::PreviewCopyBytes(K::Picture, 1000), 1000u);
    EXPECT_EQ(app::PreviewCopyBytes(K::Picture, app::PREVIEW_PICTURE_LIMIT),
              app::PREVIEW_PICTURE_LIMIT);
    EXPECT_EQ(app::PreviewCopyBytes(K::Picture, app::PREVIEW_PICTURE_LIMIT + 1), 0u);
    EXPECT_EQ(app::PreviewCopyBytes(K::Text, uint64_t{1} << 30), app::PREVIEW_TEXT_LIMIT);
    EXPECT_EQ(app::PreviewCopyBytes(K::WebPage, 10), 10u);
    EXPECT_EQ(app::PreviewCopyBytes(K::Document, uint64_t{1} << 30), uint64_t{1} << 30);
}

}  // namespace
