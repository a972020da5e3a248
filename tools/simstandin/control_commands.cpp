// The control channel's commands: the world changed (teleport, set_sim,
// add_object, ...), calls made to fail, and the world read back (objects, the
// call log, the position history the map is drawn from).
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>

#include "tools/simstandin/standin_internal.h"

namespace clv::standin {

namespace {

// Any origin other than User or Ai is reported as "foreign".
const char* lf_originName(ObjectOrigin origin) {
    switch (origin) {
        case ObjectOrigin::User: return "user";
        case ObjectOrigin::Ai: return "ai";
        default: return "foreign";
    }
}

const char* lf_typeName(ScObjectType type) {
    switch (type) {
        case ScObjectType::Aircraft: return "aircraft";
        case ScObjectType::Helicopter: return "helicopter";
        case ScObjectType::Boat: return "boat";
        case ScObjectType::Ground: return "ground";
        default: return "other";
    }
}

// Inverse of lf_typeName, except that "other" is refused rather than mapped.
ScObjectType lf_typeFromName(const std::string& name) {
    if (name == "aircraft") return ScObjectType::Aircraft;
    if (name == "helicopter") return ScObjectType::Helicopter;
    if (name == "boat") return ScObjectType::Boat;
    if (name == "ground") return ScObjectType::Ground;
    throw std::runtime_error(fmt::format("unknown object type \"{}\" (aircraft, helicopter, boat, ground)", name));
}

}  // namespace

// A text that goes into a fixed array of a reply; refused here when it cannot.
std::string gf_fitting(std::string text, std::size_t size, std::string_view key) {
    // size includes the terminator, so a 32-byte array takes at most 31 bytes of text; fitting
    // text is returned unchanged.
    if (!gf_scTextFits(text, size)) {
        throw std::runtime_error(fmt::format("\"{}\" takes at most {} bytes without NUL", key, size - 1));
    }
    return text;
}

// Altitude above ground is derived from the world's ground under the object, and lights are given
// both as the raw value and as names.
json SimStandIn::Impl::objectJson(const SimObject& o) const {
    const WorldView w = world();
    json j{{"id", o.id},
           {"origin", lf_originName(o.origin)},
           {"type", lf_typeName(o.type)},
           {"title", o.title},
           {"atc_id", o.atcId},
           {"atc_model", o.atcModel},
           {"lat", o.latitude},
           {"lon", o.longitude},
           {"alt_ft", o.altitudeFt},
           {"agl_ft", o.altitudeFt - w.groundAt(o.latitude, o.longitude)},
           {"pitch_deg", o.pitchDeg},
           {"bank_deg", o.bankDeg},
           {"heading_deg", o.headingDeg},
           {"ground_speed_kt", o.groundSpeedKt},
           {"vertical_speed_fps", o.verticalSpeedFps},
           {"true_airspeed_kt", o.trueAirspeedKt},
           {"on_ground", o.onGround},
           {"lights", o.lights},
           {"lights_on", gf_lightNames(o.lights)},
           {"static_cg_ft", o.staticCgFt},
           {"static_pitch_deg", o.staticPitchDeg},
           {"spoilers_pct", o.spoilersPct},
           {"throttle_pct", {o.throttle1Pct, o.throttle2Pct}},
           {"released", o.released},
           {"freeze", {{"lat_lon", o.freezeLatLon}, {"altitude", o.freezeAltitude}, {"attitude", o.freezeAttitude}}},
           {"position_updates", o.positionUpdates}};
    // A missing plan path is reported as null, so a reader can test for a plan without checking
    // each field.
    if (o.flightPlanPath.empty()) {
        j["flight_plan"] = nullptr;
    } else {
        j["flight_plan"] = {{"path", o.flightPlanPath},
                            {"type", o.flightRules},
                            {"departure", o.departure},
                            {"destination", o.destination}};
    }
    json events = json::array();
    for (const auto& ev : o.events) events.push_back({{"event", ev.event}, {"data", ev.data}, {"group", ev.group}});
    j["events"] = std::move(events);
    return j;
}

// Serializes one recorded track of an object with its points in stored order, along with whether
// the object was removed and the value of h.dropped.
json SimStandIn::Impl::historyJson(std::uint32_t id, const TrackHistory& h) const {
    json points = json::array();
    for (const HistoryPoint& p : h.points) {
        points.push_back({{"t", p.t},
                          {"lat", p.latitude},
                          {"lon", p.longitude},
                          {"alt_ft", p.altitudeFt},
                          {"heading_deg", p.headingDeg},
                          {"pitch_deg", p.pitchDeg},
                          {"bank_deg", p.bankDeg},
                          {"on_ground", p.onGround}});
    }
    return json{{"id", id},        {"atc_id", h.atcId},   {"title", h.title},
                {"removed", h.removed}, {"dropped", h.dropped}, {"points", std::move(points)}};
}

// Dispatches one control command by its "cmd" string. The reply starts as {"ok": true} and each
// command adds its own fields. Every failure, including unknown commands or keys and JSON type
// mismatches, is thrown, and executeSafely turns it into an error reply.
json SimStandIn::Impl::execute(const json& request) {
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        throw std::runtime_error("a command is a JSON object with \"cmd\"");
    }
    const std::string cmd = request["cmd"].get<std::string>();
    // The fallback's type selects the type read, so number("since", std::uint64_t{0}) reads an
    // unsigned 64-bit value. It is also used for strings and bools, and get<T> throws when the
    // stored value has another type.
    auto number = [&](const char* key, auto fallback) {
        using T = decltype(fallback);
        return request.contains(key) ? request[key].get<T>() : fallback;
    };
    json reply{{"ok", true}};
    if (cmd == "status") {
        int opened = 0;
        // Only clients that opened and are not dead count as connected.
        for (const auto& c : clients) opened += c->opened && !c->dead ? 1 : 0;
        reply["sim_port"] = simPort;
        reply["control_port"] = controlPort;
        reply["simulator"] = scenario.simulator;
        reply["sim_running"] = scenario.simRunning;
        reply["clients"] = opened;
        reply["frames"] = framesSent;
        reply["objects"] = objects.size();
        reply["ai_objects"] = aiCount();
        reply["create_delay_ms"] = scenario.createDelayMs;
        reply["remove_delay_ms"] = scenario.removeDelayMs;
        reply["creations_under_way"] = pendingCreations.size();
        reply["removals_under_way"] = pendingRemovals.size();
        // The clock of "history" and "log" beside the system's, read together, so
        // that a reader can put both on one time line.
        reply["t"] = std::chrono::duration<double>(Clock::now() - startedAt).count();
        reply["unix_time"] = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    } else if (cmd == "set_user" || cmd == "teleport") {
        if (request.contains("ground_elevation_ft")) {
            scenario.groundElevationFt = request["ground_elevation_ft"].get<double>();
        }
        // Ground and zulu are changed before the user is read, so the groundAt value passed to
        // gf_applyUserJson already reflects the new elevation and slope.
        if (request.contains("ground_slope")) scenario.slope = gf_groundSlopeFromJson(request["ground_slope"]);
        if (request.contains("zulu")) setZulu(gf_parseZulu(request["zulu"]));
        UserAircraft u = userAircraft();
        gf_applyUserJson(request, u, world().groundAt(u.latitude, u.longitude));
        // The user keeps its object id; a request that would change it fails before anything is
        // placed.
        if (u.objectId != scenario.user.objectId) throw std::runtime_error("the user's object id cannot change");
        placeUser(u);
        reply["user"] = objectJson(user());
    } else if (cmd == "set_sim") {
        // Keys are applied one by one in the object's iteration order, so when a key is refused,
        // the keys applied before it stay in effect.
        for (const auto& [key, value] : request.items()) {
            if (key == "cmd") continue;
            if (key == "running") {
                const bool running = value.get<bool>();
                // The simulator state is sent to clients only when the running flag actually
                // changes.
                if (running != scenario.simRunning) {
                    scenario.simRunning = running;
                    sendSimState();
                }
            } else if (key == "simulator") scenario.simulator = gf_fitting(value.get<std::string>(), kScNameSize, key);
            else if (key == "frame_rate") {
                // The rate is kept within 0 to 1000, and the next frame is made due at once so the
                // new rate applies from now.
                scenario.frameRate = std::clamp(value.get<double>(), 0.0, 1000.0);
                nextFrame = Clock::now();
            } else if (key == "data_period_ms") scenario.dataPeriodMs = std::max(1, value.get<int>());
            else if (key == "flight_loaded_as") scenario.flightLoadedAsFilename = value.get<std::string>() != "event";
            else if (key == "flight_file") scenario.flightFile = gf_fitting(value.get<std::string>(), kScPathSize, key);
            else if (key == "create_delay_ms") scenario.createDelayMs = gf_objectDelayMs(value, key);
            else if (key == "remove_delay_ms") scenario.removeDelayMs = gf_objectDelayMs(value, key);
            else throw std::runtime_error(fmt::format("unknown key \"{}\" for set_sim", key));
        }
    } else if (cmd == "flight_loaded") {
        const std::string file = request.contains("file")
                                     ? gf_fitting(request["file"].get<std::string>(), kScPathSize, "file")
                                     : scenario.flightFile;
        // "as" overrides the scenario's default; any value other than "event" means the flight is
        // reported as loaded by filename.
        bool asFilename = scenario.flightLoadedAsFilename;
        if (request.contains("as")) asFilename = request["as"].get<std::string>() != "event";
        sendFlightLoaded(file, asFilename);
    } else if (cmd == "quit") {
        sendQuitToAll();
    } else if (cmd == "exception") {
        // The exception goes to each open client, with code, send_id and index taken from the
        // request or defaulted.
        for (auto& c : clients) {
            if (!c->opened || c->dead) continue;
            sendException(*c, number("code", std::uint32_t{kScExceptionError}), number("send_id", std::uint32_t{0}),
                          number("index", std::uint32_t{0}), nullptr);
        }
    } else if (cmd == "add_object") {
        SimObject o;
        // Without an explicit id, the next free counter value is used.
        o.id = request.contains("id") ? request["id"].get<std::uint32_t>() : nextObjectId++;
        if (objects.contains(o.id)) throw std::runtime_error(fmt::format("object {} exists already", o.id));
        // Keeps the counter past explicit ids: adding id 50 while the counter is 7 moves it to 51.
        nextObjectId = std::max(nextObjectId, o.id + 1);
        o.origin = ObjectOrigin::Foreign;
        o.type = lf_typeFromName(number("type", std::string("aircraft")));
        o.title = number("title", std::string("Foreign traffic"));
        o.atcId = number("atc_id", std::string());
        o.atcModel = number("atc_model", std::string());
        o.latitude = number("lat", user().latitude);
        o.longitude = number("lon", user().longitude);
        o.headingDeg = number("heading_deg", 0.0);
        o.onGround = number("on_ground", true);
        const double ground = world().groundAt(o.latitude, o.longitude);
        // agl_ft takes precedence over alt_ft; with neither given, the altitude is the ground plus
        // o.staticCgFt.
        o.altitudeFt = request.contains("agl_ft") ? ground + request["agl_ft"].get<double>()
                                                  : number("alt_ft", ground + o.staticCgFt);
        reply["id"] = o.id;
        // The announcement refers to the stored object, because o has been moved from.
        const SimObject& added = objects.emplace(o.id, std::move(o)).first->second;
        sendAddRemove(added, true);
    } else if (cmd == "remove_object") {
        const auto id = request.at("id").get<std::uint32_t>();
        auto found = objects.find(id);
        if (found == objects.end()) throw std::runtime_error(fmt::format("no object {}", id));
        // Only non-user objects may be removed.
        if (found->second.origin == ObjectOrigin::User) throw std::runtime_error("the user aircraft stays");
        removeObject(id);
    } else if (cmd == "fail") {
        const std::string function = request.at("function").get<std::string>();
        // rfind at position 0 tests for the "SimConnect_" prefix.
        if (function.rfind("SimConnect_", 0) != 0) throw std::runtime_error("\"function\" is a SimConnect_ call");
        if (function == "SimConnect_Open" || function == "SimConnect_Close" || function == "SimConnect_CallDispatch") {
            throw std::runtime_error(function + " cannot be made to fail from here");
        }
        // The protocol has no way to make a client's call fail, so this reaches only
        // clients in this process (tests that run the stand-in in-process).
        int armed = 0;
        // Counts the open clients for which gf_simConnectFailNext reports success.
        for (auto& c : clients) {
            if (!c->opened || c->dead) continue;
            if (gf_simConnectFailNext(c->peerPort, function)) ++armed;
        }
        reply["armed_clients"] = armed;
    } else if (cmd == "log") {
        const std::string call = number("call", std::string());
        const auto since = number("since", std::uint64_t{0});
        json entries = json::array();
        for (const auto& entry : log) {
            // since is inclusive, an empty call matches every entry, and next_seq lets the caller
            // ask only for newer entries next time.
            if (entry["seq"].get<std::uint64_t>() < since) continue;
            if (!call.empty() && entry["call"] != call) continue;
            entries.push_back(entry);
        }
        reply["entries"] = std::move(entries);
        reply["next_seq"] = nextSeq;
    } else if (cmd == "clear_log") {
        log.clear();
    } else if (cmd == "objects") {
        // With ai_only, only objects of Ai origin are listed; otherwise every object is.
        const bool aiOnly = number("ai_only", false);
        json list = json::array();
        for (const auto& [id, o] : objects) {
            if (!aiOnly || o.origin == ObjectOrigin::Ai) list.push_back(objectJson(o));
        }
        reply["objects"] = std::move(list);
    } else if (cmd == "object") {
        const SimObject* o = findObject(request.at("id").get<std::uint32_t>());
        if (o == nullptr) throw std::runtime_error("no such object");
        reply["object"] = objectJson(*o);
    } else if (cmd == "history") {
        json tracks = json::array();
        // Returns one object's track when "id" is given and all tracks otherwise, always together
        // with the user's current state.
        if (request.contains("id")) {
            const auto id = request["id"].get<std::uint32_t>();
            auto found = histories.find(id);
            if (found == histories.end()) throw std::runtime_error(fmt::format("no history of object {}", id));
            tracks.push_back(historyJson(id, found->second));
        } else {
            for (const auto& [id, h] : histories) tracks.push_back(historyJson(id, h));
        }
        reply["tracks"] = std::move(tracks);
        reply["user"] = objectJson(user());
    } else if (cmd == "installed") {
        if (request.contains("add")) {
            // Each item in "add" is appended, and the reply lists the titles of every installed
            // entry.
            for (const auto& item : request["add"]) installed.push_back(gf_installedTitleFromJson(item));
        }
        json titles = json::array();
        for (const auto& t : installed) titles.push_back(t.title);
        reply["titles"] = std::move(titles);
    } else if (cmd == "shutdown") {
        // Only sets the flag; the reply still goes out as ok.
        shutdownAsked = true;
    } else {
        throw std::runtime_error(fmt::format("unknown command \"{}\"", cmd));
    }
    return reply;
}

// Any std::exception from execute, JSON type errors included, becomes {"ok": false} with its
// message.
json SimStandIn::Impl::executeSafely(const json& request) {
    try {
        return execute(request);
    } catch (const std::exception& e) {
        return json{{"ok", false}, {"error", e.what()}};
    }
}

}  // namespace clv::standin
