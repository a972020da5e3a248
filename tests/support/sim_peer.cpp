/*
 * Plays the simulator side of a SimConnect link. A listener from gf_listenOnLoopback accepts the
 * client, and readNow pulls whatever bytes are waiting, without blocking, into in_, splitting each
 * complete packet off the front with gf_scNextCall into calls_. A packet split across reads stays
 * in in_ until the rest arrives. waitForBytes, readCalls and gf_drain build waiting on top of
 * readNow, and gf_drain alternates the client's dispatch with reads until its send counters show
 * every written byte received.
 */
#include "support/sim_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include <gtest/gtest.h>

#include "support/loopback.h"

namespace clv::test {

namespace {

// clientSocket scans only descriptors below this bound.
constexpr int kHighestFd = 4096;

std::uint16_t lf_port(int fd, bool peer) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    // Gives 0 for a descriptor that is closed, not a socket or not IPv4, so such descriptors never
    // match a real port.
    return r == 0 && a.sin_family == AF_INET ? ntohs(a.sin_port) : 0;
}

// The fields a test looks at, read with the wire's own field lists.
template <class R>
bool lf_read(std::string_view payload, R& record) {
    return ScReader(payload).read(record);
}

bool lf_readCall(const ScPacket& p, ArrivedCall& call) {
    // Only the call kinds a test looks into are decoded; any other kind keeps just its kind and
    // send id and counts as read.
    switch (static_cast<ScCallKind>(p.kind)) {
        case ScCallKind::SetDataOnSimObject: {
            ScSetDataCall r;
            if (!lf_read(p.payload, r)) return false;
            call.objectId = r.objectId;
            call.defineId = r.defineId;
            call.data = std::string(r.data);
            return true;
        }
        case ScCallKind::TransmitClientEvent: {
            ScTransmitEventCall r;
            if (!lf_read(p.payload, r)) return false;
            call.objectId = r.objectId;
            call.eventId = r.eventId;
            return true;
        }
        case ScCallKind::AIReleaseControl:
        case ScCallKind::AIRemoveObject: {
            ScObjectCall r;
            if (!lf_read(p.payload, r)) return false;
            call.objectId = r.objectId;
            return true;
        }
        default: return true;
    }
}

}  // namespace

SimPeer::SimPeer(int receiveBuffer) {
    const LoopbackListener listener = gf_listenOnLoopback(1, receiveBuffer);
    listen_ = listener.fd;
    port_ = std::to_string(listener.port);
}

SimPeer::~SimPeer() {
    if (peer_ >= 0) ::close(peer_);
    if (listen_ >= 0) ::close(listen_);
}

bool SimPeer::accept() {
    pollfd p{listen_, POLLIN, 0};
    // The 2 s poll keeps accept from blocking when the client never connects; poll runs only when
    // there is a listener.
    if (listen_ < 0 || ::poll(&p, 1, 2000) != 1) return false;
    peer_ = ::accept(listen_, nullptr, nullptr);
    return peer_ >= 0;
}

int SimPeer::clientSocket() const {
    if (peer_ < 0) return -1;
    // Seen from peer_, the peer address holds the client's port and the local address ours; the
    // client's own socket has them the other way round.
    const std::uint16_t clientPort = lf_port(peer_, true);
    const std::uint16_t ourPort = lf_port(peer_, false);
    for (int fd = 0; fd < kHighestFd; ++fd) {
        if (fd != peer_ && lf_port(fd, false) == clientPort && lf_port(fd, true) == ourPort) return fd;
    }
    return -1;
}

std::size_t SimPeer::readNow(std::size_t limit) {
    std::size_t total = 0;
    char piece[64 * 1024];
    while (peer_ >= 0 && total < limit) {
        // At most 64 KiB per recv and never past `limit`, so a small limit leaves the rest in the
        // socket and keeps the client's side full.
        const std::size_t want = std::min(sizeof piece, limit - total);
        // MSG_DONTWAIT: with nothing waiting recv fails at once and the loop ends, as it does at 0
        // when the client closed.
        const ssize_t n = ::recv(peer_, piece, want, MSG_DONTWAIT);
        if (n <= 0) break;
        in_.append(piece, static_cast<std::size_t>(n));
        total += static_cast<std::size_t>(n);
    }
    received_ += total;
    std::string_view rest = in_;
    ScPacket p;
    // Parsing runs over all of in_, not just this read's bytes, so a call split between reads
    // completes here.
    while (gf_scNextCall(rest, p) == ScPacketStatus::Complete) {
        ArrivedCall call;
        call.kind = p.kind;
        call.packetId = p.sendId;
        // Only the first malformed call is recorded; it is still added to calls_ with whatever
        // fields were read.
        if (!lf_readCall(p, call) && malformed_.empty()) {
            malformed_ = "packet " + std::to_string(p.sendId) + " (function " + std::to_string(p.kind) + ", " +
                         std::to_string(p.size) + " bytes)";
        }
        calls_.push_back(std::move(call));
        // rest moves past the whole packet, all p.size bytes of it.
        rest.remove_prefix(p.size);
    }
    // Only the unparsed tail stays, e.g. 100 bytes in with one 60-byte call leaves 40.
    in_.erase(0, in_.size() - rest.size());
    return total;
}

bool SimPeer::waitForBytes(int waitMs) const {
    pollfd p{peer_, POLLIN, 0};
    // peer_ is checked before poll, so a reset peer reports false at once.
    return peer_ >= 0 && ::poll(&p, 1, waitMs) == 1;
}

void SimPeer::readCalls(std::size_t count, std::size_t chunk, int waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (calls_.size() < count && std::chrono::steady_clock::now() < until) {
        // Short waits let the deadline be checked at least every 50 ms.
        if (!waitForBytes(50)) continue;
        if (readNow(chunk) == 0) return;  // the client closed
    }
}

void SimPeer::reset() {
    if (peer_ < 0) return;
    const linger now{1, 0};
    ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(peer_);
    peer_ = -1;
}

ScSendCounters gf_sendCounters(SimConnectHandle h) {
    ScSendCounters c;
    // EXPECT rather than ASSERT, so the test goes on with default counters when the handle is not
    // open.
    EXPECT_TRUE(gf_simConnectSendCounters(h, c));
    return c;
}

void gf_ignoreReplies(const ScRecv*, std::uint32_t, void*) {}

bool gf_drain(SimConnectHandle h, SimPeer& peer) {
    // The round bound ends the wait for a client that never finishes.
    for (int round = 0; round < 100000; ++round) {
        // Dispatching is where the client writes its queued calls, so each round lets it send
        // more.
        if (SimConnect_CallDispatch(h, gf_ignoreReplies, nullptr) != kScOk) return false;
        const ScSendCounters c = gf_sendCounters(h);
        // Done when the client has nothing queued and the peer has read every byte the client
        // wrote.
        if (c.unsent == 0 && peer.received() == c.written) return true;
        // Reads only when bytes arrive within a second; a round without any loops back to
        // dispatch.
        if (peer.waitForBytes(1000)) peer.readNow();
    }
    return false;
}

}  // namespace clv::test
