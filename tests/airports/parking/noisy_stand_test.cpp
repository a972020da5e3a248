// A parked live aircraft whose feed goes stale and then jumps, as real ground
// tracks do: the aircraft stays on its stand until the jump is played, then leaves
// it (within the far limit) or comes back once where the feed went; it never
// flickers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "noisy_stand_world.h"

namespace clv::test {
namespace {

struct NoisyCase {
    const char* name;
    std::vector<double> jumps;  // metres south of the stand, across its heading
    bool staleAtStand;          // between jumps the feed repeats the stand's position
    std::size_t objects;        // objects made in all
};

TEST(NoisyStand, AParkedAircraftWhoseFeedJumpsAwayIsDrivenOrReplacedOnceNeverFlickers) {
    const NoisyCase cases[] = {
        // It leaves its stand when the 150 m line is played (not when it comes in): once
        // pushed back, the feed lies beyond its reach, and it is made again there once.
        {"jumps of 150 to 700 m, stale for 10 s: leaves when played, out once, in once", {150, 250, 400, 550, 700},
         false, 2},
        {"first jump beyond the far limit: out once, in once", {250, 400, 550, 700}, false, 2},
        {"stale lines back on the stand between jumps: out once, in once", {250, 400, 550, 700}, true, 2},
    };
    for (const NoisyCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoisyWorld n;
        ASSERT_EQ(lf_readParkedFile(), "");
        EngineRig& rig = n.w.rig;
        TrajectoryChecker& checker = n.checker;

        const Stand& s1 = standList.at(0);  // heading 90, radius 20 m
        const LatLon standPos{s1.latitude, s1.longitude};
        // A line every 2 s: a minute on the stand, then the position stays stale
        // for 10 s at a time and jumps on to the south, then stays at the last.
        auto report = [&n](LatLon at, double knots) { n.report(at, knots, 180.0); };
        for (int i = 0; i < 30; ++i) report(standPos, 0.0);
        LatLon at = standPos;
        for (double metres : c.jumps) {
            for (int i = 0; i < 5; ++i) report(c.staleAtStand ? standPos : at, 15.0);
            at = offset(standPos, 180.0, metres);
            report(at, 15.0);
        }
        for (int i = 0; i < 10; ++i) report(at, 15.0);
        rig.run(n.tick + 2 * kSampleDelayTicks);

        ASSERT_EQ(rig.sim.creations.size(), c.objects);
        EXPECT_EQ(rig.sim.removals.size(), c.objects - 1) << "taken out once at most";
        // Every object lives on for more than a second, and the last one ends
        // where the feed ends.
        std::map<std::uint32_t, std::uint32_t> firstBlock, lastBlock;
        for (const TickedPositions& p : rig.sim.sentPositions) {
            for (const AiPositionUpdate& b : p.blocks) {
                if (!firstBlock.count(b.objectId)) firstBlock[b.objectId] = p.tick;
                lastBlock[b.objectId] = p.tick;
            }
        }
        for (const TickedId& r : rig.sim.removals) {
            ASSERT_TRUE(firstBlock.count(r.id)) << "object " << r.id << " was never shown";
            EXPECT_GT(r.tick - firstBlock[r.id], 100u) << "object " << r.id << " lived under a second";
        }
        const auto& last = checker.track(rig.sim.objectOf.at(kNoisyHexid));
        ASSERT_FALSE(last.empty());
        EXPECT_LT(metresBetween(LatLon{last.back().second.latitude, last.back().second.longitude}, at), 5.0);
    }
}

// The recorded track: an aircraft appears standing 25 m from a stand and is placed
// on it; its lines stand there for 64 s, then jump 281 m, and 32 s later lie 249 m
// from the stand. Each jump is taken when it is played, not when its line comes
// in: the aircraft stays on its stand until then, the new object is created there
// at once and lives until the next jump is played. The feed staying at the second
// place is no spike, however far its reach has grown since the jump.
TEST(NoisyStand, AnAircraftPlacedOnAStandTakesEachJumpOfItsFeedWhenItIsPlayed) {
    struct Case {
        const char* name;
        double appears;  // bearing from the stand, 25 m
        double first;    // bearing of the first jump, 281 m
        double second;   // bearing from the stand, 249 m
    };
    const Case cases[] = {
        {"second jump 213 m", 270.0, 180.0, 138.3},
        {"second jump 271 m, within the spike's reach after 8 s", 0.0, 315.0, 260.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoisyWorld n;
        ASSERT_EQ(lf_readParkedFile(), "");
        EngineRig& rig = n.w.rig;
        TrajectoryChecker& checker = n.checker;

        const Stand& stand = standList.at(0);
        const LatLon standPos{stand.latitude, stand.longitude};
        const LatLon appears = offset(standPos, c.appears, 25.0);
        const LatLon first = offset(appears, c.first, 281.0);
        const LatLon second = offset(standPos, c.second, 249.0);
        std::vector<std::uint32_t> jumpTicks;
        auto report = [&n](LatLon at) { n.report(at, 0.0, 90.0); };
        for (int i = 0; i < 32; ++i) report(appears);  // 64 s
        jumpTicks.push_back(n.tick);
        for (int i = 0; i < 16; ++i) report(first);  // 32 s
        jumpTicks.push_back(n.tick);
        for (int i = 0; i < 30; ++i) report(second);
        const std::uint32_t end = n.tick + kSampleDelayTicks + 2000;
        bool placed = false;
        rig.afterTick = [&, inner = rig.afterTick] {
            inner();
            const LiveAc* ac = rig.live(kNoisyHexid);
            if (ac != nullptr && ac->standId == stand.id && ac->moveState == AcMoveState::Parked) placed = true;
        };
        rig.run(end);
        EXPECT_EQ(checker.faultCount(), 0u);
        for (const std::string& f : checker.faults()) ADD_FAILURE() << f;
        EXPECT_TRUE(placed) << "placed on the stand it appeared 25 m from";

        const FakeSimLink& sim = rig.sim;
        ASSERT_EQ(sim.creations.size(), 3u);
        ASSERT_EQ(sim.removals.size(), 2u);
        const LatLon at[] = {first, second};
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(fmt::format("jump {}", k + 1));
            const std::uint32_t played = jumpTicks[k] + kSampleDelayTicks;
            EXPECT_GE(sim.removals[k].tick, played) << "taken out before its line was played";
            EXPECT_LE(sim.removals[k].tick, played + TrajectoryChecker::kReachSlack);
            EXPECT_LE(sim.creations[k + 1].tick, sim.removals[k].tick + 100u) << "missing longer than a re-creation";
            const ScInitPosition& p = sim.creations[k + 1].request.position;
            EXPECT_LE(metresBetween(LatLon{p.latitude, p.longitude}, at[k]), 1.0);
            EXPECT_GE(sim.removals[k].tick - sim.creations[k].tick, 2000u) << "an object under 20 s";
        }
        const auto& last = checker.track(sim.objectOf.at(kNoisyHexid));
        ASSERT_FALSE(last.empty());
        EXPECT_LT(metresBetween(LatLon{last.back().second.latitude, last.back().second.longitude}, second), 1.0);
    }
}

}  // namespace
}  // namespace clv::test
