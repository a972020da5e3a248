// The SimConnect thread during a flight, against the stand-in simulator running as its
// own program: the user aircraft's data, the flight's events, AI aircraft and flight plans.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "core/folders.h"
#include "link/sim_client.h"
#include "link/sim_events.h"
#include "link/sim_flight_plan.h"
#include "link/sim_ids.h"
#include "link/sim_queues.h"
#include "sim_client_fixture.h"
#include "sim_test_support.h"
#include "support/restore.h"

using namespace clv;
using clv::test::kInstalled;
using clv::test::Restore;
using clv::test::scenario;
using clv::test::SimClientThread;
using clv::test::TempFolder;
using clv::test::waitFor;
using nlohmann::json;

TEST_F(SimClientThread, SimOnGroundRepliesDriveTheDataSteps) {
    startStandIn(scenario());
    startClient();
    waitUntilRunning();
    waitForUserData();
    // Each exchange takes one newDataStep flag set by the client thread and resets it to false, so
    // each of the three steps must be a fresh reply.
    ASSERT_TRUE(gf_requestSimOnGround());
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(waitFor([] {
            bool expected = true;
            return newDataStep.compare_exchange_strong(expected, false);
        }));
    }
    EXPECT_TRUE(userOnGroundKnown);
    EXPECT_TRUE(userOnGround);
    standIn->command({{"cmd", "set_user"}, {"on_ground", false}, {"agl_ft", 1500}});
    EXPECT_TRUE(waitFor([] { return !userOnGround; }));
    EXPECT_EQ(userObjectId, 1u);
}

TEST_F(SimClientThread, ATeleportEndsTheRunWithNewFlight) {
    startStandIn(scenario());
    startClient();
    waitUntilRunning();
    waitForUserData();
    EXPECT_FALSE(stopRequested);
    standIn->command({{"cmd", "teleport"}, {"lat", 50.5}, {"lon", 8.5706}});  // 28 nm north
    // The teleport is only seen in a user data reply, so the request is repeated, each time
    // waiting up to 100 ms for the stop.
    ASSERT_TRUE(waitFor([] {
        gf_requestUserAcData();
        return waitFor([] { return stopRequested.load(); }, std::chrono::milliseconds(100));
    }));
    EXPECT_EQ(exitReason, ExitReason::NewFlight);
    EXPECT_EQ(restartDelay, 45);
    EXPECT_TRUE(logged("Teleport"));
}

TEST_F(SimClientThread, ALoadedFlightEndsTheRunWithNewFlightInEitherForm) {
    struct Case {
        const char* as;
        const char* logLine;
    };
    // Each form gets a fresh link, fresh stop flags and a zeroed stand count, so the second case
    // cannot pass on the first case's state.
    for (const Case& c : {Case{"filename", "===> SimConnect: New file event"},
                          Case{"event", "Simconnect: flight loaded event"}}) {
        SCOPED_TRACE(c.as);
        gf_resetSimLink();
        gf_clearStopFlags();
        reservedStands = 0;
        startStandIn(scenario());
        startClient();
        waitUntilRunning();
        ASSERT_TRUE(standIn->command({{"cmd", "flight_loaded"}, {"as", c.as}})["ok"].get<bool>());
        ASSERT_TRUE(waitFor([] { return stopRequested.load(); }));
        EXPECT_EQ(exitReason, ExitReason::NewFlight);
        EXPECT_EQ(restartDelay, 45);
        EXPECT_TRUE(logged(c.logLine));
        // The fixture's reserveUserStand hook counts calls: exactly one per loaded flight.
        EXPECT_EQ(reservedStands, 1);
        stopClient();
        standIn.reset();
    }
}

TEST_F(SimClientThread, CreatesBindsAndRemovesAiAircraftThroughTheQueues) {
    startStandIn(scenario());
    startClient();
    waitUntilRunning();
    waitForUserData();
    // Every request has the same position; only title, callsign and hexid differ.
    auto request = [](std::string title, std::string callsign, std::uint32_t hexid) {
        AcCreateRequest r;
        r.position = ScInitPosition{50.034, 8.571, 0.0, 0.0, 0.0, 250.0, 1, 0};
        r.title = std::move(title);
        r.callsign = std::move(callsign);
        r.hexid = hexid;
        return r;
    };
    // The test expects the installed title to become a live object and the uninstalled title to
    // fail. It expects the starred callsign with hexid 500 to be bound as a static object.
    gf_queueCreateAc(request(kInstalled, "DLH4AB", 20001));
    gf_queueCreateAc(request("Not Installed 747", "BAW1", 20002));
    gf_queueCreateAc(request(kInstalled, "STAT1*", 500));

    // event() keeps adding to the same events vector, so an event taken in an earlier poll still
    // counts toward the condition.
    ASSERT_TRUE(tickUntil([&] {
        return event(SimEventKind::LiveObjectBound, 20001) && event(SimEventKind::StaticObjectBound, 500) &&
               event(SimEventKind::CreationFailed, 20002);
    }));
    const SimEvent live = *event(SimEventKind::LiveObjectBound, 20001);
    // A failed creation carries object id 0.
    EXPECT_EQ(event(SimEventKind::CreationFailed, 20002)->objectId, 0u);
    // The freeze flags come after binding, so the test waits for them before checking the
    // callsign, release and all three freezes.
    ASSERT_TRUE(waitFor([&] {
        const json o = standIn->command({{"cmd", "object"}, {"id", live.objectId}})["object"];
        return o["freeze"]["attitude"].get<bool>();
    }));
    const json o = standIn->command({{"cmd", "object"}, {"id", live.objectId}})["object"];
    EXPECT_EQ(o["atc_id"], "DLH4AB");
    EXPECT_TRUE(o["released"].get<bool>());
    EXPECT_EQ(o["freeze"], json({{"lat_lon", true}, {"altitude", true}, {"attitude", true}}));

    // What the user sees with the dump command.
    const std::string dumpCommand = fmt::format("{} dump --control-port {}", CLV_SIMSTANDIN_PATH, standIn->controlPort());
    std::string dump;
    // The dump tool's output is read through a pipe, and an exit status of 0 means the dump itself
    // succeeded.
    if (FILE* p = ::popen(dumpCommand.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) dump.append(buffer, n);
        EXPECT_EQ(::pclose(p), 0);
    }
    EXPECT_NE(dump.find("DLH4AB"), std::string::npos) << dump;
    // Two objects exist: the live and the static one, since the uninstalled title never became an
    // object.
    EXPECT_NE(dump.find("2 AI objects"), std::string::npos) << dump;

    gf_queueRemoveAc(live.objectId);
    ASSERT_TRUE(waitFor([&] {
        auto removed = event(SimEventKind::ObjectRemoved);
        return removed && removed->objectId == live.objectId;
    }));
    // After the live object is removed, only the static object is left.
    EXPECT_EQ(standIn->command({{"cmd", "status"}})["ai_objects"], 1);
}

TEST_F(SimClientThread, AHandedOverFlightPlanIsReadByTheSimulator) {
    // The simulator of SimConnect.cfg's default address runs on this PC, whatever
    // was thought before the connection: it gets the file's own path, not the share.
    gf_setSimAddress("192.168.1.20");
    const Restore share(SIM_PC_FLIGHT_PLAN_FOLDER.value, "\\\\MYPC\\calvorinth\\orig_dest");
    startStandIn(scenario());
    startClient();
    waitUntilRunning();
    // The connection decides that the simulator is on this PC, despite the remote address set
    // before it.
    EXPECT_FALSE(gf_simOnOtherPc());
    const json added = standIn->command({{"cmd", "add_object"}, {"title", kInstalled}, {"atc_id", "DLH9"}});
    const auto id = added["id"].get<std::uint32_t>();
    TempFolder data;
    const Restore dataFolder(g_programDataFolder, data / "Calvorinth");
    ASSERT_TRUE(gf_createPlnFolder());
    const auto path = flightPlanFolder / gf_plnPath(id);
    ASSERT_EQ(gf_writePln(path, 3, "EG<LL", "K&JFK"), "");
    {
        std::lock_guard lock(simQueueMutex);
        ASSERT_TRUE(gf_setFlightPlanLocked(id, path.string()));
        ASSERT_EQ(SimConnect_AISetAircraftFlightPlan(simConnectHandle, id, (flightPlanFolder / "1.pln").c_str(),
                                                     REQUEST_FLIGHT_PLAN),
                  kScOk);
    }
    ASSERT_TRUE(waitFor([&] { return logged("===> Simconnect exception: load flight plan failed"); }));
    const json plan = standIn->command({{"cmd", "object"}, {"id", id}})["object"]["flight_plan"];
    EXPECT_EQ(plan["type"], "IFR");
    EXPECT_EQ(plan["departure"], "EG<LL");
    EXPECT_EQ(plan["destination"], "K&JFK");
    EXPECT_EQ(standIn->log("SimConnect_AISetAircraftFlightPlan")[0]["path"], path.string());
    // The folder created for the plan is removed at the end.
    EXPECT_TRUE(gf_removeFlightPlanFolder());
}
