// The SimConnect thread against a simulator played byte by byte: replies longer than
// the client knows keep the link, a stream that cannot be framed ends the run.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "link/sim_client.h"
#include "platform/simconnect_wire.h"
#include "sim_client_fixture.h"
#include "sim_test_support.h"
#include "support/loopback.h"

using namespace clv;
using clv::test::SimClientThread;
using clv::test::waitFor;

namespace {

// The simulator's side played by the test with bytes of its choosing: one
// loopback listener whose first connection it accepts.
class RawSimPeer {
public:
    // The listener exists before the client starts, so the port that the test puts into the
    // variable already accepts connections on the client's first attempt.
    RawSimPeer() {
        const test::LoopbackListener listener = test::gf_listenOnLoopback(4, 0, SOCK_CLOEXEC);
        EXPECT_GE(listener.fd, 0);
        listen_ = listener.fd;
        port_ = listener.port;
    }
    ~RawSimPeer() {
        // peer_ stays -1 unless accept() succeeded, so only a real connection is closed here.
        if (peer_ >= 0) ::close(peer_);
        ::close(listen_);
    }
    RawSimPeer(const RawSimPeer&) = delete;
    RawSimPeer& operator=(const RawSimPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits at most 10 seconds for the client's connection. A timeout or a poll error returns
    // false, so the test's ASSERT ends the case instead of leaving it blocked inside accept().
    bool accept() {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return false;
        peer_ = ::accept(listen_, nullptr, nullptr);
        return peer_ >= 0;
    }
    // A short or failed send fails the test at once. MSG_NOSIGNAL stops a client that has already
    // closed from raising SIGPIPE in the test process.
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Half-closes the connection: the client sees the end of the stream after the bytes already
    // sent, while the socket stays open until the destructor closes it.
    void closeSending() { ::shutdown(peer_, SHUT_WR); }

private:
    int listen_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
};

// A reply as a newer simulator might send it: `extra` bytes after the fields we know.
template <class R>
std::string longerReply(ScRecvId id, const R& record, std::size_t extra) {
    // ScWriter frames the record as a reply of the 2024 protocol; the EXPECT checks that the
    // writer accepted it.
    std::string out;
    EXPECT_TRUE(ScWriter(out).reply(kScProtocol2024, id, record));
    out.append(extra, '\x5a');
    // Rewrites the size field at byte 0 to the new total, so the client counts the extra bytes as
    // part of the same reply. For example, a reply written as N bytes with extra 8 now declares
    // N+8.
    const auto size = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data(), &size, sizeof size);
    return out;
}

}  // namespace

TEST_F(SimClientThread, RepliesLongerThanWeKnowConnectAndKeepTheLink) {
    RawSimPeer sim;
    // Points the client at the raw peer through the port variable that the fixture holds; emplace
    // replaces any earlier setting.
    port.emplace(kSimConnectPortVariable, std::to_string(sim.port()).c_str());
    startClient();
    ASSERT_TRUE(sim.accept());
    ScRecvOpen open;
    open.applicationName = "SunRise";
    ScRecvEvent running;
    running.eventId = EVENT_SIM;
    running.data = 1;
    // Both replies go in one send, so the client can find where the second starts only from the
    // first reply's declared size, not from the fields it knows.
    sim.send(longerReply(ScRecvId::Open, open, 8) + longerReply(ScRecvId::Event, running, 4));
    waitUntilRunning();
    EXPECT_TRUE(logged("MSFS 2024 connected")) << logText();
    ScRecvException refused;
    refused.exception = kScExceptionUnrecognizedId;
    ScRecvEvent stopped;
    stopped.eventId = EVENT_SIM;
    stopped.data = 0;
    // An exception with the unrecognized-id code, padded by 8 bytes, followed by the event that
    // stops the simulation.
    sim.send(longerReply(ScRecvId::Exception, refused, 8) + longerReply(ScRecvId::Event, stopped, 8));
    // simRunning falls only once the stopped event, read after the longer exception, has been
    // framed at the right offset.
    ASSERT_TRUE(waitFor([] { return !simRunning; }));
    EXPECT_FALSE(stopRequested);
    EXPECT_TRUE(simConnected);
    EXPECT_EQ(logText().find("not understood"), std::string::npos) << logText();
}

TEST_F(SimClientThread, AStreamThatCannotBeFramedEndsTheRunNamingWhatWasRefused) {
    // Twelve zero bytes. The first four receive the size 0x80000000, which the expected text
    // reports as 2147483648. Byte 8 set to 1 shows up as receive id 1, the Exception reply.
    std::string hugeSize(12, '\0');
    const std::uint32_t twoGb = 0x80000000u;
    std::memcpy(hugeSize.data(), &twoGb, sizeof twoGb);
    hugeSize[8] = 1;
    struct Case {
        const char* name;
        std::string bytes;
        bool closeAfter;
        std::string why;
    };
    // The HTTP text's leading bytes, read as a reply header, give a size above the 1048576-byte
    // limit, and the log quotes the first line as text.
    const Case cases[] = {
        {"an HTTP answer", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", false,
         "the reply (receive id 808465440) at byte 0 of the stream has the size 1347703880, above the largest packet "
         "taken (1048576 bytes); its bytes read as text: \"HTTP/1.1 400 Bad Request\""},
        {"a 2 GB size field", hugeSize, false,
         "the Exception reply (receive id 1) at byte 0 of the stream has the size 2147483648, above the largest "
         "packet taken (1048576 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the link, the stop flags, the status lines and the log file, so that each case's
        // single refusal is counted against that case's log only.
        gf_resetSimLink();
        gf_clearStopFlags();
        gf_nullUiPort().clear();
        gf_closeLog();
        std::filesystem::remove(logDir / "Log.txt");
        gf_openLog(logDir.path());
        RawSimPeer sim;
        port.emplace(kSimConnectPortVariable, std::to_string(sim.port()).c_str());
        startClient();
        ASSERT_TRUE(sim.accept());
        sim.send(c.bytes);
        if (c.closeAfter) sim.closeSending();
        // The unframeable stream requests a stop by itself; the reason and the zero restart delay
        // are checked next.
        ASSERT_TRUE(waitFor([] { return stopRequested.load(); })) << logText();
        EXPECT_EQ(exitReason, ExitReason::SimDataNotUnderstood);
        EXPECT_EQ(restartDelay, 0);
        // Waits for the thread to end, so the log is complete before it is scanned.
        gf_waitForSimClientEnd();
        const std::string prefix = "===> SimConnect: the simulator's data was not understood, the link ends: ";
        int refusals = 0;
        for (const auto& line : clv::test::lines(logText())) {
            if (!line.starts_with(prefix)) continue;
            ++refusals;
            // Each refusal line ends with the peer's address and the port that the listener was
            // given.
            EXPECT_EQ(line.substr(prefix.size()), c.why + " (from 127.0.0.1:" + std::to_string(sim.port()) + ")");
        }
        // Exactly one refusal: the client reads nothing after the reply it could not frame.
        EXPECT_EQ(refusals, 1) << logText();
        // The stop is reported as data not understood, never as a lost connection.
        EXPECT_EQ(logText().find("no longer connected"), std::string::npos) << logText();
        EXPECT_EQ(statusLines().back(),
                  "The simulator link's data was not understood (see Log.txt), Calvorinth will stop ...");
        EXPECT_TRUE(simConnectFailed);
        EXPECT_FALSE(simRunning);
        // Once the thread has ended, the shared handle is back to its default value.
        EXPECT_EQ(simConnectHandle.load(), SimConnectHandle{});
        stopClient();
    }
}
