/*
 * Adapters that turn the engine's port calls into calls on the process-wide SimConnect link and
 * the livery database. Neither class keeps state of its own. Every call reads or changes globals:
 * the queue mutex and queues, the two position buffers, the atomic flags and the SimConnect
 * handle. Methods ending in Locked touch the shared queues or the SimConnect handle without taking
 * simQueueMutex, so the caller brackets them with lockQueues or a successful tryLockQueues, then
 * unlockQueues.
 */
#include "traffic/link_ports.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "link/realtraffic_link.h"
#include "link/sim_client.h"
#include "link/sim_flight_plan.h"
#include "link/sim_ids.h"
#include "link/sim_queues.h"
#include "liveries/dbase_queries.h"
#include "liveries/livery_match.h"
#include "liveries/match_summary.h"

namespace clv {

namespace {

// The atomic handle is read again on each request, not cached, so every call uses whatever handle
// is current at that moment.
SimConnectHandle lf_handle() { return simConnectHandle.load(); }

std::filesystem::path lf_planFile(std::uint32_t objectId) { return flightPlanFolder / gf_plnPath(objectId); }

}  // namespace

void LinkSimPort::lockQueues() { simQueueMutex.lock(); }
// Returns false at once, without blocking, when another thread holds the queue mutex. The caller
// must then skip every Locked call.
bool LinkSimPort::tryLockQueues() { return simQueueMutex.try_lock(); }
void LinkSimPort::unlockQueues() { simQueueMutex.unlock(); }

void LinkSimPort::queueCreateAc(AcCreateRequest request) { gf_queueCreateAc(std::move(request)); }
void LinkSimPort::queueClientEvent(const ClientEventCmd& command) { gf_queueClientEvent(command); }

// Pushes straight onto the shared queue with no locking of its own. This differs from
// queueCreateAc and queueClientEvent, which go through the gf_queue functions.
void LinkSimPort::appendRemovalLocked(std::uint32_t objectId) { removeAcQueue.push_back(objectId); }
void LinkSimPort::appendClientEventLocked(const ClientEventCmd& command) { clientEventQueue.push_back(command); }

// The buffer just filled becomes the send buffer with its contents intact, and the old send buffer
// is emptied for refilling. A reference taken from positionFill before the swap now refers to the
// send buffer, so fetch it again afterwards.
void LinkSimPort::swapPositionsLocked() {
    std::swap(fillPositions, sendPositions);
    fillPositions->clear();
}

bool LinkSimPort::requestAcInRangeLocked(std::uint32_t radiusMeters) {
    // True only means SimConnect accepted the request. The aircraft within radiusMeters come back
    // later under REQUEST_AC_IN_RANGE.
    return SimConnect_RequestDataOnSimObjectType(lf_handle(), REQUEST_AC_IN_RANGE, DEF_AC_IN_RANGE, radiusMeters,
                                                 ScObjectType::Aircraft) == kScOk;
}

bool LinkSimPort::requestStaticCgLocked(std::uint32_t objectId) {
    // ScPeriod::Once asks for a single reply for this object, not a subscription.
    return SimConnect_RequestDataOnSimObject(lf_handle(), REQUEST_STATIC_CG, DEF_STATIC_CG, objectId, ScPeriod::Once) ==
           kScOk;
}

bool LinkSimPort::allLightsToggleLocked(std::uint32_t objectId) {
    return SimConnect_TransmitClientEvent(lf_handle(), objectId, ALL_LIGHTS_TOGGLE, 0, kNotificationGroup, 0) == kScOk;
}

bool LinkSimPort::setFlightPlanLocked(std::uint32_t objectId, const std::string& path) {
    return gf_setFlightPlanLocked(objectId, path);
}

bool LinkSimPort::setAiControlsLocked(std::uint32_t objectId, const AiControlsData& controls) {
    // Sends kAiControlsDataSize bytes starting at controls. The struct's layout must therefore
    // match what DEF_AI_CONTROLS defines.
    return SimConnect_SetDataOnSimObject(lf_handle(), DEF_AI_CONTROLS, objectId, 0, 0, kAiControlsDataSize,
                                         &controls) == kScOk;
}

std::vector<AiPositionUpdate>& LinkSimPort::positionFill() { return *fillPositions; }

// The global-scope qualifier is needed here: the unqualified name would resolve to this member and
// call itself.
bool LinkSimPort::simConnectFailed() { return ::simConnectFailed.load(); }
float LinkSimPort::frameRate() { return simFrameRate.load(); }
bool LinkSimPort::userOnGround() { return ::userOnGround.load(); }
void LinkSimPort::reportRequestError() { gf_simConnectRequestError(); }

FlightPlanFile LinkSimPort::writeFlightPlan(std::uint32_t objectId, AcCategory category, const std::string& origin,
                                            const std::string& destination) {
    // The same objectId always maps to the same file, so deleteFlightPlan finds what
    // writeFlightPlan wrote.
    const std::filesystem::path path = lf_planFile(objectId);
    std::string failure = gf_writePln(path, static_cast<std::uint32_t>(category), origin, destination);
    // The path is returned even when writing failed, together with the failure text from
    // gf_writePln unchanged.
    return FlightPlanFile{path.string(), std::move(failure)};
}

void LinkSimPort::deleteFlightPlan(std::uint32_t objectId) {
    std::error_code ignored;  // a file already gone is fine
    // The error_code overload does not throw. Every other removal failure is dropped silently too.
    std::filesystem::remove(lf_planFile(objectId), ignored);
}

void LinkSimPort::takeSimEvents(std::vector<SimEvent>& out) { gf_takeSimEvents(out); }
UserAcData LinkSimPort::requestUserAcData() { return gf_requestUserAcData(); }
void LinkSimPort::sendQs121(const UserAcData& user) { gf_sendQs121(user); }

AcCategory LiveryDataPort::category(std::string_view type) { return gf_type2Category(type); }
bool LiveryDataPort::isValidModel(std::string_view type) { return gf_isValidModel(type); }
std::string LiveryDataPort::reg2Type(std::string_view registration) { return gf_reg2Type(registration); }
std::optional<RegRecord> LiveryDataPort::regRecord(std::string_view registration) {
    return gf_regRecordOf(registration);
}
std::string_view LiveryDataPort::reg2Title(std::string_view registration) { return gf_reg2Title(registration); }
// Builds the record directly from the identity, with no database lookup. Livery matching happens
// only through a later matchLivery call.
AcData LiveryDataPort::acData(const AcIdentity& identity) { return AcData(identity); }
void LiveryDataPort::matchLivery(AcData& ac) { gf_matchLivery(ac); }
bool LiveryDataPort::isExcludedTitle(std::string_view title) { return gf_isExcludedTitle(title); }
void LiveryDataPort::liveryNotCreated(const AcData& ac) { gf_liveryNotCreated(ac); }

}  // namespace clv
