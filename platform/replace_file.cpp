#include "platform/replace_file.h"

#include "platform/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>
#include <streambuf>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace clv::platform {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr mode_t kPermissionBits = 07777;

// "<file> <what>: <reason>"; no reason when the system gave none.
std::string lf_failure(const fs::path& file, const std::string& what, int error) {
    std::string text = file.string() + " " + what;
    if (error != 0) text += ": " + std::generic_category().message(error);
    return text;
}

std::string lf_modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// Whether the step fails, on purpose (errno then says why, as the system would)
// or because the system's call returned `result` < 0.
bool lf_failed(ReplaceStep step, ReplaceStep failAt, int simulated, int result) {
    if (step == failAt) {
        errno = simulated;
        return true;
    }
    return result < 0;
}

// An output buffer onto a file descriptor that keeps the first error of the system.
class FdBuffer : public std::streambuf {
public:
    explicit FdBuffer(int fd) : fd_(fd), buffer_(kBufferSize) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        if (error_ != 0) return false;
        const char* next = pbase();
        while (next < pptr()) {
            const ssize_t n = ::write(fd_, next, static_cast<std::size_t>(pptr() - next));
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return false;
            }
            next += n;
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return true;
    }

    int fd_;
    std::vector<char> buffer_;
    int error_ = 0;
};

// The temporary until it has replaced the file: closed and removed on every way
// out, by its name in the folder it was made in, wherever that folder has moved.
struct Temporary {
    int folder;
    const std::string& name;
    int fd = -1;
    bool renamed = false;
    ~Temporary() {
        if (fd >= 0) ::close(fd);
        if (!renamed) ::unlinkat(folder, name.c_str(), 0);
    }
};

// Replaces `name` in the folder held through the temporary `temporaryName`
// beside it: every step in that folder, by its descriptor.
std::string lf_replaceIn(const HeldFolder& folder, const std::string& name, const std::string& temporaryName,
                         const std::function<void(std::ostream&)>& write, ReplaceStep failAt, Durability durability,
                         std::string* ownerChanged) {
    const bool toDisk = durability == Durability::ToDisk;
    const fs::path target = folder.pathOf(name);
    const fs::path temporary = folder.pathOf(temporaryName);
    // Where the file cannot be examined, it is taken as new: creating the
    // temporary beside it then tells why. A link put in its place meanwhile is
    // replaced, not followed.
    struct stat old {};
    const bool replacesAFile =
        ::fstatat(folder.fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(old.st_mode);
    // Owner-only until it has the old file's mode, so that a private file is never
    // readable by others through its temporary.
    const mode_t createMode = replacesAFile ? S_IRUSR | S_IWUSR : 0666;
    const int fd = failAt == ReplaceStep::Open
                       ? -1
                       : ::openat(folder.fd(), temporaryName.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
    if (lf_failed(ReplaceStep::Open, failAt, EACCES, fd)) return lf_failure(temporary, "cannot be opened", errno);
    Temporary file{folder.fd(), temporaryName, fd};
    std::string changed;  // root's file that became the writer's
    {
        FdBuffer buffer(file.fd);
        std::ostream out(&buffer);
        write(out);
        if (lf_failed(ReplaceStep::Write, failAt, ENOSPC, out ? 0 : -1)) {
            return lf_failure(temporary, "cannot be written", failAt == ReplaceStep::Write ? errno : buffer.error());
        }
        out.flush();
        if (lf_failed(ReplaceStep::Flush, failAt, EIO, out ? 0 : -1)) {
            return lf_failure(temporary, "cannot be written to the end",
                              failAt == ReplaceStep::Flush ? errno : buffer.error());
        }
    }
    if (replacesAFile) {
        // Before the mode: a change of owner clears the set-id bits.
        struct stat made {};
        const bool sameOwner = ::fstat(file.fd, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid;
        if (!sameOwner &&
            lf_failed(ReplaceStep::Owner, failAt, EPERM,
                      failAt == ReplaceStep::Owner ? 0 : ::fchown(file.fd, old.st_uid, old.st_gid))) {
            const std::string given = "the owner " + std::to_string(old.st_uid) + " and group " +
                                      std::to_string(old.st_gid) + " of " + target.string();
            if (old.st_uid != 0 || ::geteuid() == 0) {
                return lf_failure(temporary, "cannot be given " + given, errno);
            }
            changed = target.string() + " was root's and is now user " + std::to_string(made.st_uid) +
                      "'s, who wrote it: it cannot be given back to root: " + std::generic_category().message(errno);
        }
        const mode_t mode = old.st_mode & kPermissionBits;
        if (lf_failed(ReplaceStep::Mode, failAt, EPERM, failAt == ReplaceStep::Mode ? 0 : ::fchmod(file.fd, mode))) {
            return lf_failure(temporary, "cannot be given the mode " + lf_modeText(mode) + " of " + target.string(),
                              errno);
        }
    }
    if (toDisk && lf_failed(ReplaceStep::Sync, failAt, EIO, failAt == ReplaceStep::Sync ? 0 : ::fsync(file.fd))) {
        return lf_failure(temporary, "cannot be made to reach the disk", errno);
    }
    const int closed = failAt == ReplaceStep::Close ? 0 : ::close(file.fd);
    if (failAt != ReplaceStep::Close) file.fd = -1;
    if (lf_failed(ReplaceStep::Close, failAt, EIO, closed)) return lf_failure(temporary, "cannot be closed", errno);
    if (lf_failed(ReplaceStep::Rename, failAt, EACCES,
                  failAt == ReplaceStep::Rename
                      ? 0
                      : ::renameat(folder.fd(), temporaryName.c_str(), folder.fd(), name.c_str()))) {
        return lf_failure(temporary, "cannot replace " + target.string(), errno);
    }
    file.renamed = true;
    if (ownerChanged != nullptr) *ownerChanged = changed;
    if (!toDisk) return {};

    const fs::path shown = folder.pathOf(".");
    const int folderFd =
        failAt == ReplaceStep::FolderSync ? -1 : ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int synced = folderFd < 0 ? -1 : ::fsync(folderFd);
    // A file system that cannot sync a folder has nothing of the rename to sync.
    if (synced < 0 && folderFd >= 0 && errno == EINVAL) synced = 0;
    const int error = errno;
    if (folderFd >= 0) ::close(folderFd);
    errno = error;
    if (lf_failed(ReplaceStep::FolderSync, failAt, EIO, synced)) {
        return lf_failure(target,
                          "was replaced, but its folder " + shown.string() + " cannot be made to reach the disk",
                          errno);
    }
    return {};
}

}  // namespace

std::optional<fs::path> finalTarget(const fs::path& path, std::string& failure, bool* refused) {
    if (refused != nullptr) *refused = false;
    WalkFailure walked;
    bool inFolder = false;
    std::optional<FileInFolder> file = reachFile(path, walked, &inFolder);
    if (file) return file->path();
    if (refused != nullptr) *refused = walked.refused;
    // A folder above that is missing: the file would be new, named as given.
    if (inFolder && !walked.refused && walked.error == ENOENT) return path;
    failure = !walked.refused && walked.error == ELOOP && !inFolder ? lf_failure(path, "cannot be followed", ELOOP)
                                                                   : walked.text;
    return std::nullopt;
}

std::string replaceFile(const fs::path& path, const std::function<fs::path(const fs::path&)>& temporaryFor,
                        const std::function<void(std::ostream&)>& write, ReplaceStep failAt, Durability durability,
                        std::string* ownerChanged) {
    WalkFailure walked;
    bool inFolder = false;
    std::optional<FileInFolder> file = reachFile(path, walked, &inFolder);
    if (!file) {
        if (walked.refused) return walked.text;
        // Its folder cannot be reached: neither can the temporary be made there.
        if (inFolder) return lf_failure(temporaryFor(path), "cannot be opened", walked.error);
        return walked.error == ELOOP ? lf_failure(path, "cannot be followed", ELOOP) : walked.text;
    }
    return lf_replaceIn(file->folder, file->name, temporaryFor(file->path()).filename().string(), write, failAt,
                        durability, ownerChanged);
}

std::string replaceThroughTemporary(const fs::path& target, const fs::path& temporary,
                                    const std::function<void(std::ostream&)>& write, ReplaceStep failAt,
                                    Durability durability, std::string* ownerChanged) {
    WalkFailure walked;
    std::optional<HeldFolder> folder =
        openFolder(target.has_parent_path() ? target.parent_path() : fs::path("."), false, walked);
    if (!folder) return walked.refused ? walked.text : lf_failure(temporary, "cannot be opened", walked.error);
    return lf_replaceIn(*folder, target.filename().string(), temporary.filename().string(), write, failAt, durability,
                        ownerChanged);
}

FileRead readWholeFile(const fs::path& path, std::string& bytes, std::string& reason) {
    bytes.clear();
    reason.clear();
    // Blocking, as any reader: a FIFO in its place holds the read until it is written
    // (the start's step for the settings file knows that).
    // The file its links lead to, reached folder by folder (a run as root only
    // where it may follow them), and then that file itself: a link put in its
    // place meanwhile is not followed.
    WalkFailure walked;
    const std::optional<FileInFolder> file = reachFile(path, walked);
    if (!file) {
        if (walked.refused) {
            reason = walked.text;
            return FileRead::Unreadable;
        }
        if (walked.error == ENOENT) return FileRead::Missing;
        reason = std::generic_category().message(walked.error);
        return FileRead::Unreadable;
    }
    const int fd = ::openat(file->folder.fd(), file->name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return FileRead::Missing;
        reason = std::generic_category().message(errno);
        return FileRead::Unreadable;
    }
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        reason = "it is not a regular file";
    } else {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[kBufferSize / 4];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (error != 0) reason = std::generic_category().message(error);
    if (reason.empty()) return FileRead::Read;
    bytes.clear();
    return FileRead::Unreadable;
}

std::string writeNewFile(const fs::path& path, const std::string& bytes, unsigned mode, bool& exists) {
    exists = false;
    // Made, and removed again on a failure, in its folder held: a folder swapped
    // meanwhile sends neither elsewhere.
    WalkFailure walked;
    const std::optional<HeldFolder> folder =
        openFolder(path.has_parent_path() ? path.parent_path() : fs::path("."), false, walked);
    if (!folder) return walked.refused ? walked.text : lf_failure(path, "cannot be made", walked.error);
    const std::string name = path.filename().string();
    const int fd = ::openat(folder->fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(mode));
    if (fd < 0) {
        exists = errno == EEXIST;
        return lf_failure(path, "cannot be made", errno);
    }
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    std::string failure;
    if (error != 0) {
        failure = lf_failure(path, "cannot be written", error);
    } else if (::fsync(fd) != 0) {
        failure = lf_failure(path, "cannot be made to reach the disk", errno);
    }
    if (::close(fd) != 0 && failure.empty()) failure = lf_failure(path, "cannot be closed", errno);
    // Only what this call made is removed: the name was free when it was taken.
    if (!failure.empty()) ::unlinkat(folder->fd(), name.c_str(), 0);
    return failure;
}

}  // namespace clv::platform
