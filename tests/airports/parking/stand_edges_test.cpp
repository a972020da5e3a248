// The bounds of the parked aircraft's rules, each probed just inside and just
// outside: how near its feed stays (85 m, 170 m just after parking; a line beyond
// is queued for the judge of far lines, and nothing happens until it is played),
// what a step away is (3 m), how far a steady move or a single one must go (half
// its radius, its radius; the line that makes it is queued for the judge, which
// lets the aircraft leave once the feed keeps the move), and how long after
// landing a move means it was towed in. The feed stays near each bound, as a
// parked aircraft's does.
#include <gtest/gtest.h>

#include <cmath>

#include "airports/parking/stand_arrival.h"
#include "parking_world.h"
#include "traffic/live_movement.h"

namespace clv::test {
namespace {

constexpr double kEdgeLat = 47.0;
constexpr double kEdgeLon = 8.0;
constexpr double kEdgeMetresPerNm = 1852.0;

// Degrees of latitude for metres north: one nautical mile is one minute of arc.
double edgeNorthDeg(double metres) { return metres / kEdgeMetresPerNm / 60.0; }

class StandEdges : public ::testing::Test {
protected:
    StandEdges() : stand(w.addStand("S1", {}, kEdgeLat, kEdgeLon)) {
        w.rig.data.types["C56X"] = {AcCategory::Buzjets, 0.005};
        w.rig.data.types["C152"] = {AcCategory::Light, 0.004};
    }
    ~StandEdges() override { trafficTickCount = 0; }

    // A live aircraft parked on S1, its feed last seen on the stand.
    LiveAc& parked(const std::string& type, AcMoveState previous, double radiusMetres) {
        LiveAc& ac = w.addLive(++hexid, "SWR1", type, AcMoveState::Parked, stand.id);
        ac.samples = {groundSample(stand.latitude, stand.longitude, 0, 0, 0)};
        ac.samples.front().holdMark = true;
        ac.previousMoveState = previous;
        ac.standLatitude = stand.latitude;
        ac.standLongitude = stand.longitude;
        if (radiusMetres > 0.0) ac.radius = radiusMetres / kEdgeMetresPerNm;
        gf_occupyStand(stand, ac.hexid);
        return ac;
    }

    // Feeds reports `north` metres north of the stand; the index of the first one
    // taken or queued for the judge, -1 when none is.
    int feed(LiveAc& ac, const std::vector<double>& norths) {
        for (std::size_t i = 0; i < norths.size(); ++i) {
            PosSample s = groundSample(stand.latitude + edgeNorthDeg(norths[i]), stand.longitude, 0, 0, 5000);
            s.holdMark = true;
            const std::size_t before = ac.samples.size();
            if (lf_checkStandSample(w.engine, ac, s) || ac.samples.size() > before) return static_cast<int>(i);
        }
        return -1;
    }

    FileWorld w;
    Stand& stand;
    std::uint32_t hexid = 0x5000;
};

struct EdgeCase {
    const char* name;
    AcMoveState previous;
    double radiusMetres;  // 0: the type's own
    std::vector<double> norths;
    int queuedAt;  // the line queued for the judge; -1: none, it stays
};

TEST_F(StandEdges, EachBoundOfTheParkedFeedFromBothSides) {
    const EdgeCase cases[] = {
        // Near the stand: 85 m, or 170 m for one that just drove onto it.
        {"84.9 m: near", AcMoveState::Birth, 0, {84.9}, -1},
        {"85.1 m: far, stays until it is played", AcMoveState::Birth, 0, {85.1}, 0},
        {"169.9 m just after parking: near", AcMoveState::Parking, 0, {169.9}, -1},
        {"170.1 m just after parking: far", AcMoveState::Parking, 0, {170.1}, 0},
        // Beyond 200 m too: the judge weighs the stand's far limit when the line is played.
        {"200.1 m: far, stays until it is played", AcMoveState::Birth, 0, {200.1}, 0},
        // A step away is 3 m or more from the last step's distance.
        {"three steps just over 3 m", AcMoveState::Parking, 18.0, {2.0, 5.01, 8.02, 11.03}, 3},
        {"one of them just under 3 m", AcMoveState::Parking, 18.0, {2.0, 4.99, 8.02, 11.03}, -1},
        // Three steps leave when they went half the radius: 10 m of a 20 m radius.
        {"three steps, 9.9 m of 10", AcMoveState::Parking, 20.0, {2.0, 5.1, 8.2, 11.9}, -1},
        {"three steps, 10.1 m of 10", AcMoveState::Parking, 20.0, {2.0, 5.1, 8.2, 12.1}, 3},
        // One step leaves when it went beyond the radius.
        {"one step of 17.9 m, radius 18", AcMoveState::Parking, 18.0, {2.0, 19.9}, -1},
        {"one step of 18.1 m, radius 18", AcMoveState::Parking, 18.0, {2.0, 20.1}, 1},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LiveAc& ac = parked("A320", c.previous, c.radiusMetres);
        EXPECT_EQ(feed(ac, c.norths), c.queuedAt);
        EXPECT_NE(ac.simState, AcSimState::RemovingFromSim);
        // Nothing happens at the intake: the aircraft stays on its stand, which stays its own.
        EXPECT_FALSE(ac.leavingStand);
        EXPECT_TRUE(stand.occupied);
        EXPECT_EQ(ac.samples.size() >= 2 && ac.samples.back().jumpMark, c.queuedAt >= 0);
        gf_releaseStand(stand, ac.hexid);
    }
}

struct TowEdge {
    const char* type;
    std::int64_t ticksParked;
    bool towed;
};

// A landed aircraft that stood long and then moves a short way steadily leaves
// its stand under its own power; one that moves within the category's time was
// towed in. One tick either side of each time. The judge lets it leave later: how
// long it stood is counted from its stand's hold all the same.
TEST_F(StandEdges, AShortMoveAfterALongStandIsNoTow) {
    const TowEdge cases[] = {
        {"B744", kTowedHeavyTicks - 1, true},  {"B744", kTowedHeavyTicks, false},
        {"A320", kTowedLargeTicks - 1, true},  {"A320", kTowedLargeTicks, false},
        {"C56X", kTowedBuzjetsTicks - 1, true}, {"C56X", kTowedBuzjetsTicks, false},
        {"C152", 1, false},  // a light aircraft is never towed in
    };
    const std::int64_t parkedTick = 100000;
    for (const TowEdge& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " after " << c.ticksParked << " ticks");
        LiveAc& ac = parked(c.type, AcMoveState::Parking, 18.0);
        ac.samples.front().dueTick = static_cast<std::uint32_t>(parkedTick + kParkedHoldTicks);  // the week's hold
        ac.extensionCount = 1;
        ac.landed = true;
        trafficTickCount = static_cast<std::uint32_t>(parkedTick + c.ticksParked);
        // Three steps of 3.1 m: the shortest steady move that leaves.
        EXPECT_EQ(feed(ac, {1.0, 4.1, 7.2, 10.3}), 3);
        EXPECT_FALSE(ac.leavingStand);
        w.engine.parking().leaveStandFor(w.engine, ac);
        EXPECT_TRUE(ac.leavingStand);
        EXPECT_EQ(ac.towed, c.towed);
        EXPECT_FALSE(ac.landed);
        EXPECT_EQ(ac.extensionCount, 0);
        gf_releaseStand(stand, ac.hexid);
    }
}

}  // namespace
}  // namespace clv::test
