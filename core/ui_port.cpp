/*
 * Records UI requests in the null port and sends the free functions to whichever port is
 * installed. Each NullUiPort member takes the one mutex, so setters from any thread and the test
 * readers see consistent lists, maps and counters. Logging and posted calls run after the lock is
 * released. The installed port sits in an atomic pointer that is read on every call, so
 * gf_setUiPort can swap it while other threads forward; a null pointer falls back to the single
 * process-wide NullUiPort.
 */
#include "core/ui_port.h"

#include <atomic>
#include <utility>

#include "core/log.h"

namespace clv {

// Every line is kept, even while an error stands. The lock is released before logging, so the log
// call never runs under it.
void NullUiPort::setStatusLine(const std::string& text, bool log) {
    {
        std::lock_guard lock(mutex_);
        status_.push_back(text);
    }
    if (log) gf_logIfRunning(text);
}

void NullUiPort::showError(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        errors_.push_back(text);
    }
    gf_logIfRunning("Error " + text);
}

// An empty text removes the line of that kind, so notice() returns empty again. There is one entry
// per kind, and the last text wins.
void NullUiPort::setNotice(Notice kind, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (text.empty()) {
        notices_.erase(kind);
    } else {
        notices_[kind] = text;
    }
}

void NullUiPort::setChecked(ControlHandle control, bool checked) {
    // Handle 0 names no control and is ignored; any other handle gets an entry on first use.
    if (control == 0) return;
    std::lock_guard lock(mutex_);
    controls_[control].checked = checked;
}

bool NullUiPort::isChecked(ControlHandle control) {
    if (control == 0) return false;
    std::lock_guard lock(mutex_);
    auto found = controls_.find(control);
    return found != controls_.end() && found->second.checked;
}

void NullUiPort::setEnabled(ControlHandle control, bool enabled) {
    if (control == 0) return;
    std::lock_guard lock(mutex_);
    controls_[control].enabled = enabled;
}

bool NullUiPort::isEnabled(ControlHandle control) {
    // A control never touched counts as enabled, matching ControlState's default; handle 0 counts
    // as disabled.
    if (control == 0) return false;
    std::lock_guard lock(mutex_);
    auto found = controls_.find(control);
    return found == controls_.end() || found->second.enabled;
}

void NullUiPort::setText(ControlHandle control, const std::string& text) {
    if (control == 0) return;
    std::lock_guard lock(mutex_);
    ControlState& state = controls_[control];
    state.text = text;
    // Counted even when the text is unchanged, so each write can be seen.
    ++state.textWrites;
}

std::string NullUiPort::getText(ControlHandle control) {
    if (control == 0) return {};
    std::lock_guard lock(mutex_);
    auto found = controls_.find(control);
    return found != controls_.end() ? found->second.text : std::string();
}

void NullUiPort::requestRepaint() {
    std::lock_guard lock(mutex_);
    ++repaints_;
}

// The count is taken under the lock, and the call then runs on the caller's thread after the lock
// is released. A call that uses this port again therefore does not block on the non-recursive
// mutex.
void NullUiPort::postToUi(std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        ++posted_;
    }
    if (call) call();
}

std::vector<std::string> NullUiPort::statusLines() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::vector<std::string> NullUiPort::errorLines() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::string NullUiPort::notice(Notice kind) const {
    std::lock_guard lock(mutex_);
    auto found = notices_.find(kind);
    return found != notices_.end() ? found->second : std::string();
}

NullUiPort::ControlState NullUiPort::control(ControlHandle handle) const {
    std::lock_guard lock(mutex_);
    auto found = controls_.find(handle);
    return found != controls_.end() ? found->second : ControlState{};
}

int NullUiPort::repaintRequests() const {
    std::lock_guard lock(mutex_);
    return repaints_;
}

int NullUiPort::postedCalls() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

// The null port lives for the whole process, so its records pile up until this is called.
void NullUiPort::clear() {
    std::lock_guard lock(mutex_);
    status_.clear();
    errors_.clear();
    notices_.clear();
    controls_.clear();
    repaints_ = 0;
    posted_ = 0;
}

}  // namespace clv

namespace {
// Atomic, so a port can be installed on one thread and read on another without a lock; the port's
// lifetime stays the installer's concern.
std::atomic<clv::UiPort*> g_port{nullptr};
}

clv::NullUiPort& gf_nullUiPort() {
    // A function-local static, built once on first use, so it exists before any port is installed.
    static clv::NullUiPort port;
    return port;
}

clv::UiPort& gf_uiPort() {
    clv::UiPort* port = g_port.load();
    return port != nullptr ? *port : gf_nullUiPort();
}

void gf_setUiPort(clv::UiPort* port) { g_port.store(port); }

void gf_setStatusLine(const std::string& text, bool log) { gf_uiPort().setStatusLine(text, log); }
void gf_showError(const std::string& text) { gf_uiPort().showError(text); }
void gf_setNotice(clv::Notice kind, const std::string& text) { gf_uiPort().setNotice(kind, text); }

void gf_enableControl(const ParameterControl& control, bool enabled) {
    // The handle is loaded at call time; while it is 0 the port ignores the call.
    gf_uiPort().setEnabled(control.handle.load(), enabled);
}

void gf_checkControl(const ParameterControl& control, bool checked) {
    gf_uiPort().setChecked(control.handle.load(), checked);
}

void gf_switchOnAndSave(ControlParameter<bool>& p) {
    // The value is set and saved first, and the tick then goes through the port, which may reach
    // the window later.
    p.value = true;
    p.save();
    gf_checkControl(p, true);
}
