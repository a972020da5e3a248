/*
 * Reads, merges and writes the learned airport files that sit beside an airport's own file.
 * lf_loadLearned parses the XML on any thread, sets aside a file that will not parse, and splits
 * the document into a heading (meta data and settings) and the learned parkpos entries.
 * lf_premergeLearned may then merge those entries into a stand vector away from the run thread.
 * lf_mergeLearned finishes on the run thread: it checks the meta data, restores the parking
 * settings, and either writes the held log lines or merges into standList. gf_saveApf writes the
 * learning back into the publisher's learned folder and restarts the update count and
 * apfParamsChanged.
 */
#include "airports/parking/learned_files.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "airports/files/apf_parameters.h"
#include "airports/files/apf_quality.h"
#include "airports/files/apf_writer.h"
#include "airports/files/stand_adjacency.h"
#include "airports/parking/apf_locate.h"
#include "airports/parking/apf_reader.h"
#include "airports/parking/park_state.h"
#include "airports/parking/parking_hooks.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/meta.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/run_state.h"
#include "core/text.h"
#include "core/ui_port.h"
#include "core/user_error.h"
#include "link/user_aircraft.h"
#include "stands/half_hours.h"

namespace fs = std::filesystem;

namespace {

// In gf_archivePath the first occurrence of this word, wherever it stands, is replaced by the
// learned folder's path text.
constexpr std::string_view kArchiveWord = "archive";
constexpr std::string_view kAirportsWord = "airports";
// Decoded to a plain blank in archive paths only.
constexpr std::string_view kEncodedBlank = "%20";
constexpr const char* kStockPublisher = "stock";
constexpr const char* kSimaddonPublisher = "simaddon";

// Built anew piece by piece: g++ 12 cannot bound the copy of a replacement in place
// (-Wstringop-overflow, in the Release build), and warnings are errors.
void lf_replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // Each search resumes after the previous match, so text brought in by a replacement is never
    // searched again. Example: "a%20b%20" with "%20" to " " copies "a", " ", "b", " " and an empty
    // tail, giving "a b ".
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start);
    text = std::move(out);
}

}  // namespace

// Example: "x/y\\z" becomes "x_y_z", and ".." becomes "_". Other names pass unchanged.
std::string gf_publisherFolderName(std::string_view publisher) {
    std::string name(publisher);
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    if (name == "." || name == "..") name = "_";
    return name;
}

// The match is exact, so "Stock" is not the stock publisher and lands under thirdparty/Stock.
fs::path gf_learnedFolderOf(const std::string& publisher) {
    if (publisher == kStockPublisher) return g_learnedStockFolder;
    if (publisher == kSimaddonPublisher) return g_learnedSimaddonFolder;
    return g_learnedThirdpartyFolder / gf_publisherFolderName(publisher);
}

fs::path gf_archivePath(const std::string& pathText, const std::string& publisher) {
    if (pathText.empty()) return {};
    const std::string learned = gf_pathText(g_learnedFolder);
    std::string text = pathText;
    // Separators are replaced after the learned path is inserted, so its own slashes are converted
    // too. Example: "archive/EG/EGLL%20x.xml" becomes the learned folder, then "EG", then "EGLL
    // x.xml", joined with the platform separator.
    if (const auto at = text.find(kArchiveWord); at != std::string::npos) {
        text.replace(at, kArchiveWord.size(), learned);
        std::replace(text.begin(), text.end(), '/', gf_pathSeparator());
        lf_replaceAll(text, kEncodedBlank, " ");
        return text;
    }
    // A text that has neither the archive word nor the airports prefix is taken as the learned
    // path itself, unchanged.
    if (!text.starts_with(kAirportsWord)) return text;
    // A local file's learning is saved in its publisher's folder (gf_saveApf), so
    // it is read back from there: my_thirdparty files of a publisher land in
    // thirdparty/<publisher> as ever, and the scan's simaddon files in
    // ra_vudovodo in simaddon.
    return gf_learnedFolderOf(publisher) / fs::path(text).filename();
}

// ---- merging -------------------------------------------------------------------

clv::LearnedFileHooks learnedFileHooks;
// Reported by gf_saveApf on the status line, then cleared there.
std::atomic<bool> apfParamsChanged{false};
std::atomic<std::int32_t> learningUpdateCount{0};

// The pre-increment hands the panel the count that includes this change.
void gf_countLearnedUpdate() { gf_parkingHooks().showLearnedUpdates(++learningUpdateCount); }

void gf_resetLearnedUpdates() {
    // Reading and zeroing happen in one atomic step; the panel is only told when the count was not
    // already 0.
    if (learningUpdateCount.exchange(0) != 0) gf_parkingHooks().showLearnedUpdates(0);
}

namespace {

constexpr const char* kReadLearnedName = "lf_readLearned";
// Used when the file has no parking percentage.
constexpr std::int32_t kDefaultParkingPercentage = 30;
// MAX_LIVE takes this unclamped value when the file lacks it.
constexpr std::int32_t kNoMaxLive = -1;
// Inserted before the extension of the unloadable file's name.
constexpr const char* kUnloadableCopyMark = "0";

// Example: with min 1 and max 10, 15 gives 10 and 0 gives 1.
template <typename T>
T lf_clamped(T value, const ControlParameter<T>& parameter) {
    return std::clamp(value, parameter.min, parameter.max);
}

void lf_logSetting(const std::string& key, const std::string& value) { gf_logIndented("{:24}: {}", key, value); }

// A check box setting, when the file has it.
void lf_restoreBool(const pugi::xml_document& document, ControlParameter<bool>& parameter) {
    const std::optional<bool> value = lf_readBoolParameter(document, parameter.name);
    if (!value) return;
    parameter.value = *value;
    gf_uiPort().setChecked(parameter.handle, *value);
    lf_logSetting(parameter.name, *value ? "true" : "false");
}

// The range is read before AUTO_RANGE, so the automatic branch remembers the file's clamped range.
// The logged number is the file's value before clamping.
void lf_restoreLateralRange(const pugi::xml_document& document) {
    if (const auto range = lf_readIntParameter(document, LATERAL_RANGE.name)) {
        const std::int32_t clamped = lf_clamped(*range, LATERAL_RANGE);
        LATERAL_RANGE.value = clamped;
        lateralRangeNm = static_cast<double>(clamped);
        // The metre value is truncated to a whole number.
        lateralRangeMeters = static_cast<std::int32_t>(clamped * clv::kMetresPerNm);
        gf_setIntEdit(LATERAL_RANGE);
        gf_uiPort().setEnabled(LATERAL_RANGE.handle, true);
        lf_logSetting(LATERAL_RANGE.name, std::to_string(*range));
    }
    lf_restoreBool(document, AUTO_RANGE);
    // Without the automatic range, the range in force comes from lateralRangeInUse, not from the
    // range just read.
    if (AUTO_RANGE.value) {
        // The user's own range is remembered while the automatic one rules.
        lateralRangeInUse = LATERAL_RANGE.value.get();
        if (learnedFileHooks.updateRangeLimits) learnedFileHooks.updateRangeLimits();
        gf_uiPort().setEnabled(LATERAL_RANGE.handle, false);
    } else {
        gf_uiPort().setEnabled(LATERAL_RANGE.handle, true);
        const double nm = lateralRangeInUse.load();
        lateralRangeNm = nm;
        lateralRangeMeters = static_cast<std::int32_t>(nm * clv::kMetresPerNm);
        // Truncated, then clamped for the edit box. Example: 7.8 nm shows as 7.
        LATERAL_RANGE.value = std::clamp(static_cast<std::int32_t>(nm), LATERAL_RANGE.min, LATERAL_RANGE.max);
        gf_setStatusLine(std::string(), false);
    }
    gf_setIntEdit(LATERAL_RANGE);
}

// The order matters: MAX_LIVE and parking_percentage fall back to fixed values when the file lacks
// them. A missing MAX_FIT leaves MAX_FIT and MAX_FIT_FL as they were.
void lf_restoreSettings(const pugi::xml_document& document) {
    lf_restoreBool(document, LEARN_SOFT);
    if (const auto maxLive = lf_readIntParameter(document, MAX_LIVE.name)) {
        MAX_LIVE.value = lf_clamped(*maxLive, MAX_LIVE);
        lf_logSetting(MAX_LIVE.name, std::to_string(*maxLive));
    } else {
        MAX_LIVE.value = kNoMaxLive;
    }
    gf_setIntEdit(MAX_LIVE);
    lf_restoreLateralRange(document);
    lf_restoreBool(document, PARK_FAKE);
    lf_restoreBool(document, WEEK);
    lf_restoreBool(document, PARK_SOFT);
    if (const auto percentage = lf_readIntParameter(document, parking_percentage.name)) {
        parking_percentage.value = *percentage;  // as the file says: a handmade file may ask for more
        lf_logSetting(parking_percentage.name, std::to_string(*percentage));
    } else {
        parking_percentage.value = kDefaultParkingPercentage;
    }
    gf_setIntEdit(parking_percentage);
    lf_restoreBool(document, INITIAL_LOAD_ONLY);
    if (const auto maxFit = lf_readIntParameter(document, MAX_FIT.name)) {
        MAX_FIT.value = lf_clamped(*maxFit, MAX_FIT);
        // Example: MAX_FIT 3 gives 3 × 0.5 + 0.5 = 2.0 hours, and 0 gives 0.5 hours.
        const float hours = static_cast<float>(MAX_FIT.value.get()) * 0.5f + 0.5f;
        MAX_FIT_FL.value = hours;
        gf_setFloatEdit(MAX_FIT_FL);
        gf_logIndented("{:24}: {} (max number of half hours, is {} hrs decimal)", MAX_FIT.name, MAX_FIT.value.get(),
                       gf_numberText(hours));
    }
}

// lf_mergeLearned tests for this prefix to pick its log wording.
constexpr std::string_view kKeptAs = "kept as ";

// The learned file that does not load is kept aside under <name>0.xml, or
// <name>0.2.xml, ... where an earlier copy is: the next save overwrites the file
// itself, and no copy is ever written over. Says where it is kept, or why not.
std::string lf_keepUnloadable(const fs::path& path) {
    // A name without a dot keeps nothing and returns empty text, as does a file that has gone
    // missing.
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string bytes;
    std::string reason;
    const clv::platform::FileRead read = clv::platform::readWholeFile(path, bytes, reason);
    if (read == clv::platform::FileRead::Missing) return {};
    if (read == clv::platform::FileRead::Unreadable) return fmt::format("not kept: it cannot be read: {}", reason);
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    // The copy keeps the file's permission bits, or 0644 when its status cannot be read.
    const unsigned mode = ec ? 0644u : static_cast<unsigned>(perms & fs::perms::all);
    std::string failure;
    const auto copy = gf_keepNumberedCopy(
        bytes,
        [&](int n) {
            std::string copyName = name;
            // Inserted before the last dot. Example: "EGLL.xml" gives "EGLL0.xml" for n 1 and
            // "EGLL0.2.xml" for n 2.
            copyName.insert(dot, n == 1 ? std::string(kUnloadableCopyMark) : fmt::format("{}.{}", kUnloadableCopyMark, n));
            return path.parent_path() / copyName;
        },
        mode, failure);
    if (!copy) return "not kept: " + failure;
    return std::string(kKeptAs) + gf_pathText(*copy);
}

// Log lines written while reading go into entry.lines. A manual entry reads a whole stand, while
// any other entry holds only its radius, cargo and option changes.
clv::LearnedParkpos lf_readLearnedEntry(const pugi::xml_node& parkpos) {
    clv::LearnedParkpos entry;
    entry.id = parkpos.attribute(kParkposId).value();
    const clv::LogHold capture(entry.lines);
    if (parkpos.attribute(kParkposManual).as_bool(false)) {
        entry.manual = true;
        const double latitude = parkpos.attribute(kParkposLatitude).as_double(0.0);
        const double longitude = parkpos.attribute(kParkposLongitude).as_double(0.0);
        const double radius = parkpos.attribute(kParkposRadius).as_double(0.0);
        // A null position or a zero radius marks the stand incomplete, and it is returned without
        // reading the stand.
        entry.incomplete = gf_isNullPosition(latitude, longitude) || radius == 0.0;
        if (entry.incomplete) return entry;
        std::vector<clv::Stand> read;
        lf_readParkpos(parkpos, entry.id, 0, read);
        // When lf_readParkpos yields nothing, entry.stand stays empty and the merge adds no stand.
        if (!read.empty()) entry.stand = std::move(read.front());
        return entry;
    }
    entry.radiusChange = parkpos.attribute(kParkposRadiusChange).as_bool(false);
    // The file holds metres, and the entry keeps nautical miles.
    if (entry.radiusChange) entry.radius = parkpos.attribute(kParkposRadius).as_double(0.0) * clv::kNmPerMetre;
    entry.cargoChange = parkpos.attribute(kParkposCargoChange).as_bool(false);
    if (entry.cargoChange) entry.cargo = parkpos.attribute(kParkposCargo).as_bool(false);
    for (const pugi::xml_node opt : parkpos.children(kApfOptElement)) {
        entry.options.push_back(lf_readOpt(opt, 0, 0));
        // The key is worked out once here so that the merge does not hash the option again.
        entry.keys.push_back(gf_optionKey(entry.options.back()));
    }
    return entry;
}

// The first stand of each name, kept up as manual stands are added.
using StandIndex = std::unordered_map<std::string, std::size_t>;

StandIndex lf_standIndex(const std::vector<clv::Stand>& stands) {
    StandIndex index;
    index.reserve(stands.size());
    // emplace leaves an existing name alone, so with duplicate names the first index wins.
    for (std::size_t k = 0; k < stands.size(); ++k) index.emplace(stands[k].name, k);
    return index;
}

// A manual stand is refused when its id already names a stand, including an earlier manual stand
// of the same file, or when it is incomplete. Its read lines are logged only when it is accepted.
void lf_mergeManualStand(clv::LearnedParkpos&& entry, const fs::path& path, StandIndex& index,
                         std::vector<clv::Stand>& stands) {
    if (index.contains(entry.id)) {
        gf_logMarked("manually created standid {} already exists in {}", entry.id, gf_pathText(path));
        return;
    }
    if (entry.incomplete) {
        gf_logMarked("manually created standid {} misses correct attributes in {}", entry.id, gf_pathText(path));
        return;
    }
    gf_logLines(entry.lines);
    if (!entry.stand) return;
    entry.stand->manual = true;
    // The new stand is indexed so that a later duplicate manual id is refused.
    index.emplace(entry.id, stands.size());
    stands.push_back(std::move(*entry.stand));
}

// The options of one stand by a hash of what lf_sameOption compares for
// equality (open addressing, reused from stand to stand): a stand is merged in
// linear time.
class OptionTable {
public:
    void reset(std::size_t options) {
        // The table is at least twice the option count plus one, rounded to a power of two, so an
        // empty slot always ends a probe. Example: 3 options give bit_ceil(7) = 8 slots, mask 7.
        const std::size_t size = std::bit_ceil(options * 2 + 1);
        slots_.assign(size, kEmpty);
        keys_.resize(size);
        mask_ = size - 1;
    }
    // Linear probing; equal keys may occupy several slots.
    void add(std::size_t key, std::uint32_t index) {
        std::size_t at = key & mask_;
        while (slots_[at] != kEmpty) at = (at + 1) & mask_;
        slots_[at] = index;
        keys_[at] = key;
    }
    // Whether any option of the key is equal to `option`.
    bool knows(std::size_t key, const clv::StandOption& option, const std::vector<clv::StandOption>& options) const {
        // Keys are compared before lf_sameOption, so options with different keys in the same chain
        // cost little.
        for (std::size_t at = key & mask_; slots_[at] != kEmpty; at = (at + 1) & mask_) {
            if (keys_[at] == key && lf_sameOption(options[slots_[at]], option)) return true;
        }
        return false;
    }

private:
    // Marks a free slot, so option indexes must stay below it.
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::vector<std::uint32_t> slots_;
    std::vector<std::size_t> keys_;
    std::size_t mask_ = 0;
};

// Radius and cargo changes overwrite the stand's values and flag them. Options are added only when
// no existing option and no option added earlier from this entry is the same.
void lf_mergeLearnedEntry(clv::LearnedParkpos&& entry, clv::Stand& stand, OptionTable& table) {
    if (entry.radiusChange) {
        stand.radius = entry.radius;
        stand.radiusChanged = true;
    }
    if (entry.cargoChange) {
        stand.cargo = entry.cargo;
        stand.cargoChanged = true;
    }
    gf_logLines(entry.lines);
    if (entry.options.empty()) return;
    // Only the stand's options go in first; each accepted new option is added as it is appended.
    table.reset(stand.options.size() + entry.options.size());
    for (std::size_t k = 0; k < stand.options.size(); ++k) {
        table.add(gf_optionKey(stand.options[k]), static_cast<std::uint32_t>(k));
    }
    stand.options.reserve(stand.options.size() + entry.options.size());
    // New options are numbered from one past the last option's id. Example: last id 7 gives 8, 9,
    // and so on; a stand without options starts at 1.
    std::uint32_t nextId = stand.options.empty() ? 1 : stand.options.back().id + 1;
    for (std::size_t k = 0; k < entry.options.size(); ++k) {
        clv::StandOption& option = entry.options[k];
        const std::size_t key = entry.keys[k];
        if (table.knows(key, option, stand.options)) continue;
        option.id = nextId++;
        table.add(key, static_cast<std::uint32_t>(stand.options.size()));
        stand.options.push_back(std::move(option));
    }
}

// The learned stands into `stands`, whose first stand of each name takes them.
void lf_mergeEntries(clv::LearnedLoad& load, std::vector<clv::Stand>& stands) {
    StandIndex index = lf_standIndex(stands);
    OptionTable table;
    for (clv::LearnedParkpos& entry : load.parkpos) {
        if (entry.manual) {
            lf_mergeManualStand(std::move(entry), load.path, index, stands);
            continue;
        }
        const auto found = index.find(entry.id);
        if (found == index.end()) {
            gf_log("learned stand {} in {} not found?", entry.id, gf_pathText(load.path));
            continue;
        }
        lf_mergeLearnedEntry(std::move(entry), stands[found->second], table);
    }
}

// What gf_readMeta accepts, without taking the meta data over.
bool lf_metaComplete(const pugi::xml_document& document) {
    // Stops at the first meta key whose XPath finds no node.
    for (const std::string* key : {&author.name, &date.name, &version.name}) {
        if (!document.select_node(gf_metaXPath(*key).c_str()).node()) return false;
    }
    return true;
}

}  // namespace

void lf_premergeLearned(clv::LearnedLoad& load, std::vector<clv::Stand>& stands) {
    // When skipped, premerged stays false and lf_mergeLearned merges into standList itself.
    if (!load.document || load.handmade || !lf_metaComplete(*load.document)) return;
    // Set before the merge, so that even a merge that throws has its lines written and its error
    // rethrown by lf_mergeLearned.
    load.premerged = true;
    try {
        const clv::LogHold capture(load.mergeLines);
        lf_mergeEntries(load, stands);
    } catch (const std::exception&) {
        // Thrown where lf_mergeLearned would have met it, ahead of a reading error.
        load.error = std::current_exception();
    }
    try {
        // What is left of the learned stands is freed here rather than on the run thread.
        std::vector<clv::LearnedParkpos>().swap(load.parkpos);
        // Example: three stands get ids 1, 2 and 3 in vector order. arranged stays false when any
        // of these steps throws.
        for (std::size_t k = 0; k < stands.size(); ++k) stands[k].id = static_cast<std::uint32_t>(k + 1);
        gf_computeAdjacency(stands);
        load.quality = gf_qualityFactor(stands);
        load.arranged = true;
    } catch (const std::exception&) {
        // The run thread numbers and arranges them as usual.
    }
}

std::size_t gf_optionKey(const clv::StandOption& option) {
    const std::hash<std::string_view> hash;
    // The three string hashes are folded with a factor of 31. Half-hours are left out because
    // lf_sameOption matches overlapping hours, not equal ones.
    std::size_t key = hash(option.registration);
    key = key * 31 + hash(option.airline);
    key = key * 31 + hash(option.type);
    // Example: weekday 3 with real true adds 3 × 2 + 1 = 7.
    return key * 31 + option.weekday * 2 + static_cast<std::size_t>(option.real);
}

bool lf_sameOption(const clv::StandOption& a, const clv::StandOption& b) {
    return a.weekday == b.weekday && a.real == b.real && a.registration == b.registration &&
           a.airline == b.airline && a.type == b.type && (a.hours.bits() & b.hours.bits()) != 0;
}

clv::LearnedLoad lf_loadLearned(const fs::path& path) {
    clv::LearnedLoad load;
    load.path = path;
    try {
        auto document = std::make_unique<pugi::xml_document>();
        const pugi::xml_parse_result loaded = document->load_file(path.c_str());
        // On a parse failure the document stays null; the failure text and the kept-copy result
        // are recorded for lf_mergeLearned.
        if (!loaded) {
            load.loadFailure = loaded.description();
            load.kept = lf_keepUnloadable(path);
            return load;
        }
        // Read from the whole document before it is split.
        load.handmade = lf_readTextParameter(*document, g_apfHandmadeKey);
        // The merge needs the file's meta data and settings only: the stands stay
        // here, and so does freeing them.
        auto heading = std::make_shared<pugi::xml_document>();
        for (const pugi::xml_node node : document->children()) {
            // Every top-level node except the parkpositions element is copied into the heading.
            if (std::string_view(node.name()) != kApfParkpositionsElement) heading->append_copy(node);
        }
        load.document = heading;
        const pugi::xml_node parkpositions = document->child(kApfParkpositionsElement);
        // A file without parkpositions still yields its settings, with no entries.
        if (!parkpositions) return load;
        // A handmade file's stands are read whole instead of as learned entries.
        if (load.handmade) {
            const clv::LogHold capture(load.standLines);
            lf_readStands(parkpositions, load.stands);
            return load;
        }
        for (const pugi::xml_node parkpos : parkpositions.children(kApfParkposElement)) {
            load.parkpos.push_back(lf_readLearnedEntry(parkpos));
        }
    } catch (...) {
        // Anything thrown is stored. If the heading was already set, lf_mergeLearned restores the
        // settings before rethrowing; otherwise it rethrows at once.
        load.error = std::current_exception();
    }
    return load;
}

void lf_mergeLearned(clv::LearnedLoad&& load, clv::ApfInfo& summary) {
    const fs::path& path = load.path;
    try {
        if (!load.document) {
            // A stored error is rethrown into the catch below and logged there.
            if (load.error) std::rethrow_exception(load.error);
            // Said as it went: "saved as" only where a copy was made.
            if (load.kept.starts_with(kKeptAs)) {
                gf_log("{} found, but could not be loaded, saved as *.0.xml: {}; {}", gf_pathText(path),
                       load.loadFailure, load.kept);
            } else if (load.kept.empty()) {
                gf_log("{} found, but could not be loaded: {}", gf_pathText(path), load.loadFailure);
            } else {
                gf_log("{} found, but could not be loaded: {}; {}", gf_pathText(path), load.loadFailure, load.kept);
            }
            return;
        }
        const pugi::xml_document& document = *load.document;
        gf_log("Read from learned airport file: \"{}\"", gf_pathText(path));
        // When gf_readMeta refuses the file, the settings and stands are left untouched.
        if (!gf_readMeta(document)) return;
        const std::string name = lf_readTextParameter(document, g_apfAirportNameKey).value_or(std::string());
        // A different airport name only warns; the merge goes on.
        if (name != summary.airport_name) {
            gf_setStatusLine(fmt::format("Warning: learned file airport name: \"{}\" differs from archived file "
                                         "airport name: \"{}\"",
                                         name, summary.airport_name),
                             true);
        }
        lf_restoreSettings(document);
        if (load.handmade) {
            handmadeFile = true;
            // The handmade stands replace the list before any read error is rethrown, so what was
            // read stays.
            standList = std::move(load.stands);
            gf_logLines(load.standLines);
            if (load.error) std::rethrow_exception(load.error);
            gf_logIndented("{:24}: {}", g_apfHandmadeKey, *load.handmade);
            return;
        }
        handmadeFile = false;
        if (load.premerged) {
            gf_logLines(load.mergeLines);
        } else {
            // Not premerged: the merge runs now into standList, logging as it goes.
            lf_mergeEntries(load, standList);
        }
        if (load.error) std::rethrow_exception(load.error);
    } catch (const std::exception& e) {
        gf_log(gf_formatNameMessage("{}: {}", kReadLearnedName, e.what()));
    }
}

// Both halves run on the calling thread.
void lf_readLearned(const fs::path& path, clv::ApfInfo& summary) { lf_mergeLearned(lf_loadLearned(path), summary); }

// ---- saving --------------------------------------------------------------------

void gf_saveApf() {
    clv::ApfData data;
    data.code = gf_currentParkAirportCode();
    data.airport_name = parkApfInfo.airport_name;
    data.publisher = parkApfInfo.publisher;
    data.altitude = parkApfInfo.altitude;
    // The quality factors stay 0 unless the file is handmade.
    data.Qf_real = 0;
    data.Qf_soft = 0;
    const bool handmade = handmadeFile.load();
    // For a learned file this loop also erases the main file's fixed options from standList
    // itself, not only from the saved copy.
    for (clv::Stand& stand : standList) {
        if (!handmade) {
            // The main file's options are the main file's: only learning is saved.
            std::erase_if(stand.options, [](const clv::StandOption& o) { return o.fixed == 1; });
            // A stand with nothing learned is left out of the file.
            if (!stand.manual && stand.options.empty() && !stand.radiusChanged && !stand.cargoChanged) continue;
        }
        data.stands.push_back(stand);
    }
    if (handmade) {
        const clv::QualityFactors quality = gf_qualityFactor();
        data.Qf_real = quality.real;
        data.Qf_soft = quality.soft;
    }
    const fs::path folder = gf_learnedFolderOf(data.publisher);
    const fs::path path = folder / gf_xmlFilePath(data.code);
    // Kept as the failure when the code is refused; otherwise gf_writeApf's result replaces it,
    // and empty text means success.
    std::string failure = "its code cannot name a file";
    if (gf_isSafeAirportCode(data.code)) {
        if (!fs::exists(folder)) fs::create_directory(folder);
        g_simulatorWord = MSFS_2020.value ? "MSFS" : "MSFS2024";
        failure = gf_writeApf(data, path, kApfLearnedMode);
    }
    const std::string now = gf_dateTimeString(gf_now());
    // Takes eight characters starting thirteen from the end of the date-time text; a shorter text
    // is used whole.
    const std::string time = now.size() >= 13 ? now.substr(now.size() - 13, 8) : now;
    const std::int32_t updates = learningUpdateCount.load();
    if (failure.empty()) {
        gf_setStatusLine(fmt::format("{}{} \"{}\" saved with {} update{} {}", time, handmade ? " handmade" : "",
                                     gf_pathText(path), updates, gf_plural(updates),
                                     apfParamsChanged ? "and one or more parameter changes" : ""),
                         true);
    } else {
        gf_setStatusLine(fmt::format("{} saving \"{}\" did not succeed: {}", time, gf_pathText(path), failure), true);
    }
    // Both the count and apfParamsChanged restart whether or not the write succeeded.
    gf_resetLearnedUpdates();
    apfParamsChanged = false;
}
