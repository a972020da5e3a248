// New samples of an aircraft that moves: what joins its queue, and how the tail of
// the queue is cleaned of jitter and short stops.
#include <gtest/gtest.h>

#include <cmath>

#include "link/sim_ids.h"
#include "movement_support.h"

namespace clv::test {
namespace {

constexpr std::uint32_t kSampleNow = 10000;

// Feeds the samples one by one, as the intake does.
void feedAll(EngineRig& rig, LiveAc& ac, std::vector<PosSample> samples) {
    for (PosSample& s : samples) decodeExisting(rig.engine, ac, s);
}

TEST(SampleIntake, WobbleOfAStandingAircraftKeepsHoldsAtOnePosition) {
    EngineRig rig;
    trafficTickCount = kSampleNow;
    LiveAc& ac = activeOnGround(rig, {sampleAt(kHome, 0, kSampleNow)}, 0);
    // Wobble below 0.00015 degrees (about 16 m north, 11 m east).
    std::vector<PosSample> wobble;
    const double d[][2] = {{0.0001, 0.00005}, {-0.00012, 0.0001}, {0.00003, -0.00014}, {0.0001, 0.0001}};
    for (int i = 0; i < 4; ++i)
        wobble.push_back(groundSample(kHome.lat + d[i][0], kHome.lon + d[i][1], 2, 0, kSampleNow + 500 * (i + 1)));
    feedAll(rig, ac, wobble);
    ASSERT_GE(ac.samples.size(), 2u);
    for (const PosSample& s : ac.samples) {
        EXPECT_EQ(s.latitude, kHome.lat);
        EXPECT_EQ(s.longitude, kHome.lon);
        EXPECT_EQ(s.groundSpeed, 0.0);
    }
    for (std::size_t i = 1; i < ac.samples.size(); ++i) {
        EXPECT_TRUE(ac.samples[i].holdMark);
        EXPECT_GT(ac.samples[i].dueTick, ac.samples[i - 1].dueTick);
    }
}

// A taxi leg into a stop at P, holds at P every 5 s for `stopSeconds`, then a
// moving sample `onwardMetres` beyond P: the queue that remains.
std::vector<PosSample> stopAndGo(double stopSeconds, double onwardMetres) {
    EngineRig rig;
    trafficTickCount = kSampleNow;
    const LatLon p = offset(kHome, 90, 60);
    LiveAc& ac = activeOnGround(rig, {sampleAt(kHome, 10, kSampleNow)}, 90);
    std::vector<PosSample> feed{sampleAt(p, 0, kSampleNow + 500)};
    for (int t = 5; t <= stopSeconds; t += 5) feed.push_back(sampleAt(p, 0, kSampleNow + 500 + 100 * t));
    feed.push_back(sampleAt(offset(p, 90, onwardMetres), 10, kSampleNow + 700 + static_cast<std::uint32_t>(100 * stopSeconds)));
    feedAll(rig, ac, feed);
    return {ac.samples.begin(), ac.samples.end()};
}

TEST(SampleIntake, ShortStopsGoLongOnesStay) {
    struct Case {
        const char* name;
        double stopSeconds, onwardMetres;
        bool holdsKept;
    };
    const Case cases[] = {
        {"10 s stop", 10, 30, false},
        {"20 s stop, next sample 30 m on", 20, 30, true},
        {"20 s stop, next sample 15 m on (a start from a standstill)", 20, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PosSample> q = stopAndGo(c.stopSeconds, c.onwardMetres);
        const auto holds = std::count_if(q.begin(), q.end(), [](const PosSample& s) { return s.holdMark; });
        EXPECT_EQ(holds, c.holdsKept ? static_cast<long>(c.stopSeconds / 5) : 0);
        EXPECT_FALSE(q.back().holdMark);
        EXPECT_EQ(q.size(), 3u + static_cast<std::size_t>(holds));
    }
}

TEST(SampleIntake, DueTicksStrictlyIncreaseAlongTheQueue) {
    EngineRig rig;
    trafficTickCount = kSampleNow;
    LiveAc& ac = activeOnGround(rig, {sampleAt(kHome, 10, kSampleNow + 800)}, 90);
    // Arrivals out of step with the queue (a re-timed sample lies later than the feed's next).
    feedAll(rig, ac,
            {sampleAt(offset(kHome, 90, 50), 10, kSampleNow + 700), sampleAt(offset(kHome, 90, 100), 10, kSampleNow + 700),
             sampleAt(offset(kHome, 90, 150), 10, kSampleNow + 1500)});
    ASSERT_EQ(ac.samples.size(), 4u);
    EXPECT_EQ(ac.samples[1].dueTick, kSampleNow + 801);
    EXPECT_EQ(ac.samples[2].dueTick, kSampleNow + 802);
    EXPECT_EQ(ac.samples[3].dueTick, kSampleNow + 1500);
}

TEST(SampleIntake, PushBackNeverQueuesItsFirstSampleChoosesTheSide) {
    struct Case {
        bool straightOnly;
        double track;
        bool sideChosen, tailLeft;
    };
    const Case cases[] = {{false, 20, true, true}, {false, 340, true, false}, {true, 20, false, false},
                          {false, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "straight only " << c.straightOnly << ", track " << c.track);
        EngineRig rig;
        STRAIGHT_PBS_ONLY.value = c.straightOnly;
        trafficTickCount = kSampleNow;
        LiveAc& ac = activeOnGround(rig, {sampleAt(kHome, 4, kSampleNow), sampleAt(offset(kHome, 180, 40), 4, kSampleNow + 900)}, 0,
                                    AcMoveState::PushingBack);
        ac.pushBackCountdown = 2;
        PosSample s = sampleAt(offset(kHome, 180, 10), 3, kSampleNow + 3000);
        s.track = c.track;
        decodeExisting(rig.engine, ac, s);
        EXPECT_EQ(ac.samples.size(), 2u);
        EXPECT_EQ(ac.sideChosen, c.sideChosen);
        EXPECT_EQ(ac.tailToTheLeft, c.tailLeft);
        // Later samples of the push back choose nothing.
        ac.pushBackCountdown = 1;
        s.track = 180.0 - c.track;
        decodeExisting(rig.engine, ac, s);
        EXPECT_EQ(ac.samples.size(), 2u);
        EXPECT_EQ(ac.tailToTheLeft, c.tailLeft);
    }
}

// Landing east (heading 90) and rolling out: samples behind the aircraft are
// dropped, a roll-out sample far behind restarts the queue where the aircraft is,
// one a jump (100 m or more) behind is a far line for the judge, and a sample faster
// than the last above 40 kt takes the last one's speed.
TEST(SampleIntake, WhileLandingAndRollingOutSamplesBehindAreDropped) {
    enum class Phase { Landing, RollingOut };
    struct Case {
        const char* name;
        Phase phase;
        std::vector<double> queuedMetres;  // east of home
        double queuedSpeed;
        std::int32_t extension;
        double bearing, metres;  // the new sample from the last queued one
        double speed;
        std::vector<double> expectedMetres;  // east of home, the queue after; -1: the aircraft's own position, -2: the new sample's
        double expectedSpeed;                // of the last sample after
        bool far = false;                    // the new sample queued as a far line
    };
    const Case cases[] = {
        {"landing: ahead is taken", Phase::Landing, {0}, 120, 0, 90, 200, 120, {0, 200}, 120},
        {"landing: 100 degrees off is dropped", Phase::Landing, {0}, 120, 0, 190, 200, 120, {0}, 120},
        {"two queued: the last behind the new one goes", Phase::Landing, {0, 400}, 120, 0, 260, 200, 120, {0, -2}, 120},
        {"rolling out: 120 degrees off is taken", Phase::RollingOut, {0}, 120, 0, 210, 60, 30, {0, -2}, 30},
        {"rolling out: 160 degrees off restarts the queue", Phase::RollingOut, {0}, 120, 0, 250, 60, 30, {-1, -2}, 30},
        {"rolling out and extended: 160 degrees off is dropped", Phase::RollingOut, {0}, 120, 3, 250, 60, 30, {0}, 120},
        // A jump (100 m or more) behind the way: no correction of the line before it,
        // which stays; it is far, for the judge.
        {"rolling out: 160 degrees off, 120 m away, is far", Phase::RollingOut, {0}, 120, 0, 250, 120, 30, {0, -2}, 30,
         true},
        {"rolling out, two queued: a line 250 m behind the last is far", Phase::RollingOut, {0, 200}, 60, 0, 230, 250, 30,
         {0, 200, -2}, 30, true},
        {"rolling out, two queued: a line 90 m behind the last replaces it", Phase::RollingOut, {0, 200}, 60, 0, 230, 90,
         30, {0, -2}, 30},
        {"faster than the last above 40 kt: the last's speed", Phase::RollingOut, {0}, 60, 0, 90, 100, 70, {0, 100}, 60},
        {"faster than the last but 40 kt or less: its own", Phase::RollingOut, {0}, 20, 0, 90, 100, 40, {0, 100}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        trafficTickCount = kSampleNow;
        std::vector<PosSample> queued;
        for (std::size_t i = 0; i < c.queuedMetres.size(); ++i) {
            PosSample q =
                sampleAt(offset(kHome, 90, c.queuedMetres[i]), c.queuedSpeed, kSampleNow + 500 * static_cast<std::uint32_t>(i));
            if (c.phase == Phase::Landing) {
                q.altitude = 1600.0 - 50.0 * static_cast<double>(i);
                q.airborne = true;
            }
            queued.push_back(q);
        }
        LiveAc& ac = c.phase == Phase::Landing ? activeInAir(rig, queued, 90) : activeOnGround(rig, queued, 90);
        ac.landing = c.phase == Phase::Landing;
        ac.rollingOut = c.phase == Phase::RollingOut;
        ac.extensionCount = c.extension;
        // The aircraft itself is 50 m short of its first sample.
        ac.simPosition.latitude = offset(kHome, 270, 50).lat;
        ac.simPosition.longitude = offset(kHome, 270, 50).lon;
        const LatLon from = positionOf(queued.back());
        PosSample s = sampleAt(offset(from, c.bearing, c.metres), c.speed, kSampleNow + 3000);
        if (c.phase == Phase::Landing) {
            s.altitude = 1500.0;
            s.airborne = true;
        }
        decodeExisting(rig.engine, ac, s);
        ASSERT_EQ(ac.samples.size(), c.expectedMetres.size());
        for (std::size_t i = 0; i < c.expectedMetres.size(); ++i) {
            SCOPED_TRACE(i);
            const double m = c.expectedMetres[i];
            const LatLon expected = m == -2.0 ? positionOf(s) : m == -1.0 ? positionOf(ac) : offset(kHome, 90, m);
            EXPECT_LT(metresBetween(positionOf(ac.samples[i]), expected), 0.01);
        }
        EXPECT_EQ(ac.samples.back().groundSpeed, c.expectedSpeed);
        if (c.expectedMetres.back() == -2.0) {
            EXPECT_EQ(ac.samples.back().jumpMark, c.far);
        }
        if (c.expectedMetres.front() == -1.0) {
            EXPECT_EQ(ac.samples.front().dueTick, kSampleNow + 1);
        }
        if (c.extension > 0 && ac.samples.size() == c.queuedMetres.size()) {
            EXPECT_EQ(ac.extensionCount, c.extension);
        }
    }
}

// Rolling out, the feed lifts off again: a touch-and-go becomes a take-off run.
TEST(SampleIntake, ATouchAndGoTurnsTheRollOutIntoATakeOffRun) {
    for (const bool lastAirborne : {true, false}) {
        SCOPED_TRACE(lastAirborne);
        EngineRig rig;
        trafficTickCount = kSampleNow;
        PosSample last = sampleAt(kHome, 120, kSampleNow);
        if (lastAirborne) {
            last.altitude = 1420.0;
            last.airborne = true;
        }
        LiveAc& ac = activeOnGround(rig, {last}, 90);
        ac.rollingOut = true;
        ac.landing = false;
        ac.landed = true;
        ac.throttleStage = 0;
        ac.flapsStage = 3;
        ac.maxAdvance = 1000;
        ac.maxDelay = 1000;
        PosSample up = sampleAt(offset(kHome, 90, 300), 130, kSampleNow + 3000);
        up.altitude = 1450.0;
        up.airborne = true;
        decodeExisting(rig.engine, ac, up);
        ASSERT_EQ(ac.samples.size(), 2u);
        if (!lastAirborne) {
            // One airborne sample is not yet a take-off.
            EXPECT_FALSE(ac.takeOffRun);
            EXPECT_TRUE(rig.sim.clientEvents.empty());
            continue;
        }
        EXPECT_TRUE(ac.takeOffRun);
        EXPECT_EQ(ac.moveState, AcMoveState::Taxi);
        EXPECT_FALSE(ac.landed);
        EXPECT_EQ(ac.maxDelay, 5000);
        EXPECT_EQ(ac.maxAdvance, 3000);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
        for (const TickedEvent& e : rig.sim.clientEvents) events.emplace_back(e.command.eventId, e.command.data);
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
            {THROTTLE_SET, 11468}, {SPOILERS_SET, 16383},  {FLAPS_SET, 3072},        {NAV_LIGHTS_SET, 1},
            {BEACON_LIGHTS_SET, 1}, {LANDING_LIGHTS_SET, 1}, {TAXI_LIGHTS_SET, 1},    {STROBES_SET, 1},
            {LOGO_LIGHTS_SET, 1},   {CABIN_LIGHTS_SET, 0}};
        EXPECT_EQ(events, expected);
    }
}

TEST(SampleIntake, TooLongAQueueRemovesTheAircraft) {
    EngineRig rig;
    trafficTickCount = kSampleNow;
    LiveAc& ac = activeOnGround(rig, {sampleAt(kHome, 10, kSampleNow)}, 90);
    for (std::uint32_t i = 1; i <= 200; ++i) ac.samples.push_back(sampleAt(offset(kHome, 90, 10.0 * i), 10, kSampleNow + 100 * i));
    PosSample s = sampleAt(offset(kHome, 90, 2020), 10, kSampleNow + 30000);
    decodeExisting(rig.engine, ac, s);
    EXPECT_EQ(ac.simState, AcSimState::RemovingFromSim);
}

// A feed line farther from a holding aircraft than a hold waits for (250 m), on the
// ground or in the air, ends the hold and joins the queue as a far line, to be
// judged when it is played; the aircraft stays in the simulator until then. A
// nearer line is a leg. Pushed back, it stays where its push back ended, holding,
// until the judge has weighed the line.
TEST(SampleIntake, AFeedMovingAwayFromAHoldIsAJumpOnTheGround) {
    struct HoldCase {
        const char* name;
        AcMoveState state;
        double metres;
        bool airborne;
        bool removed;
        bool jump;
        AcMoveState after;
    };
    const HoldCase cases[] = {
        {"on a taxiway, feed 240 m away", AcMoveState::Taxi, 240.0, false, false, false, AcMoveState::Taxi},
        {"on a taxiway, feed 260 m away", AcMoveState::Taxi, 260.0, false, false, true, AcMoveState::Taxi},
        {"pushed back, feed 260 m away", AcMoveState::PushedBack, 260.0, false, false, true, AcMoveState::PushedBack},
        {"on a taxiway, feed 260 m away in the air", AcMoveState::Taxi, 260.0, true, false, true, AcMoveState::Taxi},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        trafficTickCount = kSampleNow;
        LiveAc& ac =
            activeOnGround(rig, {sampleAt(kHome, 0, kSampleNow), sampleAt(kHome, 0, kSampleNow + 300)}, 90, c.state);
        ac.samples[1].holdMark = true;
        ac.holding = true;
        ac.extensionCount = 1;  // as the engine's hold at the end of a stream
        const LatLon to = offset(kHome, 90, c.metres);
        PosSample s = c.airborne ? airSample(to.lat, to.lon, 1500.0, 140.0, 90.0, kSampleNow + 3000)
                                 : sampleAt(to, 10, kSampleNow + 3000);
        decodeExisting(rig.engine, ac, s);
        EXPECT_EQ(ac.simState == AcSimState::RemovingFromSim, c.removed);
        EXPECT_EQ(ac.holding, c.after == AcMoveState::PushedBack);
        if (c.removed) continue;
        EXPECT_EQ(ac.simState, AcSimState::Active);
        EXPECT_EQ(ac.moveState, c.after);
        EXPECT_EQ(ac.extensionCount, 0);
        ASSERT_GE(ac.samples.size(), 2u);
        const PosSample& last = ac.samples.back();
        EXPECT_EQ(last.latitude, to.lat);
        EXPECT_EQ(last.longitude, to.lon);
        EXPECT_EQ(last.dueTick, kSampleNow + 3000) << "played in its own time";
        EXPECT_EQ(last.jumpMark, c.jump);
        EXPECT_TRUE(rig.engine.removalQueue.empty());
    }
}

// A standing aircraft's feed lines are played at their own time, 30 s after the
// feed: a second hold behind a line of the feed still to be reached leaves that
// line's due tick alone (it ends only a hold the engine made), and a wobbling line
// taken as the position before it keeps its own time stamp and due tick.
// The first line after a roll on 90 degrees, a few metres on, where the lines of a
// standing aircraft wander: where it lies on along the roll (at 0 kt within 10 degrees
// of it; or more than the 5 m that wander goes on and within as much to either side,
// whatever speed its position shows), that is where the aircraft went on or stopped;
// otherwise it is wander and the aircraft stays where the line before put it.
TEST(SampleIntake, ALineOnAlongTheWayOfTheRollIsWhereItStoppedNotWander) {
    struct Case {
        const char* name;
        double knotsBefore;
        bool holdBefore;
        double metresOn;
        double metresBeside;  // to the north of the roll's line
        double knots;         // the new line's
        double track;         // the new line's
        bool takenWhereItLies;
    };
    const Case cases[] = {
        {"on along the roll", 10.0, false, 8.0, 0.0, 0.0, 90.0, true},
        {"9.5 degrees off the roll", 10.0, false, 8.0, 8.0 * std::tan(9.5 * kDegToRad), 0.0, 90.0, true},
        {"4.9 m beside the roll's line (31 degrees off)", 10.0, false, 8.0, 4.9, 0.0, 90.0, true},
        {"5.1 m beside the roll's line: wander", 10.0, false, 8.0, 5.1, 0.0, 90.0, false},
        {"4.5 m on, 2 m beside (24 degrees off): wander", 10.0, false, 4.5, 2.0, 0.0, 90.0, false},
        {"3 m beside, a stand's track and the 5 kt its position shows", 10.0, false, 8.0, 3.0, 5.0, 300.0, true},
        {"8 m beside, a stand's track and 5 kt: wander", 10.0, false, 3.0, 8.0, 5.0, 300.0, false},
        {"a step back: wander", 10.0, false, -8.0, 0.0, 0.0, 90.0, false},
        {"it stood already (0 kt): wander", 0.0, false, 8.0, 0.0, 0.0, 90.0, false},
        {"it held already: wander", 10.0, true, 8.0, 0.0, 0.0, 90.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        trafficTickCount = kSampleNow;
        PosSample before = groundSample(kHome.lat, kHome.lon, c.knotsBefore, 90, kSampleNow + 2800);
        before.holdMark = c.holdBefore;
        LiveAc& ac = activeOnGround(rig, {sampleAt(offset(kHome, 270, 20), 10, kSampleNow), before}, 90);
        const LatLon stop = offset(offset(kHome, 90, c.metresOn), 0, c.metresBeside);
        PosSample line = groundSample(stop.lat, stop.lon, c.knots, c.track, kSampleNow + 3000);
        decodeExisting(rig.engine, ac, line);
        ASSERT_EQ(ac.samples.size(), 3u);
        const PosSample& taken = ac.samples[2];
        const LatLon expected = c.takenWhereItLies ? stop : kHome;
        EXPECT_NEAR(metresBetween(LatLon{taken.latitude, taken.longitude}, expected), 0.0, 1e-6);
        EXPECT_EQ(taken.holdMark, !c.takenWhereItLies);
        EXPECT_EQ(taken.groundSpeed, c.takenWhereItLies ? c.knots : 0.0);
    }
}

// Taxiing east, the newest queued leg leads from A to B 2 s later; the next line lies
// 20 m from A, behind that leg's way. After a leap (faster than the bound its lines
// give: 40 kt here, or a jump's length) that is the feed coming back, kept for the
// judge; after a leg it could drive, a line behind its way, dropped.
TEST(SampleIntake, ALineBehindTheWayIsDroppedUnlessTheFeedComesBackFromALeap) {
    struct Case {
        const char* name;
        double legMetres;  // A to B, at 100 deg, in 2 s
        bool kept;
    };
    const Case cases[] = {
        {"after 84 m in 2 s (82 kt): kept", 84.0, true},
        {"after 44 m in 2 s (43 kt): kept", 44.0, true},
        {"after 39 m in 2 s (38 kt): behind, dropped", 39.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        trafficTickCount = kSampleNow;
        const PosSample a = groundSample(kHome.lat, kHome.lon, 5, 90, kSampleNow + 2800);
        const LatLon b = offset(kHome, 100, c.legMetres);
        LiveAc& ac = activeOnGround(rig, {a, groundSample(b.lat, b.lon, 5, 90, kSampleNow + 3000)}, 90);
        const LatLon back = offset(kHome, 90, 20);
        PosSample line = groundSample(back.lat, back.lon, 5, 90, kSampleNow + 3200);
        decodeExisting(rig.engine, ac, line);
        ASSERT_EQ(ac.samples.size(), c.kept ? 3u : 2u);
        if (c.kept) {
            EXPECT_LT(metresBetween(positionOf(ac.samples[2]), back), 0.01);
        }
    }
}

TEST(SampleIntake, LinesOfAStandingAircraftKeepTheirOwnTime) {
    struct Case {
        const char* name;
        double firstFeedTime;  // 0: a hold the engine made
        double wobbleDegrees;  // of the new line against the first
        std::uint32_t firstDue;
    };
    constexpr std::uint32_t kFirstDue = kSampleNow + 2700;  // arrived 3 s ago
    const Case cases[] = {
        {"a line of the feed, the same position again", 1097.0, 0.0, kFirstDue},
        {"a line of the feed, a wobble", 1097.0, 0.00005, kFirstDue},
        {"a hold the engine made, the same position again", 0.0, 0.0, kSampleNow + 1},
        {"a hold the engine made, a wobble", 0.0, 0.00005, kSampleNow + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        trafficTickCount = kSampleNow;
        PosSample first = sampleAt(kHome, 0, kFirstDue);
        first.holdMark = true;
        first.feedTime = c.firstFeedTime;
        LiveAc& ac = activeOnGround(rig, {first}, 90);
        PosSample s = groundSample(kHome.lat + c.wobbleDegrees, kHome.lon - c.wobbleDegrees, 0, 90, kSampleNow + 3000);
        s.feedTime = 1100.0;
        decodeExisting(rig.engine, ac, s);
        ASSERT_EQ(ac.samples.size(), 2u);
        EXPECT_EQ(ac.samples[0].dueTick, c.firstDue);
        EXPECT_EQ(ac.samples[0].feedTime, c.firstFeedTime);
        const PosSample& taken = ac.samples[1];
        EXPECT_TRUE(taken.holdMark);
        EXPECT_EQ(taken.latitude, kHome.lat);
        EXPECT_EQ(taken.longitude, kHome.lon);
        EXPECT_EQ(taken.dueTick, kSampleNow + 3000);
        EXPECT_EQ(taken.feedTime, 1100.0);
    }
}

TEST(SampleIntake, AfterAPushBackNearSamplesWaitAFarOneStartsTheTaxi) {
    EngineRig rig;
    trafficTickCount = kSampleNow;
    LiveAc& ac = activeOnGround(rig, {sampleAt(kHome, 0, kSampleNow), sampleAt(kHome, 0, kSampleNow + 300)}, 90,
                                AcMoveState::PushedBack);
    ac.samples[1].holdMark = true;
    ac.nearestAfterPushBack = 900.0;
    ac.extensionCount = 1;
    ac.standId = 3;
    // A320 radius 0.0097 nm: 2.75 radii = 49 m, 6 radii = 108 m.
    PosSample near = sampleAt(offset(kHome, 90, 30), 2, kSampleNow + 3000);
    decodeExisting(rig.engine, ac, near);
    EXPECT_EQ(ac.moveState, AcMoveState::PushedBack);
    EXPECT_TRUE(ac.holding);
    EXPECT_EQ(ac.samples.size(), 2u);
    PosSample onward = sampleAt(offset(kHome, 90, 55), 8, kSampleNow + 3200);
    decodeExisting(rig.engine, ac, onward);
    EXPECT_EQ(ac.moveState, AcMoveState::Taxi);
    EXPECT_FALSE(ac.holding);
    EXPECT_EQ(ac.standId, 0u);
    EXPECT_EQ(ac.extensionCount, 0);
    EXPECT_EQ(ac.samples.front().dueTick, kSampleNow + 1);
    EXPECT_EQ(ac.samples.back().latitude, onward.latitude);
}

// A taxiing aircraft's feed gave one position at 0 kt and then a line some way on.
// Where the feed stood there (a minute, come to at a crawl, or a wander the intake
// took where it stood) the aircraft starts from rest at the feed's last line there:
// a take-off run's fastest start, 5 kt/s, covers 5.1 m in 2 s and 128.6 m in 10 s,
// so only the shortest jump (100 m) lets a line 2 s on be a drive. Judged from the
// feed's first line at the place, a minute's reach would make every one a drive. A
// position given again, exactly, for 3 s after a 20 kt leg is a moving aircraft's
// stale one: a taxi's reach, 40 kt planned at 95 % over the 2 s since its last line
// there and the 5 s a late aircraft catches up.
TEST(SampleIntake, AFarLineAfterTheFeedStoodIsJudgedFromRestAtItsLastLineThere) {
    struct Case {
        const char* name;
        double since;      // the feed's first line at the place; the last is at 1060 s
        double cameKnots;  // what its positions showed coming there
        bool wandered;     // the last line there was a standing aircraft's wander
        double seconds;    // from the last line there to the new one
        double metres;
        bool jump;
    };
    const double taxiReach = 40.0 * 0.95 * kMetresPerNm / 3600.0 * 7.0;
    const Case cases[] = {
        {"stood a minute, 2 s on, short of the shortest jump", 1000.0, 20.0, false, 2.0, 99.0, false},
        {"stood a minute, 2 s on, the shortest jump", 1000.0, 20.0, false, 2.0, 101.0, true},
        {"stood a minute, 2 s on, 250 m", 1000.0, 20.0, false, 2.0, 250.0, true},
        {"stood a minute, 10 s on, within a start from rest", 1000.0, 20.0, false, 10.0, 120.0, false},
        {"stood a minute, 10 s on, beyond a start from rest", 1000.0, 20.0, false, 10.0, 140.0, true},
        {"came at a crawl, 10 s on, within a start from rest", 1060.0, 1.0, false, 10.0, 120.0, false},
        {"came at a crawl, 10 s on, beyond a start from rest", 1060.0, 1.0, false, 10.0, 140.0, true},
        {"wandered 3 s after a 20 kt leg, 2 s on, the shortest jump", 1057.0, 20.0, true, 2.0, 101.0, true},
        {"stale for 3 s, within a taxi's reach", 1057.0, 20.0, false, 2.0, taxiReach - 5.0, false},
        {"stale for 3 s, beyond it", 1057.0, 20.0, false, 2.0, taxiReach + 5.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        trafficTickCount = 10000;
        LiveAc& ac = activeOnGround(rig, {sampleAt(kHome, 0, 10000)}, 90.0);
        ac.lastGroundLine = FeedGroundLine{true, kHome.lat, kHome.lon, c.since, 1060.0, 0.0, c.cameKnots, c.wandered};
        PosSample s = sampleAt(offset(kHome, 90.0, c.metres), 0, 13000);
        s.feedTime = 1060.0 + c.seconds;
        decodeExisting(rig.engine, ac, s);
        ASSERT_EQ(ac.samples.size(), 2u);
        EXPECT_EQ(ac.samples.back().jumpMark, c.jump);
    }
}

}  // namespace
}  // namespace clv::test
