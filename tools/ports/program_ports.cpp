#include "tools/ports/program_ports.h"

#include <optional>

#include "link/udp_receiver.h"
#include "platform/simconnect.h"
#include "platform/sockets.h"
#include "tools/simstandin/standin.h"

namespace clv {

namespace {

// The port a variable names (read as the program reads it),
// and its default: the program takes the default when the value is no port, and
// avoiding both costs nothing where the two readings might differ.
void lf_add(std::vector<std::uint16_t>& ports, const EnvironmentLookup& environment, const char* variable,
            std::uint16_t fallback) {
    ports.push_back(fallback);
    const char* text = environment(variable);
    if (text == nullptr) return;
    const std::optional<std::uint16_t> port = platform::portNumber(text);
    if (port && *port != fallback) ports.push_back(*port);
}

}  // namespace

std::vector<std::uint16_t> gf_programPorts(const std::vector<std::uint16_t>& told,
                                           const EnvironmentLookup& environment) {
    std::vector<std::uint16_t> ports;
    lf_add(ports, environment, kTrafficPortVariable, kTrafficPort);
    lf_add(ports, environment, kQnhPortVariable, kQnhPort);
    lf_add(ports, environment, kSimConnectPortVariable, kDefaultSimConnectPort);
    lf_add(ports, environment, standin::kControlPortVariable, standin::kDefaultControlPort);
    lf_add(ports, environment, kRtLinkPortVariable, kDefaultRtLinkPort);
    ports.insert(ports.end(), told.begin(), told.end());
    return ports;
}

}  // namespace clv
