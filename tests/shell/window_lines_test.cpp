// What the user must know stands in the program's window, not only in Log.txt:
// each finding has a line on the status strip from the moment it is known until
// the user acts or the run ends, naming the file, folder or key and where the
// details are. The program runs as a user starts it; the test reads the words
// the window publishes of its strip.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/parameters.h"
#include "product_run_support.h"

namespace clv::test {
namespace {

namespace fs = std::filesystem;

// The program's window on the test's display, and the words of its status strip.
class ProgramWindow {
public:
    ProgramWindow(const std::string& display, const ChildProcess& program) : program_(program) {
        screen_ = XOpenDisplay(display.c_str());
        if (screen_ != nullptr) gf_ignoreXErrors();
    }
    ~ProgramWindow() {
        if (screen_ != nullptr) XCloseDisplay(screen_);
    }
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    bool open() const { return screen_ != nullptr; }

    // The strip's lines now; empty while the window is not there.
    std::vector<std::string> lines() {
        if (!find()) return {};
        std::vector<std::string> result;
        const std::string text = gf_windowText(screen_, *window_).value_or("");
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            result.push_back(text.substr(start, end - start));
        }
        return result;
    }
    bool shows(const std::string& line) {
        for (const std::string& shown : lines()) {
            if (shown == line) return true;
        }
        return false;
    }
    // Whether a line starts so.
    bool showsLineStarting(const std::string& start) {
        for (const std::string& shown : lines()) {
            if (shown.rfind(start, 0) == 0) return true;
        }
        return false;
    }
    std::string said() {
        std::string text;
        for (const std::string& line : lines()) text += "\n  | " + line;
        return "the window's strip:" + (text.empty() ? std::string(" nothing") : text);
    }

    // Replaces what an edit field holds by `text` and presses Enter.
    void typeInto(std::uint16_t controlId, const std::string& text) {
        if (!find()) return;
        const ControlPlacement* field = gf_controlPlacement(controlId);
        if (field == nullptr) return;
        gf_sendClick(screen_, *window_, field->x + field->width - 3, field->top() + field->height() / 2);
        gf_sendKey(screen_, *window_, XK_End);
        for (int i = 0; i < 12; ++i) gf_sendKey(screen_, *window_, XK_BackSpace);
        gf_typeText(screen_, *window_, text);
        gf_sendKey(screen_, *window_, XK_Return);
    }
    void click(std::uint16_t controlId) {
        if (!find()) return;
        const ControlPlacement* box = gf_controlPlacement(controlId);
        if (box == nullptr) return;
        gf_sendClick(screen_, *window_, box->x + box->width / 2, box->top() + box->height() / 2);
    }

private:
    bool find() {
        if (!window_) window_ = gf_findWindowNamed(screen_, "Calvorinth", program_.pid());
        return window_.has_value();
    }

    const ChildProcess& program_;
    Display* screen_ = nullptr;
    std::optional<Window> window_;
};

const std::string kError150 =
    "150: No install path detected, type full path to your Community folder above, and press Enter";

class WindowLines : public ProductRun {
protected:
    fs::path settings() const { return folder / "config" / "Calvorinth" / "parameters.xml"; }

    // The program waiting for a simulator that never comes, with the ports of the
    // test's own.
    void startWaiting(ChildProcess& program) {
        const FeedPorts ports = programPorts();
        auto environment = userFolders();
        environment["DISPLAY"] = display;
        environment["CLV_SIMCONNECT_PORT"] = std::to_string(noSimulatorPort());
        environment["CLV_TRAFFIC_PORT"] = std::to_string(ports.traffic);
        environment["CLV_QNH_PORT"] = std::to_string(ports.qnh);
        program.start(CLV_PROGRAM_PATH, {}, work, environment, folder / "logs" / "calvorinth.txt");
    }

    void close(ChildProcess& program) {
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitForExit(kExitLimit), std::optional<int>(0)) << report({{"program", &program}});
    }
};

// A settings file that cannot be parsed (one stray end tag) is kept under a
// numbered name and the defaults are taken: the strip names the copy beside the
// error that then stops the start (no install path: 150), which comes after it.
TEST_F(WindowLines, AnUnparsableSettingsFileIsNamedWithItsCopyBesideTheErrorOfTheStart) {
    folder.write("config/Calvorinth/parameters.xml",
                 "<?xml version=\"1.0\"?>\n<parameters>\n"
                 "  <parameter name=\"LATERAL_RANGE\" value=\"30\" />\n</parameter>\n</parameters>\n");
    // An earlier copy kept of a file that could not be read: this one is kept beside it.
    folder.write("config/Calvorinth/parameters.xml.bad", "<parameters>\n");
    const std::string path = settings().string();
    ChildProcess program;
    startProgram(program, 0, 0);
    ProgramWindow window(display, program);
    ASSERT_TRUE(window.open()) << display;
    const auto everything = [&] { return window.said() + "\n" + report({{"program", &program}}); };

    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return window.shows(kError150); }, kStepLimit)) << everything();
    EXPECT_TRUE(window.shows("The settings file " + path +
                             " could not be read and was reset to the defaults: the old settings wait in " + path +
                             ".bad.2 (details in Log.txt)"))
        << everything();
    EXPECT_TRUE(logHas("\n===> " + path + " could not be read (")) << everything();
    EXPECT_TRUE(logHas(", kept as " + path + ".bad.2, default values taken\n")) << everything();
    EXPECT_NE(readFile(path + ".bad.2").find("value=\"30\" />\n</parameter>"), std::string::npos);
    close(program);
}

// The user acts on a value of the wrong kind: the value typed into its field is
// saved over it, and the line goes.
TEST_F(WindowLines, AValueOfTheWrongKindIsToldUntilTheUserSetsIt) {
    // The range is typed by hand, so its field is open.
    writeParameters({{"LATERAL_RANGE", "thirty"}, {"AUTO_RANGE", "false"}});
    const std::string line = "The settings file " + settings().string() +
                             " holds a value of the wrong kind: LATERAL_RANGE \"thirty\" is not a whole number, 2 taken "
                             "(details in Log.txt)";
    ChildProcess program;
    startProgram(program, 0, 0);
    ProgramWindow window(display, program);
    ASSERT_TRUE(window.open()) << display;
    const auto everything = [&] { return window.said() + "\n" + report({{"program", &program}}); };
    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return window.shows(kError150) && window.shows(line); },
                                    kStepLimit))
        << everything();

    window.typeInto(LATERAL_RANGE.controlId, "35");
    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return logHas("\nLATERAL_RANGE=35\n"); }, kStepLimit))
        << everything();
    EXPECT_TRUE(gf_waitWhileRunning({&program}, [&] { return !window.shows(line); }, kStepLimit)) << everything();
    EXPECT_TRUE(window.shows(kError150)) << everything();
    EXPECT_NE(readFile(settings()).find("name=\"LATERAL_RANGE\" value=\"35\""), std::string::npos);
    close(program);
}

// The automatic livery scan is due and the Community folder cannot be opened (a
// share not mounted): the run goes on with the liveries of the last scan, and
// the strip says so while it waits for the simulator, long after the scan.
TEST_F(WindowLines, ACommunityFolderThatCannotBeOpenedStandsWhileTheRunGoesOn) {
    const fs::path share = folder / "share";  // not mounted: not there
    folder.write("work/output/LiveriesScanned.xml",
                 "<liveries><liv airl=\"DLH\" type=\"A320\" title=\"Airbus A320 Lufthansa\"/></liveries>\n");
    writeParameters({{"MSFS_2020", "true"},
                     {"MSFS_INSTALL_PATH", share.string()},
                     {"SCAN_LIVERIES", "true"},
                     {"LIG_AUTOMATIC", "true"},
                     {"PORT_NUMBER", std::to_string(programPorts().tcp)}});
    ChildProcess program;
    startWaiting(program);
    ProgramWindow window(display, program);
    ASSERT_TRUE(window.open()) << display;
    const auto everything = [&] { return window.said() + "\n" + report({{"program", &program}}); };
    const std::string cannot = "Liveries not scanned: the Community folder " + (share / "Community").string() +
                               " cannot be opened: is the share mounted? (No such file or directory)";
    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return logHas("Waiting for MSFS 2020"); }, kStepLimit))
        << everything();
    EXPECT_TRUE(logHas("\n" + cannot + "\n")) << everything();
    EXPECT_TRUE(gf_waitWhileRunning(
        {&program},
        [&] {
            return window.shows(cannot + "; the liveries of the last scan are used, the next start scans again "
                                         "(details in Log.txt)");
        },
        kStepLimit))
        << everything();
    close(program);
}

// Another program holds the traffic reader's port: the run ends with the
// reader's error as soon as the reader's bind fails, before any wait for
// traffic, and the reason stands on the strip beside the error.
TEST_F(WindowLines, AReaderWhosePortIsHeldEndsTheRunAtOnceWithItsReasonOnTheStrip) {
    ChildProcess sim;
    startSimStandIn(sim, {"--scenario", writeZurichScenario().string(), "--community",
                          (folder / "sim" / "Community").string()});
    ASSERT_FALSE(HasFatalFailure());
    const FeedPorts ports = programPorts();
    ASSERT_TRUE(ports.complete());
    ChildProcess link;
    startFeedLink(link, ports, false);
    writeParameters({{"MSFS_2020", "true"},
                     {"MSFS_INSTALL_PATH", (folder / "sim").string()},
                     {"PORT_NUMBER", std::to_string(ports.tcp)}});

    // Another program's socket on the traffic port, as the program binds it (RealTraffic on this PC).
    const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ports.traffic);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    ChildProcess program;
    startProgram(program, ports.traffic, ports.qnh);
    ProgramWindow window(display, program);
    ASSERT_TRUE(window.open()) << display;
    const auto everything = [&] {
        return window.said() + "\n" + report({{"program", &program}, {"simstandin", &sim}, {"feedstandin", &link}});
    };
    const std::string reason = "The TrafficReader  has stopped with an error: bind to stream socket failed with "
                               "error: 10048 Address already in use (UDP port " +
                               std::to_string(ports.traffic) + " on 127.0.0.1: another program holds it)";
    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return logHas("\nError Reader error\n"); }, kStepLimit))
        << everything();
    EXPECT_TRUE(logHas("\n" + reason + "\n")) << everything();
    EXPECT_TRUE(gf_waitWhileRunning(
        {&program},
        [&] {
            const std::vector<std::string> lines = window.lines();
            return lines == std::vector<std::string>{reason + " (details in Log.txt)", "Reader error"};
        },
        kStepLimit))
        << everything();
    // Ended at once: the start did not go on to wait for traffic.
    EXPECT_FALSE(logHas("No traffic in this region?")) << everything();
    EXPECT_FALSE(logHas("1001: RT error")) << everything();
    ::close(other);
    close(program);
    for (ChildProcess* child : {&link, &sim}) child->signal(SIGTERM);
}

// Values set while the settings file could not be read (a folder in its place)
// meet the file made readable again by the user, with values of its own or
// without: a held value goes into the file only where it has none of its own
// (missing, or the default); where the user wrote another, the file's value is
// taken, and the log and the window name the held one that was not.
struct HeldMeetsFile {
    const char* name;
    bool fileHasItsOwn;  // the file holds its own install path and range
};

void PrintTo(const HeldMeetsFile& c, std::ostream* out) { *out << c.name; }

class HeldValuesMeetTheFile : public WindowLines, public ::testing::WithParamInterface<HeldMeetsFile> {};

TEST_P(HeldValuesMeetTheFile, TheFilesOwnValuesAreKeptAndTheHeldOnesNamed) {
    const bool own = GetParam().fileHasItsOwn;
    folder.write("config/Calvorinth/parameters.xml/kept.xml", "<parameters />\n");
    const fs::path typed = folder / "sim";
    const fs::path usersOwn = folder / "sim2";
    copyPlainCommunity(usersOwn / "Community");
    ChildProcess program;
    startWaiting(program);
    ProgramWindow window(display, program);
    ASSERT_TRUE(window.open()) << display;
    const auto everything = [&] { return window.said() + "\n" + report({{"program", &program}}); };
    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return window.shows(kError150); }, kStepLimit)) << everything();

    // Set while the file cannot be read: the most live aircraft, then the install
    // path at error 150, which restarts the run.
    window.typeInto(MAX_LIVE.controlId, "55");
    ASSERT_TRUE(gf_waitWhileRunning(
        {&program}, [&] { return logHas("MAX_LIVE=55, not saved: the settings file cannot be read\n"); },
        kStepLimit))
        << everything();
    window.typeInto(ALL_INSTALL_PATH.controlId, typed.string());
    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return logHas("Waiting for MSFS 2020"); }, kStepLimit))
        << everything();

    // The user puts a readable file in the folder's place, and asks for a rescan, which restarts the run.
    fs::remove_all(settings());
    const std::string usersText =
        own ? "<?xml version=\"1.0\"?>\n<parameters>\n  <parameter name=\"MSFS_INSTALL_PATH\" value=\"" +
                  usersOwn.string() + "\" />\n  <parameter name=\"MAX_LIVE\" value=\"77\" />\n</parameters>\n"
            : "<?xml version=\"1.0\"?>\n<parameters>\n  <parameter name=\"MSFS_INSTALL_PATH\" value=\"\" />\n"
              "  <parameter name=\"MAX_LIVE\" value=\"-1\" />\n</parameters>\n";
    folder.write("config/Calvorinth/parameters.xml", usersText);
    window.click(SCAN_LIVERIES.controlId);
    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return occurrences(log(), "Waiting for MSFS 2020") >= 2; },
                                    kStepLimit))
        << everything();

    const std::string after = readFile(settings());
    const std::string heldLine =
        "Set while the settings file could not be read, not taken, as " + settings().string() +
        " holds a value of its own: MAX_LIVE 55 (the file's: 77); MSFS_INSTALL_PATH " + typed.string() +
        " (the file's: " + usersOwn.string() + ") (details in Log.txt)";
    if (own) {
        EXPECT_NE(after.find("name=\"MAX_LIVE\" value=\"77\""), std::string::npos) << after;
        EXPECT_NE(after.find("name=\"MSFS_INSTALL_PATH\" value=\"" + usersOwn.string() + "\""), std::string::npos)
            << after;
        EXPECT_TRUE(logHas("\n===> MAX_LIVE=55, set while the settings file could not be read, is not taken: the "
                           "file holds 77\n"))
            << everything();
        EXPECT_TRUE(logHas("\n===> MSFS_INSTALL_PATH=" + typed.string() +
                           ", set while the settings file could not be read, is not taken: the file holds " +
                           usersOwn.string() + "\n"))
            << everything();
        EXPECT_TRUE(gf_waitWhileRunning({&program}, [&] { return window.shows(heldLine); }, kStepLimit))
            << everything();
    } else {
        EXPECT_NE(after.find("name=\"MAX_LIVE\" value=\"55\""), std::string::npos) << after;
        EXPECT_NE(after.find("name=\"MSFS_INSTALL_PATH\" value=\"" + typed.string() + "\""), std::string::npos)
            << after;
        EXPECT_FALSE(logHas("is not taken")) << everything();
        EXPECT_FALSE(window.showsLineStarting("Set while the settings file could not be read")) << everything();
    }
    close(program);
}

INSTANTIATE_TEST_SUITE_P(Program, HeldValuesMeetTheFile,
                         ::testing::Values(HeldMeetsFile{"FileWithValuesOfItsOwn", true},
                                           HeldMeetsFile{"FileWithoutValuesOfItsOwn", false}),
                         [](const ::testing::TestParamInfo<HeldMeetsFile>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace clv::test
