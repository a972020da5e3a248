#include "product_run_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "support/eventually.h"
#include "support/zip_maker.h"

// The test process's own environment, which start copies into the child's.
extern char** environ;

namespace clv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The test's own network: the system's default ephemeral range, and the
// program's ports below it, where no socket is given a port unasked.
constexpr std::uint16_t kOwnNetworkEphemeralLow = 32768;
constexpr std::uint16_t kOwnNetworkEphemeralHigh = 60999;
// These fixed ports are used only inside the test's own network, as programPorts shows.
constexpr std::uint16_t kOwnNetworkLinkPort = 20747;
constexpr std::uint16_t kOwnNetworkTrafficPort = 20005;
constexpr std::uint16_t kOwnNetworkQnhPort = 20004;

}  // namespace

// Resolves from this source file's path: tests/shell, then tests, then tests/data.
fs::path gf_testData() { return fs::path(__FILE__).parent_path().parent_path() / "data"; }

fs::path gf_toolPath(const std::string& name) {
    // Two levels above the program, as in tools/simstandin/simstandin for the name "simstandin".
    return fs::path(CLV_PROGRAM_PATH).parent_path().parent_path() / "tools" / name / name;
}

// Checks the condition every 50 ms until limit runs out.
bool gf_waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return eventually(condition, limit, 50ms);
}

// Waits for the condition, but stops early when any listed child has ended. In that case it adds a
// test failure with the child's exit status and output, and returns false.
bool gf_waitWhileRunning(std::initializer_list<ChildProcess*> running, const std::function<bool()>& condition,
                         std::chrono::milliseconds limit) {
    ChildProcess* ended = nullptr;
    const bool held = eventually(
        [&] {
            // The condition is checked first, so a child that ended after giving what was awaited
            // is not a failure.
            if (condition()) return true;
            for (ChildProcess* child : running) {
                if (!child->running()) {
                    ended = child;
                    return true;
                }
            }
            return false;
        },
        limit, 50ms);
    if (ended == nullptr) return held;
    // running() already reaped the child and kept its status, so a 0s wait only reads it back.
    const std::optional<int> status = ended->waitForExit(0s);
    ADD_FAILURE() << ended->name() << " ended (exit status " << (status ? std::to_string(*status) : "unknown")
                  << ") while the test waited for it:\n"
                  << ended->output();
    return false;
}

std::string gf_readIfThere(const fs::path& path) {
    std::error_code ec;
    // The error_code overload keeps a failed check from throwing, and a missing file gives an
    // empty string.
    return fs::exists(path, ec) ? readFile(path) : std::string();
}

// ----- ChildProcess -----

ChildProcess::~ChildProcess() {
    // A pid of 0 or less means the child was never started or is already reaped. Otherwise it is
    // killed and reaped, so no zombie is left.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// Every string and pointer array is built before fork, so the child only redirects, changes
// folder, sets signals and execs.
void ChildProcess::start(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder,
                         const std::map<std::string, std::string>& environment, const fs::path& output,
                         const fs::path& errors) {
    // In a void function, ASSERT_TRUE returns at once on failure, so no fork happens.
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    output_ = output;
    // Everything the child needs is made before the fork: after it, only exec.
    std::vector<std::string> entries;
    // Inherited entries whose name the caller sets are dropped, so each name appears once; a given
    // DISPLAY replaces the parent's.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!environment.contains(name)) entries.push_back(entry);
    }
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp and argv point into the strings of entries and args. These stay alive in the child
    // until execve.
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string folderText = folder.string();
    const std::string outputText = output.string();
    // With no errors file, stderr goes to the output file.
    const std::string errorsText = errors.empty() ? outputText : errors.string();
    // For each of SIGTERM, SIGINT and SIGHUP, this records whether it is listed in ignoredSignals.
    std::vector<std::pair<int, bool>> dispositions;  // close signal, ignored
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        dispositions.emplace_back(signal, std::find(ignoredSignals.begin(), ignoredSignals.end(), signal) !=
                                              ignoredSignals.end());
    }

    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        const int out = ::open(outputText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Distinct exit codes tell the failures apart: 125 redirect, 126 chdir, 124 sigaction, 127
        // exec.
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(125);
        // When both streams share one file, the same descriptor serves both, so they share one
        // offset and do not overwrite each other.
        const int err =
            errorsText == outputText ? out : ::open(errorsText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(125);
        if (::chdir(folderText.c_str()) != 0) ::_exit(126);
        // A test run as a background job of a script has SIGINT ignored, and its
        // children would inherit that.
        for (const auto& [signal, ignored] : dispositions) {
            struct sigaction action {};
            // An ignored disposition survives execve, so the signals that are not listed are set
            // back to default explicitly.
            action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
            sigemptyset(&action.sa_mask);
            if (::sigaction(signal, &action, nullptr) != 0) ::_exit(124);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    // Searches all the output so far for the text, and fails early if the child ends.
    return gf_waitWhileRunning({this}, [&] { return output().find(text) != std::string::npos; }, limit);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::seconds limit) {
    // status_ is set only when the child is reaped, so after the limit it is whatever running()
    // last recorded.
    gf_waitUntil([this] { return !running(); }, limit);
    return status_;
}

void ChildProcess::signal(int number) const {
    // Does nothing once the child is reaped, so a later process given the same pid is not
    // signalled.
    if (pid_ > 0) ::kill(pid_, number);
}

// WUNTRACED also reports a stopped child. It returns true only for a stop; an exit is reaped and
// recorded, and gives false.
bool ChildProcess::waitForStop(std::chrono::seconds limit) {
    bool stopped = false;
    gf_waitUntil(
        [&] {
            if (pid_ <= 0) return true;
            int status = 0;
            // waitpid returns 0 while the child is running and not stopped.
            if (::waitpid(pid_, &status, WNOHANG | WUNTRACED) != pid_) return false;
            if (WIFSTOPPED(status)) {
                stopped = true;
            } else {
                pid_ = -1;
                // An exit keeps its code and death by a signal is stored negated, as -9 for
                // SIGKILL.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            return true;
        },
        limit);
    return stopped;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // A return of 0 means the child has not yet changed state.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
}

// ----- ProductRun -----

void ProductRun::SetUp() {
    // home, config, data and runtime serve as the program's home and XDG folders through
    // userFolders.
    for (const char* sub : {"home", "config", "data", "runtime", "work/docs", "work/input", "server", "logs"}) {
        fs::create_directories(folder / sub);
    }
    startPrivateDisplay();
    // startPrivateDisplay leaves the name empty only when there is neither a private server nor
    // DISPLAY.
    if (display.empty()) GTEST_SKIP() << "needs Xvfb or a display";
    // After the display: its server stays where other processes reach it.
    network = std::make_unique<PrivateNetwork>(kOwnNetworkEphemeralLow, kOwnNetworkEphemeralHigh);
    if (!network->entered()) {
        std::fprintf(stderr, "note: no network namespace of the test's own (%s): the program's ports are ports "
                             "free now below the system's ephemeral range\n",
                     network->error().c_str());
        // Without its own network, programPorts picks free ports instead of the fixed ones.
        network.reset();
    }
    work = folder / "work";
    // Only the aircraft.cfg files are copied, keeping their relative layout.
    copyPlainCommunity(folder / "sim" / "Community");
    // The server folder is what CALVORINTH_SERVER_URL points to in userFolders.
    makeZip(folder / "server" / "dbase.zip", {{"dbase.xml", readFile(gf_testData() / "dbase" / "dbase.xml")}});
    folder.write("config/InsideSystems/RealTraffic.jar", "");
    // The demo's airport reference data, which the start-up checks read.
    const fs::path demoAirports = fs::path(__FILE__).parent_path().parent_path().parent_path() / "demo" / "airports";
    // overwrite_existing lets the copy replace a file of the same name already in work/input.
    for (const char* name : {"airports_msfs.xml", "airports_msfs_names.xml"}) {
        fs::copy_file(demoAirports / name, work / "input" / name, fs::copy_options::overwrite_existing);
    }
}

void ProductRun::TearDown() {
    // Asked, so that it removes its lock file and socket.
    displayServer.reset();
    refusing.reset();
    network.reset();
}

void ProductRun::startPrivateDisplay() {
    // A number of its own (not the first free one), so that a server of another
    // test that is just ending never takes this one's socket with it.
    displayServer = std::make_unique<PrivateDisplay>();
    // An empty name means no private server; the shared DISPLAY is then used if it is set.
    display = displayServer->name();
    if (display.empty()) {
        if (const char* shared = std::getenv("DISPLAY")) display = shared;
    }
}

void ProductRun::copyPlainCommunity(const fs::path& target) {
    const fs::path source = gf_testData() / "community";
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        // A file at community/X/aircraft.cfg lands at target/X/aircraft.cfg.
        if (!entry.is_regular_file() || entry.path().filename() != "aircraft.cfg") continue;
        const fs::path to = target / fs::relative(entry.path(), source);
        fs::create_directories(to.parent_path());
        fs::copy_file(entry.path(), to);
    }
}

// Each setting becomes a parameter element with name and value, in key order. The file goes under
// config, which userFolders gives the program as XDG_CONFIG_HOME.
void ProductRun::writeParameters(const std::map<std::string, std::string>& settings) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("parameters");
    for (const auto& [key, value] : settings) {
        pugi::xml_node p = root.append_child("parameter");
        p.append_attribute("name") = key.c_str();
        p.append_attribute("value") = value.c_str();
    }
    fs::create_directories(folder / "config" / "Calvorinth");
    ASSERT_TRUE(document.save_file((folder / "config" / "Calvorinth" / "parameters.xml").c_str()));
}

fs::path ProductRun::writeZurichScenario(std::optional<int> groundElevationFt) {
    nlohmann::json scenario{{"simulator", "KittyHawk"},
                            {"version", {11, 0, 282174, 999}},
                            {"user",
                             {{"lat", kZurichUserLat},
                              {"lon", kZurichUserLon},
                              {"agl_ft", 0},
                              {"on_ground", true},
                              {"heading_deg", 280},
                              {"title", "Airbus A320 Asobo"},
                              {"atc_model", "A320"}}}};
    // With an elevation, both the ground and the user's altitude get it; without one, neither key
    // is written.
    if (groundElevationFt) {
        scenario["ground_elevation_ft"] = *groundElevationFt;
        scenario["user"]["alt_ft"] = *groundElevationFt;
    }
    folder.write("scenario.json", scenario.dump());
    return folder / "scenario.json";
}

ProductRun::FeedPorts ProductRun::programPorts() const {
    // Without its own network, each port is chosen outside the ones already taken, so all three
    // differ.
    if (network) return FeedPorts{kOwnNetworkLinkPort, kOwnNetworkTrafficPort, kOwnNetworkQnhPort};
    FeedPorts ports;
    ports.tcp = gf_portBelowEphemeralRange(SOCK_STREAM);
    ports.traffic = gf_portBelowEphemeralRange(SOCK_DGRAM, {ports.tcp});
    ports.qnh = gf_portBelowEphemeralRange(SOCK_DGRAM, {ports.tcp, ports.traffic});
    return ports;
}

std::uint16_t ProductRun::noSimulatorPort() {
    // The refusing listener is made on the first call and reused after it.
    if (!refusing) refusing.emplace();
    return refusing->port();
}

void ProductRun::startFeedLink(ChildProcess& link, const FeedPorts& ports, bool once, const std::string& qnh) {
    std::vector<std::string> arguments{"--qnh", qnh, "--qnh-every", "1", "--qnh-port", std::to_string(ports.qnh),
                                       "--tcp", std::to_string(ports.tcp)};
    // --once is added only when asked.
    if (once) arguments.push_back("--once");
    link.start(gf_toolPath("feedstandin"), arguments, folder.path(), {}, folder / "logs" / "feedstandin_link.txt");
}

std::string ProductRun::report(std::initializer_list<std::pair<const char*, const ChildProcess*>> processes) const {
    // The program's log comes first, then each named process's output under its own heading.
    std::string text = "\n---- Log.txt:\n" + log();
    for (const auto& [name, process] : processes) text += "\n---- " + std::string(name) + ":\n" + process->output();
    return text;
}

std::map<std::string, std::string> ProductRun::userFolders() const {
    // Points home, the XDG folders and the server URL into the run folder; the URL ends in a
    // slash.
    return {{"HOME", (folder / "home").string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
            {"CALVORINTH_SERVER_URL", "file://" + (folder / "server").string() + "/"}};
}

void ProductRun::startSimStandIn(ChildProcess& sim, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--port", "0", "--control-port", "0"});
    sim.start(gf_toolPath("simstandin"), all, folder.path(), {}, folder / "logs" / "simstandin.txt");
    // Its first line names the ports it took.
    ASSERT_TRUE(gf_waitWhileRunning(
        {&sim},
        [&] {
            unsigned a = 0;
            unsigned b = 0;
            // sscanf matches only when the output begins with this line, and it needs both
            // numbers.
            if (std::sscanf(sim.output().c_str(), "simstandin: simconnect port %u, control port %u", &a, &b) != 2) {
                return false;
            }
            simPort = static_cast<std::uint16_t>(a);
            simControlPort = static_cast<std::uint16_t>(b);
            return true;
        },
        kStepLimit))
        << sim.output();
}

// simPort is read here, so startSimStandIn has to have run first. The program runs in work.
void ProductRun::startProgram(ChildProcess& program, std::uint16_t trafficPort, std::uint16_t qnhPort) {
    auto environment = userFolders();
    environment["DISPLAY"] = display;
    environment["CLV_SIMCONNECT_PORT"] = std::to_string(simPort);
    environment["CLV_TRAFFIC_PORT"] = std::to_string(trafficPort);
    environment["CLV_QNH_PORT"] = std::to_string(qnhPort);
    program.start(CLV_PROGRAM_PATH, {}, work, environment, folder / "logs" / "calvorinth.txt");
}

nlohmann::json ProductRun::simCommand(const std::string& command) const {
    const std::string line =
        gf_toolPath("simstandin").string() + " cmd '" + command + "' --control-port " + std::to_string(simControlPort);
    std::string text;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
    }
    // Parsing without exceptions gives a discarded value for bad or empty output, as when popen
    // fails.
    return nlohmann::json::parse(text, nullptr, false);
}

// ----- ControlLink -----

ControlLink::ControlLink(std::uint16_t port) {
    // On a socket or connect failure fd_ stays -1, and each command then returns discarded.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ControlLink::~ControlLink() {
    if (fd_ >= 0) ::close(fd_);
}

nlohmann::json ControlLink::command(const nlohmann::json& request) {
    if (fd_ < 0) return nlohmann::json::value_t::discarded;
    const std::string line = request.dump() + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        // MSG_NOSIGNAL makes a closed peer give an error here instead of SIGPIPE.
        const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return nlohmann::json::value_t::discarded;
        sent += static_cast<std::size_t>(n);
    }
    // Only a guard against a stand-in that hangs: a long history on a busy machine
    // takes many seconds to write.
    const auto end = std::chrono::steady_clock::now() + kStepLimit;
    for (;;) {
        // Bytes after the first newline stay in pending_ and answer the next command.
        if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
            const std::string answer = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return nlohmann::json::parse(answer, nullptr, false);
        }
        if (std::chrono::steady_clock::now() > end) return nlohmann::json::value_t::discarded;
        pollfd p{fd_, POLLIN, 0};
        // The 200 ms poll lets the loop check the deadline even when nothing arrives.
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return nlohmann::json::value_t::discarded;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::filesystem::path gf_demoFolder() {
    // Three levels above this file, which is the folder holding tests, then demo.
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "demo";
}

void DemoDataRun::writeDemoParameters(std::uint16_t linkPort, const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> settings{{"MSFS_2020", "true"},
                                                {"MSFS_INSTALL_PATH", (folder / "demo_sim").string()},
                                                {"PORT_NUMBER", std::to_string(linkPort)},
                                                {"SCAN_LIVERIES", "true"},
                                                {"LIG_AUTOMATIC", "true"},
                                                {"SCAN_AIRPORTS", "false"},
                                                {"AUTO_RANGE", "false"},
                                                {"LATERAL_RANGE", "30"},
                                                {"RANDOM", "false"}};
    // Extra settings replace the defaults of the same name.
    for (const auto& [key, value] : extra) settings[key] = value;
    writeParameters(settings);
}

void DemoDataRun::startDemoSimStandIn(ChildProcess& sim, const fs::path& scenario) {
    startSimStandIn(sim, {"--scenario", scenario.string(), "--community", (folder / "demo_sim" / "Community").string()});
}

void DemoDataRun::SetUp() {
    ProductRun::SetUp();
    // Stops here when the base set-up skipped or failed.
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(folder / "demo_sim");
    fs::copy(gf_demoFolder() / "Community", folder / "demo_sim" / "Community", fs::copy_options::recursive);
    const std::string dbasetool = gf_toolPath("dbasetool").string();
    ASSERT_TRUE(fs::exists(dbasetool)) << dbasetool << " is not built";
    const fs::path server = folder / "server";
    // Each listing is made into an XML file under logs, then zipped into the server folder: dbase
    // goes to logs/dbase.xml and then to server/dbase.zip, replacing the zip from
    // ProductRun::SetUp.
    for (const auto& [make, listing, name] :
         {std::tuple{"xml", "dbase_listing.txt", "dbase"}, std::tuple{"aig-xml", "aig_listing.txt", "AIG-regcodes"}}) {
        const fs::path xml = folder / "logs" / (std::string(name) + ".xml");
        const std::string line = fmt::format("'{}' {} '{}' '{}' && '{}' zip '{}' '{}'", dbasetool, make,
                                             (gf_demoFolder() / listing).string(), xml.string(), dbasetool,
                                             xml.string(), (server / (std::string(name) + ".zip")).string());
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
}

std::optional<std::size_t> ControlLink::aiObjects() {
    const nlohmann::json answer = command({{"cmd", "objects"}, {"ai_only", true}});
    // A failed or not-ok answer gives nullopt; otherwise the result is the number of entries under
    // "objects".
    if (!answer.is_object() || !answer.value("ok", false)) return std::nullopt;
    return answer["objects"].size();
}

}  // namespace clv::test
