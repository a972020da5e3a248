/*
 * Holds the checks every aircraft.cfg parser shares, plus the global report lists and title
 * registry they fill during a scan. The model type comes from icao_type_designator, otherwise from
 * base_container. For base_container, the stock table is tried first; otherwise the base
 * aircraft's own aircraft.cfg is searched in this package and then in its sibling packages. A
 * candidate is accepted as valid or swapped in from dbase.fixes. Airline codes, atc_id
 * registrations and the private-airline fallback are checked here as well. lf_newLivery claims
 * each title once per scan so that duplicates can be rejected.
 */
#include "liveries/livery_check.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/log.h"
#include "core/sim_detect.h"
#include "core/text.h"
#include "liveries/ac_data.h"
#include "liveries/dbase.h"
#include "liveries/dbase_queries.h"
#include "liveries/regcodes.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTypeDesignatorLength = 4;
// For example "..\Asobo_C152" becomes "Asobo_C152", which the stock table maps to "C152".
constexpr std::size_t kBaseContainerPrefixLength = 3;  // the relative folder prefix "..\"

// Large and heavy types may not fall back to the private airline in lf_completeAirline.
bool lf_isLargeOrHeavy(const std::string& type) {
    clv::AcCategory category = gf_type2Category(type);
    return category == clv::AcCategory::Large || category == clv::AcCategory::Heavy;
}

}  // namespace

// Keys are stock folder names matched exactly, case included; several folders share a type, e.g.
// both Savage folders give "SAVG".
const std::unordered_map<std::string, std::string> stockModelTypes{
    {"Asobo_FlightDesignCT", "FDCT"},
    {"Asobo_DA40_NG", "DA40"},
    {"Asobo_Longitude", "C700"},
    {"Asobo_Cap10C", "CP10"},
    {"Asobo_VL3", "VL3"},
    {"Asobo_CJ4", "C25C"},
    {"Asobo_Savage_Cub", "SAVG"},
    {"Asobo_C152", "C152"},
    {"Asobo_Savage_ShockUltra", "SAVG"},
    {"Asobo_C152_Aerobat", "C152"},
    {"Asobo_XCub", "CC19"},
    {"Asobo_C172sp_AS1000", "C172"},
    {"Asobo_Pitts", "PTS2"},
    {"Asobo_C172sp_classic", "C172"},
    {"Asobo_SR22", "SR22"},
    {"Asobo_Bonanza_G36", "BE36"},
    {"Asobo_Icon", "A5"},
    {"Asobo_Baron_G58", "B58T"},
    {"Asobo_TBM930", "TBM9"},
    {"Asobo_B747_8i", "B748"},
    {"Asobo_KingAir350", "B350"},
    {"Asobo_B787_10", "B78X"},
    {"Asobo_E330", "E300"},
    {"Asobo_208B_GRAND_CARAVAN_EX", "C208"},
    {"Asobo_DV20", "DV20"},
    {"Asobo_A320_NEO", "A20N"},
    {"Asobo_DR400", "DR40"},
    {"FlyByWire_A320_NEO", "A20N"},
    {"Asobo_DA62", "DA62"},
    {"Asobo_DA40_TDI", "DA40"},
};

// claim succeeds once per key; a later claim of the same key fails, which marks duplicates.
clv::ScannedTitles scannedTitles;
clv::ScannedTitles unreadableBaseFolders;

clv::ScanReportList<std::list<std::string>> emptyCfgList;
clv::ScanReportList<std::list<std::string>> invalidCfgList;
clv::ScanReportList<std::list<std::string>> incompleteSectionList;
clv::ScanReportList<std::list<std::string>> invalidAirlineList;
clv::ScanReportList<std::list<std::string>> invalidModelList;
clv::ScanReportList<std::vector<std::string>> fixesList;
clv::ScanReportList<std::list<std::string>> unreadableFolderList;

void lf_reportInvalidAirline(const std::string& code, const fs::path& cfgPath, const std::string& header) {
    // The code is padded to 12 columns so the lines of the report align.
    invalidAirlineList.add(fmt::format("{:12} in {} ", code, cfgPath.string()) + header);
}

void lf_reportInvalidModel(const std::string& type, const fs::path& cfgPath) {
    invalidModelList.add(fmt::format("{:16} in {}", type, cfgPath.string()));
}

void lf_addFixLine(std::string line) { fixesList.add(std::move(line)); }
void lf_addInvalidCfgLine(std::string line) { invalidCfgList.add(std::move(line)); }
void lf_addIncompleteSectionLine(std::string line) { incompleteSectionList.add(std::move(line)); }

void lf_reportUnreadableFolder(const fs::path& folder, const std::error_code& error) {
    unreadableFolderList.add(folder.string() + " cannot be read: " + error.message());
}

// ---- model types -----------------------------------------------------------------

bool lf_readTypeDesignator(std::string_view line, std::string& type) {
    // A key present with an empty quoted value still returns true with type "", so callers test
    // the type as well.
    std::string raw = lf_cfgKeyValue(line, "icao_type_designator");
    if (raw.empty()) return false;
    std::string value = gf_betweenQuotes(raw);
    // Only the first four characters are kept, uppercased: "b7378" gives "B737".
    type = gf_cfgUpper(std::string_view(value).substr(0, kTypeDesignatorLength));
    return true;
}

bool lf_readBaseContainer(std::string_view line, std::string& type) {
    std::string raw = lf_cfgKeyValue(line, "base_container");
    if (raw.empty()) return false;
    // std::string::substr throws std::out_of_range for a value shorter than the prefix.
    std::string model = gf_betweenQuotes(raw).substr(kBaseContainerPrefixLength);
    auto found = stockModelTypes.find(model);
    // A base that is not in the stock table returns true with an empty type, telling
    // lf_baseContainerModelType to look at the base folder instead.
    if (found == stockModelTypes.end()) {
        type.clear();
        return true;
    }
    type = gf_cfgUpper(found->second);
    return true;
}

namespace {

bool lf_isNotFound(const std::error_code& error) {
    // A missing path simply means no base there and is not logged; any other error counts as
    // unreadable.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// A path that is there but cannot be read is no folder without a base: it is
// logged, once a scan, with the aircraft.cfg whose base was looked for.
void lf_reportUnreadableBaseFolder(const fs::path& folder, const fs::path& cfgPath, const std::error_code& error) {
    // Each folder is logged at most once, however many aircraft.cfg files point into it.
    if (!unreadableBaseFolders.claim(folder.string())) return;
    gf_logMarked("{} cannot be read: {}; the base aircraft of {} is not looked for there", folder.string(),
                 error.message(), cfgPath.string());
}

// The child of that name, case ignored; nothing when the folder cannot be listed
// or the child's own path cannot be followed (logged with the path that failed).
std::optional<fs::path> lf_readableChild(const fs::path& folder, const std::string& name, const fs::path& cfgPath) {
    try {
        return gf_findChildIgnoringCase(folder, name);
    } catch (const fs::filesystem_error& e) {
        // The error's own path is preferred, since the failure may lie in a child rather than in
        // `folder`.
        lf_reportUnreadableBaseFolder(e.path1().empty() ? folder : e.path1(), cfgPath, e.code());
        return std::nullopt;
    }
}

// The folder a relative path names below `start`, each part's case ignored as
// the simulator's home file system does.
std::optional<fs::path> lf_findPathIgnoringCase(const fs::path& start, const fs::path& relative,
                                                const fs::path& cfgPath) {
    // ".." is resolved textually by taking the parent path; every other part must be an existing
    // directory, matched with case ignored.
    fs::path current = start;
    for (const auto& part : relative) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            current = current.parent_path();
            continue;
        }
        std::error_code ec;
        if (!fs::is_directory(current, ec)) {
            if (ec && !lf_isNotFound(ec)) lf_reportUnreadableBaseFolder(current, cfgPath, ec);
            return std::nullopt;
        }
        std::optional<fs::path> child = lf_readableChild(current, part.string(), cfgPath);
        if (!child) return std::nullopt;
        current = *child;
    }
    return current;
}

}  // namespace

// Returns the first non-empty icao_type_designator found in a base aircraft.cfg, or "" when none
// is found.
std::string lf_baseFolderTypeDesignator(const fs::path& cfgPath, std::string_view container) {
    std::string relative(container);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path folder = lf_cfgFolder(cfgPath);
    std::vector<fs::path> bases;
    // The base named relative to this aircraft's own folder is tried first, before any other
    // package.
    if (auto own = lf_findPathIgnoringCase(folder, relative, cfgPath)) bases.push_back(*own);
    // The simulator merges the packages of the Community folder, so the base may
    // lie in another package at the same place below its SimObjects folder.
    const fs::path target = (folder / relative).lexically_normal();
    fs::path package;
    fs::path belowPackage;
    // Splits at the first part equal to SIMOBJECTS. Example: target
    // ".../Community/pkgA/SimObjects/Airplanes/Y" gives package ".../Community/pkgA" and
    // belowPackage "SimObjects/Airplanes/Y", which is then looked for in every sibling of pkgA.
    for (const auto& part : target) {
        if (!belowPackage.empty() || gf_equalsUpper("SIMOBJECTS", part.string())) {
            belowPackage /= part;
        } else {
            package /= part;
        }
    }
    if (!belowPackage.empty() && package.has_parent_path()) {
        std::error_code ec;
        // The error_code form stops the listing at the first failure instead of throwing; bases
        // found before it are kept.
        for (fs::directory_iterator it(package.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path() == package) continue;
            if (auto other = lf_findPathIgnoringCase(it->path(), belowPackage, cfgPath)) bases.push_back(*other);
        }
        if (ec && !lf_isNotFound(ec)) lf_reportUnreadableBaseFolder(package.parent_path(), cfgPath, ec);
    }
    for (const auto& base : bases) {
        const std::optional<fs::path> baseCfg = lf_readableChild(base, "aircraft.cfg", cfgPath);
        if (!baseCfg) continue;
        clv::CfgLines baseLines;
        std::string failure;
        const clv::TextEncoding encoding = gf_detectEncoding(*baseCfg, failure);
        // An unreadable base cfg is logged once per path and skipped, so the next base is still
        // tried.
        if (encoding == clv::TextEncoding::CannotOpen || !lf_readCfgLines(*baseCfg, encoding, baseLines, failure)) {
            if (unreadableBaseFolders.claim(baseCfg->string())) {
                gf_logMarked("{} {}, the base aircraft of {} names no type", baseCfg->string(), failure, cfgPath.string());
            }
            continue;
        }
        std::string type;
        for (const auto& line : baseLines) {
            if (lf_readTypeDesignator(line, type) && !type.empty()) return type;
        }
    }
    return {};
}

std::string lf_baseContainerModelType(const fs::path& cfgPath, const clv::CfgLines& lines) {
    std::string type;
    // The stock table is checked on every line first, and only then do base folders get searched.
    for (const auto& line : lines) {
        if (lf_readBaseContainer(line, type) && !type.empty()) return type;
    }
    // A base that is no stock model: another package's aircraft names its type itself.
    for (const auto& line : lines) {
        const std::string raw = lf_cfgKeyValue(line, "base_container");
        if (raw.empty()) continue;
        type = lf_baseFolderTypeDesignator(cfgPath, gf_betweenQuotes(raw));
        if (!type.empty()) return type;
    }
    const std::string path = cfgPath.string();
    // The invalid-cfg report is skipped for paths naming these two packages.
    if (!gf_cfgContainsNoCase(path, "pmdg-aircraft-7") && !gf_cfgContainsNoCase(path, "fnx-aircraft-3")) {
        lf_addInvalidCfgLine("Line icao_type_designator= is missing in [General] section of " + path);
    }
    return {};
}

std::string lf_checkModelType(const std::string& candidate, const fs::path& cfgPath) {
    // A valid candidate is kept as is. Otherwise a dbase.fixes entry replaces it and is logged in
    // the fixes list. Failing both, it is reported and "" is returned.
    if (gf_isValidModel(candidate)) return candidate;
    auto fix = dbase.fixes.find(candidate);
    if (fix != dbase.fixes.end()) {
        lf_addFixLine(fmt::format("Model fix: {} found in {} changed into {}", candidate, cfgPath.string(), fix->second));
        return fix->second;
    }
    lf_reportInvalidModel(candidate, cfgPath);
    return {};
}

std::string lf_cfgModelType(const fs::path& cfgPath, const clv::CfgLines& lines) {
    std::string candidate;
    std::string type;
    for (const auto& line : lines) {
        // The first non-empty designator wins; later ones are not read.
        if (lf_readTypeDesignator(line, type) && !type.empty()) {
            candidate = std::move(type);
            break;
        }
    }
    if (candidate.empty()) candidate = lf_baseContainerModelType(cfgPath, lines);
    if (candidate.empty()) return {};
    return lf_checkModelType(candidate, cfgPath);
}

// ---- airline codes and registrations ---------------------------------------------------

clv::AirlineCheck lf_checkAirlineCode(std::string& code, const fs::path& cfgPath, const std::string& header) {
    gf_normalizeList(code);
    // A four-character code ending in X or C loses that letter: "KLMX" is checked as "KLM".
    if (code.size() == kAirlineCodeLength + 1 && (code.back() == 'X' || code.back() == 'C')) {
        code.resize(kAirlineCodeLength);
    }
    if (!code.empty() && gf_isIcaoAirline(code)) return clv::AirlineCheck::Accepted;
    // "RFO" is rejected without a report; any other code that fails is reported, cleared and
    // returned as Dropped.
    if (code == "RFO") return clv::AirlineCheck::Rejected;
    lf_reportInvalidAirline(code, cfgPath, header);
    code.clear();
    return clv::AirlineCheck::Dropped;
}

std::string lf_registrationFromAtcId(const std::string& value, const std::string& title) {
    std::string_view kept(value);
    // Everything from the first ';' is ignored: "PH-BXA;old" gives "PH-BXA", while ";x" leaves
    // nothing and is logged.
    kept = kept.substr(0, kept.find(';'));
    if (kept.empty()) {
        gf_log("invalid atc_id={} ==> in: {}", value, title);
        return {};
    }
    std::vector<std::string> items = gf_splitComma(kept);
    for (const auto& item : items) {
        if (item.empty()) {
            gf_log("empty regcode in {} {}", title, value);
            return {};
        }
        if (item.size() > kMaxRegistrationLength) {
            gf_log("regcode: {}, has more than 12 chars or contains UTF16 chars in \"{}\"?", item, title);
            return {};
        }
        if (item.find('*') != std::string::npos) {
            gf_logMarked("{} {} wild cards no longer supported, atc_id skipped ", title, item);
            return {};
        }
    }
    // A list of registrations names no single airframe.
    return items.size() == 1 ? items.front() : std::string();
}

bool lf_airlineOfRegistration(const std::string& registration, std::string& airline) {
    // Each spelling variant is looked up in order, and the first record found supplies the
    // airline.
    for (const auto& spelling : gf_regcodeVariants(registration)) {
        if (auto record = gf_findRegRecord(spelling)) {
            airline = record->airl;
            return true;
        }
    }
    return false;
}

bool lf_completeAirline(std::string& airline, std::string& registration, const std::string& modelType,
                        const std::string& title, const fs::path& folder, const std::string& header) {
    // "ZZZ" is accepted but never keeps a registration.
    if (airline == "ZZZ") {
        registration.clear();
        return true;
    }
    if (!airline.empty()) return true;
    if (registration.empty()) {
        // With neither airline nor registration, a large or heavy type is rejected. Any other type
        // gets the private airline and a registration built from the title.
        if (lf_isLargeOrHeavy(modelType)) {
            lf_addIncompleteSectionLine(
                fmt::format("\"{}\" \"{}\" has no airline and no regcode info", folder.string(), header));
            return false;
        }
        airline = std::string(clv::kPrivateAirline);
        registration = gf_pvtRegPrefix(title);
        return true;
    }
    // A registration that is not found leaves a smaller type with the private airline and its
    // registration unchanged.
    if (lf_airlineOfRegistration(registration, airline)) return true;
    if (lf_isLargeOrHeavy(modelType)) {
        lf_addIncompleteSectionLine(fmt::format("\"{}\" \"{}\" has no airline and its regcode is not in my dbase (very old liv?)",
                                                folder.string(), header));
        return false;
    }
    airline = std::string(clv::kPrivateAirline);
    return true;
}

bool lf_isDontUseTitle(const std::string& title) {
    // Exact, case-sensitive match against the whole title.
    return std::find(dontUseTitles.begin(), dontUseTitles.end(), title) != dontUseTitles.end();
}

// ---- unique titles ------------------------------------------------------------------------

clv::LiveryData lf_newLivery(std::int32_t priority, const std::string& airline, const std::string& type,
                             bool passenger, const std::string& title, const std::string& registration) {
    // The title is claimed before the record is built, so a second livery with the same title gets
    // an empty record and callers reject it.
    if (!scannedTitles.claim(title)) return {};
    clv::LiveryData livery;
    livery.airl = airline;
    livery.type = type;
    livery.title = title;
    livery.atcid = registration;
    livery.priority = priority;
    livery.cargo = !passenger;
    return livery;
}
