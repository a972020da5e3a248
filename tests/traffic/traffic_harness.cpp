/*
 * Implements the test doubles and the driver that ticks an engine on them. FakeSimLink records
 * every request with the tick it came at. With its responder on, it also plays the simulator: it
 * posts events into a tick-stamped inbox, and takeSimEvents hands them out once they are due.
 * FakeAircraftData answers from small tables, FakeParking from its knobs, and ScriptedFeed pushes
 * scheduled updates onto trafficUpdateQueue under runMutex. EngineRig wires these into a
 * TrafficEngine and ticks it: feed pump, engine tick, then afterTick. Every time stamp reads the
 * global trafficTickCount, so a test moves time by ticking the rig or by setting the counter
 * itself.
 */
#include "traffic_harness.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/geodesy.h"
#include "link/pos_sample.h"
#include "link/user_aircraft.h"
#include "traffic/ground_judge.h"

namespace clv::test {

// Every tick stamp in the doubles comes from here, so a test that sets trafficTickCount directly
// moves time for all of them at once.
std::uint32_t currentTick() { return trafficTickCount.load(); }

// ---- FakeSimLink -------------------------------------------------------------------------

namespace {
constexpr double kGroundDataMaxAglFeet = 2500.0;
}  // namespace

void FakeSimLink::post(const SimEvent& event) { postAt(currentTick(), event); }

// The inbox has its own mutex, separate from the queue lock, so queueCreateAc and the other locked
// calls can post while holding mutex_. An event stays in the inbox until a takeSimEvents call at
// or after its tick.
void FakeSimLink::postAt(std::uint32_t tick, const SimEvent& event) {
    std::lock_guard lock(inboxMutex_);
    inbox_.emplace_back(tick, event);
}

// Reads clientEvents without taking the queue lock, so call it only between ticks.
std::vector<TickedEvent> FakeSimLink::eventsOf(std::uint32_t objectId) const {
    std::vector<TickedEvent> out;
    for (const TickedEvent& e : clientEvents)
        if (e.command.objectId == objectId) out.push_back(e);
    return out;
}

// Returns how many position blocks the last swap left in the send buffer, and empties it.
std::size_t FakeSimLink::frame() {
    std::lock_guard lock(mutex_);
    const std::size_t n = send_.size();
    send_.clear();
    return n;
}

// If the previous tryLockQueues was a scripted refusal, the tick is now waiting instead of
// dropping its positions. The drop that tryLockQueues recorded is taken back and the tick is
// counted as waited. Only then does it block on the real mutex.
void FakeSimLink::lockQueues() {
    if (scriptedBusy_) {
        // The tick chose to wait for the lock rather than drop its positions.
        scriptedBusy_ = false;
        droppedPositionTicks.pop_back();
        waitedTicks.push_back(currentTick());
    }
    mutex_.lock();
}

// On a tick listed in busyTicks it fails without touching the mutex and records the tick as
// dropped for now. A following lockQueues turns this into a wait, while positionFill keeps it as a
// drop.
bool FakeSimLink::tryLockQueues() {
    if (busyTicks.contains(currentTick())) {
        scriptedBusy_ = true;
        droppedPositionTicks.push_back(currentTick());
        return false;
    }
    return mutex_.try_lock();
}

// Clearing the flag keeps the drop record, since a later lockQueues then finds nothing to undo.
// The caller writes into fill_, and swapPositionsLocked later records and swaps it.
std::vector<AiPositionUpdate>& FakeSimLink::positionFill() {
    // Reached after a busy try only when the tick drops its positions.
    scriptedBusy_ = false;
    return fill_;
}

void FakeSimLink::unlockQueues() {
    scriptedBusy_ = false;
    mutex_.unlock();
}

// With the responder on, a refused title yields only CreationFailed on the next tick. Otherwise
// the object gets the next id (100, 101, and so on), objectOf is overwritten with the hexid's
// newest creation, ObjectAssigned is due next tick, and the creation waits in pending_ to be
// bound. Example: the first creation at tick 7 gets id 100 with ObjectAssigned due at 8. Every
// creation is recorded, whether or not the responder is on.
void FakeSimLink::queueCreateAc(AcCreateRequest request) {
    std::lock_guard lock(mutex_);
    const std::uint32_t now = currentTick();
    if (responder.on) {
        if (refusedTitles.contains(request.title)) {
            postAt(now + 1, SimEvent{0, request.hexid, 0, SimEventKind::CreationFailed, 0.0, 0.0});
        } else {
            const std::uint32_t id = nextObjectId_++;
            objectOf[request.hexid] = id;
            simObjects.insert(id);
            postAt(now + 1, SimEvent{id, request.hexid, 0, SimEventKind::ObjectAssigned, 0.0, 0.0});
            pending_.push_back(Pending{now, request, id});
        }
    }
    creations.push_back(TickedCreation{now, std::move(request)});
}

void FakeSimLink::queueClientEvent(const ClientEventCmd& command) {
    std::lock_guard lock(mutex_);
    clientEvents.push_back(TickedEvent{currentTick(), command});
}

// The removal goes out at the later of now and wireStalledUntil. Example: now 50, wireStalledUntil
// 60, removeDelay 5 give RemovalSent at 60, ObjectRemoved at 65, and the object leaves the world
// at 65. With the responder off but answerRemovals set, the object leaves at once and no
// ObjectRemoved is posted. Erasing the pending entry means an unbound object is never bound
// afterwards. try_emplace keeps the first removal tick if the same object is removed twice.
void FakeSimLink::appendRemovalLocked(std::uint32_t objectId) {
    const std::uint32_t now = currentTick();
    removals.push_back(TickedId{now, objectId});
    const std::uint32_t sent = std::max(now, wireStalledUntil);
    if (responder.answerRemovals) {
        std::erase_if(pending_, [objectId](const Pending& p) { return p.objectId == objectId; });
        // The object stands, and is reported, until the simulator carries its removal out.
        const std::uint32_t gone = responder.on ? sent + responder.removeDelay : now;
        removing_.try_emplace(objectId, gone);
        carryOutRemovals(now);
    }
    postAt(sent, SimEvent{objectId, 0, 0, SimEventKind::RemovalSent, 0.0, 0.0});
    if (responder.on && responder.answerRemovals)
        postAt(sent + responder.removeDelay, SimEvent{objectId, 0, 0, SimEventKind::ObjectRemoved, 0.0, 0.0});
}

// Objects whose removal tick has come leave both objects_ and simObjects, so they are no longer
// moved or reported.
void FakeSimLink::carryOutRemovals(std::uint32_t now) {
    for (auto it = removing_.begin(); it != removing_.end();) {
        if (it->second > now) {
            ++it;
            continue;
        }
        objects_.erase(it->first);
        simObjects.erase(it->first);
        it = removing_.erase(it);
    }
}

// Records the same entry as queueClientEvent, but leaves the lock to the caller, who already holds
// the queue lock.
void FakeSimLink::appendClientEventLocked(const ClientEventCmd& command) {
    clientEvents.push_back(TickedEvent{currentTick(), command});
}

// Only objects already in objects_ (bound ones) take the new position; blocks for unbound ids are
// recorded but otherwise ignored. After the swap, fill_.clear() empties what was the send buffer,
// so blocks that frame() had not taken are discarded.
void FakeSimLink::swapPositionsLocked() {
    sentPositions.push_back(TickedPositions{currentTick(), fill_});
    for (const AiPositionUpdate& u : fill_) {
        if (auto it = objects_.find(u.objectId); it != objects_.end()) it->second = u.block;
    }
    std::swap(fill_, send_);
    fill_.clear();
}

// The request is recorded even when it is refused. A pending creation binds once it is at least
// bindDelay ticks old and within the radius. Example: created at tick 10 with bindDelay 20, a
// request at 29 skips it and one at 30 binds it. The distance is converted from nm to metres
// before it is compared with the radius.
bool FakeSimLink::requestAcInRangeLocked(std::uint32_t radiusMeters) {
    const std::uint32_t now = currentTick();
    acInRangeRequests.push_back(TickedId{now, radiusMeters});
    if (refuseAcInRange) return false;
    if (responder.on && responder.bindCreations) {
        // As the simulator: only aircraft within the radius of the user aircraft are reported.
        const bool userKnown = !gf_isNullPosition(user.latitude, user.longitude);
        auto inRange = [&](const Pending& p) {
            return !userKnown || gf_distanceNm(user.latitude, user.longitude, p.request.position.latitude,
                                               p.request.position.longitude) *
                                         kMetresPerNm <=
                                     static_cast<double>(radiusMeters);
        };
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->tick + responder.bindDelay > now || !inRange(*it)) {
                ++it;
                continue;
            }
            const std::uint32_t hexid = it->request.hexid;
            const std::uint32_t id = it->objectId;
            AiPositionData& where = objects_[id];
            where.latitude = it->request.position.latitude;
            where.longitude = it->request.position.longitude;
            where.altitude = it->request.position.altitude;
            // Hexids above 10000 are bound as live objects and carry a height above ground; the
            // others are bound as static with 0 there.
            const bool live = hexid > 10000;
            // With a terrain the binding reports the height above it, as the simulator does;
            // nothing is created below the ground.
            double aboveGround = responder.heightAboveGround;
            // Example: ground 400 ft, staticCg 6, created at altitude 0 gives altitude 406 and
            // aboveGround 6. Without a terrain, the bound event carries
            // responder.heightAboveGround unchanged.
            if (responder.terrain) {
                const double ground = responder.terrain(where.latitude, where.longitude);
                where.altitude = std::max(where.altitude, ground + responder.staticCg);
                aboveGround = where.altitude - ground;
            }
            postAt(now, SimEvent{id, hexid, 0, live ? SimEventKind::LiveObjectBound : SimEventKind::StaticObjectBound,
                                 0.0, live ? aboveGround : 0.0});
            it = pending_.erase(it);
        }
    }
    // Ground is reported on every accepted request once a terrain is set, even when bindCreations
    // is off.
    if (responder.on && responder.terrain) reportGround(now);
    return true;
}

// Due removals are carried out first, so removed objects get no report. The raised altitude is
// written back into objects_.
void FakeSimLink::reportGround(std::uint32_t now) {
    carryOutRemovals(now);
    for (auto& [id, where] : objects_) {
        const double ground = responder.terrain(where.latitude, where.longitude);
        // As the simulator: nothing stands below the ground, the height above ground is
        // the reference point's (the static CG height when standing), and an object at
        // most 1 ft above its standing height is on the ground.
        where.altitude = std::max(where.altitude, ground + responder.staticCg);
        const double aboveGround = where.altitude - ground;
        // Example: with staticCg 6, an object 6.9 ft above the ground counts as on the ground (6.9
        // <= 7); at 8 ft it does not.
        const std::uint32_t onGround = aboveGround <= responder.staticCg + 1.0 ? 1 : 0;
        // The link passes on ground data only of aircraft at most 2500 ft above the ground.
        if (aboveGround > kGroundDataMaxAglFeet) continue;
        groundReports.push_back(GroundReport{now, id, ground});
        // The on-ground flag travels in the event's second field; the third and fourth fields
        // carry the ground elevation and the height above it.
        postAt(now, SimEvent{id, onGround, 0, SimEventKind::GroundData, ground, aboveGround});
    }
}

// The CG is answered only with the responder on, staticCg above 0 and no refusal. The return value
// depends on refuseStaticCg alone, so with the responder off the request succeeds but no answer
// ever comes.
bool FakeSimLink::requestStaticCgLocked(std::uint32_t objectId) {
    staticCgRequests.push_back(TickedId{currentTick(), objectId});
    if (responder.on && responder.staticCg > 0.0 && !refuseStaticCg)
        postAt(currentTick(),
               SimEvent{objectId, 0, 0, SimEventKind::StaticCg, responder.staticCg, responder.staticPitch});
    return !refuseStaticCg;
}

bool FakeSimLink::allLightsToggleLocked(std::uint32_t objectId) {
    lightToggles.push_back(TickedId{currentTick(), objectId});
    return !refuseLightToggle;
}

bool FakeSimLink::setFlightPlanLocked(std::uint32_t objectId, const std::string&) {
    flightPlansHanded.push_back(TickedId{currentTick(), objectId});
    return planAccepted;
}

bool FakeSimLink::setAiControlsLocked(std::uint32_t objectId, const AiControlsData& controls) {
    aiControls.emplace_back(objectId, controls);
    return true;
}

// Nothing is written: the path is built from the object id, and with planWritable off it comes
// back with an error text.
FlightPlanFile FakeSimLink::writeFlightPlan(std::uint32_t objectId, AcCategory, const std::string&, const std::string&) {
    const std::string path = fmt::format("orig_dest/{}.pln", objectId);
    if (!planWritable) return FlightPlanFile{path, path + " cannot be written: No space left on device"};
    return FlightPlanFile{path, ""};
}

void FakeSimLink::deleteFlightPlan(std::uint32_t objectId) {
    flightPlansDeleted.push_back(TickedId{currentTick(), objectId});
}

// Due removals are carried out under the queue lock, which is released before the inbox lock is
// taken. stable_partition hands out the due events in the order they were posted and keeps the
// later ones waiting.
void FakeSimLink::takeSimEvents(std::vector<SimEvent>& out) {
    const std::uint32_t now = currentTick();
    {
        std::lock_guard queueLock(mutex_);
        carryOutRemovals(now);
    }
    std::lock_guard lock(inboxMutex_);
    auto due =
        std::stable_partition(inbox_.begin(), inbox_.end(), [now](const auto& entry) { return entry.first <= now; });
    for (auto it = inbox_.begin(); it != due; ++it) out.push_back(it->second);
    inbox_.erase(inbox_.begin(), due);
}

UserAcData FakeSimLink::requestUserAcData() {
    ++userDataRequests;
    return user;
}

// The tick is recorded even when no onQs121 callback is set.
void FakeSimLink::sendQs121(const UserAcData& user) {
    qs121Ticks.push_back(currentTick());
    if (onQs121) onQs121(user);
}

// ---- FakeAircraftData ----------------------------------------------------------------------

FakeAircraftData FakeAircraftData::standard() {
    // G-NEWR is the only registration with a bound title, so matchLivery takes that title ahead of
    // any airline lookup. The order of the addLivery calls is the matching order, and the ZZZ A320
    // entry serves the generic step.
    FakeAircraftData d;
    d.types = {{"A320", {AcCategory::Large, 0.0097}},     {"A319", {AcCategory::Large, 0.0097}},
               {"B738", {AcCategory::Large, 0.0097}},     {"B744", {AcCategory::Heavy, 0.0173}},
               {"C172", {AcCategory::Light, 0.0030}},     {"F16", {AcCategory::HighPerf, 0.0026}},
               {"EC35", {AcCategory::Rotorcraft, 0.0028}}};
    d.registrations = {{"D-AIAB", RegRecord{"DLH", "A320", "", false}},
                       {"D-AIXX", RegRecord{"DLH", "A320", "CLH", false}},
                       {"G-EUPA", RegRecord{"BAW", "A319", "", false}},
                       {"G-NEWR", RegRecord{"BAW", "A320", "", false}},
                       {"N738AA", RegRecord{"AAL", "B738", "", true}}};
    d.regTitles = {{"G-NEWR", "British Airways A320 G-NEWR"}};
    d.addLivery("DLH", "A320", "Lufthansa A320");
    d.addLivery("DLH", "A320", "Lufthansa A320 Star Alliance");
    d.addLivery("CLH", "A320", "Lufthansa CityLine A320");
    d.addLivery("DLH", "B738", "Lufthansa B738");
    d.addLivery("BAW", "A320", "British Airways A320");
    d.addLivery("BAW", "A319", "British Airways A319");
    d.addLivery("AAL", "B738", "American B738");
    d.addLivery("PVT", "C172", "Cessna 172 white");
    d.addLivery("PVT", "EC35", "EC135 police");
    d.addLivery("USF", "F16", "F-16 USAF");
    d.addLivery("KLM", "B744", "KLM B744");
    d.addLivery("ZZZ", "A320", "Generic A320");
    return d;
}

// liveries is a deque, whose push_back keeps references to earlier elements valid; the title views
// handed out stay usable after more liveries are added.
void FakeAircraftData::addLivery(std::string airline, std::string type, std::string title) {
    liveries.push_back(Livery{std::move(airline), std::move(type), std::move(title)});
}

// An unknown type counts as Light, as in acData.
AcCategory FakeAircraftData::category(std::string_view type) {
    auto it = types.find(std::string(type));
    return it == types.end() ? AcCategory::Light : it->second.category;
}

bool FakeAircraftData::isValidModel(std::string_view type) { return types.contains(std::string(type)); }

std::string FakeAircraftData::reg2Type(std::string_view registration) {
    auto it = registrations.find(std::string(registration));
    return it == registrations.end() ? std::string() : it->second.type;
}

std::optional<RegRecord> FakeAircraftData::regRecord(std::string_view registration) {
    auto it = registrations.find(std::string(registration));
    if (it == registrations.end()) return std::nullopt;
    return it->second;
}

std::string_view FakeAircraftData::reg2Title(std::string_view registration) {
    auto it = regTitles.find(std::string(registration));
    return it == regTitles.end() ? std::string_view() : std::string_view(it->second);
}

// The identity is copied into the AcIdentity base. Category and radius come from the table,
// falling back to Light and 0.005. The category's pitches and steps are converted from degrees to
// radians, and the tick counts are taken as they are.
AcData FakeAircraftData::acData(const AcIdentity& identity) {
    AcData d;
    static_cast<AcIdentity&>(d) = identity;
    auto it = types.find(identity.type);
    d.category = it == types.end() ? AcCategory::Light : it->second.category;
    d.radius = it == types.end() ? 0.005 : it->second.radius;
    d.angleStep = gf_categoryAngleStepDegrees(d.category) * kDegToRad;
    d.rotationPitch = gf_categoryRotationPitchDegrees(d.category) * kDegToRad;
    d.climbPitch = gf_categoryClimbPitchDegrees(d.category) * kDegToRad;
    d.flareTicks = gf_categoryFlareTicks(d.category);
    d.deRotationTicks = gf_categoryDeRotationTicks(d.category);
    d.rotationTicks = gf_categoryRotationTicks(d.category);
    d.climbPitchTicks = gf_categoryClimbPitchTicks(d.category);
    return d;
}

// Examples: DLH A320 gets "Lufthansa A320", or "Lufthansa A320 Star Alliance" once the first is
// excluded. An unknown airline with A320 gets "Generic A320". A C172 with no airline falls to the
// any-airline step because Light is loose. A B744 with no airline and no ZZZ entry is left with an
// empty title.
void FakeAircraftData::matchLivery(AcData& ac) {
    ++matchCalls;
    ac.liveryTitle = {};
    auto usable = [this](std::string_view title) { return !title.empty() && !excluded.contains(std::string(title)); };
    auto firstOf = [&](std::string_view airline, std::string_view type) {
        for (const Livery& l : liveries) {
            if ((airline.empty() || l.airline == airline) && l.type == type && usable(l.title)) {
                ac.liveryTitle = l.title;
                return true;
            }
        }
        return false;
    };
    // As the real matcher: the registration's title, the airline and type, the
    // generic airline and type, and any livery of the type only for the loose categories.
    const AcCategory typeCategory = category(ac.type);
    const bool loose = typeCategory == AcCategory::Light || typeCategory == AcCategory::Buzjets ||
                       typeCategory == AcCategory::Rotorcraft;
    if (std::string_view bound = reg2Title(ac.registration); usable(bound)) {
        ac.liveryTitle = bound;
    } else {
        // An empty airline skips the airline step, since firstOf with an empty airline would match
        // any airline.
        bool found = !ac.airline.empty() && firstOf(ac.airline, ac.type);
        if (!found) found = firstOf("ZZZ", ac.type);
        if (!found && loose) firstOf("", ac.type);
    }
    // specialLivery is recomputed on every call, from whatever title was chosen or left empty.
    ac.specialLivery = ac.liveryTitle.find("FSLTL_") != std::string_view::npos;
}

bool FakeAircraftData::isExcludedTitle(std::string_view title) { return excluded.contains(std::string(title)); }

// Excluding the title makes every later match skip it, and the aircraft is kept for inspection.
void FakeAircraftData::liveryNotCreated(const AcData& ac) {
    excluded.insert(std::string(ac.liveryTitle));
    refusedAircraft.push_back(ac);
}

// ---- FakeParking -----------------------------------------------------------------------------

StandPlacement FakeParking::placeAtSpawn(TrafficEngine&, LiveAc& ac) {
    // Only when the knob says Placed: the stand position is the oldest sample's, and the aircraft
    // is cut down to that single sample, marked as a hold. Otherwise the aircraft is left
    // untouched.
    if (placement == StandPlacement::Placed) {
        ac.standId = placementStand;
        ac.standHeading = placementHeading;
        ac.standLatitude = ac.samples.front().latitude;
        ac.standLongitude = ac.samples.front().longitude;
        ac.samples.resize(1);
        ac.samples.front().holdMark = true;
    }
    return placement;
}

// Example: stand 12 is named "S12".
std::string FakeParking::standName(std::uint32_t standId) { return fmt::format("S{}", standId); }

std::uint32_t FakeParking::findStandByName(const std::string& name) {
    auto it = std::find_if(stands.begin(), stands.end(), [&](const Stand& s) { return s.name == name; });
    // 0 means no stand of that name.
    return it == stands.end() ? 0 : it->id;
}

// The pointer is into stands and goes stale if the test changes that vector.
const Stand* FakeParking::findStand(std::uint32_t standId) {
    auto it = std::find_if(stands.begin(), stands.end(), [&](const Stand& s) { return s.id == standId; });
    return it == stands.end() ? nullptr : &*it;
}

bool FakeParking::checkStandSample(TrafficEngine&, LiveAc& ac, PosSample& s) {
    const double d = gf_distanceNm(ac.standLatitude, ac.standLongitude, s.latitude, s.longitude);
    // Within leaveBeyondNm the sample and the aircraft stay as they are.
    if (d <= leaveBeyondNm) return false;
    // It leaves: the week-long hold it stood on ends now.
    s.holdMark = false;
    ac.leavingStand = true;
    // The extension hold is ended only when at least one extension was counted.
    if (ac.extensionCount >= 1) gf_endExtensionHold(ac);
    return true;
}

// Each placement records its tick and uses up one plan entry; staticPlanEmpty turns true at
// exactly 0.
void FakeParking::placeNextStaticAc(TrafficEngine&) {
    staticPlacementTicks.push_back(currentTick());
    --planEntries;
}

// ---- the feed --------------------------------------------------------------------------------

TrafficUpdate makeUpdate(std::uint32_t hexid, const std::string& callsign, const std::string& type, double latitude,
                         double longitude, double altitude, double groundSpeed, double track, double timestamp,
                         const std::string& registration) {
    // airborne follows altitude > 0, and the ground speed also stands in for the true airspeed.
    // dueTick is left for whoever pushes the update.
    TrafficUpdate u;
    u.hexid = hexid;
    u.timestamp = timestamp;
    u.sample.feedTime = timestamp;  // as the line reader stamps every sample
    u.identity.callsign = callsign;
    u.identity.type = type;
    u.identity.registration = registration;
    u.sample.latitude = latitude;
    u.sample.longitude = longitude;
    u.sample.altitude = altitude;
    u.sample.airborne = altitude > 0.0;
    u.sample.groundSpeed = groundSpeed;
    u.sample.lineKnots = groundSpeed;  // as the line reader keeps what the line said
    u.sample.track = track;
    u.sample.trueAirspeed = groundSpeed;
    return u;
}

// upper_bound places the update after any already scheduled at the same tick, so same-tick updates
// keep their order. The search starts at next_, so a tick already passed goes to the front of the
// unpushed entries and is pushed on the next pump. Example: with entries at 5, 5 and 9, at(5, u)
// lands between the second 5 and the 9.
void ScriptedFeed::at(std::uint32_t tick, TrafficUpdate update) {
    auto pos = std::upper_bound(script_.begin() + static_cast<std::ptrdiff_t>(next_), script_.end(), tick,
                                [](std::uint32_t t, const auto& entry) { return t < entry.first; });
    script_.insert(pos, {tick, std::move(update)});
}

// Each due entry is copied, so script_ keeps the original. The copy is stamped due
// kSampleDelayTicks from now and recorded in pushed_ before it is queued.
void ScriptedFeed::pump() {
    const std::uint32_t now = currentTick();
    while (next_ < script_.size() && script_[next_].first <= now) {
        TrafficUpdate u = script_[next_].second;
        u.sample.dueTick = now + kSampleDelayTicks;
        pushed_.emplace_back(u.hexid, u.sample);
        {
            std::lock_guard lock(runMutex);
            trafficUpdateQueue.push_back(std::move(u));
        }
        ++next_;
    }
}

// ---- settings ----------------------------------------------------------------------------------

SettingsGuard::SettingsGuard() : rangeMeters_(lateralRangeMeters.load()), rangeNm_(lateralRangeNm.load()) {
    // Only the settings listed here are saved and later restored.
    for (Parameter<bool>* p : std::initializer_list<Parameter<bool>*>{
             &LOG, &RANDOM, &GUID_CHANGES, &COLLISION_USER_AIR, &COLLISION_USER_GND, &LIGHT_AIRCRAFT,
             &HIGH_PERF_AIRCRAFT, &HELICOPTERS, &NAV_LIGHTS_WHILE_PARKED, &MSFS_2020, &STRAIGHT_PBS_ONLY})
        bools_[p] = p->value;
    for (Parameter<int>* p : std::initializer_list<Parameter<int>*>{&MAX_LIVE, &LATERAL_RANGE, &MAX_HOLDING_MINUTES,
                                                                    &HOLDING_THRESHOLD_METERS}) ints_[p] = p->value;
    for (Parameter<std::string>* p :
         std::initializer_list<Parameter<std::string>*>{&BLOCK_CALLSIGN, &CALLSIGN_2_OBJECTID})
        strings_[p] = p->value.get();
    // Every test starts from the defaults.
    for (auto& [p, v] : bools_) p->value = p->def;
    for (auto& [p, v] : ints_) p->value = p->def;
    for (auto& [p, v] : strings_) p->value = p->def;
    // The lateral range copies are refreshed from the defaults just set.
    gf_refreshLateralRangeCopies();
}

// The two range copies are restored from their saved values directly, rather than refreshed from
// LATERAL_RANGE.
SettingsGuard::~SettingsGuard() {
    for (auto& [p, v] : bools_) p->value = v;
    for (auto& [p, v] : ints_) p->value = v;
    for (auto& [p, v] : strings_) p->value = v;
    lateralRangeMeters = rangeMeters_;
    lateralRangeNm = rangeNm_;
}

// ---- the rig -------------------------------------------------------------------------------------

EngineRig::EngineRig() {
    // settings is the rig's first member, so the defaults are already in place when the engine
    // member is built, and they are restored last.
    trafficTickCount = 0;
    {
        std::lock_guard lock(runMutex);
        trafficUpdateQueue.clear();
    }
    // High in the air, its position not known yet (as before the simulator's first
    // answer): the engine's rules of distance from the user and of the range leave
    // every aircraft of the tests alone, and the simulator double reports every
    // object. Tests of those rules place the user.
    sim.user.latitude = 0.0;
    sim.user.longitude = 0.0;
    sim.user.altitude = 35000.0;
    sim.user.altAboveGround = 35000.0;
    // The engine gets the same user data up front, so it sees the user high in the air before its
    // first request.
    engine.userAcData = sim.user;
    gf_startTraffic(engine);
}

// Clears the queue so updates left over do not reach the next rig's engine.
EngineRig::~EngineRig() {
    std::lock_guard lock(runMutex);
    trafficUpdateQueue.clear();
}

void EngineRig::tick() {
    feed.pump();
    // Each tick the feed pushes first, so updates scheduled for this tick are queued before the
    // engine runs.
    TrafficTick{engine}();
    if (afterTick) afterTick();
}

void EngineRig::run(std::uint32_t ticks) {
    for (std::uint32_t i = 0; i < ticks; ++i) tick();
}

// samples.at(0) throws on an empty list, and the first sample goes into the constructor.
// acAngleStep starts equal to the type's angleStep.
LiveAc& EngineRig::addLive(std::uint32_t hexid, const std::string& callsign, const std::string& type,
                           const std::vector<PosSample>& samples, AcSimState state, double newestTimestamp) {
    AcIdentity id;
    id.callsign = callsign;
    id.callsignCopy = callsign;
    id.type = type;
    AcData d = data.acData(id);
    d.hexid = hexid;
    d.acAngleStep = d.angleStep;
    LiveAc& ac = engine.liveAc.emplace_back(samples.at(0), std::move(d), newestTimestamp);
    for (std::size_t i = 1; i < samples.size(); ++i) ac.samples.push_back(samples[i]);
    ac.simState = state;
    return ac;
}

void EngineRig::pushUpdate(TrafficUpdate update) {
    // Unlike the feed, this update is not recorded in pushed().
    update.sample.dueTick = currentTick() + kSampleDelayTicks;
    std::lock_guard lock(runMutex);
    trafficUpdateQueue.push_back(std::move(update));
}

PosSample groundSample(double latitude, double longitude, double groundSpeed, double track, std::uint32_t due) {
    // Altitude, airborne and true airspeed keep the PosSample defaults.
    PosSample s;
    s.latitude = latitude;
    s.longitude = longitude;
    s.groundSpeed = groundSpeed;
    s.track = track;
    s.dueTick = due;
    return s;
}

PosSample airSample(double latitude, double longitude, double altitude, double groundSpeed, double track,
                    std::uint32_t due) {
    PosSample s = groundSample(latitude, longitude, groundSpeed, track, due);
    s.altitude = altitude;
    // A zero or negative altitude leaves the sample on the ground, as makeUpdate does.
    s.airborne = altitude > 0.0;
    s.trueAirspeed = groundSpeed;
    return s;
}

}  // namespace clv::test
