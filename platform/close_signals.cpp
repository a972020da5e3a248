/*
 * Puts the close-signal scheme into effect: the close signals are blocked in the threads and read
 * through a signalfd by one detached thread. CloseSignalRules, free of clock and system calls,
 * decides from the first close, the current start step and whether the UI has taken over whether
 * to pass a close on, wait, or end the process with the signal. The Watch singleton keeps those
 * rules and the descriptors under one mutex, shared by the reading thread, StartStep,
 * handOverCloseSignals and noteCloseAsked. The order of calls is holdCloseSignals, then
 * watchCloseSignals, then handOverCloseSignals once the UI loop runs.
 */
#include "platform/close_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace clv::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Taken once, before the first signal is held: a signal held (blocked) is queued
// and read even when ignored, so one ignored at launch must never be held.
const std::vector<int>& lf_ignoredAtLaunch() {
    // A function-local static: the first call fixes the list, so later changes of disposition do
    // not change which signals are held.
    static const std::vector<int> ignored = closeSignalsIgnoredNow();
    return ignored;
}

// The close signals the program holds and reads: all three but those ignored at launch.
sigset_t lf_closeSignals() {
    // Under nohup, SIGHUP is ignored, so the set holds SIGTERM and SIGINT only.
    sigset_t signals;
    sigemptyset(&signals);
    const std::vector<int>& ignored = lf_ignoredAtLaunch();
    for (int signal : kCloseSignals) {
        if (std::find(ignored.begin(), ignored.end(), signal) == ignored.end()) sigaddset(&signals, signal);
    }
    return signals;
}

std::string lf_signalName(int signal) {
    // sigabbrev_np gives the name without its prefix, "TERM" for SIGTERM, and null for a number it
    // does not know, which then reads "signal 64".
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

// What the reading thread and the start share. Never destroyed: the thread
// still waits while the process exits.
struct Watch {
    std::mutex mutex;
    CloseSignalRules rules;
    std::function<void()> close;
    // The held signals are read here; wakeFd is an eventfd that StartStep writes so the reader
    // works out its poll timeout again.
    int signalFd = -1;
    int wakeFd = -1;
    // Set only once the thread has started; a later watchCloseSignals then returns true at once.
    bool running = false;
    // errno of the failed start, handed on by handOverCloseSignals.
    int startError = 0;
};

Watch& lf_watch() {
    // Allocated and never freed, so no destructor runs at exit while the detached thread still
    // uses the mutex.
    static Watch* const watch = new Watch;
    return *watch;
}

// The line, then the signal with its default action: the process ends as the
// signal would have ended it unheld.
[[noreturn]] void lf_endNow(int signal, const std::string& line) {
    const std::string text = line + '\n';
    // The result is ignored because the process ends either way.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void lf_wake(const Watch& watch) {
    if (watch.wakeFd < 0) return;
    // An eventfd takes an 8-byte counter; any non-zero write makes it readable and wakes the poll.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(watch.wakeFd, &one, sizeof one);
}

// Signals read under the lock: a start step entered meanwhile sees each close
// either as asked or as pending, never as neither.
void lf_readSignals(Watch& watch) {
    for (;;) {
        // -1 makes poll wait with no end; only a pending step deadline bounds the wait.
        int timeout = -1;
        {
            std::lock_guard lock(watch.mutex);
            if (const auto deadline = watch.rules.deadline()) {
                // Rounded up so poll does not wake just before the deadline and spin: 1.2 ms left
                // gives 2 ms, and a deadline already past gives 0.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            }
        }
        pollfd fds[2] = {{watch.signalFd, POLLIN, 0}, {watch.wakeFd, POLLIN, 0}};
        // On an error other than EINTR nothing is read and the loop polls again.
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) continue;

        std::lock_guard lock(watch.mutex);
        std::uint64_t wakes = 0;
        // Empties the eventfd counter so the next poll blocks again; non-blocking, so it returns
        // at once when nothing was written.
        [[maybe_unused]] const ssize_t drained = ::read(watch.wakeFd, &wakes, sizeof wakes);
        int first = 0;
        signalfd_siginfo info{};
        // Reads every queued signal so that signals sent together count as one close; only the
        // first one's number is kept.
        while (::read(watch.signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (first == 0) first = static_cast<int>(info.ssi_signo);
        }
        const Clock::time_point now = Clock::now();
        CloseSignalRules::Verdict verdict;
        if (first != 0) verdict = watch.rules.signals(first, now);
        // When no signal ends the program, the step deadline is checked, so a poll timeout or a
        // new step can still end it.
        if (verdict.endSignal == 0) {
            const CloseSignalRules::Verdict late = watch.rules.timeCheck(now);
            if (late.endSignal != 0) verdict = late;
        }
        if (verdict.endSignal != 0) lf_endNow(verdict.endSignal, verdict.line);
        // close runs under the mutex, so it must not call functions here that take the lock again.
        if (verdict.pass && watch.close) watch.close();
    }
}

}  // namespace

// ---- the rules ---------------------------------------------------------------------

void CloseSignalRules::enterStartStep(std::string what, Time now) { step_ = Step{std::move(what), now}; }

void CloseSignalRules::leaveStartStep() { step_.reset(); }

// Runs once: a second call returns false and changes nothing. The step is cleared because its
// deadline no longer applies. A close noted by closeAsked alone sets no signal and is not passed
// on here.
bool CloseSignalRules::handOver() {
    if (handedOver_) return false;
    handedOver_ = true;
    step_.reset();
    return askedSignal_ != 0;
}

void CloseSignalRules::closeAsked(Time now) {
    // Keeps the earliest time, so a later close does not move the kCloseSignalsTogether window.
    if (!askedAt_) askedAt_ = now;
}

CloseSignalRules::Verdict CloseSignalRules::signals(int signal, Time now) {
    Verdict verdict;
    // closeAsked also sets askedAt_, so a signal after the close button counts as a second close.
    if (askedAt_) {
        // First close at 0 ms: a signal at 800 ms is absorbed, and one at 1200 ms ends the
        // program.
        if (now - *askedAt_ < kCloseSignalsTogether) return verdict;
        verdict.endSignal = signal;
        verdict.line = handedOver_ ? "Calvorinth: " + lf_signalName(signal) +
                                         " while closing down; it ends now, without finishing the closing down"
                                   : "Calvorinth: " + lf_signalName(signal) +
                                         " again during the start; it ends now, without closing down";
        return verdict;
    }
    askedAt_ = now;
    askedSignal_ = signal;
    // A step under way gets its grace from the close (deadline()): most such steps
    // end within milliseconds, and the start then closes in order.
    verdict.pass = handedOver_;
    return verdict;
}

std::optional<CloseSignalRules::Time> CloseSignalRules::deadline() const {
    // Nothing to wait for after the handover, without a signalled close, or outside a step.
    if (handedOver_ || askedSignal_ == 0 || !step_) return std::nullopt;
    // The later of the close and the step's start, plus the grace. A close at 10 s during a step
    // entered at 9 s gives 11.5 s; a step entered at 12 s, after the close, gives 13.5 s.
    return std::max(*askedAt_, step_->since) + kStartStepGrace;
}

CloseSignalRules::Verdict CloseSignalRules::timeCheck(Time now) {
    Verdict verdict;
    const auto due = deadline();
    if (!due || now < *due) return verdict;
    // Ends with the signal that asked for the close, so the exit status names it.
    verdict.endSignal = askedSignal_;
    verdict.line = "Calvorinth: " + lf_signalName(askedSignal_) + " during the start, which still waits for " +
                   step_->what + "; it ends now, without closing down";
    return verdict;
}

// ---- the process's signals ---------------------------------------------------------

std::vector<int> closeSignalsIgnoredNow() {
    std::vector<int> ignored;
    for (int signal : kCloseSignals) {
        struct sigaction now {};
        // A handler installed with SA_SIGINFO lives in sa_sigaction, so sa_handler is only read
        // without that flag.
        if (::sigaction(signal, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
            now.sa_handler == SIG_IGN) {
            ignored.push_back(signal);
        }
    }
    return ignored;
}

// Goes through the same static as lf_closeSignals, so whichever of the two runs first fixes the
// list.
std::vector<int> closeSignalsIgnoredAtLaunch() { return lf_ignoredAtLaunch(); }

std::string closeSignalNames(const std::vector<int>& signals) {
    std::string names;
    // {SIGHUP, SIGINT} gives "SIGHUP, SIGINT".
    for (int signal : signals) names += (names.empty() ? "" : ", ") + lf_signalName(signal);
    return names;
}

void holdCloseSignals() {
    const sigset_t signals = lf_closeSignals();
    // Blocks only in the calling thread; threads started afterwards inherit the mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool watchCloseSignals() {
    Watch& watch = lf_watch();
    std::lock_guard lock(watch.mutex);
    if (watch.running) return true;
    const sigset_t signals = lf_closeSignals();
    // Held here as well, should the start have skipped holdCloseSignals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The eventfd is made only when the signalfd was.
    watch.signalFd = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (watch.signalFd >= 0) watch.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    int error = errno;
    if (watch.wakeFd >= 0) {
        try {
            // Can throw std::system_error; detached, so nothing joins it and it runs until the
            // process ends.
            std::thread(lf_readSignals, std::ref(watch)).detach();
            watch.running = true;
            return true;
        } catch (const std::system_error& e) {
            error = e.code().value();
        }
    }
    // Back to -1 so that lf_wake writes nowhere.
    if (watch.signalFd >= 0) ::close(watch.signalFd);
    if (watch.wakeFd >= 0) ::close(watch.wakeFd);
    watch.signalFd = -1;
    watch.wakeFd = -1;
    // Unread they would never end the program: they end it as untouched ones do.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    watch.startError = error;
    errno = error;
    return false;
}

StartStep::StartStep(std::string what) {
    Watch& watch = lf_watch();
    {
        std::lock_guard lock(watch.mutex);
        watch.rules.enterStartStep(std::move(what), Clock::now());
    }
    // Woken after the lock is released so the reader, which takes the lock, computes the deadline
    // with the new step.
    lf_wake(watch);
}

StartStep::~StartStep() {
    Watch& watch = lf_watch();
    // Once the step is left, deadline() is empty, so a reader that checks afterwards no longer
    // ends the program for it.
    std::lock_guard lock(watch.mutex);
    watch.rules.leaveStartStep();
}

bool handOverCloseSignals(std::function<void()> close) {
    Watch& watch = lf_watch();
    std::lock_guard lock(watch.mutex);
    if (!watch.running) {
        // ENOTCONN when watchCloseSignals was never called.
        errno = watch.startError != 0 ? watch.startError : ENOTCONN;
        return false;
    }
    watch.close = std::move(close);
    // A close signalled during the start is passed on here, once, on the calling thread; later
    // signals count as a close already under way.
    if (watch.rules.handOver() && watch.close) watch.close();
    return true;
}

void noteCloseAsked() {
    Watch& watch = lf_watch();
    std::lock_guard lock(watch.mutex);
    watch.rules.closeAsked(Clock::now());
}

}  // namespace clv::platform
