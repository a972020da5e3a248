/*
 * Finds per-user folders the XDG way: an absolute environment variable wins, otherwise a fixed
 * path below the home folder is used. homeFolder serves the config, data and tilde paths; it tries
 * $HOME, then the password-database entry of the real user id. Relative or empty values count as
 * unset throughout.
 */
#include "platform/appdata.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace clv::platform {
namespace {

// The XDG rules ignore relative values: they would depend on the current folder.
std::optional<std::filesystem::path> absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> homeFolder() {
    if (auto home = absoluteFromEnv("HOME")) return home;
    // sysconf gives -1 when it has no bound; the buffer is then 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // The account's folder counts only when it is absolute, as $HOME must be; a failed lookup or a
    // missing entry gives nothing.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return std::filesystem::path(result->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* belowHome) {
    if (auto p = absoluteFromEnv(variable)) return p;
    // With XDG_CONFIG_HOME unset and HOME=/home/u, the config folder is /home/u/.config.
    if (auto home = homeFolder()) return *home / belowHome;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roamingAppDataFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> localAppDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string expandUserHome(const std::string& typed) {
    // "~name" (another user's home) is taken as typed.
    if (typed.empty() || typed[0] != '~' || (typed.size() > 1 && typed[1] != '/')) return typed;
    const auto home = homeFolder();
    if (!home) return typed;
    std::string expanded = home->string();
    // A home of "/" gives "/x" for "~/x", not "//x".
    if (typed.size() > 1 && !expanded.empty() && expanded.back() == '/') expanded.pop_back();
    // With home /home/u, "~" gives "/home/u" and "~/x" gives "/home/u/x".
    return expanded + typed.substr(1);
}

std::filesystem::path runtimeFolder() {
    if (auto p = absoluteFromEnv("XDG_RUNTIME_DIR")) return *p;
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    // The error_code form does not throw; /tmp is used when no temporary folder is found.
    return ec ? std::filesystem::path("/tmp") : tmp;
}

}  // namespace clv::platform
