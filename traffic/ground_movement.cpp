// Movement on the ground: leaving a stand backwards (push back) or forwards
// (pulling out), taxi legs, corners driven on quadratic curves, turns in place,
// legs split where the speed changes, and the motion of every tick between steps.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/geodesy.h"
#include "core/log.h"
#include "core/parameters.h"
#include "link/sim_ids.h"
#include "traffic/ground_judge.h"
#include "traffic/live_movement.h"

namespace {

using namespace clv;

constexpr double kStraightDegrees = 3.0;  // turns up to this are no turns
constexpr double kMidSampleTurnDegrees = 45.0;
constexpr double kMidSampleLegNm = 0.026998;  // 50 m
constexpr double kMidSampleMaxKnots = 43.0;
constexpr std::uint32_t kMidSampleMinGap = 600;
constexpr double kMaxCurveDegrees = 160.0;
constexpr double kSplitKnots = 5.0;
constexpr double kSplitMinMetres = 100.0;
constexpr double kPullOutDegrees = 90.0;
constexpr double kPushBackRadii = 2.5;  // of the stand, behind it
constexpr double kPullOutRadii = 2.0;   // of the aircraft, ahead of the stand
constexpr double kPushBackCurveDegrees = 90.0;
constexpr double kNearestAfterPushBackNm = 900.0;
constexpr double kTryParkKnots = 5.0;
constexpr double kTryParkNm = 0.018898;  // 35 m
constexpr double kSmallTurnDegrees = 45.0;
constexpr double kSlowTurnRatio = 1.2;
constexpr double kLargeTurnCapDegrees = 90.0;
constexpr double kLargeTurnDivisor = 30.0;
constexpr std::int32_t kLargeTurnSlack = 2000;
constexpr double kOnTargetDegrees = 0.5;
// A taxiing aircraft this far short of where its feed stands drives on to there,
// at what its last line said within these speeds.
constexpr double kShortOfTheHoldMetres = 3.0;
constexpr double kDriveOnSlowestKnots = 5.0;
constexpr double kDriveOnFastestKnots = 20.0;
constexpr double kFlareHeightFeet = 400.0;
constexpr double kFlarePitchLimit = -0.069813;  // -4 degrees
// A line of a take-off run that climbs faster than this has left the runway.
constexpr double kLiftedOffFpm = 256.0;
constexpr double kMinTakeOffClimbFeet = 0.1;
constexpr double kTurnedOffRunwayDegrees = 15.0;
// A line's track is taken for where its aircraft points only while the way to it
// agrees this well: a track field that reads 0 is no turn.
constexpr double kTrackAgreesDegrees = 30.0;
constexpr double kRollOutSlowKnots = 90.0;
constexpr std::int32_t kParkedDelay = 3000;
constexpr std::int32_t kParkedTakeOffRunDelay = 5000;
constexpr std::int32_t kParkedAdvance = 3000;

constexpr std::array<std::uint32_t, 7> kTaxiLights{1, 1, 0, 1, 0, 1, 0};
constexpr std::array<std::uint32_t, 7> kAfterLandingLights{1, 1, 0, 1, 0, 1, 1};

double lf_normalized(double h) {
    if (h >= 0.0 && h < kTwoPi) return h;  // as fmod leaves it, without its cost on every tick
    h = std::fmod(h, kTwoPi);
    if (h < 0.0) h += kTwoPi;
    if (h >= kTwoPi) h = 0.0;
    return h;
}

LatLon lf_samplePosition(const PosSample& s) { return LatLon{s.latitude, s.longitude}; }

void lf_aiControlsOff(TrafficEngine& e, const LiveAc& ac) {
    if (ac.category == AcCategory::Light) return;
    QueueLock queueLock(e.sim());
    std::lock_guard lock(queueLock);
    if (!e.sim().simConnectFailed()) e.sim().setAiControlsLocked(ac.objectId, AiControlsData{});
}

// Engines on for taxiing: throttle idle, taxi flaps.
void lf_taxiEngines(TrafficEngine& e, LiveAc& ac) {
    gf_queueAcEvent(e, ac, ENGINE_AUTO_START, 0);
    gf_setThrottleStage(e, ac, 0);
    gf_setFlapsStage(e, ac, kTaxiFlapsStage);
}

std::int64_t lf_ticksAt(double nm, double knots) {
    if (!(knots > 0.0)) return kMinLegTicks;
    return std::max<std::int64_t>(kMinLegTicks, std::llround(nm * kTicksPerKnotNm / knots));
}

double lf_feet(double nm) { return nm * kFeetPerNm; }

// A sample at `to` based on `from`, at `knots`, moving (no hold mark).
PosSample lf_sampleAt(const PosSample& from, LatLon to, double knots, std::int64_t due) {
    PosSample s = from;
    s.latitude = to.lat;
    s.longitude = to.lon;
    s.groundSpeed = knots;
    s.holdMark = false;
    s.dueTick = static_cast<std::uint32_t>(due);
    return s;
}

// gf_headingDiff and gf_headingDiffDegrees as the tick needs them for every aircraft
// on the ground: the same values, without the calls into other files.
double lf_headingDiff(double a, double b) {
    if (b > a) {
        const double d = b - a;
        return d > kPi ? d - kTwoPi : d;
    }
    if (a > b) {
        const double d = a - b;
        return -(d > kPi ? d - kTwoPi : d);
    }
    return 0.0;
}
double lf_headingOffDegrees(double a, double b) { return std::fabs(lf_headingDiff(a, b)) * kRadToDeg; }

// Turns the heading by at most `step` towards `target`, the shorter way round,
// when it lies more than half a degree off; a step never turns past the target.
void lf_turnTowards(LiveAc& ac, double target, double step) {
    const double diff = lf_headingDiff(ac.simPosition.trueHeading, target);
    if (std::fabs(diff) * kRadToDeg <= kOnTargetDegrees) return;
    const double turn = std::min(std::fabs(step), std::fabs(diff));
    ac.simPosition.trueHeading = lf_normalized(ac.simPosition.trueHeading + (diff > 0.0 ? turn : -turn));
}

bool lf_inFlare(const LiveAc& ac) { return ac.flarePhase != 0; }

// Rolling on the ground the nose points where the aircraft goes: one whose way lies
// more than this off its nose turns first, at a crawl, and stands while it turns
// where the way lies farther off: half way to sideways, so that the nose turning
// during a second's crawl never leaves the movement 90 degrees off it (no
// aircraft moves sideways or reverses but in a push back).
constexpr double kNoseOffDegrees = 20.0;
constexpr double kWayBehindDegrees = 45.0;
constexpr double kTurnCrawlKnots = 8.0;
constexpr double kNmPerDegree = 60.0;

bool lf_faceTheWayOnTheGround(const LiveAc& ac) {
    return ac.onGround && ac.moveState != AcMoveState::PushingBack && ac.moveState != AcMoveState::PushedBack &&
           ac.moveState != AcMoveState::Parking;
}

// The share of this tick's way the aircraft covers (0..1): all of it while its nose
// points within kNoseOffDegrees of `way`; otherwise it turns towards the way (at
// least at its category's taxi turn rate) and crawls, or stands.
double lf_shareOfTheWay(LiveAc& ac, double way, double stepNm) {
    const double off = lf_headingOffDegrees(ac.simPosition.trueHeading, way);
    if (off <= kNoseOffDegrees || !(stepNm > 0.0)) return 1.0;
    ac.targetHeading = way;
    ac.turningInPlace = true;
    ac.acAngleStep = std::max(ac.acAngleStep, ac.angleStep);
    if (off >= kWayBehindDegrees) return 0.0;
    return std::min(1.0, kTurnCrawlKnots / (stepNm * kTicksPerKnotNm));
}

// A straight leg's way and step are computed again once the aircraft has gone this
// far north or south since: the cosine of the latitude they were computed at then
// differs by less than a few parts in 100000 at the latitudes of airports.
constexpr double kLegWayLatitudeDegrees = 0.001;

// The way a straight leg's steps point and one step's length, once per leg rather
// than on every tick of it.
const GroundTickCache& lf_legWay(LiveAc& ac) {
    GroundTickCache& c = ac.groundTick;
    const double latitude = ac.simPosition.latitude;
    if (c.latitudeStep != ac.latitudeStep || c.longitudeStep != ac.longitudeStep ||
        !(std::fabs(latitude - c.latitude) <= kLegWayLatitudeDegrees)) {
        const double east = ac.longitudeStep * std::cos(latitude * kDegToRad);
        c.way = lf_normalized(std::atan2(east, ac.latitudeStep));
        c.stepNm = std::hypot(ac.latitudeStep, east) * kNmPerDegree;
        c.latitudeStep = ac.latitudeStep;
        c.longitudeStep = ac.longitudeStep;
        c.latitude = latitude;
    }
    return c;
}

// Driving onto its stand the nose turns onto the stand's heading, but only as far as
// it still points along the way: a drive in too short for the whole turn ends it on
// the stand, not sliding sideways into it. True where this tick's turn would take
// the nose farther off the way than that.
bool lf_turnLeavesTheWayDrivingIn(LiveAc& ac) {
    if (ac.moveState != AcMoveState::Parking || (ac.latitudeStep == 0.0 && ac.longitudeStep == 0.0)) return false;
    const double way = lf_legWay(ac).way;
    const double heading = ac.simPosition.trueHeading;
    const double diff = lf_headingDiff(heading, ac.targetHeading);
    const double turn = std::min(std::fabs(ac.acAngleStep), std::fabs(diff));
    const double next = lf_normalized(heading + (diff > 0.0 ? turn : -turn));
    const double offNext = lf_headingOffDegrees(next, way);
    return offNext > kDrivingInNoseOffDegrees && offNext > lf_headingOffDegrees(heading, way);
}

// Every value of the curves alike (a curve with a value not a number is never alike).
bool lf_sameCurve(const GroundCurve& a, const GroundCurve& b) {
    return a.originLatitude == b.originLatitude && a.originLongitude == b.originLongitude && a.start == b.start &&
           a.end == b.end && a.endNorth == b.endNorth && a.endEast == b.endEast && a.controlNorth == b.controlNorth &&
           a.controlEast == b.controlEast;
}

// The cosine of the curve's origin latitude and the length of its control polygon,
// once per curve rather than on every tick of it.
GroundTickCache& lf_curveValues(LiveAc& ac) {
    GroundTickCache& c = ac.groundTick;
    if (!lf_sameCurve(c.curve, ac.curve)) {
        c.curve = ac.curve;
        c.originCos = std::cos(ac.curve.originLatitude * kDegToRad);
        c.pathNm = lf_groundPathNm(ac);
        c.parameter = GroundCurve::kUnset;  // no tick put it on this curve yet
    }
    return c;
}

// gf_bezierPoint with the cosine of the curve's origin latitude given, and the
// heading worked out only where it is asked for.
bool lf_curvePoint(const GroundCurve& curve, double originCos, double t, LatLon& point, double* heading) {
    if (std::isnan(curve.start) || std::isnan(curve.controlEast) || std::isnan(curve.controlNorth) ||
        std::isnan(curve.end) || std::isnan(t))
        return false;
    const double lo = std::min(curve.start, curve.end);
    const double hi = std::max(curve.start, curve.end);
    if (t < lo || t > hi || curve.end == curve.start) return false;
    const double u = (t - curve.start) / (curve.end - curve.start);
    const double north = 2.0 * u * (1.0 - u) * curve.controlNorth + u * u * curve.endNorth;
    const double east = 2.0 * u * (1.0 - u) * curve.controlEast + u * u * curve.endEast;
    if (heading != nullptr) {
        const double dNorth = 2.0 * (1.0 - u) * curve.controlNorth + 2.0 * u * (curve.endNorth - curve.controlNorth);
        const double dEast = 2.0 * (1.0 - u) * curve.controlEast + 2.0 * u * (curve.endEast - curve.controlEast);
        *heading = lf_normalized(std::atan2(dEast, dNorth));
    }
    point.lat = curve.originLatitude + north / kCurveMetresPerDegree;
    point.lon = curve.originLongitude + east / (originCos * kCurveMetresPerDegree);
    return true;
}

// The way from `here` to `to`, a tick's way along a curve, and its length (nautical
// miles), on the plane of the curve (`originCos` the cosine of its origin latitude):
// over the few hundred metres of a curve it differs from the sphere's by less than
// a few parts in 100000, and it spares the tick the sphere's trigonometry.
void lf_tickWay(LatLon here, LatLon to, double originCos, double& nm, double& way) {
    double dLongitude = to.lon - here.lon;
    if (dLongitude > 180.0) dLongitude -= 360.0;
    if (dLongitude < -180.0) dLongitude += 360.0;
    const double north = to.lat - here.lat;
    const double east = dLongitude * originCos;
    nm = std::sqrt(north * north + east * east) * kNmPerDegree;
    way = lf_normalized(std::atan2(east, north));
}

// Whether a tick on a curve takes its whole step, from `here` to `to`, with the nose
// as it is, without working out the step's way: the aircraft stands where the last
// tick put it on the curve, the step is no longer than the curve's even share
// (`evenNm`), and the nose lies within kNoseOffDegrees of the curve's heading both
// here and at `to` (`headingThere`). A quadratic curve turns one way, by less than
// half a turn, and a step's chord points as the curve does halfway along it, so
// between those two headings: the nose lies within kNoseOffDegrees of the way too.
bool lf_wholeStepAlong(const LiveAc& ac, const GroundTickCache& c, LatLon here, LatLon to, double headingThere,
                       double evenNm) {
    if (ac.curveParameter != c.parameter || here.lat != c.pointLatitude || here.lon != c.pointLongitude) return false;
    const double nose = ac.simPosition.trueHeading;
    if (lf_headingOffDegrees(nose, c.heading) > kNoseOffDegrees ||
        lf_headingOffDegrees(nose, headingThere) > kNoseOffDegrees)
        return false;
    double dLongitude = to.lon - here.lon;
    if (dLongitude > 180.0) dLongitude -= 360.0;
    if (dLongitude < -180.0) dLongitude += 360.0;
    const double north = (to.lat - here.lat) * kNmPerDegree;
    const double east = dLongitude * c.originCos * kNmPerDegree;
    return north * north + east * east <= evenNm * evenNm;
}

}  // namespace

double gf_distanceNm(const PosSample& a, const PosSample& b) {
    return gf_distanceNm(LatLon{a.latitude, a.longitude}, LatLon{b.latitude, b.longitude});
}

void gf_queueAcEvent(TrafficEngine& e, const LiveAc& ac, std::uint32_t eventId, std::uint32_t data) {
    e.sim().queueClientEvent(ClientEventCmd{ac.objectId, eventId, data});
}

// A rotorcraft keeps full throttle where others get less, and has no flaps.
void gf_setThrottleStage(TrafficEngine& e, LiveAc& ac, std::uint32_t stage) {
    if (gf_isRotorcraft(ac)) stage = kRotorcraftThrottleStage;
    if (stage == ac.throttleStage) return;
    gf_queueAcEvent(e, ac, THROTTLE_SET, kThrottleValues[stage]);
    ac.throttleStage = stage;
}

void gf_setFlapsStage(TrafficEngine& e, LiveAc& ac, std::uint32_t stage) {
    if (stage == ac.flapsStage || gf_isRotorcraft(ac)) return;
    gf_queueAcEvent(e, ac, FLAPS_SET, kFlapsValues[stage]);
    ac.flapsStage = stage;
}

void gf_queueLightSet(clv::TrafficEngine& engine, std::uint32_t objectId, const std::array<std::uint32_t, 7>& values) {
    static constexpr std::array<std::uint32_t, 7> kOrder{clv::NAV_LIGHTS_SET,     clv::BEACON_LIGHTS_SET,
                                                         clv::LANDING_LIGHTS_SET, clv::TAXI_LIGHTS_SET,
                                                         clv::STROBES_SET,        clv::LOGO_LIGHTS_SET,
                                                         clv::CABIN_LIGHTS_SET};
    clv::QueueLock queueLock(engine.sim());
    std::lock_guard lock(queueLock);
    for (std::size_t i = 0; i < kOrder.size(); ++i)
        engine.sim().appendClientEventLocked(clv::ClientEventCmd{objectId, kOrder[i], values[i]});
}

bool clv::gf_bezierPoint(const GroundCurve& curve, LatLon& point, double& heading, double t) {
    return lf_curvePoint(curve, std::cos(curve.originLatitude * kDegToRad), t, point, &heading);
}

void nextPosGround(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    try {
        switch (ac.moveState) {
            case AcMoveState::PushingBack:
                --ac.pushBackCountdown;
                if (ac.pushBackCountdown == 1) {
                    if (!ac.sideChosen) {
                        ac.samples.pop_back();  // the side end: the push back ends straight
                    } else {
                        if (ac.tailToTheLeft) ac.samples.back() = ac.alternativePushBackEnd;
                        lf_startCurve(ac);
                        ac.curveParameterStep =
                            1.0 / std::max(1.0, std::round(kPushBackCurveDegrees / ac.angleStep / 100.0));
                        ac.curveAngle = kPushBackCurveDegrees;
                    }
                } else if (ac.pushBackCountdown < 1) {
                    ac.targetHeading = ac.simPosition.trueHeading;
                    lf_taxiEngines(engine, ac);
                    gf_setMoveState(ac, AcMoveState::PushedBack);
                    ac.pushBackCountdown = 1;
                    ac.nearestAfterPushBack = kNearestAfterPushBackNm;
                    ac.extensionCount = 0;
                    ac.leavingStand = false;
                }
                break;
            case AcMoveState::PushedBack: break;
            case AcMoveState::Parked:
                ac.maxDelay = ac.takeOffRun ? kParkedTakeOffRunDelay : kParkedDelay;
                ac.maxAdvance = kParkedAdvance;
                if (ac.leavingStand) {
                    const LatLon stand =
                        ac.standId != 0 ? LatLon{ac.standLatitude, ac.standLongitude} : gf_position(ac);
                    const LatLon last = lf_samplePosition(ac.samples.back());
                    const double a = std::round(gf_headingDiff(ac.standHeading, gf_bearing(stand, last)) * kRadToDeg);
                    if (std::fabs(a) < kPullOutDegrees) {
                        lf_pullOut(engine, ac);
                    } else {
                        lf_startPushback(engine, ac);
                    }
                }
                break;
            default: {
                if (ac.samples.size() >= 2 && !ac.samples[1].holdMark) {
                    // No corner towards a position the feed jumped to: it is no leg.
                    if (ac.samples.size() >= 3 && !ac.samples[2].holdMark && !ac.samples[2].jumpMark &&
                        !gf_beyondADrive(ac, ac.samples[1], ac.samples[2])) {
                        const double t = std::fabs(lf_nextLegTurn(ac) * kRadToDeg);
                        if (t > kStraightDegrees) {
                            const PosSample& s0 = ac.samples[0];
                            const PosSample& s1 = ac.samples[1];
                            if (t > kMidSampleTurnDegrees && gf_distanceNm(s0, s1) > kMidSampleLegNm &&
                                s0.groundSpeed <= kMidSampleMaxKnots && s1.dueTick >= s0.dueTick + kMidSampleMinGap) {
                                // A long leg into a sharp corner: the curve starts halfway.
                                lf_insertMidSample(ac);
                            } else if (t <= kMaxCurveDegrees && (ac.samples[2].latitude != s0.latitude ||
                                                                 ac.samples[2].longitude != s0.longitude)) {
                                lf_startCurve(ac);
                                ac.curveAngle = t;
                            } else {
                                lf_splitOnSpeedChange(ac);
                            }
                        } else {
                            lf_splitOnSpeedChange(ac);
                        }
                    } else if (ac.samples.size() >= 3 || ac.extensionCount < 1) {
                        lf_splitOnSpeedChange(ac);
                    }
                }
                if (!ac.curve.isSet()) {
                    ac.turnInPlaceAngle = gf_headingDiffDegrees(ac.targetHeading, ac.simPosition.trueHeading);
                    ac.turningInPlace = ac.turnInPlaceAngle > kStraightDegrees;
                } else {
                    ac.turningInPlace = false;
                }
                const AcMoveState before = ac.previousMoveState;
                const bool cameToStop = before == AcMoveState::Taxi || before == AcMoveState::TakeOff ||
                                        before == AcMoveState::Flying || before == AcMoveState::Parking;
                if (ac.samples.back().holdMark && ac.moveState == AcMoveState::Taxi &&
                    engine.parking().parkingActive() && (ac.towed || cameToStop)) {
                    if (ac.extensionCount > 0) {
                        engine.parking().try2Park(engine, ac, ac.landed);
                    } else if (ac.samples.size() >= 2 && ac.samples[1].groundSpeed <= kTryParkKnots &&
                               gf_distanceNm(gf_position(ac), lf_samplePosition(ac.samples.back())) <= kTryParkNm) {
                        engine.parking().try2Park(engine, ac, false);
                    }
                }
                break;
            }
        }
        if (ac.samples.size() >= 2) lf_turnAndRetime(ac);
    } catch (const std::exception& x) {
        gf_logMarked("{}: {}, {}, sz:{}", "nextPosGround", x.what(), ac.logLabel(), ac.samples.size());
        throw;
    }
}

void lf_driveOnToTheHold(clv::LiveAc& ac) {
    using namespace clv;
    // Also where the feed's lines ended and the engine holds it at the last one.
    if (!gf_taxiingOnTheGround(ac) || ac.simState != AcSimState::Active || ac.samples.size() < 2) return;
    PosSample& s0 = ac.samples[0];
    const PosSample& s1 = ac.samples[1];
    const bool hold = s1.holdMark || (s1.latitude == s0.latitude && s1.longitude == s0.longitude);
    // Once per hold: a leg that did not get there ends where it ends.
    if (!hold || s1.jumpMark || s0.driveOnMark) return;
    const LatLon here = gf_position(ac);
    const LatLon there = lf_samplePosition(s1);
    const double metres = gf_distanceNm(here, there) * kMetresPerNm;
    const double way = gf_bearing(here, there);
    // Short of it along the way it went; one that went past stays where it is.
    if (metres * std::cos(gf_headingDiff(ac.targetHeading, way)) <= kShortOfTheHoldMetres) return;
    const double knots = std::clamp(std::max(gf_lineKnots(s0), s0.groundSpeed), kDriveOnSlowestKnots, kDriveOnFastestKnots);
    // It turns to face the way first (the ground tick holds it back till then).
    const double turnTicks =
        ac.angleStep > 0.0 ? std::fabs(gf_headingDiff(ac.simPosition.trueHeading, way)) / ac.angleStep : 0.0;
    const double ticks = metres / kMetresPerNm * kTicksPerKnotNm / knots + turnTicks;
    PosSample on = s1;
    on.holdMark = false;
    on.jumpMark = false;
    on.driveOnMark = true;
    on.feedTime = 0.0;
    on.lineKnots = -1.0;
    on.groundSpeed = knots;
    on.dueTick = static_cast<std::uint32_t>(gf_tickNow() + std::max<std::int64_t>(kMinLegTicks, std::llround(ticks)));
    // The leg starts where the aircraft is.
    s0.latitude = here.lat;
    s0.longitude = here.lon;
    s0.groundSpeed = knots;
    ac.samples.insert(ac.samples.begin() + 1, on);
}

void lf_startPushback(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    ac.extensionCount = 0;
    const double back = lf_normalized(ac.standHeading + kPi);
    const double standRadius = engine.parking().standRadiusNm(ac.standId).value_or(ac.radius);
    const LatLon here = gf_position(ac);
    const LatLon p1 = gf_destination(here, back, lf_feet(kPushBackRadii * standRadius));
    const double b = ac.groundValueB;
    const std::int64_t now = gf_tickNow();
    PosSample& first = ac.samples.front();
    first.groundSpeed = b;
    ac.targetHeading = ac.simPosition.trueHeading;
    ac.turningInPlace = false;
    const std::int64_t toP1 = lf_ticksAt(gf_distanceNm(here, p1), b);
    const PosSample end = lf_sampleAt(first, p1, b, now + toP1);
    ac.samples.resize(1);
    ac.samples.push_back(end);
    lf_insertMidSample(ac);

    const LatLon p2 = gf_destination(p1, back + kPi / 2.0, lf_feet(ac.radius));
    const LatLon p3 = gf_destination(p1, back - kPi / 2.0, lf_feet(ac.radius));
    const std::int64_t sideDue = now + toP1 / 2 + lf_ticksAt(gf_distanceNm(lf_samplePosition(ac.samples[1]), p2), b);
    ac.samples.push_back(lf_sampleAt(end, p3, b, sideDue));
    ac.alternativePushBackEnd = lf_sampleAt(end, p2, b, sideDue);

    gf_queueLightSet(engine, ac.objectId, kTaxiLights);
    gf_setMoveState(ac, AcMoveState::PushingBack);
    ac.pushBackCountdown = 2;
    ac.sideChosen = false;
}

void lf_pullOut(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    ac.leavingStand = false;
    ac.extensionCount = 0;
    const LatLon stand = ac.standId != 0 ? LatLon{ac.standLatitude, ac.standLongitude} : gf_position(ac);
    const LatLon target = gf_destination(stand, ac.standHeading, lf_feet(kPullOutRadii * ac.radius));
    const double b = ac.groundValueB;
    PosSample& first = ac.samples.front();
    first.groundSpeed = b;
    const PosSample ahead = lf_sampleAt(first, target, b,
                                        gf_tickNow() + lf_ticksAt(gf_distanceNm(gf_position(ac), target), b));
    ac.samples.resize(1);
    ac.samples.push_back(ahead);
    gf_setMoveState(ac, AcMoveState::Taxi);
    ac.targetHeading = ac.simPosition.trueHeading;
    gf_queueLightSet(engine, ac.objectId, kTaxiLights);
    lf_taxiEngines(engine, ac);
    if (LOG.value) gf_log("{:8}: {:8} pulling out", engine.parking().standName(ac.standId), ac.callsign);
}

void lf_startCurve(clv::LiveAc& ac) {
    using namespace clv;
    PosSample& s2 = ac.samples.at(2);
    const PosSample& s0 = ac.samples[0];
    const PosSample& s1 = ac.samples[1];
    if (s2.groundSpeed == 0.0) s2.groundSpeed = (s0.groundSpeed + s1.groundSpeed) / 2.0;
    GroundCurve& c = ac.curve;
    c.originLatitude = ac.simPosition.latitude;
    c.originLongitude = ac.simPosition.longitude;
    const double cosLatitude =
        std::cos((c.originLatitude > 180.0 ? c.originLatitude - 360.0 : c.originLatitude) * kDegToRad);
    c.controlNorth = (s1.latitude - c.originLatitude) * kCurveMetresPerDegree;
    c.controlEast = (s1.longitude - c.originLongitude) * cosLatitude * kCurveMetresPerDegree;
    c.endNorth = (s2.latitude - c.originLatitude) * kCurveMetresPerDegree;
    c.endEast = (s2.longitude - c.originLongitude) * cosLatitude * kCurveMetresPerDegree;
    c.start = 0.0;
    c.end = 1.0;
    ac.curveParameter = 0.0;
    ac.samples.erase(ac.samples.begin() + 1);  // the curve replaces the corner sample
}

double lf_nextLegTurn(const clv::LiveAc& ac) {
    if (ac.samples.size() < 3) return 0.0;
    const double leg = gf_bearing(lf_samplePosition(ac.samples[1]), lf_samplePosition(ac.samples[2]));
    return gf_headingDiff(ac.simPosition.trueHeading, leg);
}

void lf_splitOnSpeedChange(clv::LiveAc& ac) {
    const clv::PosSample& s0 = ac.samples.at(0);
    const clv::PosSample& s1 = ac.samples.at(1);
    if ((s0.groundSpeed > 0.0 || s1.groundSpeed > 0.0) && std::fabs(s0.groundSpeed - s1.groundSpeed) > kSplitKnots &&
        gf_distanceNm(s0, s1) * clv::kMetresPerNm >= kSplitMinMetres)
        lf_insertMidSample(ac);
}

void lf_insertMidSample(clv::LiveAc& ac) {
    const clv::PosSample& s0 = ac.samples.at(0);
    const clv::PosSample& s1 = ac.samples.at(1);
    clv::PosSample mid = s0;
    mid.latitude = (s0.latitude + s1.latitude) / 2.0;
    mid.longitude = (s0.longitude + s1.longitude) / 2.0;
    mid.groundSpeed = (s0.groundSpeed + s1.groundSpeed) / 2.0;
    mid.altitude = (s0.altitude + s1.altitude) / 2.0;
    mid.dueTick = static_cast<std::uint32_t>((std::uint64_t{s0.dueTick} + s1.dueTick) / 2);
    mid.airborne = mid.altitude > 0.0;
    if (!mid.airborne) mid.altitude = 0.0;
    mid.holdMark = false;
    mid.lineKnots = std::max(gf_lineKnots(s0), gf_lineKnots(s1));
    ac.samples.insert(ac.samples.begin() + 1, mid);
}

void lf_turnAndRetime(clv::LiveAc& ac) {
    using namespace clv;
    ac.acAngleStep = ac.angleStep;
    const PosSample& s0 = ac.samples.at(0);
    const PosSample& s1 = ac.samples.at(1);
    const double legMetres = gf_distanceNm(s0, s1) * kMetresPerNm;
    if (!s1.holdMark) {
        const std::int64_t n = lf_legTicks(ac, lf_legSpeed(ac));
        const bool curve = ac.curve.isSet();
        if (!curve && !ac.turningInPlace) {
            lf_retimeNext(ac, n);
            return;
        }
        const double a = curve ? ac.curveAngle : ac.turnInPlaceAngle;
        if (a > 0.0 && legMetres > 0.0) {
            const double m = std::max(1.0, std::round(a / ac.angleStep / 100.0));
            const double r = static_cast<double>(n) / m;
            if (a <= kSmallTurnDegrees) {
                const double f = r >= kSlowTurnRatio ? std::min({r * 10.0 / a, r * 30.0 / legMetres, r}) : r;
                if (f != 0.0) ac.acAngleStep /= f;
            } else {
                ac.acAngleStep *= std::min(r, std::min(a, kLargeTurnCapDegrees) / kLargeTurnDivisor);
                if (a >= kLargeTurnCapDegrees) {
                    ac.maxAdvance = std::max(ac.maxAdvance, kLargeTurnSlack);
                    ac.maxDelay = std::max(ac.maxDelay, kLargeTurnSlack);
                }
            }
            lf_retimeNext(ac, n);
            return;
        }
    }
    // A hold, or nothing to turn or cover: the second sample keeps its gap to the first.
    const std::int64_t now = gf_tickNow();
    const std::int64_t gap = std::max<std::int64_t>(kMinLegTicks, std::int64_t{s1.dueTick} - std::int64_t{s0.dueTick});
    const std::int64_t due = std::max(std::int64_t{s0.dueTick} + gap, now + kMinLegTicks);
    lf_retimeNext(ac, due - now);
}

void lf_moveTick(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    AiPositionData& p = ac.simPosition;
    bool moved = false;
    if (ac.curve.isSet()) {
        GroundTickCache& curve = lf_curveValues(ac);
        double share = 1.0;
        LatLon point;
        double curveHeading = 0.0;
        bool pointAtNext = false;
        if (lf_faceTheWayOnTheGround(ac)) {
            const double next = std::min(ac.curveParameter + ac.curveParameterStep, kCurveParameterEnd);
            if (lf_curvePoint(ac.curve, curve.originCos, next, point, &curveHeading)) {
                pointAtNext = true;
                const LatLon here = gf_position(ac);
                // A curve's parameter runs unevenly along it: no tick goes farther than
                // the curve's even share, which its timing keeps within the bound.
                const double evenNm = curve.pathNm * ac.curveParameterStep;
                // The curve's own turn takes over once the nose points along it.
                ac.turningInPlace = false;
                if (!lf_wholeStepAlong(ac, curve, here, point, curveHeading, evenNm)) {
                    double stepNm = 0.0;
                    double way = 0.0;
                    lf_tickWay(here, point, curve.originCos, stepNm, way);
                    if (stepNm > evenNm && stepNm > 0.0) share = evenNm / stepNm;
                    share *= lf_shareOfTheWay(ac, way, stepNm * share);
                    if (ac.turningInPlace) lf_turnTowards(ac, ac.targetHeading, ac.acAngleStep);
                }
            }
        }
        ac.curveParameter = std::min(ac.curveParameter + ac.curveParameterStep * share, kCurveParameterEnd);
        // The point at the whole step is known already where the tick takes all of it.
        if (!(pointAtNext && share == 1.0) &&
            !lf_curvePoint(ac.curve, curve.originCos, ac.curveParameter, point, &curveHeading)) {
            gf_log("{} error in curve at index: {:.2F}", ac.callsign, ac.curveParameter);
        } else {
            p.latitude = point.lat;
            p.longitude = point.lon;
            curve.parameter = ac.curveParameter;
            curve.pointLatitude = point.lat;
            curve.pointLongitude = point.lon;
            curve.heading = curveHeading;
            if (ac.moveState == AcMoveState::PushingBack) curveHeading = lf_normalized(curveHeading + kPi);
            if (!ac.turningInPlace) lf_turnTowards(ac, curveHeading, ac.acAngleStep);
        }
        moved = true;
    }
    if (!moved) {
        switch (ac.moveState) {
            case AcMoveState::TakeOff:
            case AcMoveState::Flying:
            case AcMoveState::Parked:
            case AcMoveState::Birth:
                p.trueHeading = lf_normalized(p.trueHeading + ac.headingStep);
                p.latitude += ac.latitudeStep;
                p.longitude += ac.longitudeStep;
                break;
            default: {
                double share = 1.0;
                if (lf_faceTheWayOnTheGround(ac) && (ac.latitudeStep != 0.0 || ac.longitudeStep != 0.0)) {
                    const GroundTickCache& leg = lf_legWay(ac);
                    share = lf_shareOfTheWay(ac, leg.way, leg.stepNm);
                }
                if ((ac.moveState == AcMoveState::Parking || ac.turningInPlace) && !lf_turnLeavesTheWayDrivingIn(ac))
                    lf_turnTowards(ac, ac.targetHeading, ac.acAngleStep);
                if (ac.moveState != AcMoveState::PushedBack) {
                    p.latitude += ac.latitudeStep * share;
                    p.longitude += ac.longitudeStep * share;
                }
                break;
            }
        }
    }
    if (ac.moveState != AcMoveState::TakeOff) {
        if (ac.heightAboveGround <= kFlareHeightFeet && ac.landing && !ac.onGround) engine.flight().flareStep(engine, ac);
        if (ac.deRotating) {
            p.pitch += ac.pitchStep;
            const bool passed = ac.pitchStep >= 0.0 ? p.pitch >= ac.staticPitch : p.pitch <= ac.staticPitch;
            if (passed) {
                p.pitch = ac.staticPitch;
                ac.pitchStep = 0.0;
                p.bank = 0.0;
                ac.bankStep = 0.0;
                ac.deRotating = false;
                ac.flarePhase = 0;
            }
            p.bank += ac.bankStep;
        } else if (!lf_inFlare(ac) && ac.onGround) {
            p.pitch = ac.staticPitch;
            p.bank = 0.0;
        } else {
            p.pitch += ac.pitchStep;
            if (lf_inFlare(ac)) p.pitch = std::max(p.pitch, kFlarePitchLimit);
            p.bank += ac.bankStep;
            p.altitude += ac.altitudeStep;
        }
    } else {
        engine.flight().climbOutStep(engine, ac);
    }
    if (p.longitude > 180.0) p.longitude -= 360.0;
    if (p.longitude < -180.0) p.longitude += 360.0;
}

void lf_groundStep(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    if (ac.moveState == AcMoveState::Parked || ac.moveState == AcMoveState::Flying) gf_setMoveState(ac, AcMoveState::Taxi);
    const bool rotorcraft = gf_isRotorcraft(ac);
    const PosSample& s0 = ac.samples.at(0);
    const PosSample& s1 = ac.samples.at(1);
    if (!ac.takeOffRun) {
        if (ac.rollingOut) {
            lf_rollOutStep(engine, ac);
        } else {
            gf_setThrottleStage(engine, ac, rotorcraft ? kRotorcraftThrottleStage : 0);
        }
    } else {
        std::uint32_t stage = kRotorcraftThrottleStage;
        if (!rotorcraft) {
            const double g1 = s0.groundSpeed;
            const double g2 = s1.groundSpeed;
            if (g1 >= 25.0 || g2 >= 30.0) {
                stage = 4;
            } else if (g1 >= 20.0 || g2 >= 25.0) {
                stage = 2;
            } else if (g1 >= 15.0 || g2 >= 20.0) {
                stage = 1;
            } else {
                stage = 0;
            }
        }
        gf_setThrottleStage(engine, ac, stage);
    }
    if (!ac.rollingOut && !ac.takeOffRun) lf_shrinkPhaseSlack(ac);
    if (!lf_inFlare(ac) && ac.moveState != AcMoveState::TakeOff) {
        ac.simPosition.pitch = ac.staticPitch;
        ac.pitchStep = 0.0;
        ac.simPosition.bank = 0.0;
        ac.bankStep = 0.0;
    }
    const auto n =
        static_cast<double>(std::max<std::int64_t>(kMinLegTicks, std::int64_t{s1.dueTick} - gf_tickNow()));
    if (ac.curve.isSet()) ac.curveParameterStep = 1.0 / n;
    ac.trueAirspeed = ac.moveState == AcMoveState::PushingBack ? -s1.groundSpeed : s1.groundSpeed;
    if (ac.takeOffRun && ac.moveState != AcMoveState::TakeOff && s0.groundSpeed >= kTakeOffRunKnots) {
        FlightPort& flight = engine.flight();
        const bool someSlow = std::any_of(ac.samples.begin() + 1, ac.samples.end(),
                                          [](const PosSample& s) { return s.verticalSpeed <= kLiftedOffFpm; });
        if (someSlow) {
            if (!flight.takeOffSpeedReached(engine, ac) || !flight.allAirborneAhead(engine, ac)) return;
            ac.altitudeStep = ac.groundValueA;
        } else if (flight.allAirborneAhead(engine, ac)) {
            ac.altitudeStep = std::max(s1.altitude - ac.simPosition.altitude, kMinTakeOffClimbFeet) / n;
        } else {
            ac.altitudeStep = ac.groundValueA;
        }
        flight.startTakeOff(engine, ac);
    }
}

void lf_endRollOut(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    const bool rotorcraft = gf_isRotorcraft(ac);
    if (ac.flapsStage != 0 && ac.flapsStage != kNoFlapsStage) gf_setFlapsStage(engine, ac, 0);
    ac.rollingOut = false;
    ac.touchDownHeading = 0.0;
    gf_setThrottleStage(engine, ac, rotorcraft ? kRotorcraftThrottleStage : 0);
    if (!rotorcraft) gf_queueAcEvent(engine, ac, SPOILERS_SET, 0);
    lf_aiControlsOff(engine, ac);
    gf_queueLightSet(engine, ac.objectId, kAfterLandingLights);
}

bool lf_feedTurnedOff(const clv::LiveAc& ac) {
    using namespace clv;
    if (!ac.rollingOut || ac.samples.empty()) return false;
    const double track = ac.samples.front().track * kDegToRad;
    return gf_headingDiffDegrees(track, ac.touchDownHeading) >= kTurnedOffRunwayDegrees &&
           gf_headingDiffDegrees(track, ac.targetHeading) <= kTrackAgreesDegrees;
}

void lf_faceLastLine(clv::LiveAc& ac) {
    using namespace clv;
    if (ac.samples.empty()) return;
    const PosSample& last = ac.samples.front();
    // A line that stands (or says nothing of its speed) has no way of its own.
    if (!(gf_lineKnots(last) > 0.0)) return;
    // Only where it stands at the line: one that fell short of it drives on first.
    if (gf_distanceNm(gf_position(ac), lf_samplePosition(last)) * kMetresPerNm > kShortOfTheHoldMetres) return;
    const double track = lf_normalized(last.track * kDegToRad);
    if (gf_headingDiffDegrees(track, ac.simPosition.trueHeading) > kTrackAgreesDegrees) return;
    ac.targetHeading = track;
    ac.facingLastLine = true;
}

void lf_rollOutStep(clv::TrafficEngine& engine, clv::LiveAc& ac) {
    using namespace clv;
    const bool rotorcraft = gf_isRotorcraft(ac);
    // Headings are compared the short way round: a runway near north must not read as a turn.
    const double d = gf_headingDiffDegrees(ac.simPosition.trueHeading, ac.touchDownHeading);
    if (d >= kTurnedOffRunwayDegrees) {
        lf_endRollOut(engine, ac);
        return;
    }
    if (ac.samples.front().groundSpeed <= kRollOutSlowKnots) {
        if (!rotorcraft) gf_queueAcEvent(engine, ac, SPOILERS_SET, 0);
        lf_aiControlsOff(engine, ac);
        gf_setFlapsStage(engine, ac, kTaxiFlapsStage);
    }
}
