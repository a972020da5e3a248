#pragma once
// The calling thread, and the processes and threads it starts from then on, in
// a network namespace of its own with loopback up and the system's ephemeral
// port range set: no other process on the machine sees its ports, and within it
// a socket that sends or connects unbound is given a port of that range only.
// Needs the right to make namespaces (root); without it, error() says why.
#include <cstdint>
#include <string>
#include <vector>

namespace clv::test {

class PrivateNetwork {
public:
    PrivateNetwork(std::uint16_t ephemeralLow, std::uint16_t ephemeralHigh);
    ~PrivateNetwork();  // the thread goes back to its own namespace
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool entered() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    int original_ = -1;  // the thread's namespace before
    bool unshared_ = false;
    std::string error_;
};

// The range narrowed to one port: the system gives that port to any socket that
// sends or connects unbound, as it may give any port of its range on a busy machine.
class OnePortNetwork : public PrivateNetwork {
public:
    explicit OnePortNetwork(std::uint16_t port) : PrivateNetwork(port, port) {}
};

// A port free now below the ephemeral range of the calling thread's network,
// none of `drawn`: the system gives no socket such a port unasked, so only a
// process that asks for that very number can take it (in a network of the
// test's own, none). Drawn at random, so that tests beside each other in one
// network rarely draw the same. 0 if none was found.
std::uint16_t gf_portBelowEphemeralRange(int type, const std::vector<std::uint16_t>& drawn = {});

}  // namespace clv::test
