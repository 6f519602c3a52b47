// Result files over the recovery session: what one session found on the fixture volumes is
// saved, and a second session, which never scanned, loads it into the same lists; a volume
// formatted again since, a damaged archive and a destination the description cannot carry
// are refused without touching anything.
#include "app/result_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/recovery_session.h"
#include "format/result_archive.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Prints both presence flags before the fields, so a missing date and a zeroed date read
// differently.
std::string TimeOf(const disk::ItemTime& t) {
    std::ostringstream s;
    s << t.has_date << t.has_time << ' ' << t.year << '-' << t.month << '-' << t.day << ' '
      << t.hour << ':' << t.minute << ':' << t.second;
    return s.str();
}

// Every field of a row, so that a difference names itself.
std::string Describe(const disk::FoundItem& i) {
    std::ostringstream s;
    // Origin, Type and Status are cast to int so they print as numbers.
    s << int(i.Origin) << '|' << i.Name << '|' << i.FolderPath << '|' << int(i.Type) << '|'
      << int(i.Status) << '|' << i.Size << '|' << i.FirstCluster << '|' << i.Record << '|'
      << i.EntrySector << '|' << TimeOf(i.Created) << '|' << TimeOf(i.Modified) << '|'
      << i.FileTypeIndex << '|' << i.EntryOffset << '|' << i.LongNameCount << '|'
      << i.LongNameSector << '|' << i.LongNameOffset << '|' << i.ParentRecord << '|' << i.Sequence
      << '|' << i.Stream << '|' << i.Lost << i.Virtual << '|' << i.SignatureRow;
    return s.str();
}

// Keeps the list's order, so ExpectSame compares row by row.
std::vector<std::string> Describe(const disk::FoundItemList& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(Describe(i));
    return out;
}

// What the result tree and its lists show of a session.
struct Shown {
    // One row list for each view, in the order ShownBy fills them.
    std::vector<std::string> root, folders, files, opened, lost_folders, lost_files, recovered;
};

// Collects the same views from any session, so a scanned session and a loaded session can be
// compared with it. A folder found both among the deleted folders and in the root is opened twice,
// and the two sessions repeat it alike.
Shown ShownBy(app::CRecoverySession& s) {
    Shown out;
    out.root = Describe(s.RootEntries());
    out.folders = Describe(s.DeletedFolders());
    out.files = Describe(s.DeletedFiles());
    // What the tree shows below the deleted folders and the root's folders when opened.
    for (const disk::FoundItemList* list : {&s.DeletedFolders(), &s.RootEntries()}) {
        for (const disk::FoundItem& folder : *list) {
            if (!folder.IsFolder()) continue;
            out.opened.push_back("in " + folder.Name);
            for (const auto& row : Describe(s.ListFolder(folder))) out.opened.push_back(row);
        }
    }
    out.lost_folders = Describe(s.LostFolderRows());
    for (const auto& type : s.LostFileTypes()) {
        // Each lost-file type adds a header line with its tag and count, followed by that type's
        // rows.
        out.lost_files.push_back(type.tag + " " + std::to_string(type.count));
        for (const auto& row : Describe(s.ListLostFiles(type.tag))) out.lost_files.push_back(row);
    }
    s.ForEachRecovered(
        nullptr,
        [&](const app::ListedEntry& e) {
            out.recovered.push_back(e.path + " " + std::to_string(e.size) + " " + e.category);
        },
        false);
    return out;
}

// The same rows in the same order; a difference is named by its first row.
void ExpectSame(const std::vector<std::string>& loaded, const std::vector<std::string>& scanned,
                const char* what) {
    // A length mismatch is reported, but the shared rows are still compared; only the first
    // differing row is named, then the comparison stops.
    EXPECT_EQ(loaded.size(), scanned.size()) << what;
    for (size_t i = 0; i < std::min(loaded.size(), scanned.size()); ++i) {
        if (loaded[i] == scanned[i]) continue;
        ADD_FAILURE() << what << " row " << i << ":\n  loaded  " << loaded[i] << "\n  scanned "
                      << scanned[i];
        return;
    }
}

platform::MachineOptions NoDevices() {
    platform::MachineOptions options;
    options.no_devices = true;
    return options;
}

// The steps run in order: select, prepare, scan, build lists, finish. A failed ASSERT here ends
// only this helper; the calling test goes on with whatever the session holds.
void Undelete(app::CRecoverySession& s, const std::string& image) {
    ASSERT_FALSE(s.SelectSource({image, -1}));
    ASSERT_FALSE(s.PrepareUndelete({}));
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    s.ScanUndelete(sink, running);
    s.MakeResultLists();
    s.FinishUndelete();
}

void Recover(app::CRecoverySession& s, const std::string& image) {
    ASSERT_FALSE(s.SelectSource({image, -1}));
    fat::NameOptions names;
    // Sets the replacement character, which the description test below checks as the fallback
    // letter.
    names.replacement = "@";
    ASSERT_FALSE(s.PrepareDataRecovery(names));
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    s.ScanLostData(s.DefaultScope(), sink, running);
    s.RebuildFolders(sink);
    // The undelete scan runs only if the lost-data steps left the session with a volume.
    if (s.HasVolume()) s.ScanUndelete(sink, running);
    s.MakeResultLists();
    s.FinishUndelete();
}

// When recover is true, a case uses Recover instead of Undelete.
struct RoundTripCase {
    const char* recipe;
    const char* image;
    bool recover;
};

class ResultRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ResultRoundTrip, ALoadedResultShowsWhatTheScanShowed) {
    const RoundTripCase& c = GetParam();
    const std::string image = testsupport::Fixture(c.recipe) + "/" + c.image;
    const std::string dir = testsupport::ScratchDir(std::string("result_") + c.recipe);
    const std::string dat = dir + "/scan.dat";

    Shown before;
    {
        app::CRecoverySession scanned(NoDevices());
        if (c.recover) {
            Recover(scanned, image);
        } else {
            Undelete(scanned, image);
        }
        before = ShownBy(scanned);
        ASSERT_FALSE(scanned.SaveResult(dat));
    }
    // Saving scan.dat also writes its description scan.dfn beside it.
    ASSERT_TRUE(fs::exists(dir + "/scan.dfn"));
    // These checks keep the later comparisons from passing merely because both sides are empty.
    if (c.recover) {
        ASSERT_FALSE(before.lost_folders.empty() && before.lost_files.empty());
    } else {
        ASSERT_FALSE(before.files.empty());
    }

    app::CRecoverySession loaded(NoDevices());
    uint64_t counted = 0;
    // The callback keeps the last count reported. That count must cover at least the deleted
    // folders and deleted files.
    const app::SessionError e = loaded.LoadResult(dat, {}, [&](uint64_t n) { counted = n; });
    ASSERT_FALSE(e) << e.sentence;
    EXPECT_TRUE(loaded.ResultLoaded());
    EXPECT_TRUE(loaded.HasResults());
    const Shown after = ShownBy(loaded);
    ExpectSame(after.root, before.root, "root");
    ExpectSame(after.folders, before.folders, "deleted folders");
    ExpectSame(after.files, before.files, "deleted files");
    ExpectSame(after.opened, before.opened, "folders opened");
    ExpectSame(after.lost_folders, before.lost_folders, "lost folders");
    ExpectSame(after.lost_files, before.lost_files, "lost files");
    ExpectSame(after.recovered, before.recovered, "recovered");
    EXPECT_GE(counted, before.folders.size() + before.files.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ResultRoundTrip,
                         testing::Values(RoundTripCase{"fat16", "volume.img", false},
                                         RoundTripCase{"ntfs_streams", "image.ntfs", false},
                                         RoundTripCase{"fat32_reformatted", "volume.img", true},
                                         RoundTripCase{"ntfs_reformat_1k", "image.ntfs", true}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                             // The suffix tells apart the two kinds of run over the same recipe.
                             return std::string(info.param.recipe) +
                                    (info.param.recover ? "_recover" : "_undelete");
                         });

// The deleted-name letter of a description goes into names that may be saved: a path
// separator or a control character from a damaged or crafted file is not taken.
TEST(ResultDescription, TakesOnlyALetterTheSettingsWouldTake) {
    app::ResultVolume v;
    v.found_prefix = '#';
    // Converting a volume to description values and back keeps a valid letter. The test shows the
    // values at index 10 feeding found_prefix.
    auto values = app::DfnValues(v);
    EXPECT_EQ(app::FromDfnValues(values).found_prefix, '#');
    // A separator, a control character, two letters and an empty value each fall back to '@'.
    for (const char* bad : {"/", "\\", "\x01", "ab", ""}) {
        values[10] = bad;
        EXPECT_EQ(app::FromDfnValues(values).found_prefix, '@') << bad;
    }
}

TEST(ResultLoad, AVolumeFormattedAgainIsConflictingAndChangesNothing) {
    const std::string dir = testsupport::ScratchDir("result_reformatted");
    // Works on a copy, so reformatting it leaves the fixture untouched for the other tests.
    const std::string copy = dir + "/volume.img";
    fs::copy_file(testsupport::Fixture("fat16") + "/volume.img", copy,
                  fs::copy_options::overwrite_existing);
    {
        app::CRecoverySession scanned(NoDevices());
        Undelete(scanned, copy);
        ASSERT_FALSE(scanned.SaveResult(dir + "/scan.dat"));
    }
    // Formatted again with other clusters: the data area starts elsewhere.
    ASSERT_EQ(testsupport::RunCommand("mkfs.fat -F 16 -s 8 '" + copy + "' >/dev/null 2>&1"), 0);

    app::CRecoverySession other(NoDevices());
    // The loading session has scanned the untouched fixture. A refused load must leave its lists
    // and its FirstDataSector exactly as they were.
    Undelete(other, testsupport::Fixture("fat16") + "/volume.img");
    const Shown before = ShownBy(other);
    const disk::VolumeInfo volume = other.Volume();
    const app::SessionError e = other.LoadResult(dir + "/scan.dat");
    EXPECT_EQ(e.string_id, app::STR_RESULT_CONFLICT) << e.sentence;
    EXPECT_NE(e.sentence.find("in the result"), std::string::npos) << e.sentence;
    EXPECT_FALSE(other.ResultLoaded());
    const Shown after = ShownBy(other);
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.folders, before.folders);
    EXPECT_EQ(after.root, before.root);
    EXPECT_EQ(other.Volume().FirstDataSector, volume.FirstDataSector);
}

TEST(ResultLoad, DamagedPairsAreRefusedAndChangeNothing) {
    const std::string dir = testsupport::ScratchDir("result_damaged");
    const std::string image = testsupport::Fixture("fat16") + "/volume.img";
    {
        app::CRecoverySession scanned(NoDevices());
        Undelete(scanned, image);
        ASSERT_FALSE(scanned.SaveResult(dir + "/good.dat"));
    }
    std::ifstream in(dir + "/good.dat", std::ios::binary);
    const std::string dat((std::istreambuf_iterator<char>(in)), {});
    std::ifstream din(dir + "/good.dfn", std::ios::binary);
    const std::string dfn((std::istreambuf_iterator<char>(din)), {});
    // Gives the truncated case a real cut to make.
    ASSERT_GT(dat.size(), 100u);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    };
    // tail_comma drops the description's last 12 characters. The cases built from it either drop
    // one more value or add one, so the number of values does not match.
    const std::string tail_comma = dfn.substr(0, dfn.size() - 12);
    struct Case {
        const char* name;
        std::string dat, dfn;
    } cases[] = {
        {"truncated", dat.substr(0, dat.size() / 2), dfn},
        {"huge_count", std::string("\xFF\xFF\xFF\xFF\xFF\x7F", 6) + dat.substr(2), dfn},
        {"missing_dfn", dat, ""},
        {"dfn_34_values", dat,
         tail_comma.substr(0, tail_comma.rfind(',', tail_comma.size() - 2) + 1) + "Ferromax 2.0"},
        {"dfn_36_values", dat, tail_comma + "F,Ferromax 2.0"},
    };
    app::CRecoverySession other(NoDevices());
    Undelete(other, image);
    const Shown before = ShownBy(other);
    for (const Case& c : cases) {
        write(std::string(c.name) + ".dat", c.dat);
        // Removes any description left by an earlier run, so an empty dfn means no description
        // file at all.
        fs::remove(dir + "/" + c.name + ".dfn");
        if (!c.dfn.empty()) write(std::string(c.name) + ".dfn", c.dfn);
        const app::SessionError e = other.LoadResult(dir + "/" + c.name + ".dat");
        EXPECT_EQ(e.string_id, app::STR_RESULT_CORRUPT) << c.name << ": " << e.sentence;
        EXPECT_FALSE(e.sentence.empty()) << c.name;
        // Every refusal is checked against the same session, so a partial load left behind by any
        // earlier case would show up here.
        EXPECT_EQ(ShownBy(other).files, before.files) << c.name;
    }
}

TEST(ResultSave, RefusesWhatCouldNotBeLoadedAndReplacesWholeFiles) {
    const std::string dir = testsupport::ScratchDir("result_save");
    const std::string image = testsupport::Fixture("fat32_reformatted") + "/volume.img";
    // The recovery session holds more records than an undelete of the same image, and the
    // replacement check later relies on that.
    app::CRecoverySession big(NoDevices());
    Recover(big, image);

    // A destination with a comma would make the description unreadable: refused, nothing
    // written.
    big.SetDestination(dir + "/rescued,files");
    const app::SessionError comma = big.SaveResult(dir + "/comma.dat");
    EXPECT_NE(comma.sentence.find("comma"), std::string::npos) << comma.sentence;
    EXPECT_FALSE(fs::exists(dir + "/comma.dat"));
    EXPECT_FALSE(fs::exists(dir + "/comma.dfn"));
    // Restores a destination without a comma, so the later saves are accepted.
    big.SetDestination(dir + "/rescued");

    // Saved again with fewer records (the Undelete of the same volume, without what Data
    // Recovery found): the file holds only the second save, whole.
    ASSERT_FALSE(big.SaveResult(dir + "/twice.dat"));
    // The size of the first save, used to show that the second save replaced the file.
    const auto first_size = fs::file_size(dir + "/twice.dat");
    app::CRecoverySession small(NoDevices());
    Undelete(small, image);
    ASSERT_FALSE(small.SaveResult(dir + "/twice.dat"));
    // A smaller file shows that the second save did not write over the larger one in place and
    // leave its tail behind.
    EXPECT_LT(fs::file_size(dir + "/twice.dat"), first_size);
    std::ifstream in(dir + "/twice.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<format::ResultRecord> records;
    std::string why;
    ASSERT_TRUE(format::ReadResultArchive(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), records, &why))
        << why;
    // The archive parses completely and holds one record for each deleted file and each deleted
    // folder of the second session.
    EXPECT_EQ(records.size(), small.DeletedFiles().size() + small.DeletedFolders().size());
    // Nothing but the pair is left in the folder (no temporary file).
    std::set<std::string> names;
    // Only the pair may remain; the refused comma save left no files behind either.
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"twice.dat", "twice.dfn"}));
}

}  // namespace
