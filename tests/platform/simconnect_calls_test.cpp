// Calls of the SimConnect client as the simulator receives them: frames, packet ids,
// the protocol of the settings, texts refused before sending, a closed handle, an
// armed failure, and two threads sending at once.
#include "platform/simconnect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/simconnect_wire.h"
#include "simconnect_test_support.h"

using namespace clv;
using clv::test::decode;
using clv::test::ignore;
using clv::test::SimConnectClient;

// The protocol is a setting shared by every connection, so Restore puts kScProtocol2020 back when
// the test leaves, even when an ASSERT returns early, and later tests start from the default.
TEST_F(SimConnectClient, TheProtocolOfTheSettingsGoesIntoEveryPacket) {
    struct Restore {
        ~Restore() { gf_setSimConnectProtocol(kScProtocol2020); }
    } restore;
    for (std::uint32_t protocol : {kScProtocol2024, kScProtocol2020}) {
        gf_setSimConnectProtocol(protocol);
        // Setting 7 straight after a supported value checks that an unsupported number leaves the
        // one set before it in place.
        gf_setSimConnectProtocol(7);  // not one we speak: ignored
        EXPECT_EQ(gf_simConnectProtocol(), protocol);
        int peer = -1;
        SimConnectHandle h = open(peer);
        ASSERT_EQ(SimConnect_AIRemoveObject(h, 1001, 105), kScOk);
        SimConnect_CallDispatch(h, ignore, nullptr);
        // The dispatch above writes the buffered calls, so two frames come: Open, then the remove
        // call. Every frame must carry the protocol chosen.
        auto frames = sim.frames(peer, 2);
        ASSERT_EQ(frames.size(), 2u);
        ScOpenCall expected;
        // gf_scOpenCallFor builds the Open call the client should send for this protocol. Only its
        // tag and major version are compared with what was sent.
        ASSERT_TRUE(gf_scOpenCallFor(protocol, "Calvorinth", expected));
        const auto sent = decode<ScOpenCall>(frames[0]);
        EXPECT_EQ(sent.tag, expected.tag);
        EXPECT_EQ(sent.versionMajor, expected.versionMajor);
        for (const auto& f : frames) EXPECT_EQ(f.protocol, protocol);
        SimConnect_Close(h);
    }
}

// Each text one character past its limit fails with kScFail. A text exactly at its limit goes
// through, so the check is a strict upper bound.
TEST_F(SimConnectClient, OverlongTextsAreRefusedBeforeAnythingIsSent) {
    int peer = -1;
    SimConnectHandle h = open(peer);
    const ScInitPosition position{};
    // kScTitleMax characters is the longest title taken, and longest + "x" is the first one
    // refused.
    const std::string longest(kScTitleMax, 'T');
    EXPECT_EQ(SimConnect_AICreateNonATCAircraft(h, (longest + "x").c_str(), "DLH1", position, 104), kScFail);
    EXPECT_EQ(SimConnect_AICreateNonATCAircraft(h, "A320", std::string(kScTailNumberMax + 1, 'N').c_str(), position, 104),
              kScFail);
    EXPECT_EQ(SimConnect_AddToDataDefinition(h, 401, std::string(kScTitleMax + 1, 'D').c_str(), "degrees"), kScFail);
    EXPECT_EQ(SimConnect_AISetAircraftFlightPlan(h, 1001, std::string(kScPathMax + 1, 'p').c_str(), 110), kScFail);
    std::uint32_t packet = 0;
    SimConnect_GetLastSentPacketID(h, &packet);
    // The last sent packet id is still 1, so none of the four refused calls reached the send
    // buffer or used up an id.
    EXPECT_EQ(packet, 1u);  // only Open went out
    // Title and tail number both exactly at their limits: this call must pass.
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(h, longest.c_str(), std::string(kScTailNumberMax, 'N').c_str(),
                                                position, 104),
              kScOk);
    SimConnect_CallDispatch(h, ignore, nullptr);
    auto frames = sim.frames(peer, 2);
    ASSERT_EQ(frames.size(), 2u);
    // It gets id 2 because the refused calls took no ids.
    EXPECT_EQ(frames[1].packetId, 2u);
    EXPECT_EQ(decode<ScCreateAircraftCall>(frames[1]).title, longest);
    SimConnect_Close(h);
}

// Packet ids count per handle: a goes 1 (Open), 2, 3, while b goes 1 (Open), 2, whatever order the
// calls across handles came in.
TEST_F(SimConnectClient, CallsArriveAsFramesWithPacketIdsCountedPerConnection) {
    int first = -1;
    int second = -1;
    SimConnectHandle a = open(first);
    SimConnectHandle b = open(second);
    ASSERT_NE(a, b);

    ScInitPosition position{50.5, 8.25, 364.0, 1.0, 2.0, 270.0, 1, 0};
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(a, "Airbus A320 Lufthansa", "DLH4AB", position, 104), kScOk);
    // No units and no datum id are passed. The frame carries the units as an empty text and the
    // datum id as kScUnused (checked below).
    ASSERT_EQ(SimConnect_AddToDataDefinition(a, 404, "ATC ID", nullptr, ScDataType::String32), kScOk);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(b, 108, 409, 0, ScPeriod::Second), kScOk);
    std::uint32_t packetA = 0;
    std::uint32_t packetB = 0;
    ASSERT_EQ(SimConnect_GetLastSentPacketID(a, &packetA), kScOk);
    ASSERT_EQ(SimConnect_GetLastSentPacketID(b, &packetB), kScOk);
    EXPECT_EQ(packetA, 3u);  // Open, create, definition
    EXPECT_EQ(packetB, 2u);  // Open, request
    // Calls wait in the send buffer until the next dispatch writes them.
    SimConnect_CallDispatch(a, ignore, nullptr);
    // Each handle's dispatch flushes only its own buffer, so both are dispatched before either
    // peer's frames are read.
    SimConnect_CallDispatch(b, ignore, nullptr);

    auto fa = sim.frames(first, 3);
    ASSERT_EQ(fa.size(), 3u);
    EXPECT_EQ(fa[0].kind, static_cast<std::uint32_t>(ScCallKind::Open));
    EXPECT_EQ(fa[0].protocol, kScProtocol2020);
    EXPECT_EQ(decode<ScOpenCall>(fa[0]).name, "Calvorinth");
    EXPECT_EQ(fa[1].kind, static_cast<std::uint32_t>(ScCallKind::AICreateNonATCAircraft));
    EXPECT_EQ(fa[1].packetId, 2u);
    auto create = decode<ScCreateAircraftCall>(fa[1]);
    EXPECT_EQ(create.title, "Airbus A320 Lufthansa");
    EXPECT_EQ(create.tailNumber, "DLH4AB");
    EXPECT_EQ(create.position.latitude, 50.5);
    EXPECT_EQ(create.position.heading, 270.0);
    EXPECT_EQ(create.position.onGround, 1u);
    EXPECT_EQ(create.requestId, 104u);
    auto definition = decode<ScAddToDefinitionCall>(fa[2]);
    EXPECT_EQ(fa[2].packetId, 3u);
    EXPECT_EQ(definition.datumName, "ATC ID");
    EXPECT_EQ(definition.unitsName, "");
    EXPECT_EQ(definition.datumType, ScDataType::String32);
    EXPECT_EQ(definition.datumId, kScUnused);

    auto fb = sim.frames(second, 2);
    ASSERT_EQ(fb.size(), 2u);
    EXPECT_EQ(fb[1].packetId, 2u);
    auto request = decode<ScRequestDataCall>(fb[1]);
    EXPECT_EQ(request.requestId, 108u);
    EXPECT_EQ(request.period, ScPeriod::Second);

    EXPECT_EQ(SimConnect_Close(a), kScOk);
    EXPECT_EQ(SimConnect_Close(b), kScOk);
}

// Two threads each send kPerThread blocks through one handle while a third thread dispatches.
// Every frame must come through whole and every packet id must be used exactly once.
TEST_F(SimConnectClient, CallsFromTwoThreadsArriveWholeWithDistinctPacketIds) {
    int peer = -1;
    SimConnectHandle h = open(peer);
    constexpr int kPerThread = 3000;
    // Every block names an object of its own: on a full socket a block replaces
    // the waiting one of its object.
    auto sender = [h](std::uint32_t firstObject) {
        // The first value of every block is 1.0. The reader checks it in each frame to see that no
        // payload was torn or mixed up.
        double block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (int i = 0; i < kPerThread; ++i) {
            const std::uint32_t object = firstObject + static_cast<std::uint32_t>(i);
            // An ASSERT inside the lambda only returns from the lambda. On a failure that thread
            // stops early and the frame count below falls short.
            ASSERT_EQ(SimConnect_SetDataOnSimObject(h, 402, object, 0, 0, sizeof block, block), kScOk);
        }
    };
    // The ranges 100000.. and 200000.. keep every object distinct across threads, and objectId /
    // 100000 - 1 gives index 0 or 1 at the tally. For example, 102999 / 100000 - 1 = 0 and 202999
    // / 100000 - 1 = 1.
    std::thread t1(sender, 100000);
    std::thread t2(sender, 200000);
    // The stand-in's thread keeps dispatching while the run thread sends.
    std::atomic<bool> done{false};
    // Dispatches about once a millisecond so that calls buffered on a full socket keep going out
    // while the senders run.
    std::thread dispatcher([&] {
        while (!done) {
            SimConnect_CallDispatch(h, ignore, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    t1.join();
    t2.join();
    // What the socket did not take goes out at the dispatches while the peer reads.
    auto frames = sim.frames(peer, 1 + 2 * kPerThread);
    // done is set only after all frames are read, so the dispatcher keeps flushing until the peer
    // has the last one.
    done = true;
    dispatcher.join();
    // 1 Open frame + 2 × 3000 set frames = 6001.
    ASSERT_EQ(frames.size(), 1u + 2 * kPerThread);
    std::vector<std::uint32_t> ids;
    int perObject[2] = {0, 0};
    for (std::size_t i = 1; i < frames.size(); ++i) {
        auto set = decode<ScSetDataCall>(frames[i]);
        ASSERT_EQ(set.data.size(), sizeof(double) * 8);
        double first = 0.0;
        std::memcpy(&first, set.data.data(), sizeof first);
        EXPECT_EQ(first, 1.0);
        ++perObject[set.objectId / 100000 - 1];
        ids.push_back(frames[i].packetId);
    }
    EXPECT_EQ(perObject[0], kPerThread);
    EXPECT_EQ(perObject[1], kPerThread);
    std::sort(ids.begin(), ids.end());
    // Sorted, the ids must run 2, 3, … 6001 with no gap and no repeat.
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i + 2);  // Open took 1
    SimConnect_Close(h);
}

// After Close, the same handle fails for sending and for dispatching alike.
TEST_F(SimConnectClient, ClosedHandleFailsForEveryThreadAndTheSimulatorSeesTheEnd) {
    int peer = -1;
    SimConnectHandle h = open(peer);
    ASSERT_EQ(SimConnect_AIReleaseControl(h, 1001, 103), kScOk);
    ASSERT_EQ(SimConnect_Close(h), kScOk);
    EXPECT_EQ(SimConnect_TransmitClientEvent(h, 5, 206, 1, 301, 0), kScFail);
    EXPECT_EQ(SimConnect_CallDispatch(h, ignore, nullptr), kScFail);
    // What was sent before closing arrives; closing itself sends nothing.
    auto frames = sim.frames(peer, 3, 300);
    // Asking for three frames but getting two shows that Open and the release call arrived and
    // nothing more followed.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].kind, static_cast<std::uint32_t>(ScCallKind::AIReleaseControl));
    EXPECT_TRUE(sim.peerClosed(peer));
}

// A failure is armed for one peer port and one function name. It takes only the next call of that
// function on that connection.
TEST_F(SimConnectClient, ArmedFailureTakesExactlyTheNextCallOfThatFunction) {
    int peer = -1;
    SimConnectHandle h = open(peer);
    sim.frames(peer, 1);  // Open
    // A port with no connection behind it is not armed, and the call reports false.
    EXPECT_FALSE(gf_simConnectFailNext(sim.peerPort(peer) + 1, "SimConnect_AIRemoveObject"));
    ASSERT_TRUE(gf_simConnectFailNext(sim.peerPort(peer), "SimConnect_AIRemoveObject"));

    EXPECT_EQ(SimConnect_AIReleaseControl(h, 1001, 103), kScOk);  // another function is not hit
    // The armed call fails, and the next call of the same function passes again.
    EXPECT_EQ(SimConnect_AIRemoveObject(h, 1001, 105), kScFail);
    EXPECT_EQ(SimConnect_AIRemoveObject(h, 1002, 105), kScOk);
    std::uint32_t packet = 0;
    SimConnect_GetLastSentPacketID(h, &packet);
    // Ids 1 Open, 2 release, 3 the second remove: the failed call used no id.
    EXPECT_EQ(packet, 3u);  // the failed call sent nothing
    SimConnect_CallDispatch(h, ignore, nullptr);
    auto sent = sim.frames(peer, 2);
    ASSERT_EQ(sent.size(), 2u);
    // Open was already read before arming, so these two frames are the release and the remove of
    // 1002. Object 1001's remove never went out.
    EXPECT_EQ(decode<ScObjectCall>(sent[1]).objectId, 1002u);
    SimConnect_Close(h);
}
