#pragma once
// The movement of live aircraft between their samples: the step when a sample is
// due, the re-timing of the next one, the extension of a stream that ran dry, the
// intake of new samples of an aircraft that moves, and everything on the ground
// (push back, pulling out, taxi legs, turns and curves), and the flight: take-off,
// climb-out, flight, approach, flare and landing (LiveFlight, the engine's FlightPort).
#include <array>
#include <cstdint>

#include "core/geodesy.h"
#include "traffic/traffic_engine.h"

namespace clv {

// The program's movement port.
class LiveMovement : public MovementPort {
public:
    void nextPosMain(TrafficEngine& engine, LiveAc& ac) override;
    void moveTick(TrafficEngine& engine, LiveAc& ac) override;
    void decodeExisting(TrafficEngine& engine, LiveAc& ac, const PosSample& sample) override;
};

// The program's flight port.
class LiveFlight : public FlightPort {
public:
    void nextPosAir(TrafficEngine& engine, LiveAc& ac) override;
    void airStep(TrafficEngine& engine, LiveAc& ac) override;
    void flareStep(TrafficEngine& engine, LiveAc& ac) override;
    void climbOutStep(TrafficEngine& engine, LiveAc& ac) override;
    void startTakeOff(TrafficEngine& engine, LiveAc& ac) override;
    bool takeOffSpeedReached(TrafficEngine& engine, const LiveAc& ac) override;
    bool allAirborneAhead(TrafficEngine& engine, const LiveAc& ac) override;
    void prepareTakeOff(TrafficEngine& engine, LiveAc& ac) override;
};

// A quadratic curve point: the position and heading at parameter t. False (and
// nothing written) when the curve is not set, or t is not a number or lies outside
// the curve's parameter range.
bool gf_bezierPoint(const GroundCurve& curve, LatLon& point, double& heading, double t);

// Metres north of one degree of latitude in curve geometry.
inline constexpr double kCurveMetresPerDegree = 111132.95;
// Ticks per knot and nautical mile: one knot covers one nautical mile in this many ticks.
inline constexpr double kTicksPerKnotNm = 360000.0;
// A parked aircraft whose stream ran dry holds on a sample due this much later (one week).
inline constexpr std::uint32_t kParkedHoldTicks = 60480000;
// One hold sample on the ground lasts this long.
inline constexpr std::uint32_t kGroundHoldTicks = 300;
// The fewest ticks a leg gets.
inline constexpr std::int64_t kMinLegTicks = 25;
// The feed's own speed over a leg counts up to twice the reported speeds, at least
// up to this; beyond it the positions jumped.
inline constexpr double kFeedSpeedBoundKnots = 30.0;
inline constexpr double kFeedSpeedBoundFactor = 2.0;
// On the ground an aircraft never drives faster than the larger of this and the
// factor times the ground speed its lines report; on a take-off or landing roll,
// the factor times that speed alone (at least the slowest roll bound).
inline constexpr double kTaxiBoundKnots = 40.0;
inline constexpr double kGroundBoundFactor = 1.5;
inline constexpr double kSlowestRollBoundKnots = 5.0;
// A late leg on the ground is planned at this share of the bound, so that ticks that
// come late and then bunch never show the simulator a faster movement than the bound.
inline constexpr double kGroundBoundPlanShare = 0.95;
// The lines of a standing aircraft wander this far round where it stands; a line
// that repeats a position while saying it moves at least this fast is stale.
inline constexpr double kStandingWanderMetres = 5.0;
inline constexpr double kStaleKnots = 3.0;
// Driving onto its stand the nose turns onto the stand's heading only as far as it
// still points this close to the way; the rest of the turn is made on the stand.
inline constexpr double kDrivingInNoseOffDegrees = 45.0;
// The largest curve parameter.
inline constexpr double kCurveParameterEnd = 0.999999;
// From this ground speed on, an aircraft on the ground is on its take-off run; the
// phase of a take-off run may fall this many ticks behind its samples.
inline constexpr double kTakeOffRunKnots = 43.0;
inline constexpr std::int32_t kTakeOffRunDelay = 5000;
// In the air the nose's pitch moves this many degrees for each 600 ft/min of climb.
inline constexpr double kPitchDegreesPer600Fpm = 2.2;

}  // namespace clv

// ---- the update and movement steps ------------------------------------------------------
void nextPosMain(clv::TrafficEngine& engine, clv::LiveAc& ac);
void nextPos(clv::TrafficEngine& engine, clv::LiveAc& ac);
// Knots of the current leg (first to second sample), at least 1 when both report 0.
double lf_legSpeed(const clv::LiveAc& ac);
// The speed the feed's own positions and times show for the leg to the second
// sample (before it is re-timed), bounded for position jumps; 0 when not known.
double lf_feedLegSpeed(const clv::LiveAc& ac);
// Sets the second sample's due tick to `ticks` from now, within what the feed allows.
void lf_retimeNext(clv::LiveAc& ac, std::int64_t ticks);
// The ground speed a sample's feed line reported, or its own for a sample the engine made.
double gf_lineKnots(const clv::PosSample& s);
// How far (metres) a landing roll-out rolls on in `seconds` from `knots` as it does
// when its stream runs dry: the roll-out's slower speed every 3 s, down to a taxi's.
double gf_rollOutMetres(double knots, double seconds);
// The fastest an aircraft may drive on the ground from one sample to the next
// (knots), on a take-off or landing roll or not; and the current leg's.
double gf_groundBoundKnots(const clv::PosSample& from, const clv::PosSample& to, bool roll);
double gf_groundBoundKnots(const clv::LiveAc& ac);
// The way still to go on the current ground leg: from where the aircraft is to the
// second sample, or along the curve set for it (an upper bound of its length).
double lf_groundPathNm(const clv::LiveAc& ac);
// Ticks to cover the current leg at `knots`, at least 25.
std::int64_t lf_legTicks(const clv::LiveAc& ac, double knots);
// A new phase begins: max advance 3000, max delay 3000 (5000 on a take-off run).
void gf_startPhaseSlack(clv::LiveAc& ac);
// Max advance and max delay shrink by a step, not below 1000.
void lf_shrinkPhaseSlack(clv::LiveAc& ac);
// The stream holds fewer than two samples: true when samples were added.
bool lf_extendStream(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_addExtrapolatedSample(clv::LiveAc& ac, std::int32_t count);

// ---- new samples of a moving aircraft -----------------------------------------------------
void decodeExisting(clv::TrafficEngine& engine, clv::LiveAc& ac, clv::PosSample& s);
bool lf_acceptMovingSample(const clv::LiveAc& ac, clv::PosSample& s);
bool checkExtendingSituations(clv::LiveAc& ac, const clv::PosSample& s);
bool checkNewPosDuringLanding(clv::LiveAc& ac, clv::PosSample& s);
void removeSmallStop(clv::LiveAc& ac, const clv::PosSample& s);
void checkStops(clv::LiveAc& ac, std::size_t n, const clv::PosSample& s);

// ---- on the ground --------------------------------------------------------------------------
// A client event to the aircraft's object; the throttle and flaps stages, sent
// only when they change (a rotorcraft keeps full throttle and has no flaps).
void gf_queueAcEvent(clv::TrafficEngine& e, const clv::LiveAc& ac, std::uint32_t eventId, std::uint32_t data);
void gf_setThrottleStage(clv::TrafficEngine& e, clv::LiveAc& ac, std::uint32_t stage);
void gf_setFlapsStage(clv::TrafficEngine& e, clv::LiveAc& ac, std::uint32_t stage);

void nextPosGround(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_startPushback(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_pullOut(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_startCurve(clv::LiveAc& ac);
// Radians, -pi..pi: the turn at the end of the current leg.
double lf_nextLegTurn(const clv::LiveAc& ac);
void lf_splitOnSpeedChange(clv::LiveAc& ac);
void lf_insertMidSample(clv::LiveAc& ac);
void lf_turnAndRetime(clv::LiveAc& ac);
// The next sample is a hold of the feed that a taxiing aircraft fell short of (it
// turned before it rolled, or drove at its bound): it drives on to there first, once
// per hold, and not where it went past the hold.
void lf_driveOnToTheHold(clv::LiveAc& ac);
void lf_moveTick(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_groundStep(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_rollOutStep(clv::TrafficEngine& engine, clv::LiveAc& ac);
// The turn-off: the roll-out ends, flaps, throttle and spoilers go in, the lights
// change to after landing.
void lf_endRollOut(clv::TrafficEngine& engine, clv::LiveAc& ac);
// The roll-out's feed has turned off the runway at its last sample: its track lies a
// turn-off's angle off the touch-down heading and agrees with the way to it (the nose
// may still be catching up).
bool lf_feedTurnedOff(const clv::LiveAc& ac);
// A taxiing aircraft whose feed fell silent waits at its last line pointing where
// that line said it moved, where its track agrees with the way it came (a turn the
// feed had begun, a turn-off's start), rather than along the leg it came in on.
void lf_faceLastLine(clv::LiveAc& ac);

// ---- take-off, flight, approach and landing ---------------------------------------------
// Per category; each throws std::out_of_range for a category outside Light..Rotorcraft.
double gf_categoryTakeOffSpeed(clv::AcCategory category);          // knots
double gf_categoryMaxBankDegrees(clv::AcCategory category);        // degrees
double gf_categoryMaxBankChangeDegrees(clv::AcCategory category);  // degrees per tick
double gf_categoryMaxPitchChangeDegrees(clv::AcCategory category); // degrees per tick

void nextPosAir(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_airStep(clv::TrafficEngine& engine, clv::LiveAc& ac);
// The bank step towards the bank of a turn (radians) over `ticks`.
void lf_bankStep(clv::LiveAc& ac, double turn, double ticks);
bool lf_takeOffSpeedReached(const clv::LiveAc& ac);
bool lf_allAirborneAhead(const clv::LiveAc& ac);
void lf_prepareTakeOff(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_startTakeOff(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_climbOutStep(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_cruiseConfig(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_approachConfig(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_finalConfig(clv::TrafficEngine& engine, clv::LiveAc& ac);
void lf_flareStep(clv::TrafficEngine& engine, clv::LiveAc& ac);
// Feet per minute of a descent to touch-down, from the samples and the QNH.
double lf_landingDescentRate(const clv::LiveAc& ac);
// The altitude steps over `ticks` (the ticks left of the current leg).
void lf_climbToNext(clv::LiveAc& ac, double ticks);
void lf_airAltitudeStep(clv::LiveAc& ac, double ticks);
void lf_groundAltitudeStep(clv::TrafficEngine& engine, clv::LiveAc& ac, double ticks);
bool lf_skipToAirborne(clv::LiveAc& ac, std::size_t k, double& ticks);

// ---- the bounds of the waiting states ---------------------------------------------------------
// A creation handed to the simulator and not bound, or a removal gone out and not
// acknowledged, within this many ticks gives the record up.
inline constexpr std::uint32_t kSimStateBoundTicks = 6000;
// True when the record was given up (marked erase); an object the simulator made
// for a creation given up is removed.
bool lf_simStateExpired(clv::TrafficEngine& engine, clv::LiveAc& ac);

// The seven lights (nav, beacon, landing, taxi, strobes, logo, cabin) queued in one
// hold of the queue lock.
void gf_queueLightSet(clv::TrafficEngine& engine, std::uint32_t objectId, const std::array<std::uint32_t, 7>& values);

// The absolute difference of two headings (radians) in degrees, 0..180.
double gf_headingDiffDegrees(double a, double b);

// Great-circle distance in nautical miles between two samples' positions.
double gf_distanceNm(const clv::PosSample& a, const clv::PosSample& b);
