/*
 * Turns the aircraft.cfg files of the two IVAO model packages into livery records.
 * lf_parseIvaoAircraftCfg takes the model type from the path's IVAO_ folder name, reads the file
 * and feeds each line to lf_ivaoLineStep, which collects fltsim sections; each finished section
 * goes to lf_parseIvaoFltsim. That function keeps the first title, atc_id and texture keys and
 * rejects repeated ones. It then requires the texture folder, takes the airline from the title or
 * else from the registration, and claims the title through lf_newLivery. Problems go to the shared
 * report lists rather than being thrown.
 */
#include "liveries/ivao_cfg.h"

#include <array>
#include <regex>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/files.h"
#include "core/log.h"
#include "core/sim_detect.h"
#include "core/text.h"
#include "liveries/dbase_queries.h"
#include "liveries/livery_check.h"

namespace fs = std::filesystem;
using clv::CfgLines;
using clv::LiveryData;

namespace {

// Only this many leading characters of the folder name after "IVAO_" form the candidate type, e.g.
// "B738WLfa" gives "B738".
constexpr std::size_t kTypeFromFolderLength = 4;
// An atc_id list holding this item yields no registration at all, not just one item fewer.
constexpr const char* kIgnoredRegistration = "G-BAFM";

// Model folders whose titles write the type with a "W" for winglets.
constexpr std::array<std::string_view, 5> kWingletModels{"IVAO_B738WLfa", "IVAO_B739WLfa", "IVAO_A320wCFM",
                                                         "IVAO_A320wIAE", "IVAO_A319fIAEw"};

// The character class of the regex \w in its default locale; lf_ivaoTitleAirline uses it for the
// three airline characters.
constexpr bool lf_isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The path patterns of both packages; a separator is either slash.
const std::regex& lf_ivaoMtlPattern() {
    // regex_match must cover the whole path, so the file has to sit directly in the IVAO_ folder;
    // icase lets "ivao_mtl" or "AIRCRAFT.CFG" match too.
    static const std::regex pattern(R"(.+[\\/]IVAO_MTL[\\/]SimObjects[\\/]Airplanes[\\/]IVAO_(\w+)[\\/]aircraft.cfg$)",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

const std::regex& lf_ivaoCslPattern() {
    static const std::regex pattern(R"(.+[\\/]ivao_x-csl[\\/]SimObjects[\\/]Airplanes[\\/]IVAO_(\w+)[\\/]aircraft.cfg$)",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

// The registration of an IVAO atc_id value; "" when it holds none that can be used.
std::string lf_ivaoRegistration(const std::string& value, const std::string& title) {
    // Any item that is empty, too long, holds a wildcard or is the ignored registration discards
    // the whole value. Of a clean value only a single item is kept: "PH-BXA" gives "PH-BXA", while
    // "PH-BXA,PH-BXB" gives "".
    std::vector<std::string> items = gf_splitComma(value);
    for (const auto& item : items) {
        if (item.empty()) {
            gf_log(" empty regcode in: {}", value);
            return {};
        }
        if (item.size() > kMaxRegistrationLength) {
            gf_log("regcode: {}, has more than 12 chars in title: {}", item, title);
            return {};
        }
        if (item.find('*') != std::string::npos) {
            gf_logMarked("{} {} wild cards no longer supported, atc_id skipped ", title, item);
            return {};
        }
        if (item == kIgnoredRegistration) return {};
    }
    return items.size() == 1 ? items.front() : std::string();
}

// The name is matched with case ignored; the error_code keeps is_directory from throwing and turns
// a failure into false.
bool lf_isTextureFolder(const fs::path& folder, const std::string& name) {
    auto found = gf_findChildIgnoringCase(folder, name);
    std::error_code ec;
    return found && fs::is_directory(*found, ec);
}

}  // namespace

// A case-ignoring substring test, so either package name anywhere in the path counts, not only as
// a whole folder name.
bool gf_isIvaoCfgPath(std::string_view path) {
    return gf_cfgContainsNoCase(path, "ivao_x-csl") || gf_cfgContainsNoCase(path, "IVAO_MTL");
}

std::string lf_ivaoModelType(const fs::path& cfgPath) {
    const std::string path = cfgPath.string();
    std::smatch match;
    // The MTL pattern is tried first and the CSL one only when it fails; a path matching neither
    // is reported with a blank type and yields "".
    if (!std::regex_match(path, match, lf_ivaoMtlPattern()) && !std::regex_match(path, match, lf_ivaoCslPattern())) {
        lf_reportInvalidModel("  ", cfgPath);
        return {};
    }
    // The candidate then passes lf_checkModelType, which accepts a valid model, swaps in a known
    // fix or reports it and returns "".
    std::string candidate = match[1].str().substr(0, kTypeFromFolderLength);
    return lf_checkModelType(candidate, cfgPath);
}

// A line carrying a fltsim number starts a section, and any other line with '[' ends one. The
// return value tells the caller that `completed` holds a section to parse. Lines outside an open
// section, such as those of [General], are dropped.
bool lf_ivaoLineStep(std::string line, clv::SectionCut& cut, CfgLines& completed) {
    if (!lf_fltsimNumber(line).empty()) return gf_openSection(std::move(line), cut, completed);
    if (line.find('[') != std::string::npos) return gf_closeSection(cut, completed);
    if (cut.open) cut.lines.push_back(std::move(line));
    return false;
}

// Matches modelType, an optional "W", optional spaces and three word characters at the start of
// the title; the rest may hold anything but a line break. Example: title "B738W KLM Royal", type
// "B738" with winglets, gives airline "KLM". Without winglets, "A320 DLH" gives "DLH".
bool lf_ivaoTitleAirline(std::string_view title, std::string_view modelType, bool winglets, std::string& airline) {
    // modelType [W] "\s*(\w\w\w).*$", whole title, case-insensitive.
    if (title.size() < modelType.size()) return false;
    for (std::size_t k = 0; k < modelType.size(); ++k) {
        if (gf_lower(title[k]) != gf_lower(modelType[k])) return false;
    }
    std::size_t i = modelType.size();
    if (winglets) {
        if (i >= title.size() || gf_lower(title[i]) != 'w') return false;
        ++i;
    }
    while (i < title.size() && gf_isSpace(title[i])) ++i;
    // Guards the three-character read below; a title ending right after the type, like "B738 ",
    // fails here.
    if (title.size() - i < kAirlineCodeLength) return false;
    for (std::size_t k = 0; k < kAirlineCodeLength; ++k) {
        if (!lf_isWordChar(title[i + k])) return false;
    }
    // Stands in for ".*$": the dot does not match a line end, so a CR or LF after the code fails
    // the match.
    for (std::size_t k = i + kAirlineCodeLength; k < title.size(); ++k) {
        if (title[k] == '\n' || title[k] == '\r') return false;
    }
    airline = std::string(title.substr(i, kAirlineCodeLength));
    return true;
}

LiveryData lf_parseIvaoFltsim(std::int32_t priority, CfgLines& section, const std::string& modelType,
                              const fs::path& cfgPath, const fs::path& folder) {
    // The header is the first remaining line and prefixes every report about this section.
    lf_trimSectionEnd(section);
    if (section.empty()) return {};
    const std::string& header = section.front();
    const std::string folderText = folder.string();
    auto report = [&](const std::string& text) { lf_addIncompleteSectionLine(folderText + " " + header + text); };

    std::string title;
    std::string parkingTypes;
    std::string registration;
    std::string texture;
    bool textureKnown = false;
    std::string value;

    for (const auto& line : section) {
        // Only the first title counts, trimmed; a second title key rejects the section. The
        // parking types and atc_id keys below follow the same rule.
        if (title.empty() && lf_readTitle(line, value)) {
            title = gf_trim(value);
            if (title.size() < value.size()) gf_log("removed spaces around title \"{}\" --> \"{}\"", value, title);
            continue;
        }
        if (!title.empty() && lf_readTitle(line, value)) {
            report(" has more than one title key");
            return {};
        }
        if (parkingTypes.empty() && lf_readParkingTypes(line, value)) {
            gf_normalizeList(value);
            parkingTypes = gf_cfgUpper(value);
            continue;
        }
        if (!parkingTypes.empty() && lf_hasParkingTypesKey(line)) {
            report(" has more than one atc_parking_types key");
            return {};
        }
        // The test uses the kept registration, so when one atc_id value gives "" a later atc_id
        // key is still read and no duplicate is reported.
        if (registration.empty() && lf_readAtcId(line, value)) {
            registration = lf_ivaoRegistration(value, title);
            continue;
        }
        if (!registration.empty() && lf_hasAtcIdKey(line)) {
            lf_addIncompleteSectionLine(fmt::format("{}, {}, has more than one atc_id key", folderText, header));
            return {};
        }
        if (!textureKnown && lf_readTexture(line, value)) {
            texture = value;
            textureKnown = true;
            continue;
        }
    }

    // The first texture value names the folder, e.g. texture=KLM needs a folder "texture.KLM"
    // (case ignored) in the model folder. This check runs before the title check, so a missing
    // folder is what gets reported.
    const std::string textureName = "texture." + texture;
    if (!lf_isTextureFolder(folder, textureName)) {
        lf_addIncompleteSectionLine((folder / textureName).string() + " " + header + " does not exist");
        return {};
    }
    if (title.empty()) {
        report(" misses title");
        return {};
    }
    if (lf_isDontUseTitle(title)) return {};

    bool winglets = false;
    const std::string folderPath = folder.string();
    // The type in the title carries a "W" only when the model folder path names one of the winglet
    // models.
    for (auto model : kWingletModels) winglets = winglets || gf_cfgContainsNoCase(folderPath, model);

    std::string airline;
    // An airline in the title must be a known ICAO code or the section is rejected. "ZZZ" keeps
    // the livery but drops its registration.
    if (lf_ivaoTitleAirline(title, modelType, winglets, airline)) {
        if (!gf_isIcaoAirline(airline)) {
            lf_reportInvalidAirline(airline, cfgPath, header);
            return {};
        }
        if (airline == "ZZZ") registration.clear();
    } else {
        // With no airline in the title, the registration has to exist and be found in the
        // registration data, which then supplies the airline.
        if (registration.empty()) {
            report(" misses airlinecode in title: " + title + ", and no regcode");
            return {};
        }
        if (!lf_airlineOfRegistration(registration, airline)) {
            report(" misses airlinecode in title: " + title + ", and regcode unknown " + registration);
            return {};
        }
    }
    // lf_newLivery returns an empty record when the title was already claimed in this scan, so a
    // repeated title is reported here as a duplicate.
    LiveryData livery = lf_newLivery(priority, airline, modelType, true, title, registration);
    if (livery.title.empty()) {
        report(" title already exists: " + title);
        return {};
    }
    return livery;
}

// Each early return gives an empty list after the reason has been logged or reported; nothing is
// thrown for a bad file.
std::vector<LiveryData> lf_parseIvaoAircraftCfg(std::int32_t priority, fs::path cfgPath) {
    clv::WorkerSlotRelease release;
    const std::string modelType = lf_ivaoModelType(cfgPath);
    if (modelType.empty()) return {};
    const fs::path folder = lf_cfgFolder(cfgPath);
    std::string failure;
    const clv::TextEncoding encoding = gf_detectEncoding(cfgPath, failure);
    if (encoding == clv::TextEncoding::CannotOpen) {
        gf_logMarked("no character set found for {}", cfgPath.string());
        lf_reportUnreadableCfg(cfgPath, failure);
        return {};
    }
    CfgLines lines;
    if (!lf_readCfgLines(cfgPath, encoding, lines, failure)) {
        lf_reportUnreadableCfg(cfgPath, failure);
        return {};
    }
    // Bad fltsim numbering rejects the whole file, not just the sections involved.
    if (!lf_checkFltsimNumbers(lines, cfgPath)) return {};

    std::vector<LiveryData> result;
    clv::SectionCut cut;
    CfgLines completed;
    auto deliver = [&](CfgLines& section) {
        LiveryData livery = lf_parseIvaoFltsim(priority, section, modelType, cfgPath, folder);
        // Rejected sections come back as an empty LiveryData, and the empty airline keeps them out
        // of the result.
        if (!livery.airl.empty()) result.push_back(std::move(livery));
    };
    // Lines are moved out one by one; `lines` is not read again afterwards.
    for (auto& line : lines) {
        if (lf_ivaoLineStep(std::move(line), cut, completed)) deliver(completed);
    }
    // The last section has no following '[' to close it, so whatever it collected is parsed here.
    if (cut.open && !cut.lines.empty()) deliver(cut.lines);
    return result;
}
