// ferromax-cli mail on the FAT and NTFS mail volumes (tests/fixtures/mail_fat.sh,
// mail_ntfs.sh): the numbered stores with their message counts, one store's messages listed
// and exported as undbx extracts them, and refusals that say why.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/fixtures.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using clitest::Cli;
using clitest::CliErr;

struct Volume {
    const char* recipe;
    const char* image;
    bool ntfs;
};

class MailCli : public ::testing::TestWithParam<Volume> {
  protected:
    std::string Dir() const { return testsupport::Fixture(GetParam().recipe); }
    std::string Image() const { return Dir() + "/" + GetParam().image; }
};

std::multiset<std::string> HashesIn(const std::string& dir) {
    std::multiset<std::string> hashes;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) hashes.insert(testsupport::Sha256Of(e.path().string()));
    return hashes;
}

TEST_P(MailCli, ListsTheStoresAndExportsTheMessagesOfOne) {
    std::string out;
    ASSERT_EQ(Cli("mail '" + Image() + "' --json", &out), 0) << out;
    const json stores = json::parse(out)["stores"];
    // path -> "format deleted messages deleted_messages"
    std::map<std::string, std::string> rows;
    std::map<std::string, int> index;
    for (const json& s : stores) {
        rows[s["path"].get<std::string>()] = s["format"].get<std::string>() +
                                             (s["deleted"].get<bool>() ? " deleted " : " live ") +
                                             std::to_string(s["messages"].get<int>()) + " " +
                                             std::to_string(s["deleted_messages"].get<int>());
        index[s["path"].get<std::string>()] = s["index"].get<int>();
    }
    std::map<std::string, std::string> expected = {
        {"Mail/Inbox.dbx", "dbx live 5 0"},    {"Mail/Old/Sent.dbx", "dbx live 3 2"},
        {"Trash/Gone.dbx", "dbx deleted 5 0"}, {"Mail/binary.mbx", "binary live 3 0"},
        {"Mail/eudora.mbx", "text live 3 0"},  {"Mail/unix.mbx", "text live 3 0"},
    };
    if (GetParam().ntfs) {
        expected["Mail/tiny.mbx"] = "text live 1 0";
        expected["Packed/Packed.dbx"] = "dbx live 5 0";
        expected["Orphan.dbx"] = "dbx deleted 5 0";
    }
    EXPECT_EQ(rows, expected);

    // The deleted store's messages, exported: what undbx extracts from the store's file.
    const std::string dest = testsupport::ScratchDir("mail_cli_export");
    ASSERT_EQ(Cli("mail '" + Image() + "' --store " + std::to_string(index["Trash/Gone.dbx"]) +
                      " --json --out '" + dest + "'",
                  &out),
              0)
        << out;
    const json messages = json::parse(out)["messages"];
    EXPECT_EQ(messages.size(), 5u);
    EXPECT_EQ(HashesIn(dest), HashesIn(Dir() + "/src/undbx/inbox"));

    // The messages deleted inside a store, alone.
    ASSERT_EQ(Cli("mail '" + Image() + "' --store " + std::to_string(index["Mail/Old/Sent.dbx"]) +
                      " --filter deleted --json",
                  &out),
              0);
    const json deleted = json::parse(out)["messages"];
    ASSERT_EQ(deleted.size(), 2u);
    for (const json& m : deleted) EXPECT_EQ(m["status"].get<std::string>().substr(0, 3), "DEL");
}

TEST_P(MailCli, RefusalsSayWhy) {
    std::string err;
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"--store 99", "there is no store 99"},
        {"--folder Mail/Nope", "\"Nope\""},
        {"--out /tmp/x", "--out needs --store"},
        {"--store 1 --out /", "Root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(CliErr("mail '" + Image() + "' " + c.args, &err), 1);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    EXPECT_EQ(CliErr("mail '" + Image() + "' --filter some", &err), 2);
}

INSTANTIATE_TEST_SUITE_P(Volumes, MailCli,
                         ::testing::Values(Volume{"mail_fat", "volume.img", false},
                                           Volume{"mail_ntfs", "image.ntfs", true}),
                         [](const auto& info) { return std::string(info.param.recipe); });

}  // namespace
