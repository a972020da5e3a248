// The SimConnect thread against the stand-in simulator running as its own program:
// where it connects, what it registers, which simulator it takes, and how the link ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "link/sim_client.h"
#include "platform/simconnect_wire.h"
#include "sim_client_fixture.h"
#include "sim_test_support.h"
#include "support/loopback.h"

using namespace clv;
using clv::test::scenario;
using clv::test::SimClientThread;
using clv::test::TempFolder;
using clv::test::waitFor;
using nlohmann::json;

namespace {

// What the program registers, in order, as the simulator sees it.
std::vector<std::string> expectedRegistration() {
    std::vector<std::string> r{
        "Subscribe 201 Sim",
        "Subscribe 202 ObjectAdded",
        "Subscribe 203 ObjectRemoved",
        "Subscribe 205 FlightLoaded",
        "Subscribe 204 Frame",
        "Define 407 TITLE [] 11",
        "Define 408 ATC MODEL [] 6",
        "Define 409 SIM ON GROUND [Bool] 2",
    };
    // Definition 402 takes these eight variables in this order, each with type 4.
    for (const char* v : {"Plane Latitude [degree]", "Plane Longitude [degree]", "Plane Pitch degrees [radians]",
                          "Plane Bank degrees [radians]", "Plane Heading degrees true [radians]", "Plane Altitude [feet]",
                          "Vertical Speed [feet per second]", "Airspeed True [knots]"}) {
        r.push_back(std::string("Define 402 ") + v + " 4");
    }
    // Each item of definition 403 carries its own type, because the ZULU and LIGHT STATES fields
    // (type 2) follow the type-4 fields.
    for (const char* v : {"Plane Latitude [degree] 4", "Plane Longitude [degree] 4", "Plane Pitch degrees [radians] 4",
                          "Plane Bank degrees [radians] 4", "Plane Heading degrees true [radians] 4",
                          "Plane Altitude [feet] 4", "Plane Alt Above Ground [feet] 4", "Ground Velocity [knots] 4",
                          "ZULU TIME [Seconds] 2", "ZULU DAY OF YEAR [Number] 2", "ZULU YEAR [Number] 2",
                          "LIGHT STATES [Mask] 2"}) {
        r.push_back(std::string("Define 403 ") + v);
    }
    r.push_back("Define 405 Static CG to Ground [feet] 4");
    r.push_back("Define 405 Static Pitch [radians] 4");
    r.push_back("Define 406 Light On States [Mask] 2");
    r.push_back("Define 404 Plane Alt Above Ground [feet] 4");
    r.push_back("Define 404 Ground Altitude [feet] 4");
    r.push_back("Define 404 SIM ON GROUND [Bool] 2");
    r.push_back("Define 404 ATC ID [] 6");
    r.push_back("Define 401 SPOILERS HANDLE POSITION [percent] 4");
    r.push_back("Define 401 GENERAL ENG THROTTLE LEVER POSITION:1 [percent] 4");
    r.push_back("Define 401 GENERAL ENG THROTTLE LEVER POSITION:2 [percent] 4");
    // Each entry pairs a client event id with a simulator event name; the ids are listed in the
    // order the calls are made, not in ascending order.
    for (const char* m : {"219 GEAR_SET", "220 ENGINE_AUTO_START", "221 ENGINE_AUTO_SHUTDOWN", "222 THROTTLE_SET",
                          "217 FLAPS_SET", "218 SPOILERS_SET", "207 NAV_LIGHTS_SET", "206 BEACON_LIGHTS_SET",
                          "210 LANDING_LIGHTS_SET", "208 TAXI_LIGHTS_SET", "209 STROBES_SET", "212 LOGO_LIGHTS_SET",
                          "211 CABIN_LIGHTS_SET", "213 ALL_LIGHTS_TOGGLE", "214 FREEZE_LATITUDE_LONGITUDE_SET",
                          "215 FREEZE_ALTITUDE_SET", "216 FREEZE_ATTITUDE_SET"}) {
        r.push_back(std::string("Map ") + m);
    }
    // Sixteen events join group 301 as maskable, in this order; 220 ENGINE_AUTO_START is mapped
    // but never added to the group.
    for (int e : {207, 206, 210, 208, 209, 212, 211, 213, 217, 218, 219, 221, 222, 214, 215, 216}) {
        r.push_back("Group 301 " + std::to_string(e) + " maskable");
    }
    r.push_back("Priority 301 1");
    return r;
}

std::vector<std::string> registration(const json& log) {
    std::vector<std::string> out;
    for (const auto& e : log) {
        const std::string call = e["call"];
        if (call == "SimConnect_SubscribeToSystemEvent") {
            out.push_back(fmt::format("Subscribe {} {}", e["event_id"].get<int>(), e["name"].get<std::string>()));
        } else if (call == "SimConnect_AddToDataDefinition") {
            // Every data definition must use epsilon 0 and datum id -1; a definition that differs
            // fails the test but still yields its line.
            EXPECT_EQ(e["epsilon"], 0.0);
            EXPECT_EQ(e["datum_id"], -1);
            out.push_back(fmt::format("Define {} {} [{}] {}", e["define_id"].get<int>(), e["datum"].get<std::string>(),
                                      e["units"].get<std::string>(), e["type"].get<int>()));
        } else if (call == "SimConnect_MapClientEventToSimEvent") {
            out.push_back(fmt::format("Map {} {}", e["event_id"].get<int>(), e["name"].get<std::string>()));
        } else if (call == "SimConnect_AddClientEventToNotificationGroup") {
            out.push_back(fmt::format("Group {} {}{}", e["group_id"].get<int>(), e["event_id"].get<int>(),
                                      e["maskable"].get<bool>() ? " maskable" : ""));
        } else if (call == "SimConnect_SetNotificationGroupPriority") {
            out.push_back(fmt::format("Priority {} {}", e["group_id"].get<int>(), e["priority"].get<int>()));
        }
    }
    return out;
}

}  // namespace

TEST_F(SimClientThread, WaitsForTheSimulatorThenRegistersAsTheSimulatorExpects) {
    // Held by the test, refusing, until the stand-in listens on it.
    const clv::test::RefusingPort held;
    // A zero port means that no port could be held.
    ASSERT_NE(held.port(), 0);
    const std::uint16_t simPort = held.port();
    port.emplace(kSimConnectPortVariable, std::to_string(simPort).c_str());
    startClient();
    // Lets the client make several failed attempts. The checks that follow show that the status
    // line and the endpoint line are each said once, not once per attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a few attempts into nothing
    EXPECT_FALSE(simConnected);
    const std::string endpoint = "127.0.0.1:" + std::to_string(simPort);
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Waiting for MSFS 2024 at " + endpoint + " ..."});
    // Where it connects, said once for all the attempts.
    const std::string endpointLine = "SimConnect endpoint " + endpoint +
                                     " (the default address, the port from $CLV_SIMCONNECT_PORT: there is no " +
                                     (std::filesystem::current_path() / "SimConnect.cfg").string() + ")";
    EXPECT_EQ(timesLogged(endpointLine), 1) << logText();

    startStandIn(scenario(), {}, held.fd());
    ASSERT_EQ(standIn->simPort(), simPort);
    waitUntilRunning();
    // The priority call is the last of the registration, so once it appears the whole registration
    // is in the log.
    ASSERT_TRUE(waitFor([&] { return !standIn->log("SimConnect_SetNotificationGroupPriority").empty(); }));
    const json log = standIn->log();
    EXPECT_EQ(log[0]["call"], "SimConnect_Open");
    EXPECT_EQ(log[0]["name"], "Calvorinth");
    EXPECT_EQ(log[0]["protocol"], kScProtocol2024);
    EXPECT_EQ(registration(log), expectedRegistration());
    for (const auto& e : log) EXPECT_FALSE(e.contains("exception")) << e.dump();
    EXPECT_EQ(gf_simDisplayTexts().simulator, "MSFS 2024");
    EXPECT_TRUE(logged("MSFS 2024 connected"));
    EXPECT_EQ(timesLogged(endpointLine), 1);

    stopClient();
    EXPECT_TRUE(logged("SimConnect closed ok"));
    EXPECT_EQ(reservedStands, 1);
    EXPECT_FALSE(simConnected);
    EXPECT_EQ(simConnectHandle.load(), SimConnectHandle{});
    EXPECT_FALSE(simConnectFailed);  // a requested stop is no failure
    EXPECT_TRUE(waitFor([&] { return !standIn->log("SimConnect_Close").empty(); }));
}

TEST_F(SimClientThread, AStopWhileWaitingEndsTheThreadWithoutAConnection) {
    const clv::test::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    port.emplace(kSimConnectPortVariable, std::to_string(refusing.port()).c_str());
    startClient();
    // Gives the client time to start retrying against the refusing port.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A stop for the whole run; join() returns only if the waiting loop notices it.
    gf_requestStop(ExitReason::NewSettings, 3);
    client.join();  // ends on the run's stop without a stop request of its own
    EXPECT_EQ(reservedStands, 1);
    // Without a connection there is nothing to close, so the clean-close line never appears.
    EXPECT_FALSE(logged("SimConnect closed ok"));
}

TEST_F(SimClientThread, TheSimulatorOfTheSettingsChoosesTheProtocol) {
    struct Case {
        bool msfs2020;
        const char* simulator;
        std::uint32_t protocol;
        std::uint32_t clientMajor;
    };
    for (const Case& c : {Case{true, "KittyHawk", 5, 11}, Case{false, "SunRise", 6, 12}}) {
        SCOPED_TRACE(c.simulator);
        gf_resetSimLink();
        MSFS_2020.value = c.msfs2020;
        startStandIn(scenario(c.simulator));
        startClient();
        waitUntilRunning();
        const json open = standIn->log("SimConnect_Open");
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0]["protocol"], c.protocol);
        EXPECT_EQ(open[0]["version"][0], c.clientMajor);
        EXPECT_FALSE(simConnectFailed);
        stopClient();
        standIn.reset();
    }
}

TEST_F(SimClientThread, ABadSimConnectCfgIsNamedOnTheStatusLineAndNothingConnects) {
    TempFolder here;
    // The client looks for SimConnect.cfg in the current folder, so the test moves into a fresh
    // one.
    clv::test::CurrentFolder current(here.path());
    // Port=fifty is no number, so this file yields no endpoint.
    here.write("SimConnect.cfg", "[SimConnect]\nProtocol=IPv4\nAddress=192.168.1.20\nPort=fifty\n");
    startStandIn(scenario());
    startClient();
    const std::string problem = "SimConnect.cfg: Port=fifty is not a port number from 1 to 65535";
    // Waits for two status lines: the waiting line, which names no endpoint, and the problem with
    // the file.
    ASSERT_TRUE(waitFor([&] { return statusLines().size() >= 2; })) << logText();
    EXPECT_EQ(statusLines(), (std::vector<std::string>{"Waiting for MSFS 2024 ...", problem}));
    // More failed attempts follow during this pause; the problem must not be shown again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // more attempts: said once
    EXPECT_EQ(statusLines().size(), 2u);
    EXPECT_TRUE(logged("===> " + problem)) << logText();
    EXPECT_FALSE(simConnected);
    EXPECT_TRUE(standIn->log("SimConnect_Open").empty());
    // Mended, the next attempt connects, and says where.
    const std::string endpoint = "127.0.0.1:" + std::to_string(standIn->simPort());
    here.write("SimConnect.cfg",
               "[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=" + std::to_string(standIn->simPort()) + "\n");
    waitUntilRunning();
    // The third status line names the endpoint now taken from the file.
    EXPECT_EQ(statusLines().at(2), "Waiting for MSFS 2024 at " + endpoint + " ...");
    const std::string file = (std::filesystem::current_path() / "SimConnect.cfg").string();
    // With a file present, the log says where the endpoint came from and that the port variable is
    // ignored.
    EXPECT_TRUE(logged("SimConnect endpoint " + endpoint + " (" + file +
                       " [SimConnect]; $CLV_SIMCONNECT_PORT is not used with a SimConnect.cfg)"))
        << logText();
}

TEST_F(SimClientThread, ASimConnectCfgWrittenTheSdksWayWinsOverThePortVariableAndTheLogNamesIt) {
    TempFolder here;
    clv::test::CurrentFolder current(here.path());
    startStandIn(scenario());
    // The variable points where nothing listens: only the file's port can connect.
    const clv::test::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    port.emplace(kSimConnectPortVariable, std::to_string(refusing.port()).c_str());
    const std::string simPort = std::to_string(standIn->simPort());
    // The file starts with a UTF-8 byte order mark and a comment line, uses CRLF line ends,
    // mixed-case keys with spaces around '=', and extra keys. The first section, [SimConnect.0],
    // is the one that is used; the pipe section after it is not.
    here.write("SimConnect.cfg", "\xEF\xBB\xBF; the simulator on this PC\r\n[SimConnect.0]\r\nProtocol=Ipv4\r\n"
                                 "address = 127.0.0.1\r\nPORT = " +
                                     simPort + "\r\nMaxReceiveSize=41088\r\nDisableNagle=1\r\n\r\n"
                                               "[SimConnect.1]\r\nProtocol=Pipe\r\n");
    startClient();
    waitUntilRunning();
    EXPECT_EQ(statusLines().at(0), "Waiting for MSFS 2024 at 127.0.0.1:" + simPort + " ...");
    const std::string file = (std::filesystem::current_path() / "SimConnect.cfg").string();
    // The endpoint and its section are logged once.
    EXPECT_EQ(timesLogged("SimConnect endpoint 127.0.0.1:" + simPort + " (" + file +
                          " [SimConnect.0]; $CLV_SIMCONNECT_PORT is not used with a SimConnect.cfg)"),
              1)
        << logText();
    // The client connects only once.
    EXPECT_EQ(standIn->log("SimConnect_Open").size(), 1u);
}

TEST_F(SimClientThread, AnotherSimulatorIsRefusedOnTheErrorLineAndTheLinkIsClosedForTheRun) {
    struct Case {
        std::string simulator;
        bool msfs2020;
        std::string error;
    };
    // A simulator of another name fails with error 77. The 2020 simulator while MSFS_2020 is unset
    // fails with error 71. Both texts are shown on the error line.
    for (const Case& c :
         {Case{"Prepar3D", false, "77: \"Prepar3D\" not being MSFS 2020 or MSFS 2024 connects ... ? "},
          Case{"KittyHawk", false,
               "71: MSFS 2020 is running ..., switch Sim or toggle the Install path checkbox of Calvorinth"}}) {
        SCOPED_TRACE(c.simulator);
        gf_resetSimLink();
        gf_nullUiPort().clear();
        MSFS_2020.value = c.msfs2020;
        startStandIn(scenario(c.simulator));
        startClient();
        // The thread ends by itself.
        ASSERT_TRUE(waitFor([] { return simConnectFailed.load(); }));
        gf_waitForSimClientEnd();
        EXPECT_EQ(errorLines(), std::vector<std::string>{c.error});
        EXPECT_EQ(simConnectHandle.load(), SimConnectHandle{});
        // A refused simulator does not stop the run: no stop is requested and the exit reason is
        // still NotYetSet.
        EXPECT_FALSE(stopRequested);
        EXPECT_EQ(exitReason, ExitReason::NotYetSet);
        EXPECT_TRUE(waitFor([&] { return !standIn->log("SimConnect_Close").empty(); }));
        // Nothing more is sent in this run: the run thread's requests stay home.
        gf_requestUserAcData();
        EXPECT_EQ(standIn->log("SimConnect_RequestDataOnSimObject").size(), 0u);
        stopClient();
        standIn.reset();
    }
}

TEST_F(SimClientThread, TheSimulatorsShutdownEndsTheRunWithSimWasClosed) {
    startStandIn(scenario());
    startClient();
    waitUntilRunning();
    EXPECT_EQ(standIn->stop(), 0);
    // Losing the simulator requests a stop with SimWasClosed and no restart delay.
    ASSERT_TRUE(waitFor([] { return stopRequested.load(); }));
    EXPECT_FALSE(simRunning);
    EXPECT_EQ(exitReason, ExitReason::SimWasClosed);
    EXPECT_EQ(restartDelay, 0);
    bool noticed = false;
    // The notice is matched by its end, whatever text comes before it on the line.
    for (const auto& line : clv::test::lines(logText())) {
        noticed = noticed || line.ends_with(" Flight Simulator no longer connected, Calvorinth will stop ...");
    }
    EXPECT_TRUE(noticed);
    gf_waitForSimClientEnd();
    // Unlike a requested stop, the simulator's shutdown sets simConnectFailed.
    EXPECT_TRUE(simConnectFailed);
    EXPECT_EQ(simConnectHandle.load(), SimConnectHandle{});
}
