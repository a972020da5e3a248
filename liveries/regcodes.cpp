/*
 * Builds the binding of registrations to installed titles from two sources: an AIG XML file that
 * is downloaded and unzipped on each call, then the user's .TXT files in the regcodes folder, read
 * in sorted order. Both sources are parsed into RegcodeEntry lists. An entry with no registration
 * becomes a don't-use title. Any other entry is bound in regcodeMap only when its title is among
 * those set by gf_setInstalledTitles, so that call must come first. A later entry replaces an
 * earlier binding and the change goes to regcodeReport. In-line regcodes of liveries keep their
 * first binding, and their clashes go to their own file.
 */
#include "liveries/regcodes.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <sstream>
#include <unordered_set>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "core/download_unzip.h"
#include "liveries/dbase_codec.h"

// Registration to installed title; filled by lf_applyRegcodes and lf_inlineRegcodeClashes, emptied
// by gf_clearRegcodes.
clv::RegcodeMap regcodeMap;
// Installed titles of special entries, pushed once per special entry, so a title found in several
// special entries is held several times.
clv::SpecialTitles specialTitles;
// Titles listed without any registration; only appended to here, and gf_clearRegcodes leaves it as
// it is.
clv::DontUseTitles dontUseTitles;
// Lines of the offline regcodes report; lf_processRegcodeFiles clears it first, while
// lf_loadAigRegcodes only appends error lines to it.
std::vector<std::string> regcodeReport;

namespace fs = std::filesystem;

namespace {

// Registrations outside these bounds (both inclusive) are dropped with a log line and make their
// line count as failed.
constexpr std::size_t kMinRegcodeLength = 3;
constexpr std::size_t kMaxRegcodeLength = 12;
// A third field equal to this marks an entry with several registrations as special; an entry
// listing a single registration is special anyway.
constexpr const char* kSpecialMarker = "#";
constexpr const char* kTextExtension = ".TXT";

// Installed titles, views of the livery index's texts.
std::unordered_set<std::string_view> g_installedTitles;


// Appends the titles of entries without registrations; returns how many.
int lf_appendDontUseTitles(const std::vector<clv::RegcodeEntry>& entries) {
    int count = 0;
    for (const auto& entry : entries) {
        // Only entries with an empty registration list count: bare-title lines of the user's files
        // and AIG liveries without a reg attribute.
        if (!entry.registrations.empty()) continue;
        dontUseTitles.push_back(entry.title);
        ++count;
    }
    return count;
}

void lf_readFileLines(const fs::path& file, std::vector<std::string>& lines) {
    const auto encoding = gf_detectEncoding(file);
    std::string text;
    // A file that cannot be opened or read throws, and in gf_readRegcodeFolder that ends the loop,
    // so all later files are skipped too.
    if (encoding == clv::TextEncoding::CannotOpen || !gf_readTextFile(encoding, file, text))
        throw std::runtime_error("the file cannot be read");
    std::istringstream in(text);
    gf_readLines(in, lines);
}

}  // namespace

bool gf_readRegcodeFile(std::string_view file, std::string_view line, std::vector<clv::RegcodeEntry>& entries) {
    // Blank lines are accepted and add nothing.
    if (line.empty()) return true;
    auto fields = gf_split(line, ';');
    // A line without ';' is a bare title, stored with no registrations, so it becomes a don't-use
    // title.
    if (fields.size() == 1) {
        if (!fields[0].empty()) entries.push_back({std::move(fields[0]), {}, false});
        return true;
    }
    // The accepted forms are title;registrations and title;registrations;marker. Four or more
    // fields reject the whole line.
    if (fields.size() > 3) {
        gf_logMarked("{}: wrong format \"{}\"", file, line);
        return false;
    }
    // An empty registration field is accepted but, unlike a bare title, adds no entry at all.
    if (fields[1].empty()) return true;  // no registration: nothing to bind
    const auto listed = gf_commaListToSet(fields[1]);
    // Decided from the listed count before the length filter, so "T;AB" counts as special even
    // though AB (length 2) is then dropped and no entry is stored.
    const bool special = listed.size() == 1 || (fields.size() == 3 && fields[2] == kSpecialMarker);
    bool ok = true;
    std::vector<std::string> registrations;
    for (const auto& registration : listed) {
        // With bounds 3 and 12, "N1" (2 characters) is dropped and "D-ABCD" (6) is kept.
        if (registration.size() < kMinRegcodeLength || registration.size() > kMaxRegcodeLength) {
            gf_logMarked("wrong regcode length \"{}\" in {}", registration, file);
            ok = false;
            continue;
        }
        registrations.push_back(registration);
    }
    // When every listed registration was rejected, nothing is stored and the result is false.
    if (registrations.empty()) {
        gf_log("{} ; regs empty? ", file);
        return ok;
    }
    entries.push_back({std::move(fields[0]), std::move(registrations), special});
    return ok;
}

// Reads every .TXT file lying directly in the folder (extension compared upper-cased, no
// subfolders). Returns false if any line was rejected or any file failed.
bool gf_readRegcodeFolder(const fs::path& folder, std::vector<clv::RegcodeEntry>& entries) {
    bool ok = true;
    fs::path current = folder;
    try {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (gf_upperText(entry.path().extension().string()) == kTextExtension) files.push_back(entry.path());
        }
        // A later file overrides an earlier one, so the order must not depend on the disk.
        std::sort(files.begin(), files.end());
        // One exception ends this whole loop: the files after the failing one are not read, and
        // the entries already appended are kept.
        for (const auto& file : files) {
            current = file;
            gf_log("Processing regcodes file \"{}\"", file.string());
            std::vector<std::string> lines;
            lf_readFileLines(file, lines);
            const std::string name = file.string();
            for (const auto& line : lines) {
                if (!gf_readRegcodeFile(name, line, entries)) ok = false;
            }
        }
    } catch (const std::exception& e) {
        // current names the file being read when the error came, or the folder itself when the
        // listing failed.
        gf_log("Error in reading regcode file {}, what: {}", current.string(), e.what());
        ok = false;
    }
    // The count covers all of entries, including any it already held before the call.
    gf_log("{} liverie{} read", entries.size(), gf_plural(entries.size()));
    return ok;
}

// Expects an AIG-regcodes root whose livery children carry a title, a reg (a comma list, each item
// passed through gf_decodeRegcode) and a special attribute. If the file fails to load, it returns
// false before adding any entry.
bool gf_readAigRegcodes(const fs::path& path, std::vector<clv::RegcodeEntry>& entries) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) {
        gf_log("Failed to load {}", path.string());
        return false;
    }
    for (const pugi::xml_node livery : doc.child("AIG-regcodes").children("livery")) {
        clv::RegcodeEntry entry;
        entry.title = livery.attribute("title").value();
        // Liveries without a title are skipped; those without a reg are still kept and become
        // don't-use titles.
        if (entry.title.empty()) continue;
        const char* stored = livery.attribute("reg").value();
        if (stored[0] != '\0') {
            for (const auto& registration : gf_commaListToSet(stored))
                entry.registrations.push_back(gf_decodeRegcode(registration));
            // Sorted by their plain form, as the entries of the user's files.
            std::sort(entry.registrations.begin(), entry.registrations.end());
            // Two stored items that decode to the same registration keep a single copy.
            entry.registrations.erase(std::unique(entry.registrations.begin(), entry.registrations.end()),
                                      entry.registrations.end());
        }
        entry.special = gf_xmlFlag(livery.attribute("special").value());
        entries.push_back(std::move(entry));
    }
    gf_log("{} liverie{} read from {}", entries.size(), gf_plural(entries.size()), path.string());
    return true;
}

// The set holds views only, so the strings they point to must stay alive and unchanged for as long
// as the set is searched.
void gf_setInstalledTitles(const std::vector<std::string_view>& titles) {
    g_installedTitles.clear();
    g_installedTitles.reserve(titles.size());
    g_installedTitles.insert(titles.begin(), titles.end());
}

// Returns the view stored in the set, which points into the index's text rather than the argument,
// or an empty view when the title is not installed; callers treat empty as not found.
std::string_view gf_findInstalledTitle(std::string_view title) {
    const auto it = g_installedTitles.find(title);
    return it == g_installedTitles.end() ? std::string_view() : *it;
}

// dontUseTitles and regcodeReport are left as they are.
void gf_clearRegcodes() {
    regcodeMap.clear();
    specialTitles.clear();
    g_installedTitles.clear();
}

// Gathers only don't-use titles from both sources; nothing is bound in regcodeMap here.
void lf_loadAigRegcodes() {
    const fs::path& aigFile = g_aigRegcodesFile;
    // The archive is fetched and unzipped into aigFile on each call, and the file is removed once
    // it has been read.
    if (gf_downloadAndUnzip(kAigRegcodesArchive, aigFile)) {
        std::vector<clv::RegcodeEntry> entries;
        if (!gf_readAigRegcodes(aigFile, entries))
            regcodeReport.push_back(
                fmt::format("There were errors in processing the file \"{}\", see the Log.txt", aigFile.string()));
        const int count = lf_appendDontUseTitles(entries);
        gf_log("{} don't use title{} read", count, gf_plural(count));
        gf_removeFile(aigFile);
    } else {
        gf_logMarked("reading {} failed?", aigFile.string());
    }

    // The user's folder is optional; without it only the AIG titles are gathered.
    const fs::path& folder = g_myRegcodesFolder;
    if (fs::exists(folder)) {
        std::vector<clv::RegcodeEntry> entries;
        if (!gf_readRegcodeFolder(folder, entries))
            regcodeReport.push_back(
                fmt::format("There were errors in processing the regcode files in folder \"{}\", see the Log.txt",
                            folder.string()));
        const int count = lf_appendDontUseTitles(entries);
        gf_log("{} don't use title{} read from files in {}", count, gf_plural(count), folder.string());
    }
}

// Binds the in-line regcode (atcid) of each livery to its installed title; a livery without an
// atcid is passed over.
void lf_inlineRegcodeClashes(const std::vector<clv::InlineRegcode>& liveries) {
    std::vector<std::string> clashes;
    for (const auto& livery : liveries) {
        if (livery.atcid.empty()) continue;
        const std::string_view title = gf_findInstalledTitle(livery.title);
        if (title.empty()) {
            // A title that is not installed gives a clash line, tagged with the airline padded to
            // width 3 and the type to width 4.
            clashes.push_back(fmt::format("==> [{}] {} \"{}\" not available, system error, should not happen?",
                                          fmt::format("{:3} {:4}", livery.airline, livery.type), livery.atcid,
                                          livery.title));
            continue;
        }
        // try_emplace keeps an existing binding: the same title again is silent, while a different
        // title is reported and does not replace it.
        const auto [it, bound] = regcodeMap.try_emplace(std::string(livery.atcid), title);
        if (!bound && it->second != title)
            clashes.push_back(
                fmt::format("{} \"{}\" => already in use by \"{}\"", livery.atcid, livery.title, it->second));
    }
    // With no clash no file is written, and an earlier file at this path is not removed here.
    if (clashes.empty()) return;
    fs::create_directories(g_outputErrorsFolder);
    if (const std::string failure = gf_replaceLines(clashes, g_inlineRegcodesFile); !failure.empty()) {
        gf_logMarked("{} in-line regcode clashes, could not write \"{}\": {}", clashes.size(),
                     g_inlineRegcodesFile.string(), failure);
        return;
    }
    gf_log("{} in-line regcode clashes, see \"{}\"", clashes.size(), g_inlineRegcodesFile.string());
}

void lf_applyRegcodes(const std::vector<clv::RegcodeEntry>& entries) {
    int added = 0;
    int replaced = 0;
    int special = 0;
    for (const auto& entry : entries) {
        const std::string_view title = gf_findInstalledTitle(entry.title);
        // An entry whose title is not installed is skipped entirely, its special flag included.
        if (title.empty()) continue;
        for (const auto& registration : entry.registrations) {
            const auto it = regcodeMap.find(registration);
            if (it == regcodeMap.end()) {
                regcodeMap.emplace(registration, title);
                ++added;
            } else if (it->second != title) {
                regcodeReport.push_back(fmt::format("   regcode {} for \"{}\", instead of the same for \"{}\"",
                                                    registration, entry.title, it->second));
                it->second = title;
                ++replaced;
            }
        }
        if (entry.special) {
            specialTitles.push_back(title);
            ++special;
        }
    }
    // Pushed once per call, even when nothing was added; the replaced and special parts appear
    // only when they are non-zero.
    std::string summary = fmt::format("{} new regcode{} added", added, gf_plural(added));
    if (replaced > 0) summary += fmt::format(", {} regcode{} replaced", replaced, gf_plural(replaced));
    if (special > 0) summary += fmt::format(", {} regcode{} defined as special", special, gf_plural(special));
    regcodeReport.push_back(std::move(summary));
}

// AIG entries are applied before the user's files, so a user file that binds a registration to
// another installed title replaces the AIG binding.
void lf_processRegcodeFiles() {
    regcodeReport.clear();
    const fs::path& aigFile = g_aigRegcodesFile;
    if (gf_downloadAndUnzip(kAigRegcodesArchive, aigFile)) {
        regcodeReport.push_back("Processing file " + aigFile.string());
        std::vector<clv::RegcodeEntry> entries;
        if (!gf_readAigRegcodes(aigFile, entries))
            regcodeReport.push_back(fmt::format(
                "There were errors in processing the AIG-regcode file \"{}\", see the Log.txt", aigFile.string()));
        lf_applyRegcodes(entries);
        gf_removeFile(aigFile);
    } else {
        gf_logMarked("reading AIG-regcodes failed?");
    }

    const fs::path& folder = g_myRegcodesFolder;
    if (fs::exists(folder)) {
        regcodeReport.push_back("Processing files in " + folder.string());
        std::vector<clv::RegcodeEntry> entries;
        if (!gf_readRegcodeFolder(folder, entries))
            regcodeReport.push_back(
                fmt::format("There were errors in processing the regcode files in folder \"{}\", see the Log.txt",
                            folder.string()));
        lf_applyRegcodes(entries);
    }

    const fs::path& report = g_offlineRegcodesFile;
    // The old report is removed first; when neither source was read the report stays empty and no
    // new file is written.
    gf_removeFile(report);
    if (!regcodeReport.empty()) {
        fs::create_directories(report.parent_path());
        if (const std::string failure = gf_replaceLines(regcodeReport, report); !failure.empty()) {
            gf_logMarked("Offline regcode files processed, could not write \"{}\": {}", report.string(), failure);
        } else {
            gf_log("Offline regcode files processed, results can be found in \"{}\"", report.string());
        }
    }
    // Counts the special titles of this and earlier calls, since specialTitles is not cleared
    // here.
    gf_log("{} special liveries", specialTitles.size());
}
