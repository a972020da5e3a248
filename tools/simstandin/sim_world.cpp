// The simulated world of the stand-in: the user aircraft and the other objects,
// the ground, the UTC clock, the installed titles and the position history of
// the AI aircraft.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>

#include "tools/simstandin/standin_internal.h"

namespace clv::standin {

// Unequal lengths fail before any compare. Bytes are compared after toupper, and the unsigned char
// parameters keep bytes above 127 valid arguments for toupper.
bool gf_equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

// Zulu advances by the whole seconds elapsed since setZulu, truncated, e.g. a base of 1000 read
// 2.7 s later gives 1002. The ground and slope are read from the scenario on every call.
WorldView SimStandIn::Impl::world() const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - zuluSetAt).count();
    return WorldView{scenario.groundElevationFt, zuluBase + elapsed, scenario.slope};
}

void SimStandIn::Impl::setZulu(std::int64_t secondsSince1970) {
    // 0 means the system clock's current seconds since 1970; the moment of setting is kept so
    // world() can add the elapsed time.
    zuluBase = secondsSince1970 != 0
                   ? secondsSince1970
                   : std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    zuluSetAt = Clock::now();
}

void SimStandIn::Impl::placeUser(const UserAircraft& u) {
    // operator[] creates the user's entry when it is absent. On an existing entry only the fields
    // below change, so other fields, such as the static values, keep theirs.
    SimObject& o = objects[u.objectId];
    o.id = u.objectId;
    o.origin = ObjectOrigin::User;
    o.type = ScObjectType::Aircraft;
    o.latitude = u.latitude;
    o.longitude = u.longitude;
    o.altitudeFt = u.altitudeFt;
    o.pitchDeg = u.pitchDeg;
    o.bankDeg = u.bankDeg;
    o.headingDeg = u.headingDeg;
    o.groundSpeedKt = u.groundSpeedKt;
    o.onGround = u.onGround;
    o.lights = u.lights;
    o.title = u.title;
    o.atcModel = u.atcModel;
    o.atcId = u.atcId;
}

// The inverse of placeUser, copying the same fields back out of the stored object.
UserAircraft SimStandIn::Impl::userAircraft() {
    const SimObject& o = user();
    UserAircraft u;
    u.objectId = o.id;
    u.latitude = o.latitude;
    u.longitude = o.longitude;
    u.altitudeFt = o.altitudeFt;
    u.pitchDeg = o.pitchDeg;
    u.bankDeg = o.bankDeg;
    u.headingDeg = o.headingDeg;
    u.groundSpeedKt = o.groundSpeedKt;
    u.onGround = o.onGround;
    u.lights = o.lights;
    u.title = o.title;
    u.atcModel = o.atcModel;
    u.atcId = o.atcId;
    return u;
}

// Returns the first title that matches regardless of case; the pointer stays valid only while
// installed is not changed.
const InstalledTitle* SimStandIn::Impl::findInstalled(std::string_view title) const {
    for (const auto& t : installed) {
        if (gf_equalsNoCase(t.title, title)) return &t;
    }
    return nullptr;
}

std::size_t SimStandIn::Impl::aiCount() const {
    return static_cast<std::size_t>(std::count_if(objects.begin(), objects.end(), [](const auto& entry) {
        return entry.second.origin == ObjectOrigin::Ai;
    }));
}

SimObject* SimStandIn::Impl::findObject(std::uint32_t objectId) {
    // kScObjectIdUser is an alias for the user's configured id.
    if (objectId == kScObjectIdUser) objectId = scenario.user.objectId;
    auto found = objects.find(objectId);
    return found != objects.end() ? &found->second : nullptr;
}

// ----- the position history of the AI aircraft -----

void SimStandIn::Impl::recordHistory(const SimObject& o) {
    // operator[] starts a history on the first record; the ATC id and title are refreshed with
    // every point.
    TrackHistory& h = histories[o.id];
    h.atcId = o.atcId;
    h.title = o.title;
    // At the limit, a tenth of kHistoryLimit (integer division) is erased from the front in one
    // step and added to dropped.
    if (h.points.size() >= kHistoryLimit) {
        // Long runs keep their newest points; the oldest tenth goes at once.
        const std::size_t drop = kHistoryLimit / 10;
        h.points.erase(h.points.begin(), h.points.begin() + static_cast<std::ptrdiff_t>(drop));
        h.dropped += drop;
    }
    const double t = std::chrono::duration<double>(Clock::now() - startedAt).count();
    h.points.push_back(
        HistoryPoint{t, o.latitude, o.longitude, o.altitudeFt, o.headingDeg, o.pitchDeg, o.bankDeg, o.onGround});
}

void SimStandIn::Impl::makeObject(std::uint32_t clientNumber, std::uint32_t requestId, SimObject o) {
    // emplace does not replace an entry with the same id; in that case the existing object is the
    // one announced and reported.
    const SimObject& added = objects.emplace(o.id, std::move(o)).first->second;
    sendAddRemove(added, true);
    for (auto& c : clients) {
        // Only the requesting client, and only while it is live, learns the assigned id; the other
        // clients see just the add.
        if (c->number != clientNumber || c->dead) continue;
        ScRecvAssignedObjectId assigned;
        assigned.requestId = requestId;
        assigned.objectId = added.id;
        send(*c, ScRecvId::AssignedObjectId, assigned);
    }
}

// Due removals are carried out before due creations.
void SimStandIn::Impl::carryOutPending(Clock::time_point now) {
    for (auto it = pendingRemovals.begin(); it != pendingRemovals.end();) {
        if (it->second > now) {
            ++it;
            continue;
        }
        const std::uint32_t id = it->first;
        // The entry is erased before removeObject is called, because removeObject erases the id
        // from pendingRemovals itself and would otherwise invalidate the iterator.
        it = pendingRemovals.erase(it);
        removeObject(id);
    }
    // In the order they were called for.
    while (!pendingCreations.empty() && pendingCreations.front().at <= now) {
        PendingCreation p = std::move(pendingCreations.front());
        // The queue is consumed from the front in request order; a front entry that is not yet due
        // stops the loop even if a later entry is due.
        pendingCreations.erase(pendingCreations.begin());
        makeObject(p.clientNumber, p.requestId, std::move(p.object));
    }
}

Clock::time_point SimStandIn::Impl::nextPending() const {
    // Stays time_point::max() when nothing is pending.
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, at] : pendingRemovals) next = std::min(next, at);
    if (!pendingCreations.empty()) next = std::min(next, pendingCreations.front().at);
    return next;
}

void SimStandIn::Impl::removeObject(std::uint32_t id) {
    // Any scheduled removal of this id is cancelled; for an unknown id nothing else happens.
    pendingRemovals.erase(id);
    auto found = objects.find(id);
    if (found == objects.end()) return;
    // The object is moved out before the erase so that sendAddRemove still has its values; its
    // history stays, only marked removed.
    SimObject removed = std::move(found->second);
    objects.erase(found);
    if (auto h = histories.find(id); h != histories.end()) h->second.removed = true;
    sendAddRemove(removed, false);
}

}  // namespace clv::standin
