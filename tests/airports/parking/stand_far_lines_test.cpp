// A parked live aircraft whose feed leaves its stand for a few lines and comes
// back, or leaves for good, through the whole engine with the real stands: what
// a far line does is decided when it is played, 30 s after it came in. A feed back
// on the stand within 10 s changed nothing: the aircraft stays parked on its stand,
// one object, never moved. A feed gone for good takes it out when its line is
// played, and it is created again at once where the feed went, on the ground or
// in the air.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "parking_world.h"
#include "traffic/movement_support.h"
#include "traffic/trajectory_checker.h"

namespace clv::test {
namespace {

constexpr double kFarLineElevation = 1416.0;  // the file's altitude
constexpr std::uint32_t kFarLineHexid = 0x4B1803;
// From a removal to the next creation: the acknowledgement and the next creation turn.
constexpr std::uint32_t kFarLineRecreatedTicks = 100;

// The park airport's file with free stands, the program's movement, a simulator
// that binds and reports the ground, and the checker on every tick.
struct FarLineWorld {
    FileWorld w;
    TrajectoryChecker checker{w.rig};
    std::uint32_t tick = 0;
    double timestamp = 1000.0;
    FarLineWorld() {
        w.parkAt(3, 80);
        parkPlan.clear();
        w.engine.staticAc.clear();
        learnedOptionList.clear();
        w.rig.useLiveMovement();
        w.rig.sim.responder.on = true;
        w.rig.sim.responder.staticCg = 6.0;
        w.rig.sim.responder.terrain = [](double, double) { return kFarLineElevation; };
    }
    // One line now, the next `every` seconds later.
    void line(LatLon at, double knots, double track, double altitude = 0.0, double every = 2.0) {
        w.rig.feed.at(tick, makeUpdate(kFarLineHexid, "SWR21", "A320", at.lat, at.lon, altitude, knots, track,
                                       timestamp, "HB-JXB"));
        wait(every);
    }
    void wait(double seconds) {
        tick += static_cast<std::uint32_t>(std::lround(seconds * 100.0));
        timestamp += seconds;
    }
    std::string lives() const {
        std::string text;
        const FakeSimLink& sim = w.rig.sim;
        for (std::size_t k = 0; k < sim.creations.size(); ++k) {
            text += fmt::format("created {:.2f} s", sim.creations[k].tick / 100.0);
            if (k < sim.removals.size()) text += fmt::format(", removed {:.2f} s", sim.removals[k].tick / 100.0);
            text += "; ";
        }
        return text;
    }
};

// The feed's lines away from the stand: bearing from the nose (degrees), metres.
struct AwayCase {
    const char* name;
    double bearingFromNose;
    double metres;
    int lines;
};

TEST(StandFarLines, AFeedThatLeavesTheStandAndComesBackWithinTenSecondsChangesNothing) {
    const AwayCase cases[] = {
        {"one line 150 m behind the nose", 180.0, 150.0, 1},
        {"one line 150 m ahead of the nose", 0.0, 150.0, 1},
        {"three lines 120 m aside", 90.0, 120.0, 3},
        {"two lines 300 m aside", 90.0, 300.0, 2},
        {"three lines 300 m aside", 270.0, 300.0, 3},
    };
    for (const AwayCase& c : cases) {
        SCOPED_TRACE(c.name);
        FarLineWorld n;
        ASSERT_EQ(lf_readParkedFile(), "");
        const Stand& stand = standList.at(0);
        const LatLon standPos{stand.latitude, stand.longitude};
        const double nose = stand.heading * kRadToDeg;
        for (int i = 0; i < 30; ++i) n.line(standPos, 0.0, nose);
        const LatLon away = offset(standPos, nose + c.bearingFromNose, c.metres);
        for (int i = 0; i < c.lines; ++i) n.line(away, 0.0, nose);
        for (int i = 0; i < 30; ++i) n.line(standPos, 0.0, nose);
        n.w.rig.run(n.tick + 2 * kSampleDelayTicks);

        const FakeSimLink& sim = n.w.rig.sim;
        EXPECT_EQ(sim.creations.size(), 1u) << n.lives();
        EXPECT_TRUE(sim.removals.empty()) << n.lives();
        const LiveAc* ac = n.w.rig.live(kFarLineHexid);
        ASSERT_NE(ac, nullptr);
        EXPECT_EQ(ac->moveState, AcMoveState::Parked);
        EXPECT_EQ(ac->standId, stand.id);
        double farthest = 0.0;
        for (const auto& [t, b] : n.checker.track(sim.objectOf.at(kFarLineHexid)))
            farthest = std::max(farthest, metresBetween(standPos, LatLon{b.latitude, b.longitude}));
        EXPECT_LT(farthest, 0.5) << "moved off its stand";
        EXPECT_EQ(n.checker.faultCount(), 0u);
        for (const std::string& f : n.checker.faults()) ADD_FAILURE() << f;
    }
}

// After 120 s of silence the feed comes back 3 km away in the air (at 75 kt, or at
// 160 kt, where the intake takes the speed once the feed keeps it for three lines):
// the aircraft stays on its stand until that line is played, and is then created
// again at once, in the air, where the feed is.
TEST(StandFarLines, AParkedAircraftWhoseFeedComesBackInTheAirLeavesWhenTheLineIsPlayed) {
    for (const double knots : {75.0, 160.0}) {
        SCOPED_TRACE(fmt::format("{} kt", knots));
        FarLineWorld n;
        ASSERT_EQ(lf_readParkedFile(), "");
        const Stand& stand = standList.at(0);
        const LatLon standPos{stand.latitude, stand.longitude};
        const double nose = stand.heading * kRadToDeg;
        for (int i = 0; i < 30; ++i) n.line(standPos, 0.0, nose);
        n.wait(120.0);
        LatLon at = offset(standPos, 90.0, 3000.0);
        std::vector<std::uint32_t> airTicks;
        for (int i = 0; i < 20; ++i) {
            airTicks.push_back(n.tick);
            n.line(at, knots, 90.0, kFarLineElevation + 1000.0);
            at = offset(at, 90.0, knots * kMetresPerNm / 3600.0 * 2.0);
        }
        n.w.rig.run(n.tick + kSampleDelayTicks);

        const FakeSimLink& sim = n.w.rig.sim;
        ASSERT_EQ(sim.creations.size(), 2u) << n.lives();
        ASSERT_EQ(sim.removals.size(), 1u) << n.lives();
        // Taken out when an airborne line is played (the third, where the intake
        // waited for the speed to be kept), never before the first.
        const std::uint32_t out = sim.removals[0].tick;
        EXPECT_GE(out, airTicks[0] + kSampleDelayTicks) << n.lives();
        EXPECT_LE(out, airTicks[2] + kSampleDelayTicks + TrajectoryChecker::kReachSlack) << n.lives();
        EXPECT_LE(sim.creations[1].tick, out + kFarLineRecreatedTicks) << n.lives();
        EXPECT_GT(sim.creations[1].request.position.altitude, kFarLineElevation + 500.0);
        EXPECT_EQ(n.checker.faultCount(), 0u);
        for (const std::string& f : n.checker.faults()) ADD_FAILURE() << f;
    }
}

}  // namespace
}  // namespace clv::test
