// The bounds of the ground movement's corner and parking rules, each probed just
// inside and just outside, with a taxiing aircraft that stays near them: a turn
// of more than 3 degrees is a corner; a corner of up to 160 degrees is driven on
// a curve; a leg of more than 50 m at 43 kt or less, 600 ticks or longer, into a
// corner of more than 45 degrees begins its curve halfway; an aircraft that
// stops within 35 m at 5 kt or less tries to park.
#include <gtest/gtest.h>

#include <cmath>

#include "movement_support.h"

namespace clv::test {
namespace {

constexpr std::uint32_t kEdgeNow = 10000;

enum class CornerOutcome { Straight, Curve, CurveHalfway, NoCurve };

struct CornerEdge {
    const char* name;
    double corner;     // degrees off the heading (north) of the leg after the corner
    double legMetres;  // the leg into the corner
    double speed;      // knots, of both samples of that leg
    std::uint32_t legTicks;
    CornerOutcome outcome;
};

double edgeAbove(double v) { return std::nextafter(v, 1e9); }

TEST(GroundEdges, CornersCurvesAndTheHalfwayStartFromBothSides) {
    using enum CornerOutcome;
    const CornerEdge cases[] = {
        {"2.9 degrees: straight on", 2.9, 40, 15, 500, Straight},
        {"3.1 degrees: a curve", 3.1, 40, 15, 500, Curve},
        {"159.9 degrees: a curve", 159.9, 40, 15, 500, Curve},
        {"160.1 degrees: no curve", 160.1, 40, 15, 500, NoCurve},
        {"44.9 degrees after a long leg: a curve at the corner", 44.9, 60, 15, 600, Curve},
        {"45.1 degrees after a long leg: halfway", 45.1, 60, 15, 600, CurveHalfway},
        {"a leg of 49.9 m: at the corner", 60, 49.9, 15, 600, Curve},
        {"a leg of 50.1 m: halfway", 60, 50.1, 15, 600, CurveHalfway},
        {"43 kt: halfway", 60, 60, 43.0, 600, CurveHalfway},
        {"just over 43 kt: at the corner", 60, 60, edgeAbove(43.0), 600, Curve},
        {"a leg of 599 ticks: at the corner", 60, 60, 15, 599, Curve},
    };
    for (const CornerEdge& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        trafficTickCount = kEdgeNow;
        const LatLon corner = offset(kHome, 0, c.legMetres);
        LiveAc& ac = activeOnGround(rig,
                                    {sampleAt(kHome, c.speed, kEdgeNow), sampleAt(corner, c.speed, kEdgeNow + c.legTicks),
                                     sampleAt(offset(corner, c.corner, 40), c.speed, kEdgeNow + c.legTicks + 500)},
                                    0);
        nextPosGround(rig.engine, ac);
        switch (c.outcome) {
            case Straight:
            case NoCurve:
                EXPECT_FALSE(ac.curve.isSet());
                EXPECT_EQ(ac.samples.size(), 3u);
                break;
            case Curve:
                EXPECT_TRUE(ac.curve.isSet());
                EXPECT_EQ(ac.samples.size(), 2u);  // the corner became the control point
                break;
            case CurveHalfway:
                EXPECT_FALSE(ac.curve.isSet());
                ASSERT_EQ(ac.samples.size(), 4u);
                EXPECT_NEAR(metresBetween(kHome, positionOf(ac.samples[1])), c.legMetres / 2.0, 0.01);
                break;
        }
    }
    trafficTickCount = 0;
}

struct ParkTryEdge {
    const char* name;
    double stopMetres;  // from where it is to the hold sample
    double speed;       // of the hold sample, knots
    bool tries;
};

TEST(GroundEdges, AStopWithin35MetresAt5KnotsTriesToPark) {
    const ParkTryEdge cases[] = {
        {"34.9 m at 5 kt", 34.9, 5.0, true},
        {"35.1 m at 5 kt", 35.1, 5.0, false},
        {"34.9 m just over 5 kt", 34.9, edgeAbove(5.0), false},
        {"on the spot at 0 kt", 0.0, 0.0, true},
    };
    for (const ParkTryEdge& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        rig.parking.active = true;
        trafficTickCount = kEdgeNow;
        PosSample hold = sampleAt(offset(kHome, 0, c.stopMetres), c.speed, kEdgeNow + 500);
        hold.holdMark = true;
        LiveAc& ac = activeOnGround(rig, {sampleAt(kHome, 4.0, kEdgeNow), hold}, 0);
        nextPosGround(rig.engine, ac);
        EXPECT_EQ(rig.parking.parkTries, c.tries ? std::vector<std::uint32_t>{ac.hexid} : std::vector<std::uint32_t>{});
    }
    trafficTickCount = 0;
}

}  // namespace
}  // namespace clv::test
