// The one judge of far lines on the ground, and what its verdict does when the
// line is played.
#include "traffic/ground_judge.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/log.h"
#include "core/parameters.h"
#include "traffic/live_movement.h"

namespace {

using namespace clv;

// A roll's direction: from where its line starts to the line reached, once they
// lie this far apart (nearer, a few metres to the side turn it). A line behind the
// aircraft nearer than this is no reverse. A roll's legs this far apart (ticks)
// belong to two rolls.
constexpr double kRollDirectionMetres = 100.0;
constexpr double kRollBackMetres = 5.0;
// A rolling aircraft farther than this from the line it reached is still catching
// up with its feed (a late start off the hold, still turning onto the runway).
constexpr double kAtItsLineMetres = 5.0;
// A roll's way from its lines counts where it is within this of the lines' own track
// (degrees): a runway is straight, a way onto it from a leg across a silence is not.
constexpr double kRollTrackDegrees = 10.0;
constexpr std::uint32_t kRollPauseTicks = 2000;

bool lf_onItsStand(GroundState state) {
    return state == GroundState::Parked || state == GroundState::LeavingStand || state == GroundState::DrivingToStand;
}

bool lf_onARoll(GroundState state) { return state == GroundState::TakeOffRoll || state == GroundState::LandingRoll; }

LatLon lf_at(const PosSample& s) { return LatLon{s.latitude, s.longitude}; }
LatLon lf_here(const LiveAc& ac) { return LatLon{ac.simPosition.latitude, ac.simPosition.longitude}; }

double lf_metres(LatLon a, LatLon b) { return gf_distanceNm(a, b) * kMetresPerNm; }

double lf_secondsUntil(std::uint32_t due, std::int64_t from) {
    return static_cast<double>(std::int64_t{due} - from) / kTicksPerSecond;
}

// The speed the aircraft plans a ground leg at.
double lf_planKnots(const PosSample& from, const PosSample& to) {
    return gf_groundBoundKnots(from, to, false) * kGroundBoundPlanShare;
}

// The speed a roll goes at from its first sample, the line it reached (knots).
double lf_rollKnots(const LiveAc& ac) {
    const PosSample& s0 = ac.samples[0];
    return std::max(gf_lineKnots(s0), s0.groundSpeed);
}

// The speed a roll rolls on at while it waits: its line's own where the line gives
// one, not the speed a late aircraft drove to catch up with that line.
double lf_rollOnKnots(const LiveAc& ac) {
    const PosSample& s0 = ac.samples[0];
    const double line = gf_lineKnots(s0);
    return line > 0.0 ? line : s0.groundSpeed;
}

// The feed's own track of `s` runs along `bearing` (radians), within a runway's
// straightness.
bool lf_tracksAlong(const PosSample& s, double bearing) {
    return gf_headingDiffDegrees(bearing, s.track * kDegToRad) <= kRollTrackDegrees;
}

// The line a rolling aircraft rolls along: through `through` (a line it rolls to;
// null: where it is) the way its feed's roll went, from where the roll's line
// starts to the line the aircraft reached (a line beside it that was driven to turns
// it by little when that is far), or to `through` while the line reached is still
// near that start; along its nose while all are close. None on no roll or one too
// slow to have a line. An aircraft not yet where the line it reached lies (catching
// up, late off the hold) may still be turning onto the runway: neither its nose nor
// where it is gives the line, so only the feed's own lines do, through the line it
// reached; without them the reach judges until it is there.
struct RollLine {
    bool known = false;
    LatLon from{};
    double bearing = 0.0;  // radians
};

RollLine lf_rollLine(const LiveAc& ac, GroundState state, const PosSample* through) {
    RollLine line;
    if (!lf_onARoll(state) || lf_rollKnots(ac) < kRollLineKnots || ac.rollLineTick == 0) return line;
    const LatLon start{ac.rollLineLatitude, ac.rollLineLongitude};
    const PosSample& s0 = ac.samples[0];
    const LatLon reached = lf_at(s0);
    const bool atItsLine = lf_metres(lf_here(ac), reached) <= kAtItsLineMetres;
    // The feed's own lines first: the engine's samples (a dry stream rolling on along
    // the nose, a leg of its own) say where the aircraft goes, not where the roll is,
    // and a line's start may be one of them (a leg across a silence onto the runway):
    // the way counts where the line's own track agrees.
    const auto feedWay = [&](const PosSample* s) {
        if (s == nullptr || s->lineKnots < 0.0 || lf_metres(start, lf_at(*s)) < kRollDirectionMetres) return false;
        return lf_tracksAlong(*s, gf_bearing(start, lf_at(*s)));
    };
    if (feedWay(&s0)) {
        line.bearing = gf_bearing(start, reached);
    } else if (feedWay(through)) {
        line.bearing = gf_bearing(start, lf_at(*through));
    } else if (atItsLine) {
        line.bearing = lf_metres(start, reached) >= kRollDirectionMetres ? gf_bearing(start, reached)
                                                                         : ac.simPosition.trueHeading;
    } else {
        return line;
    }
    line.known = true;
    line.from = through != nullptr ? lf_at(*through) : atItsLine ? lf_here(ac) : reached;
    return line;
}

// A roll's leg starts: its line starts at the first line reached at a roll's speed,
// and again after a pause (the air between a take-off and a landing, a jump).
void lf_noteRollLeg(LiveAc& ac, GroundState state) {
    if (!lf_onARoll(state) || lf_rollKnots(ac) < kRollLineKnots) {
        ac.rollLineTick = 0;
        return;
    }
    const auto now = static_cast<std::uint32_t>(gf_tickNow());
    if (ac.rollLineTick == 0 || now - ac.rollLineTick > kRollPauseTicks) {
        ac.rollLineLatitude = ac.samples[0].latitude;
        ac.rollLineLongitude = ac.samples[0].longitude;
    }
    ac.rollLineTick = std::max<std::uint32_t>(now, 1);
}

// How far `s` lies off a roll's line: its distance to the side; behind the line's
// start (a roll does not reverse), none within a few metres and any farther
// beyond every bound. Negative without a roll's line.
double lf_offTheRollMetres(const RollLine& line, const PosSample& s) {
    if (!line.known) return -1.0;
    const double metres = lf_metres(line.from, lf_at(s));
    const double off = std::fabs(gf_headingDiff(line.bearing, gf_bearing(line.from, lf_at(s))));
    if (off < kPi / 2.0) return metres * std::sin(off);
    return metres <= kRollBackMetres ? 0.0 : std::numeric_limits<double>::max();
}

// The feed's last line before `index` in the queue; the first sample (where the
// aircraft is) when none is left.
const PosSample& lf_feedLineBefore(const LiveAc& ac, std::size_t index) {
    for (std::size_t k = std::min(index, ac.samples.size()); k-- > 0;)
        if (ac.samples[k].feedTime > 0.0) return ac.samples[k];
    return ac.samples[0];
}

// Seconds from `before` to the feed's line `s`: the feed's time, or the engine's
// where `before` is the aircraft's own sample.
double lf_secondsFrom(const PosSample& before, const PosSample& s) {
    return before.feedTime > 0.0 ? s.feedTime - before.feedTime : lf_secondsUntil(s.dueTick, std::int64_t{before.dueTick});
}

// The speed two lines of the feed give: the larger of their own.
double lf_linesSpeed(const PosSample& from, const PosSample& to) {
    return std::max(gf_lineKnots(from), gf_lineKnots(to));
}

// `to` lies within what the lines' speed drives from `from` in their time, and a
// detour more.
bool lf_withinTheLinesSpeed(const PosSample& from, const PosSample& to) {
    return lf_metres(lf_at(from), lf_at(to)) <= gf_detourReachMetres(from, to, lf_secondsFrom(from, to));
}

// The feed's next line after the line at `backIndex`, within a spike's time, lies
// beyond what the lines' speed drives from it but within it from `from`, with no
// line after it (of those in) back on that line's way: the feed went on from
// `from`, and the line at `backIndex` was a spike beside its way. Lines without a
// speed say nothing.
bool lf_wentOnFrom(const LiveAc& ac, const PosSample& from, std::size_t backIndex) {
    const PosSample& back = ac.samples[backIndex];
    const auto reaches = [](const PosSample& a, const PosSample& b) {
        return lf_linesSpeed(a, b) > 0.0 && lf_withinTheLinesSpeed(a, b);
    };
    for (std::size_t k = backIndex + 1; k < ac.samples.size(); ++k) {
        const PosSample& later = ac.samples[k];
        if (later.feedTime <= 0.0) continue;
        if (later.feedTime - back.feedTime > kSpikeSeconds) break;
        if (!(lf_linesSpeed(back, later) > 0.0) || reaches(back, later) || !reaches(from, later))
            continue;
        bool cameBack = false;
        for (std::size_t m = k + 1; m < ac.samples.size() && !cameBack; ++m) {
            const PosSample& then = ac.samples[m];
            if (then.feedTime <= 0.0) continue;
            if (then.feedTime - later.feedTime > kSpikeSeconds) break;
            cameBack = reaches(back, then);
        }
        if (!cameBack) return true;
    }
    return false;
}

// The far line goes on from the feed's line before it at the lines' speed, and the
// feed went on from the far line past a line nearer the aircraft (the sample at
// `backIndex`): that line was the spike.
bool lf_wentOnFromTheFarLine(const LiveAc& ac, std::size_t farIndex, std::size_t backIndex) {
    const PosSample& far = ac.samples[farIndex];
    const PosSample& before = lf_feedLineBefore(ac, farIndex);
    return lf_linesSpeed(before, far) > 0.0 && lf_withinTheLinesSpeed(before, far) &&
           lf_wentOnFrom(ac, far, backIndex);
}

// A roll's far line off its line (the sample at `farIndex`), and a later line `s`
// that has slowed below a roll's speed, by its own speed and by the speed its
// position shows from the feed's line before the far one (turning off as the roll
// ends): `s` comes back from the far line's side when it lies a detour's margin
// nearer the roll's line than the far line, and no farther from that line before
// than their own speed drives. It need not lie on the roll's line: a turn-off leaves
// it. The far line itself keeps to the roll's line whatever its speed: a spike
// beside the runway may show a turn-off's speed too. Nor is `s` the way back where
// the feed went on past it from the line before the far one: a spike's own last line
// may have slowed too.
bool lf_turnedOffFrom(const LiveAc& ac, const RollLine& roll, std::size_t farIndex, std::size_t index) {
    const PosSample& s = ac.samples[index];
    if (s.feedTime <= 0.0 || s.airborne || gf_lineKnots(s) >= kRollLineKnots) return false;
    if (!(lf_offTheRollMetres(roll, s) + kDetourOffMetres < lf_offTheRollMetres(roll, ac.samples[farIndex]))) return false;
    const PosSample& before = lf_feedLineBefore(ac, farIndex);
    const double seconds = lf_secondsFrom(before, s);
    if (!(seconds > 0.0)) return false;
    const double metres = lf_metres(lf_at(before), lf_at(s));
    if (metres / kMetresPerNm / seconds * kSecondsPerHour >= kRollLineKnots) return false;
    return lf_withinTheLinesSpeed(before, s) && !lf_wentOnFrom(ac, before, index);
}

// A landing aircraft still in the air: the line its roll will follow, from `from`
// the way it flew from where the roll's line starts (the approach's last line) when
// they lie far enough apart, else the way of the leg it flies (the nose may already
// turn towards the line ahead).
RollLine lf_landingLine(const LiveAc& ac, LatLon from) {
    RollLine line;
    line.known = true;
    line.from = from;
    const LatLon start{ac.rollLineLatitude, ac.rollLineLongitude};
    line.bearing = ac.rollLineTick != 0 && lf_metres(start, from) >= kRollDirectionMetres ? gf_bearing(start, from)
                                                                                           : ac.targetHeading;
    return line;
}

// The feed's first line after the far line (the sample at `farIndex`), within the
// spike's time, that lies back within reach of `here` (where the aircraft is, or
// the corner it would turn at) from `from` on and nearer there than to the far line
// (on a roll with a line: on that line; on its stand: within its near limit, and
// within its wander or a leap from the far line): its index, and the feed's seconds
// from the far line to it. Index 0 when the feed stays away. On its stand, a far line
// the feed leaps on from (to a place no taxiing aircraft gets to from there in the
// feed's time between them: the speeds of such lines come from their leaps) was not
// kept either, and the spike's time starts again at the leap: the feed that then
// comes back to the stand took both.
struct LineBack {
    std::size_t index = 0;
    double seconds = -1.0;
};

// Back on its stand without a leap from the far line: where the stand's wander
// would not have moved it (driving onto it, anywhere within the stand's near limit).
// A line on the way on from the far line is no way back, however near the stand.
double lf_backOnItsStandMetres(const LiveAc& ac, GroundState state) {
    if (state == GroundState::DrivingToStand) return kNearStandMetres;
    return (ac.firstStandDistance + ac.radius) * kMetresPerNm;
}

bool lf_leapsFrom(const PosSample& before, const PosSample& s) {
    const double apart = lf_metres(lf_at(before), lf_at(s));
    const double seconds = std::max(0.0, s.feedTime - before.feedTime);
    return apart >= kShortestJumpMetres && apart > kTaxiBoundKnots * seconds / kSecondsPerHour * kMetresPerNm;
}

// When the feed's lines for a spike's time after a line have come in: counted from
// the line's arrival (its due tick less the delay of every sample), or, for a stand
// the feed moved away from step by step (within its near limit), from the first
// step's; on its stand, a leap to a second far place within that time starts the
// spike's time again (the feed may come back from there, as the line back's walk
// reads it). Still before the line is played, so that a departure's push back starts
// in time.
std::uint32_t lf_spikeSeen(const LiveAc& ac, GroundState state, const PosSample& line) {
    const bool standing = lf_onItsStand(state);
    const bool stepped = standing && ac.movedAwayDue != 0 && lf_metres(lf_here(ac), lf_at(line)) <= kNearStandMetres;
    std::uint32_t due = line.dueTick;
    if (standing && ac.samples.size() > 1 && &line == &ac.samples[1]) {
        const PosSample* far = &line;
        const PosSample* before = &line;
        for (std::size_t k = 2; k < ac.samples.size(); ++k) {
            const PosSample& s = ac.samples[k];
            if (s.feedTime <= 0.0) continue;
            // Back near the stand: the line back's walk finds it.
            if (s.feedTime - far->feedTime > kSpikeSeconds || lf_metres(lf_here(ac), lf_at(s)) <= kNearStandMetres) break;
            if (lf_leapsFrom(*before, s)) far = &s;
            before = &s;
        }
        due = far->dueTick;
    }
    const std::uint32_t from = stepped && due == line.dueTick ? std::min(ac.movedAwayDue, line.dueTick) : due;
    // A tick more: a line that comes exactly a spike's time after is in by then (the
    // intake runs after the step on a tick).
    const auto spikeTicks = static_cast<std::uint32_t>(kSpikeSeconds * kTicksPerSecond) + 1;
    return from < kSampleDelayTicks ? spikeTicks : from - kSampleDelayTicks + spikeTicks;
}

// How far `at` lies from the way from `a` to `b` (the nearer end beyond either end).
double lf_offTheWayMetres(LatLon a, LatLon b, LatLon at) {
    const double along = lf_metres(a, b);
    const double toAt = lf_metres(a, at);
    if (along <= 0.0) return toAt;
    const double angle = gf_headingDiff(gf_bearing(a, b), gf_bearing(a, at));
    const double ahead = toAt * std::cos(angle);
    if (ahead <= 0.0) return toAt;
    if (ahead >= along) return lf_metres(b, at);
    return toAt * std::fabs(std::sin(angle));
}

// A taxiing aircraft's far line that the feed's next line leaves again for the way
// from the line before it: the way round it goes at the lines' own speed, the leg out
// of the far line does not (or the way in and out of it is longer than that speed
// drives in their time), and the far line lies well off that way. The
// aircraft moves on meanwhile, so the line back need not lie nearer to it than the
// far line does. A line back from which a later line within a spike's time is
// reached faster than from the far line is the spike, not the far line. On a roll
// (`onARoll`) whose lines before and back both move along the way between them, the
// far line is off the runway whatever their speed reaches. A roll fast enough for a
// line but still without one (`straightOnly`) takes only that: its lines before and
// back may be a spike's and the real line's, so the line back must lie on the line the
// line before goes along, and the far line off it.
bool lf_detourThrough(const LiveAc& ac, std::size_t farIndex, std::size_t backIndex, bool early, bool onARoll,
                      bool straightOnly) {
    const PosSample& before = ac.samples[farIndex - 1];
    const PosSample& far = ac.samples[farIndex];
    const PosSample& back = ac.samples[backIndex];
    const LatLon b = lf_at(before);
    const LatLon f = lf_at(far);
    const LatLon s = lf_at(back);
    // On a roll whose lines before and back both move along the way between them, that
    // way is the runway, straight: a line well off it is no way the aircraft went,
    // whatever their speed reaches. As far off as off a roll's line is enough where the
    // line back lies on the line the line before goes along (a line back that is itself
    // a spike beside the runway would set the real line off the way).
    const double off = lf_offTheWayMetres(b, s, f);
    if (off <= kRollOffLineMetres) return false;
    const RollLine runway{true, b, gf_bearing(b, s)};
    const auto along = [&](const PosSample& l) { return gf_lineKnots(l) > kStaleKnots && lf_tracksAlong(l, runway.bearing); };
    const bool straight = onARoll && along(before) && along(back);
    const RollLine ahead{true, b, before.track * kDegToRad};
    const bool onTheRunway = straight && lf_offTheRollMetres(ahead, back) <= kRollOffLineMetres &&
                             lf_offTheRollMetres(ahead, far) > kRollOffLineMetres;
    if (straightOnly && !onTheRunway) return false;
    if (!onTheRunway && off <= kDetourOffMetres) return false;
    // Only once the feed's lines for a spike's time after the line back have come in,
    // unless `early` (a corner only keeps off a line the feed may yet take back).
    if (!early && gf_tickNow() < std::int64_t{lf_spikeSeen(ac, GroundState::Taxiing, back)}) return false;
    const std::uint32_t beforeDue = farIndex == 1 && ac.firstFeedDue != 0 ? ac.firstFeedDue : before.dueTick;
    const auto seconds = [](std::uint32_t from, std::uint32_t to) {
        return std::max(0.0, lf_secondsUntil(to, std::int64_t{from}));
    };
    const double toFar = seconds(beforeDue, far.dueTick);
    const double fromFar = seconds(far.dueTick, back.dueTick);
    const double chord = lf_metres(b, s);
    // The lines' speed, or without one the speed their positions show round the far line.
    double knots = lf_linesSpeed(before, back);
    bool shown = before.speedShown || back.speedShown;
    if (!(knots > 0.0) && toFar + fromFar > 0.0) {
        knots = chord / kMetresPerNm / (toFar + fromFar) * kSecondsPerHour;
        shown = true;
    }
    const auto reach = [&](double s) { return gf_detourReachMetres(knots, s, shown); };
    if (chord > reach(toFar + fromFar)) return false;
    // The feed leaves the far line faster than its lines go, or its way through the
    // far line is longer than their speed drives in that time (a spike of lines a few
    // seconds apart, whose leg out alone stays within the detour's margin); a straight
    // roll's needs neither.
    if (!straight && lf_metres(f, s) <= reach(fromFar) && lf_metres(b, f) + lf_metres(f, s) <= reach(toFar + fromFar))
        return false;
    // A later line that the far line's way reaches at a lower speed than the line
    // back's: the feed went on from the far line, and the line back was the spike.
    for (std::size_t k = backIndex + 1; k < ac.samples.size(); ++k) {
        const PosSample& later = ac.samples[k];
        if (later.feedTime <= 0.0) continue;
        if (later.feedTime - back.feedTime > kSpikeSeconds) break;
        // On a straight roll a later line on the runway goes on from the line back.
        if (straight && lf_offTheRollMetres(runway, later) <= kDetourOffMetres) continue;
        const double fromBack = seconds(back.dueTick, later.dueTick);
        const double fromTheFar = seconds(far.dueTick, later.dueTick);
        if (fromBack > 0.0 && fromTheFar > 0.0 &&
            lf_metres(s, lf_at(later)) / fromBack > lf_metres(f, lf_at(later)) / fromTheFar)
            return false;
    }
    return true;
}

LineBack lf_lineBack(const LiveAc& ac, GroundState state, const RollLine& roll, std::size_t farIndex, LatLon here,
                     std::int64_t from, bool early = false) {
    const PosSample* far = &ac.samples[farIndex];
    if (far->feedTime <= 0.0) return {};
    const double toFar = lf_metres(here, lf_at(*far));
    const double farOff = lf_offTheRollMetres(roll, *far);
    const bool farAlongTheLine = farOff >= 0.0 && farOff <= kRollOffLineMetres;
    const PosSample* before = far;
    for (std::size_t k = farIndex + 1; k < ac.samples.size(); ++k) {
        const PosSample& s = ac.samples[k];
        if (s.feedTime <= 0.0) continue;  // the engine's own sample
        const double after = s.feedTime - far->feedTime;
        if (after > kSpikeSeconds) break;
        const double metres = lf_metres(here, lf_at(s));
        if (lf_onItsStand(state)) {
            if (metres <= kNearStandMetres && metres < toFar && metres < lf_metres(lf_at(*far), lf_at(s)) &&
                (metres <= lf_backOnItsStandMetres(ac, state) || lf_leapsFrom(*far, s)))
                return LineBack{k, std::max(0.0, after)};
            if (lf_leapsFrom(*before, s)) far = &s;
            before = &s;
            continue;
        }
        // On a roll's line the lines ahead lie far from where the aircraft is. Off
        // one, the feed comes back towards the aircraft: nearer to it than the far
        // line is (a line farther on than one it reaches is no way back, however
        // near its own neighbours it lies: it may be the next spike), or back on the
        // way the feed went before it, which may have led on past the far line's
        // distance. A roll fast enough for a line, still without one, keeps to its reach
        // but where its runway is plain from the lines before and back.
        if (!roll.known && (metres >= lf_metres(lf_at(*far), lf_at(s)) || metres >= toFar)) {
            const bool fastRoll = lf_onARoll(state) && lf_rollKnots(ac) >= kRollLineKnots;
            if (lf_detourThrough(ac, farIndex, k, early, lf_onARoll(state), fastRoll))
                return LineBack{k, std::max(0.0, after)};
            continue;
        }
        const double offTheRoll = lf_offTheRollMetres(roll, s);
        const auto reached = [&] {
            return !gf_beyondReach(metres, lf_planKnots(ac.samples[farIndex - 1], s), lf_secondsUntil(s.dueTick, from));
        };
        // A far line on the roll's own line is far by its reach alone: the lines after
        // it along that line are the feed going on, and it comes back only to one the
        // roll reaches.
        const bool back = offTheRoll >= 0.0
                              ? (offTheRoll <= kRollOffLineMetres || lf_turnedOffFrom(ac, roll, farIndex, k)) &&
                                    (!farAlongTheLine || reached())
                              : reached() && !lf_wentOnFromTheFarLine(ac, farIndex, k);
        if (back) return LineBack{k, std::max(0.0, after)};
    }
    return {};
}

// It stands where it is until `due`; on a roll it rolls on along its line at its
// speed until then.
bool lf_waitUntil(LiveAc& ac, GroundState state, std::uint32_t due) {
    PosSample wait = ac.samples[0];
    wait.holdMark = true;
    wait.jumpMark = false;
    wait.groundSpeed = 0.0;
    wait.feedTime = 0.0;
    wait.dueTick = due;
    if (lf_onARoll(state)) {
        const double knots = lf_rollOnKnots(ac);
        const double seconds = lf_secondsUntil(wait.dueTick, gf_tickNow());
        // A landing roll slows down on its way to a taxi's speed, as a dry one does:
        // at its line's speed it would roll on far past where the feed turned off.
        const double metres = state == GroundState::LandingRoll ? gf_rollOutMetres(knots, seconds)
                                                                : knots * seconds / kSecondsPerHour * kMetresPerNm;
        const LatLon to = gf_destination(lf_here(ac), ac.simPosition.trueHeading, metres / kMetresPerNm * kFeetPerNm);
        wait.latitude = to.lat;
        wait.longitude = to.lon;
        wait.altitude = ac.samples[0].altitude;
        wait.airborne = false;
        wait.holdMark = false;
        wait.groundSpeed = knots;
        wait.lineKnots = -1.0;  // the movement's own sample
    }
    ac.samples.insert(ac.samples.begin() + 1, wait);
    return false;
}

// Standing, the feed's way back from a spike that lies within the wander of where
// the aircraft stands, at a standstill, is that wander (the lines after it that were
// taken as its wander lie on it): the aircraft stays where it is rather than turn
// round to creep a few metres.
void lf_holdThroughTheWanderBack(LiveAc& ac) {
    if (ac.samples.size() < 2) return;
    const PosSample back = ac.samples[1];
    const LatLon here = lf_here(ac);
    if (back.airborne || gf_lineKnots(back) >= kStaleKnots || lf_metres(here, lf_at(back)) > kStandingWanderMetres)
        return;
    for (std::size_t i = 1; i < ac.samples.size(); ++i) {
        PosSample& s = ac.samples[i];
        if (s.latitude != back.latitude || s.longitude != back.longitude) break;
        s.latitude = here.lat;
        s.longitude = here.lon;
        s.groundSpeed = 0.0;
        s.holdMark = true;
    }
}

// It waits as above until the second sample, a line of the feed, is due.
bool lf_waitForTheLine(LiveAc& ac, GroundState state) { return lf_waitUntil(ac, state, ac.samples[1].dueTick); }

// `s` lies beyond reach of the queued line `before`, in the time between them.
bool lf_beyondReachOf(const PosSample& before, const PosSample& s) {
    return gf_beyondReach(lf_metres(lf_at(before), lf_at(s)), lf_planKnots(before, s),
                          std::max(0.0, lf_secondsUntil(s.dueTick, std::int64_t{before.dueTick})));
}

// A later queued line beyond reach of the one before it, counted in the feed's own
// time between them.
bool lf_farFromTheOneBefore(const PosSample& before, const PosSample& s) {
    if (s.jumpMark) return true;
    if (s.holdMark || s.feedTime <= 0.0 || s.airborne != before.airborne) return false;
    return lf_beyondReachOf(before, s);
}

// A jump's line is played no sooner than the object has lived its shortest life.
void lf_afterTheShortestLife(const LiveAc& ac, PosSample& line) {
    const std::int64_t lifeEnds = std::int64_t{ac.simStateSince} + kShortestJumpLifeTicks;
    if (std::int64_t{line.dueTick} < lifeEnds) line.dueTick = static_cast<std::uint32_t>(lifeEnds);
}

// The feed takes the far line at `index` back within a spike's time: a later line
// lies within reach of the line before it (at `beforeIndex`) again, and beyond
// reach of the far line (one the far line reaches may be the feed going on from
// there, the line before it a spike's own). A line nearer the one before than the
// shortest jump is no jump, however it was marked.
bool lf_takenBackSoon(const LiveAc& ac, std::size_t beforeIndex, std::size_t index) {
    const PosSample& before = ac.samples[beforeIndex];
    const PosSample& far = ac.samples[index];
    if (lf_metres(lf_at(before), lf_at(far)) < kShortestJumpMetres) return true;
    for (std::size_t k = index + 1; k < ac.samples.size(); ++k) {
        const PosSample& s = ac.samples[k];
        if (s.feedTime <= 0.0 || s.holdMark || s.airborne != before.airborne) continue;
        if (s.feedTime - far.feedTime > kSpikeSeconds) break;
        if (!lf_beyondReachOf(before, s) && lf_beyondReachOf(far, s)) return true;
    }
    return false;
}

// Leaves the ground for a jump to an airborne line: it is created again in the air.
void lf_leaveTheGround(LiveAc& ac) {
    ac.onGround = false;
    ac.takeOffRun = false;
    ac.rollingOut = false;
    ac.landing = false;
    ac.landed = false;
    ac.deRotating = false;
    ac.holding = false;
    gf_setMoveState(ac, AcMoveState::Flying);
}

}  // namespace

namespace clv {

// Without stands the aircraft leaves where it stands.
void ParkingPort::leaveStandFor(TrafficEngine&, LiveAc& ac) { ac.leavingStand = true; }

GroundState gf_groundState(const LiveAc& ac) {
    // On its stand, or driving onto it, an aircraft is on the ground.
    if (ac.moveState == AcMoveState::Parked) return ac.leavingStand ? GroundState::LeavingStand : GroundState::Parked;
    if (ac.moveState == AcMoveState::Parking) return GroundState::DrivingToStand;
    if (!ac.onGround) return GroundState::NotOnTheGround;
    if (ac.landing || ac.rollingOut || ac.deRotating) return GroundState::LandingRoll;
    if (ac.takeOffRun || ac.moveState == AcMoveState::TakeOff) return GroundState::TakeOffRoll;
    switch (ac.moveState) {
        case AcMoveState::PushingBack: return GroundState::PushingBack;
        case AcMoveState::PushedBack: return GroundState::PushedBack;
        default: return ac.holding ? GroundState::Holding : GroundState::Taxiing;
    }
}

bool gf_taxiingOnTheGround(const LiveAc& ac) {
    const GroundState state = gf_groundState(ac);
    return ac.moveState == AcMoveState::Taxi && (state == GroundState::Taxiing || state == GroundState::Holding);
}

std::string_view gf_groundStateName(GroundState state) {
    switch (state) {
        case GroundState::NotOnTheGround: return "not on the ground";
        case GroundState::Parked: return "parked";
        case GroundState::LeavingStand: return "leaving its stand";
        case GroundState::DrivingToStand: return "driving onto its stand";
        case GroundState::PushingBack: return "pushing back";
        case GroundState::PushedBack: return "pushed back";
        case GroundState::Taxiing: return "taxiing";
        case GroundState::Holding: return "holding";
        case GroundState::TakeOffRoll: return "on its take-off roll";
        case GroundState::LandingRoll: return "on its landing roll";
    }
    return "?";
}

std::string_view gf_farLineVerdictName(FarLineVerdict verdict) {
    switch (verdict) {
        case FarLineVerdict::Drive: return "drive";
        case FarLineVerdict::Spike: return "spike";
        case FarLineVerdict::Jump: return "jump";
    }
    return "?";
}

double gf_detourReachMetres(double knots, double seconds, bool shown) {
    const double factor = shown && knots >= kRollLineKnots ? kGroundBoundFactor : 1.0;
    return kDetourOffMetres + factor * knots * seconds / kSecondsPerHour * kMetresPerNm;
}

double gf_detourReachMetres(const PosSample& from, const PosSample& to, double seconds) {
    return gf_detourReachMetres(lf_linesSpeed(from, to), seconds, from.speedShown || to.speedShown);
}

bool gf_beyondReach(double metres, double boundKnots, double seconds) {
    if (metres < kShortestJumpMetres) return false;
    if (!(boundKnots > 0.0)) return true;
    const double needed = metres / kMetresPerNm / boundKnots * kSecondsPerHour;
    return needed > std::max(0.0, seconds) + kFarLineSlackSeconds;
}

FarLineVerdict gf_judgeFarLine(const FarLine& line) {
    bool far = false;
    switch (line.state) {
        // The air has rules of its own; a push back ends before a line is taken.
        case GroundState::NotOnTheGround:
        case GroundState::PushingBack: return FarLineVerdict::Drive;
        // A roll with a line goes along it (its speed follows its lines, so any line
        // on it is reached), and its lines come one after another along the way: only
        // a far one can be a spike. Slower, it is judged by its reach, and a line the
        // feed takes back is a spike as when taxiing. Its line in the air is its
        // lift-off or a touch-and-go.
        case GroundState::TakeOffRoll:
        case GroundState::LandingRoll:
            far = line.offTheRollMetres >= 0.0
                      ? line.offTheRollMetres > kRollOffLineMetres || line.beyondTheRollsReach
                      : !line.airborne && ((line.behindTheRoll && line.state == GroundState::LandingRoll) ||
                                           gf_beyondReach(line.metres, line.boundKnots, line.seconds));
            if (!far) {
                // A take-off run too slow for a line may still be lining up, its nose
                // anywhere: a line behind it is a spike where the feed takes it back,
                // never a jump; so is, on either roll without its line, any line the
                // feed takes back, as when taxiing.
                if ((line.behindTheRoll || line.offTheRollMetres < 0.0) && line.backAfterSeconds >= 0.0 &&
                    line.backAfterSeconds <= kSpikeSeconds)
                    return FarLineVerdict::Spike;
                return FarLineVerdict::Drive;
            }
            break;
        // On its stand the stand's own limits hold: within the near one the feed
        // wanders round it, up to the far one it leaves the stand for the line.
        case GroundState::Parked:
        case GroundState::LeavingStand:
        case GroundState::DrivingToStand:
            far = line.airborne || line.metres > kFarFromStandMetres;
            break;
        case GroundState::PushedBack:
        case GroundState::Taxiing:
        case GroundState::Holding:
            far = line.airborne || gf_beyondReach(line.metres, line.boundKnots, line.seconds);
            break;
    }
    if (line.backAfterSeconds >= 0.0 && line.backAfterSeconds <= kSpikeSeconds) return FarLineVerdict::Spike;
    return far ? FarLineVerdict::Jump : FarLineVerdict::Drive;
}

}  // namespace clv

bool gf_beyondADrive(const clv::LiveAc& ac, const clv::PosSample& from, const clv::PosSample& to) {
    using namespace clv;
    const GroundState state = gf_groundState(ac);
    if (ac.extensionCount > 0 || to.holdMark || to.feedTime <= 0.0) return false;
    // A roll turns no corner off its line: the line is judged when its leg starts.
    // Slower than a roll's line (lining up, turning off) the reach judges, as taxiing.
    if (lf_onARoll(state)) {
        const double off = lf_offTheRollMetres(lf_rollLine(ac, state, &from), to);
        if (off >= 0.0) return off > kRollOffLineMetres;
    } else if (state != GroundState::Taxiing && state != GroundState::Holding) {
        return false;
    }
    const double start = std::max(gf_tickNow(), std::int64_t{from.dueTick});
    const double metres = lf_metres(lf_at(from), lf_at(to));
    if (gf_beyondReach(metres, lf_planKnots(from, to), lf_secondsUntil(to.dueTick, static_cast<std::int64_t>(start))))
        return true;
    // Nor towards a line beyond what its lines' speed drives from the line before,
    // while the feed's lines for a spike's time after it have not come in: the feed
    // may yet take it back, and its own leg asks the judge then.
    if (lf_linesSpeed(from, to) > 0.0 && from.feedTime > 0.0 &&
        gf_tickNow() < std::int64_t{lf_spikeSeen(ac, state, to)} && !lf_withinTheLinesSpeed(from, to))
        return true;
    // Nor towards a line the feed takes back, or may yet take back as a detour (the
    // lines after its line back need not have come in): the judge weighs it when its
    // own leg starts, and a curve would drive to it unasked. So does a roll without
    // its line.
    for (std::size_t k = 1; k < ac.samples.size(); ++k) {
        if (&ac.samples[k] != &to || &ac.samples[k - 1] != &from) continue;
        const LineBack back = lf_lineBack(ac, state, RollLine{}, k, lf_at(from), static_cast<std::int64_t>(start), true);
        return back.seconds >= 0.0;
    }
    return false;
}

void gf_judgeTouchDownLine(clv::LiveAc& ac) {
    using namespace clv;
    if (ac.onGround || ac.samples.size() < 3) return;
    const PosSample& line = ac.samples[1];
    if (line.airborne || line.holdMark || line.feedTime <= 0.0) return;
    if (ac.samples[0].airborne) {
        // The touch-down's leg: the roll's line starts here, its way the approach's
        // until the roll has lines of its own far enough apart.
        ac.rollLineLatitude = ac.samples[0].latitude;
        ac.rollLineLongitude = ac.samples[0].longitude;
        ac.rollLineTick = std::max<std::uint32_t>(static_cast<std::uint32_t>(gf_tickNow()), 1);
    }
    const RollLine roll = lf_landingLine(ac, lf_here(ac));
    if (lf_offTheRollMetres(roll, line) <= kRollOffLineMetres) return;
    const LineBack back = lf_lineBack(ac, GroundState::LandingRoll, roll, 1, roll.from, gf_tickNow());
    if (back.seconds < 0.0 || back.seconds > kSpikeSeconds || ac.samples[back.index].airborne) return;
    ac.samples.erase(ac.samples.begin() + 1, ac.samples.begin() + static_cast<std::ptrdiff_t>(back.index));
    for (std::size_t i = 1; i < ac.samples.size(); ++i) ac.samples[i].jumpMark = false;
    if (LOG.value) gf_log("          {} a spike of its feed at the touch-down dropped", ac.shortLabel());
}

bool gf_takeLandingJump(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    if (ac.onGround || ac.simState != AcSimState::Active || ac.extensionCount > 0 || ac.samples.size() < 2 ||
        gf_isRotorcraft(ac))
        return false;
    const PosSample& from = ac.samples[0];
    PosSample& line = ac.samples[1];
    if (line.airborne || line.holdMark || line.feedTime <= 0.0) return false;
    // Only where the aircraft's place is the engine's guess: a flight the feed left
    // dry, or the way on to a jump already found.
    if (!line.jumpMark && from.feedTime > 0.0) return false;
    if (!line.jumpMark) {
        // A line the feed leaves again at once, beyond reach of it, may be a spike:
        // flown to as before, where the judge on the ground weighs it.
        if (ac.samples.size() >= 3 && lf_farFromTheOneBefore(line, ac.samples[2]) &&
            lf_secondsUntil(ac.samples[2].dueTick, std::int64_t{line.dueTick}) <= kSpikeSeconds)
            return false;
        const double toTheLine = lf_secondsUntil(line.dueTick, std::max(gf_tickNow(), std::int64_t{from.dueTick}));
        if (!gf_beyondReach(lf_metres(lf_here(ac), lf_at(line)), lf_planKnots(from, line), toTheLine)) return false;
        line.jumpMark = true;
        lf_afterTheShortestLife(ac, line);
    }
    const std::int64_t now = gf_tickNow();
    if (now + kMinLegTicks < std::int64_t{line.dueTick}) {
        // Until the line is played it flies on towards it as it flew, level.
        PosSample on = from;
        const double knots = from.groundSpeed > 0.0 ? from.groundSpeed : lf_planKnots(from, line);
        const LatLon to = gf_destination(lf_here(ac), gf_bearing(lf_here(ac), lf_at(line)),
                                         knots * lf_secondsUntil(line.dueTick, now) / kSecondsPerHour * kFeetPerNm);
        on.latitude = to.lat;
        on.longitude = to.lon;
        on.altitude = ac.simPosition.altitude;
        on.airborne = true;
        on.holdMark = false;
        on.jumpMark = false;
        on.groundSpeed = knots;
        on.feedTime = 0.0;
        on.lineKnots = -1.0;  // the movement's own sample
        on.dueTick = line.dueTick;
        ac.samples.insert(ac.samples.begin() + 1, on);
        return false;
    }
    // Down on the ground where its feed is: rolling out while its line rolls.
    ac.landing = false;
    ac.deRotating = false;
    ac.landed = true;
    ac.rollingOut = gf_lineKnots(line) >= kRollLineKnots;
    ac.touchDownHeading = ac.rollingOut ? ac.simPosition.trueHeading : 0.0;
    ac.onGround = true;
    ac.altitudeStep = 0.0;
    gf_setMoveState(ac, AcMoveState::Taxi);
    ac.rollLineTick = 0;
    gf_respawnAtJump(engine, ac);
    return true;
}

bool gf_nextLegLeavesTheRunway(const clv::LiveAc& ac) {
    using namespace clv;
    if (ac.samples.size() < 3) return false;
    const PosSample& end = ac.samples[1];
    const PosSample& next = ac.samples[2];
    // The leg may end still in the air, just above the runway, on a landing.
    if ((end.airborne && !ac.landing) || next.airborne || next.holdMark || next.feedTime <= 0.0) return false;
    return lf_offTheRollMetres(lf_landingLine(ac, lf_at(end)), next) > kRollOffLineMetres;
}

void gf_endExtensionHold(clv::LiveAc& ac) {
    if (!ac.samples.empty()) ac.samples.front().dueTick = static_cast<std::uint32_t>(gf_tickNow() + 1);
    ac.extensionCount = 0;
    gf_startPhaseSlack(ac);
}

bool gf_takeFarLine(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    PosSample& line = ac.samples.at(1);
    const GroundState state = gf_groundState(ac);
    const bool standing = lf_onItsStand(state);
    const bool pushedBack = state == GroundState::PushedBack;
    const bool asked = state == GroundState::Taxiing || state == GroundState::Holding || standing || pushedBack ||
                       lf_onARoll(state);
    lf_noteRollLeg(ac, state);
    if (ac.simState != AcSimState::Active || !asked || ac.extensionCount > 0) {
        line.jumpMark = false;  // driven as any leg
        return false;
    }
    // Only lines of the feed are far: the engine's own samples are where it drives.
    if (!line.jumpMark && (standing || pushedBack || line.holdMark || line.feedTime <= 0.0)) return false;

    FarLine view;
    view.state = state;
    view.metres = lf_metres(lf_here(ac), lf_at(line));
    view.boundKnots = lf_planKnots(ac.samples[0], line);
    // From when it can start for the line to when the line is played. A line the
    // aircraft waits for (it stands until the line is played) gives it no time to
    // drive; any other, that time.
    const double toTheLine = lf_secondsUntil(line.dueTick, std::max(gf_tickNow(), std::int64_t{ac.samples[0].dueTick}));
    view.seconds = line.jumpMark ? 0.0 : toTheLine;
    view.airborne = line.airborne;
    const RollLine roll = lf_rollLine(ac, state, nullptr);
    view.offTheRollMetres = lf_offTheRollMetres(roll, line);
    // Along its line, a roll whose lines give their speed reaches what that speed
    // reaches: a line on the runway far beyond it is no line it rolls to.
    view.beyondTheRollsReach = roll.known && !line.airborne && gf_lineKnots(ac.samples[0]) > 0.0 &&
                               gf_lineKnots(line) > 0.0 && gf_beyondReach(view.metres, view.boundKnots, toTheLine);
    // A roll too slow for a line, a line a jump away behind its nose.
    view.behindTheRoll = lf_onARoll(state) && !roll.known && view.metres >= kShortestJumpMetres &&
                         gf_headingDiffDegrees(ac.simPosition.trueHeading, gf_bearing(lf_here(ac), lf_at(line))) >= 90.0;
    // A line that would start it moving from where it stands (off its stand, short of
    // the stand's far limit; off its push back's end, or away from the stand it drives
    // onto) is weighed once the feed's lines after it have come in: it moves only for
    // a line the feed keeps, and leaves its stand then, before the line is played (a
    // push back takes that time).
    const bool drivingToStand = state == GroundState::DrivingToStand;
    const bool startsIt = !line.airborne && ((standing && view.metres <= kFarFromStandMetres) || pushedBack ||
                                             drivingToStand);
    if (startsIt) {
        const std::uint32_t seen = lf_spikeSeen(ac, state, line);
        if (gf_tickNow() < std::int64_t{seen} && seen < line.dueTick) return lf_waitUntil(ac, state, seen);
    }
    const LineBack back = lf_lineBack(ac, state, roll, 1, lf_here(ac), gf_tickNow());
    view.backAfterSeconds = back.seconds;
    const FarLineVerdict verdict = gf_judgeFarLine(view);

    if (verdict == FarLineVerdict::Spike) {
        // The feed came back: the lines away are dropped, and one on its stand stays
        // parked there (the lines back were its stand's).
        const bool stood = ac.samples[0].holdMark || state == GroundState::Holding;
        const bool jumping = line.jumpMark;
        ac.samples.erase(ac.samples.begin() + 1, ac.samples.begin() + static_cast<std::ptrdiff_t>(back.index));
        for (std::size_t i = 1; i < ac.samples.size(); ++i) ac.samples[i].jumpMark = false;
        if (standing || pushedBack) ac.samples.resize(1);
        if (stood && !standing && !pushedBack) lf_holdThroughTheWanderBack(ac);
        if (standing) {
            // The feed's wander round the stand goes on from where it was before the spike.
            ac.lastStandDistance = ac.firstStandDistance;
            ac.movesAwayFromStand = 0;
            ac.movedAwayDue = 0;
            ac.leavingStand = false;
        }
        if (LOG.value) gf_log("          {} a spike of its feed on the ground dropped", ac.shortLabel());
        if (standing || pushedBack || ac.samples.size() < 2) return true;
        // A spike where the aircraft was to jump (it lags far behind its feed): the line
        // back is a jump too where the aircraft cannot reach it, never a race there.
        PosSample& next = ac.samples[1];
        if (jumping && !next.holdMark && next.feedTime > 0.0 &&
            gf_beyondReach(lf_metres(lf_here(ac), lf_at(next)), lf_planKnots(ac.samples[0], next),
                           lf_secondsUntil(next.dueTick, std::max(gf_tickNow(), std::int64_t{ac.samples[0].dueTick})))) {
            next.jumpMark = true;
            return gf_takeFarLine(engine, ac);
        }
        return false;
    }
    if (startsIt) {
        // The feed keeps it. From its push back's end, or from the stand it drove onto
        // while the feed went on elsewhere, it taxies: to the line when it reaches it by
        // the time the line is played, else the line is a jump, played then.
        if (pushedBack || (drivingToStand && view.metres > kNearStandMetres)) {
            if (pushedBack) {
                gf_taxiFromPushBack(ac);
            } else {
                gf_setMoveState(ac, AcMoveState::Taxi);
            }
            // It starts standing (or crawling onto its stand), its nose anywhere: no
            // slack to arrive late, which a taxiing aircraft has.
            line.jumpMark = gf_beyondReach(view.metres, view.boundKnots, toTheLine - kFarLineSlackSeconds);
            return line.jumpMark && gf_takeFarLine(engine, ac);
        }
        // Off its stand: it leaves the stand now, before the line is played.
        engine.parking().leaveStandFor(engine, ac);
        line.jumpMark = false;
        return false;
    }
    if (verdict == FarLineVerdict::Drive) {
        if (standing && view.metres > kNearStandMetres) {
            // Between the stand's limits: when the line is played it leaves the stand for it.
            if (gf_tickNow() + kMinLegTicks < std::int64_t{line.dueTick}) return lf_waitForTheLine(ac, state);
            engine.parking().leaveStandFor(engine, ac);
        }
        line.jumpMark = false;
        // Taxiing, a line the feed may yet take back as a detour (its line back's
        // lines for a spike's time are still to come in, before the line is played):
        // it waits where it is until they are in, and the judge weighs the line again;
        // no longer than the slack a late aircraft catches up.
        if (state == GroundState::Taxiing && back.seconds < 0.0) {
            const LineBack pending = lf_lineBack(ac, state, roll, 1, lf_here(ac), gf_tickNow(), true);
            if (pending.seconds >= 0.0) {
                const std::uint32_t seen = lf_spikeSeen(ac, state, ac.samples[pending.index]);
                if (seen < line.dueTick && lf_secondsUntil(seen, gf_tickNow()) <= kFarLineSlackSeconds)
                    return lf_waitUntil(ac, state, seen);
            }
        }
        return false;
    }
    // A jump. It jumps again soon: it stands until then, to be created once, there. A
    // far line the feed takes back is a spike, no jump to wait for: the lines after it
    // are weighed from the line before it.
    std::size_t before = 1;
    for (std::size_t k = 2; k < ac.samples.size(); ++k) {
        if (!lf_farFromTheOneBefore(ac.samples[before], ac.samples[k])) {
            before = k;
            continue;
        }
        if (lf_takenBackSoon(ac, before, k)) continue;
        if (ac.samples[k].dueTick < line.dueTick + kShortestJumpLifeTicks) {
            ac.samples[k].jumpMark = true;
            ac.samples.erase(ac.samples.begin() + 1, ac.samples.begin() + static_cast<std::ptrdiff_t>(k));
            return gf_takeFarLine(engine, ac);
        }
        break;
    }
    line.jumpMark = true;
    // However the jump was found (the aircraft's own lateness finds some the feed's
    // time does not), the object lives its shortest life first: the jump is played
    // then, where the feed is by then. An active object's state changed when its
    // creation went out.
    lf_afterTheShortestLife(ac, line);
    // It stands where it is until the jump is played.
    if (gf_tickNow() + kMinLegTicks < std::int64_t{line.dueTick}) return lf_waitForTheLine(ac, state);
    if (standing) {
        // It leaves its stand for where the feed went.
        if (ac.standId != 0) engine.parking().freeStand(ac.standId, ac.hexid);
        ac.standId = 0;
        ac.standLatitude = 0.0;
        ac.standLongitude = 0.0;
        ac.parkedAt = 0;
        ac.leavingStand = false;
        gf_setMoveState(ac, AcMoveState::Taxi);
    }
    if (line.airborne) lf_leaveTheGround(ac);
    ac.rollLineTick = 0;  // created again, its roll's line starts anew
    // Driving there would race across the airport: the aircraft leaves the simulator
    // once and comes back where the feed went on.
    gf_respawnAtJump(engine, ac);
    return true;
}
