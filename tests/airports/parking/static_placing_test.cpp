// Placing the planned static parked aircraft and counting them; the live parked
// aircraft's limits and listing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/folders.h"
#include "core/log.h"
#include "parking_world.h"
#include "support/folder_rights.h"
#include "support/temp_folder.h"

namespace clv::test {
namespace {

// Builds a plan entry for the tests below. Airline DLH, type A320 and registration HB-IJA are
// fixed, the fit defaults to 0, the second callsign to empty and stays to true, in the field order
// standId, fit, airline, type, callsign, second, registration, stays.
ParkPlanEntry entry(std::uint32_t standId, std::string callsign, std::uint32_t fit = 0, std::string second = {},
                    bool stays = true) {
    return ParkPlanEntry{standId, fit, "DLH", "A320", std::move(callsign), std::move(second), "HB-IJA", stays};
}

// lf_detcs takes the callsign when stays is true and the second one when it is false, and falls
// back to whichever is non-empty. It strips trailing underscores and ends the result with exactly
// one star.
TEST(StaticPlacing, CallsignsOfStaticAircraftEndInAStar) {
    struct Case {
        std::string callsign;
        std::string second;
        bool stays;
        std::string expected;
    };
    // Worked cases: SWR1/SWR2 staying gives SWR1*, and leaving gives SWR2*. Leaving with no second
    // callsign keeps SWR1*, and an empty callsign takes SWR2. X__ and X*_ both shrink to X*, and
    // an existing star is not doubled.
    for (const Case& c : {Case{"SWR1", "SWR2", true, "SWR1*"}, Case{"SWR1", "SWR2", false, "SWR2*"},
                          Case{"SWR1", "", false, "SWR1*"}, Case{"", "SWR2", true, "SWR2*"},
                          Case{"X__", "", true, "X*"}, Case{"X*", "", true, "X*"}, Case{"X*_", "", true, "X*"}}) {
        EXPECT_EQ(lf_detcs(ParkPlanEntry{1, 0, "SWR", "A320", c.callsign, c.second, "", c.stays}), c.expected)
            << c.callsign << "/" << c.second;
    }
    // The log catcher is opened before the all-default entry so that its message is captured; the
    // result is then an empty string, not a lone star.
    AirportLog log;
    EXPECT_EQ(lf_detcs(ParkPlanEntry{}), "");
    EXPECT_TRUE(log.contains("===> lf_detcs callsign is empty.."));
}

// One call consumes the single plan entry and produces both a static aircraft record and a queued
// creation request at the stand's coordinates.
TEST(StaticPlacing, AnEntryBecomesAStaticAircraftAndACreationRequest) {
    ParkingWorld w;
    w.now = Slot{1, 0};
    w.addStand("A", {}, 47.25, 8.5);
    parkPlan = {entry(1, "SWR1", 2, "SWR2")};
    gf_placeNextStaticAc(w.engine);
    EXPECT_TRUE(parkPlan.empty());
    ASSERT_EQ(w.engine.staticAc.size(), 1u);
    const StaticAc& s = w.engine.staticAc[0];
    EXPECT_EQ(s.callsign, "SWR1*");
    // callsignCopy keeps the name before the star is appended, while furtherText carries the
    // second callsign.
    EXPECT_EQ(s.callsignCopy, "SWR1");
    EXPECT_EQ(s.furtherText, "SWR2");
    EXPECT_EQ(s.registration, "HB-IJA");
    EXPECT_EQ(s.hexid, 1u);
    EXPECT_EQ(s.standId, 1u);
    // It starts in Adding2Sim while its request still waits in staticCreationQueue.
    EXPECT_EQ(s.simState, AcSimState::Adding2Sim);
    EXPECT_EQ(Slot::fromBits(s.parkedAt), (Slot{7, 46}));
    ASSERT_EQ(w.engine.staticCreationQueue.size(), 1u);
    const AcCreateRequest& r = w.engine.staticCreationQueue[0];
    EXPECT_DOUBLE_EQ(r.position.latitude, 47.25);
    EXPECT_DOUBLE_EQ(r.position.longitude, 8.5);
    // The request's heading is 0.5 radians given in degrees, about 28.648.
    EXPECT_NEAR(r.position.heading, 0.5 * 180.0 / 3.141592653589793, 1e-9);
    EXPECT_EQ(r.position.onGround, 1u);
    EXPECT_EQ(r.position.bank, 0.0);
    EXPECT_EQ(r.title, "Lufthansa A320");
    EXPECT_EQ(r.hexid, 1u);
}

// A missing livery still consumes the plan entry: the plan empties, nothing is queued, and the
// entry is not tried again.
TEST(StaticPlacing, WithoutALiveryTheAircraftIsDropped) {
    ParkingWorld w;
    w.addStand("A", {});
    w.liveryFound = false;
    parkPlan = {entry(1, "SWR1")};
    gf_placeNextStaticAc(w.engine);
    EXPECT_TRUE(w.engine.staticAc.empty());
    EXPECT_TRUE(w.engine.staticCreationQueue.empty());
    EXPECT_TRUE(parkPlan.empty());
}

// With empty callsigns the name is airline plus serial. The serial is raised before use, so 9998
// becomes 9999 for the first entry, giving DLH9999*. The next step wraps to 0, giving DLH0* with
// hexid 0.
TEST(StaticPlacing, TheSerialWrapsToZeroAfter9999) {
    ParkingWorld w;
    w.addStand("A", {}, 47.0);
    w.addStand("B", {}, 47.1);
    staticSerial = 9998;
    parkPlan = {ParkPlanEntry{1, 0, "DLH", "A320", "", "", "", true}, ParkPlanEntry{2, 0, "DLH", "A320", "", "", "", true}};
    gf_placeNextStaticAc(w.engine);
    gf_placeNextStaticAc(w.engine);
    ASSERT_EQ(w.engine.staticAc.size(), 2u);
    EXPECT_EQ(w.engine.staticAc[0].callsign, "DLH9999*");
    EXPECT_EQ(w.engine.staticAc[1].callsign, "DLH0*");
    EXPECT_EQ(w.engine.staticAc[1].hexid, 0u);
    EXPECT_EQ(w.engine.staticAc[1].liveryTitle, "Lufthansa A320");
}

// Stand B sits between A and C, so B is adjacent to both and C is two stands from A. A live
// aircraft parked or parking on A or B refuses the entry for A. A taxiing one on B, or a parked
// one on C, does not. A static one on B refuses it too.
TEST(StaticPlacing, AircraftOnTheStandOrNextToItRefuseTheEntry) {
    struct Case {
        const char* what;
        AcMoveState state;
        std::uint32_t liveStand;  // 0: a static aircraft on stand 2 instead
        bool refused;
        std::string line;
    };
    const std::vector<Case> cases{
        {"live parked here", AcMoveState::Parked, 1, true,
         "A       : no static parking for SWR1, live aircraft DLH1 standing here"},
        {"live parking next door", AcMoveState::Parking, 2, true,
         "A       : no static parking for SWR1, live aircraft DLH1 is adjacent at B, possibly colliding"},
        {"live parking here", AcMoveState::Parking, 1, true,
         "A       : no static parking for SWR1, live aircraft DLH1 standing here"},
        {"live parked next door", AcMoveState::Parked, 2, true,
         "A       : no static parking for SWR1, live aircraft DLH1 is adjacent at B, possibly colliding"},
        {"live taxiing next door", AcMoveState::Taxi, 2, false, ""},
        {"live parked two stands away", AcMoveState::Parked, 3, false, ""},
        {"static next door", AcMoveState::Birth, 0, true,
         "A       : no static parking for SWR1, static aircraft KLM1* is adjacent at B, possibly colliding"},
    };
    for (const Case& c : cases) {
        ParkingWorld w;
        AirportLog log;
        LOG.value = true;
        w.addStand("A", {}, 47.0).adjacent = {2};
        w.addStand("B", {}, 47.0001).adjacent = {1, 3};
        w.addStand("C", {}, 47.0002).adjacent = {2};
        if (c.liveStand != 0) {
            w.addLive(50001, "DLH1", "A320", c.state, c.liveStand);
        } else {
            w.addStatic(2, "KLM1*", "KLM", "B744");
        }
        parkPlan = {entry(1, "SWR1")};
        gf_placeNextStaticAc(w.engine);
        // The entry is taken out of the plan whether it was placed or refused.
        EXPECT_TRUE(parkPlan.empty()) << c.what;
        // The static set up on B counts once, and an accepted entry adds one more, so a refusal
        // leaves the count unchanged; for example, the refused static-next-door case expects 1.
        const std::size_t statics = c.liveStand == 0 ? 1u : 0u;
        EXPECT_EQ(w.engine.staticAc.size(), statics + (c.refused ? 0u : 1u)) << c.what;
        if (!c.line.empty()) {
            EXPECT_TRUE(log.contains(c.line)) << c.what;
        }
    }
}

// Stand 7 does not exist, so nothing is placed and the missing stand is logged under the word
// unknown. staticSerial stays 0, so no serial is spent on this entry.
TEST(StaticPlacing, AnEntryForAStandThatIsGoneIsLogged) {
    ParkingWorld w;
    AirportLog log;
    w.addStand("A", {});
    parkPlan = {entry(7, "SWR1")};
    gf_placeNextStaticAc(w.engine);
    EXPECT_TRUE(w.engine.staticAc.empty());
    EXPECT_TRUE(log.contains("===> stand with id unknown not found"));
    EXPECT_EQ(staticSerial, 0u);
}

// Four statics stand on one stand with slots near now, Slot{3,20}; one is in RemovingFromSim and
// one in Adding2Sim. The count comes out at 3 and the recorded average fit at 1.5 hours. With WEEK
// set the count stays 3, but no fit is recorded.
TEST(StaticPlacing, TheAverageFitIsShownInHours) {
    ParkingWorld w;
    w.now = Slot{3, 20};
    w.addStand("A", {});
    w.addStatic(1, "A*", "SWR", "A320", Slot{3, 20});
    w.addStatic(1, "B*", "SWR", "A320", Slot{3, 18});
    w.addStatic(1, "C*", "SWR", "A320", Slot{3, 16}).simState = AcSimState::RemovingFromSim;
    w.addStatic(1, "D*", "SWR", "A320", Slot{3, 0}).simState = AcSimState::Adding2Sim;
    EXPECT_EQ(gf_countStaticAc(w.engine, true), 3);
    ASSERT_FALSE(w.staticFits.empty());
    EXPECT_FLOAT_EQ(w.staticFits.back(), 1.5f);
    WEEK.value = true;
    w.staticFits.clear();
    EXPECT_EQ(gf_countStaticAc(w.engine, true), 3);
    EXPECT_TRUE(w.staticFits.empty());
}

// Creations go out once every 50 ticks, and the queued live request leaves first, at tick 0. The
// statics are first placed at tick 50 and leave at 100, 150 and 200, so running to 201 sees all
// four. They come out as SWR3*, SWR2*, SWR1*, the reverse of the plan's order.
TEST(StaticPlacing, TheTickHandsOverOneCreationPer50TicksLiveBeforeStatic) {
    ParkingWorld w;
    for (int i = 0; i < 3; ++i) w.addStand(fmt::format("S{}", i), {}, 47.0 + i * 0.01);
    parkPlan = {entry(1, "SWR1"), entry(2, "SWR2"), entry(3, "SWR3")};
    AcCreateRequest live;
    live.callsign = "LIVE1";
    live.hexid = 70000;
    w.engine.liveCreationQueue.push_back(live);
    w.rig.run(201);
    // Tick 50 places the first static aircraft, which goes out at tick 100.
    ASSERT_EQ(w.rig.sim.creations.size(), 4u);
    EXPECT_EQ(w.rig.sim.creations[0].request.callsign, "LIVE1");
    EXPECT_EQ(w.rig.sim.creations[0].tick, 0u);
    EXPECT_EQ(w.rig.sim.creations[1].request.callsign, "SWR3*");
    EXPECT_EQ(w.rig.sim.creations[1].tick, 100u);
    EXPECT_EQ(w.rig.sim.creations[2].request.callsign, "SWR2*");
    EXPECT_EQ(w.rig.sim.creations[2].tick, 150u);
    EXPECT_EQ(w.rig.sim.creations[3].request.callsign, "SWR1*");
    EXPECT_EQ(w.rig.sim.creations[3].tick, 200u);
    EXPECT_TRUE(parkPlan.empty());
    EXPECT_TRUE(w.engine.staticCreationQueue.empty());
}

// ---- live parked aircraft ------------------------------------------------------------------------

constexpr std::int64_t kPlacingMinute = 600'000'000;

// Heavy aircraft are removed past 180 parked minutes and large ones past 90. Exceptions are made
// when initial-load-only is set or the aircraft carries a departure mark. Aircraft that are kept
// are listed with their whole minutes, and a departing one is listed with 0.
TEST(LiveParked, LongParkedAircraftAreRemovedUnlessInitialLoadOnly) {
    struct Case {
        const char* what;
        std::string type;
        std::int64_t minutes;
        bool initialLoadOnly;
        bool departing;
        bool removed;
        std::int32_t listed;  // minutes listed, -1 not listed
    };
    const std::vector<Case> cases{
        {"heavy 120 min", "B744", 120, false, false, false, 120},
        {"heavy 181 min", "B744", 181, false, false, true, -1},
        {"large 90 min", "A320", 90, false, false, false, 90},
        {"large 91 min", "A320", 91, false, false, true, -1},
        {"large 91 min, initial load only", "A320", 91, true, false, false, 91},
        {"large 300 min leaving its stand", "A320", 300, false, true, false, 0},
    };
    for (const Case& c : cases) {
        ParkingWorld w;
        w.addStand("A", {});
        INITIAL_LOAD_ONLY.value = c.initialLoadOnly;
        // A base of 1000 minutes keeps timeAtStand positive even in the 300-minute case.
        w.systemTime = 1000 * kPlacingMinute;
        LiveAc& ac = w.addLive(50001, "DLH1", c.type, AcMoveState::Parked, 1);
        ac.category = c.type == "B744" ? AcCategory::Heavy : AcCategory::Large;
        // The extra half minute shows that the listing truncates: 120.5 minutes lists as 120, and
        // 91.5 as 91.
        ac.timeAtStand = w.systemTime - c.minutes * kPlacingMinute - kPlacingMinute / 2;
        ac.departureMark = c.departing;
        gf_collectParkedLive(w.engine);
        EXPECT_EQ(w.engine.liveAc[0].simState == AcSimState::RemovingFromSim, c.removed) << c.what;
        if (c.listed < 0) {
            EXPECT_TRUE(liveParkedList.empty()) << c.what;
        } else {
            ASSERT_EQ(liveParkedList.size(), 1u) << c.what;
            EXPECT_EQ(liveParkedList[0].minutes, c.listed) << c.what;
            EXPECT_EQ(liveParkedList[0].callsign, "DLH1");
        }
    }
}

// With the maximum at 5, four parked aircraft stay, and a fifth tips it over and removes the one
// parked longest. That is DLH4, at 14 minutes, which is last in the list.
TEST(LiveParked, TheParkMaximumRemovesTheLongestParked) {
    for (const int parked : {4, 5}) {
        ParkingWorld w;
        AirportLog log;
        w.addStand("A", {});
        shownMaxPark = 5;
        w.systemTime = 1000 * kPlacingMinute;
        for (int i = 0; i < parked; ++i) {
            LiveAc& ac = w.addLive(50001 + i, fmt::format("DLH{}", i), "A320", AcMoveState::Parked, 1);
            ac.timeAtStand = w.systemTime - (10 + i) * kPlacingMinute;
        }
        gf_limitLiveParked(w.engine, 1);
        int removed = 0;
        for (const LiveAc& ac : w.engine.liveAc) removed += ac.simState == AcSimState::RemovingFromSim;
        EXPECT_EQ(removed, parked == 5 ? 1 : 0) << parked;
        if (parked == 5) {
            EXPECT_EQ(w.engine.liveAc.back().simState, AcSimState::RemovingFromSim);
            EXPECT_TRUE(log.contains("A: DLH4     max park exceeded, removed"));
        }
    }
}

// Three statics and one live parked aircraft over a maximum of three remove one static. The one
// planned at Slot{6,10} goes, while Slot{7,40} and Slot{1,2} stay, in the order the test's
// messages give.
TEST(LiveParked, StaticAircraftOverTheParkMaximumGoEarliestPlannedFirst) {
    ParkingWorld w;
    w.addStand("A", {});
    shownMaxPark = 3;
    w.addStatic(1, "SUN*", "SWR", "A320", Slot{7, 40});
    w.addStatic(1, "MON*", "SWR", "A320", Slot{1, 2});
    w.addStatic(1, "SAT*", "SWR", "A320", Slot{6, 10});
    w.addLive(50001, "DLH1", "A320", AcMoveState::Parked, 1);
    gf_limitLiveParked(w.engine, 0);
    EXPECT_EQ(w.engine.staticAc[2].simState, AcSimState::RemovingFromSim) << "Saturday is the earliest";
    EXPECT_EQ(w.engine.staticAc[0].simState, AcSimState::Active);
    EXPECT_EQ(w.engine.staticAc[1].simState, AcSimState::Active) << "Monday comes after Sunday";
}

// Four live aircraft are parked for 10, 11, 50 and 13 minutes. Trimming to 2 removes the two
// longest, DLH2 at 50 and DLH3 at 13, and keeps DLH0 and DLH1.
TEST(LiveParked, SurplusLiveParkedAreRemovedLongestFirst) {
    ParkingWorld w;
    AirportLog log;
    w.addStand("A", {});
    w.systemTime = 1000 * kPlacingMinute;
    for (int i = 0; i < 4; ++i) {
        w.addLive(50001 + i, fmt::format("DLH{}", i), "A320", AcMoveState::Parked, 1).timeAtStand =
            w.systemTime - (i == 2 ? 50 : 10 + i) * kPlacingMinute;
    }
    gf_removeSurplusLiveParked(w.engine, 2);
    std::vector<std::string> removed;
    for (const LiveAc& ac : w.engine.liveAc) {
        if (ac.simState == AcSimState::RemovingFromSim) removed.push_back(ac.callsign);
    }
    EXPECT_EQ(removed, (std::vector<std::string>{"DLH2", "DLH3"}));
}

// Fifty flying aircraft lie 0.05 degrees of latitude apart north of the user, with index 0
// nearest. A MAX_LIVE of -1 removes none, and 45 removes the five farthest, indices 45 to 49.
TEST(LiveParked, MaxLiveRemovesTheFarthest) {
    for (const int maxLive : {-1, 45}) {
        ParkingWorld w;
        w.engine.userAcData.latitude = 47.0;
        w.engine.userAcData.longitude = 8.0;
        for (int i = 0; i < 50; ++i) {
            LiveAc& ac = w.addLive(50001 + i, fmt::format("A{}", i), "A320", AcMoveState::Flying);
            ac.simPosition.latitude = 47.0 + (i + 1) * 0.05;
            ac.simPosition.longitude = 8.0;
        }
        MAX_LIVE.value = maxLive;
        gf_enforceMaxLive(w.engine);
        std::vector<int> removed;
        for (int i = 0; i < 50; ++i) {
            if (w.engine.liveAc[i].simState == AcSimState::RemovingFromSim) removed.push_back(i);
        }
        const std::vector<int> expected = maxLive < 0 ? std::vector<int>{} : std::vector<int>{45, 46, 47, 48, 49};
        EXPECT_EQ(removed, expected) << maxLive;
    }
}

// Stand id 0 and an unknown id get distinct placeholder names, and a known id gets its name.
TEST(LiveParked, StandNamesAndTheObjectIdListing) {
    ParkingWorld w;
    TempFolder dir;
    CurrentFolder current(dir.path());
    w.addStand("E12", {});
    EXPECT_EQ(gf_standName(0), "sid==0?");
    EXPECT_EQ(gf_standName(1), "E12");
    EXPECT_EQ(gf_standName(9), "unknown");

    LiveAc& air = w.addLive(50002, "BAW12", "A320", AcMoveState::Flying);
    air.airline = "BAW";
    LiveAc& parked = w.addLive(50001, "DLH1", "A320", AcMoveState::Parked, 1);
    parked.airline = "DLH";
    parked.onGround = true;
    // An aircraft still in Adding2Sim is left out of the listing.
    w.addLive(50003, "XXX", "A320", AcMoveState::Flying).simState = AcSimState::Adding2Sim;
    // Each line starts with Air or Gnd, then the callsign padded to ten columns, the airline, the
    // type and the object id. Only the parked aircraft gets a stand name, so the airborne line
    // keeps a trailing space, and Air lines come before the Gnd line.
    const std::string listing = "Air BAW12     BAW A320: 50002 \n"
                                "Gnd DLH1      DLH A320: 50001 Parked at E12\n";
    std::vector<std::string> log;
    const auto logParkedList = [&] {
        log.clear();
        // LogHold gathers the log lines of one listing into the vector, which is cleared first so
        // that each call is checked on its own.
        LogHold hold(log);
        gf_logParkedList(w.engine);
    };
    logParkedList();
    EXPECT_EQ(dir.read(g_callsign2ObjectIdFile.string()), listing);

    // A folder it cannot be written in: said with the reason, the listing of before whole.
    w.addLive(50004, "EZY7", "A319", AcMoveState::Flying).airline = "EZY";
    {
        // While the folder is write-locked, a single line gives the failure reason, and the file
        // keeps the earlier listing without EZY7.
        FolderWriteLocked locked(dir.path());
        logParkedList();
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("Callsign2ObjectId.txt could not be written: ")) << log[0];
    EXPECT_TRUE(log[0].ends_with("cannot be opened: Permission denied")) << log[0];
    EXPECT_EQ(dir.read(g_callsign2ObjectIdFile.string()), listing);
    // Once the folder is writable again, a single recovery line is logged and the file is
    // rewritten, with EZY7 among the Air lines ahead of the Gnd line.
    logParkedList();
    EXPECT_EQ(log, std::vector<std::string>{"Callsign2ObjectId.txt is written again"});
    EXPECT_EQ(dir.read(g_callsign2ObjectIdFile.string()),
              "Air BAW12     BAW A320: 50002 \n"
              "Air EZY7      EZY A319: 50004 \n"
              "Gnd DLH1      DLH A320: 50001 Parked at E12\n");
}

}  // namespace
}  // namespace clv::test
