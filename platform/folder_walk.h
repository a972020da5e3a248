#pragma once
// Reaching a file or a folder one folder at a time, each held open while the
// next is opened in it, so that a folder renamed or swapped for a link meanwhile
// cannot send the rest of the walk, nor what is then made, replaced or removed
// in the folder reached, anywhere else.
//
// A run as root (effective user 0) follows another user's link only as the
// kernel's protected links let a process follow one: to what the link's own
// owner owns, and makes nothing through one that leads nowhere. Else any user
// could have root read, replace or make files anywhere through a link of the
// user's: in the place of the file, or of any folder above it (sudo keeps the
// user's HOME). Root's own links, and every link in a user's own run, are
// followed as the system follows them.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace clv::platform {

// A folder held open (a descriptor for the *at calls, not for reading), with
// the path it is named by in messages: the path as given while no link was
// followed, else the real path where the links led.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    int release() { return std::exchange(fd_, -1); }
    // `name` in this folder, as messages name it ("." is the folder itself).
    std::filesystem::path pathOf(const std::string& name) const;

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Why a walk stopped: the words (what could not be opened, followed or made,
// and the system's reason; or the link a run as root does not follow, whose it
// is, where it leads and why), the system's error (0 for a refusal), and whether
// it was the rule for root's runs that stopped it.
struct WalkFailure {
    std::string text;
    int error = 0;
    bool refused = false;
};

// Opens the folder `folder` names (relative paths from the current folder), one
// part at a time with O_NOFOLLOW, each in the one opened before; a link on the
// way is followed by the same walk (at most 40 in all, as the kernel has it),
// under the rule for root above. With `make`, a part that is missing is made in
// the folder held (as `mkdir -p` does, with the umask's default mode), also
// where a link that may be followed leads to nothing.
std::optional<HeldFolder> openFolder(const std::filesystem::path& folder, bool make, WalkFailure& failure);

// What `path` names in the folder it is in: that folder, reached as openFolder
// reaches it (nothing made), and the name there at which the file's own links
// end, followed under the same rule ("a file" in the words of a refusal). There
// may be nothing at that name yet. `inFolder` tells whether a failure came
// from the folders above the file.
struct FileInFolder {
    HeldFolder folder;
    std::string name;
    std::filesystem::path path() const { return folder.pathOf(name); }
};
std::optional<FileInFolder> reachFile(const std::filesystem::path& path, WalkFailure& failure,
                                      bool* inFolder = nullptr);

// Removes the folder `folder` names and all it holds, each entry by its name in
// its folder held open (never by a path a swap could redirect, and no link
// inside is followed): its own folder reached as openFolder reaches it. "" when
// it is gone (or was never there); else what stopped it, and what was not
// removed stays.
std::string removeFolderTree(const std::filesystem::path& folder);

}  // namespace clv::platform
