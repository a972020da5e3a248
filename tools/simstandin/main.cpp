// simstandin: a stand-in for the flight simulator's SimConnect side.
//
//   simstandin [--scenario FILE] [--port N | --port-fd N] [--control-port N] [--community DIR] [--title TITLE]...
//   simstandin dump [--control-port N]
//   simstandin cmd '{"cmd": "status"}' [--control-port N]
//   simstandin map --out FILE.svg [--control-port N] [--lat DEG --lon DEG] [--radius-nm NM]
#include <fcntl.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/simconnect.h"
#include "tools/simstandin/standin.h"
#include "tools/simstandin/track_map.h"

namespace {

using clv::standin::SimStandIn;
using nlohmann::json;

// A command line the tool cannot take: the error and the usage. Any other failure
// (no stand-in on the port, a file not written) is told alone.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Printed to stdout for --help and after every UsageError message on stderr.
const char* kUsage =
    "usage: simstandin [--scenario FILE] [--port N | --port-fd N] [--control-port N] [--community DIR] [--title TITLE]...\n"
    "       simstandin dump [--control-port N]\n"
    "       simstandin cmd JSON [--control-port N]\n"
    "       simstandin map --out FILE.svg [--control-port N] [--lat DEG --lon DEG] [--radius-nm NM]\n"
    "Ports: --port (default $CLV_SIMCONNECT_PORT, else 50500), --control-port (default\n"
    "$CLV_SIMSTANDIN_CONTROL_PORT, else 50501); 0 takes a free port. The first line printed\n"
    "names the ports taken. --port-fd N listens on the bound socket N it inherits in place\n"
    "of --port (a port the program that starts it held for it).\n";

// Parses the whole text as an unsigned decimal and rejects it if anything is left over or the
// value is above 65535. For example, "50500" gives 50500, while "70000", "80x", "-1" and "" all
// throw. 0 is accepted because it asks for a free port.
std::uint16_t lf_port(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > 65535) {
        throw UsageError(fmt::format("not a port number: {}", text));
    }
    return static_cast<std::uint16_t>(value);
}

// An open file descriptor this process inherited.
int lf_descriptor(std::string_view text) {
    int fd = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    // fcntl with F_GETFD fails on a descriptor number that is not open in this process, so "7"
    // passes only if descriptor 7 is open. Text with a sign or trailing characters fails the
    // from_chars checks first.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || fd < 0 || ::fcntl(fd, F_GETFD) < 0) {
        throw UsageError(fmt::format("not an open file descriptor: {}", text));
    }
    return fd;
}

// A set, non-empty environment variable replaces the built-in default. Because callers compute
// this before they read their arguments, a malformed variable throws even when --control-port is
// also given.
std::uint16_t lf_defaultControlPort() {
    const char* text = std::getenv(clv::standin::kControlPortVariable);
    if (text != nullptr && *text != '\0') return lf_port(text);
    return clv::standin::kDefaultControlPort;
}

// Option precedence: defaults first, then flags in any order, then the scenario file. --community
// and --title are applied on top of the scenario afterwards, whatever their position on the
// command line. A repeated --port or --control-port keeps its last value.
int lf_serve(const std::vector<std::string>& args) {
    clv::standin::StandInOptions options;
    options.simPort = gf_simConnectPort();
    options.controlPort = lf_defaultControlPort();
    std::string scenarioFile;
    std::string community;
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Advances i past the value it returns, so the loop skips it. A flag given as the last
        // argument throws instead of reading past the end.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(fmt::format("{} needs a value", args[i]));
            return args[++i];
        };
        if (args[i] == "--scenario") scenarioFile = value();
        else if (args[i] == "--port") options.simPort = lf_port(value());
        else if (args[i] == "--port-fd") options.simSocket = lf_descriptor(value());
        else if (args[i] == "--control-port") options.controlPort = lf_port(value());
        else if (args[i] == "--community") community = value();
        else if (args[i] == "--title") titles.push_back(value());
        else throw UsageError(fmt::format("unknown argument {}", args[i]));
    }
    // gf_readScenarioFile replaces the whole scenario, which is why the community folder and the
    // titles are applied only after it.
    if (!scenarioFile.empty()) options.scenario = clv::standin::gf_readScenarioFile(scenarioFile);
    if (!community.empty()) options.scenario.communityFolder = community;
    for (auto& t : titles) options.scenario.installed.push_back(clv::standin::InstalledTitle{t});

    // Signals are taken by sigtimedwait below, never by a handler on some thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask is set before start(), and any thread created after this point inherits it. That
    // way SIGINT and SIGTERM stay pending for sigtimedwait instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    SimStandIn standIn;
    standIn.start(options);
    std::printf("simstandin: simconnect port %u, control port %u\n", standIn.simPort(), standIn.controlPort());
    std::fflush(stdout);
    timespec wait{0, 200 * 1000 * 1000};
    while (standIn.running() && !standIn.shutdownRequested()) {
        // sigtimedwait returns the signal number when one arrives and -1 on timeout or
        // interruption. The loop therefore rechecks running and shutdownRequested at least every
        // 200 ms.
        if (sigtimedwait(&signals, nullptr, &wait) > 0) break;
    }
    standIn.stop();
    std::printf("simstandin: stopped\n");
    return 0;
}

// Only --control-port is allowed after the subcommand, and the last one given wins. A trailing
// --control-port with no value is reported as an unknown argument.
std::uint16_t lf_controlPortArgument(const std::vector<std::string>& args, std::size_t from) {
    std::uint16_t port = lf_defaultControlPort();
    for (std::size_t i = from; i < args.size(); ++i) {
        if (args[i] == "--control-port" && i + 1 < args.size()) {
            port = lf_port(args[++i]);
        } else {
            throw UsageError(fmt::format("unknown argument {}", args[i]));
        }
    }
    return port;
}

// Declared ahead because lf_map, defined before it, checks replies with it.
int lf_reply(const json& reply);

double lf_number(const std::string& text) {
    std::size_t used = 0;
    double value = 0.0;
    try {
        // std::stod throws on text with no number or on a value out of range. Either case leaves
        // used at 0 and becomes a usage error.
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Requiring every character to be consumed rejects trailing text, so "12.5" passes and
    // "12.5nm" does not.
    if (used != text.size() || text.empty()) throw UsageError(fmt::format("not a number: {}", text));
    return value;
}

// The map of the user aircraft and every AI aircraft's track, written as SVG.
int lf_map(const std::vector<std::string>& args) {
    std::uint16_t port = lf_defaultControlPort();
    std::string out;
    clv::standin::MapView view;
    // Starts at 1 because args[0] is "map".
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(fmt::format("{} needs a value", args[i]));
            return args[++i];
        };
        if (args[i] == "--out") out = value();
        else if (args[i] == "--control-port") port = lf_port(value());
        else if (args[i] == "--lat") view.latitude = lf_number(value());
        else if (args[i] == "--lon") view.longitude = lf_number(value());
        else if (args[i] == "--radius-nm") view.radiusNm = lf_number(value());
        else throw UsageError(fmt::format("unknown argument {}", args[i]));
    }
    if (out.empty()) throw UsageError("map needs --out FILE.svg");
    if (view.latitude.has_value() != view.longitude.has_value()) throw UsageError("--lat and --lon go together");
    // Written as !(r > 0) so that a NaN, which stod accepts from "nan", is refused along with 0
    // and negative values.
    if (view.radiusNm && !(*view.radiusNm > 0.0)) throw UsageError("--radius-nm is above 0");
    // The history reply becomes the document passed to the map. The AI object list is then grafted
    // under its "objects" key, replacing any such key from the history.
    json reply = clv::standin::gf_standInCommand(port, json{{"cmd", "history"}});
    if (lf_reply(reply) != 0) return 1;
    // The tracks hold only aircraft that moved; static parked ones come from the objects.
    json objects = clv::standin::gf_standInCommand(port, json{{"cmd", "objects"}, {"ai_only", true}});
    if (lf_reply(objects) != 0) return 1;
    reply["objects"] = std::move(objects["objects"]);
    const std::string svg = clv::standin::gf_trackMapSvg(reply, view);
    // Opened in binary mode so the SVG bytes are written unchanged.
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error(fmt::format("cannot write {}: {}", out, std::strerror(errno)));
    const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    // fclose is checked as well because buffered write errors can surface only when the file is
    // closed. The file is closed even after a short fwrite.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error(fmt::format("cannot write {}", out));
    std::printf("simstandin: map of %zu aircraft written to %s\n", clv::standin::gf_mapAircraftCount(reply), out.c_str());
    return 0;
}

int lf_reply(const json& reply) {
    // A reply with no "ok" field counts as a failure, and one with no "error" text is reported as
    // "failed".
    if (!reply.value("ok", false)) {
        std::fprintf(stderr, "simstandin: %s\n", reply.value("error", std::string("failed")).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// The first argument alone picks the mode: help, dump, map, cmd, or otherwise serving, which
// includes no arguments and arguments starting with "--". Exit codes are 0 for success, 1 for a
// failure or a refused command, and 2 for a usage error.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!args.empty() && args[0] == "dump") {
            json reply = clv::standin::gf_standInCommand(lf_controlPortArgument(args, 1), json{{"cmd", "objects"}});
            if (lf_reply(reply) != 0) return 1;
            std::fputs(clv::standin::gf_formatObjectDump(reply["objects"]).c_str(), stdout);
            return 0;
        }
        if (!args.empty() && args[0] == "map") return lf_map(args);
        if (!args.empty() && args[0] == "cmd") {
            if (args.size() < 2) throw UsageError("cmd needs a JSON command");
            // Parsing without exceptions returns a discarded value for bad JSON. That value is not
            // an object, so bad JSON and valid non-objects such as "[1]" both end in the
            // UsageError below.
            const json command = json::parse(args[1], nullptr, false);
            if (!command.is_object()) {
                throw UsageError(fmt::format("cmd takes a JSON object such as '{{\"cmd\": \"status\"}}', not {}", args[1]));
            }
            json reply = clv::standin::gf_standInCommand(lf_controlPortArgument(args, 2), command);
            // The reply is printed whether or not it succeeded. The replace handler substitutes
            // invalid UTF-8 instead of throwing while dumping.
            std::printf("%s\n", reply.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
            return lf_reply(reply);
        }
        return lf_serve(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "simstandin: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simstandin: %s\n", e.what());
        return 1;
    }
}
