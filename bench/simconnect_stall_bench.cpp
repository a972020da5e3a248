// A simulator that stops reading and then reads again: how soon the aircraft it
// shows are where the program has them now. 300 moving objects get a position
// block in every frame at 30 frames a second (about 750 KB/s), through a relay
// with a 64 KiB receive buffer that stops reading for stall_s seconds and then
// reads at most rate_KBps KB a second (0: as fast as it comes) for 30 s.
//
// Goal: within 10 s after the relay reads again, at least 90 % of the objects
// stand at a position made after that moment (recovery_s, current_at_10s), and
// what waits unsent stays within the objects (most_unsent_KiB). While the rate
// is below the load, age_s tells how old the positions in the simulator are at
// the end. These runs take minutes: run them by name, e.g.
//   clv_bench --benchmark_filter=BM_PositionsAfterAStall
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/lagging_relay.h"
#include "link/sim_client.h"
#include "link/sim_ids.h"
#include "link/sim_queues.h"
#include "platform/simconnect.h"
#include "tools/simstandin/standin.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kFirstStallObject = 1001;
constexpr int kObjects = 300;
constexpr auto kFrame = std::chrono::microseconds(33333);
constexpr auto kWarmUp = 3s;
constexpr auto kReading = 30s;  // after the stall, at the rate
// A position's latitude tells the frame that made it.
constexpr double kBaseLatitude = 10.0;
constexpr double kPerFrame = 1e-5;

void lf_dropReplies(const clv::ScRecv*, std::uint32_t, void*) {}

// The frame of each object's position in the stand-in now (-1 where none arrived).
std::vector<long> lf_framesInSim(clv::standin::SimStandIn& sim) {
    std::vector<long> frames(kObjects, -1);
    const nlohmann::json objects = sim.command({{"cmd", "objects"}})["objects"];
    for (const auto& o : objects) {
        const auto id = o["id"].get<std::uint32_t>();
        if (id < kFirstStallObject || id >= kFirstStallObject + kObjects) continue;
        const double frame = (o["lat"].get<double>() - kBaseLatitude) / kPerFrame;
        if (frame > -0.5) frames[id - kFirstStallObject] = std::lround(frame);
    }
    return frames;
}

void BM_PositionsAfterAStall(benchmark::State& state) {
    const auto stall = std::chrono::seconds(state.range(0));
    const std::uint64_t rate = static_cast<std::uint64_t>(state.range(1)) * 1000;
    clv::standin::SimStandIn sim;
    clv::standin::StandInOptions options;
    options.scenario.frameRate = 0;
    sim.start(options);
    clv::bench::LaggingRelay relay;
    const std::uint16_t port = relay.start(sim.simPort());
    setenv(clv::kSimConnectPortVariable, std::to_string(port).c_str(), 1);
    clv::SimConnectHandle handle{};
    if (SimConnect_Open(&handle, "Calvorinth", nullptr, 0, nullptr, 0) != clv::kScOk) {
        state.SkipWithError("the stand-in cannot be reached");
        return;
    }
    gf_registerSimConnect(handle);
    for (int i = 0; i < kObjects; ++i) {
        sim.command({{"cmd", "add_object"}, {"id", kFirstStallObject + i}, {"lat", 0.0}, {"lon", 0.0}});
    }
    simConnectHandle = handle;
    simConnectFailed = false;
    std::atomic<bool> done{false};
    std::thread dispatching([&] {
        while (!done) {
            SimConnect_CallDispatch(handle, lf_dropReplies, nullptr);
            std::this_thread::sleep_for(1ms);
        }
    });

    double recovery = -1.0;
    double currentAt10s = 0.0;
    double ageMedian = 0.0;
    double ageMost = 0.0;
    std::size_t mostUnsent = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const auto resume = begin + kWarmUp + stall;
        const auto end = resume + kReading;
        long frame = 0;
        long resumeFrame = -1;
        auto nextLook = resume;
        for (auto next = begin; Clock::now() < end; next += kFrame, ++frame) {
            std::this_thread::sleep_until(next);
            const auto now = Clock::now();
            relay.stalled = now >= begin + kWarmUp && now < resume;
            relay.bytesPerSecond = now >= resume ? rate : 0;
            if (now >= resume && resumeFrame < 0) resumeFrame = frame;
            {
                std::lock_guard lock(simQueueMutex);
                for (int i = 0; i < kObjects; ++i) {
                    clv::AiPositionUpdate u;
                    u.objectId = kFirstStallObject + static_cast<std::uint32_t>(i);
                    u.block.latitude = kBaseLatitude + static_cast<double>(frame) * kPerFrame;
                    u.block.longitude = 8.5;
                    u.block.altitude = 1000.0;
                    sendPositions->push_back(u);
                }
            }
            gf_queueNavLights(kFirstStallObject + static_cast<std::uint32_t>(frame % kObjects), frame % 2);
            gf_onFrame();
            clv::ScSendCounters counters;
            gf_simConnectSendCounters(handle, counters);
            mostUnsent = std::max(mostUnsent, counters.unsent);
            if (resumeFrame >= 0 && now >= nextLook && (recovery < 0.0 || now < resume + 10s)) {
                nextLook = now + 100ms;
                const std::vector<long> frames = lf_framesInSim(sim);
                const auto current = std::count_if(frames.begin(), frames.end(), [&](long f) { return f >= resumeFrame; });
                const double share = static_cast<double>(current) / kObjects;
                const double since = std::chrono::duration<double>(now - resume).count();
                if (since <= 10.0) currentAt10s = share;
                if (recovery < 0.0 && share >= 0.9) recovery = since;
            }
        }
        std::vector<long> frames = lf_framesInSim(sim);
        std::vector<double> ages;
        for (long f : frames) ages.push_back(static_cast<double>(frame - f) * std::chrono::duration<double>(kFrame).count());
        std::sort(ages.begin(), ages.end());
        ageMedian = ages[ages.size() / 2];
        ageMost = ages.back();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
    done = true;
    dispatching.join();
    simConnectHandle = clv::SimConnectHandle{};
    SimConnect_Close(handle);
    sim.stop();

    state.counters["recovery_s"] = recovery;
    state.counters["current_at_10s"] = currentAt10s;
    state.counters["age_s_p50"] = ageMedian;
    state.counters["age_s_max"] = ageMost;
    state.counters["most_unsent_KiB"] = static_cast<double>(mostUnsent) / 1024.0;
    state.counters["relay_KBps"] =
        static_cast<double>(relay.forwarded) / 1000.0 / std::chrono::duration<double>(kWarmUp + stall + kReading).count();
}

}  // namespace

BENCHMARK(BM_PositionsAfterAStall)
    ->ArgNames({"stall_s", "rate_KBps"})
    ->Args({60, 0})
    ->Args({60, 400})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
