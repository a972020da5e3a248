/*
 * Records one thread's fsync, rename and renameat calls while a FileSyncWatch lives. Each __wrap_
 * function notes its call in the list t_calls points to, then passes the call to the __real_ one.
 * The constructor points t_calls at the watch's list and the destructor clears it, so calls made
 * outside a watch pass through unnoted.
 */
#include "file_sync_watch.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

// Thread-local, so a watch sees only the calls of the thread that made it.
thread_local std::vector<std::string>* t_calls = nullptr;

std::string lf_fileOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target);
    // When readlink fails, the file is named by its descriptor number instead, as "<fd 7>".
    return n < 0 ? "<fd " + std::to_string(fd) + ">" : std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);

extern "C" int __wrap_fsync(int fd) {
    if (t_calls != nullptr) {
        // errno is saved and restored around the note, so a push_back that touches errno cannot
        // change what the caller sees.
        const int error = errno;
        t_calls->push_back("fsync " + lf_fileOf(fd));
        errno = error;
    }
    return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char* from, const char* to) {
    if (t_calls != nullptr) {
        const int error = errno;
        t_calls->push_back(std::string("rename ") + from + " " + to);
        errno = error;
    }
    return __real_rename(from, to);
}

// A name in a folder held open, as the path of that folder and the name.
extern "C" int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    if (t_calls != nullptr) {
        const int error = errno;
        t_calls->push_back("rename " + lf_fileOf(fromFolder) + "/" + from + " " + lf_fileOf(toFolder) + "/" + to);
        errno = error;
    }
    return __real_renameat(fromFolder, from, toFolder, to);
}

namespace clv::test {

FileSyncWatch::FileSyncWatch() { t_calls = &calls_; }

FileSyncWatch::~FileSyncWatch() { t_calls = nullptr; }

}  // namespace clv::test
