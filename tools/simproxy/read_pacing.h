#pragma once
// How fast the proxy reads what the client sends: a simulator that stops
// reading for a while (loading scenery, a busy PC), then takes only a slow
// link's worth, then reads as it comes. Before the plan is started, and after
// it has run out, everything is read.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace clv::simproxy {

using PacingClock = std::chrono::steady_clock;

struct PacingPlan {
    std::chrono::milliseconds stall{0};  // nothing is read
    std::chrono::milliseconds slow{0};   // at most slowRate bytes per second are read
    std::uint64_t slowRate = 0;
};

enum class PacingPhase { NotStarted, Stall, Slow, Free };

struct Pacing {
    PacingPlan plan;
    bool started = false;
    PacingClock::time_point start{};
    // The slow phase's bucket: bytes it may read now, and when that was last counted.
    double tokens = 0.0;
    PacingClock::time_point counted{};
};

// The slow phase never lets more than a tenth of a second's worth through at once;
// it reads in pieces of up to 4096 bytes (or that tenth, if smaller).
inline constexpr double kSlowBurstSeconds = 0.1;
inline constexpr std::size_t kUnpaced = SIZE_MAX;

void gf_startPacing(Pacing& p, PacingClock::time_point now);
PacingPhase gf_pacingPhase(const Pacing& p, PacingClock::time_point now);
// Bytes that may be read at `now` (kUnpaced outside the stall and the slow phase).
std::size_t gf_readAllowance(Pacing& p, PacingClock::time_point now);
// Counts bytes read against the slow phase's allowance.
void gf_pacedRead(Pacing& p, std::size_t bytes);
// How long until the allowance or the phase changes (for the wait between
// reads); -1 while nothing will change without a read.
int gf_pacingWaitMs(Pacing& p, PacingClock::time_point now);

}  // namespace clv::simproxy
