// When a take-off run turns into the take-off, each bound probed at its edge and
// just past it, with the speeds of a slow take-off that stays near them: the run
// lifts off from 43 kt at the first sample; samples ahead that climb 256 ft/min
// or less lift it only at the category's take-off speed (140 kt for a Large).
#include <gtest/gtest.h>

#include <cmath>

#include "movement_support.h"

namespace clv::test {
namespace {

constexpr std::uint32_t kTakeOffNow = 10000;

struct AheadSample {
    double groundSpeed;
    double verticalSpeed;
    bool airborne;
};

struct TakeOffEdge {
    const char* name;
    double firstSpeed;
    AheadSample ahead[2];
    bool takesOff;
};

double justBelow(double v) { return std::nextafter(v, 0.0); }
double justAbove(double v) { return std::nextafter(v, 1e9); }

TEST(TakeOffEdges, TheRunLiftsOffAtEachBoundAndNotJustBelowIt) {
    const TakeOffEdge cases[] = {
        {"43 kt, climbing ahead", 43.0, {{60, 900, true}, {80, 1200, true}}, true},
        {"just under 43 kt", justBelow(43.0), {{60, 900, true}, {80, 1200, true}}, false},
        {"climbing just over 256 ft/min ahead, slow", 43.0, {{100, justAbove(256.0), true}, {110, 400, true}}, true},
        {"256 ft/min ahead, slow", 43.0, {{100, 256.0, true}, {110, 400, true}}, false},
        {"256 ft/min ahead at the take-off speed", 43.0, {{140, 256.0, true}, {141, 400, true}}, true},
        {"256 ft/min ahead just under the take-off speed", 43.0, {{140, 256.0, true}, {justBelow(140.0), 400, true}},
         false},
        {"256 ft/min ahead at speed, one still rolling", 43.0, {{140, 256.0, true}, {141, 400, false}}, false},
        {"climbing ahead, still rolling: lifts off on the ground's pace", 43.0, {{60, 900, false}, {80, 1200, true}},
         true},
    };
    for (const TakeOffEdge& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        rig.useLiveMovement();
        trafficTickCount = kTakeOffNow;
        std::vector<PosSample> samples{sampleAt(kHome, c.firstSpeed, kTakeOffNow)};
        for (int i = 0; i < 2; ++i) {
            PosSample s = sampleAt(offset(kHome, 90, 300.0 * (i + 1)), c.ahead[i].groundSpeed,
                                   kTakeOffNow + 300u * static_cast<std::uint32_t>(i + 1));
            s.verticalSpeed = c.ahead[i].verticalSpeed;
            s.airborne = c.ahead[i].airborne;
            s.altitude = s.airborne ? 50.0 * (i + 1) : 0.0;
            samples.push_back(s);
        }
        LiveAc& ac = activeOnGround(rig, samples, 90);
        ac.takeOffRun = true;
        lf_groundStep(rig.engine, ac);
        EXPECT_EQ(ac.moveState == AcMoveState::TakeOff, c.takesOff);
    }
    trafficTickCount = 0;
}

}  // namespace
}  // namespace clv::test
