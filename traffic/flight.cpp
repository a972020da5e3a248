// Take-off, flight, approach and landing: the take-off run and rotation, the
// climb-out, pitch and bank from the feed's vertical speed and turns, the events of
// each phase, the decision to land near the park airport (or to go around), and
// the flare down to the simulator's touch-down report.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include "core/geodesy.h"
#include "core/log.h"
#include "link/realtraffic_state.h"
#include "link/sim_ids.h"
#include "traffic/ground_judge.h"
#include "traffic/live_movement.h"

namespace {

using namespace clv;

// Per-category values keyed by the category's number, so the enumeration's numbers can be checked
// on lookup.
template <typename T>
using CategoryTable = std::unordered_map<std::uint32_t, T>;

// Keyed by the category's number, so a number outside the enumeration is refused.
template <typename T>
T lf_lookup(const CategoryTable<T>& table, AcCategory category) {
    const auto it = table.find(static_cast<std::uint32_t>(category));
    // A number with no row throws std::out_of_range, which callers such as nextPosAir catch as
    // std::exception, log and rethrow.
    if (it == table.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
}

// Columns: Light, Buzjets, Large, Heavy, HighPerf, Rotorcraft.
const CategoryTable<double>& lf_takeOffSpeed() {
    // Knots, compared with each sample's ground speed in lf_takeOffSpeedReached; the Rotorcraft
    // row of 0 lets any sample with a non-negative ground speed pass.
    static const CategoryTable<double> table{{0, 90.0}, {1, 110.0}, {2, 140.0}, {3, 150.0}, {4, 220.0}, {5, 0.0}};
    return table;
}
const CategoryTable<double>& lf_maxBank() {
    // Degrees, turned into radians in lf_bankStep, where the wanted bank is clamped to this value.
    static const CategoryTable<double> table{{0, 40.0}, {1, 35.0}, {2, 30.0}, {3, 20.0}, {4, 90.0}, {5, 75.0}};
    return table;
}
const CategoryTable<double>& lf_maxBankChange() {
    // Degrees per tick, the largest change of bank one tick may make.
    static const CategoryTable<double> table{{0, 0.035}, {1, 0.0275}, {2, 0.02},
                                             {3, 0.015}, {4, 0.1},    {5, 0.06}};
    return table;
}
const CategoryTable<double>& lf_maxPitchChange() {
    // Degrees per tick, the largest change of pitch one tick may make in lf_airStep.
    static const CategoryTable<double> table{{0, 0.01}, {1, 0.0085}, {2, 0.0075}, {3, 0.005}, {4, 0.03}, {5, 0.03}};
    return table;
}

// Compared with currentQnh in the same units; kFpmPerHpa makes those hectopascals.
constexpr double kQnhStandard = static_cast<double>(::kStandardQnh);
// Altitude steps are feet per tick and vertical speeds feet per minute, so 6000 ticks make a
// minute: -600 fpm / 6000 = -0.1 ft per tick.
constexpr double kFtPerMinPerTick = 6000.0;  // feet per minute to feet per tick
constexpr double kLowDescentFpm = -600.0;    // the last 100 ft
constexpr double kLowDescentAglFeet = 100.0;
// lf_landingDescentRate returns min(rate, -601), so above 100 ft its result is never shallower
// than this.
constexpr double kSteepestNoQnhFpm = -601.0;  // a landing descent is never shallower
constexpr double kFpmPerHpa = 6.0;
constexpr double kTakeOffClimbFpm = 601.0;
constexpr double kClimbingSumFpm = 100.0;
// Bounds of k in lf_groundAltitudeStep's loop; k = 3 looks at sample index 2, k = 10 at index 9.
constexpr std::size_t kFirstSkip = 3;
constexpr std::size_t kLastSkip = 10;

// The pitch target is -3 degrees minus kPitchDegreesPer600Fpm for every 600 fpm of the capped
// vertical speed.
constexpr double kBasePitchDegrees = -3.0;
constexpr double kPitchClimbCapFpm = 2400.0;
constexpr double kPitchDescentCapFpm = -3000.0;

// The feed's heading and roll drive the turn only above this height, or above the landing height
// while landing.
constexpr double kAdsbTurnAglFeet = 1000.0;
constexpr double kAdsbTurnLandingAglFeet = 2000.0;
constexpr double kCruiseFeet = 10000.0;
// Below this height above ground the final configuration is used instead of the approach one.
constexpr double kFinalAglLarge = 2050.0;  // Buzjets, Large, Heavy
constexpr double kFinalAglSmall = 625.0;   // Light, HighPerf, Rotorcraft
constexpr double kGearUpAglFeet = 2400.0;
constexpr double kApproachFlapsAglFeet = 2000.0;
constexpr double kApproachLevelFpm = 100.0;
constexpr double kDescendingFpm = -250.0;
constexpr double kClimbingFpm = 400.0;
constexpr double kGoAroundFpm = 600.0;
// Nautical miles from the park airport within which a final descent becomes a landing.
constexpr double kLandingRangeNm = 10.0;
constexpr double kLowAltitudeAglFeet = 1000.0;
// 0.2 ft per tick is 1200 fpm.
constexpr double kLowAltitudeClimb = 0.2;  // feet per tick
// Times the last leg to the ground when the first sample has no positive ground speed.
constexpr double kSameSpeedLandingKnots = 100.0;

constexpr double kFlareHeightDegrees = -4.0;
// The climb-out countdown value at which the gear goes up and the full altitude step begins.
constexpr std::int32_t kGearUpCountdown = -300;
constexpr double kClimbOutAglFeet = 800.0;

// Set as maxAdvance when a take-off is prepared; 3000 ticks is half a minute.
constexpr std::int32_t kPhaseSlackTicks = 3000;

// Flare phases: the height over CG at which each begins, its altitude step and vertical speed.
struct FlarePhase {
    // Entered once the height above ground is at most the static CG height plus this.
    double cgPlusFeet;
    // Feet per tick; the four phases slow the descent from 0.1 to 0.025 ft per tick.
    double altitudeStep;
    double verticalSpeed;
};
// Entered in order by lf_flareStep: -601, -450, -300, then -150 fpm.
constexpr std::array<FlarePhase, 4> kFlare{{{30.0, -0.1, -601.0},
                                            {20.0, -0.075, -450.0},
                                            {10.0, -0.05, -300.0},
                                            {3.0, -0.025, -150.0}}};

// Seven switch values each, handed as one set to gf_queueLightSet.
constexpr std::array<std::uint32_t, 7> kBelowCruiseLights{1, 1, 1, 1, 1, 1, 1};
constexpr std::array<std::uint32_t, 7> kCruiseLights{1, 1, 0, 0, 0, 0, 1};
constexpr std::array<std::uint32_t, 7> kTakeOffLights{1, 1, 1, 1, 1, 1, 0};

// kNoFlapsStage marks an aircraft that was never sent flaps; both it and 0 count as flaps up.
bool lf_flapsSet(const LiveAc& ac) { return ac.flapsStage != 0 && ac.flapsStage != kNoFlapsStage; }

void lf_flapsUp(TrafficEngine& e, LiveAc& ac) {
    if (lf_flapsSet(ac)) gf_setFlapsStage(e, ac, 0);
}

// Rotorcraft get no gear and no spoiler events.
void lf_gear(TrafficEngine& e, const LiveAc& ac, std::uint32_t down) {
    if (!gf_isRotorcraft(ac)) gf_queueAcEvent(e, ac, GEAR_SET, down);
}

void lf_spoilers(TrafficEngine& e, const LiveAc& ac, std::uint32_t value) {
    if (!gf_isRotorcraft(ac)) gf_queueAcEvent(e, ac, SPOILERS_SET, value);
}

// Ticks until sample 1 is due, at least kMinLegTicks, so a late sample never gives 0 or a negative
// divisor: due 1500 at tick 1200 gives 300; due 1100 gives kMinLegTicks.
double lf_ticksLeft(const LiveAc& ac) {
    return static_cast<double>(
        std::max<std::int64_t>(kMinLegTicks, std::int64_t{ac.samples.at(1).dueTick} - gf_tickNow()));
}

double lf_qnh() { return static_cast<double>(currentQnh.load()); }

// False without a park airport, so lf_finalConfig then never starts a landing; measured from the
// simulator's position, not the feed's.
bool lf_withinLandingRange(TrafficEngine& e, const LiveAc& ac) {
    const auto airport = e.parking().parkAirportPosition();
    if (!airport) return false;
    return gf_distanceNm(LatLon{ac.simPosition.latitude, ac.simPosition.longitude}, *airport) <= kLandingRangeNm;
}

// The elevation of the ground under the aircraft, from the simulator's last ground
// report: the aircraft lands where it is, which need not be the park airport. Before
// any report (height 0 in the air) the park airport's elevation is the best guess.
double lf_groundElevation(const LiveAc& ac, double parkElevation) {
    // A height of 0 or less is taken as no report yet.
    if (ac.heightAboveGround <= 0.0) return parkElevation;
    return ac.simPosition.altitude - ac.heightAboveGround;
}

// Feet per minute a category can descend in the air.
const CategoryTable<double>& lf_maxDescent() {
    // Feet per minute, used negated as the lowest bound in lf_plausibleStep.
    static const CategoryTable<double> table{{0, 2000.0}, {1, 6000.0}, {2, 6000.0},
                                             {3, 6000.0}, {4, 10000.0}, {5, 3000.0}};
    return table;
}

// Feed altitudes are noisy (single spikes of a thousand feet and more, 25 ft steps
// that read as 750 ft/min over a 2 s leg); the feed's own vertical rate is not. A
// step in the air keeps within the vertical rates of the leg's two samples,
// widened by this much and always allowing level flight, and within what the
// category can climb (its largest altitude step) and descend. What a leg does not
// fly the next one catches up.
constexpr double kFeedRateMarginFpm = 500.0;

// Example, a Large with v0 = -1000 and v1 = -800: lowest = max(min(-1500, 0), -6000) = -1500,
// highest = min(max(-300, 0), groundValueA * 6000), which is 0 for a non-negative groundValueA, so
// the step is clamped to [-0.25, 0] ft per tick.
double lf_plausibleStep(const LiveAc& ac, double step) {
    const double v0 = ac.samples.at(0).verticalSpeed;
    const double v1 = ac.samples.at(1).verticalSpeed;
    const double lowest =
        std::max(std::min(std::min(v0, v1) - kFeedRateMarginFpm, 0.0), -lf_lookup(lf_maxDescent(), ac.category));
    const double highest =
        std::min(std::max(std::max(v0, v1) + kFeedRateMarginFpm, 0.0), ac.groundValueA * kFtPerMinPerTick);
    // Taking max(lowest, highest) keeps the upper bound no lower than the lower one, as std::clamp
    // requires.
    return std::clamp(step, lowest / kFtPerMinPerTick, std::max(lowest, highest) / kFtPerMinPerTick);
}

// The lat/lon steps towards the second sample over the ticks left of the leg.
void lf_stepsToSecond(LiveAc& ac) {
    // Called after samples are erased, since the old lat/lon steps led to a sample that is gone.
    const PosSample& s1 = ac.samples.at(1);
    const double n = lf_ticksLeft(ac);
    ac.latitudeStep = (s1.latitude - ac.simPosition.latitude) / n;
    ac.longitudeStep = (s1.longitude - ac.simPosition.longitude) / n;
}

}  // namespace

// These four throw std::out_of_range for a category number without a row.
double gf_categoryTakeOffSpeed(clv::AcCategory category) { return lf_lookup(lf_takeOffSpeed(), category); }
double gf_categoryMaxBankDegrees(clv::AcCategory category) { return lf_lookup(lf_maxBank(), category); }
double gf_categoryMaxBankChangeDegrees(clv::AcCategory category) { return lf_lookup(lf_maxBankChange(), category); }
double gf_categoryMaxPitchChangeDegrees(clv::AcCategory category) { return lf_lookup(lf_maxPitchChange(), category); }

namespace clv {

// Each member only forwards to the free function of the same role.
void LiveFlight::nextPosAir(TrafficEngine& engine, LiveAc& ac) { ::nextPosAir(engine, ac); }
void LiveFlight::airStep(TrafficEngine& engine, LiveAc& ac) { lf_airStep(engine, ac); }
void LiveFlight::flareStep(TrafficEngine& engine, LiveAc& ac) { lf_flareStep(engine, ac); }
void LiveFlight::climbOutStep(TrafficEngine& engine, LiveAc& ac) { lf_climbOutStep(engine, ac); }
void LiveFlight::startTakeOff(TrafficEngine& engine, LiveAc& ac) { lf_startTakeOff(engine, ac); }
bool LiveFlight::takeOffSpeedReached(TrafficEngine&, const LiveAc& ac) { return lf_takeOffSpeedReached(ac); }
bool LiveFlight::allAirborneAhead(TrafficEngine&, const LiveAc& ac) { return lf_allAirborneAhead(ac); }
void LiveFlight::prepareTakeOff(TrafficEngine& engine, LiveAc& ac) { lf_prepareTakeOff(engine, ac); }

}  // namespace clv

// Re-times sample 1 before the air step; a hold-marked sample keeps its time unless the aircraft
// is a rotorcraft, which turns and re-times instead.
void nextPosAir(clv::TrafficEngine&, clv::LiveAc& ac) {
    using namespace clv;
    try {
        const PosSample& s0 = ac.samples.at(0);
        const PosSample& s1 = ac.samples.at(1);
        if (!s1.holdMark) {
            // The leg onto the ground is timed by the first sample's ground speed, or 100 knots
            // when it has none.
            if (ac.landing && !s1.airborne) {
                const double knots = s0.groundSpeed > 0.0 ? s0.groundSpeed : kSameSpeedLandingKnots;
                lf_retimeNext(ac, lf_legTicks(ac, knots));
            } else {
                lf_retimeNext(ac, lf_legTicks(ac, lf_legSpeed(ac)));
            }
        } else if (gf_isRotorcraft(ac)) {
            lf_turnAndRetime(ac);
        }
    } catch (const std::exception& x) {
        // Logged with the label and sample count, then rethrown so the caller still sees the
        // failure.
        gf_logMarked("{}: {}, {}, sz:{}", "nextPosAir", x.what(), ac.logLabel(), ac.samples.size());
        throw;
    }
}

void lf_airStep(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    // The leg length in ticks divides every step below; it is read again after the vertical part.
    double n = lf_ticksLeft(ac);
    // TakeOff is kept so lf_climbOutStep still owns the pitch; every other state becomes Flying.
    if (ac.moveState != AcMoveState::TakeOff && ac.moveState != AcMoveState::Flying)
        gf_setMoveState(ac, AcMoveState::Flying);
    {
        const PosSample& s1 = ac.samples.at(1);
        // Provisional; while no flare runs it is replaced by the vertical speed of the altitude
        // step actually chosen.
        ac.verticalSpeed = s1.verticalSpeed;
        // A line without true airspeed: the ground speed is the nearest value there is.
        ac.trueAirspeed = s1.trueAirspeed > 0.0 ? s1.trueAirspeed : s1.groundSpeed;
    }

    // Vertical: the altitude step by the phases of the two samples, and the pitch.
    if (ac.flarePhase == 0) {
        // A non-zero flare phase means lf_flareStep owns altitude and vertical speed, so this
        // block is skipped.
        const bool firstAir = ac.samples.at(0).airborne;
        const bool secondAir = ac.samples.at(1).airborne;
        // Both samples on the ground, yet the aircraft is in the air branch: a lift-off ahead or a
        // descent to the ground.
        if (!firstAir && !secondAir) {
            lf_groundAltitudeStep(engine, ac, n);
        } else if (!firstAir) {
            lf_climbToNext(ac, n);
        } else if (!secondAir) {
            // Touch-down ahead.
            const auto elevation = engine.parking().parkAirportElevation();
            const double qnh = lf_qnh();
            // With a known elevation and QNH at or below standard the aircraft aims straight at
            // the ground: 800 ft above it over 1600 ticks gives -0.5 ft per tick, -3000 fpm.
            if (qnh > kQnhStandard || !elevation) {
                // Without an elevation and with QNH below standard + 1, the fixed -601 fpm is
                // flown.
                const double vs = qnh >= kQnhStandard + 1.0 ? lf_landingDescentRate(ac) : kSteepestNoQnhFpm;
                // Written back into sample 1 so later averages of the two samples' rates see the
                // landing rate.
                ac.samples.at(1).verticalSpeed = vs;
                ac.verticalSpeed = vs;
                ac.altitudeStep = vs / kFtPerMinPerTick;
            } else {
                ac.altitudeStep = (lf_groundElevation(ac, *elevation) - ac.simPosition.altitude) / n;
            }
            lf_gear(engine, ac, 1);
        } else {
            lf_airAltitudeStep(ac, n);
        }
        // What the aircraft flies is what it reports, and what its nose shows: an
        // extension after a climb flies level, and so does its pitch.
        ac.verticalSpeed = ac.altitudeStep * kFtPerMinPerTick;
        // In TakeOff the pitch is left to lf_climbOutStep's rotation and climb pitch.
        if (ac.moveState != AcMoveState::TakeOff) {
            double v = ac.verticalSpeed;
            // Climbs are capped at 2400 fpm; descents at -3000 and then halved: -4000 fpm counts
            // as -1500.
            v = v > 0.0 ? std::min(v, kPitchClimbCapFpm) : std::max(v, kPitchDescentCapFpm) / 2.0;
            const double target = (kBasePitchDegrees - v / 600.0 * kPitchDegreesPer600Fpm) * kDegToRad;
            const double limit = gf_categoryMaxPitchChangeDegrees(ac.category) * kDegToRad;
            // The pitch reaches its target over the leg, but never faster than the category's
            // per-tick limit.
            ac.pitchStep = std::clamp((target - ac.simPosition.pitch) / n, -limit, limit);
        }
    }
    // A skip to an airborne sample may have shortened the leg.
    n = lf_ticksLeft(ac);

    // Turn: the feed's own heading and roll high enough up, else the leg's turn.
    const PosSample& s1 = ac.samples.at(1);
    // Height above ground from the simulator's last ground report.
    const double agl = ac.heightAboveGround;
    double turn = 0.0;
    // Example: landing at 1500 ft, the feed's heading is not used below 2000 ft, and the leg's own
    // turn is flown.
    if (s1.hasRoll && s1.hasHeading && s1.headingFromAdsb &&
        agl > (ac.landing ? kAdsbTurnLandingAglFeet : kAdsbTurnAglFeet)) {
        turn = gf_headingDiff(ac.simPosition.trueHeading, s1.heading);
    } else if (gf_nextLegLeavesTheRunway(ac)) {
        turn = gf_headingDiff(ac.simPosition.trueHeading, ac.targetHeading);
    } else {
        turn = lf_nextLegTurn(ac);
    }
    // The turn is spread evenly over the remaining ticks.
    ac.headingStep = turn / n;
    // A feed roll is followed directly, with no bank limit; without it lf_bankStep limits bank and
    // bank rate.
    if (s1.hasRoll) {
        ac.bankStep = (s1.roll - ac.simPosition.bank) / n;
    } else {
        lf_bankStep(ac, turn, n);
    }

    // Configuration by altitude and height above ground.
    if (ac.samples.at(0).altitude < kCruiseFeet) {
        // cruiseSet and approachLightsSet re-arm each other, so each light set is queued once per
        // crossing of 10000 ft.
        if (!ac.approachLightsSet) {
            ac.cruiseSet = false;  // re-armed for the next climb above
            gf_queueLightSet(engine, ac.objectId, kBelowCruiseLights);
            ac.approachLightsSet = true;
        }
        const bool large = ac.category == AcCategory::Buzjets || ac.category == AcCategory::Large ||
                           ac.category == AcCategory::Heavy;
        // Example: a Heavy at 1500 ft above ground is in final configuration, a Light at 1500 ft
        // still in approach.
        if (agl > (large ? kFinalAglLarge : kFinalAglSmall)) {
            lf_approachConfig(engine, ac);
        } else {
            lf_finalConfig(engine, ac);
        }
    } else {
        lf_cruiseConfig(engine, ac);
    }
}

void lf_bankStep(clv::LiveAc& ac, double turn, double ticks) {
    const double maxBank = gf_categoryMaxBankDegrees(ac.category) * clv::kDegToRad;
    const double maxChange = gf_categoryMaxBankChangeDegrees(ac.category) * clv::kDegToRad;
    const double wanted = std::clamp(turn, -maxBank, maxBank);
    ac.bankStep = std::clamp((-wanted - ac.simPosition.bank) / ticks, -maxChange, maxChange);
}

// Only samples after the first count; with one sample the range is empty and the answer is true,
// and the empty check keeps begin() + 1 off an empty container.
bool lf_takeOffSpeedReached(const clv::LiveAc& ac) {
    const double speed = gf_categoryTakeOffSpeed(ac.category);
    return std::all_of(ac.samples.begin() + (ac.samples.empty() ? 0 : 1), ac.samples.end(),
                       [speed](const clv::PosSample& s) { return s.groundSpeed >= speed; });
}

bool lf_allAirborneAhead(const clv::LiveAc& ac) {
    return std::all_of(ac.samples.begin() + (ac.samples.empty() ? 0 : 1), ac.samples.end(),
                       [](const clv::PosSample& s) { return s.airborne; });
}

// A towed aircraft is only logged; it still prepares to take off.
void lf_prepareTakeOff(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    if (ac.towed) gf_logMarked("{} towed aircraft takes-off?", ac.logLabel());
    ac.takeOffRun = true;
    gf_setThrottleStage(engine, ac, 0);
    lf_spoilers(engine, ac, 0);
    gf_setFlapsStage(engine, ac, 1);
    ac.landing = false;
    ac.landed = false;
    ac.goAround = false;
    gf_queueLightSet(engine, ac.objectId, kTakeOffLights);
    // The delay and advance limits are widened for the take-off run; lf_approachConfig later
    // shrinks the slack.
    ac.maxDelay = kTakeOffRunDelay;
    ac.maxAdvance = kPhaseSlackTicks;
    // Only aircraft with an airline let their stand learn a soft option, always as forced.
    if (!ac.airline.empty()) engine.parking().learnSoftOption(engine, ac, true);
}

void lf_startTakeOff(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    // At least one tick, so the pitch step below never divides by zero.
    const std::int32_t ticks = std::max(1, ac.rotationTicks);
    ac.rotationCountdown = ticks;
    ac.simPosition.bank = 0.0;
    ac.bankStep = 0.0;
    ac.pitchStep = (ac.rotationPitch - ac.simPosition.pitch) / ticks;
    // A take-off without a prepared run still gets the lights, flaps and landing flags reset
    // first.
    if (!ac.takeOffRun) lf_prepareTakeOff(engine, ac);
    gf_setMoveState(ac, AcMoveState::TakeOff);
    ac.headingStep = 0.0;
    ac.curve = GroundCurve{};
    // Rolling out after a landing: the flags of the landing are cleared before it climbs again.
    if (ac.rollingOut) {
        // A touch-and-go.
        ac.rollingOut = false;
        ac.landing = false;
        ac.landed = false;
        gf_setThrottleStage(engine, ac, 4);
        lf_spoilers(engine, ac, kSpoilersOut);
        gf_setFlapsStage(engine, ac, 1);
    }
}

// Counts down from rotationTicks: rotation while the count is 1 or more, a pitch-only tick at 0,
// then a climb whose altitude share grows with each 100 ticks until gear-up at -300.
void lf_climbOutStep(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    AiPositionData& p = ac.simPosition;
    const std::int32_t c = --ac.rotationCountdown;
    if (c >= 1) {
        ac.onGround = false;
        // Pitch only moves while above the rotation pitch, and max stops it from overshooting.
        if (p.pitch > ac.rotationPitch) p.pitch = std::max(p.pitch + ac.pitchStep, ac.rotationPitch);
        return;
    }
    p.bank += ac.bankStep;
    // Spread over climbPitchTicks, at least one.
    const double climbRate = (ac.climbPitch - ac.rotationPitch) / std::max(1, ac.climbPitchTicks);
    if (p.pitch > ac.climbPitch) p.pitch = std::max(p.pitch + climbRate, ac.climbPitch);
    if (c == 0) return;
    if (c > -100) {
        // Example with an altitude step of 0.2: 0.02 ft per tick for the first 99 ticks, 0.04 for
        // the next 100, 0.1 up to gear-up.
        p.altitude += ac.altitudeStep / 10.0;
    } else if (c > -200) {
        p.altitude += ac.altitudeStep / 5.0;
    } else if (c > kGearUpCountdown) {
        p.altitude += ac.altitudeStep / 2.0;
    } else if (c == kGearUpCountdown) {
        lf_gear(engine, ac, 0);
        p.altitude += ac.altitudeStep;
    } else {
        p.altitude += ac.altitudeStep;
        if (p.pitch <= ac.climbPitch) {
            ac.pitchStep = 0.0;
            // The climb-out ends only once the climb pitch is reached and the aircraft is 800 ft
            // above ground: throttle stage 3, Flying.
            if (ac.heightAboveGround >= kClimbOutAglFeet) {
                gf_setThrottleStage(engine, ac, 3);
                gf_setMoveState(ac, AcMoveState::Flying);
                ac.rotationCountdown = 1;
            }
        }
    }
}

void lf_cruiseConfig(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    // Runs once per climb above 10000 ft; the branch below cruise clears cruiseSet again.
    if (ac.cruiseSet) return;
    gf_queueLightSet(engine, ac.objectId, kCruiseLights);
    gf_setThrottleStage(engine, ac, 3);
    lf_gear(engine, ac, 0);
    lf_flapsUp(engine, ac);
    ac.cruiseSet = true;
    ac.approachLightsSet = false;  // the lights come on again below cruise
}

// Each call clears landing, so an aircraft that rises back above the final height is no longer
// landing.
void lf_approachConfig(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    lf_shrinkPhaseSlack(ac);
    gf_queueAcEvent(engine, ac, clv::CABIN_LIGHTS_SET, 1);
    ac.takeOffRun = false;
    ac.landing = false;
    const double v = ac.samples.at(0).verticalSpeed;
    // Descending at 250 fpm or more takes throttle 3 down to 2; climbing faster than 400 fpm takes
    // 4 down to 3.
    if (v <= kDescendingFpm && ac.throttleStage == 3) {
        gf_setThrottleStage(engine, ac, 2);
    } else if (v > kClimbingFpm && ac.throttleStage == 4) {
        gf_setThrottleStage(engine, ac, 3);
    }
    const double agl = ac.heightAboveGround;
    // From 2400 ft up gear and flaps go up; below it, while level or descending, flaps go to 1 and
    // then to 2 under 2000 ft, one stage per call.
    if (agl >= kGearUpAglFeet) {
        lf_gear(engine, ac, 0);
        lf_flapsUp(engine, ac);
    } else if (v <= kApproachLevelFpm) {
        // An aircraft created in the air was never sent flaps: they are up.
        const std::uint32_t flaps = ac.flapsStage == kNoFlapsStage ? 0 : ac.flapsStage;
        if (flaps == 0) {
            gf_setFlapsStage(engine, ac, 1);
        } else if (flaps == 1 && agl < kApproachFlapsAglFeet) {
            gf_setFlapsStage(engine, ac, 2);
        }
    }
}

void lf_finalConfig(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    gf_queueAcEvent(engine, ac, clv::CABIN_LIGHTS_SET, 0);
    const double v = ac.samples.at(0).verticalSpeed;
    const bool inRange = lf_withinLandingRange(engine, ac);
    // A descent of 250 fpm or more starts a landing once, and only within 10 NM of the park
    // airport; a descending aircraft never goes around here, even out of range.
    if (v <= kDescendingFpm) {
        if (ac.landing || !inRange) return;
        gf_setThrottleStage(engine, ac, 1);
        gf_setFlapsStage(engine, ac, 3);
        lf_gear(engine, ac, 1);
        // Pushed again each time a landing starts, so after a go-around and a second approach the
        // hexid appears twice.
        engine.arrivalsList.push_back(ac.hexid);
        ac.landing = true;
        ac.goAround = false;
        // The stand of an earlier choice is forgotten; parking chooses again after the landing.
        ac.standLatitude = 0.0;
        ac.standLongitude = 0.0;
        ac.standId = 0;
        ac.parkedAt = 0;
        gf_startPhaseSlack(ac);
        ac.rotationCountdown = 1;
        return;
    }
    // Climbing faster than 600 fpm, or landing while out of range, starts one go-around; goAround
    // blocks repeats until a new landing clears it.
    if ((v > kGoAroundFpm || (ac.landing && !inRange)) && !ac.goAround) {
        lf_shrinkPhaseSlack(ac);
        gf_setThrottleStage(engine, ac, 4);
        lf_gear(engine, ac, 0);
        ac.goAround = true;
        ac.landing = false;
        lf_flapsUp(engine, ac);
        ac.flarePhase = 0;
    }
}

// flarePhase counts entered phases: 0 none, 1 to 4 after each table row; every call checks only
// the next threshold, and after the fourth it does nothing.
void lf_flareStep(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    const double agl = ac.heightAboveGround;
    const double cg = ac.staticCgHeight;
    auto enter = [&](std::uint32_t phase) {
        const FlarePhase& f = kFlare[phase];
        ac.altitudeStep = f.altitudeStep;
        if (!ac.samples.empty()) ac.samples.front().verticalSpeed = f.verticalSpeed;
        ac.verticalSpeed = f.verticalSpeed;
        ac.flarePhase = phase + 1;
    };
    switch (ac.flarePhase) {
        case 0: {
            double height = agl;
            if (const auto elevation = engine.parking().parkAirportElevation()) {
                // The ground elevation is fixed when the flare is first checked and kept while
                // hasLandingElevation is set.
                ac.landingElevation = lf_groundElevation(ac, *elevation);
                ac.hasLandingElevation = true;
                height = ac.simPosition.altitude - ac.landingElevation;
            }
            ac.heightOverLandingElevation = height;
            // The lower of the reported height and the height over the landing elevation decides:
            // CG 8 ft, reported 40 ft, 37 ft over the elevation gives 38 >= 37, so phase 1 begins.
            if (cg + kFlare[0].cgPlusFeet >= std::min(agl, height)) {
                enter(0);
                // Pitch moves to -4 degrees over flareTicks, at least one.
                ac.pitchStep = (kFlareHeightDegrees * kDegToRad - ac.simPosition.pitch) / std::max(1, ac.flareTicks);
            }
            return;
        }
        case 1:
            if (cg + kFlare[1].cgPlusFeet >= agl) {
                enter(1);
                ac.hasLandingElevation = false;
            }
            return;
        case 2:
            if (cg + kFlare[2].cgPlusFeet >= agl) {
                ac.hasLandingElevation = false;
                // Throttle goes to idle when the third phase begins.
                gf_setThrottleStage(engine, ac, 0);
                enter(2);
            }
            return;
        case 3:
            if (cg + kFlare[3].cgPlusFeet >= agl) enter(3);
            return;
        default: return;
    }
}

double lf_landingDescentRate(const clv::LiveAc& ac) {
    // The last 100 ft always use -600 fpm, without the QNH correction.
    if (ac.heightAboveGround <= kLowDescentAglFeet) return kLowDescentFpm;
    const double mean = (ac.samples.at(0).verticalSpeed + ac.samples.at(1).verticalSpeed) / 2.0;
    // Example: mean -700 fpm at QNH standard + 5 gives -730; a mean of -300 at standard gives
    // -300, capped to -601.
    return std::min(mean - (lf_qnh() - kQnhStandard) * kFpmPerHpa, kSteepestNoQnhFpm);
}

void lf_climbToNext(clv::LiveAc& ac, double ticks) {
    const double second = ac.samples.at(1).altitude;
    // Never a descent while climbing to a higher sample.
    if (second <= ac.simPosition.altitude) {
        ac.altitudeStep = 0.0;
        return;
    }
    // 300 ft over 600 ticks is 0.5 ft per tick, unless groundValueA is lower.
    ac.altitudeStep = std::min((second - ac.simPosition.altitude) / ticks, ac.groundValueA);
}

void lf_airAltitudeStep(clv::LiveAc& ac, double ticks) {
    const clv::PosSample& s0 = ac.samples.at(0);
    clv::PosSample& s1 = ac.samples.at(1);
    const double step = lf_plausibleStep(ac, (s1.altitude - ac.simPosition.altitude) / ticks);
    // Not landing: high up the plausible step, limited by groundValueA.
    if (!ac.landing) {
        if (ac.heightAboveGround > kLowAltitudeAglFeet) {
            ac.altitudeStep = std::min(step, ac.groundValueA);
        } else if (step > 0.0) {
            // Low and climbing: at least a steady climb away from the ground.
            ac.altitudeStep = std::min(ac.groundValueA, std::max(step, kLowAltitudeClimb));
        } else {
            // Low and descending or level: as the feed goes (never a climb against it).
            ac.altitudeStep = step;
        }
        return;
    }
    // Landing low with two samples at the same altitude and little climb: the feed's level line is
    // replaced by the landing descent rate.
    if (s0.altitude == s1.altitude && ac.heightAboveGround <= kLowAltitudeAglFeet &&
        s0.verticalSpeed + s1.verticalSpeed <= kClimbingSumFpm) {
        const double vs = lf_landingDescentRate(ac);
        s1.verticalSpeed = vs;
        ac.verticalSpeed = vs;
        ac.altitudeStep = vs / kFtPerMinPerTick;
    } else {
        ac.altitudeStep = step;
    }
}

void lf_groundAltitudeStep(clv::TrafficEngine& engine, clv::LiveAc& ac, double ticks) {
    const double sum = std::accumulate(ac.samples.begin(), ac.samples.end(), 0.0,
                                       [](double a, const clv::PosSample& s) { return a + s.verticalSpeed; });
    // The sum covers every buffered sample, so a climb reported later in the feed counts as a
    // lift-off.
    if (!ac.landing && sum > kClimbingSumFpm) {
        // Indices stay inside the buffer: a buffer of 6 tries k = 3 to 5, samples 2 to 4.
        const std::size_t last = std::min(ac.samples.size() - 1, kLastSkip);
        for (std::size_t k = kFirstSkip; k <= last; ++k) {
            if (lf_skipToAirborne(ac, k, ticks)) {
                lf_gear(engine, ac, 1);
                return;
            }
        }
        clv::PosSample& s1 = ac.samples.at(1);
        // Otherwise the climb starts at least at 601 fpm, about 0.1 ft per tick.
        s1.verticalSpeed = std::max(s1.verticalSpeed, kTakeOffClimbFpm);
        ac.verticalSpeed = s1.verticalSpeed;
        ac.altitudeStep = s1.verticalSpeed / kFtPerMinPerTick;
        lf_gear(engine, ac, 1);
        return;
    }
    // A landing, or no climb in the feed: the aircraft descends to the ground at the landing rate.
    const double vs = lf_landingDescentRate(ac);
    ac.samples.at(1).verticalSpeed = vs;
    ac.verticalSpeed = vs;
    ac.altitudeStep = vs / kFtPerMinPerTick;
    lf_gear(engine, ac, 1);
}

bool lf_skipToAirborne(clv::LiveAc& ac, std::size_t k, double& ticks) {
    // Sample k - 1 must exist and be airborne.
    if (ac.samples.size() < k || !ac.samples[k - 1].airborne) return false;
    // Erases samples 1 to k - 2, so the airborne sample becomes sample 1: for k = 3 only index 1
    // goes.
    ac.samples.erase(ac.samples.begin() + 1, ac.samples.begin() + static_cast<std::ptrdiff_t>(k - 1));
    // The new sample 1 is re-timed by the leg speed before the steps follow it.
    lf_retimeNext(ac, lf_legTicks(ac, lf_legSpeed(ac)));
    // The leg now leads to another sample: the steps follow it.
    lf_stepsToSecond(ac);
    // The updated ticks feed lf_climbToNext here; lf_airStep reads the leg length again itself
    // after the vertical step.
    ticks = lf_ticksLeft(ac);
    lf_climbToNext(ac, ticks);
    return true;
}
