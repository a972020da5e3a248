// The judge of far lines on the ground: for each state of an aircraft on the
// ground, a line at a distance, with the time the aircraft has for it and what the
// feed does next, gives one verdict. Figures: at 40 kt an aircraft covers 20.58 m
// a second, and it may end 5 s after a line's time.
#include <gtest/gtest.h>

#include <string>

#include "traffic/ground_judge.h"
#include "movement_support.h"

namespace clv::test {
namespace {

struct JudgeRow {
    GroundState state;
    double metres;
    double knots;
    double seconds;  // the time it has for the line
    bool airborne;
    double backAfter;  // the feed is back after this many seconds; negative: it stays away
    FarLineVerdict verdict;
};

std::string judgeRowText(const JudgeRow& r) {
    return std::string(gf_groundStateName(r.state)) + ", " + std::to_string(r.metres) + " m at " +
           std::to_string(r.knots) + " kt in " + std::to_string(r.seconds) + " s" + (r.airborne ? ", in the air" : "") +
           ", back after " + std::to_string(r.backAfter) + " s";
}

TEST(GroundJudge, EachStateDistanceTimeAndWhatTheFeedDoesNextGivesOneVerdict) {
    using enum GroundState;
    using enum FarLineVerdict;
    const JudgeRow rows[] = {
        // Taxiing: nearer than 100 m always a drive; beyond, the time at the bound.
        {Taxiing, 99.0, 10.0, 0.0, false, -1.0, Drive},
        {Taxiing, 102.0, 40.0, 0.0, false, -1.0, Drive},  // 4.96 s
        {Taxiing, 104.0, 40.0, 0.0, false, -1.0, Jump},   // 5.05 s
        {Taxiing, 308.0, 40.0, 10.0, false, -1.0, Drive},  // 14.97 s of 15
        {Taxiing, 310.0, 40.0, 10.0, false, -1.0, Jump},   // 15.06 s
        {Taxiing, 460.0, 60.0, 10.0, false, -1.0, Drive},  // 14.9 s at a faster bound
        {Taxiing, 465.0, 60.0, 10.0, false, -1.0, Jump},   // 15.07 s
        // The feed back within 10 s, however far it went: nothing.
        {Taxiing, 800.0, 40.0, 2.0, false, 10.0, Spike},
        {Taxiing, 800.0, 40.0, 2.0, false, 10.5, Jump},
        // Holding and pushed back: the same measure; a line in the air is a jump.
        {Holding, 104.0, 40.0, 0.0, false, -1.0, Jump},
        {Holding, 102.0, 40.0, 0.0, false, -1.0, Drive},
        {Holding, 2000.0, 40.0, 0.0, true, -1.0, Jump},
        {Holding, 2000.0, 40.0, 0.0, true, 4.0, Spike},
        {PushedBack, 310.0, 40.0, 10.0, false, -1.0, Jump},
        {PushedBack, 308.0, 40.0, 10.0, false, -1.0, Drive},
        // On its stand, the stand's limits: wander to 85 m, leaving to 200 m, beyond a jump;
        // a line the feed takes back within 10 s is nothing, however near.
        {Parked, 85.0, 40.0, 0.0, false, -1.0, Drive},
        {Parked, 30.0, 40.0, 0.0, false, 2.0, Spike},
        {Parked, 60.0, 40.0, 0.0, false, 10.0, Spike},
        {Parked, 60.0, 40.0, 0.0, false, 10.5, Drive},
        {PushedBack, 150.0, 40.0, 0.0, false, 4.0, Spike},
        {DrivingToStand, 60.0, 40.0, 0.0, false, 2.0, Spike},
        {Parked, 150.0, 40.0, 0.0, false, -1.0, Drive},
        {Parked, 150.0, 40.0, 0.0, false, 2.0, Spike},
        {Parked, 199.0, 40.0, 0.0, false, -1.0, Drive},
        {Parked, 201.0, 40.0, 0.0, false, -1.0, Jump},
        {Parked, 300.0, 40.0, 0.0, false, 6.0, Spike},
        {Parked, 300.0, 40.0, 0.0, false, 10.5, Jump},
        {Parked, 3000.0, 40.0, 0.0, true, -1.0, Jump},
        {LeavingStand, 201.0, 40.0, 0.0, false, -1.0, Jump},
        {DrivingToStand, 201.0, 40.0, 0.0, false, -1.0, Jump},
        {DrivingToStand, 199.0, 40.0, 0.0, false, -1.0, Drive},
        // A push back ends first; the air is not judged here (a roll: below).
        {PushingBack, 800.0, 40.0, 2.0, false, -1.0, Drive},
        {NotOnTheGround, 8000.0, 40.0, 2.0, true, -1.0, Drive},
    };
    for (const JudgeRow& r : rows) {
        SCOPED_TRACE(judgeRowText(r));
        FarLine line;
        line.state = r.state;
        line.metres = r.metres;
        line.boundKnots = r.knots;
        line.seconds = r.seconds;
        line.airborne = r.airborne;
        line.backAfterSeconds = r.backAfter;
        EXPECT_EQ(gf_farLineVerdictName(gf_judgeFarLine(line)), gf_farLineVerdictName(r.verdict));
    }
}

// A roll fast enough to have a line: a line more than 20 m off it is far, however
// near, and a line along it is reached however far (the roll's speed follows its
// lines) unless the speed its lines give does not reach it; the feed back within 10 s
// makes a far line nothing, and only a far one. A roll without a line is judged by its
// reach, and any line the feed takes back within 10 s is nothing, as when taxiing; a
// line a jump behind its nose is far rolling out; its line in the air is its lift-off.
TEST(GroundJudge, ARollsLineDecidesWhetherALineIsFar) {
    using enum GroundState;
    using enum FarLineVerdict;
    struct RollRow {
        GroundState state;
        double offTheRoll;  // metres; negative: no roll's line
        double metres;
        bool airborne;
        double backAfter;
        FarLineVerdict verdict;
        bool beyondTheRollsReach = false;
        bool behindTheRoll = false;
    };
    const RollRow rows[] = {
        {TakeOffRoll, 19.5, 95.0, false, -1.0, Drive},
        {TakeOffRoll, 20.5, 95.0, false, -1.0, Jump},
        {TakeOffRoll, 0.0, 2000.0, false, -1.0, Drive},
        {TakeOffRoll, 0.0, 200.0, false, 2.0, Drive},  // its next line is no way back
        {TakeOffRoll, 300.0, 320.0, false, 10.0, Spike},
        {TakeOffRoll, 300.0, 320.0, false, 10.5, Jump},
        {TakeOffRoll, 2.0, 200.0, true, -1.0, Drive},
        {TakeOffRoll, 300.0, 320.0, true, -1.0, Jump},
        {LandingRoll, 19.5, 95.0, false, -1.0, Drive},
        {LandingRoll, 20.5, 95.0, false, -1.0, Jump},
        {LandingRoll, 60.0, 110.0, false, 2.0, Spike},
        // Too slow for a line: 40 kt for 2 s and the 5 s of slack reach 144 m.
        {TakeOffRoll, -1.0, 140.0, false, -1.0, Drive},
        {TakeOffRoll, -1.0, 150.0, false, -1.0, Jump},
        {LandingRoll, -1.0, 150.0, false, 4.0, Spike},
        {TakeOffRoll, -1.0, 800.0, true, -1.0, Drive},
        // Along the line beyond what its lines' speed reaches: far.
        {TakeOffRoll, 0.0, 2000.0, false, -1.0, Jump, true},
        {LandingRoll, 4.0, 400.0, false, 3.0, Spike, true},
        // Without a line, within its reach: a spike when taken back within 10 s, ahead
        // of the nose or behind it; kept, behind the nose of a roll-out far, ahead
        // driven, and behind a take-off run's nose (still lining up) driven.
        {LandingRoll, -1.0, 110.0, false, 3.0, Spike, false, true},
        {LandingRoll, -1.0, 110.0, false, -1.0, Jump, false, true},
        {LandingRoll, -1.0, 110.0, false, 3.0, Spike},
        {LandingRoll, -1.0, 110.0, false, 10.0, Spike},
        {LandingRoll, -1.0, 110.0, false, 10.5, Drive},
        {LandingRoll, -1.0, 110.0, false, -1.0, Drive},
        {TakeOffRoll, -1.0, 110.0, false, 3.0, Spike, false, true},
        {TakeOffRoll, -1.0, 110.0, false, -1.0, Drive, false, true},
        {TakeOffRoll, -1.0, 110.0, false, 3.0, Spike},
        {TakeOffRoll, -1.0, 110.0, false, 10.5, Drive},
    };
    for (const RollRow& r : rows) {
        SCOPED_TRACE(std::string(gf_groundStateName(r.state)) + ", " + std::to_string(r.offTheRoll) + " m off its line, " +
                     std::to_string(r.metres) + " m away" + (r.airborne ? ", in the air" : "") + ", back after " +
                     std::to_string(r.backAfter) + " s");
        FarLine line;
        line.state = r.state;
        line.metres = r.metres;
        line.boundKnots = 40.0;
        line.seconds = 2.0;
        line.airborne = r.airborne;
        line.backAfterSeconds = r.backAfter;
        line.offTheRollMetres = r.offTheRoll;
        line.beyondTheRollsReach = r.beyondTheRollsReach;
        line.behindTheRoll = r.behindTheRoll;
        EXPECT_EQ(gf_farLineVerdictName(gf_judgeFarLine(line)), gf_farLineVerdictName(r.verdict));
    }
}

// The state the judge reads: the move state with the marks of the rolls, the hold
// and the stand.
TEST(GroundJudge, TheGroundStateReadsTheMoveStateWithItsMarks) {
    struct Row {
        const char* name;
        AcMoveState move;
        bool onGround;
        bool holding;
        bool takeOffRun;
        bool rollingOut;
        bool leaving;
        GroundState state;
    };
    const Row rows[] = {
        {"taxi", AcMoveState::Taxi, true, false, false, false, false, GroundState::Taxiing},
        {"taxi, holding", AcMoveState::Taxi, true, true, false, false, false, GroundState::Holding},
        {"taxi, take-off run", AcMoveState::Taxi, true, false, true, false, false, GroundState::TakeOffRoll},
        {"taxi, rolling out", AcMoveState::Taxi, true, false, false, true, false, GroundState::LandingRoll},
        {"parked", AcMoveState::Parked, true, false, false, false, false, GroundState::Parked},
        {"parked, leaving", AcMoveState::Parked, true, false, false, false, true, GroundState::LeavingStand},
        {"parking", AcMoveState::Parking, true, false, false, false, false, GroundState::DrivingToStand},
        {"pushing back", AcMoveState::PushingBack, true, false, false, false, false, GroundState::PushingBack},
        {"pushed back", AcMoveState::PushedBack, true, false, false, false, false, GroundState::PushedBack},
        {"flying", AcMoveState::Flying, false, false, false, false, false, GroundState::NotOnTheGround},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EngineRig rig;
        LiveAc& ac = activeOnGround(rig, {sampleAt(kHome, 0, 100)}, 90, r.move);
        ac.onGround = r.onGround;
        ac.holding = r.holding;
        ac.takeOffRun = r.takeOffRun;
        ac.rollingOut = r.rollingOut;
        ac.leavingStand = r.leaving;
        EXPECT_EQ(gf_groundStateName(gf_groundState(ac)), gf_groundStateName(r.state));
    }
}

}  // namespace
}  // namespace clv::test
