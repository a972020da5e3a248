// The order of the calls that make a replaced file survive a power loss: its data
// reaches the disk before it takes the old file's name, and the new name reaches
// the disk after. A file that skips either call still comes out right until the
// power fails, so only the calls themselves show it (file_sync_watch.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "file_sync_watch.h"
#include "platform/replace_file.h"
#include "support/temp_folder.h"

namespace clv::platform {
namespace {

namespace fs = std::filesystem;
using clv::test::FileSyncWatch;
using clv::test::TempFolder;

struct SyncCase {
    const char* name;
    bool fileThere;  // the file replaced exists, or is made
    Durability durability;
};

void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

class ReplaceFileSyncs : public ::testing::TestWithParam<SyncCase> {};

TEST_P(ReplaceFileSyncs, TheDataReachesTheDiskBeforeTheRenameAndTheRenameAfter) {
    const SyncCase& c = GetParam();
    TempFolder dir;
    const fs::path folder = fs::canonical(dir.path());
    const fs::path target = folder / "parameters.xml";
    const fs::path temporary = folder / "parameters.xml.1234-0.tmp";
    if (c.fileThere) dir.write("parameters.xml", "old\n");

    std::vector<std::string> calls;
    {
        FileSyncWatch watch;
        ASSERT_EQ(replaceThroughTemporary(target, temporary, [](std::ostream& out) { out << "new\n"; },
                                          ReplaceStep::None, c.durability),
                  "");
        calls = watch.calls();
    }

    EXPECT_EQ(clv::test::readFile(target), "new\n");
    const std::string rename = "rename " + temporary.string() + " " + target.string();
    const std::vector<std::string> expected =
        c.durability == Durability::ToDisk
            ? std::vector<std::string>{"fsync " + temporary.string(), rename, "fsync " + folder.string()}
            : std::vector<std::string>{rename};
    EXPECT_EQ(calls, expected);
}

INSTANTIATE_TEST_SUITE_P(
    ReplaceFile, ReplaceFileSyncs,
    ::testing::Values(SyncCase{"AFileReplaced", true, Durability::ToDisk},
                      SyncCase{"AFileMade", false, Durability::ToDisk},
                      // A file of the run alone takes neither sync.
                      SyncCase{"AFileOfTheRunReplaced", true, Durability::RunOnly},
                      SyncCase{"AFileOfTheRunMade", false, Durability::RunOnly}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// A copy kept aside is on the disk once made, and made where it is named only.
TEST(ReplaceFile, ANewFileReachesTheDiskAndNeverTakesTheNameOfAnother) {
    TempFolder dir;
    const fs::path copy = fs::canonical(dir.path()) / "EHAM0.xml";
    bool exists = true;
    std::vector<std::string> calls;
    {
        FileSyncWatch watch;
        EXPECT_EQ(writeNewFile(copy, "kept\n", 0644, exists), "");
        calls = watch.calls();
    }
    EXPECT_FALSE(exists);
    EXPECT_EQ(calls, std::vector<std::string>{"fsync " + copy.string()});
    EXPECT_EQ(clv::test::readFile(copy), "kept\n");

    const std::string failure = writeNewFile(copy, "other\n", 0644, exists);
    EXPECT_TRUE(exists);
    EXPECT_EQ(failure, copy.string() + " cannot be made: File exists");
    EXPECT_EQ(clv::test::readFile(copy), "kept\n");
}

}  // namespace
}  // namespace clv::platform
