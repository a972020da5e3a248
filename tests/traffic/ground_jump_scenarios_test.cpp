// A feed that jumps on the ground, through the whole engine with the simulator
// played by the recording link and every tick watched by the trajectory checker.
// A jump takes effect when it is played, 30 s after its line came in: the aircraft
// stands where the feed had it until then, leaves the simulator and is created
// again at once where the feed went on, so every object made for a jump lives
// until the next jump is played. A far line the feed takes back is a spike: the
// aircraft never leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "movement_support.h"
#include "trajectory_checker.h"

namespace clv::test {
namespace {

constexpr std::uint32_t kJumper = 40001;
// The shortest life an object made for a jump may have.
constexpr std::uint32_t kShortestJumpLifeTicks = 2000;
// From a removal to the next creation: the simulator's acknowledgement and the
// engine's next creation turn, well under a second.
constexpr std::uint32_t kRecreatedWithinTicks = 100;
// A re-created object starts at the feed's line itself, and the one before it
// leaves from a line it reached; an aircraft that stays stays on its line.
constexpr double kAtLineMetres = 1.0;
constexpr double kTaxiKnots = 20.0;  // a line every 2 s is 20.6 m on: none thinned out
const double kTaxiStep = kTaxiKnots * kMetresPerNm / 3600.0 * 2.0;

// The feed's script, with what the test expects from it.
struct JumpScript {
    explicit JumpScript(ScriptedFeed& f) : feed(f) {}
    ScriptedFeed& feed;
    std::uint32_t tick = 0;
    double stamp = 1000.0;
    std::vector<std::uint32_t> jumpTicks;  // when each jump's line came in
    std::vector<LatLon> jumpedTo;
    std::vector<std::vector<LatLon>> linesBefore;  // the positions of the lines before each jump
    std::vector<LatLon> sinceJump;

    void line(LatLon p, double knots, double track = 90.0) {
        feed.at(tick, makeUpdate(kJumper, "SWR12", "A320", p.lat, p.lon, 0.0, knots, track, stamp));
        sinceJump.push_back(p);
    }
    void after(double seconds) {
        tick += static_cast<std::uint32_t>(std::lround(seconds * 100.0));
        stamp += seconds;
    }
    // The next line is a jump to `to`.
    void jump(LatLon to) {
        linesBefore.push_back(std::move(sinceJump));
        sinceJump.clear();
        jumpedTo.push_back(to);
        jumpTicks.push_back(tick);
    }
    // Taxies east from kHome for 30 s to where it stops; the feed then has nothing
    // new for 40 s, and the aircraft holds there. Returns where.
    LatLon taxiToAHold() {
        LatLon at = kHome;
        line(at, kTaxiKnots);
        for (int i = 1; i <= 15; ++i) {
            after(2.0);
            at = offset(at, 90, kTaxiStep);
            line(at, kTaxiKnots);
        }
        after(40.0);
        return at;
    }
};

// An engine with the program's movement, a simulator that binds and reports a
// static CG and the ground, and the checker on every tick.
struct JumpRig {
    EngineRig rig;
    TrajectoryChecker checker{rig};
    JumpScript script{rig.feed};
    JumpRig() {
        rig.useLiveMovement();
        rig.sim.responder.on = true;
        rig.sim.responder.staticCg = 6.0;
        rig.sim.responder.terrain = [](double, double) { return 1400.0; };
        MAX_HOLDING_MINUTES.value = 5;
    }
    // Plays the script to 10 s after its last line is due.
    std::uint32_t play() {
        const std::uint32_t end = script.tick + kSampleDelayTicks + 1000;
        rig.run(end);
        EXPECT_EQ(checker.faultCount(), 0u);
        for (const std::string& f : checker.faults()) ADD_FAILURE() << f;
        return end;
    }
    // The objects made, their lives and the spans the aircraft was missing.
    std::string lives(std::uint32_t end) const {
        const FakeSimLink& sim = rig.sim;
        std::string text;
        for (std::size_t k = 0; k < sim.creations.size(); ++k) {
            const std::uint32_t from = sim.creations[k].tick;
            const bool removed = k < sim.removals.size();
            const std::uint32_t to = removed ? sim.removals[k].tick : end;
            text += fmt::format("object {}: {:.2f}-{} s (lived {:.2f} s)", k + 1, from / 100.0,
                                removed ? fmt::format("{:.2f}", to / 100.0) : "end", (to - from) / 100.0);
            if (removed && k + 1 < sim.creations.size())
                text += fmt::format(", missing {:.2f} s", (sim.creations[k + 1].tick - to) / 100.0);
            text += "; ";
        }
        return text;
    }
    // Jump j was taken, as the object's `k`th removal, when it was played: the object
    // left then from a line of the feed before jump `from` that it had reached, and
    // the next was created within a second where the feed went on.
    void expectTaken(std::size_t j, std::size_t k, std::size_t from, const std::string& lives) {
        SCOPED_TRACE(fmt::format("jump {}", j + 1));
        const FakeSimLink& sim = rig.sim;
        ASSERT_LT(k, sim.removals.size());
        ASSERT_LT(k + 1, sim.creations.size());
        const std::uint32_t played = script.jumpTicks[j] + kSampleDelayTicks;
        const std::uint32_t out = sim.removals[k].tick;
        EXPECT_GE(out, played) << lives;
        EXPECT_LE(out, played + TrajectoryChecker::kReachSlack) << lives;
        const std::uint32_t back = sim.creations[k + 1].tick;
        EXPECT_GT(back, out) << lives;
        EXPECT_LE(back, out + kRecreatedWithinTicks) << lives;
        const ScInitPosition& created = sim.creations[k + 1].request.position;
        EXPECT_LE(metresBetween(LatLon{created.latitude, created.longitude}, script.jumpedTo[j]), kAtLineMetres);
        const auto& track = checker.track(sim.removals[k].id);
        ASSERT_FALSE(track.empty());
        const LatLon left{track.back().second.latitude, track.back().second.longitude};
        double nearest = 1e9;
        for (const LatLon& p : script.linesBefore[from]) nearest = std::min(nearest, metresBetween(left, p));
        EXPECT_LE(nearest, kAtLineMetres) << "drove towards a jump";
    }
};

struct TwoJumpsCase {
    const char* name;
    bool taxiing;        // else the aircraft stands, and the feed has nothing new for it before each jump
    double metres;       // of each jump
    double apart;        // seconds between the two jumps' lines
    int linesAfterJump;  // lines where a standing aircraft's feed jumped to (the jump's line included)
};

// Taxies east, a line every 2 s; the second jump `apart` seconds after the first,
// each `metres` to the north.
void lf_taxiingScript(JumpScript& s, const TwoJumpsCase& c) {
    const int firstJump = 20;
    const int secondJump = firstJump + static_cast<int>(std::lround(c.apart / 2.0));
    LatLon truth = kHome;
    s.line(truth, kTaxiKnots);
    for (int i = 1; i <= secondJump + 15; ++i) {
        s.after(2.0);
        truth = offset(truth, 90, kTaxiStep);
        const LatLon shown = offset(truth, 0, c.metres * ((i >= firstJump ? 1 : 0) + (i >= secondJump ? 1 : 0)));
        if (i == firstJump || i == secondJump) s.jump(shown);
        s.line(shown, kTaxiKnots);
    }
}

// Holds; the feed jumps east, stands there (its lines say so, then nothing new)
// and jumps again.
void lf_standingScript(JumpScript& s, const TwoJumpsCase& c) {
    LatLon at = s.taxiToAHold();
    for (int j = 0; j < 2; ++j) {
        at = offset(at, 90, c.metres);
        s.after(2.0);
        s.jump(at);
        for (int k = 0; k < c.linesAfterJump; ++k) {
            if (k > 0) s.after(2.0);
            s.line(at, 0.0);
        }
        s.after(j == 0 ? c.apart - 2.0 * c.linesAfterJump : 40.0);
    }
}

// Each jump beyond the aircraft's reach in the feed's own time between its lines
// (a standing aircraft's feed jumping farther than its hold waits for, or a
// taxiing one's farther than any taxi goes) makes one new object, when the jump is
// played; the object before it stood at a line of the feed until then, and the new
// one is created within a second where the feed went on and lives until the next
// jump is played; a jump less than 20 s before the next is waited over. None is
// short-lived, none is missing for the delay, none races across the airport to a
// jump that came in while it was being created.
TEST(GroundJumpScenario, EachJumpIsTakenWhenPlayedAndItsObjectLivesUntilTheNext) {
    const TwoJumpsCase cases[] = {
        {"stands, then jumps 300 m twice 34 s apart, three lines at each place", false, 300.0, 34.0, 3},
        {"stands, then jumps 800 m twice 32 s apart, two lines at each place", false, 800.0, 32.0, 2},
        {"taxies, its feed jumps 800 m aside twice 32 s apart", true, 800.0, 32.0, 0},
        {"taxies, its feed jumps 800 m aside twice 12 s apart", true, 800.0, 12.0, 0},
    };
    for (const TwoJumpsCase& c : cases) {
        SCOPED_TRACE(c.name);
        JumpRig g;
        if (c.taxiing) {
            lf_taxiingScript(g.script, c);
        } else {
            lf_standingScript(g.script, c);
        }
        ASSERT_EQ(g.script.jumpTicks.size(), 2u);
        const std::string lives = g.lives(g.play());
        const FakeSimLink& sim = g.rig.sim;
        const bool waited = c.apart * 100.0 < kShortestJumpLifeTicks;
        EXPECT_EQ(sim.creations.size(), waited ? 2u : 3u) << lives;
        EXPECT_EQ(sim.removals.size(), waited ? 1u : 2u) << lives;
        if (waited) {
            // Taken once, at the second: it stood before the first until then.
            g.expectTaken(1, 0, 0, lives);
        } else {
            g.expectTaken(0, 0, 0, lives);
            g.expectTaken(1, 1, 1, lives);
            if (sim.removals.size() >= 2 && sim.creations.size() >= 2) {
                EXPECT_GE(sim.removals[1].tick - sim.creations[1].tick, kShortestJumpLifeTicks) << lives;
            }
        }
        EXPECT_EQ(g.rig.live(kJumper)->simState, AcSimState::Active);
    }
}

// One line of the feed after the hold: seconds after the one before, where from the
// hold (bearing, metres) and speed.
struct HoldLine {
    double after;
    double bearing;
    double metres;
    double knots;
};

struct HoldCase {
    const char* name;
    std::vector<HoldLine> lines;
    int jumpsTo;  // index of the first line where the aircraft is created again; -1: it stays
};

void lf_playFromAHold(const HoldCase& c) {
    JumpRig g;
    const LatLon hold = g.script.taxiToAHold();
    std::vector<std::uint32_t> lineTicks;
    for (const HoldLine& l : c.lines) {
        g.script.after(l.after);
        lineTicks.push_back(g.script.tick);
        g.script.line(offset(hold, l.bearing, l.metres), l.knots);
    }
    g.script.after(40.0);
    const std::string lives = g.lives(g.play());
    const FakeSimLink& sim = g.rig.sim;
    const std::size_t jumps = c.jumpsTo < 0 ? 0 : 1;
    ASSERT_EQ(sim.creations.size(), 1 + jumps) << lives;
    ASSERT_EQ(sim.removals.size(), jumps) << lives;
    // Never north of its way before it left, where the far line was.
    const std::uint32_t first = jumps > 0 ? sim.removals[0].id : sim.objectOf.at(kJumper);
    double worstNorth = 0.0;
    for (const auto& [tick, b] : g.checker.track(first))
        worstNorth = std::max(worstNorth, (b.latitude - hold.lat) * kCurveMetresPerDegree);
    EXPECT_LE(worstNorth, kAtLineMetres) << lives;
    if (jumps == 0) return;
    // Taken when a line of the last place is played (the first of them may be
    // thinned out), and created again within a second there.
    const auto to = static_cast<std::size_t>(c.jumpsTo);
    const std::uint32_t out = sim.removals[0].tick;
    EXPECT_GE(out, lineTicks[to] + kSampleDelayTicks) << lives;
    EXPECT_LE(out, lineTicks.back() + kSampleDelayTicks) << lives;
    EXPECT_GT(sim.creations[1].tick, out) << lives;
    EXPECT_LE(sim.creations[1].tick, out + kRecreatedWithinTicks) << lives;
    const ScInitPosition& created = sim.creations[1].request.position;
    const HoldLine& l = c.lines[to];
    EXPECT_LE(metresBetween(LatLon{created.latitude, created.longitude}, offset(hold, l.bearing, l.metres)),
              kAtLineMetres);
}

// A line far from a holding aircraft that the feed takes back at once is a spike,
// however long the standing lines after it are thinned out: the aircraft never
// leaves its hold towards it. A far line followed by another beyond its reach, and
// a far line where the feed then stands, are one jump each: to the last place,
// taken once when the feed's lines there are played.
TEST(GroundJumpScenario, AFarLineFromAHoldThatTheFeedTakesBackIsASpike) {
    const auto standing = [](double bearing, double metres, int count) {
        std::vector<HoldLine> v;
        for (int i = 0; i < count; ++i) v.push_back({2.0, bearing, metres, 0.0});
        return v;
    };
    const auto join = [](std::vector<HoldLine> a, const std::vector<HoldLine>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const HoldCase cases[] = {
        {"one line 300 m north, then back", join({{2.0, 0.0, 300.0, 0.0}}, standing(0.0, 0.0, 10)), -1},
        {"one line 800 m north, then back", join({{2.0, 0.0, 800.0, 0.0}}, standing(0.0, 0.0, 10)), -1},
        {"one line 300 m north, then it taxies on east",
         {{2.0, 0.0, 300.0, 0.0}, {2.0, 90.0, 10.0, 10.0}, {2.0, 90.0, 20.0, 10.0}, {2.0, 90.0, 30.0, 10.0}},
         -1},
        {"a line 800 m north, then it stands 800 m south", join({{2.0, 0.0, 800.0, 0.0}}, standing(180.0, 800.0, 10)),
         1},
        {"300 m north and it stands there", standing(0.0, 300.0, 10), 0},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        lf_playFromAHold(c);
    }
}

// Holding after a taxi east (nose east, its lines standing there for 40 s), one line
// 300 m north, and the feed's way back at a standstill a few metres from the hold,
// where its lines then stand for 20 s before it taxies on east. Within the 5 m a
// standing aircraft's lines wander, the way back is that wander: the aircraft stays
// where it stands, its nose east (it turned round to creep 4.5 m back, fell behind
// the taxi on and was made again). Farther it is a move, driven to.
TEST(GroundJumpScenario, TheWayBackFromASpikeWithinTheWanderOfAHoldIsNoMove) {
    struct Case {
        double bearing;
        double metres;
        bool stays;
    };
    for (const Case& c : {Case{250.0, 4.5, true}, Case{70.0, 8.0, false}}) {
        SCOPED_TRACE(fmt::format("the way back {} m at {} deg from the hold", c.metres, c.bearing));
        JumpRig g;
        LatLon hold = kHome;
        for (int i = 0; i <= 15; ++i) {
            if (i > 0) hold = offset(hold, 90, kTaxiStep);
            g.script.line(hold, kTaxiKnots);
            g.script.after(2.0);
        }
        for (int i = 0; i < 20; ++i) {
            g.script.line(hold, 0.0);
            g.script.after(2.0);
        }
        g.script.line(offset(hold, 0.0, 300.0), 0.0);
        const LatLon back = offset(hold, c.bearing, c.metres);
        g.script.after(2.0);
        const std::uint32_t backTick = g.script.tick;
        for (int i = 0; i < 10; ++i) {
            g.script.line(back, 0.0);
            g.script.after(2.0);
        }
        const std::uint32_t onTick = g.script.tick;
        LatLon at = back;
        for (int i = 1; i <= 5; ++i) {
            at = offset(at, 90.0, kTaxiStep);
            g.script.line(at, kTaxiKnots);
            g.script.after(2.0);
        }
        const std::string lives = g.lives(g.play());
        ASSERT_EQ(g.rig.sim.creations.size(), 1u) << lives;
        double widestTurn = 0.0, farthest = 0.0;
        LatLon last{};
        for (const auto& [tick, b] : g.checker.track(g.rig.sim.objectOf.at(kJumper))) {
            // While the lines that stand are played.
            if (tick < backTick + kSampleDelayTicks || tick > onTick - 200 + kSampleDelayTicks) continue;
            widestTurn = std::max(widestTurn, gf_headingDiffDegrees(b.trueHeading, 90.0 * kDegToRad));
            farthest = std::max(farthest, metresBetween(LatLon{b.latitude, b.longitude}, hold));
            last = LatLon{b.latitude, b.longitude};
        }
        if (c.stays) {
            EXPECT_LE(widestTurn, 1.0) << lives;
            EXPECT_LE(farthest, kAtLineMetres) << lives;
        } else {
            EXPECT_LE(metresBetween(last, back), kAtLineMetres) << lives;
        }
    }
}

// After a hold its feed jumps 600 m north-east, to where it stands: lines at 0 kt
// whose track is a standing aircraft's, anywhere. The new object points the way the
// aircraft went (45 deg), not along that track; a line that moves still gives its
// way (its track, 90 deg, and the way to the next line).
TEST(GroundJumpScenario, AnObjectMadeWhereItsFeedStandsPointsTheWayItWent) {
    struct Case {
        const char* name;
        double knots;  // of the lines after the jump
        double track;
        double heading;  // of the new object
    };
    const Case cases[] = {
        {"stands there, its track 200 deg", 0.0, 200.0, 45.0},
        {"stands there, its track 10 deg", 0.0, 10.0, 45.0},
        {"moves on east", kTaxiKnots, 90.0, 90.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JumpRig g;
        LatLon at = offset(g.script.taxiToAHold(), 45.0, 600.0);
        g.script.jump(at);
        for (int i = 0; i < 10; ++i) {
            // A standing aircraft's track wanders from line to line.
            g.script.line(at, c.knots, c.knots > 0.0 || i % 2 == 0 ? c.track : c.track + 37.0);
            g.script.after(2.0);
            if (c.knots > 0.0) at = offset(at, 90.0, kTaxiStep);
        }
        const std::string lives = g.lives(g.play());
        const FakeSimLink& sim = g.rig.sim;
        ASSERT_EQ(sim.creations.size(), 2u) << lives;
        const double heading = sim.creations[1].request.position.heading;
        EXPECT_NEAR(std::fabs(gf_headingDiffDegrees(heading * kDegToRad, c.heading * kDegToRad)), 0.0, 1.0) << lives;
    }
}

}  // namespace
}  // namespace clv::test
