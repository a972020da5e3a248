// The live aircraft as the window counts them and as the object-id listing shows them.
#include <algorithm>
#include <regex>

#include <fmt/format.h>

#include "core/files.h"
#include "core/folders.h"
#include "core/log.h"
#include "traffic/traffic_engine.h"
#include "traffic/traffic_service.h"

std::uint64_t gf_countLiveNotParked(const clv::TrafficEngine& engine) {
    return static_cast<std::uint64_t>(std::count_if(engine.liveAc.begin(), engine.liveAc.end(), [](const clv::LiveAc& ac) {
        return ac.simState == clv::AcSimState::Active && ac.moveState != clv::AcMoveState::Parked;
    }));
}

std::vector<std::string> gf_parkedListLines(clv::TrafficEngine& engine) {
    std::vector<std::string> lines;
    for (const clv::LiveAc& ac : engine.liveAc) {
        if (ac.simState != clv::AcSimState::Active) continue;
        const std::string parkedAt = ac.moveState == clv::AcMoveState::Parked
                                         ? fmt::format("Parked at {}", engine.parking().standName(ac.standId))
                                         : std::string();
        lines.push_back(fmt::format("{} {:9} {} {}: {} {}", ac.onGround ? "Gnd" : "Air", ac.callsign, ac.airline, ac.type,
                                    ac.objectId, parkedAt));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::uint64_t gf_countLiveNotParked() { return gf_countLiveNotParked(gf_trafficEngine()); }

namespace {

// The failure last logged for the listing; empty while it is written.
std::string g_parkedListFailure;

// A failure as compared with the last one: the temporary's name changes with
// every write, so its number is left out.
std::string lf_failureKind(const std::string& failure) {
    static const std::regex temporaryNumber(R"(-[0-9]+\.tmp\b)");
    return std::regex_replace(failure, temporaryNumber, ".tmp");
}

}  // namespace

void gf_writeParkedList(const std::vector<std::string>& lines) {
    // The listing lives only while the run does (the run's end removes it), and it
    // is rewritten on the run thread: no syncs to the disk.
    const std::string failure = gf_replaceLines(lines, g_callsign2ObjectIdFile, clv::Durability::RunOnly);
    if (failure.empty()) {
        if (!g_parkedListFailure.empty()) gf_log("{} is written again", g_callsign2ObjectIdFile.string());
        g_parkedListFailure.clear();
        return;
    }
    const std::string kind = lf_failureKind(failure);
    if (kind == g_parkedListFailure) return;
    g_parkedListFailure = kind;
    gf_log("{} could not be written: {}", g_callsign2ObjectIdFile.string(), failure);
}

void gf_logParkedList() { gf_writeParkedList(gf_parkedListLines(gf_trafficEngine())); }
