#pragma once
// The simulator's end of a SimConnect connection, played by a test with a raw
// socket: it reads the client's calls only when told, so the test decides when
// the simulator lags, stops reading and reads again, without any timing.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/simconnect.h"
#include "platform/simconnect_wire.h"

namespace clv::test {

// Bytes of a SetDataOnSimObject call around its data: the header and five numbers.
inline constexpr std::size_t kSetDataOverhead = kScCallHeaderSize + 5 * sizeof(std::uint32_t);

// One call as it arrived.
struct ArrivedCall {
    std::uint32_t kind = 0;      // the function number (ScCallKind)
    std::uint32_t packetId = 0;  // its send id
    std::uint32_t objectId = 0;  // of a data block, a client event, a removal or release
    std::uint32_t defineId = 0;  // of a data block
    std::uint32_t eventId = 0;   // of a client event
    std::string data;            // of a data block
};

class SimPeer {
public:
    // The accepted socket gets `receiveBuffer` bytes of receive buffer: a small one
    // makes the client's socket fill after little data.
    explicit SimPeer(int receiveBuffer = 16 * 1024);
    ~SimPeer();
    SimPeer(const SimPeer&) = delete;
    SimPeer& operator=(const SimPeer&) = delete;

    // The port, for $CLV_SIMCONNECT_PORT.
    const std::string& portText() const { return port_; }
    // Takes the client's connection (waits up to 2 s for it).
    bool accept();
    // The client's own socket, for a client in this process; -1 when not found.
    int clientSocket() const;

    // Reads what has arrived, at most `limit` bytes, without waiting for more;
    // whole calls go to calls(). The bytes read.
    std::size_t readNow(std::size_t limit = std::numeric_limits<std::size_t>::max());
    // Waits up to `waitMs` for bytes; whether there are some.
    bool waitForBytes(int waitMs) const;
    // Reads, `chunk` bytes at a time, until `count` calls have come, the client
    // closed or `waitMs` passed (a reader thread of its own may call it).
    void readCalls(std::size_t count, std::size_t chunk, int waitMs);

    // Ends the connection with a reset, as a simulator that crashes does.
    void reset();

    std::uint64_t received() const { return received_; }
    const std::vector<ArrivedCall>& calls() const { return calls_; }
    // A call whose fields could not be read, as "packet N (function F, S bytes)"; empty when none.
    const std::string& malformed() const { return malformed_; }

private:
    int listen_ = -1;
    int peer_ = -1;
    std::string port_;
    std::string in_;
    std::uint64_t received_ = 0;
    std::vector<ArrivedCall> calls_;
    std::string malformed_;
};

// The send counters of an open connection (a test failure when it is not open).
ScSendCounters gf_sendCounters(SimConnectHandle h);

// A dispatch procedure for a peer that sends nothing to look at.
void gf_ignoreReplies(const ScRecv*, std::uint32_t, void*);

// Dispatches (which writes) and lets the peer read until everything written has
// arrived and nothing waits; false when the connection ends first.
bool gf_drain(SimConnectHandle h, SimPeer& peer);

}  // namespace clv::test
