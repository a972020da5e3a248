#pragma once
// Replacing a file through a temporary beside it, so that a reader, a second
// writer or a power loss meets the old file or the new one, never a part.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace clv {

// The steps of replacing a file, each of which can fail.
enum class ReplaceStep : std::int32_t {
    None,
    Open,        // creating the temporary
    Write,       // the writer's output
    Flush,       // the last of the output
    Owner,       // giving the temporary the old file's owner and group
    Mode,        // giving the temporary the old file's mode
    Sync,        // the temporary's data to the disk
    Close,       // closing the temporary
    Rename,      // the temporary over the file
    FolderSync,  // the rename to the disk
};

// Whether a replaced file has to survive a power loss: settings and everything the
// user keeps do; a file that lives only while the run does (a flight plan the
// simulator reads at once) skips both disk syncs, which cost the thread that
// writes it up to a tenth of a second on a busy disk.
enum class Durability : std::int32_t {
    ToDisk,
    RunOnly,
};

}  // namespace clv

namespace clv::platform {

// The file a replacement of `path` has to replace: `path` itself, or the file its
// symbolic links lead to (which may not exist yet), so that a link the user made
// stays a link. Nothing, with the reason in `failure`, when the links cannot be
// followed (one cannot be read, or they go round). A run as root (effective user
// 0) follows another user's link, in the place of the file or of any folder
// above it, only to what that user owns, and makes nothing through one that
// leads nowhere, as the kernel's protected links rule has it (folder_walk.h):
// nothing then, `failure` names the link, its owner and where it leads, and
// `refused` is set.
std::optional<std::filesystem::path> finalTarget(const std::filesystem::path& path, std::string& failure,
                                                 bool* refused = nullptr);

// Replaces the file `path` leads to (as finalTarget follows it) through a
// temporary in that file's folder, named by `temporaryFor` (given the file
// replaced; only its file name is taken): the folder is reached once and held,
// and the temporary is made, renamed over the file or removed in it, so that a
// folder swapped meanwhile redirects nothing and no temporary outlives the call
// wherever the folder went. What it does and says otherwise: replaceThroughTemporary.
std::string replaceFile(const std::filesystem::path& path,
                        const std::function<std::filesystem::path(const std::filesystem::path&)>& temporaryFor,
                        const std::function<void(std::ostream&)>& write, ReplaceStep failAt = ReplaceStep::None,
                        Durability durability = Durability::ToDisk, std::string* ownerChanged = nullptr);

// Writes `write`'s output into `temporary` (a new file in `target`'s folder, which
// is reached as finalTarget reaches a folder and held for every step), gives
// it the owner, group and mode of the file it replaces (a new file keeps the
// writer's and the default of the umask), makes its data reach the disk, renames
// it over `target` and makes the rename reach the disk (both syncs only for
// Durability::ToDisk). "" on success; else the step that failed, its file and the
// system's reason, and the temporary is gone. Only a failure of the last step
// leaves the new file in place (its rename may not survive a power loss).
// A file whose owner or group the writer may not give (a user's file replaced by
// another user, or by a root without that right, such as root on a shared folder
// mounted with root_squash) is not replaced: the new file would be the writer's,
// and a private file the owner could no longer read. Only root's own file, which
// a user who is not root replaces, becomes that user's (root reads it all the
// same, and so the file an earlier run as root took from the user comes back to
// the user); `ownerChanged` then says so.
// `failAt` makes that step fail as if the system refused it (for tests); a step
// not taken (the owner of a file that is the writer's already) does not fail.
std::string replaceThroughTemporary(const std::filesystem::path& target, const std::filesystem::path& temporary,
                                    const std::function<void(std::ostream&)>& write,
                                    ReplaceStep failAt = ReplaceStep::None,
                                    Durability durability = Durability::ToDisk, std::string* ownerChanged = nullptr);

// What reading a whole file gave.
enum class FileRead : std::int32_t {
    Read,
    Missing,     // there is no file (nor a folder of its path)
    Unreadable,  // there is something that cannot be read: `reason` says why
};

// Reads the whole regular file at `path` (its links followed) into `bytes`. Missing
// only where the system says there is no such file; everything else that stops the
// read (no right to it, links that go round, a folder or a device in its place, an
// error of the disk) is Unreadable, with the system's reason. The file is reached
// as finalTarget reaches it: a run as root does not follow a link finalTarget
// refuses, above the file or in its place (nor one that leads nowhere: nothing is
// to be made through it): Unreadable, with finalTarget's reason.
FileRead readWholeFile(const std::filesystem::path& path, std::string& bytes, std::string& reason);

// Writes `bytes` into a new file `path` with `mode` (less the umask) and makes it
// reach the disk; never over a file that exists, also one made meanwhile by another
// writer: `exists` is then set. "" on success; else the step that failed, the file
// and the system's reason, and nothing is left of the new file. Its folder is
// reached as finalTarget reaches a folder (a run as root passes no user's link to
// a folder not that user's: the refusal is then the reason) and held.
std::string writeNewFile(const std::filesystem::path& path, const std::string& bytes, unsigned mode, bool& exists);

}  // namespace clv::platform
