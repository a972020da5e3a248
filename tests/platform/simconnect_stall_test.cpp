// A simulator that stops reading: while its socket is full, the newest data block
// per definition and object is what waits, in the place of the first; requests
// and commands keep their order; a block that began to go out, or waits before a
// removal of its object, is never written over; a socket drained is written at
// the next dispatch; and closing says what never went out.
#include "platform/simconnect.h"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/simconnect_wire.h"
#include "support/sim_peer.h"
#include "support/temp_folder.h"

using namespace clv;
using clv::test::ArrivedCall;
using clv::test::ScopedEnv;
using clv::test::SimPeer;
using clv::test::kSetDataOverhead;

namespace {

constexpr std::uint32_t kPosition = 402;
constexpr std::uint32_t kControls = 403;
constexpr std::size_t kOpenSize = kScCallHeaderSize + kScNameSize + 6 * sizeof(std::uint32_t);
constexpr std::size_t kEventSize = kScCallHeaderSize + 5 * sizeof(std::uint32_t);
constexpr std::uint32_t kFirstFiller = 100000;

std::uint32_t lastId(SimConnectHandle h) {
    std::uint32_t id = 0;
    EXPECT_EQ(SimConnect_GetLastSentPacketID(h, &id), kScOk);
    return id;
}

ScResult block(SimConnectHandle h, std::uint32_t defineId, std::uint32_t objectId, const std::string& data) {
    return SimConnect_SetDataOnSimObject(h, defineId, objectId, 0, 0, static_cast<std::uint32_t>(data.size()),
                                         data.data());
}
ScResult event(SimConnectHandle h, std::uint32_t objectId, std::uint32_t eventId) {
    return SimConnect_TransmitClientEvent(h, objectId, eventId, 0, 301, 0);
}

// Client events until the socket is full; the calls made.
std::uint32_t fillWithEvents(SimConnectHandle h) {
    std::uint32_t n = 0;
    while (!test::gf_sendCounters(h).socketFull && test::gf_sendCounters(h).unsent <= kScMaxUnsent) {
        EXPECT_EQ(event(h, kFirstFiller + n++, 1), kScOk);
    }
    EXPECT_TRUE(test::gf_sendCounters(h).socketFull);
    return n;
}

std::string blockText(std::uint32_t objectId, const std::string& data) {
    return "block " + std::to_string(objectId) + " " + data;
}

// A call as the test reads it back: "function object data" ("block 1001 a4").
std::string describe(const ArrivedCall& a) {
    switch (static_cast<ScCallKind>(a.kind)) {
        case ScCallKind::SetDataOnSimObject:
            if (a.defineId == kPosition) return blockText(a.objectId, a.data);
            return "controls " + std::to_string(a.objectId) + " " + a.data;
        case ScCallKind::TransmitClientEvent:
            return "event " + std::to_string(a.objectId) + " " + std::to_string(a.eventId);
        case ScCallKind::AIRemoveObject: return "remove " + std::to_string(a.objectId);
        default: return "other";
    }
}

// A connection to a peer that reads only when told.
class SimConnectStall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
        ASSERT_TRUE(peer.accept());
    }
    void TearDown() override { SimConnect_Close(h); }

    // The calls that arrived after the first `skip`, as describe() has them.
    std::vector<std::string> arrivedAfter(std::size_t skip) const {
        std::vector<std::string> out;
        for (std::size_t i = skip; i < peer.calls().size(); ++i) out.push_back(describe(peer.calls()[i]));
        return out;
    }

    SimPeer peer;
    ScopedEnv port{kSimConnectPortVariable, peer.portText().c_str()};
    SimConnectHandle h{};
};

}  // namespace

TEST_F(SimConnectStall, ANewerBlockTakesTheWaitingOnesPlaceWhileRequestsKeepTheirOrder) {
    const std::uint32_t fillers = fillWithEvents(h);
    // Each call notes the send id it says it went under.
    std::vector<std::pair<std::string, std::uint32_t>> made;
    auto note = [&](ScResult r, const std::string& what) {
        EXPECT_EQ(r, kScOk) << what;
        made.emplace_back(what, lastId(h));
    };
    note(block(h, kPosition, 1001, "a1"), "block 1001 a1");
    note(event(h, 1001, 7), "event 1001 7");
    note(block(h, kPosition, 1002, "b1"), "block 1002 b1");
    note(block(h, kPosition, 1001, "a2"), "block 1001 a2");
    note(block(h, kControls, 1001, "c1"), "controls 1001 c1");  // another definition: a block of its own
    note(SimConnect_AIRemoveObject(h, 1002, 9), "remove 1002");
    note(block(h, kPosition, 1002, "b2"), "block 1002 b2");  // after the removal: it goes after it
    note(block(h, kPosition, 1001, "a3"), "block 1001 a3");
    note(block(h, kControls, 1001, "c2"), "controls 1001 c2");
    note(block(h, kPosition, 1002, "b3"), "block 1002 b3");
    note(block(h, kPosition, 1001, "a4-long"), "block 1001 a4-long");  // another size: appended
    note(event(h, 1002, 8), "event 1002 8");
    note(block(h, kPosition, 1001, "a5-long"), "block 1001 a5-long");
    ASSERT_TRUE(test::gf_sendCounters(h).socketFull);
    EXPECT_EQ(test::gf_sendCounters(h).replacedBlocks, 5u);

    ASSERT_TRUE(test::gf_drain(h, peer));
    EXPECT_EQ(peer.malformed(), "");
    const std::size_t before = 1 + fillers;  // Open and the fillers
    EXPECT_EQ(arrivedAfter(before), (std::vector<std::string>{
                                        "block 1001 a3", "event 1001 7", "block 1002 b1", "controls 1001 c2",
                                        "remove 1002", "block 1002 b3", "block 1001 a5-long", "event 1002 8"}));
    // Send ids rise on the wire without gaps, and each call's id is the one its
    // bytes went under.
    for (std::size_t i = 0; i < peer.calls().size(); ++i) ASSERT_EQ(peer.calls()[i].packetId, i + 1);
    for (const auto& [what, id] : made) {
        ASSERT_GE(id, before + 1) << what;
        ASSERT_LE(id, peer.calls().size()) << what;
        const std::string arrived = describe(peer.calls()[id - 1]);
        EXPECT_EQ(arrived.substr(0, arrived.rfind(' ')), what.substr(0, what.rfind(' '))) << what;
    }
}

// The blocks waiting whole are replaceable, those waiting when the socket filled
// too; a block the socket took, or took part of, goes out as it was, and a newer
// one for its object goes after everything.
TEST_F(SimConnectStall, ABlockTheSocketTookPartOfIsNotWrittenOverAndTheOnesWaitingWholeAre) {
    const std::string old(97, 'o');
    const std::string fresh(97, 'n');
    const std::size_t size = kSetDataOverhead + old.size();
    std::uint32_t objects = 0;
    while (!test::gf_sendCounters(h).socketFull) ASSERT_EQ(block(h, kPosition, objects++, old), kScOk);
    // A backlog far larger than the socket takes, and then more than half of it
    // goes out (the buffer drops what went out), but not all.
    const int client = peer.clientSocket();
    int socketBuffer = 0;
    socklen_t length = sizeof socketBuffer;
    ASSERT_EQ(::getsockopt(client, SOL_SOCKET, SO_SNDBUF, &socketBuffer, &length), 0);
    while (test::gf_sendCounters(h).unsent < 4 * static_cast<std::size_t>(socketBuffer)) {
        ASSERT_EQ(block(h, kPosition, objects++, old), kScOk);
    }
    const std::uint64_t filled = test::gf_sendCounters(h).written;
    while (test::gf_sendCounters(h).written - filled <= test::gf_sendCounters(h).unsent) {
        ASSERT_TRUE(peer.waitForBytes(10000));
        peer.readNow();
        ASSERT_EQ(SimConnect_CallDispatch(h, test::gf_ignoreReplies, nullptr), kScOk);
    }
    ASSERT_GT(test::gf_sendCounters(h).unsent, 0u);
    // What the socket took decides, by the sizes alone, which blocks began to go out.
    const std::uint64_t taken = test::gf_sendCounters(h).written - kOpenSize;
    const auto begun = static_cast<std::uint32_t>((taken + size - 1) / size);
    ASSERT_LT(begun, objects);
    for (std::uint32_t i = 0; i < objects; ++i) ASSERT_EQ(block(h, kPosition, i, fresh), kScOk);

    ASSERT_TRUE(test::gf_drain(h, peer));
    EXPECT_EQ(peer.malformed(), "");
    std::vector<std::string> expected;
    for (std::uint32_t i = 0; i < objects; ++i) expected.push_back(blockText(i, i < begun ? old : fresh));
    for (std::uint32_t i = 0; i < begun; ++i) expected.push_back(blockText(i, fresh));
    EXPECT_EQ(arrivedAfter(1), expected);
}

// The socket full, then the simulator reads everything the kernel had taken and
// the socket says it takes data: the next dispatch writes what waits, with no
// timer between.
TEST_F(SimConnectStall, ASocketFullAndThenDrainedIsWrittenAtTheNextDispatch) {
    const std::uint32_t fillers = fillWithEvents(h);
    ASSERT_EQ(block(h, kPosition, 1001, "waiting"), kScOk);
    const ScSendCounters full = test::gf_sendCounters(h);
    ASSERT_GT(full.unsent, 0u);
    while (peer.received() < full.written) {
        ASSERT_TRUE(peer.waitForBytes(10000)) << "the kernel holds back bytes the client wrote";
        peer.readNow();
    }
    const int client = peer.clientSocket();
    ASSERT_GE(client, 0);
    pollfd writable{client, POLLOUT, 0};
    ASSERT_EQ(::poll(&writable, 1, 10000), 1) << "the drained socket never took data again";

    ASSERT_EQ(SimConnect_CallDispatch(h, test::gf_ignoreReplies, nullptr), kScOk);
    const ScSendCounters after = test::gf_sendCounters(h);
    EXPECT_EQ(after.unsent, 0u);
    EXPECT_FALSE(after.socketFull);
    EXPECT_EQ(after.written, full.written + full.unsent);
    EXPECT_EQ(after.failedSends, full.failedSends);
    while (peer.received() < after.written) {
        ASSERT_TRUE(peer.waitForBytes(10000));
        peer.readNow();
    }
    ASSERT_EQ(peer.calls().size(), 1 + fillers + 1);
    EXPECT_EQ(describe(peer.calls().back()), "block 1001 waiting");
}

// What waits when the connection ends is counted: the calls none of whose bytes
// went out, and the one partly written.
TEST(SimConnectClose, SaysWhatNeverWentOut) {
    enum class End { Close, ResetThenClose };
    for (const End end : {End::Close, End::ResetThenClose}) {
        SCOPED_TRACE(end == End::Close ? "closed while calls wait" : "reset by the simulator while calls wait");
        SimPeer peer;
        ScopedEnv port(kSimConnectPortVariable, peer.portText().c_str());
        SimConnectHandle h{};
        ASSERT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
        ASSERT_TRUE(peer.accept());
        const std::uint32_t fillers = fillWithEvents(h);
        for (std::uint32_t i = 0; i < 3; ++i) ASSERT_EQ(block(h, kPosition, 1001 + i, "xyz"), kScOk);
        const std::uint64_t written = test::gf_sendCounters(h).written;
        const std::uint64_t total = kOpenSize + std::uint64_t{fillers} * kEventSize + 3 * (kSetDataOverhead + 3);
        // The fillers that ended at or before `written` went out whole.
        std::size_t gone = 0;
        while (gone < fillers && kOpenSize + (gone + 1) * kEventSize <= written) ++gone;
        if (end == End::ResetThenClose) {
            peer.reset();
            ScResult r = kScOk;
            for (int i = 0; i < 1000 && r == kScOk; ++i) r = SimConnect_CallDispatch(h, test::gf_ignoreReplies, nullptr);
            ASSERT_EQ(r, kScConnectionLost);
            EXPECT_EQ(test::gf_sendCounters(h).written, written);
        }
        ScUnsentCalls dropped;
        ASSERT_EQ(gf_simConnectClose(h, dropped), kScOk);
        EXPECT_EQ(dropped.bytes, total - written);
        EXPECT_EQ(dropped.calls, fillers - gone + 3);
        EXPECT_EQ(dropped.blocks, 3u);
    }
}

TEST(SimConnectClose, SaysNothingWasDroppedWhenNothingWaits) {
    SimPeer peer;
    ScopedEnv port(kSimConnectPortVariable, peer.portText().c_str());
    SimConnectHandle h{};
    ASSERT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
    ASSERT_TRUE(peer.accept());
    ASSERT_EQ(event(h, 1001, 1), kScOk);
    ASSERT_EQ(block(h, kPosition, 1001, "xyz"), kScOk);
    ASSERT_EQ(SimConnect_CallDispatch(h, test::gf_ignoreReplies, nullptr), kScOk);
    ScUnsentCalls dropped{1, 1, 1};
    ASSERT_EQ(gf_simConnectClose(h, dropped), kScOk);
    EXPECT_EQ(dropped.calls, 0u);
    EXPECT_EQ(dropped.blocks, 0u);
    EXPECT_EQ(dropped.bytes, 0u);
    ASSERT_TRUE(peer.waitForBytes(10000));
    while (peer.waitForBytes(1000) && peer.readNow() > 0) {
    }
    ASSERT_EQ(peer.calls().size(), 3u);
}
