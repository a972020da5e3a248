// The stand-ins beside the program never hold one of its ports, as the program
// takes them (its environment included), also where a stand-in is not told them:
// with the system's ephemeral range narrowed to one of those ports, in a network
// namespace of the test's own, the port the system would give every unbound
// sender, each stand-in's sending and connecting socket lands elsewhere.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/parameters.h"
#include "link/udp_receiver.h"
#include "platform/simconnect.h"
#include "platform/sockets.h"
#include "support/eventually.h"
#include "support/private_network.h"
#include "support/temp_folder.h"
#include "tools/feedstandin/feed_sender.h"
#include "tools/feedstandin/rt_client.h"
#include "tools/ports/program_ports.h"
#include "tools/simstandin/standin.h"

namespace clv::test {
namespace {

// The program's ports as its own code names them, read from a table of variables.
TEST(ProgramPorts, AreTheProgramsFiveAsItsEnvironmentSetsThem) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::uint16_t> expected;
    };
    const std::uint16_t linkDefault = static_cast<std::uint16_t>(std::stoi(PORT_NUMBER.def));
    const std::vector<Row> rows{
        {"unset: the defaults", {}, {kTrafficPort, kQnhPort, kDefaultSimConnectPort, standin::kDefaultControlPort, linkDefault}},
        {"each moved",
         {{"CLV_TRAFFIC_PORT", "41005"},
          {"CLV_QNH_PORT", "41004"},
          {"CLV_SIMCONNECT_PORT", "41500"},
          {"CLV_SIMSTANDIN_CONTROL_PORT", "41501"},
          {"CLV_RT_LINK_PORT", "41747"}},
         {kTrafficPort, 41005, kQnhPort, 41004, kDefaultSimConnectPort, 41500, standin::kDefaultControlPort, 41501,
          linkDefault, 41747}},
        // The program takes its default where a value is no port.
        {"no ports",
         {{"CLV_TRAFFIC_PORT", "4x"}, {"CLV_QNH_PORT", ""}, {"CLV_SIMCONNECT_PORT", "0"}, {"CLV_RT_LINK_PORT", "65536"}},
         {kTrafficPort, kQnhPort, kDefaultSimConnectPort, standin::kDefaultControlPort, linkDefault}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = row.environment.find(name);
            return found == row.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(gf_programPorts({}, lookup), row.expected);
        std::vector<std::uint16_t> told = row.expected;
        told.push_back(40001);
        EXPECT_EQ(gf_programPorts({40001}, lookup), told);
    }
}

// Fixed ports of the test within its namespace, outside the one-port range.
constexpr std::uint16_t kPeerPort = 40001;
constexpr std::uint16_t kOtherPeerPort = 40002;

int lf_listenAt(int type, std::uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!platform::bindIpv4(fd, true, port) || (type == SOCK_STREAM && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The port the peer's first datagram or connection came from; 0 when none came.
std::uint16_t lf_peerPort(int fd, int type) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) return 0;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    if (type == SOCK_DGRAM) {
        char byte[2048];
        if (::recvfrom(fd, byte, sizeof byte, 0, reinterpret_cast<sockaddr*>(&from), &length) < 0) return 0;
    } else {
        const int accepted = ::accept(fd, reinterpret_cast<sockaddr*>(&from), &length);
        if (accepted < 0) return 0;
        ::close(accepted);
    }
    return ntohs(from.sin_port);
}

// One way a stand-in reaches out, made to reach the test's peer at kPeerPort.
struct Reach {
    const char* name;
    const char* variable;  // the program's port it names is the system's only one
    const char* value;     // nullptr: unset, the program's default
    std::uint16_t theirs;
    int type;         // of the stand-in's socket
    int programType;  // of the program's socket on that port
    std::function<void()> reach;
};

void PrintTo(const Reach& r, std::ostream* out) { *out << r.name; }

void lf_feedDatagram() {
    // The link stand-in of the demo: told the QNH port only.
    FeedTarget target;
    target.qnhPort = kPeerPort;
    FeedSender sender(target);
    sender.sendQnh("1013");
}

void lf_linkConnection() {
    RtClientOptions options;
    options.port = kPeerPort;
    options.reconnect = false;
    RtClient client(options, {});
    client.start();
    eventually([&] { return client.connections() > 0; }, std::chrono::seconds(20));
    client.stop();
}

void lf_controlCommand() {
    try {
        standin::gf_standInCommand(kPeerPort, nlohmann::json{{"cmd", "objects"}}, 10);
    } catch (const std::exception&) {
        // The peer never answers; only where the connection came from counts.
    }
}

class StandInSocket : public ::testing::TestWithParam<Reach> {};

TEST_P(StandInSocket, NeverLandsOnAPortOfTheProgram) {
    const Reach& r = GetParam();
    OnePortNetwork network(r.theirs);
    if (!network.entered()) GTEST_SKIP() << "no network namespace of the test's own: " << network.error();
    ScopedEnv variable(r.variable, r.value);

    // What the system gives an unbound sender here: the program's port.
    {
        platform::Socket unbound(platform::openUdpSocket());
        ASSERT_TRUE(platform::sendDatagram(unbound.handle(), "127.0.0.1", 9, "x"));
        ASSERT_EQ(platform::localPort(unbound.handle()), r.theirs);
    }
    const int peer = lf_listenAt(r.type, kPeerPort);
    ASSERT_GE(peer, 0);
    r.reach();
    const std::uint16_t from = lf_peerPort(peer, r.type);
    ::close(peer);
    ASSERT_NE(from, 0) << "nothing reached the peer";
    EXPECT_NE(from, r.theirs);
    // The program takes its port after the stand-in started.
    platform::Socket program(::socket(AF_INET, r.programType | SOCK_CLOEXEC, 0));
    EXPECT_TRUE(platform::bindIpv4(program.handle(), true, r.theirs));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, StandInSocket,
    ::testing::Values(Reach{"FeedDatagramsAwayFromTheTrafficPort", "CLV_TRAFFIC_PORT", "41005", 41005, SOCK_DGRAM, SOCK_DGRAM,
                            lf_feedDatagram},
                      // No variable: the program's own default.
                      Reach{"FeedDatagramsAwayFromTheDefaultTrafficPort", "CLV_TRAFFIC_PORT", nullptr, kTrafficPort,
                            SOCK_DGRAM, SOCK_DGRAM, lf_feedDatagram},
                      Reach{"LinkConnectionAwayFromTheQnhPort", "CLV_QNH_PORT", "41004", 41004, SOCK_STREAM, SOCK_DGRAM,
                            lf_linkConnection},
                      Reach{"ControlCommandAwayFromTheLinkPort", "CLV_RT_LINK_PORT", "41747", 41747, SOCK_STREAM, SOCK_STREAM,
                            lf_controlCommand}),
    [](const ::testing::TestParamInfo<Reach>& info) { return std::string(info.param.name); });

// simproxy, between the program and the simulator, connects onwards from a port
// that is none of the program's.
TEST(StandInSocket, SimProxyConnectsOnwardAwayFromTheTrafficPort) {
    constexpr std::uint16_t kTheirs = kTrafficPort;
    OnePortNetwork network(kTheirs);
    if (!network.entered()) GTEST_SKIP() << "no network namespace of the test's own: " << network.error();
    const int simulator = lf_listenAt(SOCK_STREAM, kPeerPort);
    ASSERT_GE(simulator, 0);
    TempFolder folder;
    const std::string out = (folder.path() / "out.txt").string();
    std::vector<std::string> args{CLV_SIMPROXY_PATH, "--port", std::to_string(kOtherPeerPort), "--to-port",
                                  std::to_string(kPeerPort)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t proxy = ::fork();
    if (proxy == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ASSERT_TRUE(eventually([&] { return folder.read("out.txt").find("simproxy: port") != std::string::npos; },
                           std::chrono::seconds(20)));
    // The program's connection (from a port outside the range) makes it connect onwards.
    platform::Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(platform::bindIpv4(client.handle(), true, kOtherPeerPort + 1));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(kOtherPeerPort);
    ASSERT_EQ(::connect(client.handle(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::uint16_t from = lf_peerPort(simulator, SOCK_STREAM);
    ::kill(proxy, SIGKILL);
    ::waitpid(proxy, nullptr, 0);
    ::close(simulator);
    ASSERT_NE(from, 0) << "the proxy did not connect onwards";
    EXPECT_NE(from, kTheirs);
}

}  // namespace
}  // namespace clv::test
