// The spawn gate of a buffered live aircraft and its spawn: when it may enter the
// simulator, with which livery, where, and its first simulator position.
#include <algorithm>
#include <cmath>

#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "traffic/live_movement.h"
#include "traffic/traffic_engine.h"

namespace {

using namespace clv;

// The gate opens this many ticks before the oldest sample is due: earlier for an
// aircraft rolling on the ground.
constexpr std::int64_t kLeadGroundMoving = 300;
// Used for any sample that is airborne or standing still.
constexpr std::int64_t kLeadOther = 100;
// When more than this many creations are on their way, a newborn aircraft drops its oldest sample
// instead of spawning.
constexpr std::size_t kMaxQueuedLiveCreations = 10;

// User proximity.
constexpr double kUserMovingKnots = 8.0;
constexpr double kSampleMovingKnots = 8.0;
// While the user is on the ground, an aircraft marked for proximity must keep this distance, about
// 500 m.
constexpr double kMarkedGroundClearanceNm = 500.0 / kMetresPerNm;
constexpr double kGroundClearanceNm = 0.08099352051835854;  // 150 m
// An airborne sample is near when it is within 6 nm, within 3000 ft of the user's altitude, and
// within 4000 ft of the user across its course.
constexpr double kAirNearNm = 6.0;
constexpr double kAirNearFeet = 3000.0;
constexpr double kAirCrossTrackFeet = 4000.0;
// A ground sample is near an airborne user when it is within 1.5 nm, the user is below 1000 ft
// above ground, and it lies within 500 ft of the user's heading line.
constexpr double kApproachNearNm = 1.5;
constexpr double kApproachAglFeet = 1000.0;
constexpr double kApproachAbeamFeet = 500.0;

// An active aircraft is removed for a new one only when it is more than this much farther from the
// user.
constexpr double kFarthestMarginNm = 0.1;

// First simulator position.
constexpr double kGroundPitch = 0.010471975511965976;  // 0.6 degrees
constexpr double kAirBasePitchDegrees = -3.0;
// The climb rate used for the first pitch is capped here.
constexpr double kMaxClimbFpm = 2400.0;
constexpr double kMaxDescentFpm = -3000.0;


void lf_dropOldest(LiveAc& ac) { ac.samples.pop_front(); }

double lf_distanceToUserNm(const PosSample& s, const UserAcData& user) {
    return gf_distanceNm(user.latitude, user.longitude, s.latitude, s.longitude);
}

bool lf_mixedPhases(const LiveAc& ac) {
    // The oldest sample sets the phase. A single later sample in the other phase makes the set
    // mixed, for example ground, ground, air.
    const bool airborne = ac.samples.front().airborne;
    // Made again on its take-off roll (it jumped, or its livery changed): it rolls on
    // and lifts off with its feed.
    if (ac.takeOffRun && !airborne) return false;
    // The gate then drops one oldest sample per call until the phases agree, or until a single
    // sample is left and the aircraft is erased.
    return std::any_of(ac.samples.begin(), ac.samples.end(),
                       [airborne](const PosSample& s) { return s.airborne != airborne; });
}

int lf_activeLiveCount(const TrafficEngine& e) {
    return static_cast<int>(std::count_if(e.liveAc.begin(), e.liveAc.end(),
                                          [](const LiveAc& ac) { return ac.simState == AcSimState::Active; }));
}

enum class Proximity { Pass, DropOldest };

// The user aircraft must not find a live aircraft appearing right beside or ahead
// of it. An aircraft never spawned has no simulator position or course yet: its
// oldest sample tells where it is and where it goes.
Proximity lf_userProximity(TrafficEngine& e, LiveAc& ac, const PosSample& s0) {
    const UserAcData& user = e.userAcData;
    // With the user on the ground, a marked aircraft is held back while the user moves above 8
    // knots. As a ground sample, it is also held back while it rolls above 8 knots or stands
    // within 500 m. An airborne sample passes unless it is marked and the user moves.
    if (e.sim().userOnGround()) {
        if (ac.proximityMark) {
            if (user.groundVelocity > kUserMovingKnots) return Proximity::DropOldest;
            if (s0.airborne) return Proximity::Pass;
            if (s0.groundSpeed > kSampleMovingKnots || lf_distanceToUserNm(s0, user) < kMarkedGroundClearanceNm)
                return Proximity::DropOldest;
        } else if (s0.airborne) {
            return Proximity::Pass;
        }
        // When COLLISION_USER_GND is set, any ground sample within 150 m is held back.
        if (COLLISION_USER_GND.value && lf_distanceToUserNm(s0, user) < kGroundClearanceNm)
            return Proximity::DropOldest;
        return Proximity::Pass;
    }
    if (!COLLISION_USER_AIR.value) return Proximity::Pass;
    const LatLon userPos{user.latitude, user.longitude};
    const LatLon pos{s0.latitude, s0.longitude};
    const double d = gf_distanceNm(userPos, pos);
    if (s0.airborne) {
        if (d <= kAirNearNm && std::fabs(s0.altitude - user.altitude) < kAirNearFeet) {
            const double course = s0.track * kDegToRad;
            // The user's distance from the sample's course line. For example, 2 nm at 30 degrees
            // off the course gives about 6076 feet, so the sample passes.
            const double crossTrack = d * std::fabs(std::sin(course - gf_bearing(userPos, pos))) * kFeetPerNm;
            if (crossTrack <= kAirCrossTrackFeet) {
                // The mark stays until spawnLiveAc clears it, so the aircraft keeps being held
                // back by every check above that tests the mark.
                ac.proximityMark = true;
                return Proximity::DropOldest;
            }
        }
        return Proximity::Pass;
    }
    // A marked aircraft on the ground stays held back while the user flies.
    if (ac.proximityMark) return Proximity::DropOldest;
    if (d <= kApproachNearNm && user.altAboveGround < kApproachAglFeet) {
        // The sample's distance from the user's heading line, computed as for airborne samples.
        const double abeam = d * std::fabs(std::sin(gf_bearing(userPos, pos) - user.trueHeading)) * kFeetPerNm;
        if (abeam <= kApproachAbeamFeet) {
            ac.proximityMark = true;
            return Proximity::DropOldest;
        }
    }
    return Proximity::Pass;
}

double lf_normalizedHeading(double h) {
    // Wraps only once, so inputs are taken to lie within one turn of the range. For example, -0.5
    // becomes about 5.78.
    if (h < 0.0) return h + kTwoPi;
    if (h >= kTwoPi) return h - kTwoPi;
    return h;
}

void lf_setFirstSimPosition(LiveAc& ac) {
    // A placement on a stand may have kept the stand sample alone; its heading is the stand's.
    const PosSample& s0 = ac.samples.front();
    AiPositionData& p = ac.simPosition;
    p.latitude = s0.latitude;
    p.longitude = s0.longitude;
    p.altitude = s0.altitude;
    p.verticalSpeed = s0.verticalSpeed;
    p.trueAirspeed = s0.trueAirspeed;
    p.bank = s0.hasRoll ? s0.roll : 0.0;
    if (!s0.airborne) {
        p.pitch = kGroundPitch;
    } else {
        double vs = s0.verticalSpeed;
        // Descent is capped at -3000 fpm and then halved, so -2000 fpm enters the pitch as -1000
        // and 3000 fpm as 2400.
        vs = vs > 0.0 ? std::min(vs, kMaxClimbFpm) : std::max(vs, kMaxDescentFpm) / 2.0;
        p.pitch = (kAirBasePitchDegrees - kPitchDegreesPer600Fpm * vs / 600.0) * kDegToRad;
    }
    double heading = 0.0;
    // Heading order: the override, then the stand heading when parked, then the first sample's
    // track when the second is a hold, else the bearing from the first sample to the second. at(1)
    // is reached only when not parked, because a stand placement may leave one sample.
    if (ac.hasHeadingOverride) {
        heading = ac.headingOverride;
    } else if (ac.moveState == AcMoveState::Parked) {
        heading = ac.standHeading;
    } else if (const PosSample& s1 = ac.samples.at(1); s1.holdMark) {
        heading = s0.track * kDegToRad;
    } else {
        heading = gf_bearing(LatLon{s0.latitude, s0.longitude}, LatLon{s1.latitude, s1.longitude});
    }
    p.trueHeading = lf_normalizedHeading(heading);
    // Airborne aircraft get a target heading of 0.0; on the ground it starts at the heading just
    // set.
    ac.targetHeading = s0.airborne ? 0.0 : p.trueHeading;
}

}  // namespace

void lf_setType(clv::TrafficEngine& engine, clv::AcData& ac, const std::string& type) {
    // The same type needs no refresh.
    if (type == ac.type) return;
    clv::AcIdentity identity = ac;
    identity.type = type;
    // The new type's data is looked up with the rest of the identity unchanged; acAngleStep also
    // takes its angleStep.
    const clv::AcData fresh = engine.data().acData(identity);
    ac.type = type;
    ac.radius = fresh.radius;
    ac.category = fresh.category;
    ac.rotationPitch = fresh.rotationPitch;
    ac.climbPitch = fresh.climbPitch;
    ac.angleStep = fresh.angleStep;
    ac.acAngleStep = fresh.angleStep;
    ac.groundValueA = gf_categoryGroundValueA(fresh.category);
    ac.groundValueB = gf_categoryGroundValueB(fresh.category);
    ac.flareTicks = fresh.flareTicks;
    ac.deRotationTicks = fresh.deRotationTicks;
    ac.rotationTicks = fresh.rotationTicks;
    ac.climbPitchTicks = fresh.climbPitchTicks;
    // The simulator reports these of the new model after its creation.
    ac.staticCgHeight = 0.0;
    ac.staticPitch = 0.0;
}

// Each call does one of four things: waits by returning unchanged, drops the oldest sample so the
// next one is tried on a later call, marks the record for erasure, or spawns it. The checks run in
// this order.
void lf_spawnGate(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using clv::AcMoveState;
    if (ac.samples.empty()) {
        ac.eraseFromBuffer = true;
        return;
    }
    {
        const clv::PosSample& s0 = ac.samples.front();
        const std::int64_t lead = (!s0.airborne && s0.groundSpeed != 0.0) ? kLeadGroundMoving : kLeadOther;
        // Example: a sample due at tick 10000 that is rolling on the ground opens the gate from
        // tick 9700; one standing still or in the air opens it from 9900.
        if (gf_tickNow() < static_cast<std::int64_t>(s0.dueTick) - lead) return;
    }
    // At least two samples are needed, for the heading and for spawning.
    if (ac.samples.size() == 1) {
        ac.eraseFromBuffer = true;
        return;
    }
    // A callsign ending in an underscore that is on the blocked list is dropped.
    if (clv::gf_endsWithUnderscore(ac.callsign) &&
        std::find(engine.blockedCallsigns.begin(), engine.blockedCallsigns.end(), ac.callsign) !=
            engine.blockedCallsigns.end()) {
        ac.eraseFromBuffer = true;
        return;
    }
    if (lf_mixedPhases(ac)) {
        lf_dropOldest(ac);
        return;
    }
    const clv::PosSample s0 = ac.samples.front();
    if (lf_userProximity(engine, ac, s0) == Proximity::DropOldest) {
        lf_dropOldest(ac);
        return;
    }
    // Every creation on its way counts, also those spawned this tick whose request
    // is not made yet: a burst of new aircraft must not all pass in one tick and
    // then hold every later one back for minutes.
    if (engine.liveCreationQueue.size() + engine.hexidQueue.size() > kMaxQueuedLiveCreations &&
        ac.moveState == AcMoveState::Birth) {
        lf_dropOldest(ac);
        return;
    }
    const int maxLive = MAX_LIVE.value;
    // The limit applies only when MAX_LIVE differs from its default. Example: with a limit of 50,
    // 50 in use, and the new aircraft at 20 nm, an active aircraft at 35 nm is removed and this
    // one goes on. If no aircraft is more than 20.1 nm away, this one is erased.
    if (maxLive != MAX_LIVE.def) {
        const auto inUse = static_cast<std::size_t>(lf_activeLiveCount(engine)) + engine.hexidQueue.size() +
                           engine.liveCreationQueue.size();
        if (static_cast<std::int64_t>(inUse) >= maxLive &&
            gf_removeFarthestAc(engine, lf_distanceToUserNm(s0, engine.userAcData))) {
            ac.eraseFromBuffer = true;
            return;
        }
    }
    if (!BLOCK_CALLSIGN.value.empty() && BLOCK_CALLSIGN.value == ac.callsign) {
        ac.eraseFromBuffer = true;
        return;
    }
    if (!ac.registration.empty()) {
        if (auto record = engine.data().regRecord(ac.registration)) {
            // The operator takes precedence over the airline, and empty fields leave the
            // aircraft's values unchanged.
            const std::string& airline = record->opr.empty() ? record->airl : record->opr;
            if (!airline.empty()) ac.airline = airline;
            if (!record->type.empty()) lf_setType(engine, ac, record->type);
            ac.cargo = record->cargo;
        }
        // Without a valid callsign, the registration is used as the callsign.
        if (!ac.validCallsign()) ac.callsign = ac.registration;
    }
    if (!ac.validCallsign()) {
        ac.eraseFromBuffer = true;
        return;
    }
    if (ac.airline.empty() && !ac.airlineFromCallsign()) ac.airline = kPrivateAirline;
    // Registrations whose livery matching failed before are not tried again.
    if (engine.unmatchedSet.contains(ac.registrationKey())) {
        ac.eraseFromBuffer = true;
        return;
    }
    // A ghost callsign is dropped when its original exists.
    if (clv::gf_endsWithUnderscore(ac.callsign) && lf_originalOfGhostExists(engine, ac.callsign)) {
        ac.eraseFromBuffer = true;
        return;
    }
    spawnLiveAc(engine, ac);
}

void spawnLiveAc(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using clv::AcMoveState;
    // With fewer than two samples, this is logged and the aircraft is left in the buffer.
    if (ac.samples.size() < 2) {
        gf_logMarked("{} sz:{}", "spawnLiveAc", ac.samples.size());
        return;
    }
    // A hold in the second sample is carried back to the first, and the first two samples (plus a
    // holding third) are made to stand still.
    if (ac.samples[1].holdMark) {
        ac.samples[0].holdMark = true;
        ac.samples[0].groundSpeed = 0.0;
        ac.samples[1].groundSpeed = 0.0;
        if (ac.samples.size() > 2 && ac.samples[2].holdMark) ac.samples[2].groundSpeed = 0.0;
    } else {
        ac.samples[0].holdMark = false;
    }
    // Livery and placement are chosen only at birth; a respawned aircraft keeps them.
    if (ac.moveState == AcMoveState::Birth) {
        if (!lf_chooseLivery(engine, ac)) {
            // Remembered so that the gate erases later appearances of this registration at once.
            if (!ac.registration.empty()) engine.unmatchedSet.insert(ac.registrationKey());
            ac.eraseFromBuffer = true;
            return;
        }
        if (ac.samples.front().airborne) {
            clv::gf_setMoveState(ac, AcMoveState::Flying);
        } else {
            switch (engine.parking().placeAtSpawn(engine, ac)) {
                case clv::StandPlacement::Placed: clv::gf_setMoveState(ac, AcMoveState::Parked); break;
                // With no stand yet, the oldest sample goes and the aircraft stays in the buffer.
                case clv::StandPlacement::Wait: lf_dropOldest(ac); return;
                case clv::StandPlacement::Refused: ac.eraseFromBuffer = true; break;
                case clv::StandPlacement::NotPlaced: clv::gf_setMoveState(ac, AcMoveState::Taxi); break;
            }
        }
    }
    // Reached after a refused placement.
    if (ac.eraseFromBuffer) return;
    engine.spawnedList.push_back(ac.hexid);
    lf_setFirstSimPosition(ac);
    ac.simState = clv::AcSimState::Adding2Sim;
    ac.proximityMark = false;
    // While the hexid waits here, removeAircraftFromSim can withdraw it and the gate counts it
    // against the creation cap.
    engine.hexidQueue.push_back(ac.hexid);
    // A real callsign that spawns removes its ghost.
    if (!clv::gf_endsWithUnderscore(ac.callsign)) lf_removeGhost(engine, ac.callsign);
}

bool lf_chooseLivery(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    // A title that is already set is kept.
    if (!ac.liveryTitle.empty()) return true;
    if (auto remembered = engine.liveryMemory.find(ac.hexid); remembered != engine.liveryMemory.end()) {
        // A remembered title that is now excluded is forgotten and matched anew.
        if (engine.data().isExcludedTitle(remembered->second)) {
            engine.liveryMemory.erase(remembered);
        } else {
            ac.liveryTitle = remembered->second;
            return true;
        }
    }
    engine.data().matchLivery(ac);
    if (ac.liveryTitle.empty()) return false;
    // Remembered by hexid for later spawns.
    engine.liveryMemory[ac.hexid] = ac.liveryTitle;
    return true;
}

// Returns true when no active aircraft is more than 0.1 nm farther than distanceNm, which tells
// the caller not to spawn; otherwise it removes one and returns false. The running limit rises
// with each candidate, so the choice depends on order. For example, with distanceNm 20 and
// aircraft at 25 nm and then 25.08 nm, the one at 25 nm is removed.
bool gf_removeFarthestAc(clv::TrafficEngine& engine, double distanceNm) {
    const clv::UserAcData& user = engine.userAcData;
    double limit = distanceNm;
    clv::LiveAc* candidate = nullptr;
    for (clv::LiveAc& ac : engine.liveAc) {
        if (ac.simState != clv::AcSimState::Active) continue;
        const double d =
            gf_distanceNm(user.latitude, user.longitude, ac.simPosition.latitude, ac.simPosition.longitude);
        if (d > limit + kFarthestMarginNm) {
            candidate = &ac;
            limit = d;
        }
    }
    if (candidate == nullptr) return true;
    removeAircraftFromSim(engine, *candidate);
    return false;
}
