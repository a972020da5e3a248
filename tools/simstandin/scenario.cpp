/*
 * Turns a JSON scenario, or a file holding one, into a Scenario, and collects aircraft titles from
 * aircraft.cfg texts. gf_readScenarioFile reads the whole file, parses it and passes it to
 * gf_applyScenarioJson. That function hands the nested parts to the user, slope, zulu and
 * installed-title readers. The object readers reject any key they do not list, and lf_get turns a
 * value of the wrong kind into a std::runtime_error that names the key. Values are written
 * straight onto the caller's Scenario as keys are read, and limits spanning several fields are
 * checked only once all keys are in. gf_scanCommunityTitles walks a folder tree and feeds each
 * aircraft.cfg text to gf_aircraftCfgTitles.
 */
#include "tools/simstandin/scenario.h"
#include "tools/simstandin/text_and_angles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "tools/simstandin/zulu.h"

namespace clv::standin {

namespace {

// Converts with nlohmann's get<T>, replacing the library's exception with a std::runtime_error
// that quotes the key and the offending value as JSON; e.g. "lat" given "north" reports that "lat"
// has a value of the wrong kind: "north".
template <class T>
T lf_get(const nlohmann::json& json, const std::string& key) {
    try {
        return json.get<T>();
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error(fmt::format("\"{}\" has a value of the wrong kind: {}", key, json.dump()));
    }
}

// Strips spaces, tabs, CR and LF from both ends, e.g. " a b \r" gives "a b"; text made only of
// these yields an empty string.
std::string lf_trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    // last is searched from the end and can never lie before first, so the length last - first + 1
    // is at least 1.
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// A JSON number is taken unchanged as seconds since 1970; a string must yield exactly seven
// conversions, the seventh being the single character after the seconds, which must be 'Z'.
std::int64_t gf_parseZulu(const nlohmann::json& value) {
    if (value.is_number()) return value.get<std::int64_t>();
    if (!value.is_string()) throw std::runtime_error("\"zulu\" must be seconds since 1970 or \"YYYY-MM-DDTHH:MM:SSZ\"");
    const std::string text = value.get<std::string>();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char end = 0;
    // A missing field makes sscanf return fewer than 7 and the text is rejected; e.g.
    // "2024-03-01T12:00:00" without the Z converts only six.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &end) != 7 ||
        end != 'Z' || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        throw std::runtime_error(fmt::format("\"zulu\" is not \"YYYY-MM-DDTHH:MM:SSZ\": {}", text));
    }
    // The day count is scaled to seconds and the time of day is added: 12:30:05 adds 12*3600 +
    // 30*60 + 5 = 45005.
    return gf_daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// A bare string becomes the title and keeps the default static values; an object may override them
// key by key.
InstalledTitle gf_installedTitleFromJson(const nlohmann::json& json) {
    InstalledTitle t;
    if (json.is_string()) {
        t.title = json.get<std::string>();
    } else if (json.is_object()) {
        for (const auto& [key, value] : json.items()) {
            if (key == "title") t.title = lf_get<std::string>(value, key);
            else if (key == "static_cg_ft") t.staticCgFt = lf_get<double>(value, key);
            else if (key == "static_pitch_deg") t.staticPitchDeg = lf_get<double>(value, key);
            else throw std::runtime_error(fmt::format("unknown key \"{}\" in an installed title", key));
        }
    } else {
        throw std::runtime_error("an installed title is a text or an object with \"title\"");
    }
    // Catches both an empty string and an object that omits "title", since the title starts empty.
    if (t.title.empty()) throw std::runtime_error("an installed title is empty");
    return t;
}

void gf_applyUserJson(const nlohmann::json& json, UserAircraft& user, double groundElevationFt) {
    if (!json.is_object()) throw std::runtime_error("the user aircraft is a JSON object");
    // Only keys that are present change the user; absent ones keep what the struct already held,
    // so a partial object updates just those fields.
    for (const auto& [key, value] : json.items()) {
        if (key == "cmd") continue;
        // "agl_ft" is measured from the flat groundElevationFt passed in, not from the slope: with
        // 500 ft of ground, agl_ft 1000 gives 1500. nlohmann::json iterates object keys in sorted
        // order, so when both are given "alt_ft" is read after "agl_ft" and wins.
        if (key == "object_id") user.objectId = lf_get<std::uint32_t>(value, key);
        else if (key == "lat") user.latitude = lf_get<double>(value, key);
        else if (key == "lon") user.longitude = lf_get<double>(value, key);
        else if (key == "alt_ft") user.altitudeFt = lf_get<double>(value, key);
        else if (key == "agl_ft") user.altitudeFt = groundElevationFt + lf_get<double>(value, key);
        else if (key == "pitch_deg") user.pitchDeg = lf_get<double>(value, key);
        else if (key == "bank_deg") user.bankDeg = lf_get<double>(value, key);
        else if (key == "heading_deg") user.headingDeg = lf_get<double>(value, key);
        else if (key == "ground_speed_kt") user.groundSpeedKt = lf_get<double>(value, key);
        else if (key == "on_ground") user.onGround = lf_get<bool>(value, key);
        else if (key == "lights") user.lights = lf_get<std::int64_t>(value, key);
        else if (key == "title") user.title = lf_get<std::string>(value, key);
        else if (key == "atc_model") user.atcModel = lf_get<std::string>(value, key);
        else if (key == "atc_id") user.atcId = lf_get<std::string>(value, key);
        else if (key == "ground_elevation_ft" || key == "zulu") continue;  // world values, applied by the caller
        else throw std::runtime_error(fmt::format("unknown key \"{}\" for the user aircraft", key));
    }
}

// Fields that are not given stay zero; with both percents zero, groundAt treats the ground as
// flat.
GroundSlope gf_groundSlopeFromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw std::runtime_error("\"ground_slope\" is a JSON object");
    GroundSlope slope;
    for (const auto& [key, value] : json.items()) {
        if (key == "lat") slope.latitude = lf_get<double>(value, key);
        else if (key == "lon") slope.longitude = lf_get<double>(value, key);
        else if (key == "north_percent") slope.northPercent = lf_get<double>(value, key);
        else if (key == "east_percent") slope.eastPercent = lf_get<double>(value, key);
        else throw std::runtime_error(fmt::format("unknown key \"{}\" of \"ground_slope\"", key));
    }
    return slope;
}

// Accepts 0 to kMaxObjectDelayMs inclusive; a value that is not an integer fails first in lf_get.
int gf_objectDelayMs(const nlohmann::json& value, const std::string& key) {
    const int ms = lf_get<int>(value, key);
    if (ms < 0 || ms > kMaxObjectDelayMs)
        throw std::runtime_error(fmt::format("\"{}\" is between 0 and {}", key, kMaxObjectDelayMs));
    return ms;
}

// Each key is written onto s as it is read, so a throw part-way leaves the earlier keys applied;
// the checks at the end then cover the merged result, including values s already held.
void gf_applyScenarioJson(const nlohmann::json& json, Scenario& s) {
    if (!json.is_object()) throw std::runtime_error("a scenario is a JSON object");
    // The ground elevation first: "agl_ft" of the user aircraft is measured from it.
    if (json.contains("ground_elevation_ft")) {
        s.groundElevationFt = lf_get<double>(json["ground_elevation_ft"], "ground_elevation_ft");
    }
    for (const auto& [key, value] : json.items()) {
        if (key == "simulator") s.simulator = lf_get<std::string>(value, key);
        else if (key == "version") {
            // Read as a list of unsigned numbers; exactly four are copied, in the order major,
            // minor, build major, build minor.
            auto v = lf_get<std::vector<std::uint32_t>>(value, key);
            if (v.size() != 4) throw std::runtime_error("\"version\" holds four numbers: major, minor, build major, build minor");
            std::copy(v.begin(), v.end(), s.version.begin());
        } else if (key == "sim_running") s.simRunning = lf_get<bool>(value, key);
        else if (key == "frame_rate") s.frameRate = lf_get<double>(value, key);
        else if (key == "data_period_ms") s.dataPeriodMs = lf_get<int>(value, key);
        else if (key == "flight_loaded_as") {
            auto as = lf_get<std::string>(value, key);
            if (as != "filename" && as != "event") throw std::runtime_error("\"flight_loaded_as\" is \"filename\" or \"event\"");
            // Only "filename" and "event" are accepted; the flag is true for "filename".
            s.flightLoadedAsFilename = as == "filename";
        } else if (key == "flight_file") s.flightFile = lf_get<std::string>(value, key);
        else if (key == "ground_elevation_ft") continue;
        else if (key == "ground_slope") s.slope = gf_groundSlopeFromJson(value);
        else if (key == "zulu") s.zulu = gf_parseZulu(value);
        else if (key == "user") gf_applyUserJson(value, s.user, s.groundElevationFt);
        else if (key == "installed_titles") {
            if (!value.is_array()) throw std::runtime_error("\"installed_titles\" is a list");
            // Titles are appended, so applying several scenarios to one Scenario accumulates them,
            // duplicates included.
            for (const auto& item : value) s.installed.push_back(gf_installedTitleFromJson(item));
        } else if (key == "community_folder") s.communityFolder = lf_get<std::string>(value, key);
        else if (key == "first_object_id") s.firstObjectId = lf_get<std::uint32_t>(value, key);
        else if (key == "max_ai_objects") s.maxAiObjects = lf_get<std::uint32_t>(value, key);
        else if (key == "create_delay_ms") s.createDelayMs = gf_objectDelayMs(value, key);
        else if (key == "remove_delay_ms") s.removeDelayMs = gf_objectDelayMs(value, key);
        else throw std::runtime_error(fmt::format("unknown scenario key \"{}\"", key));
    }
    // Checked after the loop so the order of keys does not matter; a frame_rate of 0 is allowed.
    if (s.frameRate < 0.0 || s.frameRate > 1000.0) throw std::runtime_error("\"frame_rate\" is between 0 and 1000");
    if (s.dataPeriodMs < 1) throw std::runtime_error("\"data_period_ms\" is at least 1");
    // The user's id must be strictly below firstObjectId: user 1 with first 1000 passes, while
    // user 1000 with first 1000 throws.
    if (s.firstObjectId <= s.user.objectId) throw std::runtime_error("\"first_object_id\" must be above the user's object id");
}

// The file is read whole in binary mode so the parser sees its bytes unchanged; a missing or
// unreadable file throws before any parsing.
Scenario gf_readScenarioFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("cannot read the scenario file {}", path.string()));
    std::stringstream text;
    text << in.rdbuf();
    Scenario s;
    try {
        // Parse errors and the readers' runtime errors are both rethrown with the path in front,
        // e.g. a.json: unknown scenario key "foo".
        gf_applyScenarioJson(nlohmann::json::parse(text.str()), s);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(fmt::format("{}: {}", path.string(), e.what()));
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(fmt::format("{}: {}", path.string(), e.what()));
    }
    return s;
}

// Reads an INI-style text line by line. Titles come only from sections whose header, lower-cased,
// starts with "[fltsim.", and are returned in file order; lines before the first header are
// skipped.
std::vector<std::string> gf_aircraftCfgTitles(const std::string& text) {
    std::vector<std::string> titles;
    std::istringstream in(text);
    bool inFltsim = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = lf_trim(line);
        // Blank lines and lines starting with ';' are comments.
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            // Any header, fltsim or not, ends the previous section.
            inFltsim = gf_lower(t).rfind("[fltsim.", 0) == 0;
            continue;
        }
        if (!inFltsim) continue;
        auto eq = t.find('=');
        // The key is trimmed and lower-cased before the compare, so "Title = x" counts.
        if (eq == std::string::npos || gf_lower(lf_trim(t.substr(0, eq))) != "title") continue;
        std::string value = lf_trim(t.substr(eq + 1));
        // A quoted value runs to the next quote and keeps any ';' inside it; with no closing quote
        // the rest of the line is taken. title = "A;B" ; c gives A;B.
        if (!value.empty() && value[0] == '"') {
            auto close = value.find('"', 1);
            value = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        } else {
            // An unquoted value ends at the first ';': title=Cub ; note gives Cub.
            auto comment = value.find(';');
            if (comment != std::string::npos) value = lf_trim(value.substr(0, comment));
        }
        // Empty titles, e.g. title="", are skipped.
        if (!value.empty()) titles.push_back(value);
    }
    return titles;
}

std::vector<std::string> gf_scanCommunityTitles(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> titles;
    std::error_code ec;
    // Only the result of the check matters and its error code is ignored; a missing path or a
    // plain file throws.
    if (!fs::is_directory(folder, ec)) {
        throw std::runtime_error(fmt::format("the Community folder {} does not exist", folder.string()));
    }
    // Permission-denied subfolders are skipped; any other iteration error sets ec and ends the
    // walk, returning the titles found so far.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The file name is compared lower-cased, so AIRCRAFT.CFG is read too.
        if (!it->is_regular_file(ec) || gf_lower(it->path().filename().string()) != "aircraft.cfg") continue;
        // A file that cannot be opened yields empty text and so no titles.
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (auto& t : gf_aircraftCfgTitles(text.str())) titles.push_back(std::move(t));
    }
    return titles;
}

}  // namespace clv::standin
