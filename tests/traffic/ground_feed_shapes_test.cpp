// The shapes real ground tracks take, through the whole engine with the simulator
// played by the recording link and every tick watched by the trajectory checker:
// jumps aside of a taxiing aircraft, a jump after a stale position, a spike, and a
// take-off roll that starts the other way from where the aircraft stands. Whatever
// the shape, no object made for a jump lives less than 20 s, the aircraft is
// missing only between a removal and its re-creation, it never drives faster than
// a taxi (or its lines on a roll), and above 10 kt its nose points where it goes.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>
#include <string>
#include <vector>

#include "ground_scenario_support.h"
#include "movement_support.h"

namespace clv::test {
namespace {

constexpr std::uint32_t kShape = 45001;
// An object made for a jump lives at least this long.
constexpr std::uint32_t kShapeShortestLifeTicks = 2000;
// From a removal to the next creation: the acknowledgement and the next creation turn.
constexpr std::uint32_t kShapeRecreatedTicks = 100;

// A rig with one scripted aircraft of the feed.
struct ShapeRig {
    GroundRig g;
    Driver d{g.rig.feed, kShape, "SWR45"};
    ShapeRig() { MAX_HOLDING_MINUTES.value = 1; }

    // Plays the script to 20 s after its last line is played, then judges the objects:
    // each but the last lived at least 20 s, and the aircraft was missing only
    // between a removal and the next creation. Returns the objects' lives as text.
    std::string playAndJudge() {
        const std::uint32_t end = d.tick + kSampleDelayTicks + 2000;
        g.rig.run(end);
        g.expectClean();
        const FakeSimLink& sim = g.rig.sim;
        std::string lives;
        for (std::size_t k = 0; k < sim.creations.size(); ++k) {
            const bool removed = k < sim.removals.size();
            const std::uint32_t to = removed ? sim.removals[k].tick : end;
            lives += fmt::format("object {} lived {:.2f} s; ", k + 1, (to - sim.creations[k].tick) / 100.0);
        }
        EXPECT_FALSE(sim.creations.empty());
        EXPECT_EQ(sim.removals.size() + 1, sim.creations.size()) << "the aircraft is in the simulator at the end; "
                                                                 << lives;
        for (std::size_t k = 0; k < sim.removals.size() && k + 1 < sim.creations.size(); ++k) {
            EXPECT_GE(sim.removals[k].tick - sim.creations[k].tick, kShapeShortestLifeTicks) << lives;
            EXPECT_LE(sim.creations[k + 1].tick - sim.removals[k].tick, kShapeRecreatedTicks) << lives;
        }
        ::testing::Test::RecordProperty("lives", lives);
        ::testing::Test::RecordProperty("fastest_ground_knots", fmt::format("{:.1f} of {:.1f}", g.checker.fastestGroundKnots(),
                                                           g.checker.fastestGroundBound()));
        ::testing::Test::RecordProperty("widest_nose_off_degrees", fmt::format("{:.1f}", g.checker.widestNoseOffDegrees()));
        return lives;
    }
    // Lines at 10 kt on 23 degrees for 12 s, then 10 s standing, so that the aircraft
    // stands heading 23 degrees in the simulator; where it stands.
    LatLon taxiInOn23DegreesAndStop() {
        LatLon at = kHome;
        d.report(10.0, 23.0, at);
        for (int i = 1; i <= 6; ++i) {
            d.advance(2.0);
            at = offset(at, 23.0, 10.0 * kMetresPerNm / 3600.0 * 2.0);
            d.report(10.0, 23.0, at);
        }
        for (int i = 0; i < 5; ++i) {
            d.advance(2.0);
            d.report(0.0, 23.0, at);
        }
        return at;
    }
    // Lines north from kHome at `knots`, a first one and `lines` more every `seconds`;
    // where the last lies.
    LatLon taxiNorth(double knots, int lines, double seconds) {
        LatLon at = kHome;
        d.report(knots, 0.0, at);
        for (int i = 0; i < lines; ++i) at = goOnNorth(at, knots, {seconds});
        return at;
    }
    // Lines on north of `at` at `knots`, after each of `steps` seconds; where the last lies.
    LatLon goOnNorth(LatLon at, double knots, std::initializer_list<double> steps) {
        for (const double step : steps) {
            d.advance(step);
            at = offset(at, 0.0, knots * kMetresPerNm / 3600.0 * step);
            d.report(knots, 0.0, at);
        }
        return at;
    }
    // Played and judged, the aircraft stays one object and ends at `at`; where
    // `onTheWay`, it never strays 10 m east or west of the north line through kHome.
    void expectOneObjectEndingAt(LatLon at, bool onTheWay) {
        const std::string lives = playAndJudge();
        SCOPED_TRACE(lives);
        EXPECT_EQ(g.rig.sim.creations.size(), 1u);
        expectEndsAt(at, 1.0);
        if (!onTheWay) return;
        double widest = 0.0;
        for (const auto& [tick, p] : g.track(kShape))
            widest = std::max(widest, metresBetween(LatLon{p.latitude, p.longitude}, LatLon{p.latitude, kHome.lon}));
        EXPECT_LT(widest, 10.0) << "metres off the way";
    }
    // The newest object ends within `metres` of the feed's last line.
    void expectEndsAt(LatLon at, double metres) {
        const auto& track = g.track(kShape);
        ASSERT_FALSE(track.empty());
        const AiPositionData& last = track.back().second;
        EXPECT_LE(metresBetween(LatLon{last.latitude, last.longitude}, at), metres);
    }
};

constexpr double kShapeTaxiKnots = 20.0;

struct AsideCase {
    double metres;
    int jumps;  // one, or two 32 s apart
};

// Taxiing east at 20 kt, a line every 2 s, the feed jumps to a parallel way
// `metres` north (and, for two, 32 s later another `metres` on). Whether a jump is
// driven or played as one, the aircraft never drives faster than 40 kt over any
// 2 s, never rolls sideways, and ends where its feed ends.
TEST(GroundFeedShape, ATaxiWhoseFeedJumpsAsideIsDrivenWithinATaxisSpeedOrPlayedAsAJump) {
    const AsideCase cases[] = {{180, 1}, {250, 1}, {300, 1}, {400, 1}, {450, 1},
                               {180, 2}, {250, 2}, {300, 2}, {400, 2}, {450, 2}};
    for (const AsideCase& c : cases) {
        SCOPED_TRACE(fmt::format("{} jump(s) of {} m aside", c.jumps, c.metres));
        ShapeRig r;
        LatLon way = kHome;
        r.d.report(kShapeTaxiKnots, 90.0, way);
        const double step = kShapeTaxiKnots * kMetresPerNm / 3600.0 * 2.0;
        for (int i = 1; i <= 60; ++i) {
            r.d.advance(2.0);
            way = offset(way, 90.0, step);
            const int aside = (i >= 15 ? 1 : 0) + (c.jumps == 2 && i >= 31 ? 1 : 0);
            r.d.report(kShapeTaxiKnots, 90.0, offset(way, 0.0, c.metres * aside));
        }
        const std::string lives = r.playAndJudge();
        r.expectEndsAt(offset(way, 0.0, c.metres * c.jumps), 1.0);
        SCOPED_TRACE(lives);
    }
}

// The feed repeats one position for 50 s while its lines say 38 kt, then jumps
// 391 m on (38 kt, then 5 kt); and a feed whose position is stale from its first
// line (14-19 kt) jumps 155 m. Neither dashes to the jump.
TEST(GroundFeedShape, AJumpAfterAStalePositionIsNeverRacedTo) {
    {
        SCOPED_TRACE("stale for 50 s at 38 kt, then 391 m");
        ShapeRig r;
        LatLon at = kHome;
        for (int i = 0; i < 5; ++i) {
            r.d.report(38.0, 90.0, at);
            r.d.advance(2.0);
            at = offset(at, 90.0, 38.0 * kMetresPerNm / 3600.0 * 2.0);
        }
        for (int i = 0; i < 25; ++i) {
            r.d.report(38.0, 90.0, at);
            r.d.advance(2.0);
        }
        at = offset(at, 90.0, 391.0);
        r.d.report(38.0, 90.0, at);
        for (int i = 0; i < 10; ++i) {
            r.d.advance(2.0);
            at = offset(at, 90.0, 5.0 * kMetresPerNm / 3600.0 * 2.0);
            r.d.report(5.0, 90.0, at);
        }
        SCOPED_TRACE(r.playAndJudge());
        // Lines at 5 kt lie closer than the intake keeps: the last ones may be thinned.
        r.expectEndsAt(at, 2.5 * 5.0 * kMetresPerNm / 3600.0 * 2.0);
    }
    {
        SCOPED_TRACE("stale from the first line at 14-19 kt, then 155 m");
        ShapeRig r;
        LatLon at = kHome;
        for (int i = 0; i < 8; ++i) {
            r.d.report(14.0 + (i % 6), 90.0, at);
            r.d.advance(2.0);
        }
        at = offset(at, 90.0, 155.0);
        for (int i = 0; i < 15; ++i) {
            r.d.report(14.0 + (i % 6), 90.0, at);
            r.d.advance(2.0);
            at = offset(at, 90.0, 16.0 * kMetresPerNm / 3600.0 * 2.0);
        }
        SCOPED_TRACE(r.playAndJudge());
    }
}

// Taxiing at 15 kt, the feed's lines lie 300 m off the way for 6 or 8 s and then
// come back: a spike. The aircraft stays one object on its way.
TEST(GroundFeedShape, ASpikeOfSixToEightSecondsWhileTaxiingChangesNothing) {
    for (const int spikeLines : {3, 4}) {
        SCOPED_TRACE(fmt::format("{} s off the way", spikeLines * 2));
        ShapeRig r;
        LatLon way = kHome;
        r.d.report(15.0, 90.0, way);
        const double step = 15.0 * kMetresPerNm / 3600.0 * 2.0;
        for (int i = 1; i <= 40; ++i) {
            r.d.advance(2.0);
            way = offset(way, 90.0, step);
            const bool off = i >= 15 && i < 15 + spikeLines;
            r.d.report(15.0, 90.0, off ? offset(way, 0.0, 300.0) : way);
        }
        const std::string lives = r.playAndJudge();
        EXPECT_EQ(r.g.rig.sim.creations.size(), 1u) << lives;
        // The intake thins a 15 kt stream to a line per 20 m: the last may be left out.
        r.expectEndsAt(way, step + 1.0);
    }
}

// Taxiing east, a line every 10 s saying 20 kt, 13 lines, while the positions move
// more: each 290 m beyond the one before (56 kt), or 290 m and 200 m in turn (56 and
// 39 kt). No line lies beyond reach of the one before in the feed's time. Positions
// that go steadily faster than their lines say are driven at their speed: one
// object, at the last line 20 s after it is played. Positions that do not go
// steadily leave the aircraft behind, and a leg it starts late is beyond its reach:
// a jump, but no object lives less than 20 s, and it ends at the last line.
TEST(GroundFeedShape, LinesWhoseSpeedReadsLessThanTheirPositionsMoveNeverMakeShortLives) {
    struct Case {
        double odd;   // metres of the legs to the 1st, 3rd, ... line after the first
        double even;  // and to the 2nd, 4th, ...
        bool driven;
    };
    const Case cases[] = {{290.0, 290.0, true}, {290.0, 200.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("legs of {} m and {} m in 10 s, lines saying 20 kt", c.odd, c.even));
        ShapeRig r;
        LatLon at = kHome;
        r.d.report(kShapeTaxiKnots, 90.0, at);
        for (int i = 1; i <= 12; ++i) {
            r.d.advance(10.0);
            at = offset(at, 90.0, i % 2 == 1 ? c.odd : c.even);
            r.d.report(kShapeTaxiKnots, 90.0, at);
        }
        const std::string lives = r.playAndJudge();
        SCOPED_TRACE(lives);
        if (c.driven) {
            EXPECT_EQ(r.g.rig.sim.creations.size(), 1u);
        }
        r.expectEndsAt(at, 1.0);
    }
}

// Taxiing north at 20 kt, a line every 10 s. Just after a line ahead, a spike of
// four lines 2 s apart lies 80 m west of the line before it: nearer the aircraft
// (which is there when the line ahead is played) than the line ahead, and moving
// north at 15 kt as a way would. Then the feed goes on from the line ahead, a line
// every 2 s and then every 10 s. The line ahead is no spike for lying farther off:
// the aircraft keeps to its way as one object. And where the feed stays on the
// west way after the line ahead, that line was the spike, and the aircraft ends on
// the west way.
TEST(GroundFeedShape, ASpikeBesideAndBehindANewLineIsTheSpikeNotTheLineAhead) {
    const double legMetres = kShapeTaxiKnots * kMetresPerNm / 3600.0 * 10.0;
    for (const bool staysWest : {false, true}) {
        SCOPED_TRACE(staysWest ? "the feed stays on the west way" : "the feed goes on from the line ahead");
        ShapeRig r;
        const LatLon before = r.taxiNorth(kShapeTaxiKnots, 8, 10.0);
        const LatLon ahead = r.goOnNorth(before, kShapeTaxiKnots, {10.0});
        r.d.advance(7.0);
        const LatLon west = r.goOnNorth(offset(before, 270.0, 80.0), 15.0, {2.0, 2.0, 2.0, 2.0});
        const LatLon from = staysWest ? west : offset(ahead, 0.0, legMetres * 1.5);
        const LatLon at = r.goOnNorth(from, kShapeTaxiKnots, {2.0, 2.0, 10.0, 10.0, 10.0, 10.0, 10.0});
        r.expectOneObjectEndingAt(at, !staysWest);
    }
}

// Taxiing north at 15 kt, a line every 10 s; 12 s after a line, two lines 4 s apart
// lie 200 m ahead and 90 m east (within a taxi's reach, beyond what 15 kt drives), and
// 8 s later the feed is back on its way, where the lines go on. The lines back come in
// a tick after the leg towards the far line would start: the aircraft neither curves
// towards the far line before its lines back are in nor drives to it, and stays one
// object on its way. Where the feed goes on from the far line instead, it ends there.
TEST(GroundFeedShape, ALineTakenBackJustAfterItsLegWouldStartIsNeverDrivenTo) {
    constexpr double knots = 15.0;
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "the feed goes on from the far line" : "the feed comes back to its way");
        ShapeRig r;
        const LatLon before = r.taxiNorth(knots, 8, 10.0);
        r.d.advance(8.0);
        const LatLon far = r.goOnNorth(offset(offset(before, 0.0, 200.0), 90.0, 90.0), knots, {4.0, 4.0});
        const LatLon from = kept ? far : offset(before, 0.0, knots * kMetresPerNm / 3600.0 * 16.0);
        const LatLon at = r.goOnNorth(from, knots, {4.0, 2.0, 10.0, 10.0, 10.0, 10.0});
        r.expectOneObjectEndingAt(at, !kept);
    }
}

// Taxiing north at 20 kt, a line every 7 s; one line lies aside of the way, and the
// next is back on it. 75 m aside, the way through that line is longer than 20 kt
// drives in the 14 s between the lines around it (though a taxi's reach would go
// there): a spike, and the aircraft keeps to its way. 50 m aside, 20 kt drives that
// way: a detour of the feed, and the aircraft passes the line.
TEST(GroundFeedShape, ALineAsideThatItsLinesSpeedDoesNotDriveThroughIsASpike) {
    constexpr double knots = 20.0;
    constexpr double seconds = 7.0;
    struct Case {
        double aside;  // metres
        bool driven;
    };
    for (const Case c : {Case{75.0, false}, Case{50.0, true}}) {
        SCOPED_TRACE(fmt::format("{} m aside", c.aside));
        ShapeRig r;
        const LatLon before = r.taxiNorth(knots, 8, seconds);
        const LatLon onTheWay = offset(before, 0.0, knots * kMetresPerNm / 3600.0 * seconds);
        const LatLon aside = offset(onTheWay, 90.0, c.aside);
        r.d.advance(seconds);
        r.d.report(knots, 0.0, aside);
        const LatLon at = r.goOnNorth(onTheWay, knots, {seconds, seconds, seconds, seconds, seconds});
        r.expectOneObjectEndingAt(at, !c.driven);
        double nearest = std::numeric_limits<double>::max();
        for (const auto& [tick, p] : r.g.track(kShape))
            nearest = std::min(nearest, metresBetween(LatLon{p.latitude, p.longitude}, aside));
        if (c.driven) {
            EXPECT_LT(nearest, 5.0) << "metres from the line aside";
        }
    }
}

// Standing with its nose at 23 degrees, the feed's lines step back 11.6 m (noise),
// then a take-off roll runs west (275 degrees, 10 kt rising to 52 kt). The aircraft
// never creeps backwards, and turns to face the runway before it rolls faster than
// 10 kt.
TEST(GroundFeedShape, ATakeOffRollTheOtherWayFromTheNoseTurnsBeforeItRolls) {
    ShapeRig r;
    const LatLon at = r.taxiInOn23DegreesAndStop();
    const LatLon back = offset(at, 203.0, 11.6);
    for (int i = 0; i < 3; ++i) {
        r.d.advance(2.0);
        r.d.report(1.0, 23.0, back);
    }
    LatLon roll = at;
    double knots = 10.0;
    for (int i = 0; i < 12; ++i) {
        r.d.advance(2.0);
        roll = offset(roll, 275.0, knots * kMetresPerNm / 3600.0 * 2.0);
        r.d.report(knots, 275.0, roll);
        knots = std::min(52.0, knots + 4.0);
    }
    SCOPED_TRACE(r.playAndJudge());
}

// A taxi east that slows to a stop, its lines every 2 s: the last lines before the
// stop are a few metres apart (a slow line is thinned out, and the first line at
// 0 kt lies within the wander of a standing aircraft from the line before). The
// aircraft stands where its feed stopped, not a line or two short of it.
TEST(GroundFeedShape, ATaxiThatSlowsToAStopStandsWhereItsFeedStopped) {
    const std::vector<double> slowings[] = {{15, 10, 5, 0}, {10, 5, 0}, {12, 6, 2, 0}, {8, 0}};
    for (const std::vector<double>& slowing : slowings) {
        SCOPED_TRACE(fmt::format("20 kt, then {}", fmt::join(slowing, ", ")));
        ShapeRig r;
        LatLon at = kHome;
        double knots = kShapeTaxiKnots;
        r.d.report(knots, 90.0, at);
        std::vector<double> speeds(20, kShapeTaxiKnots);
        speeds.insert(speeds.end(), slowing.begin(), slowing.end());
        for (double next : speeds) {
            r.d.advance(2.0);
            at = offset(at, 90.0, (knots + next) / 2.0 * kMetresPerNm / 3600.0 * 2.0);
            knots = next;
            r.d.report(knots, 90.0, at);
        }
        for (int i = 0; i < 10; ++i) {
            r.d.advance(2.0);
            r.d.report(0.0, 90.0, at);
        }
        SCOPED_TRACE(r.playAndJudge());
        r.expectEndsAt(at, 1.0);
    }
}

// Standing with its nose at 23 degrees, the feed taxies off the other way (275
// degrees) for a few lines and stops, or its lines end there. The aircraft turns
// before it rolls, so it falls behind; it still ends where the feed stands, not
// short of it.
TEST(GroundFeedShape, AnAircraftThatFellBehindWhileTurningStandsWhereItsFeedStands) {
    struct Case {
        double knots;
        int lines;
        int standing;  // lines at the end that stand still
    };
    const Case cases[] = {{15.0, 3, 20}, {15.0, 6, 20}, {8.0, 4, 20}, {20.0, 8, 20}, {15.0, 3, 0}, {8.0, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} lines at {} kt, then {} standing", c.lines, c.knots, c.standing));
        ShapeRig r;
        LatLon at = r.taxiInOn23DegreesAndStop();
        for (int i = 0; i < c.lines; ++i) {
            r.d.advance(2.0);
            at = offset(at, 275.0, c.knots * kMetresPerNm / 3600.0 * 2.0);
            r.d.report(c.knots, 275.0, at);
        }
        for (int i = 0; i < c.standing; ++i) {
            r.d.advance(2.0);
            r.d.report(0.0, 275.0, at);
        }
        SCOPED_TRACE(r.playAndJudge());
        r.expectEndsAt(at, 2.0);
    }
}

// Taxiing east at 20 kt, a line every 2 s, the feed falls silent after a line that
// has begun a turn (its track some degrees off the way in, a turn-off's start). The
// aircraft waits at that line pointing where it said it moved, where that agrees
// with the way in within 30 degrees; a track farther off, or a line that stands
// (its position repeated), says nothing of where the nose points.
TEST(GroundFeedShape, AnAircraftWhoseFeedFallsSilentMidTurnWaitsPointingWhereItsLastLineMoved) {
    struct Case {
        const char* name;
        double track;  // of the last line
        bool stands;   // the last line repeats the position before it
        double nose;   // where the aircraft points 20 s after that line is played
    };
    const Case cases[] = {
        {"20 deg off", 70.0, false, 70.0},
        {"29 deg off", 61.0, false, 61.0},
        {"31 deg off: no turn", 59.0, false, 90.0},
        {"29 deg off to the right", 119.0, false, 119.0},
        {"a line that stands, 20 deg off: no turn", 70.0, true, 90.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeRig r;
        LatLon at = kHome;
        r.d.report(kShapeTaxiKnots, 90.0, at);
        for (int i = 0; i < 20; ++i) {
            r.d.advance(2.0);
            at = offset(at, 90.0, kShapeTaxiKnots * kMetresPerNm / 3600.0 * 2.0);
            r.d.report(kShapeTaxiKnots, 90.0, at);
        }
        r.d.advance(2.0);
        if (!c.stands) at = offset(at, 90.0, kShapeTaxiKnots * kMetresPerNm / 3600.0 * 2.0);
        r.d.report(c.stands ? 0.0 : kShapeTaxiKnots, c.track, at);
        SCOPED_TRACE(r.playAndJudge());
        r.expectEndsAt(at, 1.0);
        const auto& track = r.g.track(kShape);
        ASSERT_FALSE(track.empty());
        // Within the turn's last step (half a degree) and the simulator's rounding.
        EXPECT_NEAR(std::fabs(gf_headingDiffDegrees(track.back().second.trueHeading, c.nose * kDegToRad)), 0.0, 1.0);
    }
}

// Taxiing north at 15 kt, a line every 10 s whose speed field reads 0 (the positions
// show the speed), one line 249 m off and then the way again: the positions show
// 49 kt out to it and 52 kt back, two lines a take-off run's speed, and the feed
// slows to a stop. Out and back turn away from their track and from each other: no
// roll starts, and the aircraft stands at its last line (an arrival taxiing in to
// its stand rolled through it and lifted off).
TEST(GroundFeedShape, ALeapOutAndBackThatShowsARollsSpeedStartsNoTakeOffRun) {
    for (const double bearing : {263.0, 97.0}) {
        SCOPED_TRACE(fmt::format("249 m off at {} deg", bearing));
        ShapeRig r;
        constexpr double kKnots = 15.0;
        constexpr double kSeconds = 10.0;
        LatLon at = r.taxiNorth(0.0, 0, kSeconds);
        const auto onNorth = [&] {
            r.d.advance(kSeconds);
            at = offset(at, 0.0, kKnots * kMetresPerNm / 3600.0 * kSeconds);
        };
        for (int i = 0; i < 8; ++i) {
            onNorth();
            r.d.report(0.0, 0.0, at);
        }
        onNorth();
        r.d.report(0.0, 0.0, offset(at, bearing, 249.0));
        onNorth();
        r.d.report(0.0, 0.0, at);
        // Slowing to a stop, as at a stand.
        for (int i = 0; i < 2; ++i) {
            r.d.advance(kSeconds);
            at = offset(at, 0.0, 5.0 * kMetresPerNm / 3600.0 * kSeconds);
            r.d.report(0.0, 0.0, at);
        }
        for (int i = 0; i < 4; ++i) {
            r.d.advance(kSeconds);
            r.d.report(0.0, 0.0, at);
        }
        SCOPED_TRACE(r.playAndJudge());
        r.expectEndsAt(at, 1.0);
        const auto& track = r.g.track(kShape);
        ASSERT_FALSE(track.empty());
        const auto highest = std::max_element(track.begin(), track.end(), [](const auto& a, const auto& b) {
            return a.second.altitude < b.second.altitude;
        });
        EXPECT_EQ(highest->second.altitude, track.front().second.altitude) << "lifted off";
    }
}

}  // namespace
}  // namespace clv::test
