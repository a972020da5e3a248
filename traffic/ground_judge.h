#pragma once
// The one judge of a line of the feed that lies beyond where an aircraft on the
// ground can drive: whether the line is nothing (a spike the feed takes back), a
// drive, or a jump (the aircraft leaves the simulator and is created again at
// the line). Every rule that finds a far line asks it, when the line is played;
// none acts on a line that has only come in.
//
// Who finds far lines: the intake marks a taxiing aircraft's line beyond reach of
// the line before it (gf_beyondReach, in the feed's time between them); a holding
// aircraft's line beyond the hold's threshold, a parked one's beyond its stand's
// near limit or one its stand's wander rule finds leaving, a pushed-back one's
// beyond the shortest jump and one driving onto its stand whose line lies
// beyond the near limit are queued (gf_queueFarLine) and the aircraft stays as it
// is; the step when a leg starts asks about its line (gf_takeFarLine), and no
// corner is driven towards a line beyond reach (gf_beyondADrive), nor towards one
// beyond its lines' speed whose lines after it are still to come in; on a take-off or
// landing roll the step asks about every line, which is far when it lies off the
// roll's line (to the side of the line from where the aircraft is, the way its
// feed's queued lines lie; or behind it), or beyond the reach of its lines' speed (a
// line back from such a line along the roll's line is one the roll reaches), or,
// slower, beyond reach; in the air, a leg from the engine's guess of a flight its feed
// left dry to a line on the ground beyond reach is a jump too; no corner of a
// roll turns towards a line off its line. A roll without its line (too slow for one,
// or still catching up with it) takes any line its feed takes back for a spike and
// turns no corner towards it, as a taxiing aircraft does. The feed takes a line back
// also where its next line goes on from the line before it at their own speed while
// the far line lies well off their way (the aircraft, moving on, may by then be
// nearer the far line than the line back): taxiing, holding or pushed back, and on a
// roll too slow for its line (where the lines on either side both move along the way
// between them, that way is its runway, and the line is off it whatever their speed
// reaches); on a roll fast enough for a line but still catching up with it, only
// there, and only where the line back lies on the line the line before goes along
// (its own track) while the far line does not. On a roll with a line, a line back that has slowed below a roll's speed
// (turning off) may lie off the roll's line, when well nearer it than the far line. A
// line nearer the aircraft is no way back where the far line went on from the line
// before it at the lines' speed and the feed goes on from the far line past it: the
// nearer line was the spike. A
// line that would start a standing aircraft moving is weighed once the feed's lines
// for a spike's time after it have come in, still before it is played (the push back
// needs that time); any other
// when it is played (taxiing, a line its feed may yet take back as a detour is
// weighed again once the lines after its line back are in, the aircraft waiting
// where it is no longer than the slack). What judges something else: the stand's wander within its
// near limit (which lines of a parked aircraft's feed move it away), the "behind"
// of the ground and the roll-out's restart (a direction, not a reach), and the
// intake's speed jumps (a glitch of the speed, not of the
// position).
#include <cstdint>
#include <string_view>

#include "core/geodesy.h"
#include "traffic/traffic_engine.h"

namespace clv {

// Where an aircraft is on the ground, in words: its move state and the marks of
// the rolls, the hold and the stand read together.
enum class GroundState : std::uint8_t {
    NotOnTheGround,  // in the air, or not in the simulator
    Parked,          // on its stand
    LeavingStand,    // on its stand, to push back or pull out at its next step
    DrivingToStand,  // driving onto its stand
    PushingBack,
    PushedBack,  // waiting where the push back ended
    Taxiing,
    Holding,  // taxiing, standing at the end of its feed's lines
    TakeOffRoll,
    LandingRoll,  // landing, touching down or rolling out
};

GroundState gf_groundState(const LiveAc& ac);
std::string_view gf_groundStateName(GroundState state);
// Taxiing (or holding) in move state taxi, in none of the rolls.
bool gf_taxiingOnTheGround(const LiveAc& ac);

// What a far line does.
enum class FarLineVerdict : std::uint8_t {
    Drive,  // the aircraft drives (or, on its stand, leaves it) towards the line
    Spike,  // the feed takes the line back: nothing happens
    Jump,   // the aircraft leaves the simulator and is created again at the line
};

std::string_view gf_farLineVerdictName(FarLineVerdict verdict);

// What the judge looks at.
struct FarLine {
    GroundState state = GroundState::Taxiing;
    // From where the aircraft is in the simulator to the line.
    double metres = 0.0;
    // The aircraft's ground bound towards the line (knots).
    double boundKnots = 0.0;
    // The time it has to get there: from when it can start for the line to when the
    // line is played (seconds).
    double seconds = 0.0;
    // The line is in the air.
    bool airborne = false;
    // Seconds of the feed from the line to its first line back within reach of
    // where the aircraft is; negative when the feed does not come back.
    double backAfterSeconds = -1.0;
    // On a roll fast enough to have a line: how far the line lies to the side of the
    // line the aircraft rolls along (from where it is, the way its feed's queued lines
    // lie), metres; behind the aircraft, 0 within a few metres and the largest
    // double beyond. Negative without a roll's line.
    double offTheRollMetres = -1.0;
    // On a roll too slow to have a line: the line lies a jump away behind the way the
    // nose points. Rolling out that is far (a roll-out does not turn back); on a
    // take-off run, which may still be lining up, a spike where the feed takes it back.
    bool behindTheRoll = false;
    // On a roll with a line, whose lines give their speed: the line lies beyond the
    // reach of that speed (at the ground bound) by the time it is played.
    bool beyondTheRollsReach = false;
};

// A line the aircraft reaches at its bound no later than this after the line's
// time is driven to: the narrowest delay a late aircraft catches up.
inline constexpr double kFarLineSlackSeconds = 5.0;
// Nearer than this a line is always driven to.
inline constexpr double kShortestJumpMetres = 100.0;
// A feed that leaves and comes back within this many seconds changed nothing.
inline constexpr double kSpikeSeconds = 10.0;
// An object lives at least this long (ticks) before it is taken out for a jump,
// however the jump was found: a jump that comes sooner after the one before is
// waited for, and the object made once, there; one found sooner by the aircraft's
// own lateness is played when the life is over.
inline constexpr std::uint32_t kShortestJumpLifeTicks = 2000;
// A stand's own limits: within the near one the feed wanders round a parked
// aircraft (the stand check judges that); beyond the far one the aircraft is
// created again at the line rather than leaving its stand for it.
inline constexpr double kNearStandMetres = 85.0;
inline constexpr double kFarFromStandMetres = 200.0;
// A roll has a line from this speed on (knots, the line it rolls from): slower, an
// aircraft lining up (its take-off run is known from its feed's lines long before it
// is played) or turning off still turns, and only the reach judges; so it does for an
// aircraft not yet at the line it reached (late off the hold, still lining up).
inline constexpr double kRollLineKnots = 40.0;
// A line farther than this to the side of a roll's line is off it: at roll speeds an
// aircraft does not leave the runway's line between two lines of its feed, and a
// runway's centre line is followed within a few metres.
inline constexpr double kRollOffLineMetres = 20.0;

// A line of a taxiing aircraft that its feed leaves again is a detour only when it
// lies farther than this off the way of the lines around it (nearer, driving to it
// strays no farther than a feed wanders on a taxiway); the leg out of it lies this much
// beyond the lines' speed too.
inline constexpr double kDetourOffMetres = 40.0;

// How far from one line of the feed another may lie and still be on the way the
// lines go: what their speed (`knots`) drives in the feed's `seconds` between them,
// and a detour more. Between two lines that say their speed, the larger bounds the
// way (a taxi keeps its speed; a roll gains it from one to the other). A speed their
// positions showed (`shown`) lags a roll that gains several knots a second: from a
// roll's speed on, the ground bound's factor.
double gf_detourReachMetres(double knots, double seconds, bool shown);
// The same between two lines of the feed `seconds` apart: the larger of their
// speeds, shown where either's was.
double gf_detourReachMetres(const clv::PosSample& from, const clv::PosSample& to, double seconds);

// The one measure of reach: whether a line `metres` away is beyond what the
// aircraft drives at `boundKnots` in `seconds` and the slack.
bool gf_beyondReach(double metres, double boundKnots, double seconds);

// The verdict.
FarLineVerdict gf_judgeFarLine(const FarLine& line);

}  // namespace clv

// ---- the judge's questions and actions on a live aircraft --------------------------------
// Whether the leg from `from` to `to`, a line of the feed, lies beyond the aircraft's
// reach: at its bound it would end more than the slack after the line's time; on
// a roll, whether `to` lies off the roll's line through `from`.
bool gf_beyondADrive(const clv::LiveAc& ac, const clv::PosSample& from, const clv::PosSample& to);
// The second sample is played now (or the leg to it starts): when it is a far line,
// the judge's verdict is carried out. True when the aircraft was taken out of the
// simulator (a jump) or the step is done; false when the movement goes on with it.
bool gf_takeFarLine(clv::TrafficEngine& engine, clv::LiveAc& ac);
// A leg of a landing aircraft still in the air starts towards a line on the ground
// (the touch-down, or the lines of the roll before the aircraft is down): a line off
// the approach's line that the feed takes back within a spike's time, with a later
// line on that line, is a spike of the roll's first lines and is dropped. A line the
// feed keeps is flown to, as before.
void gf_judgeTouchDownLine(clv::LiveAc& ac);
// In the air, a leg towards a line on the ground where the aircraft's place is the
// engine's guess (its feed fell silent in flight and came back landed): a line it
// cannot reach by the time the line is played, at its lines' bound, is a jump. It
// flies on towards the line until then and is created again there, on the ground.
// True when it was taken out of the simulator.
bool gf_takeLandingJump(clv::TrafficEngine& engine, clv::LiveAc& ac);
// In the air on a leg that ends on the ground (or, landing, just above it): whether
// the leg after it, on the ground, goes to a line off the landing roll's line (the
// approach's way through the line the leg ends at). The nose does not turn towards
// such a line before the aircraft is down: on the ground the judge weighs it.
bool gf_nextLegLeavesTheRunway(const clv::LiveAc& ac);
// The hold the engine made at the end of a stream (or the week-long one of a
// parked aircraft) ends now: the first sample is due at once, a new phase starts.
void gf_endExtensionHold(clv::LiveAc& ac);
// Queues a line far from where an active aircraft on the ground is; it stays as it
// is until the line is played and the judge decides. False where the aircraft is
// not on the ground in the simulator.
bool gf_queueFarLine(clv::LiveAc& ac, clv::PosSample& s);
// A pushed-back aircraft leaves the end of its push back: it taxies from there.
void gf_taxiFromPushBack(clv::LiveAc& ac);
