/*
 * Wraps POSIX sockets for the rest of the program and reports failures in the Winsock error
 * numbering: errno and getaddrinfo results are translated by the two mapping functions, and
 * lastSocketError must be read right after the failing call, before anything else touches errno.
 * Socket owns one descriptor through an atomic field, so adopt, shutdown and close may race from
 * different threads. Waits go through lf_pollSliced, which polls in slices and asks a stop test
 * between them. Addresses come from resolveTcp or resolvePassiveTcp into a ResolvedAddress that
 * owns the getaddrinfo list, then feed bindAddress, connectTo or connectAwayFrom. Every socket is
 * opened close-on-exec, and blocking calls retry when a signal interrupts them.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace clv::platform {

// Unlisted values come back unchanged, so a caller still sees the raw errno; ENOBUFS and ENOMEM
// both become 10055, and EPIPE joins ESHUTDOWN.
int winsockErrorOf(int errnoValue) {
    switch (errnoValue) {
        case EINTR: return 10004;
        case EBADF: return 10009;
        case EACCES: return 10013;
        case EFAULT: return 10014;
        case EINVAL: return 10022;
        case EMFILE: return 10024;
        case EAGAIN: return 10035;
#if EWOULDBLOCK != EAGAIN
        // Compiled only where the two constants differ; where they are equal, a second identical
        // case label would not compile.
        case EWOULDBLOCK: return 10035;
#endif
        case EINPROGRESS: return 10036;
        case EALREADY: return 10037;
        case ENOTSOCK: return 10038;
        case EDESTADDRREQ: return 10039;
        case EMSGSIZE: return 10040;
        case EPROTOTYPE: return 10041;
        case ENOPROTOOPT: return 10042;
        case EPROTONOSUPPORT: return 10043;
        case ESOCKTNOSUPPORT: return 10044;
        case EOPNOTSUPP: return 10045;
        case EPFNOSUPPORT: return 10046;
        case EAFNOSUPPORT: return 10047;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case ENETRESET: return 10052;
        case ECONNABORTED: return 10053;
        case ECONNRESET: return 10054;
        case ENOBUFS: return 10055;
        case ENOMEM: return 10055;
        case EISCONN: return 10056;
        case ENOTCONN: return 10057;
        // A send after the connection was shut down or lost.
        case ESHUTDOWN: return 10058;
        case EPIPE: return 10058;
        case ETOOMANYREFS: return 10059;
        case ETIMEDOUT: return 10060;
        case ECONNREFUSED: return 10061;
        case ELOOP: return 10062;
        case ENAMETOOLONG: return 10063;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return 10065;
        case ENOTEMPTY: return 10066;
        case EUSERS: return 10068;
        case EDQUOT: return 10069;
        case ESTALE: return 10070;
        case EREMOTE: return 10071;
        default: return errnoValue;
    }
}

int lastSocketError() { return winsockErrorOf(errno); }

// Zero stays zero for success. EAI_SYSTEM defers to errno through lastSocketError, and any result
// not listed is reported like EAI_FAIL.
int winsockErrorOfResolve(int resolveResult) {
    switch (resolveResult) {
        case 0: return 0;
        case EAI_NONAME: return 11001;
        case EAI_AGAIN: return 11002;
        case EAI_FAIL: return 11003;
        case EAI_NODATA: return 11004;
        case EAI_SERVICE: return 10109;
        case EAI_FAMILY: return 10047;
        case EAI_SOCKTYPE: return 10044;
        case EAI_BADFLAGS: return 10022;
        case EAI_MEMORY: return 10055;
        case EAI_SYSTEM: return lastSocketError();
        default: return 11003;
    }
}

// The exchange takes the new handle and hands back the previous one in one step; the old one is
// closed unless it is the very handle being adopted, which would otherwise close the socket just
// taken.
void Socket::adopt(SocketHandle handle) {
    SocketHandle old = fd_.exchange(handle);
    if (old != kInvalidSocket && old != handle) ::close(old);
}

// Keeps the descriptor, so a thread still polling or receiving on it wakes to a shut-down socket
// instead of a reused number; close releases it later.
void Socket::shutdown() {
    SocketHandle fd = fd_.load();
    if (fd != kInvalidSocket) ::shutdown(fd, SHUT_RDWR);
}

// Swapping in kInvalidSocket first means only one of several concurrent callers gets the handle
// and closes it.
void Socket::close() {
    SocketHandle fd = fd_.exchange(kInvalidSocket);
    if (fd == kInvalidSocket) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

namespace {

// Polls the sockets in slices, asking the stop test between them.
WaitResult lf_pollSliced(pollfd* polled, std::size_t count, const StopTest& stop, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // Example with timeoutMs 250 and a slice above 20 ms: once 230 ms are spent, the next poll
    // waits only 20 ms, and the pass after that returns TimedOut. A negative limit waits in whole
    // slices until the socket is ready or the stop test says stop.
    const auto start = Clock::now();
    bool looked = false;  // a limit of 0 still looks once
    for (;;) {
        if (stop && stop()) return WaitResult::Stopped;
        int slice = kWaitSliceMs;
        if (timeoutMs >= 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (looked && spent >= timeoutMs) return WaitResult::TimedOut;
            // The max keeps the slice from going negative if the stop test alone took longer than
            // the limit before the first look.
            if (timeoutMs - spent < slice) slice = static_cast<int>(std::max<long long>(0, timeoutMs - spent));
        }
        looked = true;
        for (std::size_t i = 0; i < count; ++i) polled[i].revents = 0;
        int n = ::poll(polled, count, slice);
        if (n < 0) {
            // An interrupted poll is retried; the elapsed-time check above still ends the wait on
            // time.
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (n > 0) {
            // A shut-down socket reads as ready; let the stop test have the last word.
            if (stop && stop()) return WaitResult::Stopped;
            return WaitResult::Ready;
        }
    }
}

}  // namespace

WaitResult waitReadable(SocketHandle socket, const StopTest& stop, int timeoutMs) {
    pollfd p{};
    p.fd = socket;
    p.events = POLLIN;
    return lf_pollSliced(&p, 1, stop, timeoutMs);
}

// Flags are filled only on Ready. Any nonzero revents counts, so an error, a hang-up or an invalid
// descriptor marks its socket ready, as does data.
WaitResult waitAnyReadable(const std::vector<SocketHandle>& sockets, std::vector<bool>& ready, const StopTest& stop,
                           int timeoutMs) {
    std::vector<pollfd> polled(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        polled[i].fd = sockets[i];
        polled[i].events = POLLIN;
    }
    const WaitResult result = lf_pollSliced(polled.data(), polled.size(), stop, timeoutMs);
    ready.assign(sockets.size(), false);
    if (result == WaitResult::Ready)
        for (std::size_t i = 0; i < polled.size(); ++i) ready[i] = polled[i].revents != 0;
    return result;
}

SocketHandle openUdpSocket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP); }

// Port 0 lets the system choose the port.
bool bindIpv4(SocketHandle socket, bool loopbackOnly, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// Returns 0 for an invalid handle, a failed lookup or a non-IPv4 socket, the same value an unbound
// socket reports.
std::uint16_t localPort(SocketHandle socket) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (socket == kInvalidSocket || ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.sin_family != AF_INET) return 0;
    return ntohs(a.sin_port);
}

std::string localAddress(SocketHandle socket) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (socket == kInvalidSocket || ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
    if (a.sin_family != AF_INET) return {};
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text) == nullptr) return {};
    return text;
}

// With MSG_TRUNC, Linux returns the datagram's full length even when it exceeded capacity, so a
// result above capacity means the copy was cut short.
long receiveDatagram(SocketHandle socket, char* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::recv(socket, buffer, capacity, MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

// The host must be a dotted IPv4 literal; there is no name lookup. A send that moves fewer bytes
// than given counts as failure, and MSG_NOSIGNAL turns a broken pipe into an error instead of a
// signal.
bool sendDatagram(SocketHandle socket, const std::string& host, std::uint16_t port, std::string_view bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    ssize_t n = ::sendto(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a),
                         sizeof a);
    return n == static_cast<ssize_t>(bytes.size());
}

// On a failed bind the bind's errno is kept across the close, so the caller sees why.
SocketHandle openOnSystemPort(int type, bool loopbackOnly) {
    const SocketHandle socket = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (socket == kInvalidSocket) return kInvalidSocket;
    if (!bindIpv4(socket, loopbackOnly, 0)) {
        const int saved = errno;
        ::close(socket);
        errno = saved;
        return kInvalidSocket;
    }
    return socket;
}

// Example with avoid {5000, 5001}: at most three offers are taken; if the system offers 5000 and
// then 5001, both stay bound in held, so the third offer must come from elsewhere. Failing that,
// the scan below counts down from 65535 to 1024, skipping avoided ports.
SocketHandle openSocketAwayFrom(int type, bool loopbackOnly, const std::vector<std::uint16_t>& avoid,
                                const SystemPortChoice& choose) {
    const auto avoided = [&avoid](std::uint16_t port) {
        return std::find(avoid.begin(), avoid.end(), port) != avoid.end();
    };
    // Each avoided port the system offers is held until the end, so that it is
    // not offered again: at most one offer per avoided port, then another or none.
    std::vector<SocketHandle> held;
    SocketHandle chosen = kInvalidSocket;
    for (std::size_t offers = 0; offers <= avoid.size(); ++offers) {
        const SocketHandle offered = choose(type, loopbackOnly);
        if (offered == kInvalidSocket) break;
        if (!avoided(localPort(offered))) {
            chosen = offered;
            break;
        }
        held.push_back(offered);
    }
    // Its range holds nothing else (or only ports it cannot give now): one from
    // the top of all ports, above the ranges systems use by default.
    for (std::uint32_t port = 65535; chosen == kInvalidSocket && port >= 1024; --port) {
        if (avoided(static_cast<std::uint16_t>(port))) continue;
        const SocketHandle socket = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (socket == kInvalidSocket) break;
        if (bindIpv4(socket, loopbackOnly, static_cast<std::uint16_t>(port))) {
            chosen = socket;
        } else {
            ::close(socket);
        }
    }
    // Saved before the held sockets are closed, because close may overwrite errno; with no error
    // recorded, EADDRINUSE stands in as the reason.
    const int saved = errno;
    for (SocketHandle socket : held) ::close(socket);
    if (chosen == kInvalidSocket) errno = saved != 0 ? saved : EADDRINUSE;
    return chosen;
}

ResolvedAddress::~ResolvedAddress() { reset(); }

void ResolvedAddress::reset() {
    if (info_ != nullptr) ::freeaddrinfo(info_);
    info_ = nullptr;
}

// Only the first entry of the list is described; an empty address gives AF_UNSPEC and zeros.
int ResolvedAddress::family() const { return info_ ? info_->ai_family : AF_UNSPEC; }
int ResolvedAddress::type() const { return info_ ? info_->ai_socktype : 0; }
int ResolvedAddress::protocol() const { return info_ ? info_->ai_protocol : 0; }

namespace {

// Asks only for IPv4 TCP addresses and converts the result into the Winsock numbering.
int lf_resolve(const char* host, const std::string& port, int flags, addrinfo** out) {
    addrinfo hints{};
    hints.ai_flags = flags;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    return winsockErrorOfResolve(::getaddrinfo(host, port.c_str(), &hints, out));
}

}  // namespace

// With no host and AI_PASSIVE, the result is the wildcard address, suitable for bind and listen.
int resolvePassiveTcp(const std::string& port, ResolvedAddress& out) {
    out.reset();
    return lf_resolve(nullptr, port, AI_PASSIVE, &out.info_);
}

// The reset frees any earlier list first, so a failed lookup leaves the address empty rather than
// stale.
int resolveTcp(const std::string& host, const std::string& port, ResolvedAddress& out) {
    out.reset();
    return lf_resolve(host.c_str(), port, 0, &out.info_);
}

SocketHandle openSocket(int family, int type, int protocol) {
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

bool setBlocking(SocketHandle socket, bool blocking) {
    int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(socket, F_SETFL, flags) == 0;
}

// Returns what the kernel then reports, which on Linux is twice the size it accepted to hold, and
// -1 only when both settings fail.
int setReceiveBuffer(SocketHandle socket, int bytes) {
    // Linux caps SO_RCVBUF at net.core.rmem_max; the forced form passes the cap
    // where the process may, the plain one is the fallback.
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0 &&
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        return -1;
    return receiveBufferSize(socket);
}

int receiveBufferSize(SocketHandle socket) {
    int given = 0;
    socklen_t length = sizeof given;
    if (::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &given, &length) != 0) return -1;
    return given;
}

bool setReuseAddress(SocketHandle socket) {
    int one = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

// Binds the first resolved entry only; an empty address fails with EINVAL.
bool bindAddress(SocketHandle socket, const ResolvedAddress& address) {
    const addrinfo* a = address.get();
    if (a == nullptr) {
        errno = EINVAL;
        return false;
    }
    return ::bind(socket, a->ai_addr, a->ai_addrlen) == 0;
}

bool listenOn(SocketHandle socket) { return ::listen(socket, SOMAXCONN) == 0; }

// Returns -1 with errno set on any failure other than an interruption.
SocketHandle acceptClient(SocketHandle listenSocket) {
    for (;;) {
        int fd = ::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && errno == EINTR) continue;
        return fd;
    }
}

bool setNoDelay(SocketHandle socket) {
    int one = 1;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

namespace {

// Connects `fd` to one address; on a failure closes it, keeping the connect's errno.
bool lf_connectOrClose(int fd, const addrinfo* a) {
    int r;
    do {
        r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return true;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
}

}  // namespace

// Tries each resolved address in order and returns the first that connects; after all fail, errno
// holds the last connect's reason.
SocketHandle connectTo(const ResolvedAddress& address) {
    for (const addrinfo* a = address.get(); a != nullptr; a = a->ai_next) {
        int fd = openSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) continue;
        if (lf_connectOrClose(fd, a)) return fd;
    }
    return kInvalidSocket;
}

// Skips non-IPv4 entries because the local socket is bound with an IPv4 address on a port outside
// `avoid` before connecting; loopbackOnly is false so remote hosts stay reachable.
SocketHandle connectAwayFrom(const ResolvedAddress& address, const std::vector<std::uint16_t>& avoid) {
    for (const addrinfo* a = address.get(); a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        const int fd = openSocketAwayFrom(a->ai_socktype, false, avoid);
        if (fd < 0) continue;
        if (lf_connectOrClose(fd, a)) return fd;
    }
    return kInvalidSocket;
}

// Loops over partial sends until every byte is out. On a non-blocking socket a full buffer
// (EAGAIN) ends it with false, and some bytes may already be sent.
bool sendAll(SocketHandle socket, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns 0 when the peer has closed and -1 with errno on failure.
long receiveSome(SocketHandle socket, char* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::recv(socket, buffer, capacity, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

}  // namespace clv::platform
