/*
 * Closes a run down and then either starts the next run or quits. gf_closingDown logs the exit
 * reason, marks the flight as not running, asks the SimConnect thread slot to stop, and runs each
 * tidy step through gf_tidyStep. On a SystemError it first waits until the window is closed or the
 * reason changes. The reason and the close button then decide on a restart: a restart may switch
 * the rescans off, counts down, and resets the shared run state. Finally gf_startRun or
 * gf_saveAndQuit is posted to the UI thread.
 */
#include "shell/run_support.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/parameters.h"
#include "core/product.h"
#include "core/run_state.h"
#include "core/stop_flags.h"
#include "core/text.h"
#include "link/realtraffic_state.h"
#include "shell/main_window.h"
#include "shell/status_lines.h"


#include "shell/run_controller.h"

using namespace std::chrono_literals;
using clv::ExitReason;

namespace {

// Shows one status line per second, for example 3, 2, then 1 for a delay of 3. A delay below 1
// gives no wait at all, and a close during the wait ends it early.
void lf_restartCountdown() {
    const std::int32_t delay = restartDelay;
    if (delay < 1) return;
    gf_log("Restarting after {} seconds\n\n\n\n\n", delay);
    for (std::int32_t s = delay; s >= 1; --s) {
        gf_setStatusLine(fmt::format("Restarting after {} second{}", s, gf_plural(s)), false);
        if (!gf_waitUnlessClosed(1s)) return;
    }
}

// Puts the shared run state back to its starting values so that the next gf_startRun begins like a
// first run. The feed, the simulator link, the engine and the window are reset, the stop flags and
// request flags are cleared, and awaitingRealTraffic is raised again.
void lf_resetRunState() {
    gf_tidyStep("gf_resetTrafficFeed", S.feed.resetTrafficFeed);
    gf_tidyStep("the simulator link's reset", S.sim.resetSimLink);
    gf_tidyStep("gf_stopTraffic", S.engine.stopTraffic);
    gf_resetMainWindowState();
    gf_tidyStep("the window's reset", S.window.resetDisplay);
    gf_clearStopFlags();
    readerError = false;
    // The readers start anew with the next run, and say again if they fail.
    gf_setNotice(clv::Notice::TrafficReader, "");
    gf_setNotice(clv::Notice::QnhReader, "");
    flightPaused = false;
    rtProfessional = false;
    renewalRequested = false;
    dataStepCounter = 0;
    renewalPhase = 0;
    blockCallsignRequested = false;
    awaitingRealTraffic = true;
    callsign2ObjectIdRequested = false;
    // The next run starts with a lateral range inside min..max, and the copies are refreshed from
    // that value.
    LATERAL_RANGE.value = gf_clampToLimits(LATERAL_RANGE.value.get(), LATERAL_RANGE);
    gf_refreshLateralRangeCopies();
}

}  // namespace

void gf_closingDown() {
    gf_log("Exiting: {}", clv::exitReasonName(exitReason));
    gf_setFlightRunning(false);
    // Only a stop is requested here; the thread is not joined at this point.
    if (simConnectThreadSlot.joinable()) simConnectThreadSlot.request_stop();
    gf_tidyStep("gf_stopReaders", S.feed.stopReaders);
    gf_runSleep(500ms);
    gf_tidyStep("gf_closeRealTrafficLink", S.feed.closeRealTrafficLink);
    if (exitReason == ExitReason::SystemError) {
        // A user error leaves the stop open, so the window's fix for it (a new
        // install path) can still turn the wait into a restart.
        while (!userClosedWindow && !closeButtonPressed && exitReason == ExitReason::SystemError) gf_runSleep(500ms);
        // Either the window was closed while the reason stayed SystemError, or the close button
        // ended the wait. If the reason changed to a restart and the close button was not pressed,
        // nothing is logged.
        if (exitReason == ExitReason::SystemError || closeButtonPressed) {
            gf_showAndLog(fmt::format("User closed {}", clv::kProductName));
        }
    }
    // Ground traffic is cleared only when both hooks are set and parkAirportSet returns true.
    gf_tidyStep("gf_clearGroundTraffic", [] {
        if (S.airports.parkAirportSet && S.airports.parkAirportSet()) gf_callIfSet(S.airports.clearGroundTraffic);
    });
    gf_tidyStep("the remembered liveries", S.engine.clearRememberedTitles);
    gf_tidyStep("gf_removeFlightPlanFolder", S.sim.removeFlightPlanFolder);
    // The destination and the blocked callsign are emptied through set, so the next start begins
    // without either of them.
    gf_tidyStep("saving DESTINATION", [] { DESTINATION.set(""); });
    gf_tidyStep("saving BLOCK_CALLSIGN", [] { BLOCK_CALLSIGN.set(""); });
    gf_tidyStep("the blocked callsigns", S.engine.clearBlockedCallsigns);
    gf_tidyStep("gf_livMatchingSummary", S.liveries.livMatchingSummary);
    gf_tidyStep("gf_logNoMatchList", S.liveries.logNoMatchList);

    const ExitReason reason = exitReason;
    // The close button always wins over a restart.
    bool restart = clv::exitReasonRestarts(reason) && !closeButtonPressed;
    if (restart) {
        restartPending = true;
        gf_clearErrorText();
        gf_clearStatusLine();
        gf_showAndLog("Prepare for a restart ...");
        // A rescan asked from the window is itself a NewSettings stop, so that restart keeps the
        // scan settings as they are. Every other restart switches both scans off.
        if (reason != ExitReason::NewSettings) {
            gf_tidyStep("switching the rescans off", [] {
                SCAN_LIVERIES.value = false;
                SCAN_LIVERIES.save();
                SCAN_AIRPORTS.value = false;
                SCAN_AIRPORTS.save();
            });
        }
        lf_restartCountdown();
        // A close pressed during the countdown turns the restart into a quit.
        restart = !closeButtonPressed;
        if (restart) lf_resetRunState();
    }
    if (!restart) {
        restartPending = false;
        if (reason == ExitReason::NewFlight) {
            gf_showAndLog(fmt::format("New flight detected, {} will close, please restart manually ...",
                                      clv::kProductName));
            gf_waitUnlessClosed(10s);
        } else if (reason == ExitReason::SimDataNotUnderstood) {
            // The status line the link left says why; the log names what was refused.
            gf_waitUnlessClosed(10s);
        }
    }
    // The choice is carried out on the UI thread.
    gf_postToUiThread(restart ? &gf_startRun : &gf_saveAndQuit);
}
