#include "core/log.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/product.h"
#include "core/stop_flags.h"
#include "core/version.h"

namespace {

// Unbuffered, and each line goes out in one write: a write that fails leaves
// nothing pending that a later one would repeat or lose.
std::ofstream g_log;
std::filesystem::path g_logPath;
std::mutex g_logMutex;

// While writes to the log fail (a full disk): how many lines were lost, why the
// first one was, and whether the file now ends inside a line.
struct LogTrouble {
    std::size_t lostLines = 0;
    std::string reason;
    bool midLine = false;
};
LogTrouble g_trouble;

constexpr std::string_view kMarkPrefix = "===> ";
constexpr std::string_view kIndentPrefix = "          ";

thread_local std::vector<std::string>* t_capture = nullptr;

// Writes `text` whole; else the reason, and whether part of it reached the file.
bool lf_put(std::string_view text, std::string& reason) {
    errno = 0;
    const std::streamsize written = g_log.rdbuf()->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    if (written == static_cast<std::streamsize>(text.size())) {
        g_trouble.midLine = false;
        return true;
    }
    const int error = errno;
    reason = error != 0 ? std::generic_category().message(error) : "the write stopped short";
    if (written > 0) g_trouble.midLine = true;
    return false;
}

// One line, '\n' included; the caller holds g_logMutex. After a failed write every
// line tries again, so the log goes on as soon as there is room; the first
// failure and the recovery are each said once on standard error, as the log
// itself cannot say them.
void lf_writeLocked(std::string_view line) {
    if (!g_log.is_open()) return;
    std::string reason;
    if (g_trouble.lostLines > 0) {
        const std::string note = fmt::format("{}{} log line{} could not be written: {}\n", g_trouble.midLine ? "\n" : "",
                                             g_trouble.lostLines, g_trouble.lostLines == 1 ? "" : "s", g_trouble.reason);
        if (!lf_put(note, reason)) {
            ++g_trouble.lostLines;
            return;
        }
        fmt::print(stderr, "{} is written again\n", g_logPath.string());
        g_trouble = {};
    }
    if (lf_put(line, reason)) return;
    if (g_trouble.lostLines == 0) {
        fmt::print(stderr, "{} could not be written: {}\n", g_logPath.string(), reason);
        g_trouble.reason = reason;
    }
    ++g_trouble.lostLines;
}

void writeLine(std::string_view prefix, std::string_view text) {
    if (t_capture) {
        std::string line(prefix);
        line += text;
        t_capture->push_back(std::move(line));
        return;
    }
    std::string line(prefix);
    line += text;
    line += '\n';
    std::lock_guard lock(g_logMutex);
    lf_writeLocked(line);
}

}  // namespace

clv::LogHold::LogHold(std::vector<std::string>& lines) : previous_(t_capture) { t_capture = &lines; }

clv::LogHold::~LogHold() { t_capture = previous_; }

void gf_logLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) writeLine({}, line);
}

void gf_log(std::string_view text) { writeLine({}, text); }
void gf_logMarked(std::string_view text) { writeLine(kMarkPrefix, text); }
void gf_logIndented(std::string_view text) { writeLine(kIndentPrefix, text); }

void gf_logIfRunning(std::string_view text) {
    if (stopRequested.load() || userClosedWindow.load()) return;
    writeLine({}, text);
}

void gf_rotateFile(const std::filesystem::path& path) {
    const std::string text = path.string();
    const auto dot = text.find('.');
    if (text.empty() || dot == std::string::npos) return;
    // Log.txt -> Log0.txt -> Log00.txt, composed from the parts: g++ 12 cannot bound
    // the copy of an insert (-Wstringop-overflow), and warnings are errors.
    const std::string_view name(text);
    const std::string first = fmt::format("{}0{}", name.substr(0, dot), name.substr(dot));
    const std::string second = fmt::format("{}00{}", name.substr(0, dot), name.substr(dot));
    namespace fs = std::filesystem;
    if (fs::exists(first)) fs::copy_file(first, second, fs::copy_options::overwrite_existing);
    if (fs::exists(path)) fs::copy_file(path, first, fs::copy_options::overwrite_existing);
}

void gf_openLog(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / "Log.txt";
    gf_rotateFile(path);
    std::string header = fmt::format("{} (utc) {} version {} for {}", gf_dateTimeString(gf_now()), clv::kProductName,
                                     g_programVersion.toString(), "MSFS 2020/2024");
    header += '\n';
    std::lock_guard lock(g_logMutex);
    if (g_log.is_open()) g_log.close();
    g_log.clear();
    g_trouble = {};
    g_log.rdbuf()->pubsetbuf(nullptr, 0);
    g_log.open(path, std::ios::out | std::ios::trunc);
    if (!g_log.is_open()) {
        g_log.clear();
        throw std::runtime_error("Failed to write file " + path.string());
    }
    g_logPath = path;
    lf_writeLocked(header);
}

void gf_closeLog() {
    std::string last = gf_dateTimeString(gf_now()) + '\n';
    std::lock_guard lock(g_logMutex);
    if (!g_log.is_open()) return;
    lf_writeLocked(last);
    g_log.close();
}

bool gf_logIsOpen() {
    std::lock_guard lock(g_logMutex);
    return g_log.is_open();
}
