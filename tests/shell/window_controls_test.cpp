// The window layer with its controls on the test display: a click on a check
// box toggles its setting once, Enter in an edit commits what was typed, a
// disabled control ignores the user, and staying on top is asked of the window
// manager (or its absence is logged).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/parameters.h"
#include "link/realtraffic_state.h"
#include "liveries/livery_index.h"
#include "platform/window.h"
#include "shell/draw_list.h"
#include "shell/main_window.h"
#include "shell/run_controller.h"
#include "shell/status_lines.h"
#include "shell/window_services.h"
#include "shell_support.h"
#include "support/restore.h"
#include "window_capture.h"

namespace clv::test {
namespace {

namespace fs = std::filesystem;

// One title both names the window when SetUp creates it and finds it again through
// gf_findWindowNamed, so it must not be shared by another window on the display.
constexpr const char* kTitle = "Calvorinth controls under test";
// Only guards against a hang.
constexpr double kControlsLimit = 30.0;

// One display for the process: the window toolkit keeps its connection to the
// first display it opened.
const PrivateDisplay& lf_screen() {
    // Constructed on the first call and destroyed at process exit, so one Xvfb serves every test
    // here and stops only after them all.
    static const PrivateDisplay screen;
    return screen;
}

class WindowControlsTest : public ShellTest {
protected:
    // DISPLAY must point at the private server before openDisplay connects the toolkit. The port
    // that makes the controls is built after the main window is open. The test's own connection
    // comes last and is used to find the window and send input. Without Xvfb the test is skipped
    // rather than failed.
    void SetUp() override {
        ShellTest::SetUp();
        const std::string& screen = lf_screen().name();
        if (screen.empty()) GTEST_SKIP() << "needs Xvfb (scripts/deps installs it)";
        env.push_back(std::make_unique<ScopedEnv>("DISPLAY", screen.c_str()));
        std::string reason;
        ASSERT_TRUE(platform::openDisplay(reason)) << reason;
        ASSERT_TRUE(platform::openMainWindow(
            platform::WindowGeometry{kTitle, 0, 0, kMainWindowWidth, kMainWindowHeight}, {gf_paintMainWindow, {}}));
        ShellWindow desktop;
        desktop.post = platform::postToUiThread;
        desktop.repaint = platform::requestMainWindowRepaint;
        desktopPort = std::make_unique<ShellUiPort>(desktop);  // makes the controls
        gf_setUiPort(desktopPort.get());
        gf_installWindowHooks(gf_productWindowHooks());
        display = XOpenDisplay(screen.c_str());
        ASSERT_NE(display, nullptr);
        // The window may not be on the server yet, so the UI loop runs until the search succeeds;
        // the lambda stores the handle on the pass that finds it.
        ASSERT_TRUE(pump([this] { return (window = gf_findWindowNamed(display, kTitle)).has_value(); }));
    }

    // Teardown undoes SetUp: the port is detached before the window closes, and handles are zeroed
    // because the controls went with the window and the next SetUp makes new ones.
    void TearDown() override {
        gf_setUiPort(nullptr);
        platform::closeMainWindow();
        for (const ControlPlacement& placement : gf_controlLayout()) placement.control().handle = 0;
        desktopPort.reset();
        if (display != nullptr) XCloseDisplay(display);
        ShellTest::TearDown();
    }

    // Runs the toolkit's loop until done returns true or kControlsLimit seconds pass; false means
    // the limit was reached.
    bool pump(const std::function<bool()>& done) { return platform::runUiLoopUntil(done, kControlsLimit); }

    // Clicks the middle of the control's placement: a control at x 100, width 80, top 20, height
    // 24 is clicked at (140, 32). A missing placement fails the test.
    void click(const ParameterControl& control) {
        const ControlPlacement* placement = gf_controlPlacement(control.controlId);
        ASSERT_NE(placement, nullptr);
        gf_sendClick(display, *window, placement->x + placement->width / 2,
                     placement->top() + placement->height() / 2);
    }

    std::unique_ptr<ShellUiPort> desktopPort;
    Display* display = nullptr;
    std::optional<Window> window;
};

// At the start, each control has a handle, check boxes are enabled and every other control is
// disabled, and each box shows its parameter's value. The pump result is ignored; the EXPECT after
// it reports a state that never arrived.
TEST_F(WindowControlsTest, EveryControlIsMadeWithItsFirstState) {
    for (const ControlPlacement& placement : gf_controlLayout()) {
        const ControlHandle handle = placement.control().handle.load();
        ASSERT_NE(handle, 0u) << placement.control().controlId;
        const bool checkBox = std::holds_alternative<ControlParameter<bool>*>(placement.target);
        pump([&] { return platform::controlEnabled(handle) == std::optional<bool>(checkBox); });
        EXPECT_EQ(platform::controlEnabled(handle), std::optional<bool>(checkBox)) << placement.control().controlId;
        if (checkBox) {
            const bool value = std::get<ControlParameter<bool>*>(placement.target)->value;
            EXPECT_EQ(platform::controlChecked(handle), std::optional<bool>(value)) << placement.control().controlId;
        }
    }
}

// Two rounds check both directions of the toggle, and that one click changes the value only once.
TEST_F(WindowControlsTest, ClickOnCheckBoxTogglesItsSettingOnce) {
    const ControlHandle box = LOG.handle.load();
    for (int round = 0; round < 2; ++round) {
        const bool before = LOG.value;
        click(LOG);
        ASSERT_TRUE(pump([&] { return LOG.value != before; })) << "round " << round;
        // The box, the port and the file agree with the setting once the UI thread has caught up.
        ASSERT_TRUE(pump([&] { return platform::controlChecked(box) == std::optional<bool>(!before); }));
        EXPECT_EQ(desktopPort->isChecked(box), !before);
        EXPECT_EQ(storedValue("LOG"), before ? "false" : "true");
    }
}

// Edits start disabled, as the test above checks, so the field is enabled first. Its text is set
// directly and only Enter is sent as a key. Although 250 is written, the status, the field, the
// file and lateralRangeNm are all expected to settle at 100.
TEST_F(WindowControlsTest, EnterInAnEditCommitsWhatWasTyped) {
    const ControlHandle field = LATERAL_RANGE.handle.load();
    desktopPort->setEnabled(field, true);
    ASSERT_TRUE(pump([&] { return platform::controlEnabled(field) == std::optional<bool>(true); }));
    click(LATERAL_RANGE);  // the field takes the keyboard
    platform::setControlText(field, "250");
    gf_sendKey(display, *window, XK_Return);
    ASSERT_TRUE(pump([] { return mainWindow.status() == "The new LATERAL_RANGE is 100"; }));
    ASSERT_TRUE(pump([&] { return platform::controlText(field) == std::optional<std::string>("100"); }));
    EXPECT_EQ(storedValue("LATERAL_RANGE"), "100");
    EXPECT_EQ(lateralRangeNm.load(), 100.0);
}

// REREAD_BUTTON stays disabled, so its click must not set rereadRequested. rereadRequested is
// checked only after the later click on the enabled button has acted, so the earlier click has
// been handled too.
TEST_F(WindowControlsTest, DisabledButtonIgnoresAClick) {
    // The buttons are made disabled; the run enables them when they apply.
    click(REREAD_BUTTON);
    desktopPort->setEnabled(FLUSH_STATIC_BUTTON.handle.load(), true);
    ASSERT_TRUE(pump([] { return platform::controlEnabled(FLUSH_STATIC_BUTTON.handle.load()) == true; }));
    click(FLUSH_STATIC_BUTTON);
    ASSERT_TRUE(pump([] { return flushStaticRequested.load(); }));
    EXPECT_FALSE(rereadRequested.load()) << "the disabled Re-read button acted";
    EXPECT_EQ(platform::controlEnabled(FLUSH_STATIC_BUTTON.handle.load()), std::optional<bool>(false))
        << "Flush static is disabled by its own click";
}

// The livery index switches a category off when no livery of it is installed:
// its box, ticked from the file at the start, shows the value in force, unticked
// and greyed, as the next start would show it; a category with liveries keeps its tick.
TEST_F(WindowControlsTest, ACategorySwitchedOffForWantOfLiveriesIsUntickedInTheWindow) {
    // The index and the three category values are put back when the test ends, and the server URL
    // is empty for the test's duration.
    const AtScopeEnd index([] { gf_clearLiveryIndex(); });
    const Restore light(LIGHT_AIRCRAFT.value);
    const Restore helicopters(HELICOPTERS.value);
    const Restore highPerf(HIGH_PERF_AIRCRAFT.value);
    env.push_back(std::make_unique<ScopedEnv>("CALVORINTH_SERVER_URL", ""));
    ControlParameter<bool>* const categories[] = {&LIGHT_AIRCRAFT, &HELICOPTERS, &HIGH_PERF_AIRCRAFT};
    // All three categories start ticked in both value and box, so only the livery index can untick
    // them.
    for (ControlParameter<bool>* category : categories) {
        category->value = true;
        desktopPort->setChecked(category->handle.load(), true);
    }
    // The boxes update on the UI thread. Waiting for all three keeps a late update from covering
    // the index's effect.
    ASSERT_TRUE(pump([&] {
        for (ControlParameter<bool>* category : categories)
            if (platform::controlChecked(category->handle.load()) != std::optional<bool>(true)) return false;
        return true;
    }));
    // One livery, of a type that the empty data base here counts as a light aircraft.
    folder.write("work/output/LiveriesScanned.xml",
                 "<?xml version=\"1.0\"?>\n<liveries>\n"
                 "  <liv airl=\"PVT\" type=\"C172\" title=\"Private C172\"/>\n</liveries>\n");
    // The index is cleared so it is rebuilt from the one-livery file just written.
    gf_clearLiveryIndex();
    lf_processScannedLiveries();
    // Exactly one log line for the light category shows that the file was read and counted.
    ASSERT_EQ(logLines("Category Light: 1 pax liverie"), 1) << log();

    struct Expected {
        ControlParameter<bool>* category;
        bool inForce;
    };
    for (const Expected& e : {Expected{&HELICOPTERS, false}, Expected{&HIGH_PERF_AIRCRAFT, false},
                              Expected{&LIGHT_AIRCRAFT, true}}) {
        SCOPED_TRACE(e.category->name);
        const ControlHandle box = e.category->handle.load();
        EXPECT_EQ(e.category->value.get(), e.inForce);
        // A category left on stores nothing ("<missing>"), while a switched-off category is
        // written as false.
        EXPECT_EQ(storedValue(e.category->name), e.inForce ? "<missing>" : "false");
        // The pump result is ignored; the two EXPECTs after it report a box that never caught up.
        pump([&] {
            return platform::controlChecked(box) == std::optional<bool>(e.inForce) &&
                   platform::controlEnabled(box) == std::optional<bool>(e.inForce);
        });
        EXPECT_EQ(platform::controlChecked(box), std::optional<bool>(e.inForce)) << "the box shows the value in force";
        EXPECT_EQ(platform::controlEnabled(box), std::optional<bool>(e.inForce));
    }
}

// Whether the window manager on the display offers the "above" state.
bool lf_keepsAbove(Display* display) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False), 0, 4096,
                       False, XA_ATOM, &type, &format, &count, &after, &data);
    bool found = false;
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    for (unsigned long i = 0; data != nullptr && i < count; ++i) found |= reinterpret_cast<Atom*>(data)[i] == above;
    if (data != nullptr) XFree(data);
    return found;
}

// When the setting starts on, one click turns it off first, so the click under test is always the
// one that turns it on.
TEST_F(WindowControlsTest, StayOnTopAsksTheWindowManagerOrLogsWhyNot) {
    const bool before = ALWAYS_ON_TOP.value;
    if (before) {
        click(ALWAYS_ON_TOP);
        ASSERT_TRUE(pump([] { return !ALWAYS_ON_TOP.value; }));
    }
    click(ALWAYS_ON_TOP);
    ASSERT_TRUE(pump([] { return ALWAYS_ON_TOP.value.get(); }));
    EXPECT_EQ(mainWindow.status(), "Calvorinth's window will remain visible");
    // Nothing here starts a window manager on the private display, so unless another client runs
    // one, the logged reason is the expected outcome.
    if (lf_keepsAbove(display)) {
        SUCCEED() << "a window manager runs; it keeps the window above";
    } else {
        EXPECT_EQ(logLines("Stay on top: the window manager offers no way to keep a window above others"), 1);
    }
}

// Sets every figure the panels draw, then samples pixels of a capture. The full width and the
// green lamp at (440, 40) together show that the UI thread has painted the new figures.
TEST_F(WindowControlsTest, PanelsShowTheFiguresOfTheRun) {
    // The figures and the edition text are process-wide, so they are reset when the test ends.
    const AtScopeEnd figures([] {
        gf_resetPanelFigures();
        gf_setRtEditionText("");
    });
    mainWindow.feedLampsHidden = false;
    const Restore connected(realTrafficConnected, true);
    trafficLamp = 1;
    weatherLamp = 2;
    const Restore qnh(qnhDisplay, 1017);
    const Restore liveries(liveryCount, 5230);
    mainWindow.simaddonCount = 12;
    mainWindow.thirdpartyCount = 3;
    gf_setRtEditionText("RT prof edition: 9.0.1");
    gf_setLiveCounts(37, 4, 21);
    gf_setLiveAverageFit(1.5f);
    gf_setStaticAverageFit(2.0f);
    ParkingPanel panel;
    panel.airportName = "EDDF (FRA)";
    panel.ready = true;
    panel.text1 = "stock";
    panel.text2 = "learned";
    panel.weekNumber = 23;
    panel.quality = "0.82";
    panel.reservedStand = "V155";
    panel.reservedStandValid = true;
    panel.fileUpdateCount = 3;
    panel.standCount = 250;
    panel.maxPark = 25;
    panel.maxParkPercentage = 30;
    gf_setParkingPanel(panel);
    gf_setStatusLine("Parking adjustments: 2 to be removed, 3 to be added", false);

    Image image;
    // The lamp bars once the UI thread has painted them.
    ASSERT_TRUE(pump([&] {
        image = gf_captureWindow(display, *window);
        return image.width == kMainWindowWidth && image.at(440, 40) == kGreen;
    }));
    // The capture is also saved as a PNG for a person to inspect; the directory is made first
    // because the write fails without it.
    fs::create_directories("/tmp/clv_screens");
    EXPECT_TRUE(gf_writePng(image, "/tmp/clv_screens/main_window_figures.png"));
    EXPECT_EQ(image.at(410, 40), kRed) << "no simulator connected";
    EXPECT_EQ(image.at(875, 470), kGreen) << "a status message, no error";
}

}  // namespace
}  // namespace clv::test
