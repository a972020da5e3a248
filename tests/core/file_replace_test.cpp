#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "core/files.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/parameter.h"
#include "core/stop_flags.h"
#include "support/folder_rights.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using clv::ReplaceStep;
using clv::test::TempFolder;
using clv::test::temporariesBeside;

namespace {

constexpr fs::perms kOldMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;  // 0640

const std::string kOldText = "<?xml version=\"1.0\"?>\n<parameters>\n  <parameter name=\"X\" value=\"1\" />\n</parameters>\n";

fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions(); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines logged on this thread while `f` runs.
std::vector<std::string> loggedBy(const std::function<void()>& f) {
    std::vector<std::string> lines;
    clv::LogHold hold(lines);
    f();
    return lines;
}

// One writer of the program: what it does to a file, and the message it leaves
// ("" when it wrote the file).
struct Writer {
    const char* name;
    std::function<std::string(const fs::path&)> write;
    std::string lead;  // the message's own text, before the reason; "{}" stands for the path given
};

std::string withPath(std::string text, const fs::path& path) {
    const auto at = text.find("{}");
    if (at != std::string::npos) text.replace(at, 2, path.string());
    return text;
}

class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override { savedParametersPath_ = g_parametersXmlPath; }
    void TearDown() override {
        g_parametersXmlPath = savedParametersPath_;
        gf_clearStopFlags();
        gf_failNextReplaceStep(ReplaceStep::None);
    }

    static std::vector<Writer> writers() {
        return {
            {"a link file or TBLO entry", [](const fs::path& p) { return gf_replaceTextFile("archive/new.xml", p, true); },
             ""},
            {"a line report", [](const fs::path& p) { return gf_replaceLines({"first", "second"}, p); }, ""},
            {"an airport file",
             [](const fs::path& p) {
                 pugi::xml_document document;
                 document.append_child("parkpositions");
                 return gf_replaceXmlFile(document, p, "\t");
             },
             ""},
            {"a saved XML file",
             [](const fs::path& p) {
                 pugi::xml_document document;
                 document.append_child("liveries");
                 std::string message;
                 const auto lines = loggedBy([&] {
                     if (!gf_saveXml(document, p)) message = "not saved";
                 });
                 if (message.empty()) return message;
                 return lines.empty() ? message : lines.back();
             },
             "could not save to \"{}\": "},
            // While closing down: the saves of that time must reach the log too.
            {"a setting saved while closing down",
             [](const fs::path& p) {
                 g_parametersXmlPath = p.string();
                 stopRequested = true;
                 userClosedWindow = true;
                 Parameter<int> setting("X", 5, 0, 10);
                 setting.value = 7;
                 const auto lines = loggedBy([&] { setting.save(); });
                 gf_clearStopFlags();
                 return lines.empty() ? std::string() : lines.back();
             },
             "saving xml did not work?: X not saved: "},
        };
    }

    std::string savedParametersPath_;
};

}  // namespace

// Every writer, every step made to fail, the file named directly and through a
// link: the old file stays whole with its mode (only a failed sync of the folder
// comes after the new file took its place), no temporary is left beside it, and
// the message names the file, the step and the system's reason. The failure is
// used up: the next write goes through and keeps the mode.
TEST_F(FileReplaceTest, AFailedStepKeepsTheOldFileAndSaysWhy) {
    struct Step {
        ReplaceStep step;
        std::string ending;  // "{}" stands for the file replaced
    };
    const Step steps[] = {
        {ReplaceStep::Open, "cannot be opened: Permission denied"},
        {ReplaceStep::Write, "cannot be written: No space left on device"},
        {ReplaceStep::Flush, "cannot be written to the end: Input/output error"},
        {ReplaceStep::Mode, "cannot be given the mode 0640 of {}: Operation not permitted"},
        {ReplaceStep::Sync, "cannot be made to reach the disk: Input/output error"},
        {ReplaceStep::Close, "cannot be closed: Input/output error"},
        {ReplaceStep::Rename, "cannot replace {}: Permission denied"},
        {ReplaceStep::FolderSync, "was replaced, but its folder {} cannot be made to reach the disk: Input/output error"},
    };
    TempFolder dir;
    for (const bool linked : {false, true}) {
        for (const Writer& writer : writers()) {
            for (const Step& step : steps) {
                SCOPED_TRACE(::testing::Message() << writer.name << ", step " << static_cast<int>(step.step)
                                                  << (linked ? ", through a link" : ""));
                fs::remove_all(dir.path() / "config");
                fs::remove_all(dir.path() / "dotfiles");
                const fs::path file = dir.write(linked ? "dotfiles/file.xml" : "config/file.xml", kOldText);
                fs::permissions(file, kOldMode);
                const fs::path named = dir / "config" / "file.xml";
                if (linked) {
                    fs::create_directories(named.parent_path());
                    fs::create_symlink("../dotfiles/file.xml", named);
                }

                gf_failNextReplaceStep(step.step);
                const std::string message = writer.write(named);

                const std::string ending = withPath(
                    step.ending, step.step == ReplaceStep::FolderSync ? file.parent_path() : file);
                EXPECT_TRUE(message.starts_with(withPath(writer.lead, named))) << message;
                EXPECT_TRUE(message.ends_with(ending)) << message;
                EXPECT_TRUE(has(message, file.string())) << "names the file: " << message;
                if (step.step == ReplaceStep::FolderSync) {
                    EXPECT_NE(clv::test::readFile(file), kOldText);
                } else {
                    EXPECT_EQ(clv::test::readFile(file), kOldText);
                }
                EXPECT_EQ(modeOf(file), kOldMode);
                EXPECT_TRUE(temporariesBeside(file).empty());
                EXPECT_EQ(fs::is_symlink(named), linked);

                EXPECT_EQ(writer.write(named), "");
                EXPECT_NE(clv::test::readFile(file), kOldText);
                EXPECT_EQ(modeOf(file), kOldMode);
                EXPECT_TRUE(temporariesBeside(file).empty());
                EXPECT_EQ(fs::is_symlink(named), linked);
            }
        }
    }
}

// A file kept by the user behind links (a dotfiles folder): the file at the end
// of the links is replaced, each link stays as it was written, relative or not.
TEST_F(FileReplaceTest, LinksAreFollowedAndKept) {
    TempFolder dir;
    const fs::path file = dir.write("dotfiles/calvorinth/parameters.xml", "old\n");
    fs::create_directories(dir / "config");
    fs::create_symlink("../dotfiles/calvorinth/parameters.xml", dir / "config" / "relative.xml");
    fs::create_symlink(file, dir / "config" / "absolute.xml");
    fs::create_symlink("relative.xml", dir / "config" / "chained.xml");
    for (const char* name : {"relative.xml", "absolute.xml", "chained.xml"}) {
        SCOPED_TRACE(name);
        const fs::path link = dir / "config" / name;
        const fs::path linkText = fs::read_symlink(link);
        EXPECT_EQ(gf_replaceTextFile(name, link, true), "");
        EXPECT_EQ(clv::test::readFile(file), std::string(name) + "\n");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), linkText);
        EXPECT_TRUE(temporariesBeside(file).empty());
        EXPECT_TRUE(temporariesBeside(link).empty());
    }
    // A link to a file not made yet: the file is made where the link points.
    fs::create_symlink("../dotfiles/calvorinth/new.xml", dir / "config" / "dangling.xml");
    EXPECT_EQ(gf_replaceTextFile("new", dir / "config" / "dangling.xml", true), "");
    EXPECT_EQ(dir.read("dotfiles/calvorinth/new.xml"), "new\n");
    EXPECT_TRUE(fs::is_symlink(dir / "config" / "dangling.xml"));
}

// Links that go round lead to no file: said, and nothing is written.
TEST_F(FileReplaceTest, LinksThatGoRoundAreRefused) {
    TempFolder dir;
    fs::create_symlink("b.xml", dir / "a.xml");
    fs::create_symlink("a.xml", dir / "b.xml");
    const std::string failure = gf_replaceTextFile("x", dir / "a.xml", true);
    EXPECT_EQ(failure, (dir / "a.xml").string() + " cannot be followed: Too many levels of symbolic links");
    EXPECT_EQ(fs::read_symlink(dir / "a.xml"), "b.xml");
    EXPECT_EQ(fs::read_symlink(dir / "b.xml"), "a.xml");
    EXPECT_TRUE(temporariesBeside(dir / "a.xml").empty());
    EXPECT_TRUE(temporariesBeside(dir / "b.xml").empty());
}

// The mode the user gave the file stays; a new file has the umask's default; the
// temporary is the owner's alone until it takes the mode, so a private file is
// never readable by others while it is written.
TEST_F(FileReplaceTest, TheModeOfTheFileIsKept) {
    TempFolder dir;
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    for (const fs::perms mode : {ownerOnly, kOldMode, ownerOnly | fs::perms::group_all | fs::perms::others_read,
                                 fs::perms::owner_read}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const fs::path file = dir.write("settings.xml", "old\n");
        fs::permissions(file, mode);
        fs::perms whileWritten = fs::perms::unknown;
        EXPECT_EQ(gf_replaceFile(file,
                                 [&](std::ostream& out) {
                                     const auto temporaries = temporariesBeside(file);
                                     if (temporaries.size() == 1) whileWritten = modeOf(dir / temporaries[0]);
                                     out << "new\n";
                                 }),
                  "");
        EXPECT_EQ(dir.read("settings.xml"), "new\n");
        EXPECT_EQ(modeOf(file), mode);
        EXPECT_EQ(whileWritten, ownerOnly);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(gf_replaceTextFile("new", dir / "new.xml", true), "");
    EXPECT_EQ(static_cast<mode_t>(modeOf(dir / "new.xml")), 0666 & ~mask);
}

// Failures the system gives on its own, for every user (root included): a
// missing folder, and a folder where the file should be.
TEST_F(FileReplaceTest, RealFailuresAreSaidWithTheirReason) {
    TempFolder dir;
    const std::string missing = gf_replaceTextFile("x", dir / "missing" / "file.txt", true);
    EXPECT_TRUE(missing.starts_with((dir / "missing" / "file.txt.").string())) << missing;
    EXPECT_TRUE(missing.ends_with(" cannot be opened: No such file or directory")) << missing;

    fs::create_directories(dir / "AirportsScanLog.txt" / "inside");
    const std::string folder = gf_replaceLines({"x"}, dir / "AirportsScanLog.txt");
    EXPECT_TRUE(folder.ends_with("cannot replace " + (dir / "AirportsScanLog.txt").string() + ": Is a directory"))
        << folder;
    EXPECT_TRUE(fs::is_directory(dir / "AirportsScanLog.txt" / "inside"));
    EXPECT_TRUE(temporariesBeside(dir / "AirportsScanLog.txt").empty());
}

// A writer that gives up half-way (an exception) leaves the old file and no temporary.
TEST_F(FileReplaceTest, AWriterThatThrowsLeavesNoTemporary) {
    TempFolder dir;
    const fs::path file = dir.write("file.xml", "old\n");
    EXPECT_THROW(gf_replaceFile(file,
                                [](std::ostream& out) {
                                    out << "half";
                                    throw std::runtime_error("out of memory");
                                }),
                 std::runtime_error);
    EXPECT_EQ(dir.read("file.xml"), "old\n");
    EXPECT_TRUE(temporariesBeside(file).empty());
}

// A file that lives only while the run does takes no step to reach the disk: a
// sync made to fail does not touch it, while the same failure keeps a file that
// must survive a power loss from being replaced quietly.
TEST_F(FileReplaceTest, AFileOfTheRunAloneIsNotSyncedToTheDisk) {
    TempFolder dir;
    const fs::path file = dir.write("plan.pln", "old\n");
    const auto write = [](std::ostream& out) { out << "new\n"; };
    for (const ReplaceStep step : {ReplaceStep::Sync, ReplaceStep::FolderSync}) {
        SCOPED_TRACE(static_cast<int>(step));
        gf_failNextReplaceStep(step);
        EXPECT_EQ(gf_replaceFile(file, write, clv::Durability::RunOnly), "");
        EXPECT_EQ(dir.read("plan.pln"), "new\n");
        dir.write("plan.pln", "old\n");
        gf_failNextReplaceStep(step);
        EXPECT_NE(gf_replaceFile(file, write, clv::Durability::ToDisk), "");
    }
    EXPECT_TRUE(temporariesBeside(file).empty());
}

// A file replaced by a writer that may give files away (root, as a run under sudo
// keeps the user's HOME) stays its owner's, in its group: a private file given to
// root would be one its owner can no longer read.
TEST_F(FileReplaceTest, TheOwnerAndGroupOfTheFileAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user here";
    TempFolder dir;
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    struct Owner {
        uid_t uid;
        gid_t gid;
    };
    for (const Owner owner : {Owner{65534, 65534}, Owner{0, 65534}, Owner{65534, 0}}) {
        SCOPED_TRACE(::testing::Message() << owner.uid << ":" << owner.gid);
        const fs::path file = dir.write("parameters.xml", "old\n");
        fs::permissions(file, ownerOnly);
        ASSERT_EQ(::chown(file.c_str(), owner.uid, owner.gid), 0);
        EXPECT_EQ(gf_replaceTextFile("new", file, true), "");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, owner.uid);
        EXPECT_EQ(info.st_gid, owner.gid);
        EXPECT_EQ(modeOf(file), ownerOnly);
        EXPECT_EQ(dir.read("parameters.xml"), "new\n");
        EXPECT_TRUE(temporariesBeside(file).empty());
    }
}

// Where the writer may not give the file its owner and group back (a user's
// file replaced by another user, root on a share that maps it to nobody), every
// writer leaves the file whole as its owner has it, and says why.
TEST_F(FileReplaceTest, AFileThatCannotKeepItsOwnerIsNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user here";
    TempFolder dir;
    const fs::path file = dir.path() / "config" / "file.xml";
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        dir.write("config/file.xml", kOldText);
        fs::permissions(file, kOldMode);
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        std::string message;
        {
            clv::test::OwnerRightDropped dropped;
            message = writer.write(file);
        }
        EXPECT_TRUE(message.starts_with(withPath(writer.lead, file))) << message;
        EXPECT_TRUE(message.ends_with("cannot be given the owner 65534 and group 65534 of " + file.string() +
                                      ": Operation not permitted"))
            << message;
        EXPECT_EQ(clv::test::readFile(file), kOldText);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
        EXPECT_EQ(modeOf(file), kOldMode);
        EXPECT_TRUE(temporariesBeside(file).empty());
    }
}

using clv::test::ThreadActsAs;

// A user who is not root replaces a file in a folder of the user's: another
// user's file stays whole (the new file would be the writer's); root's own file,
// as an earlier run as root leaves it, becomes the user's, and the log says so.
TEST_F(FileReplaceTest, OnlyRootsFileBecomesTheUsersWhoReplacesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user here";
    TempFolder dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path file = dir.path() / "parameters.xml";
    struct Case {
        uid_t owner;
        bool replaced;
    };
    for (const Case c : {Case{0, true}, Case{65534, false}}) {
        SCOPED_TRACE(c.owner);
        dir.write("parameters.xml", "old\n");
        fs::permissions(file, kOldMode);
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
        std::string message;
        std::vector<std::string> lines;
        {
            ThreadActsAs user(1000);
            ASSERT_TRUE(user.acting());
            lines = loggedBy([&] { message = gf_replaceTextFile("new", file, true); });
        }
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(modeOf(file), kOldMode);
        EXPECT_TRUE(temporariesBeside(file).empty());
        if (c.replaced) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(dir.read("parameters.xml"), "new\n");
            EXPECT_EQ(info.st_uid, 1000u);
            EXPECT_EQ(lines, std::vector<std::string>{file.string() + " was root's and is now user 1000's, who wrote "
                                                                      "it: it cannot be given back to root: Operation "
                                                                      "not permitted"});
        } else {
            EXPECT_TRUE(message.ends_with("cannot be given the owner 65534 and group 65534 of " + file.string() +
                                          ": Operation not permitted"))
                << message;
            EXPECT_EQ(dir.read("parameters.xml"), "old\n");
            EXPECT_EQ(info.st_uid, 65534u);
            EXPECT_EQ(info.st_gid, 65534u);
            EXPECT_TRUE(lines.empty());
        }
    }
}

// A run as root (sudo keeps the user's HOME) meets links a user made: it follows
// one only to a file of the link's own owner, and makes no file through a user's
// link that leads nowhere, as the kernel's protected links rule has it. Root's own
// links and a user's link to the user's own file are followed as before. Nothing
// refused is read or written, and the reason names the link, its owner and where
// it leads.
TEST_F(FileReplaceTest, ARunAsRootFollowsAUsersLinkOnlyToTheUsersOwnFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root";
    struct Case {
        const char* name;
        uid_t linkOwner;
        std::optional<uid_t> fileOwner;  // none: the link leads nowhere
        bool chained;                    // through a second link of the link's owner
        bool followed;
    };
    const Case cases[] = {
        {"a user's link to root's file", 65534, 0, false, false},
        {"a user's link to a third user's file", 65534, 65533, false, false},
        {"a user's link to a user's link to root's file", 65534, 0, true, false},
        {"a user's link that leads nowhere", 65534, std::nullopt, false, false},
        {"a user's link to the user's own file", 65534, 65534, false, true},
        {"a user's link to the user's link to the user's file", 65534, 65534, true, true},
        {"root's link to a user's file", 0, 65534, false, true},
        {"root's link that leads nowhere", 0, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path folder = fs::canonical(dir.path());
        const fs::path file = folder / "elsewhere" / "file.xml";
        fs::create_directories(file.parent_path());
        if (c.fileOwner) {
            dir.write("elsewhere/file.xml", kOldText);
            ASSERT_EQ(::chown(file.c_str(), *c.fileOwner, *c.fileOwner), 0);
        }
        const fs::path link = folder / "config" / "parameters.xml";
        fs::create_directories(link.parent_path());
        fs::path firstLeadsTo = file;
        if (c.chained) {
            firstLeadsTo = folder / "config" / "middle.xml";
            fs::create_symlink(file, firstLeadsTo);
            ASSERT_EQ(::lchown(firstLeadsTo.c_str(), c.linkOwner, c.linkOwner), 0);
        }
        fs::create_symlink(firstLeadsTo, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        const std::string before = c.fileOwner ? clv::test::readFile(file) : std::string();

        std::string bytes;
        std::string reason;
        const clv::platform::FileRead read = clv::platform::readWholeFile(link, bytes, reason);
        const std::string written = gf_replaceTextFile("new", link, true);

        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), firstLeadsTo);
        EXPECT_TRUE(temporariesBeside(file).empty());
        if (c.followed) {
            EXPECT_EQ(read, c.fileOwner ? clv::platform::FileRead::Read : clv::platform::FileRead::Missing) << reason;
            EXPECT_EQ(bytes, before);
            EXPECT_EQ(written, "");
            EXPECT_EQ(clv::test::readFile(file), "new\n");
            continue;
        }
        const fs::path refusedLink = c.chained ? firstLeadsTo : link;
        const std::string expected =
            refusedLink.string() + " is user 65534's link to " + file.string() +
            (c.fileOwner ? ", which is user " + std::to_string(*c.fileOwner) +
                               "'s: a run as root follows no user's link to a file that is not that user's"
                         : ", which does not exist: a run as root makes no file through another user's link");
        EXPECT_EQ(read, clv::platform::FileRead::Unreadable);
        EXPECT_EQ(reason, expected);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(written, expected);
        if (c.fileOwner) {
            EXPECT_EQ(clv::test::readFile(file), before);
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, *c.fileOwner);
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
    }
}

// A user's own run follows the user's links as before, also to a file of another
// user the user may write (the system's rights decide, as for any file).
TEST_F(FileReplaceTest, AUsersRunFollowsTheUsersLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user here";
    TempFolder dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path folder = fs::canonical(dir.path());
    const fs::path file = dir.write("elsewhere/file.xml", kOldText);
    fs::permissions(file.parent_path(), fs::perms::all);
    fs::permissions(file, fs::perms::all);
    const fs::path link = folder / "parameters.xml";
    fs::create_symlink(file, link);
    ASSERT_EQ(::lchown(link.c_str(), 1000, 1000), 0);
    const fs::path nowhere = folder / "new.xml";
    fs::create_symlink(folder / "elsewhere" / "made.xml", nowhere);
    ASSERT_EQ(::lchown(nowhere.c_str(), 1000, 1000), 0);
    std::string bytes;
    std::string reason;
    {
        ThreadActsAs user(1000);
        ASSERT_TRUE(user.acting());
        EXPECT_EQ(clv::platform::readWholeFile(link, bytes, reason), clv::platform::FileRead::Read) << reason;
        EXPECT_EQ(gf_replaceTextFile("new", nowhere, true), "");
    }
    EXPECT_EQ(bytes, kOldText);
    EXPECT_EQ(dir.read("elsewhere/made.xml"), "new\n");
}

namespace {

constexpr uid_t kUser = 65534;
constexpr uid_t kThirdUser = 65533;

// Everything below a folder as it stands: each entry's path, kind, owner, mode and
// inode, a link's text and a file's bytes (links are not followed).
std::string treeAsItStands(const fs::path& folder) {
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        text += entry.path().string() + " " + std::to_string(info.st_uid) + " " + std::to_string(info.st_mode) + " " +
                std::to_string(info.st_ino);
        if (S_ISLNK(info.st_mode)) text += " -> " + fs::read_symlink(entry.path()).string();
        if (S_ISREG(info.st_mode)) text += " " + clv::test::readFile(entry.path());
        text += "\n";
    }
    return text;
}

constexpr fs::perms kOpenToRead = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;

// A folder of `owner` holding the settings as each place would: parameters.xml
// and Calvorinth/parameters.xml, the owner's (private unless said otherwise).
void settingsFolderOf(const fs::path& folder, uid_t owner, fs::perms mode = kOpenToRead,
                      fs::perms fileMode = kPrivate) {
    fs::create_directories(folder / "Calvorinth");
    for (const fs::path& file : {folder / "parameters.xml", folder / "Calvorinth" / "parameters.xml"}) {
        std::ofstream(file) << "user " << owner << "'s own\n";
        ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
        fs::permissions(file, fileMode);
    }
    for (const fs::path& inside : {folder, folder / "Calvorinth"}) {
        ASSERT_EQ(::chown(inside.c_str(), owner, owner), 0);
        fs::permissions(inside, mode);
    }
}

}  // namespace

// A run as root with a user's HOME meets links the user made in the folders above
// the settings file: ~/.config, or ~/.config/Calvorinth, in place of a folder.
// It follows one only to a folder of the link's own owner (each link of a chain
// judged alone), and makes nothing through one that leads nowhere, as for the
// file's own link; root's own links and the user's links to the user's own
// folders are followed as before. Nothing refused is read, replaced or made
// (every folder stands as it stood, down to the inodes), and the reason names the
// link, its owner and where it leads. A copy kept aside beside the file (as of
// one that cannot be parsed) goes the same way. A user's own run follows the
// user's links as the system does.
TEST_F(FileReplaceTest, ARunAsRootFollowsNoUsersLinkAboveTheFileToAFolderNotTheUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root";
    struct Case {
        const char* name;
        const char* link;  // its place below the home folder
        uid_t owner;
        const char* to;    // where it leads, below the test's folder; "hop/..." through the owner's link "home/hop"
        bool relative;     // written as a relative link
        bool asUser;       // the user's own run
        bool followed;
    };
    const Case cases[] = {
        {"a user's ~/.config to root's folder", ".config", kUser, "roots", false, false, false},
        {"a user's relative ~/.config to root's folder", ".config", kUser, "roots", true, false, false},
        {"a user's ~/.config to a third user's folder", ".config", kUser, "third", false, false, false},
        {"a user's ~/.config that leads nowhere", ".config", kUser, "nowhere", false, false, false},
        {"a user's ~/.config/Calvorinth to root's folder", ".config/Calvorinth", kUser, "roots", false, false, false},
        {"a user's ~/.config through the user's link to root's folder", ".config", kUser, "hop/roots", false, false,
         false},
        {"a user's ~/.config to the user's folder", ".config", kUser, "users", false, false, true},
        {"a user's ~/.config/Calvorinth to the user's folder", ".config/Calvorinth", kUser, "users", true, false,
         true},
        {"a user's ~/.config through the user's link to the user's folder", ".config", kUser, "hop/users", false,
         false, true},
        {"root's ~/.config to a user's folder", ".config", 0, "third", false, false, true},
        {"a user's ~/.config to root's open folder, in the user's own run", ".config", kUser, "shared", false, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path base = fs::canonical(dir.path());
        fs::permissions(base, kOpenToRead);
        settingsFolderOf(base / "roots", 0);
        settingsFolderOf(base / "third", kThirdUser);
        settingsFolderOf(base / "users", kUser);
        settingsFolderOf(base / "shared", 0, fs::perms::all,
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        fs::create_directories(base / "home" / ".config");
        ASSERT_EQ(::chown((base / "home").c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chown((base / "home" / ".config").c_str(), kUser, kUser), 0);
        const fs::path link = base / "home" / c.link;
        if (fs::exists(link)) fs::remove(link);
        std::string to = c.to;
        fs::path firstLeadsTo = base / to;
        fs::path refusedLink = link;
        if (to.starts_with("hop/")) {
            to = to.substr(4);
            refusedLink = base / "home" / "hop";
            fs::create_symlink(base / to, refusedLink);
            ASSERT_EQ(::lchown(refusedLink.c_str(), c.owner, c.owner), 0);
            firstLeadsTo = refusedLink;
        }
        fs::create_symlink(c.relative ? fs::relative(firstLeadsTo, link.parent_path()) : firstLeadsTo, link);
        ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
        const fs::path file = base / "home" / ".config" / "Calvorinth" / "parameters.xml";
        const fs::path reached = base / to / (std::string(c.link) == ".config" ? "Calvorinth/parameters.xml"
                                                                               : "parameters.xml");
        const std::string before = treeAsItStands(base);
        const std::string bytesBefore = fs::exists(reached) ? clv::test::readFile(reached) : std::string();

        std::string bytes;
        std::string reason;
        clv::platform::FileRead read = clv::platform::FileRead::Missing;
        std::string written;
        std::optional<fs::path> copy;  // a copy kept aside, as of a file that cannot be parsed
        std::string copyFailure;
        {
            std::optional<ThreadActsAs> user;
            if (c.asUser) user.emplace(kUser);
            read = clv::platform::readWholeFile(file, bytes, reason);
            written = gf_replaceTextFile("new", file, true);
            copy = gf_keepNumberedCopy(
                "kept\n", [&](int n) { return file.parent_path() / ("parameters.xml.bad." + std::to_string(n)); },
                0600, copyFailure);
        }

        EXPECT_TRUE(fs::is_symlink(link));
        if (c.followed) {
            EXPECT_EQ(read, clv::platform::FileRead::Read) << reason;
            EXPECT_EQ(bytes, bytesBefore);
            EXPECT_EQ(written, "");
            EXPECT_EQ(clv::test::readFile(reached), "new\n");
            // The copy alone beside it, no temporary.
            EXPECT_EQ(temporariesBeside(reached), std::vector<std::string>{"parameters.xml.bad.1"});
            EXPECT_EQ(copy, file.parent_path() / "parameters.xml.bad.1") << copyFailure;
            EXPECT_EQ(clv::test::readFile(reached.parent_path() / "parameters.xml.bad.1"), "kept\n");
            continue;
        }
        const std::string expected =
            refusedLink.string() + " is user " + std::to_string(c.owner) + "'s link to " + (base / to).string() +
            (to == "nowhere" ? std::string(", which does not exist: a run as root makes no folder through another "
                                           "user's link")
                             : ", which is user " + std::to_string(to == "roots" ? 0 : kThirdUser) +
                                   "'s: a run as root follows no user's link to a folder that is not that user's");
        EXPECT_EQ(read, clv::platform::FileRead::Unreadable);
        EXPECT_EQ(reason, expected);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(written, expected);
        EXPECT_FALSE(copy.has_value());
        EXPECT_EQ(copyFailure, expected);
        EXPECT_EQ(treeAsItStands(base), before);
    }
}

// The user swaps the settings folder for a link to root's folder and back, over
// and over, while a run as root reads and saves the settings: each read and each
// save meets the user's folder or the link, never root's folder through it, and
// the temporary of every save is gone at its end, wherever its folder went.
TEST_F(FileReplaceTest, ASettingsFolderSwappedForAUsersLinkWhileRootSavesRedirectsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root";
    TempFolder dir;
    const fs::path base = fs::canonical(dir.path());
    settingsFolderOf(base / "roots", 0);
    const fs::path config = base / "home" / ".config";
    fs::create_directories(config / "Calvorinth");
    for (const fs::path& folder : {base / "home", config, config / "Calvorinth"}) {
        ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
    }
    fs::create_symlink(base / "roots", config / "swap");
    ASSERT_EQ(::lchown((config / "swap").c_str(), kUser, kUser), 0);
    const std::string roots = treeAsItStands(base / "roots");
    const std::string rootsOwn = clv::test::readFile(base / "roots" / "parameters.xml");

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop.load()) {
            if (::syscall(SYS_renameat2, AT_FDCWD, (config / "Calvorinth").c_str(), AT_FDCWD,
                          (config / "swap").c_str(), RENAME_EXCHANGE) == 0) {
                ++swaps;
            }
        }
    });
    const fs::path file = config / "Calvorinth" / "parameters.xml";
    const std::string refused = (config / "Calvorinth").string() + " is user 65534's link to " +
                                (base / "roots").string() +
                                ", which is user 0's: a run as root follows no user's link to a folder that is not "
                                "that user's";
    constexpr int kSaves = 400;
    int saved = 0;
    for (int i = 0; i < kSaves; ++i) {
        std::string bytes;
        std::string reason;
        const clv::platform::FileRead read = clv::platform::readWholeFile(file, bytes, reason);
        EXPECT_NE(bytes, rootsOwn) << "root's file read through the user's link";
        if (read == clv::platform::FileRead::Unreadable) {
            EXPECT_EQ(reason, refused);
        }
        const std::string failure =
            gf_replaceLines({"save " + std::to_string(i)}, file, clv::Durability::RunOnly);
        if (failure.empty()) {
            ++saved;
        } else {
            EXPECT_EQ(failure, refused);
        }
    }
    stop = true;
    swapper.join();

    EXPECT_EQ(treeAsItStands(base / "roots"), roots);
    const fs::path usersFolder = fs::is_symlink(config / "swap") ? config / "Calvorinth" : config / "swap";
    EXPECT_TRUE(temporariesBeside(usersFolder / "parameters.xml").empty());
    RecordProperty("swaps", static_cast<int>(swaps.load()));
    RecordProperty("saved", saved);
}
