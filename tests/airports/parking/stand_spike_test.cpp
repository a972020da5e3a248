// A parked (or pushed-back) aircraft whose feed puts one line away from where it
// stands, as real stand tracks do: the lines of a parked aircraft lie a few metres
// off the stand point and wander, and now and then one line lies tens of metres
// away. When the feed takes that line back within 10 s, nothing happens: the
// aircraft stays where it is, its stand kept, one object. When the feed keeps it,
// the aircraft leaves once those 10 s of lines have come in and before the line is
// played, and goes where the feed stays.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "noisy_stand_world.h"

namespace clv::test {
namespace {

// The feed's lines for this long after a line tell a spike from a move (ticks).
constexpr std::uint32_t kSpikeTicks = 1000;

// A parked aircraft's line: 4 m north of the stand point, wandering by a metre or two.
LatLon jittered(LatLon at, int i) {
    static const double kNorth[] = {0.0, 1.3, -0.9, 0.6, -1.4, 1.0, -0.3};
    static const double kEast[] = {0.8, -1.1, 0.4, -0.6, 1.2, -0.2, 0.9};
    const LatLon north = offset(at, 0.0, 4.0 + kNorth[i % 7]);
    return offset(north, 90.0, kEast[i % 5]);
}

// The first tick at which the object stands more than half a metre from `place`,
// 0 when it never does; and the farthest it got from there.
struct Away {
    std::uint32_t firstTick = 0;
    double farthest = 0.0;
};

Away awayFrom(const std::vector<std::pair<std::uint32_t, AiPositionData>>& track, LatLon place) {
    Away a;
    for (const auto& [tick, p] : track) {
        const double m = metresBetween(LatLon{p.latitude, p.longitude}, place);
        if (m > 0.5 && a.firstTick == 0) a.firstTick = tick;
        a.farthest = std::max(a.farthest, m);
    }
    return a;
}

// The aircraft's first object, once the simulator has bound it.
struct FirstObject {
    std::uint32_t id = 0;
    explicit FirstObject(EngineRig& rig) {
        rig.afterTick = [this, &rig, inner = rig.afterTick] {
            if (inner) inner();
            auto it = rig.sim.objectOf.find(kNoisyHexid);
            if (id == 0 && it != rig.sim.objectOf.end()) id = it->second;
        };
    }
    FirstObject(const FirstObject&) = delete;
    FirstObject& operator=(const FirstObject&) = delete;
};

struct SpikeRow {
    const char* name;
    double bearing;  // from the stand point; the stand's nose points east (90)
    double metres;
    bool kept;  // the feed stays at the line
};

TEST(StandSpikes, ALineAwayFromAParkedAircraftChangesNothingUnlessTheFeedKeepsIt) {
    const SpikeRow rows[] = {
        {"60 m south, taken back", 180.0, 60.0, false}, {"60 m south, kept", 180.0, 60.0, true},
        {"60 m ahead, taken back", 90.0, 60.0, false},  {"60 m ahead, kept", 90.0, 60.0, true},
        {"30 m aside, taken back", 0.0, 30.0, false},   {"30 m aside, kept", 0.0, 30.0, true},
    };
    for (const SpikeRow& r : rows) {
        SCOPED_TRACE(r.name);
        NoisyWorld n;
        ASSERT_EQ(lf_readParkedFile(), "");
        EngineRig& rig = n.w.rig;
        const Stand& stand = standList.at(0);  // heading 90, radius 20 m
        const LatLon standPos{stand.latitude, stand.longitude};
        int i = 0;
        for (; i < 30; ++i) n.report(jittered(standPos, i), 0.0, 90.0);
        const LatLon away = offset(standPos, r.bearing, r.metres);
        const std::uint32_t arrives = n.tick;
        n.report(away, 0.0, 90.0);
        for (int k = 0; k < 45; ++k, ++i) n.report(r.kept ? jittered(away, i) : jittered(standPos, i), 0.0, 90.0);
        const std::uint32_t played = arrives + kSampleDelayTicks;
        const FirstObject firstObject(rig);
        rig.run(n.tick + 2 * kSampleDelayTicks);

        const FakeSimLink& sim = rig.sim;
        ASSERT_FALSE(sim.creations.empty());
        const Away a = awayFrom(n.checker.track(firstObject.id), standPos);
        const LiveAc* ac = rig.live(kNoisyHexid);
        if (!r.kept) {
            EXPECT_EQ(sim.creations.size(), 1u) << "one object";
            EXPECT_TRUE(sim.removals.empty());
            EXPECT_EQ(a.farthest, 0.0) << "it moved off its stand from tick " << a.firstTick;
            ASSERT_NE(ac, nullptr);
            EXPECT_EQ(ac->moveState, AcMoveState::Parked);
            EXPECT_EQ(ac->standId, stand.id);
            EXPECT_TRUE(standList.at(0).occupied) << "its stand kept";
            continue;
        }
        // Kept: it leaves once the feed's lines of the next 10 s have come in (before,
        // nothing told a move from a spike), and before the line is played; it ends
        // where the feed stays.
        EXPECT_GE(a.firstTick, arrives + kSpikeTicks) << "left before the feed kept the line";
        EXPECT_LE(a.firstTick, played) << "left after the line was played";
        EXPECT_FALSE(standList.at(0).occupied) << "its stand not freed";
        const auto& last = n.checker.track(sim.objectOf.at(kNoisyHexid));
        ASSERT_FALSE(last.empty());
        EXPECT_LT(metresBetween(LatLon{last.back().second.latitude, last.back().second.longitude}, away), 5.0);
    }
}

// Two spikes straight after each other: 4 lines 120 m west, then 4 lines 136 m
// north-east (a leap no taxiing aircraft makes in 2 s), then the stand again, 16 s after
// the first spike's first line and 8 s after the second's. The feed kept neither: the
// aircraft stays. Kept at the second place, it leaves for it.
TEST(StandSpikes, TwoSpikesInARowThatComeBackToTheStandChangeNothing) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "the second place kept" : "back on the stand");
        NoisyWorld n;
        ASSERT_EQ(lf_readParkedFile(), "");
        EngineRig& rig = n.w.rig;
        const Stand& stand = standList.at(0);
        const LatLon standPos{stand.latitude, stand.longitude};
        int i = 0;
        for (; i < 30; ++i) n.report(jittered(standPos, i), 0.0, 90.0);
        const LatLon first = offset(standPos, 270.0, 120.0);
        const LatLon second = offset(standPos, 25.0, 136.0);
        for (int k = 0; k < 4; ++k) n.report(first, 0.0, 90.0);
        for (int k = 0; k < 4; ++k) n.report(second, 0.0, 90.0);
        for (int k = 0; k < 45; ++k, ++i) n.report(kept ? jittered(second, i) : jittered(standPos, i), 0.0, 90.0);
        const FirstObject firstObject(rig);
        rig.run(n.tick + 2 * kSampleDelayTicks);

        const FakeSimLink& sim = rig.sim;
        ASSERT_FALSE(sim.creations.empty());
        if (!kept) {
            EXPECT_EQ(sim.creations.size(), 1u) << "one object";
            EXPECT_TRUE(sim.removals.empty());
            const Away a = awayFrom(n.checker.track(firstObject.id), standPos);
            EXPECT_EQ(a.farthest, 0.0) << "it moved off its stand from tick " << a.firstTick;
            const LiveAc* ac = rig.live(kNoisyHexid);
            ASSERT_NE(ac, nullptr);
            EXPECT_EQ(ac->moveState, AcMoveState::Parked);
            EXPECT_TRUE(standList.at(0).occupied) << "its stand kept";
            continue;
        }
        EXPECT_FALSE(standList.at(0).occupied) << "its stand not freed";
        const auto& last = n.checker.track(sim.objectOf.at(kNoisyHexid));
        ASSERT_FALSE(last.empty());
        EXPECT_LT(metresBetween(LatLon{last.back().second.latitude, last.back().second.longitude}, second), 5.0);
    }
}

TEST(StandSpikes, APushedBackAircraftMeetingOneFarLineTaxiesOnlyWhenTheFeedKeepsIt) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "150 m line kept" : "150 m line taken back");
        NoisyWorld n;
        ASSERT_EQ(lf_readParkedFile(), "");
        EngineRig& rig = n.w.rig;
        const Stand& stand = standList.at(0);  // nose east: it pushes back west
        const LatLon standPos{stand.latitude, stand.longitude};
        int i = 0;
        for (; i < 30; ++i) n.report(jittered(standPos, i), 0.0, 90.0);
        // The push back: 3 m every 2 s west, to 45 m behind the stand.
        for (double m = 6.0; m <= 45.0; m += 3.0) n.report(offset(standPos, 270.0, m), 3.0, 90.0);
        const LatLon pushedBack = offset(standPos, 270.0, 45.0);
        for (int k = 0; k < 30; ++k, ++i) n.report(jittered(pushedBack, i), 0.0, 0.0);
        const LatLon far = offset(pushedBack, 180.0, 150.0);
        const std::uint32_t arrives = n.tick;
        n.report(far, 0.0, 180.0);
        for (int k = 0; k < 30; ++k, ++i) n.report(kept ? far : jittered(pushedBack, i), 0.0, 180.0);
        std::uint32_t taxiTick = 0;
        rig.afterTick = [&, inner = rig.afterTick] {
            inner();
            const LiveAc* ac = rig.live(kNoisyHexid);
            if (taxiTick == 0 && ac != nullptr && ac->moveState == AcMoveState::Taxi &&
                ac->previousMoveState == AcMoveState::PushedBack)
                taxiTick = currentTick();
        };
        rig.run(n.tick + 2 * kSampleDelayTicks);

        const FakeSimLink& sim = rig.sim;
        EXPECT_EQ(sim.creations.size(), 1u) << "one object";
        EXPECT_TRUE(sim.removals.empty());
        const auto& track = n.checker.track(sim.objectOf.at(kNoisyHexid));
        ASSERT_FALSE(track.empty());
        const Away a = awayFrom(track, standPos);
        EXPECT_GT(a.farthest, 30.0) << "it never pushed back";
        if (!kept) {
            EXPECT_EQ(taxiTick, 0u) << "it taxied at " << taxiTick;
            EXPECT_LT(a.farthest, 80.0) << "it drove towards the far line";
            continue;
        }
        EXPECT_GE(taxiTick, arrives + kSpikeTicks) << "taxied before the feed kept the line";
        EXPECT_LE(taxiTick, arrives + kSampleDelayTicks) << "taxied after the line was played";
        EXPECT_LT(metresBetween(LatLon{track.back().second.latitude, track.back().second.longitude}, far), 5.0);
    }
}

}  // namespace
}  // namespace clv::test
