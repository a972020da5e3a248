// The SimConnect side of the stand-in: the packets of a client read and
// dispatched call by call into the call log, the replies and system events sent
// back, and the timers of frames and periodic data.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "tools/simstandin/standin_internal.h"
#include "tools/simstandin/text_and_angles.h"

namespace clv::standin {

namespace {

// Beyond this many entries the oldest is dropped. Because "seq" keeps counting, a first seq above
// its starting value shows that entries were dropped.
constexpr std::size_t kMaxLogEntries = 100000;

}  // namespace

// Sends the exception to the client with the failing packet's send id and the given index. When a
// log entry is passed, the same code and index are copied into it.
void SimStandIn::Impl::sendException(Client& c, std::uint32_t code, std::uint32_t sendId, std::uint32_t index,
                                     json* entry) {
    ScRecvException e;
    e.exception = code;
    e.sendId = sendId;
    e.index = index;
    send(c, ScRecvId::Exception, e);
    if (entry != nullptr) {
        (*entry)["exception"] = code;
        (*entry)["exception_index"] = index;
    }
}

void SimStandIn::Impl::sendSimState() {
    toSubscribers("SIM", [&](Client& c, std::uint32_t eventId) {
        ScRecvEvent e;
        e.eventId = eventId;
        // The same value a client gets straight away when it subscribes to SIM.
        e.data = scenario.simRunning ? 1 : 0;
        send(c, ScRecvId::Event, e);
    });
}

void SimStandIn::Impl::sendAddRemove(const SimObject& o, bool added) {
    toSubscribers(added ? "OBJECTADDED" : "OBJECTREMOVED", [&](Client& c, std::uint32_t eventId) {
        ScRecvEventObjectAddRemove e;
        e.eventId = eventId;
        e.data = o.id;
        e.objectType = o.type;
        send(c, ScRecvId::EventObjectAddRemove, e);
    });
}

// asFilename picks the filename form, which carries the file name. Otherwise a plain event with no
// file name is sent.
void SimStandIn::Impl::sendFlightLoaded(const std::string& file, bool asFilename) {
    toSubscribers("FLIGHTLOADED", [&](Client& c, std::uint32_t eventId) {
        if (asFilename) {
            ScRecvEventFilename e;
            e.eventId = eventId;
            e.fileName = file;
            send(c, ScRecvId::EventFilename, e);
        } else {
            ScRecvEvent e;
            e.eventId = eventId;
            send(c, ScRecvId::Event, e);
        }
    });
}

// Returns without sending if this client has no such definition. The block is encoded from the
// object's current state on each call, so periodic data tracks changes. d.data points into block,
// which lives only until this function returns.
void SimStandIn::Impl::sendData(Client& c, ScRecvId id, std::uint32_t requestId, std::uint32_t defineId,
                                const SimObject& o, std::uint32_t entry, std::uint32_t outOf) {
    auto def = c.definitions.find(defineId);
    if (def == c.definitions.end()) return;
    const std::string block = gf_encodeBlock(def->second, o, world());
    ScRecvSimObjectData d;
    d.requestId = requestId;
    d.objectId = o.id;
    d.defineId = defineId;
    d.entryNumber = entry;
    d.outOf = outOf;
    d.defineCount = static_cast<std::uint32_t>(def->second.size());
    d.data = reinterpret_cast<const std::byte*>(block.data());
    d.dataSize = static_cast<std::uint32_t>(block.size());
    send(c, id, d);
}

void SimStandIn::Impl::sendQuitToAll() {
    for (auto& c : clients) {
        if (c->dead) continue;
        send(*c, ScRecvId::Quit, ScRecvQuit{});
        // Nothing is closed here. The client is only marked to be closed once its output,
        // including this Quit, has been flushed.
        c->closeWhenFlushed = true;
    }
}

json& SimStandIn::Impl::logCall(const Client& c, std::uint32_t packetId, const char* call) {
    // The time (seconds since the start, as in the position history) lets a
    // test measure the spacing of calls without polling for their effects.
    const double t = std::chrono::duration<double>(Clock::now() - startedAt).count();
    // Callers fill in the call's details through the returned reference. The entry is logged
    // before any validation, so refused calls appear in the log too.
    log.push_back(json{{"seq", nextSeq++}, {"t", t}, {"client", c.number}, {"packet", packetId}, {"call", call}});
    if (log.size() > kMaxLogEntries) log.pop_front();
    return log.back();
}

// Preconditions: Open comes first, and every later packet must use the protocol Open agreed. Any
// exception thrown here, including from malformed, propagates to consume and drops the client.
void SimStandIn::Impl::handleFrame(Client& c, const ScPacket& f) {
    const auto kind = static_cast<ScCallKind>(f.kind);
    const std::uint32_t packet = f.sendId;
    ScReader reader(f.payload);
    auto malformed = [&] {
        throw std::runtime_error(fmt::format("malformed packet of function 0x{:X} ({} bytes)", f.kind, f.size));
    };
    if (!c.opened && kind != ScCallKind::Open) {
        throw std::runtime_error(fmt::format("function 0x{:X} before Open", f.kind));
    }
    if (c.opened && f.protocol != c.protocol) {
        throw std::runtime_error(fmt::format("protocol {} after Open with {}", f.protocol, c.protocol));
    }
    switch (kind) {
        case ScCallKind::Open: {
            if (c.opened) throw std::runtime_error("a second Open");
            ScOpenCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_Open");
            e["name"] = std::string(r.name);
            e["protocol"] = f.protocol;
            e["version"] = {r.versionMajor, r.versionMinor, r.buildMajor, r.buildMinor};
            ScOpenCall expected;
            // The protocol and name must yield a known Open layout, and the tag and the major
            // version and build must match it. The minor numbers may differ.
            if (!gf_scOpenCallFor(f.protocol, r.name, expected) || r.tag != expected.tag ||
                r.versionMajor != expected.versionMajor || r.buildMajor != expected.buildMajor) {
                // A protocol we do not serve: say so in that protocol, then hang up.
                c.protocol = f.protocol;
                sendException(c, kScExceptionVersionMismatch, packet, 0, &e);
                c.closeWhenFlushed = true;
                break;
            }
            c.opened = true;
            c.protocol = f.protocol;
            c.name = std::string(r.name);
            ScRecvOpen open;
            open.applicationName = scenario.simulator;
            open.applicationVersionMajor = scenario.version[0];
            open.applicationVersionMinor = scenario.version[1];
            open.applicationBuildMajor = scenario.version[2];
            open.applicationBuildMinor = scenario.version[3];
            // The SimConnect version sent back is the one expected for the client's protocol, not
            // the one the client sent.
            open.simConnectVersionMajor = expected.versionMajor;
            open.simConnectVersionMinor = expected.versionMinor;
            open.simConnectBuildMajor = expected.buildMajor;
            open.simConnectBuildMinor = expected.buildMinor;
            send(c, ScRecvId::Open, open);
            break;
        }
        case ScCallKind::SubscribeToSystemEvent: {
            ScSubscribeCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_SubscribeToSystemEvent");
            e["event_id"] = r.eventId;
            e["name"] = std::string(r.name);
            static const char* const kKnown[] = {"SIM", "OBJECTADDED", "OBJECTREMOVED", "FRAME", "FLIGHTLOADED"};
            // Names are compared and stored upper-cased, so "sim" is accepted as SIM. Reusing an
            // eventId points it at the new name.
            const std::string name = gf_upper(r.name);
            if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) {
                sendException(c, kScExceptionNameUnrecognized, packet, 2, &e);
                break;
            }
            c.subscriptions[r.eventId] = name;
            // A SIM subscriber is told the current running state at once, not only on the next
            // change.
            if (name == "SIM") {
                ScRecvEvent ev;
                ev.eventId = r.eventId;
                ev.data = scenario.simRunning ? 1 : 0;
                send(c, ScRecvId::Event, ev);
            }
            break;
        }
        case ScCallKind::AddToDataDefinition: {
            ScAddToDefinitionCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_AddToDataDefinition");
            e["define_id"] = r.defineId;
            e["datum"] = std::string(r.datumName);
            e["units"] = std::string(r.unitsName);
            e["type"] = static_cast<std::uint32_t>(r.datumType);
            e["epsilon"] = r.epsilon;
            // Logged as signed, so a datum id of 0xFFFFFFFF appears as -1.
            e["datum_id"] = static_cast<std::int64_t>(static_cast<std::int32_t>(r.datumId));
            VarProblem problem;
            auto var = gf_defineVar(r.datumName, r.unitsName, r.datumType, problem);
            if (!var) {
                sendException(c, kScExceptionNameUnrecognized, packet, problem.argumentIndex, &e);
                break;
            }
            // The definition is created by its first variable, and later variables are appended in
            // the order the calls arrive.
            c.definitions[r.defineId].push_back(std::move(*var));
            break;
        }
        case ScCallKind::MapClientEventToSimEvent: {
            ScMapEventCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_MapClientEventToSimEvent");
            e["event_id"] = r.eventId;
            e["name"] = std::string(r.name);
            if (r.name.empty()) {
                sendException(c, kScExceptionNameUnrecognized, packet, 2, &e);
                break;
            }
            // Stored upper-cased, which is the form transmit compares against.
            c.mapped[r.eventId] = gf_upper(r.name);
            break;
        }
        case ScCallKind::AddClientEventToNotificationGroup: {
            ScAddToGroupCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_AddClientEventToNotificationGroup");
            e["group_id"] = r.groupId;
            e["event_id"] = r.eventId;
            e["maskable"] = r.maskable != 0;
            // An event must be mapped before it can join a group. The group is created by its
            // first event, and adding the same event again appends a second entry.
            if (!c.mapped.contains(r.eventId)) {
                sendException(c, kScExceptionUnrecognizedId, packet, 2, &e);
                break;
            }
            c.groups[r.groupId].events.emplace_back(r.eventId, r.maskable != 0);
            break;
        }
        case ScCallKind::SetNotificationGroupPriority: {
            ScGroupPriorityCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_SetNotificationGroupPriority");
            e["group_id"] = r.groupId;
            e["priority"] = r.priority;
            auto group = c.groups.find(r.groupId);
            // A group exists only once an event has been added to it.
            if (group == c.groups.end()) {
                sendException(c, kScExceptionUnrecognizedId, packet, 1, &e);
                break;
            }
            group->second.priority = r.priority;
            break;
        }
        case ScCallKind::RequestDataOnSimObject: {
            ScRequestDataCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_RequestDataOnSimObject");
            e["request_id"] = r.requestId;
            e["define_id"] = r.defineId;
            e["object_id"] = r.objectId;
            e["period"] = static_cast<std::uint32_t>(r.period);
            e["flags"] = r.flags;
            requestData(c, r, packet, e);
            break;
        }
        case ScCallKind::RequestDataOnSimObjectType: {
            ScRequestByTypeCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_RequestDataOnSimObjectType");
            e["request_id"] = r.requestId;
            e["define_id"] = r.defineId;
            e["radius_m"] = r.radiusMeters;
            e["object_type"] = static_cast<std::uint32_t>(r.objectType);
            requestByType(c, r, packet, e);
            break;
        }
        case ScCallKind::SetDataOnSimObject: {
            ScSetDataCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_SetDataOnSimObject");
            e["define_id"] = r.defineId;
            e["object_id"] = r.objectId;
            e["flags"] = r.flags;
            e["array_count"] = r.arrayCount;
            e["unit_size"] = r.unitSize;
            setData(c, r, packet, e);
            break;
        }
        case ScCallKind::TransmitClientEvent: {
            ScTransmitEventCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_TransmitClientEvent");
            e["object_id"] = r.objectId;
            e["event_id"] = r.eventId;
            e["data"] = r.data;
            e["group_id"] = r.groupId;
            e["flags"] = r.flags;
            transmit(c, r, packet, e);
            break;
        }
        case ScCallKind::AICreateNonATCAircraft: {
            ScCreateAircraftCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_AICreateNonATCAircraft");
            e["title"] = std::string(r.title);
            e["tail_number"] = std::string(r.tailNumber);
            e["lat"] = r.position.latitude;
            e["lon"] = r.position.longitude;
            e["alt_ft"] = r.position.altitude;
            e["heading_deg"] = r.position.heading;
            e["on_ground"] = r.position.onGround;
            e["airspeed_kt"] = r.position.airspeed;
            e["request_id"] = r.requestId;
            create(c, r, packet, e);
            break;
        }
        case ScCallKind::AIReleaseControl: {
            ScObjectCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_AIReleaseControl");
            e["object_id"] = r.objectId;
            e["request_id"] = r.requestId;
            SimObject* o = aiObject(c, r.objectId, packet, e);
            if (o != nullptr) o->released = true;
            break;
        }
        case ScCallKind::AIRemoveObject: {
            ScObjectCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_AIRemoveObject");
            e["object_id"] = r.objectId;
            e["request_id"] = r.requestId;
            SimObject* o = aiObject(c, r.objectId, packet, e);
            if (o == nullptr) break;
            if (scenario.removeDelayMs > 0) {
                // It stays, and is reported, until the simulator carries the removal out.
                e["removed_after_ms"] = scenario.removeDelayMs;
                // try_emplace keeps the first deadline if the same object is removed again before
                // it goes.
                pendingRemovals.try_emplace(o->id, Clock::now() + std::chrono::milliseconds(scenario.removeDelayMs));
            } else {
                removeObject(o->id);
            }
            break;
        }
        case ScCallKind::AISetAircraftFlightPlan: {
            ScFlightPlanCall r;
            if (!reader.read(r)) malformed();
            json& e = logCall(c, packet, "SimConnect_AISetAircraftFlightPlan");
            e["object_id"] = r.objectId;
            e["path"] = std::string(r.path);
            e["request_id"] = r.requestId;
            SimObject* o = aiObject(c, r.objectId, packet, e);
            if (o != nullptr) loadFlightPlan(c, *o, std::string(r.path), packet, e);
            break;
        }
        default: {
            // A function this simulator does not offer: the real one answers with an
            // exception naming the packet, and the connection goes on.
            json& e = logCall(c, packet, "unknown function");
            e["function"] = f.kind;
            sendException(c, kScExceptionUnrecognizedId, packet, 0, &e);
            break;
        }
    }
}

// Handles every whole packet the client sent; one that breaks the protocol
// drops the client, and the log tells why.
void SimStandIn::Impl::consume(Client& c) {
    std::size_t pos = 0;
    ScPacket packet;
    try {
        for (;;) {
            // Parses complete packets from pos onward. An incomplete tail stays in c.in until more
            // bytes arrive.
            auto status = gf_scNextCall(std::string_view(c.in).substr(pos), packet);
            if (status == ScPacketStatus::Incomplete) break;
            if (status == ScPacketStatus::Invalid) throw std::runtime_error("a packet header no call can have");
            // pos moves past the packet before it is handled, so a packet handled without error is
            // never read twice.
            pos += packet.size;
            if (c.closeWhenFlushed) continue;  // refused at Open: the rest is not read
            handleFrame(c, packet);
        }
    } catch (const std::exception& e) {
        json& entry = logCall(c, packet.sendId, "protocol error");
        entry["error"] = e.what();
        c.dead = true;
        // After a protocol error the whole buffer is thrown away, because nothing further from
        // this client is read.
        pos = c.in.size();
    }
    // The min keeps the erase within the buffer even if a packet size points past its end.
    c.in.erase(0, std::min(pos, c.in.size()));
}

void SimStandIn::Impl::tick() {
    const Clock::time_point now = Clock::now();
    // Pending creations and removals are carried out first, so an object made in this tick can
    // already appear in this tick's data.
    carryOutPending(now);
    if (scenario.frameRate > 0.0 && now >= nextFrame) {
        const auto interval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / scenario.frameRate));
        nextFrame += interval;
        // If the loop fell more than one interval behind, the schedule restarts from now instead
        // of sending a burst of frames. For example, at 20 frames per second the interval is 50
        // ms; a frame due at 1000 ms but handled at 1300 ms sets the next one for 1350 ms.
        if (nextFrame < now) nextFrame = now + interval;
        ++framesSent;
        toSubscribers("FRAME", [&](Client& c, std::uint32_t eventId) {
            ScRecvEventFrame f;
            f.eventId = eventId;
            f.frameRate = static_cast<float>(scenario.frameRate);
            f.simSpeed = 1.0f;
            send(c, ScRecvId::EventFrame, f);
        });
        for (auto& c : clients) {
            for (const Periodic& p : c->periodic) {
                // SimFrame and VisualFrame requests both get one block per frame sent here.
                if (p.period != ScPeriod::SimFrame && p.period != ScPeriod::VisualFrame) continue;
                if (const SimObject* o = findObject(p.objectId)) {
                    sendData(*c, ScRecvId::SimObjectData, p.requestId, p.defineId, *o, 1, 1);
                }
            }
        }
    }
    const auto period = std::chrono::milliseconds(scenario.dataPeriodMs);
    for (auto& c : clients) {
        for (Periodic& p : c->periodic) {
            if (p.period != ScPeriod::Second || now < p.due) continue;
            p.due += period;
            // For example, with dataPeriodMs 1000, a block due at 1000 ms and sent at 1030 ms is
            // next due at 2000 ms. If it is sent as late as 3500 ms, it is next due at 4500 ms.
            if (p.due < now) p.due = now + period;
            if (const SimObject* o = findObject(p.objectId)) {
                sendData(*c, ScRecvId::SimObjectData, p.requestId, p.defineId, *o, 1, 1);
            }
        }
    }
}

// Returns the wait until the earliest of the poll cap, the next frame (only when a frame rate is
// set), the next pending creation or removal, and each per-second data due time. Frame-period data
// rides on nextFrame and adds nothing of its own.
int SimStandIn::Impl::msToNextTimer() const {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = now + std::chrono::milliseconds(kMaxPollMs);
    if (scenario.frameRate > 0.0) next = std::min(next, nextFrame);
    next = std::min(next, nextPending());
    for (const auto& c : clients) {
        for (const Periodic& p : c->periodic) {
            if (p.period == ScPeriod::Second) next = std::min(next, p.due);
        }
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    // Overdue timers give 0 and the wait never exceeds kMaxPollMs.
    return static_cast<int>(std::clamp<long long>(ms, 0, kMaxPollMs));
}

}  // namespace clv::standin
