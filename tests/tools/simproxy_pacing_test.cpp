// The proxy's pacing of the client's calls: nothing read during the stall, at most
// the slow rate during the slow phase (its bucket empty as the phase begins), and
// everything before and after, on a clock the test sets.
#include "tools/simproxy/read_pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace clv::simproxy {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const PacingClock::time_point kStart = PacingClock::time_point{} + std::chrono::hours(1);
constexpr std::uint64_t kRate = 400000;  // bytes per second

Pacing lf_started(seconds stall, seconds slow, std::uint64_t rate = kRate) {
    Pacing p;
    p.plan = PacingPlan{stall, slow, rate};
    gf_startPacing(p, kStart);
    return p;
}

TEST(SimProxyPacing, ThePhasesFollowEachOtherOnTheClock) {
    Pacing waiting;
    waiting.plan = PacingPlan{seconds(60), seconds(60), kRate};
    EXPECT_EQ(gf_pacingPhase(waiting, kStart), PacingPhase::NotStarted);
    EXPECT_EQ(gf_readAllowance(waiting, kStart), kUnpaced);
    EXPECT_EQ(gf_pacingWaitMs(waiting, kStart), -1);

    struct Case {
        seconds stall, slow;
        milliseconds at;  // since the start
        PacingPhase phase;
        std::size_t allowance;  // the slow phase's bucket is empty as it begins
    };
    const std::vector<Case> cases = {
        {seconds(60), seconds(60), milliseconds(0), PacingPhase::Stall, 0},
        {seconds(60), seconds(60), milliseconds(59999), PacingPhase::Stall, 0},
        {seconds(60), seconds(60), milliseconds(60000), PacingPhase::Slow, 0},
        {seconds(60), seconds(60), milliseconds(119999), PacingPhase::Slow, 40000},  // a tenth of a second's worth
        {seconds(60), seconds(60), milliseconds(120000), PacingPhase::Free, kUnpaced},
        {seconds(0), seconds(60), milliseconds(0), PacingPhase::Slow, 0},
        {seconds(60), seconds(0), milliseconds(60000), PacingPhase::Free, kUnpaced},
        {seconds(0), seconds(0), milliseconds(0), PacingPhase::Free, kUnpaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stall " << c.stall.count() << " s, slow " << c.slow.count() << " s, at "
                                        << c.at.count() << " ms");
        Pacing p = lf_started(c.stall, c.slow);
        EXPECT_EQ(gf_pacingPhase(p, kStart + c.at), c.phase);
        EXPECT_EQ(gf_readAllowance(p, kStart + c.at), c.allowance);
    }
    // The stall is waited out to its end; after the phases nothing is waited for.
    Pacing p = lf_started(seconds(60), seconds(60));
    EXPECT_EQ(gf_pacingWaitMs(p, kStart + seconds(10)), 50000);
    EXPECT_EQ(gf_pacingWaitMs(p, kStart + seconds(120)), -1);
}

// The slow phase starts with nothing to read (the stall's time is not saved up),
// reads in pieces of 4096 bytes or a tenth of a second's worth, whichever is
// smaller, and never more than a tenth of a second's worth at once.
TEST(SimProxyPacing, TheSlowPhaseReadsInPiecesAndSavesUpATenthOfASecondAtMost) {
    const auto slowStart = kStart + seconds(60);
    Pacing p = lf_started(seconds(60), seconds(60));
    EXPECT_EQ(gf_readAllowance(p, slowStart), 0u);
    // 4096 bytes take 10.24 ms at 400000 bytes/s.
    EXPECT_EQ(gf_pacingWaitMs(p, slowStart), 11);
    EXPECT_EQ(gf_readAllowance(p, slowStart + milliseconds(10)), 0u);  // 4000 bytes: less than a piece
    EXPECT_EQ(gf_readAllowance(p, slowStart + milliseconds(11)), 4400u);
    gf_pacedRead(p, 4400);
    EXPECT_EQ(gf_readAllowance(p, slowStart + milliseconds(11)), 0u);
    EXPECT_EQ(gf_readAllowance(p, slowStart + milliseconds(1011)), 40000u);  // a second saved: a tenth of it
    EXPECT_EQ(gf_pacingWaitMs(p, slowStart + milliseconds(1011)), 58989);   // a piece is there: until the end

    // A slow link of 1000 bytes/s reads 100 bytes at a time.
    Pacing slow = lf_started(seconds(0), seconds(60), 1000);
    EXPECT_EQ(gf_readAllowance(slow, kStart + milliseconds(99)), 0u);
    EXPECT_EQ(gf_readAllowance(slow, kStart + milliseconds(100)), 100u);
}

// Read as fast as allowed, every millisecond, the slow phase never takes more than
// its rate since it began, and over its 60 s no less than that but one piece.
TEST(SimProxyPacing, TheSlowPhaseReadsItsRateAndNoMore) {
    const auto slowStart = kStart + seconds(60);
    Pacing p = lf_started(seconds(60), seconds(60));
    std::uint64_t read = 0;
    std::uint64_t over = 0;
    for (int ms = 0; ms < 60000; ++ms) {
        const auto now = slowStart + milliseconds(ms);
        const std::size_t allowance = gf_readAllowance(p, now);
        read += allowance;
        gf_pacedRead(p, allowance);
        if (read > kRate * static_cast<std::uint64_t>(ms) / 1000) ++over;
    }
    EXPECT_EQ(over, 0u);
    EXPECT_LE(read, kRate * 60);
    EXPECT_GE(read, kRate * 59999 / 1000 - 4096);  // the last millisecond is not read
    EXPECT_EQ(gf_readAllowance(p, slowStart + seconds(60)), kUnpaced);
}

}  // namespace
}  // namespace clv::simproxy
