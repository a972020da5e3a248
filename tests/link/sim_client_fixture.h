#pragma once
// The SimConnect thread's tests against the stand-in simulator running as its own
// program: a scenario, the thread started and stopped, the inbox read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/sim_client.h"
#include "link/sim_events.h"
#include "link/sim_hooks.h"
#include "link/sim_ids.h"
#include "link/sim_queues.h"
#include "sim_test_support.h"
#include "support/temp_folder.h"

namespace clv::test {

inline constexpr const char* kInstalled = "Airbus A320 Neo Lufthansa";

inline nlohmann::json scenario(const std::string& simulator = "SunRise") {
    return nlohmann::json{{"simulator", simulator},
                          {"frame_rate", 60},
                          {"data_period_ms", 100},
                          {"ground_elevation_ft", 360},
                          {"user", {{"lat", 50.0333}, {"lon", 8.5706}, {"alt_ft", 366}, {"on_ground", true}}},
                          {"installed_titles", {kInstalled}}};
}

class SimClientThread : public SimLinkTest {
protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        SimLinkHooks hooks;
        hooks.reserveUserStand = [this] { ++reservedStands; };
        gf_setSimLinkHooks(hooks);
    }
    void TearDown() override {
        stopClient();
        standIn.reset();
        SimLinkTest::TearDown();
    }

    // `handed`: a bound socket the stand-in listens on (--port-fd), else the port it is given or takes.
    void startStandIn(const nlohmann::json& s, std::vector<std::string> args = {}, int handed = -1) {
        args.push_back("--scenario");
        args.push_back(clv::test::writeScenario(dir, s));
        if (handed >= 0) {
            args.push_back("--port-fd");
            args.push_back(std::to_string(handed));
        } else if (std::find(args.begin(), args.end(), "--port") == args.end()) {
            args.push_back("--port");
            args.push_back("0");
        }
        standIn.emplace(args, handed);
        port.emplace(kSimConnectPortVariable, std::to_string(standIn->simPort()).c_str());
    }
    void startClient() { client = std::jthread(SimClient); }
    void stopClient() {
        if (client.joinable()) {
            client.request_stop();
            client.join();
        }
    }
    // Connected and told that the flight runs, as the run thread waits for it.
    void waitUntilRunning() {
        ASSERT_TRUE(waitFor([] { return simConnected && simRunning; })) << logText();
    }
    // The user aircraft is known: the run thread asks until its data has come.
    void waitForUserData() {
        ASSERT_TRUE(waitFor([] {
            gf_requestUserAcData();
            return waitFor([] { return userAcDataReceived.load(); }, std::chrono::milliseconds(100));
        }));
    }
    // The engine's by-type request of every tick, until the condition holds.
    template <class Condition>
    bool tickUntil(Condition condition) {
        return waitFor([&] {
            {
                std::lock_guard lock(simQueueMutex);
                SimConnect_RequestDataOnSimObjectType(simConnectHandle, REQUEST_AC_IN_RANGE, DEF_AC_IN_RANGE, 20000,
                                                      ScObjectType::Aircraft);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return condition();
        });
    }

    TempFolder dir;
    std::optional<StandInProcess> standIn;
    std::optional<ScopedEnv> port;
    std::jthread client;
    std::atomic<int> reservedStands{0};
    std::vector<SimEvent> events;

    // How often the log holds exactly this line.
    long timesLogged(const std::string& line) const {
        const auto all = clv::test::lines(logText());
        return std::count(all.begin(), all.end(), line);
    }

    // Collects the inbox; the first event of the kind (and hexid when given).
    std::optional<SimEvent> event(SimEventKind kind, std::uint32_t hexid = 0) {
        gf_takeSimEvents(events);
        for (const auto& e : events) {
            if (e.kind == kind && (hexid == 0 || e.hexidOrFlag == hexid)) return e;
        }
        return std::nullopt;
    }
};

}  // namespace clv::test
