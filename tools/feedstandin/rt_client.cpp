/*
 * Acts as RealTraffic's TCP client to the program's link on a thread of its own: start launches
 * run, and stop, also called by the destructor, sets the flag and joins. run connects from a port
 * away from the program's and retries every 200 ms while nothing answers. serve cuts what it
 * receives into lines. handleLine records each line for lines(), passes it to onLine, answers the
 * version question and counts Qs121 and exit lines. Once a link ends, run waits the delay and
 * connects again, unless reconnect is off or serve returned false.
 */
#include "tools/feedstandin/rt_client.h"

#include <array>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tools/ports/program_ports.h"

namespace clv {

namespace {

constexpr std::string_view kVersionQuestion = "Qs999=version";
constexpr std::string_view kQs121 = "Qs121=";
constexpr std::string_view kExit = "exit";

}  // namespace

RtClient::RtClient(RtClientOptions options, std::function<void(const std::string&)> onLine)
    : options_(std::move(options)), onLine_(std::move(onLine)) {}

RtClient::~RtClient() { stop(); }

void RtClient::start() {
    // Cleared first, so a client that was stopped before can be started again.
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void RtClient::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> RtClient::lines() const {
    std::lock_guard lock(linesMutex_);
    return lines_;
}

void RtClient::run() {
    bool waitedNote = false;
    while (!stop_.load()) {
        platform::ResolvedAddress address;
        platform::SocketHandle fd = platform::kInvalidSocket;
        // A connect is tried only when the resolve returns 0; otherwise fd stays invalid and the
        // wait below follows.
        if (platform::resolveTcp(options_.host, std::to_string(options_.port), address) == 0)
            fd = platform::connectAwayFrom(address, gf_programPorts({options_.port}));
        if (fd == platform::kInvalidSocket) {
            // The note is printed once for each stretch of waiting, not once for each try.
            if (!waitedNote && onLine_) onLine_(fmt::format("# waiting for the program on port {}", options_.port));
            waitedNote = true;
            // The program opens its listener only when a run reaches that step.
            for (int i = 0; i < 5 && !stop_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(40));
            continue;
        }
        waitedNote = false;
        platform::Socket socket(fd);
        ++connections_;
        if (onLine_) onLine_(fmt::format("# connected (connection {})", connections_.load()));
        // false when the wait ended other than ready (a stop, for one), which ends run; true after
        // the program's close or a drop.
        bool again = serve(fd);
        socket.close();
        if (!again || !options_.reconnect) break;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.reconnectDelayMs);
        while (!stop_.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool RtClient::serve(platform::SocketHandle fd) {
    const platform::StopTest stopTest = [this] { return stop_.load(); };
    std::string pending;
    std::array<char, 4096> buffer;
    int qs121OnLink = 0;
    for (;;) {
        // The stop test lets a stop end the wait without any data arriving.
        if (platform::waitReadable(fd, stopTest) != platform::WaitResult::Ready) return false;
        const long n = platform::receiveSome(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            if (onLine_) onLine_("# the program closed the link");
            return true;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        // A line may be split across reads; pending keeps the unfinished tail until its newline
        // comes.
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            // A trailing carriage return is removed, so "exit\r\n" matches kExit.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            bool drop = false;
            handleLine(fd, line, qs121OnLink, drop);
            if (drop) {
                if (onLine_) onLine_(fmt::format("# dropping the link after {} Qs121 lines", qs121OnLink));
                return true;
            }
        }
    }
}

void RtClient::handleLine(platform::SocketHandle fd, const std::string& line, int& qs121OnLink, bool& drop) {
    {
        std::lock_guard lock(linesMutex_);
        lines_.push_back(line);
    }
    if (onLine_) onLine_(line);
    if (line == kVersionQuestion) {
        platform::sendAll(fd, gf_versionReply(options_.version, options_.level));
    } else if (line.starts_with(kQs121)) {
        ++qs121Count_;
        ++qs121OnLink;
        // A drop happens only on the first connection: with --drop-after 3, the third Qs121 line
        // drops link 1, and later links are never dropped.
        drop = options_.dropAfterQs121 > 0 && connections_.load() == 1 && qs121OnLink >= options_.dropAfterQs121;
    } else if (line == kExit) {
        ++exitCount_;
    }
}

}  // namespace clv

std::string gf_versionReply(const std::string& version, int level) {
    // nlohmann's default object sorts its keys, so version 9.0.1 and level 2 give
    // {"level":2,"version":"9.0.1"} followed by CR LF.
    return nlohmann::json{{"version", version}, {"level", level}}.dump() + "\r\n";
}
