#pragma once
// Folders the calling thread may not read or write, as every user but root meets
// them; the tests run as root, whose rights would pass over any mode.
#include <filesystem>
#include <system_error>
#include <utility>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace clv::test {

// Drops the calling thread's right to read or write any folder regardless of its
// mode, for a root user, for its lifetime; the program's calls on this thread (or
// a walk's own thread) then meet a closed folder as every user does.
class FolderRightsDropped {
public:
    FolderRightsDropped() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed_ = syscall(SYS_capset, &header_, dropped) == 0;
    }
    ~FolderRightsDropped() {
        if (changed_) syscall(SYS_capset, &header_, saved_);
    }
    FolderRightsDropped(const FolderRightsDropped&) = delete;
    FolderRightsDropped& operator=(const FolderRightsDropped&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

// Drops the calling thread's right to give a file to another user or to a group
// it is not in, for a root user, for its lifetime: as a user meets another's file,
// or root meets one on a share that maps root to nobody.
class OwnerRightDropped {
public:
    OwnerRightDropped() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        dropped[0].effective &= ~(1u << CAP_CHOWN);
        changed_ = syscall(SYS_capset, &header_, dropped) == 0;
    }
    ~OwnerRightDropped() {
        if (changed_) syscall(SYS_capset, &header_, saved_);
    }
    OwnerRightDropped(const OwnerRightDropped&) = delete;
    OwnerRightDropped& operator=(const OwnerRightDropped&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

// A folder that the calling thread may read but not write into, for its lifetime:
// its mode is r-x for all and the rights over it are dropped. Its mode comes back
// at the end, also when a test fails first.
class FolderWriteLocked {
public:
    explicit FolderWriteLocked(std::filesystem::path folder)
        : folder_(std::move(folder)), mode_(std::filesystem::status(folder_).permissions()) {
        using std::filesystem::perms;
        std::filesystem::permissions(folder_, perms::owner_read | perms::owner_exec | perms::group_read |
                                                  perms::group_exec | perms::others_read | perms::others_exec);
    }
    ~FolderWriteLocked() {
        std::error_code ignored;
        std::filesystem::permissions(folder_, mode_, ignored);
    }
    FolderWriteLocked(const FolderWriteLocked&) = delete;
    FolderWriteLocked& operator=(const FolderWriteLocked&) = delete;

private:
    std::filesystem::path folder_;
    std::filesystem::perms mode_;
    FolderRightsDropped rights_;
};

// The calling thread acts as another user for its lifetime (its own rights only:
// the rest of the process stays root).
class ThreadActsAs {
public:
    explicit ThreadActsAs(uid_t uid) { acting_ = ::syscall(SYS_setresuid, -1, uid, -1) == 0; }
    ~ThreadActsAs() {
        if (acting_) ::syscall(SYS_setresuid, -1, 0, -1);
    }
    ThreadActsAs(const ThreadActsAs&) = delete;
    ThreadActsAs& operator=(const ThreadActsAs&) = delete;
    bool acting() const { return acting_; }

private:
    bool acting_ = false;
};

}  // namespace clv::test
