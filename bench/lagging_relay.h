#pragma once
// A relay between the program and the stand-in simulator that plays a simulator
// across a network falling behind: its socket takes little (a 64 KiB receive
// buffer), and the benchmark makes it stop reading, or read at a given rate,
// whenever it likes. Replies go back unhindered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace clv::bench {

inline constexpr int kRelayReceiveBuffer = 64 * 1024;

inline int gf_relaySocket(std::uint16_t port, bool listening) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (listening) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kRelayReceiveBuffer, sizeof kRelayReceiveBuffer);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
            ::close(fd);
            return -1;
        }
    } else if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class LaggingRelay {
public:
    // Reading towards the simulator: stopped, or at most this many bytes a second (0: as fast as it comes).
    std::atomic<bool> stalled{false};
    std::atomic<std::uint64_t> bytesPerSecond{0};
    std::atomic<std::uint64_t> forwarded{0};  // bytes towards the simulator

    LaggingRelay() = default;
    LaggingRelay(const LaggingRelay&) = delete;
    LaggingRelay& operator=(const LaggingRelay&) = delete;
    ~LaggingRelay() {
        stop_ = true;
        for (std::thread* t : {&accepting_, &toSim_, &toClient_}) {
            if (t->joinable()) t->join();
        }
        for (int fd : {client_, sim_, listening_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Listens on a free port for the client, which is returned; forwards to the stand-in's port.
    std::uint16_t start(std::uint16_t simPort) {
        listening_ = gf_relaySocket(0, true);
        accepting_ = std::thread([this, simPort] {
            pollfd p{listening_, POLLIN, 0};
            while (!stop_ && ::poll(&p, 1, 10) != 1) {
            }
            if (stop_) return;
            client_ = ::accept(listening_, nullptr, nullptr);
            sim_ = gf_relaySocket(simPort, false);
            if (client_ < 0 || sim_ < 0) return;
            toSim_ = std::thread([this] { forward(client_, sim_, true); });
            toClient_ = std::thread([this] { forward(sim_, client_, false); });
        });
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }

private:
    // Until either side closes or the relay stops; `paced` obeys the stall and the rate.
    void forward(int from, int to, bool paced) {
        using Clock = std::chrono::steady_clock;
        std::vector<char> buffer(64 * 1024);
        double allowance = 0.0;
        auto last = Clock::now();
        while (!stop_) {
            std::size_t want = buffer.size();
            if (paced) {
                const auto now = Clock::now();
                const double seconds = std::chrono::duration<double>(now - last).count();
                last = now;
                const std::uint64_t rate = bytesPerSecond;
                if (stalled) {
                    allowance = 0.0;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                if (rate != 0) {
                    // At most a tenth of a second's worth saved up.
                    allowance = std::min(allowance + seconds * static_cast<double>(rate), rate / 10.0);
                    if (allowance < 1.0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        continue;
                    }
                    want = std::min(want, static_cast<std::size_t>(allowance));
                }
            }
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 1) != 1) continue;
            const ssize_t n = ::recv(from, buffer.data(), want, 0);
            if (n <= 0) return;
            if (paced) {
                allowance -= static_cast<double>(n);
                forwarded += static_cast<std::uint64_t>(n);
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t m = ::send(to, buffer.data() + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
                if (m <= 0) return;
                done += m;
            }
        }
    }

    std::atomic<bool> stop_{false};
    int listening_ = -1;
    int client_ = -1;
    int sim_ = -1;
    std::thread accepting_;
    std::thread toSim_;
    std::thread toClient_;
};

}  // namespace clv::bench
