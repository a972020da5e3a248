// What the simulator tells the engine (objects bound, removed, refused, ground and
// CG data), the warm-up of new objects, and the removal of aircraft.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <random>
#include <type_traits>

#include "core/clock.h"
#include "core/log.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/random.h"
#include "core/ui_port.h"
#include "link/sim_ids.h"
#include "traffic/traffic_engine.h"

namespace {

using namespace clv;

// Object ids below this are not taken as AI objects: lf_bindObject refuses to bind them, and
// lf_removeUnwantedObject leaves them in the simulator.
constexpr std::uint32_t kFirstAiObjectId = 3;

// Warm-up of a new object: all lights toggled at two steps, engines and lights set at the end.
constexpr std::int32_t kLightToggleStep1 = 50;
constexpr std::int32_t kLightToggleStep2 = 100;
// Counted in calls of lf_warmUpStep. An entry starts at step 0, so the toggles go out on its 50th
// and 100th call and it finishes on its 200th.
constexpr std::int32_t kWarmUpSteps = 200;
// Marks a finished entry; gf_handleSimEvents erases every entry whose step is below zero.
constexpr std::int32_t kWarmUpFinished = -1;

constexpr double kMinStaticCgFeet = 1.0;
// A reported static CG height outside 1 to 35 feet is refused, and the earlier value stays.
constexpr double kMaxStaticCgFeet = 35.0;
// A reported pitch at or below -1 degree, or above 2.5 degrees, is replaced by the default.
// Exactly -1 degree is replaced, while exactly 2.5 degrees is kept.
constexpr double kMinStaticPitch = -0.017453292519943295;     // -1 degree
constexpr double kMaxStaticPitch = 0.04363323129985824;       // 2.5 degrees
constexpr double kDefaultStaticPitch = 0.012217304763960306;  // 0.7 degrees

// While airborne at or below this altitude, landing and logo lights go on.
constexpr double kLandingLightsCeilingFeet = 10000.0;
// While airborne at or above this height above ground, cabin lights go on.
constexpr double kCabinLightsAglFeet = 2000.0;
// Full deflection for the AI controls at touchdown. Its negative serves as the throttle for a
// special livery.
constexpr double kFullControl = 100.0;
constexpr int kCabinLightsOneIn = 10;  // parked: cabin lights off in one case of ten

// The seven lights in their fixed order, queued in one hold of the queue lock.
struct LightSet {
    // Callers fill it positionally as {nav, beacon, landing, taxi, strobes, logo, cabin}, so this
    // field order gives each brace-list entry its meaning. Each field is a flag of 0 or 1.
    std::uint32_t nav = 0, beacon = 0, landing = 0, taxi = 0, strobes = 0, logo = 0, cabin = 0;
};

// The seven events are built before the lock is taken. The lock is therefore held only for the
// appends, and no other event queued under the same lock can fall between them.
void lf_queueLightSet(TrafficEngine& e, std::uint32_t objectId, const LightSet& l) {
    const std::array<ClientEventCmd, 7> events{{{objectId, NAV_LIGHTS_SET, l.nav},
                                                {objectId, BEACON_LIGHTS_SET, l.beacon},
                                                {objectId, LANDING_LIGHTS_SET, l.landing},
                                                {objectId, TAXI_LIGHTS_SET, l.taxi},
                                                {objectId, STROBES_SET, l.strobes},
                                                {objectId, LOGO_LIGHTS_SET, l.logo},
                                                {objectId, CABIN_LIGHTS_SET, l.cabin}}};
    QueueLock queueLock(e.sim());
    std::lock_guard lock(queueLock);
    for (const ClientEventCmd& c : events) e.sim().appendClientEventLocked(c);
}

// Sends a single event through the simulator's own queueing call. It is used where one event
// stands alone.
void lf_queueEvent(TrafficEngine& e, std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data) {
    e.sim().queueClientEvent(ClientEventCmd{objectId, eventId, data});
}

std::uint32_t lf_flag(bool on) { return on ? 1u : 0u; }

// Linear search by hexid. The pointer points into e.staticAc, so callers use it before erasing
// anything from that container.
StaticAc* lf_findStaticByHexid(TrafficEngine& e, std::uint32_t hexid) {
    auto it =
        std::find_if(e.staticAc.begin(), e.staticAc.end(), [hexid](const StaticAc& s) { return s.hexid == hexid; });
    return it == e.staticAc.end() ? nullptr : &*it;
}

// The aircraft a report on an object is about. An object whose removal is under
// way still stands where it stood until the simulator carries the removal out, and
// reports so; its record is to be erased or made again elsewhere (a jump, a livery
// respawn), so such a report tells nothing of it.
LiveAc* lf_reportedAc(TrafficEngine& e, std::uint32_t objectId) {
    LiveAc* ac = gf_findLiveByObjectId(e, objectId);
    // An unknown object id also gives null.
    if (ac == nullptr || ac->simState == AcSimState::LiveryRespawn || ac->simState == AcSimState::RemovingFromSim)
        return nullptr;
    return ac;
}

// value1 carries the CG height in feet and value2 the pitch in radians. The pitch is set whether
// or not the height was taken. For example, value1 0.5 with value2 0.05 keeps the old height and
// logs it; the pitch becomes the 0.7 degree default, since 0.05 is above 2.5 degrees (0.0436).
void lf_staticCg(TrafficEngine& e, const SimEvent& ev) {
    LiveAc* ac = lf_reportedAc(e, ev.objectId);
    if (ac == nullptr) return;
    if (ev.value1 >= kMinStaticCgFeet && ev.value1 <= kMaxStaticCgFeet) {
        ac->staticCgHeight = ev.value1;
    } else if (LOG.value) {
        gf_logMarked("{}: static CG {:.1F}ft wrong?", ac->logLabel(), ev.value1);
    }
    ac->staticPitch = (ev.value2 <= kMinStaticPitch || ev.value2 > kMaxStaticPitch) ? kDefaultStaticPitch : ev.value2;
}

void lf_groundData(TrafficEngine& e, const SimEvent& ev) {
    LiveAc* ac = lf_reportedAc(e, ev.objectId);
    if (ac == nullptr) return;
    // Here hexidOrFlag carries the on-ground flag. A touchdown runs only on a report of ground
    // contact while the aircraft still counts as airborne and rotationCountdown is below 2.
    if (ev.hexidOrFlag == 1 && !ac->onGround && ac->rotationCountdown < 2) lf_touchDown(e, *ac);
    ac->heightAboveGround = ev.value2;
    // While on the ground, or while rotationCountdown is 2 or more, the altitude is pinned to
    // value1 plus the static CG height. For example, value1 430.0 with a CG of 12.0 gives 442.0
    // feet.
    if (ac->onGround || ac->rotationCountdown >= 2) ac->simPosition.altitude = ac->staticCgHeight + ev.value1;
}

// The event names the aircraft by hexid. A buffered aircraft is flagged for erasure and an active
// one is removed at once. One in any other state, such as still being created or already being
// removed, is left as it is.
void lf_blockedCallsign(TrafficEngine& e, const SimEvent& ev) {
    LiveAc* ac = gf_findLiveByHexid(e, ev.hexidOrFlag);
    if (ac == nullptr) return;
    if (ac->simState == AcSimState::Buffer) {
        gf_log("{} will be removed from buffer while blocked", ac->logLabel());
        ac->eraseFromBuffer = true;
    } else if (ac->simState == AcSimState::Active) {
        gf_log("{} removed from simulator immediately while blocked", ac->logLabel());
        removeAircraftFromSim(e, *ac);
    }
}

// The simulator refused to create the aircraft: it is forgotten, its stand freed,
// and its title is never chosen again.
void lf_creationFailed(TrafficEngine& e, const SimEvent& ev) {
    const std::uint32_t hexid = ev.hexidOrFlag;
    AcData refused;
    // Hexids up to kLastStaticHexid belong to static aircraft; higher ones belong to live
    // aircraft.
    if (hexid > kLastStaticHexid) {
        LiveAc* ac = gf_findLiveByHexid(e, hexid);
        if (ac == nullptr) return;
        if (ac->standId != 0) e.parking().freeStand(ac->standId, ac->hexid);
        // The record is copied before the erase, because erasing by moving the last element over
        // it leaves ac pointing at another record.
        refused = *ac;
        gf_eraseByMovingLast(e.liveAc, *ac);
    } else {
        StaticAc* ac = lf_findStaticByHexid(e, hexid);
        if (ac == nullptr) return;
        if (ac->standId != 0) e.parking().freeStand(ac->standId, ac->hexid);
        refused = *ac;
        gf_eraseByMovingLast(e.staticAc, *ac);
    }
    // Called for either kind of record, using the copy taken before the erase.
    e.data().liveryNotCreated(refused);
}

// Its creation is under way and this object may be the one it makes.
bool lf_waitsForObject(const LiveAc& ac, std::uint32_t objectId) {
    // An objectId of 0 means no object is bound yet. Once an assigned id is noted, it must match,
    // so a second, different object for the same creation is refused.
    return ac.simState == AcSimState::Adding2Sim && ac.objectId == 0 &&
           (ac.assignedObjectId == 0 || ac.assignedObjectId == objectId);
}

// An object made for a creation that no record waits for any more (given up, or
// the record is gone) would stand frozen in the simulator for good.
void lf_removeUnwantedObject(TrafficEngine& e, const SimEvent& ev) {
    if (ev.objectId < kFirstAiObjectId) return;
    gf_log("object {} (hexid {}) made for a creation no aircraft waits for: removed", ev.objectId, ev.hexidOrFlag);
    // No record tracks this object, so it is queued for removal by its id alone.
    e.removalQueue.push_back(ev.objectId);
}

// Static hexids are skipped. The assignment may arrive after or before the binding. If after,
// nothing is done. If before, the id is noted so that lf_waitsForObject later accepts only that
// object. In any other case the object is removed, for example an id of 17 when 15 is already
// noted.
void lf_objectAssigned(TrafficEngine& e, const SimEvent& ev) {
    if (ev.hexidOrFlag <= kLastStaticHexid) return;
    LiveAc* ac = gf_findLiveByHexid(e, ev.hexidOrFlag);
    if (ac != nullptr && ac->objectId == ev.objectId) return;  // the binding came first
    if (ac != nullptr && lf_waitsForObject(*ac, ev.objectId)) {
        ac->assignedObjectId = ev.objectId;
        return;
    }
    lf_removeUnwantedObject(e, ev);
}

// The removal went out: the simulator owes its acknowledgement from now on.
void lf_removalSent(TrafficEngine& e, std::uint32_t objectId) {
    LiveAc* ac = gf_findLiveByObjectId(e, objectId);
    // Only the first report for a record that is being removed counts; repeats and reports for
    // records in other states are ignored.
    if (ac == nullptr || ac->simState != AcSimState::RemovingFromSim || ac->removalSent) return;
    ac->removalSent = true;
    // The wait for the acknowledgement is timed from the moment the removal went out, not from
    // when it was asked for.
    ac->simStateSince = static_cast<std::uint32_t>(gf_tickNow());
}

void lf_handleEvent(TrafficEngine& e, const SimEvent& ev) {
    switch (ev.kind) {
        case SimEventKind::LiveObjectBound: {
            LiveAc* ac = gf_findLiveByHexid(e, ev.hexidOrFlag);
            if (ac != nullptr && ac->objectId == ev.objectId) return;  // told twice: its own object
            // Nobody waits in these cases: there is no record with this hexid, or the record is
            // already bound to another object, is not being created, or holds a different assigned
            // id.
            if (ac == nullptr || !lf_waitsForObject(*ac, ev.objectId)) {
                lf_removeUnwantedObject(e, ev);
                return;
            }
            // A bind refused for a low object id adds nothing to the warm-up and leaves the record
            // waiting.
            if (lf_bindObject(e, *ac, ev)) e.newObjectList.push_back(NewSimObject{ev, 0});
            return;
        }
        case SimEventKind::ObjectAssigned: lf_objectAssigned(e, ev); return;
        // Static objects go into warm-up unchecked; their record is looked up by hexid only when
        // the warm-up ends.
        case SimEventKind::StaticObjectBound: e.newObjectList.push_back(NewSimObject{ev, 0}); return;
        // The removal is matched by object id, against live records first and then static ones.
        case SimEventKind::ObjectRemoved: lf_objectRemoved(e, ev.objectId); return;
        case SimEventKind::GroundData: lf_groundData(e, ev); return;
        case SimEventKind::StaticCg: lf_staticCg(e, ev); return;
        case SimEventKind::BlockedCallsign: lf_blockedCallsign(e, ev); return;
        case SimEventKind::CreationFailed: lf_creationFailed(e, ev); return;
        case SimEventKind::RemovalSent: lf_removalSent(e, ev.objectId); return;
    }
}

// Skipped while SimConnect is down. A refused request is logged and counted as a request error.
void lf_allLightsToggle(TrafficEngine& e, std::uint32_t objectId) {
    QueueLock queueLock(e.sim());
    std::lock_guard lock(queueLock);
    if (e.sim().simConnectFailed()) return;
    if (!e.sim().allLightsToggleLocked(objectId)) {
        gf_logMarked("SimConnect gf_allLightsToggle fails");
        e.sim().reportRequestError();
    }
}

// A selected aircraft that came back after its livery respawn is selected again,
// unless the user has typed another callsign meanwhile.
void lf_reselect(TrafficEngine& e, const LiveAc& ac) {
    // Cleared first, so a reselection is tried only once per respawn, whatever the outcome.
    e.reselectHexid = 0;
    // A selection made meanwhile, or a callsign field that no longer names this aircraft, takes
    // precedence.
    if (e.selectedObjectId != 0 || CALLSIGN_2_OBJECTID.value.get() != ac.callsign) return;
    e.selectedObjectId = ac.objectId;
    e.setShownObjectIdText(fmt::format("= {}", ac.objectId));
    gf_uiPort().requestRepaint();
}

// One warm-up step of a new object; true when it finished.
bool lf_warmUpStep(TrafficEngine& e, NewSimObject& entry) {
    // The cap keeps the step from passing kWarmUpSteps, so the finish below is reached once.
    if (entry.step < kWarmUpSteps) ++entry.step;
    const bool live = entry.event.kind == SimEventKind::LiveObjectBound;
    // Only live objects get the two light toggles; static objects just wait out the steps.
    if (live && (entry.step == kLightToggleStep1 || entry.step == kLightToggleStep2)) {
        lf_allLightsToggle(e, entry.event.objectId);
    }
    if (entry.step < kWarmUpSteps) return false;
    // Set before any early return, so the entry is erased even when its record is gone.
    entry.step = kWarmUpFinished;
    if (live) {
        LiveAc* ac = gf_findLiveByHexid(e, entry.event.hexidOrFlag);
        if (ac == nullptr) return true;
        // This makes the record Active, which the deferred removal below relies on.
        lf_startEngines(e, *ac);
        if (ac->hexid == e.reselectHexid) lf_reselect(e, *ac);
        // A removal asked for during creation was deferred through removalPending. The flag is
        // cleared first because lf_removeFromSim returns at once while it is set.
        if (ac->removalPending) {
            ac->removalPending = false;
            removeAircraftFromSim(e, *ac);
        }
        return true;
    }
    StaticAc* ac = lf_findStaticByHexid(e, entry.event.hexidOrFlag);
    if (ac == nullptr) return true;
    // A static record gets its state and object id only now. objectId must be set before
    // lf_shutDownAtStand runs, because its events are addressed by it.
    ac->simState = AcSimState::Active;
    ac->objectId = entry.event.objectId;
    lf_shutDownAtStand(e, *ac);
    if (LOG.value) gf_log("{:8}: {:8} parked", e.parking().standName(ac->standId), ac->callsign);
    if (ac->removalPending) {
        ac->removalPending = false;
        removeAircraftFromSim(e, *ac);
    }
    return true;
}

template <class Ac>
void lf_shutDown(TrafficEngine& e, Ac& ac) {
    if (ac.throttleStage != 0) {
        lf_queueEvent(e, ac.objectId, THROTTLE_SET, kThrottleValues[0]);
        ac.throttleStage = 0;
    }
    if (ac.flapsStage != 0 && !gf_isRotorcraft(ac)) {
        lf_queueEvent(e, ac.objectId, FLAPS_SET, kFlapsValues[0]);
        ac.flapsStage = 0;
    }
    lf_queueEvent(e, ac.objectId, ENGINE_AUTO_SHUTDOWN, 0);
    bool cabin = false;
    if (!ac.cargoStand) {
        cabin = !RANDOM.value || std::uniform_int_distribution<int>(0, kCabinLightsOneIn - 1)(gf_threadRandom()) != 0;
    }
    lf_queueLightSet(e, ac.objectId, LightSet{lf_flag(NAV_LIGHTS_WHILE_PARKED.value), 0, 0, 0, 0, 1, lf_flag(cabin)});
}

template <class Ac>
void lf_removeFromSim(TrafficEngine& e, Ac& ac, std::deque<AcCreateRequest>& ownQueue) {
    if (ac.simState == AcSimState::Buffer) {
        ac.eraseFromBuffer = true;
        return;
    }
    // Already on its way out: a second removal of the object would only be refused.
    if (ac.removalPending || ac.simState == AcSimState::RemovingFromSim) return;
    if (ac.simState == AcSimState::Adding2Sim) {
        // Still queued means nothing reached the simulator, so the record can simply be erased.
        if (gf_removeQueuedCreation(ownQueue, ac.hexid)) {
            ac.erase = true;
        } else {
            ac.removalPending = true;  // the creation has gone to the simulator already
        }
        return;
    }
    if (ac.standId != 0) e.parking().freeStand(ac.standId, ac.hexid);
    ac.simState = AcSimState::RemovingFromSim;
    if constexpr (std::is_same_v<Ac, LiveAc>) {
        // Without an object nothing goes out: the wait is bounded from now.
        ac.removalSent = ac.objectId == 0;
        ac.simStateSince = static_cast<std::uint32_t>(gf_tickNow());
    }
    // The selection is dropped before the object goes, so no selection outlives it.
    if (ac.objectId != 0 && ac.objectId == e.selectedObjectId) {
        gf_deselectObject(e, {});
    }
    if (ac.objectId != 0) {
        // The record stays in its list until lf_objectRemoved erases it on the simulator's report.
        e.removalQueue.push_back(ac.objectId);
    } else {
        gf_logMarked("{} removing act {}, with objectid=0 ?", "removeAircraftFromSim", ac.logLabel());
    }
}

}  // namespace

// Posted requests run first. The simulator's events are then dispatched in the order taken, and
// only after that is the warm-up stepped, so an object bound in this call gets its first step at
// once. The inbox is cleared before and after so that no event is handled twice.
void gf_handleSimEvents(clv::TrafficEngine& engine) {
    engine.runPostedRequests();
    engine.trafficInbox.clear();
    engine.sim().takeSimEvents(engine.trafficInbox);
    for (const clv::SimEvent& ev : engine.trafficInbox) lf_handleEvent(engine, ev);
    engine.trafficInbox.clear();

    bool finished = false;
    for (clv::NewSimObject& entry : engine.newObjectList) {
        if (lf_warmUpStep(engine, entry)) finished = true;
    }
    // Entries are erased only in a call in which one finished, and only those whose step is below
    // zero.
    if (finished) std::erase_if(engine.newObjectList, [](const clv::NewSimObject& n) { return n.step < 0; });
}

// For an object id below kFirstAiObjectId, returns false and leaves the record untouched.
// Otherwise the caller puts the object into warm-up.
bool lf_bindObject(clv::TrafficEngine& engine, clv::LiveAc& ac, const clv::SimEvent& event) {
    if (event.objectId < kFirstAiObjectId) return false;
    ac.objectId = event.objectId;
    ac.heightAboveGround = event.value2;
    // A record made again keeps no ground mark of its old object: a feed that came
    // back in the air is flown, not judged as a taxi.
    ac.onGround = false;
    // The newest sample decides. If it is on the ground, the gear goes down (except for a
    // rotorcraft) and the altitude step stops; a parked aircraft also has its park slot stamped
    // and its stand reported occupied.
    if (!ac.samples.empty() && !ac.samples.back().airborne) {
        ac.onGround = true;
        if (!gf_isRotorcraft(ac)) lf_queueEvent(engine, ac.objectId, clv::GEAR_SET, 1);
        ac.altitudeStep = 0.0;
        if (ac.moveState == clv::AcMoveState::Parked) {
            ac.parkedAt = currentSlot.load().toBits();
            if (LOG.value) gf_log("{:8}: {:8} parks", engine.parking().standName(ac.standId), ac.callsign);
            engine.parking().liveParkedOnStand(ac.standId);
        }
    }
    // Kept below 2, so lf_groundData neither pins the altitude yet nor blocks a touchdown.
    ac.rotationCountdown = 1;
    // The flight plan needs the new object id, so it is given only after binding.
    lf_giveFlightPlan(engine, ac);
    {
        clv::QueueLock queueLock(engine.sim());
        std::lock_guard lock(queueLock);
        // The answer comes back as a StaticCg event, which lf_staticCg handles.
        if (!engine.sim().simConnectFailed() && !engine.sim().requestStaticCgLocked(ac.objectId)) {
            gf_logMarked("SimConnect request StaticCG fails");
            engine.sim().reportRequestError();
        }
    }
    return true;
}

void lf_giveFlightPlan(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    // Without both airports nothing is done, and flightPlanGiven keeps its value.
    if (ac.origin.empty() || ac.destination.empty()) return;
    const clv::FlightPlanFile plan = engine.sim().writeFlightPlan(ac.objectId, ac.category, ac.origin, ac.destination);
    if (!plan.failure.empty()) {
        gf_logMarked("{} creating a flight plan failed: {}", ac.fullLabel(), plan.failure);
        ac.flightPlanGiven = false;
        return;
    }
    bool given = true;
    // The plan is loaded onto the object only when MSFS_2020 is set. Otherwise a written file
    // counts as given, as it also does while SimConnect is down.
    if (MSFS_2020.value) {
        clv::QueueLock queueLock(engine.sim());
        std::lock_guard lock(queueLock);
        if (!engine.sim().simConnectFailed()) given = engine.sim().setFlightPlanLocked(ac.objectId, plan.path);
    }
    if (!given) gf_logMarked("{} creating a flight plan failed", ac.fullLabel());
    // lf_objectRemoved deletes the plan only when this is true.
    ac.flightPlanGiven = given;
}

void lf_startEngines(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using clv::AcMoveState;
    const std::uint32_t id = ac.objectId;
    const bool rotorcraft = gf_isRotorcraft(ac);
    // The newest sample decides whether the aircraft flies; with no samples, the onGround flag
    // decides.
    const bool airborne = ac.samples.empty() ? !ac.onGround : ac.samples.back().airborne;
    if (airborne) {
        lf_queueEvent(engine, id, clv::ENGINE_AUTO_START, 0);
        if (!rotorcraft) lf_queueEvent(engine, id, clv::SPOILERS_SET, 0);
        // Example: at 12,000 feet and 11,500 feet above ground, landing and logo lights stay off
        // and cabin lights go on. Nav, beacon and strobes are on in either case.
        const std::uint32_t landing = lf_flag(ac.simPosition.altitude <= kLandingLightsCeilingFeet);
        lf_queueLightSet(engine, id,
                         LightSet{1, 1, landing, 0, 1, landing, lf_flag(ac.heightAboveGround >= kCabinLightsAglFeet)});
    } else {
        const bool parked = ac.moveState == AcMoveState::Parked;
        if (!rotorcraft) lf_queueEvent(engine, id, clv::SPOILERS_SET, 0);
        // A parked aircraft stays shut down; any other aircraft on the ground starts its engines.
        lf_queueEvent(engine, id, parked ? clv::ENGINE_AUTO_SHUTDOWN : clv::ENGINE_AUTO_START, 0);
        const std::uint32_t nav = parked ? lf_flag(NAV_LIGHTS_WHILE_PARKED.value) : 1;
        // The beacon is off only when parked and the taxi light is on only when taxiing, while
        // logo and cabin lights are on. When parked, nav lights follow NAV_LIGHTS_WHILE_PARKED.
        lf_queueLightSet(engine, id,
                         LightSet{nav, lf_flag(!parked), 0, lf_flag(ac.moveState == AcMoveState::Taxi), 0, 1, 1});
        const std::uint32_t throttle = rotorcraft ? kRotorcraftThrottleStage : 0;
        // Throttle and flaps events go out only when the stage changes. The stored stage is what
        // the simulator was last told.
        if (throttle != ac.throttleStage) {
            lf_queueEvent(engine, id, clv::THROTTLE_SET, clv::kThrottleValues[throttle]);
            ac.throttleStage = throttle;
        }
        if (!rotorcraft) {
            const std::uint32_t flaps = ac.moveState == AcMoveState::Taxi ? kTaxiFlapsStage : 0;
            if (flaps != ac.flapsStage) {
                lf_queueEvent(engine, id, clv::FLAPS_SET, clv::kFlapsValues[flaps]);
                ac.flapsStage = flaps;
            }
        }
    }
    // Set last, after every event is queued; lf_warmUpStep relies on this before carrying out a
    // deferred removal.
    ac.simState = clv::AcSimState::Active;
}

// These overloads let callers outside this file reach the template for either kind of record.
void lf_shutDownAtStand(clv::TrafficEngine& engine, clv::LiveAc& ac) { lf_shutDown(engine, ac); }
void lf_shutDownAtStand(clv::TrafficEngine& engine, clv::StaticAc& ac) { lf_shutDown(engine, ac); }

void lf_touchDown(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    // No touchdown happens while the object is being removed or while it is taking off.
    if (ac.simState == clv::AcSimState::RemovingFromSim || ac.moveState == clv::AcMoveState::TakeOff) return;
    if (ac.landing) {
        ac.deRotating = true;
        ac.rollingOut = true;
        // Clearing landing means this branch runs once per landing; later ground reports only
        // reset the ground state below.
        ac.landing = false;
        ac.landed = true;
        ac.touchDownHeading = ac.simPosition.trueHeading;
        if (!gf_isRotorcraft(ac)) lf_queueEvent(engine, ac.objectId, clv::SPOILERS_SET, kSpoilersOut);
        if (ac.category != clv::AcCategory::Light) {
            // The throttle is -100 for a special livery and 100 otherwise; light aircraft get no
            // AI controls.
            const double throttle = ac.specialLivery ? -kFullControl : kFullControl;
            const clv::AiControlsData controls{kFullControl, throttle, throttle};
            clv::QueueLock queueLock(engine.sim());
            std::lock_guard lock(queueLock);
            if (!engine.sim().simConnectFailed() && !engine.sim().setAiControlsLocked(ac.objectId, controls)) {
                gf_logMarked("SimConnect set AI controls fails");
                engine.sim().reportRequestError();
            }
        }
        // Pitch and bank are spread over deRotationTicks. For example, going from pitch 0.0622 to
        // a static pitch of 0.0122 over 10 ticks gives a pitchStep of -0.005. With zero ticks the
        // case is logged and no steps are set, which also avoids dividing by zero.
        if (ac.deRotationTicks > 0) {
            ac.pitchStep = (ac.staticPitch - ac.simPosition.pitch) / ac.deRotationTicks;
            ac.bankStep = -ac.simPosition.bank / ac.deRotationTicks;
        } else {
            gf_log("{} ! onGround slots {:.1F}", ac.callsign, static_cast<double>(ac.deRotationTicks));
        }
    }
    // Runs for every touchdown not refused above, whether or not it was a landing.
    ac.onGround = true;
    ac.altitudeStep = 0.0;
    ac.rotationCountdown = 1;
}

void lf_objectRemoved(clv::TrafficEngine& engine, std::uint32_t objectId) {
    if (clv::LiveAc* ac = gf_findLiveByObjectId(engine, objectId)) {
        // A livery respawn: the old object is gone, so the record returns to the buffer with no
        // object and no sent creation. Its throttle and flaps stages are reset to no stage, and
        // the gate spawns it again.
        if (ac->simState == clv::AcSimState::LiveryRespawn) {
            ac->simState = clv::AcSimState::Buffer;
            ac->creationSent = false;
            ac->assignedObjectId = 0;
            ac->throttleStage = clv::kNoThrottleStage;
            ac->flapsStage = clv::kNoFlapsStage;
            ac->objectId = 0;
            // The lines that came meanwhile, before any that comes from now on.
            std::vector<clv::TrafficUpdate> held;
            // The swap empties the member before the replay, so each held line is applied once.
            held.swap(ac->heldWhileRemade);
            for (const clv::TrafficUpdate& u : held) lf_applyUpdate(engine, u, *ac);
            return;
        }
        // The plan is deleted only if one was given.
        if (ac->flightPlanGiven) engine.sim().deleteFlightPlan(objectId);
        // An object that vanished without our asking still held its stand.
        if (ac->simState != clv::AcSimState::RemovingFromSim && ac->standId != 0) {
            engine.parking().freeStand(ac->standId, ac->hexid);
        }
        // Erasing moves the last record into this slot, so ac must not be used afterwards.
        gf_eraseByMovingLast(engine.liveAc, *ac);
        return;
    }
    // Static records are erased by object id; unknown ids are ignored.
    auto it = std::find_if(engine.staticAc.begin(), engine.staticAc.end(),
                           [objectId](const clv::StaticAc& s) { return s.objectId == objectId; });
    if (it != engine.staticAc.end()) gf_eraseByMovingLast(engine.staticAc, *it);
}

void removeAircraftFromSim(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    // A spawned aircraft whose creation request is not made yet is withdrawn too.
    if (ac.simState == clv::AcSimState::Adding2Sim && !ac.removalPending) {
        auto queued = std::find(engine.hexidQueue.begin(), engine.hexidQueue.end(), ac.hexid);
        if (queued != engine.hexidQueue.end()) {
            // The hexid is still in hexidQueue, so no request was made: it is dropped and the
            // record is erased.
            engine.hexidQueue.erase(queued);
            ac.erase = true;
            return;
        }
    }
    // Otherwise the shared rules apply, using the live creation queue.
    lf_removeFromSim(engine, ac, engine.liveCreationQueue);
}

void removeAircraftFromSim(clv::TrafficEngine& engine, clv::StaticAc& ac) {
    lf_removeFromSim(engine, ac, engine.staticCreationQueue);
}

// Removes only the first request with this hexid; a hexid of 0 matches nothing.
bool gf_removeQueuedCreation(std::deque<clv::AcCreateRequest>& queue, std::uint32_t hexid) {
    if (hexid == 0) return false;
    auto it =
        std::find_if(queue.begin(), queue.end(), [hexid](const clv::AcCreateRequest& r) { return r.hexid == hexid; });
    if (it == queue.end()) return false;
    queue.erase(it);
    return true;
}

void gf_callsign2ObjectId(clv::TrafficEngine& engine) {
    const std::string callsign = CALLSIGN_2_OBJECTID.value.get();
    // Only Active aircraft can be selected, and the first match wins.
    auto it = std::find_if(engine.liveAc.begin(), engine.liveAc.end(), [&](const clv::LiveAc& ac) {
        return ac.simState == clv::AcSimState::Active && ac.callsign == callsign;
    });
    if (it != engine.liveAc.end()) {
        engine.selectedObjectId = it->objectId;
        engine.setShownObjectIdText(fmt::format("= {}", it->objectId));
    } else {
        // For an unknown callsign, the shown id text is cleared and the status line names the
        // callsign.
        engine.setShownObjectIdText({});
        gf_setStatusLine(fmt::format("callsign \"{}\" is unknown", callsign), true);
    }
    // Repainted in both cases.
    gf_uiPort().requestRepaint();
}

void gf_removeBlockedCallsign(clv::TrafficEngine& engine, const std::string& callsign) {
    // Only the first Active aircraft with this callsign is removed.
    auto it = std::find_if(engine.liveAc.begin(), engine.liveAc.end(), [&](const clv::LiveAc& ac) {
        return ac.simState == clv::AcSimState::Active && ac.callsign == callsign;
    });
    if (it != engine.liveAc.end()) removeAircraftFromSim(engine, *it);
}

void gf_removeAllLiveFromSim(clv::TrafficEngine& engine) {
    for (clv::LiveAc& ac : engine.liveAc) {
        // Aircraft already being removed, or whose removal is deferred, are skipped; they end
        // through the simulator's report.
        if (ac.simState == clv::AcSimState::Active ||
            (ac.simState == clv::AcSimState::Adding2Sim && !ac.removalPending)) {
            removeAircraftFromSim(engine, ac);
        }
    }
    // removeAircraftFromSim only sets flags, so the loop above is not disturbed. Records flagged
    // for erasure go now; the rest wait for their ObjectRemoved report.
    std::erase_if(engine.liveAc, [](const clv::LiveAc& ac) { return ac.erase || ac.eraseFromBuffer; });
}

void gf_setParkedNavLights(clv::TrafficEngine& engine, bool on) {
    for (const clv::StaticAc& s : engine.staticAc) {
        // Active static aircraft all count as parked.
        if (s.simState == clv::AcSimState::Active) lf_queueEvent(engine, s.objectId, clv::NAV_LIGHTS_SET, lf_flag(on));
    }
    for (const clv::LiveAc& ac : engine.liveAc) {
        // Live aircraft are included only when Active and parked; the others keep their lights.
        if (ac.simState == clv::AcSimState::Active && ac.moveState == clv::AcMoveState::Parked) {
            lf_queueEvent(engine, ac.objectId, clv::NAV_LIGHTS_SET, lf_flag(on));
        }
    }
}
