#pragma once
// The simulator's side of the SimConnect wire played by the client's tests: a
// listener that accepts the client, reads its calls as frames and sends replies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/simconnect.h"
#include "platform/simconnect_wire.h"
#include "support/loopback.h"
#include "support/temp_folder.h"

namespace clv::test {

struct Received {
    std::uint32_t protocol = 0;
    std::uint32_t kind = 0;
    std::uint32_t packetId = 0;
    std::string payload;
};

// The simulator side of the wire, played by the test: accepts connections,
// collects frames, sends frames.
class FakeSim {
public:
    FakeSim() {
        const test::LoopbackListener listener = test::gf_listenOnLoopback(8);
        EXPECT_GE(listener.fd, 0);
        listen_ = listener.fd;
        port_ = listener.port;
    }
    ~FakeSim() {
        for (int fd : peers_) ::close(fd);
        ::close(listen_);
    }
    std::string portText() const { return std::to_string(port_); }

    // Accepts the next connection (waiting up to 2 s); its index.
    int accept() {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) return -1;
        sockaddr_in a{};
        socklen_t n = sizeof a;
        peers_.push_back(::accept(listen_, reinterpret_cast<sockaddr*>(&a), &n));
        peerPorts_.push_back(ntohs(a.sin_port));
        buffers_.emplace_back();
        return static_cast<int>(peers_.size()) - 1;
    }

    // Reads frames until `count` have come on the peer or the wait passed.
    std::vector<Received> frames(int peer, std::size_t count, int waitMs = 2000) {
        std::vector<Received> out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::string& in = buffers_[peer];
        while (out.size() < count && std::chrono::steady_clock::now() < until) {
            ScPacket f;
            while (out.size() < count && gf_scNextCall(in, f) == ScPacketStatus::Complete) {
                out.push_back(Received{f.protocol, f.kind, f.sendId, std::string(f.payload)});
                in.erase(0, f.size);
            }
            if (out.size() >= count) break;
            pollfd p{peers_[peer], POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            char buffer[65536];
            ssize_t n = ::recv(peers_[peer], buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    // True when the peer closed its side (after `frames` took what came before).
    bool peerClosed(int peer) {
        pollfd p{peers_[peer], POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) return false;
        char c;
        return ::recv(peers_[peer], &c, 1, MSG_PEEK) == 0;
    }

    template <class R>
    void send(int peer, std::uint32_t kind, const R& record) {
        std::string out;
        ASSERT_TRUE(ScWriter(out).reply(kScProtocol2020, static_cast<ScRecvId>(kind), record));
        sendRaw(peer, out);
    }
    // The client's local port of the connection (what the stand-in finds it by).
    std::uint16_t peerPort(int peer) const { return peerPorts_[peer]; }
    void sendRaw(int peer, const std::string& bytes) {
        ASSERT_EQ(::send(peers_[peer], bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void close(int peer) { ::shutdown(peers_[peer], SHUT_RDWR); }

private:
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> peers_;
    std::vector<std::uint16_t> peerPorts_;
    std::vector<std::string> buffers_;
};

// Dispatches until `done` holds or 2 s passed; the last result.
template <class Done>
inline ScResult dispatchUntil(SimConnectHandle h, ScDispatchProc proc, void* context, Done done) {
    ScResult r = kScOk;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < until) {
        r = SimConnect_CallDispatch(h, proc, context);
        if (r == kScConnectionLost || r == kScDataNotUnderstood) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return r;
}

inline void ignore(const ScRecv*, std::uint32_t, void*) {}

template <class R>
inline R decode(const Received& frame) {
    R r;
    EXPECT_TRUE(ScReader(frame.payload).read(r)) << "kind " << frame.kind;
    return r;
}

class SimConnectClient : public ::testing::Test {
protected:
    FakeSim sim;
    ScopedEnv port{kSimConnectPortVariable, sim.portText().c_str()};

    SimConnectHandle open(int& peer) {
        SimConnectHandle h{};
        EXPECT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
        peer = sim.accept();
        EXPECT_GE(peer, 0);
        return h;
    }
};

}  // namespace clv::test
