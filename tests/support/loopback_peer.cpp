/*
 * Plays one end of a loopback TCP connection. The constructor opens a listener through
 * gf_listenOnLoopback, accept takes one connection into peer_, and receive, send, closeSending and
 * reset all act on that one accepted socket. Each of them returns early or does nothing when peer_
 * is -1, so a failed listen or accept shows up as false or an empty string. reset leaves peer_ at
 * -1, and only another accept gives the peer a connection again.
 */
#include "support/loopback_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback.h"

namespace clv::test {

LoopbackPeer::LoopbackPeer() {
    const LoopbackListener listener = gf_listenOnLoopback(4);
    listen_ = listener.fd;
    port_ = listener.port;
}

LoopbackPeer::~LoopbackPeer() {
    if (peer_ >= 0) ::close(peer_);
    if (listen_ >= 0) ::close(listen_);
}

bool LoopbackPeer::accept(std::chrono::milliseconds wait) {
    if (listen_ < 0) return false;
    pollfd p{listen_, POLLIN, 0};
    // poll waits for a pending connection, so the accept below does not block past `wait`; a
    // timeout or error returns false and keeps any earlier connection.
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
    // A second accept replaces the earlier connection, closing it first so its descriptor is not
    // lost.
    if (peer_ >= 0) ::close(peer_);
    peer_ = ::accept(listen_, nullptr, nullptr);
    return peer_ >= 0;
}

std::string LoopbackPeer::receive(std::size_t count, std::chrono::milliseconds wait) {
    std::string in;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (peer_ >= 0 && in.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{peer_, POLLIN, 0};
        // A poll timeout or interrupt loops back; the deadline check above ends the loop once the
        // time is used up.
        if (::poll(&p, 1, static_cast<int>(left.count())) != 1) continue;
        // The buffer is sized to what is still missing, so one recv never reads past `count`.
        std::string chunk(count - in.size(), '\0');
        const ssize_t n = ::recv(peer_, chunk.data(), chunk.size(), 0);
        // 0 means the other side ended the stream and negative an error such as ECONNRESET; both
        // end the read with what came so far.
        if (n <= 0) break;
        in.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return in;
}

bool LoopbackPeer::send(const std::string& bytes) {
    // MSG_NOSIGNAL keeps a send to a closed connection from raising SIGPIPE; a partial send counts
    // as failure.
    return peer_ >= 0 && ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void LoopbackPeer::closeSending() {
    if (peer_ >= 0) ::shutdown(peer_, SHUT_WR);
}

void LoopbackPeer::reset() {
    if (peer_ < 0) return;
    // l_onoff 1 with l_linger 0 makes close drop unsent data and send an RST instead of a FIN.
    const linger abort{1, 0};
    ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(peer_);
    peer_ = -1;
}

}  // namespace clv::test
