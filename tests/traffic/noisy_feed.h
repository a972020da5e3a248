#pragma once
// Noisy feeds made from a true movement and judged against it. A true movement
// (a departure from a stand with its push back, taxi, hold, line-up, roll and climb;
// an arrival with its approach, roll-out, turn-off, taxi-in and parking; or an
// aircraft that stays on its stand) is sampled into feed lines the way real feeds
// go wrong, from a seed: spikes of a few lines far off, positions repeated over
// lines, speed fields at 0, gaps (over a lift-off or a touch-down too), a line
// every 1 to 10 s, and jitter at a stand or a holding point. The feed runs through
// the whole engine on the simulated clock (the parking world, the simulator played
// by the recording link, the trajectory checker on every tick), and what the
// simulator was shown is judged against the truth the feed came from.
#include <cstdint>
#include <string>
#include <vector>

namespace clv::test {

// The seeds' own random numbers (splitmix64): the same on every platform and
// library, unlike the standard distributions.
class NoisyRandom {
public:
    explicit NoisyRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // A whole number in [lo, hi].
    int between(int lo, int hi);
    // A real number in [lo, hi).
    double uniform(double lo, double hi);
    bool chance(double p) { return uniform(0.0, 1.0) < p; }

private:
    std::uint64_t state_;
};

enum class NoisyMovement { Departure, Arrival, Stand };
enum class NoisyNoise {
    Rates,      // a line every 1-10 s and the jitter at a stand or holding point only
    Spikes,     // 1-4 spikes of 1-5 lines 20-400 m off, taken back within 8 s, on the ground
    Repeats,    // each position on 2-3 lines in a row (a slow surface position rate)
    Speedless,  // ground lines whose speed field says 0 (all, or about half)
    Gaps,       // 1-2 silences of 5-120 s anywhere
    AirReturn,  // a silence over the lift-off or the touch-down: the feed comes back
                // in the air or on the ground
    Mixed,      // spikes, and by chance repeats, speedless lines and a silence
};

struct NoisyKind {
    NoisyMovement movement;
    NoisyNoise noise;
};

// Every kind the generator makes.
std::vector<NoisyKind> gf_noisyKinds();
std::string gf_noisyKindName(NoisyKind kind);

// What the engine made of one seed, judged against the truth.
struct NoisyResult {
    // The widest distance of a ground block from the true path (the truth's second
    // by second, or the straight line across a silence of the feed), on a roll and
    // elsewhere, metres.
    double worstRollMetres = 0.0;
    double worstElsewhereMetres = 0.0;
    // Lift-off and turn-off: seconds from the truth's (played 30 s later), or from the
    // window of the feed's lines around it when the truth's fell into a silence;
    // -1 when the movement has none.
    double liftOffSeconds = -1.0;
    double turnOffSeconds = -1.0;
    bool standLost = false;
    int shortLives = 0;  // objects taken out before they lived 20 s
    double longestMissingSeconds = 0.0;
    std::size_t objects = 0;
    std::size_t checkerFaults = 0;
    std::size_t lines = 0;
    // What the seed drew, and each judgement that failed.
    std::string noise;
    std::vector<std::string> faults;
    bool passed() const { return faults.empty(); }
};

// The judges' bounds.
inline constexpr double kNoisyRollMetres = 25.0;
inline constexpr double kNoisyElsewhereMetres = 50.0;
inline constexpr double kNoisyWithinSeconds = 10.0;
inline constexpr double kNoisyStandMetres = 10.0;
inline constexpr double kNoisyShortestLifeSeconds = 20.0;
inline constexpr double kNoisyMissingSeconds = 1.0;

// The times of the feeds' lines (seconds, in order) of `count` seeds from `first`, as
// they are made; empty when the airport the truth starts at cannot be read.
std::vector<std::vector<double>> gf_noisyFeedSeconds(NoisyKind kind, std::uint64_t first, std::uint64_t count);

// Makes the feed of one seed, runs it and judges it. When `checker` is false the
// trajectory checker does not run (its faults count 0).
NoisyResult gf_runNoisyFeed(NoisyKind kind, std::uint64_t seed, bool checker = true);

}  // namespace clv::test
