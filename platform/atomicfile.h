// A file replaced whole or not at all. The new contents go to a private temporary file beside
// the target (mkstemp: a fresh name no one else can have opened, never through a link), named
// ".<name><mark>XXXXXX" (the mark is "." unless the caller gives a few characters of its own,
// such as one that no other name in the folder holds), are flushed to disk and renamed over the
// target. rename replaces whatever the name held, a planted symbolic link included, and never
// writes through it. Every failure removes the temporary file and leaves the target as it was.
#pragma once
#include "platform/fd.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace tsl {

class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile(); // an uncommitted file is removed

    // Creates the temporary file for `target`, with `mode` as open() gives it (the umask
    // applies). 0 or the errno of the failure.
    int Create(const std::string& target, mode_t mode = 0644, std::string_view mark = ".");
    // As Create, but the contents go to a file without a name (O_TMPFILE) in the target's
    // folder that Commit links in under a temporary name and renames over the target: a
    // process killed before Commit leaves nothing behind. Where the file system has no such
    // files, the named temporary file of Create.
    int CreateUnnamed(const std::string& target, mode_t mode = 0644);
    // Appends to the temporary file. 0 or the errno.
    int Write(std::string_view data);
    // Flushes and closes the temporary file (implied by Commit). 0 or the errno.
    int Finish();
    // Finishes and renames the temporary file over the target. 0 or the errno.
    int Commit();
    // Removes the temporary file; the target stays as it was.
    void Discard();

    // The temporary file's name; empty while the file has none (CreateUnnamed).
    const std::string& TempPath() const { return temp_; }

private:
    int Fail(int err);
    int LinkUnnamed();

    std::string target_, temp_;
    UniqueFd fd_;
    mode_t mode_ = 0;
    bool unnamed_ = false; // fd_ is a file without a name until LinkUnnamed
};

// The whole sequence for contents already in memory. 0 or the errno of the failed step.
int WriteFileAtomic(const std::string& target, std::string_view data, mode_t mode = 0644);

// A whole file, already written and flushed (a committed AtomicFile, a log that is closed),
// takes the name `target` in the same folder, replacing whatever the name held; a link there is
// replaced, never followed. 0 or the errno; on failure both names stay as they were.
int MoveFileOver(const std::string& from, const std::string& target);

} // namespace tsl
