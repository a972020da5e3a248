#pragma once
// The send buffer of a SimConnect connection: the calls not yet written, in the
// order they were made.
//
// While the simulator does not take what we send (its socket is full), a data
// block (SetDataOnSimObject) replaces the block of the same definition and object
// that still waits whole, in that block's place: a position the simulator would
// only overwrite is worth nothing, and replaying a stall's worth of them would
// keep the aircraft behind for as long again. So what waits is bounded by the
// objects, not by the stall's length. Requests and commands are never replaced.
// A block waiting before an AIRemoveObject of its object is not replaced by later
// calls: they go after the removal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/simconnect.h"
#include "platform/simconnect_wire.h"

namespace clv {

struct ScQueuedCall {
    std::uint32_t size = 0;
    ScCallKind kind = ScCallKind::Open;
    std::uint64_t key = 0;  // a data block: its definition and object; AIRemoveObject: its object
    std::uint32_t sendId = 0;
};

struct ScSendBuffer {
    // The calls from out[0], which always starts a call; out[sent] is the first
    // byte not written. Written calls are dropped in bulk, so a write that takes
    // a little does not move the rest every time.
    std::string out;
    std::size_t sent = 0;
    std::vector<ScQueuedCall> calls;  // those in `out`, in order
    // calls[firstWaiting], at out[waitingAt], is the first call none of whose bytes went out.
    std::size_t firstWaiting = 0;
    std::size_t waitingAt = 0;
    // Bytes of the calls from firstWaiting on: data blocks, and all the others.
    std::size_t waitingBlocks = 0;
    std::size_t waitingRequests = 0;
    std::uint64_t base = 0;  // where out[0] lies in the stream of the connection
    // The send id of the last call the socket took whole; 0 before the first.
    std::uint32_t wholeThrough = 0;

    // While a backlog exists: where in the stream the block of each (definition,
    // object) waits. An entry whose block began to go out is stale, found so
    // when it is looked up. calls[indexed] is the first call not yet looked at.
    std::unordered_map<std::uint64_t, std::uint64_t> blockAt;
    std::size_t indexed = 0;
    std::size_t indexedAt = 0;
    std::string scratch;  // a replacing block is written here first
    std::uint64_t replaced = 0;
};

inline std::uint64_t gf_scBlockKey(std::uint32_t defineId, std::uint32_t objectId) {
    return (std::uint64_t{defineId} << 32) | objectId;
}

// Appends a call; false, with nothing appended, when a text does not fit its array.
template <class R>
bool gf_scAppendCall(ScSendBuffer& b, std::uint32_t protocol, ScCallKind kind, std::uint32_t sendId,
                     const R& record) {
    const std::size_t start = b.out.size();
    if (!ScWriter(b.out).call(protocol, kind, sendId, record)) return false;
    ScQueuedCall call{static_cast<std::uint32_t>(b.out.size() - start), kind, 0, sendId};
    if constexpr (std::is_same_v<R, ScSetDataCall>) {
        call.key = gf_scBlockKey(record.defineId, record.objectId);
    } else if constexpr (std::is_same_v<R, ScObjectCall>) {
        call.key = record.objectId;
    }
    b.calls.push_back(call);
    (kind == ScCallKind::SetDataOnSimObject ? b.waitingBlocks : b.waitingRequests) += call.size;
    return true;
}

// Writes the block over the one of its definition and object that waits whole
// while a backlog exists, and gives the send id it goes out with; false when
// none waits (or one of another size), so that the block is appended.
bool gf_scReplaceWaitingBlock(ScSendBuffer& b, std::uint32_t protocol, const ScSetDataCall& block,
                              std::uint32_t& sendId);

// The socket is full: the calls not yet looked at become replaceable (a block by
// a newer one of its kind), up to an AIRemoveObject of their object.
void gf_scIndexWaiting(ScSendBuffer& b);

// The socket took `n` more bytes (wholeThrough follows).
void gf_scWritten(ScSendBuffer& b, std::size_t n);

// After writing: drops what went out (all of it once nothing waits, else once
// more than half of the buffer went out).
void gf_scDropWritten(ScSendBuffer& b);

inline std::size_t gf_scUnsent(const ScSendBuffer& b) { return b.out.size() - b.sent; }

// What still waits, and empties the buffer.
ScUnsentCalls gf_scTakeUnsent(ScSendBuffer& b);

}  // namespace clv
