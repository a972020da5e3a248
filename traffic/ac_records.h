#pragma once
// The engine's aircraft records: one live aircraft of the feed (LiveAc), one static
// parked aircraft (StaticAc), their simulator and movement states, and the
// throttle and flaps values the engine sends.
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string_view>
#include <vector>

#include "core/geodesy.h"
#include "core/recycling_allocator.h"
#include "link/pos_sample.h"
#include "link/sim_records.h"
#include "link/traffic_update.h"
#include "liveries/ac_data.h"

namespace clv {

enum class AcSimState : std::uint32_t {
    Buffer = 0,           // not in the simulator
    Adding2Sim = 1,       // creation requested
    Active = 2,           // in the simulator, moving or parked
    LiveryRespawn = 3,    // being removed, to come back (another livery, or where its feed jumped)
    RemovingFromSim = 4,  // removal requested
};

enum class AcMoveState : std::uint32_t {
    PushingBack = 0,
    PushedBack = 1,
    Taxi = 2,
    TakeOff = 3,
    Flying = 4,
    Parking = 5,
    Parked = 6,
    Birth = 7,  // a new live aircraft before its first move
};

// The names log lines use; "?" outside the enumeration.
std::string_view simStateName(AcSimState state);
std::string_view moveStateName(AcMoveState state);

// THROTTLE_SET and FLAPS_SET data by stage; the stage after the last means "none sent yet".
inline constexpr std::array<std::uint32_t, 5> kThrottleValues{0, 4914, 8191, 11468, 16383};
inline constexpr std::uint32_t kNoThrottleStage = 5;
// A rotorcraft runs at this stage whatever the others get.
inline constexpr std::uint32_t kRotorcraftThrottleStage = 4;
inline constexpr std::array<std::uint32_t, 4> kFlapsValues{0, 3072, 10240, 16383};
inline constexpr std::uint32_t kNoFlapsStage = 4;
// The flaps of an aircraft that taxis; SPOILERS_SET data for spoilers out.
inline constexpr std::uint32_t kTaxiFlapsStage = 1;
inline constexpr std::uint32_t kSpoilersOut = 16383;

// A quadratic curve of a turn on the ground: start, end and control point are NaN
// while no curve is set.
struct GroundCurve {
    static constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
    double originLatitude = 0.0;
    double originLongitude = 0.0;
    double start = kUnset;
    double endNorth = kUnset;  // metres
    double endEast = kUnset;
    double end = kUnset;
    double controlEast = kUnset;
    double controlNorth = kUnset;

    bool isSet() const { return !std::isnan(start); }
};

// What the ground tick would otherwise compute afresh on every tick although it is
// the same for a whole leg or curve. Each part keeps what it was computed from; the
// tick compares that with the aircraft's own values and computes the part again
// when anything differs, so nothing that starts a leg or a curve, moves or
// re-creates the aircraft has to clear it.
struct GroundTickCache {
    // The straight leg: the latitude and longitude steps it was computed for and the
    // latitude it was computed at; the way the steps point (radians) and one step's
    // length (nautical miles).
    double latitudeStep = GroundCurve::kUnset;
    double longitudeStep = GroundCurve::kUnset;
    double latitude = GroundCurve::kUnset;
    double way = 0.0;
    double stepNm = 0.0;
    // The curve it was computed for; the cosine of its origin's latitude and the
    // length of its control polygon (nautical miles).
    GroundCurve curve;
    double originCos = 0.0;
    double pathNm = 0.0;
    // Where the last tick put the aircraft on that curve: the parameter, the point
    // and the curve's heading there (radians).
    double parameter = GroundCurve::kUnset;
    double pointLatitude = 0.0;
    double pointLongitude = 0.0;
    double heading = 0.0;
};

// A position the feed gives on its lines for at most this long is a moving
// aircraft's stale one (a feed whose positions come slower than its lines); given
// longer, the aircraft stands there.
inline constexpr double kStalePositionSeconds = 10.0;

// A ground line of the feed as the intake remembers it: where, since when the
// feed has reported that position (stale lines repeat it), and its speed.
struct FeedGroundLine {
    bool known = false;
    double latitude = 0.0;  // degrees
    double longitude = 0.0;
    double since = 0.0;  // seconds of the feed's clock
    double time = 0.0;   // of the newest line at this position
    double knots = 0.0;
    // The speed its positions showed coming to this position from the line before;
    // negative where they showed none (the first line, or after a gap).
    double cameKnots = -1.0;
    // The newest line here was the wander of an aircraft that stands.
    bool wandered = false;
};

// The way the feed's positions went over one leg between two of its lines, knots
// north and east.
struct FeedLeg {
    bool known = false;
    double northKnots = 0.0;
    double eastKnots = 0.0;
};

// Lines of the feed whose speed jumped from the aircraft's: how many in a row kept
// the new speed, since when, that speed, and the lines held back meanwhile.
struct SpeedJump {
    std::uint32_t lines = 0;
    double since = 0.0;  // seconds of the feed's clock
    double knots = 0.0;
    std::vector<PosSample> held;
};

// More samples than this queued for one aircraft (or lines held back for it) is a
// feed gone wrong: the aircraft is taken out, or the lines beyond are dropped.
inline constexpr std::size_t kMaxQueuedSamples = 200;

// One live aircraft of the feed.
struct LiveAc : AcData {
    std::uint32_t objectId = 0;  // 0 while it has no simulator object
    double standLatitude = 0.0;  // degrees, the stand it stands on or drives to
    double standLongitude = 0.0;
    double standHeading = 0.0;   // radians
    std::uint64_t parkedAt = 0;  // Slot::toBits of the point in time it was bound parked
    std::uint32_t standId = 0;   // 0: none
    AcSimState simState = AcSimState::Buffer;
    std::uint32_t throttleStage = kNoThrottleStage;
    std::uint32_t flapsStage = kNoFlapsStage;
    bool cargoStand = false;
    bool removalPending = false;      // carried out once the object is active
    bool eraseFromBuffer = false;     // dropped at the next compaction; never reached the simulator
    bool erase = false;               // dropped at the next compaction
    // Bounds on the two waiting states: the tick at which the creation went to the
    // simulator (creationSent), or the removal went out to it (removalSent; a
    // simulator that does not read keeps it in our send buffer, unbounded).
    bool creationSent = false;
    bool removalSent = false;
    std::uint32_t simStateSince = 0;
    // The object the simulator made for its creation, known before the binding; a
    // creation given up takes it out of the simulator.
    std::uint32_t assignedObjectId = 0;
    AiPositionData simPosition;       // the block last sent to the simulator
    // Oldest first; its blocks are recycled, so the tick does not reach the heap.
    std::deque<PosSample, RecyclingAllocator<PosSample>> samples;
    double timeOfNewestSample = 0.0;  // the feed's time stamp of the newest sample, seconds

    // ---- movement working values, first group ----
    double lastCheckLatitude = 0.0;  // position at the last static collision check
    double lastCheckLongitude = 0.0;
    std::int64_t timeAtStand = 0;     // system clock, 100 ns units
    std::int32_t extensionCount = 0;  // samples still to add to a dry stream; -1 used up
    std::uint32_t holdingSince = 0;   // tick
    bool atStandChecked = false;
    bool holding = false;
    double latitudeStep = 0.0;  // degrees per tick
    double longitudeStep = 0.0;
    double pitchStep = 0.0;  // radians per tick
    double bankStep = 0.0;
    double headingStep = 0.0;
    double altitudeStep = 0.0;   // feet per tick
    double verticalSpeed = 0.0;  // feet per minute; the block gets it / 60
    double trueAirspeed = 0.0;   // knots; negative while pushing back
    GroundCurve curve;
    double curveParameter = 0.0;
    double curveParameterStep = 0.0;
    double curveAngle = 0.0;  // degrees
    GroundTickCache groundTick;  // the ground tick's values of the current leg or curve
    PosSample alternativePushBackEnd;
    double lastTriedParkLatitude = 0.0;
    double lastTriedParkLongitude = 0.0;
    std::int32_t maxAdvance = 1000;  // ticks a sample may come earlier than the feed's due tick
    std::int32_t maxDelay = 1000;    // ticks it may come later
    // The feed's due tick of the first sample (the one last reached), before re-timing:
    // with the second's it gives the feed's own time for the leg. 0: the first sample
    // is where the engine put the aircraft (on the ground the leg then has until the
    // second is due).
    std::uint32_t firstFeedDue = 0;
    // The feed's newest ground line taken, for marking the next one far from it, and
    // the speed its positions showed from the ground line before it (knots; 0 when
    // they showed none: no line before, the position repeated, a gap or the air).
    FeedGroundLine lastGroundLine;
    double lastGroundLineShownKnots = 0.0;
    // Where the roll's line starts (the first line reached at a roll's speed) and the
    // tick of the roll's newest leg (0: no roll's line): the line runs from there
    // through the line the aircraft reached; a roll after a pause starts a new one.
    double rollLineLatitude = 0.0;
    double rollLineLongitude = 0.0;
    std::uint32_t rollLineTick = 0;
    // The feed's line before the newest and the leg that led to it, for a speed from
    // positions where the lines say 0 (its knots: the speed its positions showed, 0
    // where they stood); and the speed jumps kept.
    FeedGroundLine feedLineBefore;
    FeedLeg feedLegBefore;
    SpeedJump speedJump;
    // The feed's newest line dropped for coming too soon after the one before: a
    // line taken after it that repeats its position is timed from it.
    PosSample lineTooSoon;
    bool hasLineTooSoon = false;
    // The feed's lines that came while its object was being taken out to be made
    // again: taken, in order, once it is back in the buffer.
    std::vector<TrafficUpdate> heldWhileRemade;

    AcMoveState moveState = AcMoveState::Birth;
    AcMoveState previousMoveState = AcMoveState::Birth;
    bool departureMark = false;
    bool onGround = false;  // bound with its newest sample on the ground, or touched down
    bool flightPlanGiven = false;
    bool proximityMark = false;  // came too close to the user aircraft while buffered

    // ---- movement working values, second group ----
    std::int32_t rotationCountdown = 1;
    std::int32_t pushBackCountdown = 0;
    std::int32_t movesAwayFromStand = 0;
    // The due tick of the feed's first line of its present move away from the stand
    // (0: none): a move the feed keeps for a spike's time from then is a departure.
    std::uint32_t movedAwayDue = 0;
    // From when a parked aircraft stood on its stand's long hold, kept when a line of
    // its feed away from the stand ends that hold before it leaves (0: not known).
    std::uint32_t standHoldFrom = 0;
    // The heading the aircraft steers by (radians): the bearing from the first to the
    // second sample; set at spawn on the ground, 0 in the air.
    double targetHeading = 0.0;
    double heightAboveGround = 2500.0;  // feet, as the simulator last reported it
    double heightOverLandingElevation = 0.0;
    double touchDownHeading = 0.0;
    double nearestAfterPushBack = 0.0;  // nautical miles
    double firstStandDistance = 0.0;
    double lastStandDistance = 0.0;
    double turnInPlaceAngle = 0.0;  // degrees
    double headingOverride = 0.0;   // radians, used when created again after a livery respawn
    bool hasHeadingOverride = false;
    bool tailToTheLeft = false;
    bool sideChosen = false;
    double landingElevation = 0.0;
    bool hasLandingElevation = false;
    std::uint32_t flarePhase = 0;
    bool landing = false;
    bool landed = false;
    bool towed = false;
    bool goAround = false;
    bool takeOffRun = false;
    bool cruiseSet = false;
    bool approachLightsSet = false;
    bool deRotating = false;
    bool rollingOut = false;
    bool leavingStand = false;
    bool turningInPlace = false;
    // Waiting for its feed at its last line, it turns to where that line pointed.
    bool facingLastLine = false;
    // The feed's ground lines that came while the engine pushed the aircraft back:
    // taken in order once the push back has ended (a feed that comes back after a
    // silence may already be taxiing far from the stand). Last: only a push back
    // reads it, and the hot fields keep their places.
    std::vector<PosSample> heldWhilePushingBack;
    // The line being taken said 0 kt and carries the speed its own positions showed.
    bool lineSpeedShown = false;

    // A new live aircraft in the buffer: its first sample, its data (moved in) and
    // the feed's time stamp of that sample.
    LiveAc(const PosSample& first, AcData&& data, double timestamp);
};

// One static parked aircraft.
struct StaticAc : AcData {
    std::uint32_t objectId = 0;
    double latitude = 0.0;  // degrees, its place
    double longitude = 0.0;
    double heading = 0.0;  // radians, as the stand holds it
    std::uint64_t parkedAt = 0;
    std::uint32_t standId = 0;
    AcSimState simState = AcSimState::Buffer;
    std::uint32_t throttleStage = kNoThrottleStage;
    std::uint32_t flapsStage = kNoFlapsStage;
    bool cargoStand = false;
    bool removalPending = false;
    bool eraseFromBuffer = false;
    bool erase = false;

    StaticAc(AcData&& data, std::uint32_t standId, double latitude, double longitude, double heading, bool cargoStand);
};

// A change of the move state keeps the old one as the previous state; setting the
// state the aircraft already has changes nothing.
void gf_setMoveState(LiveAc& ac, AcMoveState state);

// Whether a callsign ends with "_" (the mark of a ghost).
bool gf_endsWithUnderscore(std::string_view callsign);

// A rotorcraft has no gear, flaps or spoilers to set and keeps its throttle.
bool gf_isRotorcraft(const AcData& ac);

// Where the aircraft stands or flies in the simulator now.
LatLon gf_position(const LiveAc& ac);

}  // namespace clv
