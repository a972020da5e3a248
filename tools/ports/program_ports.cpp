#include "tools/ports/program_ports.h"

#include <charconv>
#include <string_view>

#include "link/udp_receiver.h"
#include "platform/simconnect.h"
#include "tools/simstandin/standin.h"

namespace clv {

namespace {

// The port a variable names (digits only, 1 to 65535, as the program reads it),
// and its default: the program takes the default when the value is no port, and
// avoiding both costs nothing where the two readings might differ.
void lf_add(std::vector<std::uint16_t>& ports, const EnvironmentLookup& environment, const char* variable,
            std::uint16_t fallback) {
    ports.push_back(fallback);
    const char* text = environment(variable);
    if (text == nullptr) return;
    const std::string_view s(text);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc{} || end != s.data() + s.size() || value == 0 || value > 65535) return;
    if (value != fallback) ports.push_back(static_cast<std::uint16_t>(value));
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
