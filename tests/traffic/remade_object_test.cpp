// An aircraft taken out of the simulator and made again (its feed back in the air
// after a silence, a livery respawn, a jump on the ground), through the whole engine
// with the program's movement, against a simulator that takes its time as a real one
// does: a removal is carried out half a second after it went out, and until then the
// old object stands where it stood and is reported on the ground; a creation is bound
// a second after it went out. Each return makes exactly one new object.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "airports/parking/noisy_stand_world.h"
#include "flight_scenario_support.h"
#include "ground_scenario_support.h"

namespace clv::test {
namespace {

constexpr std::uint32_t kRemade = 49101;
constexpr double kRemadeGround = 1400.0;  // the ground rig's terrain, feet
// As a real simulator may take them: half a second to carry a removal out, a second to make an object.
constexpr std::uint32_t kRemoveTicks = 50;
constexpr std::uint32_t kCreateTicks = 100;
// After the feed's last line is played: time for any further object to be made.
constexpr std::uint32_t kAfterTicks = 3000 + 1000;

void lf_slowSimulator(EngineRig& rig) {
    rig.sim.responder.removeDelay = kRemoveTicks;
    rig.sim.responder.bindDelay = kCreateTicks;
}

// The feed of an A320 whose lines may carry a registration.
struct Liner {
    ScriptedFeed& feed;
    std::uint32_t hexid;
    std::string callsign = "DLH400";
    std::string registration{};
    LatLon at = kHome;
    double altitude = 0.0;  // feet above sea level; 0 on the ground
    std::uint32_t tick = 0;
    double timestamp = 1000.0;

    void report(double knots, double track) {
        TrafficUpdate u =
            makeUpdate(hexid, callsign, "A320", at.lat, at.lon, altitude, knots, track, timestamp, registration);
        feed.at(tick, u);
    }
    // `seconds` along `track`, a line every 2 s, the speed changing by `accel` kt a second.
    void go(double seconds, double knots, double track, double accel = 0.0) {
        for (int i = 1; i <= static_cast<int>(seconds); ++i) {
            at = offset(at, track, (knots + accel / 2.0) * kMetresPerNm / 3600.0);
            knots += accel;
            pass(1.0);
            if (i % 2 == 0) report(knots, track);
        }
    }
    void pass(double seconds) {
        tick += static_cast<std::uint32_t>(seconds * 100.0);
        timestamp += seconds;
    }
};

// Taxies 30 s at 12 kt and holds 10 s (lines at 0 kt); where it holds.
LatLon lf_taxiAndHold(Liner& a) {
    a.report(12, 90);
    a.go(30, 12, 90);
    for (int i = 0; i < 5; ++i) {
        a.pass(2.0);
        a.report(0, 90);
    }
    return a.at;
}

// A simulator that takes its time, and one aircraft of the feed taxied to its
// holding point, waiting there (MAX_HOLDING_MINUTES 5).
struct HeldAircraft {
    GroundRig g;
    Liner a{g.rig.feed, kRemade};
    LatLon hold = lf_held(g, a);

    static LatLon lf_held(GroundRig& g, Liner& a) {
        lf_slowSimulator(g.rig);
        MAX_HOLDING_MINUTES.value = 5;
        return lf_taxiAndHold(a);
    }
};

// What one row's run shows.
struct RemadeRun {
    EngineRig& rig;
    std::function<const LiveAc*()> record;
    bool inTheAir = true;  // where the feed has it at the end
};

std::string lf_objects(const FakeSimLink& sim) {
    std::string text = fmt::format("{} object(s) made:", sim.creations.size());
    for (const TickedCreation& c : sim.creations) text += fmt::format(" {:.2f} s", c.tick / 100.0);
    text += fmt::format("; {} removed:", sim.removals.size());
    for (const TickedId& r : sim.removals) text += fmt::format(" {} at {:.2f} s", r.id, r.tick / 100.0);
    return text;
}

// The old object, reported on the ground while its removal went out, made nothing of
// the record that was being made again: one new object, in the air where its feed
// flies (or on the ground where it taxies).
void lf_expectOneNewObject(const RemadeRun& run) {
    const FakeSimLink& sim = run.rig.sim;
    const std::string figures = lf_objects(sim);
    SCOPED_TRACE(figures);
    fmt::print("[remade] {}\n", figures);
    ASSERT_EQ(sim.removals.size(), 1u) << "taken out more than once";
    ASSERT_EQ(sim.creations.size(), 2u) << "made again more than once";
    const TickedId& removal = sim.removals[0];
    // The row is about this: the old object's report came between its removal going
    // out and the new object's binding.
    const bool stale = std::any_of(sim.groundReports.begin(), sim.groundReports.end(), [&](const auto& g) {
        return g.objectId == removal.id && g.tick >= removal.tick && g.tick < sim.creations[1].tick + kCreateTicks;
    });
    EXPECT_TRUE(stale) << "no report on the old object while it went";
    const LiveAc* ac = run.record();
    ASSERT_NE(ac, nullptr) << "gone at the end";
    EXPECT_EQ(ac->simState, AcSimState::Active);
    if (run.inTheAir) {
        EXPECT_FALSE(ac->onGround) << "on the ground at the end";
        EXPECT_GT(ac->simPosition.altitude, kRemadeGround + 500.0) << "not in the air at the end";
    } else {
        EXPECT_TRUE(ac->onGround) << "not on the ground at the end";
    }
}

// Holding, the feed silent for 60 s, then back 2 km on at 800 ft above the ground.
TEST(RemadeObject, AHoldingAircraftWhoseFeedComesBackInTheAirIsMadeAgainOnce) {
    HeldAircraft held;
    auto& [g, a, hold] = held;
    a.pass(60.0);
    a.at = offset(hold, 90.0, 2000.0);
    a.altitude = kRemadeGround + 800.0;
    a.report(160, 90);
    a.go(60, 160, 90);
    g.rig.run(a.tick + kAfterTicks);
    lf_expectOneNewObject(RemadeRun{g.rig, [&] { return g.rig.live(kRemade); }});
}

// Parked on its stand (30 lines at 0 kt), the feed silent for 120 s, then back 3 km
// away at 800 ft above the ground.
TEST(RemadeObject, AParkedAircraftWhoseFeedComesBackInTheAirIsMadeAgainOnce) {
    NoisyWorld n;
    lf_slowSimulator(n.w.rig);
    ASSERT_EQ(lf_readParkedFile(), "");
    const Stand& stand = standList.at(0);
    const LatLon standPos{stand.latitude, stand.longitude};
    for (int i = 0; i < 30; ++i) n.report(standPos, 0.0, 90.0);
    n.silence(120.0);
    LatLon at = offset(standPos, 90.0, 3000.0);
    for (int i = 0; i < 30; ++i) {
        n.report(at, 160.0, 90.0, kNoisyElevation + 800.0);
        at = offset(at, 90.0, 160.0 * kMetresPerNm / 3600.0 * 2.0);
    }
    n.w.rig.run(n.tick + kAfterTicks);
    RemadeRun run{n.w.rig, [&] { return n.w.rig.live(kNoisyHexid); }};
    const FakeSimLink& sim = n.w.rig.sim;
    ASSERT_FALSE(sim.creations.empty());
    lf_expectOneNewObject(run);
}

// Holding, the feed back in the air after 20 s of silence; five lines later its
// registration names another airline, and the aircraft respawns with that livery
// while it still holds in the simulator. Its lines on the ground are dropped, and it
// is made again once, in the air at its feed's first line there.
TEST(RemadeObject, ALiveryRespawnWhoseFeedIsBackInTheAirIsMadeAgainOnce) {
    HeldAircraft held;
    auto& [g, a, hold] = held;
    a.pass(20.0);
    a.at = offset(hold, 90.0, 2000.0);
    a.altitude = kRemadeGround + 800.0;
    a.report(160, 90);
    a.go(10, 160, 90);
    a.registration = "G-NEWR";
    a.go(60, 160, 90);
    g.rig.run(a.tick + kAfterTicks);
    // It respawned: the new object carries the livery of its new registration.
    ASSERT_EQ(g.rig.sim.creations.size(), 2u) << lf_objects(g.rig.sim);
    EXPECT_EQ(g.rig.sim.creations[1].request.title, "British Airways A320 G-NEWR");
    lf_expectOneNewObject(RemadeRun{g.rig, [&] { return g.rig.live(kRemade); }});
}

// Taxiing and holding, the feed silent for 40 s, then 600 m aside on the ground (a
// jump) and taxiing on there: the jump makes one new object, on the ground.
TEST(RemadeObject, AJumpOnTheGroundIsMadeAgainOnce) {
    HeldAircraft held;
    auto& [g, a, hold] = held;
    a.pass(40.0);
    a.at = offset(hold, 0.0, 600.0);
    a.report(12, 90);
    a.go(60, 12, 90);
    g.rig.run(a.tick + kAfterTicks);
    lf_expectOneNewObject(RemadeRun{g.rig, [&] { return g.rig.live(kRemade); }, false});
}

// A jump on the ground (a taxi at 20 kt, a line every 4 s), with a line that comes in
// while the old object's removal is being carried out: the feed's corner, a turn of
// 90 deg north. That line is the feed's all the same: the new object turns there, as
// it does where the line comes a second later. Lost, the aircraft cut the corner
// from the line before it to the line after it, 31 m off it. So does a corner's line
// that starts a livery respawn itself (its registration names another airline).
TEST(RemadeObject, ALineThatComesWhileTheObjectIsMadeAgainIsKept) {
    struct Case {
        double late;       // the corner's line this long after the jump is played
        bool newLivery;    // and it carries a registration of another airline
        std::size_t made;  // objects
    };
    // In the removal's half second, after it, and after it starting a livery respawn.
    constexpr Case kCases[] = {{0.2, false, 2}, {1.2, false, 2}, {1.2, true, 3}};
    double nearestOf[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        const double late = kCases[k].late;
        SCOPED_TRACE(fmt::format("the corner's line {:.1f} s after the jump is played{}", late,
                                 kCases[k].newLivery ? ", with a new livery" : ""));
        HeldAircraft held;
        auto& [g, a, hold] = held;
        a.pass(40.0);
        a.at = offset(hold, 0.0, 600.0);
        const std::uint32_t jumpTick = a.tick;
        a.report(20, 90);
        // Lines every 4 s from 2 s and `late` after the jump's: the eighth, the corner,
        // comes 30 s (the play delay) and `late` after it.
        constexpr double kStepMetres = 20.0 * kMetresPerNm / 3600.0;
        const double first = 2.0 + late;
        a.pass(first);
        a.at = offset(a.at, 90.0, kStepMetres * first);
        a.report(20, 90);
        LatLon corner{};
        std::uint32_t cornerTick = 0;
        for (int i = 1; i <= 10; ++i) {
            const double track = i <= 7 ? 90.0 : 0.0;
            a.pass(4.0);
            a.at = offset(a.at, track, kStepMetres * 4.0);
            if (i == 7) {
                corner = a.at;
                cornerTick = a.tick;
                if (kCases[k].newLivery) a.registration = "G-NEWR";
            }
            a.report(20, track);
        }
        ASSERT_EQ(cornerTick - jumpTick, static_cast<std::uint32_t>(std::lround((30.0 + late) * 100.0)));
        double nearest = 1.0e9;
        g.rig.afterTick = [&, inner = g.rig.afterTick] {
            if (inner) inner();
            if (const LiveAc* ac = g.rig.live(kRemade); ac != nullptr && ac->simState == AcSimState::Active)
                nearest = std::min(nearest, metresBetween(positionOf(*ac), corner));
        };
        g.rig.run(a.tick + kAfterTicks);
        const std::string figures = fmt::format("{}; nearest the corner {:.1f} m", lf_objects(g.rig.sim), nearest);
        fmt::print("[remade] {}\n", figures);
        SCOPED_TRACE(figures);
        ASSERT_EQ(g.rig.sim.creations.size(), kCases[k].made);
        nearestOf[k] = nearest;
    }
    // A taxi's curve takes 90 deg at 20 kt 15 m inside the corner, wherever the line came.
    EXPECT_NEAR(nearestOf[0], nearestOf[1], 1.0) << "the corner was cut";
    EXPECT_NEAR(nearestOf[2], nearestOf[1], 1.0) << "the corner was cut at the livery respawn";
}

}  // namespace
}  // namespace clv::test
