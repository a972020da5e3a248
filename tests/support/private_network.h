#pragma once
// The calling thread, and the processes it starts from then on, in a network
// namespace of its own with loopback up and the system's ephemeral port range
// narrowed to one port: a socket that sends or connects unbound is given that
// port, as the system may give any port of its range on a busy machine. Needs
// the right to make namespaces (root); without it, error() says why.
#include <cstdint>
#include <string>

namespace clv::test {

class OnePortNetwork {
public:
    explicit OnePortNetwork(std::uint16_t port);
    ~OnePortNetwork();  // the thread goes back to its own namespace
    OnePortNetwork(const OnePortNetwork&) = delete;
    OnePortNetwork& operator=(const OnePortNetwork&) = delete;

    bool entered() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    int original_ = -1;  // the thread's namespace before
    bool unshared_ = false;
    std::string error_;
};

}  // namespace clv::test
