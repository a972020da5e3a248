// Writes to Log.txt that fail: the file size limit of the process makes the
// system refuse them (EFBIG) as a full disk would (ENOSPC), and lifting it lets
// them through again, so the refusal and the recovery are both real.
#include "core/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "support/temp_folder.h"

using clv::test::TempFolder;

namespace {

std::vector<std::string> fileLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::int64_t failureTestNow() { return 1796809304; }  // 2026-12-09 09:41:44 UTC

const std::string kOpenHeader = "Wed Dec 09 09:41:44 2026 (utc) Calvorinth version 10.10.9 for MSFS 2020/2024";
const std::string kCloseLine = "Wed Dec 09 09:41:44 2026";

class LogWriteFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        gf_setClock(&failureTestNow);
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &savedLimit_), 0);
        // Past the limit a write fails with EFBIG; unignored, the signal would end the test.
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        // Standard error goes to a pipe: no file, so the size limit does not touch it.
        ASSERT_EQ(pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0);
        savedStderr_ = dup(STDERR_FILENO);
        ASSERT_GE(savedStderr_, 0);
        ASSERT_EQ(dup2(pipe_[1], STDERR_FILENO), STDERR_FILENO);
    }
    void TearDown() override {
        liftLimit();
        std::signal(SIGXFSZ, savedSignal_);
        gf_closeLog();
        gf_setClock(nullptr);
        restoreStderr();
        close(pipe_[0]);
        close(pipe_[1]);
    }

    // Files of this process may not grow past `bytes`.
    void limitFilesTo(rlim_t bytes) {
        rlimit limit = savedLimit_;
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << std::strerror(errno);
    }
    void liftLimit() { setrlimit(RLIMIT_FSIZE, &savedLimit_); }

    void restoreStderr() {
        if (savedStderr_ < 0) return;
        dup2(savedStderr_, STDERR_FILENO);
        close(savedStderr_);
        savedStderr_ = -1;
    }
    std::string stderrText() {
        std::string text;
        char chunk[512];
        for (ssize_t n; (n = read(pipe_[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
        return text;
    }

    TempFolder dir;

private:
    rlimit savedLimit_{};
    void (*savedSignal_)(int) = SIG_DFL;
    int pipe_[2]{-1, -1};
    int savedStderr_ = -1;
};

}  // namespace

// The disk fills in the middle of a line: that line and the next are lost, the
// failure is said once on standard error; once there is room, a line says how
// many were lost and why, on a line of its own, and every later line follows,
// the last of the run included.
TEST_F(LogWriteFailureTest, LinesAfterAFailedWriteReachTheFileOnceThereIsRoom) {
    gf_openLog(dir.path());
    gf_log("before");
    const auto sizeBefore = std::filesystem::file_size(dir / "Log.txt");
    constexpr rlim_t kRoomLeft = 10;
    const std::string torn = "a line that meets the full disk";
    limitFilesTo(sizeBefore + kRoomLeft);
    gf_log(torn);
    gf_logMarked("lost whole");
    liftLimit();
    gf_log("after");
    gf_log("Exiting: USER CLOSED");
    gf_closeLog();

    const std::vector<std::string> want{kOpenHeader,
                                        "before",
                                        torn.substr(0, kRoomLeft),
                                        "2 log lines could not be written: File too large",
                                        "after",
                                        "Exiting: USER CLOSED",
                                        kCloseLine};
    EXPECT_EQ(fileLines(dir.read("Log.txt")), want);
    const std::string path = (dir / "Log.txt").string();
    EXPECT_EQ(stderrText(), path + " could not be written: File too large\n" + path + " is written again\n");
}

// Full from the first byte: no line is torn, the header itself is among the lost.
// A log that never gets room again says so once and nothing more.
TEST_F(LogWriteFailureTest, ALogWithoutRoomSaysSoOnceAndCountsWholeLines) {
    limitFilesTo(0);
    gf_openLog(dir.path());
    for (int i = 0; i < 5; ++i) gf_log("line {}", i);
    const std::string path = (dir / "Log.txt").string();
    EXPECT_EQ(stderrText(), path + " could not be written: File too large\n");
    liftLimit();
    gf_log("Exiting: NEW SETTINGS");
    gf_closeLog();
    const std::vector<std::string> want{"6 log lines could not be written: File too large", "Exiting: NEW SETTINGS",
                                        kCloseLine};
    EXPECT_EQ(fileLines(dir.read("Log.txt")), want);
    EXPECT_EQ(stderrText(), path + " is written again\n");
}
