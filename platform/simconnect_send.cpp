#include "platform/simconnect_send.h"

#include <cstring>

namespace clv {

namespace {

bool lf_isBlock(const ScQueuedCall& call) { return call.kind == ScCallKind::SetDataOnSimObject; }

std::uint32_t lf_objectOfKey(std::uint64_t key) { return static_cast<std::uint32_t>(key); }

// Calls made after a removal must not overtake it: the blocks of the removed
// object waiting before it are no longer replaced.
void lf_forgetBlocksOf(ScSendBuffer& b, std::uint32_t objectId) {
    std::erase_if(b.blockAt, [objectId](const auto& entry) { return lf_objectOfKey(entry.first) == objectId; });
}

}  // namespace

bool gf_scReplaceWaitingBlock(ScSendBuffer& b, std::uint32_t protocol, const ScSetDataCall& block,
                              std::uint32_t& sendId) {
    if (b.blockAt.empty()) return false;
    const auto found = b.blockAt.find(gf_scBlockKey(block.defineId, block.objectId));
    if (found == b.blockAt.end()) return false;
    if (found->second < b.base + b.waitingAt) {  // it began to go out
        b.blockAt.erase(found);
        return false;
    }
    char* slot = b.out.data() + (found->second - b.base);
    b.scratch.clear();
    if (!ScWriter(b.scratch).call(protocol, ScCallKind::SetDataOnSimObject, 0, block)) return false;
    std::uint32_t size = 0;
    std::memcpy(&size, slot + kScSizeOffset, sizeof size);
    if (size != b.scratch.size()) return false;
    // The header stays: the block goes out under the waiting one's send id, so the
    // ids on the wire keep rising.
    std::memcpy(slot + kScCallHeaderSize, b.scratch.data() + kScCallHeaderSize, size - kScCallHeaderSize);
    std::memcpy(&sendId, slot + kScSendIdOffset, sizeof sendId);
    ++b.replaced;
    return true;
}

void gf_scIndexWaiting(ScSendBuffer& b) {
    if (b.indexed < b.firstWaiting) {
        b.indexed = b.firstWaiting;
        b.indexedAt = b.waitingAt;
    }
    for (; b.indexed < b.calls.size(); b.indexedAt += b.calls[b.indexed++].size) {
        const ScQueuedCall& call = b.calls[b.indexed];
        if (lf_isBlock(call)) {
            b.blockAt[call.key] = b.base + b.indexedAt;
        } else if (call.kind == ScCallKind::AIRemoveObject && !b.blockAt.empty()) {
            lf_forgetBlocksOf(b, lf_objectOfKey(call.key));
        }
    }
}

void gf_scWritten(ScSendBuffer& b, std::size_t n) {
    b.sent += n;
    for (; b.firstWaiting < b.calls.size() && b.waitingAt < b.sent; b.waitingAt += b.calls[b.firstWaiting++].size) {
        const ScQueuedCall& call = b.calls[b.firstWaiting];
        (lf_isBlock(call) ? b.waitingBlocks : b.waitingRequests) -= call.size;
    }
    // Every call begun but the last is whole; the last is once its end went out.
    const std::size_t begun = b.firstWaiting;
    if (begun > 0 && b.waitingAt <= b.sent) {
        b.wholeThrough = b.calls[begun - 1].sendId;
    } else if (begun > 1) {
        b.wholeThrough = b.calls[begun - 2].sendId;
    }
}

void gf_scDropWritten(ScSendBuffer& b) {
    if (b.sent == b.out.size()) {
        b.base += b.out.size();
        b.out.clear();
        b.calls.clear();
        b.sent = b.firstWaiting = b.waitingAt = b.indexed = b.indexedAt = 0;
        if (!b.blockAt.empty()) b.blockAt.clear();
        return;
    }
    if (b.sent <= b.out.size() / 2) return;  // moves less than was written since the last move
    // Up to the start of the call being written, so that out[0] starts a call.
    std::size_t first = b.firstWaiting;
    std::size_t cut = b.waitingAt;
    if (cut > b.sent) cut -= b.calls[--first].size;
    b.out.erase(0, cut);
    b.calls.erase(b.calls.begin(), b.calls.begin() + static_cast<std::ptrdiff_t>(first));
    b.base += cut;
    b.sent -= cut;
    b.firstWaiting -= first;
    b.waitingAt -= cut;
    b.indexed = b.indexed > first ? b.indexed - first : 0;
    b.indexedAt = b.indexedAt > cut ? b.indexedAt - cut : 0;
}

ScUnsentCalls gf_scTakeUnsent(ScSendBuffer& b) {
    ScUnsentCalls unsent;
    unsent.bytes = gf_scUnsent(b);
    std::size_t first = b.firstWaiting;
    if (b.waitingAt > b.sent) --first;  // partly written
    for (std::size_t i = first; i < b.calls.size(); ++i) {
        ++unsent.calls;
        if (lf_isBlock(b.calls[i])) ++unsent.blocks;
    }
    b.sent = b.out.size();
    gf_scDropWritten(b);
    return unsent;
}

}  // namespace clv
