// The check boxes and buttons: each click toggles and saves its setting once,
// shows its message, and hands what acts on the run's data to the run thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/parameters.h"
#include "core/run_state.h"
#include "core/stop_flags.h"
#include "link/realtraffic_state.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/run_controller.h"
#include "handler_support.h"

namespace clv::test {
namespace {

namespace fs = std::filesystem;

// One check box under test, with the status line each direction of its click must leave behind.
struct ToggleCase {
    // The parameter whose box is clicked; its value, its check mark and its entry in the
    // parameters file must all flip together on each click.
    ControlParameter<bool>* box;
    // The status line after the click that switched it on, and off; "" cleared,
    // nullptr left as it was.
    const char* statusOn;
    const char* statusOff;
};

// Each box is clicked twice from whatever value it starts with, so both directions are checked.
// The second click puts the value back, which leaves the parameters as they began and gives the
// ALWAYS_ON_TOP check after the loop its expected order.
TEST_F(HandlerTest, EachClickTogglesSavesAndReportsOnce) {
    // Entries with nullptr in both directions must leave the status line untouched. An empty
    // string means that direction clears the line. For example, LIG_AUTOMATIC starts on, so its
    // first click shows the scan message and its second clears the line.
    const std::vector<ToggleCase> cases{
        {&LOG, nullptr, nullptr},
        {&LIGHT_AIRCRAFT, nullptr, nullptr},
        {&HELICOPTERS, nullptr, nullptr},
        {&HIGH_PERF_AIRCRAFT, nullptr, nullptr},
        {&CALLSIGN_OBJECTIDS, nullptr, nullptr},
        {&STRAIGHT_PBS_ONLY, nullptr, nullptr},
        {&LIG_AUTOMATIC, "", "The liveries defined by your lfolder parameters will be scanned"},
        {&LIG_PRIORITIZE, "Liveries in lower lfolders that are already available will be skipped", ""},
        {&INITIAL_LOAD_ONLY, "Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes",
         ""},
        {&COLLISION_LIVE_PARKED_GND, "",
         "Be aware, no collision avoidance with live aircraft vs parked static on the ground"},
        {&COLLISION_USER_GND, "", "Be aware, no collision avoidance with user aircraft on the ground"},
        {&COLLISION_USER_AIR, "", "Be aware, no collision avoidance with user aircraft in the air"},
        {&SUPPRESS_STUB, "Exclude FSLTL-liveries titles ending with _STUB from scan", ""},
        {&ALWAYS_ON_TOP, "Calvorinth's window will remain visible", ""},
        {&AEROWINX, "Note: This mode is for Aerowinx PSX users only, please re-start Calvorinth", ""},
        {&GUID_CHANGES, "", "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!"},
        {&LEARN_SOFT, nullptr, nullptr},
    };
    for (const ToggleCase& c : cases) {
        // The value is read again before each click, so the expected status is taken from the
        // direction this click goes. Click 0 with before true switches the box off and expects
        // statusOff; click 1 then expects statusOn.
        for (int click = 0; click < 2; ++click) {
            SCOPED_TRACE(testing::Message() << c.box->name << " click " << click);
            // A message left by the click before shows that the next one replaced it.
            gf_setStatusLine("before the click", false);
            const bool before = c.box->value;
            // click() returns false when the command was handled. Edits and unknown ids return
            // true, as the last test shows.
            EXPECT_FALSE(this->click(*c.box));
            EXPECT_EQ(c.box->value, !before);
            EXPECT_EQ(checked(*c.box), !before);
            // The stored text is the new value, so a click that switches the box on must write
            // "true".
            EXPECT_EQ(storedValue(c.box->name), before ? "false" : "true");
            const char* status = before ? c.statusOff : c.statusOn;
            // A nullptr expectation means the marker written before the click must still be on the
            // line.
            EXPECT_EQ(mainWindow.status(), status != nullptr ? status : "before the click");
        }
    }
    // The hook records one value per click. After the two clicks ALWAYS_ON_TOP is back at its
    // start, so the first call carried the negated value and the second the value itself.
    EXPECT_EQ(hooks.onTop, (std::vector<bool>{!ALWAYS_ON_TOP.value, ALWAYS_ON_TOP.value}));
}

TEST_F(HandlerTest, UnblockWithoutABlockedCallsignChangesNothing) {
    // With nothing blocked, the button still counts as handled and reports it. It posts no request
    // to the run.
    EXPECT_FALSE(click(UNBLOCK_BUTTON));
    EXPECT_EQ(mainWindow.status(), "Nothing to block or unblock...");
    EXPECT_FALSE(blockCallsignRequested.load());

    // The typed callsign is committed upper-cased, which the message below shows. Committing it
    // raises the request flag, so the flag is reset here to prove that the unblock raises it
    // again.
    type(BLOCK_CALLSIGN, "baw123");
    blockCallsignRequested = false;
    EXPECT_FALSE(click(UNBLOCK_BUTTON));
    EXPECT_EQ(mainWindow.status(), "no more blocking of live aircraft \"BAW123\"");
    // Unblocking empties the stored callsign, and the button is disabled once nothing is blocked.
    EXPECT_EQ(storedValue("BLOCK_CALLSIGN"), "");
    EXPECT_TRUE(blockCallsignRequested.load());
    EXPECT_FALSE(enabled(UNBLOCK_BUTTON));
}

TEST_F(HandlerTest, RereadAndFlushStaticAreRequestsToTheRun) {
    // All three controls are enabled first, so any disabling seen afterwards can only come from
    // the clicks.
    for (const ParameterControl* c : {static_cast<const ParameterControl*>(&REREAD_BUTTON),
                                      static_cast<const ParameterControl*>(&DESTINATION),
                                      static_cast<const ParameterControl*>(&FLUSH_STATIC_BUTTON)}) {
        port->setEnabled(c->handle.load(), true);
    }
    // The click only raises a flag for the run thread. The reread button and the destination edit
    // are disabled at once.
    click(REREAD_BUTTON);
    EXPECT_TRUE(rereadRequested.load());
    EXPECT_FALSE(enabled(REREAD_BUTTON));
    EXPECT_FALSE(enabled(DESTINATION));

    // Flushing is likewise a flag for the run. Its button is disabled and the removal is announced
    // on the status line.
    click(FLUSH_STATIC_BUTTON);
    EXPECT_TRUE(flushStaticRequested.load());
    EXPECT_FALSE(enabled(FLUSH_STATIC_BUTTON));
    EXPECT_EQ(mainWindow.status(), "All static parked aircraft will be removed ...");
}

// Each click hands the new value to the run-thread hook instead of switching lights itself. The
// two clicks record both values in order, and the stored value ends where it began, for example
// "true" when it started on.
TEST_F(HandlerTest, NavLightsOfParkedAircraftAreSwitchedByTheRunThread) {
    const bool before = NAV_LIGHTS_WHILE_PARKED.value;
    click(NAV_LIGHTS_WHILE_PARKED);
    click(NAV_LIGHTS_WHILE_PARKED);
    EXPECT_EQ(hooks.navLights, (std::vector<bool>{!before, before}));
    EXPECT_EQ(storedValue("NAV_LIGHTS_WHILE_PARKED"), before ? "true" : "false");
}

TEST_F(HandlerTest, AutoRangeOffBringsTheKeptRangeBack) {
    // AUTO_RANGE starts on, so LATERAL_RANGE holds the automatic value while lateralRangeInUse
    // keeps the user's own range.
    ASSERT_TRUE(AUTO_RANGE.value);
    lateralRangeInUse = 25;
    // Switching off restores 25 everywhere: the parameter, the shared nautical miles, the metres
    // (25 × 1852 = 46300) and the field text. The edit becomes usable, the height box is disabled
    // and the parking is told of the change.
    click(AUTO_RANGE);  // off
    EXPECT_EQ(LATERAL_RANGE.value, 25);
    EXPECT_EQ(lateralRangeNm.load(), 25.0);
    EXPECT_EQ(lateralRangeMeters.load(), 25 * 1852);
    EXPECT_EQ(fieldText(LATERAL_RANGE), "25");
    EXPECT_TRUE(enabled(LATERAL_RANGE));
    EXPECT_FALSE(enabled(AUTO_RANGE_ABOVE_HEIGHT));
    EXPECT_TRUE(mainWindow.parkingChanged.load());

    // While the box is off, the typed 60 becomes the user's range.
    type(LATERAL_RANGE, "60");
    hooks.user = UserAcFix{true, 0.0, LatLon{47.0, 8.0}};  // on the ground
    // Switching back on keeps 60 in lateralRangeInUse. LATERAL_RANGE takes the automatic 10 that
    // an aircraft on the ground gets, as in the range table of the edit tests.
    click(AUTO_RANGE);  // on: the typed range is kept, the automatic one is used
    EXPECT_EQ(lateralRangeInUse.load(), 60);
    EXPECT_EQ(LATERAL_RANGE.value, 10);
    EXPECT_FALSE(enabled(LATERAL_RANGE));
    EXPECT_TRUE(enabled(AUTO_RANGE_ABOVE_HEIGHT));
}

TEST_F(HandlerTest, SimulatorSwitchLeavesTheLiveryIndexToTheRunThread) {
    // A scanned-liveries file is put in place so that the switch can be seen deleting it.
    fs::create_directories(g_liveriesScannedFile.parent_path());
    folder.write((fs::path("work") / g_liveriesScannedFile).string(), "<liveries/>");
    // Rescans off, a version and an install path set: each of these must be reset by the switch.
    SCAN_LIVERIES.value = false;
    SCAN_AIRPORTS.value = false;
    RAVUDOVODO24_VERSION.set("1.2.3");
    ALL_INSTALL_PATH.value = "/sim/2020";
    ASSERT_TRUE(MSFS_2020.value);

    // Switching off the 2020 box selects 2024. One click must delete the file and post one index
    // clear and one addon-scan reset. It must switch both rescans on and save them, then report
    // and log once. It empties the install path and the stored version, and requests a stop for
    // new settings after 3 seconds.
    click(MSFS_2020);
    EXPECT_FALSE(MSFS_2020.value);
    EXPECT_EQ(storedValue("MSFS_2020"), "false");
    EXPECT_FALSE(fs::exists(g_liveriesScannedFile));
    EXPECT_EQ(hooks.liveryIndexClears, 1) << "a request; the UI thread leaves the index alone";
    EXPECT_EQ(hooks.addonScanResets, 1);
    for (ControlParameter<bool>* rescan : {&SCAN_LIVERIES, &SCAN_AIRPORTS}) {
        EXPECT_TRUE(rescan->value);
        EXPECT_TRUE(checked(*rescan));
        EXPECT_EQ(storedValue(rescan->name), "true");
    }
    EXPECT_EQ(mainWindow.status(), "Switching Simulator to MSFS 2024");
    EXPECT_EQ(logLines("Switching Simulator to MSFS 2024"), 1);
    EXPECT_EQ(ALL_INSTALL_PATH.value.get(), "");
    EXPECT_EQ(fieldText(ALL_INSTALL_PATH), "");
    // The stored version is emptied only when switching to 2024; switching back keeps it, as the
    // end of this test shows.
    EXPECT_EQ(storedValue("RAVUDOVODO24_VERSION"), "");
    EXPECT_TRUE(stopRequested.load());
    EXPECT_EQ(exitReason.load(), ExitReason::NewSettings);
    EXPECT_EQ(restartDelay.load(), 3);

    // Back before the restart: the box follows the click, the stop stays as it was.
    RAVUDOVODO24_VERSION.set("1.2.3");
    // The stop from the first switch is not undone. Only the box, the status and the kept version
    // are checked.
    click(MSFS_2020);
    EXPECT_TRUE(MSFS_2020.value);
    EXPECT_TRUE(checked(MSFS_2020));
    EXPECT_EQ(mainWindow.status(), "Switching Simulator to MSFS 2020");
    EXPECT_EQ(storedValue("RAVUDOVODO24_VERSION"), "1.2.3") << "kept when switching to MSFS 2020";
}

TEST_F(HandlerTest, SimulatorSwitchUnderAStandingErrorIsLoggedAndTheErrorStaysUntilTheRestart) {
    const std::string wrongSim =
        "71: MSFS 2024 is running ..., switch Sim or toggle the Install path checkbox of Calvorinth";
    // With an error standing, the switch still completes. Its message goes only to the log and the
    // status line stays empty.
    gf_showError(wrongSim);
    ASSERT_TRUE(MSFS_2020.value);

    click(MSFS_2020);
    EXPECT_FALSE(MSFS_2020.value);
    EXPECT_EQ(logLines("Switching Simulator to MSFS 2024"), 1);
    EXPECT_EQ(mainWindow.error(), wrongSim) << "the restart's closing down clears it";
    EXPECT_EQ(mainWindow.status(), "");
    EXPECT_TRUE(stopRequested.load());
    EXPECT_EQ(exitReason.load(), ExitReason::NewSettings);
}

TEST_F(HandlerTest, SecondStopKeepsTheFirstReasonAndDelay) {
    SCAN_LIVERIES.value = false;
    port->setChecked(SCAN_LIVERIES.handle.load(), false);
    // With awaitingRealTraffic set, switching the livery rescan on requests a restart after 2
    // seconds.
    awaitingRealTraffic = true;
    click(SCAN_LIVERIES);  // restart after 2 seconds
    // The second stop request finds one already pending and must not replace its reason or its
    // 2-second delay with its own 3.
    click(MSFS_2020);      // would restart after 3
    EXPECT_EQ(exitReason.load(), ExitReason::NewSettings);
    EXPECT_EQ(restartDelay.load(), 2);
}

TEST_F(HandlerTest, FailingSimulatorSwitchIsLoggedAndStopsThere) {
    // A folder where the file should be cannot be removed as a file.
    folder.write((fs::path("work") / g_liveriesScannedFile / "blocker").string(), "x");
    SCAN_LIVERIES.value = false;
    // The failure is caught and logged once, and the click still counts as handled. Everything
    // after the deletion is skipped: no index clear, no rescan switched on and no stop.
    EXPECT_FALSE(click(MSFS_2020)) << "handled all the same";
    EXPECT_EQ(logLines("===> lf_HandleWMCOMMAND exception "), 1);
    EXPECT_EQ(hooks.liveryIndexClears, 0) << "the rest of the action is skipped";
    EXPECT_FALSE(SCAN_LIVERIES.value);
    EXPECT_FALSE(stopRequested.load());
}

TEST_F(HandlerTest, RescansRestartOnlyBeforeRealTrafficConnected) {
    // awaiting sets awaitingRealTraffic. restart says whether a stop with a 2-second delay
    // follows. indexClears counts the index clears posted.
    struct RescanCase {
        ControlParameter<bool>* box;
        bool awaiting;
        const char* status;
        bool restart;
        int indexClears;
    };
    const std::vector<RescanCase> cases{
        {&SCAN_LIVERIES, true, "Your liveries will be scanned", true, 1},
        {&SCAN_LIVERIES, false,
         "Your liveries will be scanned at the next start of Calvorinth, recommended after you have add/removed AI "
         "aircraft models/liveries",
         false, 0},
        {&SCAN_AIRPORTS, true, "Your airports will be scanned", true, 0},
        {&SCAN_AIRPORTS, false,
         "Your airports will be scanned at the next start of Calvorinth, recommended after you have add/removed "
         "airports",
         false, 0},
    };
    for (const RescanCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box->name << (c.awaiting ? " before" : " after") << " RealTraffic");
        // Each case starts with no stop and no counted clears, so an earlier case cannot satisfy
        // its expectations.
        gf_clearStopFlags();
        hooks.liveryIndexClears = 0;
        awaitingRealTraffic = c.awaiting;
        // Value and check mark are both forced off, so the click switches the box on.
        c.box->value = false;
        port->setChecked(c.box->handle.load(), false);
        click(*c.box);
        EXPECT_TRUE(c.box->value);
        EXPECT_EQ(storedValue(c.box->name), "true");
        EXPECT_EQ(mainWindow.status(), c.status);
        EXPECT_EQ(stopRequested.load(), c.restart);
        if (c.restart) {
            EXPECT_EQ(restartDelay.load(), 2);
        }
        // Only the livery rescan before the feed connects posts an index clear, and exactly one.
        EXPECT_EQ(hooks.liveryIndexClears, c.indexClears);

        // Switching off again clears the status line.
        click(*c.box);  // off again
        EXPECT_EQ(mainWindow.status(), "");
    }
}

TEST_F(HandlerTest, ParkingBoxesRenewTheStaticAircraftWhileParkingIsActive) {
    // Each box asks for a renewal only while parking is active. The first click, inactive, posts
    // nothing; the second, active, posts the renewal and flags the parking change.
    for (ControlParameter<bool>* box : {&PARK_SOFT, &PARK_FAKE, &WEEK}) {
        SCOPED_TRACE(box->name);
        mainWindow.parkingActive = false;
        renewalRequested = false;
        click(*box);
        EXPECT_FALSE(renewalRequested.load());
        mainWindow.parkingActive = true;
        click(*box);
        EXPECT_TRUE(renewalRequested.load());
        EXPECT_TRUE(mainWindow.parkingChanged.load());
    }
    mainWindow.parkingActive = false;
    mainWindow.parkingChanged = false;
    // LEARN_SOFT flags a parking change only while parking is active. No renewal is checked for
    // it.
    click(LEARN_SOFT);
    EXPECT_FALSE(mainWindow.parkingChanged.load());
    mainWindow.parkingActive = true;
    click(LEARN_SOFT);
    EXPECT_TRUE(mainWindow.parkingChanged.load());
}

TEST_F(HandlerTest, LiveryFolderChoiceEnablesThePackageOrder) {
    ASSERT_TRUE(LIG_AUTOMATIC.value);
    // LIG_AUTOMATIC starts on. Switching it off disables the package order and switching it back
    // enables it.
    click(LIG_AUTOMATIC);
    EXPECT_FALSE(enabled(AI_PACKAGE_ORDER));
    click(LIG_AUTOMATIC);
    EXPECT_TRUE(enabled(AI_PACKAGE_ORDER));
}

TEST_F(HandlerTest, IdsOfEditsAndStrangersAreNotHandled) {
    const std::string before = readFile(g_parametersXmlPath);
    // True means not handled. An edit's id and the unknown id 1234 must leave the parameters file
    // byte for byte unchanged and put nothing on the status line.
    EXPECT_TRUE(click(LATERAL_RANGE));  // an edit's notifications come as commands too
    EXPECT_TRUE(gf_handleCommand(1234));
    EXPECT_EQ(readFile(g_parametersXmlPath), before);
    EXPECT_EQ(mainWindow.status(), "");
}

}  // namespace
}  // namespace clv::test
