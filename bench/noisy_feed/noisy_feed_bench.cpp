// Runs thousands of seeds of every kind of noisy feed through the whole engine and
// prints, per kind, how far the aircraft strayed from its truth: the worst distance
// from the true path on a roll and elsewhere, the worst lift-off and turn-off, the
// stands lost, the objects that lived under 20 s, the longest time missing, and the
// worst seed with what it drew and what failed (a row for the fixed set).
//
//   clv_noisy_feed_bench [--seeds N] [--first S] [--kind departure/spikes] [--no-checker] [--list]
//
// --list prints every seed's verdict and its first failed judgement too.
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "traffic/noisy_feed.h"

namespace {

using clv::test::NoisyKind;
using clv::test::NoisyResult;

struct Worst {
    double value = -1.0;
    std::uint64_t seed = 0;
    void take(double v, std::uint64_t s) {
        if (v > value) {
            value = v;
            seed = s;
        }
    }
};

// How bad a seed is: its failed judgements first, then how near its bounds it came.
double lf_badness(const NoisyResult& r) {
    return static_cast<double>(r.faults.size()) * 1000.0 + r.worstRollMetres / clv::test::kNoisyRollMetres +
           r.worstElsewhereMetres / clv::test::kNoisyElsewhereMetres;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seeds = 1000;
    std::uint64_t first = 1;
    std::string only;
    bool checker = true;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seeds" && i + 1 < argc) {
            seeds = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--first" && i + 1 < argc) {
            first = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--kind" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--no-checker") {
            checker = false;
        } else if (a == "--list") {
            list = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seeds N] [--first S] [--kind NAME] [--no-checker] [--list]\n", argv[0]);
            return 2;
        }
    }
    fmt::print("{:<22} {:>6} {:>6} {:>9} {:>9} {:>9} {:>9} {:>6} {:>6} {:>8} {:>7}\n", "kind", "seeds", "failed",
               "roll m", "else m", "liftoff s", "turnoff s", "stands", "<20 s", "missing", "checker");
    for (const NoisyKind kind : clv::test::gf_noisyKinds()) {
        const std::string name = clv::test::gf_noisyKindName(kind);
        if (!only.empty() && name != only) continue;
        Worst roll, elsewhere, liftOff, turnOff, missing, worst;
        std::size_t failed = 0, standsLost = 0, shortLives = 0, checkerSeeds = 0;
        NoisyResult worstResult;
        for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
            const NoisyResult r = clv::test::gf_runNoisyFeed(kind, seed, checker);
            if (list)
                fmt::print("  {} seed {}: {} ({} fault(s)) {}\n", name, seed, r.passed() ? "passes" : "FAILS",
                           r.faults.size(), r.faults.empty() ? std::string() : r.faults.front());
            roll.take(r.worstRollMetres, seed);
            elsewhere.take(r.worstElsewhereMetres, seed);
            liftOff.take(r.liftOffSeconds, seed);
            turnOff.take(r.turnOffSeconds, seed);
            missing.take(r.longestMissingSeconds, seed);
            if (!r.passed()) ++failed;
            if (r.standLost) ++standsLost;
            shortLives += static_cast<std::size_t>(r.shortLives);
            if (r.checkerFaults > 0) ++checkerSeeds;
            const double bad = lf_badness(r);
            if (bad > worst.value) {
                worst.take(bad, seed);
                worstResult = r;
            }
        }
        const auto seconds = [](const Worst& w) { return w.value < 0.0 ? std::string("-") : fmt::format("{:.1f}", w.value); };
        fmt::print("{:<22} {:>6} {:>6} {:>9.1f} {:>9.1f} {:>9} {:>9} {:>6} {:>6} {:>8.2f} {:>7}\n", name, seeds, failed,
                   roll.value, elsewhere.value, seconds(liftOff), seconds(turnOff), standsLost, shortLives,
                   missing.value, checkerSeeds);
        fmt::print("  worst seeds: roll {} elsewhere {} lift-off {} turn-off {} missing {}\n", roll.seed,
                   elsewhere.seed, liftOff.seed, turnOff.seed, missing.seed);
        fmt::print("  worst seed {}: {}\n", worst.seed, worstResult.noise);
        for (std::size_t k = 0; k < worstResult.faults.size() && k < 4; ++k)
            fmt::print("    {}\n", worstResult.faults[k]);
        std::fflush(stdout);
    }
    return 0;
}
