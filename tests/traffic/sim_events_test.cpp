// The simulator's reports to the engine, the engine's light and engine settings of
// new objects, removal, livery respawn and ghosts, and the start and end of a run.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/geodesy.h"
#include "core/ui_port.h"
#include "link/realtraffic_state.h"
#include "link/sim_ids.h"
#include "traffic_harness.h"

namespace clv::test {
namespace {

// Default hexid for the single live aircraft most tests add. Tests that need more aircraft use
// kEventsHexid + 1 and + 2, or their own hexids.
constexpr std::uint32_t kEventsHexid = 40001;
// Simulator object id given to the default aircraft. The selection text "= 300" in the removal
// tests is this id.
constexpr std::uint32_t kObject = 300;

using Events = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // event id, data

// Flattens the fake link's ticked events for one object into (event id, data) pairs, in the order
// the fake holds them. A whole expected sequence then compares with one EXPECT_EQ, and any extra,
// missing or reordered event fails it.
Events eventsOf(const FakeSimLink& sim, std::uint32_t objectId) {
    Events out;
    for (const TickedEvent& e : sim.eventsOf(objectId)) out.emplace_back(e.command.eventId, e.command.data);
    return out;
}

// Adds a live aircraft with one airborne sample, already Active, and writes its object id
// directly. Tests thus start from a bound, flying aircraft without handling a binding event.
LiveAc& activeAc(EngineRig& rig, std::uint32_t hexid = kEventsHexid, std::uint32_t objectId = kObject,
                 const std::string& callsign = "DLH1") {
    LiveAc& ac = rig.addLive(hexid, callsign, "A320", {airSample(50, 8, 5000, 200, 90, 99999)}, AcSimState::Active);
    ac.objectId = objectId;
    return ac;
}

// Posts one event and runs one handling pass. Tests that call gf_handleSimEvents again without
// posting advance the engine one step per call, which is how the 50-step and 200-step checks below
// count.
void handle(EngineRig& rig, const SimEvent& event) {
    rig.sim.post(event);
    gf_handleSimEvents(rig.engine);
}

TEST(SimEvents, StaticCgAndPitchAreTakenOnlyWhenPlausible) {
    struct Row {
        double cg;
        double pitch;
        double cgAfter;
        double pitchAfter;
    };
    // Value that replaces an implausible pitch: 0.7 degrees, in radians like the event's pitch.
    constexpr double kDefaultPitch = 0.7 * kDegToRad;
    // Every row starts from a CG height of 5.0 ft. A CG from 1 to 35 ft, both ends included, is
    // taken; otherwise 5.0 stays, as for 0.5 and 35.1. A pitch above -1 degree and up to 2.5
    // degrees is taken; otherwise the default is written, as for -1.0 and 2.51. The two values are
    // judged separately: the 0.5 ft row still takes its pitch.
    const Row rows[] = {
        {0.5, 0.01, 5.0, 0.01},
        {12.0, 0.01, 12.0, 0.01},
        {1.0, 0.0, 1.0, 0.0},
        {35.0, 0.0, 35.0, 0.0},
        {35.1, 0.0, 5.0, 0.0},
        {12.0, -1.0 * kDegToRad, 12.0, kDefaultPitch},
        {12.0, -0.99 * kDegToRad, 12.0, -0.99 * kDegToRad},
        {12.0, 2.5 * kDegToRad, 12.0, 2.5 * kDegToRad},
        {12.0, 2.51 * kDegToRad, 12.0, kDefaultPitch},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.cg << " ft, " << row.pitch << " rad");
        EngineRig rig;
        LiveAc& ac = activeAc(rig);
        ac.staticCgHeight = 5.0;
        // The CG and pitch travel in the event's two trailing values, addressed to kObject, the
        // default aircraft's object.
        handle(rig, SimEvent{kObject, 0, 0, SimEventKind::StaticCg, row.cg, row.pitch});
        EXPECT_DOUBLE_EQ(ac.staticCgHeight, row.cgAfter);
        EXPECT_DOUBLE_EQ(ac.staticPitch, row.pitchAfter);
    }
}

TEST(SimEvents, GroundReportTouchesALandingAircraftDown) {
    for (bool special : {false, true}) {
        EngineRig rig;
        LiveAc& ac = activeAc(rig);
        // The aircraft is marked as landing, so the ground report below counts as its touch-down.
        // The landing flag clears and the ground flags are set.
        ac.landing = true;
        ac.specialLivery = special;
        ac.staticCgHeight = 8.0;
        ac.staticPitch = 0.01;
        // Starting attitude for the de-rotation. Pitch must go from -0.06 to the static 0.01, a
        // change of 0.07; bank must go from 0.035 to level.
        ac.simPosition.pitch = -0.06;
        ac.simPosition.bank = 0.035;
        ac.simPosition.trueHeading = 1.2;
        ac.altitudeStep = -3.0;
        // The trailing values carry a ground altitude of 350 and a height above ground of 4.
        handle(rig, SimEvent{kObject, 1, 0, SimEventKind::GroundData, 350.0, 4.0});
        EXPECT_TRUE(ac.onGround);
        EXPECT_TRUE(ac.deRotating);
        EXPECT_TRUE(ac.rollingOut);
        EXPECT_TRUE(ac.landed);
        EXPECT_FALSE(ac.landing);
        // The touch-down heading is copied from the sim heading at the moment of the report, and
        // the altitude step drops to zero.
        EXPECT_DOUBLE_EQ(ac.touchDownHeading, 1.2);
        EXPECT_DOUBLE_EQ(ac.altitudeStep, 0.0);
        EXPECT_DOUBLE_EQ(ac.heightAboveGround, 4.0);
        EXPECT_DOUBLE_EQ(ac.simPosition.altitude, 358.0);  // CG height above the ground's altitude
        // Within its 350 de-rotation ticks (Large) to the static pitch, wings level.
        EXPECT_NEAR(ac.pitchStep, 0.07 / 350.0, 1e-15);
        // Bank goes from 0.035 to zero over the same 350 ticks, hence the negative step.
        EXPECT_NEAR(ac.bankStep, -0.035 / 350.0, 1e-15);
        // The touch-down sends exactly one event to the object: spoilers, with data 16383.
        EXPECT_EQ(eventsOf(rig.sim, kObject), (Events{{SPOILERS_SET, 16383}}));
        ASSERT_EQ(rig.sim.aiControls.size(), 1u);
        EXPECT_DOUBLE_EQ(rig.sim.aiControls[0].second.spoilersHandle, 100.0);
        // The special livery gets throttle -100 and the other gets 100. The spoiler handle is 100
        // for both.
        EXPECT_DOUBLE_EQ(rig.sim.aiControls[0].second.throttle1, special ? -100.0 : 100.0);
    }
}

TEST(SimEvents, GroundReportInTheAirOnlyRecordsTheHeight) {
    EngineRig rig;
    LiveAc& ac = activeAc(rig);
    // A report with a height of 4650 leaves the sim altitude of 5000 unchanged and is not taken as
    // ground contact.
    ac.simPosition.altitude = 5000.0;
    handle(rig, SimEvent{kObject, 0, 0, SimEventKind::GroundData, 350.0, 4650.0});
    EXPECT_FALSE(ac.onGround);
    EXPECT_DOUBLE_EQ(ac.heightAboveGround, 4650.0);
    EXPECT_DOUBLE_EQ(ac.simPosition.altitude, 5000.0);
    // During the take-off rotation the ground keeps the altitude.
    ac.rotationCountdown = 2;
    ac.moveState = AcMoveState::TakeOff;
    // Even with a height of 0 the aircraft is not set on the ground during the rotation. Its
    // altitude becomes the reported ground altitude of 350.
    handle(rig, SimEvent{kObject, 1, 0, SimEventKind::GroundData, 350.0, 0.0});
    EXPECT_FALSE(ac.onGround);
    EXPECT_DOUBLE_EQ(ac.simPosition.altitude, 350.0);
}

// An object whose removal went out still stands where it stood, and the simulator
// reports on it until the removal is carried out; its aircraft is to be erased or
// made again elsewhere (a jump, a livery respawn). Such reports change nothing of
// it; the same reports on an active aircraft's object are taken.
TEST(SimEvents, AReportOnAnObjectOnItsWayOutChangesNothingOfItsAircraft) {
    // Of the three states, only Active takes the reports. LiveryRespawn and RemovingFromSim leave
    // the aircraft exactly as set up here.
    for (const AcSimState state : {AcSimState::Active, AcSimState::LiveryRespawn, AcSimState::RemovingFromSim}) {
        SCOPED_TRACE(static_cast<int>(state));
        EngineRig rig;
        LiveAc& ac = activeAc(rig);
        ac.simState = state;
        ac.landing = true;
        ac.staticCgHeight = 8.0;
        ac.heightAboveGround = 40.0;
        ac.simPosition.altitude = 390.0;
        // Both kinds of report are posted: a ground report that would touch a landing aircraft
        // down, and a plausible CG report.
        handle(rig, SimEvent{kObject, 1, 0, SimEventKind::GroundData, 350.0, 4.0});
        handle(rig, SimEvent{kObject, 0, 0, SimEventKind::StaticCg, 12.0, 0.01});
        const bool taken = state == AcSimState::Active;
        EXPECT_EQ(ac.onGround, taken);
        EXPECT_EQ(ac.landing, !taken);
        EXPECT_DOUBLE_EQ(ac.heightAboveGround, taken ? 4.0 : 40.0);
        EXPECT_DOUBLE_EQ(ac.simPosition.altitude, taken ? 358.0 : 390.0);
        EXPECT_DOUBLE_EQ(ac.staticCgHeight, taken ? 12.0 : 8.0);
        // The spoiler event from the touch-down is the output checked here. When no report is
        // taken, the object gets no events at all.
        EXPECT_EQ(eventsOf(rig.sim, kObject).empty(), !taken);
    }
}

TEST(SimEvents, BlockedCallsignLeavesBufferOrSimulator) {
    EngineRig rig;
    // The first aircraft has no sim state given and is the buffered case. The second is active on
    // kObject, and the third is in a livery respawn.
    rig.addLive(kEventsHexid, "DLH1", "A320", {airSample(50, 8, 5000, 200, 90, 99999)});
    activeAc(rig, kEventsHexid + 1, kObject, "DLH2");
    rig.addLive(kEventsHexid + 2, "DLH3", "A320", {airSample(50, 8, 5000, 200, 90, 99999)}, AcSimState::LiveryRespawn);
    for (std::uint32_t h : {kEventsHexid, kEventsHexid + 1, kEventsHexid + 2})
        rig.sim.post(SimEvent{0, h, 0, SimEventKind::BlockedCallsign, 0, 0});
    gf_handleSimEvents(rig.engine);
    // The buffered aircraft is flagged for erasure from the buffer. The active one is taken out of
    // the simulator with its object queued, and the respawning one keeps its state.
    EXPECT_TRUE(rig.live(kEventsHexid)->eraseFromBuffer);
    EXPECT_EQ(rig.live(kEventsHexid + 1)->simState, AcSimState::RemovingFromSim);
    EXPECT_EQ(rig.engine.removalQueue, std::deque<std::uint32_t>{kObject});
    EXPECT_EQ(rig.live(kEventsHexid + 2)->simState, AcSimState::LiveryRespawn);
}

TEST(SimEvents, ObjectRemoved) {
    EngineRig rig;
    // Object 301 is mid livery respawn with throttle stage 0 and flaps stage 1, so the test can
    // show that its return to the buffer resets both.
    LiveAc& respawning = activeAc(rig, kEventsHexid, 301);
    respawning.simState = AcSimState::LiveryRespawn;
    respawning.throttleStage = 0;
    respawning.flapsStage = 1;
    // Object 302 has had a flight plan given; its removal report deletes that plan, as asserted
    // below.
    activeAc(rig, kEventsHexid + 1, 302).flightPlanGiven = true;
    activeAc(rig, kEventsHexid + 2, 303);
    AcData d = rig.data.acData(AcIdentity{});
    d.hexid = 5;
    // A static aircraft on object 304, its object id set through the reference that emplace_back
    // returns.
    rig.engine.staticAc.emplace_back(std::move(d), 4, 50, 8, 0, false).objectId = 304;

    // Removals of 301, 302 and the static 304 are handled in one pass. Object 303 is not reported
    // and must survive.
    for (std::uint32_t id : {301u, 302u, 304u}) rig.sim.post(SimEvent{id, 0, 0, SimEventKind::ObjectRemoved, 0, 0});
    gf_handleSimEvents(rig.engine);

    // The respawning one is back in the buffer, without object and stages.
    const LiveAc* back = rig.live(kEventsHexid);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->simState, AcSimState::Buffer);
    EXPECT_EQ(back->objectId, 0u);
    EXPECT_EQ(back->throttleStage, kNoThrottleStage);
    EXPECT_EQ(back->flapsStage, kNoFlapsStage);
    // The other is erased; the last record took its place.
    EXPECT_EQ(rig.live(kEventsHexid + 1), nullptr);
    ASSERT_EQ(rig.engine.liveAc.size(), 2u);
    EXPECT_EQ(rig.engine.liveAc[1].hexid, kEventsHexid + 2);
    // Only 302 had flightPlanGiven, so the single deleted plan names its object.
    ASSERT_EQ(rig.sim.flightPlansDeleted.size(), 1u);
    EXPECT_EQ(rig.sim.flightPlansDeleted[0].id, 302u);
    EXPECT_TRUE(rig.engine.staticAc.empty());
}

TEST(SimEvents, ObjectGoneUnaskedFreesItsStand) {
    EngineRig rig;
    activeAc(rig, kEventsHexid, 301).standId = 7;
    LiveAc& leaving = activeAc(rig, kEventsHexid + 1, 302);
    leaving.standId = 8;
    // Removal on request frees stand 8 at once. Clearing the record afterwards leaves only the
    // frees made while handling the reports.
    removeAircraftFromSim(rig.engine, leaving);  // frees 8 now
    rig.parking.freedStands.clear();
    rig.sim.post(SimEvent{301, 0, 0, SimEventKind::ObjectRemoved, 0, 0});
    rig.sim.post(SimEvent{302, 0, 0, SimEventKind::ObjectRemoved, 0, 0});
    gf_handleSimEvents(rig.engine);
    // Stand 7 is freed when its object disappears without a removal request. Stand 8 is not freed
    // a second time, and both aircraft are erased.
    EXPECT_EQ(rig.parking.freedStands, std::vector<std::uint32_t>{7});
    EXPECT_TRUE(rig.engine.liveAc.empty());
}

TEST(SimEvents, BindingIsRefusedForTheUserAndUnknownAircraft) {
    EngineRig rig;
    rig.addLive(kEventsHexid, "DLH1", "A320", {airSample(50, 8, 5000, 200, 90, 99999)}, AcSimState::Adding2Sim);
    // The first bind names a known aircraft waiting in Adding2Sim but uses object 2. The second
    // uses object 400 for hexid kEventsHexid + 9, which no aircraft has.
    handle(rig, SimEvent{2, kEventsHexid, 0, SimEventKind::LiveObjectBound, 0, 0});
    handle(rig, SimEvent{400, kEventsHexid + 9, 0, SimEventKind::LiveObjectBound, 0, 0});
    EXPECT_EQ(rig.live(kEventsHexid)->objectId, 0u);
    EXPECT_TRUE(rig.engine.newObjectList.empty());
    EXPECT_TRUE(rig.sim.staticCgRequests.empty());
}

TEST(SimEvents, FailedDirectRequestsAreReported) {
    EngineRig rig;
    // The fake refuses the two direct requests a new live object causes: the static CG request and
    // the light toggle.
    rig.sim.refuseStaticCg = true;
    rig.sim.refuseLightToggle = true;
    rig.addLive(kEventsHexid, "DLH1", "A320", {airSample(50, 8, 5000, 200, 90, 99999)}, AcSimState::Adding2Sim);
    handle(rig, SimEvent{400, kEventsHexid, 0, SimEventKind::LiveObjectBound, 0, 3000});
    // The CG request goes out while the bind is handled, so its refusal counts at once.
    EXPECT_EQ(rig.sim.requestErrors, 1);
    for (int i = 0; i < 49; ++i) gf_handleSimEvents(rig.engine);
    EXPECT_EQ(rig.sim.requestErrors, 2);  // the toggle at step 50
    // A failed link makes no more direct calls.
    rig.sim.failed = true;
    for (int i = 0; i < 60; ++i) gf_handleSimEvents(rig.engine);
    // Sixty more steps after the link fails record no further toggle. The single toggle recorded
    // is the refused one from step 50.
    EXPECT_EQ(rig.sim.lightToggles.size(), 1u);
}

// Engines and lights at the end of the warm-up, by phase.
TEST(StartEngines, ByPhase) {
    // Each row gives where the aircraft is and how it moves, the parked nav-light setting, the
    // expected object events, and the throttle and flaps stages the start leaves.
    struct Row {
        const char* name;
        bool airborne;
        double altitude;
        double heightAboveGround;
        AcMoveState moveState;
        AcCategory category;
        bool navWhileParked;
        Events events;
        std::uint32_t throttleStage, flapsStage;
    };
    // Airborne rows start the engines before the spoilers, while ground rows set the spoilers
    // first; rotorcraft rows get no spoiler or flaps event. Landing and logo lights are on for the
    // approach at 1500 ft and off in the cruise at 28000 ft; cabin lights go the other way.
    // Throttle and flaps events, and their stages, appear only in ground rows.
    const Row rows[] = {
        {"cruise",
         true,
         30000,
         28000,
         AcMoveState::Flying,
         AcCategory::Large,
         true,
         {{ENGINE_AUTO_START, 0},
          {SPOILERS_SET, 0},
          {NAV_LIGHTS_SET, 1},
          {BEACON_LIGHTS_SET, 1},
          {LANDING_LIGHTS_SET, 0},
          {TAXI_LIGHTS_SET, 0},
          {STROBES_SET, 1},
          {LOGO_LIGHTS_SET, 0},
          {CABIN_LIGHTS_SET, 1}},
         kNoThrottleStage,
         kNoFlapsStage},
        {"approach",
         true,
         3000,
         1500,
         AcMoveState::Flying,
         AcCategory::Large,
         true,
         {{ENGINE_AUTO_START, 0},
          {SPOILERS_SET, 0},
          {NAV_LIGHTS_SET, 1},
          {BEACON_LIGHTS_SET, 1},
          {LANDING_LIGHTS_SET, 1},
          {TAXI_LIGHTS_SET, 0},
          {STROBES_SET, 1},
          {LOGO_LIGHTS_SET, 1},
          {CABIN_LIGHTS_SET, 0}},
         kNoThrottleStage,
         kNoFlapsStage},
        {"helicopter in the air",
         true,
         1000,
         900,
         AcMoveState::Flying,
         AcCategory::Rotorcraft,
         true,
         {{ENGINE_AUTO_START, 0},
          {NAV_LIGHTS_SET, 1},
          {BEACON_LIGHTS_SET, 1},
          {LANDING_LIGHTS_SET, 1},
          {TAXI_LIGHTS_SET, 0},
          {STROBES_SET, 1},
          {LOGO_LIGHTS_SET, 1},
          {CABIN_LIGHTS_SET, 0}},
         kNoThrottleStage,
         kNoFlapsStage},
        {"parked, nav lights off while parked",
         false,
         0,
         0,
         AcMoveState::Parked,
         AcCategory::Large,
         false,
         {{SPOILERS_SET, 0},
          {ENGINE_AUTO_SHUTDOWN, 0},
          {NAV_LIGHTS_SET, 0},
          {BEACON_LIGHTS_SET, 0},
          {LANDING_LIGHTS_SET, 0},
          {TAXI_LIGHTS_SET, 0},
          {STROBES_SET, 0},
          {LOGO_LIGHTS_SET, 1},
          {CABIN_LIGHTS_SET, 1},
          {THROTTLE_SET, 0},
          {FLAPS_SET, 0}},
         0,
         0},
        {"taxiing",
         false,
         0,
         0,
         AcMoveState::Taxi,
         AcCategory::Large,
         true,
         {{SPOILERS_SET, 0},
          {ENGINE_AUTO_START, 0},
          {NAV_LIGHTS_SET, 1},
          {BEACON_LIGHTS_SET, 1},
          {LANDING_LIGHTS_SET, 0},
          {TAXI_LIGHTS_SET, 1},
          {STROBES_SET, 0},
          {LOGO_LIGHTS_SET, 1},
          {CABIN_LIGHTS_SET, 1},
          {THROTTLE_SET, 0},
          {FLAPS_SET, 3072}},
         0,
         1},
        {"helicopter on the ground",
         false,
         0,
         0,
         AcMoveState::Taxi,
         AcCategory::Rotorcraft,
         true,
         {{ENGINE_AUTO_START, 0},
          {NAV_LIGHTS_SET, 1},
          {BEACON_LIGHTS_SET, 1},
          {LANDING_LIGHTS_SET, 0},
          {TAXI_LIGHTS_SET, 1},
          {STROBES_SET, 0},
          {LOGO_LIGHTS_SET, 1},
          {CABIN_LIGHTS_SET, 1},
          {THROTTLE_SET, 16383}},
         4,
         kNoFlapsStage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        // A global setting, written on every row so the parked row's false does not carry over to
        // the rows after it.
        NAV_LIGHTS_WHILE_PARKED.value = row.navWhileParked;
        LiveAc& ac = rig.addLive(
            kEventsHexid, "DLH1", "A320",
            {row.airborne ? airSample(50, 8, row.altitude, 200, 90, 99999) : groundSample(50, 8, 0, 90, 99999)},
            AcSimState::Adding2Sim);
        ac.objectId = kObject;
        ac.category = row.category;
        ac.moveState = row.moveState;
        ac.simPosition.altitude = row.altitude;
        ac.heightAboveGround = row.heightAboveGround;
        // Called directly rather than through event handling. One call sends the whole sequence
        // and moves the aircraft from Adding2Sim to Active.
        lf_startEngines(rig.engine, ac);
        EXPECT_EQ(eventsOf(rig.sim, kObject), row.events);
        EXPECT_EQ(ac.throttleStage, row.throttleStage);
        EXPECT_EQ(ac.flapsStage, row.flapsStage);
        EXPECT_EQ(ac.simState, AcSimState::Active);
    }
}

TEST(StaticWarmUp, ParkedAircraftIsShutDownAfterTwoHundredSteps) {
    for (bool cargo : {false, true}) {
        EngineRig rig;
        RANDOM.value = false;
        AcData d = rig.data.acData(AcIdentity{});
        d.hexid = 5;
        d.callsign = "KLM9";
        // The trailing flag is the cargo flag the loop varies. Below, it changes only the cabin
        // lights.
        StaticAc& s = rig.engine.staticAc.emplace_back(std::move(d), 4, 50, 8, 0, cargo);
        s.simState = AcSimState::Adding2Sim;
        // The binding event names the static aircraft by its hexid 5 in the second field.
        handle(rig, SimEvent{kObject, 5, 0, SimEventKind::StaticObjectBound, 0, 0});
        // The binding pass plus 198 more makes 199 steps, and the aircraft is still waiting. The
        // 200th pass makes it Active.
        for (int i = 0; i < 198; ++i) gf_handleSimEvents(rig.engine);
        EXPECT_EQ(rig.engine.staticAc[0].simState, AcSimState::Adding2Sim);
        gf_handleSimEvents(rig.engine);
        EXPECT_EQ(rig.engine.staticAc[0].simState, AcSimState::Active);
        EXPECT_EQ(rig.engine.staticAc[0].objectId, kObject);
        EXPECT_TRUE(rig.engine.newObjectList.empty());
        EXPECT_TRUE(rig.sim.lightToggles.empty());  // static objects get no toggles
        // Throttle and flaps come first, then the shutdown. Nav and logo lights are on; beacon,
        // landing, taxi and strobes are off; cabin lights are off only for cargo.
        const Events expected{{THROTTLE_SET, 0},         {FLAPS_SET, 0},
                              {ENGINE_AUTO_SHUTDOWN, 0}, {NAV_LIGHTS_SET, 1},
                              {BEACON_LIGHTS_SET, 0},    {LANDING_LIGHTS_SET, 0},
                              {TAXI_LIGHTS_SET, 0},      {STROBES_SET, 0},
                              {LOGO_LIGHTS_SET, 1},      {CABIN_LIGHTS_SET, cargo ? 0u : 1u}};
        EXPECT_EQ(eventsOf(rig.sim, kObject), expected);
    }
}

TEST(Removal, SelectedObjectIsDeselected) {
    EngineRig rig;
    activeAc(rig, kEventsHexid, kObject, "DLH1");
    // The callsign to look up is read from this global setting, not passed as an argument.
    CALLSIGN_2_OBJECTID.value = "DLH1";
    gf_callsign2ObjectId(rig.engine);
    // The lookup selects the aircraft's object and shows its id as "= 300".
    EXPECT_EQ(rig.engine.selectedObjectId, kObject);
    EXPECT_EQ(rig.engine.shownObjectIdText(), "= 300");

    removeAircraftFromSim(rig.engine, *rig.live(kEventsHexid));
    EXPECT_EQ(rig.engine.selectedObjectId, 0u);
    EXPECT_EQ(rig.engine.shownObjectIdText(), "");
    // Removal also empties the callsign setting that made the selection.
    EXPECT_TRUE(CALLSIGN_2_OBJECTID.value.empty());
    // Asking twice queues it once.
    removeAircraftFromSim(rig.engine, *rig.live(kEventsHexid));
    EXPECT_EQ(rig.engine.removalQueue.size(), 1u);
}

TEST(Removal, UnknownCallsignIsReported) {
    EngineRig rig;
    // Empties the shared status lines so the check below sees only what this lookup writes.
    gf_nullUiPort().clear();
    CALLSIGN_2_OBJECTID.value = "XYZ9";
    // Leftover text from an earlier selection, which the failed lookup must clear.
    rig.engine.setShownObjectIdText("= 12");
    gf_callsign2ObjectId(rig.engine);
    EXPECT_EQ(rig.engine.shownObjectIdText(), "");
    // The failure is reported as a single status line that quotes the callsign.
    EXPECT_EQ(gf_nullUiPort().statusLines(), std::vector<std::string>{"callsign \"XYZ9\" is unknown"});
}

TEST(Removal, FarthestAircraftMakesRoom) {
    EngineRig rig;
    rig.engine.userAcData.latitude = 10.0;
    rig.engine.userAcData.longitude = 10.0;
    const double nm = 1.0 / 60.0;  // one nautical mile of latitude, in degrees
    // Aircraft placed 10.05, 10.2 and 3.0 nm north of the user. Their object ids follow the
    // hexids, 501 to 503.
    for (auto [hexid, distance] : {std::pair{40001u, 10.05}, std::pair{40002u, 10.2}, std::pair{40003u, 3.0}}) {
        LiveAc& a = activeAc(rig, hexid, hexid - 40000 + 500);
        a.simPosition.latitude = 10.0 + distance * nm;
        a.simPosition.longitude = 10.0;
    }
    // With a 10 nm limit, the call returns false and takes out only the farthest aircraft, 40002
    // at 10.2 nm. 40001 at 10.05 nm stays active.
    EXPECT_FALSE(gf_removeFarthestAc(rig.engine, 10.0));
    EXPECT_EQ(rig.live(40002)->simState, AcSimState::RemovingFromSim);
    EXPECT_EQ(rig.live(40001)->simState, AcSimState::Active);
    // Nothing farther than 10.05 nm is left active.
    EXPECT_TRUE(gf_removeFarthestAc(rig.engine, 10.0));
}

TEST(Removal, RealTrafficGoneTakesEveryLiveAircraftOut) {
    EngineRig rig;
    // Four aircraft, one per stage: active with object 501, waiting in the creation queue, sent to
    // the simulator but not yet bound, and buffered.
    activeAc(rig, 40001, 501);
    LiveAc& queued = rig.addLive(40002, "Q1", "A320", {airSample(50, 8, 5000, 200, 90, 99999)}, AcSimState::Adding2Sim);
    AcCreateRequest r;
    r.hexid = queued.hexid;
    rig.engine.liveCreationQueue.push_back(r);
    rig.addLive(40003, "S1", "A320", {airSample(50, 8, 5000, 200, 90, 99999)}, AcSimState::Adding2Sim);  // sent
    rig.addLive(40004, "B1", "A320", {airSample(50, 8, 5000, 200, 90, 99999)});
    // The active aircraft goes out through the removal queue, and the queued one is erased
    // together with its request. The sent one only gets removalPending set, and the buffered one
    // is left alone.
    gf_removeAllLiveFromSim(rig.engine);
    EXPECT_EQ(rig.live(40001)->simState, AcSimState::RemovingFromSim);
    EXPECT_EQ(rig.live(40002), nullptr);
    EXPECT_TRUE(rig.engine.liveCreationQueue.empty());
    EXPECT_TRUE(rig.live(40003)->removalPending);
    EXPECT_EQ(rig.live(40004)->simState, AcSimState::Buffer);
    EXPECT_EQ(rig.engine.removalQueue, std::deque<std::uint32_t>{501});
}

// ---- livery respawn and ghosts ----------------------------------------------------------

TEST(LiveryRespawn, MovingAircraftComesBackWhereItIs) {
    EngineRig rig;
    // A fixed tick count makes the inserted sample's due tick predictable: 700 + 1.
    trafficTickCount = 700;
    LiveAc& ac = rig.addLive(kEventsHexid, "DLH1", "A320",
                             {airSample(50, 8, 5000, 200, 90, 800), airSample(50, 8.1, 5000, 200, 90, 1300)},
                             AcSimState::Active);
    ac.objectId = kObject;
    ac.moveState = AcMoveState::Flying;
    ac.simPosition.latitude = 49.9;
    ac.simPosition.longitude = 7.95;
    ac.simPosition.altitude = 4900;
    ac.simPosition.bank = 0.2;
    ac.simPosition.trueHeading = 1.5;
    // The respawn queues the object for removal and inserts a sample holding the aircraft's
    // current sim position and bank. The heading is kept as an override.
    liveryRespawn(rig.engine, ac);
    ASSERT_EQ(ac.samples.size(), 3u);
    const PosSample& n = ac.samples.front();
    EXPECT_EQ(n.dueTick, 701u);
    EXPECT_DOUBLE_EQ(n.latitude, 49.9);
    EXPECT_DOUBLE_EQ(n.longitude, 7.95);
    EXPECT_DOUBLE_EQ(n.altitude, 4900);
    EXPECT_TRUE(n.hasRoll);
    EXPECT_DOUBLE_EQ(n.roll, 0.2);
    // The feed sample after the inserted one gets no hold mark, since its position differs from
    // the aircraft's.
    EXPECT_FALSE(ac.samples[1].holdMark);  // not where the aircraft is
    EXPECT_EQ(ac.simState, AcSimState::LiveryRespawn);
    EXPECT_TRUE(ac.hasHeadingOverride);
    EXPECT_DOUBLE_EQ(ac.headingOverride, 1.5);
    EXPECT_EQ(rig.engine.removalQueue, std::deque<std::uint32_t>{kObject});
}

TEST(LiveryRespawn, ParkedAircraftKeepsOnlyItsStandSampleAndItsSelection) {
    EngineRig rig;
    LiveAc& ac = rig.addLive(
        kEventsHexid, "DLH1", "A320",
        {groundSample(50, 8, 0, 90, 800), groundSample(50, 8, 0, 90, 1300), groundSample(50, 8.001, 5, 90, 1800)},
        AcSimState::Active);
    ac.objectId = kObject;
    ac.moveState = AcMoveState::Parked;
    ac.simPosition.trueHeading = kPi;
    // The aircraft is selected, to show that a respawn clears the selection.
    rig.engine.selectedObjectId = kObject;
    rig.engine.setShownObjectIdText("= 300");
    liveryRespawn(rig.engine, ac);
    ASSERT_EQ(ac.samples.size(), 2u);
    EXPECT_TRUE(ac.samples[0].holdMark);
    EXPECT_TRUE(ac.samples[1].holdMark);
    // The kept sample's track is the sim heading in degrees: pi radians gives 180.
    EXPECT_NEAR(ac.samples[1].track, 180.0, 1e-12);
    EXPECT_EQ(rig.engine.selectedObjectId, 0u);
    EXPECT_EQ(rig.engine.shownObjectIdText(), "");
    // Unlike a removal, the respawn leaves DLH1 in the callsign setting while the object id and
    // its text are cleared.
    EXPECT_EQ(CALLSIGN_2_OBJECTID.value.get(), "DLH1");
}

TEST(Ghosts, RecognisedByTheTrailingCharacter) {
    EngineRig rig;
    activeAc(rig, 40001, 501, "DLH1");
    activeAc(rig, 40002, 502, "DLH1_");
    // The check drops the last character of the given callsign, whatever it is, and looks for an
    // aircraft with the rest. "DLH2_" has no match, and an empty callsign finds nothing.
    EXPECT_TRUE(lf_originalOfGhostExists(rig.engine, "DLH1_"));
    EXPECT_TRUE(lf_originalOfGhostExists(rig.engine, "DLH1X"));  // any last character
    EXPECT_FALSE(lf_originalOfGhostExists(rig.engine, "DLH2_"));
    EXPECT_FALSE(lf_originalOfGhostExists(rig.engine, ""));

    // Called with the original's callsign, this takes the ghost "DLH1_" out of the simulator and
    // blocks its callsign.
    lf_removeGhost(rig.engine, "DLH1");
    EXPECT_EQ(rig.live(40002)->simState, AcSimState::RemovingFromSim);
    EXPECT_EQ(rig.engine.blockedCallsigns, std::vector<std::string>{"DLH1_"});
    // A ghost on its way out is no longer found, nor an original on its way out.
    lf_removeGhost(rig.engine, "DLH1");
    // The ghost is already on its way out, so a second call blocks nothing more.
    EXPECT_EQ(rig.engine.blockedCallsigns.size(), 1u);
    removeAircraftFromSim(rig.engine, *rig.live(40001));
    // Once the original is being removed as well, the ghost check fails.
    EXPECT_FALSE(lf_originalOfGhostExists(rig.engine, "DLH1_"));
}

// ---- start and end of a run, requests of other threads -----------------------------------

TEST(EngineRun, StopEmptiesEverything) {
    EngineRig rig;
    activeAc(rig);
    AcData d = rig.data.acData(AcIdentity{});
    rig.engine.staticAc.emplace_back(std::move(d), 4, 50, 8, 0, false);
    // Every container the engine keeps gets an entry, so the stop has to empty each one.
    rig.engine.hexidQueue = {1};
    rig.engine.liveCreationQueue.resize(2);
    rig.engine.staticCreationQueue.resize(2);
    rig.engine.removalQueue = {9};
    rig.engine.spawnedList = {1};
    rig.engine.liveryMemory[1] = "x";
    rig.engine.unmatchedSet.insert("x");
    rig.engine.blockedCallsigns = {"x_"};
    rig.engine.newObjectList.push_back(NewSimObject{});
    rig.engine.selectedObjectId = 5;
    // A pending simulator event, checked below to have been discarded rather than left for the
    // next run.
    rig.sim.post(SimEvent{});
    rig.pushUpdate(makeUpdate(1, "A", "A320", 0, 0, 0, 0, 0, 0));
    // Global QNH and slot values, which the stop restores to the standard QNH and an empty slot.
    currentQnh = 990;
    currentSlot.store(Slot{2, 7});

    gf_stopTraffic(rig.engine);
    EXPECT_TRUE(rig.engine.liveAc.empty());
    EXPECT_TRUE(rig.engine.staticAc.empty());
    EXPECT_TRUE(rig.engine.hexidQueue.empty());
    EXPECT_TRUE(rig.engine.liveCreationQueue.empty());
    EXPECT_TRUE(rig.engine.staticCreationQueue.empty());
    EXPECT_TRUE(rig.engine.removalQueue.empty());
    EXPECT_TRUE(rig.engine.spawnedList.empty());
    EXPECT_TRUE(rig.engine.liveryMemory.empty());
    EXPECT_TRUE(rig.engine.unmatchedSet.empty());
    EXPECT_TRUE(rig.engine.blockedCallsigns.empty());
    EXPECT_TRUE(rig.engine.newObjectList.empty());
    EXPECT_EQ(rig.engine.selectedObjectId, 0u);
    EXPECT_TRUE(trafficUpdateQueue.empty());
    std::vector<SimEvent> left;
    rig.sim.takeSimEvents(left);
    EXPECT_TRUE(left.empty());
    // The parking side is reset exactly once.
    EXPECT_EQ(rig.parking.resets, 1);
    EXPECT_EQ(currentQnh.load(), kStandardQnh);
    EXPECT_EQ(currentSlot.load(), Slot{});
}

TEST(EngineRun, PostedRequestsRunOnTheNextTickOrInboxHandling) {
    EngineRig rig;
    LiveAc& parked = activeAc(rig, 40001, 501);
    parked.moveState = AcMoveState::Parked;
    activeAc(rig, 40002, 502).moveState = AcMoveState::Taxi;
    AcData d = rig.data.acData(AcIdentity{});
    StaticAc& s = rig.engine.staticAc.emplace_back(std::move(d), 4, 50, 8, 0, false);
    s.simState = AcSimState::Active;
    s.objectId = 503;

    // The request is only queued here. It runs on the next handling pass and receives the engine
    // as its argument.
    rig.engine.post([](TrafficEngine& e) { gf_setParkedNavLights(e, false); });
    EXPECT_TRUE(rig.sim.clientEvents.empty());  // nothing until the run thread gets to it
    gf_handleSimEvents(rig.engine);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const auto& e : rig.sim.clientEvents) got.emplace_back(e.command.objectId, e.command.eventId);
    // Nav lights go to the static object 503 and then to the parked live object 501. The taxiing
    // 502 gets none.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{{503, NAV_LIGHTS_SET}, {501, NAV_LIGHTS_SET}};
    EXPECT_EQ(got, expected);
    gf_handleSimEvents(rig.engine);
    EXPECT_EQ(rig.sim.clientEvents.size(), 2u);  // carried out once
}

}  // namespace
}  // namespace clv::test
