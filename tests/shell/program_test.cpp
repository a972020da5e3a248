// The program itself, started as a user would start it: one instance per user,
// a window that a close request ends, and a close signal at any moment of a
// start that does not wait without end that closes it in order (a start that
// does: waiting_start_test.cpp).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/parameters.h"
#include "platform/instance_lock.h"
#include "product_run_support.h"
#include "support/temp_folder.h"

namespace clv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program in its own working folder, with its per-user folders in a temporary folder.
class Program {
public:
    explicit Program(const TempFolder& folder) : folder_(folder.path()) {
        for (const char* sub : {"home", "config", "data", "runtime", "work/docs", "work/input"}) {
            fs::create_directories(folder / sub);
        }
        work_ = folder / "work";
        environment_ = {{"HOME", (folder / "home").string()},
                        {"XDG_CONFIG_HOME", (folder / "config").string()},
                        {"XDG_DATA_HOME", (folder / "data").string()},
                        {"XDG_RUNTIME_DIR", (folder / "runtime").string()}};
    }

    // With `wrapper` (a program and its arguments) in front, as "setpriv ... calvorinth".
    void start(const std::vector<std::string>& wrapper = {}) {
        if (wrapper.empty()) {
            child_.start(CLV_PROGRAM_PATH, {}, work_, environment_, folder_ / "program.txt");
            return;
        }
        std::vector<std::string> arguments(wrapper.begin() + 1, wrapper.end());
        arguments.push_back(CLV_PROGRAM_PATH);
        child_.start(wrapper.front(), arguments, work_, environment_, folder_ / "program.txt");
    }
    std::optional<int> waitForExit(std::chrono::seconds limit) { return child_.waitForExit(limit); }
    void sendSignal(int signal) { child_.signal(signal); }
    long pid() const { return child_.pid(); }
    std::string output() const { return child_.output(); }

    const fs::path& work() const { return work_; }
    fs::path runtime() const { return environment_.at("XDG_RUNTIME_DIR"); }
    fs::path home() const { return environment_.at("HOME"); }
    // The settings in HOME's .config, as a user's environment without
    // XDG_CONFIG_HOME has them (an empty value is not taken).
    void settingsInHome() { environment_["XDG_CONFIG_HOME"] = ""; }

private:
    fs::path folder_;
    fs::path work_;
    std::map<std::string, std::string> environment_;
    ChildProcess child_;
};

bool lf_waitForWindow(const std::string& name, long pid, std::chrono::seconds limit) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    // Tests run side by side on one display: a window of another test's program
    // that closes while the search reads it is no error of this test (only the
    // window of the program this test started counts).
    gf_ignoreXErrors();
    bool found = false;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!found && std::chrono::steady_clock::now() < end) {
        found = gf_findWindowNamed(display, name, pid).has_value();
        if (!found) std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(display);
    return found;
}

TEST(Program, SecondInstanceLeavesAtOnceWithoutALog) {
    TempFolder folder;
    Program program(folder);
    ScopedEnv runtime("XDG_RUNTIME_DIR", program.runtime().c_str());
    std::string error;
    ASSERT_EQ(platform::acquireInstanceLock("Local\\$Calvorinth$", error), platform::InstanceLockResult::Acquired);

    program.start();
    EXPECT_EQ(program.waitForExit(60s), std::optional<int>(255));
    EXPECT_FALSE(fs::exists(program.work() / "Log.txt"));
    // One line on the terminal says why.
    EXPECT_EQ(program.output(), "Calvorinth already runs for this user; this start ends.\n");
}

TEST(Program, WindowOpensAndACloseRequestEndsIt) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display; scripts/test provides one with xvfb-run";
    TempFolder folder;
    Program program(folder);
    program.start();
    ASSERT_TRUE(lf_waitForWindow("Calvorinth", program.pid(), 60s)) << "the main window did not appear";

    // A session ending, or a user at a terminal, asks the program to close as the close button does.
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(60s), std::optional<int>(0));
    const std::string log = readFile(program.work() / "Log.txt");
    EXPECT_NE(log.find("Exiting: "), std::string::npos) << log;
}

// Settings kept in a folder of the user's own (a dotfiles folder), linked into
// place and private: a run that saves them replaces the file the link leads to,
// keeps the link and the file's mode, and leaves no temporary beside either.
TEST(Program, LinkedPrivateSettingsKeepTheirLinkAndModeAfterARun) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display; scripts/test provides one with xvfb-run";
    TempFolder folder;
    const fs::path settings = folder.path() / "config" / "Calvorinth" / "parameters.xml";
    const fs::path kept = folder.path() / "dotfiles" / "calvorinth.xml";
    {
        // A first run writes the settings where the program keeps them.
        Program first(folder);
        first.start();
        ASSERT_TRUE(lf_waitForWindow("Calvorinth", first.pid(), 60s)) << "the main window did not appear";
        first.sendSignal(SIGTERM);
        ASSERT_EQ(first.waitForExit(60s), std::optional<int>(0));
        ASSERT_TRUE(fs::is_regular_file(settings));
    }
    fs::create_directories(kept.parent_path());
    fs::rename(settings, kept);
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(fs::relative(kept, settings.parent_path()), settings);
    const std::string before = readFile(kept);
    // A mark the run's saves write over: a setting the program keeps at its default.
    std::string marked = before;
    const std::string key = "<parameter name=\"BLOCK_CALLSIGN\"";
    ASSERT_NE(marked.find(key), std::string::npos) << marked;
    marked.insert(marked.find(key), "<!-- mine -->\n");
    {
        std::ofstream(kept, std::ios::trunc) << marked;
    }

    Program second(folder);
    second.start();
    ASSERT_TRUE(lf_waitForWindow("Calvorinth", second.pid(), 60s)) << "the main window did not appear";
    second.sendSignal(SIGTERM);
    ASSERT_EQ(second.waitForExit(60s), std::optional<int>(0));

    EXPECT_TRUE(fs::is_symlink(settings));
    EXPECT_EQ(fs::read_symlink(settings), fs::relative(kept, settings.parent_path()));
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Saved into the file the link leads to: the program wrote it anew.
    const std::string after = readFile(kept);
    EXPECT_EQ(after.find("<!-- mine -->"), std::string::npos) << after;
    EXPECT_NE(after.find(key), std::string::npos) << after;
    for (const fs::path& dir : {settings.parent_path(), kept.parent_path()}) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
        }
    }
}

// A run from start to a close as a user's: the window, then a close signal, which
// the program ends in order.
::testing::AssertionResult lf_runUntilClosed(Program& program, const std::vector<std::string>& wrapper = {}) {
    program.start(wrapper);
    if (!lf_waitForWindow("Calvorinth", program.pid(), 60s)) {
        return ::testing::AssertionFailure() << "the main window did not appear: " << program.output();
    }
    program.sendSignal(SIGTERM);
    const std::optional<int> status = program.waitForExit(60s);
    if (status != std::optional<int>(0)) {
        return ::testing::AssertionFailure() << "exit status " << status.value_or(999) << ": " << program.output();
    }
    return ::testing::AssertionSuccess();
}

// All that stands in a folder, as the user would miss it: each entry's name, kind,
// owner, group and mode, a link's text, a file's bytes.
std::string lf_folderAsItStands(const fs::path& folder) {
    std::string text;
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.insert(entry.path());
    for (const fs::path& path : entries) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        text += path.filename().string() + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
                std::to_string(info.st_mode) + " ";
        if (S_ISLNK(info.st_mode)) {
            text += "-> " + fs::read_symlink(path).string();
        } else if (S_ISREG(info.st_mode)) {
            text += readFile(path);
        }
        text += "\n";
    }
    return text;
}

// A settings file that the user running the program may not read (another user's
// private file: here root's test runs the program without its right to read any
// file; a user's own file closed to all), or links that go round: after a run the
// folder holds it as it was, byte for byte, and nothing beside it; the log says
// why it was not read and that the run's settings are not saved.
struct UnreadableRun {
    const char* name;
    bool linksGoRound;
};

void PrintTo(const UnreadableRun& c, std::ostream* out) { *out << c.name; }

class UnreadableSettingsRun : public ::testing::TestWithParam<UnreadableRun> {};

TEST_P(UnreadableSettingsRun, LeavesThemAsTheyWereAndSaysWhy) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display; scripts/test provides one with xvfb-run";
    TempFolder folder;
    Program program(folder);
    const fs::path settings = folder.path() / "config" / "Calvorinth" / "parameters.xml";
    fs::create_directories(settings.parent_path());
    std::vector<std::string> wrapper;
    std::string reason;
    if (GetParam().linksGoRound) {
        fs::create_symlink("loop.xml", settings);
        fs::create_symlink("parameters.xml", settings.parent_path() / "loop.xml");
        reason = "Too many levels of symbolic links";
    } else {
        {
            std::ofstream(settings) << "<?xml version=\"1.0\"?>\n<parameters>\n"
                                       "  <parameter name=\"MAIN_WINDOW_X\" value=\"120\" />\n"
                                       "  <parameter name=\"BLOCK_CALLSIGN\" value=\"DLH4AB\" />\n</parameters>\n";
        }
        if (::geteuid() == 0) {
            const fs::path setpriv = "/usr/bin/setpriv";
            if (!fs::exists(setpriv)) GTEST_SKIP() << "needs setpriv (util-linux) to run without root's rights";
            ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
            fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
            wrapper = {setpriv.string(), "--bounding-set=-dac_override,-dac_read_search"};
        } else {
            fs::permissions(settings, fs::perms::none);
        }
        reason = "Permission denied";
    }
    const std::string before = lf_folderAsItStands(settings.parent_path());

    ASSERT_TRUE(lf_runUntilClosed(program, wrapper));

    EXPECT_EQ(lf_folderAsItStands(settings.parent_path()), before);
    const std::string log = readFile(program.work() / "Log.txt");
    const std::string cannot = settings.string() + " cannot be read: " + reason;
    EXPECT_EQ(occurrences(log, "\n" + cannot + ", default values taken:\n"), 1) << log;
    EXPECT_EQ(occurrences(log, "\n===> the settings of this run are not saved: " + cannot + "; it is kept as it is\n"), 1)
        << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Program, UnreadableSettingsRun,
                         ::testing::Values(UnreadableRun{"AnotherUsersPrivateFile", false},
                                           UnreadableRun{"LinksThatGoRound", true}),
                         [](const ::testing::TestParamInfo<UnreadableRun>& info) { return std::string(info.param.name); });

// A user's private settings, saved by a run as root (sudo keeps the user's HOME):
// written anew, they stay the user's, in the user's group, with their mode, so
// the user's next run can read them.
TEST(Program, AUsersPrivateSettingsStayTheUsersAfterARunAsRoot) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display; scripts/test provides one with xvfb-run";
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root";
    TempFolder folder;
    const fs::path settings = folder.path() / "config" / "Calvorinth" / "parameters.xml";
    {
        // A first run writes the settings where the program keeps them.
        Program first(folder);
        ASSERT_TRUE(lf_runUntilClosed(first));
        ASSERT_TRUE(fs::is_regular_file(settings));
    }
    // A mark the run's saves write over, as in the linked settings above.
    std::string marked = readFile(settings);
    const std::string key = "<parameter name=\"BLOCK_CALLSIGN\"";
    ASSERT_NE(marked.find(key), std::string::npos) << marked;
    marked.insert(marked.find(key), "<!-- mine -->\n");
    {
        std::ofstream(settings, std::ios::trunc) << marked;
    }
    ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);

    Program second(folder);
    ASSERT_TRUE(lf_runUntilClosed(second));

    struct stat info {};
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const std::string after = readFile(settings);
    EXPECT_EQ(after.find("<!-- mine -->"), std::string::npos) << "written anew: " << after;
    EXPECT_NE(after.find(key), std::string::npos) << after;
    EXPECT_TRUE(temporariesBeside(settings).empty());
}

// Values typed by hand into the settings file that are not of their setting's
// kind: the run's log names each with the value the run takes, and the file keeps
// what the user wrote.
TEST(Program, AValueOfTheWrongKindInTheSettingsIsLoggedWithTheValueTaken) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display; scripts/test provides one with xvfb-run";
    TempFolder folder;
    Program program(folder);
    const fs::path settings = folder.path() / "config" / "Calvorinth" / "parameters.xml";
    fs::create_directories(settings.parent_path());
    {
        std::ofstream(settings) << "<?xml version=\"1.0\"?>\n<parameters>\n"
                                   "  <parameter name=\"LATERAL_RANGE\" value=\"thirty\" />\n"
                                   "  <parameter name=\"WEEK\" value=\"on\" />\n"
                                   "  <parameter name=\"AUTO_RANGE\" value=\"0\" />\n</parameters>\n";
    }
    ASSERT_TRUE(lf_runUntilClosed(program));
    const std::string log = readFile(program.work() / "Log.txt");
    EXPECT_EQ(occurrences(log, "\n===> LATERAL_RANGE in the settings file: \"thirty\" is not a whole number, 2 taken\n"), 1)
        << log;
    EXPECT_EQ(occurrences(log, "\n===> WEEK in the settings file: \"on\" is not true or false, false taken\n"), 1)
        << log;
    EXPECT_EQ(occurrences(log, "AUTO_RANGE in the settings file"), 0) << log;
    const std::string after = readFile(settings);
    EXPECT_NE(after.find("name=\"LATERAL_RANGE\" value=\"thirty\""), std::string::npos) << after;
    EXPECT_NE(after.find("name=\"WEEK\" value=\"on\""), std::string::npos) << after;
}

// A run as root with a user's HOME (sudo -E) meets a settings link the user made:
// to a file of root's elsewhere, or to none. It follows the link neither to read
// nor to write (the kernel's protected links rule): root's file stays byte for
// byte the same file, nothing is made where a dangling link points, nothing of
// root's file is copied into the user's folder, and the log says which link and
// why; the run's settings are not saved, as for a file that cannot be read.
struct RootLinkRun {
    const char* name;
    bool fileThere;  // the link leads to root's file; else to nothing
};

void PrintTo(const RootLinkRun& c, std::ostream* out) { *out << c.name; }

class UsersSettingsLinkRunAsRoot : public ::testing::TestWithParam<RootLinkRun> {};

TEST_P(UsersSettingsLinkRunAsRoot, IsNotFollowedAndTheLogSaysWhy) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display; scripts/test provides one with xvfb-run";
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root";
    TempFolder folder;
    Program program(folder);
    const fs::path settings = folder.path() / "config" / "Calvorinth" / "parameters.xml";
    fs::create_directories(settings.parent_path());
    const fs::path rootsFile = fs::canonical(folder.path()) / "etc" / "calvorinth.xml";
    fs::create_directories(rootsFile.parent_path());
    const std::string rootsText = "<?xml version=\"1.0\"?>\n<parameters>\n"
                                  "  <parameter name=\"BLOCK_CALLSIGN\" value=\"ROOTS1\" />\n</parameters>\n";
    struct stat before {};
    if (GetParam().fileThere) {
        std::ofstream(rootsFile) << rootsText;
        fs::permissions(rootsFile, fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_EQ(::stat(rootsFile.c_str(), &before), 0);
    }
    fs::create_symlink(rootsFile, settings);
    ASSERT_EQ(::lchown(settings.c_str(), 65534, 65534), 0);
    const std::string usersFolder = lf_folderAsItStands(settings.parent_path());
    const std::string rootsFolder = lf_folderAsItStands(rootsFile.parent_path());

    ASSERT_TRUE(lf_runUntilClosed(program));

    EXPECT_EQ(lf_folderAsItStands(settings.parent_path()), usersFolder);
    EXPECT_EQ(lf_folderAsItStands(rootsFile.parent_path()), rootsFolder);
    if (GetParam().fileThere) {
        struct stat after {};
        ASSERT_EQ(::stat(rootsFile.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not one written in its place";
        EXPECT_EQ(readFile(rootsFile), rootsText);
    } else {
        EXPECT_FALSE(fs::exists(rootsFile));
    }
    const std::string why =
        settings.string() + " is user 65534's link to " + rootsFile.string() +
        (GetParam().fileThere ? ", which is user 0's: a run as root follows no user's link to a file that is not that "
                                "user's"
                              : ", which does not exist: a run as root makes no file through another user's link");
    const std::string cannot = settings.string() + " cannot be read: " + why;
    const std::string log = readFile(program.work() / "Log.txt");
    EXPECT_EQ(occurrences(log, "\n" + cannot + ", default values taken:\n"), 1) << log;
    EXPECT_EQ(occurrences(log, "\n===> the settings of this run are not saved: " + cannot + "; it is kept as it is\n"), 1)
        << log;
}

INSTANTIATE_TEST_SUITE_P(Program, UsersSettingsLinkRunAsRoot,
                         ::testing::Values(RootLinkRun{"ToRootsFile", true}, RootLinkRun{"ThatLeadsNowhere", false}),
                         [](const ::testing::TestParamInfo<RootLinkRun>& info) { return std::string(info.param.name); });

// A run as root with a user's HOME (sudo -E) meets a link the user made in place
// of a folder above the settings file: ~/.config to a folder of root's (nothing
// of the program in it yet), or ~/.config/Calvorinth to a folder of root's that
// holds root's own private settings. It follows neither, to read, to make or to
// replace: root's folder stands as it stood (the same file, byte for byte), and
// the log says which link and why; the run's settings are not saved.
struct FolderLinkRun {
    const char* name;
    const char* link;  // below HOME
    bool rootsSettings;  // root's folder holds root's parameters.xml
};

void PrintTo(const FolderLinkRun& c, std::ostream* out) { *out << c.name; }

class UsersFolderLinkRunAsRoot : public ::testing::TestWithParam<FolderLinkRun> {};

TEST_P(UsersFolderLinkRunAsRoot, IsNotFollowedAndTheLogSaysWhy) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display; scripts/test provides one with xvfb-run";
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root";
    TempFolder folder;
    Program program(folder);
    program.settingsInHome();
    const fs::path config = program.home() / ".config";
    const fs::path link = program.home() / GetParam().link;
    const fs::path roots = fs::canonical(folder.path()) / "etc" / "calvorinth";
    fs::create_directories(roots);
    fs::permissions(roots, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    const std::string rootsText = "<?xml version=\"1.0\"?>\n<parameters>\n"
                                  "  <parameter name=\"BLOCK_CALLSIGN\" value=\"ROOTS1\" />\n</parameters>\n";
    struct stat before {};
    if (GetParam().rootsSettings) {
        std::ofstream(roots / "parameters.xml") << rootsText;
        fs::permissions(roots / "parameters.xml", fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_EQ(::stat((roots / "parameters.xml").c_str(), &before), 0);
    }
    fs::create_directories(link.parent_path());
    for (const fs::path& users : {program.home(), link.parent_path()}) {
        ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
    }
    fs::create_symlink(roots, link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    const std::string rootsFolder = lf_folderAsItStands(roots);
    const std::string usersFolder = lf_folderAsItStands(link.parent_path());

    ASSERT_TRUE(lf_runUntilClosed(program));

    EXPECT_EQ(lf_folderAsItStands(roots), rootsFolder);
    EXPECT_EQ(lf_folderAsItStands(link.parent_path()), usersFolder);
    if (GetParam().rootsSettings) {
        struct stat after {};
        ASSERT_EQ(::stat((roots / "parameters.xml").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not one written in its place";
        EXPECT_EQ(readFile(roots / "parameters.xml"), rootsText);
    }
    const fs::path settings = config / "Calvorinth" / "parameters.xml";
    const std::string why = link.string() + " is user 65534's link to " + roots.string() +
                            ", which is user 0's: a run as root follows no user's link to a folder that is not "
                            "that user's";
    const std::string cannot = settings.string() + " cannot be read: " + why;
    const std::string log = readFile(program.work() / "Log.txt");
    EXPECT_EQ(occurrences(log, "\n===> " + (config / "Calvorinth").string() + " is not made: " + why + "\n"), 1)
        << log;
    EXPECT_EQ(occurrences(log, "\n" + cannot + ", default values taken:\n"), 1) << log;
    EXPECT_EQ(occurrences(log, "\n===> the settings of this run are not saved: " + cannot + "; it is kept as it is\n"), 1)
        << log;
}

INSTANTIATE_TEST_SUITE_P(Program, UsersFolderLinkRunAsRoot,
                         ::testing::Values(FolderLinkRun{"ConfigToRootsFolder", ".config", false},
                                           FolderLinkRun{"SettingsFolderToRootsSettings", ".config/Calvorinth", true}),
                         [](const ::testing::TestParamInfo<FolderLinkRun>& info) { return std::string(info.param.name); });

// Whether the status strip holds a line of text from its top: a message alone of
// one line starts lower (y 455), so this is a second line, the settings notice's.
bool lf_stripHasATopLine(const Image& image) {
    if (image.width < 880 || image.height < 476) return false;
    const platform::Rgb yellow{255, 255, 0};
    for (int y = 440; y < 456; ++y) {
        for (int x = 0; x < 880; ++x) {
            if (image.at(x, y) == yellow) return true;
        }
    }
    return false;
}

// A settings file that cannot be read (here a folder in its place) and no
// simulator found: the start stops at error 150, and the window says beside it
// that the settings file cannot be read and why. The user types the simulator's
// folder and presses Enter: the program restarts its run, and the run goes on
// with that folder (it does not stop at 150 again), though nothing could be saved;
// the window still says why, and the folder in the file's place stays as it was.
class UnreadableSettingsAtTheStart : public ProductRun {};

TEST_F(UnreadableSettingsAtTheStart, APathTypedAtError150HoldsOverTheRestartAndTheWindowSaysWhyItIsNotSaved) {
    const fs::path settings = folder / "config" / "Calvorinth" / "parameters.xml";
    folder.write("config/Calvorinth/parameters.xml/kept.xml", "<parameters />\n");
    const std::string before = lf_folderAsItStands(settings);
    ChildProcess program;
    startProgram(program, 0, 0);
    const auto everything = [&] { return report({{"program", &program}}); };
    const std::string error150 =
        "Error 150: No install path detected, type full path to your Community folder above, and press Enter";
    ASSERT_TRUE(gf_waitUntil([&] { return logHas(error150) || !program.running(); }, kStepLimit)) << everything();
    ASSERT_TRUE(program.running()) << everything();

    Display* screen = XOpenDisplay(display.c_str());
    ASSERT_NE(screen, nullptr) << display;
    gf_ignoreXErrors();
    std::optional<Window> window;
    ASSERT_TRUE(gf_waitUntil([&] { return (window = gf_findWindowNamed(screen, "Calvorinth", program.pid())).has_value(); },
                             kStepLimit));
    const auto noticeShown = [&] { return lf_stripHasATopLine(gf_captureWindow(screen, *window)); };
    EXPECT_TRUE(gf_waitUntil(noticeShown, kStepLimit)) << "the error line stands alone";

    const ControlPlacement* field = gf_controlPlacement(ALL_INSTALL_PATH.controlId);
    ASSERT_NE(field, nullptr);
    gf_sendClick(screen, *window, 300, field->top() + field->height() / 2);
    const std::string typed = (folder / "sim").string();
    gf_typeText(screen, *window, typed);
    gf_sendKey(screen, *window, XK_Return);

    // Past error 150 after the restart: the next step of the start is told.
    ASSERT_TRUE(gf_waitUntil([&] { return logHas("RealTraffic detected at this PC") || !program.running(); }, kStepLimit))
        << everything();
    const std::string text = log();
    EXPECT_EQ(occurrences(text, error150), 1) << everything();
    EXPECT_EQ(occurrences(text, "MSFS_INSTALL_PATH=" + typed + ", not saved: the settings file cannot be read\n"), 1)
        << everything();
    const auto restart = text.find("Prepare for a restart ...");
    ASSERT_NE(restart, std::string::npos) << everything();
    const std::string after = text.substr(restart);
    EXPECT_NE(after.find(settings.string() + " cannot be read: Is a directory, default values taken, but for what was "
                                             "set since this program started:\n"),
              std::string::npos)
        << everything();
    EXPECT_NE(after.find("\nMSFS_INSTALL_PATH=" + typed + "\n"), std::string::npos) << everything();
    EXPECT_EQ(after.find("Community path found"), std::string::npos) << everything();
    EXPECT_TRUE(gf_waitUntil(noticeShown, kStepLimit)) << "the window no longer says the settings are not saved";
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(settings)));
    EXPECT_EQ(lf_folderAsItStands(settings), before);

    XCloseDisplay(screen);
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kExitLimit), std::optional<int>(0)) << everything();
}

// The user swaps the settings folder (~/.config/Calvorinth, here in the user's
// XDG_CONFIG_HOME) between a folder of the user's and a link to a folder of
// root's that holds root's own private settings, over and over, while a run as
// root with the user's folders, waiting at error 150, saves a setting a few
// hundred times (a check box clicked): no save reads, replaces or leaves
// anything in root's folder, and none leaves its temporary in the user's folder,
// wherever the folder was when the save ended.
class SettingsFolderSwappedWhileRootSaves : public ProductRun {};

TEST_F(SettingsFolderSwappedWhileRootSaves, RedirectsNothingAndLeavesNoTemporary) {
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root";
    const fs::path config = folder / "config";
    const fs::path roots = fs::canonical(folder.path()) / "etc" / "calvorinth";
    fs::create_directories(roots);
    const std::string rootsText = "<?xml version=\"1.0\"?>\n<parameters>\n"
                                  "  <parameter name=\"BLOCK_CALLSIGN\" value=\"ROOTS1\" />\n</parameters>\n";
    std::ofstream(roots / "parameters.xml") << rootsText;
    fs::permissions(roots / "parameters.xml", fs::perms::owner_read | fs::perms::owner_write);
    struct stat before {};
    ASSERT_EQ(::stat((roots / "parameters.xml").c_str(), &before), 0);
    const std::string rootsFolder = lf_folderAsItStands(roots);
    fs::create_directories(config / "Calvorinth");
    for (const fs::path& users : {folder / "home", config, config / "Calvorinth"}) {
        ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
    }
    fs::create_symlink(roots, config / "swap");
    ASSERT_EQ(::lchown((config / "swap").c_str(), 65534, 65534), 0);

    ChildProcess program;
    startProgram(program, 0, 0);
    const auto everything = [&] { return report({{"program", &program}}); };
    ASSERT_TRUE(gf_waitUntil([&] { return logHas("Error 150: ") || !program.running(); }, kStepLimit)) << everything();
    ASSERT_TRUE(program.running()) << everything();
    Display* screen = XOpenDisplay(display.c_str());
    ASSERT_NE(screen, nullptr) << display;
    gf_ignoreXErrors();
    std::optional<Window> window;
    ASSERT_TRUE(gf_waitUntil([&] { return (window = gf_findWindowNamed(screen, "Calvorinth", program.pid())).has_value(); },
                             kStepLimit));
    const ControlPlacement* box = gf_controlPlacement(STRAIGHT_PBS_ONLY.controlId);
    ASSERT_NE(box, nullptr);
    // Each save of the setting logs one line, saved or not.
    const std::string saveLine = std::string("\n") + STRAIGHT_PBS_ONLY.name + "=";

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load()) {
            ::syscall(SYS_renameat2, AT_FDCWD, (config / "Calvorinth").c_str(), AT_FDCWD, (config / "swap").c_str(),
                      RENAME_EXCHANGE);
        }
    });
    constexpr int kSaves = 300;
    const long first = occurrences(log(), saveLine);
    long saves = first;
    bool saved = true;
    // On a busy machine a click may be lost on its way to the window: one that shows
    // no save within a while is sent again, a few times, before the save counts as lost.
    constexpr int kClicksPerSave = 6;
    for (int i = 0; i < kSaves && saved; ++i) {
        saved = false;
        for (int click = 0; click < kClicksPerSave && !saved; ++click) {
            gf_sendClick(screen, *window, box->x + box->width / 2, box->top() + box->height() / 2);
            saved = gf_waitUntil([&] { return occurrences(log(), saveLine) > saves; }, kStepLimit / kClicksPerSave);
        }
        saves = occurrences(log(), saveLine);
    }
    stop = true;
    swapper.join();
    XCloseDisplay(screen);
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kExitLimit), std::optional<int>(0)) << everything();

    EXPECT_TRUE(saved) << "a click was not saved: " << everything();
    EXPECT_GE(saves - first, kSaves);
    EXPECT_EQ(lf_folderAsItStands(roots), rootsFolder);
    struct stat after {};
    ASSERT_EQ(::stat((roots / "parameters.xml").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not one written in its place";
    const fs::path users = fs::is_symlink(config / "Calvorinth") ? config / "swap" : config / "Calvorinth";
    EXPECT_TRUE(temporariesBeside(users / "parameters.xml").empty()) << lf_folderAsItStands(users);
    EXPECT_EQ(log().find("ROOTS1"), std::string::npos) << "root's settings were read: " << everything();
    const std::string text = log();
    RecordProperty("saves", static_cast<int>(saves - first));
    RecordProperty("notSaved", static_cast<int>(occurrences(text, ", not saved: the settings file cannot be read") +
                                                occurrences(text, "saving xml did not work?: ")));
}

// Two busy loops on one processor, and the program started on that processor
// alone: its start runs as slowly as on a busy machine. Tests that run side by
// side take different processors as far as their process ids spread.
class BusyProcessor {
public:
    BusyProcessor() {
        cpu_set_t own;
        CPU_ZERO(&own);
        pthread_getaffinity_np(pthread_self(), sizeof own, &own);
        std::vector<int> allowed;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &own)) allowed.push_back(cpu);
        }
        CPU_SET(allowed[static_cast<std::size_t>(::getpid()) % allowed.size()], &busy_);
        for (int i = 0; i < 2; ++i) {
            loops_.emplace_back([this](std::stop_token stop) {
                pthread_setaffinity_np(pthread_self(), sizeof busy_, &busy_);
                while (!stop.stop_requested()) {
                }
            });
        }
    }

    // Runs `start` with the calling thread bound to the busy processor: a process
    // it starts keeps that binding.
    void onIt(const std::function<void()>& start) const {
        cpu_set_t own;
        pthread_getaffinity_np(pthread_self(), sizeof own, &own);
        pthread_setaffinity_np(pthread_self(), sizeof busy_, &busy_);
        start();
        pthread_setaffinity_np(pthread_self(), sizeof own, &own);
    }

private:
    cpu_set_t busy_{};
    std::vector<std::jthread> loops_;
};

// Where a close signal meets the start: the stage at which the program stops
// itself (CLV_STOP_AT_START_STAGE) until the signal is sent, or none: the
// signal is sent as the program is being started, held by the test's thread
// that starts it (a mask passes through fork and exec). That case shows that a
// close the starter held, whenever during the start it came, waits for the
// program and closes it in order; it says nothing of a close before main's
// first line to a program whose starter did not hold it, which ends the process
// by the signal's default action, as for any program. A second signal, when
// given, comes with the first, as a terminal's Ctrl-C reaches the program and
// the script that started it, which passes a close on.
struct StartStageClose {
    const char* stage;
    int signal;
    int second = 0;
};

void PrintTo(const StartStageClose& c, std::ostream* out) {
    *out << (*c.stage != '\0' ? c.stage : "held by the starter") << ", SIG" << sigabbrev_np(c.signal);
    if (c.second != 0) *out << " and SIG" << sigabbrev_np(c.second);
}

// A run that goes on until it is stopped: it waits for a simulator that never
// comes. Writes its settings and returns its environment.
class WaitingRun : public ProductRun {
protected:
    std::map<std::string, std::string> waitingForASimulator() {
        const FeedPorts ports = programPorts();
        writeParameters({{"MSFS_2020", "true"},
                         {"MSFS_INSTALL_PATH", (folder / "sim").string()},
                         {"PORT_NUMBER", std::to_string(ports.tcp)}});
        auto environment = userFolders();
        environment["DISPLAY"] = display;
        environment["CLV_SIMCONNECT_PORT"] = std::to_string(noSimulatorPort());
        environment["CLV_TRAFFIC_PORT"] = std::to_string(ports.traffic);
        environment["CLV_QNH_PORT"] = std::to_string(ports.qnh);
        return environment;
    }
};

class CloseDuringTheStart : public WaitingRun, public ::testing::WithParamInterface<StartStageClose> {};

TEST_P(CloseDuringTheStart, ClosesTheProgramInOrder) {
    const StartStageClose& c = GetParam();
    auto environment = waitingForASimulator();
    const bool atStage = *c.stage != '\0';
    if (atStage) environment["CLV_STOP_AT_START_STAGE"] = c.stage;

    std::optional<BusyProcessor> busy(std::in_place);
    ChildProcess program;
    busy->onIt([&] {
        if (atStage) {
            program.start(CLV_PROGRAM_PATH, {}, work, environment, folder / "logs" / "calvorinth.txt");
            return;
        }
        // Blocked in the thread that starts the program, the signal waits in it from before its exec.
        sigset_t signals;
        sigset_t before;
        sigemptyset(&signals);
        sigaddset(&signals, c.signal);
        pthread_sigmask(SIG_BLOCK, &signals, &before);
        program.start(CLV_PROGRAM_PATH, {}, work, environment, folder / "logs" / "calvorinth.txt");
        program.signal(c.signal);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    });
    if (atStage) {
        ASSERT_TRUE(program.waitForStop(kStepLimit)) << "no stop at " << c.stage << report({{"calvorinth", &program}});
        program.signal(c.signal);
        if (c.second != 0) program.signal(c.second);
        program.signal(SIGCONT);
    }
    // The signal has met the start; the closing down needs no load.
    busy.reset();

    EXPECT_EQ(program.waitForExit(kExitLimit), std::optional<int>(0)) << report({{"calvorinth", &program}});
    const std::string text = log();
    // The close of a user: the run stops with no reason of its own.
    EXPECT_NE(text.find("Exiting: NOT YET SET"), std::string::npos) << text;
    // The log ends with its closing line, the date and time of the end.
    ASSERT_FALSE(text.empty());
    const std::string lastLine = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_TRUE(std::regex_match(lastLine, std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4}\n)")))
        << lastLine;
}

// "routed": the closes go to the UI loop already, which does not run yet.
INSTANTIATE_TEST_SUITE_P(Program, CloseDuringTheStart,
                         ::testing::Values(StartStageClose{"", SIGTERM}, StartStageClose{"log", SIGINT},
                                           StartStageClose{"display", SIGHUP}, StartStageClose{"window", SIGTERM},
                                           StartStageClose{"window", SIGINT}, StartStageClose{"routed", SIGHUP},
                                           StartStageClose{"log", SIGINT, SIGTERM},
                                           StartStageClose{"routed", SIGINT, SIGTERM}),
                         [](const ::testing::TestParamInfo<StartStageClose>& info) {
                             const std::string stage = *info.param.stage != '\0' ? info.param.stage : "held";
                             std::string name = stage + "_" + sigabbrev_np(info.param.signal);
                             if (info.param.second != 0) name += std::string("_") + sigabbrev_np(info.param.second);
                             return name;
                         });

// A close signal ignored when the program is started stays ignored: under nohup
// (SIGHUP), in a background job of a script (SIGINT). Sent while the program is
// stopped, a signal it reads waits for it (pending), and closes it once it goes
// on; an ignored one the system drops at once, and the program runs on until a
// terminate signal closes it in order.
struct IgnoredAtLaunch {
    const char* name;
    int ignored;  // 0: none
    int sent;
    bool survives;
};

void PrintTo(const IgnoredAtLaunch& c, std::ostream* out) { *out << c.name; }

// Whether the signal waits for the process, in its own or its threads' shared set.
bool lf_pending(long pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool pending = false;
    while (std::getline(status, line)) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
        pending = pending || ((mask >> (signal - 1)) & 1u) != 0;
    }
    return pending;
}

class SignalIgnoredAtLaunch : public WaitingRun, public ::testing::WithParamInterface<IgnoredAtLaunch> {};

TEST_P(SignalIgnoredAtLaunch, StaysIgnored) {
    const IgnoredAtLaunch& c = GetParam();
    auto environment = waitingForASimulator();
    ChildProcess program;
    if (c.ignored != 0) program.ignoredSignals = {c.ignored};
    program.start(CLV_PROGRAM_PATH, {}, work, environment, folder / "logs" / "calvorinth.txt");
    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return logHas("Waiting for MSFS 2020"); }, kStepLimit))
        << report({{"calvorinth", &program}});

    program.signal(SIGSTOP);
    ASSERT_TRUE(program.waitForStop(kStepLimit)) << report({{"calvorinth", &program}});
    const long pid = program.pid();
    program.signal(c.sent);
    EXPECT_EQ(lf_pending(pid, c.sent), !c.survives) << "SIG" << sigabbrev_np(c.sent) << " waits for the program";
    program.signal(SIGCONT);

    const std::string said = "Close signals ignored at launch (nohup, a background job) stay ignored: ";
    if (c.ignored != 0) {
        EXPECT_TRUE(logHas(said + "SIG" + sigabbrev_np(c.ignored) + "\n")) << log();
    } else {
        EXPECT_FALSE(logHas(said)) << log();
    }
    if (c.survives) program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kExitLimit), std::optional<int>(0)) << report({{"calvorinth", &program}});
    EXPECT_NE(log().find("Exiting: NOT YET SET"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Program, SignalIgnoredAtLaunch,
                         ::testing::Values(IgnoredAtLaunch{"Nohup", SIGHUP, SIGHUP, true},
                                           IgnoredAtLaunch{"BackgroundJob", SIGINT, SIGINT, true},
                                           // The others close it as ever.
                                           IgnoredAtLaunch{"NohupTerminated", SIGHUP, SIGTERM, false},
                                           IgnoredAtLaunch{"NoneIgnored", 0, SIGHUP, false}),
                         [](const ::testing::TestParamInfo<IgnoredAtLaunch>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace clv::test
