// Reading the park airport's file and planning its static parked aircraft.
#include <gtest/gtest.h>

#include "parking_world.h"

namespace clv::test {
namespace {

TEST(ParkingPlan, MaxParkIsAShareOfTheStands) {
    // Columns: stand count, parking percentage, custom maximum and custom percentage (-1 for
    // unset), then the expected maximum and the percentage shown in the figures.
    struct Case {
        int stands;
        int percentage;
        int customMaxPark;
        int customPercentage;
        std::int32_t expected;
        std::int32_t shown;
    };
    // The cases expect the share rounded to the nearest whole and never below one: 3 stands at 40%
    // is 1.2, so 1; at 50% it is 1.5, so 2; 200 at 30% is 60; 1 stand at 0% still gives 1. A
    // custom maximum wins and the shown percentage comes back from it: 25 of 200 is 12.5%, shown
    // 13. A custom 50% of 200 gives 100.
    for (const Case& c : {Case{1, 0, -1, -1, 1, 0}, Case{1, 100, -1, -1, 1, 100}, Case{3, 40, -1, -1, 1, 40},
                          Case{3, 50, -1, -1, 2, 50}, Case{200, 30, -1, -1, 60, 30}, Case{200, 30, 25, -1, 25, 13},
                          Case{200, 30, -1, 50, 100, 50}, Case{0, 30, 25, -1, 1, 0}}) {
        ParkingWorld w;
        for (int i = 0; i < c.stands; ++i) w.addStand(fmt::format("S{}", i), {});
        parking_percentage.value = c.percentage;
        CUSTOM_MAX_PARK.value = c.customMaxPark;
        CUSTOM_PARKING_PERCENTAGE.value = c.customPercentage;
        const std::string what = fmt::format("{} stands at {}%, custom {}", c.stands, c.percentage, c.customMaxPark);
        // The maximum must agree in three places: the return of gf_maxPark, the figures the hook
        // was shown, and shownMaxPark.
        EXPECT_EQ(gf_maxPark(), c.expected) << what;
        EXPECT_EQ(w.figures.maxPark, c.expected) << what;
        EXPECT_EQ(w.figures.maxParkPercentage, c.shown) << what;
        EXPECT_EQ(shownMaxPark.load(), c.expected) << what;
    }
}

TEST(ParkingPlan, AGoodFileSwitchesSoftLearningOff) {
    struct Case {
        int stands;
        int quality;
        bool low;
    };
    // The cases put the bar at 20 stands and quality 45: one less of either marks the file low
    // quality, which leaves soft learning on and its control enabled; a good file turns it off and
    // flags the parameters as changed.
    for (const Case& c : {Case{20, 45, false}, Case{20, 44, true}, Case{19, 45, true}}) {
        FileWorld w;
        w.parkAt(c.stands, c.quality);
        // Set before the read so the test sees the read turn it off; apfParamsChanged is cleared
        // so only this read can set it.
        LEARN_SOFT.value = true;
        apfParamsChanged = false;
        ASSERT_EQ(lf_readParkedFile(), "");
        EXPECT_EQ(lowQualityFile, c.low) << c.stands << " stands, quality " << c.quality;
        EXPECT_EQ(LEARN_SOFT.value.get(), c.low);
        EXPECT_EQ(apfParamsChanged, !c.low);
        EXPECT_EQ(gf_nullUiPort().control(LEARN_SOFT.handle.load()).enabled, c.low);
        EXPECT_TRUE(w.figures.fileRead);
        EXPECT_EQ(w.figures.airportName, "Test Field");
    }
}

TEST(ParkingPlan, AFileThatCannotBeFoundOrHasNoPublisherIsAnError) {
    FileWorld w;
    // NONE is known by code but has no file path, so the read fails as not found; once a path
    // under airports/unknown is given, the error names the publisher as unknown together with the
    // path.
    w.addAirport("NONE", 1.0, 1.0, false);
    lf_announceParkAirport("NONE");
    EXPECT_EQ(lf_readParkedFile(), "lf_readParkedFile NONE not found");
    w.apfPaths["NONE"] = "airports/unknown/NONE.xml";
    EXPECT_EQ(lf_readParkedFile(), "lf_readParkedFile NONE has publisher:unknown, airports/unknown/NONE.xml");
}

TEST(ParkingPlan, TheUsersStandBecomesTheReservedStandAndStaysFree) {
    FileWorld w;
    w.parkAt(10, 60);
    // The user is on the ground, with both flags set, at S3 when the file is read, so S3 becomes
    // the reserved stand of the first park-list entry.
    w.user.onGround = true;
    w.user.onGroundKnown = true;
    w.userStand = "S3";
    ASSERT_EQ(lf_readParkedFile(), "");
    ASSERT_EQ(w.parkList.size(), 1u);
    EXPECT_EQ(w.parkList[0].code, "TEST");
    EXPECT_EQ(w.parkList[0].reservedStand, "S3");
    EXPECT_EQ(reservedStand, "S3");
    EXPECT_TRUE(w.figures.reservedStandShown);

    // With 100% of 10 stands wanted the plan holds 9, because S3, the third stand and so index 2,
    // is excluded.
    parking_percentage.value = 100;
    lf_planStaticParking(w.engine);
    EXPECT_EQ(parkPlan.size(), 9u);
    for (const ParkPlanEntry& e : parkPlan) EXPECT_NE(gf_standName(e.standId), "S3");
    EXPECT_TRUE(standList[2].excluded);
}

// The stand the user aircraft stands on is left out of the plan, also when the
// reserved stand is another one.
TEST(ParkingPlan, TheUsersOwnStandAndTheReservedStandAreLeftOutOfThePlan) {
    struct Case {
        std::string reserved;
        std::string user;
        std::vector<std::string> left;
    };
    // Each case lists the stands expected to be left out: the reserved stand and the user's stand,
    // counted once when both name the same one.
    const std::vector<Case> cases{
        {"", "", {}}, {"", "S3", {"S3"}}, {"S1", "S3", {"S1", "S3"}}, {"S1", "S1", {"S1"}}, {"S1", "", {"S1"}},
    };
    for (const Case& c : cases) {
        ParkingWorld w;
        for (int i = 1; i <= 4; ++i) {
            w.addStand(fmt::format("S{}", i), {identOption(1, 3, {20}, "SWR", "A320", fmt::format("SWR{}", i))},
                       47.0 + i * 0.01);
        }
        parking_percentage.value = 100;
        reservedStand = c.reserved;
        w.userStand = c.user;
        lf_planStaticParking(w.engine);
        std::vector<std::string> planned;
        for (const ParkPlanEntry& e : parkPlan) planned.push_back(gf_standName(e.standId));
        const std::string what = "reserved \"" + c.reserved + "\", user on \"" + c.user + "\"";
        EXPECT_EQ(planned.size(), 4 - c.left.size()) << what;
        for (const std::string& name : c.left) {
            EXPECT_EQ(std::count(planned.begin(), planned.end(), name), 0) << what << ": " << name;
            // name[1] - '1' turns S1 to S4 into indexes 0 to 3, which works only for one-digit
            // names.
            EXPECT_TRUE(standList[static_cast<std::size_t>(name[1] - '1')].excluded) << what << ": " << name;
        }
    }
}

TEST(ParkingPlan, AReservedStandTheFileDoesNotHaveIsDropped) {
    FileWorld w;
    w.parkAt(5, 60);
    ParkSite entry = w.airports["TEST"];
    entry.reservedStand = "Z99";
    w.parkList.push_back(entry);
    ASSERT_EQ(lf_readParkedFile(), "");
    EXPECT_EQ(reservedStand, "");
    EXPECT_FALSE(w.figures.reservedStandShown);
}

TEST(ParkingPlan, ThePlanIsCutBackToWantedAndTheDroppedStandsStayTaken) {
    FileWorld w;
    w.parkAt(10, 60);
    ASSERT_EQ(lf_readParkedFile(), "");
    // Ten stands at 30% plan 3 entries, yet all 10 stands stay taken and parkingBusy stays set
    // after planning. The real pass ends at fit 0; no soft pass runs, which leaves lastSoftFit at
    // -1.
    parking_percentage.value = 30;
    lf_planStaticParking(w.engine);
    EXPECT_EQ(parkPlan.size(), 3u);
    EXPECT_EQ(std::count_if(standList.begin(), standList.end(), [](const Stand& s) { return s.taken; }), 10);
    EXPECT_TRUE(parkingBusy.load()) << "locked until the plan is placed";
    EXPECT_TRUE(w.log.contains("10 real positions found, Max fit=24 hours, day 3, hh:20 or 10.5 hrs fit: 0.5 hour"));
    EXPECT_TRUE(w.log.contains("3 positions (30% vs wanted 30%, with Max fit=24 hours)"));
    const auto lines = w.log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.ends_with(" (utc) It is day 3 (Wed), 10.5 hours");
    }));
    EXPECT_EQ(lastRealFit, 0);
    EXPECT_EQ(lastSoftFit, -1);
}

// A pass that finds more than it still needs cuts the plan back to wanted minus
// the aircraft already there; the stands of the dropped entries stay taken.
TEST(ParkingPlan, APassCutsThePlanBackToWhatIsStillWanted) {
    struct Case {
        std::int32_t wanted;
        std::int32_t already;
        std::size_t planned;
    };
    // Six stands each have an option at the current slot, so the pass finds six and plans wanted
    // minus already: 5 wanted with 2 there plans 3, 6 with 5 plans 1; all six stands end taken
    // however few are planned.
    for (const Case& c : {Case{5, 2, 3}, Case{6, 0, 6}, Case{4, 0, 4}, Case{6, 5, 1}, Case{3, 1, 2}}) {
        ParkingWorld w;
        for (int i = 1; i <= 6; ++i) {
            w.addStand(fmt::format("S{}", i), {identOption(1, 3, {20}, "SWR", "A320", fmt::format("SWR{}", i))},
                       47.0 + i * 0.01);
        }
        lf_planPass(w.engine, w.now, c.wanted, c.already, kRealOptions);
        EXPECT_EQ(parkPlan.size(), c.planned) << "wanted " << c.wanted << ", already " << c.already;
        EXPECT_EQ(std::count_if(standList.begin(), standList.end(), [](const Stand& s) { return s.taken; }), 6)
            << "wanted " << c.wanted << ", already " << c.already;
    }
}

TEST(ParkingPlan, MaxFitZeroSearchesOnlyTheCurrentHalfHour) {
    // NOW matches the current half-hour 20, BEFORE lies one back at 19 and EMPTY has no option.
    // MAX_FIT 0 plans only NOW; MAX_FIT 1 reaches 19 and plans 2. lastRealFit equals the MAX_FIT
    // given in both cases.
    for (const auto& [maxFit, planned] : {std::pair<int, std::size_t>{0, 1}, {1, 2}}) {
        ParkingWorld w;
        AirportLog log;
        w.addStand("NOW", {identOption(1, 3, {20}, "SWR", "A320", "SWR1")}, 47.0);
        w.addStand("BEFORE", {identOption(1, 3, {19}, "SWR", "A320", "SWR2")}, 47.1);
        w.addStand("EMPTY", {}, 47.2);
        parking_percentage.value = 100;
        MAX_FIT.value = maxFit;
        lf_planStaticParking(w.engine);
        EXPECT_EQ(parkPlan.size(), planned) << maxFit;
        EXPECT_EQ(lastRealFit, maxFit);
        if (maxFit == 0) {
            EXPECT_TRUE(log.contains("1 real position found, Max fit=0.5 hours, day 3, hh:20 or 10.5 hrs fit: 0.5 hour"));
        }
    }
}

TEST(ParkingPlan, EachPassLogsItsKindItsDayAndTheFitItReached) {
    struct Case {
        const char* what;
        std::vector<StandOption> real;
        std::vector<StandOption> soft;
        bool week;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"the whole week",
         {identOption(1, 5, {20}, "SWR", "A320", "SWR1")},
         {},
         true,
         {"1 real position found, Max fit=24 hours, week, hh:20 or 10.5 hrs fit: 0.5 hour"}},
        // The real pass runs up to the last fit without reaching two stands;
        // the soft one reaches them two half-hours back.
        {"a soft pass after a real one",
         {identOption(1, 3, {20}, "SWR", "A320", "SWR1")},
         {identOption(1, 3, {18}, "EZY", "A319", "", "", "", 0)},
         false,
         {"1 real position found, Max fit=24 hours, day 3, hh:20 or 10.5 hrs fit: 24 hour",
          "1 soft position found, Max fit=24 hours, day 3, hh:20 or 10.5 hrs fit: 1.5 hour"}},
    };
    for (const Case& c : cases) {
        ParkingWorld w;
        AirportLog log;
        w.addStand("R", c.real, 47.0);
        if (!c.soft.empty()) w.addStand("S", c.soft, 47.1);
        parking_percentage.value = 100;
        // WEEK makes the log name the week instead of day 3, as the first case expects.
        WEEK.value = c.week;
        PARK_SOFT.value = true;
        lf_planStaticParking(w.engine);
        for (const std::string& line : c.lines) EXPECT_TRUE(log.contains(line)) << c.what << ": " << line;
    }
}

TEST(ParkingPlan, ThePlanIsPlacedSmallestFitFirstFromTheBack) {
    ParkingWorld w;
    // Each fit is the number of half-hours between an option's hour and now (20): A at 17 has fit
    // 3, C at 19 fit 1, B at 20 fit 0. The plan is ordered largest fit first, so taking it from
    // the back places the smallest fit first.
    w.addStand("A", {identOption(1, 3, {17}, "SWR", "A320", "SWR1")}, 47.0);
    w.addStand("B", {identOption(1, 3, {20}, "SWR", "A320", "SWR2")}, 47.1);
    w.addStand("C", {identOption(1, 3, {19}, "SWR", "A320", "SWR3")}, 47.2);
    parking_percentage.value = 100;
    lf_planStaticParking(w.engine);
    ASSERT_EQ(parkPlan.size(), 3u);
    EXPECT_EQ(parkPlan[0].fit, 3u);
    EXPECT_EQ(parkPlan[1].fit, 1u);
    EXPECT_EQ(parkPlan[2].fit, 0u);
}

TEST(ParkingPlan, SoftOptionsFillUpWhenAllowed) {
    // The soft option lies five half-hours back (15 against 20), so with PARK_SOFT on the soft
    // pass ends at fit 5 and plans it beside the real one; with it off no soft pass runs,
    // lastSoftFit stays -1 and the figures show soft parking off.
    for (const bool soft : {false, true}) {
        ParkingWorld w;
        w.addStand("R", {identOption(1, 3, {20}, "SWR", "A320", "SWR1")}, 47.0);
        w.addStand("S", {identOption(1, 3, {15}, "EZY", "A319", "", "", "", 0)}, 47.1);
        parking_percentage.value = 100;
        PARK_SOFT.value = soft;
        lf_planStaticParking(w.engine);
        EXPECT_EQ(parkPlan.size(), soft ? 2u : 1u);
        EXPECT_EQ(lastSoftFit, soft ? 5 : -1);
        EXPECT_EQ(w.figures.softParking, soft);
    }
}

TEST(ParkingPlan, NothingToPlanUnlocksAtOnce) {
    ParkingWorld w;
    AirportLog log;
    // The only option is for day 4 while now is day 3, so nothing is found; the controls locked
    // beforehand must be unlocked by the empty plan itself, and the minutes to the next slot are
    // still shown.
    w.addStand("A", {identOption(1, 4, {20}, "SWR", "A320")});
    gf_lockParkingControls();
    lf_planStaticParking(w.engine);
    EXPECT_TRUE(parkPlan.empty());
    EXPECT_FALSE(parkingBusy.load());
    EXPECT_TRUE(log.contains("no parking positions found"));
    EXPECT_EQ(w.minutesShown.back(), 19);
}

TEST(ParkingPlan, APlanStartsAfreshWithTheCallsignsHeardSinceTheCalculationBegan) {
    ParkingWorld w;
    w.addStand("A", {identOption(1, 3, {20}, "SWR", "A320", "SWR1", "", "HB-IJK")}, 47.0);
    w.addStand("B", {identOption(1, 3, {20}, "SWR", "A320", "SWR2")}, 47.1);
    parking_percentage.value = 100;
    // A's option carries planSkip from an earlier plan, which planning must clear, while B is
    // skipped because of the callsigns the hook returns; so only SWR1 is planned, and the first
    // average fits shown to both windows are -1.
    standList[0].options[0].planSkip = true;  // left from an earlier plan
    w.heardCallsigns = {"SWR2_"};
    lf_planStaticParking(w.engine);
    ASSERT_EQ(parkPlan.size(), 1u);
    EXPECT_EQ(parkPlan[0].callsign, "SWR1");
    EXPECT_EQ(w.staticFits.front(), -1.0f);
    EXPECT_EQ(w.liveFits.front(), -1.0f);
}

}  // namespace
}  // namespace clv::test
