/*
 * Paces a proxy's reads through three timed phases counted from the start instant: a stall that
 * allows nothing, a slow phase governed by a token bucket, then free reading. gf_startPacing must
 * come first. After that, gf_readAllowance says how many bytes may be read now, gf_pacedRead takes
 * the bytes actually read out of the bucket, and gf_pacingWaitMs says how long a poll loop may
 * sleep. All of them share the bucket fields of Pacing.
 */
#include "tools/simproxy/read_pacing.h"

#include <algorithm>
#include <cmath>

namespace clv::simproxy {

namespace {

PacingClock::time_point lf_slowStart(const Pacing& p) { return p.start + p.plan.stall; }
PacingClock::time_point lf_slowEnd(const Pacing& p) { return lf_slowStart(p) + p.plan.slow; }

// The slow phase reads in pieces of this size (or its whole burst, if smaller),
// not a few bytes at every millisecond.
double lf_quantum(const Pacing& p) {
    // Example: slowRate 10000 gives a burst and quantum of 1000 bytes; slowRate 100000 gives
    // 10000, capped to 4096; slowRate 0 gives 0, raised to 1.
    return std::max(1.0, std::min(4096.0, static_cast<double>(p.plan.slowRate) * kSlowBurstSeconds));
}

int lf_msUntil(PacingClock::time_point now, PacingClock::time_point then) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
    // Rounds up so a wait never ends before `then`; a past deadline gives 0 and a far one at most
    // a minute.
    return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

// Fills the slow phase's bucket up to `now`; the bucket starts empty with the phase.
void lf_count(Pacing& p, PacingClock::time_point now) {
    const double burst = static_cast<double>(p.plan.slowRate) * kSlowBurstSeconds;
    // counted still holds the start instant during the stall, so tokens only begin accruing when
    // the slow phase begins.
    if (p.counted < lf_slowStart(p)) {
        p.counted = lf_slowStart(p);
        p.tokens = 0.0;
    }
    if (now <= p.counted) return;
    const double seconds = std::chrono::duration<double>(now - p.counted).count();
    // Example: slowRate 10000 over 0.05 s adds 500 tokens, but never beyond the 1000-byte burst.
    p.tokens = std::min(burst, p.tokens + seconds * static_cast<double>(p.plan.slowRate));
    p.counted = now;
}

}  // namespace

void gf_startPacing(Pacing& p, PacingClock::time_point now) {
    p.started = true;
    p.start = now;
    p.tokens = 0.0;
    p.counted = now;
}

PacingPhase gf_pacingPhase(const Pacing& p, PacingClock::time_point now) {
    if (!p.started) return PacingPhase::NotStarted;
    if (now < lf_slowStart(p)) return PacingPhase::Stall;
    if (now < lf_slowEnd(p)) return PacingPhase::Slow;
    return PacingPhase::Free;
}

std::size_t gf_readAllowance(Pacing& p, PacingClock::time_point now) {
    switch (gf_pacingPhase(p, now)) {
        case PacingPhase::Stall: return 0;
        case PacingPhase::Slow:
            lf_count(p, now);
            // The whole bucket is offered, but only once it holds a quantum; with 700 tokens and a
            // quantum of 1000 this returns 0.
            return p.tokens >= lf_quantum(p) ? static_cast<std::size_t>(std::floor(p.tokens)) : 0;
        default: return kUnpaced;
    }
}

void gf_pacedRead(Pacing& p, std::size_t bytes) { p.tokens = std::max(0.0, p.tokens - static_cast<double>(bytes)); }

int gf_pacingWaitMs(Pacing& p, PacingClock::time_point now) {
    switch (gf_pacingPhase(p, now)) {
        case PacingPhase::Stall: return lf_msUntil(now, lf_slowStart(p));
        case PacingPhase::Slow: {
            lf_count(p, now);
            // A full piece waits for a read, and a zero rate never refills, so only the phase end
            // changes anything; this also avoids dividing by zero below.
            if (p.tokens >= lf_quantum(p) || p.plan.slowRate == 0) return lf_msUntil(now, lf_slowEnd(p));
            // Until a piece may be read, or the phase ends.
            const auto refill =
                std::chrono::duration<double>((lf_quantum(p) - p.tokens) / static_cast<double>(p.plan.slowRate));
            const auto due = now + std::chrono::ceil<std::chrono::milliseconds>(refill);
            return lf_msUntil(now, std::min(due, lf_slowEnd(p)));
        }
        // NotStarted and Free are unpaced, so there is nothing to wait for.
        default: return -1;
    }
}

}  // namespace clv::simproxy
