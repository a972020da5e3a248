#pragma once
// Whole-file reading and writing, with detection of the text encoding.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replace_file.h"

namespace pugi {
class xml_document;
}

namespace clv {

enum class TextEncoding : std::int32_t {
    None = 0,     // no byte-order mark
    Utf16Le = 1,  // FF FE
    Utf16Be = 2,  // FE FF
    Utf8 = 3,     // EF BB
    CannotOpen = 5,
};

// A path and its text; read() loads the whole file.
struct TextFile {
    std::filesystem::path path;
    std::string text;
    // The file's text, or nothing when it cannot be read or is empty.
    std::optional<std::string> read();
};

// Owns a C stream, for the files written block by block (downloads, unpacked entries).
struct FileCloser {
    void operator()(std::FILE* file) const;
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace clv

clv::TextEncoding gf_detectEncoding(const std::filesystem::path& path);
// The same; a file that cannot be opened also gives the reason in words
// ("cannot be opened: Permission denied"), for reports that name the file.
clv::TextEncoding gf_detectEncoding(const std::filesystem::path& path, std::string& failure);

// The whole file as UTF-8 (UTF-16 converted, a UTF-8 byte-order mark dropped).
// False when the file cannot be opened or its UTF-16 is invalid; the text is then empty.
bool gf_readTextFile(clv::TextEncoding encoding, const std::filesystem::path& path, std::string& text);
// The same; a failure also gives the reason in words ("cannot be opened: ...",
// "cannot be decoded as UTF-16: ...").
bool gf_readTextFile(clv::TextEncoding encoding, const std::filesystem::path& path, std::string& text,
                     std::string& failure);

// gf_detectEncoding and gf_readTextFile in one reading of the file. A file that
// does not exist sets `missing` and gives no reason; one that cannot be opened is
// logged as gf_detectEncoding logs it.
bool gf_readDetectedTextFile(const std::filesystem::path& path, std::string& text, std::string& failure,
                             bool& missing);

// Appends every line of the stream; one trailing carriage return per line is dropped.
void gf_readLines(std::istream& in, std::vector<std::string>& lines);

// Writes through a temporary of its own (gf_temporaryPath, ".tmp") that is renamed
// over the file once complete: readers and other writers of the file meet the old
// file or the new one, never a part, and a failed step leaves the old file as it
// was. A symbolic link is followed (the file it leads to is replaced, the link
// stays), the old file's owner, group and mode are kept (a file that cannot keep
// its owner is not replaced, but for root's: replaceThroughTemporary, whose line
// for that is logged), and both the new data and the rename reach the disk before
// this returns. "" on success; else the step that failed, its
// file and the system's reason (the temporary is then removed).
std::string gf_replaceFile(const std::filesystem::path& path, const std::function<void(std::ostream&)>& write,
                           clv::Durability durability = clv::Durability::ToDisk);
// For the tests of those failures: the next replacement on the calling thread
// fails at this step as if the system had refused it (a step it does not take,
// such as the mode of a new file, does not fail).
void gf_failNextReplaceStep(clv::ReplaceStep step);

// The whole of `source` into `path` through gf_replaceFile; "" or why not (a
// source that cannot be read is named with the system's reason).
std::string gf_replaceFileWithCopyOf(const std::filesystem::path& source, const std::filesystem::path& path);

// The text, with a line end when asLine, through gf_replaceFile; "" or why not.
std::string gf_replaceTextFile(const std::string& text, const std::filesystem::path& path, bool asLine);
// The same; true when written.
bool gf_writeTextFile(const std::string& text, const std::filesystem::path& path, bool asLine);
// Each line with its line end, through gf_replaceFile; "" or why not.
std::string gf_replaceLines(const std::vector<std::string>& lines, const std::filesystem::path& path,
                            clv::Durability durability = clv::Durability::ToDisk);

// Keeps `bytes` (a file about to be lost or overwritten) as a new file under the
// first of name(1), name(2), ... that is free, never over a file, also one another
// writer makes meanwhile; `mode` as the file had it. A copy that holds the same
// bytes already is kept once. The copy's path; nothing when it cannot be made,
// with the file and the system's reason in `failure`.
std::optional<std::filesystem::path> gf_keepNumberedCopy(const std::string& bytes,
                                                         const std::function<std::filesystem::path(int)>& name,
                                                         unsigned mode, std::string& failure);

// A temporary name beside the target for one writer: "<target>.<token>-<n><suffix>",
// with a token drawn once per process and a number counted per call. Two writers
// of one file (threads, or another process) never share a temporary, so neither
// can rename the other's half-written file or find its own gone.
std::filesystem::path gf_temporaryPath(const std::filesystem::path& target, std::string_view suffix);
// The temporary's suffix for a download or an unpacked entry until it is whole.
inline constexpr const char* kPartSuffix = ".part";

// Saves with the XML declaration through gf_replaceFile; logs "\"<path>\" saved" or
// "could not save to \"<path>\": <why>". True when saved.
bool gf_saveXml(const pugi::xml_document& document, const std::filesystem::path& path);
// Writes the document through gf_replaceFile, so that a failed write never
// leaves the file cut short; no log line of its own. "" or why not.
std::string gf_replaceXmlFile(const pugi::xml_document& document, const std::filesystem::path& path,
                              const char* indent = "  ", clv::Durability durability = clv::Durability::ToDisk);

// True when the file did not exist; else whether it was removed.
bool gf_removeFile(const std::filesystem::path& path);

// The number of sub-folders directly in the folder; 0 when it does not exist.
std::int32_t gf_countFolderEntries(const std::filesystem::path& folder);

// Removes every entry directly in the folder; failures are logged one by one.
void gf_clearFolder(const std::filesystem::path& folder);
