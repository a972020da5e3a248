// The program, started as a user would start it, where its start waits without
// end: on a display that accepts and never answers, on a settings file that is a
// FIFO. A close signal ends it all the same; and a second close signal ends a
// closing down that hangs. How long each took is written to the test's output
// (RecordProperty); the verdicts only bound it generously.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/close_signals.h"
#include "product_run_support.h"
#include "support/eventually.h"

namespace clv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: "at once" is measured and reported, never judged by the clock.
constexpr std::chrono::seconds kEndLimit{20};

std::string lf_signalName(int signal) { return std::string("SIG") + sigabbrev_np(signal); }

// A display server that takes the connection and never answers: XOpenDisplay
// waits for the server's greeting for good. Over TCP (DISPLAY=127.0.0.1:N, port
// 6000 + N), or on the local socket the X library tries first (DISPLAY=:N, the
// abstract socket "/tmp/.X11-unix/XN"). Numbers far above those of the tests'
// X servers and, for TCP, ports above the system's ephemeral ones.
class MuteDisplay {
public:
    enum class Kind { Tcp, Local };

    explicit MuteDisplay(Kind kind) {
        for (int number = kind == Kind::Tcp ? 59100 : 60100; number < (kind == Kind::Tcp ? 59536 : 61000) && fd_ < 0;
             ++number) {
            kind == Kind::Tcp ? listenTcp(number) : listenLocal(number);
        }
    }
    ~MuteDisplay() {
        if (accepted_ >= 0) ::close(accepted_);
        if (fd_ >= 0) ::close(fd_);
    }
    MuteDisplay(const MuteDisplay&) = delete;
    MuteDisplay& operator=(const MuteDisplay&) = delete;

    const std::string& name() const { return name_; }

    // Until the program has connected: then it waits for the greeting.
    bool acceptWithin(std::chrono::seconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) != 1) return false;
        accepted_ = ::accept(fd_, nullptr, nullptr);
        return accepted_ >= 0;
    }

private:
    void listenTcp(int number) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        keepIfBound(fd, reinterpret_cast<sockaddr*>(&a), sizeof a, "127.0.0.1:" + std::to_string(number));
    }

    void listenLocal(int number) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(a.sun_path + 1, path.data(), path.size());  // sun_path[0] == 0: abstract
        keepIfBound(fd, reinterpret_cast<sockaddr*>(&a),
                    static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size()),
                    ":" + std::to_string(number));
    }

    void keepIfBound(int fd, const sockaddr* address, socklen_t size, std::string name) {
        if (fd < 0) return;
        if (::bind(fd, address, size) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            return;
        }
        fd_ = fd;
        name_ = std::move(name);
    }

    int fd_ = -1;
    int accepted_ = -1;
    std::string name_;
};

class WaitingStart : public ProductRun {
protected:
    fs::path parametersXml() const { return folder / "config" / "Calvorinth" / "parameters.xml"; }

    // A FIFO in place of the settings file; no one writes to it.
    void settingsFileIsAFifo() {
        fs::create_directories(parametersXml().parent_path());
        fs::remove(parametersXml());
        ASSERT_EQ(::mkfifo(parametersXml().c_str(), 0600), 0) << std::strerror(errno);
    }

    void start(ChildProcess& program, std::map<std::string, std::string> environment) {
        auto all = userFolders();
        for (auto& [name, value] : environment) all[name] = value;
        program.start(CLV_PROGRAM_PATH, {}, work, all, folder / "logs" / "calvorinth.txt");
    }

    // Sends the signal, waits for the end and reports how long it took.
    std::optional<int> signalAndTime(ChildProcess& program, int signal, const std::string& label) {
        const auto sent = Clock::now();
        program.signal(signal);
        // Polled often, for the figure; the limit only guards against a hang.
        eventually([&] { return !program.running(); }, kEndLimit, 2ms);
        const std::optional<int> status = program.waitForExit(0s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        RecordProperty(label + "_ms", static_cast<int>(took));
        std::cout << "[ timing   ] " << label << ": ended " << took << " ms after " << lf_signalName(signal) << "\n";
        return status;
    }

    // Exactly one line, from the program, naming the signal and what the start waited for.
    static void expectOneLine(const std::string& output, int signal, const std::string& names) {
        EXPECT_EQ(output.rfind("Calvorinth: " + lf_signalName(signal) + " ", 0), 0u) << output;
        EXPECT_NE(output.find(names), std::string::npos) << output;
        EXPECT_EQ(output.find('\n'), output.size() - 1) << "one line: " << output;
    }
};

// ---- a display that never answers --------------------------------------------------

struct MuteCase {
    MuteDisplay::Kind kind;
    int signal;
};

void PrintTo(const MuteCase& c, std::ostream* out) {
    *out << (c.kind == MuteDisplay::Kind::Tcp ? "TCP" : "local socket") << ", " << lf_signalName(c.signal);
}

class MuteDisplayStart : public WaitingStart, public ::testing::WithParamInterface<MuteCase> {};

TEST_P(MuteDisplayStart, ACloseSignalEndsItOnceTheDisplayHadItsGrace) {
    const MuteCase& c = GetParam();
    MuteDisplay mute(c.kind);
    ASSERT_FALSE(mute.name().empty()) << "no free display number for a mute display";
    ChildProcess program;
    start(program, {{"DISPLAY", mute.name()}});
    ASSERT_TRUE(mute.acceptWithin(kStepLimit)) << "the program did not connect to " << mute.name()
                                               << report({{"calvorinth", &program}});

    const auto status = signalAndTime(program, c.signal, "mute_display");
    // Ended by the signal itself, as a program that never held it.
    EXPECT_EQ(status, std::optional<int>(-c.signal)) << report({{"calvorinth", &program}});
    expectOneLine(program.output(), c.signal, "the display \"" + mute.name() + "\"");
    // The start never got to the closing down.
    EXPECT_EQ(log().find("Exiting:"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Program, MuteDisplayStart,
                         ::testing::Values(MuteCase{MuteDisplay::Kind::Tcp, SIGINT},
                                           MuteCase{MuteDisplay::Kind::Tcp, SIGTERM},
                                           MuteCase{MuteDisplay::Kind::Tcp, SIGHUP},
                                           MuteCase{MuteDisplay::Kind::Local, SIGTERM}),
                         [](const ::testing::TestParamInfo<MuteCase>& info) {
                             return std::string(info.param.kind == MuteDisplay::Kind::Tcp ? "Tcp_" : "Local_") +
                                    sigabbrev_np(info.param.signal);
                         });

// ---- a settings file that is a FIFO -----------------------------------------------

// The close comes before the read (the program stops itself before it): the read
// has kStartStepGrace to end, and never does.
TEST_F(WaitingStart, SettingsFileThatNeverOpensEndsOnACloseBeforeIt) {
    settingsFileIsAFifo();
    ChildProcess program;
    start(program, {{"DISPLAY", display}, {"CLV_STOP_AT_START_STAGE", "display"}});
    ASSERT_TRUE(program.waitForStop(kStepLimit)) << report({{"calvorinth", &program}});
    program.signal(SIGHUP);
    const auto status = signalAndTime(program, SIGCONT, "fifo_never_opens");
    EXPECT_EQ(status, std::optional<int>(-SIGHUP)) << report({{"calvorinth", &program}});
    expectOneLine(program.output(), SIGHUP, "the settings file " + parametersXml().string());
    EXPECT_EQ(log().find("Exiting:"), std::string::npos) << log();
}

// The close comes while the program waits for a writer to open the FIFO: its
// start thread sleeps in the open (its system call shows in /proc).
TEST_F(WaitingStart, SettingsFileThatNeverOpensEndsOnACloseDuringTheOpenAfterItsGrace) {
    settingsFileIsAFifo();
    ChildProcess program;
    start(program, {{"DISPLAY", display}});
    const fs::path thread = fs::path("/proc") / std::to_string(program.pid()) / "task" / std::to_string(program.pid());
    const bool opening = gf_waitWhileRunning(
        {&program},
        [&] {
            const std::string stat = gf_readIfThere(thread / "stat");
            const std::size_t name = stat.rfind(") ");
            std::istringstream call(gf_readIfThere(thread / "syscall"));
            long number = -1;
            call >> number;
            return name != std::string::npos && stat.compare(name + 2, 1, "S") == 0 && number == SYS_openat;
        },
        kStepLimit);
    ASSERT_TRUE(opening) << "the program did not wait in the open of " << parametersXml()
                         << report({{"calvorinth", &program}});

    const auto status = signalAndTime(program, SIGTERM, "fifo_open");
    EXPECT_EQ(status, std::optional<int>(-SIGTERM)) << report({{"calvorinth", &program}});
    expectOneLine(program.output(), SIGTERM, "the settings file " + parametersXml().string());
    EXPECT_EQ(log().find("Exiting:"), std::string::npos) << log();
}

// ---- a closing down that hangs --------------------------------------------------------

// The run waits for a simulator that never comes; once it runs, the settings file
// becomes a FIFO, so the closing down hangs at its first save. The first close
// starts it; a second one, later than closes that come together, ends it.
TEST_F(WaitingStart, ASecondCloseEndsAClosingDownThatHangs) {
    const FeedPorts ports = programPorts();
    writeParameters({{"MSFS_2020", "true"},
                     {"MSFS_INSTALL_PATH", (folder / "sim").string()},
                     {"PORT_NUMBER", std::to_string(ports.tcp)}});
    ChildProcess program;
    start(program, {{"DISPLAY", display},
                    {"CLV_SIMCONNECT_PORT", std::to_string(noSimulatorPort())},
                    {"CLV_TRAFFIC_PORT", std::to_string(ports.traffic)},
                    {"CLV_QNH_PORT", std::to_string(ports.qnh)}});
    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return logHas("Waiting for MSFS 2020"); }, kStepLimit))
        << report({{"calvorinth", &program}});

    const fs::path fifo = folder / "config" / "Calvorinth" / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    fs::rename(fifo, parametersXml());
    program.signal(SIGTERM);
    ASSERT_TRUE(gf_waitWhileRunning({&program}, [&] { return logHas("Exiting: "); }, kStepLimit))
        << report({{"calvorinth", &program}});
    // The first close was read before its closing down logged: from here on a
    // close is no longer one that came with it.
    std::this_thread::sleep_for(platform::kCloseSignalsTogether);

    const auto status = signalAndTime(program, SIGINT, "second_close");
    EXPECT_EQ(status, std::optional<int>(-SIGINT)) << report({{"calvorinth", &program}});
    EXPECT_EQ(program.output(), "Calvorinth: SIGINT while closing down; it ends now, without finishing the closing down\n")
        << report({{"calvorinth", &program}});
}

}  // namespace
}  // namespace clv::test
