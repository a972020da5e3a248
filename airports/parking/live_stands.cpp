/*
 * Chooses free stands for live aircraft, answers which stand lies at a position, and learns from
 * live aircraft at stands into the stands' day-and-half-hour options. The stand list belongs to
 * the run thread; other threads reach only a mutex-guarded copy of names and positions, which
 * gf_standListChanged renews, so it has to be called after each change of the list. Learning goes
 * through lf_addRealParkPosOption or lf_addSoftParkPosOption. An existing option of today for the
 * registration gets the current half-hour in lf_widenFound, and per-stand records keyed by hex id
 * let lf_extendLearnedOption fill the gap back to the aircraft's last report. Without such an
 * option, gf_searchOpts supplies one and a first record is kept.
 */
#include "airports/parking/live_stands.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "airports/parking/learned_files.h"
#include "core/log.h"
#include "link/sim_client.h"
#include "stands/stand_options.h"

using clv::Stand;
using StandIt = std::vector<Stand>::iterator;

namespace {

// The best distances start here, so a stand at 900 nm or more is never chosen.
constexpr double kNoDistanceNm = 900.0;

// What threads other than the run thread may know of the stands: names and
// positions copied when the list changes, and the last answer given.
struct StandPoint {
    std::string name;
    clv::LatLon position;
};
// Every field is read and written only under `lock`. The cache holds the last query and its
// answer, empty answers included.
struct PositionLookup {
    std::mutex lock;
    std::vector<StandPoint> stands;
    bool cached = false;
    clv::LatLon cachedPosition;
    std::string cachedAnswer;
};

// Constructed on the first call; C++ makes that first construction thread-safe.
PositionLookup& lf_lookup() {
    static PositionLookup lookup;
    return lookup;
}

// A smaller aircraft always fits, and a larger one only by up to the tolerance. Example: an
// aircraft radius of 0.0200 nm on a stand of 0.0190 nm differs by 0.0010, above 0.00097, so it
// does not fit.
bool lf_fits(const clv::LiveAc& aircraft, const Stand& stand) {
    return aircraft.radius - stand.radius <= clv::kRadiusToleranceNm;
}

bool lf_kindFits(const clv::LiveAc& aircraft, const Stand& stand) {
    return stand.heli == (aircraft.category == clv::AcCategory::Rotorcraft);
}

bool lf_namedInOptions(const clv::LiveAc& aircraft, const Stand& stand) {
    // An aircraft without a callsign is never named by an option.
    if (aircraft.callsign.empty()) return false;
    return std::any_of(stand.options.begin(), stand.options.end(), [&](const clv::StandOption& o) {
        return gf_optMatchesAc(aircraft.callsign, aircraft, o);
    });
}

void lf_countUpdate() { gf_countLearnedUpdate(); }

std::uint32_t lf_dayAfter(std::uint32_t weekday) {
    // Days run 1 to 7: 7 % 7 + 1 = 1, so Sunday is followed by Monday, and 3 gives 4.
    return weekday % static_cast<std::uint32_t>(clv::kDaysInWeek) + 1;
}

// The first non-empty option of today for this registration, of the given kind.
clv::StandOption* lf_todaysOption(Stand& stand, const clv::LiveAc& aircraft, clv::Slot now, std::uint32_t real) {
    // Option id 0 marks an empty option and is passed over. The returned pointer points into
    // stand.options and holds only while that vector is not changed.
    for (clv::StandOption& o : stand.options) {
        if (o.id != 0 && o.weekday == static_cast<std::uint32_t>(now.day) && o.registration == aircraft.registration &&
            o.real == real) {
            return &o;
        }
    }
    return nullptr;
}

// Adds the half-hour to a found option and widens it back to the aircraft's
// last report. False when nothing changed.
bool lf_widenFound(Stand& stand, clv::StandOption& option, std::map<std::uint32_t, clv::LearnRecord>& learning,
                   const clv::LiveAc& aircraft, bool widen, clv::Slot now, bool leaving, std::uint32_t real) {
    const auto h = static_cast<std::uint32_t>(now.halfHour);
    // A half-hour already set, or a fixed option, is left alone; a leaving aircraft still drops
    // its record.
    if (option.hours.test(h) || option.fixed != 0) {
        if (leaving) learning.erase(aircraft.hexid);
        return false;
    }
    option.hours.set(h);
    // A first sighting only records the day, half-hour and option. A later report in another
    // half-hour widens from that record, and lf_extendLearnedOption moves the record to now.
    if (widen) {
        auto entry = learning.find(aircraft.hexid);
        if (entry == learning.end()) {
            if (!leaving) {
                learning.emplace(aircraft.hexid, clv::LearnRecord{static_cast<std::uint32_t>(now.day), h, option.id});
            }
        } else if (entry->second.weekday != static_cast<std::uint32_t>(now.day) || entry->second.halfHour != h) {
            lf_extendLearnedOption(now, stand, option.id, entry->second, aircraft, real);
        }
    }
    // Erased only after widening, so a leaving aircraft's last half-hour still fills the gap
    // before the record goes.
    if (leaving) learning.erase(aircraft.hexid);
    lf_countUpdate();
    return true;
}

}  // namespace

clv::Slot gf_nextSlot(clv::Slot now) {
    // Example: Tuesday (2) half-hour 10 gives Tuesday 11, and Sunday (7) half-hour 47 gives Monday
    // (1) half-hour 0.
    if (now.halfHour < clv::kLastHalfHour) return clv::Slot{now.day, now.halfHour + 1};
    return clv::Slot{now.day >= clv::kDaysInWeek ? 1 : now.day + 1, 0};
}

StandIt gf_findStandByName(const std::string& name) {
    // Linear scan; of equal names the first wins.
    return std::find_if(standList.begin(), standList.end(), [&name](const Stand& s) { return s.name == name; });
}

void gf_markStandTaken(Stand& stand) {
    stand.taken = true;
    // Blocking goes one way, to the ids this stand lists; ids without a stand are skipped.
    for (std::uint32_t id : stand.adjacent) {
        if (Stand* other = gf_standWithId(id)) other->adjacentBlocked = true;
    }
}

void gf_standListChanged() {
    // The copy is built before locking, so the lock is held only to swap it in and drop the cache.
    std::vector<StandPoint> points;
    points.reserve(standList.size());
    for (const Stand& s : standList) points.push_back({s.name, clv::LatLon{s.latitude, s.longitude}});
    PositionLookup& lookup = lf_lookup();
    const std::lock_guard<std::mutex> guard(lookup.lock);
    lookup.stands = std::move(points);
    lookup.cached = false;
    lookup.cachedAnswer.clear();
}

std::string gf_standNameAtPosition(double latitude, double longitude) {
    // Read without the lock; the answer stays empty while the user aircraft is not on the ground.
    if (!userOnGround.load()) return {};
    PositionLookup& lookup = lf_lookup();
    const std::lock_guard<std::mutex> guard(lookup.lock);
    if (lookup.stands.empty()) return {};
    // A cache hit needs exactly the same coordinates.
    if (lookup.cached && lookup.cachedPosition.lat == latitude && lookup.cachedPosition.lon == longitude) {
        return lookup.cachedAnswer;
    }
    const clv::LatLon position{latitude, longitude};
    double best = clv::kStandAtPositionNm;
    const StandPoint* nearest = nullptr;
    for (const StandPoint& p : lookup.stands) {
        const double d = gf_distanceNm(position, p.position);
        // The first stand within 55 m is taken, even at exactly 55 m. A later one replaces it only
        // when strictly nearer, so of equal distances the earlier one in the list stays.
        if (d <= best && (nearest == nullptr || d < best)) {
            best = d;
            nearest = &p;
        }
    }
    lookup.cached = true;
    lookup.cachedPosition = position;
    lookup.cachedAnswer = nearest ? nearest->name : std::string();
    return lookup.cachedAnswer;
}

// One pass keeps the nearest in-range candidate, the nearest second choice, and whether that
// candidate is a too-small stand.
StandIt gf_findFreeStand(clv::LatLon position, const clv::LiveAc& aircraft, double rangeNm, bool secondChoice) {
    StandIt first = standList.end();
    StandIt second = standList.end();
    StandIt tooSmall = standList.end();
    double bestFirst = kNoDistanceNm;
    double bestSecond = kNoDistanceNm;
    for (auto it = standList.begin(); it != standList.end(); ++it) {
        // A helipad is only for a rotorcraft and a rotorcraft only for a helipad:
        // the wrong kind is passed over so that it never hides a fitting stand.
        if (it->occupied || !lf_kindFits(aircraft, *it)) continue;
        const double d = gf_distanceNm(position, clv::LatLon{it->latitude, it->longitude});
        // A too-small stand within 20 m can beat a farther fitting one, and a nearer fitting stand
        // clears tooSmall again. A too-small stand farther than 20 m is ignored.
        if (d <= rangeNm && d < bestFirst) {
            if (lf_fits(aircraft, *it)) {
                first = it;
                bestFirst = d;
                tooSmall = standList.end();
            } else if (d <= clv::kTooSmallNearNm) {
                first = it;
                bestFirst = d;
                tooSmall = it;
            }
        } else if (secondChoice && first == standList.end() && d <= clv::kSecondChoiceNm && d < bestSecond &&
                   lf_fits(aircraft, *it) && lf_namedInOptions(aircraft, *it)) {
            // Second choices lie outside rangeNm and are only taken while no in-range candidate
            // has been found; any later in-range candidate still wins in the result.
            second = it;
            bestSecond = d;
        }
    }
    const StandIt result = first != standList.end() ? first : second;
    // The stand learns a radius 1 m below the aircraft's, which is within the 1.8 m tolerance, so
    // lf_fits passes next time. Example: an aircraft radius of 0.0200 nm gives the stand 0.01946
    // nm.
    if (result != standList.end() && result == tooSmall) {
        if (Stand* s = gf_standWithId(result->id)) {
            s->radius = aircraft.radius - clv::kLearnedRadiusMarginNm;
            s->radiusChanged = true;
            lf_countUpdate();
        }
    }
    return result;
}

bool lf_addRealParkPosOption(std::uint32_t standId, const clv::LiveAc& aircraft, bool widen, clv::Slot now,
                             bool leaving) {
    // Any std::exception is logged with the half-hour and turns into false.
    try {
        // Real options are kept per registration, so without a registration or callsign nothing is
        // learned.
        if (standList.empty() || aircraft.registration.empty() || aircraft.callsign.empty()) return false;
        Stand* stand = gf_standWithId(standId);
        if (stand == nullptr) return false;
        if (clv::StandOption* option = lf_todaysOption(*stand, aircraft, now, 1)) {
            return lf_widenFound(*stand, *option, stand->realLearning, aircraft, widen, now, leaving, 1);
        }
        const std::uint32_t id =
            gf_searchOpts(stand->options, aircraft, 1, now, aircraft.callsign, aircraft.registration);
        // try_emplace leaves an existing record of this hex id unchanged.
        stand->realLearning.try_emplace(aircraft.hexid, clv::LearnRecord{static_cast<std::uint32_t>(now.day),
                                                                         static_cast<std::uint32_t>(now.halfHour), id});
        lf_countUpdate();
        return true;
    } catch (const std::exception& e) {
        gf_logMarked("{}: hh_now: {}, {}", "lf_addRealParkPosOption", now.halfHour, e.what());
        return false;
    }
}

// Unlike the real path, no registration or callsign is required and `leaving` is always false, so
// soft records are never erased here.
bool lf_addSoftParkPosOption(std::uint32_t standId, const clv::LiveAc& aircraft, bool widen, clv::Slot now) {
    try {
        if (standList.empty()) return false;
        Stand* stand = gf_standWithId(standId);
        if (stand == nullptr) return false;
        if (clv::StandOption* option = lf_todaysOption(*stand, aircraft, now, 0)) {
            return lf_widenFound(*stand, *option, stand->softLearning, aircraft, widen, now, false, 0);
        }
        const std::uint32_t id =
            gf_searchOpts(stand->options, aircraft, 0, now, aircraft.callsign, aircraft.registration);
        if (id == 0) return false;  // an identical option exists
        stand->softLearning.try_emplace(aircraft.hexid, clv::LearnRecord{static_cast<std::uint32_t>(now.day),
                                                                         static_cast<std::uint32_t>(now.halfHour), id});
        lf_countUpdate();
        return true;
    } catch (const std::exception& e) {
        gf_logMarked("{}: hh_now: {}, {}", "lf_addSoftParkPosOption", now.halfHour, e.what());
        return false;
    }
}

void lf_extendLearnedOption(clv::Slot now, Stand& stand, std::uint32_t optionId, clv::LearnRecord& record,
                            const clv::LiveAc& aircraft, std::uint32_t real) {
    // Id 0 names no option, so there is nothing to widen.
    if (optionId == 0) return;
    const auto nowDay = static_cast<std::uint32_t>(now.day);
    const auto nowHalf = static_cast<std::int32_t>(now.halfHour);
    const auto recHalf = static_cast<std::int32_t>(record.halfHour);
    std::uint32_t k = 0;
    bool acrossMidnight = false;
    // Finds the gap k, from 1 to 5 half-hours. On the same day, record 10 and now 13 give k = 3.
    // On the next day, record Tuesday 46 and now Wednesday 1 give 1 - 46 + 48 = 3, across
    // midnight.
    for (std::uint32_t step = 1; step <= clv::kMaxWidenHalfHours && k == 0; ++step) {
        const auto s = static_cast<std::int32_t>(step);
        if (record.weekday == nowDay && (recHalf + s) % static_cast<std::int32_t>(clv::kHalfHoursInDay) == nowHalf) {
            k = step;
        } else if (nowDay == lf_dayAfter(record.weekday) &&
                   nowHalf - recHalf + static_cast<std::int32_t>(clv::kHalfHoursInDay) == s) {
            k = step;
            acrossMidnight = true;
        }
    }
    // The record keeps its old day and half-hour then.
    if (k == 0) return;  // too long a gap: nothing is widened
    if (acrossMidnight) {
        // The part after midnight needs today's option. gf_searchOpts supplies its id, and only a
        // nonzero id fills the wrapped slots and is kept in the record.
        const std::uint32_t laterId =
            gf_searchOpts(stand.options, aircraft, real, now, aircraft.callsign, aircraft.registration);
        if (laterId > 0) {
            gf_fillOptsWrapped(stand.options, now, aircraft.callsign, k, optionId, laterId);
            record.laterId = laterId;
        }
    } else {
        // The k slots back from now are gathered and set on optionId; the reserve covers a whole
        // day.
        std::vector<std::uint32_t> slots;
        slots.reserve(clv::kHalfHoursInDay);
        gf_wrappedSlots(slots, k, now);
        updateOptions(stand.options, slots, optionId);
        gf_findOptFor(stand.options, optionId, aircraft.callsign);
    }
    // The record moves to now, so the next report counts its gap from here.
    record.weekday = nowDay;
    record.halfHour = static_cast<std::uint32_t>(now.halfHour);
}
