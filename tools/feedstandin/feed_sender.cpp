/*
 * Sends traffic lines and QNH datagrams over one UDP socket to the target's host and its two
 * ports, and plays a list of timed lines at their offsets. The constructor opens the socket bound
 * away from the program's ports and the target's, and throws when it cannot. play waits until each
 * line's offset, divided by the speed, has passed since the start, then sends it. It counts only
 * the lines whose send succeeded.
 */
#include "tools/feedstandin/feed_sender.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include <sys/socket.h>

#include "tools/ports/program_ports.h"

namespace clv {

FeedSender::FeedSender(FeedTarget target) : target_(std::move(target)) {
    // Unbound, the first datagram would take a port of the system's choosing,
    // which may be one the program is about to take for its readers.
    socket_.adopt(platform::openSocketAwayFrom(SOCK_DGRAM, false,
                                               gf_programPorts({target_.trafficPort, target_.qnhPort})));
    // The error number comes from the platform layer, so the message names the failed open and not
    // a later call.
    if (!socket_.isOpen()) throw std::runtime_error(fmt::format("no UDP socket: error {}", platform::lastSocketError()));
}

bool FeedSender::sendLine(std::string_view line) {
    return platform::sendDatagram(socket_.handle(), target_.host, target_.trafficPort, line);
}

// The value is wrapped as given, so it must already be JSON text.
bool FeedSender::sendQnh(std::string_view jsonValue) { return sendQnhDatagram(gf_qnhDatagram(jsonValue)); }

bool FeedSender::sendQnhDatagram(std::string_view datagram) {
    return platform::sendDatagram(socket_.handle(), target_.host, target_.qnhPort, datagram);
}

std::size_t FeedSender::play(const std::vector<TimedLine>& lines, double speed, const std::atomic<bool>& stop) {
    return play(lines, speed, stop, std::chrono::steady_clock::now());
}

std::size_t FeedSender::play(const std::vector<TimedLine>& lines, double speed, const std::atomic<bool>& stop,
                             std::chrono::steady_clock::time_point start) {
    using Clock = std::chrono::steady_clock;
    // A speed of zero or below counts as 1, so the division below never divides by zero or turns
    // time backwards.
    if (speed <= 0) speed = 1;
    std::size_t sent = 0;
    for (const TimedLine& line : lines) {
        // For example, offset 6 s at speed 2 is due 3 s after start, and offset 0 is due at once.
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(line.offset / speed));
        // Sleeps in short pieces, so that a stop is seen soon.
        while (!stop.load() && Clock::now() < due)
            std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(100)));
        // A stop ends the play before the line is sent; the lines left are not counted.
        if (stop.load()) break;
        if (sendLine(line.text)) ++sent;
    }
    return sent;
}

}  // namespace clv

// The doubled braces are literal braces in fmt: a value of 1013.6 gives {"QNH": 1013.6}, and
// "1005" gives {"QNH": "1005"}.
std::string gf_qnhDatagram(std::string_view jsonValue) { return fmt::format("{{\"QNH\": {}}}", jsonValue); }
