#include "noisy_feed.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "airports/parking/noisy_stand_world.h"
#include "airports/parking/static_parking.h"
#include "movement_support.h"

namespace clv::test {

namespace {

constexpr std::uint32_t kNfHexid = 0x4B1801;
constexpr double kNfRunwayDegrees = 90.0;
// The ground blocks stand at the terrain plus the static CG the simulator reports.
constexpr double kNfCgFeet = 6.0;
constexpr double kNfAirborneAboveFeet = 1.0;
constexpr double kNfMetresPerKnotSecond = kMetresPerNm / 3600.0;
// A spike's lines and the line that takes it back come within this time.
constexpr std::uint32_t kNfSpikeTicks = 800;
// The truth around a block's play time that its path is looked for in.
constexpr std::uint32_t kNfPathWindowTicks = 6000;
// A silence of the feed: lines farther apart than this.
constexpr std::uint32_t kNfSilenceTicks = 1000;
constexpr std::uint32_t kNfWithinTicks = 1000;
constexpr std::uint32_t kNfShortestLifeTicks = 2000;
constexpr std::uint32_t kNfMissingTicks = 100;
// A roll whose nose is this far off the runway has turned off.
constexpr double kNfTurnOffDegrees = 15.0;
// An aircraft whose stream runs dry in the air flies on for 8 samples of 8 s (and
// lands on the way when it was landing), one whose stream runs dry on a roll rolls
// on for 10 of 3 s; it is then taken out. A silence longer than that is a removal
// and a new object where the feed comes back, not an aircraft missing.
constexpr std::uint32_t kNfDryFlightTicks = 8 * 800;
// A landing may touch down on its first sample and roll on with the rest, 3 s each.
constexpr std::uint32_t kNfDryLandingTicks = 8 * 300;
constexpr std::uint32_t kNfDryRollTicks = 10 * 300;

enum class NfPhase { Stand, PushBack, Taxi, Hold, Roll, Air };

struct NfTruthPoint {
    std::uint32_t tick = 0;
    LatLon at{};
    double knots = 0.0;
    double track = 0.0;     // degrees, the way it moves
    double height = 0.0;    // feet above the ground; 0 on the ground
    double vs = 0.0;        // feet per minute
    NfPhase phase = NfPhase::Stand;
};

struct NfTruth {
    std::vector<NfTruthPoint> points;  // one a second
    LatLon stand{};
    std::uint32_t pushStart = 0;  // the first second off the stand (departure)
    std::uint32_t liftOff = 0;
    std::uint32_t touchDown = 0;
    std::uint32_t turnOff = 0;
    std::uint32_t parked = 0;  // on the stand again (arrival)
};

// Moves the truth on second by second.
struct NfCursor {
    NfTruth& truth;
    LatLon at{};
    double track = 0.0;
    double knots = 0.0;
    double height = 0.0;
    std::uint32_t tick = 100;

    void mark(NfPhase phase, double vs = 0.0) {
        truth.points.push_back(NfTruthPoint{tick, at, knots, std::fmod(track + 360.0, 360.0), height, vs, phase});
    }
    void go(int seconds, NfPhase phase, double accel = 0.0, double turnRate = 0.0, double vs = 0.0) {
        for (int i = 0; i < seconds; ++i) {
            at = offset(at, track + turnRate / 2.0, (knots + accel / 2.0) * kNfMetresPerKnotSecond);
            track = std::fmod(track + turnRate + 360.0, 360.0);
            knots = std::max(0.0, knots + accel);
            if (height > 0.0 || vs > 0.0) height = std::max(0.0, height + vs / 60.0);
            tick += 100;
            mark(phase, vs);
        }
    }
};

LatLon lf_nfStandPoint() {
    const Stand& s = standList.at(0);
    return LatLon{s.latitude, s.longitude};
}

NfTruth lf_nfDeparture() {
    NfTruth t;
    t.stand = lf_nfStandPoint();
    NfCursor c{t, t.stand, 90.0};
    c.mark(NfPhase::Stand);
    c.go(120, NfPhase::Stand);
    t.pushStart = c.tick + 100;
    c.track = 270.0;  // tail first, the nose east
    c.knots = 3.0;
    c.go(30, NfPhase::PushBack);
    c.knots = 0.0;
    c.go(10, NfPhase::Hold);
    c.track = 90.0;
    c.knots = 6.0;
    c.go(15, NfPhase::Taxi, 0.0, 6.0);  // round to the south
    c.knots = 12.0;
    c.go(65, NfPhase::Taxi);
    c.knots = 0.0;
    c.go(40, NfPhase::Hold);
    c.knots = 8.0;
    c.go(15, NfPhase::Taxi, 0.0, -6.0);  // lining up, east
    c.track = kNfRunwayDegrees;
    c.go(50, NfPhase::Roll, 3.0);
    t.liftOff = c.tick + 100;
    c.height = 10.0;
    c.go(60, NfPhase::Air, 0.0, 0.0, 2000.0);
    return t;
}

// The approach and roll-out onto the runway from `threshold`, the turn-off north
// and the taxi to the stand.
NfTruth lf_nfArrivalFrom(LatLon threshold, LatLon* turnedOffAt) {
    NfTruth t;
    t.stand = lf_nfStandPoint();
    constexpr double kApproachHeight = 1200.0;
    constexpr double kApproachFpm = -700.0;
    const int seconds = static_cast<int>(std::lround(kApproachHeight / -kApproachFpm * 60.0));
    NfCursor c{t, offset(threshold, kNfRunwayDegrees + 180.0, seconds * 140.0 * kNfMetresPerKnotSecond), kNfRunwayDegrees,
             140.0, kApproachHeight};
    c.mark(NfPhase::Air, kApproachFpm);
    c.go(seconds, NfPhase::Air, 0.0, 0.0, kApproachFpm);
    c.height = 0.0;
    t.touchDown = c.tick;
    t.points.back().height = 0.0;
    t.points.back().phase = NfPhase::Roll;
    c.knots = 130.0;
    c.go(50, NfPhase::Roll, -2.2);  // down to 20 kt
    for (int i = 0; i < 45; ++i) {
        c.go(1, NfPhase::Taxi, 0.0, -2.0);  // off to the north
        if (t.turnOff == 0 && std::fabs(gf_headingDiff(c.track * kDegToRad, kNfRunwayDegrees * kDegToRad)) * kRadToDeg >=
                                  kNfTurnOffDegrees)
            t.turnOff = c.tick;
    }
    if (turnedOffAt != nullptr) *turnedOffAt = c.at;
    c.track = 0.0;
    const double toStand = metresBetween(c.at, t.stand);
    c.knots = 15.0;
    c.go(static_cast<int>((toStand - 60.0) / (15.0 * kNfMetresPerKnotSecond)), NfPhase::Taxi);
    c.track = gf_bearing(c.at, t.stand) * kRadToDeg;
    c.knots = 5.0;
    while (metresBetween(c.at, t.stand) > 5.0 * kNfMetresPerKnotSecond) c.go(1, NfPhase::Taxi);
    c.at = t.stand;
    c.knots = 0.0;
    c.tick += 100;
    c.mark(NfPhase::Stand);
    t.parked = c.tick;
    c.go(120, NfPhase::Stand);
    return t;
}

NfTruth lf_nfArrival() {
    // Where the turn-off ends from a first try sets the runway so that the
    // taxi-in runs straight north to the stand.
    const LatLon stand = lf_nfStandPoint();
    const LatLon first = offset(stand, 180.0, 900.0);
    LatLon end{};
    (void)lf_nfArrivalFrom(first, &end);
    const double east = (end.lon - stand.lon) * std::cos(stand.lat * kDegToRad) * 60.0 * kMetresPerNm;
    return lf_nfArrivalFrom(offset(first, 270.0, east), nullptr);
}

NfTruth lf_nfStanding() {
    NfTruth t;
    t.stand = lf_nfStandPoint();
    NfCursor c{t, t.stand, 90.0};
    c.mark(NfPhase::Stand);
    c.go(400, NfPhase::Stand);
    return t;
}

// ---- the feed ---------------------------------------------------------------------------------------

struct NfLine {
    std::uint32_t tick = 0;
    LatLon at{};
    double height = 0.0;
    double knots = 0.0;
    double track = 0.0;
    double vs = 0.0;
    bool spike = false;
};

const NfTruthPoint& lf_nfTruthAt(const NfTruth& t, std::uint32_t tick) {
    const auto it = std::lower_bound(t.points.begin(), t.points.end(), tick,
                                     [](const NfTruthPoint& p, std::uint32_t k) { return p.tick < k; });
    return it == t.points.end() ? t.points.back() : *it;
}

NfLine lf_nfLineAt(const NfTruth& t, std::uint32_t tick) {
    const NfTruthPoint& p = lf_nfTruthAt(t, tick);
    return NfLine{tick, p.at, p.height, p.knots, p.track, p.vs, false};
}

struct NfFeed {
    std::vector<NfLine> lines;
    std::string noise;
    // The lines on either side of a silence: a later gap keeps them, so that two gaps
    // that overlap make two silences of at most 120 s, never one longer.
    std::vector<std::uint32_t> bounds;
};

void lf_nfAddGap(NfFeed& f, std::uint32_t from, std::uint32_t ticks) {
    const auto bound = [&](const NfLine& l) { return std::find(f.bounds.begin(), f.bounds.end(), l.tick) != f.bounds.end(); };
    std::erase_if(f.lines, [&](const NfLine& l) { return l.tick > from && l.tick < from + ticks && !bound(l); });
    const auto after = std::find_if(f.lines.begin(), f.lines.end(), [&](const NfLine& l) { return l.tick > from; });
    if (after != f.lines.begin()) f.bounds.push_back(std::prev(after)->tick);
    if (after != f.lines.end()) f.bounds.push_back(after->tick);
    f.noise += fmt::format("; silent {:.0f} s from {:.0f} s", ticks / 100.0, from / 100.0);
}

void lf_nfAddSpikes(NfFeed& f, const NfTruth& t, NoisyRandom& r) {
    const int count = r.between(1, 4);
    for (int k = 0; k < count; ++k) {
        // A ground line with the next within 10 s, not where an earlier spike is.
        std::vector<std::size_t> places;
        for (std::size_t i = 2; i + 2 < f.lines.size(); ++i) {
            const NfLine& a = f.lines[i];
            const NfLine& b = f.lines[i + 1];
            if (a.height > 0.0 || b.height > 0.0 || a.spike || b.spike || f.lines[i - 1].spike) continue;
            if (b.tick - a.tick > kNfSilenceTicks) continue;
            if (lf_nfTruthAt(t, a.tick + kNfSpikeTicks).height > 0.0) continue;
            places.push_back(i);
        }
        if (places.empty()) return;
        const std::size_t i = places[static_cast<std::size_t>(r.between(0, static_cast<int>(places.size()) - 1))];
        const int n = r.between(1, 5);
        const double metres = r.uniform(20.0, 400.0);
        const double bearing = r.uniform(0.0, 360.0);
        const std::uint32_t from = f.lines[i].tick;
        const std::uint32_t span = std::min(f.lines[i + 1].tick - from, kNfSpikeTicks);
        const double knots = f.lines[i].knots;
        std::vector<NfLine> spike;
        for (int j = 0; j < n; ++j) {
            NfLine l = lf_nfLineAt(t, from + span * static_cast<std::uint32_t>(j) / static_cast<std::uint32_t>(n));
            l.at = offset(l.at, bearing, metres);
            l.knots = knots;
            l.spike = true;
            spike.push_back(l);
        }
        // Taken back within the span: by the next line, or by one put there.
        if (f.lines[i + 1].tick - from > kNfSpikeTicks) {
            NfLine back = lf_nfLineAt(t, from + kNfSpikeTicks);
            back.knots = knots;
            spike.push_back(back);
        }
        f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(i));
        f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(i), spike.begin(), spike.end());
        f.noise += fmt::format("; spike of {} line(s) {:.0f} m at {:.0f} deg at {:.2f} s", n, metres, bearing,
                               from / 100.0);
    }
}

NfFeed lf_nfMakeFeed(const NfTruth& t, NoisyKind kind, NoisyRandom& r) {
    NfFeed f;
    const NoisyNoise noise = kind.noise;
    const bool mixed = noise == NoisyNoise::Mixed;
    const bool repeats = noise == NoisyNoise::Repeats || (mixed && r.chance(0.5));
    const bool speedless = noise == NoisyNoise::Speedless || (mixed && r.chance(0.5));
    const int every = repeats ? r.between(1, 4) : r.between(1, 10);
    f.noise = fmt::format("a line every {} s", every);

    // The lines at the truth, every `every` seconds give or take one.
    std::uint32_t tick = t.points.front().tick;
    while (tick <= t.points.back().tick) {
        NfLine l = lf_nfLineAt(t, tick);
        const NfPhase phase = lf_nfTruthAt(t, tick).phase;
        if (phase == NfPhase::Stand || phase == NfPhase::Hold) {
            // Where it stands, a few metres off and its track anywhere.
            l.at = offset(l.at, r.uniform(0.0, 360.0), r.uniform(0.0, 4.0));
            l.track = r.uniform(0.0, 360.0);
        }
        f.lines.push_back(l);
        const int step = std::clamp(every + r.between(-1, 1), 1, 10);
        tick += static_cast<std::uint32_t>(step) * 100;
    }
    if (repeats) {
        const int times = r.between(2, 3);
        f.noise += fmt::format("; each ground position on {} lines", times);
        int k = 0;
        LatLon held{};
        for (NfLine& l : f.lines) {
            if (l.height > 0.0) {
                k = 0;
                continue;
            }
            if (k % times == 0) held = l.at;
            l.at = held;
            ++k;
        }
    }
    if (speedless) {
        const double share = r.chance(0.5) ? 1.0 : 0.5;
        f.noise += fmt::format("; {:.0f}% of the ground lines at 0 kt", share * 100.0);
        for (NfLine& l : f.lines)
            if (l.height <= 0.0 && r.chance(share)) l.knots = 0.0;
    }
    const std::uint32_t first = t.points.front().tick;
    const std::uint32_t last = t.points.back().tick;
    if (noise == NoisyNoise::Gaps || (mixed && r.chance(0.5))) {
        const int gaps = noise == NoisyNoise::Gaps ? r.between(1, 2) : 1;
        for (int g = 0; g < gaps; ++g) {
            const auto ticks = static_cast<std::uint32_t>(r.between(5, 120)) * 100;
            const auto from = static_cast<std::uint32_t>(r.uniform(first + 2000.0, std::max(first + 2000.0, last - ticks - 2000.0)));
            lf_nfAddGap(f, from, ticks);
        }
    }
    if (noise == NoisyNoise::AirReturn) {
        const std::uint32_t event = t.liftOff != 0 ? t.liftOff : t.touchDown;
        // Lines come again at least 20 s before the truth ends.
        const int longest = std::min(120, static_cast<int>((last - event) / 100) - 20);
        const auto ticks = static_cast<std::uint32_t>(r.between(10, std::max(10, longest))) * 100;
        const auto before = static_cast<std::uint32_t>(r.between(1, static_cast<int>(ticks / 100) - 1)) * 100;
        lf_nfAddGap(f, event - before, ticks);
    }
    if (noise == NoisyNoise::Spikes || mixed) lf_nfAddSpikes(f, t, r);
    return f;
}

// ---- judging ----------------------------------------------------------------------------------------

struct NfChord {
    std::uint32_t from = 0, to = 0;
    LatLon a{}, b{};
};

// The window a truth event is judged in: around the truth when the feed has lines
// within 10 s on both sides of it, else from the line before it to the line after.
struct NfEventWindow {
    std::uint32_t truth = 0;
    std::uint32_t before = 0, after = 0;  // the feed's lines around it
    bool silent = false;
    double secondsOff(std::uint32_t seen) const {
        const std::int64_t s = seen;
        if (!silent) return std::fabs(static_cast<double>(s - truth - kSampleDelayTicks)) / 100.0;
        // No line after it: the feed ended before it, and only too early is judged.
        const std::int64_t lo = std::int64_t{before} + kSampleDelayTicks;
        const std::int64_t hi = after == std::numeric_limits<std::uint32_t>::max()
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : std::int64_t{after} + kSampleDelayTicks;
        if (s < lo) return static_cast<double>(lo - s) / 100.0;
        if (s > hi) return static_cast<double>(s - hi) / 100.0;
        return 0.0;
    }
};

NfEventWindow lf_nfWindow(const NfFeed& f, std::uint32_t truth) {
    NfEventWindow w;
    w.truth = truth;
    w.before = 0;
    w.after = std::numeric_limits<std::uint32_t>::max();
    for (const NfLine& l : f.lines) {
        if (l.spike) continue;
        if (l.tick <= truth) w.before = std::max(w.before, l.tick);
        if (l.tick >= truth) w.after = std::min(w.after, l.tick);
    }
    w.silent = w.after - w.before > kNfSilenceTicks || truth - w.before > kNfWithinTicks || w.after - truth > kNfWithinTicks;
    return w;
}

}  // namespace

std::uint64_t NoisyRandom::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int NoisyRandom::between(int lo, int hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
}

double NoisyRandom::uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

std::vector<NoisyKind> gf_noisyKinds() {
    std::vector<NoisyKind> kinds;
    for (NoisyMovement m : {NoisyMovement::Departure, NoisyMovement::Arrival, NoisyMovement::Stand}) {
        for (NoisyNoise n : {NoisyNoise::Rates, NoisyNoise::Spikes, NoisyNoise::Repeats, NoisyNoise::Speedless,
                             NoisyNoise::Gaps, NoisyNoise::AirReturn, NoisyNoise::Mixed}) {
            if (m == NoisyMovement::Stand && n == NoisyNoise::AirReturn) continue;  // it never leaves
            kinds.push_back(NoisyKind{m, n});
        }
    }
    return kinds;
}

std::string gf_noisyKindName(NoisyKind kind) {
    const char* m = kind.movement == NoisyMovement::Departure ? "departure"
                    : kind.movement == NoisyMovement::Arrival ? "arrival"
                                                              : "stand";
    const char* n = "";
    switch (kind.noise) {
        case NoisyNoise::Rates: n = "rates"; break;
        case NoisyNoise::Spikes: n = "spikes"; break;
        case NoisyNoise::Repeats: n = "repeats"; break;
        case NoisyNoise::Speedless: n = "speedless"; break;
        case NoisyNoise::Gaps: n = "gaps"; break;
        case NoisyNoise::AirReturn: n = "air-return"; break;
        case NoisyNoise::Mixed: n = "mixed"; break;
    }
    return fmt::format("{}/{}", m, n);
}

namespace {

NfTruth lf_nfTruthOf(NoisyMovement movement) {
    return movement == NoisyMovement::Departure ? lf_nfDeparture()
         : movement == NoisyMovement::Arrival   ? lf_nfArrival()
                                                : lf_nfStanding();
}

NfFeed lf_nfFeedOf(const NfTruth& truth, NoisyKind kind, std::uint64_t seed) {
    NoisyRandom random(seed * 0x2545F4914F6CDD1Dull + static_cast<std::uint64_t>(kind.noise) * 131u +
                       static_cast<std::uint64_t>(kind.movement));
    return lf_nfMakeFeed(truth, kind, random);
}

}  // namespace

std::vector<std::vector<double>> gf_noisyFeedSeconds(NoisyKind kind, std::uint64_t first, std::uint64_t count) {
    std::vector<std::vector<double>> feeds;
    // The truth starts and ends at the airport's stand.
    NoisyWorld world;
    if (!lf_readParkedFile().empty()) return feeds;
    const NfTruth truth = lf_nfTruthOf(kind.movement);
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        std::vector<double>& seconds = feeds.emplace_back();
        for (const NfLine& l : lf_nfFeedOf(truth, kind, seed).lines) seconds.push_back(l.tick / 100.0);
        std::sort(seconds.begin(), seconds.end());
    }
    return feeds;
}

NoisyResult gf_runNoisyFeed(NoisyKind kind, std::uint64_t seed, bool checker) {
    NoisyResult result;
    NoisyWorld world;
    EngineRig& rig = world.w.rig;
    if (!checker) rig.afterTick = {};
    if (const std::string read = lf_readParkedFile(); !read.empty()) {
        result.faults.push_back("the park airport's file was not read: " + read);
        return result;
    }
    MAX_HOLDING_MINUTES.value = 2;
    const NfTruth truth = lf_nfTruthOf(kind.movement);
    const NfFeed feed = lf_nfFeedOf(truth, kind, seed);
    result.noise = feed.noise;
    result.lines = feed.lines.size();
    for (const NfLine& l : feed.lines) {
        const double altitude = l.height > 0.0 ? kNoisyElevation + l.height : 0.0;
        TrafficUpdate u = makeUpdate(kNfHexid, "SWR1", "A320", l.at.lat, l.at.lon, altitude, l.knots, l.track,
                                     1000.0 + l.tick / 100.0, "HB-J00");
        u.sample.verticalSpeed = l.vs;
        rig.feed.at(l.tick, u);
    }
    const std::uint32_t end = feed.lines.back().tick + kSampleDelayTicks + 1500;
    rig.run(end);
    result.checkerFaults = checker ? world.checker.faultCount() : 0;
    if (checker)
        for (const std::string& f : world.checker.faults()) result.faults.push_back("checker: " + f);

    // The path: the truth's seconds, and the straight line across each silence.
    std::vector<NfChord> chords;
    const NfLine* previous = nullptr;
    for (const NfLine& l : feed.lines) {
        if (l.spike) continue;
        if (previous != nullptr && l.tick - previous->tick > kNfSilenceTicks)
            chords.push_back(NfChord{previous->tick, l.tick, previous->at, l.at});
        previous = &l;
    }
    const double groundTop = kNoisyElevation + kNfCgFeet + kNfAirborneAboveFeet;
    const FakeSimLink& sim = rig.sim;
    // Removals after a dry stream: the feed fell silent in the air or on a roll, for
    // longer than the stream is carried on then, and the object was taken out within
    // that silence. The play time of the line before the silence, or 0.
    const auto dryFrom = [&](const TickedId& r) -> std::uint32_t {
        const NfLine* before = nullptr;
        std::uint32_t after = std::numeric_limits<std::uint32_t>::max();
        for (const NfLine& l : feed.lines) {
            if (l.spike) continue;
            const std::uint32_t played = l.tick + kSampleDelayTicks;
            if (played <= r.tick) before = &l;
            if (played > r.tick) after = std::min(after, played);
        }
        if (before == nullptr) return 0;
        NfPhase phase = lf_nfTruthAt(truth, before->tick).phase;
        // A roll-out goes on until the nose has turned off (the turn-off's start taxies
        // already, but still along the runway).
        if (truth.touchDown != 0 && before->tick >= truth.touchDown && before->tick < truth.turnOff) phase = NfPhase::Roll;
        const std::uint32_t given = phase == NfPhase::Air  ? (before->vs < 0.0 ? kNfDryLandingTicks : kNfDryFlightTicks)
                                    : phase == NfPhase::Roll ? kNfDryRollTicks
                                                             : 0;
        const std::uint32_t from = before->tick + kSampleDelayTicks;
        return given != 0 && after - from > given ? from : 0;
    };
    const auto afterDryStream = [&](const TickedId& r) { return dryFrom(r) != 0; };
    // What the aircraft does between that line and its removal is the engine's guess
    // (a roll-out rolls on at its given speed): the truth it went silent on does not
    // judge it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dryRuns;
    for (const TickedId& r : sim.removals)
        if (const std::uint32_t from = dryFrom(r); from != 0) dryRuns.emplace_back(from, r.tick);
    const auto inADryRun = [&](std::uint32_t tick) {
        return std::any_of(dryRuns.begin(), dryRuns.end(), [tick](const auto& run) { return tick > run.first && tick <= run.second; });
    };
    std::uint32_t liftOffSeen = 0, turnOffSeen = 0, worstRollTick = 0, worstElsewhereTick = 0;
    bool wasAirborne = false, nearStand = false;
    std::uint32_t nearStandTick = 0;  // when the arrival first stood at its stand
    std::uint32_t standLostTick = 0;
    for (const TickedPositions& p : sim.sentPositions) {
        for (const AiPositionUpdate& u : p.blocks) {
            const AiPositionData& b = u.block;
            const LatLon at{b.latitude, b.longitude};
            const bool airborne = b.altitude > groundTop;
            if (airborne) {
                if (liftOffSeen == 0) liftOffSeen = p.tick;
                wasAirborne = true;
            } else if (turnOffSeen == 0 && (wasAirborne || kind.movement == NoisyMovement::Arrival) &&
                       truth.touchDown != 0 &&
                       std::fabs(gf_headingDiff(b.trueHeading, kNfRunwayDegrees * kDegToRad)) * kRadToDeg >=
                           kNfTurnOffDegrees) {
                turnOffSeen = p.tick;
            }
            // The stand: kept while the truth stays on it.
            const double fromStand = metresBetween(at, truth.stand);
            const bool judgedOnStand = kind.movement == NoisyMovement::Stand ||
                                       (kind.movement == NoisyMovement::Departure && p.tick < truth.pushStart) ||
                                       (kind.movement == NoisyMovement::Arrival && nearStand);
            if (kind.movement == NoisyMovement::Arrival && !nearStand && p.tick >= truth.parked + kSampleDelayTicks &&
                fromStand <= kNoisyStandMetres) {
                nearStand = true;
                nearStandTick = p.tick;
            }
            if (judgedOnStand && fromStand > kNoisyStandMetres && standLostTick == 0) standLostTick = p.tick;
            if (airborne || inADryRun(p.tick)) continue;
            // From the true path, around the time it is played.
            const std::uint32_t played = p.tick > kSampleDelayTicks ? p.tick - kSampleDelayTicks : 0;
            const std::uint32_t lo = played > kNfPathWindowTicks ? played - kNfPathWindowTicks : 0;
            const std::uint32_t hi = played + kNfPathWindowTicks;
            double best = std::numeric_limits<double>::max();
            bool roll = false;
            const double perLon = metresPerLonDegree(at);
            // The truth's points are in time order: from the last one before the window.
            const auto first = std::partition_point(truth.points.begin(), truth.points.end(),
                                                    [lo](const NfTruthPoint& q) { return q.tick < lo; });
            for (std::size_t i = first == truth.points.begin() ? 0 : static_cast<std::size_t>(first - truth.points.begin()) - 1;
                 i + 1 < truth.points.size(); ++i) {
                const NfTruthPoint& a = truth.points[i];
                const NfTruthPoint& c = truth.points[i + 1];
                if (a.tick > hi) break;
                if (c.tick < lo) continue;
                const double d = metresToSegment(at, a.at, c.at, perLon);
                if (d < best) {
                    best = d;
                    roll = a.phase == NfPhase::Roll || c.phase == NfPhase::Roll;
                }
            }
            for (const NfChord& ch : chords) {
                if (ch.to < lo || ch.from > hi) continue;
                const double d = metresToSegment(at, ch.a, ch.b, perLon);
                if (d < best) {
                    best = d;
                    roll = false;
                }
            }
            if (best == std::numeric_limits<double>::max()) continue;
            // On a roll when the truth rolls near that time too (as late as a lift-off
            // or turn-off may be): a holding point near the roll's start is no roll.
            if (roll) {
                const NfTruthPoint& from = lf_nfTruthAt(truth, played > kNfWithinTicks ? played - kNfWithinTicks : 0);
                const NfTruthPoint& to = lf_nfTruthAt(truth, played + kNfWithinTicks);
                roll = std::any_of(&from, &to + 1, [](const NfTruthPoint& q) { return q.phase == NfPhase::Roll; });
            }
            if (roll && best > result.worstRollMetres) {
                result.worstRollMetres = best;
                worstRollTick = p.tick;
            }
            if (!roll && best > result.worstElsewhereMetres) {
                result.worstElsewhereMetres = best;
                worstElsewhereTick = p.tick;
            }
        }
    }
    if (result.worstRollMetres > kNoisyRollMetres)
        result.faults.push_back(fmt::format("{:.1f} m from the true path on a roll at {:.2f} s",
                                            result.worstRollMetres, worstRollTick / 100.0));
    if (result.worstElsewhereMetres > kNoisyElsewhereMetres)
        result.faults.push_back(fmt::format("{:.1f} m from the true path on the ground at {:.2f} s",
                                            result.worstElsewhereMetres, worstElsewhereTick / 100.0));

    constexpr double kNever = 999.0;
    if (truth.liftOff != 0) {
        const NfEventWindow w = lf_nfWindow(feed, truth.liftOff);
        result.liftOffSeconds = liftOffSeen == 0 ? kNever : w.secondsOff(liftOffSeen);
        if (result.liftOffSeconds > kNoisyWithinSeconds)
            result.faults.push_back(liftOffSeen == 0 ? std::string("never lifted off")
                                                     : fmt::format("lifted off at {:.2f} s, {:.1f} s off the {}",
                                                                   liftOffSeen / 100.0, result.liftOffSeconds,
                                                                   w.silent ? "feed's lines around it" : "truth"));
    }
    // A turn-off that fell into a silence while the aircraft was away (its stream ran
    // dry and it was taken out, or it was not made yet) is not shown: from the feed's
    // line before it until 10 s after the line after it, nothing of the aircraft stood
    // on the ground (`groundOnly`; else nothing of it was shown at all) but the
    // engine's guess of a dry stream.
    const auto windowEnd = [](const NfEventWindow& w) {
        return w.after == std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                    : w.after + kSampleDelayTicks + kNfWithinTicks;
    };
    const auto shownIn = [&](const NfEventWindow& w, bool groundOnly) {
        const std::uint32_t lo = w.before + kSampleDelayTicks;
        const std::uint32_t hi = windowEnd(w);
        for (const TickedPositions& p : sim.sentPositions) {
            if (p.tick <= lo || p.tick > hi || inADryRun(p.tick)) continue;
            for (const AiPositionUpdate& u : p.blocks)
                if (!groundOnly || u.block.altitude <= groundTop) return true;
        }
        return false;
    };
    if (truth.turnOff != 0) {
        const NfEventWindow w = lf_nfWindow(feed, truth.turnOff);
        // One made again only after that, already off the runway, shows no turn-off either.
        const bool madeAfter = turnOffSeen > windowEnd(w) && !shownIn(w, false);
        const bool away = w.silent && ((turnOffSeen == 0 && !shownIn(w, true)) || madeAfter);
        result.turnOffSeconds = away ? -1.0 : turnOffSeen == 0 ? kNever : w.secondsOff(turnOffSeen);
        if (result.turnOffSeconds > kNoisyWithinSeconds)
            result.faults.push_back(turnOffSeen == 0 ? std::string("never turned off")
                                                     : fmt::format("turned off at {:.2f} s, {:.1f} s off the {}",
                                                                   turnOffSeen / 100.0, result.turnOffSeconds,
                                                                   w.silent ? "feed's lines around it" : "truth"));
    }


    // The stand: the aircraft came to it, and stayed while the truth did.
    if (kind.movement == NoisyMovement::Arrival && !nearStand) standLostTick = end;
    result.objects = sim.creations.size();
    for (const TickedId& r : sim.removals) {
        if (afterDryStream(r)) continue;
        const bool standing = kind.movement == NoisyMovement::Stand ||
                              (kind.movement == NoisyMovement::Departure && r.tick < truth.pushStart) ||
                              (kind.movement == NoisyMovement::Arrival && nearStand && r.tick >= nearStandTick);
        if (standing && standLostTick == 0) standLostTick = r.tick;
    }
    if (standLostTick != 0) {
        result.standLost = true;
        result.faults.push_back(fmt::format("off its stand at {:.2f} s while the truth stays on it", standLostTick / 100.0));
    }

    // The objects: lives and the time missing between a removal and the next creation.
    const std::uint32_t lastPlayed = feed.lines.back().tick + kSampleDelayTicks;
    for (std::size_t k = 0; k < sim.removals.size(); ++k) {
        const std::uint32_t removed = sim.removals[k].tick;
        if (k < sim.creations.size() && removed - sim.creations[k].tick < kNfShortestLifeTicks) {
            ++result.shortLives;
            result.faults.push_back(fmt::format("an object lived {:.2f} s",
                                                (removed - sim.creations[k].tick) / 100.0));
        }
        if (afterDryStream(sim.removals[k])) continue;
        std::uint32_t back = k + 1 < sim.creations.size() ? sim.creations[k + 1].tick : 0;
        if (back == 0 && removed + kNfMissingTicks < lastPlayed) back = lastPlayed;  // gone while its feed plays
        if (back != 0 && back > removed) {
            const double missing = (back - removed) / 100.0;
            result.longestMissingSeconds = std::max(result.longestMissingSeconds, missing);
            if (back - removed > kNfMissingTicks)
                result.faults.push_back(fmt::format("missing {:.2f} s from {:.2f} s", missing, removed / 100.0));
        }
    }
    if (sim.creations.empty()) result.faults.push_back("never made");
    return result;
}

}  // namespace clv::test
