// The stand-in's scenario: its keys, and the installed titles read from
// aircraft.cfg files and a Community folder.
#include "tools/simstandin/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simstandin_fixture.h"
#include "support/temp_folder.h"

using namespace clv;
using namespace clv::test::simstandin;
using clv::test::TempFolder;

// Titles come only from sections whose name starts with FLTSIM, in any letter case. Title keys
// elsewhere, and lines that start with ';', are passed over.
TEST(StandInTitles, ReadsTheTitlesOfFltsimSectionsOnly) {
    // The text mixes CRLF and LF line ends, upper and lower case section names and keys, quotes,
    // blanks around '=', and trailing '; ...' comments. Only the three fltsim titles may come
    // back, each with its quotes, comment and padding removed.
    const std::string cfg =
        "[VERSION]\r\ntitle=Not a livery\r\n"
        "[FLTSIM.0]\r\ntitle = \"Airbus A320 Neo Lufthansa\" ; quoted\r\nmodel=\r\n"
        "[fltsim.1]\ntitle=Airbus A320 Neo Condor ; with a comment\n"
        "[fltsim.2]\n; title=commented out\nTITLE=  Airbus A320 Neo Eurowings  \n"
        "[GENERAL]\ntitle=Also not\n";
    // The expected vector keeps the order in which the sections appear in the file.
    EXPECT_EQ(standin::gf_aircraftCfgTitles(cfg),
              (std::vector<std::string>{"Airbus A320 Neo Lufthansa", "Airbus A320 Neo Condor",
                                        "Airbus A320 Neo Eurowings"}));
}

TEST_F(StandIn, InstallsTheTitlesOfACommunityFolder) {
    TempFolder dir;
    // Config files are found at any depth under the Community folder, and their name is matched as
    // aircraft.cfg in any letter case, so Aircraft.CFG counts.
    dir.write("Community/pkg-a/SimObjects/Airplanes/a320/aircraft.cfg", "[FLTSIM.0]\ntitle=Community A320\n");
    dir.write("Community/pkg-b/deep/er/Aircraft.CFG", "[fltsim.0]\ntitle=Community B738\n");
    // A file with fltsim content but another name is ignored.
    dir.write("Community/pkg-b/notes.txt", "[fltsim.0]\ntitle=Not a config\n");
    auto titles = standin::gf_scanCommunityTitles(dir / "Community");
    // The scan promises no order, so both sides are sorted before they are compared.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Community A320", "Community B738"}));
    // A folder that is not there throws; it does not give an empty list.
    EXPECT_THROW(standin::gf_scanCommunityTitles(dir / "NoSuchFolder"), std::runtime_error);

    standin::Scenario s = baseScenario();
    // With the Community folder in the scenario, a title found only there can be created. A
    // non-zero object id shows the creation went through.
    s.communityFolder = (dir / "Community").string();
    start(s);
    SimConnectHandle h = connect();
    EXPECT_NE(createAi(h, "Community B738", "EWG1", onGroundAt(50.0, 8.5)), 0u);
    SimConnect_Close(h);
}

TEST(StandInScenario, RefusesUnknownKeysAndValuesOfTheWrongKindByName) {
    // Each case pairs a scenario fragment with the name the error message must contain.
    struct Case {
        const char* json;
        const char* named;
    };
    // The cases are: a misspelt key, values of the wrong type (also in a nested object and inside
    // an array element), a value outside a fixed set, a negative delay, and a delay just past
    // 60000 ms.
    for (const Case& c : {Case{R"({"simulatr": "SunRise"})", "simulatr"},
                          Case{R"({"frame_rate": "fast"})", "frame_rate"},
                          Case{R"({"user": {"heading": 3}})", "heading"},
                          Case{R"({"zulu": "yesterday"})", "zulu"},
                          Case{R"({"version": [1, 2]})", "version"},
                          Case{R"({"installed_titles": [{"name": "x"}]})", "name"},
                          Case{R"({"flight_loaded_as": "pigeon"})", "flight_loaded_as"},
                          Case{R"({"remove_delay_ms": -5})", "remove_delay_ms"},
                          Case{R"({"create_delay_ms": 60001})", "create_delay_ms"}}) {
        standin::Scenario s;
        try {
            standin::gf_applyScenarioJson(json::parse(c.json), s);
            // Reaching this line means the fragment did not throw.
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const std::runtime_error& e) {
            // The error must name the offending key, or the nested one, so the user can find it.
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    TempFolder dir;
    // Reading a scenario file throws both for a file that is missing and for text that does not
    // parse as JSON.
    EXPECT_THROW(standin::gf_readScenarioFile(dir / "missing.json"), std::runtime_error);
    dir.write("bad.json", "{ not json");
    EXPECT_THROW(standin::gf_readScenarioFile(dir / "bad.json"), std::runtime_error);
}
