#pragma once
// A TCP listener on 127.0.0.1 at a port the system picks, for tests that play a
// peer with bytes of their own choosing.
#include <cstdint>

namespace clv::test {

struct LoopbackListener {
    int fd = -1;  // -1 when the socket could not be set up
    std::uint16_t port = 0;
};

// receiveBuffer > 0 sets SO_RCVBUF before listening, so accepted sockets start
// with it (a small one makes the other side's socket fill after little data).
LoopbackListener gf_listenOnLoopback(int backlog, int receiveBuffer = 0, int socketFlags = 0);

// A TCP port of 127.0.0.1 that refuses every connection while it is held: a
// socket bound to it that never listens. No other socket can bind the port
// meanwhile, and the system gives it to none that connects unbound.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t port() const { return port_; }  // 0 when no socket could be bound
    // The bound socket, for a process that listens on it in the test's stead.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace clv::test
