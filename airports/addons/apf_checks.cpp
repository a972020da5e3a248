/*
 * Decides from a downloaded stock file whether an airport can learn offline, and checks the
 * publisher fields of APF files. gf_offlineLearningCheck builds the stock URL, downloads the file
 * to the airport's local XML path, loads it with pugixml, deletes the local copy on every path and
 * asks lf_suitable for the answer. The two publisher functions read a file on disk and do not
 * download anything. gf_checkApfPublisherInfo returns an empty string when the file passes, and
 * otherwise a message for the scan report.
 */
#include "airports/addons/apf_checks.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include "airports/addons/addon_publisher.h"
#include "airports/files/apf_parameters.h"
#include "airports/parking/apf_locate.h"
#include "core/download_unzip.h"
#include "core/downloader.h"
#include "core/log.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStockArchive = "archive/stock/";
constexpr const char* kQfReal = "Qf_real";
constexpr const char* kQfSoft = "Qf_soft";
constexpr const char* kTrafficWeek = "RT_traffic_week";
constexpr const char* kPublisher = "publisher";
constexpr const char* kManufacturer = "manufacturer";
constexpr const char* kCreator = "creator";
constexpr std::int32_t kNoFactor = -1;

// The check's answer from a loaded stock file.
bool lf_suitable(const pugi::xml_document& document) {
    // A missing factor counts as -1, so an absent parameter and a negative one fail in the same
    // way.
    const std::int32_t real = lf_readIntParameter(document, kQfReal).value_or(kNoFactor);
    const std::int32_t soft = lf_readIntParameter(document, kQfSoft).value_or(kNoFactor);
    // At least one of the two factors must be zero or more. After that the file also needs enough
    // weeks of traffic: a missing RT_traffic_week is a failure.
    if (real < 0 && soft < 0) return false;
    const auto weeks = lf_readIntParameter(document, kTrafficWeek);
    return weeks.has_value() && *weeks >= clv::kOfflineLearningWeeks;
}

// Text of fewer than kMinPublisherInfo characters counts as no information, the same as a missing
// parameter.
bool lf_usable(const std::optional<std::string>& text) { return text && text->size() >= clv::kMinPublisherInfo; }

}  // namespace

bool gf_offlineLearningCheck(const std::string& code) {
    // An unsafe code or no file server leads to the "Not suitable" log below without any download.
    if (gf_isSafeAirportCode(code) && gf_airportFileServer()) {
        const std::string url = gf_downloadUrl(true) + kStockArchive + gf_xmlFileName(code);
        gf_log(url);
        const fs::path local = gf_xmlFilePath(code);
        bool downloaded = false;
        {
            clv::Downloader downloader;
            downloaded = downloader.download(url, local, false);
        }
        if (!downloaded) {
            gf_logMarked("Failed to download {}", local.string());
        } else {
            pugi::xml_document document;
            if (!document.load_file(local.c_str())) {
                gf_logMarked("Failed to load {}", local.string());
            } else {
                // The copy is removed once it is parsed, because the answer comes from the
                // document held in memory.
                fs::remove(local);
                return lf_suitable(document);
            }
        }
        // This runs only on the failure paths, so it removes a partly downloaded or unparsable
        // file.
        if (fs::exists(local)) fs::remove(local);
    }
    gf_logMarked("{} Not suitable for offline learning", code);
    return false;
}

std::string gf_readApfPublisher(const fs::path& path) {
    pugi::xml_document document;
    // An unreadable file and a missing publisher both give an empty string.
    if (!document.load_file(path.c_str())) return {};
    return lf_readTextParameter(document, kPublisher).value_or(std::string());
}

std::string gf_checkApfPublisherInfo(const fs::path& path) {
    pugi::xml_document document;
    if (!document.load_file(path.c_str())) return fmt::format("\"{}\" not found", gf_pathText(path));
    const auto publisher = lf_readTextParameter(document, kPublisher);
    // Only files whose publisher is the unknown marker are checked further; any other publisher,
    // or none at all, passes.
    if (!publisher || *publisher != kUnknownPublisher) return {};
    const auto manufacturer = lf_readTextParameter(document, kManufacturer);
    const auto creator = lf_readTextParameter(document, kCreator);
    // Either field alone is enough to pass. For example, creator "ABCD" passes when
    // kMinPublisherInfo is at most 4.
    if (lf_usable(manufacturer) || lf_usable(creator)) return {};
    // Both values are shown, even when they are empty, so the message reads like "manufacturer=,
    // creator=x".
    return fmt::format("{}={}, {}={}", kManufacturer, manufacturer.value_or(std::string()), kCreator,
                       creator.value_or(std::string()));
}
