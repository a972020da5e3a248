#pragma once
// Watches every tick of an engine rig and records what no aircraft may ever do:
// values that are not numbers or out of range, jumps, heading flips or turns the
// long way round, altitudes that leave the terrain on the ground, position blocks
// of objects not ready for them, feed samples played far from their time, engine
// and flaps events that repeat a stage, records stuck waiting for the simulator,
// in the air vertical speeds beyond what the phase allows and a pitch that
// does not match a sustained level flight, climb or descent, on the ground a dash
// faster than a taxi (or than the feed's speed on a take-off or landing roll), a
// roll with the nose off the way the aircraft goes and a reverse outside a push
// back, and an object made again for an aircraft that lived under 20 s, or an
// aircraft missing longer than a re-creation takes or taken out before the line
// it comes back at is played.
//
// Its measures are its own and its speeds the feed's: the speed a line gives, or
// where the line says 0 the speed of its positions (the distance between the lines
// around it over their time), and where its positions go on steadily faster than it
// says, their speed; it never asks the engine how fast an aircraft may go, nor
// whether it rolls: on the ground a feed faster than any taxi is a roll.
//
// From the feed alone it also tells the lines the feed keeps from spikes (a line
// beyond the reach of the kept line before it, on a roll beside its way or beside
// the way a roll getting under way goes on along, that a line within 10 s takes
// back) and judges every kept line on the ground: the
// aircraft passes it within its own window of the line's play time (a line never
// passed is late), never strays from the path of the kept lines (outside a jump, a
// line the feed keeps beyond reach), and does not leave where its feed stands
// before the line that leaves is played, give or take its window.
#include <cstdint>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "traffic_harness.h"

namespace clv::test {

class TrajectoryChecker {
public:
    // Hooks itself into the rig's afterTick.
    explicit TrajectoryChecker(EngineRig& rig);

    // The faults found, each with its tick and hexid (the first 20 are kept in full).
    const std::vector<std::string>& faults() const { return faults_; }
    std::size_t faultCount() const { return faultCount_; }
    // Blocks checked so far (so a test can tell the checker saw something).
    std::size_t blocksChecked() const { return blocksChecked_; }
    std::size_t samplesReached() const { return samplesReached_; }
    // The positions sent for one object, in order (tick, block).
    const std::vector<std::pair<std::uint32_t, AiPositionData>>& track(std::uint32_t objectId) { return tracks_[objectId]; }

    // The fastest heading change per tick, in degrees.
    static constexpr double kMaxHeadingStepDegrees = 2.0;
    // Slack on the window of a feed sample, ticks.
    static constexpr std::int64_t kReachSlack = 25;
    // A line of the feed is reached within this window of its play time: never
    // before it arrived (the buffer), and at most 20 s after (the longest a turn of
    // 90 deg or more may hold an aircraft back).
    static constexpr std::int64_t kEarliestTicks = 3000;
    static constexpr std::int64_t kLatestTicks = 2000;
    // A kept line on the ground is passed within these metres (on a roll, within the
    // roll's width), unless the feed stands there (the stand is judged). On a roll
    // the ground blocks stay within the roll's width of the path of the kept lines;
    // elsewhere a push back and a drive to a stand go their own way, and the widest
    // distance is only measured.
    static constexpr double kPathMetres = 50.0;
    static constexpr double kRollPathMetres = 25.0;
    // On the ground a feed faster than this rolls (no taxi goes as fast).
    static constexpr double kRollKnots = 40.0;
    // A line is a spike when the feed takes it back within this time (feed seconds):
    // a line then lies within reach of the kept line before it and beyond the reach of
    // the spike. Reach: 1.5 times the feed's speed, carried from the feed's first line
    // at that place (a position repeated over a few lines is as old as its first),
    // an acceleration of 2 m/s^2 from the line, and a margin for the lines' scatter;
    // on a roll, never beside its way; from the spike, as fast as the feed came to it
    // and never back along that way. A roll getting under way (slower than a roll at
    // the kept line) has its way too once a later line rolls: where that line and the
    // kept line both move along the way between them, a line beside it is a spike. A
    // line beyond reach that is not taken back is kept: a jump.
    static constexpr double kTakeBackSeconds = 10.0;
    static constexpr double kReachAcceleration = 2.0;
    static constexpr double kReachMarginMetres = 15.0;
    static constexpr double kRollSideMetres = 25.0;
    // Two lines whose tracks both lie within this of the way between them (degrees)
    // move along that way.
    static constexpr double kRollWayDegrees = 5.0;
    // Where the feed stands (its kept lines within this radius for at least this
    // long), the aircraft stands too: once it stood there, it never goes farther
    // away until the line that leaves is played, less the earliest of the window.
    static constexpr double kStandRadiusMetres = 15.0;
    static constexpr double kStandSeconds = 20.0;
    static constexpr double kStandLeftMetres = 15.0;
    // Vertical speeds in the air, feet per minute: climbing out, on a landing, and
    // any other flight (twice that for a high-performance aircraft).
    static constexpr double kTakeOffLowestFpm = -500.0;
    static constexpr double kTakeOffHighestFpm = 6000.0;
    static constexpr double kLandingLowestFpm = -2500.0;
    static constexpr double kLandingHighestFpm = 1000.0;
    static constexpr double kFlightFpm = 6000.0;
    // Pitch (degrees nose up) in the air outside take-off, flare and de-rotation:
    // always within these; after a level flight (within 300 ft/min), a climb (1000
    // ft/min or more) or a descent (500 ft/min or more) held for 30 s, within the
    // band of that flight (the slowest pitch change needs about 20 s to get there).
    static constexpr double kLowestNoseUp = -5.0;
    static constexpr double kHighestNoseUp = 30.0;
    static constexpr std::uint32_t kSustainedTicks = 3000;
    static constexpr double kLevelFpm = 300.0;
    static constexpr double kLevelLowestNoseUp = 0.0;
    static constexpr double kLevelHighestNoseUp = 6.0;
    static constexpr double kClimbFpm = 1000.0;
    static constexpr double kClimbLowestNoseUp = 3.5;
    static constexpr double kDescentFpm = -500.0;
    static constexpr double kDescentHighestNoseUp = 2.5;
    // A line is played this long after it arrives.
    static constexpr std::uint32_t kPlayDelayTicks = 3000;
    // On the ground, over any 2 s: never faster than the larger of 40 kt and 1.5
    // times the feed's speed (on a roll, a feed faster than 40 kt, 1.5 times the
    // feed's speed alone). The feed's speed there: the fastest of the lines the
    // aircraft drives between (the line played last and the next one, not a spike)
    // and of the lines played within 2 s of the window; past the feed's last line,
    // that line's speed changing as between the last two.
    static constexpr std::uint32_t kGroundSpeedWindowTicks = 200;
    static constexpr double kTaxiBoundKnots = 40.0;
    static constexpr double kLineSpeedFactor = 1.5;
    // From one tick to the next (a jump of the position), at least this speed is allowed.
    static constexpr double kSlowestStepKnots = 5.0;
    // A record waits at most this long for its binding, its warm-up or its removal.
    static constexpr std::uint32_t kStuckTicks = 6000;
    // An object that is taken out and made again lived at least 20 s, and the
    // aircraft is missing at most the second a removal and the next creation take,
    // never taken out before the line it is made again at is played; once taken out
    // for good, no line of it is played more than that second later.
    static constexpr std::uint32_t kShortestLifeTicks = 2000;
    static constexpr std::uint32_t kRecreatedTicks = 100;
    // A test whose aircraft are taken out on purpose (the feed's link went away)
    // leaves the objects unjudged.
    bool judgeObjects = true;
    // Over any 1 s on the ground outside a push back: faster than 10 kt the nose
    // lies within 30 degrees of the movement; any movement more than 90 degrees
    // off it (beyond a creep of 0.2 m) is a reverse.
    static constexpr std::uint32_t kNoseWindowTicks = 100;
    static constexpr double kNoseCheckKnots = 10.0;
    static constexpr double kNoseOffDegrees = 30.0;
    static constexpr double kReverseDegrees = 90.0;
    static constexpr double kReverseMetres = 0.2;

    // The fastest 2 s on the ground seen (knots) with its bound, and the widest
    // angle between nose and movement above 10 kt (degrees), over all aircraft.
    double fastestGroundKnots() const { return fastestGroundKnots_; }
    double fastestGroundBound() const { return fastestGroundBound_; }
    double widestNoseOffDegrees() const { return widestNoseOff_; }
    // The longest time (ticks) an aircraft was missing while its feed was played,
    // and the shortest life of an object that was made again (0 when none was).
    std::uint32_t longestMissingTicks() const { return longestMissing_; }
    std::uint32_t shortestRemadeLifeTicks() const { return shortestRemadeLife_; }
    // The feed's speed of one line (knots): what it says, or where it says 0 the
    // speed of its positions; the line is found by its hexid and its place in the feed.
    double feedKnots(std::uint32_t hexid, std::size_t index) const;
    // The widest distance of a ground block from the path of the kept lines seen, on a
    // roll and elsewhere (metres), the latest a kept line was passed after its play
    // time (ticks), and the spikes found.
    double widestRollPathMetres() const { return widestRollPath_; }
    double widestPathMetres() const { return widestPath_; }
    std::int64_t latestPassTicks() const { return latestPass_; }
    std::size_t spikesFound() const { return spikesFound_; }

private:
    struct GroundBlock {
        std::uint32_t tick = 0;
        double latitude = 0.0;
        double longitude = 0.0;
        double heading = 0.0;
        bool exempt = false;  // pushing back: the nose points away from the movement
    };
    struct LegSpeed {
        std::uint32_t tick = 0;
        double knots = 0.0;
    };
    struct Seen {
        bool hasBlock = false;
        std::uint32_t lastTick = 0;
        AiPositionData block;
        PosSample front;
        bool hasFront = false;
        // The feed's speed of the current leg (knots), from the lines it drives between.
        double legFeedKnots = 0.0;
        // The feed's speed at the last line it drove from: a leg the movement split
        // with samples of its own is still that line's leg.
        double lineLeftKnots = 0.0;
        // The object active without a break since this tick (0: none).
        std::uint32_t activeSince = 0;
        std::uint32_t activeObject = 0;
        AcSimState state = AcSimState::Buffer;
        std::uint32_t stateSince = 0;
        std::uint32_t creationTick = 0;
        bool creationSeen = false;
        std::uint32_t objectId = 0;
        // Ticks since which the aircraft has flown level, climbed or descended (0: not).
        std::uint32_t levelSince = 0;
        std::uint32_t climbSince = 0;
        std::uint32_t descentSince = 0;
        // The blocks of the last 2 s on the ground of this object, the tick of the
        // newest of them pushing back, and the feed speeds of their legs, falling from
        // the front: the fastest after any of them.
        std::deque<GroundBlock> ground;
        std::optional<std::uint32_t> newestExempt;
        std::deque<LegSpeed> fastestLegs;
    };

    void afterTick();
    void fault(std::uint32_t hexid, const std::string& what);
    void checkBlock(const LiveAc& ac, Seen& seen, const AiPositionData& b, std::uint32_t tick);
    void checkVertical(const LiveAc& ac, Seen& seen, const AiPositionData& b, std::uint32_t tick);
    void checkGround(const LiveAc& ac, Seen& seen, const AiPositionData& b, std::uint32_t tick);
    double lineFeedKnots(std::uint32_t hexid, const PosSample& s) const;
    // As above; empty where no line of the feed lies at the sample.
    std::optional<double> lineFeedKnotsAt(std::uint32_t hexid, const PosSample& s) const;
    double playedFeedKnots(std::uint32_t hexid, std::uint32_t from, std::uint32_t to) const;
    // Past the feed's last line (and the window after it played): the feed says no
    // speed there.
    bool pastTheFeed(std::uint32_t hexid, std::uint32_t tick) const;
    void takeFeedLines(std::uint32_t tick);
    void checkObjects(std::uint32_t tick);
    void checkReached(const LiveAc& ac, Seen& seen, const PosSample& reached, std::uint32_t tick);
    void checkEvents();

    // The feed's lines as the checker saw them arrive, by hexid.
    struct FeedLine {
        std::uint32_t played = 0;  // arrival tick plus the delay
        PosSample sample;
        bool decided = false;  // kept or a spike: known 10 s after it arrived
        bool kept = true;
        bool jump = false;     // kept beyond the reach of the kept line before it
        bool passed = false;   // the aircraft came within the path's width of it in its window
        // The speed of the kept positions up to it (the fastest from a kept line within
        // 10 s before), and the way they went (radians).
        double keptKnots = 0.0;
        double way = 0.0;
        double positionTime = 0.0;  // the feed time of the first kept line at this place
        bool standing = false;      // in a run where the feed stands
        bool superseded = false;    // a jump the next jump, within 10 s, takes over
        bool doubtful = false;      // kept, yet the feed's own speed says it may be a spike
    };
    // The speed the positions show over a ground line's two legs where they go on
    // steadily one way (knots; 0 elsewhere): legs within these of each other and of
    // the line's track.
    static constexpr double kShownSteadyKnots = 10.0;
    static constexpr double kShownAlongDegrees = 30.0;
    static double shownKnots(const std::vector<FeedLine>& lines, std::size_t index);
    // What the checker follows of each aircraft's feed.
    struct FeedState {
        std::size_t decided = 0;  // lines before this are decided
        std::size_t anchor = SIZE_MAX;  // the newest kept line
        std::size_t sure = SIZE_MAX;    // the newest kept line that is not doubtful
        // A line waits for the lines after a later one: until more lines come, or this tick.
        std::size_t waitLines = 0;
        std::uint32_t waitUntil = 0;
        std::size_t judged = 0;   // lines before this are judged for their pass
        // The runs of kept lines within the stand radius of their first, in order.
        struct StandRun {
            std::size_t first = 0, last = 0;
            std::size_t leave = SIZE_MAX;  // the kept line that leaves
            bool held = false;             // the aircraft stood still there
            double latitude = 0.0, longitude = 0.0;
            std::uint32_t objectId = 0;
            std::uint32_t awayTick = 0;  // when it was first found away
            double awayMetres = 0.0;
            bool faulted = false;        // judged
        };
        std::vector<StandRun> runs;
        std::size_t openRun = 0;  // runs before this have been left in the play
        bool pathFaulted = false;
    };
    std::map<std::uint32_t, FeedState> feedState_;
    void decideLines(std::uint32_t hexid, std::uint32_t tick);
    bool reachable(const std::vector<FeedLine>& lines, std::size_t from, std::size_t to, std::size_t at) const;
    // A kept line `at` that the feed's own speed (its lines' speed fields, never more)
    // drives to from the kept line `from` and on to a later line within 10 s only by a
    // longer way than it drives in their time, where it drives straight from `from` to
    // that later line: the reach keeps it, yet the feed may have taken it back. Either
    // reading is sound, so the aircraft need not pass it.
    bool doubtful(const std::vector<FeedLine>& lines, std::size_t from, std::size_t at) const;
    // Line `b` lies back on the way from `f` to `a`, where that way is longer than the margin.
    static bool backOnTheWay(const PosSample& f, const PosSample& a, const PosSample& b);
    // Whether the feed goes on from line `at` to line `to` at its own pace.
    static bool goesOnAtItsPace(const std::vector<FeedLine>& lines, std::size_t from, std::size_t at, std::size_t to);
    // Line `to` lies beside the way of a roll through the kept line `from`.
    bool besideRoll(const std::vector<FeedLine>& lines, std::size_t from, std::size_t to) const;
    // Line `at` lies beside the way from the kept line `from` to the later line `to`
    // at a roll's speed, when both move along that way.
    bool besideTheRollOn(const std::vector<FeedLine>& lines, std::size_t from, std::size_t to, std::size_t at) const;
    // Whether the line `to` on the ground lies beside (or behind) the approach's way
    // through the line `from` in the air.
    bool besideApproach(const std::vector<FeedLine>& lines, std::size_t from, std::size_t to) const;
    void checkPath(const LiveAc& ac, const AiPositionData& b, std::uint32_t tick);
    void passLines(const LiveAc& ac, const AiPositionData& b, std::uint32_t tick);
    void judgePasses(std::uint32_t hexid, const Seen* seen, std::uint32_t tick);
    void checkStand(const LiveAc& ac, const Seen& seen, const AiPositionData& b, std::uint32_t tick);
    double widestRollPath_ = 0.0;
    double widestPath_ = 0.0;
    std::int64_t latestPass_ = 0;
    std::size_t spikesFound_ = 0;
    // An aircraft's objects in the simulator, across its records.
    struct Objects {
        std::uint32_t createdTick = 0;
        std::uint32_t removedTick = 0;
        bool removed = false;    // its newest object was taken out
        bool faulted = false;    // the missing time after that removal was reported
    };
    // A stream that runs dry in the air flies on for 8 samples of 8 s (landing on the
    // way when it was landing) and one that runs dry on a roll rolls on for 10 of 3 s;
    // then it is taken out. A removal within a silence of the feed longer than that,
    // after such a line, is by design: the aircraft is away until its feed comes back.
    // Which it was, the feed's line before the silence says (in the air, or on the
    // ground faster than any taxi, or still on the runway a roll went along).
    static constexpr std::uint32_t kDryFlightTicks = 8 * 800;
    // A landing (descending) may touch down on its first sample and roll on with the
    // rest, 3 s each.
    static constexpr std::uint32_t kDryLandingTicks = 8 * 300;
    static constexpr std::uint32_t kDryRollTicks = 10 * 300;
    static bool afterDryStream(const std::vector<FeedLine>& lines, const Objects& o);
    // A ground line slower than a roll that is still on the roll's runway: the kept
    // lines since the feed's last line at a roll's speed or in the air all lie ahead
    // along its way, within a roll's side of it (a roll-out slowing down before its
    // turn-off).
    static bool stillOnTheRoll(const std::vector<FeedLine>& lines, std::size_t index);

    EngineRig& rig_;
    std::map<std::uint32_t, std::vector<FeedLine>> lines_;
    std::size_t linesSeen_ = 0;
    std::map<std::uint32_t, Objects> objects_;           // by hexid
    std::map<std::uint32_t, std::uint32_t> hexidOf_;     // object id -> hexid
    std::size_t removalsSeen_ = 0;
    std::size_t objectCreationsSeen_ = 0;
    std::uint32_t longestMissing_ = 0;
    std::uint32_t shortestRemadeLife_ = 0;
    std::map<std::uint32_t, Seen> seen_;  // by hexid
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, AiPositionData>>> tracks_;
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> lastStage_;  // object -> event -> data
    std::size_t positionsSeen_ = 0;
    std::size_t eventsSeen_ = 0;
    std::size_t creationsSeen_ = 0;
    std::vector<std::string> faults_;
    std::size_t faultCount_ = 0;
    std::size_t blocksChecked_ = 0;
    std::size_t samplesReached_ = 0;
    double fastestGroundKnots_ = 0.0;
    double fastestGroundBound_ = 0.0;
    double widestNoseOff_ = 0.0;
};

}  // namespace clv::test
