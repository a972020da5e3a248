#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>
#include <chrono>
#include <string>
#include <thread>

#include "support/private_network.h"

using namespace clv::platform;

TEST(Sockets, ErrnoValuesGetTheWindowsSocketsNumbers) {
    EXPECT_EQ(winsockErrorOf(EADDRINUSE), 10048);
    EXPECT_EQ(winsockErrorOf(ECONNREFUSED), 10061);
    EXPECT_EQ(winsockErrorOf(ECONNRESET), 10054);
    EXPECT_EQ(winsockErrorOf(EWOULDBLOCK), 10035);
    EXPECT_EQ(winsockErrorOf(EPIPE), 10058);
    EXPECT_EQ(winsockErrorOf(ENOTSOCK), 10038);
    EXPECT_EQ(winsockErrorOf(EXDEV), EXDEV);  // no socket meaning: kept
    EXPECT_EQ(winsockErrorOfResolve(0), 0);
}

TEST(Sockets, ASecondBindToTheSamePortReportsAddressInUse) {
    Socket a(openUdpSocket());
    Socket b(openUdpSocket());
    ASSERT_TRUE(a.isOpen());
    ASSERT_TRUE(bindIpv4(a.handle(), true, 0));
    const std::uint16_t port = localPort(a.handle());
    ASSERT_NE(port, 0);
    EXPECT_FALSE(bindIpv4(b.handle(), true, port));
    EXPECT_EQ(lastSocketError(), 10048);
}

TEST(Sockets, DatagramsArriveWholeAndOversizeOnesShowTheirLength) {
    Socket rx(openUdpSocket());
    Socket tx(openUdpSocket());
    ASSERT_TRUE(bindIpv4(rx.handle(), true, 0));
    const std::uint16_t port = localPort(rx.handle());
    ASSERT_TRUE(sendDatagram(tx.handle(), "127.0.0.1", port, "hello"));
    ASSERT_TRUE(sendDatagram(tx.handle(), "127.0.0.1", port, std::string(100, 'x')));
    char buffer[64];
    ASSERT_EQ(waitReadable(rx.handle(), {}, 10000), WaitResult::Ready);
    EXPECT_EQ(receiveDatagram(rx.handle(), buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    ASSERT_EQ(waitReadable(rx.handle(), {}, 10000), WaitResult::Ready);
    EXPECT_EQ(receiveDatagram(rx.handle(), buffer, sizeof buffer), 100);
    EXPECT_FALSE(sendDatagram(tx.handle(), "localhost", port, "x"));  // dotted addresses only
}

TEST(Sockets, AWaitEndsOnItsStopTestAndOnItsTimeLimit) {
    Socket rx(openUdpSocket());
    ASSERT_TRUE(bindIpv4(rx.handle(), true, 0));
    EXPECT_EQ(waitReadable(rx.handle(), {}, 30), WaitResult::TimedOut);

    std::atomic<bool> stop{false};
    WaitResult result = WaitResult::Failed;
    std::thread waiter([&] { result = waitReadable(rx.handle(), [&] { return stop.load(); }); });
    stop = true;
    rx.shutdown();
    waiter.join();
    EXPECT_EQ(result, WaitResult::Stopped);
    EXPECT_TRUE(rx.isOpen());  // shut down, not closed
    rx.close();
    EXPECT_FALSE(rx.isOpen());
}

TEST(Sockets, TcpLinkSendsBothWaysAndAVanishedPeerIsAnErrorNotASignal) {
    ResolvedAddress passive;
    ASSERT_EQ(resolvePassiveTcp("0", passive), 0);
    Socket listener(openSocket(passive.family(), passive.type(), passive.protocol()));
    ASSERT_TRUE(listener.isOpen());
    ASSERT_TRUE(setBlocking(listener.handle(), true));
    ASSERT_TRUE(setReuseAddress(listener.handle()));
    ASSERT_TRUE(bindAddress(listener.handle(), passive));
    ASSERT_TRUE(listenOn(listener.handle()));
    const std::uint16_t port = localPort(listener.handle());

    ResolvedAddress remote;
    ASSERT_EQ(resolveTcp("127.0.0.1", std::to_string(port), remote), 0);
    Socket client(connectTo(remote));
    ASSERT_TRUE(client.isOpen());
    ASSERT_EQ(waitReadable(listener.handle(), {}, 10000), WaitResult::Ready);
    Socket served(acceptClient(listener.handle()));
    ASSERT_TRUE(served.isOpen());
    EXPECT_TRUE(setNoDelay(served.handle()));

    ASSERT_TRUE(sendAll(client.handle(), "Qs999=version\r\n"));
    char buffer[64];
    ASSERT_EQ(waitReadable(served.handle(), {}, 10000), WaitResult::Ready);
    EXPECT_EQ(receiveSome(served.handle(), buffer, sizeof buffer), 15);

    client.close();
    ASSERT_EQ(waitReadable(served.handle(), {}, 10000), WaitResult::Ready);
    EXPECT_EQ(receiveSome(served.handle(), buffer, sizeof buffer), 0);  // end of stream
    // The first send may still be taken; once the reset has come back it fails.
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !sendAll(served.handle(), "exit\r\n");
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);
    const int error = lastSocketError();
    EXPECT_TRUE(error == 10058 || error == 10054) << error;
}

TEST(Sockets, ConnectingToAClosedPortIsRefused) {
    ResolvedAddress passive;
    ASSERT_EQ(resolvePassiveTcp("0", passive), 0);
    Socket listener(openSocket(passive.family(), passive.type(), passive.protocol()));
    ASSERT_TRUE(bindAddress(listener.handle(), passive));
    const std::uint16_t port = localPort(listener.handle());  // bound, not listening
    ResolvedAddress remote;
    ASSERT_EQ(resolveTcp("127.0.0.1", std::to_string(port), remote), 0);
    EXPECT_EQ(connectTo(remote), kInvalidSocket);
    EXPECT_EQ(lastSocketError(), 10061);
    ResolvedAddress bad;
    EXPECT_NE(resolvePassiveTcp("no-such-service", bad), 0);
}

// ---- ports away from another program's ------------------------------------------------

namespace {

// Ports free at the moment, each bound once by the system and given back.
std::vector<std::uint16_t> lf_freePorts(std::size_t count) {
    std::vector<std::unique_ptr<Socket>> held;
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 0; i < count; ++i) {
        held.push_back(std::make_unique<Socket>(openOnSystemPort(SOCK_DGRAM, false)));
        ports.push_back(localPort(held.back()->handle()));
    }
    return ports;
}

bool lf_bindable(int type, std::uint16_t port) {
    Socket probe(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    return bindIpv4(probe.handle(), false, port);
}

}  // namespace

// The system's offers played by the test: ports of its choosing first, then
// none (a range with nothing else free).
struct AwayCase {
    const char* name;
    std::vector<int> offers;  // indexes into the test's free ports; -1: the system has none
    std::vector<int> avoid;   // likewise
    int chosen;               // index of the port taken; -1: one outside the system's offers
};

void PrintTo(const AwayCase& c, std::ostream* out) { *out << c.name; }

class SocketAwayFrom : public ::testing::TestWithParam<AwayCase> {};

TEST_P(SocketAwayFrom, TakesNoneOfTheAvoidedPorts) {
    const AwayCase& c = GetParam();
    // The double binds the free ports again as it offers them: in a network of the
    // test's own no other process can take one in between. (Linux's default range.)
    std::optional<clv::test::PrivateNetwork> network(std::in_place, 32768, 60999);
    if (!network->entered()) network.reset();
    const std::vector<std::uint16_t> free = lf_freePorts(3);
    ASSERT_EQ(free.size(), 3u);
    std::vector<std::uint16_t> avoid;
    for (int i : c.avoid) avoid.push_back(free[static_cast<std::size_t>(i)]);
    std::size_t asked = 0;
    bool givenBackEarly = false;  // an avoided port offered before was free again at the next offer
    const SystemPortChoice system = [&](int type, bool loopbackOnly) -> SocketHandle {
        for (std::size_t before = 0; before < asked && before < c.offers.size(); ++before) {
            if (c.offers[before] >= 0 && lf_bindable(type, free[static_cast<std::size_t>(c.offers[before])])) {
                givenBackEarly = true;
            }
        }
        if (asked >= c.offers.size() || c.offers[asked] < 0) {
            ++asked;
            errno = EADDRINUSE;
            return kInvalidSocket;
        }
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (!bindIpv4(fd, loopbackOnly, free[static_cast<std::size_t>(c.offers[asked++])])) {
            ::close(fd);
            return kInvalidSocket;
        }
        return fd;
    };
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        SCOPED_TRACE(type == SOCK_DGRAM ? "UDP" : "TCP");
        asked = 0;
        givenBackEarly = false;
        Socket taken(openSocketAwayFrom(type, true, avoid, system));
        ASSERT_TRUE(taken.isOpen()) << std::strerror(errno);
        const std::uint16_t port = localPort(taken.handle());
        EXPECT_EQ(localAddress(taken.handle()), "127.0.0.1");
        EXPECT_EQ(std::count(avoid.begin(), avoid.end(), port), 0) << port;
        if (c.chosen >= 0) {
            EXPECT_EQ(port, free[static_cast<std::size_t>(c.chosen)]);
        } else {
            // Above the system's own range (Linux's ends at 60999 unless narrowed).
            EXPECT_GT(port, 60999);
        }
        // Held while it asks again (else the system offers the same port again),
        // given back once it has its port.
        EXPECT_FALSE(givenBackEarly);
        for (std::uint16_t avoided : avoid) EXPECT_TRUE(lf_bindable(type, avoided)) << avoided;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, SocketAwayFrom,
    ::testing::Values(AwayCase{"NothingToAvoid", {0}, {}, 0}, AwayCase{"AFreeFirstOffer", {0}, {1, 2}, 0},
                      AwayCase{"AnAvoidedOfferIsHeldUntilAnother", {1, 0}, {1}, 0},
                      AwayCase{"EveryAvoidedOneInTurn", {1, 2, 0}, {1, 2}, 0},
                      AwayCase{"NoOtherOfferTakesOneAboveTheRange", {1, -1}, {1}, -1},
                      AwayCase{"NoOfferAtAll", {-1}, {0}, -1}),
    [](const ::testing::TestParamInfo<AwayCase>& info) { return std::string(info.param.name); });

// The system itself, its ephemeral range narrowed to one port: an unbound sender
// is given that port, a socket bound away from it is not, and the port stays
// free for the program that takes it later.
TEST(Sockets, AwayFromThePortTheSystemWouldGive) {
    constexpr std::uint16_t kTheirs = 49005;
    clv::test::OnePortNetwork network(kTheirs);
    if (!network.entered()) GTEST_SKIP() << "no network namespace of the test's own: " << network.error();

    Socket unbound(openUdpSocket());
    ASSERT_TRUE(sendDatagram(unbound.handle(), "127.0.0.1", 9, "x"));
    ASSERT_EQ(localPort(unbound.handle()), kTheirs) << "the system did not give its only port";
    unbound.close();

    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        SCOPED_TRACE(type == SOCK_DGRAM ? "UDP" : "TCP");
        Socket ours(openSocketAwayFrom(type, false, {kTheirs}));
        ASSERT_TRUE(ours.isOpen()) << std::strerror(errno);
        EXPECT_NE(localPort(ours.handle()), kTheirs);
        Socket theirs(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
        EXPECT_TRUE(bindIpv4(theirs.handle(), true, kTheirs)) << std::strerror(errno);
    }
}
