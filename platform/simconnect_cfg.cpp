// SimConnect.cfg: where the simulator listens, read as the simulator's own
// clients read it.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/simconnect.h"
#include "platform/sockets.h"

namespace {

using namespace clv;

// Strips spaces and tabs from the front, and spaces, tabs and carriage returns from the back. The
// file is read in binary mode, so a line saved with CRLF endings keeps its \r until this removes
// it. Whitespace inside the text is kept.
std::string_view lf_trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// SimConnect.cfg is an INI file: configuration 0 is [SimConnect], which the SDK
// also writes [SimConnect.0]; [SimConnect.1] and so on are other configurations.
constexpr std::string_view kCfgSection = "SimConnect";
// Both spellings match regardless of case. A file may use either spelling, but not both; the loop
// below enforces this.
constexpr std::string_view kCfgSectionZero = "SimConnect.0";
// What Windows editors put at the start of a text file.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// A UTF-16 mark fails the whole read. Otherwise the NUL bytes between characters would keep any
// key from ever matching.
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Strings of different lengths are never equal. The lambda takes unsigned char so a byte above
// 0x7F never reaches tolower as a negative value. Example: "ipv4" matches "IPv4".
bool lf_equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

// A value that is set but that portNumber rejects falls back to the default without any message.
std::uint16_t gf_simConnectPort() {
    const char* text = std::getenv(kSimConnectPortVariable);
    if (text == nullptr) return kDefaultSimConnectPort;
    return platform::portNumber(text).value_or(kDefaultSimConnectPort);
}

// With no file, the default endpoint is used, taking its port from the variable when that value is
// valid, and source says why. With a file, configuration 0 must give Address and Port, and the
// variable is ignored. Each failure goes through fail, so the caller gets either an endpoint with
// its source or an error, never a partly filled endpoint.
ScEndpointResult gf_simConnectEndpoint(const std::filesystem::path& cfgFile) {
    ScEndpointResult result;
    const std::string name = cfgFile.filename().string();
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(cfgFile, ec);
    // The absolute path is used only in messages; if it cannot be formed, the path as given is
    // shown.
    if (ec) full = cfgFile;
    const char* variable = std::getenv(kSimConnectPortVariable);
    // This overload reports false on an error as well as on absence, so an unreadable path also
    // takes the default branch.
    if (!std::filesystem::exists(cfgFile, ec)) {
        result.source = "the default: there is no " + full.string();
        if (variable != nullptr) {
            if (auto p = platform::portNumber(variable)) {
                result.endpoint.port = *p;
                result.source = std::string("the default address, the port from $") + kSimConnectPortVariable +
                                ": there is no " + full.string();
            } else {
                result.source += std::string("; $") + kSimConnectPortVariable + "=" + variable +
                                 " is not a port number from 1 to 65535";
            }
        }
        return result;
    }
    // Resets the endpoint and clears source so that only the error, prefixed with the file name,
    // remains.
    auto fail = [&](std::string why) {
        result.endpoint = ScEndpoint{};
        result.error = name + ": " + std::move(why);
        result.source.clear();
        return result;
    };
    // A folder opens as an empty stream here and would read as a file of no section.
    if (std::filesystem::is_directory(cfgFile, ec)) return fail("is a folder, not a file");
    std::ifstream in(cfgFile, std::ios::binary);
    if (!in) return fail("cannot be read");
    std::string line;
    std::string section;  // configuration 0's section as written, once seen
    bool inSection = false;
    std::optional<std::string> address;
    std::optional<std::uint16_t> port;
    // The size of a text file that someone wrote by hand; anything longer is not one.
    constexpr std::size_t kMaxLines = 10000;
    // Lines past kMaxLines are ignored, not rejected.
    for (std::size_t n = 0; n < kMaxLines && std::getline(in, line); ++n) {
        std::string_view l = line;
        // Byte-order marks are looked for only at the start of the first line.
        if (n == 0) {
            if (l.starts_with(kUtf8Bom)) l.remove_prefix(kUtf8Bom.size());
            if (l.starts_with(kUtf16LeBom) || l.starts_with(kUtf16BeBom)) {
                return fail("is saved as UTF-16 text; save it as UTF-8 or ANSI");
            }
        }
        l = lf_trim(l);
        if (l.empty() || l.front() == ';' || l.front() == '#') continue;
        if (l.front() == '[') {
            const std::size_t close = l.find(']');
            // The title is the text between '[' and the first ']', or to the end of the line when
            // there is none, trimmed. Example: "[ simconnect.0 ]" gives "simconnect.0", which
            // matches.
            const std::string_view title = lf_trim(l.substr(1, close == std::string_view::npos ? l.size() - 1
                                                                                                : close - 1));
            // Any other header ends configuration 0, and keys are skipped until a matching header
            // appears again.
            inSection = lf_equalsNoCase(title, kCfgSection) || lf_equalsNoCase(title, kCfgSectionZero);
            if (inSection) {
                // A repeated header with the same spelling, ignoring case, is merged; [SimConnect]
                // followed by [SimConnect.0] fails.
                if (!section.empty() && !lf_equalsNoCase(section, title)) {
                    return fail("[" + section + "] and [" + std::string(title) +
                                "] both set up configuration 0; keep one of them");
                }
                section = std::string(title);
            }
            continue;
        }
        if (!inSection) continue;
        // The split is at the first '=', so a value may itself contain '='.
        const auto equals = l.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = lf_trim(l.substr(0, equals));
        const std::string_view value = lf_trim(l.substr(equals + 1));
        // A later key overwrites an earlier one, so the last Address or Port wins. Protocol is
        // only checked, not stored, and a file without it is accepted.
        if (lf_equalsNoCase(key, "Protocol")) {
            if (lf_equalsNoCase(value, "Pipe")) {
                // The SDK's pipe is a local Windows named pipe: only a client on the
                // simulator's own PC can open it.
                return fail("Protocol=" + std::string(value) +
                            " is not supported here (a named pipe reaches only programs on the simulator's PC); "
                            "use Protocol=IPv4");
            }
            if (lf_equalsNoCase(value, "IPv6")) {
                return fail("Protocol=" + std::string(value) +
                            " is not supported here; use Protocol=IPv4 with the simulator PC's IPv4 address");
            }
            if (!lf_equalsNoCase(value, "IPv4")) {
                return fail("Protocol=" + std::string(value) + " is not supported here; use Protocol=IPv4");
            }
        } else if (lf_equalsNoCase(key, "Address")) {
            in_addr parsed{};
            // Only an AF_INET address is accepted; the trimmed text is stored as written, not
            // normalised.
            if (::inet_pton(AF_INET, std::string(value).c_str(), &parsed) != 1) {
                return fail("Address=" + std::string(value) + " is not an IPv4 address like 192.168.1.20");
            }
            address = std::string(value);
        } else if (lf_equalsNoCase(key, "Port")) {
            port = platform::portNumber(value);
            if (!port) return fail("Port=" + std::string(value) + " is not a port number from 1 to 65535");
        } else if (lf_equalsNoCase(key, "DisableNagle")) {
            // Only exactly "0" or "1" is accepted. Without the key, noDelay keeps the endpoint's
            // default.
            if (value != "0" && value != "1") return fail("DisableNagle=" + std::string(value) + " is not 0 or 1");
            result.endpoint.noDelay = value == "1";
        }
        // Other keys of the SDK (MaxReceiveSize, Comment, ...) change nothing here:
        // the receive bound is the protocol's own.
    }
    // The checks run in this order, so only the first thing missing is reported.
    if (section.empty()) return fail("has no [SimConnect] or [SimConnect.0] section");
    if (!address) return fail("[" + section + "] has no Address=");
    if (!port) return fail("[" + section + "] has no Port=");
    result.endpoint.address = *address;
    result.endpoint.port = *port;
    result.source = full.string() + " [" + section + "]";
    if (variable != nullptr) {
        // The variable applies only when there is no file, so this note tells the user it was set
        // but had no effect.
        result.source += std::string("; $") + kSimConnectPortVariable + " is not used with a " + name;
    }
    return result;
}

std::string gf_simConnectEndpointText(const ScEndpoint& endpoint) {
    return endpoint.address + ":" + std::to_string(endpoint.port);
}
