// Sending to a simulator that lags: calls wait in the send buffer while its socket
// is full, a full socket is not pressed with writes it refuses, nothing taken is
// lost or reordered, and a simulator that stopped reading gets calls refused at
// the bound of their class.
#include "platform/simconnect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/simconnect_send.h"
#include "platform/simconnect_wire.h"
#include "send_watch.h"
#include "support/sim_peer.h"
#include "support/temp_folder.h"

using namespace clv;
using clv::test::ArrivedCall;
using clv::test::ScopedEnv;
using clv::test::SimPeer;
using clv::test::kSetDataOverhead;

namespace {

// Requests of three sizes: the header, then two numbers; three; or a number, two
// names and three numbers.
constexpr std::size_t kReleaseSize = kScCallHeaderSize + 2 * 4;
constexpr std::size_t kGroupSize = kScCallHeaderSize + 3 * 4;
constexpr std::size_t kDefinitionSize = kScCallHeaderSize + 4 + 2 * kScNameSize + 3 * 4;
constexpr std::uint32_t kDefinition = 402;

ScResult setData(SimConnectHandle h, std::uint32_t objectId, const std::string& data) {
    return SimConnect_SetDataOnSimObject(h, kDefinition, objectId, 0, 0, static_cast<std::uint32_t>(data.size()),
                                         data.data());
}

ScResult release(SimConnectHandle h, std::uint32_t objectId) { return SimConnect_AIReleaseControl(h, objectId, 7); }
ScResult group(SimConnectHandle h, std::uint32_t eventId) {
    return SimConnect_AddClientEventToNotificationGroup(h, 301, eventId, false);
}
ScResult definition(SimConnectHandle h) { return SimConnect_AddToDataDefinition(h, 403, "PLANE LATITUDE", "degrees"); }

// The data of the n-th call: its length and bytes change with n, so calls cross
// every offset of the buffer and a byte out of place shows.
std::string dataOf(std::size_t n) {
    std::string data(1 + n % 197, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(n * 31 + i);
    return data;
}

// Opens a connection to the peer with its socket full of requests; the handle.
SimConnectHandle openFull(SimPeer& peer, ScopedEnv&) {
    SimConnectHandle h{};
    EXPECT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
    EXPECT_TRUE(peer.accept());
    while (!test::gf_sendCounters(h).socketFull && test::gf_sendCounters(h).unsent <= kScMaxUnsent) EXPECT_EQ(definition(h), kScOk);
    EXPECT_TRUE(test::gf_sendCounters(h).socketFull);
    return h;
}

}  // namespace

// A frame makes 300 calls and the dispatch loop writes every millisecond between
// frames: at the simulator's 30 frames a second, 33 dispatches. Against a full
// socket they cost at most two refused writes together, seen at send() itself.
TEST(SimConnectSending, AFullSocketRefusesAtMostTwoWritesInAFrameAndTheDispatchesUpToTheNext) {
    struct Case {
        const char* name;
        std::size_t readBetweenDispatches;
    };
    const Case cases[] = {
        {"the simulator reads nothing", 0},
        {"the simulator reads 2 KiB between dispatches", 2048},
    };
    constexpr int kFrames = 10;
    constexpr int kDispatchesPerFrame = 33;
    constexpr std::uint32_t kObjects = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimPeer peer;
        ScopedEnv port(kSimConnectPortVariable, peer.portText().c_str());
        const SimConnectHandle h = openFull(peer, port);
        const int client = peer.clientSocket();
        ASSERT_GE(client, 0);
        for (int frame = 0; frame < kFrames; ++frame) {
            const test::SendWatch before = test::gf_sendWatch(client);
            const ScSendCounters counted = test::gf_sendCounters(h);
            for (std::uint32_t i = 0; i < kObjects; ++i) ASSERT_EQ(setData(h, 1000 + i, dataOf(frame + i)), kScOk);
            for (std::uint32_t i = 0; i < 3; ++i) ASSERT_EQ(release(h, 1000 + i), kScOk);
            // The calls only append to a full socket's buffer.
            if (counted.socketFull) {
                EXPECT_EQ(test::gf_sendWatch(client).sends, before.sends) << "frame " << frame;
            }
            for (int d = 0; d < kDispatchesPerFrame; ++d) {
                if (c.readBetweenDispatches > 0) peer.readNow(c.readBetweenDispatches);
                ASSERT_EQ(SimConnect_CallDispatch(h, test::gf_ignoreReplies, nullptr), kScOk);
            }
            const test::SendWatch after = test::gf_sendWatch(client);
            EXPECT_LE(after.refused - before.refused, 2u) << "frame " << frame;
            // The client's own count, which the frame bench reports, says the same.
            EXPECT_EQ(test::gf_sendCounters(h).failedSends - counted.failedSends, after.refused - before.refused);
        }
        SimConnect_Close(h);
    }
}

TEST(SimConnectSending, APeerThatReadsSlowlyGetsEveryCallWholeAndInOrder) {
    SimPeer peer;
    ScopedEnv port(kSimConnectPortVariable, peer.portText().c_str());
    SimConnectHandle h{};
    ASSERT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
    ASSERT_TRUE(peer.accept());
    std::size_t n = 0;
    // Until the socket is full the peer reads nothing. Every call names an object
    // of its own, so no block replaces another.
    for (; !test::gf_sendCounters(h).socketFull && test::gf_sendCounters(h).unsent <= kScMaxUnsent; ++n) {
        ASSERT_EQ(setData(h, static_cast<std::uint32_t>(n), dataOf(n)), kScOk);
    }
    ASSERT_TRUE(test::gf_sendCounters(h).socketFull);
    // A backlog far larger than what the socket takes at a time: it goes out in
    // many pieces from many places in the buffer.
    const std::size_t calls = n + 30000;
    for (; n < calls - 15000; ++n) ASSERT_EQ(setData(h, static_cast<std::uint32_t>(n), dataOf(n)), kScOk);

    std::thread reader([&] { peer.readCalls(1 + calls, 700, 30000); });
    for (; n < calls; ++n) {
        EXPECT_EQ(setData(h, static_cast<std::uint32_t>(n), dataOf(n)), kScOk);
        if (n % 64 == 0) SimConnect_CallDispatch(h, test::gf_ignoreReplies, nullptr);
    }
    while (test::gf_sendCounters(h).unsent > 0 && SimConnect_CallDispatch(h, test::gf_ignoreReplies, nullptr) == kScOk) {
        std::this_thread::yield();
    }
    reader.join();

    const std::vector<ArrivedCall>& arrived = peer.calls();
    EXPECT_EQ(peer.malformed(), "");
    ASSERT_EQ(arrived.size(), 1 + calls);
    EXPECT_EQ(arrived[0].kind, static_cast<std::uint32_t>(ScCallKind::Open));
    for (std::size_t i = 0; i < calls; ++i) {
        const ArrivedCall& a = arrived[1 + i];
        ASSERT_EQ(a.packetId, 2 + i);
        ASSERT_EQ(a.objectId, i);
        ASSERT_EQ(a.data, dataOf(i)) << "call " << i;
    }
    EXPECT_GT(test::gf_sendCounters(h).polls, 0u);  // the socket was found full on the way
    SimConnect_Close(h);
}

// Requests and commands, and data blocks, each have the bound on their own: the
// one class over it does not refuse the other, and a block that replaces a
// waiting one adds nothing. All calls are multiples of four bytes, so "over"
// is four bytes over for requests; blocks can be of any length.
TEST(SimConnectSending, CallsAreRefusedWhileMoreThanTheBoundOfTheirClassWaitsAndTakenAgainOnceItDrains) {
    enum class Fill { Requests, Blocks };
    enum class Call { Request, NewBlock, ReplacingBlock };
    struct Case {
        const char* name;
        Fill fill;
        std::size_t waiting;  // bytes of the filled class before the call
        Call call;
        ScResult expected;
    };
    const Case cases[] = {
        {"a request, requests at the bound", Fill::Requests, kScMaxUnsent, Call::Request, kScOk},
        {"a request, requests over the bound", Fill::Requests, kScMaxUnsent + 4, Call::Request, kScSendBufferFull},
        {"a new block, requests over the bound", Fill::Requests, kScMaxUnsent + 4, Call::NewBlock, kScOk},
        {"a new block, blocks at the bound", Fill::Blocks, kScMaxUnsent, Call::NewBlock, kScOk},
        {"a new block, blocks over the bound", Fill::Blocks, kScMaxUnsent + 1, Call::NewBlock, kScSendBufferFull},
        {"a replacing block, blocks over the bound", Fill::Blocks, kScMaxUnsent + 1, Call::ReplacingBlock, kScOk},
        {"a request, blocks over the bound", Fill::Blocks, kScMaxUnsent + 1, Call::Request, kScOk},
    };
    constexpr std::size_t kLargest = 64 * 1024;
    const std::string large(kLargest, 'L');
    constexpr std::uint32_t kFirstFilled = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimPeer peer;
        ScopedEnv port(kSimConnectPortVariable, peer.portText().c_str());
        const SimConnectHandle h = openFull(peer, port);
        // While the socket is full nothing is written: the class grows by each call.
        std::uint32_t filled = kFirstFilled;
        std::size_t lastBlock = 0;  // the data size of the last block filled in
        if (c.fill == Fill::Requests) {
            std::size_t left = c.waiting - test::gf_sendCounters(h).unsentRequests;
            for (; left >= kDefinitionSize + 5 * kGroupSize; left -= kDefinitionSize) ASSERT_EQ(definition(h), kScOk);
            // The last bytes in calls of 28 and 24: at most five of 28 make the rest a multiple of 24.
            ASSERT_EQ(left % 4, 0u);
            std::size_t groups = 0;
            while ((left - groups * kGroupSize) % kReleaseSize != 0) ++groups;
            for (std::size_t i = 0; i < groups; ++i) ASSERT_EQ(group(h, filled++), kScOk);
            for (left -= groups * kGroupSize; left > 0; left -= kReleaseSize) ASSERT_EQ(release(h, filled++), kScOk);
        } else {
            for (std::size_t left = c.waiting - test::gf_sendCounters(h).unsentBlocks; left > 0;
                 left = c.waiting - test::gf_sendCounters(h).unsentBlocks) {
                ASSERT_GT(left, kSetDataOverhead);
                lastBlock = std::min(kLargest, left - kSetDataOverhead);
                const std::size_t after = left - kSetDataOverhead - lastBlock;
                if (after != 0 && after <= kSetDataOverhead) lastBlock -= kSetDataOverhead + 1;  // room for one more
                ASSERT_EQ(setData(h, filled++, large.substr(0, lastBlock)), kScOk);
            }
        }
        ASSERT_EQ(c.fill == Fill::Requests ? test::gf_sendCounters(h).unsentRequests : test::gf_sendCounters(h).unsentBlocks, c.waiting);
        ASSERT_TRUE(test::gf_sendCounters(h).socketFull);
        std::uint32_t packet = 0;
        SimConnect_GetLastSentPacketID(h, &packet);

        const std::size_t unsent = test::gf_sendCounters(h).unsent;
        const std::string block(64, 'b');
        ScResult result = kScFail;
        std::size_t added = 0;
        switch (c.call) {
            case Call::Request:
                result = release(h, 4242);
                added = kReleaseSize;
                break;
            case Call::NewBlock:
                result = setData(h, 4242, block);
                added = kSetDataOverhead + block.size();
                break;
            case Call::ReplacingBlock:
                result = setData(h, filled - 1, std::string(lastBlock, 'R'));
                break;
        }
        EXPECT_EQ(result, c.expected);
        const bool appended = result == kScOk && c.call != Call::ReplacingBlock;
        std::uint32_t packetAfter = 0;
        SimConnect_GetLastSentPacketID(h, &packetAfter);
        EXPECT_EQ(packetAfter, packet + (appended ? 1 : 0));
        EXPECT_EQ(test::gf_sendCounters(h).unsent, unsent + (appended ? added : 0));

        // Once the simulator reads again, everything taken arrives, and calls are taken again.
        ASSERT_TRUE(test::gf_drain(h, peer));
        EXPECT_EQ(release(h, 4343), kScOk);
        ASSERT_TRUE(test::gf_drain(h, peer));
        const std::vector<ArrivedCall>& arrived = peer.calls();
        ASSERT_EQ(arrived.size(), packetAfter + 1);
        for (std::size_t i = 0; i < arrived.size(); ++i) ASSERT_EQ(arrived[i].packetId, i + 1);
        EXPECT_EQ(arrived[arrived.size() - 2].objectId, appended ? 4242u : filled - 1);
        if (c.call == Call::ReplacingBlock) {
            EXPECT_EQ(arrived[arrived.size() - 2].data, std::string(lastBlock, 'R'));
        }
        EXPECT_EQ(arrived.back().objectId, 4343u);
        SimConnect_Close(h);
    }
}

// The send id of the last call the socket took whole, as writes come in pieces: a
// call counts once its last byte went out, not before; what went out is dropped
// from the buffer between writes, as the connection does.
TEST(SimConnectSendBuffer, TellsTheLastCallTheSocketTookWhole) {
    ScSendBuffer b;
    for (std::uint32_t id = 1; id <= 3; ++id) {
        ASSERT_TRUE(gf_scAppendCall(b, kScProtocol2020, ScCallKind::AIRemoveObject, id, ScObjectCall{1000 + id, 7}));
    }
    ASSERT_EQ(b.out.size(), 3 * kReleaseSize);
    struct Step {
        std::size_t write;  // bytes the socket takes now
        std::uint32_t wholeThrough;
    };
    const Step steps[] = {{0, 0},
                          {kReleaseSize - 1, 0},
                          {1, 1},
                          {kReleaseSize - 1, 1},
                          {1, 2},
                          {1, 2},
                          {kReleaseSize - 1, 3}};
    std::size_t total = 0;
    for (const Step& step : steps) {
        total += step.write;
        SCOPED_TRACE(::testing::Message() << total << " bytes written");
        gf_scWritten(b, step.write);
        gf_scDropWritten(b);
        EXPECT_EQ(b.wholeThrough, step.wholeThrough);
    }
    // Calls dropped unsent (the connection ended) never count as written.
    ASSERT_TRUE(gf_scAppendCall(b, kScProtocol2020, ScCallKind::AIRemoveObject, 4, ScObjectCall{1004, 7}));
    gf_scWritten(b, kReleaseSize - 1);
    gf_scTakeUnsent(b);
    EXPECT_EQ(b.wholeThrough, 3u);
}
