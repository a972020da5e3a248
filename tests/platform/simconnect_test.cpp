// The SimConnect client's handles, and where it connects: the port variable and
// SimConnect.cfg as the SDK writes it.
#include "platform/simconnect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "simconnect_test_support.h"
#include "support/loopback.h"
#include "support/temp_folder.h"

using namespace clv;
using clv::test::FakeSim;
using clv::test::RefusingPort;
using clv::test::ignore;
using clv::test::ScopedEnv;

// Every call here must answer kScFail, both for the zero handle and for a large value that no call
// in this test handed out; the loop runs the whole list once per handle.
TEST(SimConnectHandles, NullUnknownAndClosedHandlesFailWithoutEffect) {
    ScInitPosition position;
    // The eight zero bytes exist only so that SetDataOnSimObject is refused with a real,
    // nonzero-sized buffer rather than an empty one.
    const std::uint8_t block[8] = {};
    for (SimConnectHandle h : {SimConnectHandle{}, static_cast<SimConnectHandle>(987654321u)}) {
        // The packet id is reset to 77 on each round so the check below can see whether a failing
        // GetLastSentPacketID wrote into its output.
        std::uint32_t packet = 77;
        EXPECT_EQ(SimConnect_Close(h), kScFail);
        EXPECT_EQ(SimConnect_CallDispatch(h, ignore, nullptr), kScFail);
        EXPECT_EQ(SimConnect_SubscribeToSystemEvent(h, 201, "Sim"), kScFail);
        EXPECT_EQ(SimConnect_AddToDataDefinition(h, 401, "Plane Latitude", "degree"), kScFail);
        EXPECT_EQ(SimConnect_MapClientEventToSimEvent(h, 206, "BEACON_LIGHTS_SET"), kScFail);
        EXPECT_EQ(SimConnect_AddClientEventToNotificationGroup(h, 301, 206, true), kScFail);
        EXPECT_EQ(SimConnect_SetNotificationGroupPriority(h, 301, 1), kScFail);
        EXPECT_EQ(SimConnect_RequestDataOnSimObject(h, 109, 403, 0, ScPeriod::Once), kScFail);
        EXPECT_EQ(SimConnect_RequestDataOnSimObjectType(h, 101, 404, 1000, ScObjectType::Aircraft), kScFail);
        EXPECT_EQ(SimConnect_SetDataOnSimObject(h, 409, 5, 0, 0, sizeof block, block), kScFail);
        EXPECT_EQ(SimConnect_TransmitClientEvent(h, 5, 206, 1, 301, 0), kScFail);
        EXPECT_EQ(SimConnect_AICreateNonATCAircraft(h, "t", "DLH1", position, 104), kScFail);
        EXPECT_EQ(SimConnect_GetLastSentPacketID(h, &packet), kScFail);
        // Still 77: a refused GetLastSentPacketID leaves its out parameter as it found it.
        EXPECT_EQ(packet, 77u);
        EXPECT_EQ(SimConnect_AIReleaseControl(h, 5, 103), kScFail);
        EXPECT_EQ(SimConnect_AIRemoveObject(h, 5, 105), kScFail);
        EXPECT_EQ(SimConnect_AISetAircraftFlightPlan(h, 5, "x.pln", 110), kScFail);
    }
}

// Points the port variable at a port where nothing listens, so the connect inside Open is refused
// and the failure path of Open is what gets tested.
TEST(SimConnectHandles, OpenFailsAndLeavesANullHandleWhenNothingListens) {
    const RefusingPort refusing;
    // A zero port would not reach the refusing listener: as the next test shows, "0" makes the
    // client fall back to kDefaultSimConnectPort, and the test would then dial whatever listens
    // there.
    ASSERT_NE(refusing.port(), 0);
    ScopedEnv port(kSimConnectPortVariable, std::to_string(refusing.port()).c_str());
    // The handle starts at 5 so the next check proves a failed Open overwrites it with the null
    // handle instead of leaving the old value.
    SimConnectHandle h = static_cast<SimConnectHandle>(5u);
    EXPECT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScFail);
    EXPECT_EQ(h, SimConnectHandle{});
    // A null out pointer must also give kScFail, and the test only passes if Open does not write
    // through it.
    EXPECT_EQ(SimConnect_Open(nullptr, "Calvorinth", nullptr, 0, nullptr, 0), kScFail);
}

// Only a decimal whole number from 1 to 65535 is taken. "0" is out of range, "70000" does not fit
// 16 bits, "12ab" has trailing letters, and an unset variable gives nothing; each of these falls
// back to kDefaultSimConnectPort.
TEST(SimConnectHandles, PortComesFromTheEnvironmentWhenItIsAPortNumber) {
    struct Case {
        const char* value;
        std::uint16_t port;
    };
    for (const Case& c : {Case{"4711", 4711}, Case{"0", kDefaultSimConnectPort}, Case{"70000", kDefaultSimConnectPort},
                          Case{"12ab", kDefaultSimConnectPort}, Case{nullptr, kDefaultSimConnectPort}}) {
        ScopedEnv port(kSimConnectPortVariable, c.value);
        // The streamed text names the failing case in the gtest message.
        EXPECT_EQ(gf_simConnectPort(), c.port) << (c.value ? c.value : "(unset)");
    }
}

// Each case writes a fresh SimConnect.cfg, or none, then checks the endpoint, the source text and
// the error that gf_simConnectEndpoint returns.
TEST(SimConnectHandles, SimConnectCfgNamesTheSimulatorOrSaysWhichKeyIsWrong) {
    clv::test::TempFolder folder;
    ScopedEnv port(kSimConnectPortVariable, nullptr);
    struct Case {
        const char* text;  // nullptr: no file
        const char* address;
        std::uint16_t port;
        bool noDelay;
        const char* section;  // the section the endpoint came from; nullptr: none
        const char* error;    // empty: fine
    };
    const Case cases[] = {
        {nullptr, "127.0.0.1", 50500, true, nullptr, ""},
        {"[SimConnect]\r\nProtocol=IPv4\r\nAddress=192.168.1.20\r\nPort=500\r\n", "192.168.1.20", 500, true,
         "SimConnect", ""},
        {"; the simulator PC\n[simconnect]\n  address = 10.0.0.7 \nport=4711\nMaxReceiveSize=8192\n", "10.0.0.7", 4711,
         true, "simconnect", ""},
        {"[Other]\nAddress=10.0.0.7\nPort=1\n[SimConnect]\nAddress=10.0.0.8\nPort=2\n", "10.0.0.8", 2, true,
         "SimConnect", ""},
        // The SDK's own spelling of configuration 0, as a Windows editor saves it.
        {"\xEF\xBB\xBF[SimConnect.0]\r\nProtocol=Ipv4\r\nAddress=192.168.1.20\r\nPort=500\r\n", "192.168.1.20", 500,
         true, "SimConnect.0", ""},
        {"\xEF\xBB\xBF[SimConnect]\nAddress=10.0.0.7\nPort=500\n", "10.0.0.7", 500, true, "SimConnect", ""},
        {"# written by hand\r\n\r\n[ SIMCONNECT.0 ]\r\n; the sim PC\r\nPROTOCOL = IPV4\r\nADDRESS = 10.0.0.7\r\n"
         "PORT = 65535\r\n",
         "10.0.0.7", 65535, true, "SIMCONNECT.0", ""},
        // The SDK's other keys: DisableNagle is followed, the rest changes nothing.
        {"[SimConnect]\nProtocol=IPv4\nAddress=10.0.0.7\nPort=500\nMaxReceiveSize=4096\nDisableNagle=0\n"
         "Comment=the simulator PC\nTimeout=lots\n",
         "10.0.0.7", 500, false, "SimConnect", ""},
        {"[SimConnect]\nAddress=10.0.0.7\nPort=1\ndisablenagle = 1\n", "10.0.0.7", 1, true, "SimConnect", ""},
        // Only configuration 0 is used: other configurations, bad or not, change nothing.
        {"[SimConnect]\nAddress=10.0.0.7\nPort=500\n[SimConnect.1]\nProtocol=Pipe\nAddress=simpc\nPort=0\n",
         "10.0.0.7", 500, true, "SimConnect", ""},
        {"[SimConnect.1]\nAddress=10.0.0.9\nPort=9\n[SimConnect.0]\nAddress=10.0.0.7\nPort=500\n"
         "[SimConnect.10]\nPort=10\n",
         "10.0.0.7", 500, true, "SimConnect.0", ""},
        {"[SimConnect.1]\nAddress=10.0.0.9\nPort=9\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: has no [SimConnect] or [SimConnect.0] section"},
        {"[SimConnect]\nAddress=10.0.0.7\nPort=500\n[SimConnect.0]\nAddress=10.0.0.8\nPort=501\n", "127.0.0.1", 50500,
         true, nullptr,
         "SimConnect.cfg: [SimConnect] and [SimConnect.0] both set up configuration 0; keep one of them"},
        {"[SimConnect]\nProtocol=Pipe\nAddress=10.0.0.7\nPort=500\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: Protocol=Pipe is not supported here (a named pipe reaches only programs on the "
         "simulator's PC); use Protocol=IPv4"},
        {"[SimConnect.0]\nProtocol=IPv6\nAddress=::1\nPort=500\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: Protocol=IPv6 is not supported here; use Protocol=IPv4 with the simulator PC's IPv4 "
         "address"},
        {"[SimConnect]\nProtocol=TCP\nAddress=10.0.0.7\nPort=500\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: Protocol=TCP is not supported here; use Protocol=IPv4"},
        {"[SimConnect]\nAddress=simpc\nPort=500\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: Address=simpc is not an IPv4 address like 192.168.1.20"},
        {"[SimConnect]\nAddress=10.0.0.7\nPort=70000\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: Port=70000 is not a port number from 1 to 65535"},
        {"[SimConnect]\nAddress=10.0.0.7\nPort=65536\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: Port=65536 is not a port number from 1 to 65535"},
        {"[SimConnect]\nAddress=10.0.0.7\nPort=0\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: Port=0 is not a port number from 1 to 65535"},
        {"[SimConnect]\nAddress=10.0.0.7\nPort=500\nDisableNagle=yes\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: DisableNagle=yes is not 0 or 1"},
        {"[SimConnect]\nAddress=10.0.0.7\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: [SimConnect] has no Port="},
        {"[SimConnect]\nPort=500\n", "127.0.0.1", 50500, true, nullptr, "SimConnect.cfg: [SimConnect] has no Address="},
        {"[SimConnect.0]\r\nPort=500\r\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: [SimConnect.0] has no Address="},
        {"Address=10.0.0.7\nPort=500\n", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: has no [SimConnect] or [SimConnect.0] section"},
        // Notepad's "Unicode" (UTF-16 LE): its byte-order mark tells.
        {"\xFF\xFE[", "127.0.0.1", 50500, true, nullptr,
         "SimConnect.cfg: is saved as UTF-16 text; save it as UTF-8 or ANSI"},
    };
    const auto file = folder / "SimConnect.cfg";
    for (const Case& c : cases) {
        // Removing the file first means a case without text really has no file, not the one the
        // previous case wrote.
        std::filesystem::remove(file);
        if (c.text != nullptr) folder.write("SimConnect.cfg", c.text);
        // The file text, or "(no file)", is printed with any failure of this round.
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        const ScEndpointResult r = gf_simConnectEndpoint(file);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.endpoint.address, c.address);
        EXPECT_EQ(r.endpoint.port, c.port);
        EXPECT_EQ(r.endpoint.noDelay, c.noDelay);
        // The source has three shapes. With no file it reads "the default: there is no <path>".
        // When a section was used it is the path plus the section as written, e.g. "<path>
        // [SIMCONNECT.0]", with the letter case kept. When there is an error it is empty.
        if (c.text == nullptr) {
            EXPECT_EQ(r.source, "the default: there is no " + file.string());
        } else if (c.section != nullptr) {
            EXPECT_EQ(r.source, file.string() + " [" + c.section + "]");
        } else {
            EXPECT_EQ(r.source, "");
        }
    }
}

// The variable is consulted only when there is no file. A bad value keeps the default port and is
// explained after a semicolon in the source. When a file exists, the source says the variable was
// not used.
TEST(SimConnectHandles, ThePortVariableServesTheDefaultEndpointOnlyAndTheSourceSaysSo) {
    clv::test::TempFolder folder;
    const auto file = folder / "SimConnect.cfg";
    // This phrase ends every source that describes a missing file.
    const std::string none = "there is no " + file.string();
    struct Case {
        const char* text;      // nullptr: no file
        const char* variable;  // nullptr: unset
        const char* address;
        std::uint16_t port;
        std::string source;
    };
    const Case cases[] = {
        {nullptr, "4712", "127.0.0.1", 4712, "the default address, the port from $CLV_SIMCONNECT_PORT: " + none},
        {nullptr, "abc", "127.0.0.1", 50500,
         "the default: " + none + "; $CLV_SIMCONNECT_PORT=abc is not a port number from 1 to 65535"},
        {nullptr, "0", "127.0.0.1", 50500,
         "the default: " + none + "; $CLV_SIMCONNECT_PORT=0 is not a port number from 1 to 65535"},
        {nullptr, "65535", "127.0.0.1", 65535, "the default address, the port from $CLV_SIMCONNECT_PORT: " + none},
        // The file the user wrote wins over the variable.
        {"[SimConnect]\nAddress=10.0.0.7\nPort=500\n", "4712", "10.0.0.7", 500,
         file.string() + " [SimConnect]; $CLV_SIMCONNECT_PORT is not used with a SimConnect.cfg"},
        {"[SimConnect.0]\nAddress=127.0.0.1\nPort=500\n", nullptr, "127.0.0.1", 500, file.string() + " [SimConnect.0]"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(file);
        if (c.text != nullptr) folder.write("SimConnect.cfg", c.text);
        ScopedEnv port(kSimConnectPortVariable, c.variable);
        SCOPED_TRACE(std::string(c.text ? c.text : "(no file)") + " $" + (c.variable ? c.variable : "(unset)"));
        const ScEndpointResult r = gf_simConnectEndpoint(file);
        // No case here is an error: an unusable variable is reported only in the source text,
        // unlike an unusable file.
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(gf_simConnectEndpointText(r.endpoint), std::string(c.address) + ":" + std::to_string(c.port));
        EXPECT_EQ(r.source, c.source);
    }
    // A file that cannot be used is not rescued by the variable.
    folder.write("SimConnect.cfg", "[SimConnect]\nAddress=10.0.0.7\n");
    ScopedEnv port(kSimConnectPortVariable, "4712");
    // The file lacks Port=, so the result is an error even though the variable holds a valid port.
    EXPECT_EQ(gf_simConnectEndpoint(file).error, "SimConnect.cfg: [SimConnect] has no Port=");
}

// Open follows SimConnect.cfg in the current folder, and the port variable points at a refusing
// port, so only a connection made from the file can reach sim. The test then checks TCP_NODELAY on
// the client socket.
TEST(SimConnectHandles, OpenConnectsWhereSimConnectCfgInTheProgramsFolderSays) {
    FakeSim sim;
    // The variable points elsewhere: the connection that comes to `sim` is the file's.
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    ScopedEnv port(kSimConnectPortVariable, std::to_string(refusing.port()).c_str());
    clv::test::TempFolder folder;
    // Makes the temporary folder the current folder for the rest of the test; Open looks for
    // SimConnect.cfg there.
    clv::test::CurrentFolder here(folder.path());
    // Port=none is unusable, so Open must fail here rather than connect anywhere.
    folder.write("SimConnect.cfg", "[SimConnect]\nAddress=127.0.0.1\nPort=none\n");
    SimConnectHandle h{};
    EXPECT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScFail);
    // Nagle's delay as the file asks: on for DisableNagle=0, else off as always.
    struct Case {
        const char* extra;
        int noDelay;
    };
    // Without a DisableNagle key, and with DisableNagle=1, TCP_NODELAY ends up set; only
    // DisableNagle=0 leaves it clear.
    for (const Case& c : {Case{"", 1}, Case{"DisableNagle=1\n", 1}, Case{"DisableNagle=0\n", 0}}) {
        SCOPED_TRACE(c.extra);
        // Each round rewrites the file with a byte-order mark, CRLF line ends and an ignored
        // MaxReceiveSize, and points it at sim's listening port.
        folder.write("SimConnect.cfg",
                     "\xEF\xBB\xBF[SimConnect.0]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=" + sim.portText() +
                         "\r\nMaxReceiveSize=4096\r\n" + c.extra);
        ASSERT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
        // accept waits up to 2 s and returns a negative index when no connection came.
        const int peer = sim.accept();
        ASSERT_GE(peer, 0);
        // Our side of the connection: the socket of this process bound to the peer's port.
        int noDelay = -1;
        // The client socket is found by scanning descriptors 0 to 1023 for the IPv4 socket whose
        // local port equals the remote port sim recorded for this peer. getsockname fails on
        // descriptors that are not sockets, so those are skipped.
        for (int fd = 0; fd < 1024; ++fd) {
            sockaddr_in local{};
            socklen_t length = sizeof local;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
                local.sin_family != AF_INET || ntohs(local.sin_port) != sim.peerPort(peer)) {
                continue;
            }
            socklen_t size = sizeof noDelay;
            ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
        }
        // getsockopt may report any nonzero value for an enabled option, so the value is reduced
        // to 0 or 1 before comparing.
        EXPECT_EQ(noDelay != 0 ? 1 : 0, c.noDelay);
        // Closes this round's connection before the next round opens a new one from the rewritten
        // file.
        SimConnect_Close(h);
    }
}
