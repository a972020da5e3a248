// New samples of an aircraft that already exists: whether a sample joins the
// queue, replaces what is queued or only steers the movement, and the cleaning of
// the queue's tail (jitter and short stops on the ground, samples pointing
// backwards while landing).
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "link/sim_ids.h"
#include "traffic/ground_judge.h"
#include "traffic/live_movement.h"

namespace {

using namespace clv;

// Positions closer than this in both latitude and longitude are one position.
constexpr double kJitterDegrees = 0.00015;
// A line's track this far off the way its lines came points back against it.
constexpr double kTrackAgainstTheWayDegrees = 120.0;
constexpr double kFastTakeOffRunKnots = 30.0;
constexpr double kJitterTakeOffRunKnots = 50.0;
constexpr double kStoppedFastKnots = 50.0;
// A short move straight along the reported track, with a speed, is a move (a start
// from a standstill, or a slow taxi with close lines), not jitter.
constexpr double kAlongTrackDegrees = 10.0;
// Push back: the aircraft leaves the push-back position for a sample this far away.
constexpr double kLeaveRadii = 2.75;
constexpr double kHoldRadii = 6.0;
constexpr std::uint32_t kTouchAndGoThrottleStage = 3;
constexpr std::int32_t kTouchAndGoDelay = 5000;
constexpr std::int32_t kTouchAndGoAdvance = 3000;
// Samples pointing this far off the heading are behind the aircraft.
constexpr double kBackwardsDegrees = 100.0;
// On the ground a line this far off the way the aircraft drives is a spike of the
// feed (no aircraft reverses between two lines but in a push back); legs shorter
// than this give no direction. It judges a direction, not a reach: a line beyond
// reach is marked far and weighed by the judge of far lines instead.
constexpr double kGroundBackwardsDegrees = 100.0;
constexpr double kDirectionMetres = 5.0;
constexpr double kLandingBackwardsDegrees = 90.0;
// A line this far behind a rolling-out aircraft says the feed's runway lies
// elsewhere (a direction, not a reach): the roll starts again from where it is.
constexpr double kRollOutBackwardsDegrees = 150.0;
constexpr double kLandingSpeedCapKnots = 40.0;
// A stop at least this long stays.
constexpr double kLongStopSeconds = 15.0;
constexpr std::size_t kStopLookBackFirst = 3;
constexpr std::size_t kStopLookBackLast = 7;
// Lines closer than this repeat one position (a stale feed).
constexpr double kStalePositionMetres = 1.0;
// Positions that move faster than their lines say, leg after leg at about one
// speed (within this), along the lines' track (within this) and with lines at most
// this far apart, show the aircraft's speed better than the lines do.
constexpr double kShownSteadyKnots = 10.0;
constexpr double kShownAlongDegrees = 30.0;
constexpr double kShownGapSeconds = 15.0;
// ...and only by more than this: a roll slowing down shows its leg's mean speed, a
// few knots above the speed at its line, which still bounds the leg from the line.
constexpr double kShownAboveKnots = 10.0;
// The fastest an aircraft gains speed from a standstill on the ground: a take-off run's
// first seconds, with room to spare.
constexpr double kFastestStartKnotsPerSecond = 5.0;

bool lf_samePosition(const PosSample& a, const PosSample& b) {
    return a.latitude == b.latitude && a.longitude == b.longitude;
}

double lf_bearing(const PosSample& from, const PosSample& to) {
    return gf_bearing(LatLon{from.latitude, from.longitude}, LatLon{to.latitude, to.longitude});
}

// The way the queued lines went into the newest (from the one before it), where the
// two lie far enough apart to give one.
std::optional<double> lf_wayIntoTheNewest(const LiveAc& ac) {
    const std::size_t n = ac.samples.size();
    if (n < 2 || gf_distanceNm(ac.samples[n - 2], ac.samples[n - 1]) * kMetresPerNm < kDirectionMetres)
        return std::nullopt;
    return lf_bearing(ac.samples[n - 2], ac.samples[n - 1]);
}

bool lf_inTheAir(const LiveAc& ac) { return ac.simState == AcSimState::Active && !ac.onGround; }

// The feed's clock for a line: its stamp, or its due tick where it had none.
double lf_lineSeconds(const PosSample& s) {
    return s.feedTime > 0.0 ? s.feedTime : static_cast<double>(s.dueTick) / kTicksPerSecond;
}

// How far the newest queued line lies to the side of the way the lines before it went
// (along `heading` where they give none).
double lf_offTheWayBefore(const LiveAc& ac, double heading) {
    const std::size_t n = ac.samples.size();
    const PosSample& last = ac.samples[n - 1];
    const PosSample& before = ac.samples[n - 2];
    double way = heading;
    if (n >= 3) {
        const PosSample& first = ac.samples[n - 3];
        if (!first.holdMark && gf_distanceNm(first, before) * kMetresPerNm >= kDirectionMetres)
            way = lf_bearing(first, before);
    }
    const double metres = gf_distanceNm(before, last) * kMetresPerNm;
    return metres * std::fabs(std::sin(gf_headingDiff(way, lf_bearing(before, last))));
}

// Whether `to` lies beyond what the lines' speed drives from `from` in the feed's
// time between them, by more than a detour.
bool lf_detourAway(const PosSample& from, const PosSample& to) {
    const double seconds = std::max(0.0, lf_lineSeconds(to) - lf_lineSeconds(from));
    return gf_distanceNm(from, to) * kMetresPerNm > gf_detourReachMetres(from, to, seconds);
}

// The newest queued lines went on from one another, but the first of them leapt a
// detour away from the line before (a spike of several lines): `s` comes back to
// where that line's way goes on, nearer to it than the newest, or on along its way
// with a leap from the newest (the feed left the spike, the aircraft moved on).
bool lf_backFromADetour(const LiveAc& ac, const PosSample& s) {
    const PosSample* after = nullptr;  // the feed's line after the one looked at
    for (std::size_t i = ac.samples.size(); i-- > 0;) {
        const PosSample& line = ac.samples[i];
        if (line.feedTime <= 0.0) continue;  // the engine's own: the feed gave it no time
        if (after != nullptr && lf_detourAway(line, *after))
            return !line.jumpMark && !lf_detourAway(line, s) &&
                   (gf_distanceNm(line, s) < gf_distanceNm(ac.samples.back(), s) ||
                    lf_detourAway(ac.samples.back(), s));
        after = &line;
    }
    return false;
}

// A line on the ground that lies behind the way the aircraft drives: the direction
// of the newest queued leg; with one sample queued, the heading of a taxiing
// aircraft or the track of one not yet created.
bool lf_behindOnTheGround(const LiveAc& ac, const PosSample& s) {
    const bool birth = ac.moveState == AcMoveState::Birth;
    if (s.airborne || s.holdMark || ac.samples.empty() || (ac.moveState != AcMoveState::Taxi && !birth)) return false;
    const PosSample& last = ac.samples.back();
    if (last.airborne || (!birth && !ac.onGround)) return false;
    // On a roll the judge weighs a line off the roll's line, behind it too, when it is
    // played: the lines after one off it are the roll's again.
    if (ac.takeOffRun && gf_lineKnots(last) >= kRollLineKnots) return false;
    // Nor is a far line queued last (the judge weighs it when it is played): the
    // line after it may be the feed's way back from a spike.
    if (last.holdMark || last.jumpMark || gf_distanceNm(last, s) * kMetresPerNm < kDirectionMetres) return false;
    double way = birth ? last.track * kDegToRad : ac.simPosition.trueHeading;
    if (ac.samples.size() >= 2) {
        const PosSample& before = ac.samples[ac.samples.size() - 2];
        const double leg = gf_distanceNm(before, last);
        if (before.holdMark || before.jumpMark || leg * kMetresPerNm < kDirectionMetres) return false;
        // After a leap (a jump's length, or faster than its lines' bound in the feed's
        // own time), or a detour well off the way the lines went before it, the feed
        // that comes back towards where it left that way is no line behind: the judge
        // weighs the leap or detour with it.
        const double legSeconds = lf_lineSeconds(last) - lf_lineSeconds(before);
        const bool leap = leg * kMetresPerNm >= kShortestJumpMetres ||
                          (legSeconds > 0.0 && leg / legSeconds * kSecondsPerHour > gf_groundBoundKnots(before, last, false));
        if ((leap || lf_offTheWayBefore(ac, way) > kDetourOffMetres) &&
            gf_distanceNm(before, s) < gf_distanceNm(last, s))
            return false;
        if (lf_backFromADetour(ac, s)) return false;
        way = lf_bearing(before, last);
    }
    return gf_headingDiffDegrees(lf_bearing(last, s), way) >= kGroundBackwardsDegrees;
}

// The feed has the aircraft standing at its line: the line says so, and the position
// was given longer than a moving aircraft's stale one, or was come to at a crawl, or
// the line wandered round it (a position given again at once, exactly, may be a
// moving aircraft's stale one).
bool lf_feedStood(const FeedGroundLine& line) {
    if (!(line.knots < kStaleKnots)) return false;
    return line.time - line.since > kStalePositionSeconds || line.wandered ||
           (line.cameKnots >= 0.0 && line.cameKnots < kStaleKnots);
}

// Whether `s` lies beyond the aircraft's reach from the feed's line before it, in
// the feed's own time since that line's position was last reported (while the
// feed repeated a position the aircraft stood there, and would have to make up the
// whole way at once): the judge's measure, at the bound the two lines give.
// A line whose speed its own positions showed (it said 0 kt) is bounded by the line
// before only: the speed of a leap would make the leap its own reach.
// Where the feed had the aircraft standing, it starts from rest: no aircraft on the
// ground gains speed faster than a take-off run, and a line farther than that allows
// is far however fast a taxi may go.
bool lf_beyondReachOfLine(const FeedGroundLine& from, const PosSample& s, bool speedShown) {
    const double seconds = std::max(0.0, lf_lineSeconds(s) - from.time);
    const double metres = gf_distanceNm(from.latitude, from.longitude, s.latitude, s.longitude) * kMetresPerNm;
    const double fromRestMetres =
        0.5 * kFastestStartKnotsPerSecond * kMetresPerNm / kSecondsPerHour * seconds * seconds;
    if (metres >= kShortestJumpMetres && lf_feedStood(from) && metres > fromRestMetres) return true;
    PosSample before;
    before.latitude = from.latitude;
    before.longitude = from.longitude;
    before.groundSpeed = from.knots;
    before.lineKnots = from.knots;
    PosSample to = s;
    if (speedShown) to.lineKnots = 0.0;
    return gf_beyondReach(metres, gf_groundBoundKnots(before, to, false) * kGroundBoundPlanShare, seconds);
}

// The speed the positions show from the feed's ground line `from` to `s`, `nm`
// apart (knots); 0 over a gap.
double lf_shownKnots(const FeedGroundLine& from, const PosSample& s, double nm) {
    const double seconds = lf_lineSeconds(s) - from.time;
    if (!(seconds > 0.0) || seconds > kShownGapSeconds) return 0.0;
    return nm / seconds * kSecondsPerHour;
}

double lf_nmFrom(const FeedGroundLine& from, const PosSample& s) {
    return gf_distanceNm(from.latitude, from.longitude, s.latitude, s.longitude);
}

// A ground line whose positions, like those of the line before, go faster than it
// says, steadily and along its track: the speed they show is the line's speed for
// the bound and the reach (a speed field that reads low would leave the aircraft
// behind its feed, and each leg it started late would look beyond reach). Only the
// bound: what the line says still decides a take-off run.
void lf_takeTheShownSpeed(const LiveAc& ac, PosSample& s) {
    const FeedGroundLine& line = ac.lastGroundLine;
    if (s.airborne || !line.known || !(gf_lineKnots(s) > 0.0) || !(ac.lastGroundLineShownKnots > 0.0)) return;
    const double shown = lf_shownKnots(line, s, lf_nmFrom(line, s));
    if (shown <= gf_lineKnots(s) + kShownAboveKnots || std::fabs(shown - ac.lastGroundLineShownKnots) > kShownSteadyKnots)
        return;
    const double way = gf_bearing(LatLon{line.latitude, line.longitude}, LatLon{s.latitude, s.longitude});
    if (gf_headingDiffDegrees(way, s.track * kDegToRad) > kShownAlongDegrees) return;
    s.lineKnots = shown;
    s.speedShown = true;
}

// Taxiing in the simulator, or being created there again on the ground (a jump
// played a moment ago: the feed's next jump may come in before the new object is
// bound, and driven it would race across the airport).
bool lf_taxiingInTheSim(const LiveAc& ac) {
    const bool inTheSim = ac.simState == AcSimState::Active || ac.simState == AcSimState::Adding2Sim;
    return gf_taxiingOnTheGround(ac) && inTheSim;
}

// A ground line beyond reach of the feed's line before it (taxiing, or rolling out) is
// marked far: the judge weighs it when it is played, knowing what the feed did next.
void lf_markFarLine(const LiveAc& ac, PosSample& s) {
    if (!s.airborne && ac.lastGroundLine.known && lf_beyondReachOfLine(ac.lastGroundLine, s, ac.lineSpeedShown)) s.jumpMark = true;
}

// Remembers a ground line taken into the queue, for judging the next.
void lf_noteGroundLine(LiveAc& ac, const PosSample& s) {
    if (s.airborne) {
        ac.lastGroundLine.known = false;
        ac.lastGroundLineShownKnots = 0.0;
        return;
    }
    FeedGroundLine& line = ac.lastGroundLine;
    const double seconds = lf_lineSeconds(s);
    const double nm = line.known ? lf_nmFrom(line, s) : 0.0;
    if (line.known && nm * kMetresPerNm < kStalePositionMetres) {
        line.time = seconds;
        line.knots = s.groundSpeed;
        line.wandered = s.wander;
        ac.lastGroundLineShownKnots = 0.0;
        return;
    }
    const double shown = line.known ? lf_shownKnots(line, s, nm) : 0.0;
    const bool cameWithin = line.known && seconds > line.time && seconds - line.time <= kShownGapSeconds;
    ac.lastGroundLineShownKnots = shown;
    line = FeedGroundLine{true, s.latitude, s.longitude, seconds, seconds, s.groundSpeed, cameWithin ? shown : -1.0};
}

// Parked on, or driving onto, its stand in the simulator.
bool lf_standingOnTheGround(const LiveAc& ac) {
    return ac.simState == AcSimState::Active &&
           (ac.moveState == AcMoveState::Parked || ac.moveState == AcMoveState::Parking);
}

// Standing there (or where its push back ended) with a far line of its feed queued
// (or on the ground with one in the air): the feed's next lines queue behind it
// until the judge weighs it.
bool lf_waitsForAFarLine(const LiveAc& ac) {
    const bool standing = lf_standingOnTheGround(ac) ||
                          (ac.simState == AcSimState::Active && ac.moveState == AcMoveState::PushedBack);
    if (!standing && !(ac.onGround && ac.simState == AcSimState::Active)) return false;
    // A taxiing aircraft's lines after a far line on the ground take their usual
    // way; one in the air after them would start a take-off now.
    return std::any_of(ac.samples.begin(), ac.samples.end(),
                       [standing](const PosSample& q) { return q.jumpMark && (standing || q.airborne); });
}

void lf_raiseDue(const LiveAc& ac, PosSample& s) {
    if (!ac.samples.empty()) s.dueTick = std::max(s.dueTick, ac.samples.back().dueTick + 1);
}

std::uint32_t lf_nowPlusOne() { return static_cast<std::uint32_t>(gf_tickNow() + 1); }

// The push-back side from the first sample of the push back: its heading (or
// track) against the aircraft's says which way the tail swings.
void lf_choosePushBackSide(LiveAc& ac, const PosSample& s) {
    if (STRAIGHT_PBS_ONLY.value || ac.pushBackCountdown != 2) return;
    double heading = 0.0;
    if (s.hasHeading) {
        heading = s.heading;
    } else {
        if (s.track == 0.0) return;
        heading = s.track * kDegToRad;
    }
    ac.tailToTheLeft = gf_headingDiff(ac.simPosition.trueHeading, heading) > 0.0;
    ac.sideChosen = true;
}

// Two fast lines start a take-off run only where they show a roll: one of them went
// along its track, or the two went on one way. A spike's leap out and the feed's way
// back from it show a roll's speed too, but aside from their track and turning back.
bool lf_showsARoll(const LiveAc& ac, const PosSample& s) {
    const PosSample& last = ac.samples.back();
    if (gf_distanceNm(last, s) * kMetresPerNm < kDirectionMetres) return true;  // a repeat shows no way
    const double leg = lf_bearing(last, s);
    if (gf_headingDiffDegrees(leg, s.track * kDegToRad) <= kShownAlongDegrees) return true;
    const std::optional<double> in = lf_wayIntoTheNewest(ac);
    if (in && gf_headingDiffDegrees(*in, last.track * kDegToRad) <= kShownAlongDegrees) return true;
    return gf_headingDiffDegrees(leg, in.value_or(ac.simPosition.trueHeading)) < kGroundBackwardsDegrees;
}

// Pushed back: a sample near the push-back position keeps the aircraft waiting;
// one far enough away starts the taxi; one that a taxiing aircraft's judge would
// weigh (beyond the shortest jump) starts it only once the judge has seen the feed
// keep it. True when the sample is taken.
bool lf_pushedBackSample(LiveAc& ac, PosSample& s) {
    const double d = gf_distanceNm(s.latitude, s.longitude, ac.simPosition.latitude, ac.simPosition.longitude);
    if (!(d > kLeaveRadii * ac.radius && d > ac.nearestAfterPushBack)) {
        if (d <= kHoldRadii * ac.radius) {
            if (!ac.holding) {
                ac.holding = true;
                ac.holdingSince = static_cast<std::uint32_t>(gf_tickNow());
            }
            ac.nearestAfterPushBack = d;
            return false;
        }
    }
    if (d * kMetresPerNm >= kShortestJumpMetres && gf_queueFarLine(ac, s)) return false;
    s.holdMark = false;
    gf_taxiFromPushBack(ac);
    return true;
}

// A landing that turned into a take-off again.
void lf_touchAndGo(TrafficEngine& e, LiveAc& ac) {
    const bool rotorcraft = ac.category == AcCategory::Rotorcraft;
    gf_setMoveState(ac, AcMoveState::Taxi);
    ac.takeOffRun = true;
    if (ac.throttleStage != kTouchAndGoThrottleStage) {
        gf_queueAcEvent(e, ac, THROTTLE_SET, kThrottleValues[kTouchAndGoThrottleStage]);
        ac.throttleStage = kTouchAndGoThrottleStage;
    }
    if (!rotorcraft) gf_queueAcEvent(e, ac, SPOILERS_SET, kSpoilersOut);
    if (ac.flapsStage != kTaxiFlapsStage && !rotorcraft) {
        gf_queueAcEvent(e, ac, FLAPS_SET, kFlapsValues[kTaxiFlapsStage]);
        ac.flapsStage = kTaxiFlapsStage;
    }
    ac.landing = false;
    ac.landed = false;
    ac.goAround = false;
    gf_queueLightSet(e, ac.objectId, {1, 1, 1, 1, 1, 1, 0});
    ac.maxDelay = kTouchAndGoDelay;
    ac.maxAdvance = kTouchAndGoAdvance;
}

}  // namespace

void decodeExisting(clv::TrafficEngine& engine, clv::LiveAc& ac, clv::PosSample& s) {
    using namespace clv;
    try {
        if (ac.samples.size() > kMaxQueuedSamples) removeAircraftFromSim(engine, ac);
        // A new aircraft's first line is the feed's ground line before its second.
        if (ac.moveState == AcMoveState::Birth && ac.samples.size() == 1 && !ac.lastGroundLine.known &&
            ac.samples[0].feedTime > 0.0)
            lf_noteGroundLine(ac, ac.samples[0]);
        lf_takeTheShownSpeed(ac, s);
        // The hold's threshold only picks the lines the judge weighs when they are
        // played: the feed moved on without the aircraft, which stays until then (the
        // end of a push back has its own reach, below).
        if (ac.holding && ac.moveState != AcMoveState::PushedBack && !ac.samples.empty() &&
            gf_distanceNm(s, ac.samples.front()) * kMetresPerNm > HOLDING_THRESHOLD_METERS.value &&
            gf_queueFarLine(ac, s)) {
            ac.holding = false;
            return;
        }
        if (lf_waitsForAFarLine(ac)) {
            // What the feed does after the far line decides, when it is played,
            // whether it was a jump, a drive or a spike.
            if (!lf_acceptMovingSample(ac, s)) return;  // a stale line
            lf_markFarLine(ac, s);
            s.holdMark = false;
            lf_raiseDue(ac, s);
            ac.samples.push_back(s);
            lf_noteGroundLine(ac, s);
            return;
        }
        bool taken = false;
        switch (ac.moveState) {
            case AcMoveState::Birth:
                if (!ac.samples.empty() && lf_acceptMovingSample(ac, s) && !lf_behindOnTheGround(ac, s)) {
                    lf_raiseDue(ac, s);
                    ac.samples.push_back(s);
                    lf_noteGroundLine(ac, s);
                }
                return;
            case AcMoveState::Parking:
            case AcMoveState::Parked:
                if (ac.simState == AcSimState::Buffer || ac.simState == AcSimState::Adding2Sim) return;
                taken = engine.parking().checkStandSample(engine, ac, s);
                break;
            case AcMoveState::PushingBack:
                lf_choosePushBackSide(ac, s);
                if (!s.airborne && ac.heldWhilePushingBack.size() < kMaxQueuedSamples)
                    ac.heldWhilePushingBack.push_back(s);
                return;
            case AcMoveState::PushedBack: taken = lf_pushedBackSample(ac, s); break;
            case AcMoveState::Taxi:
            case AcMoveState::TakeOff:
            case AcMoveState::Flying:
                if (ac.samples.empty()) {
                    taken = true;  // nothing to compare with (a buffered aircraft that lost its samples)
                } else if (!ac.landing && !ac.rollingOut) {
                    if (lf_taxiingInTheSim(ac)) lf_markFarLine(ac, s);
                    // A jump gives no direction to be behind of: it is played as a jump.
                    taken = lf_acceptMovingSample(ac, s) && (s.jumpMark || !lf_behindOnTheGround(ac, s)) &&
                            (ac.extensionCount <= 0 || checkExtendingSituations(ac, s));
                } else {
                    // Rolling out too, a ground line beyond reach of the feed's line
                    // before it is the judge's when it is played: a spike behind the
                    // way would otherwise drop the real lines before it.
                    if (ac.onGround) lf_markFarLine(ac, s);
                    taken = checkNewPosDuringLanding(ac, s);
                }
                break;
        }
        if (!taken) return;

        if (!s.airborne && !ac.samples.empty() && ac.samples.back().holdMark) {
            if (!s.holdMark) {
                removeSmallStop(ac, s);
            } else if (ac.samples.size() >= 2 && std::all_of(ac.samples.begin(), ac.samples.end(),
                                                              [](const PosSample& q) { return q.holdMark; })) {
                ac.samples.resize(1);
            }
        }
        lf_raiseDue(ac, s);
        if (ac.onGround && ac.simState == AcSimState::Active && !ac.takeOffRun) {
            const bool lastAirborne = !ac.samples.empty() && ac.samples.back().airborne;
            if (ac.rollingOut) {
                if (lastAirborne && s.airborne) lf_touchAndGo(engine, ac);
            } else if (ac.moveState == AcMoveState::Taxi) {
                // A far line's speed, or the one of the line after it, comes from a leap
                // the judge has yet to weigh (a spike and the feed's way back): no roll.
                const bool lastFast = !ac.samples.empty() && ac.samples.back().groundSpeed >= kTakeOffRunKnots &&
                                      !ac.samples.back().jumpMark;
                const bool rollLines = !s.airborne && !s.jumpMark && s.groundSpeed >= kTakeOffRunKnots && lastFast &&
                                       lf_showsARoll(ac, s);
                if (rollLines || s.airborne) engine.flight().prepareTakeOff(engine, ac);
            }
        }
        ac.samples.push_back(s);
        lf_noteGroundLine(ac, s);
        if (ac.samples.size() == 2 && ac.samples[0].holdMark && ac.samples[1].holdMark) {
            // A hold the engine made ends now. A line of the feed still to be reached
            // keeps its time: brought forward it would be played seconds after the
            // feed instead of 30 s, and the aircraft would stop short of it.
            if (ac.samples[0].feedTime <= 0.0) ac.samples[0].dueTick = lf_nowPlusOne();
            ac.samples[0].groundSpeed = ac.samples[1].groundSpeed;
        }
    } catch (const std::exception& x) {
        gf_logMarked("{} exception {}", "decodeExisting", x.what());
        throw;
    }
}

bool gf_queueFarLine(clv::LiveAc& ac, clv::PosSample& s) {
    using namespace clv;
    // Parked or driving onto its stand it is on the ground, whatever the flag says.
    if (!(ac.onGround || lf_standingOnTheGround(ac)) || ac.simState != AcSimState::Active || ac.takeOffRun ||
        ac.rollingOut || ac.landing || ac.samples.empty())
        return false;
    switch (ac.moveState) {
        case AcMoveState::PushedBack:
            // It stays where its push back ended until the judge weighs the line.
            if (ac.extensionCount >= 1) {
                ac.samples.resize(1);
                gf_endExtensionHold(ac);
            }
            break;
        case AcMoveState::Taxi:
            if (ac.extensionCount > 0 && !checkExtendingSituations(ac, s)) return false;
            break;
        case AcMoveState::Parked:
        case AcMoveState::Parking:
            // It stays on (or drives on to) its stand until the judge weighs the line: a
            // stand's week-long hold ends now, so the line comes at the feed's time; how
            // long it stood there is kept for when it leaves.
            if (ac.extensionCount >= 1) {
                if (ac.moveState == AcMoveState::Parked && ac.standHoldFrom == 0 &&
                    ac.samples.back().dueTick > kParkedHoldTicks)
                    ac.standHoldFrom = ac.samples.back().dueTick - kParkedHoldTicks;
                ac.samples.resize(1);
                gf_endExtensionHold(ac);
            }
            break;
        default: return false;
    }
    s.holdMark = false;
    s.jumpMark = true;
    lf_raiseDue(ac, s);
    ac.samples.push_back(s);
    lf_noteGroundLine(ac, s);
    return true;
}

void gf_taxiFromPushBack(clv::LiveAc& ac) {
    using namespace clv;
    if (ac.extensionCount >= 1) gf_endExtensionHold(ac);
    ac.sideChosen = false;
    ac.pushBackCountdown = 0;
    gf_setMoveState(ac, AcMoveState::Taxi);
    ac.standLatitude = 0.0;
    ac.standLongitude = 0.0;
    ac.standId = 0;
    ac.parkedAt = 0;
    ac.holding = false;
}

bool lf_acceptMovingSample(const clv::LiveAc& ac, clv::PosSample& s) {
    using namespace clv;
    const PosSample& last = ac.samples.back();
    if (lf_samePosition(s, last)) s.holdMark = true;
    if (ac.category == AcCategory::Rotorcraft) return true;
    if (lf_samePosition(s, last)) {
        if (s.airborne || lf_inTheAir(ac)) return false;
        if (ac.takeOffRun && s.groundSpeed > 0.0 && last.groundSpeed >= kFastTakeOffRunKnots) return false;
        if (s.groundSpeed >= kStaleKnots) return false;
        s.groundSpeed = 0.0;
        return true;
    }
    const bool alongTrack = s.groundSpeed > 0.0 && gf_headingDiffDegrees(lf_bearing(last, s), s.track * kDegToRad) <=
                                                       kAlongTrackDegrees;
    // The first line at a standstill after a roll, on along the way the roll went: that
    // is where the aircraft stopped, not the wander of one that stands. A line farther
    // on than that wander goes, within as much to either side of the way, is where it
    // went on or stopped too, whatever speed its position shows. The way is the last
    // line's track, unless it points back against the way the queued lines came into
    // it from a line that moved: a line that says 0 kt may carry a standing aircraft's
    // track, anywhere (and the lines of one that wanders give no way either).
    const bool stopsOnTheWay = !last.holdMark && last.groundSpeed > 0.0 && [&] {
        const std::size_t n = ac.samples.size();
        const bool cameMoving = n >= 2 && gf_lineKnots(ac.samples[n - 2]) > 0.0;
        const std::optional<double> in = cameMoving ? lf_wayIntoTheNewest(ac) : std::nullopt;
        const double track = last.track * kDegToRad;
        const double way = in && gf_headingDiffDegrees(*in, track) > kTrackAgainstTheWayDegrees ? *in : track;
        const double off = gf_headingDiff(lf_bearing(last, s), way);
        if (s.groundSpeed == 0.0 && std::fabs(off) * kRadToDeg <= kAlongTrackDegrees) return true;
        const double metres = gf_distanceNm(last.latitude, last.longitude, s.latitude, s.longitude) * kMetresPerNm;
        return metres * std::cos(off) > kStandingWanderMetres && std::fabs(metres * std::sin(off)) <= kStandingWanderMetres;
    }();
    if (std::fabs(s.latitude - last.latitude) < kJitterDegrees &&
        std::fabs(s.longitude - last.longitude) < kJitterDegrees && !alongTrack && !stopsOnTheWay) {
        if (s.airborne || lf_inTheAir(ac)) return false;
        if (ac.takeOffRun && s.groundSpeed > 0.0 && last.groundSpeed >= kJitterTakeOffRunKnots) return false;
        // Jitter of a standing aircraft: it stays where it was, for as long as the line
        // says; the line's own time goes with it (the last one's would make every
        // later line of the stand seem as old as the first).
        const std::uint32_t due = s.dueTick;
        const double feedTime = s.feedTime;
        s = last;
        s.jumpMark = false;
        s.dueTick = due;
        s.feedTime = feedTime;
        s.groundSpeed = 0.0;
        s.holdMark = true;
        s.wander = true;
        return true;
    }
    if (s.groundSpeed != 0.0) return true;
    if (!ac.takeOffRun && !s.airborne) return true;
    return last.groundSpeed < kStoppedFastKnots;
}

bool checkExtendingSituations(clv::LiveAc& ac, const clv::PosSample& s) {
    if (ac.samples.empty()) {
        gf_logMarked("{} empty sz?", "checkExtendingSituations");
        return false;
    }
    if (!ac.onGround &&
        gf_headingDiffDegrees(lf_bearing(ac.samples.back(), s), ac.simPosition.trueHeading) >= kBackwardsDegrees)
        return false;
    gf_endExtensionHold(ac);
    ac.holding = false;
    return true;
}

bool checkNewPosDuringLanding(clv::LiveAc& ac, clv::PosSample& s) {
    using namespace clv;
    if (ac.samples.empty()) {
        gf_logMarked("{} empty sz?", "checkNewPosDuringLanding");
        return false;
    }
    if (lf_samePosition(s, ac.samples.back())) return false;
    const double heading = ac.simPosition.trueHeading;
    auto behind = [&](const PosSample& from, double limit) {
        return gf_headingDiffDegrees(lf_bearing(from, s), heading) >= limit;
    };
    // On the ground, a line behind the way a jump away from the line before it is no
    // correction of that line: a spike there would drop the real lines before it. It
    // is far, for the judge to weigh when it is played.
    if (ac.onGround && !s.airborne && behind(ac.samples.back(), kLandingBackwardsDegrees) &&
        gf_distanceNm(ac.samples.back(), s) * kMetresPerNm >= kShortestJumpMetres)
        s.jumpMark = true;
    if (s.jumpMark) {
        // Far: neither the lines before it nor the way they go are judged by it.
    } else if (ac.samples.size() >= 2) {
        if (behind(ac.samples.back(), kLandingBackwardsDegrees)) {
            ac.samples.pop_back();
            if (ac.samples.size() >= 2 && behind(ac.samples.back(), kLandingBackwardsDegrees)) ac.samples.pop_back();
        }
    } else if (ac.landing) {
        if (behind(ac.samples.front(), kLandingBackwardsDegrees)) return false;
    } else if (ac.rollingOut && behind(ac.samples.front(), kRollOutBackwardsDegrees)) {
        if (ac.extensionCount > 0) return false;
        // The feed's runway lies elsewhere: start again from where the aircraft is.
        PosSample restart = ac.samples.front();
        restart.latitude = ac.simPosition.latitude;
        restart.longitude = ac.simPosition.longitude;
        restart.dueTick = lf_nowPlusOne();
        restart.feedTime = 0.0;  // where the aircraft is, not a line of the feed
        ac.samples.clear();
        ac.samples.push_back(restart);
    }
    if (ac.extensionCount > 0) {
        ac.extensionCount = 0;
        gf_startPhaseSlack(ac);
    }
    const PosSample& last = ac.samples.back();
    if (lf_samePosition(s, last)) s.holdMark = true;
    if (s.groundSpeed > last.groundSpeed && s.groundSpeed > kLandingSpeedCapKnots) s.groundSpeed = last.groundSpeed;
    return true;
}

void removeSmallStop(clv::LiveAc& ac, const clv::PosSample& s) {
    try {
        const std::size_t size = ac.samples.size();
        for (std::size_t k = kStopLookBackFirst; k <= kStopLookBackLast && k <= size; ++k) {
            const clv::PosSample& q = ac.samples[size - (k - 1)];
            if (!q.holdMark) {
                checkStops(ac, k - 1, s);
                return;
            }
        }
    } catch (const std::exception& x) {
        gf_logMarked("{}: {}", "removeSmallStop", x.what());
    }
}

void checkStops(clv::LiveAc& ac, std::size_t n, const clv::PosSample& /*next*/) {
    try {
        const std::size_t size = ac.samples.size();
        const clv::PosSample& p = ac.samples.at(size - n);
        const double seconds =
            (static_cast<double>(ac.samples.back().dueTick) - static_cast<double>(p.dueTick)) / 100.0;
        // A long stop stays however close to it the aircraft moves on: the first line
        // after a standstill lies only metres on.
        if (seconds >= kLongStopSeconds) return;
        for (std::size_t i = 0; i + 1 < n; ++i) ac.samples.pop_back();
    } catch (const std::exception& x) {
        gf_logMarked("{}: num:{} {}", "checkStops", n, x.what());
    }
}
