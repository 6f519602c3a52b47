// The session's Data Recovery state lives with the volume it was found on: a new selection,
// an adopted candidate or a raw area drops it, so nothing of one volume is listed or saved
// for another (and nothing refers to the engines it was read with).
#include <gtest/gtest.h>

#include "app/recovery_session.h"
#include "tests/support/fixtures.h"

namespace {

TEST(DataRecoverySession, LostDataGoesWithTheSelectionItWasFoundOn) {
    const std::string reformatted = testsupport::Fixture("fat32_reformatted") + "/volume.img";
    const std::string other = testsupport::Fixture("fat16") + "/volume.img";
    platform::MachineOptions options;
    options.no_devices = true;
    app::CRecoverySession session(options);

    auto recover = [&] {
        ASSERT_FALSE(session.PrepareDataRecovery());
        disk::ProgressSink sink;
        disk::ContinueFlag running{true};
        session.ScanLostData(session.DefaultScope(), sink, running);
        session.RebuildFolders(sink);
    };
    ASSERT_FALSE(session.SelectSource({reformatted, -1}));
    recover();
    ASSERT_FALSE(session.LostFolderRows().empty());
    ASSERT_FALSE(session.LostFileTypes().empty());

    // Another volume: nothing found on the first is offered for it.
    ASSERT_FALSE(session.SelectSource({other, -1}));
    EXPECT_FALSE(session.HasLostData());
    EXPECT_TRUE(session.LostFolderRows().empty());
    EXPECT_TRUE(session.LostFileTypes().empty());
    EXPECT_TRUE(session.ListRecovered().empty());

    // The same after a candidate of a search is adopted, and after a raw area is chosen.
    app::SourceRequest whole{reformatted, -1};
    whole.whole = true;
    ASSERT_FALSE(session.SelectSource(whole));
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    const auto rows = session.SearchPartitions(sink, running);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_FALSE(session.AdoptCandidate(rows[0]));
    recover();
    ASSERT_FALSE(session.LostFolderRows().empty());
    ASSERT_FALSE(session.SelectRaw(4096));
    EXPECT_TRUE(session.LostFolderRows().empty());
    EXPECT_TRUE(session.LostFileTypes().empty());
}

}  // namespace
