#pragma once
// The calls that make a replaced file reach the disk, seen at the system call:
// the platform tests are linked with --wrap=fsync, --wrap=rename and
// --wrap=renameat, so every fsync(), rename() and renameat() of the program's
// code passes here, and a test sees the order in which a writer took them, not
// only that the file came out right.
#include <string>
#include <vector>

namespace clv::test {

// While it lives, the fsync(), rename() and renameat() calls of the calling
// thread are kept in order, as "fsync <file>" (the file the descriptor was
// opened on) and "rename <from> <to>" (a name in a folder held open as the
// folder's path and the name).
class FileSyncWatch {
public:
    FileSyncWatch();
    ~FileSyncWatch();
    FileSyncWatch(const FileSyncWatch&) = delete;
    FileSyncWatch& operator=(const FileSyncWatch&) = delete;

    const std::vector<std::string>& calls() const { return calls_; }

private:
    std::vector<std::string> calls_;
};

}  // namespace clv::test
