/*
 * Finds the livery folders, scans them into the livery list, writes the scanned-liveries file and
 * the scan reports, then has the index built from that file. gf_scanLiveries decides whether to
 * scan at all (SCAN_LIVERIES) and where: the packages found in the Community folder in
 * AI_PACKAGE_ORDER, or the ten lfolder settings. lf_scanAllFolders clears every per-scan list,
 * walks each folder with a rising priority, and keeps the result only for a complete scan. A stop
 * discards everything, and an empty result writes only the list of unreadable folders. A
 * successful scan turns SCAN_LIVERIES off, so the next start reads the file instead.
 */
#include "liveries/livery_scan.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "core/folders.h"
#include "core/log.h"
#include "core/meta.h"
#include "core/parameters.h"
#include "core/sim_detect.h"
#include "core/stop_flags.h"
#include "core/text.h"
#include "core/ui_port.h"
#include "core/user_error.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/liveries_scanned.h"
#include "liveries/livery_index.h"
#include "liveries/livery_check.h"
#include "liveries/livery_walk.h"
#include "liveries/regcodes.h"
#include "liveries/scan_report.h"

namespace fs = std::filesystem;
using clv::LiveryData;

namespace {

// Folder priorities stop rising at this value, so every later folder shares it.
constexpr std::int32_t kLowestPriority = 10;
// The error numbers carried by the user errors that gf_scanLiveries throws.
constexpr int kErrorNoLiveriesAutomatic = 43;
constexpr int kErrorNoFolders = 48;
constexpr int kErrorNoLiveriesManual = 53;

void lf_clearStatusLine() { gf_setStatusLine(std::string(), true); }

// The end of a scan's status: cleared, unless folders that could not be read were
// skipped; then it says so and where they are listed, or why their list could not
// be written (`listFailure`).
void lf_endScanStatus(std::size_t skippedFolders, const std::string& listFailure) {
    if (skippedFolders == 0) {
        lf_clearStatusLine();
        return;
    }
    // The line names the skipped count and uses "was" for one folder and "were" for more, then
    // points to the list file or gives the write failure.
    const std::string where = listFailure.empty()
                                  ? fmt::format("see {}", g_unreadableFoldersFile.string())
                                  : fmt::format("could not write {}: {}", g_unreadableFoldersFile.string(), listFailure);
    gf_setStatusLine(fmt::format("Liveries scan: {} folder{} could not be read and {} skipped, {}", skippedFolders,
                                 gf_plural(skippedFolders), skippedFolders == 1 ? "was" : "were", where),
                     true);
}

// Appends the first Community entry whose path holds one of the names.
void lf_findPackage(const fs::path& community, std::initializer_list<std::string_view> names, const char* finder,
                    LiveryFolderList& folders) {
    // directory_iterator without an error code throws when the folder cannot be listed. Entries
    // come in the order the file system gives them, and the names are tried for each entry, so the
    // first matching entry wins whatever the order of the names.
    for (const auto& entry : fs::directory_iterator(community)) {
        const std::string path = entry.path().string();
        // A path holding _CVT_ is never taken, whatever names it holds.
        if (path.find("_CVT_") != std::string::npos) continue;
        for (auto name : names) {
            if (gf_cfgContainsNoCase(path, name)) {
                gf_log("Automatic {} scan found folder: \"{}\"", finder, path);
                folders.push_back(path);
                return;
            }
        }
    }
}

using Finder = void (*)(const fs::path&, LiveryFolderList&);

// AI_PACKAGE_ORDER 1..6 -> the order of the AIG, FSLTL and JF finders.
const std::array<std::array<Finder, 3>, 6> kPackageOrders{{
    {&lf_findAigFolders, &lf_findFsltlFolders, &lf_findJustFlightFolders},
    {&lf_findAigFolders, &lf_findJustFlightFolders, &lf_findFsltlFolders},
    {&lf_findFsltlFolders, &lf_findAigFolders, &lf_findJustFlightFolders},
    {&lf_findFsltlFolders, &lf_findJustFlightFolders, &lf_findAigFolders},
    {&lf_findJustFlightFolders, &lf_findAigFolders, &lf_findFsltlFolders},
    {&lf_findJustFlightFolders, &lf_findFsltlFolders, &lf_findAigFolders},
}};

// Keeps, for every airline and type, only the liveries of the best folder.
void lf_keepBestPriority() {
    // A lower number wins: each airline and type keeps its smallest priority. Example: DLH A320
    // liveries from folders of priority 2 and 4 keep only those of 2. at() always finds its key,
    // because every pair was inserted above.
    std::map<std::tuple<std::string, std::string>, std::int32_t> best;
    for (const auto& livery : liveryList) {
        auto [it, inserted] = best.try_emplace({livery.airl, livery.type}, livery.priority);
        if (!inserted) it->second = std::min(it->second, livery.priority);
    }
    std::erase_if(liveryList, [&](const LiveryData& livery) {
        return livery.priority > best.at({livery.airl, livery.type});
    });
}

// The ten lfolder settings in order, with empty ones skipped.
LiveryFolderList lf_manualLiveryFolders() {
    const std::array<const Parameter<std::string>*, 10> settings{&lfolder0, &lfolder1, &lfolder2, &lfolder3,
                                                                 &lfolder4, &lfolder5, &lfolder6, &lfolder7,
                                                                 &lfolder8, &lfolder9};
    LiveryFolderList folders;
    folders.reserve(settings.size());
    for (const auto* setting : settings) {
        std::string folder = setting->value.get();
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    return folders;
}

// Empty when the simulator path is not known. A child found by gf_findChildIgnoringCase is
// preferred; otherwise the simulator path joined with kCommunityFolderName is used.
fs::path lf_communityFolder() {
    const fs::path install = gf_simPath({});
    if (install.empty()) return {};
    if (auto found = gf_findChildIgnoringCase(install, kCommunityFolderName)) return *found;
    return gf_simPath(kCommunityFolderName);
}

}  // namespace

void lf_findAigFolders(const fs::path& community, LiveryFolderList& folders) {
    // For MSFS 2020 the beta package name counts as well, and the first matching entry wins either
    // way.
    if (MSFS_2020.value)
        lf_findPackage(community, {"aig-aitraffic-oci-beta", "aig-aitraffic-oci"}, "AIG", folders);
    else
        lf_findPackage(community, {"aig-aitraffic-oci"}, "AIG", folders);
}

void lf_findFsltlFolders(const fs::path& community, LiveryFolderList& folders) {
    lf_findPackage(community, {"fsltl-traffic-base"}, "FSLTL", folders);
}

void lf_findJustFlightFolders(const fs::path& community, LiveryFolderList& folders) {
    lf_findPackage(community, {"justflight-aircraft-traffic-fleet", "justflight-fstraffic-module"}, "JF", folders);
}

void lf_findUserTrafficFolders(const fs::path& community, LiveryFolderList& folders) {
    lf_findPackage(community, {"user-aitraffic"}, "user-aitraffic", folders);
}

// Each finder adds at most one folder, so the list holds at most four: the three packages in
// AI_PACKAGE_ORDER, then user traffic. An AI_PACKAGE_ORDER outside 1..6 runs none of the three.
LiveryFolderList gf_automaticLiveryFolders(const fs::path& community) {
    LiveryFolderList folders;
    folders.reserve(10);
    // With no Community folder there are no folders; the scan then finds nothing and
    // gf_scanLiveries throws error 43.
    if (community.empty()) return folders;
    const int order = AI_PACKAGE_ORDER.value;
    if (order >= 1 && order <= static_cast<int>(kPackageOrders.size())) {
        for (Finder finder : kPackageOrders[static_cast<std::size_t>(order - 1)]) finder(community, folders);
    }
    lf_findUserTrafficFolders(community, folders);
    return folders;
}

// Empties every report list and claimed-name set, so a scan starts without the last scan's lines
// or titles.
void lf_clearScanLists() {
    emptyCfgList.clear();
    invalidCfgList.clear();
    incompleteSectionList.clear();
    invalidAirlineList.clear();
    invalidModelList.clear();
    // Fixes of one scan are not carried into the report of the next.
    fixesList.clear();
    unreadableFolderList.clear();
    conversionLines.clear();
    scannedTitles.clear();
    unreadableBaseFolders.clear();
    dontUseTitles.clear();
}

void lf_scanFolder(clv::ScanContext& context, const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    // ec is not looked at; an error counts as a missing folder, which is skipped.
    if (!fs::exists(folder, ec)) {
        gf_log(folder + " does not exist, skipped!");
        return;
    }
    if (!fs::is_directory(folder, ec)) {
        gf_log(folder + " is not a folder name, skipped!");
        return;
    }
    // Only folders that pass the checks above raise the priority, up to kLowestPriority; the walk
    // receives it with the folder.
    if (context.priority < kLowestPriority) ++context.priority;
    // After a stop the walk is skipped, but the counting below still runs.
    if (!gf_liveryScanStopRequested()) lf_findAircraftCfgs(context.priority, folder);
    const auto n = static_cast<std::uint32_t>(liveryList.size());
    // n counts the whole list, so "No liveries" appears only while no folder so far has found any.
    // A later folder that adds nothing logs 0 found.
    if (n == 0) {
        gf_log("No liveries {}", "found in " + folder);
        return;
    }
    // Example: 120 liveries after the first folder and 200 after the second give 80 for the
    // second.
    const std::uint32_t found = n - context.previous;
    gf_log("{} liverie{} {}", found, gf_plural(found), "found in " + folder);
    context.total += found;
    context.previous = n;
}

clv::ScanOutcome lf_scanAllFolders(const LiveryFolderList& folders) {
    liveryList.clear();
    lf_clearScanLists();
    // Earlier report files are removed before any folder is walked.
    lf_removeScanReports();
    lf_loadAigRegcodes();

    clv::ScanContext context;
    for (const auto& folder : folders) lf_scanFolder(context, folder);

    if (gf_liveryScanStopRequested()) {
        // A scan cut short is no scan: nothing of it is kept or written.
        gf_log("liveries scan stopped, nothing written");
        liveryList.clear();
        lf_clearScanLists();
        lf_clearStatusLine();
        return clv::ScanOutcome::Stopped;
    }
    // Read here, before the lists are cleared below.
    const std::size_t skippedFolders = unreadableFolderList.size();
    if (liveryList.empty()) {
        liveryCount = 0;
        gf_uiPort().requestRepaint();
        std::string listFailure;
        if (skippedFolders > 0) {
            // What could not be read may be the reason nothing was found.
            std::vector<std::string> lines = unreadableFolderList.lines();
            // Tasks append in no fixed order; sorting gives the file a stable order.
            std::sort(lines.begin(), lines.end());
            std::error_code ec;
            // A failure here is not reported on its own; listFailure holds whatever the write
            // returns.
            fs::create_directories(g_outputErrorsFolder, ec);
            listFailure = gf_writeReportFile(lines, g_unreadableFoldersFile);
        }
        lf_clearScanLists();
        lf_endScanStatus(skippedFolders, listFailure);
        return clv::ScanOutcome::NothingFound;
    }
    if (folders.size() >= 2) gf_log("{} in total", context.total);

    // Registration data is applied to every livery before priorities and order are settled.
    for (auto& livery : liveryList) lf_applyRegData(livery);
    if (LIG_PRIORITIZE.value) lf_keepBestPriority();
    // Stable, so liveries the order does not tell apart keep their scan order. std::unique removes
    // only adjacent duplicates, so the sort must come first.
    std::stable_sort(liveryList.begin(), liveryList.end(), gf_liveryOrderLess);
    liveryList.erase(std::unique(liveryList.begin(), liveryList.end(), lf_sameLivery), liveryList.end());

    // The index build reads only this file, so the list is emptied here and filled again from the
    // file.
    lf_writeLiveriesScanned();
    liveryList.clear();
    const std::string listFailure = lf_writeScanReports();
    lf_clearScanLists();
    lf_endScanStatus(skippedFolders, listFailure);
    return clv::ScanOutcome::Found;
}

clv::LiveryScanResult gf_scanLiveries() {
    // Each scan judges the Community folder anew.
    gf_setNotice(clv::Notice::LiveriesNotScanned, "");
    // No scan requested: the index is built from the file of the last scan.
    if (!SCAN_LIVERIES.value) {
        lf_processScannedLiveries();
        return clv::LiveryScanResult::NotRequested;
    }
    const bool automatic = LIG_AUTOMATIC.value;
    g_simulatorWord = MSFS_2020.value ? "MSFS" : "MSFS2024";
    gf_setStatusLine(fmt::format("Scanning {} for liveries ...", LIG_PRIORITIZE.value && !automatic ? "prioritized " : ""),
                     false);
    gf_log("\n++++++++++++++++++++++++ liveries scan {} starts ++++++++++++++++++++++++++++++++",
           automatic ? "automatic" : "manual");

    // A manual scan never looks at the Community folder.
    const fs::path community = automatic ? lf_communityFolder() : fs::path();
    if (!community.empty()) {
        if (const std::string cannot = gf_communityCannotBeOpened(community); !cannot.empty()) {
            gf_setStatusLine("Liveries not scanned: " + cannot, true);
            gf_log("the liveries of the last scan are used; the next start scans again");
            // The status line gives way to the next message; this stands until a scan looks again.
            gf_setNotice(clv::Notice::LiveriesNotScanned,
                         "Liveries not scanned: " + cannot +
                             "; the liveries of the last scan are used, the next start scans again (details in Log.txt)");
            lf_processScannedLiveries();
            return clv::LiveryScanResult::CommunityNotOpened;
        }
    }
    const LiveryFolderList folders = automatic ? gf_automaticLiveryFolders(community) : lf_manualLiveryFolders();
    if (!automatic && folders.empty()) {
        // Manual mode with all ten lfolder settings empty.
        throw clv::UserErrorException(
            kErrorNoFolders,
            "Set lfolder parameter(-s) to your liveries first, see Manual 5.1 (or check Liveries automatic)");
    }
    switch (lf_scanAllFolders(folders)) {
        case clv::ScanOutcome::NothingFound:
            if (automatic) {
                throw clv::UserErrorException(
                    kErrorNoLiveriesAutomatic,
                    "Automatic scan has not found any liveries, switch off automatic and set lfolder parameter(-s), "
                    "Manual 5.1");
            }
            throw clv::UserErrorException(kErrorNoLiveriesManual, "no liveries found");
        case clv::ScanOutcome::Stopped:
            // SCAN_LIVERIES stays on, so the next start scans again; an index is
            // built from a complete scan only.
            return clv::LiveryScanResult::Stopped;
        case clv::ScanOutcome::Found:
            break;
    }
    // Only a scan that found liveries gets here. The request is cleared, saved and unticked, so
    // the next start uses the file.
    SCAN_LIVERIES.value = false;
    SCAN_LIVERIES.save();
    gf_uiPort().setChecked(SCAN_LIVERIES.handle.load(), false);
    gf_uiPort().requestRepaint();
    gf_log("\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n");
    // Builds the index from the file just written.
    lf_processScannedLiveries();
    return clv::LiveryScanResult::Scanned;
}
