// The demo's set-up, program and stand-ins as scripts/run starts them, in a
// network namespace of the test's own whose ephemeral port range is the
// program's traffic port: every socket that sends or connects unbound is given
// that port. The stand-ins' sockets keep away from it, the traffic reader binds
// it, and the feed's traffic becomes AI aircraft.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/udp_receiver.h"
#include "product_run_support.h"
#include "support/private_network.h"

namespace clv::test {
namespace {

// The demo's ports (scripts/run's defaults), free in a namespace of the test's own.
constexpr std::uint16_t kSimConnect = 50500;
constexpr std::uint16_t kControl = 50501;
constexpr std::uint16_t kLink = 10747;
constexpr std::uint16_t kTraffic = kTrafficPort;
constexpr std::uint16_t kQnh = kQnhPort;

class DemoPortsEndToEnd : public DemoDataRun {};

TEST_F(DemoPortsEndToEnd, TheStandInsLeaveTheProgramItsTrafficPortWhenTheSystemWouldGiveThemNothingElse) {
    OnePortNetwork network(kTraffic);
    if (!network.entered()) GTEST_SKIP() << "no network namespace of the test's own: " << network.error();

    // What scripts/run exports to everything it starts.
    const std::map<std::string, std::string> ports{{"CLV_SIMCONNECT_PORT", std::to_string(kSimConnect)},
                                                   {"CLV_SIMSTANDIN_CONTROL_PORT", std::to_string(kControl)},
                                                   {"CLV_TRAFFIC_PORT", std::to_string(kTraffic)},
                                                   {"CLV_QNH_PORT", std::to_string(kQnh)},
                                                   {"CLV_RT_LINK_PORT", std::to_string(kLink)}};
    ChildProcess sim;
    sim.start(gf_toolPath("simstandin"),
              {"--scenario", writeZurichScenario().string(), "--community",
               (folder / "demo_sim" / "Community").string(), "--port", std::to_string(kSimConnect), "--control-port",
               std::to_string(kControl)},
              folder.path(), ports, folder / "logs" / "simstandin.txt");
    ASSERT_TRUE(sim.waitForOutput("simstandin: simconnect port", kStepLimit));
    simControlPort = kControl;
    writeDemoParameters(kLink);
    ChildProcess program;
    auto environment = userFolders();
    environment.insert(ports.begin(), ports.end());
    environment["DISPLAY"] = display;
    program.start(CLV_PROGRAM_PATH, {}, work, environment, folder / "logs" / "calvorinth.txt");
    // The link stand-in is not told the traffic port; its weather datagrams go out
    // before the program binds that port.
    ChildProcess link;
    link.start(gf_toolPath("feedstandin"),
               {"--tcp", std::to_string(kLink), "--qnh", "1013", "--qnh-every", "1", "--qnh-port",
                std::to_string(kQnh)},
               folder.path(), ports, folder / "logs" / "feedstandin_link.txt");
    ChildProcess traffic;
    const auto everything = [&] {
        return report({{"program", &program}, {"feedstandin link", &link}, {"feedstandin traffic", &traffic},
                       {"simstandin", &sim}});
    };
    ASSERT_TRUE(gf_waitWhileRunning(
        {&program, &sim, &link}, [&] { return logHas("Traffic Reader connected") || logHas("bind to stream socket"); },
        kStepLimit))
        << everything();
    ASSERT_FALSE(logHas("bind to stream socket failed")) << everything();

    folder.write("traffic.trk",
                 "every 1\n"
                 "aircraft hexid=4934004 callsign=SWR143 type=A320 reg=HB-JLT airline=SWR from=LFPG to=LSZH "
                 "category=A3\n"
                 "  0 47.5500 8.4000 5000 180 90.0 0 air\n"
                 "  180 47.5500 8.7000 5000 180 90.0 0 air\n");
    traffic.start(gf_toolPath("feedstandin"),
                  {"--script", (folder / "traffic.trk").string(), "--traffic-port", std::to_string(kTraffic)},
                  folder.path(), ports, folder / "logs" / "feedstandin_traffic.txt");
    ControlLink control(kControl);
    ASSERT_TRUE(control.connected());
    std::size_t objects = 0;
    const bool created = gf_waitWhileRunning(
        {&program, &sim, &link},
        [&] {
            objects = control.aiObjects().value_or(objects);
            return objects >= 1;
        },
        kStepLimit);
    EXPECT_TRUE(created) << everything();
    EXPECT_EQ(objects, 1u) << everything();
    EXPECT_FALSE(logHas("1001: RT error")) << everything();

    for (ChildProcess* child : {&traffic, &program, &link, &sim}) {
        child->signal(SIGTERM);
        EXPECT_EQ(child->waitForExit(kExitLimit), std::optional<int>(0)) << everything();
    }
}

}  // namespace
}  // namespace clv::test
