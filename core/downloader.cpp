/*
 * Downloads files over HTTP(S) with libcurl. Each transfer goes to a uniquely named part file next
 * to the target, and that file is renamed onto the target only when the transfer and the file
 * close both succeed. CurlHandle owns one easy handle and passes it on when moved. A Downloader
 * either makes its own handle or uses one the caller gives it. Download time-outs are kept in a
 * global guarded by a mutex, the server base URL comes from the environment or the build, and a
 * stop request or a closed window ends a running transfer through the progress callback.
 */
#include "core/downloader.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/stop_flags.h"
#include "core/text.h"

// The build's download server; the environment may override it.
#ifndef CLV_SERVER_URL
#define CLV_SERVER_URL ""
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kUserAgent = "CLVR";
constexpr const char* kServerUrlVariable = "CALVORINTH_SERVER_URL";

// Guards g_timeouts; both the getter and the setter copy the whole struct under this lock.
std::mutex g_timeoutsMutex;
clv::DownloadTimeouts g_timeouts;

// A function-local static is initialized exactly once even when several threads construct handles
// at the same time.
void lf_globalInitOnce() {
    // libcurl's global set-up is not thread-safe itself; do it exactly once.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)result;
}

// libcurl treats a return value other than size * count as a write error, so a failed or short
// fwrite aborts the transfer.
size_t lf_writeBlock(char* data, size_t size, size_t count, void* user) {
    return std::fwrite(data, 1, size * count, static_cast<std::FILE*>(user));
}

// A transfer in progress ends when the run is asked to stop or the window closes.
int lf_abortOnStop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return from the transfer-info callback makes libcurl abort the transfer with
    // CURLE_ABORTED_BY_CALLBACK.
    return (stopRequested.load() || userClosedWindow.load()) ? 1 : 0;
}

}  // namespace

namespace clv {

CurlHandle::CurlHandle() {
    lf_globalInitOnce();
    handle_ = curl_easy_init();
}

CurlHandle::~CurlHandle() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

// The moved-from handle is left null, so its destructor frees nothing.
CurlHandle::CurlHandle(CurlHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

CurlHandle& CurlHandle::operator=(CurlHandle&& other) noexcept {
    if (this != &other) {
        // Frees the handle this object already holds before taking the other's; self-assignment is
        // skipped so a handle is never freed while still held.
        if (handle_ != nullptr) curl_easy_cleanup(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

// handle_ reads owned_, which works only because members are initialized in declaration order and
// owned_ comes first.
Downloader::Downloader() : owned_(std::in_place), handle_(owned_->get()) {}

// owned_ stays empty here; the handle may be null, and download then fails with "no download
// handle".
Downloader::Downloader(CURL* handle) : handle_(handle) {}

bool Downloader::download(const std::string& url, const fs::path& target, bool binary) {
    // Cleared first so that lastError_ only ever describes this call.
    lastError_.clear();
    if (handle_ == nullptr) {
        lastError_ = "no download handle";
        return false;
    }
    // The part name is unique per call, so two downloads to the same target never write into one
    // part file.
    const fs::path part = gf_temporaryPath(target, kPartSuffix);
    try {
        FilePtr file(std::fopen(part.c_str(), binary ? "wb" : "w"));
        if (!file) {
            gf_log("could not open output file: {}", target.string());
            lastError_ = "could not open output file";
            return false;
        }
        char errorText[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle_, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &lf_writeBlock);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, file.get());
        // Makes an HTTP error status a failed transfer instead of saving the server's error page
        // into the file.
        curl_easy_setopt(handle_, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorText);
        // Time-outs would otherwise use signals, which threads must not.
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, timeouts.lowSpeedBytes);
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.lowSpeedTime.count()));
        curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &lf_abortOnStop);
        // Without this setting libcurl never calls the transfer-info callback, and stop requests
        // would not end a transfer.
        curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);

        const CURLcode result = curl_easy_perform(handle_);

        // The handle may be the caller's: leave no pointer to this frame in it.
        curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
        // A failed close (a full disk, say) loses data as surely as a failed transfer.
        const bool closed = std::fclose(file.release()) == 0;
        bool ok = result == CURLE_OK && closed;
        if (result != CURLE_OK) {
            // Prefers libcurl's detailed message and falls back to the generic text for the result
            // code.
            lastError_ = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result));
        } else if (!closed) {
            lastError_ = "could not write output file";
        }
        if (ok) {
            std::error_code ec;
            // The target is replaced only by a fully written file; if any earlier step failed, the
            // old target is left as it was.
            fs::rename(part, target, ec);
            if (ec) {
                lastError_ = ec.message();
                ok = false;
            }
        }
        // On any failure the part file is deleted, so failed downloads leave nothing behind.
        if (!ok) {
            std::error_code ignored;
            fs::remove(part, ignored);
        }
        return ok;
    } catch (const std::exception& e) {
        // Any std::exception thrown by the body becomes a false return, with its text in
        // lastError_ and the part file removed.
        gf_log("downloader exception: \"{}\", {} => {}", e.what(), url, target.string());
        lastError_ = e.what();
        std::error_code ignored;
        fs::remove(part, ignored);
        return false;
    }
}

// Returns a default Version when the download fails or the file is empty; only the first line is
// parsed.
Version Downloader::downloadVersion(const std::string& url) {
    if (!download(url, g_versionJsonFile, false)) {
        gf_log("downloading \"{}\" failed", url);
        return {};
    }
    std::vector<std::string> lines;
    {
        std::ifstream in(g_versionJsonFile, std::ios::binary);
        gf_readLines(in, lines);
    }
    // Throws a filesystem error naming "remove" and the path.
    if (fs::exists(g_versionJsonFile)) fs::remove(g_versionJsonFile);
    return lines.empty() ? Version{} : Version(lines.front());
}

}  // namespace clv

clv::DownloadTimeouts gf_downloadTimeouts() {
    std::lock_guard lock(g_timeoutsMutex);
    return g_timeouts;
}

void gf_setDownloadTimeouts(const clv::DownloadTimeouts& timeouts) {
    std::lock_guard lock(g_timeoutsMutex);
    g_timeouts = timeouts;
}

// The environment variable takes precedence over the build value. A base such as "x/files" becomes
// "x/files/", and a blank value stays empty, which means "not configured".
std::string gf_serverBaseUrl() {
    const char* fromEnvironment = std::getenv(kServerUrlVariable);
    std::string url = gf_trim(fromEnvironment != nullptr ? fromEnvironment : CLV_SERVER_URL);
    // Paths below the base are appended directly, so the base must end a folder.
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}

bool gf_serverConfigured() { return !gf_serverBaseUrl().empty(); }

// Logs which task was skipped, so an unset server does not fail silently.
bool gf_requireServer(std::string_view what) {
    if (gf_serverConfigured()) return true;
    gf_log("No download server configured, {} skipped", what);
    return false;
}
