#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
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
