#pragma once
// The ports the program takes, as it takes them, for the stand-ins that run
// beside it. Most of them lie in Linux's ephemeral range (32768-60999): a socket
// of a stand-in that sends or connects unbound may be given one of them by the
// system before the program takes it, and the program's bind then fails. So
// the stand-ins bind those sockets away from these ports.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace clv {

// The RealTraffic link's port as scripts/run writes it into the program's
// settings (PORT_NUMBER); the program's default when unset.
inline constexpr const char* kRtLinkPortVariable = "CLV_RT_LINK_PORT";
inline constexpr std::uint16_t kDefaultRtLinkPort = 10747;

using EnvironmentLookup = std::function<const char*(const char*)>;

// The program's five ports: its traffic and weather readers' ($CLV_TRAFFIC_PORT,
// $CLV_QNH_PORT), the simulator's ($CLV_SIMCONNECT_PORT), the stand-in
// simulator's control port ($CLV_SIMSTANDIN_CONTROL_PORT) and the RealTraffic
// link's ($CLV_RT_LINK_PORT), each with the default the program takes when its
// variable is unset or no port. Then `told`, the ports a stand-in was given on
// its command line.
std::vector<std::uint16_t> gf_programPorts(const std::vector<std::uint16_t>& told = {},
                                           const EnvironmentLookup& environment = [](const char* name) {
                                               return static_cast<const char*>(std::getenv(name));
                                           });

}  // namespace clv
