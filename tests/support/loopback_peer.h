#pragma once
// The far end of one TCP connection on 127.0.0.1, played by a test: it takes the
// connection, reads and sends what the test says, and ends the connection either
// in order (its side closed, as a program that quits) or with a reset (as a
// crash or a dropped network).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace clv::test {

class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // Takes the next connection; false when none came within `wait`.
    bool accept(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Reads until `count` bytes came on the connection; what came (fewer when the
    // connection ended or `wait` passed).
    std::string receive(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(10));
    // All of `bytes`, or false.
    bool send(const std::string& bytes);
    // A FIN: the other side reads what was sent, then the end of the stream.
    void closeSending();
    // An RST (SO_LINGER with a zero time, then close): the other side reads what
    // had arrived, then ECONNRESET.
    void reset();

private:
    int listen_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace clv::test
