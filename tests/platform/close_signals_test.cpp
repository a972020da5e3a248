// What a close signal does, by when it comes: during the start, in a step of
// the start that may never end, once the UI loop has the closes, and again.
// Driven with times of the test's own; the program tests send real signals, and
// so does the reading thread's own test at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/close_signals.h"
#include "support/temp_folder.h"

namespace clv::platform {
namespace {

using namespace std::chrono_literals;
using Time = CloseSignalRules::Time;

// One step of a case: what happens at a time (ms from the start) and what the
// rules answer then. Check asks whether a waiting step has had its time.
struct Event {
    enum Kind { Enter, Leave, Signal, Asked, HandOver, Check } kind;
    int atMs = 0;
    int signal = 0;  // Signal only
    // The answer: nothing, the close passed on (pass), or the end with this signal
    // and a line that holds `says`.
    bool pass = false;
    int ends = 0;
    const char* says = "";
};

struct RulesCase {
    const char* name;
    std::vector<Event> events;
};

void PrintTo(const RulesCase& c, std::ostream* out) { *out << c.name; }

constexpr int kGrace = static_cast<int>(kStartStepGrace.count());
constexpr int kTogether = static_cast<int>(kCloseSignalsTogether.count());
constexpr const char* kStep = "the display \":7\"";

class CloseSignalRulesCase : public ::testing::TestWithParam<RulesCase> {};

TEST_P(CloseSignalRulesCase, AnswersEachEvent) {
    CloseSignalRules rules;
    const Time origin = Time{} + 1h;
    for (const Event& e : GetParam().events) {
        const Time at = origin + std::chrono::milliseconds(e.atMs);
        SCOPED_TRACE(::testing::Message() << "event at " << e.atMs << " ms, kind " << e.kind);
        CloseSignalRules::Verdict verdict;
        switch (e.kind) {
            case Event::Enter:
                rules.enterStartStep(kStep, at);
                break;
            case Event::Leave:
                rules.leaveStartStep();
                break;
            case Event::Signal:
                verdict = rules.signals(e.signal, at);
                break;
            case Event::Asked:
                rules.closeAsked(at);
                break;
            case Event::HandOver:
                verdict.pass = rules.handOver();
                break;
            case Event::Check:
                verdict = rules.timeCheck(at);
                break;
        }
        EXPECT_EQ(verdict.pass, e.pass);
        EXPECT_EQ(verdict.endSignal, e.ends);
        if (e.ends != 0) {
            const std::string start = std::string("Calvorinth: SIG") + sigabbrev_np(e.ends) + " ";
            EXPECT_EQ(verdict.line.rfind(start, 0), 0u) << verdict.line;
            EXPECT_NE(verdict.line.find(e.says), std::string::npos) << verdict.line;
            EXPECT_EQ(verdict.line.find('\n'), std::string::npos) << "one line: " << verdict.line;
        } else {
            EXPECT_EQ(verdict.line, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    CloseSignals, CloseSignalRulesCase,
    ::testing::Values(
        // The start goes on to the loop, which closes in order.
        RulesCase{"DuringTheStartTheLoopGetsTheClose",
                  {{Event::Signal, 0, SIGINT}, {Event::Check, 100000}, {Event::HandOver, 100000, 0, true}}},
        // A step under way when the close comes has its grace from the close: one
        // that still waits then ends the program at once, ...
        RulesCase{"AStepUnderWayThatStillWaitsEndsAfterItsGrace",
                  {{Event::Enter, 0},
                   {Event::Signal, 5, SIGHUP},
                   {Event::Check, 5 + kGrace - 1},
                   {Event::Check, 5 + kGrace, 0, false, SIGHUP, "still waits for the display \":7\""}}},
        // ... one that ends within it lets the start close in order.
        RulesCase{"AStepUnderWayEndingWithinItsGraceClosesInOrder",
                  {{Event::Enter, 0},
                   {Event::Signal, 5, SIGHUP},
                   {Event::Leave, 5 + kGrace - 1},
                   {Event::Check, 5 + kGrace},
                   {Event::HandOver, 5 + kGrace, 0, true}}},
        // A step left before the close: the start goes on in order.
        RulesCase{"AfterAStepTheStartGoesOn",
                  {{Event::Enter, 0}, {Event::Leave, 3}, {Event::Signal, 5, SIGTERM}, {Event::HandOver, 6, 0, true}}},
        // Entered with a close pending, not read yet: the step has its grace from the read.
        RulesCase{"StepEnteredWithAClosePendingHasItsGrace",
                  {{Event::Enter, 0},
                   {Event::Signal, 40, SIGTERM},
                   {Event::Check, 40 + kGrace - 1},
                   {Event::Check, 40 + kGrace, 0, false, SIGTERM, "still waits for the display \":7\""}}},
        // Entered after the close: its grace counts from its entry.
        RulesCase{"StepEnteredAfterTheCloseHasItsGrace",
                  {{Event::Signal, 0, SIGINT},
                   {Event::Enter, 300},
                   {Event::Check, 300 + kGrace - 1},
                   {Event::Check, 300 + kGrace, 0, false, SIGINT, "still waits for"}}},
        // A step that ends within its grace: the start gets to the loop.
        RulesCase{"StepEndingWithinItsGraceClosesInOrder",
                  {{Event::Signal, 0, SIGHUP},
                   {Event::Enter, 10},
                   {Event::Leave, 10 + kGrace - 1},
                   {Event::Check, 10 + kGrace},
                   {Event::HandOver, 10 + kGrace, 0, true}}},
        // No close: a step waits as long as it takes.
        RulesCase{"NoCloseNoLimit", {{Event::Enter, 0}, {Event::Check, 3600000}, {Event::HandOver, 3600000}}},
        // Once handed over, a close goes to the loop; closes together are one;
        // another one later ends the closing down at once.
        RulesCase{"WhileClosingASecondSignalEndsAtOnce",
                  {{Event::HandOver, 0},
                   {Event::Signal, 100, SIGINT, true},
                   {Event::Signal, 100 + kTogether - 1, SIGTERM},
                   {Event::Signal, 100 + kTogether, SIGTERM, false, SIGTERM, "while closing down"}}},
        RulesCase{"AfterTheCloseButtonASignalEndsAtOnce",
                  {{Event::HandOver, 0},
                   {Event::Asked, 50},
                   {Event::Signal, 50 + kTogether - 1, SIGHUP},
                   {Event::Signal, 50 + kTogether, SIGHUP, false, SIGHUP, "while closing down"}}},
        // During the start likewise, also when no step waits.
        RulesCase{"DuringTheStartASecondSignalEndsAtOnce",
                  {{Event::Signal, 0, SIGTERM},
                   {Event::Signal, kTogether - 1, SIGINT},
                   {Event::Signal, kTogether, SIGINT, false, SIGINT, "again during the start"}}},
        // A close asked during the start is passed on once.
        RulesCase{"HandedOverOnce",
                  {{Event::Signal, 0, SIGTERM}, {Event::HandOver, 1, 0, true}, {Event::HandOver, 2}}}),
    [](const ::testing::TestParamInfo<RulesCase>& info) { return std::string(info.param.name); });

constexpr int kCallsNotShown = 123;

// Whether a thread of this process waits in poll() on two descriptors with no
// time limit, as the reading thread does while no start step waits: the kernel
// shows each thread's call and its first arguments. Nothing when it shows none.
std::optional<bool> lf_aThreadPollsWithoutLimit() {
    bool shown = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        std::string fds;
        std::string count;
        std::string limit;
        if (!(in >> number)) continue;
        shown = true;
        if (!(in >> fds >> count)) continue;
        if (count != "0x2" || !(in >> limit)) continue;
#ifdef SYS_poll
        if (number == SYS_poll && (limit == "0xffffffff" || limit == "0xffffffffffffffff")) return true;
#endif
        if (number == SYS_ppoll && limit == "0x0") return true;
    }
    if (!shown) return std::nullopt;
    return false;
}

// A close read while no step waits, then a step that waits for ever: the reading
// thread, asleep without a time limit since it read the close, must learn of the
// step to give it its grace, or the program hangs until it is killed. In a child
// process of its own, whose close signals this test sends and reads.
TEST(CloseSignals, AStepEnteredAfterACloseWakesTheReaderAndTheProgramEnds) {
    test::TempFolder dir;
    const std::string errors = (dir / "stderr.txt").string();
    int never[2];
    ASSERT_EQ(::pipe(never), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(120);
        holdCloseSignals();
        if (!watchCloseSignals()) ::_exit(121);
        ::kill(::getpid(), SIGTERM);
        // Read by the thread once it is no longer pending; then the thread goes
        // back to its wait, which has no limit while no step waits.
        for (;;) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGTERM) == 0) break;
            sched_yield();
        }
        for (;;) {
            const std::optional<bool> waits = lf_aThreadPollsWithoutLimit();
            if (!waits) ::_exit(kCallsNotShown);
            if (*waits) break;
            sched_yield();
        }
        {
            const StartStep step("a pipe no one writes to");
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(never[0], &byte, 1);
        }
        ::_exit(122);
    }
    ::close(never[0]);

    // The limit only guards against the hang this test is about.
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ::close(never[1]);
        FAIL() << "the program still waits 60 s after the step began: the reading thread was not woken";
    }
    ::close(never[1]);
    ASSERT_EQ(ended, child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCallsNotShown) {
        GTEST_SKIP() << "/proc does not show the threads' calls here: the moment after the read cannot be found";
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(test::readFile(errors),
              "Calvorinth: SIGTERM during the start, which still waits for a pipe no one writes to; it ends now, "
              "without closing down\n");
}

// ---- signals ignored at launch ---------------------------------------------------------

// How a close signal's disposition stands when the program starts.
enum class Launch { Default, Ignored, Handled };

struct LaunchCase {
    const char* name;
    Launch term, interrupt, hangUp;
};

void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void lf_noteSignal(int) {}

// In a child of its own (what holdCloseSignals finds is kept for the process's
// life): the dispositions as launched, then holdCloseSignals; the child's exit
// status carries one bit per signal held (bits 0-2) and per signal named as
// ignored at launch (bits 3-5), in the order of kSignals.
int lf_heldAndIgnoredBits(const LaunchCase& c) {
    const pid_t child = ::fork();
    if (child == 0) {
        const Launch launch[] = {c.term, c.interrupt, c.hangUp};
        for (int i = 0; i < 3; ++i) {
            struct sigaction action {};
            action.sa_handler = launch[i] == Launch::Ignored   ? SIG_IGN
                                : launch[i] == Launch::Handled ? lf_noteSignal
                                                               : SIG_DFL;
            sigemptyset(&action.sa_mask);
            if (::sigaction(kSignals[i], &action, nullptr) != 0) ::_exit(255);
        }
        holdCloseSignals();
        // Dispositions set later do not change what was found at launch.
        for (int signal : kSignals) ::signal(signal, SIG_IGN);
        sigset_t held;
        if (pthread_sigmask(SIG_BLOCK, nullptr, &held) != 0) ::_exit(255);
        const std::vector<int> ignored = closeSignalsIgnoredAtLaunch();
        int bits = 0;
        for (int i = 0; i < 3; ++i) {
            if (sigismember(&held, kSignals[i]) == 1) bits |= 1 << i;
            if (std::find(ignored.begin(), ignored.end(), kSignals[i]) != ignored.end()) bits |= 1 << (3 + i);
        }
        ::_exit(bits);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class CloseSignalsAtLaunch : public ::testing::TestWithParam<LaunchCase> {};

// A signal ignored at launch is never held: held, the kernel would queue it for
// the reading thread although it is ignored, and it would close the program.
TEST_P(CloseSignalsAtLaunch, AreHeldUnlessIgnored) {
    const LaunchCase& c = GetParam();
    const Launch launch[] = {c.term, c.interrupt, c.hangUp};
    int held = 0;
    int ignored = 0;
    for (int i = 0; i < 3; ++i) {
        (launch[i] == Launch::Ignored ? ignored : held) |= 1 << i;
    }
    const int bits = lf_heldAndIgnoredBits(c);
    ASSERT_GE(bits, 0) << "the child did not end normally";
    EXPECT_EQ(bits & 7, held) << "held (TERM, INT, HUP as bits 0-2)";
    EXPECT_EQ(bits >> 3, ignored) << "named as ignored at launch";
}

INSTANTIATE_TEST_SUITE_P(
    CloseSignals, CloseSignalsAtLaunch,
    ::testing::Values(LaunchCase{"NoneIgnored", Launch::Default, Launch::Default, Launch::Default},
                      // nohup
                      LaunchCase{"HangUpIgnored", Launch::Default, Launch::Default, Launch::Ignored},
                      // a background job of a script
                      LaunchCase{"InterruptIgnored", Launch::Default, Launch::Ignored, Launch::Default},
                      LaunchCase{"AllIgnored", Launch::Ignored, Launch::Ignored, Launch::Ignored},
                      // Only "ignore" is kept: a handler of the starter's is no reason.
                      LaunchCase{"HandledIsHeld", Launch::Handled, Launch::Handled, Launch::Ignored}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace clv::platform
