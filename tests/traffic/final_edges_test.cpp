// The bounds of the approach and final configurations, each probed just inside
// and just outside with an aircraft that stays near it: a landing starts within
// 10 nm of the park airport when descending 250 ft/min or more; climbing more
// than 600 ft/min, or a landing out of that range, goes around; the gear comes up
// from 2400 ft above ground; flaps come out while not climbing more than
// 100 ft/min, the second stage below 2000 ft; the final configuration is below
// 625 ft (a Light) or 2050 ft (a Large).
#include <gtest/gtest.h>

#include <cmath>

#include "link/sim_ids.h"
#include "movement_support.h"

namespace clv::test {
namespace {

constexpr std::uint32_t kFinalNow = 20000;

std::vector<std::uint32_t> finalEvents(const EngineRig& rig, std::uint32_t eventId) {
    std::vector<std::uint32_t> out;
    for (const TickedEvent& e : rig.sim.clientEvents)
        if (e.command.eventId == eventId) out.push_back(e.command.data);
    return out;
}

PosSample finalSample(LatLon p, double altitude, double vs, std::uint32_t due, double gs = 140.0) {
    PosSample s = airSample(p.lat, p.lon, altitude, gs, 90.0, due);
    s.verticalSpeed = vs;
    return s;
}

double finalAbove(double v) { return std::nextafter(v, 1e9); }

struct FinalEdge {
    const char* name;
    double airportNm;  // east of the aircraft
    double verticalSpeed;
    bool wasLanding;
    bool lands;
    bool goesAround;
};

TEST(FinalEdges, LandingAndGoAroundAtEachBound) {
    const FinalEdge cases[] = {
        {"9.99 nm, descending", 9.99, -700, false, true, false},
        {"10.01 nm, descending", 10.01, -700, false, false, false},
        {"descending 250 ft/min", 5, -250, false, true, false},
        {"descending just under 250 ft/min", 5, finalAbove(-250.0), false, false, false},
        {"climbing 600 ft/min", 5, 600, false, false, false},
        {"climbing just over 600 ft/min", 5, finalAbove(600.0), false, false, true},
        {"landing, level, 9.99 nm", 9.99, 0, true, true, false},
        {"landing, level, 10.01 nm", 10.01, 0, true, false, true},
    };
    for (const FinalEdge& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        trafficTickCount = kFinalNow;
        rig.parking.elevation = 1400.0;
        rig.parking.airportPosition = offset(kHome, 90, c.airportNm * kMetresPerNm);
        LiveAc& ac = activeInAir(rig,
                                 {finalSample(kHome, 3000, c.verticalSpeed, kFinalNow),
                                  finalSample(offset(kHome, 90, 300), 2990, c.verticalSpeed, kFinalNow + 200)},
                                 90);
        ac.landing = c.wasLanding;
        lf_finalConfig(rig.engine, ac);
        EXPECT_EQ(ac.landing, c.lands);
        EXPECT_EQ(ac.goAround, c.goesAround);
        EXPECT_EQ(finalEvents(rig, GEAR_SET),
                  c.goesAround ? std::vector<std::uint32_t>{0}
                               : (c.lands && !c.wasLanding ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{}));
    }
    trafficTickCount = 0;
}

struct ApproachEdge {
    const char* name;
    double agl;
    double verticalSpeed;
    std::uint32_t flapsBefore;
    std::vector<std::uint32_t> gear;
    std::uint32_t flapsAfter;  // the stage, each change sent once
};

TEST(FinalEdges, ApproachGearAndFlapsAtEachBound) {
    const ApproachEdge cases[] = {
        {"2400 ft: gear and flaps up", 2400, 0, 1, {0}, 0},
        {"2399.9 ft: flaps out", 2399.9, 0, 0, {}, 1},
        {"level at 100 ft/min: flaps out", 2200, 100, 0, {}, 1},
        {"climbing just over 100 ft/min: flaps stay up", 2200, finalAbove(100.0), 0, {}, 0},
        {"2000 ft: the first stage stays", 2000, 0, 1, {}, 1},
        {"1999.9 ft: the second stage", 1999.9, 0, 1, {}, 2},
    };
    for (const ApproachEdge& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        trafficTickCount = kFinalNow;
        LiveAc& ac = activeInAir(rig,
                                 {finalSample(kHome, 4000, c.verticalSpeed, kFinalNow),
                                  finalSample(offset(kHome, 90, 300), 4000, c.verticalSpeed, kFinalNow + 200)},
                                 90);
        ac.heightAboveGround = c.agl;
        ac.flapsStage = c.flapsBefore;
        lf_approachConfig(rig.engine, ac);
        EXPECT_EQ(finalEvents(rig, GEAR_SET), c.gear);
        EXPECT_EQ(ac.flapsStage, c.flapsAfter);
        EXPECT_EQ(finalEvents(rig, FLAPS_SET).size(), c.flapsAfter == c.flapsBefore ? 0u : 1u);
    }
    trafficTickCount = 0;
}

struct FinalHeightEdge {
    const char* type;
    double agl;
    bool final;
};

// Climbing 700 ft/min: in the final configuration that is a go-around, in the
// approach configuration it is not.
TEST(FinalEdges, TheFinalConfigurationStartsAtTheCategorysHeight) {
    const FinalHeightEdge cases[] = {
        {"C172", 625.0, true}, {"C172", finalAbove(625.0), false},
        {"A320", 2050.0, true}, {"A320", finalAbove(2050.0), false},
    };
    for (const FinalHeightEdge& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.agl << " ft");
        EngineRig rig;
        trafficTickCount = kFinalNow;
        LiveAc& ac = activeInAir(rig,
                                 {finalSample(kHome, 1900, 700, kFinalNow, 80),
                                  finalSample(offset(kHome, 90, 300), 1930, 700, kFinalNow + 300, 80)},
                                 90, c.type);
        ac.heightAboveGround = c.agl;
        lf_airStep(rig.engine, ac);
        EXPECT_EQ(ac.goAround, c.final);
    }
    trafficTickCount = 0;
}

}  // namespace
}  // namespace clv::test
