/*
 * Moves the constructing thread into a new network namespace, brings its loopback interface up and
 * writes that namespace's ephemeral port range. The destructor returns the thread to the namespace
 * it started in, through a descriptor opened before the move. A failure stops the constructor at
 * that step and leaves a message in error_, which entered() reads. gf_portBelowEphemeralRange
 * draws a random port below whatever range the calling thread's namespace reports and checks it is
 * free by binding it.
 */
#include "support/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

namespace clv::test {

namespace {

// Must be called right after the failing call, before anything else can change errno.
std::string lf_failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool lf_loopbackUp(std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = lf_failed("socket");
        return false;
    }
    ifreq request{};
    // IFNAMSIZ - 1 leaves the last byte of the zeroed name as its terminator.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so that setting IFF_UP keeps all the others.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!up) error = lf_failed("bringing up lo");
    ::close(fd);
    return up;
}

}  // namespace

PrivateNetwork::PrivateNetwork(std::uint16_t ephemeralLow, std::uint16_t ephemeralHigh) {
    // The thread's own namespace (not the process's): only this thread moves.
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
        error_ = lf_failed("/proc/thread-self/ns/net");
        return;
    }
    // Without the right to make namespaces this fails and the thread stays where it was; unshared_
    // stays false, so the destructor does not call setns.
    if (::unshare(CLONE_NEWNET) != 0) {
        error_ = lf_failed("unshare(CLONE_NEWNET)");
        return;
    }
    unshared_ = true;
    if (!lf_loopbackUp(error_)) return;
    // Opened by this thread: the range of its namespace.
    std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
    // The file takes the low and high port separated by a space, e.g. "40000 40000" for
    // OnePortNetwork(40000).
    range << ephemeralLow << ' ' << ephemeralHigh << '\n';
    range.close();
    // close flushes the write, so a refusal by the kernel shows only in the stream's state after
    // it.
    if (!range) error_ = "the ephemeral port range could not be written";
}

PrivateNetwork::~PrivateNetwork() {
    // The old namespace is entered again only when the thread left it; original_ was opened before
    // unshare and still names it.
    if (unshared_) ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0) ::close(original_);
}

std::uint16_t gf_portBelowEphemeralRange(int type, const std::vector<std::uint16_t>& drawn) {
    // Defaults used when the file cannot be opened.
    unsigned low = 32768;
    unsigned high = 60999;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        // A file that does not give two numbers falls back to the default low.
        if (std::fscanf(range, "%u %u", &low, &high) != 2) low = 32768;
        std::fclose(range);
    }
    // The draw covers up to 10000 ports below low, never below 1024: low 32768 gives 22768..32767,
    // low 5000 gives 1024..4999.
    const unsigned first = low > 12000 ? low - 10000 : 1024;
    // A range starting at 1024 or lower leaves no port to draw from, so 0.
    if (low <= first) return 0;
    // One generator per thread, seeded once, so tests on different threads draw independently.
    thread_local std::mt19937 draw(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<std::uint16_t>(std::uniform_int_distribution<unsigned>(first, low - 1)(draw));
        // A port already in `drawn` is redrawn without a bind; the 200 attempts bound the search.
        if (std::find(drawn.begin(), drawn.end(), port) != drawn.end()) continue;
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd < 0) return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        // A bind on INADDR_ANY succeeds only when no socket of this type holds the port; the
        // socket is closed at once, so the port is free now but not reserved.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

}  // namespace clv::test
