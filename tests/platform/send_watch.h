#pragma once
// What the system took of the writes to a socket, seen at send() itself: the
// platform tests are linked with --wrap=send, so every send() of the program's
// code passes here, and a test counts the writes a full socket refused without
// taking the client's own counters on trust.
#include <cstdint>

namespace clv::test {

struct SendWatch {
    std::uint64_t sends = 0;    // send() calls on the socket
    std::uint64_t refused = 0;  // of them, those refused because it was full
};

// So far on socket `fd` (0 and 0 for a socket never written or out of range).
SendWatch gf_sendWatch(int fd);

}  // namespace clv::test
