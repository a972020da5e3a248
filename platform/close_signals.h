#pragma once
// The close signals (SIGTERM, SIGINT, SIGHUP) from the first line of main to
// the process's end. Every thread holds them blocked; one thread, started first,
// reads them all:
//   - during the start, a close waits for the UI loop, which closes the program
//     in order, as long as the start does not wait in a step that may never end
//     (a display that accepts and never answers, a settings file that is a FIFO).
//     Such a step, under way when the close comes or entered after it, has
//     kStartStepGrace from then on to end; one that does not ends the program at
//     once (it waits for something that may never come). "At once" is
//     one line on standard error and the signal's own exit status (the signal
//     again, with its default action): nothing can be closed in order while the
//     start thread is stuck, and only the signal tells the caller why it ended.
//   - once the start has handed them over, a close reaches the window's close
//     handler on the UI thread.
//   - a close signal while a close is under way (asked by a signal or otherwise)
//     ends the program at once: the closing down hangs, or the sender insists.
//     Signals within kCloseSignalsTogether of the first close are that close: a
//     terminal's Ctrl-C reaches the program and the script that started it, which
//     passes a close on.
// A close signal ignored when the program was started (SIGHUP under nohup,
// SIGINT in a background job of a script) is left ignored: neither held nor
// read, so the kernel drops it as the starter asked.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace clv::platform {

// Long enough for a step of a start on a busy machine, short enough that a close
// ends a start that waits for ever within two seconds.
inline constexpr std::chrono::milliseconds kStartStepGrace{1500};
inline constexpr std::chrono::milliseconds kCloseSignalsTogether{1000};

// First thing in main, before any thread starts (each thread inherits the mask
// of the one that starts it): the close signals are blocked for good; a child
// process started later would have to unblock them before its exec. Those whose
// disposition is "ignore" at this moment stay ignored and are not blocked.
void holdCloseSignals();

// The close signals whose disposition is "ignore" now, in the order SIGTERM,
// SIGINT, SIGHUP.
std::vector<int> closeSignalsIgnoredNow();
// Those that the first holdCloseSignals (or watchCloseSignals) found ignored,
// for the log; found now when neither came yet.
std::vector<int> closeSignalsIgnoredAtLaunch();
// "SIGHUP, SIGINT"
std::string closeSignalNames(const std::vector<int>& signals);

// Right after holdCloseSignals: starts the thread that reads the close signals.
// False (with errno) when it cannot; the signals then take their default action
// again and end the process as if never held.
bool watchCloseSignals();

// A step of the start that may wait without end (a file, the display); `what`
// names what it waits for in the line of a close that ends the program. Steps
// do not nest.
class StartStep {
public:
    explicit StartStep(std::string what);
    ~StartStep();
    StartStep(const StartStep&) = delete;
    StartStep& operator=(const StartStep&) = delete;
};

// The start has come to the UI loop: from now on a close signal calls `close`
// (on the reading thread; it posts to the UI thread), and a close asked during
// the start is passed on at once. False (with errno) when the signals are not
// read (watchCloseSignals failed or was not called).
bool handOverCloseSignals(std::function<void()> close);

// A close was asked without a signal (the close button, a lost display).
void noteCloseAsked();

// The decisions of the reading thread, apart from the signals and the clock (the
// tests drive them with times of their own).
class CloseSignalRules {
public:
    using Time = std::chrono::steady_clock::time_point;

    struct Verdict {
        bool pass = false;  // hand the close to the UI loop
        int endSignal = 0;  // not 0: the program ends at once with this signal
        std::string line;   // what it says on standard error then
    };

    void enterStartStep(std::string what, Time now);
    void leaveStartStep();
    // True when a close asked during the start is to be passed on now.
    bool handOver();
    void closeAsked(Time now);
    // Close signals read together; `signal` is the first of them.
    Verdict signals(int signal, Time now);
    // When the start step that waits has had its time, if one does.
    std::optional<Time> deadline() const;
    Verdict timeCheck(Time now);

private:
    struct Step {
        std::string what;
        Time since;
    };


    std::optional<Time> askedAt_;
    int askedSignal_ = 0;
    std::optional<Step> step_;
    bool handedOver_ = false;
};

}  // namespace clv::platform
