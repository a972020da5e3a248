// A feed whose surface positions carry no speed (every ground line says 0 kt while
// the positions move), through the whole engine with the program's movement and
// flight, every tick watched by the trajectory checker: the speed that bounds and
// times the aircraft comes from the positions, so a departure rolls and lifts off,
// and a landing rolls out and turns off, within a few seconds of the feed, 30 s
// late, as one object.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "movement_support.h"
#include "trajectory_checker.h"

namespace clv::test {
namespace {

constexpr double kZeroSpeedElevation = 1400.0;
constexpr double kZeroSpeedCg = 6.0;
// Within this of the feed's own time (30 s late), seconds.
constexpr double kWithinFeedSeconds = 10.0;

// One scripted aircraft of the feed whose ground lines say 0 kt.
struct ZeroSpeedFlyer {
    ScriptedFeed& feed;
    LatLon at = kHome;
    double altitude = 0.0;  // feet above sea level; 0 on the ground
    std::uint32_t tick = 0;
    double timestamp = 1000.0;

    void report(double gs, double track, double vs) {
        const double said = altitude > 0.0 ? gs : 0.0;
        TrafficUpdate u = makeUpdate(40101, "SWR30", "A320", at.lat, at.lon, altitude, said, track, timestamp);
        u.sample.verticalSpeed = vs;
        feed.at(tick, u);
    }
    // `seconds` at `knots` (changing by `accel` a second) on `track` turning by
    // `turnRate` degrees a second, a report every `every` seconds.
    void fly(double seconds, double knots, double track, double turnRate, double vs, int every, double accel = 0.0) {
        const int steps = static_cast<int>(std::lround(seconds));
        for (int i = 1; i <= steps; ++i) {
            at = offset(at, track + turnRate / 2.0, (knots + accel / 2.0) * kMetresPerNm / 3600.0);
            track = std::fmod(track + turnRate + 360.0, 360.0);
            knots += accel;
            if (altitude > 0.0 || vs > 0.0) altitude = std::max(0.0, altitude + vs / 60.0);
            tick += 100;
            timestamp += 1.0;
            if (i % every == 0) report(knots, track, altitude > 0.0 ? vs : 0.0);
        }
    }
};

struct ZeroSpeedRig {
    EngineRig rig;
    TrajectoryChecker checker{rig};
    std::function<void(const LiveAc&, std::uint32_t)> watch;
    ZeroSpeedRig() {
        rig.useLiveMovement();
        rig.sim.responder.on = true;
        rig.sim.responder.staticCg = kZeroSpeedCg;
        rig.sim.responder.terrain = [](double, double) { return kZeroSpeedElevation; };
        auto checking = rig.afterTick;
        rig.afterTick = [this, checking] {
            checking();
            if (const LiveAc* ac = rig.live(40101); ac != nullptr && watch) watch(*ac, currentTick() - 1);
        };
    }
    void expectClean() {
        EXPECT_EQ(checker.faultCount(), 0u);
        for (const std::string& f : checker.faults()) ADD_FAILURE() << f;
    }
};

// The departure: a taxi of 40 s at 12 kt, a roll of 50 s accelerating 3 kt a
// second, a climb at 2,000 ft/min, a line every 2 s.
TEST(GroundSpeedFromPositions, ADepartureWhoseGroundLinesSayZeroLiftsOffWithItsFeed) {
    ZeroSpeedRig g;
    MAX_HOLDING_MINUTES.value = 2;
    ZeroSpeedFlyer a{g.rig.feed};
    a.report(12, 90, 0);
    a.fly(40, 12, 90, 0, 0, 2);
    a.fly(50, 12, 90, 0, 0, 2, 3.0);  // to 162 kt
    const std::uint32_t firstAirborne = a.tick + 200;
    a.altitude = kZeroSpeedElevation + 10.0;
    a.fly(60, 162, 90, 0, 2000, 2);
    std::uint32_t liftOff = 0;
    g.watch = [&](const LiveAc& ac, std::uint32_t tick) {
        if (liftOff == 0 && ac.simPosition.altitude > kZeroSpeedElevation + kZeroSpeedCg + 1.0) liftOff = tick;
    };
    g.rig.run(a.tick + kSampleDelayTicks);
    g.expectClean();
    ASSERT_NE(liftOff, 0u) << "never lifted off";
    EXPECT_NEAR(liftOff / 100.0, (firstAirborne + kSampleDelayTicks) / 100.0, kWithinFeedSeconds);
    EXPECT_EQ(g.rig.sim.creations.size(), 1u) << "one object";
}

// The landing: down at 700 ft/min and 140 kt, a roll-out slowing to 20 kt, a turn
// off 30 degrees to the right and a taxi, a line every 2 s (3 s on the ground).
TEST(GroundSpeedFromPositions, ALandingWhoseGroundLinesSayZeroTurnsOffWithItsFeed) {
    ZeroSpeedRig g;
    MAX_HOLDING_MINUTES.value = 1;
    g.rig.parking.airportPosition = offset(kHome, 90, 1500);
    g.rig.parking.elevation = kZeroSpeedElevation;
    ZeroSpeedFlyer a{g.rig.feed};
    const double minutes = 1800.0 / 700.0;
    a.at = offset(kHome, 270.0, minutes * 140.0 / 60.0 * kMetresPerNm);
    a.altitude = kZeroSpeedElevation + 1800.0;
    a.report(140, 90, -700);
    a.fly(std::floor(minutes * 60.0 / 2.0) * 2.0, 140, 90, 0, -700, 2);
    a.altitude = 0.0;
    a.fly(50, 130, 90, 0, 0, 2, -2.2);  // down to 20 kt
    const std::uint32_t turnOff = a.tick;
    a.fly(15, 20, 90, 2, 0, 3);
    a.fly(45, 20, 120, 0, 0, 3);
    bool rolled = false;
    std::uint32_t rollOutEnd = 0;
    g.watch = [&](const LiveAc& ac, std::uint32_t tick) {
        if (ac.rollingOut) rolled = true;
        if (rolled && !ac.rollingOut && rollOutEnd == 0) rollOutEnd = tick;
    };
    g.rig.run(a.tick + kSampleDelayTicks);
    g.expectClean();
    ASSERT_NE(rollOutEnd, 0u) << "never turned off";
    EXPECT_NEAR(rollOutEnd / 100.0, (turnOff + kSampleDelayTicks) / 100.0, kWithinFeedSeconds);
    EXPECT_EQ(g.rig.sim.creations.size(), 1u) << "one object";
}

}  // namespace
}  // namespace clv::test
