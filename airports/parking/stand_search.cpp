// The searches over the park airport's stands: the plan of one half-hour window,
// a stand for a live aircraft of the soft parking step, and the coupled callsigns
// of a live aircraft.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "airports/parking/live_stands.h"
#include "airports/parking/static_parking.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/random.h"
#include "liveries/livery_match.h"
#include "stands/stand_options.h"

// Holds the static aircraft planned for the park airport's stands. Entries are removed when a live
// aircraft parks on their stand, and a registration already listed here makes the planner skip
// that option.
std::vector<clv::ParkPlanEntry> parkPlan;
// Holds the callsigns heard live; each is checked with and without a trailing underscore before
// the planner places a static aircraft under it.
std::set<std::string> plannerCallsigns;

namespace {

using clv::ParkPlanEntry;
using clv::Slot;
using clv::Stand;
using clv::StandOption;

constexpr std::size_t kCandidateRoom = 256;

// Fit search: the size steps and the tolerance of a stand smaller than the aircraft.
constexpr double kSmallStepNm = 0.00755939524838013;   // 14 m
// An aircraft with a radius up to this value uses the small score step; a larger one uses the
// large step.
constexpr double kSmallAircraftNm = 0.009611230689557531;  // 17.8 m
constexpr double kLargeStepNm = 0.011339092872570195;  // 21 m
// A stand may be this much smaller than the aircraft's radius and still pass a sized pass.
constexpr double kStandToleranceNm = 0.0009719222462203025;  // 1.8 m
constexpr std::int32_t kStartScore = 100;
constexpr std::size_t kRetryMaxStands = 10;
constexpr std::uint32_t kGatesFirstFromDraw = 10;  // a draw of 10..99: gates first (90 %)

// Coupled callsigns: half-hours around now for a Heavy aircraft and for others.
constexpr std::int32_t kCoupledWindowHeavy = 14;
// Both windows are clamped to the day, so a Heavy at half-hour 5 looks at half-hours 0 through 19.
constexpr std::int32_t kCoupledWindow = 10;

using clv::kDaysInWeek;
using clv::kLastHalfHour;

// An option the planner may still use.
bool lf_plannerMayUse(const StandOption& o) { return o.id != 0 && !o.planSkip; }

// Texts that name an aircraft: two empty texts name nobody.
bool lf_sameName(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

// A live callsign may be stored with a trailing underscore; an empty callsign is never counted as
// heard.
bool lf_heardLive(const std::string& callsign) {
    return !callsign.empty() && (plannerCallsigns.contains(callsign) || plannerCallsigns.contains(callsign + "_"));
}

// An option whose aircraft is parked already: by a static aircraft, the plan or a
// live parked aircraft.
bool lf_alreadyThere(const clv::TrafficEngine& engine, const StandOption& o) {
    auto names = [&o](const std::string& callsign, const std::string& registration) {
        return lf_sameName(callsign, o.callsign) || lf_sameName(callsign, o.secondCallsign) ||
               lf_sameName(registration, o.registration);
    };
    for (const clv::StaticAc& s : engine.staticAc) {
        if (names(s.callsignCopy, s.registration)) return true;
    }
    for (const ParkPlanEntry& p : parkPlan) {
        if (names(p.callsign, p.registration)) return true;
    }
    for (const clv::LiveParkedEntry& l : liveParkedList) {
        if (lf_sameName(l.callsign, o.callsign) || lf_sameName(l.callsign, o.secondCallsign)) return true;
    }
    return false;
}

// An active static aircraft on an adjacent stand leaves too little room for the option's type.
bool lf_crowdedByStatic(const clv::TrafficEngine& engine, const Stand& stand, const StandOption& o,
                        const clv::ParkingHooks& hooks) {
    for (std::uint32_t adjacentId : stand.adjacent) {
        auto it = std::find_if(engine.staticAc.begin(), engine.staticAc.end(), [adjacentId](const clv::StaticAc& s) {
            return s.simState == clv::AcSimState::Active && s.standId == adjacentId;
        });
        if (it == engine.staticAc.end()) continue;
        const double room = gf_distanceNm(it->latitude, it->longitude, stand.latitude, stand.longitude);
        // The stand is too crowded when the two half wingspans together exceed the distance
        // between the static aircraft and this stand's point.
        if (hooks.halfWingspan(it->type) + hooks.halfWingspan(o.type) > room) return true;
    }
    return false;
}

// The option of the static aircraft still standing on this stand, to keep it there.
std::uint32_t lf_optionOfStaticHere(const clv::TrafficEngine& engine, const Stand& stand) {
    for (const clv::StaticAc& s : engine.staticAc) {
        if (s.standId != stand.id) continue;
        for (const StandOption& o : stand.options) {
            // The static aircraft's callsign is matched against the option callsign with an
            // asterisk appended, and the airline and type must match too.
            const bool sameCallsign = o.callsign + "*" == s.callsign || o.secondCallsign + "*" == s.callsign;
            if (sameCallsign && s.airline == o.airline && s.type == o.type) return o.id;
        }
    }
    return 0;
}

// Tells whether a planned aircraft stays past this half-hour. It always stays when the option has
// no second callsign. Otherwise it stays when its hours cover the next half-hour, or, when that
// half-hour falls on the next day, when a same-airline, same-type option for that day covers
// half-hour 0.
bool lf_stays(const Stand& stand, const StandOption& o, Slot now) {
    if (o.secondCallsign.empty()) return true;
    const Slot next = gf_nextSlot(now);
    if (next.day == now.day) return o.hours.test(static_cast<std::uint32_t>(next.halfHour));
    return std::any_of(stand.options.begin(), stand.options.end(), [&](const StandOption& n) {
        return lf_plannerMayUse(n) && n.weekday == static_cast<std::uint32_t>(next.day) && n.airline == o.airline &&
               n.type == o.type && n.hours.test(0);
    });
}

void lf_markTaken(Stand& stand) {
    stand.taken = true;
    for (std::uint32_t id : stand.adjacent) {
        if (Stand* adjacent = gf_standWithId(id)) adjacent->adjacentBlocked = true;
    }
}

void lf_searchStand(const clv::TrafficEngine& engine, Stand& stand, Slot now, Slot window, std::uint32_t real,
                    std::uint32_t fit, std::vector<ParkPlanEntry>& found, std::vector<std::uint32_t>& candidates,
                    const clv::ParkingHooks& hooks) {
    // Excluded, taken or blocked stands get nothing, and helicopter stands are used only with
    // HELICOPTERS on.
    if (stand.excluded || stand.taken || stand.adjacentBlocked) return;
    if (stand.heli && !HELICOPTERS.value) return;
    const auto h = static_cast<std::uint32_t>(window.halfHour);
    candidates.clear();
    for (const StandOption& o : stand.options) {
        // Keeps only options of the requested real kind, for the window's weekday unless WEEK is
        // on, whose hours include the window's half-hour and that no adjacent static aircraft
        // crowds.
        if (!lf_plannerMayUse(o) || o.real != real) continue;
        if (!WEEK.value && o.weekday != static_cast<std::uint32_t>(window.day)) continue;
        if (!o.hours.test(h)) continue;
        if (lf_crowdedByStatic(engine, stand, o, hooks)) continue;
        if (candidates.size() < kCandidateRoom) candidates.push_back(o.id);
    }
    if (candidates.empty()) return;
    // When there is a choice and RANDOM is on, the option of the static aircraft already standing
    // here goes first so it stays; otherwise the order is shuffled. Without RANDOM, the first
    // listed option wins.
    if (candidates.size() >= 2 && RANDOM.value) {
        if (const std::uint32_t kept = lf_optionOfStaticHere(engine, stand)) {
            candidates.insert(candidates.begin(), kept);
        } else {
            std::shuffle(candidates.begin(), candidates.end(), gf_threadRandom());
        }
    }
    const std::uint32_t first = candidates.front();
    auto chosen = std::find_if(stand.options.begin(), stand.options.end(),
                               [first](const StandOption& o) { return lf_plannerMayUse(o) && o.id == first; });
    if (chosen == stand.options.end()) return;
    StandOption& o = *chosen;
    // A registration already in the global plan marks the option as skipped for later searches.
    if (!o.registration.empty() &&
        std::any_of(parkPlan.begin(), parkPlan.end(), [&o](const ParkPlanEntry& p) { return p.registration == o.registration; })) {
        o.planSkip = true;
        return;
    }
    // A callsign heard live is passed over without marking the option, so a later search may still
    // plan it.
    if (lf_heardLive(o.callsign) || lf_heardLive(o.secondCallsign)) return;
    if (lf_alreadyThere(engine, o)) {
        o.planSkip = true;
        return;
    }
    // The entry records the stand, the fit offset the window was taken at, the option's names, and
    // whether it stays past now.
    found.push_back(ParkPlanEntry{stand.id, fit, o.airline, o.type, o.callsign, o.secondCallsign, o.registration,
                                  lf_stays(stand, o, now)});
    lf_markTaken(stand);
}

struct FitCandidate {
    std::string name;
    std::int32_t score = 0;
    bool matching = false;
};

enum class FitPass { Sized, Unsized };

class FitSearch {
public:
    // The score step depends on the aircraft's size: 14 m up to a 17.8 m radius, 21 m above it.
    FitSearch(const clv::LiveAc& ac, Slot now) : ac_(ac), now_(now) {
        step_ = ac.radius <= kSmallAircraftNm ? kSmallStepNm : kLargeStepNm;
    }

    // One pass over the stands that the filter admits, unless a candidate was found.
    template <class Filter>
    void pass(FitPass kind, Filter admits) {
        // Passes are called in priority order; once one yields a candidate, later passes do
        // nothing.
        if (!candidates.empty()) return;
        std::int32_t best = kStartScore;
        for (const Stand& stand : standList) {
            if (!admits(stand)) continue;
            std::int32_t score = 0;
            if (kind == FitPass::Sized) {
                if (ac_.radius > stand.radius + kStandToleranceNm) continue;
                // The sized score counts steps of spare radius. For example, a 0.02 nm aircraft on
                // a 0.04 nm stand uses the 21 m step and scores lround(0.02 / 0.01134) = 2.
                score = static_cast<std::int32_t>(std::lround((stand.radius - ac_.radius) / step_));
            } else {
                // Unsized passes also admit smaller stands, and they score the absolute radius
                // difference without dividing by the step.
                score = static_cast<std::int32_t>(std::lround(std::fabs(ac_.radius - stand.radius)));
            }
            if (score > best) continue;
            // A stand that any option with a non-zero id, whatever its real flag, already uses at
            // this weekday and half-hour is skipped without lowering the bar.
            if (lf_inUseNow(stand)) continue;
            // Each accepted stand's score becomes the new bar, so candidates arrive with scores
            // that never rise.
            best = score;
            candidates.push_back(FitCandidate{stand.name, score, lf_matching(stand)});
        }
    }

    std::vector<FitCandidate> candidates;

private:
    bool lf_inUseNow(const Stand& stand) const {
        return std::any_of(stand.options.begin(), stand.options.end(), [this](const StandOption& o) {
            return o.id != 0 && o.weekday == static_cast<std::uint32_t>(now_.day) &&
                   o.hours.test(static_cast<std::uint32_t>(now_.halfHour));
        });
    }
    bool lf_matching(const Stand& stand) const {
        if (ac_.callsign.empty()) return false;
        return std::any_of(stand.options.begin(), stand.options.end(),
                           [this](const StandOption& o) { return gf_optMatchesAc(ac_.callsign, ac_, o); });
    }

    const clv::LiveAc& ac_;
    Slot now_;
    double step_;
};

bool lf_gate(const Stand& s) { return !s.cargo && !s.heli && !s.ramp; }
bool lf_plainRamp(const Stand& s) { return s.ramp && !s.cargo && !s.heli; }

std::vector<Stand>::iterator lf_fitSearch(Slot now, const clv::LiveAc& ac, const std::string& parkCode) {
    FitSearch search(ac, now);
    using P = FitPass;
    // Rotorcraft try helicopter stands, then ramps, with sizes, then both again unsized. Cargo
    // aircraft try cargo stands before any non-helicopter stand. Light, Buzjets and
    // private-airline aircraft use plain ramps only.
    if (ac.category == clv::AcCategory::Rotorcraft) {
        auto heli = [](const Stand& s) { return s.heli; };
        auto ramp = [](const Stand& s) { return s.ramp; };
        search.pass(P::Sized, heli);
        search.pass(P::Sized, ramp);
        search.pass(P::Unsized, heli);
        search.pass(P::Unsized, ramp);
    } else if (ac.cargo) {
        auto cargo = [](const Stand& s) { return s.cargo && !s.heli; };
        auto notHeli = [](const Stand& s) { return !s.heli; };
        search.pass(P::Sized, cargo);
        search.pass(P::Unsized, cargo);
        search.pass(P::Sized, notHeli);
        search.pass(P::Unsized, notHeli);
    } else if (ac.category == clv::AcCategory::Light || ac.category == clv::AcCategory::Buzjets ||
               ac.airline == clv::kPrivateAirline) {
        search.pass(P::Sized, lf_plainRamp);
        search.pass(P::Unsized, lf_plainRamp);
    } else {
        // Other aircraft prefer gates at park codes starting with K, and elsewhere in 90 % of
        // draws; otherwise they try ramps first.
        const bool gatesFirst =
            (!parkCode.empty() && parkCode.front() == 'K') || gf_parkingHooks().drawPercent() >= kGatesFirstFromDraw;
        auto preferred = gatesFirst ? &lf_gate : &lf_plainRamp;
        auto other = gatesFirst ? &lf_plainRamp : &lf_gate;
        search.pass(P::Sized, preferred);
        search.pass(P::Unsized, preferred);
        search.pass(P::Sized, other);
        search.pass(P::Unsized, other);
    }
    auto& c = search.candidates;
    if (c.empty()) return standList.end();
    if (c.size() >= 2) {
        // Shuffling before the stable sort puts tied candidates in random order, while a matching
        // stand still wins a tie of score.
        if (RANDOM.value) std::shuffle(c.begin(), c.end(), gf_threadRandom());
        // The lower score first; of equal scores the matching one.
        std::stable_sort(c.begin(), c.end(), [](const FitCandidate& a, const FitCandidate& b) {
            if (a.score != b.score) return a.score < b.score;
            return a.matching && !b.matching;
        });
    }
    const std::string& name = c.front().name;
    // The winner is found again by name, so two stands with the same name resolve to the first one
    // in the list.
    return std::find_if(standList.begin(), standList.end(), [&name](const Stand& s) { return s.name == name; });
}

}  // namespace

// Returns the slot fit half-hours before now, wrapping back through the week's days 1 to
// kDaysInWeek. For example, day 1, half-hour 2 with fit 5 gives day kDaysInWeek, half-hour
// kHalfHoursInDay − 3.
clv::Slot gf_slotBefore(clv::Slot now, std::uint32_t fit) {
    std::int32_t h = now.halfHour - static_cast<std::int32_t>(fit);
    std::int32_t day = now.day;
    while (h < 0) {
        h += static_cast<std::int32_t>(clv::kHalfHoursInDay);
        day = day <= 1 ? kDaysInWeek : day - 1;
    }
    return clv::Slot{day, h};
}

// Plans one window, in which each stand may add one entry to found. An exception stops the
// remaining stands but keeps the entries found so far, and it is logged with the slot and offset.
void lf_searchStands(clv::TrafficEngine& engine, clv::Slot now, std::uint32_t real, std::uint32_t fit,
                     std::vector<clv::ParkPlanEntry>& found) {
    const clv::Slot window = gf_slotBefore(now, fit);
    const clv::ParkingHooks& hooks = gf_parkingHooks();
    std::vector<std::uint32_t> candidates;
    candidates.reserve(kCandidateRoom);
    try {
        for (Stand& stand : standList) lf_searchStand(engine, stand, now, window, real, fit, found, candidates, hooks);
    } catch (const std::exception& e) {
        gf_logMarked("{}: day: {}, offset {}: {}", "lf_searchStands", fmt::format("[{},{}]", now.day, now.halfHour),
                     fit, e.what());
    }
}

std::vector<clv::Stand>::iterator lf_searchFit(const clv::TrafficEngine&, clv::Slot now, const clv::LiveAc& ac,
                                               bool mayRetry) {
    const std::string parkCode = gf_parkAirport().code;
    auto stand = lf_fitSearch(now, ac, parkCode);
    // Retries at the next half-hour only when retrying is allowed and the airport has few stands.
    if (stand == standList.end() && mayRetry && standList.size() <= kRetryMaxStands) {
        return lf_fitSearch(gf_nextSlot(now), ac, parkCode);
    }
    return stand;
}

// Copies both callsigns of the first option that is on the current weekday, inside the window, of
// the same airline, has a second callsign, and names the aircraft by either callsign. Nothing
// changes when no option matches.
void lf_searchForCoupledCsAroundThisTime(clv::Slot now, clv::LiveAc& ac) {
    try {
        const std::int32_t w = ac.category == clv::AcCategory::Heavy ? kCoupledWindowHeavy : kCoupledWindow;
        const std::int32_t low = std::max(now.halfHour - w, 0);
        const std::int32_t high = std::min(now.halfHour + w, kLastHalfHour);
        std::uint64_t window = 0;
        // Half-hours low to high become bits of a mask that is tested against each option's hour
        // bits.
        for (std::int32_t h = low; h <= high; ++h) window |= std::uint64_t{1} << h;
        std::string callsign = ac.callsign;
        if (clv::gf_endsWithUnderscore(callsign)) callsign.pop_back();
        for (const Stand& stand : standList) {
            for (const StandOption& o : stand.options) {
                if (o.id == 0 || o.weekday != static_cast<std::uint32_t>(now.day)) continue;
                if ((o.hours.bits() & window) == 0 || o.airline != ac.airline || o.secondCallsign.empty()) continue;
                if (o.callsign != callsign && o.secondCallsign != callsign) continue;
                ac.callsignCopy = o.callsign;
                ac.furtherText = o.secondCallsign;
                return;
            }
        }
    } catch (const std::exception& e) {
        gf_logMarked("{}: {}", "lf_searchForCoupledCsAroundThisTime", e.what());
    }
}

std::int32_t gf_fitHalfHours(const clv::StaticAc& ac, clv::Slot now) {
    // Only an aircraft that is active or being removed has a parked time to count from.
    if (ac.simState != clv::AcSimState::Active && ac.simState != clv::AcSimState::RemovingFromSim) return 0;
    return gf_halfHoursSince(clv::Slot::fromBits(ac.parkedAt), now);
}

// Counts the half-hours from p to now, or returns 0 when p lies after now in the week. When p is
// on day kDaysInWeek and now is on day 1, the count wraps: half-hour 40 to half-hour 2 gives
// kHalfHoursInDay − 38.
std::int32_t gf_halfHoursSince(clv::Slot p, clv::Slot now) {
    const bool acrossWeek = p.day == kDaysInWeek && now.day == 1;
    const bool before = p.day < now.day || (p.day == now.day && p.halfHour <= now.halfHour) || acrossWeek;
    if (!before) return 0;
    const auto perDay = static_cast<std::int32_t>(clv::kHalfHoursInDay);
    return (now.day - p.day) * perDay + now.halfHour - p.halfHour + (acrossWeek ? kDaysInWeek * perDay : 0);
}
