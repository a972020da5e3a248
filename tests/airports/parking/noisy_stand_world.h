#pragma once
// The noisy stand tests' world: the park airport's file with three free stands,
// no static aircraft, the program's movement, a simulator that binds and reports
// the ground, the trajectory checker on every tick, and one aircraft of the feed
// whose lines come every 2 s.
#include <cstdint>

#include "airports/parking/stand_holders.h"
#include "parking_world.h"
#include "traffic/movement_support.h"
#include "traffic/trajectory_checker.h"

namespace clv::test {

inline constexpr double kNoisyElevation = 1416.0;  // the file's altitude
inline constexpr std::uint32_t kNoisyHexid = 0x4B1802;

struct NoisyWorld {
    FileWorld w;
    TrajectoryChecker checker{w.rig};
    NoisyWorld() {
        w.parkAt(3, 80);
        parkPlan.clear();  // no static aircraft: the stands are free
        w.engine.staticAc.clear();
        learnedOptionList.clear();
        w.rig.useLiveMovement();
        w.rig.sim.responder.on = true;
        w.rig.sim.responder.staticCg = 6.0;
        w.rig.sim.responder.terrain = [](double, double) { return kNoisyElevation; };
    }
    // The feed's lines come every 2 s, on the feed's clock and on the rig's; an
    // altitude above 0 makes an airborne line.
    std::uint32_t tick = 0;
    double timestamp = 1000.0;
    void report(LatLon at, double knots, double heading, double altitude = 0.0) {
        w.rig.feed.at(tick, makeUpdate(kNoisyHexid, "SWR21", "A320", at.lat, at.lon, altitude, knots, heading,
                                       timestamp, "HB-JXB"));
        tick += 200;
        timestamp += 2.0;
    }
    // Nothing from the feed for `seconds` (on top of the 2 s after the last line).
    void silence(double seconds) {
        tick += static_cast<std::uint32_t>(seconds * 100.0);
        timestamp += seconds;
    }
};

}  // namespace clv::test
