// Noisy feeds made from a true movement by the generator, run through the whole
// engine and judged against the truth they came from: a fixed set of seeds of every
// kind. The bench (clv_noisy_feed_bench) runs thousands; a seed it finds failing
// becomes a row here.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "noisy_feed.h"

namespace clv::test {
namespace {

std::string lf_figures(const NoisyResult& r) {
    return fmt::format(
        "{} lines ({}); from the true path {:.1f} m on a roll, {:.1f} m elsewhere; lift-off {:.1f} s, turn-off {:.1f} s "
        "off; {}; {} object(s), {} under 20 s, missing {:.2f} s at most; checker faults {}",
        r.lines, r.noise, r.worstRollMetres, r.worstElsewhereMetres, r.liftOffSeconds, r.turnOffSeconds,
        r.standLost ? "stand lost" : "stand kept", r.objects, r.shortLives, r.longestMissingSeconds, r.checkerFaults);
}

// The seeds' numbers are the generator's own: the same on every platform.
TEST(NoisyFeed, TheSeedsDrawTheSameNumbersEverywhere) {
    NoisyRandom r(0);
    EXPECT_EQ(r.next(), 0xE220A8397B1DCDAFull);  // splitmix64's first number from 0
    NoisyRandom a(42), b(42);
    for (int i = 0; i < 100; ++i) {
        const int x = a.between(1, 10);
        EXPECT_EQ(x, b.between(1, 10));
        EXPECT_GE(x, 1);
        EXPECT_LE(x, 10);
        const double u = a.uniform(20.0, 400.0);
        EXPECT_EQ(u, b.uniform(20.0, 400.0));
        EXPECT_GE(u, 20.0);
        EXPECT_LT(u, 400.0);
    }
}

struct NoisySeedRow {
    NoisyKind kind;
    std::uint64_t seed;
    // Empty: judged in the test command. Otherwise the engine's fault that makes the
    // seed fail for now; the row runs once that fault is mended (see kRunWaiting).
    const char* waitsFor;
};

// Rows that wait for a fault to be mended run when this is true.
constexpr bool kRunWaiting = false;

TEST(NoisyFeed, EverySeedOfTheFixedSetKeepsToItsTruth) {
    const NoisySeedRow rows[] = {
        {{NoisyMovement::Departure, NoisyNoise::Rates}, 1, ""},
    };
    for (const NoisySeedRow& row : rows) {
        const std::string name = fmt::format("{} seed {}", gf_noisyKindName(row.kind), row.seed);
        SCOPED_TRACE(name);
        if (row.waitsFor[0] != '\0' && !kRunWaiting) {
            fmt::print("[noisy feed] {}: waits for {}\n", name, row.waitsFor);
            continue;
        }
        const NoisyResult r = gf_runNoisyFeed(row.kind, row.seed);
        fmt::print("[noisy feed] {}: {}\n", name, lf_figures(r));
        EXPECT_TRUE(r.passed()) << lf_figures(r);
        for (const std::string& f : r.faults) ADD_FAILURE() << f;
    }
}

}  // namespace
}  // namespace clv::test
