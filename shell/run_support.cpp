/*
 * Holds the state every part of a run shares and the small helpers they all use. The waits sleep
 * through the installed timing in pieces and check the stop or close flags between them. Window
 * requests go to the window's repaint and post calls, and a guard turns a failing close-down step
 * into a log line.
 */
#include "shell/run_support.h"

#include <algorithm>
#include <mutex>

#include "core/log.h"
#include "core/stop_flags.h"
#include "core/ui_port.h"
#include "link/traffic_update.h"
#include "shell/run_controller.h"
#include "shell/status_lines.h"

using namespace std::chrono_literals;

clv::RunServices g_runServices;
const clv::RunServices& S = g_runServices;
clv::RunTiming g_runTiming = gf_realTiming();
clv::ShellWindow g_shellWindow;

std::jthread runThreadSlot;
std::jthread simConnectThreadSlot;

namespace {
// Waits are cut into pieces no longer than this, each followed by a look at the stop flags.
constexpr auto kPollPiece = 100ms;
}  // namespace

bool gf_stopSeen() { return stopRequested.load() || userClosedWindow.load(); }

void gf_runSleep(std::chrono::milliseconds d) { g_runTiming.sleep(d); }

// Example: a 250 ms wait sleeps 100, 100 and 50 ms, checking the flags before each piece and once
// more at the end, so a stop raised during the last piece still returns false.
bool gf_waitUnlessStopped(std::chrono::milliseconds d) {
    while (d > 0ms) {
        if (gf_stopSeen()) return false;
        const auto piece = std::min(d, std::chrono::milliseconds(kPollPiece));
        gf_runSleep(piece);
        d -= piece;
    }
    return !gf_stopSeen();
}

bool gf_waitUnlessClosed(std::chrono::milliseconds d) {
    while (d > 0ms) {
        if (closeButtonPressed.load()) return false;
        const auto piece = std::min(d, std::chrono::milliseconds(kPollPiece));
        gf_runSleep(piece);
        d -= piece;
    }
    return !closeButtonPressed.load();
}

void gf_repaint() { gf_uiPort().requestRepaint(); }

void gf_postToUiThread(std::function<void()> call) {
    if (g_shellWindow.post) g_shellWindow.post(std::move(call));
}

void gf_showAndLog(const std::string& text) {
    gf_setStatusLine(text, false);
    gf_log(text);
}

void gf_setFlightRunning(bool running) {
    std::lock_guard lock(runMutex);
    flightRunning = running;
}

// An empty function is skipped without a log line; a std::exception logs its message, anything
// else only the step's name.
void gf_tidyStep(const char* what, const std::function<void()>& step) {
    if (!step) return;
    try {
        step();
    } catch (const std::exception& e) {
        gf_logMarked("Exception in {}: {}", what, e.what());
    } catch (...) {
        gf_logMarked("Exception in {}", what);
    }
}

clv::RunTiming gf_realTiming() {
    return clv::RunTiming{
        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        [](std::chrono::steady_clock::time_point t) { std::this_thread::sleep_until(t); },
    };
}
