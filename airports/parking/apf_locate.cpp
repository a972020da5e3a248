/*
 * Finds where an airport's park-position file lives and reads its closest stand. gf_apfPath and
 * gf_apfExists look in g_myThirdpartyFolder, then g_raVudovodoFolder, each time for a .txt link
 * and then the .xml itself. Last of all they probe the server's stock archive by a trial download.
 * gf_readDestApfForClosestStand turns that path into a readable file, fetching server paths into
 * kNeighbourApfFile, and scans its parkpos elements. The remaining functions build file names,
 * path texts and formatted messages for the airport files.
 */
#include "airports/parking/apf_locate.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/download_unzip.h"
#include "core/downloader.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/log.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kXmlSuffix = ".xml";
constexpr const char* kTxtSuffix = ".txt";
constexpr const char* kStockArchive = "archive/stock/";
constexpr std::string_view kStockWord = "stock";
constexpr std::string_view kSimaddonWord = "simaddon";
constexpr char kLinkEnd = 'l';
constexpr const char* kParkpositions = "parkpositions";
constexpr const char* kParkpos = "parkpos";
constexpr const char* kLatitude = "latitude";
constexpr const char* kLongitude = "longitude";
constexpr const char* kId = "id";
constexpr const char* kReadApfName = "gf_readApf";

// Said once per process: the probes run often and would fill the log.
std::atomic<bool> g_noServerLogged{false};

// Raises the file system's error for "exists" on anything but a missing file.
bool lf_exists(const fs::path& path) { return fs::exists(path); }

void lf_removeIfPresent(const fs::path& path) {
    // A missing file is skipped rather than handed to remove.
    if (fs::exists(path)) fs::remove(path);
}

// One Downloader per call, in text mode.
bool lf_download(const std::string& url, const fs::path& destination) {
    clv::Downloader downloader;
    return downloader.download(url, destination, false);
}

}  // namespace

bool gf_airportFileServer() {
    if (gf_serverConfigured()) return true;
    // exchange returns the old value, so only the first caller without a server writes the line,
    // even when several threads ask at once.
    if (!g_noServerLogged.exchange(true)) gf_log("No download server configured, airport files of the server skipped");
    return false;
}

char gf_pathSeparator() { return static_cast<char>(fs::path::preferred_separator); }

std::string gf_pathText(const fs::path& path) {
    fs::path preferred = path;
    // make_preferred turns every separator into the platform's own, e.g. "airports/x.xml" shows
    // with backslashes on Windows.
    preferred.make_preferred();
    return preferred.string();
}

std::string gf_xmlFileName(std::string_view text) { return std::string(text) + kXmlSuffix; }
fs::path gf_xmlFilePath(std::string_view text) { return fs::path(std::string(text) + kXmlSuffix); }
fs::path gf_txtFilePath(std::string_view text) { return fs::path(std::string(text) + kTxtSuffix); }

bool gf_isSafeAirportCode(std::string_view code) {
    // Empty, "." and ".." would name the folder itself or its parent.
    if (code.empty() || code == "." || code == "..") return false;
    // Any slash, backslash or embedded NUL rejects the code, e.g. "../ABCD" fails on its slash.
    return code.find_first_of("/\\") == std::string_view::npos && code.find('\0') == std::string_view::npos;
}

bool lf_readApfLink(const fs::path& path, std::string& out) {
    clv::TextFile file{path, {}};
    auto text = file.read();
    if (!text) return false;
    // Cutting after the last 'l' drops whatever follows it, e.g. a line end after ".xml"; a text
    // with no 'l' gives an empty link and still returns true.
    const auto last = text->find_last_of(kLinkEnd);
    out = last == std::string::npos ? std::string() : text->substr(0, last + 1);
    return true;
}

std::string gf_apfPath(const std::string& code) {
    if (!gf_isSafeAirportCode(code)) return {};
    std::string link;
    for (const fs::path* folder : {&g_myThirdpartyFolder, &g_raVudovodoFolder}) {
        const fs::path txt = *folder / gf_txtFilePath(code);
        // A link that is found is returned even when empty; a link that cannot be read falls
        // through to the .xml in the same folder.
        if (lf_exists(txt) && lf_readApfLink(txt, link)) return link;
        const fs::path xml = *folder / gf_xmlFilePath(code);
        if (lf_exists(xml)) return gf_pathText(xml);
    }
    // The stock path is returned only when the trial download found the file; the file itself is
    // not kept.
    if (gf_downloadStockApf(code)) return kStockArchive + gf_xmlFileName(code);
    return {};
}

bool gf_apfExists(const std::string& code) {
    if (!gf_isSafeAirportCode(code)) return false;
    for (const fs::path* folder : {&g_myThirdpartyFolder, &g_raVudovodoFolder}) {
        // A .txt counts without being read, so an empty link still means the airport has a file.
        if (lf_exists(*folder / gf_xmlFilePath(code)) || lf_exists(*folder / gf_txtFilePath(code))) return true;
    }
    return gf_downloadStockApf(code);
}

bool gf_downloadStockApf(const std::string& code) {
    if (!gf_isSafeAirportCode(code) || !gf_airportFileServer()) return false;
    const std::string url = gf_downloadUrl(true) + kStockArchive + gf_xmlFileName(code);
    const fs::path local = gf_xmlFilePath(code);
    // The copy lands in the current folder and is removed whatever the outcome; only whether it
    // arrived is kept.
    const bool found = lf_download(url, local);
    lf_removeIfPresent(local);
    return found;
}

std::string lf_downloadApf(const std::string& pathText, const fs::path& destination) {
    // "archive/stock/..." paths contain "stock" and so take the shared base URL.
    const bool shared = pathText.find(kSimaddonWord) != std::string::npos ||
                        pathText.find(kStockWord) != std::string::npos;
    const std::string url = gf_downloadUrl(shared) + pathText;
    // No server and a failed download produce the same logged text.
    if (gf_airportFileServer() && lf_download(url, destination)) return {};
    std::string text = fmt::format("failed to download: \"{}\"", url);
    gf_log(text);
    return text;
}

double gf_readDestApfForClosestStand(const std::string& code, clv::LatLon position, std::string& standName) {
    try {
        const std::string path = gf_apfPath(code);
        if (path.empty()) return clv::kNoStandNm;
        fs::path file{path};
        // Local path texts are read in place; any other is fetched into kNeighbourApfFile first.
        if (!path.starts_with(clv::kLocalApfPrefix)) {
            if (!lf_downloadApf(path, clv::kNeighbourApfFile).empty()) return clv::kNoStandNm;
            file = clv::kNeighbourApfFile;
        }
        pugi::xml_document document;
        const pugi::xml_node stands =
            document.load_file(file.c_str()) ? document.child(kParkpositions) : pugi::xml_node();
        // For a file that will not parse or has no parkpositions root, the fetched copy is removed
        // and no stand is reported.
        if (!stands) {
            lf_removeIfPresent(clv::kNeighbourApfFile);
            return clv::kNoStandNm;
        }
        double best = clv::kNoStandNm;
        for (const pugi::xml_node stand : stands.children(kParkpos)) {
            // Missing coordinates read as 0.0, as_double's default.
            const clv::LatLon at{stand.attribute(kLatitude).as_double(), stand.attribute(kLongitude).as_double()};
            const double d = gf_distanceNm(position, at);
            // Only a stand nearer than the best so far (starting at 100 nm) sets the name; of
            // equally near stands the first in the file wins.
            if (d < best) {
                best = d;
                standName = stand.attribute(kId).value();
            }
        }
        return best;
    } catch (const std::exception& e) {
        gf_logMarked("{}: {}", "gf_readDestApfForClosestStand", e.what());
        return clv::kNoStandNm;
    }
}

std::string gf_formatNameMessage(std::string_view format, std::string_view functionName, std::string_view text) {
    // fmt::runtime defers the format check to run time, so a format that does not fit the two
    // arguments throws fmt::format_error.
    return fmt::format(fmt::runtime(format), functionName, text);
}

std::string lf_readApfErrorText(std::string_view format, std::string_view text) {
    return gf_formatNameMessage(format, kReadApfName, text);
}
