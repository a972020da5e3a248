// The tools' command lines as a user meets them: --help is no error, a file that
// is not there is one, a failure at run time is told alone (the usage only
// follows a command line the tool cannot take).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_folder.h"

namespace clv::test {
namespace {

// Holds the tool's exit code, or -1 when it did not exit normally, together with everything it
// wrote to stdout and stderr.
struct CommandLineToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The program path is single-quoted, but the arguments go in as they are, so callers quote paths
// themselves. stdin comes from /dev/null, so a tool that reads input sees end of file at once
// instead of waiting. std::system returns only when the tool has finished. Each run overwrites
// out.txt and err.txt, so the files read back belong to this run.
CommandLineToolRun lf_run(const TempFolder& folder, const std::string& program, const std::string& arguments) {
    const std::string line = fmt::format("'{}' {} >'{}' 2>'{}' </dev/null", program, arguments,
                                         (folder / "out.txt").string(), (folder / "err.txt").string());
    const int status = std::system(line.c_str());
    CommandLineToolRun run;
    // A tool killed by a signal gets -1, which can never match the expected 0, 1 or 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = folder.read("out.txt");
    run.err = folder.read("err.txt");
    return run;
}

TEST(ToolCommandLine, HelpIsNoErrorAndAWrongCommandIs) {
    TempFolder folder;
    struct Case {
        const char* program;
        const char* name;
    };
    for (const Case& c : {Case{CLV_DBASETOOL_PATH, "dbasetool"}, Case{CLV_APFTOOL_PATH, "apftool"},
                          Case{CLV_BGLTOOL_PATH, "bgltool"}, Case{CLV_SIMSTANDIN_PATH, "simstandin"},
                          Case{CLV_FEEDSTANDIN_PATH, "feedstandin"}, Case{CLV_SIMPROXY_PATH, "simproxy"}}) {
        SCOPED_TRACE(c.name);
        const CommandLineToolRun help = lf_run(folder, c.program, "--help");
        EXPECT_EQ(help.status, 0);
        // Help goes to stdout, exits 0 and leaves stderr empty.
        EXPECT_NE(help.out.find(fmt::format("usage: {}", c.name)), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        const CommandLineToolRun wrong = lf_run(folder, c.program, "--no-such-option");
        EXPECT_NE(wrong.status, 0);
        // An unknown option must fail and show the usage on stderr.
        EXPECT_NE(wrong.err.find("usage:"), std::string::npos) << wrong.err;
    }
}

TEST(ToolCommandLine, AFileThatIsNotThereIsAnError) {
    TempFolder folder;
    const std::string missing = (folder / "no_such.bgl").string();
    // The trailing blank in "--2024 " keeps the words apart: the format gives "dump '/p'" for ""
    // and "dump --2024 '/p'" for the other.
    for (const char* option : {"", "--2024 "}) {
        SCOPED_TRACE(option);
        const CommandLineToolRun run = lf_run(folder, CLV_BGLTOOL_PATH, fmt::format("dump {}'{}'", option, missing));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The message ends with the system's text for a missing file.
        EXPECT_EQ(run.err, fmt::format("bgltool: cannot read {}: No such file or directory\n", missing));
    }
}

// Each input a tool cannot take is named with what it is, told on one line, with an
// exit status that is no success: a folder, a file of another kind, a command that
// is no JSON object, a command the tool does not know. A command line it cannot take
// (status 2) shows the usage below that line, a failure at run time (1) does not.
TEST(ToolCommandLine, AnInputOfTheWrongKindIsNamed) {
    // Inputs of the wrong kind are a folder, a text file with a .bgl name, a script with a short
    // point line, and a path that does not exist.
    TempFolder folder;
    const std::string dir = (folder / "stands").string();
    std::filesystem::create_directories(dir);
    const std::string text = folder.write("LSZH.bgl", "not a BGL file at all").string();
    const std::string script = folder.write("bad.script", "aircraft hexid=12\n0 47.4 8.5\n").string();
    const std::string missing = (folder / "no_such.script").string();
    struct Case {
        const char* name;
        const char* program;
        std::string arguments;
        int status;
        std::string firstLine;
    };
    // Both "bogus" cases exit 2 with the same first line, whether or not more words follow the
    // command.
    const std::vector<Case> cases = {
        {"apftool print a folder", CLV_APFTOOL_PATH, fmt::format("print '{}'", dir), 1,
         fmt::format("apftool: {}: is a folder, not an airport park-position file", dir)},
        {"apftool write from a folder", CLV_APFTOOL_PATH, fmt::format("write '{}' '{}'", dir, (folder / "o.xml").string()),
         1, fmt::format("apftool: {}: is a folder, not a listing", dir)},
        {"bgltool dump a folder", CLV_BGLTOOL_PATH, fmt::format("dump '{}'", dir), 1,
         fmt::format("bgltool: {}: is a folder, not a BGL file", dir)},
        {"bgltool dump --2024 a folder", CLV_BGLTOOL_PATH, fmt::format("dump --2024 '{}'", dir), 1,
         fmt::format("bgltool: {}: is a folder, not a BGL file", dir)},
        {"bgltool build from a folder", CLV_BGLTOOL_PATH, fmt::format("build '{}' '{}'", dir, (folder / "o.bgl").string()),
         1, fmt::format("bgltool: {}: is a folder, not a description", dir)},
        {"bgltool dump a text file", CLV_BGLTOOL_PATH, fmt::format("dump '{}'", text), 1,
         fmt::format("bgltool: {}: not a BGL airport file (too short, or no BGL header)", text)},
        {"bgltool dump --2024 a text file", CLV_BGLTOOL_PATH, fmt::format("dump --2024 '{}'", text), 1,
         fmt::format("bgltool: {}: not a BGL airport file (too short, or no BGL header)", text)},
        {"dbasetool zip a folder", CLV_DBASETOOL_PATH, fmt::format("zip '{}' '{}'", dir, (folder / "o.zip").string()), 1,
         fmt::format("dbasetool: {}: is a folder, not a file", dir)},
        {"dbasetool bogus", CLV_DBASETOOL_PATH, "bogus a b", 2, "dbasetool: unknown command bogus"},
        {"dbasetool bogus, short", CLV_DBASETOOL_PATH, "bogus", 2, "dbasetool: unknown command bogus"},
        {"simstandin cmd notjson", CLV_SIMSTANDIN_PATH, "cmd notjson --control-port 1", 2,
         "simstandin: cmd takes a JSON object such as '{\"cmd\": \"status\"}', not notjson"},
        {"simstandin cmd cut JSON", CLV_SIMSTANDIN_PATH, "cmd '{\"cmd\":' --control-port 1", 2,
         "simstandin: cmd takes a JSON object such as '{\"cmd\": \"status\"}', not {\"cmd\":"},
        {"simstandin cmd a number", CLV_SIMSTANDIN_PATH, "cmd 42 --control-port 1", 2,
         "simstandin: cmd takes a JSON object such as '{\"cmd\": \"status\"}', not 42"},
        {"feedstandin replay a folder", CLV_FEEDSTANDIN_PATH, fmt::format("--replay '{}' --print", dir), 1,
         fmt::format("feedstandin: {}: is a folder, not a file", dir)},
        {"feedstandin a script not there", CLV_FEEDSTANDIN_PATH, fmt::format("--script '{}' --print", missing), 1,
         fmt::format("feedstandin: {}: cannot be opened: No such file or directory", missing)},
        {"feedstandin a script line it cannot take", CLV_FEEDSTANDIN_PATH, fmt::format("--script '{}' --print", script), 1,
         fmt::format("feedstandin: {}: line 2: a point needs: time lat lon alt gs track vs ground|air", script)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLineToolRun run = lf_run(folder, c.program, c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        // Without a newline, find gives npos and substr keeps the whole text.
        const std::string firstLine = run.err.substr(0, run.err.find('\n'));
        EXPECT_EQ(firstLine, c.firstLine) << run.err;
        if (c.status == 2) {
            // The usage must start right after the first line's newline: a first line of 33
            // characters puts "usage:" at 34.
            EXPECT_EQ(run.err.find("usage:"), firstLine.size() + 1) << run.err;
        } else {
            // A run-time failure (status 1) writes exactly that one line and nothing else.
            EXPECT_EQ(run.err, c.firstLine + "\n");
        }
    }
    // Nothing was written from a folder.
    for (const char* output : {"o.xml", "o.bgl", "o.zip"}) EXPECT_FALSE(std::filesystem::exists(folder / output)) << output;
}

TEST(ToolCommandLine, SimStandInTellsARunTimeFailureAlone) {
    TempFolder folder;
    // Port 1 on the loopback: nobody listens there (a user process cannot bind it).
    for (const char* command : {"dump --control-port 1", "map --out x.svg --control-port 1",
                                "cmd '{\"cmd\":\"status\"}' --control-port 1"}) {
        SCOPED_TRACE(command);
        // Port 1 refuses the connection, so each command fails while running, not while parsing
        // its command line.
        const CommandLineToolRun run = lf_run(folder, CLV_SIMSTANDIN_PATH, command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find("usage:"), std::string::npos) << run.err;
        ASSERT_FALSE(run.err.empty());
        // rfind from position 0 works as a starts-with test.
        EXPECT_EQ(run.err.rfind("simstandin: ", 0), 0u) << run.err;
        // The first newline must be the last character, so stderr holds exactly one line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
    // A command line it cannot take still shows the usage.
    const CommandLineToolRun wrong = lf_run(folder, CLV_SIMSTANDIN_PATH, "map --control-port 1");
    // A missing --out is a command-line error: exit 2 with the usage, unlike the refused
    // connection above, which gave 1.
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("map needs --out"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("usage:"), std::string::npos) << wrong.err;
}

TEST(ToolCommandLine, FeedStandInRefusesAQnhThatIsNoJson) {
    TempFolder folder;
    // The shell turns the third value into the text {"QNH": and the fourth into an empty argument.
    // Each is refused with status 1, not 2.
    for (const char* value : {"hello", "1013}", "'{\"QNH\": '", "''"}) {
        SCOPED_TRACE(value);
        // Refused before anything is sent (the port is never reached).
        const CommandLineToolRun run = lf_run(folder, CLV_FEEDSTANDIN_PATH, fmt::format("--qnh {} --qnh-port 1", value));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("--qnh takes a JSON value"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}


// The feed stand-in says when its lines went out, on the system clock: the time it
// names is the first line's time stamp, and every line is stamped from it.
TEST(ToolCommandLine, FeedStandInNamesTheMomentItsLinesStartFrom) {
    TempFolder folder;
    // A UDP socket on the loopback, bound to port 0, gets a free port from the system; getsockname
    // reads that port back for --traffic-port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The script holds one aircraft with two points, at offsets 0 and 0.3 s.
    folder.write("taxi.trk",
                 "aircraft hexid=4510001 callsign=EZY45 type=A320\n"
                 "  0    47.4581 8.5481 1416 12 280 0 ground\n"
                 "  0.3  47.4582 8.5479 1416 12 280 0 ground\n");
    const auto systemNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const double before = systemNow();
    const CommandLineToolRun run = lf_run(folder, CLV_FEEDSTANDIN_PATH,
                                          fmt::format("--script '{}' --traffic-port {}",
                                                      (folder / "taxi.trk").string(), ntohs(address.sin_port)));
    const double after = systemNow();
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string tag = "# 2 traffic lines, offset 0 at Unix time ";
    const auto at = run.out.find(tag);
    ASSERT_NE(at, std::string::npos) << run.out;
    // The start time is read from stdout, right after the summary tag.
    const double start = std::stod(run.out.substr(at + tag.size()));
    // The 1 ms slack allows for the stamp being taken before the tool's first clock read is
    // rounded against the test's.
    EXPECT_GE(start, before - 0.001);
    EXPECT_LE(start, after);
    // The stamp is field 14, written with two decimals.
    for (const double offset : {0.0, 0.3}) {
        char buffer[2048];
        // The tool has exited, so both datagrams are already queued. MSG_DONTWAIT makes a missing
        // one fail the assertion at once instead of blocking.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        ASSERT_GT(got, 0);
        std::string line(buffer, static_cast<std::size_t>(got));
        std::size_t field = 0;
        // Skipping 14 commas lands on the start of the time stamp field.
        for (int i = 0; i < 14; ++i) field = line.find(',', field) + 1;
        // 0.0051 allows for rounding to two decimals (at most 0.005) plus a hair of floating-point
        // slack.
        EXPECT_NEAR(std::stod(line.substr(field)), start + offset, 0.0051) << line;
    }
    ::close(fd);
}

}  // namespace
}  // namespace clv::test
