// Reading the park airport's file at the size of the largest airports: 1,500
// stands with 100 options each, and the adjacency of 1,500 stands on its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_measures.h"
#include "airports/files/apf_writer.h"
#include "airports/files/stand_adjacency.h"
#include "airports/parking/apf_reader.h"
#include "core/geodesy.h"

namespace {

// The fixed seed makes every call produce the same stand positions and radii, so each run reads
// the same file and the two adjacency benches see the same layout.
constexpr int kHubStands = 1500;
constexpr int kHubOptionsPerStand = 100;

// 1,500 stands on about 2.5 by 2.5 km, radii 8 to 40 m, as at a large hub.
std::vector<clv::Stand> lf_hubStands(int optionsPerStand) {
    std::mt19937 random(1500);
    std::uniform_real_distribution<double> lat(50.02, 50.045);
    std::uniform_real_distribution<double> lon(8.53, 8.57);
    std::uniform_real_distribution<double> radius(8.0, 40.0);
    const char* airlines[] = {"DLH", "CLH", "EWG", "UAE", "BAW", "AFR", "KLM", "UAL", "DAL", "CCA"};
    const char* types[] = {"A320", "A20N", "A319", "B738", "B77W", "A359", "A388", "E190", "CRJ9", "B748"};
    std::vector<clv::Stand> stands;
    stands.reserve(kHubStands);
    for (int s = 0; s < kHubStands; ++s) {
        std::vector<clv::StandOption> options;
        for (int k = 0; k < optionsPerStand; ++k) {
            clv::StandOption o;
            o.airline = airlines[(s + k) % 10];
            o.type = types[(s * 3 + k) % 10];
            // Every third option gets a registration; e.g. stand 1, option 3 gives (7 + 3) % 1000
            // = 10, so "D-A010".
            o.registration = k % 3 == 0 ? fmt::format("D-A{:03}", (s * 7 + k) % 1000) : "";
            o.callsign = fmt::format("{}{}", o.airline, 100 + k);
            // Every fourth option also gets a second callsign, its first with "A" added.
            o.secondCallsign = k % 4 == 0 ? o.callsign + "A" : "";
            // Each option covers two consecutive half-hours out of 48; option 47 sets bits 47 and
            // 0, wrapping to the start of the day.
            o.hours.set(static_cast<std::uint32_t>(k % 48));
            o.hours.set(static_cast<std::uint32_t>((k + 1) % 48));
            o.id = static_cast<std::uint32_t>(k + 1);
            o.weekday = static_cast<std::uint32_t>(1 + k % 7);
            // Every fifth option has real 0, matching kSoftOptions; the others match kRealOptions.
            o.real = k % 5 == 0 ? 0 : 1;
            options.push_back(std::move(o));
        }
        // Stands are named V0 to V1499, and every third one is a ramp.
        stands.emplace_back(fmt::format("V{}", s), std::move(options), lat(random), lon(random), 1.0, radius(random),
                            clv::StandKinds{.ramp = s % 3 == 0});
    }
    return stands;
}

// airports/BENCH.xml below a folder of its own, written in a child process so
// that the writing does not count in the reader's peak.
class GeneratedApf {
public:
    GeneratedApf() : folder_(std::filesystem::temp_directory_path() / fmt::format("clv-apf-bench-{}", getpid())) {
        std::filesystem::create_directories(folder_ / "airports");
        const pid_t child = fork();
        // The child writes the file and exits with 0 only on success; _exit ends it without
        // running the exit handlers and static destructors it inherited.
        if (child == 0) _exit(write(folder_) ? 0 : 1);
        int status = 0;
        // If the fork fails, the wait fails, or the child did not exit cleanly with 0, the parent
        // writes the file itself; that writing then counts in its peak.
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            write(folder_);
    }
    ~GeneratedApf() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when the folder cannot be
        // removed.
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& folder() const { return folder_; }

private:
    static bool write(const std::filesystem::path& folder) {
        clv::ApfData data;
        data.airport_name = "Bench Hub";
        data.publisher = "stock";
        data.altitude = 364;
        data.stands = lf_hubStands(kHubOptionsPerStand);
        // This flag is set in whichever process writes, so when the child writes, the parent's
        // value stays untouched.
        handmadeFile = true;
        // An empty error text from the writer means the file was written.
        return gf_writeApf(data, folder / "airports" / "BENCH.xml", kApfLearnedMode).empty();
    }
    std::filesystem::path folder_;
};

void BM_ReadApf1500Stands100Options(benchmark::State& state) {
    // Static, so the file is generated only on the first call, and the peak below is taken after
    // generation but before any read.
    static const GeneratedApf file;
    static const double peakBeforeReading = clv::bench::gf_peakRssMiB();
    const std::filesystem::path previous = std::filesystem::current_path();
    // The read takes the path "airports/BENCH.xml" relative to the working directory, which is
    // restored at the end.
    std::filesystem::current_path(file.folder());
    apfReadHooks.parkAirportCode = [] { return std::string("BENCH"); };
    std::size_t stands = 0;
    std::size_t adjacent = 0;
    for (auto _ : state) {
        // Cleared before each read, so that the counts below describe a single read.
        standList.clear();
        clv::ApfInfo summary;
        clv::QualityFactors quality;
        const std::string failure = gf_readApf("airports/BENCH.xml", summary, quality);
        if (!failure.empty()) state.SkipWithError(failure.c_str());
        stands = standList.size();
        adjacent = 0;
        // Sums every stand's own adjacency list, so a pair adjacent both ways counts twice.
        for (const clv::Stand& s : standList) adjacent += s.adjacent.size();
    }
    state.counters["stands"] = static_cast<double>(stands);
    state.counters["adjacent_entries"] = static_cast<double>(adjacent);
    state.counters["peak_rss_before_reading_MiB"] = peakBeforeReading;
    state.counters["peak_rss_MiB"] = clv::bench::gf_peakRssMiB();
    // Resets the global list and the hooks so that later benchmarks start from defaults.
    standList = {};
    apfReadHooks = {};
    std::filesystem::current_path(previous);
}
BENCHMARK(BM_ReadApf1500Stands100Options)->Unit(benchmark::kMillisecond);

void BM_Adjacency1500Stands(benchmark::State& state) {
    // Stands without options, so copying them in each iteration stays cheap.
    const std::vector<clv::Stand> hub = lf_hubStands(0);
    for (auto _ : state) {
        // The copy and the numbering of ids 1 to 1,500 happen outside the timed part.
        state.PauseTiming();
        std::vector<clv::Stand> stands = hub;
        for (std::size_t k = 0; k < stands.size(); ++k) stands[k].id = static_cast<std::uint32_t>(k + 1);
        state.ResumeTiming();
        gf_computeAdjacency(stands);
        benchmark::DoNotOptimize(stands.data());
    }
}
BENCHMARK(BM_Adjacency1500Stands)->Unit(benchmark::kMillisecond);

// The rule over every ordered pair, for comparison.
void BM_AdjacencyAllPairs1500Stands(benchmark::State& state) {
    const std::vector<clv::Stand> hub = lf_hubStands(0);
    for (auto _ : state) {
        std::size_t adjacent = 0;
        for (const clv::Stand& a : hub) {
            for (const clv::Stand& b : hub) {
                // Every ordered pair other than a stand with itself is tested, so 1,500 × 1,499 =
                // 2,248,500 tests per iteration.
                if (&a == &b) continue;
                // Two stands are adjacent when their radii together exceed 1.1 times the distance
                // between their centres.
                if (a.radius + b.radius > 1.1 * gf_distanceNm(a.latitude, a.longitude, b.latitude, b.longitude)) ++adjacent;
            }
        }
        benchmark::DoNotOptimize(adjacent);
    }
}
BENCHMARK(BM_AdjacencyAllPairs1500Stands)->Unit(benchmark::kMillisecond);

}  // namespace
