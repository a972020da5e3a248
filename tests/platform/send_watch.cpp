/*
 * Counts, for each socket numbered below kWatched, every send() that the --wrap=send link routes
 * here, and how many of them failed with EAGAIN or EWOULDBLOCK. __wrap_send forwards to
 * __real_send first and then counts, and gf_sendWatch reads both counters of one socket.
 */
#include "send_watch.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int kWatched = 4096;  // sockets numbered below this are counted

std::atomic<std::uint64_t> g_sends[kWatched];
std::atomic<std::uint64_t> g_refused[kWatched];

}  // namespace

extern "C" ssize_t __real_send(int fd, const void* data, size_t size, int flags);

extern "C" ssize_t __wrap_send(int fd, const void* data, size_t size, int flags) {
    const ssize_t n = __real_send(fd, data, size, flags);
    if (fd >= 0 && fd < kWatched) {
        // errno is saved before the counters change and put back after, so the caller still sees
        // the error of the real send.
        const int error = errno;
        ++g_sends[fd];
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) ++g_refused[fd];
        errno = error;
    }
    return n;
}

namespace clv::test {

SendWatch gf_sendWatch(int fd) {
    if (fd < 0 || fd >= kWatched) return {};
    return SendWatch{g_sends[fd].load(), g_refused[fd].load()};
}

}  // namespace clv::test
