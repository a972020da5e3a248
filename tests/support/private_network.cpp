#include "support/one_port_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace clv::test {

namespace {

std::string lf_failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool lf_loopbackUp(std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = lf_failed("socket");
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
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

OnePortNetwork::OnePortNetwork(std::uint16_t port) {
    // The thread's own namespace (not the process's): only this thread moves.
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
        error_ = lf_failed("/proc/thread-self/ns/net");
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        error_ = lf_failed("unshare(CLONE_NEWNET)");
        return;
    }
    unshared_ = true;
    if (!lf_loopbackUp(error_)) return;
    // Opened by this thread: the range of its namespace.
    std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range << port << ' ' << port << '\n';
    range.close();
    if (!range) error_ = "the ephemeral port range could not be written";
}

OnePortNetwork::~OnePortNetwork() {
    if (unshared_) ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0) ::close(original_);
}

}  // namespace clv::test
