/*
 * Gives tests loopback TCP sockets on ports the kernel picks: a listening socket, and a port that
 * is bound but never listens, so connects to it are refused.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace clv::test {

LoopbackListener gf_listenOnLoopback(int backlog, int receiveBuffer, int socketFlags) {
    LoopbackListener listener;
    const int fd = ::socket(AF_INET, SOCK_STREAM | socketFlags, 0);
    if (fd < 0) return listener;
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // sin_port stays 0, so bind takes a free port; getsockname then reads back which one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(fd);
        // On any failure the listener is returned as first built, without fd or port set.
        return listener;
    }
    listener.fd = fd;
    listener.port = ntohs(a.sin_port);
    return listener;
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // No SO_REUSEADDR: a bind of any other socket to the port fails.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
        port_ = ntohs(a.sin_port);
    }
}

// fd_ stays negative when socket failed, so only an opened socket is closed.
RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace clv::test
