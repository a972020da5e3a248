// A connection that ends in the middle of a reply is a lost simulator, told apart
// from a stream that cannot be framed.
#include "platform/simconnect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/simconnect_wire.h"
#include "support/loopback_peer.h"
#include "support/temp_folder.h"

using namespace clv;
using clv::test::LoopbackPeer;
using clv::test::ScopedEnv;

namespace {

// Serialises one whole reply with protocol 2020. A failed write is reported through EXPECT, but
// the bytes are still returned.
template <class R>
std::string wholeReply(ScRecvId id, const R& record) {
    std::string out;
    EXPECT_TRUE(ScWriter(out).reply(kScProtocol2020, id, record));
    return out;
}

// Overwrites the 4-byte size field at the start of the header and leaves the other bytes as they
// are. sized(frame, 8) declares 8 bytes while 32 still follow.
std::string sized(std::string packet, std::uint32_t size) {
    std::memcpy(packet.data(), &size, sizeof size);
    return packet;
}

// Records the receive id of each reply handed over, in order, into the vector passed as context.
void collectIds(const ScRecv* message, std::uint32_t, void* context) {
    static_cast<std::vector<ScRecvId>*>(context)->push_back(message->id);
}

// Dispatches until the connection is over (10 s at most); the last result.
ScResult dispatchUntilOver(SimConnectHandle h, std::vector<ScRecvId>& seen) {
    // Stops at the first result other than kScOk or after 10 s. It sleeps only between successful
    // dispatches.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ScResult r = kScOk;
    while (r == kScOk && std::chrono::steady_clock::now() < until) {
        r = SimConnect_CallDispatch(h, collectIds, &seen);
        if (r == kScOk) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return r;
}

// Close ends the peer's sending side with closeSending, and Reset is sim.reset(). The client must
// report a cut the same way for both.
enum class PeerEnd { Close, Reset };

}  // namespace

// A stream that ends inside a reply or its header ends in kScConnectionLost with a cut text. A
// header whose size cannot frame its kind ends in kScDataNotUnderstood with a refusal text. The
// two texts never appear together.
TEST(SimConnectCut, AConnectionEndedInAReplyIsLostWhileAStreamThatCannotBeFramedIsRefused) {
    ScRecvOpen openRecord;
    openRecord.applicationName = "KittyHawk";
    const std::string open = wholeReply(ScRecvId::Open, openRecord);
    const std::string frame = wholeReply(ScRecvId::EventFrame, ScRecvEventFrame{});
    const std::string exception = wholeReply(ScRecvId::Exception, ScRecvException{});
    // These sizes fix the byte offsets in the expected texts. For example, open + frame puts the
    // next reply at byte 308 + 32 = 340.
    ASSERT_EQ(open.size(), 308u);
    ASSERT_EQ(frame.size(), 32u);
    ASSERT_EQ(exception.size(), 24u);
    struct Case {
        const char* name;
        std::string bytes;
        PeerEnd end;
        ScResult result;
        std::size_t dispatched;  // the whole replies before the end or the break
        std::string cut;         // gf_simConnectCut up to the endpoint
        std::string refusal;     // gf_simConnectRefusal up to the endpoint
    };
    // A break between replies is a loss with neither text. For the Exception cut at 16 bytes, the
    // outcome depends on the declared size alone: 24 frames its fields, so it is a cut, while 20
    // is below its 24 bytes, so it is refused before the rest could come.
    const Case cases[] = {
        {"closed 20 bytes into a Frame reply", open + frame.substr(0, 20), PeerEnd::Close, kScConnectionLost, 1,
         "the connection closed 20 bytes into the EventFrame reply (receive id 7) of 32 bytes at byte 308 of the "
         "stream",
         ""},
        {"reset with 100 bytes of an Open reply", open.substr(0, 100), PeerEnd::Reset, kScConnectionLost, 0,
         "the connection closed 100 bytes into the Open reply (receive id 2) of 308 bytes at byte 0 of the stream", ""},
        {"reset 31 bytes into a Frame reply", open + frame + frame.substr(0, 31), PeerEnd::Reset, kScConnectionLost, 2,
         "the connection closed 31 bytes into the EventFrame reply (receive id 7) of 32 bytes at byte 340 of the "
         "stream",
         ""},
        {"closed 7 bytes into a header", frame.substr(0, 7), PeerEnd::Close, kScConnectionLost, 0,
         "the connection closed 7 bytes into the 12-byte header of the reply at byte 0 of the stream", ""},
        {"reset 1 byte into a header", open + frame.substr(0, 1), PeerEnd::Reset, kScConnectionLost, 1,
         "the connection closed 1 bytes into the 12-byte header of the reply at byte 308 of the stream", ""},
        {"closed between replies", open + frame, PeerEnd::Close, kScConnectionLost, 2, "", ""},
        {"reset between replies", open + frame, PeerEnd::Reset, kScConnectionLost, 2, "", ""},
        {"reset before anything came", "", PeerEnd::Reset, kScConnectionLost, 0, "", ""},
        // The header of the cut reply frames it already: the size its kind's fields
        // need, on either side.
        {"reset 16 bytes into an Exception reply of 24 bytes", exception.substr(0, 16), PeerEnd::Reset,
         kScConnectionLost, 0,
         "the connection closed 16 bytes into the Exception reply (receive id 1) of 24 bytes at byte 0 of the stream",
         ""},
        {"reset 16 bytes into an Exception reply of 20 bytes", sized(exception, 20).substr(0, 16), PeerEnd::Reset,
         kScDataNotUnderstood, 0, "",
         "the Exception reply (receive id 1) at byte 0 of the stream has the size 20, fewer than the 24 bytes of its "
         "header and fields"},
        {"a size below the header, then closed", open + sized(frame, 8), PeerEnd::Close, kScDataNotUnderstood, 1, "",
         "the EventFrame reply (receive id 7) at byte 308 of the stream has the size 8, below its 12-byte header"},
        {"a size above the largest packet, then reset", sized(frame, (1u << 20) + 1), PeerEnd::Reset,
         kScDataNotUnderstood, 0, "",
         "the EventFrame reply (receive id 7) at byte 0 of the stream has the size 1048577, above the largest packet "
         "taken (1048576 bytes)"},
        {"a whole reply shorter than its fields, then closed", sized(frame, 28).substr(0, 28), PeerEnd::Close,
         kScDataNotUnderstood, 0, "",
         "the EventFrame reply (receive id 7) at byte 0 of the stream has the size 28, fewer than the 32 bytes of its "
         "header and fields"},
    };
    // Each case gets its own peer, port and connection, so no state is carried from one case to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer sim;
        // Points SimConnect_Open at this case's peer through kSimConnectPortVariable.
        ScopedEnv port(kSimConnectPortVariable, std::to_string(sim.port()).c_str());
        SimConnectHandle h{};
        ASSERT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
        // The peer accepts only after Open has connected. The case's bytes are sent and the end is
        // made before any dispatch, so the client meets the end while reading.
        ASSERT_TRUE(sim.accept());
        ASSERT_TRUE(sim.send(c.bytes));
        if (c.end == PeerEnd::Close) {
            sim.closeSending();
        } else {
            sim.reset();
        }
        std::vector<ScRecvId> seen;
        EXPECT_EQ(dispatchUntilOver(h, seen), c.result);
        EXPECT_EQ(seen.size(), c.dispatched);
        const std::string from = " (from 127.0.0.1:" + std::to_string(sim.port()) + ")";
        EXPECT_EQ(gf_simConnectCut(h), c.cut.empty() ? "" : c.cut + from);
        EXPECT_EQ(gf_simConnectRefusal(h), c.refusal.empty() ? "" : c.refusal + from);
        // The connection stays over, told the same way to a caller that asks again.
        EXPECT_EQ(SimConnect_CallDispatch(h, collectIds, &seen), c.result);
        EXPECT_EQ(seen.size(), c.dispatched);
        // Once the connection is over, sending fails as well.
        EXPECT_EQ(SimConnect_AIRemoveObject(h, 1001, 105), kScFail);
        EXPECT_EQ(SimConnect_Close(h), kScOk);
        // After Close the handle no longer reports the cut.
        EXPECT_EQ(gf_simConnectCut(h), "");
    }
}

namespace {

// Context of the handler: the peer to reset, the handle the handler sends on, and how many replies
// were handed over.
struct ResetInDispatch {
    LoopbackPeer* sim = nullptr;
    SimConnectHandle handle{};
    int replies = 0;
};

// The simulator goes away while its first reply is handled; the handler still sends.
void resetWhileHandling(const ScRecv*, std::uint32_t, void* context) {
    auto& r = *static_cast<ResetInDispatch*>(context);
    // The reset comes only while the first reply is handled, and replies++ counts every call.
    if (r.replies++ == 0) r.sim->reset();
    // The handler sends after the reset. Its result is ignored, because only the reported cut is
    // under test.
    SimConnect_AIReleaseControl(r.handle, 1001, 103);
}

}  // namespace

// A write that meets a dead connection must not replace the cut of the reply the end broke. This
// holds for calls waiting from before the reset and for calls a handler makes after it.
TEST(SimConnectCut, AWriteThatFindsTheConnectionGoneDoesNotHideTheReplyItsEndCut) {
    const std::string open = wholeReply(ScRecvId::Open, ScRecvOpen{});
    const std::string frame = wholeReply(ScRecvId::EventFrame, ScRecvEventFrame{});
    {
        SCOPED_TRACE("calls waiting to be sent when the reset came");
        LoopbackPeer sim;
        ScopedEnv port(kSimConnectPortVariable, std::to_string(sim.port()).c_str());
        SimConnectHandle h{};
        ASSERT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
        ASSERT_TRUE(sim.accept());
        ASSERT_TRUE(sim.send(open.substr(0, 100)));
        sim.reset();
        // The call is accepted after the reset because it only goes into the send buffer. The
        // dispatch that writes it also meets the end.
        ASSERT_EQ(SimConnect_AIReleaseControl(h, 1001, 103), kScOk);  // waits for the next dispatch
        std::vector<ScRecvId> seen;
        EXPECT_EQ(dispatchUntilOver(h, seen), kScConnectionLost);
        // The cut of the Open reply is reported rather than the failed write, and there is no
        // refusal.
        EXPECT_EQ(gf_simConnectCut(h),
                  "the connection closed 100 bytes into the Open reply (receive id 2) of 308 bytes at byte 0 of the "
                  "stream (from 127.0.0.1:" +
                      std::to_string(sim.port()) + ")");
        EXPECT_EQ(gf_simConnectRefusal(h), "");
        SimConnect_Close(h);
    }
    {
        SCOPED_TRACE("the handler's calls written after the reset");
        LoopbackPeer sim;
        ScopedEnv port(kSimConnectPortVariable, std::to_string(sim.port()).c_str());
        SimConnectHandle h{};
        ASSERT_EQ(SimConnect_Open(&h, "Calvorinth", nullptr, 0, nullptr, 0), kScOk);
        ASSERT_TRUE(sim.accept());
        // The whole Open reply, then 20 of the frame's 32 bytes: Open is handed over and resets
        // the peer, and the frame stays cut.
        ASSERT_TRUE(sim.send(open + frame.substr(0, 20)));
        ResetInDispatch r{&sim, h};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        ScResult result = kScOk;
        // No sleep here: the loop dispatches again at once until the result changes or 10 s pass.
        while (result == kScOk && std::chrono::steady_clock::now() < until) {
            result = SimConnect_CallDispatch(h, resetWhileHandling, &r);
        }
        EXPECT_EQ(result, kScConnectionLost);
        // Only Open was handed over; the cut frame never was.
        EXPECT_EQ(r.replies, 1);
        EXPECT_EQ(gf_simConnectCut(h),
                  "the connection closed 20 bytes into the EventFrame reply (receive id 7) of 32 bytes at byte 308 of "
                  "the stream (from 127.0.0.1:" +
                      std::to_string(sim.port()) + ")");
        SimConnect_Close(h);
    }
}
