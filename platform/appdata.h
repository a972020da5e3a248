#pragma once
// Per-user folders of the XDG base-directory scheme, standing in for the
// roaming and local application-data folders of the desktop shell.
#include <filesystem>
#include <optional>
#include <string>

namespace clv::platform {

// $XDG_CONFIG_HOME, else $HOME/.config; nothing when no home can be found.
std::optional<std::filesystem::path> roamingAppDataFolder();

// $XDG_DATA_HOME, else $HOME/.local/share; nothing when no home can be found.
std::optional<std::filesystem::path> localAppDataFolder();

// A path a user typed: a leading "~" alone or before a "/" is the user's home
// folder ($HOME, else the account's), as in a shell; any other text, and every
// text when no home can be found, is returned as typed.
std::string expandUserHome(const std::string& typed);

// $XDG_RUNTIME_DIR, else the temporary folder.
std::filesystem::path runtimeFolder();

}  // namespace clv::platform
