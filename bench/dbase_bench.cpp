/*
 * Measures the time and peak memory of reading a dbase.xml of 200,000 registrations. On the first
 * call, GeneratedDbase builds a text listing, converts it with gf_dbaseListingToXml and writes it
 * to a temporary file, preferably in a child process. The benchmark then reads the file into a
 * fresh Dbase in each iteration. The file is removed when the static object is destroyed at exit.
 */
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench_measures.h"
#include "liveries/dbase.h"
#include "tools/dbasetool/dbase_listing.h"

namespace {

constexpr int kRegistrations = 200'000;

// A dbase.xml of the size of the real one, generated once through the tool. The
// generation runs in a child process, so that its memory does not count in the
// peak of the reader.
class GeneratedDbase {
public:
    // The process id in the name keeps runs in parallel from writing the same file.
    GeneratedDbase() : path_(std::filesystem::temp_directory_path() / fmt::format("clv-dbase-bench-{}.xml", getpid())) {
        const pid_t child = fork();
        if (child == 0) {
            write(path_);
            // The child exits with 0 once the write returns, so the parent falls back to writing
            // only when the fork fails or the child does not end normally.
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            write(path_);  // no child: generate here
    }
    ~GeneratedDbase() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    static void write(const std::filesystem::path& path) {
        const std::array<const char*, 10> airlines{"DLH", "BAW", "AFR", "KLM", "UAL",
                                                   "DAL", "RYR", "EZY", "FDX", "PVT"};
        const std::array<const char*, 10> types{"A320", "A20N", "A319", "B738", "B38M",
                                                "B77W", "A359", "E190", "C172", "MD11"};
        const std::array<const char*, 8> prefixes{"D-", "G-", "F-", "EI", "N", "HB-", "OE-", "PH-"};
        std::string listing =
            "aircrafts A320,A20N,A319,B738,B38M,B77W,A359,E190,C172,MD11\n"
            "high_performance F16\nheavy B77W,A359,MD11\nlarge A320,A20N,A319,B738,B38M,E190\n"
            "buzjet C56X\nrotorcraft EC35\ncargo_types MD11\n"
            "ICAO_airlines DLH,BAW,AFR,KLM,UAL,DAL,RYR,EZY,FDX,PVT,ZZZ\ncargo_operators FDX\n"
            "wingspans A320;35.8\nwingspans B77W;64.8\nsimaddons20 EDDF\n";
        // About 32 bytes are reserved per registration line.
        listing.reserve(listing.size() + kRegistrations * 32);
        constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int i = 0; i < kRegistrations; ++i) {
            std::string suffix;
            // Four base-36 digits of i, lowest first; e.g. i = 37 gives "BBAA", unique for every i
            // below 36⁴.
            for (int n = i, k = 0; k < 4; ++k, n /= 36) suffix += kAlphabet[static_cast<std::size_t>(n % 36)];
            const auto a = static_cast<std::size_t>(i % 10);
            // The airline changes on every line and the type every ten lines; e.g. i = 0 gives
            // "dbase D-AAAA;DLH;A320;;".
            const auto t = static_cast<std::size_t>((i / 10) % 10);
            // The suffix alone is unique; the prefix only varies the spellings.
            listing += fmt::format("dbase {}{};{};{};;{}\n", prefixes[static_cast<std::size_t>(i % 8)], suffix,
                                   airlines[a], types[t], a == 8 ? "1" : "");
        }
        std::ofstream(path, std::ios::binary) << gf_dbaseListingToXml(listing);
    }

    std::filesystem::path path_;
};

void BM_ReadDbase200k(benchmark::State& state) {
    static const GeneratedDbase file;
    // The program's own peak before the first read; the reads add theirs on top.
    static const double peakBeforeReading = clv::bench::gf_peakRssMiB();
    std::size_t read = 0;
    for (auto _ : state) {
        // A fresh Dbase in each iteration, so registrations do not accumulate across reads.
        clv::Dbase db;
        gf_readDbaseFile(file.path(), db);
        read = db.registrations.size();
        benchmark::DoNotOptimize(read);
    }
    state.counters["registrations"] = static_cast<double>(read);
    state.counters["peak_rss_before_reading_MiB"] = peakBeforeReading;
    state.counters["peak_rss_MiB"] = clv::bench::gf_peakRssMiB();
}
BENCHMARK(BM_ReadDbase200k)->Unit(benchmark::kMillisecond);

}  // namespace
