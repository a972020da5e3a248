// simproxy: a SimConnect proxy between a client and the simulator. It lengthens
// every fixed-size reply of the simulator by a few bytes (a newer simulator that
// appended fields), and it can read the client's calls as a simulator that stalls
// and then sits behind a slow link would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sockets.h"
#include "tools/ports/program_ports.h"
#include "tools/simproxy/read_pacing.h"
#include "tools/simproxy/reply_stretcher.h"

namespace {

using clv::simproxy::Pacing;
using clv::simproxy::PacingClock;
using clv::simproxy::PacingPhase;
using clv::simproxy::Stretcher;

std::atomic<bool> g_stop{false};
std::atomic<bool> g_startPacing{false};
void lf_onStop(int) { g_stop = true; }
void lf_onStartPacing(int) { g_startPacing = true; }

const char* kUsage = R"(usage: simproxy --to-port N [--port N] [--extra N]
                [--client-receive-buffer BYTES] [--stall S] [--slow S --slow-rate BYTES]

Listens on 127.0.0.1 (--port, 0 or none: any free port; the first line printed
names it) and connects each client to the simulator on 127.0.0.1:--to-port. The
client's calls pass unchanged; each fixed-size reply of the simulator gets --extra
bytes (0 to 4096, default 8) after its fields, its size field grown to match.

A simulator that stalls, then sits behind a slow link: --client-receive-buffer
sets the receive buffer of the client's connections (SO_RCVBUF). On SIGUSR1 the
proxy stops reading the client's calls for --stall seconds, then reads at most
--slow-rate bytes per second of them for --slow seconds, then reads them as they
come; it prints a line as each phase begins. The simulator's replies always pass.

For a peer that does not read it holds 1 MiB (and at most one read more, 64 KiB,
or one reply of up to 1 MiB), then stops reading from the other side until the
peer takes some. Ends on SIGINT or SIGTERM, printing the most it held for a peer
and how many replies of each receive id it lengthened.
)";

// What the proxy holds for a peer that does not read before it stops reading from
// the other side.
constexpr std::size_t kHeldLimit = std::size_t{1} << 20;
constexpr std::size_t kReadSize = 65536;
constexpr std::size_t kMaxExtra = 4096;

// One client and its simulator connection.
struct Pair {
    int client = -1;
    int sim = -1;
    Stretcher stretcher;
    std::string toClient;
    std::string toSim;
    bool ended = false;  // poll told an error or a hang-up on one of its sockets
    ~Pair() {
        if (client >= 0) ::close(client);
        if (sim >= 0) ::close(sim);
    }
};

int lf_listen(std::uint16_t port, int receiveBuffer, std::uint16_t& bound) {
    // Port 0: a free port, but none of the program's, which it may not have taken yet.
    int fd = port == 0 ? clv::platform::openSocketAwayFrom(SOCK_STREAM, true, clv::gf_programPorts())
                       : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listening: accepted connections start with it, before the
    // window is agreed on.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t n = sizeof a;
    if ((port != 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(fd);
        return -1;
    }
    bound = ntohs(a.sin_port);
    return fd;
}

int lf_connect(std::uint16_t port, std::uint16_t listening) {
    // From a port that is none of the program's: unbound, the system could give
    // this end one of them.
    int fd = clv::platform::openSocketAwayFrom(SOCK_STREAM, true, clv::gf_programPorts({port, listening}));
    if (fd < 0) return -1;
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

// Writes what the socket takes; false when the peer is gone.
bool lf_write(int fd, std::string& out) {
    while (!out.empty() && !g_stop) {
        ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

// Reads up to `most` bytes of what has come; false at the end of the stream or an
// error.
bool lf_read(int fd, std::string& in, std::size_t most) {
    char buffer[kReadSize];
    ssize_t n = ::recv(fd, buffer, std::min(most, sizeof buffer), MSG_DONTWAIT);
    if (n > 0) {
        in.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// A whole number in [low, high], or the command line is refused.
std::uint64_t lf_number(const char* option, std::string_view text, std::uint64_t low, std::uint64_t high,
                        const char* what) {
    std::uint64_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || v < low || v > high) {
        std::fprintf(stderr, "simproxy: %s takes %s from %llu to %llu, not %.*s\n%s", option, what,
                     static_cast<unsigned long long>(low), static_cast<unsigned long long>(high),
                     static_cast<int>(text.size()), text.data(), kUsage);
        std::exit(2);
    }
    return v;
}

// The bytes of the simulator's replies one read may take: however many
// fixed-size replies it holds, each lengthened, what it adds to the client's
// buffer stays within one read's size.
std::size_t lf_simReadSize(std::size_t extra) {
    constexpr std::size_t header = 12;  // the smallest reply is a header alone
    return std::max(header, kReadSize * header / (header + extra));
}

void lf_sayPhase(PacingPhase phase, const clv::simproxy::PacingPlan& plan) {
    using std::chrono::duration;
    switch (phase) {
        case PacingPhase::Stall:
            std::printf("simproxy: pacing: stall for %g s (the client's calls are not read)\n",
                        duration<double>(plan.stall).count());
            break;
        case PacingPhase::Slow:
            std::printf("simproxy: pacing: slow for %g s (at most %llu bytes/s of the client's calls)\n",
                        duration<double>(plan.slow).count(), static_cast<unsigned long long>(plan.slowRate));
            break;
        case PacingPhase::Free: std::printf("simproxy: pacing: free (the client's calls are read as they come)\n"); break;
        default: return;
    }
    std::fflush(stdout);
}

void lf_onSignal(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the wait in poll ends, and the loop sees it
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    std::uint16_t toPort = 0;
    std::size_t extra = 8;
    int clientReceiveBuffer = 0;
    Pacing pacing;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        auto seconds = [&] { return std::chrono::seconds(lf_number(argv[i], argv[i + 1], 0, 86400, "seconds")); };
        if (a == "--port" && value) port = static_cast<std::uint16_t>(lf_number(argv[i], argv[i + 1], 0, 65535, "a port"));
        else if (a == "--to-port" && value) toPort = static_cast<std::uint16_t>(lf_number(argv[i], argv[i + 1], 1, 65535, "a port"));
        else if (a == "--extra" && value) extra = lf_number(argv[i], argv[i + 1], 0, kMaxExtra, "a number of bytes");
        else if (a == "--client-receive-buffer" && value)
            clientReceiveBuffer = static_cast<int>(lf_number(argv[i], argv[i + 1], 0, 1u << 30, "a number of bytes"));
        else if (a == "--stall" && value) pacing.plan.stall = seconds();
        else if (a == "--slow" && value) pacing.plan.slow = seconds();
        else if (a == "--slow-rate" && value) pacing.plan.slowRate = lf_number(argv[i], argv[i + 1], 1, 1u << 30, "bytes per second");
        else if (a == "--help") {
            std::printf("%s", kUsage);
            return 0;
        } else {
            const bool known = a == "--port" || a == "--to-port" || a == "--extra" || a == "--client-receive-buffer" ||
                               a == "--stall" || a == "--slow" || a == "--slow-rate";
            std::fprintf(stderr, "simproxy: %s %s\n%s", known ? "a value is missing after" : "unknown argument", a.c_str(),
                         kUsage);
            return 2;
        }
        ++i;
    }
    const bool paced = pacing.plan.stall.count() > 0 || pacing.plan.slow.count() > 0;
    if (toPort == 0) {
        std::fprintf(stderr, "simproxy: --to-port names the simulator's port\n%s", kUsage);
        return 2;
    }
    if ((pacing.plan.slow.count() > 0) != (pacing.plan.slowRate > 0)) {
        std::fprintf(stderr, "simproxy: --slow and --slow-rate go together\n%s", kUsage);
        return 2;
    }
    lf_onSignal(SIGINT, lf_onStop);
    lf_onSignal(SIGTERM, lf_onStop);
    lf_onSignal(SIGUSR1, lf_onStartPacing);
    std::uint16_t bound = 0;
    const int listener = lf_listen(port, clientReceiveBuffer, bound);
    if (listener < 0) {
        std::fprintf(stderr, "simproxy: cannot listen on port %u: %s\n", static_cast<unsigned>(port), std::strerror(errno));
        return 1;
    }
    std::printf("simproxy: port %u, to port %u, %zu extra bytes\n", static_cast<unsigned>(bound),
                static_cast<unsigned>(toPort), extra);
    std::fflush(stdout);

    std::vector<std::unique_ptr<Pair>> pairs;
    std::array<std::uint64_t, 32> lengthened{};
    auto tally = [&lengthened](const Pair& p) {
        for (std::size_t k = 0; k < lengthened.size(); ++k) lengthened[k] += p.stretcher.lengthened[k];
    };
    const std::size_t simReadSize = lf_simReadSize(extra);
    PacingPhase phase = PacingPhase::NotStarted;
    std::size_t heldMost = 0;  // the most held for one peer at any moment
    while (!g_stop) {
        auto now = PacingClock::now();
        if (g_startPacing.exchange(false) && paced && !pacing.started) clv::simproxy::gf_startPacing(pacing, now);
        const PacingPhase current = clv::simproxy::gf_pacingPhase(pacing, now);
        // Each phase is told as it begins, in order; one of no length is passed over.
        for (int k = static_cast<int>(phase) + 1; k <= static_cast<int>(current); ++k) {
            const auto next = static_cast<PacingPhase>(k);
            if ((next == PacingPhase::Stall && pacing.plan.stall.count() == 0) ||
                (next == PacingPhase::Slow && pacing.plan.slow.count() == 0)) {
                continue;
            }
            lf_sayPhase(next, pacing.plan);
        }
        phase = current;

        // A side is read only while the other side's buffer has room: a peer that
        // does not read holds back the one that sends to it.
        const bool clientMayBeRead = clv::simproxy::gf_readAllowance(pacing, now) > 0;
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const auto& p : pairs) {
            const bool readClient = clientMayBeRead && p->toSim.size() < kHeldLimit;
            const bool readSim = p->toClient.size() < kHeldLimit;
            fds.push_back({p->client, static_cast<short>((readClient ? POLLIN : 0) | (p->toClient.empty() ? 0 : POLLOUT)), 0});
            fds.push_back({p->sim, static_cast<short>((readSim ? POLLIN : 0) | (p->toSim.empty() ? 0 : POLLOUT)), 0});
        }
        int wait = clv::simproxy::gf_pacingWaitMs(pacing, now);
        wait = wait < 0 ? 200 : std::min(wait, 200);
        if (::poll(fds.data(), fds.size(), wait) < 0) continue;
        // A socket that is not read still tells its end: an error or a hang-up ends
        // the pair rather than waking the loop for ever.
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            pairs[k]->ended = ((fds[1 + 2 * k].revents | fds[2 + 2 * k].revents) & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int sim = client >= 0 ? lf_connect(toPort, bound) : -1;
            if (sim >= 0) {
                auto p = std::make_unique<Pair>();
                p->client = client;
                p->sim = sim;
                p->stretcher.extra = extra;
                pairs.push_back(std::move(p));
            } else if (client >= 0) {
                ::close(client);  // nothing to hand it to: the client sees the simulator gone
            }
        }
        now = PacingClock::now();
        for (std::size_t i = 0; i < pairs.size() && !g_stop;) {
            Pair& p = *pairs[i];
            bool alive = true;
            const std::size_t most = clv::simproxy::gf_readAllowance(pacing, now);
            if (most > 0 && p.toSim.size() < kHeldLimit) {
                const std::size_t before = p.toSim.size();
                alive = lf_read(p.client, p.toSim, most);
                clv::simproxy::gf_pacedRead(pacing, p.toSim.size() - before);
            }
            if (alive && p.toClient.size() < kHeldLimit) {
                std::string fromSim;
                alive = lf_read(p.sim, fromSim, simReadSize);
                p.toClient += gf_stretchReplies(p.stretcher, fromSim);
            }
            heldMost = std::max({heldMost, p.toSim.size(), p.toClient.size()});
            alive = lf_write(p.sim, p.toSim) && lf_write(p.client, p.toClient) && alive && !p.ended;
            if (!alive) {
                // What came before the end still reaches the client; then both ends close.
                lf_write(p.client, p.toClient);
                tally(p);
                pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
    }
    for (const auto& p : pairs) tally(*p);
    std::printf("simproxy: held at most %zu bytes for a peer\n", heldMost);
    std::printf("simproxy: lengthened");
    for (std::size_t k = 0; k < lengthened.size(); ++k) {
        if (lengthened[k] != 0) std::printf(" id %zu: %llu", k, static_cast<unsigned long long>(lengthened[k]));
    }
    std::printf("\n");
    ::close(listener);
    return 0;
}
