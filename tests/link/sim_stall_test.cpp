// A simulator that stops reading, met by the frame handler: the run goes on
// however long it lasts, what waits stays within the objects, and once the
// simulator reads again it gets the newest positions and every command in order.
// Only our own bound on waiting requests ends the run, in one line that says so;
// closing the link says what never went out.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/sim_client.h"
#include "link/sim_events.h"
#include "link/sim_ids.h"
#include "link/sim_queues.h"
#include "platform/simconnect_wire.h"
#include "sim_test_support.h"
#include "support/sim_peer.h"

using namespace clv;
using clv::test::ArrivedCall;
using clv::test::ScopedEnv;
using clv::test::SimLinkTest;
using clv::test::SimPeer;

namespace {

constexpr std::uint32_t kFirstObject = 1001;
constexpr std::uint32_t kObjects = 300;
// A position block on the wire: the call's header and fields, then the block.
constexpr std::size_t kBlockCall = test::kSetDataOverhead + kAiPositionDataSize;
constexpr std::size_t kEventCall = kScCallHeaderSize + 5 * sizeof(std::uint32_t);
constexpr const char* kTitle = "Airbus A320 Neo Lufthansa";

// A position's latitude tells the frame that made it.
double latitudeOf(long frame) { return 10.0 + static_cast<double>(frame) * 1e-5; }

double latitudeIn(const ArrivedCall& block) {
    double latitude = 0.0;
    std::memcpy(&latitude, block.data.data(), sizeof latitude);
    return latitude;
}

bool isBlock(const ArrivedCall& a) { return a.kind == static_cast<std::uint32_t>(ScCallKind::SetDataOnSimObject); }

// The commands of a frame as the test reads them back: "kind object".
std::string commandText(std::uint32_t kind, std::uint32_t objectId) {
    return std::to_string(kind) + " " + std::to_string(objectId);
}

class SimStall : public SimLinkTest {
protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        ASSERT_EQ(SimConnect_Open(&handle, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
        ASSERT_TRUE(peer.accept());
        simConnectHandle = handle;
    }
    void TearDown() override {
        SimConnect_Close(simConnectHandle.exchange(SimConnectHandle{}));
        SimLinkTest::TearDown();
    }

    // A frame of the run: every object's position, made in frame `frame`, and the
    // commands the test queued; then the dispatch loop's turn.
    void frame(long n) {
        {
            std::lock_guard lock(simQueueMutex);
            for (std::uint32_t i = 0; i < kObjects; ++i) {
                AiPositionUpdate u;
                u.objectId = kFirstObject + i;
                u.block.latitude = latitudeOf(n);
                u.block.longitude = 8.5;
                sendPositions->push_back(u);
            }
        }
        gf_onFrame();
        SimConnect_CallDispatch(handle, test::gf_ignoreReplies, nullptr);
    }

    SimPeer peer;
    ScopedEnv port{kSimConnectPortVariable, peer.portText().c_str()};
    SimConnectHandle handle{};
};

}  // namespace

// The simulator reads nothing for 400 frames, 12 MB of position blocks, far
// more than the 8 MiB bound; commands come all the while.
TEST_F(SimStall, AStallLongerThanTheBoundKeepsTheRunAndTheSimulatorGetsTheNewestPositionsOnceItReads) {
    constexpr long kFrames = 400;
    static_assert(kFrames * kObjects * kBlockCall > kScMaxUnsent);
    std::vector<std::string> commands;  // as made, in order
    std::size_t commandBytes = 0;
    long fullAt = -1;  // the first frame after which the socket was full
    for (long n = 0; n < kFrames; ++n) {
        const std::uint32_t lit = kFirstObject + static_cast<std::uint32_t>(n) % kObjects;
        gf_queueNavLights(lit, static_cast<std::uint32_t>(n % 2));
        commands.push_back(commandText(static_cast<std::uint32_t>(ScCallKind::TransmitClientEvent), lit));
        commandBytes += kEventCall;
        if (n % 50 == 0) {
            AcCreateRequest create;
            create.title = kTitle;
            create.callsign = "DLH" + std::to_string(n);
            create.hexid = 0x3C0000 + static_cast<std::uint32_t>(n);
            gf_queueCreateAc(create);
            commands.push_back(commandText(static_cast<std::uint32_t>(ScCallKind::AICreateNonATCAircraft), 0));
            commandBytes += kScCallHeaderSize + gf_scFieldBytes<ScCreateAircraftCall>();
        }
        if (n % 100 == 99) {
            const std::uint32_t removed = 5001 + static_cast<std::uint32_t>(n);  // never moved
            gf_queueRemoveAc(removed);
            commands.push_back(commandText(static_cast<std::uint32_t>(ScCallKind::AIRemoveObject), removed));
            commandBytes += kScCallHeaderSize + 2 * sizeof(std::uint32_t);
        }
        frame(n);
        const ScSendCounters c = test::gf_sendCounters(handle);
        if (c.socketFull && fullAt < 0) fullAt = n;
        // What waits: a block per object at most, and the commands.
        ASSERT_LE(c.unsentBlocks, kObjects * kBlockCall) << "frame " << n;
        ASSERT_LE(c.unsent - c.unsentRequests - c.unsentBlocks, kScCallHeaderSize + 512) << "a partly written call";
        ASSERT_LE(c.unsentRequests, commandBytes) << "frame " << n;
        ASSERT_FALSE(stopRequested) << "frame " << n;
        ASSERT_FALSE(simConnectFailed) << "frame " << n;
    }
    ASSERT_GE(fullAt, 0) << "the socket never filled";
    ASSERT_LT(fullAt, kFrames / 4);

    ASSERT_TRUE(test::gf_drain(handle, peer));
    EXPECT_EQ(peer.malformed(), "");
    const std::vector<ArrivedCall>& arrived = peer.calls();
    for (std::size_t i = 0; i < arrived.size(); ++i) ASSERT_EQ(arrived[i].packetId, i + 1);
    std::vector<std::string> commandsArrived;
    std::vector<double> last(kObjects, 0.0);
    std::size_t blocks = 0;
    std::vector<std::uint32_t> creationIds;
    for (const ArrivedCall& a : arrived) {
        if (isBlock(a)) {
            ++blocks;
            ASSERT_GE(a.objectId, kFirstObject);
            ASSERT_LT(a.objectId, kFirstObject + kObjects);
            last[a.objectId - kFirstObject] = latitudeIn(a);
            continue;
        }
        if (a.kind == static_cast<std::uint32_t>(ScCallKind::Open)) continue;
        if (a.kind == static_cast<std::uint32_t>(ScCallKind::AICreateNonATCAircraft)) creationIds.push_back(a.packetId);
        commandsArrived.push_back(commandText(a.kind, a.objectId));
    }
    // Every object stands where the last frame put it.
    for (std::uint32_t i = 0; i < kObjects; ++i) EXPECT_EQ(last[i], latitudeOf(kFrames - 1)) << "object " << i;
    // Requests and commands all came, in their order.
    EXPECT_EQ(commandsArrived, commands);
    // The stall was not replayed: the frames up to the full socket went out, then
    // one block per object.
    EXPECT_LE(blocks, static_cast<std::size_t>(fullAt + 1) * kObjects + kObjects);
    // Creations are known by the send id they went out with.
    ASSERT_EQ(pendingCreations.size(), creationIds.size());
    for (std::size_t i = 0; i < creationIds.size(); ++i) EXPECT_EQ(pendingCreations[i].packetId, creationIds[i]);
    EXPECT_FALSE(stopRequested);
    EXPECT_TRUE(statusLines().empty());
}

// A removal made while the simulator does not read waits in our send buffer: it
// is told as gone out (RemovalSent), from when the engine's wait for its
// acknowledgement counts, only once the socket took it whole; at once when the
// socket takes it at once.
TEST_F(SimStall, ARemovalIsToldAsGoneOutOnceTheSocketTookItWhole) {
    constexpr std::uint32_t kRemoved = 5001;  // never moved
    const auto sentNow = [] {
        gf_reportRemovalsWritten();
        std::vector<SimEvent> events;
        gf_takeSimEvents(events);
        return std::count_if(events.begin(), events.end(), [](const SimEvent& e) {
            return e.kind == SimEventKind::RemovalSent && e.objectId == kRemoved;
        });
    };
    ASSERT_EQ(sentNow(), 0);
    for (bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "the simulator does not read" : "the socket takes it");
        long n = 0;
        while (stalled && !test::gf_sendCounters(handle).socketFull && n < 400) frame(n++);
        ASSERT_EQ(test::gf_sendCounters(handle).socketFull, stalled);
        gf_queueRemoveAc(kRemoved);
        frame(n++);
        frame(n++);
        if (stalled) {
            EXPECT_EQ(sentNow(), 0);
            ASSERT_TRUE(test::gf_drain(handle, peer));
        }
        EXPECT_EQ(sentNow(), 1);
        ASSERT_TRUE(test::gf_drain(handle, peer));
        EXPECT_EQ(sentNow(), 0) << "told once";
    }
}

// Our own bound ends the run for requests and commands, which a stall makes wait
// without end, and for a data block whose refusal the engine reports (its AI
// controls); positions it refuses are dropped without a word. One line says why.
struct BoundCase {
    const char* name;
    bool fillRequests;      // else data blocks, of objects of their own
    bool controlsAfterwards;  // the engine sets an aircraft's controls after the frame
    const char* waiting;    // what the line names, empty when the run goes on
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class SimStallBound : public SimStall, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(SimStallBound, OurOwnBoundEndsTheRunOnlyForWhatIsReportedAndOneLineSaysSo) {
    const BoundCase& c = GetParam();
    const std::string block(kAiPositionDataSize, 'x');
    for (std::uint32_t n = 0;; ++n) {
        const ScResult r = c.fillRequests ? SimConnect_AddToDataDefinition(handle, 499, "PLANE LATITUDE", "degrees")
                                          : SimConnect_SetDataOnSimObject(handle, DEF_AI_POSITION, 100000 + n, 0, 0,
                                                                          kAiPositionDataSize, block.data());
        if (r == kScSendBufferFull) break;
        ASSERT_EQ(r, kScOk);
    }
    const ScSendCounters full = test::gf_sendCounters(handle);
    ASSERT_GT(c.fillRequests ? full.unsentRequests : full.unsentBlocks, kScMaxUnsent);
    gf_queueRemoveAc(1001);
    gf_queueRemoveAc(1002);
    gf_queueNavLights(1003, 1);
    frame(0);
    if (c.controlsAfterwards) {
        // As the engine does on a landing: a refused call is reported.
        const AiControlsData controls{100.0, 0.0, 0.0};
        std::lock_guard lock(simQueueMutex);
        if (SimConnect_SetDataOnSimObject(handle, DEF_AI_CONTROLS, 1001, 0, 0, kAiControlsDataSize, &controls) !=
            kScOk) {
            gf_simConnectRequestError();
        }
    }

    const bool ended = c.waiting[0] != '\0';
    EXPECT_EQ(simConnectFailed.load(), ended);
    EXPECT_EQ(stopRequested.load(), ended);
    const std::size_t bytes = c.fillRequests ? full.unsentRequests : full.unsentBlocks;
    const std::string line = fmt::format(
        "===> SimConnect: {} bytes of {} wait unsent, above the bound of 8 MiB: the simulator stopped reading", bytes,
        c.waiting);
    EXPECT_EQ(clv::test::occurrences(logText(), "above the bound of"), ended ? 1 : 0) << logText();
    if (ended) {
        EXPECT_TRUE(logged(line)) << logText();
        EXPECT_EQ(exitReason, ExitReason::SimConnectError);
        EXPECT_EQ(restartDelay, 9);
        ASSERT_FALSE(statusLines().empty());
        EXPECT_EQ(statusLines().back(), "SimConnect request error: the simulator stopped reading");
    } else {
        EXPECT_TRUE(statusLines().empty());
        // The removals and the event went, the positions were dropped.
        EXPECT_EQ(test::gf_sendCounters(handle).unsentRequests,
                  full.unsentRequests + 2 * (kScCallHeaderSize + 2 * sizeof(std::uint32_t)) + kEventCall);
        EXPECT_EQ(test::gf_sendCounters(handle).unsentBlocks, full.unsentBlocks);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SimStallBound,
    ::testing::Values(BoundCase{"RequestsOverTheBound", true, false, "requests and commands"},
                      BoundCase{"BlocksOverTheBound", false, false, ""},
                      BoundCase{"BlocksOverTheBoundAndControlsRefused", false, true, "data blocks"}),
    [](const auto& info) { return std::string(info.param.name); });

// The link ends while calls wait behind a full socket: the log says how many
// never went out.
TEST_F(SimStall, ClosingTheLinkSaysHowManyCallsWereDropped) {
    SimConnect_Close(simConnectHandle.exchange(SimConnectHandle{}));
    SimPeer simulator;
    ScopedEnv simulatorPort(kSimConnectPortVariable, simulator.portText().c_str());
    std::jthread client(SimClient);
    ASSERT_TRUE(simulator.accept());
    // The registration arrives whole first; from then on the simulator reads nothing.
    const auto registered = [&simulator] {
        simulator.readNow();
        const auto& calls = simulator.calls();
        return !calls.empty() &&
               calls.back().kind == static_cast<std::uint32_t>(ScCallKind::SetNotificationGroupPriority);
    };
    ASSERT_TRUE(test::waitFor(registered));
    const SimConnectHandle h = simConnectHandle;
    // Client events until the socket is full, then a frame of positions.
    while (!test::gf_sendCounters(h).socketFull) {
        for (int i = 0; i < 100; ++i) gf_queueNavLights(kFirstObject, 1);
        gf_onFrame();
    }
    const std::size_t events = test::gf_sendCounters(h).unsent;
    ASSERT_EQ(test::gf_sendCounters(h).unsentBlocks, 0u);
    {
        std::lock_guard lock(simQueueMutex);
        for (std::uint32_t i = 0; i < kObjects; ++i) sendPositions->push_back(AiPositionUpdate{{}, kFirstObject + i});
    }
    gf_onFrame();
    client.request_stop();
    client.join();
    // Every waiting event is whole but the first, which may be partly written.
    const std::size_t calls = (events + kEventCall - 1) / kEventCall + kObjects;
    EXPECT_TRUE(logged(fmt::format("===> SimConnect closed ok; {} calls still unsent are dropped ({} bytes, {} of "
                                   "them data blocks)",
                                   calls, events + kObjects * kBlockCall, kObjects)))
        << logText();
}

// A removal the run sends after the simulator reset the connection fails, but the
// simulator failed no request: the run is left to the SimConnect thread, which
// ends it for the closed simulator. A failure on a connection that is still there
// stays a request error.
TEST_F(SimStall, ACallThatFindsTheConnectionGoneIsNoRequestError) {
    peer.reset();
    ASSERT_EQ(SimConnect_CallDispatch(handle, test::gf_ignoreReplies, nullptr), kScConnectionLost);
    ASSERT_TRUE(test::gf_sendCounters(handle).gone);
    gf_queueRemoveAc(kFirstObject);
    gf_onFrame();
    EXPECT_TRUE(simConnectFailed.load());
    EXPECT_FALSE(stopRequested.load());
    EXPECT_TRUE(statusLines().empty());
    EXPECT_EQ(clv::test::occurrences(logText(), "SimConnect: a call found the connection to the simulator gone"), 1)
        << logText();
}

TEST_F(SimStall, AFailedCallOnALiveConnectionIsARequestError) {
    ASSERT_FALSE(test::gf_sendCounters(handle).gone);
    gf_simConnectRequestError();
    EXPECT_TRUE(stopRequested.load());
    EXPECT_EQ(exitReason, ExitReason::SimConnectError);
    ASSERT_FALSE(statusLines().empty());
    EXPECT_EQ(statusLines().back(), "SimConnect request error");
}
