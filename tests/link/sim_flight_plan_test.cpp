#include "link/sim_flight_plan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/folders.h"
#include "core/log.h"
#include "support/folder_rights.h"
#include "support/temp_folder.h"

using clv::ReplaceStep;
using clv::test::FolderWriteLocked;
using clv::test::readFile;
using clv::test::TempFolder;
using clv::test::temporariesBeside;
namespace fs = std::filesystem;

namespace {

class FlightPlans : public ::testing::Test {
protected:
    void SetUp() override {
        previous = g_programDataFolder;
        g_programDataFolder = dir / "Calvorinth";
    }
    void TearDown() override {
        gf_failNextReplaceStep(ReplaceStep::None);
        g_programDataFolder = previous;
        flightPlanFolder.clear();
    }
    TempFolder dir;
    Path previous;
};

}  // namespace

TEST_F(FlightPlans, TheFolderIsMadeBelowTheProgramDataFolderAndRemovedWithItsFiles) {
    ASSERT_TRUE(gf_createPlnFolder());
    EXPECT_EQ(flightPlanFolder, dir / "Calvorinth" / "orig_dest");
    EXPECT_TRUE(fs::is_directory(flightPlanFolder));
    EXPECT_TRUE(gf_createPlnFolder());  // a second time finds it
    ASSERT_EQ(gf_writePln(flightPlanFolder / gf_plnPath(7), 2, "EDDF", "LEPA"), "");
    EXPECT_TRUE(gf_removeFlightPlanFolder());
    EXPECT_FALSE(fs::exists(flightPlanFolder));
    EXPECT_TRUE(fs::exists(g_programDataFolder));
    EXPECT_TRUE(gf_removeFlightPlanFolder());  // nothing left to remove
}

TEST_F(FlightPlans, AFolderThatCannotBeMadeIsThrownNamingTheStep) {
    dir.write("Calvorinth", "a file where the folder should be");
    try {
        gf_createPlnFolder();
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("create_directory"), std::string::npos) << e.what();
    }
}

// A run as root with a user's HOME whose ~/.config is the user's link to a folder
// of root's: the flight plan folder is made nowhere, and the one root keeps there
// is not removed at the end of the run; the log says which link and why.
TEST_F(FlightPlans, ARunAsRootMakesAndRemovesNothingThroughAUsersLinkToRootsFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root";
    const fs::path base = fs::canonical(dir.path());
    dir.write("roots/Calvorinth/orig_dest/1.pln", "root's plan");
    fs::create_directories(base / "home");
    fs::create_symlink(base / "roots", base / "home" / ".config");
    ASSERT_EQ(::lchown((base / "home" / ".config").c_str(), 65534, 65534), 0);
    g_programDataFolder = base / "home" / ".config" / "Calvorinth";
    std::vector<std::string> lines;
    {
        clv::LogHold hold(lines);
        EXPECT_FALSE(gf_createPlnFolder());
        EXPECT_FALSE(gf_removeFlightPlanFolder());
    }
    const std::string why = (base / "home" / ".config").string() + " is user 65534's link to " +
                            (base / "roots").string() +
                            ", which is user 0's: a run as root follows no user's link to a folder that is not that "
                            "user's";
    EXPECT_EQ(lines, (std::vector<std::string>{why, "gf_removeFlightPlanFolder: " + why}));
    EXPECT_EQ(dir.read("roots/Calvorinth/orig_dest/1.pln"), "root's plan");
}

TEST_F(FlightPlans, FileHoldsTheRouteWithTheFlightRulesOfTheCategory) {
    EXPECT_EQ(gf_plnPath(12345), "12345.pln");
    ASSERT_TRUE(gf_createPlnFolder());
    const fs::path path = flightPlanFolder / gf_plnPath(12345);
    ASSERT_EQ(gf_writePln(path, 3, "EGLL", "KJFK"), "");
    EXPECT_EQ(readFile(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
              "<FlightPlan.FlightPlan>\n"
              "<FPType>IFR</FPType>\n"
              "<DepartureID>EGLL</DepartureID>\n"
              "<DestinationID>KJFK</DestinationID>\n"
              "</FlightPlan.FlightPlan>\n"
              "</SimBase.Document>\n");
    const char* rules[] = {"VFR", "IFR", "IFR", "IFR", "VFR", "VFR"};  // Light .. Rotorcraft
    for (std::uint32_t category = 0; category < 6; ++category) {
        EXPECT_STREQ(gf_flightRules(category), rules[category]) << category;
    }
}

TEST_F(FlightPlans, RouteTextsAreEscapedSoTheFileStaysXml) {
    ASSERT_TRUE(gf_createPlnFolder());
    const fs::path path = flightPlanFolder / gf_plnPath(1);
    ASSERT_EQ(gf_writePln(path, 5, "A<B", "C&D \xC3\xA9"), "");
    const std::string text = readFile(path);
    EXPECT_NE(text.find("<FPType>VFR</FPType>"), std::string::npos);
    EXPECT_NE(text.find("<DepartureID>A&lt;B</DepartureID>"), std::string::npos) << text;
    EXPECT_NE(text.find("<DestinationID>C&amp;D \xC3\xA9</DestinationID>"), std::string::npos) << text;
}

// A plan that cannot be written says why, naming its file; a plan written before
// under the same object id stays whole, and nothing is left beside it.
TEST_F(FlightPlans, AFileThatCannotBeWrittenSaysWhyAndLeavesTheOldPlanWhole) {
    ASSERT_TRUE(gf_createPlnFolder());
    const fs::path path = flightPlanFolder / gf_plnPath(42);
    const std::string oldPlan = "<old plan/>\n";

    // A folder that does not exist: nothing is made.
    const fs::path nowhere = dir / "no" / "such" / "folder" / "1.pln";
    std::string failure = gf_writePln(nowhere, 2, "EDDF", "LEPA");
    EXPECT_TRUE(failure.starts_with(nowhere.string())) << failure;
    EXPECT_TRUE(failure.ends_with("cannot be opened: No such file or directory")) << failure;
    EXPECT_FALSE(fs::exists(dir / "no"));

    // A folder where the file is expected.
    fs::create_directory(path);
    failure = gf_writePln(path, 2, "EDDF", "LEPA");
    EXPECT_TRUE(failure.ends_with("cannot replace " + path.string() + ": Is a directory")) << failure;
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(temporariesBeside(path).empty());
    fs::remove(path);

    // A folder the program may not write into, holding the plan of an earlier object.
    dir.write("Calvorinth/orig_dest/42.pln", oldPlan);
    {
        FolderWriteLocked locked(flightPlanFolder);
        failure = gf_writePln(path, 2, "EDDF", "LEPA");
    }
    EXPECT_TRUE(failure.starts_with(path.string())) << failure;
    EXPECT_TRUE(failure.ends_with("cannot be opened: Permission denied")) << failure;
    EXPECT_EQ(readFile(path), oldPlan);
    EXPECT_TRUE(temporariesBeside(path).empty());

    // Each step of the replacement failing: said, and the old plan stays whole. A
    // plan lives only while the run does: the two syncs to the disk are not taken,
    // so a failure there cannot touch it.
    const ReplaceStep steps[] = {ReplaceStep::Open,  ReplaceStep::Write, ReplaceStep::Flush,  ReplaceStep::Mode,
                                 ReplaceStep::Sync,  ReplaceStep::Close, ReplaceStep::Rename, ReplaceStep::FolderSync};
    for (const ReplaceStep step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        const bool taken = step != ReplaceStep::Sync && step != ReplaceStep::FolderSync;
        dir.write("Calvorinth/orig_dest/42.pln", oldPlan);
        gf_failNextReplaceStep(step);
        failure = gf_writePln(path, 2, "EDDF", "LEPA");
        if (taken) {
            EXPECT_NE(failure.find(path.string()), std::string::npos) << failure;
        } else {
            EXPECT_EQ(failure, "");
        }
        EXPECT_EQ(readFile(path) == oldPlan, taken);
        EXPECT_TRUE(temporariesBeside(path).empty());
        gf_failNextReplaceStep(ReplaceStep::None);
    }

    // Written again once the folder takes it: the new plan replaces the old.
    dir.write("Calvorinth/orig_dest/42.pln", oldPlan);
    EXPECT_EQ(gf_writePln(path, 2, "EDDF", "LEPA"), "");
    EXPECT_NE(readFile(path).find("<DestinationID>LEPA</DestinationID>"), std::string::npos);
}

TEST(SimPcPaths, LoopbackAddressesAreThisPcAndAnyOtherIsAnotherPc) {
    struct Case {
        const char* address;
        bool local;
    };
    const Case cases[] = {
        {"127.0.0.1", true},     {"127.1.2.3", true},     {"::1", true},          {"localhost", true},
        {"LocalHost", true},     {"192.168.1.20", false}, {"10.0.0.7", false},    {"172.16.0.1", false},
        {"128.0.0.1", false},    {"12.7.0.0", false},     {"localhost.lan", false},
    };
    for (const Case& c : cases) EXPECT_EQ(gf_isLocalSimAddress(c.address), c.local) << c.address;
}

TEST(SimPcPaths, AnotherPcGetsTheFileInTheShareWithTheSharesSeparator) {
    using Outcome = clv::SimPlanPath::Outcome;
    const std::string local = "/home/u/.config/Calvorinth/orig_dest/1001.pln";
    // "\1001.pln" takes 9 bytes: a folder of 250 bytes fills the 259 of the call's
    // path field exactly, one of 251 leaves the path a byte too long.
    const std::string fits = "D:\\" + std::string(250 - 3, 'f');
    const std::string tooLong = "D:\\" + std::string(251 - 3, 'f');
    struct Case {
        bool otherPc;
        std::string folder;
        Outcome outcome;
        std::string path;
    };
    const Case cases[] = {
        // This PC: the local path as it is, whatever the setting says.
        {false, "", Outcome::Send, local},
        {false, "\\\\MYPC\\calvorinth\\orig_dest", Outcome::Send, local},
        // Another PC: the share, with the separator it is written with.
        {true, "\\\\MYPC\\calvorinth\\orig_dest", Outcome::Send, "\\\\MYPC\\calvorinth\\orig_dest\\1001.pln"},
        {true, "D:\\shared\\orig_dest\\", Outcome::Send, "D:\\shared\\orig_dest\\1001.pln"},
        {true, "D:", Outcome::Send, "D:\\1001.pln"},
        {true, "//mypc/calvorinth/orig_dest", Outcome::Send, "//mypc/calvorinth/orig_dest/1001.pln"},
        {true, "//mypc/calvorinth/orig_dest/", Outcome::Send, "//mypc/calvorinth/orig_dest/1001.pln"},
        {true, "\\\\mypc/mixed", Outcome::Send, "\\\\mypc/mixed\\1001.pln"},
        {true, "  \\\\MYPC\\share \t", Outcome::Send, "\\\\MYPC\\share\\1001.pln"},
        // No share named: nothing to send.
        {true, "", Outcome::NoFolder, ""},
        {true, " \t ", Outcome::NoFolder, ""},
        // The call's path field holds 259 bytes: refused whole, never cut.
        {true, fits, Outcome::Send, fits + "\\1001.pln"},
        {true, tooLong, Outcome::TooLong, tooLong + "\\1001.pln"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + (c.otherPc ? " on another PC" : " on this PC"));
        const clv::SimPlanPath plan = gf_simPlanPath(1001, local, c.otherPc, c.folder);
        EXPECT_EQ(plan.outcome, c.outcome);
        EXPECT_EQ(plan.path, c.path);
    }
    EXPECT_EQ((fits + "\\1001.pln").size(), 259u);
}
