#include "trajectory_checker.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/geodesy.h"
#include "link/sim_ids.h"

namespace clv::test {

namespace {

constexpr double kCheckerTicksPerKnotNm = 360000.0;
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;
constexpr std::uint32_t kWarmUpTicks = 200;
constexpr std::uint32_t kCreationSlack = 100;  // the creation hand-over and binding rhythm
constexpr double kAltitudeTolerance = 1e-6;
// A speed bound holds to a part in a thousand: positions are sums of steps of a tick.
constexpr double kBoundTolerance = 1.001;

bool lf_sameSample(const PosSample& a, const PosSample& b) {
    return a.latitude == b.latitude && a.longitude == b.longitude && a.dueTick == b.dueTick &&
           a.holdMark == b.holdMark;
}

const LiveAc* lf_byObject(const TrafficEngine& e, std::uint32_t objectId) {
    for (const LiveAc& ac : e.liveAc)
        if (ac.objectId == objectId) return &ac;
    return nullptr;
}

double lf_checkerMetres(double lat1, double lon1, double lat2, double lon2) {
    return gf_distanceNm(lat1, lon1, lat2, lon2) * kMetresPerNm;
}

// Metres of a degree of longitude at latitude `lat`.
double lf_checkerPerLon(double lat) { return 60.0 * kMetresPerNm * std::cos(lat * kDegToRad); }

// Metres from p to the segment a-b, on a plane around p (`perLon`: lf_checkerPerLon(lat)).
double lf_checkerToSegment(double lat, double lon, double perLon, const PosSample& a, const PosSample& b,
                           bool onward = false) {
    const double perLat = 60.0 * kMetresPerNm;
    const double ax = (a.longitude - lon) * perLon, ay = (a.latitude - lat) * perLat;
    const double bx = (b.longitude - lon) * perLon, by = (b.latitude - lat) * perLat;
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    const double u = len2 > 0.0 ? std::clamp(-(ax * dx + ay * dy) / len2, 0.0, onward ? HUGE_VAL : 1.0) : 0.0;
    // Metres on an airport: no overflow for hypot to guard against, at a fraction of its cost.
    const double x = ax + u * dx, y = ay + u * dy;
    return std::sqrt(x * x + y * y);
}

// A kept line whose positions have moved less than this says nothing of its way.
constexpr double kCheckerWayMetres = 10.0;

}  // namespace

TrajectoryChecker::TrajectoryChecker(EngineRig& rig) : rig_(rig) {
    rig_.afterTick = [this] { afterTick(); };
}

void TrajectoryChecker::fault(std::uint32_t hexid, const std::string& what) {
    ++faultCount_;
    if (faults_.size() < 20) faults_.push_back(fmt::format("tick {} hexid {}: {}", currentTick() - 1, hexid, what));
}

void TrajectoryChecker::checkEvents() {
    const auto& events = rig_.sim.clientEvents;
    for (; eventsSeen_ < events.size(); ++eventsSeen_) {
        const ClientEventCmd& c = events[eventsSeen_].command;
        if (c.eventId != THROTTLE_SET && c.eventId != FLAPS_SET) continue;
        auto& stages = lastStage_[c.objectId];
        if (auto it = stages.find(c.eventId); it != stages.end() && it->second == c.data) {
            fault(0, fmt::format("object {}: {} {} sent again without a change of stage", c.objectId,
                                 c.eventId == THROTTLE_SET ? "THROTTLE_SET" : "FLAPS_SET", c.data));
        }
        stages[c.eventId] = c.data;
    }
}

void TrajectoryChecker::takeFeedLines(std::uint32_t tick) {
    // The feed pushed them at the top of this tick: they are played the delay later.
    const auto& pushed = rig_.feed.pushed();
    for (; linesSeen_ < pushed.size(); ++linesSeen_)
        lines_[pushed[linesSeen_].first].push_back(FeedLine{tick + kPlayDelayTicks, pushed[linesSeen_].second});
}

double TrajectoryChecker::feedKnots(std::uint32_t hexid, std::size_t index) const {
    const auto it = lines_.find(hexid);
    if (it == lines_.end() || index >= it->second.size()) return 0.0;
    const std::vector<FeedLine>& lines = it->second;
    if (lines[index].sample.groundSpeed > 0.0) return std::max(lines[index].sample.groundSpeed, shownKnots(lines, index));
    // The line says nothing of its speed: its positions do, over the lines around it.
    const PosSample& a = lines[index == 0 ? 0 : index - 1].sample;
    const PosSample& b = lines[index + 1 < lines.size() ? index + 1 : index].sample;
    const double seconds = b.feedTime - a.feedTime;
    if (seconds <= 0.0) return 0.0;
    return gf_distanceNm(a.latitude, a.longitude, b.latitude, b.longitude) * kMetresPerNm / seconds /
           kMetresPerSecondPerKnot;
}

double TrajectoryChecker::shownKnots(const std::vector<FeedLine>& lines, std::size_t index) {
    // The speed both legs around a ground line show (the feed's last line: the two
    // legs before it), where they go on one way (along the line's track) at about
    // one speed: what the aircraft really did, whatever the line says. A spike shows
    // none: its legs go out and back.
    const std::size_t last = index + 1 < lines.size() ? index + 1 : index;
    if (last < 2) return 0.0;
    const PosSample& a = lines[last - 2].sample;
    const PosSample& b = lines[last - 1].sample;
    const PosSample& c = lines[last].sample;
    if (a.airborne || b.airborne || c.airborne) return 0.0;
    const auto leg = [](const PosSample& from, const PosSample& to, double& knots, double& bearing) {
        const double seconds = to.feedTime - from.feedTime;
        if (!(seconds > 0.0)) return false;
        const LatLon p{from.latitude, from.longitude};
        const LatLon q{to.latitude, to.longitude};
        knots = gf_distanceNm(p, q) * kMetresPerNm / seconds / kMetresPerSecondPerKnot;
        bearing = gf_bearing(p, q);
        return true;
    };
    double inKnots = 0.0, inBearing = 0.0, outKnots = 0.0, outBearing = 0.0;
    if (!leg(a, b, inKnots, inBearing) || !leg(b, c, outKnots, outBearing)) return 0.0;
    const double track = b.track * kDegToRad;
    const bool oneWay = std::fabs(gf_headingDiff(inBearing, outBearing)) * kRadToDeg <= kShownAlongDegrees &&
                        std::fabs(gf_headingDiff(track, inBearing)) * kRadToDeg <= kShownAlongDegrees;
    if (!oneWay || std::fabs(inKnots - outKnots) > kShownSteadyKnots) return 0.0;
    return std::min(inKnots, outKnots);
}

double TrajectoryChecker::lineFeedKnots(std::uint32_t hexid, const PosSample& s) const {
    return lineFeedKnotsAt(hexid, s).value_or(0.0);
}

std::optional<double> TrajectoryChecker::lineFeedKnotsAt(std::uint32_t hexid, const PosSample& s) const {
    // The feed's own lines at that position; a sample the movement made itself (a
    // hold, a corner's middle, a stand) is no line and says nothing.
    std::optional<double> knots;
    const auto it = lines_.find(hexid);
    if (it == lines_.end()) return knots;
    for (std::size_t i = 0; i < it->second.size(); ++i) {
        const PosSample& line = it->second[i].sample;
        if (line.latitude == s.latitude && line.longitude == s.longitude)
            knots = std::max(knots.value_or(0.0), feedKnots(hexid, i));
    }
    return knots;
}

double TrajectoryChecker::playedFeedKnots(std::uint32_t hexid, std::uint32_t from, std::uint32_t to) const {
    // The line being played at `from` and those played within 2 s of the window.
    double knots = 0.0;
    const auto it = lines_.find(hexid);
    if (it == lines_.end()) return knots;
    const std::vector<FeedLine>& lines = it->second;
    // The lines are played in the order they came: each bound is a search.
    const auto playedBy = [&](std::uint32_t last) {
        return static_cast<std::size_t>(
            std::partition_point(lines.begin(), lines.end(), [&](const FeedLine& l) { return l.played <= last; }) -
            lines.begin());
    };
    const std::size_t byFrom = playedBy(from);
    const std::size_t current = byFrom == 0 ? lines.size() : byFrom - 1;
    const std::size_t first = from <= kGroundSpeedWindowTicks ? 0 : playedBy(from - kGroundSpeedWindowTicks - 1);
    const std::size_t end = playedBy(to + kGroundSpeedWindowTicks);
    for (std::size_t i = first; i < end; ++i) knots = std::max(knots, feedKnots(hexid, i));
    if (current < lines.size()) knots = std::max(knots, feedKnots(hexid, current));
    // And the line it drives to, however far ahead it is played (not a spike).
    for (std::size_t i = current < lines.size() ? current + 1 : 0; i < lines.size(); ++i) {
        if (lines[i].played <= to) continue;
        if (lines[i].decided && !lines[i].kept) continue;
        knots = std::max(knots, feedKnots(hexid, i));
        break;
    }
    // Past the feed's last line (a stream run dry), the feed's last change of speed
    // goes on: a roll whose feed ends accelerating is still accelerating.
    const std::size_t n = lines.size();
    if (n >= 2 && lines[n - 1].played < to) {
        const double last = feedKnots(hexid, n - 1);
        const double seconds = lines[n - 1].sample.feedTime - lines[n - 2].sample.feedTime;
        const double perSecond = seconds > 0.0 ? (last - feedKnots(hexid, n - 2)) / seconds : 0.0;
        if (perSecond > 0.0) knots = std::max(knots, last + perSecond * (to - lines[n - 1].played) / 100.0);
    }
    return knots;
}

bool TrajectoryChecker::afterDryStream(const std::vector<FeedLine>& lines, const Objects& o) {
    if (!o.removed) return false;
    std::size_t lastAt = SIZE_MAX;
    std::uint32_t after = UINT32_MAX;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const FeedLine& l = lines[i];
        if (l.played <= o.removedTick && (lastAt == SIZE_MAX || l.played >= lines[lastAt].played)) lastAt = i;
        if (l.played > o.removedTick) after = std::min(after, l.played);
    }
    if (lastAt == SIZE_MAX) return false;
    const FeedLine* last = &lines[lastAt];
    const bool rolls = std::max(last->sample.groundSpeed, last->keptKnots) >= kRollKnots ||
                       (!last->sample.airborne && stillOnTheRoll(lines, lastAt));
    const std::uint32_t given = last->sample.airborne ? (last->sample.verticalSpeed < 0.0 ? kDryLandingTicks : kDryFlightTicks)
                                : rolls                 ? kDryRollTicks
                                                        : 0;
    return given != 0 && after - last->played > given;
}

bool TrajectoryChecker::pastTheFeed(std::uint32_t hexid, std::uint32_t tick) const {
    const auto it = lines_.find(hexid);
    return it != lines_.end() && !it->second.empty() && it->second.back().played + kGroundSpeedWindowTicks < tick;
}

void TrajectoryChecker::checkObjects(std::uint32_t tick) {
    if (!judgeObjects) return;
    const FakeSimLink& sim = rig_.sim;
    for (; objectCreationsSeen_ < sim.creations.size(); ++objectCreationsSeen_) {
        const TickedCreation& c = sim.creations[objectCreationsSeen_];
        const std::uint32_t hexid = c.request.hexid;
        const auto lines = lines_.find(hexid);
        if (lines == lines_.end()) continue;  // not an aircraft of the feed
        if (const auto id = sim.objectOf.find(hexid); id != sim.objectOf.end()) hexidOf_[id->second] = hexid;
        Objects& o = objects_[hexid];
        if (o.removed) {
            const std::uint32_t life = o.removedTick - o.createdTick;
            const std::uint32_t missing = c.tick - o.removedTick;
            const bool dry = afterDryStream(lines->second, o);
            if (!dry) longestMissing_ = std::max(longestMissing_, missing);
            shortestRemadeLife_ = shortestRemadeLife_ == 0 ? life : std::min(shortestRemadeLife_, life);
            if (life < kShortestLifeTicks)
                fault(hexid, fmt::format("an object that lived {:.2f} s was made again", life / 100.0));
            if (missing > kRecreatedTicks && !o.faulted && !dry)
                fault(hexid, fmt::format("missing {:.2f} s: taken out at {}, made again at {}", missing / 100.0,
                                         o.removedTick, c.tick));
            // Made again at a line of the feed: not taken out before that line was played.
            // Where the feed gives one position on lines in a row, the first of them is
            // where it went on.
            const auto atThePlace = [&](const FeedLine& l) {
                return l.sample.latitude == c.request.position.latitude &&
                       l.sample.longitude == c.request.position.longitude;
            };
            const FeedLine* at = nullptr;
            for (const FeedLine& l : lines->second) {
                if (!atThePlace(l)) continue;
                if (at == nullptr || std::llabs(std::int64_t{l.played} - c.tick) < std::llabs(std::int64_t{at->played} - c.tick))
                    at = &l;
            }
            while (at != nullptr && at != lines->second.data() && atThePlace(*(at - 1))) --at;
            if (at != nullptr && o.removedTick + kReachSlack < at->played && !dry)
                fault(hexid, fmt::format("taken out at {}, {:.2f} s before the line it was made again at was played",
                                         o.removedTick, (at->played - o.removedTick) / 100.0));
        }
        o = Objects{c.tick, 0, false, false};
    }
    for (; removalsSeen_ < sim.removals.size(); ++removalsSeen_) {
        const TickedId& r = sim.removals[removalsSeen_];
        const auto hexid = hexidOf_.find(r.id);
        if (hexid == hexidOf_.end()) continue;
        Objects& o = objects_[hexid->second];
        o.removed = true;
        o.removedTick = r.tick;
        o.faulted = false;
    }
    // Taken out for good while the feed still has it: missing from then on.
    for (auto& [hexid, o] : objects_) {
        if (!o.removed) continue;
        for (const FeedLine& l : lines_[hexid]) {
            if (l.played != tick || tick <= o.removedTick + kRecreatedTicks) continue;
            if (afterDryStream(lines_[hexid], o)) continue;
            longestMissing_ = std::max(longestMissing_, tick - o.removedTick);
            if (!o.faulted)
                fault(hexid, fmt::format("missing since it was taken out at {} while its lines are played", o.removedTick));
            o.faulted = true;
        }
    }
}

void TrajectoryChecker::afterTick() {
    const std::uint32_t tick = currentTick() - 1;
    const TrafficEngine& e = rig_.engine;
    takeFeedLines(tick);
    checkEvents();
    checkObjects(tick);
    for (; creationsSeen_ < rig_.sim.creations.size(); ++creationsSeen_) {
        const TickedCreation& c = rig_.sim.creations[creationsSeen_];
        Seen& s = seen_[c.request.hexid];
        s.creationTick = c.tick;
        s.creationSeen = true;
    }

    // Leg tracking and the state bounds, before the blocks of this tick are judged.
    std::map<std::uint32_t, AcSimState> stateBefore;
    for (const LiveAc& ac : e.liveAc) {
        Seen& s = seen_[ac.hexid];
        stateBefore[ac.hexid] = s.state;
        if (ac.simState != s.state) {
            s.state = ac.simState;
            s.stateSince = tick;
            // Bound or taken out again: a creation after this is a new one.
            if (ac.simState != AcSimState::Adding2Sim) s.creationSeen = false;
        }
        if (ac.simState == AcSimState::Adding2Sim && s.creationSeen && ac.objectId == 0 &&
            tick - s.creationTick > kStuckTicks + kCreationSlack) {
            fault(ac.hexid, "still waiting for its binding");
        }
        if (ac.simState == AcSimState::Adding2Sim && ac.objectId != 0 && tick - s.stateSince > kStuckTicks + kWarmUpTicks + kCreationSlack)
            fault(ac.hexid, "stuck in its warm-up");
        if (ac.simState == AcSimState::RemovingFromSim && tick - s.stateSince > kStuckTicks + kCreationSlack)
            fault(ac.hexid, "still waiting for its removal");

        const bool moving = ac.simState == AcSimState::Active && stateBefore[ac.hexid] == AcSimState::Active;
        if (moving && s.hasFront && !ac.samples.empty() && !lf_sameSample(s.front, ac.samples.front())) {
            checkReached(ac, s, s.front, tick);
            if (const std::optional<double> left = lineFeedKnotsAt(ac.hexid, s.front)) s.lineLeftKnots = *left;
            s.legFeedKnots = std::max(s.lineLeftKnots, lineFeedKnots(ac.hexid, ac.samples.front()));
        }
        // One object active without a break: the lines played meanwhile are judged.
        if (ac.simState != AcSimState::Active || ac.objectId != s.activeObject) {
            s.activeSince = ac.simState == AcSimState::Active ? tick : 0;
            s.activeObject = ac.simState == AcSimState::Active ? ac.objectId : 0;
        }
        if (!s.hasFront && !ac.samples.empty()) s.legFeedKnots = s.lineLeftKnots = lineFeedKnots(ac.hexid, ac.samples.front());
        s.hasFront = !ac.samples.empty();
        if (s.hasFront) s.front = ac.samples.front();
    }

    for (auto& [hexid, lines] : lines_) {
        decideLines(hexid, tick);
        const auto it = seen_.find(hexid);
        judgePasses(hexid, it == seen_.end() ? nullptr : &it->second, tick);
    }

    // A record that is gone takes what was seen of it along: the feed may bring the
    // same aircraft back as a new record.
    std::erase_if(seen_, [&](const auto& entry) {
        return std::none_of(e.liveAc.begin(), e.liveAc.end(), [&](const LiveAc& ac) { return ac.hexid == entry.first; });
    });

    const auto& sent = rig_.sim.sentPositions;
    for (; positionsSeen_ < sent.size(); ++positionsSeen_) {
        const TickedPositions& p = sent[positionsSeen_];
        std::map<std::uint32_t, int> perObject;
        for (const AiPositionUpdate& u : p.blocks) {
            if (++perObject[u.objectId] > 1) fault(0, fmt::format("object {}: two blocks in one tick", u.objectId));
            const LiveAc* ac = lf_byObject(e, u.objectId);
            if (ac == nullptr) {
                fault(0, fmt::format("object {}: a block for an object no live aircraft has", u.objectId));
                continue;
            }
            const bool wasActive = stateBefore.contains(ac->hexid) && stateBefore[ac->hexid] == AcSimState::Active;
            const bool allowed =
                ac->simState == AcSimState::Active || (ac->simState == AcSimState::RemovingFromSim && wasActive);
            if (!allowed) fault(ac->hexid, fmt::format("a block while {}", simStateName(ac->simState)));
            checkBlock(*ac, seen_[ac->hexid], u.block, p.tick);
        }
    }
}

void TrajectoryChecker::checkBlock(const LiveAc& ac, Seen& seen, const AiPositionData& b, std::uint32_t tick) {
    ++blocksChecked_;
    const double values[] = {b.latitude, b.longitude, b.pitch,    b.bank,
                             b.trueHeading, b.altitude, b.verticalSpeed, b.trueAirspeed};
    if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); })) {
        fault(ac.hexid, "a value that is not a finite number");
        return;
    }
    if (std::fabs(b.latitude) > 90.0 || std::fabs(b.longitude) > 180.0) fault(ac.hexid, "position out of range");
    if (b.trueHeading < 0.0 || b.trueHeading >= kTwoPi)
        fault(ac.hexid, fmt::format("heading {} outside [0, 2 pi)", b.trueHeading));

    // A new object of the same aircraft (created again) starts where it was created.
    if (seen.hasBlock && seen.objectId != ac.objectId) seen.hasBlock = false;
    if (seen.hasBlock) {
        const double gap = static_cast<double>(tick - seen.lastTick);
        const double moved = gf_distanceNm(seen.block.latitude, seen.block.longitude, b.latitude, b.longitude);
        double legKnots = std::max({kSlowestStepKnots, seen.legFeedKnots, playedFeedKnots(ac.hexid, seen.lastTick, tick)});
        // A late aircraft taxiing catches up at up to 40 kt, whatever its leg's speed;
        // a feed faster than any taxi rolls.
        const bool roll = legKnots > kRollKnots;
        if (ac.onGround && !roll) legKnots = std::max(legKnots, kTaxiBoundKnots / kLineSpeedFactor);
        const double allowed = kLineSpeedFactor * legKnots * gap / kCheckerTicksPerKnotNm;
        // As for the ground bound: a roll carried on past its feed has no feed speed.
        if (moved > allowed && !(roll && pastTheFeed(ac.hexid, seen.lastTick)))
            fault(ac.hexid, fmt::format("moved {:.2f} m in {} ticks, at most {:.2f} m (the feed at {:.1f} kt, {})",
                                        moved * kMetresPerNm, gap, allowed * kMetresPerNm, legKnots,
                                        moveStateName(ac.moveState)));
        const double turn = gf_headingDiff(seen.block.trueHeading, b.trueHeading);
        if (std::fabs(turn) * kRadToDeg > kMaxHeadingStepDegrees * gap)
            fault(ac.hexid, fmt::format("heading changed by {:.2f} degrees in {} ticks", turn * kRadToDeg, gap));
        if (ac.turningInPlace && !ac.curve.isSet() && turn != 0.0) {
            const double toTarget = gf_headingDiff(seen.block.trueHeading, ac.targetHeading);
            if (std::fabs(toTarget) * kRadToDeg < 179.0 && (toTarget > 0.0) != (turn > 0.0))
                fault(ac.hexid, "turns the long way round");
        }
    }
    checkVertical(ac, seen, b, tick);
    checkGround(ac, seen, b, tick);
    passLines(ac, b, tick);
    if (ac.onGround) {
        checkPath(ac, b, tick);
        checkStand(ac, seen, b, tick);
    }
    if (ac.onGround && rig_.sim.responder.terrain) {
        const double ground = rig_.sim.responder.terrain(b.latitude, b.longitude);
        if (b.altitude < ground - kAltitudeTolerance)
            fault(ac.hexid, fmt::format("altitude {:.3f} ft below the terrain at {:.3f} ft", b.altitude, ground));
        // A ground report posted in the last tick was applied at the top of this one.
        for (auto it = rig_.sim.groundReports.rbegin(); it != rig_.sim.groundReports.rend(); ++it) {
            if (it->tick + 1 < tick) break;
            if (it->tick + 1 == tick && it->objectId == ac.objectId &&
                std::fabs(b.altitude - (it->ground + ac.staticCgHeight)) > kAltitudeTolerance) {
                fault(ac.hexid, fmt::format("altitude {:.3f} ft after a ground report of {:.3f} ft and CG {:.1f} ft",
                                            b.altitude, it->ground, ac.staticCgHeight));
            }
        }
    }
    seen.hasBlock = true;
    seen.objectId = ac.objectId;
    seen.lastTick = tick;
    seen.block = b;
    tracks_[ac.objectId].emplace_back(tick, b);
}

void TrajectoryChecker::checkVertical(const LiveAc& ac, Seen& seen, const AiPositionData& b, std::uint32_t tick) {
    const bool inAir = !ac.onGround && seen.hasBlock && tick > seen.lastTick;
    const bool takeOff = ac.moveState == AcMoveState::TakeOff;
    const bool landing = ac.landing || ac.flarePhase != 0;
    if (!inAir || ac.deRotating) {
        seen.levelSince = seen.climbSince = seen.descentSince = 0;
        return;
    }
    const double fpm = (b.altitude - seen.block.altitude) / static_cast<double>(tick - seen.lastTick) * 6000.0;
    double lowest = -kFlightFpm, highest = kFlightFpm;
    if (ac.category == AcCategory::HighPerf) {
        lowest *= 2.0;
        highest *= 2.0;
    }
    if (takeOff) {
        lowest = kTakeOffLowestFpm;
        highest = kTakeOffHighestFpm;
    } else if (landing) {
        lowest = kLandingLowestFpm;
        highest = kLandingHighestFpm;
    }
    if (fpm < lowest - kAltitudeTolerance || fpm > highest + kAltitudeTolerance)
        fault(ac.hexid, fmt::format("vertical speed {:.0f} ft/min outside {:.0f} to {:.0f} ({})", fpm, lowest, highest,
                                    takeOff ? "take-off" : landing ? "landing" : "flight"));

    if (takeOff || ac.flarePhase != 0) {
        seen.levelSince = seen.climbSince = seen.descentSince = 0;
        return;
    }
    const double noseUp = -b.pitch * kRadToDeg;
    if (noseUp < kLowestNoseUp || noseUp > kHighestNoseUp)
        fault(ac.hexid, fmt::format("pitch {:.1f} degrees nose up in flight", noseUp));
    auto streak = [tick](std::uint32_t& since, bool holds) {
        if (!holds) {
            since = 0;
            return false;
        }
        if (since == 0) since = tick;
        return tick - since >= kSustainedTicks;
    };
    if (streak(seen.levelSince, std::fabs(fpm) <= kLevelFpm) &&
        (noseUp < kLevelLowestNoseUp || noseUp > kLevelHighestNoseUp))
        fault(ac.hexid, fmt::format("pitch {:.1f} degrees nose up after 30 s of level flight", noseUp));
    if (streak(seen.climbSince, fpm >= kClimbFpm) && noseUp < kClimbLowestNoseUp)
        fault(ac.hexid, fmt::format("pitch {:.1f} degrees nose up after a climb of 30 s", noseUp));
    if (streak(seen.descentSince, fpm <= kDescentFpm) && noseUp > kDescentHighestNoseUp)
        fault(ac.hexid, fmt::format("pitch {:.1f} degrees nose up after a descent of 30 s", noseUp));
}

void TrajectoryChecker::checkGround(const LiveAc& ac, Seen& seen, const AiPositionData& b, std::uint32_t tick) {
    auto& ground = seen.ground;
    auto& legs = seen.fastestLegs;
    const auto restart = [&] {
        ground.clear();
        legs.clear();
        seen.newestExempt.reset();
    };
    if (!ground.empty() && seen.objectId != ac.objectId) restart();  // a new object
    if (!ac.onGround) {
        restart();
        return;
    }
    const bool exempt = ac.moveState == AcMoveState::PushingBack;
    ground.push_back(GroundBlock{tick, b.latitude, b.longitude, b.trueHeading, exempt});
    if (exempt) seen.newestExempt = tick;
    // A leg's feed speed no faster than a later one's never counts again.
    while (!legs.empty() && legs.back().knots <= seen.legFeedKnots) legs.pop_back();
    legs.push_back(LegSpeed{tick, seen.legFeedKnots});
    while (ground.size() > 2 && ground[1].tick + kGroundSpeedWindowTicks <= tick) ground.pop_front();
    const GroundBlock& now = ground.back();
    // The newest block no later than `last` (the blocks come in the order of their ticks).
    const auto atOrBefore = [&](std::uint32_t last) -> const GroundBlock* {
        const auto it = std::partition_point(ground.begin(), ground.end(), [&](const GroundBlock& g) { return g.tick <= last; });
        return it == ground.begin() ? nullptr : &*std::prev(it);
    };
    // The block `window` ticks back (or the newest before that), when the blocks reach that far.
    const auto back = [&](std::uint32_t window) -> const GroundBlock* {
        return tick < window ? nullptr : atOrBefore(tick - window);
    };
    const auto metres = [](const GroundBlock& a, const GroundBlock& c) {
        return gf_distanceNm(a.latitude, a.longitude, c.latitude, c.longitude) * kMetresPerNm;
    };
    const auto exemptSince = [&](const GroundBlock& from) { return seen.newestExempt && *seen.newestExempt >= from.tick; };
    const GroundBlock* from = back(kGroundSpeedWindowTicks);
    // The window only moves on: a leg at or before its start is gone for good.
    while (from != nullptr && legs.front().tick <= from->tick) legs.pop_front();
    if (from != nullptr && !exemptSince(*from)) {
        // The fastest of the feed's speeds over the window; any of them above a taxi's
        // makes it a roll, and the roll and its speed are the feed's.
        const double feed = std::max(playedFeedKnots(ac.hexid, from->tick, tick), legs.front().knots);
        const bool roll = feed > kRollKnots;
        const double bound = roll ? kLineSpeedFactor * feed : std::max(kTaxiBoundKnots, kLineSpeedFactor * feed);
        // A roll whose feed has ended is carried on to its lift-off or its stop without
        // lines: the feed no longer says how fast it goes, so no bound of the feed's.
        const bool judged = !(roll && pastTheFeed(ac.hexid, from->tick));
        const double gap = static_cast<double>(tick - from->tick);
        const double knots = metres(*from, now) / kMetresPerNm * kCheckerTicksPerKnotNm / gap;
        if (judged && knots > fastestGroundKnots_) {
            fastestGroundKnots_ = knots;
            fastestGroundBound_ = bound;
        }
        if (judged && knots > bound * kBoundTolerance)
            fault(ac.hexid, fmt::format("drove {:.1f} kt over {:.2f} s on the ground, above its bound of {:.1f} kt",
                                        knots, gap / 100.0, bound));
    }
    if (const GroundBlock* from = back(kNoseWindowTicks); from != nullptr && !exemptSince(*from)) {
        const double m = metres(*from, now);
        const double gap = static_cast<double>(tick - from->tick);
        const double knots = m / kMetresPerNm * kCheckerTicksPerKnotNm / gap;
        // The nose in the middle of the second against the way it went.
        const std::uint32_t middle = from->tick + (tick - from->tick) / 2;
        const GroundBlock* mid = atOrBefore(middle);
        const double way = gf_bearing(LatLon{from->latitude, from->longitude}, LatLon{now.latitude, now.longitude});
        const double off = std::fabs(gf_headingDiff(mid->heading, way)) * kRadToDeg;
        if (knots > kNoseCheckKnots) {
            widestNoseOff_ = std::max(widestNoseOff_, off);
            if (off > kNoseOffDegrees)
                fault(ac.hexid, fmt::format("rolled {:.1f} kt with its nose {:.0f} degrees off the way it went", knots, off));
        }
        if (m > kReverseMetres && off > kReverseDegrees)
            fault(ac.hexid, fmt::format("moved backwards {:.2f} m in {:.2f} s (nose {:.0f} degrees off)", m, gap / 100.0, off));
    }
}

void TrajectoryChecker::checkReached(const LiveAc& ac, Seen&, const PosSample& reached, std::uint32_t tick) {
    if (reached.holdMark) return;
    const FeedLine* best = nullptr;
    for (const FeedLine& l : lines_[ac.hexid]) {
        if (l.sample.latitude != reached.latitude || l.sample.longitude != reached.longitude) continue;
        if (best == nullptr || std::llabs(std::int64_t{l.played} - tick) < std::llabs(std::int64_t{best->played} - tick))
            best = &l;
    }
    if (best == nullptr) return;  // a sample of the movement's own
    ++samplesReached_;
    const std::int64_t due = best->played;
    const auto t = static_cast<std::int64_t>(tick);
    if (t < due - kEarliestTicks - kReachSlack || t > due + kLatestTicks + kReachSlack)
        fault(ac.hexid, fmt::format("feed sample due at {} reached at {} ({:+.2f} s)", due, tick, (t - due) / 100.0));
}


}  // namespace clv::test

namespace clv::test {

namespace {
// How far `c` lies to the side of the way through `a` along `way` (radians), metres.
double lf_besideTheWayMetres(const PosSample& a, double way, const PosSample& c) {
    const double metres = lf_checkerMetres(a.latitude, a.longitude, c.latitude, c.longitude);
    return std::fabs(metres * std::sin(gf_headingDiff(way, gf_bearing(LatLon{a.latitude, a.longitude},
                                                                      LatLon{c.latitude, c.longitude}))));
}
}  // namespace

bool TrajectoryChecker::stillOnTheRoll(const std::vector<FeedLine>& lines, std::size_t index) {
    // A landing's roll-out goes on along its approach.
    const auto rolling = [](const FeedLine& l) {
        return l.sample.airborne || std::max(l.sample.groundSpeed, l.keptKnots) >= kRollKnots;
    };
    std::size_t roll = index;
    while (roll > 0 && !(lines[roll - 1].kept && rolling(lines[roll - 1]))) --roll;
    if (roll == 0) return false;
    const FeedLine& r = lines[--roll];
    for (std::size_t i = roll + 1; i <= index; ++i) {
        const FeedLine& l = lines[i];
        if (!l.kept) continue;
        const LatLon from{r.sample.latitude, r.sample.longitude}, at{l.sample.latitude, l.sample.longitude};
        const bool behind = lf_checkerMetres(from.lat, from.lon, at.lat, at.lon) > kRollSideMetres &&
                            std::cos(gf_headingDiff(r.way, gf_bearing(from, at))) < 0.0;
        if (behind || lf_besideTheWayMetres(r.sample, r.way, l.sample) > kRollSideMetres) return false;
    }
    return true;
}

bool TrajectoryChecker::reachable(const std::vector<FeedLine>& lines, std::size_t from, std::size_t to,
                                  std::size_t at) const {
    // From line `at` (a line not kept yet) with what is known of the kept line `from`.
    const FeedLine& f = lines[from];
    const PosSample& a = lines[at].sample;
    const PosSample& b = lines[to].sample;
    const double positionTime = at == from ? f.positionTime : a.feedTime;
    const double since = std::max(0.0, b.feedTime - a.feedTime);
    // A place held longer than a few repeated lines is where the feed stopped.
    const bool stopped = a.feedTime - positionTime > kTakeBackSeconds;
    const double seconds = stopped ? since : std::max(0.0, b.feedTime - positionTime);
    const double metres = lf_checkerMetres(a.latitude, a.longitude, b.latitude, b.longitude);
    double knots = std::max({a.groundSpeed, b.groundSpeed, stopped ? 0.0 : f.keptKnots});
    if (at != from) {
        // From a line not kept: as fast as it came from the kept line, and never
        // turning back on that way.
        const double came = lf_checkerMetres(f.sample.latitude, f.sample.longitude, a.latitude, a.longitude);
        const double dt = a.feedTime - f.sample.feedTime;
        knots = std::max(a.groundSpeed, dt > 0.0 ? came / dt / kMetresPerSecondPerKnot : 0.0);
        if (backOnTheWay(f.sample, a, b)) return false;
    }
    const double reach = kLineSpeedFactor * knots * kMetresPerSecondPerKnot * seconds +
                         kReachAcceleration * since * since / 2.0 + kReachMarginMetres;
    if (metres > reach) return false;
    // A roll goes along its way: a line beside it is beyond reach however near.
    return !(at == from && besideRoll(lines, from, to));
}

bool TrajectoryChecker::backOnTheWay(const PosSample& f, const PosSample& a, const PosSample& b) {
    // Only a way longer than the margin says where it goes.
    if (lf_checkerMetres(f.latitude, f.longitude, a.latitude, a.longitude) <= kReachMarginMetres) return false;
    const double way = gf_bearing(LatLon{f.latitude, f.longitude}, LatLon{a.latitude, a.longitude});
    const double bearing = gf_bearing(LatLon{a.latitude, a.longitude}, LatLon{b.latitude, b.longitude});
    const double metres = lf_checkerMetres(a.latitude, a.longitude, b.latitude, b.longitude);
    return metres * std::cos(gf_headingDiff(way, bearing)) < -kReachMarginMetres;
}

bool TrajectoryChecker::goesOnAtItsPace(const std::vector<FeedLine>& lines, std::size_t from, std::size_t at,
                                         std::size_t to) {
    // At the larger of its lines' speeds and the speed it came at from `from` (from a
    // kept line itself: the speed its positions kept), with none of the acceleration
    // a reach allows, and not back on the way it came.
    const PosSample& f = lines[from].sample;
    const PosSample& a = lines[at].sample;
    const PosSample& b = lines[to].sample;
    const double came = lf_checkerMetres(f.latitude, f.longitude, a.latitude, a.longitude);
    const double dt = a.feedTime - f.feedTime;
    const double since = b.feedTime - a.feedTime;
    if (!(since > 0.0)) return false;
    const double cameKnots = at == from ? lines[from].keptKnots : dt > 0.0 ? came / dt / kMetresPerSecondPerKnot : 0.0;
    const double knots = std::max({a.groundSpeed, b.groundSpeed, cameKnots});
    const double metres = lf_checkerMetres(a.latitude, a.longitude, b.latitude, b.longitude);
    if (backOnTheWay(f, a, b)) return false;
    return metres <= kLineSpeedFactor * knots * kMetresPerSecondPerKnot * since + kReachMarginMetres;
}

bool TrajectoryChecker::doubtful(const std::vector<FeedLine>& lines, std::size_t from, std::size_t at) const {
    const PosSample& a = lines[from].sample;
    const PosSample& c = lines[at].sample;
    if (a.airborne || c.airborne) return false;
    const auto metres = [](const PosSample& x, const PosSample& y) {
        return lf_checkerMetres(x.latitude, x.longitude, y.latitude, y.longitude);
    };
    for (std::size_t j = at + 1; j < lines.size(); ++j) {
        const PosSample& b = lines[j].sample;
        if (b.feedTime - c.feedTime > kTakeBackSeconds) break;
        if (b.airborne) continue;
        const double knots = std::max({a.groundSpeed, c.groundSpeed, b.groundSpeed});
        if (!(knots > 0.0)) continue;
        const double drives = knots * kMetresPerSecondPerKnot * (b.feedTime - a.feedTime) + kReachMarginMetres;
        if (metres(a, c) + metres(c, b) > drives && metres(a, b) <= drives) return true;
    }
    return false;
}

bool TrajectoryChecker::besideRoll(const std::vector<FeedLine>& lines, std::size_t from, std::size_t to) const {
    const FeedLine& f = lines[from];
    const PosSample& a = f.sample;
    const PosSample& b = lines[to].sample;
    // The kept line rolls itself (a place held longer than a few repeated lines is
    // where the feed stopped): the first line of a roll from a line-up's corner is
    // weighed by its reach.
    const bool stopped = a.feedTime - f.positionTime > kTakeBackSeconds;
    const double knots = std::max(a.groundSpeed, stopped ? 0.0 : f.keptKnots);
    const double metres = lf_checkerMetres(a.latitude, a.longitude, b.latitude, b.longitude);
    if (knots <= kRollKnots || metres <= kRollSideMetres) return false;
    // Its way says where it rolls while the feed speaks; after a silence longer than
    // a spike's time a roll-out may have slowed and turned off.
    if (to > 0 && b.feedTime - lines[to - 1].sample.feedTime > kTakeBackSeconds) return false;
    return lf_besideTheWayMetres(a, f.way, b) > kRollSideMetres;
}

bool TrajectoryChecker::besideTheRollOn(const std::vector<FeedLine>& lines, std::size_t from, std::size_t to,
                                        std::size_t at) const {
    // A roll getting under way: the later line rolls (at a roll's speed) and both it
    // and the kept line move along the way from the one to the other, so the runway
    // runs there; the line between lies beside it.
    const PosSample& a = lines[from].sample;
    const PosSample& b = lines[to].sample;
    const PosSample& c = lines[at].sample;
    if (b.groundSpeed <= kRollKnots || lf_checkerMetres(a.latitude, a.longitude, b.latitude, b.longitude) <= kRollSideMetres)
        return false;
    const double way = gf_bearing(LatLon{a.latitude, a.longitude}, LatLon{b.latitude, b.longitude});
    const auto along = [&](const PosSample& e) {
        return std::fabs(gf_headingDiff(way, e.track * kDegToRad)) * kRadToDeg <= kRollWayDegrees;
    };
    return along(a) && along(b) && lf_besideTheWayMetres(a, way, c) > kRollSideMetres;
}

bool TrajectoryChecker::besideApproach(const std::vector<FeedLine>& lines, std::size_t from, std::size_t to) const {
    const PosSample& a = lines[from].sample;
    const PosSample& b = lines[to].sample;
    const double metres = lf_checkerMetres(a.latitude, a.longitude, b.latitude, b.longitude);
    if (metres <= kRollSideMetres) return false;
    const double off = gf_headingDiff(lines[from].way, gf_bearing(LatLon{a.latitude, a.longitude}, LatLon{b.latitude, b.longitude}));
    // Behind the approach is no landing either.
    return std::cos(off) < 0.0 || std::fabs(metres * std::sin(off)) > kRollSideMetres;
}

void TrajectoryChecker::decideLines(std::uint32_t hexid, std::uint32_t tick) {
    std::vector<FeedLine>& lines = lines_[hexid];
    FeedState& st = feedState_[hexid];
    const auto keep = [&](std::size_t i, bool jump) {
        FeedLine& l = lines[i];
        l.kept = true;
        l.jump = jump;
        // The speed and the way of the kept positions up to it.
        l.way = l.sample.track * kDegToRad;
        l.positionTime = l.sample.feedTime;
        if (st.anchor != SIZE_MAX && !jump) {
            const FeedLine& a = lines[st.anchor];
            if (lf_checkerMetres(a.sample.latitude, a.sample.longitude, l.sample.latitude, l.sample.longitude) < 1.0)
                l.positionTime = a.positionTime;
        }
        for (std::size_t k = i; !jump && k-- > 0;) {
            const FeedLine& e = lines[k];
            // The touch-down goes on from the approach at its speed (its way is its
            // own: it may touch down beside the approach's line and roll on there).
            const bool touchDown = k == st.anchor && !l.sample.airborne;
            if (!e.kept || (e.sample.airborne && !touchDown)) continue;
            const double seconds = l.sample.feedTime - e.sample.feedTime;
            if (seconds > kTakeBackSeconds) break;
            if (e.jump && k != st.anchor) break;
            const double metres = lf_checkerMetres(e.sample.latitude, e.sample.longitude, l.sample.latitude, l.sample.longitude);
            if (seconds > 0.0) l.keptKnots = std::max(l.keptKnots, metres / seconds / kMetresPerSecondPerKnot);
            if (metres >= kCheckerWayMetres && k == st.anchor && !touchDown)
                l.way = gf_bearing(LatLon{e.sample.latitude, e.sample.longitude}, LatLon{l.sample.latitude, l.sample.longitude});
        }
        // On a roll: the way over the longest stretch of the roll within 10 s. Over one
        // short leg, a line a few metres beside the runway turns the way by degrees, and
        // the next line on the runway would lie beside it.
        const auto rolling = [](const FeedLine& e) { return std::max(e.sample.groundSpeed, e.keptKnots) > kRollKnots; };
        for (std::size_t k = i; !jump && rolling(l) && k-- > 0;) {
            const FeedLine& e = lines[k];
            if (!e.kept || e.sample.airborne) continue;
            if (l.sample.feedTime - e.sample.feedTime > kTakeBackSeconds || (e.jump && k != st.anchor) || !rolling(e)) break;
            if (lf_checkerMetres(e.sample.latitude, e.sample.longitude, l.sample.latitude, l.sample.longitude) >= kCheckerWayMetres)
                l.way = gf_bearing(LatLon{e.sample.latitude, e.sample.longitude}, LatLon{l.sample.latitude, l.sample.longitude});
        }
        // In the air: the way from the kept line in the air before it (the approach's
        // way, whatever the track field says).
        if (l.sample.airborne && st.anchor != SIZE_MAX && lines[st.anchor].sample.airborne) {
            const PosSample& e = lines[st.anchor].sample;
            if (lf_checkerMetres(e.latitude, e.longitude, l.sample.latitude, l.sample.longitude) >= kCheckerWayMetres)
                l.way = gf_bearing(LatLon{e.latitude, e.longitude}, LatLon{l.sample.latitude, l.sample.longitude});
        }
        st.anchor = i;
        st.sure = i;
        // Where the feed stands: runs of kept ground lines near their first.
        auto& runs = st.runs;
        const bool inRun = !runs.empty() && runs.back().leave == SIZE_MAX && !l.sample.airborne &&
                           lf_checkerMetres(lines[runs.back().first].sample.latitude, lines[runs.back().first].sample.longitude,
                                     l.sample.latitude, l.sample.longitude) <= kStandRadiusMetres;
        if (inRun) {
            FeedState::StandRun& run = runs.back();
            run.last = i;
            if (l.sample.feedTime - lines[run.first].sample.feedTime >= kStandSeconds)
                for (std::size_t k = run.first; k <= i; ++k) lines[k].standing = true;
            return;
        }
        if (!runs.empty() && runs.back().leave == SIZE_MAX) runs.back().leave = i;
        if (!l.sample.airborne) runs.push_back(FeedState::StandRun{i, i});
    };
    for (; st.decided < lines.size(); ++st.decided) {
        const std::size_t i = st.decided;
        const FeedLine& l = lines[i];
        if (lines.size() == st.waitLines && tick < st.waitUntil) break;
        // Decided once every line that could take it back has come.
        const bool later = lines.back().sample.feedTime > l.sample.feedTime + kTakeBackSeconds;
        if (!later && tick < l.played - kPlayDelayTicks + static_cast<std::uint32_t>(kTakeBackSeconds * 100.0)) break;
        lines[i].decided = true;
        if (l.sample.airborne || st.anchor == SIZE_MAX) {
            keep(i, false);
            continue;
        }
        if (lines[st.anchor].sample.airborne) {
            // The touch-down: a line beside the approach's way that a later line on the
            // ground within 10 s takes back onto that way, ahead, is a spike; any other
            // is where it landed.
            bool takenBack = false;
            if (besideApproach(lines, st.anchor, i))
                for (std::size_t j = i + 1; j < lines.size() && !takenBack; ++j) {
                    if (lines[j].sample.feedTime - l.sample.feedTime > kTakeBackSeconds) break;
                    takenBack = !lines[j].sample.airborne && !besideApproach(lines, st.anchor, j);
                }
            if (takenBack) {
                lines[i].kept = false;
                ++spikesFound_;
            } else {
                keep(i, false);
            }
            continue;
        }
        // Taken back: a line within 10 s (inclusive) that the kept line before reaches
        // and this one does not; a line beside a roll's way, by any line within 10 s
        // back on that way (from beside the way, the way is as near as the spike's
        // own speed makes it, yet a roll never goes there and back).
        // A later line that the one before it does not reach takes nothing back where the
        // kept line reaches it only by the acceleration a reach allows, and the feed goes
        // on from this line and not from that one at its pace: that one is the spike (an
        // old kept line reaches far, from a stand's last line at a take-off's pace).
        const bool beside = besideRoll(lines, st.anchor, i);
        const auto goesOnFromHere = [&](std::size_t j) {
            for (std::size_t k = j + 1; k < lines.size(); ++k) {
                if (lines[k].sample.feedTime - lines[j].sample.feedTime > kTakeBackSeconds) break;
                if (!lines[k].sample.airborne && goesOnAtItsPace(lines, st.anchor, i, k) && !reachable(lines, st.anchor, k, j))
                    return true;
            }
            return false;
        };
        // Whether every line that could show that has come.
        const auto knownAfter = [&](std::size_t j) {
            return lines.back().sample.feedTime > lines[j].sample.feedTime + kTakeBackSeconds ||
                   tick >= lines[j].played - kPlayDelayTicks + static_cast<std::uint32_t>(kTakeBackSeconds * 100.0);
        };
        bool takenBack = false, wait = false;
        std::size_t waitFor = 0;
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (lines[j].sample.feedTime - l.sample.feedTime > kTakeBackSeconds) break;
            if (lines[j].sample.airborne || !reachable(lines, st.anchor, j, st.anchor)) continue;
            if (beside || besideTheRollOn(lines, st.anchor, j, i)) {
                takenBack = true;
                break;
            }
            if (reachable(lines, st.anchor, j, i)) continue;
            if (goesOnAtItsPace(lines, st.anchor, st.anchor, j)) {
                takenBack = true;
                break;
            }
            if (!knownAfter(j)) {
                wait = true;
                waitFor = j;
                break;
            }
            if (!goesOnFromHere(j)) {
                takenBack = true;
                break;
            }
        }
        if (wait) {
            // Nothing decides it until a line comes or that line's 10 s are over.
            lines[i].decided = false;
            st.waitLines = lines.size();
            st.waitUntil = lines[waitFor].played - kPlayDelayTicks + static_cast<std::uint32_t>(kTakeBackSeconds * 100.0);
            break;
        }
        if (!takenBack && reachable(lines, st.anchor, i, st.anchor)) {
            const std::size_t sure = st.sure;
            keep(i, false);
            lines[i].doubtful = sure != SIZE_MAX && doubtful(lines, sure, i);
            if (lines[i].doubtful) st.sure = sure;
            continue;
        }
        if (takenBack) {
            lines[i].kept = false;
            ++spikesFound_;
        } else {
            // A jump beyond reach of a jump just before: the aircraft jumps once, to here.
            if (st.anchor != SIZE_MAX && lines[st.anchor].jump &&
                l.sample.feedTime - lines[st.anchor].sample.feedTime <= kTakeBackSeconds)
                lines[st.anchor].superseded = true;
            keep(i, true);
        }
    }
}

void TrajectoryChecker::checkPath(const LiveAc& ac, const AiPositionData& b, std::uint32_t tick) {
    const auto it = lines_.find(ac.hexid);
    if (it == lines_.end() || it->second.empty() || pastTheFeed(ac.hexid, tick)) return;
    const std::vector<FeedLine>& lines = it->second;
    FeedState& st = feedState_[ac.hexid];
    // The kept ground lines played within the window around now, and the legs between
    // them that are no jump.
    const std::int64_t lo = std::int64_t{tick} - kEarliestTicks - kLatestTicks;
    const std::int64_t hi = std::int64_t{tick} + kEarliestTicks + kLatestTicks;
    double best = -1.0;
    bool roll = false;
    std::size_t previous = SIZE_MAX;
    const double perLon = lf_checkerPerLon(b.latitude);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line not decided yet counts as kept: the aircraft may head for it.
        const FeedLine& l = lines[i];
        if (!l.kept) continue;
        // Lines in the air are the path over the ground too (a touch-down short of the
        // first line on the ground lies under it).
        const bool inWindow = l.played >= lo && l.played <= hi;
        const bool legInWindow = previous != SIZE_MAX && lines[previous].played <= hi && l.played >= lo;
        if (inWindow || legInWindow) {
            // A leg into a jump is no way to follow: the aircraft is taken there at the
            // jump's play time, and up to then carries on along the way it came, as
            // past the newest line.
            std::size_t next = i + 1;
            while (next < lines.size() && !lines[next].kept) ++next;
            const bool onward = next == lines.size() || lines[next].jump;
            const FeedLine& from = previous != SIZE_MAX && !l.jump ? lines[previous] : l;
            double d = lf_checkerToSegment(b.latitude, b.longitude, perLon, from.sample, l.sample, onward);
            if (onward && !l.jump && l.decided) {
                // Carried on past it along the way of its kept positions: the last leg may
                // have no length (a line that repeats a place) or step back a few metres.
                PosSample ahead = l.sample;
                ahead.latitude += std::cos(l.way) * kCheckerWayMetres / (60.0 * kMetresPerNm);
                ahead.longitude += std::sin(l.way) * kCheckerWayMetres / lf_checkerPerLon(l.sample.latitude);
                d = std::min(d, lf_checkerToSegment(b.latitude, b.longitude, perLon, l.sample, ahead, true));
            }
            if (best < 0.0 || d < best) {
                best = d;
                const auto knots = [](const FeedLine& e) { return std::max(e.sample.groundSpeed, e.keptKnots); };
                roll = std::min(knots(from), knots(l)) > kRollKnots;
            }
        }
        if (l.played > hi) break;
        previous = i;
    }
    if (best < 0.0) return;
    double& widest = roll ? widestRollPath_ : widestPath_;
    widest = std::max(widest, best);
    const bool off = roll && best > kRollPathMetres;
    if (off && !st.pathFaulted) fault(ac.hexid, fmt::format("{:.1f} m from the path of its feed's kept lines on a roll", best));
    st.pathFaulted = off;
}

void TrajectoryChecker::passLines(const LiveAc& ac, const AiPositionData& b, std::uint32_t tick) {
    const auto it = lines_.find(ac.hexid);
    if (it == lines_.end()) return;
    std::vector<FeedLine>& lines = it->second;
    for (std::size_t i = feedState_[ac.hexid].judged; i < lines.size(); ++i) {
        FeedLine& l = lines[i];
        if (std::int64_t{l.played} - kEarliestTicks - kReachSlack > std::int64_t{tick}) break;
        if (l.passed || l.sample.airborne) continue;
        const double width = std::max(l.sample.groundSpeed, l.keptKnots) > kRollKnots ? kRollPathMetres : kPathMetres;
        if (lf_checkerMetres(b.latitude, b.longitude, l.sample.latitude, l.sample.longitude) <= width) {
            l.passed = true;
            latestPass_ = std::max(latestPass_, std::int64_t{tick} - l.played);
        }
    }
}

void TrajectoryChecker::judgePasses(std::uint32_t hexid, const Seen* seen, std::uint32_t tick) {
    std::vector<FeedLine>& lines = lines_[hexid];
    FeedState& st = feedState_[hexid];
    for (; st.judged < lines.size(); ++st.judged) {
        const FeedLine& l = lines[st.judged];
        const std::int64_t closes = std::int64_t{l.played} + kLatestTicks + kReachSlack;
        if (closes >= std::int64_t{tick} || !l.decided) break;
        // Judged when one object was active throughout the line's window.
        const bool watched = seen != nullptr && seen->activeSince != 0 &&
                             std::int64_t{seen->activeSince} <= std::int64_t{l.played} - kEarliestTicks;
        if (!l.kept || l.doubtful || l.standing || l.superseded || l.sample.airborne || l.passed || !watched ||
            !judgeObjects)
            continue;
        fault(hexid, fmt::format("the kept line played at {} not passed within {:.0f} s before and {:.0f} s after it "
                                 "(late, or never reached)",
                                 l.played, kEarliestTicks / 100.0, kLatestTicks / 100.0));
    }
}

void TrajectoryChecker::checkStand(const LiveAc& ac, const Seen& seen, const AiPositionData& b, std::uint32_t tick) {
    const auto it = lines_.find(ac.hexid);
    if (it == lines_.end()) return;
    const std::vector<FeedLine>& lines = it->second;
    FeedState& st = feedState_[ac.hexid];
    while (st.openRun < st.runs.size() && st.runs[st.openRun].leave != SIZE_MAX &&
           lines[st.runs[st.openRun].leave].played <= tick)
        ++st.openRun;
    for (std::size_t k = st.openRun; k < st.runs.size(); ++k) {
        FeedState::StandRun& run = st.runs[k];
        const FeedLine& first = lines[run.first];
        const FeedLine& last = lines[run.last];
        const auto standing = static_cast<std::uint32_t>(kStandSeconds * 100.0);
        // The feed has stood there long enough by now, and has not left in its play.
        if (last.sample.feedTime - first.sample.feedTime < kStandSeconds || first.played + standing > tick) continue;
        if (run.leave != SIZE_MAX && lines[run.leave].played <= tick) continue;
        if (!run.held) {
            // Where the aircraft stood still for the last second or more.
            const auto& ground = seen.ground;
            if (ground.empty() || ground.front().tick + kNoseWindowTicks > tick ||
                lf_checkerMetres(ground.front().latitude, ground.front().longitude, b.latitude, b.longitude) > kReverseMetres ||
                lf_checkerMetres(first.sample.latitude, first.sample.longitude, b.latitude, b.longitude) >
                    kStandLeftMetres)
                continue;
            run.held = true;
            run.latitude = b.latitude;
            run.longitude = b.longitude;
            run.objectId = ac.objectId;
            continue;
        }
        if (run.objectId != ac.objectId || run.faulted) continue;
        if (run.awayTick == 0) {
            const double away = lf_checkerMetres(run.latitude, run.longitude, b.latitude, b.longitude);
            if (away <= kStandLeftMetres) continue;
            run.awayTick = tick;
            run.awayMetres = away;
        }
        // The line that leaves must have come by then; it is known 10 s after it came,
        // or once the lines after it are (a line may wait for those).
        const std::int64_t away = run.awayTick;
        const bool undecided = st.decided < lines.size() &&
                               std::int64_t{lines[st.decided].played} - kPlayDelayTicks <= away + kTakeBackSeconds * 100;
        if (run.leave == SIZE_MAX && (std::int64_t{tick} <= away + kTakeBackSeconds * 100 + kReachSlack || undecided))
            continue;
        run.faulted = true;
        if (run.leave != SIZE_MAX && away + kEarliestTicks + kReachSlack >= std::int64_t{lines[run.leave].played})
            continue;
        fault(ac.hexid, fmt::format("{:.1f} m from where it stood at {} while its feed stood there ({})", run.awayMetres,
                                    run.awayTick,
                                    run.leave == SIZE_MAX ? std::string("no kept line leaves")
                                                          : fmt::format("the line that leaves is played at {}",
                                                                        lines[run.leave].played)));
    }
}

}  // namespace clv::test
