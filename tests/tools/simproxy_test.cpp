// simproxy, the proxy between a SimConnect client and the simulator, as a user
// meets it: the bytes it appends are refused outside 0-4096 before anything
// starts, a close signal ends it, and a peer that does not read holds back the
// other side instead of filling the proxy's memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/eventually.h"
#include "support/loopback.h"
#include "support/temp_folder.h"

namespace clv::test {
namespace {

// Long enough for a loaded machine; a proxy that ends at all ends far sooner.
constexpr std::chrono::seconds kEndLimit{30};

// simproxy as its own program, its output and errors in files.
class ProxyProcess {
public:
    explicit ProxyProcess(std::vector<std::string> args) {
        args.insert(args.begin(), CLV_SIMPROXY_PATH);
        const std::string out = (folder_ / "out.txt").string();
        const std::string err = (folder_ / "err.txt").string();
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, STDOUT_FILENO);
            ::dup2(e, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~ProxyProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    std::string out() const { return folder_.read("out.txt"); }
    std::string err() const { return folder_.read("err.txt"); }
    void signal(int number) const { ::kill(pid_, number); }

    // The port its first line names; 0 when that line does not come.
    std::uint16_t port() const {
        unsigned port = 0;
        eventually([&] { return std::sscanf(out().c_str(), "simproxy: port %u,", &port) == 1 || ended(); },
                   std::chrono::milliseconds(kEndLimit));
        return static_cast<std::uint16_t>(port);
    }
    // Its exit status once it has ended; nothing while it still runs after kEndLimit.
    std::optional<int> waitForEnd() {
        eventually([&] { return ended(); }, std::chrono::milliseconds(kEndLimit));
        if (!status_) return std::nullopt;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
    }

private:
    bool ended() const {
        if (status_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
    }

    TempFolder folder_;
    pid_t pid_ = -1;
    mutable std::optional<int> status_;
};

TEST(SimProxyCommandLine, BytesToAppendOutside0To4096AreRefusedBeforeItStarts) {
    // Read as an unsigned number, "-1" was 2^64 - 1: appending it never ended.
    for (const char* value : {"-1", "4097", "18446744073709551615", "99999999999999999999999", "8x", "", "+8"}) {
        SCOPED_TRACE(value);
        ProxyProcess proxy({"--to-port", "1", "--extra", value});
        EXPECT_EQ(proxy.waitForEnd(), std::optional<int>(2));
        EXPECT_EQ(proxy.out(), "");
        const std::string err = proxy.err();
        EXPECT_EQ(err.substr(0, err.find('\n')),
                  fmt::format("simproxy: --extra takes a number of bytes from 0 to 4096, not {}", value));
        EXPECT_NE(err.find("\nusage: simproxy"), std::string::npos) << err;
    }
}

// The values at both ends are taken, and the proxy then ends on either close signal
// with its report.
TEST(SimProxyCommandLine, TheEndsOfTheRangeAreTakenAndACloseSignalEndsIt) {
    struct Case {
        const char* extra;
        int signal;
    };
    for (const Case c : {Case{"0", SIGTERM}, Case{"4096", SIGTERM}, Case{"4096", SIGINT}}) {
        SCOPED_TRACE(fmt::format("--extra {}, signal {}", c.extra, c.signal));
        ProxyProcess proxy({"--to-port", "1", "--extra", c.extra});
        const std::uint16_t port = proxy.port();
        ASSERT_NE(port, 0) << proxy.out() << proxy.err();
        EXPECT_EQ(proxy.out(), fmt::format("simproxy: port {}, to port 1, {} extra bytes\n", port, c.extra));
        proxy.signal(c.signal);
        EXPECT_EQ(proxy.waitForEnd(), std::optional<int>(0)) << proxy.out() << proxy.err();
        EXPECT_NE(proxy.out().find("\nsimproxy: lengthened\n"), std::string::npos) << proxy.out();
        EXPECT_EQ(proxy.err(), "");
    }
}

// ---- a peer that does not read -----------------------------------------------------

constexpr std::uint32_t kProtocol = 5;
constexpr std::uint32_t kQuitId = 3;
constexpr std::uint32_t kEventFrameId = 7;
constexpr std::size_t kQuitSize = 12;  // a header alone
constexpr std::size_t kEventFrameSize = 32;

void lf_put(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

// `count` replies of one kind, each its header and zeroed fields.
std::string lf_replies(std::uint32_t kind, std::size_t size, std::size_t count) {
    std::string one;
    lf_put(one, static_cast<std::uint32_t>(size));
    lf_put(one, kProtocol);
    lf_put(one, kind);
    one.resize(size, '\0');
    std::string all;
    for (std::size_t i = 0; i < count; ++i) all += one;
    return all;
}

int lf_connectTo(std::uint16_t port, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `pattern` over and over without waiting on the peer, until `most` bytes
// are sent or the peer has taken nothing for a second; the bytes sent.
std::size_t lf_sendUntilHeldBack(int fd, const std::string& pattern, std::size_t most) {
    std::size_t sent = 0;
    while (sent < most) {
        const std::size_t at = sent % pattern.size();
        const ssize_t n = ::send(fd, pattern.data() + at, std::min(pattern.size() - at, most - sent),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        pollfd p{fd, POLLOUT, 0};
        if (n < 0 && errno != EINTR && ::poll(&p, 1, 1000) == 0) break;
    }
    return sent;
}

// Reads until `want` bytes have come, the peer ends, or nothing came for kEndLimit.
std::string lf_receive(int fd, std::size_t want) {
    std::string in;
    std::vector<char> buffer(1 << 16);
    while (in.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kEndLimit).count())) != 1) break;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        in.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return in;
}

// Whether `bytes` are `pattern` over and over (the last time cut short).
bool lf_repeats(const std::string& bytes, const std::string& pattern) {
    for (std::size_t at = 0; at < bytes.size(); at += pattern.size()) {
        if (bytes.compare(at, pattern.size(), pattern, 0, std::min(pattern.size(), bytes.size() - at)) != 0) return false;
    }
    return true;
}

// The most the proxy reported holding for one peer (its last lines).
std::optional<std::size_t> lf_heldMost(const std::string& out) {
    const std::size_t at = out.find("simproxy: held at most ");
    unsigned long long held = 0;
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "simproxy: held at most %llu bytes", &held) != 1) {
        return std::nullopt;
    }
    return held;
}

// Its bound for a peer: 1 MiB, and one read of 64 KiB beyond it.
constexpr std::size_t kHeldBound = (std::size_t{1} << 20) + 65536;
constexpr int kSmallBuffer = 65536;

// The simulator keeps sending replies (or the client calls) to a peer that reads
// nothing: the proxy stops taking them once it holds its bound, and what it held
// reaches the peer whole once it reads. Then SIGTERM ends the proxy, busy or not.
TEST(SimProxy, APeerThatDoesNotReadHoldsBackTheOtherSide) {
    struct Case {
        const char* name;
        bool toClient;       // replies to a client that does not read, else calls to a simulator that does not read
        std::size_t extra;   // bytes appended to each fixed-size reply
        std::uint32_t kind;  // of the replies sent
        std::size_t size;
        std::size_t most;    // bytes sent at most
    };
    constexpr std::size_t kFlood = std::size_t{64} << 20;
    const std::vector<Case> cases = {
        {"frame events to a client that does not read", true, 8, kEventFrameId, kEventFrameSize, kFlood},
        {"calls to a simulator that does not read", false, 8, kEventFrameId, kEventFrameSize, kFlood},
        // Each 12 bytes become 4108: 64 KiB of them, read at once, would be 22 MB.
        {"quits lengthened by 4096 bytes each", true, 4096, kQuitId, kQuitSize, 5461 * kQuitSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoopbackListener sim = gf_listenOnLoopback(1, kSmallBuffer, SOCK_CLOEXEC);
        ASSERT_GE(sim.fd, 0);
        ProxyProcess proxy({"--to-port", std::to_string(sim.port), "--extra", std::to_string(c.extra)});
        const std::uint16_t port = proxy.port();
        ASSERT_NE(port, 0) << proxy.out() << proxy.err();
        const int client = lf_connectTo(port, kSmallBuffer);
        ASSERT_GE(client, 0);
        pollfd waiting{sim.fd, POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kEndLimit).count())), 1);
        const int simSide = ::accept4(sim.fd, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(simSide, 0);
        const int sender = c.toClient ? simSide : client;
        const int reader = c.toClient ? client : simSide;
        const int small = kSmallBuffer;
        ::setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

        const std::string pattern = lf_replies(c.kind, c.size, (std::size_t{1} << 16) / c.size);
        const std::size_t sent = lf_sendUntilHeldBack(sender, pattern, c.most);
        EXPECT_LT(sent, kFlood) << "the proxy took all that was sent";
        // Replies pass whole (one cut by the end of the sending stays with the proxy);
        // calls pass unchanged.
        const std::size_t replies = sent / c.size;
        const std::size_t expected = c.toClient ? replies * (c.size + c.extra) : sent;
        const std::string received = lf_receive(reader, expected);
        EXPECT_EQ(received.size(), expected) << sent << " bytes sent";
        if (c.toClient) {
            std::size_t wrong = 0;
            for (std::size_t at = 0; at + kQuitSize <= received.size(); at += c.size + c.extra) {
                std::uint32_t size = 0;
                std::uint32_t kind = 0;
                std::memcpy(&size, received.data() + at, sizeof size);
                std::memcpy(&kind, received.data() + at + 8, sizeof kind);
                if (size != c.size + c.extra || kind != c.kind) ++wrong;
            }
            EXPECT_EQ(wrong, 0u);
        } else {
            EXPECT_TRUE(lf_repeats(received, pattern)) << "the calls came changed";
        }

        proxy.signal(SIGTERM);
        EXPECT_EQ(proxy.waitForEnd(), std::optional<int>(0)) << proxy.err();
        const std::optional<std::size_t> held = lf_heldMost(proxy.out());
        ASSERT_TRUE(held.has_value()) << proxy.out();
        EXPECT_LE(*held, kHeldBound);
        if (c.toClient) {
            EXPECT_NE(proxy.out().find(fmt::format(" id {}: {}", c.kind, replies)), std::string::npos) << proxy.out();
        }
        ::close(client);
        ::close(simSide);
        ::close(sim.fd);
    }
}

}  // namespace
}  // namespace clv::test
