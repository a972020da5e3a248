/*
 * Reads and writes text files. readBytes reads a whole file into memory. The leading bytes decide
 * the encoding: UTF-16 is converted to UTF-8, a UTF-8 marker is stripped, and any other text is
 * passed through unchanged. Every replacing write goes through gf_replaceFile, which hands the
 * work to the platform's replaceFile with a temporary name from gf_temporaryPath.
 * gf_failNextReplaceStep arms a one-time failure for the next replace on the calling thread. Most
 * writers return a reason string that is empty on success, while gf_removeFile and
 * gf_countFolderEntries throw filesystem errors instead.
 */
#include "core/files.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/encoding.h"
#include "core/log.h"
#include "core/ui_port.h"
#include "platform/replace_file.h"

namespace fs = std::filesystem;
using clv::TextEncoding;

namespace {

constexpr unsigned char kBomUtf16Le[] = {0xFF, 0xFE};
constexpr unsigned char kBomUtf16Be[] = {0xFE, 0xFF};
constexpr unsigned char kBomUtf8[] = {0xEF, 0xBB};
// The number of leading bytes that lf_decodeText drops from UTF-8 text.
constexpr size_t kUtf8BomLength = 3;

// Returns nullopt, with errno set to a value the callers turn into a reason, when the path is a
// folder or cannot be opened; an empty file gives an empty string.
std::optional<std::string> readBytes(const fs::path& path) {
    // A folder opens as a stream here and tells a size of no meaning: refuse it
    // before that size is believed.
    std::error_code ignored;
    if (fs::is_directory(path, ignored)) {
        errno = EISDIR;
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Sized once where the size is known; the scan reads many thousands of files.
    std::string bytes;
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure; the size > 0 test sends that case, and a zero size, to the plain
    // stream read below.
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0 && in) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(bytes.data(), size);
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        // A short read ends here with what arrived, so the append below is skipped.
        if (in.gcount() < size) return bytes;
        // Clears any end-of-file state so the append can pick up bytes written after the size was
        // taken.
        in.clear();
    } else {
        // The size was unknown or zero, so the read starts again from the beginning and relies
        // only on the append.
        in.clear();
        in.seekg(0, std::ios::beg);
    }
    // Whatever the size did not tell (a growing file, a pipe).
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes;
}

// Applies the same rules as gf_detectEncoding but to bytes already in memory, so the file is
// opened only once; fewer than two bytes give None.
TextEncoding lf_encodingOfBytes(std::string_view bytes) {
    if (bytes.size() < 2) return TextEncoding::None;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == kBomUtf16Le[0] && b1 == kBomUtf16Le[1]) return TextEncoding::Utf16Le;
    if (b0 == kBomUtf16Be[0] && b1 == kBomUtf16Be[1]) return TextEncoding::Utf16Be;
    if (b0 == kBomUtf8[0] && b1 == kBomUtf8[1]) return TextEncoding::Utf8;
    return TextEncoding::None;
}

// bytes is taken by value so the default case can move it into text without copying. On a UTF-16
// failure, text is left empty, failure is filled and the status line shows the error.
bool lf_decodeText(TextEncoding encoding, std::string bytes, std::string& text, std::string& failure) {
    switch (encoding) {
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be:
            try {
                text = gf_utf16ToUtf8(gf_decodeUtf16Bytes(bytes, encoding == TextEncoding::Utf16Be));
            } catch (const win32::Utf8ConversionException& e) {
                gf_uiPort().setStatusLine(
                    fmt::format("conversion from error from utf16 to utf8, code: {}", e.errorCode()), true);
                failure = std::string("cannot be decoded as UTF-16: ") + e.what();
                text.clear();
                return false;
            } catch (const std::exception& e) {
                gf_uiPort().setStatusLine(std::string("conversion from error from utf16 to utf8: ") + e.what(), true);
                failure = std::string("cannot be decoded as UTF-16: ") + e.what();
                text.clear();
                return false;
            }
            return true;
        case TextEncoding::Utf8:
            // UTF-8 text shorter than the stripped length becomes empty.
            text = bytes.size() >= kUtf8BomLength ? bytes.substr(kUtf8BomLength) : std::string();
            return true;
        default:
            text = std::move(bytes);
            return true;
    }
}

// "cannot be opened: Permission denied": the reason in words, for reports that name the file.
std::string lf_openFailure(int error) {
    // An errno of 0 means no cause was recorded, so only the bare phrase is given.
    if (error == 0) return "cannot be opened";
    return "cannot be opened: " + std::generic_category().message(error);
}

}  // namespace

// An empty file is reported exactly like an unreadable one, as nullopt; on success the text is
// stored in the member and a copy is returned.
std::optional<std::string> clv::TextFile::read() {
    auto bytes = readBytes(path);
    if (!bytes || bytes->empty()) return std::nullopt;
    text = std::move(*bytes);
    return text;
}

// The deleter used by FilePtr, so every owned FILE is closed when its pointer goes away.
void clv::FileCloser::operator()(std::FILE* file) const { std::fclose(file); }

TextEncoding gf_detectEncoding(const fs::path& path) {
    std::string failure;
    return gf_detectEncoding(path, failure);
}

// CannotOpen comes with a reason in failure; a file shorter than two bytes is None, not an error.
TextEncoding gf_detectEncoding(const fs::path& path, std::string& failure) {
    failure.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int error = errno;
        failure = lf_openFailure(error);
        gf_log("cannot open file {} for character encoding, err: {}", path.string(), error);
        return TextEncoding::CannotOpen;
    }
    unsigned char bom[2] = {0, 0};
    in.read(reinterpret_cast<char*>(bom), 2);
    if (in.gcount() < 2) return TextEncoding::None;
    if (bom[0] == kBomUtf16Le[0] && bom[1] == kBomUtf16Le[1]) return TextEncoding::Utf16Le;
    if (bom[0] == kBomUtf16Be[0] && bom[1] == kBomUtf16Be[1]) return TextEncoding::Utf16Be;
    if (bom[0] == kBomUtf8[0] && bom[1] == kBomUtf8[1]) return TextEncoding::Utf8;
    return TextEncoding::None;
}

bool gf_readTextFile(TextEncoding encoding, const fs::path& path, std::string& text) {
    std::string failure;
    return gf_readTextFile(encoding, path, text, failure);
}

bool gf_readTextFile(TextEncoding encoding, const fs::path& path, std::string& text, std::string& failure) {
    text.clear();
    failure.clear();
    // errno is reset so that a stale value from an earlier call is never reported as this file's
    // cause.
    errno = 0;
    auto bytes = readBytes(path);
    if (!bytes) {
        failure = lf_openFailure(errno);
        return false;
    }
    return lf_decodeText(encoding, std::move(*bytes), text, failure);
}

// A file that does not exist sets missing and leaves failure empty and nothing logged, so callers
// can treat absence as normal rather than as an error.
bool gf_readDetectedTextFile(const fs::path& path, std::string& text, std::string& failure, bool& missing) {
    text.clear();
    failure.clear();
    missing = false;
    errno = 0;
    auto bytes = readBytes(path);
    if (!bytes) {
        const int error = errno;
        if (error == ENOENT) {
            missing = true;
            return false;
        }
        failure = lf_openFailure(error);
        gf_log("cannot open file {} for character encoding, err: {}", path.string(), error);
        return false;
    }
    const TextEncoding encoding = lf_encodingOfBytes(*bytes);
    return lf_decodeText(encoding, std::move(*bytes), text, failure);
}

// Appends to lines without clearing it, and drops one trailing '\r' so files with CRLF line ends
// read the same as LF files.
void gf_readLines(std::istream& in, std::vector<std::string>& lines) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
}

bool gf_writeTextFile(const std::string& text, const fs::path& path, bool asLine) {
    // True only when the replace returned no failure reason.
    return gf_replaceTextFile(text, path, asLine).empty();
}

std::string gf_replaceTextFile(const std::string& text, const fs::path& path, bool asLine) {
    return gf_replaceFile(path, [&](std::ostream& out) {
        out << text;
        if (asLine) out << '\n';
    });
}

std::string gf_replaceLines(const std::vector<std::string>& lines, const fs::path& path,
                            clv::Durability durability) {
    return gf_replaceFile(
        path,
        [&](std::ostream& out) {
            for (const auto& line : lines) out << line << '\n';
        },
        durability);
}

std::string gf_replaceFileWithCopyOf(const fs::path& source, const fs::path& path) {
    std::string bytes;
    std::string reason;
    // The whole source is read before the target is touched; a missing source and an unreadable
    // one produce different messages.
    switch (clv::platform::readWholeFile(source, bytes, reason)) {
        case clv::platform::FileRead::Read:
            break;
        case clv::platform::FileRead::Missing:
            return source.string() + " cannot be read: " + std::generic_category().message(ENOENT);
        case clv::platform::FileRead::Unreadable:
            return source.string() + " cannot be read: " + reason;
    }
    return gf_replaceFile(path, [&](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); });
}

// Tries name(1), name(2) and so on, writing only to a name that does not exist yet. For example,
// if copy 1 holds other bytes and copy 2 holds these same bytes, copy 2 is returned and nothing is
// written.
std::optional<fs::path> gf_keepNumberedCopy(const std::string& bytes, const std::function<fs::path(int)>& name,
                                            unsigned mode, std::string& failure) {
    // Bounded: a folder full of earlier copies ends the search with a reason.
    constexpr int kMaxCopies = 10000;
    for (int n = 1; n <= kMaxCopies; ++n) {
        const fs::path copy = name(n);
        bool exists = false;
        failure = clv::platform::writeNewFile(copy, bytes, mode, exists);
        if (failure.empty()) return copy;
        // A write that fails for any reason other than an existing file ends the search at once,
        // with writeNewFile's reason left in failure.
        if (!exists) return std::nullopt;
        // The same file met again (read at every start while it stays as it is)
        // is kept once.
        std::string kept;
        std::string reason;
        if (clv::platform::readWholeFile(copy, kept, reason) == clv::platform::FileRead::Read && kept == bytes) {
            failure.clear();
            return copy;
        }
    }
    // With kMaxCopies at 10000 this reads as "<name 1> and 9999 later numbers are all taken".
    failure = fmt::format("{} and {} later numbers are all taken", name(1).string(), kMaxCopies - 1);
    return std::nullopt;
}

// A target "a.xml" with suffix ".tmp" becomes "a.xml." followed by eight hex digits of the process
// token, a dash, the call counter and ".tmp". The token differs between processes and the counter
// between calls, so names do not collide.
fs::path gf_temporaryPath(const fs::path& target, std::string_view suffix) {
    static const std::uint32_t processToken = std::random_device{}();
    static std::atomic<std::uint64_t> counter{0};
    fs::path temporary = target;
    temporary += fmt::format(".{:08x}-{}{}", processToken, counter.fetch_add(1, std::memory_order_relaxed), suffix);
    return temporary;
}

namespace {

// Per thread, so an armed failure affects only replaces made on the thread that armed it.
thread_local clv::ReplaceStep t_failingStep = clv::ReplaceStep::None;

}  // namespace

// Arms a failure at the given step for the next gf_replaceFile on this thread only.
void gf_failNextReplaceStep(clv::ReplaceStep step) { t_failingStep = step; }

std::string gf_replaceFile(const fs::path& path, const std::function<void(std::ostream&)>& write,
                           clv::Durability durability) {
    // The exchange disarms the failure, so it fires exactly once.
    const clv::ReplaceStep failAt = std::exchange(t_failingStep, clv::ReplaceStep::None);
    std::string ownerChanged;
    const std::string failure = clv::platform::replaceFile(
        path, [](const fs::path& target) { return gf_temporaryPath(target, ".tmp"); }, write, failAt, durability,
        &ownerChanged);
    // A change of owner is only logged; it does not make the replace fail.
    if (!ownerChanged.empty()) gf_log(ownerChanged);
    return failure;
}

std::string gf_replaceXmlFile(const pugi::xml_document& document, const fs::path& path, const char* indent,
                              clv::Durability durability) {
    // Always saved as UTF-8 with pugixml's default formatting and the given indent.
    return gf_replaceFile(
        path, [&](std::ostream& out) { document.save(out, indent, pugi::format_default, pugi::encoding_utf8); },
        durability);
}

bool gf_saveXml(const pugi::xml_document& document, const fs::path& path) {
    // Both outcomes are logged, and the reason goes only to the log.
    if (const std::string failure = gf_replaceXmlFile(document, path); !failure.empty()) {
        gf_log("could not save to \"{}\": {}", path.string(), failure);
        return false;
    }
    gf_log("\"{}\" saved", path.string());
    return true;
}

// A path that does not exist counts as removed and returns true, and errors throw. False comes
// only when remove finds nothing to delete, for example a file that vanished after the existence
// check.
bool gf_removeFile(const fs::path& path) {
    std::error_code ec;
    bool exists = fs::exists(path, ec);
    if (ec) throw fs::filesystem_error("remove", path, ec);
    if (!exists) return true;
    bool removed = fs::remove(path, ec);
    if (ec) throw fs::filesystem_error("remove", path, ec);
    return removed;
}

// Counts only entries that are folders. A missing folder, or one whose existence cannot be
// checked, gives 0, while errors during the listing throw.
std::int32_t gf_countFolderEntries(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return 0;
    std::int32_t count = 0;
    fs::directory_iterator it(folder, ec);
    if (ec) throw fs::filesystem_error("directory_iterator::directory_iterator", folder, ec);
    for (; it != fs::directory_iterator(); ) {
        bool isFolder = it->is_directory(ec);
        if (ec) throw fs::filesystem_error("directory_entry::status", it->path(), ec);
        if (isFolder) ++count;
        it.increment(ec);
        if (ec) throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
    }
    return count;
}

// The entries are collected first and removed afterwards, so the removals never disturb the
// iteration. A listing error just stops the collection, each failed removal is only logged, and
// the folder itself is kept.
void gf_clearFolder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    for (const auto& entry : entries) {
        std::error_code removeError;
        fs::remove_all(entry, removeError);
        if (removeError) gf_log("{} could not be removed", entry.string());
    }
}
