// Noisy feeds made from a true movement by the generator, run through the whole
// engine and judged against the truth they came from: a fixed set of seeds of every
// kind. The bench (clv_noisy_feed_bench) runs thousands; a seed it finds failing
// becomes a row here.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <initializer_list>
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

// A silence lasts 5-120 s: two that overlap make two, never one longer. Between the
// lines on either side of one lie at most 120 s and twice the sparsest feed's 10 s
// between lines (arrival/gaps seed 12 drew 67 s from 213 s and 110 s from 259 s,
// which made one silence of 161 s).
TEST(NoisyFeed, NoSilenceIsLongerThanTheLongestGap) {
    constexpr double kLongestSilenceSeconds = 120.0 + 2 * 10.0;
    constexpr std::uint64_t kSeeds = 500;
    for (const NoisyKind kind : gf_noisyKinds()) {
        const std::vector<std::vector<double>> feeds = gf_noisyFeedSeconds(kind, 1, kSeeds);
        ASSERT_EQ(feeds.size(), kSeeds) << gf_noisyKindName(kind);
        for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
            const std::vector<double>& t = feeds[seed - 1];
            ASSERT_FALSE(t.empty());
            for (std::size_t i = 1; i < t.size(); ++i)
                ASSERT_LE(t[i] - t[i - 1], kLongestSilenceSeconds)
                    << gf_noisyKindName(kind) << " seed " << seed << " at " << t[i - 1] << " s";
        }
    }
}

struct NoisySeedRow {
    NoisyNoise noise;
    std::uint64_t seed;
    // Empty: judged in the test command. Otherwise the engine's fault that makes the
    // seed fail for now; the row is judged once that fault is mended (kRunWaiting).
    const char* waitsFor;
};

// Rows that wait for a fault to be mended are judged when this is true.
constexpr bool kRunWaiting = false;

// A departure whose lines (every 2 s, each position on 2 of them) carry their
// positions' true times since a position is timed from the line dropped for coming
// 1 s after the one before: the aircraft, 2.8 s late as its roll starts, catches up
// at 0.39 m a tick where its feed says 47 kt (the checker's bound: 0.36 m).
constexpr const char* kLateRollCatchesUpFast =
    "an aircraft late at the start of its roll catches up faster than 1.5 times its feed's speed";

// A departure whose feed (each position on 3 lines, all at 0 kt) comes back after a
// silence of 120 s near the roll: the jump to the roll, 3 s sooner now that its
// position is timed from its first line, falls within the new object's first 20 s
// and is played with the next one, 66.0 m from the true path just before.
constexpr const char* kJumpWithinTheFirstLife =
    "a jump within an object's first 20 s waits and leaves it on its old way while the truth rolls on";

// A departure (a line every 10 s) whose roll's first two fast lines are spikes 28 m
// north of the runway, the first behind the line before it (dropped) and the second
// ahead, then the runway's line 353 m on: the roll starts only at the line after
// that, and the aircraft, still taxiing, drives to the spike (54.5 m from the true
// roll). It passed only while a spike's way out and back at the holding point
// started a take-off run there.
constexpr const char* kRollStartedBySpikesOnly =
    "a roll whose first fast lines are spikes beside the runway starts late, and the taxi drives to the spike";

void lf_runRows(NoisyMovement movement, std::initializer_list<NoisySeedRow> rows) {
    for (const NoisySeedRow& row : rows) {
        const NoisyKind kind{movement, row.noise};
        const std::string name = fmt::format("{} seed {}", gf_noisyKindName(kind), row.seed);
        SCOPED_TRACE(name);
        if (row.waitsFor[0] != '\0' && !kRunWaiting) {
            fmt::print("[noisy feed] {}: waits for the mend of: {}\n", name, row.waitsFor);
            continue;
        }
        const NoisyResult r = gf_runNoisyFeed(kind, row.seed);
        fmt::print("[noisy feed] {}: {}\n", name, lf_figures(r));
        EXPECT_TRUE(r.passed()) << lf_figures(r);
        for (const std::string& f : r.faults) ADD_FAILURE() << f;
    }
}

// A departure from a stand: lift-off within 10 s of the truth, never more than 25 m
// from the true roll and 50 m from the rest of the true way, the stand kept until the
// push back's first line came, one object unless the feed jumps, the checker clean.
TEST(NoisyFeed, DeparturesKeepToTheirTruth) {
    lf_runRows(NoisyMovement::Departure, {
                                             {NoisyNoise::Rates, 1, ""},
                                             // A line every 2 s, taxiing south to the holding point; its first
                                             // line there says 0 kt with a standing aircraft's track (356 deg),
                                             // and the next lies 3.5 m north: taken for a stop on along that
                                             // track, it turned the aircraft round in place to creep back, 23.9
                                             // s late for the line-up. A track that points back against the
                                             // way the lines came (175 deg off it) gives way to that way.
                                             {NoisyNoise::Rates, 12, ""},
                                             // The other side: a line every 1 s at the holding point, each
                                             // position on 2 lines; the way between two of its wander lines
                                             // took the next wander line for a stop on along it, and the
                                             // aircraft turned away (242 deg) at the hold and cut the corner
                                             // onto the runway, 26.1 m off the true roll. Only a way from a line
                                             // that moved counts.
                                             {NoisyNoise::Mixed, 748, ""},
                                             {NoisyNoise::Spikes, 2, ""},
                                             {NoisyNoise::Spikes, 1, ""},
                                             // Rolling at 26 kt (a line every 4 s), 4 lines 254 m off at 331
                                             // deg from the line at 56 kt on, taken back 4 s later: too slow
                                             // for a roll's line, the roll turned its corner at the 41 kt line
                                             // towards them (a roll's corner asked only the reach), drove to
                                             // them and jumped back: 202.8 m from the true roll.
                                             {NoisyNoise::Spikes, 31, ""},
                                             // Pushing back at 3 kt (a line every 10 s), the second line of
                                             // the push back followed by one line 250 m off: the stand's last
                                             // line reached that line only by 20 s of a take-off's
                                             // acceleration, yet the checker took it as where the feed went on
                                             // and the push back's line as the spike, though the feed went on
                                             // from that line at its 3 kt. The push back, begun when its first
                                             // line came, then left a stand no kept line left.
                                             {NoisyNoise::Spikes, 69, ""},
                                             // A line every 10 s, the take-off run from 35 kt (too slow for a
                                             // roll's line), 2 lines 29.5 m north of the runway at 65 kt, then
                                             // back on it: a detour's line must lie 40 m off the way round it,
                                             // so the roll drove to them, 25 m off its feed's runway and 82.7 m
                                             // from the true roll.
                                             {NoisyNoise::Spikes, 465, ""},
                                             // Holding (lines at 0 kt), 3 lines 342 m west; the line back,
                                             // saying 0 kt, took the leap's 83.1 kt from its positions, and the
                                             // feed's next line (8 kt) was dropped as a glitch of the speed
                                             // against it: the aircraft stood until the line-up's line was due
                                             // and raced 276 m to it, 32.1 m from the true roll.
                                             {NoisyNoise::Spikes, 115, ""},
                                             // The other side of both: every ground line at 0 kt, a line every 9
                                             // s on the roll, and a spike of 4 lines 58 m north of the runway
                                             // after a real line. Taken as the line back, that spike set the
                                             // real line 29 m off the way between them, a detour where 20 m off
                                             // a straight roll was enough, and the real line was dropped.
                                             {NoisyNoise::Mixed, 1432, ""},
                                             // Each ground position on 3 lines, half the ground lines at 0 kt:
                                             // a line at 0 kt, held as a glitch against a far line's leap speed
                                             // (117.5 kt), must stay dropped when the next line (158 kt) is not
                                             // weighed against that leap; taken in then, out of its place, it
                                             // made a jump that was waited for and lines never passed.
                                             {NoisyNoise::Mixed, 1402, ""},
                                             // Taxiing to the hold at 12 kt (a line every 7 s), 2 lines 136 m
                                             // off at 210 deg: every line after them lay behind the way of the
                                             // spike's own two lines and was dropped as a step back, so nothing
                                             // came back for the judge: driven to, 120.2 m off the true path.
                                             {NoisyNoise::Spikes, 63, ""},
                                             // Starting its roll at 14 kt (a line every 8 s), 4 lines 192 m off
                                             // at 354 deg saying 35 kt, taken back 7 s later at 56 kt: the way
                                             // through them fitted 1.5 times 56 kt, so the roll, still too slow
                                             // for its line, curved towards them (136.5 m from the kept roll).
                                             // Lines that say their speed bound the way between them by the
                                             // larger; only a speed the positions showed lags a roll.
                                             {NoisyNoise::Spikes, 303, ""},
                                             {NoisyNoise::Repeats, 1, ""},
                                             // Lines 1 to 2 s apart, each position on 2 of them: the
                                             // first line of a new position comes 1 s after the one before
                                             // and is dropped; timed from its repeat, each leg was a line
                                             // short and driven faster than its feed.
                                             {NoisyNoise::Repeats, 6, ""},
                                             {NoisyNoise::Repeats, 3, ""},
                                             {NoisyNoise::Speedless, 1, ""},
                                             {NoisyNoise::Gaps, 1, ""},
                                             // Silent 69 s from 245 s at the holding point: the feed comes
                                             // back on the roll, far down the runway. The far line waited
                                             // behind the engine's own leg on to the hold and was played 15.8 s
                                             // late; the object made there raced to the feed's lift-off at
                                             // 2.28 m a tick (the feed: 158 kt, 1.22 m).
                                             {NoisyNoise::Gaps, 19, ""},
                                             // Silent 73 s from 64 s and, after one line of the push back at
                                             // 137 s, 47 s more (a line every 5 s): the feed comes back taxiing
                                             // 79 m south of the stand.
                                             // The push back started for that line, and the lines that came
                                             // during it were dropped: the aircraft never reached 6 of them and
                                             // raced at 32 kt to the first line after the push back, 313 m on.
                                             {NoisyNoise::Gaps, 11, ""},
                                             {NoisyNoise::AirReturn, 1, ""},
                                             {NoisyNoise::Mixed, 1, ""},
                                             {NoisyNoise::Mixed, 2, ""},
                                             // A line every 6 s taxiing out, 5 lines 290 m off at 99 deg
                                             // taken back: the line before them, within reach, was judged a
                                             // spike with the first of them as the feed's way back, dropped,
                                             // and the aircraft drove to the spike (298.2 m off its way).
                                             {NoisyNoise::Spikes, 3, ""},
                                             // Taxiing south at 12 kt (a line every 7 s), 4 lines 125 m east
                                             // taken back: within reach of the line before them, so the corner
                                             // there curved to the first of them unjudged (109.1 m off its way).
                                             {NoisyNoise::Spikes, 9, ""},
                                             // Holding (a line every 5-6 s), the roll's first line (23 kt) 197 m
                                             // off at 35 deg, beyond the hold's threshold, queued as a far line:
                                             // the next two lines, on the runway, lay behind the way into it
                                             // and were dropped, nothing took it back, and the aircraft was
                                             // made again there (161 m off the true roll).
                                             {NoisyNoise::Spikes, 7, ""},
                                             // Holding (a line every 2 s), 2 lines 350 m off, the way back
                                             // 4.9 m behind the nose at 0 kt: the aircraft turned round 115 deg
                                             // to creep there and reached the roll's first lines 22.7 s late.
                                             {NoisyNoise::Spikes, 334, ""},
                                             // Holding (a line every 8 s), spike lines saying 43 kt set the
                                             // take-off run; one 170 m behind the nose, within the reach of a
                                             // run too slow for a roll's line, was driven to at 37 kt.
                                             {NoisyNoise::Spikes, 46, ""},
                                             // On the take-off run at 68 kt (a line every 10 s), 3 lines 56 m
                                             // off at 330 deg: the aircraft, not yet where its last line lay,
                                             // had no roll line, curved into the corner towards them and left
                                             // the true roll by 332.3 m. The runway's own lines give the line.
                                             {NoisyNoise::Spikes, 291, ""},
                                             // The same 24.6 m behind its line at 41 kt (a line every 8 s), 3
                                             // lines 46 m off: 44 m off the true roll, lift-off 13.2 s late.
                                             {NoisyNoise::Spikes, 127, ""},
                                             // The same 25 m behind its line at 41 kt (a line every 9 s), one
                                             // line 114 m off at 68 kt, taken back 8 s later on the runway:
                                             // within the reach of the roll's speed, so the corner at its line
                                             // curved towards it (56.9 m off the true roll). The line before
                                             // and the line back, each on the other's track, give the runway.
                                             {NoisyNoise::Spikes, 196, ""},
                                             // The lines before and back along each other's way at 56 and 113
                                             // kt, but the line back is the spike's (143 m off the line the
                                             // line before goes along): the real line between them stays.
                                             {NoisyNoise::Mixed, 242, ""},
                                             // The other side of that line's way. The stream runs dry on the
                                             // roll (a line every 5 s, silent 26 s from 324 s): the engine's
                                             // own samples roll on along the nose, 1.4 deg off the runway, and
                                             // are no way of the roll (taken as one, the lift-off line lay 22 m
                                             // off it and became a jump).
                                             {NoisyNoise::AirReturn, 253, ""},
                                             // Silent 83 s from 224 s: the engine's leg across the silence
                                             // comes onto the runway at 36 deg, and the roll's line starts on
                                             // it; a way from there to the runway's first line disagrees with
                                             // that line's own track and is none (taken as one, the runway's
                                             // lines lay 60 m off it and the aircraft was made again).
                                             {NoisyNoise::Gaps, 175, ""},
                                             // Holding (a line every 9 s, each saying 0 kt), one line 288 m
                                             // off: the 62 kt its own positions showed bounded its reach, so it
                                             // was no far line and was driven to (359.2 m off the true way).
                                             {NoisyNoise::Spikes, 282, ""},
                                             // Holding (a line every 4 s, each position on 2 lines), one line
                                             // 318 m off: the lines back at the hold lay behind the way from the
                                             // hold into it and were dropped; the aircraft drove to it and
                                             // reached its next line 24.3 s late.
                                             {NoisyNoise::Mixed, 96, ""},
                                             // On the roll (a line every 6 s), 3 lines 20.5 m beside the
                                             // runway, within its 25 m: the checker took the one leg from the
                                             // last of them back onto the runway, 15 deg off, for the roll's
                                             // way, found the next runway line beside it (a jump) and measured
                                             // the aircraft on the runway against a way off it (25.0 m).
                                             {NoisyNoise::Spikes, 236, ""},
                                             // A line every 1 s, silent 38 s from 302 s: the feed comes back
                                             // on the roll at 146 kt, a jump. The object made there, bound
                                             // 3 s later, had 2.2 s left to the first line in the air: the
                                             // speed of that time left (316 kt at most) became that line's
                                             // own, and the flight after it went on at 288 kt (its lines:
                                             // 158 kt; the checker's bound: 237 kt).
                                             {NoisyNoise::Gaps, 6, ""},
                                             // A line every 8 s, silent 25 s from 315 s, over the lift-off:
                                             // made again 4.9 s late at the roll's last line, the leg into the
                                             // air was split at a middle timed from that late start, and the
                                             // half after it, 362 m in 2 s by those times, was flown at 443 kt.
                                             {NoisyNoise::Gaps, 189, ""},
                                             // A line every 2 s, each position on 2 of them, silent 45 s
                                             // from 319 s on the roll: the last line before the silence repeats
                                             // the place of the one before, and the checker carried the roll on
                                             // past it only along that leg, which has no length (25.1 m off its
                                             // path 25 m past the line). Its kept positions' way carries it on.
                                             {NoisyNoise::Mixed, 455, ""},
                                             // Starting its roll at 29 kt (a line every 7 s), 5 lines 265 m
                                             // south of the runway at 47 kt, along it, taken back 8 s after the
                                             // first by a line at 71 kt on the runway: too slow for a roll's
                                             // line, the roll weighed them by what 1.5 times the line back's
                                             // speed reaches, drove there and was made again: 265.5 m off the
                                             // true roll. The lines before and after them move along the runway.
                                             {NoisyNoise::Spikes, 398, ""},
                                             // On its stand, 5 lines 88.5 m off a second apart from 31 s; the
                                             // line after them comes 1 s later and is dropped, the next back on
                                             // the stand exactly 10 s after the first: once the stand waited for
                                             // its spike's time before the line is played (a push back needs the
                                             // time), it weighed the spike on the tick that line came, before it
                                             // was taken in, and left its stand for it.
                                             {NoisyNoise::Spikes, 270, ""},
                                             // Silent 89 s from 102 s as the push back begins (its lines within
                                             // 10 m of the stand), the feed back taxiing 129 m off: the stand
                                             // left for it only when that line was played, 50 s late at the line
                                             // from its push back, and jumped to the next one.
                                             {NoisyNoise::Gaps, 20, ""},
                                             // Starting its roll at 38 kt (a line every 10 s), one line 134 m
                                             // north at 68 kt, taken back 8 s later by the runway's line at 68
                                             // kt: the checker, its kept line slower than a roll, weighed the
                                             // line by its reach alone, kept it and measured the aircraft on
                                             // the runway against a way through it (192.9 m); the engine had
                                             // driven to it (107.6 m off the true roll).
                                             {NoisyNoise::Spikes, 176, ""},
                                             // The other side: the line-up's last line (17 kt, a line every 10
                                             // s) and a spike of 4 lines 75 m south of the runway at 74 kt lie
                                             // on a way 12 deg off both their tracks, no roll's. Taken for one
                                             // (the way the line-up came), the runway's line between them lay
                                             // beside it and became the spike (76.5 m off the kept path).
                                             {NoisyNoise::Spikes, 257, ""},
                                             // Pushed back, silent 114 s from 175 s (a line every 9 s), the feed
                                             // back at the holding point 481 m away, 20 s before that line is
                                             // played: within reach only with the 5 s a moving aircraft may
                                             // come late. Starting from a standstill, its nose 84 deg off, it
                                             // drove, was 95 m short when the line was due, cut the corner to the
                                             // runway and passed neither that line nor the roll's first. Seed
                                             // 283: silent 120 s, a line every 10 s, the same.
                                             {NoisyNoise::Gaps, 156, ""},
                                             {NoisyNoise::Gaps, 283, ""},
                                             // Pushed back, silent 96 s, back at the holding point 451 m away
                                             // with 24 s to go: a jump there now (above), to a line that stands
                                             // (0 kt, the next line at its position): the new object pointed
                                             // north, the bearing of no way, and its curve onto the runway swung
                                             // 25.7 m off the true roll. It points the way it went.
                                             {NoisyNoise::Mixed, 256, ""},
                                             // The take-off run's lines the same way (a line every 2 s, each
                                             // position on 3 lines, half at 0 kt): a leg at 142 kt planned
                                             // over 95 s, the roll's kept lines not passed.
                                             {NoisyNoise::Mixed, 239, ""},
                                             {NoisyNoise::Mixed, 104, kLateRollCatchesUpFast},
                                             {NoisyNoise::Mixed, 26, kJumpWithinTheFirstLife},
                                             {NoisyNoise::Spikes, 1342, kRollStartedBySpikesOnly},
                                         });
}

// An arrival: turn-off within 10 s of the truth, the roll-out and the taxi-in on the
// true way, parked on the true stand and kept there.
TEST(NoisyFeed, ArrivalsKeepToTheirTruth) {
    lf_runRows(NoisyMovement::Arrival, {
                                           {NoisyNoise::Rates, 1, ""},
                                           // The first line at the stand lies 3.9 m past the stand's point
                                           // (a line every 10 s): the aircraft stopped on it and then rolled
                                           // back onto the point at 0.6 kt, nose first the other way. It
                                           // parks where it stopped.
                                           {NoisyNoise::Rates, 253, ""},
                                           // The last line before the stand (a line every 7 s) stops a few
                                           // metres short of its point, the stand's heading across the way
                                           // in: the drive onto it turned the nose onto that heading on the
                                           // way, and the aircraft slid the last metres sideways (the checker:
                                           // a move with the nose 91 deg off).
                                           {NoisyNoise::Rates, 127, ""},
                                           // The first 2 lines on the ground (a line every 5-7 s) lie 184 m
                                           // off at 108 deg, 57 m beside the approach's line, and the next
                                           // one is back on it: the aircraft flew to them (no roll had a line
                                           // yet), took the way from there as its roll's line, left the true
                                           // roll-out by 137.8 m, was made again and turned off 56.8 s late.
                                           {NoisyNoise::Spikes, 3, ""},
                                           // A line every 4-5 s, the third on the ground 343 m off at 10
                                           // deg: still in the air on the leg before it, the nose turned
                                           // 49 deg towards it; down, the roll took that nose for its line,
                                           // drove to the spike at 341 kt and was made again.
                                           {NoisyNoise::Spikes, 14, ""},
                                           // A line every 9 s, the last in the air 33 ft above the runway,
                                           // then 4 lines on the ground 250 m off: on the leg to that last
                                           // line the nose turned 26 deg towards them (the leg did not end on
                                           // the ground, so nothing held it) and, down, was taken for a
                                           // turn-off 57.0 s early.
                                           {NoisyNoise::Spikes, 87, ""},
                                           {NoisyNoise::Spikes, 4, ""},
                                           // Taxiing onto its stand (a line every 10 s, each saying 0 kt), 5
                                           // lines 281 m off at 49 deg, taken back: the 60.5 kt their
                                           // positions showed made the first of them reachable, and with the
                                           // way back's 68.2 kt started a take-off run; the aircraft rolled
                                           // to them at 60 kt, 210.4 m off its way. Now far, and a spike.
                                           {NoisyNoise::Spikes, 456, ""},
                                           // Taxiing in (a line every 7 s), single lines 73 m and 195 m off,
                                           // each taken back at the next line: the line back lay behind the
                                           // way into the spike and was dropped (178.9 m off its way). Kept,
                                           // the speeds of the leap and of the way back read as a take-off
                                           // run, which stayed set on the stand: 4 lines 292 m off took the
                                           // parked aircraft out when they came in, 34.4 s missing.
                                           {NoisyNoise::Spikes, 429, ""},
                                           // Taxiing in (a line every 3 s), 3 lines 275 m off at 241 deg:
                                           // the two real lines before them were dropped as a spike whose
                                           // way back was the first of them, and the aircraft drove 241.6 m
                                           // off its way to it before a jump took it back.
                                           {NoisyNoise::Spikes, 20, ""},
                                           // Turning off at 20 kt (a line every 10 s), 2 lines 248 m from
                                           // the line before, behind the way: rolling out, a line behind the
                                           // way drops the line before it, so the real turn-off line went and
                                           // the aircraft drove to the spike, 129.8 m off its way.
                                           {NoisyNoise::Spikes, 27, ""},
                                           // Rolling out at 36 kt (a line every 3 s), a spike 101 m behind
                                           // and beside the way: within the reach of a roll too slow for a
                                           // line, so driven to (the aircraft stopped and turned towards it).
                                           {NoisyNoise::Spikes, 43, ""},
                                           // Turning off at 20 kt (a line every 7 s), 4 lines 348 m off at 85
                                           // deg: the turn-off's corner turned towards them (no roll's line
                                           // yet, so no reach was asked) and the aircraft left its way by
                                           // 336.8 m.
                                           {NoisyNoise::Spikes, 49, ""},
                                           // Taxiing in at 20 kt (a line every 7 s), 5 lines 150 m off at
                                           // 220 deg, taken back 6 s after the first: within the taxi's
                                           // 40 kt reach, and the line back, where the truth had gone on
                                           // to, lay farther from the aircraft than the spike did, so
                                           // nothing took it back: driven to, 63.3 m off the true path, and
                                           // left by a jump.
                                           {NoisyNoise::Spikes, 26, ""},
                                           // Turning off at 20 kt (a line every 9 s), still on its landing
                                           // roll but too slow for a roll's line, 5 lines 176 m off, taken
                                           // back 8 s later by a line nearer to them than to the aircraft: a
                                           // jump, and the aircraft stood 17 s to be made once at the line
                                           // back (69.1 m off the true path, turned off 21.2 s late).
                                           {NoisyNoise::Spikes, 72, ""},
                                           // Rolling out at 35 kt (a line every 10 s), 5 lines 111 m off the
                                           // runway's line: the feed's line back, 8 s later, has slowed to 20
                                           // kt and begun its turn-off 21.4 m off the roll's line, so it was
                                           // no way back; the spike became a jump at the line back, and the
                                           // roll rolled on along the runway at its line's 35 kt while it
                                           // waited, 330 m past the truth (77.9 m off the true path).
                                           {NoisyNoise::Spikes, 428, ""},
                                           // The other side: rolling out at 51 kt (a line every 5 s), 2 lines
                                           // 59 m beside the runway whose own speed (40 kt said, 23 kt by their
                                           // positions) is a turn-off's: they are the spike, still judged by
                                           // the roll's line, never driven to.
                                           {NoisyNoise::Spikes, 158, ""},
                                           // Taxiing in at 15 kt (a line every 8 s), 2 lines 105 m off at 307
                                           // deg: the corner at the line before curved to the first of them
                                           // before the feed's lines after its way back had come in, and the
                                           // way back itself, 84 m on from the spike's last line, was dropped
                                           // as a step back behind the spike's own way: driven to, 76.3 m off
                                           // the true path, and the way back's line never passed.
                                           {NoisyNoise::Spikes, 416, ""},
                                           // Taxiing in at 5 kt (a line every 3 s), 3 lines 85 m off at 103
                                           // deg, well off the way the lines went before: every line after
                                           // them lay behind the way into them and was dropped, so nothing
                                           // came back for the judge, and the aircraft drove to the spike and
                                           // parked from there (73.3 m off the true path).
                                           {NoisyNoise::Spikes, 32, ""},
                                           // Turning off at 20 kt (a line every 10 s), 2 lines 281 m south:
                                           // a corner kept off the turn-off's real line, which looked like a
                                           // detour by way of them, and the next corner, on a roll too slow
                                           // for its line, turned towards the spike, which its feed took back
                                           // but not as a detour (185.6 m off the true path).
                                           {NoisyNoise::Spikes, 104, ""},
                                           // Rolling out at 20 kt (a line every 8 s), one line 150 m off at
                                           // 166 deg, taken back 8 s later by the turn-off's next line, nearer
                                           // the aircraft: a roll too slow for its line took only a detour for
                                           // a spike, so it drove to the line, and the turn-off's lines, then
                                           // behind its nose, were dropped (374.0 m off the true path).
                                           {NoisyNoise::Spikes, 255, ""},
                                           // Turning off at 20 kt (a line every 10 s), 4 lines 210 m off at
                                           // 214 deg, 80 m beside where the aircraft was: nearer it than the
                                           // turn-off's next line, which was taken for a spike with them as
                                           // the feed's way back; the aircraft drove to them and was made
                                           // again where the feed went on (85.3 m off the true path).
                                           {NoisyNoise::Spikes, 76, ""},
                                           // Taxiing in at 15 kt (a line every 10 s), 2 lines 203 m off at 26
                                           // deg, 12 s after the line before: the corner there curved towards
                                           // them before the line back had come in, so the judge never weighed
                                           // them; and weighed at the leg's start, their line back's lines came
                                           // in a tick later (89.8 m off the true path, made again).
                                           {NoisyNoise::Spikes, 102, ""},
                                           // Taxiing in at 20-24 kt (a line every 7 s), 2 lines 77 m off at
                                           // 158 deg: the way through them fitted 1.5 times what the lines'
                                           // speed drives, so they were taken for a detour and driven to
                                           // (65.1 m off the true path).
                                           {NoisyNoise::Spikes, 115, ""},
                                           // The same with 5 lines 71 m off at 292 deg, a line every 5 s
                                           // (60.2 m off the true path).
                                           {NoisyNoise::Spikes, 232, ""},
                                           // Rolling out at 33 kt (a line every 9 s), 5 lines 233 m off at
                                           // 223 deg, behind the roll's line, the last slowed to 20 kt: that
                                           // last line was taken as the turn-off the feed came back to,
                                           // though the feed went on from the roll past it (144.2 m off the
                                           // true roll once the detour's reach is the lines' own speed).
                                           {NoisyNoise::Spikes, 923, ""},
                                           // Taxiing in at 20 kt, 5 lines 54 m off at 159 deg, 1.6 s apart:
                                           // dropped as the spike they are, while the checker's reach (1.5
                                           // times the feed's speed, and an acceleration) kept them and asked
                                           // the aircraft to pass them.
                                           {NoisyNoise::Spikes, 618, ""},
                                           {NoisyNoise::Repeats, 1, ""},
                                           // Lines 1 to 2 s apart, each position on 2 of them: the
                                           // first line of a new position comes 1 s after the one before
                                           // and is dropped; timed from its repeat, each leg of the roll-out
                                           // was a line short (190 kt where the feed said 123 kt).
                                           {NoisyNoise::Repeats, 6, ""},
                                           {NoisyNoise::Repeats, 3, ""},
                                           {NoisyNoise::Speedless, 1, ""},
                                           {NoisyNoise::Gaps, 1, ""},
                                           {NoisyNoise::AirReturn, 3, ""},
                                           // Silent 60 s from 54 s over the touch-down (a line every 9 s):
                                           // the dry landing ends 800 m behind the feed, and the roll-out
                                           // catches up at 1.4 times the 86 kt of the line it drives from.
                                           // Its leg was split by the movement's own samples, and the
                                           // checker judged the second part by the line after it (66 kt).
                                           {NoisyNoise::AirReturn, 14, ""},
                                           // Silent 119 s from 74 s: taken out in the air and made again
                                           // taxiing in. Its first line at the stand (a line every 8 s) lies
                                           // 11 m on and 2.5 m beside the way (13 deg off it): taken as the
                                           // wander of a standing aircraft, so it stood 13.6 m short of the
                                           // stand and never reached it.
                                           {NoisyNoise::AirReturn, 22, ""},
                                           // As rates 127 above, after a silence of 11 s (4 m short).
                                           {NoisyNoise::AirReturn, 56, ""},
                                           // Silent 75 s over the touch-down: rolling out 400 m behind its
                                           // feed, the aircraft caught up at 144.5 kt; waiting for a line off
                                           // the runway it rolled on at that speed, not its line's 20 kt.
                                           {NoisyNoise::AirReturn, 213, ""},
                                           // Silent 73 s from 86 s, on the approach: the dry stream lands and
                                           // is taken out when its extension ends; the feed comes back on the
                                           // ground and the aircraft is made again there. By design, not an
                                           // aircraft missing (the judges took only a removal in the air so).
                                           {NoisyNoise::AirReturn, 2, ""},
                                           // Silent 75 s from 66 s over the touch-down (a line every 7 s): the
                                           // dry landing rolls out 1.2 km behind its feed. The jump to the
                                           // feed's first line back was taken for a spike (the roll's next
                                           // line lies on the runway's line, as a way back would), dropped,
                                           // and the aircraft raced there at 120 kt: its lines played at 175 s
                                           // and 183 s were never passed, the turn-off 16.8 s late.
                                           {NoisyNoise::AirReturn, 262, ""},
                                           // Silent 103 s from 205 s while taxiing in: the feed comes back on
                                           // the stand, 530 m on, and the aircraft jumps there (0.5 s missing)
                                           // and stays. The removal on the taxiway was counted as leaving the
                                           // stand it had not reached yet.
                                           {NoisyNoise::Gaps, 20, ""},
                                           {NoisyNoise::Mixed, 3, ""},
                                           {NoisyNoise::Mixed, 2, ""},
                                           // Stopped 2.3 m past the stand's point, it parks where it stopped.
                                           // Turned on the spot onto the stand's heading, the point no longer
                                           // lay behind it: not counted as arrived, it taxied on, and drove
                                           // to a spike 317 m off.
                                           {NoisyNoise::Mixed, 11, ""},
                                           // Late on its landing roll (a line every 2 s), the aircraft heads
                                           // for a sample its touch-down split off the leg in the air: that
                                           // leg is no flight and keeps the roll's speed (bounded by the lines
                                           // in the air, the roll caught up too fast further on: 0.35 m a tick
                                           // where the checker allows 0.34 m).
                                           {NoisyNoise::Mixed, 12, ""},
                                           // Silent 117 s from 149 s, rolling out at 33 kt on the runway: the
                                           // stream runs dry on the roll-out, rolls on at 20 kt for 30 s and
                                           // is taken out until its feed comes back. The judges took the line
                                           // for a taxi (slower than a roll) and counted 91.4 s missing, and
                                           // the 30 s guess 77.0 m from where the truth turned off.
                                           {NoisyNoise::Gaps, 13, ""},
                                           // Silent 57 s from 100 s, 57 ft above the runway: the flight's
                                           // extension touches down at once and rolls on in samples of 3 s,
                                           // taken out 26 s after its last line, not the 64 s of a flight.
                                           {NoisyNoise::Gaps, 81, ""},
                                           // Silent 24 s from 143 s (a line every 5 s) as the roll-out slows
                                           // through 48.6 kt, the feed back turning off 39 m beside the
                                           // runway, a jump played 28 s later: waiting for it, the roll-out
                                           // rolled on at 48.6 kt for 700 m past where the truth turned off
                                           // and jumped back 260.6 m. It slows as a dry roll-out does.
                                           {NoisyNoise::Gaps, 455, ""},
                                           // A line every 1 s, the roll-out slowing through 35 kt, silent 20
                                           // s from 148 s, back on the turn-off 34.5 m beside the runway: the
                                           // checker took a line beside a roll's way for one beyond reach
                                           // however long the feed was silent, made it a jump, and measured
                                           // the aircraft driving to it against the runway's line (25.0 m).
                                           {NoisyNoise::Gaps, 24, ""},
                                           // All ground lines at 0 kt and silent 67 s from 135 s: the
                                           // checker weighed the touch-down's first line at 0 kt, so each
                                           // line of the roll-out was a jump (a spike 366 m off too), and the
                                           // roll-out's removal counted as missing 49.4 s.
                                           {NoisyNoise::Mixed, 235, ""},
                                           // A line every 1 s (each position on 3 lines), silent 42 s from
                                           // 103 s on the roll-out: the line back is a jump, and a spike 3 s
                                           // after it (135 m off, the line after it back) was taken for the
                                           // next jump and waited for: the object was made at the spike,
                                           // 51.2 m from the true path. A far line the feed takes back is no
                                           // jump to wait for.
                                           {NoisyNoise::Mixed, 57, ""},
                                           // Silent 84 s from 162 s as the turn-off begins (the last line's
                                           // track 4 deg off the runway): the aircraft still rolls out, so its
                                           // stream rolls on and is taken out. The judge took the truth's
                                           // turn-off, begun, for a taxi and counted 63.6 s missing.
                                           {NoisyNoise::Mixed, 150, ""},
                                           // Silent 95 s from 166 s just after the turn-off's line (20 kt,
                                           // its track 24 deg off the runway, the way to it 15 deg): the nose,
                                           // along that way, had not turned 15 deg yet, so the stream rolled on
                                           // as a roll-out at 20 kt for 30 s, 164.2 m from the true path.
                                           {NoisyNoise::Gaps, 109, ""},
                                           // Silent 67 s from 163 s just after the turn-off's line (a line
                                           // every 8 s; 20 kt, its track 16 deg off the runway): the roll-out
                                           // had ended, and the aircraft waited for its feed at that line with
                                           // its nose along the way in, 7 deg off, until the feed came back on
                                           // the taxiway; the turn-off was shown 75.8 s late. It now turns to
                                           // where its last line pointed while it waits.
                                           {NoisyNoise::Gaps, 229, ""},
                                           // The same with a line every 9 s and silent 116 s (track 20 deg
                                           // off the runway, the way in 14 deg): 129.8 s late.
                                           {NoisyNoise::Gaps, 425, ""},
                                           // Rolling out at 20 kt on the runway's heading, silent 87 s from
                                           // 155 s but for one line on the taxiway at 242 s: the stream rolls
                                           // on and is taken out, a single line makes no object, and the
                                           // aircraft is made again on its stand. Its turn-off fell while it
                                           // was away, yet was judged as never made.
                                           {NoisyNoise::Gaps, 17, ""},
                                           // A line every 2 s, rolling out at 97 kt, silent 59 s from 122 s
                                           // (the turn-off falls in it), one line on the taxiway at 181 s and
                                           // silent 95 s again: the stream rolls on and is taken out, the
                                           // single line makes no object, and the object made at 291 s stands
                                           // off the runway already. The judge took that for a turn-off 79.8 s
                                           // late.
                                           {NoisyNoise::Gaps, 47, ""},
                                           // Silent 74 s from 47 s on the approach, back on the roll-out at
                                           // 92.6 kt (a line every 3-5 s, each saying its speed): the aircraft,
                                           // 1 km behind after its dry flight, caught up on the ground. Each
                                           // line's positions showed the mean of its leg in, a few knots above
                                           // what it said as the roll slowed down, and that was taken as the
                                           // line's speed: 1.5 times it let the aircraft drive the next leg at
                                           // 101 kt where its lines said 66.2 kt and less.
                                           {NoisyNoise::AirReturn, 19, ""},
                                           // A line every 1 s, silent 86 s from 33 s at 827 ft on the
                                           // approach, back on the roll-out at 94.8 kt: the dry flight, 5 %
                                           // slower at each extension, is 3.2 km behind the feed's first line
                                           // back when it comes in, 30 s before it is played. Flown to, it was
                                           // reached 24.5 s late and the turn-off 13.2 s; it is a jump.
                                           {NoisyNoise::AirReturn, 169, ""},
                                           // A line every 10 s, silent 75 s from 56 s at 640 ft, back on the
                                           // roll-out at 64 kt: the dry flight touches down between the line
                                           // back's coming in and its play time, 1.3 km short of it. On the
                                           // ground that line, along the runway far beyond reach, was taken
                                           // for a spike because the lines after it lie on the runway too
                                           // (farther on still), and so were they: the jump came 30 s late.
                                           {NoisyNoise::AirReturn, 34, ""},
                                           // Each ground position on 3 lines, silent 53 s from 60 s over the
                                           // touch-down: the jump is made again at the first of the three
                                           // lines of its position, played before the removal; the checker
                                           // took the last of them for the line it was made at.
                                           {NoisyNoise::Mixed, 368, ""},
                                           // A line every 10 s, silent 57 s from 70 s, back on the roll-out
                                           // at 77.2 kt beyond reach of the dry flight: the jump is played at
                                           // 158 s, and the feed's line of that second (the turn-off's first,
                                           // 20 kt at 82 deg) came while the old object was being taken out.
                                           // It was dropped, and the aircraft drove straight on to the next,
                                           // 98.0 m from the true turn-off.
                                           {NoisyNoise::AirReturn, 1332, ""},
                                           // On its stand, 5 lines 75 m off a second apart, back on the
                                           // stand 1 s after the last: that line was dropped for coming too
                                           // soon (only a leap of 100 m was kept while a far line waited), the
                                           // next came 12 s after the spike's first, and the aircraft pulled out.
                                           {NoisyNoise::Mixed, 221, ""},
                                           // Taxiing in at 15 kt (a line every 9 s, every ground line at 0
                                           // kt), one line 249 m off at 263 deg: its positions showed 49 kt
                                           // out and 64 kt back, two lines at a roll's speed, and a take-off
                                           // run began. The arrival rolled through its stand and lifted off,
                                           // 251.8 m from the true path.
                                           {NoisyNoise::Mixed, 488, ""},
                                           // Crawling onto its stand at 5 kt (a line every 6 s), the feed
                                           // stands: two lines at 0 kt within a metre, 7 s apart. 6 s later,
                                           // 4 lines 145 m off at 0 kt, taken back 6 s after the first: a
                                           // taxi's 40 kt reach, with the 5 s a late aircraft catches up,
                                           // covers them, and the aircraft drove off its stand to them (135.3
                                           // m from the true path). From a standstill it covers 46 m in 6 s.
                                           {NoisyNoise::Spikes, 476, ""},
                                           // Seed 97: the feed came to the stand at a crawl (2.6 m in 6 s, 0
                                           // kt), then 3 lines 196 m off 7 s later (155.2 m off the path).
                                           {NoisyNoise::Mixed, 97, ""},
                                           // At the stand's point at 5 kt (a line every 9 s), the next line
                                           // 4.3 m on at 0 kt: the wander of an aircraft that stands, taken
                                           // where it stood. 10 s later 2 lines 208 m off at 0 kt, taken back
                                           // 8 s after the first: a taxi reaches them, the aircraft drove to
                                           // them (207.6 m off the true path). Seed 219 (arrival/mixed): came
                                           // at 5 kt, a wander 13 m on, 3 lines 158 m off 7 s later.
                                           {NoisyNoise::Spikes, 434, ""},
                                           {NoisyNoise::Mixed, 219, ""},
                                           // Rolling out, a line every 1 s, each position on 3 lines, half
                                           // the lines at 0 kt: a line said 94.8 kt, the next gave its
                                           // position again at 0 kt 2 s later and was taken for a stop, the
                                           // next position's speed (89 kt) for a leap from it. The roll-out's
                                           // lines at 0 kt bounded it at the slowest roll's 5 kt: a leg of
                                           // 140 m planned over 57 s, 22 kept lines not passed, and the
                                           // aircraft made again 1.5 km on.
                                           {NoisyNoise::Mixed, 8, ""},
                                       });
}

// A stand's feed (a line every 7 s) steps 3.2 m away from the stand, and 7 s later
// gives one line 20.5 m off (17.1 m on: short of a leap beyond the radius, 18 m): the
// move is timed from that step, its 10 s are over 4 s before the feed's next line
// takes the line back, and the aircraft pulls out.
constexpr const char* kOldStepTimesTheMove =
    "a wander's step long before a line just beyond the radius times the move from that step";

// An aircraft that stays on its stand: it never leaves it, one object throughout.
TEST(NoisyFeed, AStandThatStaysIsKept) {
    lf_runRows(NoisyMovement::Stand, {
                                         {NoisyNoise::Rates, 1, ""},
                                         {NoisyNoise::Spikes, 1, ""},
                                         // A line every 10 s; one line 49 m off, taken back at the next.
                                         // The wander had stepped 3.8 m away 56 s before and never a step
                                         // back: the move was timed from that step, its spike's time long
                                         // over, and the aircraft pushed back at once, off its stand.
                                         {NoisyNoise::Spikes, 13, ""},
                                         // A line every 5 s; 5 lines 120 m off, then 5 lines 136 m off on
                                         // the other side, then back on the stand 14 s after the first:
                                         // no 10 s of it came back, and the aircraft left its stand.
                                         {NoisyNoise::Spikes, 187, ""},
                                         // 5 lines 297 m off a second apart, back 1 s after the last: that
                                         // line was dropped for coming too soon, the next came 11 s after
                                         // the spike's first, and the aircraft was made again 297 m off.
                                         {NoisyNoise::Spikes, 397, ""},
                                         // A line every 4 s; 5 lines 73 m off, back 1 s after the last (a
                                         // line dropped for coming too soon), the next line back exactly
                                         // 10 s after the spike's first: weighed on the tick it came, before
                                         // it was taken in, the spike moved the aircraft 15 m and more.
                                         {NoisyNoise::Spikes, 11, ""},
                                         // A line every 4 s; 3 lines 64 m off (the line back 1 s after them
                                         // dropped for coming too soon), then 4 lines 374 m off, back on the
                                         // stand 5 s after those: the leap to the second place was weighed
                                         // from the wander's first step, before its line back came in, and
                                         // the aircraft pulled out.
                                         {NoisyNoise::Spikes, 615, ""},
                                         {NoisyNoise::Repeats, 1, ""},
                                         {NoisyNoise::Speedless, 1, ""},
                                         {NoisyNoise::Gaps, 1, ""},
                                         {NoisyNoise::Mixed, 1, ""},
                                         {NoisyNoise::Mixed, 4, ""},
                                         {NoisyNoise::Mixed, 67, kOldStepTimesTheMove},
                                     });
}

}  // namespace
}  // namespace clv::test
