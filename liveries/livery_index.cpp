/*
 * Turns the scanned livery list into the lookup structures that matching uses, and logs what is
 * installed. lf_processScannedLiveries drives it. The list read from the scanned-liveries file is
 * grouped into liveryTree (airline -> type -> titles), and each title is stored once in
 * liveryTree.texts. From the tree, liveryIndex splits each airline's types into pax and cargo
 * halves, and typeLiveryMaps regroups the titles by type alone; both hold views of the stored
 * texts. The registration codes, similar-model lists and category type lists are rebuilt in the
 * same pass. liveryIndexBuilt is set only once every step is done.
 */
#include "liveries/livery_index.h"

#include <algorithm>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "core/parameter_store.h"
#include "core/text.h"
#include "core/ui_port.h"
#include "liveries/dbase_queries.h"
#include "liveries/liveries_scanned.h"
#include "liveries/livery_match.h"
#include "liveries/regcodes.h"
#include "liveries/similar_types.h"

clv::LiveryTree liveryTree;
clv::LiveryIndex liveryIndex;
clv::TypeLiveryMaps typeLiveryMaps;
// Set only at the end of a full build and reset by gf_clearLiveryIndex, so a build cut short by an
// exception is done again from nothing.
std::atomic<bool> liveryIndexBuilt{false};
// The size of the livery list read for the last build. A scan that finds nothing sets it to 0.
std::atomic<std::uint64_t> liveryCount{0};

namespace {

// Working sizes: titles of one airline and type while the tree is built, titles of
// one type per half while the type maps are built.
constexpr std::size_t kPendingTitlesReserve = 4048;
constexpr std::size_t kTypeMapTitlesReserve = 15000;
// Capacities reserved once per process.
constexpr std::size_t kSpecialTitlesReserve = 4096;
constexpr std::size_t kLightTypesReserve = 64;
constexpr std::size_t kBuzjetsTypesReserve = 128;
constexpr std::size_t kRotorcraftTypesReserve = 32;

// The number of types on one logged line; see gf_typeListLines.
constexpr std::size_t kTypesPerLine = 20;

// Set by gf_requestLiveryIndexClear and consumed by the exchange in
// gf_clearLiveryIndexIfRequested.
std::atomic<bool> g_clearRequested{false};
// A plain flag, so gf_reserveLiveryLists reserves only on its first call.
bool g_listsReserved = false;

// Empties the livery list when the build ends, also when it ends by an exception.
struct ClearLiveryList {
    // Runs on every exit of lf_processScannedLiveries, including the early return and an
    // exception, so the list never outlasts a build.
    ~ClearLiveryList() { liveryList.clear(); }
};

// The tree from the sorted livery list. Titles move into the tree's own storage.
// An airline or type that came back after another one would keep its first run
// only; the sorted list has one run each. Also gives the in-line registrations in
// list order, their titles already pointing at the stored texts.
std::vector<clv::InlineRegcode> lf_buildLiveryTree() {
    std::vector<clv::InlineRegcode> inlineRegs;
    std::string currentAirline;
    std::string currentType;
    std::vector<clv::LiveryTitle> pending;
    pending.reserve(kPendingTitlesReserve);
    clv::StringHashMap<std::vector<clv::LiveryTitle>> typeMap;

    // Copies the run into the type map, so pending keeps its reserved capacity. try_emplace keeps
    // the first run if a type comes back.
    auto storePending = [&] {
        if (pending.empty()) return;
        typeMap.try_emplace(currentType, pending);
        pending.clear();
    };
    // Moves the airline's types into the tree. clear() leaves the moved-from map empty for the
    // next airline.
    auto storeTypeMap = [&] {
        if (typeMap.empty()) return;
        liveryTree.airlines.try_emplace(currentAirline, std::move(typeMap));
        typeMap.clear();
    };

    for (auto& livery : liveryList) {
        // The type test comes first. When both change, the old type's run is stored in the old
        // airline's map before that map is handed over. Example: (AAL, A320) then (BAW, A320)
        // leaves the type unchanged, so only the airline branch stores the A320 run under AAL.
        if (livery.type != currentType) {
            storePending();
            currentType = livery.type;
        }
        if (livery.airl != currentAirline) {
            storePending();
            storeTypeMap();
            currentAirline = livery.airl;
        }
        // From here on the title lives only in texts; livery.title has been moved out, and only
        // text is used below.
        const std::string& text = liveryTree.texts.emplace_back(std::move(livery.title));
        pending.push_back({text, livery.cargo});
        // The registration is kept with the view of the stored title, in list order.
        if (!livery.atcid.empty()) inlineRegs.push_back({livery.airl, livery.type, text, livery.atcid});
    }
    // The last type and the last airline have no later change to store them.
    storePending();
    storeTypeMap();
    return inlineRegs;
}

// Splits each airline's titles for each type by the cargo flag. A half gets an airline entry only
// when that airline has a title of that kind, so an airline with only pax titles is absent from
// the cargo half.
void lf_buildLiveryIndex() {
    for (const auto& [airline, types] : liveryTree.airlines) {
        std::array<clv::TypeTitles, 2> halves;
        for (const auto& [type, titles] : types) {
            clv::TitleViews pax;
            clv::TitleViews cargo;
            for (const auto& title : titles) (title.cargo ? cargo : pax).push_back(title.title);
            if (!pax.empty()) halves[clv::kPaxHalf].try_emplace(type, std::move(pax));
            if (!cargo.empty()) halves[clv::kCargoHalf].try_emplace(type, std::move(cargo));
        }
        for (std::size_t half = 0; half < halves.size(); ++half) {
            if (!halves[half].empty()) liveryIndex[half].try_emplace(airline, std::move(halves[half]));
        }
    }
}

// Views of every stored title, airline by airline in the tree's iteration order.
std::vector<std::string_view> lf_allTitles() {
    std::vector<std::string_view> titles;
    for (const auto& [airline, types] : liveryTree.airlines) {
        for (const auto& [type, list] : types) {
            for (const auto& title : list) titles.push_back(title.title);
        }
    }
    return titles;
}

// Regroups all titles by type across airlines into the pax and cargo halves of typeLiveryMaps.
void lf_buildTypeLiveryMaps() {
    struct Record {
        std::string_view type;
        std::string_view title;
        bool cargo;
    };
    std::vector<Record> records;
    for (const auto& [airline, types] : liveryTree.airlines) {
        for (const auto& [type, titles] : types) {
            for (const auto& title : titles) records.push_back({type, title.title, title.cargo});
        }
    }
    // Within one type the airlines come in the tree's order; sorting by title too
    // keeps the candidate order the same from start to start.
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return std::tie(a.type, a.title) < std::tie(b.type, b.title);
    });
    clv::TitleViews pax;
    clv::TitleViews cargo;
    pax.reserve(kTypeMapTitlesReserve);
    cargo.reserve(kTypeMapTitlesReserve);
    // Starts empty, so the first record normally triggers a store of two empty lists, which stores
    // nothing.
    std::string_view previous;
    // Copies rather than moves, so the two reserved buffers serve every type. A type with only
    // cargo titles gets no pax entry.
    auto store = [&] {
        if (!pax.empty()) typeLiveryMaps[clv::kPaxHalf].try_emplace(std::string(previous), pax);
        if (!cargo.empty()) typeLiveryMaps[clv::kCargoHalf].try_emplace(std::string(previous), cargo);
        pax.clear();
        cargo.clear();
    };
    for (const auto& record : records) {
        if (record.type != previous) {
            store();
            previous = record.type;
        }
        (record.cargo ? cargo : pax).push_back(record.title);
    }
    // Stores the last type, which no later change triggers.
    store();
}

void lf_logTypeList(const std::vector<std::string>& types) {
    for (const auto& line : gf_typeListLines(types)) gf_log(line);
}

// Logs the types listed under the generic airline in sorted order; without that airline, or
// without types, only "No generic liveries" is logged.
void lf_reportGenericLiveries() {
    std::vector<std::string> types;
    const auto generic = liveryTree.airlines.find(kGenericAirline);
    if (generic != liveryTree.airlines.end()) {
        for (const auto& [type, titles] : generic->second) types.push_back(type);
    }
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    if (types.empty()) {
        gf_log("No generic liveries");
        return;
    }
    gf_log("{} model{} have a generic livery", types.size(), gf_plural(types.size()));
    lf_logTypeList(types);
}

// The switch of a category that can be turned off, and its message.
struct CategorySwitch {
    ControlParameter<bool>* parameter;
    const char* message;
};

// Only Light, HighPerf and Rotorcraft have a switch. Every other category gets nullptr and is only
// reported.
const CategorySwitch* lf_categorySwitch(clv::AcCategory category) {
    static const CategorySwitch light{&LIGHT_AIRCRAFT,
                                      "{} temporary switched off because you do not have light aircraft installed"};
    static const CategorySwitch highPerf{
        &HIGH_PERF_AIRCRAFT, "{} temporary switched off because you do not have High Perf aircraft installed"};
    static const CategorySwitch rotorcraft{&HELICOPTERS,
                                           "{} temporary switched off because you do not have Helicopters installed"};
    switch (category) {
        case clv::AcCategory::Light:
            return &light;
        case clv::AcCategory::HighPerf:
            return &highPerf;
        case clv::AcCategory::Rotorcraft:
            return &rotorcraft;
        default:
            return nullptr;
    }
}

// Where the installed types of a category are collected. Only Light, Buzjets and Rotorcraft have a
// list.
std::vector<std::string>* lf_categoryTypeList(clv::AcCategory category) {
    switch (category) {
        case clv::AcCategory::Light:
            return &categoryTypes[clv::kCategoryTypesLight];
        case clv::AcCategory::Buzjets:
            return &categoryTypes[clv::kCategoryTypesBuzjets];
        case clv::AcCategory::Rotorcraft:
            return &categoryTypes[clv::kCategoryTypesRotorcraft];
        default:
            return nullptr;
    }
}

// Counts the titles of the category's types in each half. With none, a category that has a switch
// is turned off; with some, its types are logged and added to the category's list, and its control
// is enabled.
void lf_reportCategory(clv::AcCategory category) {
    const std::string_view name = clv::categoryName(category);
    std::array<std::size_t, 2> records{0, 0};
    std::vector<std::string> types;
    for (std::size_t half = 0; half < typeLiveryMaps.size(); ++half) {
        for (const auto& [type, titles] : typeLiveryMaps[half]) {
            if (gf_type2Category(type) != category) continue;
            // A type with both pax and cargo titles is pushed twice; the sort and unique below
            // drop the copy.
            types.push_back(type);
            records[half] += titles.size();
        }
    }
    const CategorySwitch* categorySwitch = lf_categorySwitch(category);
    if (records[clv::kPaxHalf] == 0 && records[clv::kCargoHalf] == 0) {
        gf_log("Category {}: No livery found", name);
        if (categorySwitch == nullptr) return;
        ControlParameter<bool>& parameter = *categorySwitch->parameter;
        // The switch is saved and the message logged only when it was on. The box is unticked and
        // disabled either way.
        if (parameter.value) {
            parameter.value = false;
            parameter.save();
            gf_log(fmt::runtime(categorySwitch->message), parameter.name);
        }
        // The box shows the value in force: the load ticked it from the file before the scan.
        gf_checkControl(parameter, false);
        gf_uiPort().setEnabled(parameter.handle.load(), false);
        return;
    }
    std::string line = fmt::format("Category {}: {} pax liverie{}", name, records[clv::kPaxHalf],
                                   gf_plural(records[clv::kPaxHalf]));
    if (records[clv::kCargoHalf] > 0)
        line += fmt::format(" and {} cargo liverie{}", records[clv::kCargoHalf], gf_plural(records[clv::kCargoHalf]));
    gf_log(line);
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    lf_logTypeList(types);
    // Appends to the list; gf_clearLiveryIndex empties these lists before a build.
    if (auto* installed = lf_categoryTypeList(category)) installed->insert(installed->end(), types.begin(), types.end());
    if (categorySwitch != nullptr) gf_uiPort().setEnabled(categorySwitch->parameter->handle.load(), true);
}

}  // namespace

// Example: 45 types give three lines of 20, 20 and 5 types, each starting with two blanks and
// without its last comma. An empty list gives no line.
std::vector<std::string> gf_typeListLines(const std::vector<std::string>& types) {
    std::vector<std::string> lines;
    std::string line = "  ";
    std::size_t inLine = 0;
    for (const auto& type : types) {
        line += type;
        line += ',';
        if (++inLine == kTypesPerLine) {
            // Drops the trailing comma of the full line.
            line.pop_back();
            lines.push_back(std::move(line));
            line = "  ";
            inLine = 0;
        }
    }
    // A list of a multiple of 20 types has no remainder line (not a line of one blank).
    if (inLine > 0) {
        line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Empties everything a build fills, including the similar-model and registration data, so the next
// build starts from nothing.
void gf_clearLiveryIndex() {
    for (auto& types : categoryTypes) types.clear();
    // Built from the installed liveries too: a later build only adds keys, so lists of
    // liveries that are gone would steer matching after a rescan.
    similarModels.clear();
    airlineSimilarTypes.clear();
    gf_clearRegcodes();
    gf_resetSpecialLookup();
    for (auto& half : typeLiveryMaps) half.clear();
    for (auto& half : liveryIndex) half.clear();
    liveryTree.airlines.clear();
    liveryTree.texts.clear();
    liveryIndexBuilt = false;
}

void gf_requestLiveryIndexClear() { g_clearRequested = true; }

bool gf_clearLiveryIndexIfRequested() {
    // exchange makes each request clear only once, however many callers check it.
    if (!g_clearRequested.exchange(false)) return false;
    gf_clearLiveryIndex();
    return true;
}

void gf_reserveLiveryLists() {
    if (g_listsReserved) return;
    g_listsReserved = true;
    specialTitles.reserve(kSpecialTitlesReserve);
    categoryTypes[clv::kCategoryTypesLight].reserve(kLightTypesReserve);
    categoryTypes[clv::kCategoryTypesBuzjets].reserve(kBuzjetsTypesReserve);
    categoryTypes[clv::kCategoryTypesRotorcraft].reserve(kRotorcraftTypesReserve);
}

bool gf_airlineHasType(std::string_view airline, std::string_view type) {
    const auto byAirline = liveryTree.airlines.find(airline);
    return byAirline != liveryTree.airlines.end() && byAirline->second.contains(type);
}

bool gf_typeHasLivery(std::string_view type) {
    return typeLiveryMaps[clv::kPaxHalf].contains(type) || typeLiveryMaps[clv::kCargoHalf].contains(type);
}

std::vector<std::string> gf_liveryAirlines() {
    std::vector<std::string> airlines;
    airlines.reserve(liveryTree.airlines.size());
    // Keeps only the first three characters of each airline key; a shorter key is kept whole. Two
    // keys that share their first three characters give the same entry twice.
    for (const auto& [airline, types] : liveryTree.airlines) airlines.push_back(airline.substr(0, 3));
    return airlines;
}

// Builds everything from the scanned-liveries file, unless an earlier call already did and no
// clear was requested.
void lf_processScannedLiveries() {
    ClearLiveryList clearAtEnd;
    gf_clearLiveryIndexIfRequested();
    if (liveryIndexBuilt) {
        gf_log("Processing scanned liveries skipped; already done in previous start-up");
        return;
    }
    // An earlier build that failed half way left parts behind; they must not mix
    // with this one (no aircraft holds a title of an unbuilt index).
    gf_clearLiveryIndex();

    // Fills liveryList from the file; its size becomes the livery count shown after the repaint.
    lf_readLiveriesScanned();
    liveryCount = liveryList.size();
    gf_uiPort().requestRepaint();

    // The tree comes first, because the index, the title list, the in-line registrations and the
    // type maps all read its stored texts.
    const std::vector<clv::InlineRegcode> inlineRegs = lf_buildLiveryTree();
    lf_buildLiveryIndex();

    gf_setInstalledTitles(lf_allTitles());
    lf_inlineRegcodeClashes(inlineRegs);
    lf_processRegcodeFiles();
    gf_log("{} registration codes", regcodeMap.size());

    lf_buildTypeLiveryMaps();
    gf_log("{} airlines, {} pax aircraft models and {} cargo aircraft models", liveryTree.airlines.size(),
           typeLiveryMaps[clv::kPaxHalf].size(), typeLiveryMaps[clv::kCargoHalf].size());

    // The similar-model builder sees the installed liveries only through these two lookups and the
    // three-letter airline list.
    clv::InstalledLiveries installed;
    installed.airlineHasType = gf_airlineHasType;
    installed.typeHasLivery = gf_typeHasLivery;
    installed.airlines = gf_liveryAirlines();
    gf_buildSimilarModels(installed);

    lf_reportGenericLiveries();
    // Every category in turn, by its number.
    for (std::uint32_t category = 0; category < clv::kAcCategoryCount; ++category)
        lf_reportCategory(static_cast<clv::AcCategory>(category));

    // Marked built only after every step, so an exception above leaves it false, and the next call
    // clears the partial build and starts again.
    liveryIndexBuilt = true;
    gf_uiPort().requestRepaint();
}
