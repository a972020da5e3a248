// The walk down to a folder, one folder held at a time: which folders a run
// makes where links stand on the way, and which it refuses to pass as root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/folder_walk.h"
#include "support/folder_rights.h"
#include "support/temp_folder.h"

namespace clv::platform {
namespace {

namespace fs = std::filesystem;
using clv::test::TempFolder;
using clv::test::ThreadActsAs;

constexpr uid_t kUser = 65534;
constexpr uid_t kThirdUser = 65533;
constexpr fs::perms kOpenToRead = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;

// Every path below a folder with its owner and inode (links not followed).
std::string lf_tree(const fs::path& folder) {
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        text += entry.path().string() + " " + std::to_string(info.st_uid) + " " + std::to_string(info.st_ino) + "\n";
    }
    return text;
}

fs::path lf_folderOf(const fs::path& base, const std::string& name, uid_t owner, fs::perms mode = kOpenToRead) {
    const fs::path folder = base / name;
    fs::create_directories(folder);
    EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
    fs::permissions(folder, mode);
    return folder;
}

// The settings folder with its flight plan folder, made below HOME where
// ~/.config is a link, as the start and the run make them: where the link may be
// followed they are made where it leads (a link that leads nowhere made too, as
// `mkdir -p` through it would), else nothing is made anywhere and the refusal
// names the link, its owner and where it leads.
TEST(FolderWalk, FoldersAreMadeThroughALinkOnlyWhereARunAsRootMayFollowIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root";
    struct Case {
        const char* name;
        uid_t owner;     // of the link ~/.config
        const char* to;  // below the test's folder
        bool asUser;     // the user's own run
        std::optional<uid_t> refusedFor;  // whose folder the refusal names; none where followed
        bool leadsNowhere;
    };
    const Case cases[] = {
        {"a user's link to root's folder", kUser, "roots", false, 0, false},
        {"a user's link to a third user's folder", kUser, "third", false, kThirdUser, false},
        {"a user's link that leads nowhere", kUser, "nowhere", false, std::nullopt, true},
        {"a user's link to the user's folder", kUser, "users", false, std::nullopt, false},
        {"root's link to a user's folder", 0, "users", false, std::nullopt, false},
        {"root's link that leads nowhere", 0, "nowhere", false, std::nullopt, false},
        {"a user's link to root's open folder, in the user's run", kUser, "shared", true, std::nullopt, false},
        {"a user's link that leads nowhere, in the user's run", kUser, "nowhere", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path base = fs::canonical(dir.path());
        fs::permissions(base, fs::perms::all);
        lf_folderOf(base, "roots", 0);
        lf_folderOf(base, "third", kThirdUser);
        lf_folderOf(base, "users", kUser);
        lf_folderOf(base, "shared", 0, fs::perms::all);
        const fs::path home = lf_folderOf(base, "home", kUser);
        const fs::path link = home / ".config";
        fs::create_symlink(base / c.to, link);
        ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
        const bool refused = c.refusedFor.has_value() || c.leadsNowhere;
        const std::string before = lf_tree(base);

        WalkFailure failure;
        std::optional<HeldFolder> made;
        {
            std::optional<ThreadActsAs> user;
            if (c.asUser) user.emplace(kUser);
            made = openFolder(link / "Calvorinth" / "orig_dest", true, failure);
        }

        if (!refused) {
            ASSERT_TRUE(made.has_value()) << failure.text;
            EXPECT_EQ(made->path(), base / c.to / "Calvorinth" / "orig_dest");
            EXPECT_TRUE(fs::is_directory(base / c.to / "Calvorinth" / "orig_dest"));
            EXPECT_TRUE(fs::is_symlink(link));
            continue;
        }
        EXPECT_FALSE(made.has_value());
        EXPECT_TRUE(failure.refused);
        EXPECT_EQ(failure.text,
                  link.string() + " is user 65534's link to " + (base / c.to).string() +
                      (c.leadsNowhere ? std::string(", which does not exist: a run as root makes no folder through "
                                                    "another user's link")
                                      : ", which is user " + std::to_string(*c.refusedFor) +
                                            "'s: a run as root follows no user's link to a folder that is not that "
                                            "user's"));
        EXPECT_EQ(lf_tree(base), before);
    }
}

// The folders of a path met in every form a walk takes: a relative path, "..",
// a link's relative and absolute text, a chain of links, links that go round, a
// file in the place of a folder. Each either opens the folder the system would
// open, named as given until a link is followed and by its real path after, or
// says what stopped it with the system's reason.
TEST(FolderWalk, AFolderIsReachedAsTheSystemReachesItAndNamedWhereItIs) {
    TempFolder dir;
    const fs::path base = fs::canonical(dir.path());
    fs::create_directories(base / "a" / "b" / "c");
    dir.write("a/file", "x");
    fs::create_symlink("b", base / "a" / "relative");
    fs::create_symlink(base / "a" / "b" / "c", base / "a" / "absolute");
    fs::create_symlink("relative/c/../..", base / "a" / "chained");
    fs::create_symlink("round2", base / "a" / "round1");
    fs::create_symlink("round1", base / "a" / "round2");
    struct Case {
        const char* path;        // below the test's folder
        const char* reached;     // the folder it names, below the test's folder; "" for a failure
        const char* shown;       // how it is named: its path given, or ""; a failure's text, "{}" the folder
        int error;
    };
    const Case cases[] = {
        {"a/b/c", "a/b/c", "a/b/c", 0},
        {"a/b/c/../c/.", "a/b/c", "a/b/c", 0},
        {"a/relative/c", "a/b/c", "a/b/c", 0},
        {"a/absolute", "a/b/c", "a/b/c", 0},
        {"a/chained/b", "a/b", "a/b", 0},
        {"a/round1/x", "", "{}/a/round1 cannot be followed: Too many levels of symbolic links", ELOOP},
        {"a/file/x", "", "{}/a/file cannot be opened: Not a directory", ENOTDIR},
        {"a/missing/x", "", "{}/a/missing cannot be opened: No such file or directory", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WalkFailure failure;
        const std::optional<HeldFolder> folder = openFolder(base / c.path, false, failure);
        std::string shown = c.shown;
        if (const auto at = shown.find("{}"); at != std::string::npos) shown.replace(at, 2, base.string());
        if (*c.reached == '\0') {
            EXPECT_FALSE(folder.has_value());
            EXPECT_FALSE(failure.refused);
            EXPECT_EQ(failure.error, c.error);
            // The loop is met at one of its two links.
            if (c.error == ELOOP) {
                EXPECT_TRUE(failure.text.ends_with(" cannot be followed: Too many levels of symbolic links"))
                    << failure.text;
            } else {
                EXPECT_EQ(failure.text, shown);
            }
            continue;
        }
        ASSERT_TRUE(folder.has_value()) << failure.text;
        struct stat held {};
        struct stat named {};
        ASSERT_EQ(::fstat(folder->fd(), &held), 0);
        ASSERT_EQ(::stat((base / c.reached).c_str(), &named), 0);
        EXPECT_EQ(held.st_ino, named.st_ino);
        EXPECT_EQ(folder->path().lexically_normal(), (base / shown).lexically_normal());
    }
    // From the current folder, named as given.
    {
        clv::test::CurrentFolder here(base);
        WalkFailure failure;
        const std::optional<HeldFolder> folder = openFolder("a/b", false, failure);
        ASSERT_TRUE(folder.has_value()) << failure.text;
        EXPECT_EQ(folder->path(), fs::path("a/b"));
    }
}

// A folder removed with all it holds: a link inside is removed, not followed,
// and a folder above reached through a link a run as root may not follow is
// left as it is.
TEST(FolderWalk, ATreeIsRemovedWithoutFollowingItsLinks) {
    TempFolder dir;
    const fs::path base = fs::canonical(dir.path());
    dir.write("kept/file.txt", "kept");
    dir.write("plans/orig_dest/1.pln", "plan");
    fs::create_symlink(base / "kept", base / "plans" / "orig_dest" / "elsewhere");
    EXPECT_EQ(removeFolderTree(base / "plans" / "orig_dest"), "");
    EXPECT_FALSE(fs::exists(base / "plans" / "orig_dest"));
    EXPECT_EQ(dir.read("kept/file.txt"), "kept");
    EXPECT_EQ(removeFolderTree(base / "plans" / "orig_dest"), "");  // nothing left to remove

    if (::geteuid() != 0) return;
    dir.write("roots/orig_dest/1.pln", "root's");
    fs::create_symlink(base / "roots", base / "users");
    ASSERT_EQ(::lchown((base / "users").c_str(), kUser, kUser), 0);
    const std::string failure = removeFolderTree(base / "users" / "orig_dest");
    EXPECT_EQ(failure, (base / "users").string() + " is user 65534's link to " + (base / "roots").string() +
                           ", which is user 0's: a run as root follows no user's link to a folder that is not that "
                           "user's");
    EXPECT_EQ(dir.read("roots/orig_dest/1.pln"), "root's");
}

}  // namespace
}  // namespace clv::platform
