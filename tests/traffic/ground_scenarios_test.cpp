// Ground traffic through the whole engine, with the simulator played by the
// recording link, every tick watched by the trajectory checker: stops, holds, a
// push back and a slope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/run_meter.h"
#include "ground_scenario_support.h"
#include "movement_support.h"
#include "trajectory_checker.h"

namespace clv::test {
namespace {

// A movement that jumps and flips: the checker must see it.
class JumpyMovement : public LiveMovement {
public:
    void moveTick(TrafficEngine& engine, LiveAc& ac) override {
        LiveMovement::moveTick(engine, ac);
        if (gf_tickNow() % 1000 == 0) {
            ac.simPosition.latitude += 0.001;
            ac.simPosition.trueHeading = std::fmod(ac.simPosition.trueHeading + kPi, kTwoPi);
        }
    }
};

TEST(TrajectoryChecker, SeesJumpsAndFlips) {
    GroundRig g;
    JumpyMovement jumpy;
    g.rig.engine.ports.movement = &jumpy;
    Driver d{g.rig.feed, 40001, "SWR12"};
    d.report(15, 90, d.at);
    d.drive(offset(kHome, 90, 300), 15, 3);
    g.rig.run(6000);
    EXPECT_GT(g.checker.blocksChecked(), 1000u);
    ASSERT_GE(g.checker.faults().size(), 2u);
    const std::string all = fmt::format("{}", fmt::join(g.checker.faults(), "\n"));
    EXPECT_NE(all.find("moved"), std::string::npos) << all;
    EXPECT_NE(all.find("heading changed"), std::string::npos) << all;
}

// A movement that drives on the ground `factor` times as far as the program's each tick.
class FasterMovement : public LiveMovement {
public:
    double factor = 1.0;
    void moveTick(TrafficEngine& engine, LiveAc& ac) override {
        const double latitude = ac.simPosition.latitude, longitude = ac.simPosition.longitude;
        LiveMovement::moveTick(engine, ac);
        if (!ac.onGround) return;
        ac.simPosition.latitude += (factor - 1.0) * (ac.simPosition.latitude - latitude);
        ac.simPosition.longitude += (factor - 1.0) * (ac.simPosition.longitude - longitude);
    }
};

// A taxi east whose positions move at 36 kt, a line every 2 s, its lines saying
// 36 kt or 0 kt. The checker's bound on the ground is max(40 kt, 1.5 x the feed's
// speed) = 54 kt either way: the feed's speed is the positions' where the lines say
// 0. A movement 1.3 times as fast as the program's (which drives 36-38 kt here: at
// most about 49 kt) stays within it; twice as fast (72 kt or more) does not.
TEST(TrajectoryChecker, BoundsTheGroundByTheFeedsSpeedWhereItsLinesSayZeroToo) {
    struct Case {
        double said;  // knots, what the lines say
        double factor;
        bool flagged;
    };
    const Case cases[] = {{0.0, 1.3, false}, {0.0, 2.0, true}, {36.0, 1.3, false}, {36.0, 2.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("lines saying {} kt, driven {} times as fast", c.said, c.factor));
        GroundRig g;
        FasterMovement faster;
        faster.factor = c.factor;
        g.rig.engine.ports.movement = &faster;
        MAX_HOLDING_MINUTES.value = 1;
        Driver d{g.rig.feed, 40001, "SWR12"};
        const double step = 36.0 * kMetresPerNm / 3600.0 * 2.0;
        for (int i = 0; i <= 30; ++i) {
            d.report(c.said, 90, offset(kHome, 90, step * i));
            d.advance(2.0);
        }
        g.rig.run(d.tick + kSampleDelayTicks);
        const std::string all = fmt::format("{}", fmt::join(g.checker.faults(), "\n"));
        EXPECT_GT(g.checker.blocksChecked(), 1000u);
        if (c.flagged) {
            EXPECT_GT(g.checker.faultCount(), 0u);
            for (const std::string& f : g.checker.faults())
                EXPECT_TRUE(f.find("drove") != std::string::npos || f.find("moved") != std::string::npos) << f;
        } else {
            EXPECT_EQ(g.checker.faultCount(), 0u) << all;
        }
    }
}

// A movement that never drives to one line of the feed: the engine's sample there is
// dropped before each step.
class SkippingMovement : public LiveMovement {
public:
    LatLon skipped{};
    void moveTick(TrafficEngine& engine, LiveAc& ac) override {
        std::erase_if(ac.samples, [&](const PosSample& s) {
            return &s != &ac.samples.front() && metresBetween(LatLon{s.latitude, s.longitude}, skipped) < 1.0;
        });
        LiveMovement::moveTick(engine, ac);
    }
};

// A taxi north at 20 kt, a line every 10 s (103 m apart), with one line that is no
// line on the way: at a corner east, or 80 m east of the way with the feed back on it
// 10 s later. 20 kt drives the corner's two legs in their 20 s; the way through the
// line aside (261 m) it does not, though its reach would. An aircraft that never
// drives to the corner's line misses a line its feed kept; one that never drives to
// the line aside took it for the spike its feed's speed says it may be, and misses
// nothing.
TEST(TrajectoryChecker, NeedsNoPassOfALineItsFeedsOwnSpeedDoesNotDriveThrough) {
    constexpr double knots = 20.0;
    constexpr double seconds = 10.0;
    struct Case {
        bool corner;
        bool skipped;
        bool missed;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        SCOPED_TRACE(fmt::format("{}, {}", c.corner ? "a corner" : "a line 80 m aside",
                                 c.skipped ? "never driven to" : "driven as the engine drives"));
        GroundRig g;
        SkippingMovement skipping;
        g.rig.engine.ports.movement = &skipping;
        MAX_HOLDING_MINUTES.value = 1;
        Driver d{g.rig.feed, 40001, "SWR12"};
        const double leg = knots * kMetresPerNm / 3600.0 * seconds;
        LatLon at = kHome;
        d.report(knots, 0.0, at);
        for (int i = 0; i < 8; ++i) {
            d.advance(seconds);
            at = offset(at, 0.0, leg);
            d.report(knots, 0.0, at);
        }
        const LatLon line = c.corner ? offset(at, 0.0, leg) : offset(offset(at, 0.0, leg), 90.0, 80.0);
        d.advance(seconds);
        d.report(knots, 0.0, line);
        if (c.skipped) skipping.skipped = line;
        const double onward = c.corner ? 90.0 : 0.0;
        at = c.corner ? line : offset(at, 0.0, leg);
        for (int i = 0; i < 5; ++i) {
            d.advance(seconds);
            at = offset(at, onward, leg);
            d.report(knots, onward, at);
        }
        g.rig.run(d.tick + kSampleDelayTicks + 3000);
        const std::string all = fmt::format("{}", fmt::join(g.checker.faults(), "\n"));
        const bool missed = all.find("not passed") != std::string::npos;
        EXPECT_EQ(missed, c.missed) << all;
    }
}

TEST(GroundScenario, TaxiWithWobbleAndStopsStandsStillOnlyWhereItReallyStopped) {
    GroundRig g;
    MAX_HOLDING_MINUTES.value = 1;
    Driver d{g.rig.feed, 40001, "SWR12"};
    d.report(15, 90, d.at);
    d.drive(offset(kHome, 90, 300), 15, 3);
    const LatLon stop1 = d.at;
    d.stand(10, 5, 0.00004, 90);
    d.drive(offset(stop1, 0, 200), 15, 3);
    const LatLon stop2 = d.at;
    d.stand(20, 5, 0.00004, 0);
    d.drive(offset(stop2, 90, 200), 20, 3);
    ASSERT_TRUE(g.runUntilGone(40001, 40000));

    g.expectClean();
    EXPECT_GT(g.checker.blocksChecked(), 5000u);
    EXPECT_GE(g.checker.samplesReached(), 15u);
    const auto& track = g.track(40001);
    // No jitter: the path driven is the scripted one, not longer.
    EXPECT_LT(trackLength(track), pathLength(d.path) * 1.03 + 5.0);
    EXPECT_GT(trackLength(track), pathLength(d.path) * 0.9);
    // The 10 s stop was dropped; the 20 s one, followed by a move of more than 22 m, kept
    // (it stands shorter than the feed did: it arrives there slowing down from 15 kt to 0).
    EXPECT_LT(longestStandNear(track, stop1, 5.0), 200u);
    EXPECT_GE(longestStandNear(track, stop2, 5.0), 1000u);
}

// A stop in the feed stands as long on the screen, 30 s later: the hold lines
// wobble, and the first line after the stop lies only a few metres on.
TEST(GroundScenario, AStopStandsAsLongAsTheFeedStood) {
    for (const double stop : {20.0, 30.0, 60.0}) {
        SCOPED_TRACE(stop);
        GroundRig g;
        MAX_HOLDING_MINUTES.value = 1;
        Driver d{g.rig.feed, 40001, "SWR12"};
        d.report(15, 90, d.at);
        d.drive(offset(kHome, 90, 300), 15, 2);
        const LatLon stopAt = d.at;
        const std::uint32_t stopStart = d.tick;
        d.stand(stop, 2, 0.00002, 90);
        const std::uint32_t stopEnd = d.tick;
        // Away again from a standstill: 2 s lines, speeds from 2 to 14 kt.
        for (double knots = 2.0; knots <= 14.0; knots += 2.0) {
            d.advance(2.0);
            d.at = offset(d.at, 90, knots * kMetresPerNm / 3600.0 * 2.0);
            d.report(knots, 90, d.at);
        }
        d.drive(offset(d.at, 90, 200), 15, 2);
        ASSERT_TRUE(g.runUntilGone(40001, 40000));
        g.expectClean();

        // It stood at the stop from the feed's first hold line to its first move, 30 s later.
        const auto& track = g.track(40001);
        std::uint32_t from = 0, to = 0;
        for (std::size_t i = 1; i < track.size(); ++i) {
            const auto& [tick, b] = track[i];
            const bool still = b.latitude == track[i - 1].second.latitude &&
                               b.longitude == track[i - 1].second.longitude;
            if (still && metresBetween(LatLon{b.latitude, b.longitude}, stopAt) < 5.0) {
                if (from == 0) from = track[i - 1].first;
                to = tick;
            }
        }
        RecordProperty("stood_ticks", std::to_string(to - from));
        // A stop is known to within one line of the feed (2 s): where its first and
        // last lines fall.
        EXPECT_NEAR(static_cast<double>(to - from), stopEnd - stopStart, 200.0);
        EXPECT_NEAR(static_cast<double>(from), stopStart + kSampleDelayTicks, 200.0);
    }
}

// The wall clock of the playback lag for a Driver's stamps: 1000 s at tick 0.
double lf_driverLagClock() { return 1000.0 + static_cast<double>(currentTick()) / 100.0; }

struct DriverLagClock {
    DriverLagClock() {
        gf_setLagClock(lf_driverLagClock);
        gf_takePlaybackLag(g_playbackLagMeter);
    }
    ~DriverLagClock() { gf_setLagClock(nullptr); }
};

// An arrival as the load scenario sends it: in at 15 kt, then 90 s at its stand,
// every line on the stand's exact position or wobbling around it, and away again.
// Every line played is played at least the 30 s behind its stamp and, later only
// by the re-timing's max delay (30 s), at most 60 s.
TEST(GroundScenario, EveryLineOfAStopIsPlayedThirtySecondsBehindItsStamp) {
    for (const double wobble : {0.0, 0.00004}) {
        SCOPED_TRACE(wobble == 0.0 ? "the lines repeat the stand's position" : "the lines wobble around it");
        GroundRig g;
        MAX_HOLDING_MINUTES.value = 1;
        DriverLagClock clock;
        Driver d{g.rig.feed, 40001, "SWR12"};
        const double step = 15.0 * kMetresPerNm / 3600.0 * 2.0;  // metres per 2 s line
        d.report(15, 90, d.at);
        for (int i = 0; i < 20; ++i) {
            d.advance(2.0);
            d.at = offset(d.at, 90, step);
            d.report(15, 90, d.at);
        }
        d.stand(90, 2, wobble, 90);
        for (int i = 0; i < 10; ++i) {
            d.advance(2.0);
            d.at = offset(d.at, 90, step);
            d.report(15, 90, d.at);
        }
        ASSERT_TRUE(g.runUntilGone(40001, 40000));
        g.expectClean();
        const PlaybackLagMeter lag = gf_takePlaybackLag(g_playbackLagMeter);
        // The lines the intake keeps: those of the taxi 4 s apart, one of the stand
        // every 30 s or so.
        EXPECT_GE(lag.positions, 20u);
        EXPECT_GE(lag.minSeconds, 30.0 - 1e-6);
        EXPECT_LE(lag.maxSeconds, 60.0);
    }
}

// Drives an aircraft 200 m east and lets its stream end there.
void taxiAndEnd(Driver& d) {
    d.report(12, 90, d.at);
    d.drive(offset(kHome, 90, 200), 12, 4);
}

TEST(GroundScenario, AStreamEndingOnATaxiwayHoldsThenGoes) {
    GroundRig g;
    MAX_HOLDING_MINUTES.value = 1;
    Driver d{g.rig.feed, 40001, "SWR12"};
    taxiAndEnd(d);
    const std::uint32_t lastDue = d.tick + kSampleDelayTicks;
    ASSERT_TRUE(g.rig.runUntil([&] { return !g.rig.sim.removals.empty(); }, 30000));
    g.expectClean();
    // Held a minute (in 3 s hold samples) after reaching its last sample.
    const std::uint32_t removal = g.rig.sim.removals[0].tick;
    EXPECT_GE(removal, lastDue + 6000 - 1000);
    EXPECT_LE(removal, lastDue + 6000 + 1000 + 300 + 10);
    const auto& track = g.track(40001);
    EXPECT_GE(longestStandNear(track, d.at, 1.0), 5500u);
}

TEST(GroundScenario, AHolderGoesAtOnceWhenAnotherAircraftTaxiesClose) {
    GroundRig g;
    Driver d{g.rig.feed, 40001, "SWR12"};
    taxiAndEnd(d);
    // The second one comes from the north, 40 s later, passing 20 m north of the holder.
    Driver other{g.rig.feed, 40002, "EZY34"};
    other.tick = d.tick + 4000;
    other.timestamp = 2000.0;
    other.at = offset(offset(d.at, 0, 20), 270, 300);
    other.report(15, 90, other.at);
    other.drive(offset(other.at, 90, 600), 15, 3);

    ASSERT_TRUE(g.rig.runUntil([&] { return !g.rig.sim.removals.empty(); }, 30000));
    const std::uint32_t removal = g.rig.sim.removals[0].tick;
    EXPECT_EQ(g.rig.sim.removals[0].id, g.rig.sim.objectOf.at(40001));
    // When the other came within 1.2 x the sum of both radii (43 m for two A320).
    const auto& holder = g.track(40001).back().second;
    const auto& otherTrack = g.track(40002);
    std::uint32_t close = 0;
    for (const auto& [tick, b] : otherTrack) {
        if (gf_distanceNm(b.latitude, b.longitude, holder.latitude, holder.longitude) <= 1.2 * 2 * 0.0097) {
            close = tick;
            break;
        }
    }
    ASSERT_NE(close, 0u);
    EXPECT_GE(removal, close);
    EXPECT_LE(removal, close + 300 + 10);
    g.rig.run(500);
    g.expectClean();
}

TEST(GroundScenario, PushBackWithASwingThenTaxiThroughTwoCorners) {
    GroundRig g;
    Driver d{g.rig.feed, 40001, "SWR12"};
    gf_pushBackFromStand21(g, d);
    // Then it taxies: east, a 30 degree corner, then a 90 degree corner.
    const LatLon start = d.at;
    d.drive(offset(start, 90, 200), 12, 3);
    d.drive(offset(d.at, 120, 200), 12, 3);
    d.drive(offset(d.at, 210, 200), 12, 3);
    ASSERT_TRUE(g.runUntilGone(40001, 60000));
    g.expectClean();

    const auto& track = g.track(40001);
    ASSERT_FALSE(track.empty());
    // The push back swung the nose 90 degrees, to the east, 2.5 stand radii behind the stand.
    bool turnedEast = false;
    for (const auto& [tick, b] : track) {
        if (gf_headingDiffDegrees(b.trueHeading, kPi / 2.0) < 1.0 &&
            metresBetween(kHome, LatLon{b.latitude, b.longitude}) > 2.5 * 0.02 * kMetresPerNm * 0.9) {
            turnedEast = true;
            break;
        }
    }
    EXPECT_TRUE(turnedEast);
    // It drove through both corners: its heading ended south-west.
    EXPECT_LT(gf_headingDiffDegrees(track.back().second.trueHeading, 210.0 * kDegToRad), 5.0);
    const auto pushBackIas = std::any_of(track.begin(), track.end(), [](const auto& e) { return e.second.trueAirspeed < 0.0; });
    EXPECT_TRUE(pushBackIas);
}

// Placed on stand 21 (nose north), its feed stands there for 20 s and falls silent
// over the push back; it comes back 60 m south of the stand taxiing east at 10 kt, a
// line every 2 s, and turns south 150 m on. The push back starts for that line and
// takes half a minute, while the feed's next lines come in: they are taken once the
// push back has ended (they were dropped, and the aircraft drove straight from where
// the push back ended to the first line after it, across the corner). It keeps to
// its feed's way, one object, and ends where its feed ends.
TEST(GroundScenario, TheFeedsLinesDuringAPushBackAreTakenWhenItEnds) {
    GroundRig g;
    MAX_HOLDING_MINUTES.value = 2;
    g.rig.parking.placement = StandPlacement::Placed;
    g.rig.parking.placementStand = 21;
    g.rig.parking.placementHeading = 0.0;
    g.rig.parking.standRadius = 0.02;
    Driver d{g.rig.feed, 40001, "SWR12"};
    d.report(0, 0, d.at);
    d.stand(20, 5, 0.0, 0);
    d.advance(40.0);
    d.at = offset(kHome, 180, 60);
    d.path = {d.at};
    d.report(10, 90, d.at);
    d.drive(offset(d.at, 90, 150), 10, 2);
    d.drive(offset(d.at, 180, 300), 10, 2);
    d.stand(20, 2, 0.0, 180);
    g.rig.run(d.tick + kSampleDelayTicks + 1000);
    g.expectClean();
    ASSERT_EQ(g.rig.sim.creations.size(), 1u);
    const auto& track = g.track(40001);
    ASSERT_FALSE(track.empty());
    // Once 20 m east of where the feed came back (the push back ends 2.5 stand radii
    // south of the stand, tail west, and the aircraft leaves it for the first line
    // beyond its radius), within 25 m of the feed's way.
    double widest = 0.0;
    bool onTheWay = false;
    for (const auto& [tick, b] : track) {
        const LatLon at{b.latitude, b.longitude};
        onTheWay = onTheWay || (at.lon - d.path.front().lon) * 60.0 * kMetresPerNm * std::cos(at.lat * kDegToRad) >= 20.0;
        if (!onTheWay) continue;
        double best = std::numeric_limits<double>::max();
        for (std::size_t i = 1; i < d.path.size(); ++i) best = std::min(best, metresToSegment(at, d.path[i - 1], d.path[i]));
        widest = std::max(widest, best);
    }
    EXPECT_TRUE(onTheWay);
    EXPECT_LE(widest, 25.0);
    EXPECT_LT(metresBetween(LatLon{track.back().second.latitude, track.back().second.longitude}, d.at), 2.0);
}

TEST(GroundScenario, TaxiOnASlopeFollowsTheTerrain) {
    // An airport at 5000 ft on a 1 % slope rising to the north.
    const auto terrain = [](double latitude, double) {
        return 5000.0 + 0.01 * (latitude - kHome.lat) * kCurveMetresPerDegree * kFeetPerMetre;
    };
    GroundRig g(terrain);
    MAX_HOLDING_MINUTES.value = 1;
    Driver d{g.rig.feed, 40001, "SWR12"};
    d.report(15, 0, d.at);
    d.drive(offset(kHome, 0, 600), 15, 3);
    ASSERT_TRUE(g.runUntilGone(40001, 30000));
    g.expectClean();

    const auto& track = g.track(40001);
    ASSERT_GT(track.size(), 1000u);
    // The creation was at altitude 0; the first block stands on the terrain.
    const AiPositionData& first = track.front().second;
    EXPECT_NEAR(first.altitude, terrain(first.latitude, first.longitude) + 6.0, 0.01);
    // The altitude changes only with a ground report (every 20 ticks) and rises with the slope.
    std::set<std::uint32_t> applied;
    for (const auto& r : g.rig.sim.groundReports) applied.insert(r.tick + 1);
    int changes = 0;
    for (std::size_t i = 1; i < track.size(); ++i) {
        if (track[i].second.altitude == track[i - 1].second.altitude) continue;
        ++changes;
        EXPECT_TRUE(applied.contains(track[i].first)) << "tick " << track[i].first;
    }
    EXPECT_GT(changes, 50);
    EXPECT_NEAR(track.back().second.altitude - first.altitude, 600.0 * 0.01 * kFeetPerMetre, 1.0);
}

}  // namespace
}  // namespace clv::test
