#pragma once
// A scripted aircraft of the feed that taxies, rolls and flies, keeping where it was
// at every second (the flight scenarios' and the far-line scenarios' feed).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "movement_support.h"

namespace clv::test {

struct Flyer {
    ScriptedFeed& feed;
    std::uint32_t hexid;
    std::string callsign;
    std::string type = "A320";
    LatLon at = kHome;
    double altitude = 0.0;  // feet; 0 on the ground
    std::uint32_t tick = 0;
    double timestamp = 1000.0;
    std::vector<std::pair<std::uint32_t, LatLon>> truth{};
    std::vector<double> truthKnots{};  // the speed at each second of `truth`
    // The lines on the ground say 0 kt, as a feed whose surface positions carry no speed.
    bool groundLinesSayZero = false;
    bool airLinesSayZero = false;  // the same in the air
    // On the ground each position is given on this many lines in a row, as a feed whose
    // surface positions come slower than its lines: the lines between repeat it.
    int groundRepeats = 1;
    // No lines while the feed's clock is past `silentFrom` and up to `silentTo`.
    double silentFrom = 0.0;
    double silentTo = 0.0;
    LatLon given{};  // the position the last ground line gave
    int givenLines = 0;  // lines that gave it so far

    void report(double gs, double track, double vs) {
        if (timestamp > silentFrom && timestamp <= silentTo) return;
        const bool zero = altitude <= 0.0 ? groundLinesSayZero : airLinesSayZero;
        const double said = zero ? 0.0 : gs;
        LatLon where = at;
        if (altitude <= 0.0 && givenLines > 0 && givenLines < groundRepeats) {
            where = given;
            ++givenLines;
        } else {
            given = at;
            givenLines = altitude <= 0.0 ? 1 : 0;
        }
        TrafficUpdate u = makeUpdate(hexid, callsign, type, where.lat, where.lon, altitude, said, track, timestamp);
        u.sample.verticalSpeed = vs;
        feed.at(tick, u);
    }
    // `seconds` at `knots` along a track turning by `turnRate` degrees a second and a
    // vertical speed, a report every `every` seconds.
    void fly(double seconds, double knots, double track, double turnRate, double vs, double every,
             double accel = 0.0) {
        const int steps = static_cast<int>(std::lround(seconds));
        const int per = static_cast<int>(std::lround(every));
        for (int i = 1; i <= steps; ++i) {
            at = offset(at, track + turnRate / 2.0, (knots + accel / 2.0) * kMetresPerNm / 3600.0);
            track = std::fmod(track + turnRate + 360.0, 360.0);
            knots += accel;
            if (altitude > 0.0 || vs > 0.0) altitude = std::max(0.0, altitude + vs / 60.0);
            tick += 100;
            timestamp += 1.0;
            truth.emplace_back(tick, at);
            truthKnots.push_back(knots);
            if (i % per == 0) report(knots, track, altitude > 0.0 ? vs : 0.0);
        }
    }
    // Nothing from the feed for `seconds`.
    void silence(double seconds) {
        tick += static_cast<std::uint32_t>(std::lround(seconds * 100.0));
        timestamp += seconds;
    }
};

// The flight scenarios' departure up to its roll: a taxi north 40 s at 12 kt, 20 lines
// at the holding point (its position wobbling by 1.5 m, a line every 2 s), then the
// line-up, with no lines.
inline void gf_taxiHoldAndLineUp(Flyer& a) {
    a.report(12, 0, 0);
    a.fly(40, 12, 0, 0, 0, 2);
    const LatLon holdingPoint = a.at;
    for (int i = 1; i <= 20; ++i) {
        a.silence(2.0);
        a.at = offset(holdingPoint, 45.0 * i, i % 3 == 0 ? 0.0 : 1.5);
        a.report(0, 0, 0);
        a.at = holdingPoint;
    }
    a.fly(15, 8, 0, 6, 0, 100);  // lining up: no lines
}

// An approach from 12 nm out, 3600 ft above a runway at `elevation` feet, down at
// 700 ft/min and 140 kt, the touch-down at `threshold` and the roll-out slowing to
// 20 kt along `runway` (degrees).
// Its descent lasts gf_approachSeconds() of the feed's clock from its first line.
inline double gf_approachSeconds() { return std::floor(3600.0 / 700.0 * 60.0 / 2.0) * 2.0; }

// The roll-out's lines come every `groundEvery` seconds.
inline void gf_approachAndRollOut(Flyer& a, LatLon threshold, double runway, double elevation,
                                  double groundEvery = 2.0) {
    const double minutes = 3600.0 / 700.0;
    a.at = offset(threshold, runway + 180.0, minutes * 140.0 / 60.0 * kMetresPerNm);
    a.altitude = elevation + 3600.0;
    a.report(140, runway, -700);
    a.fly(gf_approachSeconds(), 140, runway, 0, -700, 2);
    a.altitude = 0.0;
    a.fly(50, 130, runway, 0, 0, groundEvery, -2.2);  // down to 20 kt
}

}  // namespace clv::test
