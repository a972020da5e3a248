/*
 * Runs the action bound to a clicked window control. gf_handleCommand looks the control id up in
 * kCommands, runs the first match, logs any exception it throws, and asks for a repaint. Most
 * actions flip a checkbox setting through lf_toggle, which also saves it. They then set or clear
 * the status line and enable or disable related controls. Some also raise request flags that the
 * run thread reads, call a window hook when it is set, or request a NewSettings stop so that the
 * run restarts with the new settings.
 */
#include "shell/commands.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/folders.h"
#include "core/log.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/product.h"
#include "core/run_state.h"
#include "core/stop_flags.h"
#include "core/ui_port.h"
#include "link/realtraffic_state.h"
#include "shell/edit_handlers.h"
#include "shell/main_window.h"
#include "shell/run_controller.h"
#include "shell/status_lines.h"
#include "shell/window_services.h"

namespace fs = std::filesystem;

namespace {

// These delays are passed to gf_requestStop along with a NewSettings stop.
constexpr std::int32_t kSimulatorSwitchDelay = 3;
constexpr std::int32_t kRescanDelay = 2;


// The box takes the state opposite to the one it had, and the setting follows (saved).
bool lf_toggle(ControlParameter<bool>& p) {
    // When the control has a handle, the box's checked state is taken as the current state. With
    // handle 0 the stored value is used instead. The new state is written to both the box and the
    // setting, then saved and returned.
    clv::UiPort& port = gf_uiPort();
    const clv::ControlHandle box = p.handle.load();
    const bool before = box != 0 ? port.isChecked(box) : p.value.get();
    port.setChecked(box, !before);
    p.value = !before;
    p.save();
    return !before;
}

void lf_status(const std::string& text, bool log = false) { gf_setStatusLine(text, log); }

// A warning while the setting is off, nothing while it is on.
void lf_warnWhenOff(ControlParameter<bool>& p, const char* warning) {
    if (lf_toggle(p)) {
        gf_clearStatusLine();
    } else {
        lf_status(warning);
    }
}

// A note while the setting is on, nothing while it is off.
void lf_noteWhenOn(ControlParameter<bool>& p, const std::string& note) {
    if (lf_toggle(p)) {
        lf_status(note);
    } else {
        gf_clearStatusLine();
    }
}

// A parking change is flagged only while parking is active.
void lf_setParkingChangedWhileActive() {
    if (mainWindow.parkingActive) mainWindow.parkingChanged = true;
}

void lf_clearLiveryIndex() {
    if (const auto& clear = gf_windowHooks().clearLiveryIndex) clear();
}

void lf_unblock() {
    if (BLOCK_CALLSIGN.value.empty()) {
        lf_status("Nothing to block or unblock...");
    } else {
        gf_unblockCallsign();
    }
}

// The run thread acts on rereadRequested. The button and the destination field stay disabled;
// emptying the destination enables the button again.
void lf_reread() {
    rereadRequested = true;
    gf_enableControl(REREAD_BUTTON, false);
    gf_enableControl(DESTINATION, false);
}

// The button is disabled so that the flush is asked for only once.
void lf_flushStatic() {
    lf_status("All static parked aircraft will be removed ...");
    flushStaticRequested = true;
    gf_enableControl(FLUSH_STATIC_BUTTON, false);
}

void lf_navLights() {
    const bool on = lf_toggle(NAV_LIGHTS_WHILE_PARKED);
    // The parked aircraft belong to the run thread: it switches their lights.
    if (const auto& lights = gf_windowHooks().parkedNavLights) lights(on);
}

// Switching on keeps the manual range in lateralRangeInUse and computes the range from the flight.
// Switching off restores the kept value. For example, a manual 25 with auto on may show 10, and
// switching auto off brings back 25. Only one of the two edits is enabled at a time.
void lf_autoRange() {
    const bool on = lf_toggle(AUTO_RANGE);
    mainWindow.parkingChanged = true;
    gf_enableControl(LATERAL_RANGE, !on);
    gf_enableControl(AUTO_RANGE_ABOVE_HEIGHT, on);
    if (on) {
        lateralRangeInUse = LATERAL_RANGE.value.get();
        gf_updateRangeLimits();
    } else {
        gf_setLateralRangeNm(lateralRangeInUse.load());
        gf_setIntEdit(LATERAL_RANGE);
        gf_clearStatusLine();
    }
}

// The scanned-liveries file is removed and the livery index and addon scan are reset, and both
// scans are switched on, so the restarted run scans for the other simulator. The install path is
// emptied in memory. When switching to MSFS 2024, RAVUDOVODO24_VERSION is emptied.
void lf_switchSimulator() {
    const bool msfs2020 = lf_toggle(MSFS_2020);
    // An exception thrown here is caught and logged by gf_handleCommand, and the steps below it
    // are then skipped.
    if (fs::exists(g_liveriesScannedFile)) fs::remove(g_liveriesScannedFile);  // a failure throws
    // The run thread may still match with the index and scan airports: both are
    // emptied when it next reaches them, not here.
    lf_clearLiveryIndex();
    if (const auto& reset = gf_windowHooks().resetAddonScan) reset();
    gf_switchOnAndSave(SCAN_AIRPORTS);
    gf_switchOnAndSave(SCAN_LIVERIES);
    const std::string note = fmt::format("Switching Simulator to {}", msfs2020 ? "MSFS 2020" : "MSFS 2024");
    // A standing error (71 asks for this very click) keeps the status line until the
    // restart clears it, and the line would drop the note: the log still says it.
    if (mainWindow.error().empty()) {
        lf_status(note, true);
    } else {
        gf_logIfRunning(note);
    }
    ALL_INSTALL_PATH.value = "";  // in memory only
    gf_setStringEdit(ALL_INSTALL_PATH);
    if (!msfs2020) RAVUDOVODO24_VERSION.set("");
    gf_requestStop(clv::ExitReason::NewSettings, kSimulatorSwitchDelay);
}

// Switched off: the status line is cleared. Switched on while awaitingRealTraffic is set: the
// index is cleared and the run restarts at once to scan. Otherwise the saved setting makes the
// next start scan.
void lf_scanLiveries() {
    if (!lf_toggle(SCAN_LIVERIES)) {
        gf_clearStatusLine();
    } else if (awaitingRealTraffic) {
        lf_clearLiveryIndex();
        lf_status("Your liveries will be scanned", true);
        gf_requestStop(clv::ExitReason::NewSettings, kRescanDelay);
    } else {
        lf_status(fmt::format("Your liveries will be scanned at the next start of {}, recommended after you have "
                              "add/removed AI aircraft models/liveries",
                              clv::kProductName));
    }
}

// Works like lf_scanLiveries, but there is no index to clear here.
void lf_scanAirports() {
    if (!lf_toggle(SCAN_AIRPORTS)) {
        gf_clearStatusLine();
    } else if (awaitingRealTraffic) {
        lf_status("Your airports will be scanned", true);
        gf_requestStop(clv::ExitReason::NewSettings, kRescanDelay);
    } else {
        lf_status(fmt::format(
            "Your airports will be scanned at the next start of {}, recommended after you have add/removed airports",
            clv::kProductName));
    }
}

void lf_ligAutomatic() {
    const bool on = lf_toggle(LIG_AUTOMATIC);
    if (on) {
        gf_clearStatusLine();
    } else {
        lf_status("The liveries defined by your lfolder parameters will be scanned");
    }
    // AI_PACKAGE_ORDER is enabled only while LIG_AUTOMATIC is on.
    gf_enableControl(AI_PACKAGE_ORDER, on);
}

void lf_initialLoadOnly() {
    lf_noteWhenOn(INITIAL_LOAD_ONLY,
                  "Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes");
    lf_setParkingChangedWhileActive();
}

void lf_alwaysOnTop() {
    const bool on = lf_toggle(ALWAYS_ON_TOP);
    if (on) {
        lf_status(fmt::format("{}'s window will remain visible", clv::kProductName));
    } else {
        gf_clearStatusLine();
    }
    if (const auto& setOnTop = gf_windowHooks().setOnTop) setOnTop(on);
}

void lf_guidChanges() {
    // This setting is flipped through gf_toggleCheckboxParameter, not lf_toggle, and the new value
    // is read back afterwards.
    gf_toggleCheckboxParameter(GUID_CHANGES.controlId, GUID_CHANGES);
    if (GUID_CHANGES.value) {
        gf_clearStatusLine();
    } else {
        lf_status("Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!");
    }
}

// Pairs a control with its action; a click is matched through control->controlId.
struct Command {
    const ParameterControl* control;
    void (*action)();
};

// In the order in which the ids are tested.
const Command kCommands[] = {
    {&UNBLOCK_BUTTON, lf_unblock},
    {&REREAD_BUTTON, lf_reread},
    {&FLUSH_STATIC_BUTTON, lf_flushStatic},
    {&NAV_LIGHTS_WHILE_PARKED, lf_navLights},
    {&AUTO_RANGE, lf_autoRange},
    {&MSFS_2020, lf_switchSimulator},
    {&CALLSIGN_OBJECTIDS, [] { lf_toggle(CALLSIGN_OBJECTIDS); }},
    {&SCAN_LIVERIES, lf_scanLiveries},
    {&SCAN_AIRPORTS, lf_scanAirports},
    {&LIG_AUTOMATIC, lf_ligAutomatic},
    {&LIG_PRIORITIZE,
     [] { lf_noteWhenOn(LIG_PRIORITIZE, "Liveries in lower lfolders that are already available will be skipped"); }},
    {&PARK_SOFT,
     [] {
         // Each of these parking options asks for a parking renewal. That request does nothing
         // while parking is not active.
         lf_toggle(PARK_SOFT);
         gf_requestParkingRenewal();
     }},
    {&PARK_FAKE,
     [] {
         lf_toggle(PARK_FAKE);
         gf_requestParkingRenewal();
     }},
    {&WEEK,
     [] {
         lf_toggle(WEEK);
         gf_requestParkingRenewal();
     }},
    {&INITIAL_LOAD_ONLY, lf_initialLoadOnly},
    {&COLLISION_LIVE_PARKED_GND,
     [] {
         lf_warnWhenOff(COLLISION_LIVE_PARKED_GND,
                        "Be aware, no collision avoidance with live aircraft vs parked static on the ground");
     }},
    {&COLLISION_USER_GND,
     [] { lf_warnWhenOff(COLLISION_USER_GND, "Be aware, no collision avoidance with user aircraft on the ground"); }},
    {&COLLISION_USER_AIR,
     [] { lf_warnWhenOff(COLLISION_USER_AIR, "Be aware, no collision avoidance with user aircraft in the air"); }},
    {&SUPPRESS_STUB, [] { lf_noteWhenOn(SUPPRESS_STUB, "Exclude FSLTL-liveries titles ending with _STUB from scan"); }},
    {&LOG, [] { lf_toggle(LOG); }},
    {&LIGHT_AIRCRAFT, [] { lf_toggle(LIGHT_AIRCRAFT); }},
    {&HELICOPTERS, [] { lf_toggle(HELICOPTERS); }},
    {&HIGH_PERF_AIRCRAFT, [] { lf_toggle(HIGH_PERF_AIRCRAFT); }},
    {&ALWAYS_ON_TOP, lf_alwaysOnTop},
    {&AEROWINX,
     [] {
         lf_noteWhenOn(AEROWINX,
                       fmt::format("Note: This mode is for Aerowinx PSX users only, please re-start {}",
                                   clv::kProductName));
     }},
    {&STRAIGHT_PBS_ONLY, [] { lf_toggle(STRAIGHT_PBS_ONLY); }},
    {&LEARN_SOFT,
     [] {
         // A change to LEARN_SOFT is flagged to parking only while parking is active.
         lf_toggle(LEARN_SOFT);
         lf_setParkingChangedWhileActive();
     }},
    {&GUID_CHANGES, lf_guidChanges},
};

}  // namespace

// Searches the table in order and stops at the first entry whose id matches. It returns true only
// when no entry matched. A repaint is asked for in either case.
bool gf_handleCommand(std::uint16_t controlId) {
    const Command* found = nullptr;
    for (const Command& command : kCommands) {
        if (command.control->controlId == controlId) {
            found = &command;
            break;
        }
    }
    if (found != nullptr) {
        try {
            found->action();
        } catch (const std::exception& e) {
            // A throwing action is logged and does not leave the handler.
            gf_logMarked("{} exception {}", "lf_HandleWMCOMMAND", e.what());
        }
    }
    // The options panel shows the new states.
    gf_uiPort().requestRepaint();
    return found == nullptr;
}
