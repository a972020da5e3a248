/*
 * Gives the log names of the simulator and movement states and builds the live and static aircraft
 * records from moved-in AcData. Move-state changes go through gf_setMoveState so that the state
 * before the change is kept.
 */
#include "traffic/ac_records.h"

#include <utility>

namespace clv {

namespace {

// Names stand in enumerator order, so an enumerator's underlying value is its index.
constexpr std::array<std::string_view, 5> kSimStateNames{"buffer", "adding2sim", "active", "liveryrespawn",
                                                         "removingfromsim"};
constexpr std::array<std::string_view, 8> kMoveStateNames{"pushing_back", "pushed_back", "taxi",   "take_off",
                                                          "flying",       "parking",     "parked", "birth"};

}  // namespace

std::string_view simStateName(AcSimState state) {
    const auto i = static_cast<std::size_t>(state);
    // A value past the table, such as sim state 5, gives "?".
    return i < kSimStateNames.size() ? kSimStateNames[i] : std::string_view("?");
}

std::string_view moveStateName(AcMoveState state) {
    const auto i = static_cast<std::size_t>(state);
    return i < kMoveStateNames.size() ? kMoveStateNames[i] : std::string_view("?");
}

LiveAc::LiveAc(const PosSample& first, AcData&& data, double timestamp)
    : AcData(std::move(data)), samples{first}, timeOfNewestSample(timestamp) {}

StaticAc::StaticAc(AcData&& data, std::uint32_t stand, double lat, double lon, double hdg, bool cargo)
    : AcData(std::move(data)), latitude(lat), longitude(lon), heading(hdg), standId(stand), cargoStand(cargo) {}

void gf_setMoveState(LiveAc& ac, AcMoveState state) {
    // Setting the same state leaves previousMoveState at the state before the last real change.
    if (ac.moveState == state) return;
    ac.previousMoveState = ac.moveState;
    ac.moveState = state;
}

// An empty callsign is false; the emptiness test must come first because back() needs a character.
bool gf_endsWithUnderscore(std::string_view callsign) { return !callsign.empty() && callsign.back() == '_'; }

bool gf_isRotorcraft(const AcData& ac) { return ac.category == AcCategory::Rotorcraft; }

LatLon gf_position(const LiveAc& ac) { return LatLon{ac.simPosition.latitude, ac.simPosition.longitude}; }

}  // namespace clv
