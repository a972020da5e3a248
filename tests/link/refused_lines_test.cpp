// The minute's summary of refused traffic lines names the first reason of each
// kind: with first and last reasons that differ, the first one is named.
#include "link/refused_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

clv::RefusedLines::Clock::time_point g_summaryNow{};
clv::RefusedLines::Clock::time_point summaryNow() { return g_summaryNow; }

}  // namespace

TEST(RefusedLinesSummary, NamesTheFirstReasonOfEachKindNotTheLast) {
    using namespace std::chrono_literals;
    clv::test::LogCapture log;
    clv::RefusedLines refused;
    refused.setClock(summaryNow);
    const auto t0 = clv::RefusedLines::Clock::time_point{} + 1000s;
    g_summaryNow = t0;
    refused.note(clv::Refusal::Stamp, "time stamp 0 not after 1970", "line 0");  // written at once
    g_summaryNow = t0 + 5s;
    refused.note(clv::Refusal::ImpossibleValue, "altitude 1e+308 out of range", "line 1");
    refused.note(clv::Refusal::Stamp, "time stamp 9e9 ahead of the clock", "line 2");
    refused.note(clv::Refusal::ImpossibleValue, "vertical speed -1e+308 out of range", "line 3");
    refused.note(clv::Refusal::ImpossibleValue, "ground speed 1e+300 out of range", "line 4");
    refused.note(clv::Refusal::Stamp, "time stamp -5 not after 1970", "line 5");
    g_summaryNow = t0 + 60s;
    refused.flush();
    const std::vector<std::string> want{
        "traffic line refused (time stamp 0 not after 1970): line 0",
        "traffic lines refused in the last minute: impossible value 3 (first: altitude 1e+308 out of range), "
        "stamp 2 (first: time stamp 9e9 ahead of the clock)",
    };
    EXPECT_EQ(log.lines(), want);
}
