// The intake of the feed's updates: a known hexid takes a new sample unless the
// update is stale, a duplicate or implausible; an unknown one becomes a new live
// aircraft in the buffer unless the filters keep it out. Run thread, under runMutex.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "traffic/ground_judge.h"
#include "traffic/traffic_engine.h"

namespace {

using namespace clv;

constexpr double kSlowKnots = 5.0;
constexpr double kJumpFactor = 10.0;
constexpr double kStandstillJumpKnots = 80.0;
constexpr double kMinUpdateGapSeconds = 1.0;
// Thinning of steady streams: an airborne aircraft above 120 kt on a straight
// track needs to have flown 450 m, one on the ground up to 30 kt 20 m (at most 15 s).
constexpr double kFastAirborneKnots = 120.0;
constexpr double kStraightAirborneDegrees = 1.0;
constexpr double kAirborneThinNm = 0.2429805615550756;  // 450 m
constexpr double kSlowGroundKnots = 30.0;
constexpr double kStraightGroundDegrees = 2.0;
constexpr double kGroundThinNm = 0.010799136069114472;  // 20 m
constexpr double kThinCapSeconds = 15.0;
// Lines of an aircraft standing still are never thinned: the last of them says when
// the stop ended, and the stop is played as long as the feed's.
constexpr double kStandstillKnots = 3.0;
constexpr double kStandstillDegrees = 0.00015;
// A speed jump the feed keeps this many lines, or this long, is taken.
constexpr std::uint32_t kKeptSpeedLines = 3;
constexpr double kKeptSpeedSeconds = 6.0;
// A speed from the positions of two lines at most this far apart, changing from the
// one before by no more than an aircraft accelerates or brakes (with a margin for
// the feed's rounding of positions).
constexpr double kPositionSpeedGapSeconds = 10.0;
constexpr double kPositionSpeedChangeKnotsPerSecond = 8.0;
// Lines closer than this give one position: the feed had none newer and repeats it.
constexpr double kSamePositionMetres = 1.0;
// The low-altitude rule: an aircraft this close above the park airport's
// elevation, below 10000 ft, is taken for one standing on the ground there.
constexpr double kLowAltitudeCeiling = 10000.0;
constexpr double kLowAltitudeBand = 120.0;
constexpr double kNoParkElevation = -1000.0;

// The angle between two tracks in degrees, 0 to 180.
double lf_trackDifference(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// Seconds needed to cover `nm` at `knots`; `zeroSpeed` when standing still.
double lf_secondsToCover(double nm, double knots, double zeroSpeed) {
    return knots == 0.0 ? zeroSpeed : nm / knots * kSecondsPerHour;
}

bool lf_categoryAdmitted(AcCategory category) {
    switch (category) {
        case AcCategory::Light: return LIGHT_AIRCRAFT.value;
        case AcCategory::HighPerf: return HIGH_PERF_AIRCRAFT.value;
        case AcCategory::Rotorcraft: return HELICOPTERS.value;
        default: return categoryIndex(category) < kAcCategoryCount;
    }
}

// A jump of the reported speed between two lines: tenfold, or from a standstill to
// a flight's speed (or back).
bool lf_speedJump(double gs0, double gs) {
    if (gs0 > kSlowKnots && gs >= kJumpFactor * gs0) return true;
    if (gs > kSlowKnots && gs0 >= kJumpFactor * gs) return true;
    return (gs0 <= kSlowKnots && gs >= kStandstillJumpKnots) || (gs <= kSlowKnots && gs0 >= kStandstillJumpKnots);
}

// A speed jump is a glitch of one line; a speed the feed keeps for three lines (or
// for 6 s) is the aircraft's own (it took off, or landed, during a gap in its
// feed): the lines held back since the jump are then taken, in their order.
// No speed jump: the lines held as its glitches stay dropped.
void lf_noSpeedJump(SpeedJump& jump) {
    jump.lines = 0;
    jump.held.clear();
}

bool lf_speedGlitch(LiveAc& ac, double gs0, const PosSample& sample, double t) {
    SpeedJump& jump = ac.speedJump;
    const double gs = sample.groundSpeed;
    if (!lf_speedJump(gs0, gs)) {
        lf_noSpeedJump(jump);
        return false;
    }
    if (jump.lines > 0 && !lf_speedJump(jump.knots, gs) && t > jump.since) {
        ++jump.lines;
    } else {
        jump.lines = 1;
        jump.since = t;
        jump.held.clear();
    }
    jump.knots = gs;
    if (jump.lines >= kKeptSpeedLines || t - jump.since >= kKeptSpeedSeconds) {
        jump.lines = 0;
        return false;
    }
    jump.held.push_back(sample);
    return true;
}

// A line on the ground that leaps from the newest queued one while a far line waits
// for the judge: a line too soon after another is no repeat of it then, but may be
// the feed coming back after a spike, which the judge must see.
bool lf_leapOnTheGround(const LiveAc& ac, const PosSample& sample) {
    // Pushing back, the feed's lines are held apart from the push back's own samples:
    // any leap from the newest of them is kept (out to a spike, or its way back).
    if (ac.moveState == AcMoveState::PushingBack && !ac.heldWhilePushingBack.empty()) {
        const PosSample& held = ac.heldWhilePushingBack.back();
        return !sample.airborne && !held.airborne &&
               gf_distanceNm(held.latitude, held.longitude, sample.latitude, sample.longitude) * kMetresPerNm >=
                   kShortestJumpMetres;
    }
    const PosSample& last = ac.samples.back();
    if (sample.airborne || last.airborne ||
        std::none_of(ac.samples.begin(), ac.samples.end(), [](const PosSample& q) { return q.jumpMark; }))
        return false;
    const double apart = gf_distanceNm(last.latitude, last.longitude, sample.latitude, sample.longitude);
    if (apart * kMetresPerNm >= kShortestJumpMetres) return true;
    // On its stand a spike may lie nearer than a jump: a line that comes back to
    // where the aircraft stands (nearer it by half than the line out) is kept too.
    if (ac.moveState != AcMoveState::Parked) return false;
    const double out = gf_distanceNm(ac.simPosition.latitude, ac.simPosition.longitude, last.latitude, last.longitude);
    const double back =
        gf_distanceNm(ac.simPosition.latitude, ac.simPosition.longitude, sample.latitude, sample.longitude);
    return back < out / 2.0;
}

// The same sample stream again, or one that says nothing new.
bool lf_staleOrImplausible(LiveAc& ac, const PosSample& sample, double t) {
    const PosSample& last = ac.samples.back();
    const double t0 = ac.timeOfNewestSample;
    const double gs = sample.groundSpeed;
    const double gs0 = last.groundSpeed;
    const double dt = t - t0;
    if (t == t0 || (dt <= kMinUpdateGapSeconds && !lf_leapOnTheGround(ac, sample))) return true;
    // A glitch is one of the speed the feed says: the speed a far line (one the judge
    // is to weigh) took from its leap's positions, saying 0 kt, is no measure of a
    // speed the next line says; the real lines after a spike's way back would be
    // dropped against it.
    const bool leapSpeed = last.jumpMark && last.speedShown && !sample.speedShown && sample.groundSpeed > 0.0;
    if (leapSpeed) {
        lf_noSpeedJump(ac.speedJump);
    } else if (lf_speedGlitch(ac, gs0, sample, t)) {
        return true;
    }
    if (ac.extensionCount <= 0) {
        const double turn = lf_trackDifference(sample.track, last.track);
        if (sample.airborne && gs > kFastAirborneKnots && turn <= kStraightAirborneDegrees &&
            dt <= lf_secondsToCover(kAirborneThinNm, gs, kThinCapSeconds))
            return true;
        const bool standstill = gs < kStandstillKnots &&
                                std::fabs(sample.latitude - last.latitude) < kStandstillDegrees &&
                                std::fabs(sample.longitude - last.longitude) < kStandstillDegrees;
        // A line farther than the stream's step is no part of a steady stream: a jump
        // thinned out would look like a slow drive once its next line is taken.
        const bool steady =
            gf_distanceNm(last.latitude, last.longitude, sample.latitude, sample.longitude) <= kGroundThinNm;
        if (!sample.airborne && gs <= kSlowGroundKnots && turn <= kStraightGroundDegrees && !standstill && steady &&
            dt <= std::min(kThinCapSeconds, lf_secondsToCover(kGroundThinNm, gs, kThinCapSeconds)))
            return true;
    }
    return false;
}

// Where a line says 0 kt while its positions move (a feed whose positions carry no
// speed, on the surface or at all), the speed its positions show becomes the
// line's: it bounds and times the aircraft as a reported one would.
void lf_speedFromPositions(LiveAc& ac, PosSample& s, double t) {
    const double knots = gf_speedFromPositions(ac.feedLineBefore, ac.feedLegBefore, s, t);
    ac.lineSpeedShown = knots != s.groundSpeed;
    if (!ac.lineSpeedShown) return;
    s.groundSpeed = knots;
    s.lineKnots = knots;
    s.speedShown = true;
}

// Its object is on the way out to be made again at once: a line is its feed's all the
// same, taken once the aircraft is back in the buffer.
void lf_holdWhileRemade(LiveAc& ac, const TrafficUpdate& update) {
    if (ac.heldWhileRemade.size() < kMaxQueuedSamples) ac.heldWhileRemade.push_back(update);
}

bool lf_samePositionAndPhase(const PosSample& a, const PosSample& b) {
    return a.latitude == b.latitude && a.longitude == b.longitude && a.airborne == b.airborne;
}

// A line that repeats the position of the line dropped just before it (too soon
// after the one before that) was there since that line: from a feed whose positions
// come slower than its lines, taking the repeat's time would shorten the leg to it
// by the lines between and speed the aircraft up.
void lf_timeFromTheLineTooSoon(LiveAc& ac, PosSample& s) {
    if (!ac.hasLineTooSoon) return;
    ac.hasLineTooSoon = false;
    const PosSample& first = ac.lineTooSoon;
    if (!lf_samePositionAndPhase(first, s)) return;
    if (first.feedTime <= 0.0 || first.feedTime >= s.feedTime || first.dueTick >= s.dueTick) return;
    s.dueTick = first.dueTick;
    s.feedTime = first.feedTime;
}

bool lf_landingOrTouchDown(const LiveAc& ac) { return ac.landing || ac.deRotating || ac.rollingOut; }

// A text the update carries replaces the aircraft's when it differs.
void lf_takeIfCarried(std::string& mine, const std::string& carried) {
    if (!carried.empty() && carried != mine) mine = carried;
}

// Step 1 of the respawn check; true when the route changed.
bool lf_routeCheck(TrafficEngine& e, LiveAc& ac, const AcIdentity& u) {
    bool change = false;
    if (ac.origin.empty() && !u.origin.empty()) {
        ac.origin = u.origin;
        change = true;
    }
    if (ac.destination.empty() && !u.destination.empty()) {
        ac.destination = u.destination;
        change = true;
    }
    // An update without a route says nothing about it.
    if (u.origin.empty() || u.destination.empty()) return change;
    if (u.origin == ac.origin || u.destination == ac.destination) return change;
    const std::string iata = e.parking().parkAirportIata();
    if (!iata.empty() && ac.origin == iata && u.destination == ac.origin) return change;
    ac.origin = u.origin;
    ac.destination = u.destination;
    if (ac.onGround && ac.moveState != AcMoveState::Parked && ac.moveState != AcMoveState::Parking) {
        gf_setMoveState(ac, AcMoveState::Taxi);
        ac.targetHeading = ac.simPosition.trueHeading;
    }
    return true;
}

// Step 2: a new registration may bring another airline, type or livery. When it
// does, the livery and the values of the type are chosen afresh at the next spawn.
bool lf_registrationCheck(TrafficEngine& e, LiveAc& ac, const AcIdentity& u) {
    if (u.registration.empty() || u.registration == ac.registration) return false;
    bool change = false;
    AcIdentity probe;
    if (auto record = e.data().regRecord(u.registration)) {
        probe.airline = record->opr.empty() ? record->airl : record->opr;
        probe.type = record->type;
        if (!probe.airline.empty() && !probe.type.empty() && !ac.sameAirlType(probe)) change = true;
    }
    const std::string_view boundTitle = e.data().reg2Title(u.registration);
    if (!boundTitle.empty() && boundTitle != ac.liveryTitle) change = true;
    ac.registration = u.registration;
    if (!change) return false;
    if (!probe.airline.empty() && !probe.type.empty()) {
        ac.airline = probe.airline;
        lf_setType(e, ac, probe.type);
    }
    // The old title, and what the matcher derived with it, must not come back.
    ac.liveryTitle = {};
    ac.cargo = false;
    ac.specialLivery = false;
    e.liveryMemory.erase(ac.hexid);
    gf_setMoveState(ac, AcMoveState::Birth);
    return true;
}

bool lf_lowAltitude(TrafficEngine& e, double altitude) {
    const double elevation = e.parking().parkAirportElevation().value_or(kNoParkElevation);
    return altitude > 0.0 && altitude < kLowAltitudeCeiling && std::fabs(altitude - elevation) <= kLowAltitudeBand;
}

}  // namespace

bool lf_takeTrafficUpdate(clv::TrafficEngine& engine) {
    if (trafficUpdateQueue.empty()) return false;
    clv::TrafficUpdate& update = trafficUpdateQueue.front();
    // The aircraft is found by a tight scan of the hexids first: the scan runs over
    // every record for every line, and a call per record costs more than the
    // compare itself.
    const auto found = std::find_if(engine.liveAc.begin(), engine.liveAc.end(),
                                    [&](const clv::LiveAc& ac) { return ac.hexid == update.hexid; });
    const bool taken = found != engine.liveAc.end() && lf_applyUpdate(engine, update, *found);
    if (!taken) {
        if (update.identity.callsign.empty() || engine.liveAc.empty()) {
            lf_completeType(engine, update);
        } else {
            const bool sameFlight = std::any_of(engine.liveAc.begin(), engine.liveAc.end(), [&](const clv::LiveAc& ac) {
                return ac.callsign == update.identity.callsign && ac.type == update.identity.type;
            });
            if (!sameFlight) lf_completeType(engine, update);
        }
    }
    trafficUpdateQueue.pop_front();
    return true;
}

bool lf_applyUpdate(clv::TrafficEngine& engine, const clv::TrafficUpdate& update, clv::LiveAc& ac) {
    using clv::AcSimState;
    if (ac.hexid != update.hexid) return false;
    if (ac.simState == AcSimState::RemovingFromSim) return true;
    if (ac.simState == AcSimState::LiveryRespawn) {
        lf_holdWhileRemade(ac, update);
        return true;
    }
    if (!ac.samples.empty() && update.timestamp - ac.timeOfNewestSample <= kMinUpdateGapSeconds &&
        (update.timestamp == ac.timeOfNewestSample || !lf_leapOnTheGround(ac, update.sample))) {
        // Its position was first given on the first of such lines that gave it.
        if (!ac.hasLineTooSoon || !lf_samePositionAndPhase(ac.lineTooSoon, update.sample))
            ac.lineTooSoon = update.sample;
        ac.hasLineTooSoon = true;
        return true;
    }
    clv::PosSample sample = update.sample;
    lf_timeFromTheLineTooSoon(ac, sample);
    lf_speedFromPositions(ac, sample, sample.feedTime > 0.0 ? sample.feedTime : update.timestamp);
    // Said only while this line is decoded.
    const bool speedShown = ac.lineSpeedShown;
    ac.lineSpeedShown = false;
    if (!ac.samples.empty() && lf_staleOrImplausible(ac, sample, update.timestamp)) return true;
    if (ac.simState == AcSimState::Buffer && lf_lowAltitude(engine, sample.altitude)) return true;
    if (!lf_respawnCheck(engine, ac, update)) {
        // The line that started a livery respawn is its feed's too.
        if (ac.simState == AcSimState::LiveryRespawn) lf_holdWhileRemade(ac, update);
        return true;
    }
    // A speed the feed kept: the lines held back since its jump come first.
    std::vector<PosSample> held;
    held.swap(ac.speedJump.held);
    for (const PosSample& h : held) {
        if (ac.simState == AcSimState::RemovingFromSim || ac.simState == AcSimState::LiveryRespawn) return true;
        ac.timeOfNewestSample = h.feedTime > 0.0 ? h.feedTime : update.timestamp;
        engine.movement().decodeExisting(engine, ac, h);
    }
    ac.timeOfNewestSample = update.timestamp;
    ac.lineSpeedShown = speedShown;
    engine.movement().decodeExisting(engine, ac, sample);
    ac.lineSpeedShown = false;
    return true;
}

bool lf_respawnCheck(clv::TrafficEngine& engine, clv::LiveAc& ac, const clv::TrafficUpdate& update) {
    using clv::AcMoveState;
    using clv::AcSimState;
    if (lf_landingOrTouchDown(ac)) return true;
    const clv::AcIdentity& u = update.identity;
    if (ac.simState == AcSimState::Buffer) {
        lf_takeIfCarried(ac.origin, u.origin);
        lf_takeIfCarried(ac.destination, u.destination);
        lf_takeIfCarried(ac.callsign, u.callsign);
        lf_takeIfCarried(ac.registration, u.registration);
        return true;
    }
    if (ac.simState != AcSimState::Active) return true;
    if (ac.moveState == AcMoveState::PushingBack || ac.extensionCount > 0) return true;

    bool change = lf_routeCheck(engine, ac, u);
    if (lf_registrationCheck(engine, ac, u)) change = true;

    if (!u.callsign.empty() && u.callsign != ac.callsign && u.callsign != ac.registration) {
        if (!clv::gf_endsWithUnderscore(u.callsign)) {
            lf_removeGhost(engine, u.callsign);
        } else if (lf_originalOfGhostExists(engine, u.callsign)) {
            return false;
        }
        ac.callsign = u.callsign;
        ac.callsignCopy = u.callsign;
        ac.furtherText.clear();
        change = true;
    }

    if (!change || !GUID_CHANGES.value) return true;
    if (LOG.value) gf_log("          {} respawns", ac.shortLabel());
    liveryRespawn(engine, ac);
    return false;
}

void lf_completeType(clv::TrafficEngine& engine, clv::TrafficUpdate& update) {
    std::string& type = update.identity.type;
    if (type.empty()) type = engine.data().reg2Type(update.identity.registration);
    if (engine.data().isValidModel(type)) {
        lf_newLiveAc(engine, update);
        return;
    }
    std::string fromRegistration = engine.data().reg2Type(update.identity.registration);
    if (fromRegistration.empty()) return;
    type = std::move(fromRegistration);
    lf_newLiveAc(engine, update);
}

void lf_newLiveAc(clv::TrafficEngine& engine, const clv::TrafficUpdate& update) {
    const clv::AcCategory category = engine.data().category(update.identity.type);
    if (!lf_categoryAdmitted(category)) return;
    if (lf_lowAltitude(engine, update.sample.altitude)) return;
    clv::AcIdentity identity = update.identity;
    identity.callsignCopy = identity.callsign;
    identity.furtherText.clear();
    identity.searchDone = false;
    clv::AcData data = engine.data().acData(identity);
    data.hexid = update.hexid;
    data.acAngleStep = data.angleStep;
    data.groundValueA = gf_categoryGroundValueA(data.category);
    data.groundValueB = gf_categoryGroundValueB(data.category);
    engine.liveAc.emplace_back(update.sample, std::move(data), update.timestamp);
}

double gf_speedFromPositions(clv::FeedGroundLine& before, clv::FeedLeg& leg, const clv::PosSample& s, double t) {
    using namespace clv;
    const double own = s.groundSpeed;
    const FeedGroundLine line{true, s.latitude, s.longitude, t, t, own};
    if (!before.known || !(t > before.time)) {
        before = line;
        leg = FeedLeg{};
        return own;
    }
    if (own > 0.0) {
        // A line with its speed is taken as it is (a stale one of such a feed repeats
        // its position exactly, and says the speed too).
        const double since = s.latitude == before.latitude && s.longitude == before.longitude ? before.since : t;
        before = line;
        before.since = since;
        leg = FeedLeg{};
        return own;
    }
    const double nm = gf_distanceNm(before.latitude, before.longitude, s.latitude, s.longitude);
    if (nm * kMetresPerNm < kSamePositionMetres) {
        // The feed gives its position again: a moving aircraft's stale one keeps the
        // speed its positions showed before; given this long, the aircraft stands
        // there. Where the line before gave its speed, 0 from such a feed is 0, unless
        // no aircraft brakes from that speed to a standstill since the position was
        // first given (a field that reads 0 on a roll).
        before.time = t;
        const bool stale = t - before.since <= kStalePositionSeconds && before.knots >= kSlowKnots;
        const bool cannotHaveStopped =
            before.knots - kPositionSpeedChangeKnotsPerSecond * (t - before.since) >= kSlowKnots;
        if (stale && (leg.known || cannotHaveStopped)) return before.knots;
        before.knots = 0.0;
        return own;
    }
    // A new position: timed from when the one before was first given (the aircraft
    // was there then), unless the feed gave that one so long that it stood there.
    const double from = before.time - before.since <= kStalePositionSeconds ? before.since : before.time;
    const double seconds = t - from;
    const double knots = nm / seconds * kSecondsPerHour;
    const double way = gf_bearing(LatLon{before.latitude, before.longitude}, LatLon{s.latitude, s.longitude});
    const FeedLeg now{true, knots * std::cos(way), knots * std::sin(way)};
    // Steady: as fast as the speed shown before, or going as the leg before went
    // (after a speed lost to a gap or a jump, two legs alike show it again).
    const double change = kSlowKnots + kPositionSpeedChangeKnotsPerSecond * seconds;
    const bool alike = leg.known && std::hypot(now.northKnots - leg.northKnots, now.eastKnots - leg.eastKnots) <= change;
    const bool steady = alike || std::fabs(knots - before.knots) <= change;
    const bool gap = t - before.time > kPositionSpeedGapSeconds;
    const double shown = before.knots;
    before = line;
    leg = now;
    if (knots < kSlowKnots) return own;  // it stands, or wanders where it stands
    if (gap) {
        // Over a long gap the positions show no speed of the line's own (a jump may
        // hide in it), but its repeats are a moving aircraft's.
        before.knots = knots;
        return own;
    }
    // A jump of the feed shows no speed, and the speed shown before stays.
    if (!steady) {
        before.knots = shown;
        return own;
    }
    before.knots = knots;
    return knots;
}
