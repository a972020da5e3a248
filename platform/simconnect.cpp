#include "platform/simconnect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/simconnect_send.h"
#include "platform/simconnect_wire.h"

namespace {

using namespace clv;

constexpr int kConnectWaitMs = 200;
constexpr int kRemoteConnectWaitMs = 1000;
// Calls collect in the send buffer and go out together once this much is waiting,
// or at the next CallDispatch: a frame of 300 position blocks costs a few writes.
constexpr std::size_t kFlushThreshold = 16 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;
// The kernel's send buffer of the connection. What it holds is beyond replacing:
// grown by itself to megabytes, it would feed a simulator that reads slowly
// positions seconds old (7.5 s behind at 400 KB/s, against 0.9 s with this), and
// after a stall it would replay them first. A few frames' worth still keeps a
// network of 100 ms round trip busy.
constexpr int kSocketSendBuffer = 128 * 1024;

struct Connection {
    Connection(int socket, std::uint32_t version) : fd(socket), protocol(version) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const int fd;
    const std::uint32_t protocol;
    std::uint16_t localPort = 0;  // finds the connection for an armed failure
    std::string peer;             // "address:port" of the simulator, for what is refused
    // Set when the peer is gone, the stream is corrupt or the handle was closed.
    std::atomic<bool> broken{false};

    std::mutex sendMutex;  // send, socketFull, counters, the packet ids, dropped
    ScSendBuffer send;
    // The last write found the socket full (a simulator that lags): nothing is
    // tried again until poll says the socket takes data.
    bool socketFull = false;
    ScSendCounters counters;
    std::uint32_t lastPacketId = 0;  // the last send id given
    std::uint32_t lastCallId = 0;    // the send id of the last call (a replaced block's is the waiting one's)
    ScUnsentCalls dropped;           // what a broken connection could not send

    std::mutex recvMutex;  // in, consumed, endRead; held by the one thread that dispatches
    std::string in;
    std::uint64_t consumed = 0;  // bytes of the stream dispatched before `in`
    bool endRead = false;        // the simulator's close or reset was read

    // Set once the stream could not be framed; `refusal` says where and why.
    std::atomic<bool> refused{false};
    std::mutex refusalMutex;  // refusal, cut
    std::string refusal;
    // The reply the end of the connection cut, in words; empty when it ended between replies.
    std::string cut;
    // The thread inside CallDispatch, so a dispatch procedure that calls it again is
    // told "busy" instead of trying a lock it holds.
    std::atomic<std::thread::id> dispatcher{};

    std::mutex failMutex;  // failNext
    std::vector<std::string> failNext;
    std::atomic<int> armed{0};
};

std::atomic<std::uint32_t> g_protocol{kScProtocol2020};

std::mutex g_registryMutex;
std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> g_connections;
std::uint64_t g_nextHandle = 1;

std::shared_ptr<Connection> lf_find(SimConnectHandle handle) {
    if (handle == SimConnectHandle{}) return nullptr;
    std::lock_guard lock(g_registryMutex);
    auto found = g_connections.find(static_cast<std::uint64_t>(handle));
    return found != g_connections.end() ? found->second : nullptr;
}

std::size_t lf_unsent(const Connection& c) { return gf_scUnsent(c.send); }

// The connection is over: what still waits is never sent.
void lf_dropUnsent(Connection& c) {
    const ScUnsentCalls unsent = gf_scTakeUnsent(c.send);
    c.dropped.calls += unsent.calls;
    c.dropped.blocks += unsent.blocks;
    c.dropped.bytes += unsent.bytes;
}

// Writes what the socket takes now; false when the connection is gone. Once the
// socket was full, one poll without waiting decides whether to write at all.
bool lf_flushLocked(Connection& c) {
    ScSendBuffer& b = c.send;
    if (c.socketFull && b.sent < b.out.size()) {
        pollfd p{c.fd, POLLOUT, 0};
        ++c.counters.polls;
        if (::poll(&p, 1, 0) != 1) return true;  // still full (or interrupted: the next flush asks again)
        // Writable, or an error or hang-up, which the write below reports.
    }
    c.socketFull = false;
    while (b.sent < b.out.size()) {
        const std::size_t left = b.out.size() - b.sent;
        const ssize_t n = ::send(c.fd, b.out.data() + b.sent, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        ++c.counters.sends;
        if (n > 0) {
            gf_scWritten(b, static_cast<std::size_t>(n));
            c.counters.written += static_cast<std::uint64_t>(n);
            // A write taken in part filled the socket; another would only be refused.
            if (static_cast<std::size_t>(n) < left) {
                c.socketFull = true;
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            ++c.counters.failedSends;
            c.socketFull = true;
            break;
        }
        c.broken = true;
        lf_dropUnsent(c);
        return false;
    }
    // From here on, until the backlog is gone, a newer block replaces a waiting one.
    if (c.socketFull) gf_scIndexWaiting(b);
    gf_scDropWritten(b);
    return true;
}

std::uint32_t lf_nextPacketId(Connection& c) {
    if (++c.lastPacketId == 0) c.lastPacketId = 1;
    return c.lastPacketId;
}

// Requests and commands are refused while more than kScMaxUnsent bytes of them
// wait (the simulator stopped reading); a new data block likewise while more
// than that of blocks wait. Each is bounded on its own: blocks, which a newer
// one replaces while they wait, stay within the objects anyway.
ScResult lf_room(const Connection& c, ScCallKind kind) {
    const bool block = kind == ScCallKind::SetDataOnSimObject;
    return (block ? c.send.waitingBlocks : c.send.waitingRequests) > kScMaxUnsent ? kScSendBufferFull : kScOk;
}

// Appends a call under a new send id.
template <class R>
bool lf_append(Connection& c, ScCallKind kind, const R& record) {
    const std::uint32_t last = c.lastPacketId;
    if (!gf_scAppendCall(c.send, c.protocol, kind, lf_nextPacketId(c), record)) {
        c.lastPacketId = last;  // a refused call takes no id
        return false;
    }
    c.lastCallId = c.lastPacketId;
    return true;
}

// A failure the simulator armed for this function is used up by this call.
bool lf_takeArmedFailure(Connection& c, const char* function) {
    if (c.armed.load() == 0) return false;
    std::lock_guard lock(c.failMutex);
    auto found = std::find(c.failNext.begin(), c.failNext.end(), function);
    if (found == c.failNext.end()) return false;
    c.failNext.erase(found);
    --c.armed;
    return true;
}

template <class R>
ScResult lf_call(SimConnectHandle handle, const char* function, ScCallKind kind, const R& record) {
    std::shared_ptr<Connection> c = lf_find(handle);
    if (!c) return kScFail;
    if (lf_takeArmedFailure(*c, function)) return kScFail;
    std::lock_guard lock(c->sendMutex);
    if (c->broken) return kScFail;
    if constexpr (std::is_same_v<R, ScSetDataCall>) {
        std::uint32_t sendId = 0;
        if (gf_scReplaceWaitingBlock(c->send, c->protocol, record, sendId)) {
            c->lastCallId = sendId;
            return kScOk;
        }
    }
    if (const ScResult room = lf_room(*c, kind); room != kScOk) return room;
    // A text too long for its array is refused here, before anything is sent.
    if (!lf_append(*c, kind, record)) return kScFail;
    if (c->socketFull) gf_scIndexWaiting(c->send);
    // A full socket is left alone until the next CallDispatch finds it writable.
    if (!c->socketFull && lf_unsent(*c) >= kFlushThreshold && !lf_flushLocked(*c)) return kScFail;
    return kScOk;
}

void lf_skipReply(const ScRecv*, std::uint32_t, void*) {}

// Reads what has arrived (up to the simulator's close or reset) and hands every whole
// reply to `proc`. A stream that cannot be framed is refused; the rest of a reply the
// end of the connection cut is no refusal but a lost connection: a simulator that
// crashes, or a network that drops, ends the stream wherever TCP split it.
void lf_receive(Connection& c, ScDispatchProc proc, void* context) {
    // Reading stops after a few chunks so that a flood cannot hold the caller.
    for (int chunks = 0; !c.refused && !c.endRead && chunks < 64; ++chunks) {
        const std::size_t old = c.in.size();
        c.in.resize(old + kReadChunk);
        ssize_t n = ::recv(c.fd, c.in.data() + old, kReadChunk, MSG_DONTWAIT);
        c.in.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        c.endRead = true;  // orderly shutdown by the simulator, or a reset
    }
    ScStreamBreak broken;
    const std::size_t used = gf_scDispatchReplies(c.in, proc, context, broken);
    bool cut = false;
    if (broken.fault == ScStreamFault::None && c.endRead && used < c.in.size()) {
        broken = gf_scCutByClose(std::string_view(c.in).substr(used));
        broken.offset = used;
        cut = broken.fault == ScStreamFault::CutByClose;
    }
    if (broken.fault != ScStreamFault::None) {
        {
            std::lock_guard lock(c.refusalMutex);
            (cut ? c.cut : c.refusal) = gf_scDescribeBreak(broken, c.consumed) + " (from " + c.peer + ")";
        }
        // A stream that breaks its framing cannot be trusted any further.
        if (!cut) c.refused = true;
    }
    c.consumed += used;
    c.in.erase(0, broken.fault != ScStreamFault::None ? c.in.size() : used);
}

// Connects without waiting longer than kConnectWaitMs (a simulator on another PC
// gets kRemoteConnectWaitMs); -1 when nothing answers.
int lf_connect(const ScEndpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    if (::inet_pton(AF_INET, endpoint.address.c_str(), &address.sin_addr) != 1) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Before connecting, so that the kernel never grows it by itself.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketSendBuffer, sizeof kSocketSendBuffer);
    const bool loopback = (ntohl(address.sin_addr.s_addr) >> 24) == 127;
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        r = ::poll(&p, 1, loopback ? kConnectWaitMs : kRemoteConnectWaitMs) == 1 ? 0 : -1;
        int error = 0;
        socklen_t length = sizeof error;
        if (r == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)) r = -1;
    }
    if (r != 0) {
        ::close(fd);
        return -1;
    }
    int noDelay = endpoint.noDelay ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return fd;
}

}  // namespace

void gf_setSimConnectProtocol(std::uint32_t protocol) {
    if (protocol == kScProtocol2020 || protocol == kScProtocol2024) g_protocol = protocol;
}

std::uint32_t gf_simConnectProtocol() { return g_protocol; }

bool gf_simConnectFailNext(std::uint16_t localPort, const std::string& function) {
    std::lock_guard registry(g_registryMutex);
    for (auto& [id, c] : g_connections) {
        if (c->localPort != localPort || c->broken) continue;
        std::lock_guard lock(c->failMutex);
        c->failNext.push_back(function);
        ++c->armed;
        return true;
    }
    return false;
}

bool gf_simConnectSendCounters(SimConnectHandle handle, ScSendCounters& counters) {
    std::shared_ptr<Connection> c = lf_find(handle);
    if (!c) return false;
    std::lock_guard lock(c->sendMutex);
    counters = c->counters;
    counters.unsent = lf_unsent(*c);
    counters.unsentRequests = c->send.waitingRequests;
    counters.unsentBlocks = c->send.waitingBlocks;
    counters.replacedBlocks = c->send.replaced;
    counters.socketFull = c->socketFull;
    counters.writtenThrough = c->send.wholeThrough;
    counters.gone = c->broken;
    return true;
}

ScResult SimConnect_Open(SimConnectHandle* handle, const char* name, void* /*window*/,
                         std::uint32_t /*userEventWin32*/, void* /*eventHandle*/, std::uint32_t /*configIndex*/) {
    if (handle == nullptr) return kScFail;
    *handle = SimConnectHandle{};
    if (name == nullptr) return kScFail;
    const ScEndpointResult where = gf_simConnectEndpoint();
    if (!where.error.empty()) return kScFail;
    const std::uint32_t protocol = g_protocol;
    ScOpenCall open;
    if (!gf_scOpenCallFor(protocol, name, open)) return kScFail;
    int fd = lf_connect(where.endpoint);
    if (fd < 0) return kScFail;
    auto c = std::make_shared<Connection>(fd, protocol);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) c->localPort = ntohs(local.sin_port);
    c->peer = gf_simConnectEndpointText(where.endpoint);
    {
        std::lock_guard lock(c->sendMutex);
        if (!lf_append(*c, ScCallKind::Open, open)) return kScFail;
        if (!lf_flushLocked(*c)) return kScFail;
    }
    std::lock_guard lock(g_registryMutex);
    const std::uint64_t id = g_nextHandle++;
    g_connections.emplace(id, std::move(c));
    *handle = static_cast<SimConnectHandle>(id);
    return kScOk;
}

ScResult SimConnect_Close(SimConnectHandle handle) {
    ScUnsentCalls dropped;
    return gf_simConnectClose(handle, dropped);
}

ScResult gf_simConnectClose(SimConnectHandle handle, ScUnsentCalls& dropped) {
    dropped = ScUnsentCalls{};
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(g_registryMutex);
        auto found = g_connections.find(static_cast<std::uint64_t>(handle));
        if (handle == SimConnectHandle{} || found == g_connections.end()) return kScFail;
        c = std::move(found->second);
        g_connections.erase(found);
    }
    {
        // What the caller sent before closing still goes out; the end of the
        // connection is what tells the simulator the client is gone.
        std::lock_guard lock(c->sendMutex);
        if (!c->broken) lf_flushLocked(*c);
        c->broken = true;
        lf_dropUnsent(*c);
        dropped = c->dropped;
    }
    // Threads still inside a call hold the connection; the socket is closed with
    // the last of them, so its number cannot be reused under their feet.
    ::shutdown(c->fd, SHUT_RDWR);
    return kScOk;
}

ScResult SimConnect_CallDispatch(SimConnectHandle handle, ScDispatchProc proc, void* context) {
    std::shared_ptr<Connection> c = lf_find(handle);
    if (!c || proc == nullptr) return kScFail;
    if (c->dispatcher.load() == std::this_thread::get_id()) return kScBusy;
    std::unique_lock dispatching(c->recvMutex, std::try_to_lock);
    if (!dispatching.owns_lock()) return kScBusy;
    c->dispatcher = std::this_thread::get_id();
    struct Leave {
        Connection& c;
        ~Leave() { c.dispatcher = std::thread::id{}; }
    } leave{*c};
    {
        std::lock_guard lock(c->sendMutex);
        if (!c->broken) lf_flushLocked(*c);
    }
    // A write that found the connection gone does not end the reading: what arrived
    // before the end is still framed, so that a reply the end cut, or a stream that
    // cannot be framed, is told as it came. It is no longer handed over: on a
    // connection that is gone the handlers' calls could only fail.
    lf_receive(*c, c->broken ? lf_skipReply : proc, context);
    {
        std::lock_guard lock(c->sendMutex);
        if (!c->broken) lf_flushLocked(*c);  // calls made by the procedure
    }
    if (c->broken && !c->refused && !c->endRead) lf_receive(*c, lf_skipReply, nullptr);
    if (c->refused || c->endRead || c->broken) {
        c->broken = true;
        return c->refused ? kScDataNotUnderstood : kScConnectionLost;
    }
    return kScOk;
}

std::string gf_simConnectRefusal(SimConnectHandle handle) {
    std::shared_ptr<Connection> c = lf_find(handle);
    if (!c) return {};
    std::lock_guard lock(c->refusalMutex);
    return c->refusal;
}

std::string gf_simConnectCut(SimConnectHandle handle) {
    std::shared_ptr<Connection> c = lf_find(handle);
    if (!c) return {};
    std::lock_guard lock(c->refusalMutex);
    return c->cut;
}

ScResult SimConnect_SubscribeToSystemEvent(SimConnectHandle handle, std::uint32_t eventId,
                                           const char* systemEventName) {
    if (systemEventName == nullptr) return kScFail;
    return lf_call(handle, "SimConnect_SubscribeToSystemEvent", ScCallKind::SubscribeToSystemEvent,
                   ScSubscribeCall{eventId, systemEventName});
}

ScResult SimConnect_AddToDataDefinition(SimConnectHandle handle, std::uint32_t defineId, const char* datumName,
                                        const char* unitsName, ScDataType datumType, float epsilon,
                                        std::uint32_t datumId) {
    if (datumName == nullptr) return kScFail;
    ScAddToDefinitionCall call{defineId, datumName, unitsName != nullptr ? unitsName : "", datumType, epsilon,
                               datumId};
    return lf_call(handle, "SimConnect_AddToDataDefinition", ScCallKind::AddToDataDefinition, call);
}

ScResult SimConnect_MapClientEventToSimEvent(SimConnectHandle handle, std::uint32_t eventId, const char* eventName) {
    return lf_call(handle, "SimConnect_MapClientEventToSimEvent", ScCallKind::MapClientEventToSimEvent,
                   ScMapEventCall{eventId, eventName != nullptr ? eventName : ""});
}

ScResult SimConnect_AddClientEventToNotificationGroup(SimConnectHandle handle, std::uint32_t groupId,
                                                      std::uint32_t eventId, bool maskable) {
    return lf_call(handle, "SimConnect_AddClientEventToNotificationGroup",
                   ScCallKind::AddClientEventToNotificationGroup,
                   ScAddToGroupCall{groupId, eventId, maskable ? 1u : 0u});
}

ScResult SimConnect_SetNotificationGroupPriority(SimConnectHandle handle, std::uint32_t groupId,
                                                 std::uint32_t priority) {
    return lf_call(handle, "SimConnect_SetNotificationGroupPriority", ScCallKind::SetNotificationGroupPriority,
                   ScGroupPriorityCall{groupId, priority});
}

ScResult SimConnect_RequestDataOnSimObject(SimConnectHandle handle, std::uint32_t requestId, std::uint32_t defineId,
                                           std::uint32_t objectId, ScPeriod period, std::uint32_t flags,
                                           std::uint32_t origin, std::uint32_t interval, std::uint32_t limit) {
    return lf_call(handle, "SimConnect_RequestDataOnSimObject", ScCallKind::RequestDataOnSimObject,
                   ScRequestDataCall{requestId, defineId, objectId, period, flags, origin, interval, limit});
}

ScResult SimConnect_RequestDataOnSimObjectType(SimConnectHandle handle, std::uint32_t requestId,
                                               std::uint32_t defineId, std::uint32_t radiusMeters,
                                               ScObjectType objectType) {
    return lf_call(handle, "SimConnect_RequestDataOnSimObjectType", ScCallKind::RequestDataOnSimObjectType,
                   ScRequestByTypeCall{requestId, defineId, radiusMeters, objectType});
}

ScResult SimConnect_SetDataOnSimObject(SimConnectHandle handle, std::uint32_t defineId, std::uint32_t objectId,
                                       std::uint32_t flags, std::uint32_t arrayCount, std::uint32_t unitSize,
                                       const void* data) {
    const std::uint64_t size = std::uint64_t{arrayCount == 0 ? 1u : arrayCount} * unitSize;
    if (size > kScMaxPacketSize / 2 || (size != 0 && data == nullptr)) return kScFail;
    ScSetDataCall call{defineId, objectId, flags, arrayCount == 0 ? 1u : arrayCount, unitSize,
                       std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))};
    return lf_call(handle, "SimConnect_SetDataOnSimObject", ScCallKind::SetDataOnSimObject, call);
}

ScResult SimConnect_TransmitClientEvent(SimConnectHandle handle, std::uint32_t objectId, std::uint32_t eventId,
                                        std::uint32_t data, std::uint32_t groupId, std::uint32_t flags) {
    return lf_call(handle, "SimConnect_TransmitClientEvent", ScCallKind::TransmitClientEvent,
                   ScTransmitEventCall{objectId, eventId, data, groupId, flags});
}

ScResult SimConnect_AICreateNonATCAircraft(SimConnectHandle handle, const char* containerTitle,
                                           const char* tailNumber, const ScInitPosition& initPosition,
                                           std::uint32_t requestId) {
    if (containerTitle == nullptr || tailNumber == nullptr) return kScFail;
    return lf_call(handle, "SimConnect_AICreateNonATCAircraft", ScCallKind::AICreateNonATCAircraft,
                   ScCreateAircraftCall{containerTitle, tailNumber, initPosition, requestId});
}

ScResult SimConnect_GetLastSentPacketID(SimConnectHandle handle, std::uint32_t* packetId) {
    if (packetId == nullptr) return kScFail;
    std::shared_ptr<Connection> c = lf_find(handle);
    if (!c) return kScFail;
    if (lf_takeArmedFailure(*c, "SimConnect_GetLastSentPacketID")) return kScFail;
    std::lock_guard lock(c->sendMutex);
    *packetId = c->lastCallId;
    return kScOk;
}

ScResult SimConnect_AIReleaseControl(SimConnectHandle handle, std::uint32_t objectId, std::uint32_t requestId) {
    return lf_call(handle, "SimConnect_AIReleaseControl", ScCallKind::AIReleaseControl,
                   ScObjectCall{objectId, requestId});
}

ScResult SimConnect_AIRemoveObject(SimConnectHandle handle, std::uint32_t objectId, std::uint32_t requestId) {
    return lf_call(handle, "SimConnect_AIRemoveObject", ScCallKind::AIRemoveObject,
                   ScObjectCall{objectId, requestId});
}

ScResult SimConnect_AISetAircraftFlightPlan(SimConnectHandle handle, std::uint32_t objectId,
                                            const char* flightPlanPath, std::uint32_t requestId) {
    if (flightPlanPath == nullptr) return kScFail;
    return lf_call(handle, "SimConnect_AISetAircraftFlightPlan", ScCallKind::AISetAircraftFlightPlan,
                   ScFlightPlanCall{objectId, flightPlanPath, requestId});
}
