// Ground tracks as feeds send them, through the whole engine with the simulator
// played by the recording link, every tick watched by the trajectory checker: the
// demo's script, stale positions, jumps beyond reach and spikes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "ground_scenario_support.h"
#include "movement_support.h"
#include "support/temp_folder.h"
#include "tools/feedstandin/track_script.h"

namespace clv::test {
namespace {

// The demo's easyJet A320 as the feed tool sends it from the demo's points: a
// line every 2 s along the points, position and speed interpolated, so the speed
// falls to 0 during the wait while the position stands, and rises from 0 while
// the position already moves at 12 kt. At 12 kt two lines lie closer than the
// jitter limit. Played 30 s late as the feed has it: no dash, no creep, the wait
// as long as the feed's.
TEST(GroundScenario, TheDemosWaitOnATaxiwayIsPlayedAsTheFeedHasIt) {
    struct Point {
        double time, latitude, longitude, knots, track;
    };
    const std::vector<Point> points{{150, 47.45750, 8.55150, 12, 0}, {174, 47.45885, 8.55150, 12, 0},
                                    {199, 47.46020, 8.55150, 12, 0}, {259, 47.46020, 8.55150, 0, 0},
                                    {291, 47.46200, 8.55150, 12, 0}, {331, 47.46359, 8.55385, 12, 45}};
    const auto feedAt = [&](double t) {
        std::size_t i = 0;
        while (i + 2 < points.size() && t >= points[i + 1].time) ++i;
        const Point& a = points[i];
        const Point& b = points[i + 1];
        const double u = std::clamp((t - a.time) / (b.time - a.time), 0.0, 1.0);
        return Point{t, a.latitude + u * (b.latitude - a.latitude), a.longitude + u * (b.longitude - a.longitude),
                     a.knots + u * (b.knots - a.knots), a.track + u * (b.track - a.track)};
    };
    GroundRig g;
    MAX_HOLDING_MINUTES.value = 1;
    const double start = points.front().time;
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (double t = points[i].time; i + 1 == points.size() ? t <= points[i].time : t < points[i + 1].time - 1e-9;
             t += 2.0) {
            const Point p = feedAt(t);
            g.rig.feed.at(static_cast<std::uint32_t>(std::lround((t - start) * 100.0)),
                          makeUpdate(4221150, "EZY39QF", "A320", p.latitude, p.longitude, 0.0, p.knots, p.track,
                                     1000.0 + t));
        }
    }
    ASSERT_TRUE(g.runUntilGone(4221150, 40000));
    g.expectClean();
    RecordProperty("faults", std::to_string(g.checker.faultCount()));

    // Where the feed was 30 s before, within a second of travel at 12.2 kt (the
    // speed its positions show), from 10 s after its first line to the last corner.
    const double oneSecond = 12.2 * kMetresPerNm / 3600.0;
    double worst = 0.0;
    std::uint32_t worstTick = 0;
    for (const auto& [tick, b] : g.track(4221150)) {
        const double t = start + (static_cast<double>(tick) - kSampleDelayTicks) / 100.0;
        if (t < start + 10.0 || t > points[4].time) continue;
        const Point p = feedAt(t);
        const double m = metresBetween(LatLon{p.latitude, p.longitude}, LatLon{b.latitude, b.longitude});
        if (m > worst) {
            worst = m;
            worstTick = tick;
        }
    }
    EXPECT_LE(worst, oneSecond) << "worst " << worst << " m at tick " << worstTick;
}

// The demo's aircraft that stay on the ground, as the feed tool sends them from the
// demo's script: a line every 2 s, position, speed and track interpolated, so
// speeds ramp through 0 at every stop while the position already moves. Standing,
// pushing back, stopping and taxiing on is the feed's own movement: one object
// from start to end, ending where the feed ended. A push back sized by the stand
// can end 50 m from where the feed's ended; the taxi that starts from there (its
// reported speed still near 0) is driven, not taken for a jump, and reaches the
// feed's lines in time: the checker finds nothing in any case.
TEST(GroundScenario, TheDemosGroundTracksAreDrivenAsOneObject) {
    struct DemoCase {
        const char* callsign;
        double pushBackMetres;  // the engine pushes back 2.5 stand radii
    };
    const DemoCase cases[] = {
        {"SWR282", 45.0},  // the feed's own push back
        {"SWR282", 93.0},  // a larger stand's: the first taxi leg starts 50 m behind the feed's
        {"EZY39QF", 45.0},
    };
    const FeedScript demo =
        gf_readTrackScript(readFile(std::filesystem::path(CLV_TESTS_SOURCE_DIR).parent_path() / "demo" / "traffic.trk"));
    for (const DemoCase& c : cases) {
        const std::string callsign = c.callsign;
        SCOPED_TRACE(fmt::format("{}, push back {} m", callsign, c.pushBackMetres));
        const auto found = std::find_if(demo.tracks.begin(), demo.tracks.end(),
                                        [&](const FeedTrack& t) { return t.identity.callsign == callsign; });
        ASSERT_NE(found, demo.tracks.end());
        const std::vector<FeedPoint>& points = found->points;
        const auto angle = [](double a, double b, double u) {
            const double d = std::remainder(b - a, 360.0);
            return std::fmod(a + u * d + 360.0, 360.0);
        };
        GroundRig g;
        MAX_HOLDING_MINUTES.value = 1;
        // One standing at its gate is placed there, as the airport's stands would.
        g.rig.parking.placement = StandPlacement::Placed;
        g.rig.parking.placementStand = 21;
        g.rig.parking.placementHeading = points.front().track.value_or(0.0);
        g.rig.parking.standRadius = c.pushBackMetres / 2.5 / kMetresPerNm;
        const std::uint32_t hexid = found->identity.hexid;
        const double start = points.front().time;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const FeedPoint& a = points[i];
            const FeedPoint& b = points[i + 1];
            const bool last = i + 2 == points.size();
            for (double t = a.time; last ? t <= b.time + 1e-9 : t < b.time - 1e-9; t += 2.0) {
                const double u = (t - a.time) / (b.time - a.time);
                g.rig.feed.at(static_cast<std::uint32_t>(std::lround((t - start) * 100.0)),
                              makeUpdate(hexid, callsign, "A320",  // a type the rig's data knows
                                         a.latitude + u * (b.latitude - a.latitude),
                                         a.longitude + u * (b.longitude - a.longitude), 0.0,
                                         a.groundSpeed + u * (b.groundSpeed - a.groundSpeed),
                                         angle(a.track.value_or(0.0), b.track.value_or(0.0), u), 1000.0 + t));
            }
        }
        ASSERT_TRUE(g.runUntilGone(hexid, 60000));
        g.expectClean();
        EXPECT_EQ(g.rig.sim.creations.size(), 1u) << "one object from start to end";
        const LatLon end{points.back().latitude, points.back().longitude};
        double closest = 1e9;
        for (const auto& [tick, b] : g.track(hexid)) closest = std::min(closest, metresBetween(end, LatLon{b.latitude, b.longitude}));
        EXPECT_LT(closest, 1.0) << "never where the feed ended";
    }
}

// A noisy ground track as real feeds have it: every 20 s the position stays stale
// for 10 s (the lines repeat it, speed and all) and then jumps to where the aircraft
// is; now and then a line lies 60 m behind. The aircraft drives on east without
// standing, its heading along its way, one object from start to end.
TEST(GroundScenario, ANoisyTrackWithStalePositionsJumpsAndSpikesIsDrivenSmoothly) {
    for (const double knots : {15.0, 25.0}) {
        SCOPED_TRACE(knots);
        GroundRig g;
        MAX_HOLDING_MINUTES.value = 1;
        Driver d{g.rig.feed, 40001, "SWR12"};
        const double step = knots * kMetresPerNm / 3600.0 * 2.0;  // metres per 2 s line
        LatLon truth = kHome, reported = kHome;
        d.report(knots, 90, truth);
        for (int i = 1; i <= 60; ++i) {
            d.advance(2.0);
            truth = offset(truth, 90, step);
            if (i % 10 < 5) reported = truth;  // stale for 10 s of every 20
            const bool spike = i % 15 == 7;
            d.report(knots, 90, spike ? offset(reported, 270, 60) : reported);
        }
        ASSERT_TRUE(g.runUntilGone(40001, 40000));
        g.expectClean();

        EXPECT_EQ(g.rig.sim.creations.size(), 1u);
        const auto& track = g.track(40001);
        std::uint32_t still = 0, longestStill = 0;
        double worstHeading = 0.0;
        for (std::size_t i = 1; i < track.size(); ++i) {
            const AiPositionData& b = track[i].second;
            const AiPositionData& a = track[i - 1].second;
            if (track[i].first > kSampleDelayTicks + 11000) break;  // the stream's end: it holds
            still = a.latitude == b.latitude && a.longitude == b.longitude ? still + 1 : 0;
            longestStill = std::max(longestStill, still);
            worstHeading = std::max(worstHeading, gf_headingDiffDegrees(b.trueHeading, 90.0 * kDegToRad));
        }
        EXPECT_LE(longestStill, 100u) << "stood " << longestStill << " ticks";
        EXPECT_LE(worstHeading, 10.0);
    }
}

// A taxiing aircraft whose feed jumps farther than any taxi goes in the feed's own
// time between its lines (2-3 km, with the positions stale now and then and the
// speed not matching them): it leaves the simulator once when the jump is played
// and is created again once where the feed went on. A far line or three that the
// feed takes back is a spike: dropped, one object, never a turn towards it. A jump
// a late aircraft can catch up is driven.
TEST(GroundScenario, AJumpBeyondReachIsTakenOnceAndASpikeIsDropped) {
    struct JumpCase {
        const char* name;
        double bearing;         // of the jump, degrees
        double metres;          // of the jump
        int spikeLines;         // 0: the feed goes on from there; else it comes back after this many lines
        std::size_t objects;    // objects made in all
        bool wildFirst = false; // the first line after the jump lies as far the other way
    };
    const JumpCase cases[] = {
        {"3 km north, the feed goes on from there", 0.0, 3000.0, 0, 2},
        {"a line 3 km south, then the feed goes on 3 km north", 0.0, 3000.0, 0, 2, true},
        {"3 km back west, the feed goes on east from there", 270.0, 3000.0, 0, 2},
        {"2 km ahead", 90.0, 2000.0, 0, 2},
        {"one line 3 km north, then back", 0.0, 3000.0, 1, 1},
        // (the second line of three comes too soon after the first and is thinned out)
        {"three lines 3 km north, then back", 0.0, 3000.0, 3, 1},
        {"100 m ahead, the feed goes on from there: driven", 90.0, 100.0, 0, 1},
    };
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        GroundRig g;
        MAX_HOLDING_MINUTES.value = 1;
        Driver d{g.rig.feed, 40001, "SWR12"};
        const double knots = 15.0;
        const double step = knots * kMetresPerNm / 3600.0 * 2.0;  // metres per 2 s line
        LatLon truth = kHome, reported = kHome;
        LatLon shift{0.0, 0.0};  // where the feed's track lies from the truth after the jump
        std::uint32_t jumpTick = 0;
        d.report(knots, 90, truth);
        for (int i = 1; i <= 80; ++i) {
            d.advance(2.0);
            truth = offset(truth, 90, step);
            if (i == 40) {
                jumpTick = d.tick;
                const LatLon to = offset(truth, c.bearing, c.metres);
                if (c.spikeLines == 0) shift = LatLon{to.lat - truth.lat, to.lon - truth.lon};
            }
            const LatLon on{truth.lat + shift.lat, truth.lon + shift.lon};
            if (i % 8 < 5 || i == 40) reported = on;  // stale for 6 s of every 16
            const bool spike = c.spikeLines > 0 && i >= 40 && i < 40 + c.spikeLines;
            const bool wild = c.wildFirst && i == 40;
            // The speed says 18 kt while the positions show 15.
            d.report(18.0, 90, spike ? offset(reported, c.bearing, c.metres)
                               : wild ? offset(truth, c.bearing + 180.0, c.metres)
                                      : reported);
        }
        const LatLon lastReported = reported;
        g.rig.run(d.tick + kSampleDelayTicks + 2000);  // before the end of its hold
        g.expectClean();

        ASSERT_EQ(g.rig.sim.creations.size(), c.objects);
        ASSERT_EQ(g.rig.sim.removals.size(), c.objects - 1) << "taken out once at most";
        if (c.objects == 2) {
            // Taken out when the jump is played, not when its line came in.
            const std::uint32_t out = g.rig.sim.removals[0].tick;
            EXPECT_GE(out, jumpTick + kSampleDelayTicks - 500);
            EXPECT_LE(out, jumpTick + kSampleDelayTicks + 1000);
            const auto& second = g.track(40001);
            ASSERT_FALSE(second.empty());
            const LatLon firstAt{second.front().second.latitude, second.front().second.longitude};
            EXPECT_LT(metresBetween(firstAt, offset(kHome, 90, 40 * step)), c.metres + 40 * step)
                << "created where the feed went on";
            EXPECT_GT(metresBetween(firstAt, offset(kHome, 90, 40 * step)), c.metres - 20.0);
            EXPECT_LE(second.front().first, out + 500) << "back within seconds";
        }
        // Every object drives along its line (never towards a spike) and the last one
        // ends where the feed ended.
        const double north = shift.lat * kCurveMetresPerDegree;
        const auto& last = g.track(40001);
        ASSERT_FALSE(last.empty());
        double worstAside = 0.0;
        for (const TickedPositions& p : g.rig.sim.sentPositions) {
            for (const AiPositionUpdate& b : p.blocks) {
                const double aside = (b.block.latitude - kHome.lat) * kCurveMetresPerDegree;
                worstAside = std::max(worstAside, std::min(std::fabs(aside), std::fabs(aside - north)));
            }
        }
        if (c.objects == 2 || c.spikeLines > 0) {
            EXPECT_LE(worstAside, 5.0);
        }
        EXPECT_LT(metresBetween(LatLon{last.back().second.latitude, last.back().second.longitude}, lastReported), 5.0);
    }
}

}  // namespace
}  // namespace clv::test
