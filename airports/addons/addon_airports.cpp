/*
 * Links each scanned add-on airport to an archived parking file, or writes a generated file, or
 * leaves an entry in the TBLO folder. A decoding run drives AddonAirportSink. beginAirport
 * registers the airport by finding its publisher and writing a link file, and its result says
 * whether to decode. airportDecoded writes a generated file when the airport is unlinked or has
 * more stands than the archive counts. notRecognised guesses a code for a file that has none.
 * Worker threads share the registration mutex, the found flag, the TBLO count and the reference
 * data.
 */
#include "airports/addons/addon_airports.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fmt/format.h>

#include "airports/addons/addon_publisher.h"
#include "airports/addons/airport_scan_report.h"
#include "airports/files/apf_writer.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/text.h"
#include "liveries/dbase.h"

namespace fs = std::filesystem;

// Serializes publisher lookup and linking, and the check-then-write of TBLO entries, across worker
// threads.
std::mutex g_addonRegistrationMutex;
// Set by any airport that is linked or generated; lf_scanAirports returns it as the scan's result.
std::atomic<bool> g_addonAirportFound{false};
// Counts distinct TBLO entries; it is raised only when the entry file did not exist before the
// write.
std::atomic<std::int32_t> g_tbloCount{0};
clv::AddonReference g_addonReference;

namespace {

constexpr const char* kArchiveFolder = "archive/";
constexpr const char* kThirdpartyArchive = "archive/thirdparty/";
constexpr std::size_t kCountPosition = 4;  // the stand count follows a four-letter code

// Sends the line to the setup's report callback when one is set, and to the shared scan report
// otherwise.
void lf_report(const clv::BglDecodeSetup& setup, std::string_view line) {
    if (setup.report) {
        setup.report(line);
    } else {
        gf_addScanReport(line);
    }
}

// The link file's folder is made when missing; a link that cannot be written
// leaves the airport without any file, so it is reported.
void lf_writeLinkFile(const fs::path& folder, const std::string& code, const std::string& archived,
                      const clv::BglDecodeSetup& setup) {
    // The folder error is not checked here, because a folder that cannot be made makes the write
    // below fail, and that failure is reported.
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path link = folder / (code + ".txt");
    // The link file holds only the archived file's relative path, so with code EGLL, EGLL.txt
    // contains the archive path ending in EGLL.xml.
    if (const std::string failure = gf_replaceTextFile(archived, link, true); !failure.empty()) {
        lf_report(setup,
                  fmt::format("{}Writing link file {} did not succeed: {}", kReportMarker, link.string(), failure));
    }
}

// The decimal number at the text's start as std::stoi reads it (leading blanks,
// a sign, digits up to the first other character); the error's text otherwise.
std::optional<std::int32_t> lf_leadingNumber(std::string_view text, std::string& error) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const std::string rest(text.substr(at));
    // Rejects what std::stoi would reject: an empty rest, or a sign that is not followed by a
    // digit, such as "+" or "-x".
    if (rest.empty() || !(std::isdigit(static_cast<unsigned char>(rest[0])) ||
                          ((rest[0] == '-' || rest[0] == '+') && rest.size() > 1 &&
                           std::isdigit(static_cast<unsigned char>(rest[1]))))) {
        error = "invalid stoi argument";
        return std::nullopt;
    }
    // errno is cleared first because strtol sets it only on overflow and leaves any earlier value
    // in place.
    errno = 0;
    const long value = std::strtol(rest.c_str(), nullptr, 10);
    // long may be wider than int32_t, so a value strtol accepts can still be too large; for
    // example 3000000000 passes strtol with a 64-bit long and is refused here.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        error = "stoi argument out of range";
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

// Returns whether the entry belongs to the airport, not whether it held a number. An entry
// starting with the code returns true even when its number is bad; that case is logged and count
// is left unchanged. The number is read from position 4 whatever the code's length, so "EGLL12" or
// "EGLL 12" with code "EGLL" gives 12.
bool gf_prefixedNumber(std::string_view text, std::string_view code, std::string_view publisher,
                       std::int32_t& count) {
    if (!text.starts_with(code)) return false;
    // This text is logged when the entry is shorter than four characters and no number is read.
    std::string error = "invalid string position";
    if (text.size() >= kCountPosition) {
        if (const auto number = lf_leadingNumber(text.substr(kCountPosition), error)) {
            count = *number;
            return true;
        }
    }
    gf_logMarked("{} {} {} {}", publisher, code, text, error);
    return true;
}

// The airport must be listed in simaddons20 in either simulator mode; no stand count is taken, so
// archivedCount stays 0.
bool lf_linkSimaddon(const clv::ApfData& airport, const clv::BglDecodeSetup& setup) {
    const std::string archived = std::string(kArchiveFolder) + kSimaddonPublisher + "/" + airport.code + ".xml";
    if (!dbase.simaddons20.contains(airport.code)) {
        lf_report(setup, fmt::format("{} does not exist as simaddon", airport.code));
        return false;
    }
    lf_writeLinkFile(g_raVudovodoFolder, airport.code, archived, setup);
    lf_report(setup, fmt::format("{} airport {} linked to {}", kSimaddonPublisher, airport.code, archived));
    return true;
}

bool lf_linkThirdparty(const std::string& publisher, const clv::ApfData& airport, std::int32_t& archivedCount,
                       const clv::BglDecodeSetup& setup) {
    // Spaces in the publisher become %20 so the archived path matches its folder name; publisher
    // "Some Pub" gives folder "Some%20Pub".
    std::string encoded;
    for (const char c : publisher) {
        if (c == ' ') {
            encoded += "%20";
        } else {
            encoded += c;
        }
    }
    const std::string archived = kThirdpartyArchive + encoded + "/" + airport.code + ".xml";
    // The list is chosen by simulator mode. Every entry of the same publisher is searched, and the
    // first airport line that starts with the code ends the search.
    const auto& lists = setup.msfs2020 ? dbase.thirdparties20 : dbase.thirdparties24;
    bool found = false;
    for (const clv::ThirdpartyEntry& entry : lists) {
        if (entry.pub != publisher) continue;
        for (const std::string& text : entry.arpts) {
            if (gf_prefixedNumber(text, airport.code, publisher, archivedCount)) {
                found = true;
                break;
            }
        }
        if (found) break;
    }
    if (!found) {
        lf_report(setup, fmt::format("thirdparty {} {} does not exist", publisher, airport.code));
        return false;
    }
    lf_writeLinkFile(g_myThirdpartyFolder, airport.code, archived, setup);
    lf_report(setup, fmt::format("thirdparty airport {} linked to {}", airport.code, archived));
    return true;
}

// The lock covers the whole lookup and link, so two workers never write link files or publisher
// reports at the same time. archivedCount is reset first, so a simaddon airport or a failed link
// leaves it at 0.
bool lf_registerAddonAirport(clv::ApfData& airport, std::int32_t& archivedCount, const std::string& path,
                             const clv::BglDecodeSetup& setup) {
    std::lock_guard lock(g_addonRegistrationMutex);
    archivedCount = 0;
    airport.BGLpath = path;
    clv::PublisherInfo info = gf_findPublisher(path);
    airport.publisher = std::move(info.publisher);
    airport.manufacturer = std::move(info.manufacturer);
    airport.creator = std::move(info.creator);
    airport.title = std::move(info.title);
    // Nothing is linked for an unknown publisher; the callers then choose between generating a
    // file and writing a TBLO entry.
    if (airport.publisher == kUnknownPublisher) return false;
    const bool linked = airport.publisher == kSimaddonPublisher
                            ? lf_linkSimaddon(airport, setup)
                            : lf_linkThirdparty(airport.publisher, airport, archivedCount, setup);
    if (linked) g_addonAirportFound = true;
    return linked;
}

void lf_generateApf(clv::ApfData& airport, std::int32_t helipadCounter, const clv::BglDecodeSetup& setup) {
    // An airport without stands gets no file, so no empty parking file is written.
    if (airport.stands.empty()) return;
    // The file keeps the path from the package folder on, never the user's own folders.
    airport.BGLpath = lf_stripToCommunity(airport.BGLpath);
    const fs::path folder = airport.publisher == kSimaddonPublisher ? g_raVudovodoFolder : g_myThirdpartyFolder;
    const std::size_t n = airport.stands.size();
    std::string line = fmt::format("Generated {}: {} position{}", airport.code + ".xml", n, gf_plural(n));
    // helipadCounter is one above the number of helipads, so a counter of 3 reports 2 helipads and
    // a counter of 0 or 1 adds nothing.
    if (helipadCounter >= 2) {
        line += fmt::format(", of which {} helipad{}", helipadCounter - 1, gf_plural(helipadCounter - 1));
    }
    // Stands are sorted by name before writing, so the file's order does not depend on their order
    // in the BGL file.
    std::sort(airport.stands.begin(), airport.stands.end(),
              [](const clv::Stand& a, const clv::Stand& b) { return a.name < b.name; });
    // A plain file that has the folder's name is raised as not_a_directory before anything is
    // written.
    if (fs::exists(folder) && !fs::is_directory(folder)) {
        throw fs::filesystem_error("exists", folder, std::make_error_code(std::errc::not_a_directory));
    }
    fs::create_directories(folder);
    const fs::path file = folder / (airport.code + ".xml");
    // A failed write is reported and returns early, so the found flag and the "Generated" line are
    // left out.
    if (const std::string failure = gf_writeApf(airport, file, kApfGeneratedMode, setup.msfs2020 ? "MSFS" : "MSFS2024");
        !failure.empty()) {
        lf_report(setup, fmt::format("{}Generating {} did not succeed: {}", kReportMarker, file.string(), failure));
        return;
    }
    // Said once the file is there, not before.
    lf_report(setup, line);
    g_addonAirportFound = true;
}

// Tries three sources in order, each checked against the reference codes: the BGL stem, then the
// manifest title, then a dashed code in the path. The first hit is registered like a recognised
// airport. When that airport is not linked and its publisher is not simaddon, it gets a TBLO
// entry.
void lf_notRecognisedAirport(const fs::path& path, const clv::BglDecodeSetup& setup) {
    const std::string pathText = path.string();
    lf_report(setup, fmt::format("\n==> Not recognised airport {}", pathText));
    // Empty codes are filtered out because an empty code is a prefix of every title. Without a
    // firstCode function in the reference, no code is ever found.
    const auto firstCode = [&](const std::function<bool(std::string_view)>& test) -> std::optional<std::string> {
        if (!setup.reference.firstCode) return std::nullopt;
        return setup.reference.firstCode([&](std::string_view code) { return !code.empty() && test(code); });
    };
    const std::string stem = path.stem().string();
    std::optional<std::string> code;
    if (stem.size() == 4) code = firstCode([&](std::string_view c) { return c == stem; });
    if (code) {
        lf_report(setup, fmt::format("Not recognised airport has ICAO code \"{}\" as BGL stem", *code));
    } else {
        const std::optional<clv::ManifestInfo> manifest = lf_searchManifest(pathText);
        // A file with no readable manifest skips this test and goes on to the path search.
        if (manifest) code = firstCode([&](std::string_view c) { return manifest->title.starts_with(c); });
        if (code) {
            lf_report(setup, fmt::format("Not recognised airport has ICAO \"{}\" in title \"{}\" of manifest", *code,
                                         manifest->title));
        } else {
            // For example, a path containing "-egll-" or "-EGLL-" yields EGLL when that code is in
            // the reference data.
            code = firstCode([&](std::string_view c) { return lf_hasDashedCode(pathText, c); });
            if (!code) {
                lf_report(setup, fmt::format("==================> Not recognised airport lost ... \"{}\"", pathText));
                return;
            }
            lf_report(setup, fmt::format("Not recognised airport has ICAO \"{}\" in BGL path \"{}\"", *code, pathText));
        }
    }
    clv::ApfData airport;
    airport.code = *code;
    std::int32_t archivedCount = 0;
    // A simaddon airport that could not be linked ends here as well, without a TBLO entry.
    if (lf_registerAddonAirport(airport, archivedCount, pathText, setup) || airport.publisher == kSimaddonPublisher)
        return;
    const fs::path folder{kTbloName};
    if (fs::exists(folder) && !fs::is_directory(folder)) {
        throw fs::filesystem_error("exists", folder, std::make_error_code(std::errc::not_a_directory));
    }
    fs::create_directories(folder);
    // The entry's first line is the BGL path, and the second gives the code with the publisher and
    // the manifest texts.
    const std::string entry = fmt::format("{}\n{} by {}, title: {} crea: {} manu: {}", airport.BGLpath, airport.code,
                                          airport.publisher, airport.title, airport.creator, airport.manufacturer);
    const fs::path file = folder / (airport.code + ".xml");
    // Two files of one airport on two workers: one whole entry, counted once.
    std::lock_guard lock(g_addonRegistrationMutex);
    std::error_code error;
    // Existence is read under the lock and before the write, so of two workers only the first one
    // counts the airport.
    const bool counted = fs::exists(file, error);
    if (const std::string failure = gf_replaceTextFile(entry, file, true); !failure.empty()) {
        lf_report(setup,
                  fmt::format("{}Writing TBLO entry {} did not succeed: {}", kReportMarker, file.string(), failure));
        return;
    }
    lf_report(setup, fmt::format("==> TBLO entry {} created ", airport.code + ".xml"));
    if (!counted) ++g_tbloCount;
}

// Keeps the path from the first occurrence of kCommunityFolderName onward, and the whole path when
// that name is absent.
std::string lf_stripToCommunity(std::string_view path) {
    const std::size_t at = path.find(kCommunityFolderName);
    return std::string(at == std::string_view::npos ? path : path.substr(at));
}

// Finds the code as given or fully lowercased between dashes; a mixed-case form such as "-Egll-"
// is not found.
bool lf_hasDashedCode(std::string_view text, std::string_view code) {
    std::string lower(code);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("-" + std::string(code) + "-") != std::string_view::npos ||
           text.find("-" + lower + "-") != std::string_view::npos;
}

namespace clv {

bool AddonAirportSink::beginAirport(const std::string& code) {
    // The data starts empty, so nothing from a previous airport carries over.
    current_ = ApfData{};
    current_.code = code;
    current_.RT_traffic_week = 0;
    current_.Qf_real = 0;
    current_.Qf_soft = 0;
    linked_ = lf_registerAddonAirport(current_, archivedCount_, path_.string(), setup_);
    // In MSFS 2024 mode a linked airport is done: its archived file serves.
    return setup_.msfs2020 || !linked_;
}

void AddonAirportSink::airportDecoded(BglAirport& decoded) {
    current_.airport_name = decoded.airportName;
    current_.altitude = decoded.altitudeFt;
    // The decoded stands replace the list, each one with no stand options.
    current_.stands.clear();
    current_.stands.reserve(decoded.stands.size());
    for (const BglStand& s : decoded.stands) {
        current_.stands.emplace_back(s.name, std::vector<StandOption>{}, s.lat, s.lon, s.headingRad, s.radiusM,
                                     StandKinds{s.cargo, s.ramp, s.heli});
    }
    const auto n = static_cast<std::int64_t>(current_.stands.size());
    const bool simaddon = current_.publisher == kSimaddonPublisher;
    // With 40 archived stands, a decode of 42 is reported and regenerated, while a decode of 38
    // keeps the link. Simaddon airports are never compared, since their archivedCount stays 0.
    if (n > archivedCount_ && !simaddon) {
        lf_report(setup_, fmt::format("{}{} has {} parkpos while archived one has {}", kReportMarker, current_.code, n,
                                      archivedCount_));
    }
    // An unlinked airport is always generated, though lf_generateApf still skips one that has no
    // stands.
    if (!linked_ || (n > archivedCount_ && !simaddon)) lf_generateApf(current_, decoded.helipadCounter, setup_);
}

void AddonAirportSink::notRecognised(const std::filesystem::path& path) { lf_notRecognisedAirport(path, setup_); }

}  // namespace clv

// The worker entry for one file: it decodes with the current simulator mode and the shared
// reference data.
void lf_toParkingPositions(const fs::path& path) {
    clv::BglDecodeSetup setup;
    setup.msfs2020 = MSFS_2020.value;
    setup.reference = g_addonReference;
    clv::AddonAirportSink sink(path, setup);
    lf_toParkingPositions(path, setup, sink);
}
