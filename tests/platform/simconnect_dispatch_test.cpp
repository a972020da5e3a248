// Replies of the simulator as the SimConnect client's dispatch hands them over, and
// the replies that end the connection with the reason why.
#include "platform/simconnect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/simconnect_wire.h"
#include "simconnect_test_support.h"

using namespace clv;
using clv::test::dispatchUntil;
using clv::test::SimConnectClient;

namespace {

// Holds the ids of all replies handed over and a copy of the last record of each kind checked.
struct Seen {
    std::vector<ScRecvId> ids;
    ScRecvException exception;
    ScRecvOpen open;
    ScRecvEventObjectAddRemove added;
    ScRecvEventFilename file;
    ScRecvEventFrame frame;
    std::uint32_t dataRequest = 0;
    std::uint32_t dataEntry = 0;
    std::string dataBytes;
};

// Checks that the size argument equals the header's size, then copies the record by its receive
// id. Kinds not listed are only counted.
void record(const ScRecv* m, std::uint32_t size, void* context) {
    auto& seen = *static_cast<Seen*>(context);
    EXPECT_EQ(m->size, size);
    seen.ids.push_back(m->id);
    switch (m->id) {
        case ScRecvId::Exception: seen.exception = static_cast<const ScRecvException&>(*m); break;
        case ScRecvId::Open: seen.open = static_cast<const ScRecvOpen&>(*m); break;
        case ScRecvId::EventObjectAddRemove: seen.added = static_cast<const ScRecvEventObjectAddRemove&>(*m); break;
        case ScRecvId::EventFilename: seen.file = static_cast<const ScRecvEventFilename&>(*m); break;
        case ScRecvId::EventFrame: seen.frame = static_cast<const ScRecvEventFrame&>(*m); break;
        case ScRecvId::SimObjectDataByType: {
            const auto& d = static_cast<const ScRecvSimObjectDataByType&>(*m);
            seen.dataRequest = d.requestId;
            seen.dataEntry = d.entryNumber;
            // Copies the dataSize bytes at d.data into a string, so they can still be compared
            // after the callback returns.
            seen.dataBytes.assign(reinterpret_cast<const char*>(d.data), d.dataSize);
            break;
        }
        default: break;
    }
}

}  // namespace

// Seven replies with their receive ids go out in one go, and each kind's fields must come back as
// sent.
TEST_F(SimConnectClient, DispatchHandsOverEveryKindWithItsFields) {
    int peer = -1;
    SimConnectHandle h = open(peer);
    ScRecvOpen open;
    open.applicationName = "SunRise";
    open.applicationVersionMajor = 12;
    open.applicationBuildMajor = 282174;
    sim.send(peer, 2, open);
    ScRecvException exception;
    exception.exception = 22;
    exception.sendId = 17;
    exception.index = 1;
    sim.send(peer, 1, exception);
    ScRecvEventObjectAddRemove added;
    added.eventId = 202;
    added.data = 1234;
    added.objectType = ScObjectType::Helicopter;
    sim.send(peer, 5, added);
    ScRecvEventFilename file;
    file.eventId = 205;
    file.fileName = "flights\\custom.FLT";
    sim.send(peer, 6, file);
    ScRecvEventFrame frame;
    frame.eventId = 204;
    frame.frameRate = 42.5f;
    sim.send(peer, 7, frame);
    // 3 bytes and then 5 zero bytes, 8 in all. The length is given explicitly so the zero bytes
    // are kept.
    const std::string block = std::string("\x01\x02\x03", 3) + std::string(5, '\0');
    ScRecvSimObjectDataByType data;
    data.requestId = 101;
    data.entryNumber = 2;
    data.outOf = 3;
    data.data = reinterpret_cast<const std::byte*>(block.data());
    data.dataSize = static_cast<std::uint32_t>(block.size());
    sim.send(peer, 9, data);
    sim.send(peer, 27, ScRecvQuit{});  // a kind the layer has no record for

    Seen seen;
    // Stops once all seven ids are in.
    dispatchUntil(h, record, &seen, [&] { return seen.ids.size() >= 7; });
    ASSERT_EQ(seen.ids.size(), 7u);
    // The reply sent with id 27 and a bare record is still handed over, its id read as
    // ScRecvId::EventEx1.
    EXPECT_EQ(seen.ids.back(), ScRecvId::EventEx1);
    EXPECT_EQ(seen.open.applicationName, "SunRise");
    EXPECT_EQ(seen.open.applicationVersionMajor, 12u);
    EXPECT_EQ(seen.open.applicationBuildMajor, 282174u);
    EXPECT_EQ(seen.exception.exception, 22u);
    EXPECT_EQ(seen.exception.sendId, 17u);
    EXPECT_EQ(seen.exception.index, 1u);
    EXPECT_EQ(seen.added.data, 1234u);
    EXPECT_EQ(seen.added.objectType, ScObjectType::Helicopter);
    EXPECT_EQ(seen.file.fileName, "flights\\custom.FLT");
    EXPECT_EQ(seen.frame.frameRate, 42.5f);
    EXPECT_EQ(seen.dataRequest, 101u);
    EXPECT_EQ(seen.dataEntry, 2u);
    EXPECT_EQ(seen.dataBytes, block);
    SimConnect_Close(h);
}

// Quit is handed over first, and then the closed connection is reported as kScConnectionLost
// without a refusal.
TEST_F(SimConnectClient, QuitThenClosedConnectionIsReportedAfterWhatCameFirst) {
    int peer = -1;
    SimConnectHandle h = open(peer);
    sim.send(peer, 3, ScRecvQuit{});
    sim.close(peer);
    Seen seen;
    ScResult r = dispatchUntil(h, record, &seen, [] { return false; });
    EXPECT_EQ(r, kScConnectionLost);
    EXPECT_EQ(gf_simConnectRefusal(h), "");  // a simulator that closes is no refusal
    ASSERT_EQ(seen.ids.size(), 1u);
    EXPECT_EQ(seen.ids[0], ScRecvId::Quit);
    EXPECT_EQ(SimConnect_RequestDataOnSimObject(h, 108, 409, 0, ScPeriod::Second), kScFail);
    EXPECT_EQ(SimConnect_Close(h), kScOk);
    // A second Close of the same handle fails.
    EXPECT_EQ(SimConnect_Close(h), kScFail);
}

// Exception's id with a Quit record lacks the exception fields, so the frame is refused as
// kScDataNotUnderstood and nothing is handed over.
TEST_F(SimConnectClient, AFrameThatBreaksItsFieldsDropsTheConnection) {
    int peer = -1;
    SimConnectHandle h = open(peer);
    std::string bad;
    ScWriter(bad).reply(kScProtocol2020, ScRecvId::Exception, ScRecvQuit{});  // an exception without its numbers
    sim.sendRaw(peer, bad);
    Seen seen;
    EXPECT_EQ(dispatchUntil(h, record, &seen, [] { return false; }), kScDataNotUnderstood);
    EXPECT_TRUE(seen.ids.empty());
    // Said again to a caller that asks again; the connection stays over.
    EXPECT_EQ(SimConnect_CallDispatch(h, record, &seen), kScDataNotUnderstood);
    SimConnect_Close(h);
    // After Close the handle no longer reports the refusal.
    EXPECT_EQ(gf_simConnectRefusal(h), "");
}

namespace {

// Context of the re-entering procedure: the handle, the inner dispatch's result, and how many
// times the procedure ran.
struct Reentry {
    SimConnectHandle handle{};
    ScResult inner = kScOk;
    int calls = 0;
};

void dispatchAgain(const ScRecv*, std::uint32_t, void* context) {
    auto& r = *static_cast<Reentry*>(context);
    ++r.calls;
    // The inner dispatch returns kScBusy without running the procedure, so there is no recursion
    // and calls stays 1.
    r.inner = SimConnect_CallDispatch(r.handle, dispatchAgain, context);
    // The procedure may still send.
    EXPECT_EQ(SimConnect_AIReleaseControl(r.handle, 1001, 103), kScOk);
}

}  // namespace

TEST_F(SimConnectClient, DispatchProcedureThatDispatchesAgainIsToldBusy) {
    int peer = -1;
    SimConnectHandle h = open(peer);
    sim.send(peer, 3, ScRecvQuit{});
    Reentry r{h};
    // Stops after the first call of the procedure.
    dispatchUntil(h, dispatchAgain, &r, [&] { return r.calls > 0; });
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.inner, kScBusy);
    // Open, then the release the procedure sent from inside the dispatch.
    auto frames = sim.frames(peer, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].kind, static_cast<std::uint32_t>(ScCallKind::AIReleaseControl));
    SimConnect_Close(h);
}

namespace {

// Serialises one whole reply with protocol 2020, and EXPECT reports a failed write.
std::string replyBytes(ScRecvId id, auto record) {
    std::string out;
    EXPECT_TRUE(ScWriter(out).reply(kScProtocol2020, id, record));
    return out;
}

// Overwrites the 4-byte size field at the start of the header and leaves the other bytes as they
// are.
std::string withSize(std::string packet, std::uint32_t size) {
    std::memcpy(packet.data(), &size, sizeof size);
    return packet;
}

}  // namespace

// Each case must end in kScDataNotUnderstood with a refusal text that names the reply, its byte
// offset and the reason, and the connection stays over.
TEST_F(SimConnectClient, HostileRepliesEndTheConnectionCleanlyWithoutDispatchingThemAndSayWhy) {
    ScRecvException exception;
    exception.exception = 22;
    const std::string good = replyBytes(ScRecvId::Exception, exception);
    // Declares 16 << 20 = 16777216 bytes and sends only 64 KiB after it. The refusal must come
    // from the header alone, without waiting for the rest.
    std::string hugeHeader = withSize(good, 16u << 20);
    hugeHeader += std::string(64 * 1024, '\0');  // the start of a 16 MB packet
    std::string unterminated = replyBytes(ScRecvId::EventFilename, ScRecvEventFilename{});
    // Overwrites 260 bytes from byte 24 of the 288-byte packet with 'F', so that range holds no
    // NUL.
    std::fill(unterminated.begin() + 24, unterminated.begin() + 24 + 260, 'F');
    struct Case {
        const char* name;
        std::string bytes;
        bool closeAfter;
        std::string why;  // the refusal up to the endpoint
    };
    // The data case writes 8 into bytes 8–11, the receive id, turning the 24-byte Exception packet
    // into a SimObjectData reply that needs 40. The cut Open reply is 12 + 256 = 268 of 308 bytes.
    const Case cases[] = {
        {"size below the header", withSize(good, 8), false,
         "the Exception reply (receive id 1) at byte 0 of the stream has the size 8, below its 12-byte header"},
        {"short payload for its kind", withSize(good.substr(0, 20), 20), false,
         "the Exception reply (receive id 1) at byte 0 of the stream has the size 20, fewer than the 24 bytes of its "
         "header and fields"},
        {"size field larger than the largest packet", hugeHeader, false,
         "the Exception reply (receive id 1) at byte 0 of the stream has the size 16777216, above the largest packet "
         "taken (1048576 bytes)"},
        {"text array without its NUL", unterminated, false,
         "the EventFilename reply (receive id 6) at byte 0 of the stream (288 bytes) has a text without its closing "
         "NUL"},
        {"open reply cut short", withSize(replyBytes(ScRecvId::Open, ScRecvOpen{}).substr(0, 12 + 256), 12 + 256),
         false,
         "the Open reply (receive id 2) at byte 0 of the stream has the size 268, fewer than the 308 bytes of its "
         "header and fields"},
        {"data reply shorter than its numbers", withSize(good, 24).replace(8, 4, std::string("\x08\0\0\0", 4)), false,
         "the SimObjectData reply (receive id 8) at byte 0 of the stream has the size 24, fewer than the 40 bytes of "
         "its header and fields"},
        {"an HTTP answer on the port", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", true,
         "the reply (receive id 808465440) at byte 0 of the stream has the size 1347703880, above the largest packet "
         "taken (1048576 bytes); its bytes read as text: \"HTTP/1.1 400 Bad Request\""},
    };
    for (const Case& c : cases) {
        int peer = -1;
        SimConnectHandle h = open(peer);
        sim.sendRaw(peer, c.bytes);
        // Only the text case closes the peer after sending.
        if (c.closeAfter) sim.close(peer);
        Seen seen;
        EXPECT_EQ(dispatchUntil(h, record, &seen, [] { return false; }), kScDataNotUnderstood) << c.name;
        // Only what came whole before the break went through.
        EXPECT_EQ(seen.ids.size(), c.bytes.size() > good.size() && c.bytes.starts_with(good) ? 1u : 0u) << c.name;
        // sim.portText() gives the peer's port for the endpoint the text ends with.
        EXPECT_EQ(gf_simConnectRefusal(h), c.why + " (from 127.0.0.1:" + sim.portText() + ")") << c.name;
        // A refused stream also makes later sends fail.
        EXPECT_EQ(SimConnect_AIRemoveObject(h, 1001, 105), kScFail) << c.name;
        SimConnect_Close(h);
    }
}

// Bytes beyond the fields of a known kind are accepted. The reply is handed over with its larger
// size, and the connection stays up.
TEST_F(SimConnectClient, RepliesLongerThanTheirKindAreDispatchedAndTheConnectionStays) {
    int peer = -1;
    SimConnectHandle h = open(peer);
    ScRecvOpen open;
    open.applicationName = "SunRise";
    open.applicationBuildMajor = 282174;
    ScRecvException exception;
    exception.exception = 22;
    exception.sendId = 17;
    exception.index = 1;
    ScRecvEventFrame frame;
    frame.eventId = 204;
    frame.frameRate = 42.5f;
    // A newer simulator's replies: 8 more bytes after the fields we know.
    auto lengthen = [](std::string packet) { return withSize(packet + std::string("\x01\x02\x03\x04\0\0\0\x05", 8),
                                                             static_cast<std::uint32_t>(packet.size() + 8)); };
    sim.sendRaw(peer, lengthen(replyBytes(ScRecvId::Open, open)) + lengthen(replyBytes(ScRecvId::Exception, exception)) +
                          lengthen(replyBytes(ScRecvId::EventFrame, frame)) + lengthen(replyBytes(ScRecvId::Quit, ScRecvQuit{})));
    Seen seen;
    EXPECT_EQ(dispatchUntil(h, record, &seen, [&] { return seen.ids.size() >= 4; }), kScOk);
    ASSERT_EQ(seen.ids.size(), 4u);
    EXPECT_EQ(seen.open.applicationName, "SunRise");
    EXPECT_EQ(seen.open.applicationBuildMajor, 282174u);
    EXPECT_EQ(seen.open.size, 316u);
    EXPECT_EQ(seen.exception.exception, 22u);
    EXPECT_EQ(seen.exception.sendId, 17u);
    EXPECT_EQ(seen.exception.index, 1u);
    EXPECT_EQ(seen.exception.size, 32u);
    EXPECT_EQ(seen.frame.frameRate, 42.5f);
    EXPECT_EQ(seen.ids[3], ScRecvId::Quit);
    // The connection is still up: a send and a further dispatch both succeed, and there is no
    // refusal.
    EXPECT_EQ(SimConnect_AIRemoveObject(h, 1001, 105), kScOk);
    EXPECT_EQ(SimConnect_CallDispatch(h, record, &seen), kScOk);
    EXPECT_EQ(gf_simConnectRefusal(h), "");
    SimConnect_Close(h);
}

// An unknown kind is handed over as it came, and a reply that arrives byte by byte is dispatched
// only once it is whole.
TEST_F(SimConnectClient, UnknownKindsAreHandedOverBareAndASlowSenderIsWaitedFor) {
    int peer = -1;
    SimConnectHandle h = open(peer);
    std::string unknown = replyBytes(ScRecvId::Event, ScRecvEvent{});
    const std::uint32_t kind = 4711;
    // Writes 4711 over the receive id at byte 8 of an Event reply.
    std::memcpy(unknown.data() + 8, &kind, sizeof kind);
    sim.sendRaw(peer, unknown);
    ScRecvException exception;
    exception.exception = 7;
    exception.sendId = 12;
    const std::string slow = replyBytes(ScRecvId::Exception, exception);
    Seen seen;
    dispatchUntil(h, record, &seen, [&] { return seen.ids.size() == 1; });
    ASSERT_EQ(seen.ids.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(seen.ids[0]), kind);
    // Each byte is followed by a dispatch that returns kScOk while the reply is still incomplete.
    // The checks after the loop show that the Exception reply is handed over once complete.
    for (char byte : slow) {
        sim.sendRaw(peer, std::string(1, byte));
        EXPECT_EQ(SimConnect_CallDispatch(h, record, &seen), kScOk);
    }
    dispatchUntil(h, record, &seen, [&] { return seen.ids.size() == 2; });
    ASSERT_EQ(seen.ids.size(), 2u);
    EXPECT_EQ(seen.exception.exception, 7u);
    EXPECT_EQ(seen.exception.sendId, 12u);
    SimConnect_Close(h);
}
