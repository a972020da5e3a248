// The stand-in's answers to the calls on objects: data requests, data set on
// objects, client events, AI aircraft created and removed, flight plans.
#include "tools/simstandin/standin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "simstandin_fixture.h"
#include "support/temp_folder.h"

using namespace clv;
using namespace clv::test::simstandin;
using clv::test::TempFolder;

// The program's registration supplies the data definitions that the requests below name. Request
// 109 asks for the user object as kScObjectIdUser, and its reply is checked field by field at
// 8-byte offsets.
TEST_F(StandIn, AcceptsTheProgramsRegistrationAndAnswersTheUserBlockInTheRequestedUnits) {
    start(baseScenario());
    SimConnectHandle h = connect();
    registerProgram(h);
    SimConnect_RequestDataOnSimObject(h, 109, 403, kScObjectIdUser, ScPeriod::Once);
    ASSERT_TRUE(pumpUntil(h, [&] { return !in.data.empty(); }));
    // The streamed message reads exceptions[0]. gtest evaluates that message only when the check
    // fails, which is exactly when the vector is non-empty, so the read stays in range.
    EXPECT_TRUE(in.exceptions.empty()) << "exception " << in.exceptions[0].exception << " index "
                                       << in.exceptions[0].index;
    const Data& d = in.data[0];
    EXPECT_EQ(d.requestId, 109u);
    EXPECT_EQ(d.objectId, 1u);  // the user aircraft's own id, though asked as 0
    // The block holds twelve 8-byte fields: 12 × 8 = 96. Doubles sit at offsets 0 to 56 and int64
    // values at offsets 64 to 88.
    ASSERT_EQ(d.bytes.size(), 96u);
    EXPECT_DOUBLE_EQ(d.at<double>(0), 50.0333);
    EXPECT_DOUBLE_EQ(d.at<double>(8), 8.5706);
    // Angles come back in radians, so −2° arrives as about −0.0349. The check uses a tolerance
    // because the unit conversion need not round exactly.
    EXPECT_NEAR(d.at<double>(16), -2.0 * clv::test::simstandin::kPi / 180.0, 1e-12);
    EXPECT_NEAR(d.at<double>(32), 250.0 * clv::test::simstandin::kPi / 180.0, 1e-12);
    EXPECT_DOUBLE_EQ(d.at<double>(40), 364.0);
    EXPECT_DOUBLE_EQ(d.at<double>(48), 4.0);  // above the ground elevation of 360 ft
    EXPECT_DOUBLE_EQ(d.at<double>(56), 12.0);
    // The time of day is given in seconds: 12:34:56 is 12 × 3600 + 34 × 60 + 56 = 45296.
    EXPECT_EQ(d.at<std::int64_t>(64), 12 * 3600 + 34 * 60 + 56);
    EXPECT_EQ(d.at<std::int64_t>(72), 31 + 29 + 1);  // 1 March of a leap year
    EXPECT_EQ(d.at<std::int64_t>(80), 2024);
    EXPECT_EQ(d.at<std::int64_t>(88), 3);

    // Definitions 407 and 408 each hold a string. 407 answers with only the text and its
    // terminating NUL, 15 bytes in all. 408 answers with a fixed 32-byte field, which c_str cuts
    // at the first NUL.
    SimConnect_RequestDataOnSimObject(h, 106, 407, kScObjectIdUser, ScPeriod::Once);
    SimConnect_RequestDataOnSimObject(h, 107, 408, kScObjectIdUser, ScPeriod::Once);
    ASSERT_TRUE(pumpUntil(h, [&] { return in.data.size() == 3; }));
    EXPECT_EQ(in.data[1].bytes, std::string("Cessna Skyhawk") + '\0');
    ASSERT_EQ(in.data[2].bytes.size(), 32u);
    EXPECT_STREQ(in.data[2].bytes.c_str(), "C172");
    SimConnect_Close(h);
}

TEST_F(StandIn, PeriodSecondRepeatsWithTheCurrentStateUntilPeriodNever) {
    standin::Scenario s = baseScenario();
    // A 20 ms period stands in for ScPeriod::Second, so the test sees several repeats quickly.
    s.dataPeriodMs = 20;
    start(s);
    SimConnectHandle h = connect();
    // Definition 409 is made here without registerProgram and has a single Int64 field.
    SimConnect_AddToDataDefinition(h, 409, "SIM ON GROUND", "Bool", ScDataType::Int64);
    SimConnect_RequestDataOnSimObject(h, 108, 409, kScObjectIdUser, ScPeriod::Second);
    // Three replies show that the request repeats and is not answered only once.
    ASSERT_TRUE(pumpUntil(h, [&] { return in.data.size() >= 3; }));
    EXPECT_EQ(in.data[0].at<std::int64_t>(0), 1);
    sim.command({{"cmd", "set_user"}, {"on_ground", false}, {"agl_ft", 3000}});
    const std::size_t before = in.data.size();
    // A reply may already be on its way when set_user lands. Waiting for two more means the last
    // one surely carries the changed state.
    ASSERT_TRUE(pumpUntil(h, [&] { return in.data.size() >= before + 2; }));
    EXPECT_EQ(in.data.back().at<std::int64_t>(0), 0);
    SimConnect_RequestDataOnSimObject(h, 108, 409, kScObjectIdUser, ScPeriod::Never);
    pumpUntilLogged(h, "SimConnect_RequestDataOnSimObject", 2);
    const std::size_t stopped = in.data.size();
    // The predicate never holds, so this runs the full 200 ms, which is ten periods of 20 ms.
    pumpUntil(h, [] { return false; }, std::chrono::milliseconds(200));  // ten periods
    EXPECT_LE(in.data.size(), stopped + 1);  // at most one reply was already on its way
    SimConnect_Close(h);
}

TEST_F(StandIn, CreatesInstalledTitlesOnlyAndReportsThemInRepliesByType) {
    start(baseScenario());
    SimConnectHandle h = connect();
    registerProgram(h);
    // The title is given in lower case and is still created, so installed titles are matched
    // without regard to case.
    const std::uint32_t id = createAi(h, "airbus a320 neo lufthansa", "DLH4AB", onGroundAt(50.034, 8.571));
    // Ids of created AI objects are at least 1000, while the user aircraft answers as 1.
    ASSERT_GE(id, 1000u);
    ASSERT_EQ(in.addRemove.size(), 1u);
    // In these tests event 202 announces an added object and 203 a removed one.
    EXPECT_EQ(in.addRemove[0].eventId, 202u);
    EXPECT_EQ(in.addRemove[0].data, id);
    EXPECT_EQ(in.addRemove[0].objectType, ScObjectType::Aircraft);
    EXPECT_EQ(in.assigned.back().requestId, 104u);

    // Request 101 asks for every aircraft within 5000 m. The user and the new AI aircraft each get
    // a reply, and both carry outOf = 2.
    SimConnect_RequestDataOnSimObjectType(h, 101, 404, 5000, ScObjectType::Aircraft);
    ASSERT_TRUE(pumpUntil(h, [&] { return in.data.size() == 2; }));
    // The order of the by-type replies is not fixed, so the AI's reply is picked by its object id.
    const Data& ai = in.data[0].objectId == id ? in.data[0] : in.data[1];
    EXPECT_EQ(ai.id, ScRecvId::SimObjectDataByType);
    EXPECT_EQ(ai.outOf, 2u);
    // The 56 bytes are a double at 0, a double at 8, an int64 at 16 and the 32-byte tail-number
    // string at 24: 24 + 32 = 56.
    ASSERT_EQ(ai.bytes.size(), 56u);
    EXPECT_DOUBLE_EQ(ai.at<double>(0), 7.5);    // standing on the ground at its static CG height
    EXPECT_DOUBLE_EQ(ai.at<double>(8), 360.0);  // ground altitude
    EXPECT_EQ(ai.at<std::int64_t>(16), 1);
    EXPECT_STREQ(ai.bytes.c_str() + 24, "DLH4AB");

    SimConnect_RequestDataOnSimObject(h, 102, 405, id, ScPeriod::Once);
    ASSERT_TRUE(pumpUntil(h, [&] { return in.data.size() == 3; }));
    EXPECT_DOUBLE_EQ(in.data[2].at<double>(0), 7.5);
    // The second field of definition 405 is an angle, given as 1.5° in radians.
    EXPECT_NEAR(in.data[2].at<double>(8), 1.5 * clv::test::simstandin::kPi / 180.0, 1e-12);

    // Far away: outside a radius of 5 km.
    createAi(h, "Boeing 737-800 Ryanair", "RYR1", onGroundAt(51.0, 8.571));
    // The RYR1 aircraft at latitude 51.0 is about 0.966° × 111 km ≈ 107 km from the others. It is
    // left out, so this request again yields two replies, taking the total to 3 + 2 = 5.
    SimConnect_RequestDataOnSimObjectType(h, 101, 404, 5000, ScObjectType::Aircraft);
    ASSERT_TRUE(pumpUntil(h, [&] { return in.data.size() == 5; }));
    EXPECT_EQ(in.data[4].outOf, 2u);
    SimConnect_Close(h);
}

TEST_F(StandIn, RefusesAnUnknownTitleWithExceptionTwentyTwoNamingTheCall) {
    start(baseScenario());
    SimConnectHandle h = connect();
    // The call itself returns kScOk. The refusal arrives later as an exception tied to the packet
    // id read on the next line.
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(h, "Not Installed 747", "BAW1", onGroundAt(50.0, 8.5), 104), kScOk);
    std::uint32_t packet = 0;
    ASSERT_EQ(SimConnect_GetLastSentPacketID(h, &packet), kScOk);
    ASSERT_TRUE(pumpUntil(h, [&] { return !in.exceptions.empty(); }));
    EXPECT_EQ(in.exceptions[0].exception, kScExceptionCreateObjectFailed);
    EXPECT_EQ(in.exceptions[0].sendId, packet);
    EXPECT_TRUE(in.addRemove.empty());
    // A refused creation leaves no AI object behind.
    EXPECT_EQ(sim.command({{"cmd", "status"}})["ai_objects"], 0);
    SimConnect_Close(h);
}

TEST_F(StandIn, PositionBlocksMoveAiObjectsAndBlocksOfAnotherSizeAreRefused) {
    start(baseScenario());
    SimConnectHandle h = connect();
    registerProgram(h);
    const std::uint32_t id = createAi(h, "Boeing 737-800 Ryanair", "RYR1", onGroundAt(50.0, 8.5));
    // The block is eight doubles, 64 bytes. Heading π/2 rad reads back as 90°, and altitude 2360
    // ft over ground at 360 ft gives 2000 ft AGL.
    const double block[8] = {50.1, 8.6, 0.05, -0.1, clv::test::simstandin::kPi / 2, 2360.0, -10.0, 160.0};
    SimConnect_SetDataOnSimObject(h, 402, id, 0, 0, sizeof block, block);
    // 60 bytes is not the 64 the definition expects, so it is refused as invalid data size. Id
    // 4242 was never created, so it is refused as unrecognized. Only the first call moves the
    // object, hence position_updates is 1.
    SimConnect_SetDataOnSimObject(h, 402, id, 0, 0, 60, block);
    SimConnect_SetDataOnSimObject(h, 402, 4242, 0, 0, sizeof block, block);
    ASSERT_TRUE(pumpUntil(h, [&] { return in.exceptions.size() == 2; }));
    EXPECT_EQ(in.exceptions[0].exception, kScExceptionInvalidDataSize);
    EXPECT_EQ(in.exceptions[1].exception, kScExceptionUnrecognizedId);
    json o = object(id);
    EXPECT_DOUBLE_EQ(o["lat"].get<double>(), 50.1);
    EXPECT_DOUBLE_EQ(o["lon"].get<double>(), 8.6);
    EXPECT_NEAR(o["heading_deg"].get<double>(), 90.0, 1e-9);
    EXPECT_DOUBLE_EQ(o["alt_ft"].get<double>(), 2360.0);
    EXPECT_DOUBLE_EQ(o["agl_ft"].get<double>(), 2000.0);
    EXPECT_FALSE(o["on_ground"].get<bool>());
    EXPECT_DOUBLE_EQ(o["true_airspeed_kt"].get<double>(), 160.0);
    EXPECT_EQ(o["position_updates"], 1);
    SimConnect_Close(h);
}

TEST_F(StandIn, RecordsClientEventsPerObjectWithTheirEffects) {
    start(baseScenario());
    SimConnectHandle h = connect();
    registerProgram(h);
    const std::uint32_t id = createAi(h, "Boeing 737-800 Ryanair", "RYR1", onGroundAt(50.0, 8.5));
    SimConnect_AIReleaseControl(h, id, 103);
    // Events 214–216 set the three freezes. The first of them is recorded as
    // FREEZE_LATITUDE_LONGITUDE_SET.
    for (std::uint32_t e : {214u, 215u, 216u}) SimConnect_TransmitClientEvent(h, id, e, 1, 301, 0);
    SimConnect_TransmitClientEvent(h, id, 207, 1, 301, 0);  // nav on
    SimConnect_TransmitClientEvent(h, id, 206, 1, 301, 0);  // beacon on
    SimConnect_TransmitClientEvent(h, id, 213, 0, 301, 0);  // all lights toggle
    // The unmapped event is refused, and the exception's index 2 points at the event-id parameter.
    // It is not counted among the object's events.
    SimConnect_TransmitClientEvent(h, id, 299, 1, 301, 0);  // never mapped
    // Releasing control of the user aircraft is refused as invalid for that object type.
    SimConnect_AIReleaseControl(h, kScObjectIdUser, 103);
    ASSERT_TRUE(pumpUntil(h, [&] { return in.exceptions.size() == 2; }));
    EXPECT_EQ(in.exceptions[0].exception, kScExceptionUnrecognizedId);
    EXPECT_EQ(in.exceptions[0].index, 2u);
    EXPECT_EQ(in.exceptions[1].exception, kScExceptionOperationInvalidForObjectType);
    json o = object(id);
    EXPECT_TRUE(o["released"].get<bool>());
    EXPECT_EQ(o["freeze"], json({{"lat_lon", true}, {"altitude", true}, {"attitude", true}}));
    // After nav and beacon are on, the lights are 0x003. Toggling all ten bits gives 0x003 ^ 0x3FF
    // = 0x3FC, which is every light but those two.
    EXPECT_EQ(o["lights"].get<std::int64_t>(), 0x3FF & ~0x3);  // every light but nav and beacon
    // Six events are recorded: three freezes, nav, beacon and the toggle.
    ASSERT_EQ(o["events"].size(), 6u);
    EXPECT_EQ(o["events"][0], json({{"event", "FREEZE_LATITUDE_LONGITUDE_SET"}, {"data", 1}, {"group", 301}}));
    EXPECT_EQ(o["events"][5]["event"], "ALL_LIGHTS_TOGGLE");
    SimConnect_Close(h);
}

TEST_F(StandIn, RemovesAiObjectsWithObjectRemovedButNeverTheUser) {
    start(baseScenario());
    SimConnectHandle h = connect();
    registerProgram(h);
    const std::uint32_t id = createAi(h, "Boeing 737-800 Ryanair", "RYR1", onGroundAt(50.0, 8.5));
    // Each call fails differently. The AI object is removed with event 203, the user gets
    // invalid-for-type, and 4242 gets unrecognized id.
    SimConnect_AIRemoveObject(h, id, 105);
    SimConnect_AIRemoveObject(h, kScObjectIdUser, 105);
    SimConnect_AIRemoveObject(h, 4242, 105);
    ASSERT_TRUE(pumpUntil(h, [&] { return in.exceptions.size() == 2 && in.addRemove.size() == 2; }));
    EXPECT_EQ(in.addRemove[1].eventId, 203u);
    EXPECT_EQ(in.addRemove[1].data, id);
    EXPECT_EQ(in.exceptions[0].exception, kScExceptionOperationInvalidForObjectType);
    EXPECT_EQ(in.exceptions[1].exception, kScExceptionUnrecognizedId);
    EXPECT_EQ(sim.command({{"cmd", "status"}})["ai_objects"], 0);
    SimConnect_Close(h);
}

// As a real simulator: an AI aircraft is made (announced, its id assigned) the
// scenario's creation delay after the call, and one asked to go stays, and is
// reported, until the removal delay has passed. Without delays both are at once.
TEST_F(StandIn, CreationsAndRemovalsTakeTheTimeTheScenarioGivesThem) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    standin::Scenario s = baseScenario();
    // A 300 ms creation delay and a 1000 ms removal delay are set.
    s.createDelayMs = 300;
    s.removeDelayMs = 1000;
    start(s);
    SimConnectHandle h = connect();
    registerProgram(h);
    const auto created = steady_clock::now();
    const std::uint32_t id = createAi(h, "Boeing 737-800 Ryanair", "RYR1", onGroundAt(50.034, 8.571));
    // createAi waits for the assigned id, so it cannot return before the creation delay has
    // passed.
    EXPECT_GE(steady_clock::now() - created, milliseconds(300));
    ASSERT_EQ(in.addRemove.size(), 1u);
    EXPECT_EQ(in.addRemove[0].data, id);
    EXPECT_EQ(log("SimConnect_AICreateNonATCAircraft")[0]["object_id"], id);

    const auto removed = steady_clock::now();
    SimConnect_AIRemoveObject(h, id, 105);
    // This request is sent right after the removal call, while the object should still exist.
    SimConnect_RequestDataOnSimObjectType(h, 101, 404, 5000, ScObjectType::Aircraft);
    ASSERT_TRUE(pumpUntil(h, [&] { return in.addRemove.size() == 2; }));
    EXPECT_GE(steady_clock::now() - removed, milliseconds(1000));
    EXPECT_EQ(in.addRemove[1].eventId, 203u);
    EXPECT_EQ(in.addRemove[1].data, id);
    // The request that came right after the removal still found it, unless the
    // stand-in took it so late that the removal was due by then (its own clock says).
    const json request = log("SimConnect_RequestDataOnSimObjectType").back();
    const json removal = log("SimConnect_AIRemoveObject").back();
    EXPECT_EQ(removal["removed_after_ms"], 1000);
    // Log times are in seconds. If the request was handled within 1.0 s of the removal, the object
    // was still there, giving the user plus the AI aircraft, 2 objects.
    if (request["t"].get<double>() - removal["t"].get<double>() < 1.0) {
        EXPECT_EQ(request["objects"], 2);
    }
    EXPECT_EQ(sim.command({{"cmd", "status"}})["ai_objects"], 0);

    // Set back to none: at once, as before.
    sim.command({{"cmd", "set_sim"}, {"create_delay_ms", 0}, {"remove_delay_ms", 0}});
    // With both delays at zero, the removal takes effect at once. The request that follows then
    // finds only the user, 1 object.
    const std::uint32_t next = createAi(h, "Boeing 737-800 Ryanair", "RYR2", onGroundAt(50.034, 8.571));
    SimConnect_AIRemoveObject(h, next, 106);
    SimConnect_RequestDataOnSimObjectType(h, 102, 404, 5000, ScObjectType::Aircraft);
    ASSERT_TRUE(pumpUntil(h, [&] { return in.addRemove.size() == 4; }));
    // The log entry of the second by-type request may lag its reply, so the test waits for it
    // before reading it.
    pumpUntilLogged(h, "SimConnect_RequestDataOnSimObjectType", 2);
    EXPECT_EQ(log("SimConnect_RequestDataOnSimObjectType").back()["objects"], 1);
    // A negative delay is refused, and the error names the offending field.
    const json refused = sim.command({{"cmd", "set_sim"}, {"remove_delay_ms", -1}});
    EXPECT_FALSE(refused["ok"].get<bool>());
    EXPECT_NE(refused.value("error", std::string()).find("remove_delay_ms"), std::string::npos) << refused.dump();
    SimConnect_Close(h);
}

TEST_F(StandIn, ParsesHandedOverFlightPlansAndRefusesMissingOrBrokenOnes) {
    TempFolder dir;
    // The departure is written with the &amp; entity and is expected back decoded as "E&GL".
    dir.write("1000.pln",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
              "<FlightPlan.FlightPlan>\n<FPType>IFR</FPType>\n<DepartureID>E&amp;GL</DepartureID>\n"
              "<DestinationID>KJFK</DestinationID>\n</FlightPlan.FlightPlan>\n</SimBase.Document>\n");
    // The XML is cut off mid-element, so it cannot be parsed.
    dir.write("broken.pln", "<SimBase.Document><FlightPlan.FlightPlan><FPType>");
    start(baseScenario());
    SimConnectHandle h = connect();
    const std::uint32_t id = createAi(h, "Boeing 737-800 Ryanair", "RYR1", onGroundAt(50.0, 8.5));
    SimConnect_AISetAircraftFlightPlan(h, id, (dir / "1000.pln").c_str(), 110);
    pumpUntilLogged(h, "SimConnect_AISetAircraftFlightPlan", 1);
    json plan = object(id)["flight_plan"];
    EXPECT_EQ(plan["type"], "IFR");
    EXPECT_EQ(plan["departure"], "E&GL");
    EXPECT_EQ(plan["destination"], "KJFK");

    // Clearing the log leaves exactly the three calls below in it.
    sim.command({{"cmd", "clear_log"}});
    // The path without ".pln" still loads. Only the missing file and the broken file raise
    // LoadFlightplanFailed, so two exceptions are expected.
    SimConnect_AISetAircraftFlightPlan(h, id, (dir / "1000").c_str(), 110);  // the extension may be left out
    SimConnect_AISetAircraftFlightPlan(h, id, (dir / "missing.pln").c_str(), 110);
    SimConnect_AISetAircraftFlightPlan(h, id, (dir / "broken.pln").c_str(), 110);
    ASSERT_TRUE(pumpUntil(h, [&] { return in.exceptions.size() == 2; }));
    EXPECT_EQ(in.exceptions[0].exception, kScExceptionLoadFlightplanFailed);
    EXPECT_EQ(in.exceptions[1].exception, kScExceptionLoadFlightplanFailed);
    json calls = log("SimConnect_AISetAircraftFlightPlan");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FALSE(calls[0].contains("exception"));
    // The first exception belongs to the second call, the missing file, and its sendId matches
    // that call's logged packet.
    EXPECT_EQ(in.exceptions[0].sendId, calls[1]["packet"]);
    SimConnect_Close(h);
}
