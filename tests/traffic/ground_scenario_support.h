#pragma once
// The ground scenarios' rig: a scripted aircraft of the feed and the engine with the
// program's movement, every tick watched by the trajectory checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "movement_support.h"
#include "trajectory_checker.h"

namespace clv::test {

// A scripted aircraft of the feed: it reports where it is as it drives or stands.
struct Driver {
    ScriptedFeed& feed;
    std::uint32_t hexid;
    std::string callsign;
    std::string type = "A320";
    LatLon at = kHome;
    std::uint32_t tick = 0;
    double timestamp = 1000.0;
    std::vector<LatLon> path{kHome};

    void report(double groundSpeed, double track, LatLon p) {
        TrafficUpdate u = makeUpdate(hexid, callsign, type, p.lat, p.lon, 0.0, groundSpeed, track, timestamp);
        feed.at(tick, u);
    }
    // To `to` at `knots`, a report about every `every` seconds, the last on arrival.
    void drive(LatLon to, double knots, double every) {
        const double bearing = gf_bearing(at, to) * kRadToDeg;
        const double metres = metresBetween(at, to);
        const double metresPerSecond = knots * kMetresPerNm / 3600.0;
        const int n = std::max(1, static_cast<int>(std::lround(metres / (metresPerSecond * every))));
        for (int i = 1; i <= n; ++i) {
            advance(metres / n / metresPerSecond);
            report(knots, bearing, i < n ? offset(at, bearing, metres * i / n) : to);
        }
        at = to;
        path.push_back(to);
    }
    // Stands for `seconds`, one report every `every` seconds; the reported
    // position wobbles by up to `wobbleDegrees` and the track by a few degrees.
    void stand(double seconds, double every, double wobbleDegrees, double track) {
        for (double t = every; t <= seconds + 1e-9; t += every) {
            advance(every);
            const int i = static_cast<int>(t / every);
            const double w = (i % 2 == 0 ? 1.0 : -1.0) * wobbleDegrees;
            report(0.0, track + (i % 2 == 0 ? 4.0 : -4.0), LatLon{at.lat + w, at.lon - w / 2.0});
        }
    }
    void advance(double seconds) {
        tick += static_cast<std::uint32_t>(std::lround(seconds * 100.0));
        timestamp += seconds;
    }
};

// A rig with the program's movement, a simulator that binds, reports a static CG
// and the ground, and a checker on every tick.
struct GroundRig {
    EngineRig rig;
    TrajectoryChecker checker{rig};
    explicit GroundRig(std::function<double(double, double)> terrain = {}) {
        rig.useLiveMovement();
        rig.sim.responder.on = true;
        rig.sim.responder.staticCg = 6.0;
        rig.sim.responder.terrain = terrain ? std::move(terrain) : [](double, double) { return 1400.0; };
    }
    void expectClean() {
        EXPECT_EQ(checker.faultCount(), 0u);
        for (const std::string& f : checker.faults()) ADD_FAILURE() << f;
    }
    // Runs until the aircraft has been in the simulator and is gone again.
    bool runUntilGone(std::uint32_t hexid, std::uint32_t limit) {
        const bool came = rig.runUntil(
            [&] { return rig.live(hexid) != nullptr && rig.live(hexid)->simState == AcSimState::Active; }, limit);
        return came && rig.runUntil([&] { return rig.live(hexid) == nullptr; }, limit);
    }
    const std::vector<std::pair<std::uint32_t, AiPositionData>>& track(std::uint32_t hexid) {
        return checker.track(rig.sim.objectOf.at(hexid));
    }
};

// An aircraft placed on stand 21 (nose north) that pushes back south with its tail
// swinging west and stands there, nose east, ready to taxi.
inline void gf_pushBackFromStand21(GroundRig& g, Driver& d) {
    MAX_HOLDING_MINUTES.value = 1;
    g.rig.parking.placement = StandPlacement::Placed;
    g.rig.parking.placementStand = 21;
    g.rig.parking.placementHeading = 0.0;  // nose north
    g.rig.parking.standRadius = 0.02;
    d.report(0, 0, d.at);
    d.stand(20, 5, 0.0, 0);
    d.advance(5);
    d.report(3, 10, offset(kHome, 180, 15));
    d.at = offset(kHome, 180, 15);
    d.drive(offset(kHome, 180, 45), 3, 5);
    d.stand(15, 5, 0.0, 90);
}

inline double pathLength(const std::vector<LatLon>& path) {
    double m = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i) m += metresBetween(path[i - 1], path[i]);
    return m;
}

inline double trackLength(const std::vector<std::pair<std::uint32_t, AiPositionData>>& track) {
    double m = 0.0;
    for (std::size_t i = 1; i < track.size(); ++i)
        m += gf_distanceNm(track[i - 1].second.latitude, track[i - 1].second.longitude, track[i].second.latitude,
                           track[i].second.longitude) *
             kMetresPerNm;
    return m;
}

// The longest time (ticks) the aircraft stood still within `metres` of `place`.
inline std::uint32_t longestStandNear(const std::vector<std::pair<std::uint32_t, AiPositionData>>& track, LatLon place,
                                      double metres) {
    std::uint32_t best = 0;
    std::size_t runStart = 0;
    for (std::size_t i = 1; i <= track.size(); ++i) {
        const bool same = i < track.size() && track[i].second.latitude == track[i - 1].second.latitude &&
                          track[i].second.longitude == track[i - 1].second.longitude;
        if (same) continue;
        const AiPositionData& p = track[runStart].second;
        if (metresBetween(LatLon{p.latitude, p.longitude}, place) <= metres)
            best = std::max(best, track[i - 1].first - track[runStart].first);
        runStart = i;
    }
    return best;
}

}  // namespace clv::test
