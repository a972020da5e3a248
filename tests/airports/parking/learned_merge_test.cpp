// Learned airport files: the merge into the stands of the main file, the
// handmade replacement, the parking settings they restore, and the saving.
#include "airports/parking/learned_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "airports/airport_world.h"
#include "airports/airports_fixture.h"
#include "airports/parking/airport_file_hooks.h"
#include "airports/parking/apf_reader.h"
#include "airports/parking/park_state.h"
#include "core/clock.h"
#include "core/parameters.h"
#include "core/run_state.h"
#include "core/ui_port.h"
#include "support/folder_rights.h"

using namespace clv::test;
using clv::Stand;
using clv::StandOption;
namespace fs = std::filesystem;

namespace {

// Stands hold their radius in nautical miles while the files give metres, so a file radius is
// multiplied by this factor. For example, 45 m × 1/1852 ≈ 0.0243 nm, which is what the A1 checks
// expect.
constexpr double kMergeNmPerMetre = 1.0 / 1852.0;
// A fixed meta block that fileText puts ahead of every generated file. None of these tests asserts
// on its contents.
const char* kMergeMeta =
    "<?xml version=\"1.0\"?>\n<meta><info name=\"author\" value=\"Calvorinth\" />"
    "<info name=\"version\" value=\"10.10.9\" /><info name=\"date\" value=\"Dec 10, 2026\" /></meta>\n";

// Builds a whole airport file as text: the meta block, then a parameters element and a
// parkpositions element, each wrapping the fragment passed in. An empty stands fragment gives an
// empty parkpositions element, which is what the settings tests use.
std::string fileText(const std::string& parameters, const std::string& parkpositions) {
    return std::string(kMergeMeta) + "<parameters>" + parameters + "</parameters>\n<parkpositions>" + parkpositions +
           "</parkpositions>\n";
}
// Builds one self-closing parameter element. Name and value are pasted in without escaping, so
// each test passes only plain values.
std::string parameter(const std::string& name, const std::string& value) {
    return "<parameter name=\"" + name + "\" value=\"" + value + "\" />";
}
const std::string kMainParameters = parameter("airport_name", "Zurich") + parameter("publisher", "stock") +
                                    parameter("altitude", "1416");
// Two stands; A1 with one option of the main file.
const std::string kMainStands =
    "<parkpos id=\"A1\" latitude=\"47.45\" longitude=\"8.55\" heading=\"90\" radius=\"20\" cargo=\"false\">"
    "<opt reg=\"\" airl=\"SWR\" type=\"A320\" day=\"3\" hh=\"16,17\" cs=\"SWR100\" /></parkpos>"
    "<parkpos id=\"B2\" latitude=\"47.46\" longitude=\"8.56\" heading=\"180\" radius=\"30\" cargo=\"false\" />";

// The settings a learned file restores, back to what they were around a test.
class SettingsKeeper {
public:
    // Takes its snapshot when the fixture is constructed, which is before SetUp runs. Everything a
    // test or a restored learned file changes is therefore measured against the values in force
    // before the test.
    SettingsKeeper()
        : maxLive_(MAX_LIVE.value), range_(LATERAL_RANGE.value), percentage_(parking_percentage.value),
          maxFit_(MAX_FIT.value), autoRange_(AUTO_RANGE.value), learnSoft_(LEARN_SOFT.value), week_(WEEK.value),
          inUse_(lateralRangeInUse.load()) {}
    // Runs after TearDown, because the fixture member is destroyed after it. It writes every saved
    // setting back, including the range in use, so one test's learned parameters cannot leak into
    // the next test.
    ~SettingsKeeper() {
        MAX_LIVE.value = maxLive_;
        LATERAL_RANGE.value = range_;
        parking_percentage.value = percentage_;
        MAX_FIT.value = maxFit_;
        AUTO_RANGE.value = autoRange_;
        LEARN_SOFT.value = learnSoft_;
        WEEK.value = week_;
        lateralRangeInUse = inUse_;
    }

private:
    // Snapshots of the integer settings, in the same order as the constructor's initialisers.
    int maxLive_, range_, percentage_, maxFit_;
    bool autoRange_, learnSoft_, week_;
    // The range in use, kept as the plain 32-bit value loaded from its atomic.
    std::int32_t inUse_;
};

// Each test writes the main file into the user's own folder and, beside it, a learned file at the
// archive path for the publisher. It then reads through gf_readApf and checks standList, the log
// and the UI status lines.
class LearnedFileTest : public AirportsTest {
protected:
    // Installs the file hooks and fixes LSZH as the park airport before any read. It also zeroes
    // the update count, the parameter-change flag and the null UI port, so a test sees only its
    // own counts and status lines.
    void SetUp() override {
        AirportsTest::SetUp();
        gf_installAirportFileHooks();
        gf_setCurrentParkAirport(clv::Airport{"LSZH", "ZRH", 47.458, 8.548, 1416});
        learningUpdateCount = 0;
        apfParamsChanged = false;
        gf_nullUiPort().clear();
    }
    // The park airport is cleared and the counters zeroed before the base TearDown, which leaves
    // the next test with the same starting state that SetUp gives.
    void TearDown() override {
        gf_clearCurrentParkAirport();
        learningUpdateCount = 0;
        apfParamsChanged = false;
        AirportsTest::TearDown();
    }
    // The main file as the user's own file, and the learned file beside it.
    std::string readWith(const std::string& learned, const std::string& publisher = "stock") {
        // The main file is rewritten on every call, so each read starts from the same two stands,
        // A1 and B2. The publisher goes into the file and also picks the learned file's folder.
        work.write("airports/my_thirdparty/LSZH.xml",
                   fileText(parameter("airport_name", "Zurich") + parameter("publisher", publisher) +
                                parameter("altitude", "1416"),
                            kMainStands));
        // An empty text writes no learned file. A learned file written by an earlier call in the
        // same test stays on disk, though.
        if (!learned.empty()) {
            // For the publisher "stock", this path comes out as airports/learned/stock/LSZH.xml,
            // as the log lines in the tests show.
            work.write(gf_archivePath("airports/my_thirdparty/LSZH.xml", publisher).string(), learned);
        }
        // Cleared before each read, so the assertions only see the stands from this read.
        standList.clear();
        clv::ApfInfo info;
        clv::QualityFactors quality;
        // An empty result means success; otherwise the result is the error text. The info is
        // copied into parkApfInfo, where the save code and later checks look for it.
        const std::string result = gf_readApf("airports/my_thirdparty/LSZH.xml", info, quality);
        parkApfInfo = info;
        return result;
    }
    // Looks a stand up by name. A name that is missing throws out_of_range, which gtest reports as
    // a test failure.
    const Stand& stand(const std::string& name) const {
        for (const Stand& s : standList)
            if (s.name == name) return s;
        throw std::out_of_range(name);
    }
    // The option ids in list order, so that a test can compare the whole numbering at once.
    static std::vector<std::uint32_t> ids(const Stand& s) {
        std::vector<std::uint32_t> found;
        for (const StandOption& o : s.options) found.push_back(o.id);
        return found;
    }
    ParkFileState parkFile;
    // Declared as a member so that its snapshot and restore bracket SetUp and TearDown.
    SettingsKeeper settings;
};

TEST_F(LearnedFileTest, LearnedRadiusAndCargoOnlyWhereMarkedChanged) {
    ASSERT_EQ(readWith(fileText(parameter("airport_name", "Zurich"),
                                "<parkpos id=\"A1\" radius_change=\"true\" radius=\"45.0\" cargo_change=\"true\" "
                                "cargo=\"true\" />"
                                "<parkpos id=\"B2\" radius=\"99.0\" cargo=\"true\" />"
                                "<parkpos id=\"Z9\" radius_change=\"true\" radius=\"10\" />")),
              "");
    // Only A1 carries radius_change and cargo_change, so only A1 takes the learned radius and
    // cargo: 45 m becomes 45/1852 nm.
    EXPECT_NEAR(stand("A1").radius, 45.0 * kMergeNmPerMetre, 1e-12);
    EXPECT_NEAR(stand("A1").radius, 0.0243, 0.0001);
    EXPECT_TRUE(stand("A1").radiusChanged);
    EXPECT_TRUE(stand("A1").cargo);
    EXPECT_TRUE(stand("A1").cargoChanged);
    // B2's learned radius of 99 and cargo of true have no change flags, so B2 keeps the main
    // file's 30 m and cargo false.
    EXPECT_NEAR(stand("B2").radius, 30.0 * kMergeNmPerMetre, 1e-12);
    EXPECT_FALSE(stand("B2").cargo);
    EXPECT_FALSE(stand("B2").radiusChanged);
    // Z9 is not in the main file, so it is logged with the learned file's path and never added to
    // standList.
    EXPECT_TRUE(logHas("learned stand Z9 in airports/learned/stock/LSZH.xml not found?")) << log();
}

TEST_F(LearnedFileTest, OptionsAreFoldedOrAppended) {
    const std::string learned = fileText(
        parameter("airport_name", "Zurich"),
        "<parkpos id=\"A1\">"
        // The main file's option with an overlapping half-hour: dropped.
        "<opt reg=\"\" airl=\"SWR\" type=\"A320\" day=\"3\" hh=\"17,18\" cs=\"SWR200\" />"
        // The same aircraft on another weekday: appended with the next id.
        "<opt reg=\"\" airl=\"SWR\" type=\"A320\" day=\"4\" hh=\"16\" cs=\"SWR100\" />"
        // Same weekday, hours apart: a second option.
        "<opt reg=\"\" airl=\"SWR\" type=\"A320\" day=\"3\" hh=\"30\" />"
        // A soft option equal in all else: not the same option.
        "<opt reg=\"\" airl=\"SWR\" type=\"A320\" day=\"3\" hh=\"16\" soft=\"true\" />"
        // Twice in the learned file: once.
        "<opt reg=\"\" airl=\"EZY\" type=\"A319\" day=\"3\" hh=\"20\" />"
        "<opt reg=\"\" airl=\"EZY\" type=\"A319\" day=\"3\" hh=\"20,21\" />"
        "</parkpos>");
    ASSERT_EQ(readWith(learned), "");
    const Stand& a1 = stand("A1");
    // A1's main-file option keeps id 1. The day-4, half-hour-30, soft and first EZY options are
    // appended as 2, 3, 4 and 5. The overlapping SWR200 option and the second EZY option are
    // dropped and use no id.
    EXPECT_EQ(ids(a1), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    // An option from the main file is marked fixed 1; appended learned options are marked 0.
    EXPECT_EQ(a1.options[0].fixed, 1u);
    EXPECT_EQ(a1.options[1].weekday, 4u);
    EXPECT_EQ(a1.options[1].fixed, 0u);
    EXPECT_EQ(a1.options[2].hours, clv::HalfHourSet::single(30));
    // The soft option, which sits in slot 3, comes out with real 0.
    EXPECT_EQ(a1.options[3].real, 0u);
    EXPECT_EQ(a1.options[4].airline, "EZY");
}

TEST_F(LearnedFileTest, ManualStands) {
    const std::string manual = " heading=\"10\" cargo=\"false\" ramp=\"true\" manual=\"true\"";
    const std::string learned = fileText(
        parameter("airport_name", "Zurich"),
        "<parkpos id=\"M1\" latitude=\"47.47\" longitude=\"8.57\" radius=\"15\"" + manual +
            "><opt reg=\"\" airl=\"SWR\" type=\"CRJ9\" day=\"1\" hh=\"2\" /></parkpos>"
            "<parkpos id=\"A1\" latitude=\"47.0\" longitude=\"8.0\" radius=\"15\"" + manual + " />"
            "<parkpos id=\"M2\" latitude=\"0.0005\" longitude=\"0.01\" radius=\"15\"" + manual + " />"
            "<parkpos id=\"M3\" latitude=\"47.48\" longitude=\"8.58\"" + manual + " />"
            "<parkpos id=\"M4\" latitude=\"-0.0005\" longitude=\"0.01\" radius=\"15\"" + manual + " />");
    ASSERT_EQ(readWith(learned), "");
    std::vector<std::string> names;
    for (const Stand& s : standList) names.push_back(s.name);
    // The main file's stands stay first. Accepted manual stands follow in file order. A1 is
    // refused because it already exists, and M2 and M3 are refused for their attributes, which
    // leaves only M1 and M4.
    EXPECT_EQ(names, (std::vector<std::string>{"A1", "B2", "M1", "M4"}));
    EXPECT_TRUE(stand("M1").manual);
    EXPECT_TRUE(stand("M1").ramp);
    // Options on a manual stand count as learned, not fixed.
    EXPECT_EQ(stand("M1").options.at(0).fixed, 0u);
    // The existing A1 keeps the main file's position rather than the manual stand's 47.0.
    EXPECT_DOUBLE_EQ(stand("A1").latitude, 47.45);
    const std::string path = "airports/learned/stock/LSZH.xml";
    EXPECT_TRUE(logHas("===> manually created standid A1 already exists in " + path));
    EXPECT_TRUE(logHas("===> manually created standid M2 misses correct attributes in " + path));
    EXPECT_TRUE(logHas("===> manually created standid M3 misses correct attributes in " + path));
}

TEST_F(LearnedFileTest, AHandmadeFileReplacesTheStands) {
    const std::string stands =
        "<parkpos id=\"H1\" latitude=\"47.40\" longitude=\"8.50\" radius=\"20\" cargo=\"true\" ramp=\"false\">"
        "<opt reg=\"\" airl=\"FDX\" type=\"B77F\" day=\"2\" hh=\"4\" /></parkpos>"
        "<parkpos id=\"H2\" latitude=\"47.41\" longitude=\"8.51\" radius=\"20\" />";
    // Its value is not consulted.
    ASSERT_EQ(readWith(fileText(parameter("airport_name", "Zurich") + parameter("handmade", "false"), stands)), "");
    // The handmade parameter being present is enough to set the flag, even with the value "false".
    EXPECT_TRUE(handmadeFile.load());
    // The learned file's stands replace the main file's A1 and B2 entirely.
    ASSERT_EQ(standList.size(), 2u);
    EXPECT_EQ(standList[0].name, "H1");
    // Options read from a handmade file are marked fixed, like those of a main file.
    EXPECT_EQ(standList[0].options.at(0).fixed, 1u);
    // The parameter is logged exactly as it was read.
    EXPECT_TRUE(logHas("handmade                : false"));
    EXPECT_TRUE(logHas("A handmade airport file overruled the archived file!"));
}

TEST_F(LearnedFileTest, ARepeatedIdStopsAHandmadeFile) {
    const std::string stands =
        "<parkpos id=\"H1\" latitude=\"47.40\" longitude=\"8.50\" radius=\"20\" />"
        "<parkpos id=\"H1\" latitude=\"47.41\" longitude=\"8.51\" radius=\"20\" />"
        "<parkpos id=\"H3\" latitude=\"47.42\" longitude=\"8.52\" radius=\"20\" />";
    ASSERT_EQ(readWith(fileText(parameter("handmade", "true"), stands)), "");
    EXPECT_TRUE(handmadeFile.load());
    // Reading stops at the repeated H1: the first H1 stays, and H3, which comes after it, is never
    // read.
    ASSERT_EQ(standList.size(), 1u);
    EXPECT_EQ(standList[0].name, "H1");
    EXPECT_TRUE(logHas("lf_readLearned: 94: Parking position H1 appears more than once?")) << log();
}

TEST_F(LearnedFileTest, AnUnloadableLearnedFileIsKeptAndCopied) {
    const std::string broken = "<parameters><parameter";
    // A learned file that cannot be loaded is not an error. The read still succeeds with the main
    // file's two stands.
    ASSERT_EQ(readWith(broken), "");
    EXPECT_EQ(standList.size(), 2u);
    // The broken file stays in place byte for byte, and a copy with the same bytes is made under
    // the name LSZH0.xml.
    EXPECT_EQ(readFile(work / "airports/learned/stock/LSZH.xml"), broken);
    EXPECT_EQ(readFile(work / "airports/learned/stock/LSZH0.xml"), broken);
    EXPECT_TRUE(logHas("airports/learned/stock/LSZH.xml found, but could not be loaded, saved as *.0.xml: "));
    EXPECT_TRUE(logHas("; kept as airports/learned/stock/LSZH0.xml")) << log();
}

// The next learned file that does not load never takes an earlier copy's place:
// each is kept under a number of its own, and the line says where.
TEST_F(LearnedFileTest, EachUnloadableLearnedFileIsKeptApart) {
    const std::vector<std::string> broken{"<parameters><parameter", "<parkpositions><parkpos", "not xml"};
    // Each broken text overwrites LSZH.xml and is then read. The copies take LSZH0.xml, then
    // LSZH0.2.xml, then LSZH0.3.xml, so no copy replaces an earlier one.
    for (const std::string& text : broken) ASSERT_EQ(readWith(text), "");
    EXPECT_EQ(readFile(work / "airports/learned/stock/LSZH0.xml"), broken[0]);
    EXPECT_EQ(readFile(work / "airports/learned/stock/LSZH0.2.xml"), broken[1]);
    EXPECT_EQ(readFile(work / "airports/learned/stock/LSZH0.3.xml"), broken[2]);
    EXPECT_TRUE(logHas("; kept as airports/learned/stock/LSZH0.2.xml")) << log();
    EXPECT_TRUE(logHas("; kept as airports/learned/stock/LSZH0.3.xml")) << log();
    // One met again, as every start reads it while it stays so, is kept once.
    ASSERT_EQ(readWith(broken[1]), "");
    EXPECT_EQ(occurrences(log(), "; kept as airports/learned/stock/LSZH0.2.xml"), 2) << log();
    EXPECT_FALSE(std::filesystem::exists(work / "airports/learned/stock/LSZH0.4.xml"));

    // A copy that cannot be made is said, with the file and the reason.
    {
        // While this object is in scope, writing into the learned folder fails, so the numbered
        // copy cannot be created. The read itself still succeeds.
        FolderWriteLocked locked(work / "airports/learned/stock");
        ASSERT_EQ(readWith("<still broken"), "");
    }
    // Only what happened: no "saved as" for a copy that was not made.
    const std::string line = "airports/learned/stock/LSZH.xml found, but could not be loaded: ";
    const std::string notKept = "; not kept: airports/learned/stock/LSZH0.4.xml cannot be made: Permission denied";
    const std::string text = log();
    const auto at = text.find(notKept);
    ASSERT_NE(at, std::string::npos) << text;
    // Cuts out the one log line that holds notKept: from just after the previous newline up to the
    // next one. If it is the first line, rfind gives npos and the +1 makes the start 0. If it is
    // the last line, the length is huge and substr stops at the end.
    const std::string said = text.substr(text.rfind('\n', at) + 1, text.find('\n', at) - text.rfind('\n', at) - 1);
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find("saved as"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(work / "airports/learned/stock/LSZH0.4.xml"));
}

TEST_F(LearnedFileTest, AnotherAirportNameIsAWarningOnly) {
    ASSERT_EQ(readWith(fileText(parameter("airport_name", "Kloten"), "<parkpos id=\"A1\" radius_change=\"true\" "
                                                                     "radius=\"45\" />")),
              "");
    // The name mismatch goes to the UI status lines, not only to the log.
    const auto lines = gf_nullUiPort().statusLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Warning: learned file airport name: \"Kloten\" differs from archived file airport name: "
                        "\"Zurich\""),
              lines.end());
    // The merge goes ahead despite the differing name: A1 takes the learned radius.
    EXPECT_TRUE(stand("A1").radiusChanged);
}

TEST_F(LearnedFileTest, SettingsAreRestoredWithinTheirLimits) {
    struct Case {
        const char* name;
        std::string parameters;
        int maxLive, range, percentage, maxFit;
        float maxFitHours;
    };
    // The cases depend on their order. MAX_FIT starts at 10, the first case sets it to 7, the
    // second clamps 60 to 47, and the third, which has no MAX_FIT, keeps that 47.
    MAX_FIT.value = 10;
    const Case cases[] = {
        {"within the limits",
         parameter("MAX_LIVE", "50") + parameter("LATERAL_RANGE", "25") + parameter("parking_percentage", "70") +
             parameter("MAX_FIT", "7") + parameter("AUTO_RANGE", "false"),
         50, 25, 70, 7, 4.0f},
        {"clamped, and a percentage as the file says",
         parameter("MAX_LIVE", "999") + parameter("LATERAL_RANGE", "500") + parameter("parking_percentage", "150") +
             parameter("MAX_FIT", "60") + parameter("AUTO_RANGE", "false"),
         300, 100, 150, 47, 24.0f},
        {"missing: no live limit, 30 percent, MAX_FIT kept", parameter("AUTO_RANGE", "false"), -1, 33, 30, 47, 24.0f},
    };
    // The expected hours are (MAX_FIT + 1) / 2: 7 gives 4.0 and 47 gives 24.0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lateralRangeInUse = 33;  // the user's own range, which AUTO_RANGE off brings back
        // Reset to 33 for each case, so the check below shows that neither the file's 25 nor the
        // clamped 100 stayed in force.
        LATERAL_RANGE.value = 33;
        ASSERT_EQ(readWith(fileText(c.parameters, "")), "");
        // MAX_LIVE is clamped from 999 to 300, and it becomes −1 when the parameter is missing.
        // parking_percentage takes 150 as given and defaults to 30 when missing.
        EXPECT_EQ(MAX_LIVE.value.get(), c.maxLive);
        EXPECT_EQ(parking_percentage.value.get(), c.percentage);
        EXPECT_EQ(MAX_FIT.value.get(), c.maxFit);
        EXPECT_FLOAT_EQ(MAX_FIT_FL.value.get(), c.maxFitHours);
        EXPECT_FALSE(AUTO_RANGE.value);
        // With the automatic range off, the user's own range is back in force.
        EXPECT_EQ(LATERAL_RANGE.value.get(), 33);
        // The nautical-mile range is derived from the range in force, so 33 gives 33.0.
        EXPECT_DOUBLE_EQ(lateralRangeNm.load(), 33.0);
    }
    // MAX_FIT is logged after clamping, but MAX_LIVE is logged as the file gave it (999), not as
    // the clamped 300.
    EXPECT_TRUE(logHas("MAX_FIT                 : 47 (max number of half hours, is 24 hrs decimal)"));
    EXPECT_TRUE(logHas("MAX_LIVE                : 999"));
}

TEST_F(LearnedFileTest, AutomaticRangeRemembersTheFilesRange) {
    int recomputed = 0;
    // Counts the calls that recompute the range limits while the file is read.
    learnedFileHooks.updateRangeLimits = [&] { ++recomputed; };
    lateralRangeInUse = 33;
    ASSERT_EQ(readWith(fileText(parameter("LATERAL_RANGE", "25") + parameter("AUTO_RANGE", "true") +
                                    parameter("LEARN_SOFT", "true") + parameter("WEEK", "1"),
                                "")),
              "");
    // Reset right after the read, so that no hook still refers to the local counter once the test
    // ends.
    learnedFileHooks = {};
    EXPECT_TRUE(AUTO_RANGE.value);
    // With AUTO_RANGE on, the file's range of 25 replaces the 33 in use, and the limits are
    // recomputed exactly once.
    EXPECT_EQ(lateralRangeInUse.load(), 25);
    EXPECT_EQ(recomputed, 1);
    EXPECT_TRUE(LEARN_SOFT.value);
    EXPECT_TRUE(WEEK.value);
}

}  // namespace
