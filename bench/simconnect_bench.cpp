// One "Frame" of the SimConnect thread that sends 300 position blocks: the time
// it holds simQueueMutex (the whole frame handler, which runs under the lock).
// Goal: at most 1.5 ms, also the largest frame while the simulator stalls and
// resumes, and against a simulator that lags at most 2 writes per frame refused
// by its full socket. On a busy machine a frame's wall time (max_us) also counts
// the time its thread did not run; max_cpu_us and page_faults_in_frames tell
// what the frame itself cost.
//
// Frames come every kFrameInterval (a frame rate far above a simulator's) with the
// dispatch loop running between them, as in the program. lagging:0 talks to the
// stand-in directly; lagging:1 and 2 put a relay between them that acts as a
// simulator across a network falling behind: its socket takes little, and it
// reads nothing for a while, 1.5 s of every 2.5 s (1) or once for 6 s, far longer
// than 8 MiB of blocks takes at this frame rate (2).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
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

constexpr std::uint32_t kFirstObject = 1001;
constexpr int kPositions = 300;
constexpr auto kFrameInterval = std::chrono::milliseconds(5);
constexpr auto kDispatchEvery = std::chrono::milliseconds(1);  // as the SimConnect thread does

// Whether the relay reads at `t` into the run.
bool lf_stalled(std::int64_t lagging, std::chrono::steady_clock::duration t) {
    using std::chrono::milliseconds;
    if (lagging == 1) return t % milliseconds(2500) >= milliseconds(1000);
    return lagging == 2 && t >= milliseconds(2000) && t < milliseconds(8000);
}

void lf_ignoreReplies(const clv::ScRecv*, std::uint32_t, void*) {}

// The calling thread's CPU time and the page faults it took: a frame's wall time
// also counts the time the thread was not running at all (a busy machine), its
// CPU time only what it did, memory it touched for the first time included.
struct ThreadUse {
    double cpu = 0.0;
    long pageFaults = 0;
};

ThreadUse lf_threadUse() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    rusage r{};
    ::getrusage(RUSAGE_THREAD, &r);
    return ThreadUse{static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9, r.ru_minflt + r.ru_majflt};
}

void BM_FrameWith300Positions(benchmark::State& state) {
    clv::standin::SimStandIn sim;
    clv::standin::StandInOptions options;
    options.scenario.frameRate = 0;
    sim.start(options);
    clv::bench::LaggingRelay relay;
    const std::int64_t lagging = state.range(0);
    const std::uint16_t port = lagging != 0 ? relay.start(sim.simPort()) : sim.simPort();
    setenv(clv::kSimConnectPortVariable, std::to_string(port).c_str(), 1);
    clv::SimConnectHandle handle{};
    if (SimConnect_Open(&handle, "Calvorinth", nullptr, 0, nullptr, 0) != clv::kScOk) {
        state.SkipWithError("the stand-in cannot be reached");
        return;
    }
    gf_registerSimConnect(handle);
    for (int i = 0; i < kPositions; ++i) {
        sim.command({{"cmd", "add_object"}, {"id", kFirstObject + i}});
    }
    simConnectHandle = handle;
    simConnectFailed = false;

    std::vector<double> frames;
    std::vector<double> framesCpu;
    long pageFaults = 0;  // in frames
    clv::ScSendCounters first;
    gf_simConnectSendCounters(handle, first);
    std::size_t mostUnsent = 0;
    std::size_t fullFrames = 0;    // frames that left the socket full
    std::uint64_t mostFailed = 0;  // in one frame and the dispatches after it
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        relay.stalled = lf_stalled(lagging, std::chrono::steady_clock::now() - begin);
        {
            std::lock_guard lock(simQueueMutex);
            for (int i = 0; i < kPositions; ++i) {
                clv::AiPositionUpdate u;
                u.objectId = kFirstObject + static_cast<std::uint32_t>(i);
                u.block.latitude = 50.0 + i * 1e-4;
                u.block.longitude = 8.5;
                u.block.altitude = 1000.0;
                sendPositions->push_back(u);
            }
        }
        clv::ScSendCounters before;
        gf_simConnectSendCounters(handle, before);
        const ThreadUse used = lf_threadUse();
        const auto start = std::chrono::steady_clock::now();
        gf_onFrame();
        const auto held = std::chrono::steady_clock::now() - start;
        const ThreadUse usedAfter = lf_threadUse();
        frames.push_back(std::chrono::duration<double>(held).count());
        framesCpu.push_back(usedAfter.cpu - used.cpu);
        pageFaults += usedAfter.pageFaults - used.pageFaults;
        state.SetIterationTime(frames.back());
        clv::ScSendCounters now;
        gf_simConnectSendCounters(handle, now);
        mostUnsent = std::max(mostUnsent, now.unsent);
        if (now.socketFull) ++fullFrames;
        // What the frame left in the send buffer goes out, and replies are read,
        // as the dispatch loop does until the next frame.
        do {
            SimConnect_CallDispatch(handle, lf_ignoreReplies, nullptr);
            std::this_thread::sleep_for(kDispatchEvery);
        } while (std::chrono::steady_clock::now() - start < kFrameInterval);
        gf_simConnectSendCounters(handle, now);
        mostFailed = std::max(mostFailed, now.failedSends - before.failedSends);
    }
    clv::ScSendCounters last;
    gf_simConnectSendCounters(handle, last);
    simConnectHandle = clv::SimConnectHandle{};
    SimConnect_Close(handle);
    sim.stop();

    // Writes per frame count the frame and the dispatches after it.
    const double n = static_cast<double>(std::max<std::size_t>(frames.size(), 1));
    state.counters["sends/frame"] = static_cast<double>(last.sends - first.sends) / n;
    state.counters["failed_sends/frame"] = static_cast<double>(last.failedSends - first.failedSends) / n;
    state.counters["most_failed_sends_in_a_frame"] = static_cast<double>(mostFailed);
    state.counters["most_unsent_KiB"] = static_cast<double>(mostUnsent) / 1024.0;
    state.counters["full_socket_frames"] = static_cast<double>(fullFrames) / n;
    if (!frames.empty()) {
        std::sort(frames.begin(), frames.end());
        state.counters["p99_us"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)] * 1e6;
        state.counters["max_us"] = frames.back() * 1e6;
        state.counters["frames_over_1.5ms"] =
            static_cast<double>(frames.end() - std::upper_bound(frames.begin(), frames.end(), 1.5e-3));
        state.counters["max_cpu_us"] = *std::max_element(framesCpu.begin(), framesCpu.end()) * 1e6;
    }
    state.counters["page_faults_in_frames"] = static_cast<double>(pageFaults);
}

}  // namespace

// A fixed count: every frame also waits its interval.
BENCHMARK(BM_FrameWith300Positions)
    ->ArgName("lagging")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
