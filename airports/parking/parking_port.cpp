/*
 * Implements the engine's parking port by forwarding each call to the free parking functions that
 * act on the shared stand list, park plan and live-parked list, so the port keeps no state of its
 * own. Lookups that can miss turn a missing stand or park site into 0 or an empty optional. The
 * elevation and park-active queries read the global atomic flag, which the member of the same name
 * would otherwise hide.
 */
#include "airports/parking/parking_port.h"

#include <algorithm>

#include "airports/files/apf_file.h"
#include "airports/parking/live_placement.h"
#include "airports/parking/live_stands.h"
#include "airports/parking/stand_arrival.h"
#include "airports/parking/static_parking.h"

namespace {

// Starting capacities reserved by reserveCapacities; the vectors can still grow past them.
constexpr std::size_t kStandRoom = 512;
constexpr std::size_t kPlanRoom = 512;
constexpr std::size_t kLiveParkedRoom = 128;

}  // namespace

namespace clv {

StandPlacement AirportParkingPort::placeAtSpawn(TrafficEngine& engine, LiveAc& ac) {
    return gf_placeAtSpawn(engine, ac);
}

void AirportParkingPort::try2Park(TrafficEngine& engine, LiveAc& ac, bool hold) { ::try2Park(engine, ac, hold); }

void AirportParkingPort::arriveAtStand(TrafficEngine& engine, LiveAc& ac) { lf_arriveAtStand(engine, ac); }

bool AirportParkingPort::checkStandSample(TrafficEngine& engine, LiveAc& ac, PosSample& s) {
    return lf_checkStandSample(engine, ac, s);
}

void AirportParkingPort::leaveStandFor(TrafficEngine&, LiveAc& ac) { gf_leaveStand(ac); }

std::uint32_t AirportParkingPort::findStandByName(const std::string& name) {
    auto it = gf_findStandByName(name);
    // Stands are looked up by name, and 0 stands for no stand of that name.
    return it == standList.end() ? 0 : it->id;
}

const Stand* AirportParkingPort::findStand(std::uint32_t standId) {
    return gf_standWithId(standId);
}

void AirportParkingPort::learnSoftOption(TrafficEngine& engine, LiveAc& ac, bool forced) {
    lf_learnSoftOption(engine, ac, forced);
}

void AirportParkingPort::freeStand(std::uint32_t standId, std::uint32_t hexid) {
    // An unknown id is ignored rather than released.
    if (Stand* stand = gf_standWithId(standId)) gf_releaseStand(*stand, hexid);
}

std::string AirportParkingPort::standName(std::uint32_t standId) { return gf_standName(standId); }

void AirportParkingPort::liveParkedOnStand(std::uint32_t standId) {
    // Once a live aircraft is parked on the stand, every planned static entry for that stand is
    // dropped, not only the first.
    std::erase_if(parkPlan, [standId](const ParkPlanEntry& e) { return e.standId == standId; });
}

std::optional<double> AirportParkingPort::parkAirportElevation() {
    // While parking is active, the elevation comes from the loaded file's altitude. Otherwise it
    // comes from the park site, and a site with an empty code means there is no park airport.
    if (::parkingActive.load()) return static_cast<double>(parkApfInfo.altitude);
    const ParkSite park = gf_parkAirport();
    if (park.code.empty()) return std::nullopt;
    return park.alt;
}

std::optional<LatLon> AirportParkingPort::parkAirportPosition() {
    const ParkSite park = gf_parkAirport();
    if (park.code.empty()) return std::nullopt;
    return LatLon{park.lat, park.lon};
}

std::string AirportParkingPort::parkAirportIata() { return gf_parkAirport().iata; }

bool AirportParkingPort::staticPlanEmpty() { return parkPlan.empty(); }

void AirportParkingPort::placeNextStaticAc(TrafficEngine& engine) { gf_placeNextStaticAc(engine); }

void AirportParkingPort::reserveCapacities() {
    standList.reserve(kStandRoom);
    parkPlan.reserve(kPlanRoom);
    liveParkedList.reserve(kLiveParkedRoom);
}

void AirportParkingPort::resetParking() { gf_resetParkAirportState(); }

bool AirportParkingPort::parkingActive() { return ::parkingActive.load(); }

std::optional<double> AirportParkingPort::standRadiusNm(std::uint32_t standId) {
    const Stand* stand = gf_standWithId(standId);
    if (stand == nullptr) return std::nullopt;
    return stand->radius;
}

}  // namespace clv
