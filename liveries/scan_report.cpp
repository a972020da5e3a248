/*
 * Turns the lists a livery scan filled into report files and log summaries, and corrects scanned
 * liveries from registration records. lf_removeScanReports clears the previous scan's files first.
 * lf_applyRegData runs once per livery and appends one line to conversionLines for each change.
 * lf_writeScanReports runs last and hands each non-empty list to lf_writeReport, which sorts when
 * asked, makes the folder, writes through gf_writeReportFile and logs one summary line. Only the
 * outcome of the unreadable-folders report goes back to the caller; other write failures show only
 * in the log.
 */
#include "liveries/scan_report.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "core/files.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/text.h"
#include "liveries/dbase_queries.h"
#include "liveries/livery_check.h"

namespace fs = std::filesystem;

// Filled by lf_applyRegData in the order of the changes, and written unsorted by
// lf_writeScanReports.
std::vector<std::string> conversionLines;

namespace {

// The title is padded to at least 80 columns so the registration columns of the conversion lines
// line up; a longer title is not cut and pushes them to the right.
constexpr int kTitleWidth = 80;

const char* lf_boolText(bool value) { return value ? "true" : "false"; }

// One error report: its lines, whether they are sorted, its file and summary.
struct ErrorReport {
    // Called only when the reports are written, so each list is read at that moment and not when
    // the array is built.
    std::function<std::vector<std::string>()> lines;
    bool sorted;
    // Points to a global path; lf_writeScanReports also compares this address to pick out the
    // unreadable-folders report.
    const fs::path* file;
    std::function<std::string(std::size_t)> summary;
};

// The summary points to the file only when the file was written; "" or why not.
std::string lf_writeReport(std::vector<std::string> lines, bool sorted, const fs::path& file,
                           const std::string& summary) {
    // Sorting the by-value copy leaves the caller's list as it was.
    if (sorted) std::sort(lines.begin(), lines.end());
    // The throwing form: a folder that cannot be made raises an exception, which
    // lf_writeScanReports catches.
    fs::create_directories(file.parent_path());
    std::string failure = gf_writeReportFile(lines, file);
    if (failure.empty()) {
        gf_log("{}, see {}", summary, file.string());
    } else {
        gf_logMarked("{}, could not write {}: {}", summary, file.string(), failure);
    }
    return failure;
}

}  // namespace

// Passes straight through: the header's promise (each line ended, the file replaced, "" or the
// reason) rests on gf_replaceLines.
std::string gf_writeReportFile(const std::vector<std::string>& lines, const fs::path& path) {
    return gf_replaceLines(lines, path);
}

void lf_removeScanReports() {
    // Holds the addresses of the globals, so each path is read at call time.
    const std::array<const fs::path*, 10> files{
        &g_noFltsimSectionFile,       &g_liveriesScannedFile,    &g_skippedOnPriorityFile,
        &g_inlineRegcodesFile,        &g_invalidAirlineCodesFile, &g_invalidAircraftCodesFile,
        &g_fixesFile,                 &g_invalidAircraftCfgFilesFile, &g_incompleteFltsimFile,
        &g_unreadableFoldersFile};
    try {
        // The first exception ends the loop, which leaves the later files and the folder in place.
        for (const fs::path* file : files) gf_removeFile(*file);
        // fs::remove deletes only an empty folder; a folder that still holds files throws, and
        // that reaches the log line below.
        if (fs::exists(g_outputErrorsFolder)) fs::remove(g_outputErrorsFolder);
    } catch (const std::exception& e) {
        gf_log("problems with removing previous files: {}", e.what());
    }
}

void lf_applyRegData(clv::LiveryData& livery) {
    // Without a registration there is no record to look up.
    if (livery.atcid.empty()) return;
    std::optional<clv::RegRecord> record = gf_regRecordOf(livery.atcid);
    if (!record) return;
    // Cargo is a bool, so the record's value is always known and replaces the livery's whenever
    // the two differ.
    if (record->cargo != livery.cargo) {
        // Gives "<title padded to 80> <atcid> cargo false => true".
        conversionLines.push_back(fmt::format("{:{}} {} cargo {} => {}", livery.title, kTitleWidth, livery.atcid,
                                              lf_boolText(livery.cargo), lf_boolText(record->cargo)));
        livery.cargo = record->cargo;
    }
    // The operator wins over the airline: opr "X" with airl "Y" gives "X". An empty opr falls back
    // to airl, and when both are empty the livery keeps its airline.
    const std::string& airline = record->opr.empty() ? record->airl : record->opr;
    // An empty value in the record means "not known", not "none".
    if (!airline.empty() && livery.airl != airline) {
        conversionLines.push_back(
            fmt::format("{:{}} {} airl {} => {}", livery.title, kTitleWidth, livery.atcid, livery.airl, airline));
        livery.airl = airline;
    }
    if (!record->type.empty() && livery.type != record->type) {
        conversionLines.push_back(
            fmt::format("{:{}} {} model {} => {}", livery.title, kTitleWidth, livery.atcid, livery.type, record->type));
        livery.type = record->type;
    }
}

std::string lf_writeScanReports() {
    // Stays empty when the list had no lines or its write was never reached; value_or then returns
    // "".
    std::optional<std::string> unreadableFailure;  // set once that report was written or tried
    try {
        // emptyCfgList and conversionLines are left out because they are information, not errors.
        const bool noErrors = invalidAirlineList.empty() && invalidModelList.empty() && fixesList.empty() &&
                              invalidCfgList.empty() && incompleteSectionList.empty() && unreadableFolderList.empty();
        gf_log(noErrors ? "\nNo errors" : "\nErrors:");
        // summaryPlural passes the count twice, for formats with two fields, the second taking
        // gf_plural's suffix. summary fits one-field formats. fmt::runtime is needed because the
        // format is a runtime pointer, so it is checked only when used.
        auto summaryPlural = [](const char* format) {
            return [format](std::size_t n) { return fmt::format(fmt::runtime(format), n, gf_plural(n)); };
        };
        auto summary = [](const char* format) {
            return [format](std::size_t n) { return fmt::format(fmt::runtime(format), n); };
        };
        // Of these reports, only fixesList is written unsorted.
        const std::array<ErrorReport, 6> reports{{
            {[] { return invalidAirlineList.lines(); }, true, &g_invalidAirlineCodesFile,
             summaryPlural("{} invalid airline code{}")},
            {[] { return invalidModelList.lines(); }, true, &g_invalidAircraftCodesFile,
             summaryPlural("{} invalid model code{}")},
            {[] { return fixesList.lines(); }, false, &g_fixesFile, summary("{} code fixes")},
            {[] { return invalidCfgList.lines(); }, true, &g_invalidAircraftCfgFilesFile,
             summary("{} invalid aircraft.cfg files")},
            {[] { return incompleteSectionList.lines(); }, true, &g_incompleteFltsimFile,
             summary("{} incomplete [fltsim.x] sections")},
            {[] { return unreadableFolderList.lines(); }, true, &g_unreadableFoldersFile,
             summaryPlural("{} unreadable folder{} skipped")},
        }};
        for (const auto& report : reports) {
            std::vector<std::string> lines = report.lines();
            // An empty list writes no file and no log line.
            if (lines.empty()) continue;
            // Counted before the move takes the lines away.
            const std::size_t count = lines.size();
            std::string failure = lf_writeReport(std::move(lines), report.sorted, *report.file, report.summary(count));
            // Only this report's result is kept; the failures of the others end up in the log
            // alone.
            if (report.file == &g_unreadableFoldersFile) unreadableFailure = std::move(failure);
        }
        gf_log("\nInformation:");
        if (!emptyCfgList.empty()) {
            std::vector<std::string> lines = emptyCfgList.lines();
            const std::size_t count = lines.size();
            // The returned failure is dropped because lf_writeReport has already logged it.
            lf_writeReport(std::move(lines), true, g_noFltsimSectionFile, fmt::format("{} empty aircraft.cfg files", count));
        }
        if (!conversionLines.empty()) {
            // The global is passed by value, so it stays in change order and unchanged.
            lf_writeReport(conversionLines, false, g_airlineModelConversionsFile,
                           fmt::format("{} liveries updated with real live data from dbase", conversionLines.size()));
        }
    } catch (const std::exception& e) {
        gf_logMarked("scan reports not written completely: {}", e.what());
        // An exception thrown before the unreadable-folders report finished still reports a
        // failure, with the exception's text, as long as that list had lines.
        if (!unreadableFailure && !unreadableFolderList.empty()) unreadableFailure = e.what();
    }
    return unreadableFailure.value_or("");
}
