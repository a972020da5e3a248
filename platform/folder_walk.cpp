/*
 * Resolves paths one part at a time through held O_PATH descriptors and follows links itself, so
 * each step is judged on the object actually opened. openFolder and reachFile start at "/" or "."
 * and go through lf_walkFolder, which calls lf_follow for each part to chase links and can make
 * missing folders. One Walk counts links over the whole path and records why it stopped in the
 * caller's WalkFailure. When the effective user is root, a link owned by another user may lead
 * only to that user's objects and never to something absent. removeFolderTree opens the parent
 * this way, then removes the tree relative to held descriptors.
 */
#include "platform/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace clv::platform {
namespace {

// The kernel's own bound on the links of one path.
constexpr int kMaxLinks = 40;
// A folder made and then gone (or swapped) before it could be opened, again and again.
constexpr int kMakeAttempts = 8;
// With O_PATH, O_NOFOLLOW opens a link itself rather than its target, so lf_follow can examine and
// read it.
constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// What a link leads to, for the words of a refusal.
enum class Leads { ToFile, ToFolder };

// A descriptor closed at the end of its scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The moved-from object is left holding -1, so only one of the two closes the descriptor.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Hands the descriptor over without closing it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

std::string lf_said(const fs::path& path, const char* what, int error) {
    // Gives text such as "/a/b cannot be opened: Permission denied".
    return path.string() + " " + what + ": " + std::generic_category().message(error);
}

// Where the descriptor is, as the system names it; `otherwise` without /proc.
fs::path lf_realPath(int fd, const fs::path& otherwise) {
    // Large enough for the prefix and any int.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target);
    // readlink adds no terminating nul, hence the explicit length; a text that is not absolute
    // falls back to `otherwise`.
    if (n <= 0 || target[0] != '/') return otherwise;
    return fs::path(std::string(target, static_cast<std::size_t>(n)));
}

// One walk: its links counted over every part, and why it stopped.
struct Walk {
    WalkFailure& failure;
    // Counted across the whole walk, links inside link texts included, so a cycle spread over
    // several parts still stops at kMaxLinks.
    int links = 0;

    bool fail(std::string text, int error) {
        failure = WalkFailure{std::move(text), error, false};
        return false;
    }
    // refused tells a refusal by the root rule apart from a system error; lf_follow reads it so
    // that a refusal is not overwritten.
    bool refuse(std::string text) {
        failure = WalkFailure{std::move(text), 0, true};
        return false;
    }
};

std::optional<HeldFolder> lf_start(bool absolute, Walk& walk) {
    // O_PATH needs no read permission on the folder, which is enough to walk from.
    const int fd = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        walk.fail(lf_said(absolute ? "/" : ".", "cannot be opened", errno), errno);
        return std::nullopt;
    }
    // A relative walk keeps an empty path so shown paths stay relative; pathOf(".") then shows
    // ".".
    return HeldFolder(fd, absolute ? fs::path("/") : fs::path());
}

std::optional<HeldFolder> lf_again(const HeldFolder& folder, Walk& walk) {
    // A duplicate, so lf_follow can move its folder along links without closing the caller's.
    const int fd = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        walk.fail(lf_said(folder.pathOf("."), "cannot be opened", errno), errno);
        return std::nullopt;
    }
    return HeldFolder(fd, folder.path());
}

// A link's text cut into the folder it names and the name there ("." where it
// names a folder as such: "/", "a/", "a/..").
std::pair<fs::path, std::string> lf_split(const fs::path& text) {
    const std::string leaf = text.filename().string();
    // "/x/y" gives {"x", "y"}; "a/" gives {"a/", "."}; "/" gives {"", "."}. relative_path drops
    // the root because the walk's start folder supplies it.
    if (leaf.empty() || leaf == "." || leaf == "..") return {text.relative_path(), "."};
    return {text.relative_path().parent_path(), leaf};
}

std::string lf_whose(const fs::path& link, uid_t owner, const fs::path& target) {
    return link.string() + " is user " + std::to_string(owner) + "'s link to " + target.string();
}

std::string lf_noneThere(Leads leads) {
    return leads == Leads::ToFile ? ", which does not exist: a run as root makes no file through another user's link"
                                  : ", which does not exist: a run as root makes no folder through another user's link";
}

std::string lf_notTheirs(Leads leads, uid_t owner) {
    return ", which is user " + std::to_string(owner) + "'s: a run as root follows no user's link to a " +
           (leads == Leads::ToFile ? "file" : "folder") + " that is not that user's";
}

std::optional<HeldFolder> lf_walkFolder(HeldFolder start, const fs::path& rest, bool make, Walk& walk);

// What `name` in `folder` names, its links followed: the folder it is in, its
// name there, and itself (held with O_PATH; none where nothing is there).
struct Reached {
    HeldFolder folder;
    std::string name;
    Fd object;
    struct stat info {};
};

std::optional<Reached> lf_follow(const HeldFolder& from, std::string name, Leads leads, Walk& walk) {
    std::optional<HeldFolder> folder = lf_again(from, walk);
    if (!folder) return std::nullopt;
    // The link whose rule the next object met must pass: its owner, where it is
    // and where it leads. Judged on the very object opened, so that nothing put
    // in its place after a look escapes it.
    std::optional<uid_t> ruleOwner;
    fs::path ruleLink;
    for (;;) {
        const fs::path here = folder->pathOf(name);
        // The object is opened as itself, a link included, and fstat then examines that same
        // descriptor.
        Fd object(::openat(folder->fd(), name.c_str(), kPathFlags));
        if (!object.ok()) {
            if (errno != ENOENT) {
                walk.fail(lf_said(here, "cannot be opened", errno), errno);
                return std::nullopt;
            }
            // Under the root rule a missing target is refused, so nothing is ever made through
            // another user's link.
            if (ruleOwner) {
                walk.refuse(lf_whose(ruleLink, *ruleOwner, here) + lf_noneThere(leads));
                return std::nullopt;
            }
            // Nothing is there: the caller gets the folder and the name with an empty descriptor,
            // and may make the object.
            return Reached{std::move(*folder), std::move(name), Fd(), {}};
        }
        struct stat info {};
        if (::fstat(object.get(), &info) != 0) {
            walk.fail(lf_said(here, "cannot be examined", errno), errno);
            return std::nullopt;
        }
        // The object a user's link leads to must belong to that user.
        if (ruleOwner && info.st_uid != *ruleOwner) {
            walk.refuse(lf_whose(ruleLink, *ruleOwner, here) + lf_notTheirs(leads, info.st_uid));
            return std::nullopt;
        }
        // The rule judges only the final object of the link, reached after its folder parts are
        // walked; what comes after starts without a rule.
        ruleOwner.reset();
        if (!S_ISLNK(info.st_mode)) return Reached{std::move(*folder), std::move(name), std::move(object), info};

        // A 41st link anywhere in the walk fails with ELOOP.
        if (++walk.links > kMaxLinks) {
            walk.fail(lf_said(here, "cannot be followed", ELOOP), ELOOP);
            return std::nullopt;
        }
        char text[PATH_MAX];
        // An empty name with the O_PATH descriptor reads the link itself.
        const ssize_t n = ::readlinkat(object.get(), "", text, sizeof text);
        // A length equal to the buffer may mean the text was cut, so it is treated as too long.
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) {
            const int error = n < 0 ? errno : ENAMETOOLONG;
            walk.fail(lf_said(here, "cannot be followed", error), error);
            return std::nullopt;
        }
        const fs::path to(std::string(text, static_cast<std::size_t>(n)));
        // Only a run as root applies the rule, and only to links not owned by root.
        if (::geteuid() == 0 && info.st_uid != 0) {
            ruleOwner = info.st_uid;
            ruleLink = here;
        }
        const auto [above, leaf] = lf_split(to);
        // An absolute text starts again at "/"; a relative one starts from the folder that holds
        // the link.
        std::optional<HeldFolder> start = to.is_absolute() ? lf_start(true, walk) : lf_again(*folder, walk);
        if (!start) return std::nullopt;
        // Used only for the words of a refusal; the walk itself goes by descriptors.
        const fs::path lexical = (to.is_absolute() ? to : folder->path() / to).lexically_normal();
        std::optional<HeldFolder> next = lf_walkFolder(std::move(*start), above, false, walk);
        if (!next) {
            // Where it leads to nothing, nothing is made through it.
            if (ruleOwner && !walk.failure.refused && walk.failure.error == ENOENT) {
                walk.refuse(lf_whose(ruleLink, *ruleOwner, lexical) + lf_noneThere(leads));
            }
            return std::nullopt;
        }
        // The folder's path as the system names it, so later shown paths and relative links are
        // read from its real place.
        fs::path real = lf_realPath(next->fd(), next->path());
        folder = HeldFolder(next->release(), std::move(real));
        // Loops again with the leaf inside the target's folder, or "." when the link names a
        // folder as such.
        name = leaf;
    }
}

std::optional<HeldFolder> lf_walkFolder(HeldFolder start, const fs::path& rest, bool make, Walk& walk) {
    HeldFolder current = std::move(start);
    for (const fs::path& part : rest) {
        const std::string name = part.string();
        // Empty parts, "." and the root add nothing; relative_path has already removed the root.
        if (name.empty() || name == "." || name == "/") continue;
        if (name == "..") {
            // Opened from the held folder, so ".." is the real parent and not the lexical one.
            const int fd = ::openat(current.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                walk.fail(lf_said(current.pathOf(".") / "..", "cannot be opened", errno), errno);
                return std::nullopt;
            }
            current = HeldFolder(fd, lf_realPath(fd, current.path() / ".."));
            continue;
        }
        for (int attempt = 0;; ++attempt) {
            std::optional<Reached> reached = lf_follow(current, name, Leads::ToFolder, walk);
            if (!reached) return std::nullopt;
            const fs::path here = reached->folder.pathOf(reached->name);
            if (reached->object.ok()) {
                // A file met where a folder part is needed ends with ENOTDIR.
                if (!S_ISDIR(reached->info.st_mode)) {
                    walk.fail(lf_said(here, "cannot be opened", ENOTDIR), ENOTDIR);
                    return std::nullopt;
                }
                // The descriptor passes to the new HeldFolder, which owns and closes it.
                current = HeldFolder(reached->object.release(), here);
                break;
            }
            if (!make) {
                walk.fail(lf_said(here, "cannot be opened", ENOENT), ENOENT);
                return std::nullopt;
            }
            // Attempts 0 to 7 each make the folder; the ninth pass, after eight makes that
            // vanished before the open, gives EAGAIN.
            if (attempt == kMakeAttempts) {
                walk.fail(lf_said(here, "cannot be made", EAGAIN), EAGAIN);
                return std::nullopt;
            }
            // Made in the folder held; opened again by the same walk, as made
            // (or as another made it meanwhile).
            if (::mkdirat(reached->folder.fd(), reached->name.c_str(), 0777) != 0 && errno != EEXIST) {
                walk.fail(lf_said(here, "cannot be made", errno), errno);
                return std::nullopt;
            }
        }
    }
    return current;
}

// Removes `name` in the folder `folder` and, for a folder, all it holds first.
std::string lf_removeIn(int folder, const std::string& name, const fs::path& shown) {
    // AT_SYMLINK_NOFOLLOW: a link is removed as a link and its target is left alone.
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Already gone counts as success.
        return errno == ENOENT ? std::string() : lf_said(shown, "cannot be examined", errno);
    }
    if (S_ISDIR(info.st_mode)) {
        // O_NOFOLLOW keeps the open from following a link put where the folder was after fstatat.
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return lf_said(shown, "cannot be opened", errno);
        DIR* entries = ::fdopendir(fd);
        if (entries == nullptr) {
            const int error = errno;
            ::close(fd);
            return lf_said(shown, "cannot be read", error);
        }
        // The names are collected first and removed afterwards, so the stream is not read while
        // its entries go.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(entries)) {
            const std::string inside = entry->d_name;
            if (inside != "." && inside != "..") names.push_back(inside);
        }
        std::string failure;
        for (const std::string& inside : names) {
            // Recursion relative to the held descriptor; the first failure stops the removal and
            // is returned.
            failure = lf_removeIn(::dirfd(entries), inside, shown / inside);
            if (!failure.empty()) break;
        }
        ::closedir(entries);
        if (!failure.empty()) return failure;
        // A folder already gone counts as removed.
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            return lf_said(shown, "cannot be removed", errno);
        }
        return {};
    }
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return lf_said(shown, "cannot be removed", errno);
    return {};
}

}  // namespace

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

fs::path HeldFolder::pathOf(const std::string& name) const {
    // With path "/a", pathOf("b") gives "/a/b"; with an empty path, pathOf(".") gives ".".
    if (name == ".") return path_.empty() ? fs::path(".") : path_;
    return path_ / name;
}

std::optional<HeldFolder> openFolder(const fs::path& folder, bool make, WalkFailure& failure) {
    // Cleared first, so a success leaves no old text behind.
    failure = {};
    Walk walk{failure};
    std::optional<HeldFolder> start = lf_start(folder.is_absolute(), walk);
    if (!start) return std::nullopt;
    return lf_walkFolder(std::move(*start), folder.relative_path(), make, walk);
}

std::optional<FileInFolder> reachFile(const fs::path& path, WalkFailure& failure, bool* inFolder) {
    failure = {};
    // *inFolder stays true while a failure lies on the way to the file's folder and turns false
    // once that folder is reached.
    if (inFolder != nullptr) *inFolder = true;
    Walk walk{failure};
    std::optional<HeldFolder> start = lf_start(path.is_absolute(), walk);
    if (!start) return std::nullopt;
    const auto [above, leaf] = lf_split(path);
    std::optional<HeldFolder> folder = lf_walkFolder(std::move(*start), above, false, walk);
    if (!folder) return std::nullopt;
    if (inFolder != nullptr) *inFolder = false;
    std::optional<Reached> reached = lf_follow(*folder, leaf, Leads::ToFile, walk);
    if (!reached) return std::nullopt;
    // The file's own descriptor is dropped; the caller gets its folder and name, and after a link
    // the name is the target's leaf.
    return FileInFolder{std::move(reached->folder), std::move(reached->name)};
}

std::string removeFolderTree(const fs::path& folder) {
    const std::string leaf = folder.filename().string();
    // "a/b/" and "a/.." are refused because there is no name to remove from a parent.
    if (leaf.empty() || leaf == "." || leaf == "..") return folder.string() + " names no folder to remove by its name";
    WalkFailure failure;
    std::optional<HeldFolder> parent =
        openFolder(folder.has_parent_path() ? folder.parent_path() : fs::path("."), false, failure);
    // A missing parent leaves nothing to remove, which counts as success.
    if (!parent) return failure.error == ENOENT ? std::string() : failure.text;
    // lf_removeIn does not follow a link at the leaf; it removes the link itself.
    return lf_removeIn(parent->fd(), leaf, parent->pathOf(leaf));
}

}  // namespace clv::platform
