#include "shell/application.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <pugixml.hpp>

#include "core/folders.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/product.h"
#include "core/stop_flags.h"
#include "core/ui_port.h"
#include "platform/close_signals.h"
#include "platform/folder_walk.h"
#include "platform/replace_file.h"
#include "platform/window.h"
#include "shell/main_window.h"
#include "shell/run_controller.h"
#include "shell/status_lines.h"

namespace {

constexpr int kStartFailed = 1;

// The stored position; one left at a limit (a window lost off screen) comes
// back at the default.
void lf_loadWindowPosition() {
    // Read as the store reads it: a run as root follows no link of a user's to a
    // file not the user's. The load of the settings logs the values.
    std::string bytes;
    std::string reason;
    if (clv::platform::readWholeFile(g_parametersXmlPath, bytes, reason) != clv::platform::FileRead::Read) return;
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size())) return;
    for (Parameter<int>* p : {&MAIN_WINDOW_X, &MAIN_WINDOW_Y}) {
        p->read(document, false);
        if (p->value != p->min && p->value != p->max) continue;
        p->value = p->def < p->min ? p->min : std::min(p->def, p->max);
        p->save();
    }
}

bool initInstance() {
    std::string reason;
    if (!clv::platform::openDisplay(reason)) {
        gf_log("No display: {}", reason);
        std::fprintf(stderr, "%s: %s\n", clv::kProductName, reason.c_str());
        return false;
    }
    clv::platform::stopAtStartStage("display");
    {
        // A settings file that is a FIFO holds the read for good.
        const clv::platform::StartStep step("the settings file " + g_parametersXmlPath);
        lf_loadWindowPosition();
    }
    const clv::platform::WindowGeometry geometry{clv::kProductName, MAIN_WINDOW_X.value, MAIN_WINDOW_Y.value,
                                         clv::kMainWindowWidth, clv::kMainWindowHeight};
    return clv::platform::openMainWindow(geometry, {gf_paintMainWindow, gf_closeButton});
}

}  // namespace

clv::ShellWindow gf_desktopShellWindow() {
    clv::ShellWindow window;
    window.post = clv::platform::postToUiThread;
    window.repaint = clv::platform::requestMainWindowRepaint;
    window.position = []() -> std::optional<std::pair<int, int>> {
        const auto p = clv::platform::mainWindowPosition();
        if (!p) return std::nullopt;
        return std::pair{p->x, p->y};
    };
    window.setOnTop = clv::platform::setMainWindowOnTop;
    window.quit = clv::platform::quitUiLoop;
    return window;
}

int gf_runApplication(clv::RunServices services) {
    if (!initInstance()) {
        gf_log("initInstance failed");
        return kStartFailed;
    }
    clv::platform::WalkFailure failure;
    {
        const clv::platform::StartStep step("the folder " + g_programDataFolder.string());
        clv::platform::openFolder(g_programDataFolder, true, failure);
    }
    if (failure.refused) {
        // A run as root through a user's link: nothing is made there, and the
        // settings are not saved (their store says so again, with the same reason).
        gf_logMarked("{} is not made: {}", g_programDataFolder.string(), failure.text);
    } else if (failure.error != 0) {
        const std::string reason = std::generic_category().message(failure.error);
        gf_log("Failed to create directory: {}", failure.text);
        std::fprintf(stderr, "%s: cannot create %s: %s\n", clv::kProductName, g_programDataFolder.c_str(),
                     reason.c_str());
        clv::platform::closeMainWindow();
        return kStartFailed;
    }

    const clv::ShellWindow window = gf_desktopShellWindow();
    clv::ShellUiPort port(window);
    gf_setUiPort(&port);
    gf_installShellWindow(window);
    gf_installRunServices(std::move(services), gf_realTiming());
    clv::platform::stopAtStartStage("window");
    // The run is posted first, so that a close is a stop of that run and closes
    // down in order; a close asked during the start is posted behind it.
    window.post(&gf_startRun);
    if (!clv::platform::routeCloseSignals()) {
        gf_logMarked("Close signals cannot be read ({}); they end the program without its closing down",
                     std::strerror(errno));
    }
    // Whoever started us asked for these to be dropped: a user who sends one and
    // sees nothing happen finds why here.
    if (const std::vector<int> ignored = clv::platform::closeSignalsIgnoredAtLaunch(); !ignored.empty()) {
        gf_log("Close signals ignored at launch (nohup, a background job) stay ignored: {}",
               clv::platform::closeSignalNames(ignored));
    }
    clv::platform::stopAtStartStage("routed");

    const int code = clv::platform::runUiLoop();

    gf_stopRunThreads();
    gf_setUiPort(nullptr);
    clv::platform::closeMainWindow();
    return code;
}
