// How the SimConnect thread ends a run when the connection ends: in the middle of a
// reply or between replies, before or after the simulator answered the Open, told
// apart from a stream it cannot frame; and what it says of an Open never answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "link/sim_client.h"
#include "platform/simconnect_wire.h"
#include "sim_test_support.h"
#include "support/loopback_peer.h"

using namespace clv;
using clv::test::LoopbackPeer;
using clv::test::ScopedEnv;
using clv::test::SimLinkTest;
using clv::test::waitFor;

namespace {

template <class R>
std::string replyOf2024(ScRecvId id, const R& record) {
    std::string out;
    EXPECT_TRUE(ScWriter(out).reply(kScProtocol2024, id, record));
    return out;
}

std::string openReply() {
    ScRecvOpen open;
    open.applicationName = "SunRise";
    return replyOf2024(ScRecvId::Open, open);
}

std::string withSizeField(std::string packet, std::uint32_t size) {
    std::memcpy(packet.data(), &size, sizeof size);
    return packet;
}

// The run's clock for the Open's wait, moved by the test.
std::atomic<std::int64_t> g_clockMs{0};
std::chrono::steady_clock::time_point testClock() {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(g_clockMs.load()));
}

class SimConnectionEnd : public SimLinkTest {
protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        port.emplace(kSimConnectPortVariable, std::to_string(sim.port()).c_str());
    }
    void TearDown() override {
        stopClient();
        gf_setSimClientClock(nullptr);
        SimLinkTest::TearDown();
    }
    void startClient() { client = std::jthread(SimClient); }
    void stopClient() {
        if (client.joinable()) {
            client.request_stop();
            client.join();
        }
    }
    // Takes the connection and reads the client's Open call, so that whatever the
    // test does next comes after the Open was sent.
    void acceptTheOpen() {
        ASSERT_TRUE(sim.accept());
        const std::string size = sim.receive(4);
        ASSERT_EQ(size.size(), 4u);
        std::uint32_t bytes = 0;
        std::memcpy(&bytes, size.data(), sizeof bytes);
        ASSERT_EQ(sim.receive(bytes - 4).size(), bytes - 4);
    }
    long timesLogged(const std::string& line) const {
        const auto all = clv::test::lines(logText());
        return std::count(all.begin(), all.end(), line);
    }
    long linesEndingWith(const std::string& end) const {
        const auto all = clv::test::lines(logText());
        return std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.ends_with(end); });
    }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(sim.port()); }
    // A reply of a kind the link does not know is logged each time it is dispatched:
    // once two more have been, the loop runs after the test moved the clock. The
    // turn that dispatched them may have looked at the clock before the move (one
    // dispatch reads all that has come): what the move makes owed is waited for.
    void loopSawTheClock() {
        std::string unknown = replyOf2024(ScRecvId::Quit, ScRecvQuit{});
        const std::uint32_t kind = 50;
        std::memcpy(unknown.data() + kScKindOffset, &kind, sizeof kind);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(sim.send(unknown));
            ++unknownDispatched;
            ASSERT_TRUE(waitFor([&] { return timesLogged("! Unknown Dispatch dwID 50") == unknownDispatched; }))
                << logText();
        }
    }
    // A new run: the link's state, the stop, the status lines and Log.txt as at the start.
    void freshRun() {
        TearDown();
        SetUp();
        unknownDispatched = 0;
    }

    LoopbackPeer sim;
    std::optional<ScopedEnv> port;
    std::jthread client;
    long unknownDispatched = 0;
};

enum class PeerEnd { Close, Reset };

}  // namespace

TEST_F(SimConnectionEnd, AConnectionEndedInAReplyEndsTheRunAsClosedWhileAStreamThatCannotBeFramedIsRefused) {
    const std::string open = openReply();
    const std::string frame = replyOf2024(ScRecvId::EventFrame, ScRecvEventFrame{});
    const std::string exception = replyOf2024(ScRecvId::Exception, ScRecvException{});
    struct Case {
        const char* name;
        std::string bytes;
        PeerEnd end;
        ExitReason reason;
        std::string cut;  // the logged cut up to the endpoint, "" for none
        bool answered;    // the Open reply came whole
    };
    const Case cases[] = {
        {"closed 20 bytes into a Frame reply", open + frame.substr(0, 20), PeerEnd::Close, ExitReason::SimWasClosed,
         "the connection closed 20 bytes into the EventFrame reply (receive id 7) of 32 bytes at byte 308 of the "
         "stream",
         true},
        {"reset with 100 bytes of an Open reply", open.substr(0, 100), PeerEnd::Reset, ExitReason::SimWasClosed,
         "the connection closed 100 bytes into the Open reply (receive id 2) of 308 bytes at byte 0 of the stream",
         false},
        {"closed between replies", open + frame, PeerEnd::Close, ExitReason::SimWasClosed, "", true},
        {"closed before anything came", "", PeerEnd::Close, ExitReason::SimWasClosed, "", false},
        {"reset before anything came", "", PeerEnd::Reset, ExitReason::SimWasClosed, "", false},
        {"a size below the header, then closed", open + withSizeField(frame, 8), PeerEnd::Close,
         ExitReason::SimDataNotUnderstood, "", true},
        {"an Exception reply of 20 bytes, reset after 16", withSizeField(exception, 20).substr(0, 16), PeerEnd::Reset,
         ExitReason::SimDataNotUnderstood, "", false},
    };
    const std::string cutPrefix = "===> SimConnect: the connection ended in the middle of a reply: ";
    const std::string refusalPrefix = "===> SimConnect: the simulator's data was not understood, the link ends: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRun();
        startClient();
        acceptTheOpen();
        ASSERT_TRUE(sim.send(c.bytes));
        if (c.end == PeerEnd::Close) {
            sim.closeSending();
        } else {
            sim.reset();
        }
        ASSERT_TRUE(waitFor([] { return stopRequested.load(); })) << logText();
        EXPECT_EQ(exitReason, c.reason);
        EXPECT_EQ(restartDelay, 0);
        gf_waitForSimClientEnd();
        const std::string from = " (from " + endpoint() + ")";
        EXPECT_EQ(timesLogged(cutPrefix + c.cut + from), c.cut.empty() ? 0 : 1) << logText();
        EXPECT_EQ(linesEndingWith(from), c.cut.empty() && c.reason == ExitReason::SimWasClosed ? 0 : 1) << logText();
        const bool lost = c.reason == ExitReason::SimWasClosed;
        EXPECT_EQ(timesLogged("MSFS 2024 connected"), c.answered ? 1 : 0);
        EXPECT_EQ(linesEndingWith(" Flight Simulator no longer connected, Calvorinth will stop ..."),
                  lost && c.answered ? 1 : 0)
            << logText();
        EXPECT_EQ(
            linesEndingWith(" " + endpoint() + " closed the connection before answering, Calvorinth will stop ..."),
            lost && !c.answered ? 1 : 0)
            << logText();
        const auto all = clv::test::lines(logText());
        const long refusals = std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.starts_with(refusalPrefix) && l.ends_with(from);
        });
        EXPECT_EQ(refusals, lost ? 0 : 1) << logText();
        const auto status = statusLines();
        EXPECT_EQ(std::count(status.begin(), status.end(),
                             "The simulator link's data was not understood (see Log.txt), Calvorinth will stop ..."),
                  lost ? 0 : 1);
        EXPECT_TRUE(simConnectFailed);
        EXPECT_FALSE(simRunning);
        EXPECT_EQ(simConnectHandle.load(), SimConnectHandle{});
    }
}

TEST_F(SimConnectionEnd, AnOpenLeftUnansweredIsToldOnceAfterItsWaitAndAnAnswerClearsIt) {
    g_clockMs = 1'000'000;
    gf_setSimClientClock(testClock);
    startClient();
    acceptTheOpen();
    loopSawTheClock();  // the connection's wait has started
    const std::string told =
        endpoint() + " takes the connection but has not answered for 10 s: a wrong port, or not a simulator?";
    auto statusTimes = [&] {
        const auto status = statusLines();
        return std::count(status.begin(), status.end(), told);
    };

    g_clockMs += std::chrono::milliseconds(kSimOpenAnswerWait).count() - 1;
    loopSawTheClock();
    EXPECT_EQ(timesLogged(told), 0) << logText();
    EXPECT_EQ(statusTimes(), 0);

    g_clockMs += 1;
    // One dispatch may take both of loopSawTheClock's replies, in a turn of the loop
    // that looked at the clock before the move: the line comes at the next turn.
    ASSERT_TRUE(waitFor([&] { return timesLogged(told) == 1; })) << logText();
    ASSERT_TRUE(waitFor([&] { return statusTimes() == 1; }));
    EXPECT_EQ(statusLines().back(), told);

    g_clockMs += 60'000;
    loopSawTheClock();
    EXPECT_EQ(timesLogged(told), 1) << logText();
    EXPECT_EQ(statusTimes(), 1);
    EXPECT_FALSE(stopRequested);  // the link waits on: a simulator that is loading may still answer

    ASSERT_TRUE(sim.send(openReply()));
    ASSERT_TRUE(waitFor([] { return simConnected.load(); })) << logText();
    // The line is cleared after the connection is published and logged, not with it.
    EXPECT_TRUE(waitFor([&] {
        const auto status = statusLines();
        return !status.empty() && status.back().empty();
    })) << statusLines().back();
    EXPECT_EQ(timesLogged(told), 1);
    EXPECT_EQ(statusTimes(), 1);
}

TEST_F(SimConnectionEnd, AnOpenAnsweredInTimeIsNeverToldUnanswered) {
    g_clockMs = 1'000'000;
    gf_setSimClientClock(testClock);
    startClient();
    acceptTheOpen();
    ASSERT_TRUE(sim.send(openReply()));
    ASSERT_TRUE(waitFor([] { return simConnected.load(); })) << logText();
    g_clockMs += 3'600'000;
    loopSawTheClock();
    EXPECT_EQ(logText().find("takes the connection"), std::string::npos) << logText();
}
