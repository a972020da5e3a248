/*
 * Times the livery matcher and the building of its index against generated data. BenchWorld sets
 * up a temporary working folder holding a LiveriesScanned.xml of 30,000 airline liveries plus
 * generic Heavy and Light ones, and fills dbase with categories, similar-type groups and 10,000
 * registrations. It also changes the current folder, an environment variable and the parameters
 * path, and puts them back or clears them on destruction, so it must outlive everything a
 * benchmark does. lf_build empties the index and both similar-type tables before each rebuild, so
 * every build starts from nothing.
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/folders.h"
#include "core/parameters.h"
#include "core/random.h"
#include "liveries/ac_data.h"
#include "liveries/dbase.h"
#include "liveries/livery_index.h"
#include "liveries/livery_match.h"
#include "liveries/similar_types.h"

namespace {

namespace fs = std::filesystem;

constexpr int kAirlines = 300;
constexpr int kTitlesPerAirlineType = 4;
// Also the number of registrations X00000 to X09999 and the number of aircraft matched per pass.
constexpr int kFleetSize = 10'000;

// 25 types an airline flies (25 * 4 titles * 300 airlines = 30,000 liveries),
// in similar-type groups, over the categories.
const std::array<const char*, 25> kLargeTypes{"A318", "A319", "A320", "A321", "A20N", "A21N", "B736", "B737", "B738",
                                              "B739", "B38M", "B39M", "E170", "E175", "E190", "E195", "CRJ7", "CRJ9",
                                              "AT72", "AT76", "DH8D", "B752", "B753", "A332", "A333"};
const std::array<const char*, 6> kHeavyTypes{"B744", "B748", "B77W", "B77L", "A388", "MD11"};
const std::array<const char*, 4> kLightTypes{"C172", "PA28", "DA40", "C208"};

// Three letters: the second is i % 26, the first i / 26 % 26, the third i / 676. For example, i =
// 27 gives "BBA". Below 676 the third letter is always 'A', so the 300 codes used are distinct.
std::string lf_airlineCode(int i) {
    return {static_cast<char>('A' + i / 26 % 26), static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 676)};
}

// The data base the matcher asks: categories, similar-type groups, registrations
// with operators for a part of them.
void lf_fillDbase() {
    dbase = clv::Dbase{};
    for (const char* type : kLargeTypes) dbase.large.insert(type);
    for (const char* type : kHeavyTypes) dbase.heavy.insert(type);
    dbase.high_performance.insert("F16");
    dbase.similarGroups = {{"A318", "A319", "A320", "A321"}, {"A20N", "A21N"}, {"B736", "B737", "B738", "B739"},
                           {"B38M", "B39M"}, {"E170", "E175", "E190", "E195"}, {"B744", "B748"},
                           {"C172", "DA40", "PA28"}};
    for (auto& group : dbase.similarGroups) std::sort(group.begin(), group.end());
    // Registration i has airline i % 300 and cycles through the 25 large types. Every fifth one
    // also names the next airline as operator. For example, X00005 is "FAA" with type A21N and
    // operator "GAA".
    for (int i = 0; i < kFleetSize; ++i) {
        clv::RegRecord record;
        record.airl = lf_airlineCode(i % kAirlines);
        record.type = kLargeTypes[static_cast<std::size_t>(i) % kLargeTypes.size()];
        if (i % 5 == 0) record.opr = lf_airlineCode((i + 1) % kAirlines);
        dbase.registrations.emplace(fmt::format("X{:05}", i), record);
    }
}

// LiveriesScanned.xml of 30,000 liveries; one in three carries a registration.
std::string lf_scannedLiveries() {
    std::string xml = "<?xml version=\"1.0\"?>\n<liveries>\n";
    int registration = 0;
    for (int a = 0; a < kAirlines; ++a) {
        const std::string airline = lf_airlineCode(a);
        for (const char* type : kLargeTypes) {
            for (int n = 0; n < kTitlesPerAirlineType; ++n) {
                // Registrations R000000 upward are numbered in the order they are written.
                // Airlines with a % 3 == 0 get two per type and the others one, so 100·2·25 +
                // 200·25 = 10,000 are written.
                const bool withReg = (a + n) % 3 == 0;
                xml += fmt::format(R"(<liv airl="{}" type="{}" title="{} {} livery {}"{}/>)", airline, type, airline,
                                   type, n, withReg ? fmt::format(R"( atcid="R{:06}")", registration++) : "");
                xml += '\n';
            }
        }
    }
    // Heavy and Light types exist only as these generic "ZZZ" liveries.
    for (const char* type : kHeavyTypes) xml += fmt::format(R"(<liv airl="ZZZ" type="{}" title="Generic {}"/>)", type, type) + '\n';
    for (const char* type : kLightTypes) xml += fmt::format(R"(<liv airl="ZZZ" type="{}" title="Generic {}"/>)", type, type) + '\n';
    return xml + "</liveries>\n";
}

// A working folder with the scanned liveries and no download server, the current
// folder while one benchmark runs (the index is built relative to it).
class BenchWorld {
public:
    // The process id in the folder name keeps concurrent runs apart.
    BenchWorld() : folder_(fs::temp_directory_path() / fmt::format("clv-livery-bench-{}", getpid())) {
        fs::create_directories(folder_ / "output" / "info");
        std::ofstream(folder_ / "output" / "LiveriesScanned.xml") << lf_scannedLiveries();
        previous_ = fs::current_path();
        fs::current_path(folder_);
        setenv("CALVORINTH_SERVER_URL", "", 1);
        parametersPath_ = g_parametersXmlPath;
        g_parametersXmlPath = (folder_ / "parameters.xml").string();
        lf_fillDbase();
    }
    // Globals are cleared and the old folder is restored before the working folder is removed.
    // Removal errors are ignored.
    ~BenchWorld() {
        gf_clearLiveryIndex();
        similarModels.clear();
        airlineSimilarTypes.clear();
        dbase = clv::Dbase{};
        g_parametersXmlPath = parametersPath_;
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

private:
    fs::path folder_;
    fs::path previous_;
    std::string parametersPath_;
};

void lf_build() {
    gf_requestLiveryIndexClear();
    similarModels.clear();
    airlineSimilarTypes.clear();
    lf_processScannedLiveries();
}

// 10,000 aircraft: by registration (bound in-line), by airline and type, by the
// registration's operator, by a similar type, generic Heavy, Light by any livery
// of its type, and some that find nothing.
std::vector<clv::AcData> lf_aircraft() {
    std::vector<clv::AcData> fleet;
    fleet.reserve(kFleetSize);
    for (int i = 0; i < kFleetSize; ++i) {
        clv::AcIdentity id;
        id.callsign = fmt::format("BCH{}", i);
        // Each case of i % 8 drives one match path, so every path covers 1,250 aircraft.
        switch (i % 8) {
            case 0:  // registration bound in-line
                // i % 8 == 0 and i stays below 10,000, so every such registration exists among the
                // written R numbers.
                id.registration = fmt::format("R{:06}", i % 10'000);
                id.airline = lf_airlineCode(i % kAirlines);
                id.type = "A320";
                break;
            case 1:
            case 2:  // airline and type
                id.airline = lf_airlineCode(i % kAirlines);
                id.type = kLargeTypes[static_cast<std::size_t>(i) % kLargeTypes.size()];
                break;
            case 3:  // an unknown airline whose registration's operator flies it
                id.airline = "QQQ";
                // i - i % 5 is the multiple of 5 at or below i, whose record carries an operator.
                // For example, i = 11 uses X00010 with type B38M.
                id.registration = fmt::format("X{:05}", i - i % 5);
                id.type = kLargeTypes[static_cast<std::size_t>(i - i % 5) % kLargeTypes.size()];
                break;
            case 4:  // similar type
                id.airline = lf_airlineCode(i % kAirlines);
                id.type = "A319";
                break;
            case 5:  // Heavy: generic livery
                id.airline = lf_airlineCode(i % kAirlines);
                id.type = kHeavyTypes[static_cast<std::size_t>(i) % kHeavyTypes.size()];
                break;
            case 6:  // Light without a livery of its own
                id.airline = "QQQ";
                id.type = kLightTypes[static_cast<std::size_t>(i) % kLightTypes.size()];
                break;
            default:  // nothing fits
                id.airline = "QQQ";
                // F16 is a high-performance type that no livery carries.
                id.type = "F16";
                break;
        }
        fleet.emplace_back(id);
    }
    return fleet;
}

void BM_MatchLivery(benchmark::State& state) {
    BenchWorld world;
    // The same parameters are set for both runs, and only RANDOM follows the argument. The fixed
    // seed makes the random run repeatable.
    MATCHING_DEPTH.value = 4;
    LOG.value = false;
    RANDOM.value = state.range(0) != 0;
    gf_seedRandom(42);
    lf_build();
    std::vector<clv::AcData> fleet = lf_aircraft();
    std::int64_t matched = 0;
    for (auto _ : state) {
        for (auto& ac : fleet) {
            // Cleared first, so the count below sees only this pass's result and the matcher
            // starts without an earlier title.
            ac.liveryTitle = {};
            gf_matchLivery(ac);
            matched += ac.liveryTitle.empty() ? 0 : 1;
        }
        benchmark::DoNotOptimize(matched);
    }
    // As a rate inverted over iterations × 10,000 aircraft, this reports time per aircraft.
    state.counters["per_aircraft"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFleetSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // A fraction between 0 and 1 of all match attempts that produced a title.
    state.counters["matched_share"] =
        static_cast<double>(matched) / (static_cast<double>(state.iterations()) * kFleetSize);
}
BENCHMARK(BM_MatchLivery)->Arg(0)->Arg(1)->ArgName("random")->Unit(benchmark::kMillisecond);

void BM_BuildLiveryIndex(benchmark::State& state) {
    BenchWorld world;
    LOG.value = false;
    for (auto _ : state) lf_build();
    // The size after the last of the five builds.
    state.counters["liveries"] = static_cast<double>(liveryTree.texts.size());
}
BENCHMARK(BM_BuildLiveryIndex)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
