// A file replaced whole or not at all. The new contents go to a private temporary file beside
// the target (mkstemp: a fresh name no one else can have opened, never through a link), named
// ".<name><mark>XXXXXX" (the mark is "." unless the caller gives a few characters of its own,
// such as one that no other name in the folder holds), are flushed to disk and renamed over the
// target. rename replaces whatever the name held, a planted symbolic link included, and never
// writes through it. Every failure removes the temporary file and leaves the target as it was.
// An existing file that the process may not write is never replaced (EACCES).
#pragma once
#include "platform/fd.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace tsl {

// How a file that the user named is replaced (a save or an export over an existing file);
// the defaults are those of a program's own files.
struct ReplaceOptions {
    // Between the target's name and the temporary's six random characters: a mark of the
    // caller's own, so that RemoveLeftovers can tell its temporaries from the user's files.
    std::string_view mark = ".";
    // A symbolic link at the target is followed: the file it names is replaced, beside that
    // file. Without it the link itself is replaced.
    bool followLink = false;
    // The new file keeps the old one's permission bits (in place of the mode asked for) and
    // its owner and group, as far as the process may set them.
    bool keepAttributes = false;
    // Where the target's folder cannot take a temporary file (EACCES, EPERM), an existing file
    // the process may write is written in place at Commit; the new contents are held in memory
    // until then, space is reserved before the first byte changes, and a failure on the way
    // puts the old contents back (docs/atomicfile.md).
    bool inPlace = false;
};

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
    // As CreateUnnamed, with the rules of `options` for a file the user named.
    int CreateUnnamed(const std::string& target, mode_t mode, const ReplaceOptions& options);
    // Appends to the temporary file. 0 or the errno.
    int Write(std::string_view data);
    // Flushes and closes the temporary file (implied by Commit). 0 or the errno.
    int Finish();
    // Finishes and renames the temporary file over the target. 0 or the errno.
    int Commit();
    // Removes the temporary file; the target stays as it was.
    void Discard();

    // The temporary file's name; empty while the file has none (CreateUnnamed) and when the
    // target is written in place.
    const std::string& TempPath() const { return temp_; }
    // Whether Commit writes the existing target in place (ReplaceOptions::inPlace).
    bool InPlace() const { return inPlace_; }

private:
    int Open(const std::string& target, mode_t mode, const ReplaceOptions& options, bool unnamed);
    int Fail(int err);
    int LinkUnnamed();
    int CommitInPlace();

    std::string target_, temp_, mark_ = ".";
    UniqueFd fd_;
    mode_t mode_ = 0;
    bool unnamed_ = false; // fd_ is a file without a name until LinkUnnamed
    bool inPlace_ = false; // the contents wait in held_ for CommitInPlace
    bool open_ = false;    // Write may append
    std::string held_;
};

// Removes what a writer killed before its Commit left beside `target` (or, with followLink,
// beside the file a link there names) under the options' mark: ".<name><mark>" and six letters
// or digits, regular files of this user with one link, and no other name. Nothing without a
// mark of the caller's own ("." may be anyone's). The number removed.
int RemoveLeftovers(const std::string& target, const ReplaceOptions& options);

// The whole sequence for contents already in memory. 0 or the errno of the failed step.
int WriteFileAtomic(const std::string& target, std::string_view data, mode_t mode = 0644);

// A whole file, already written and flushed (a committed AtomicFile, a log that is closed),
// takes the name `target` in the same folder, replacing whatever the name held; a link there is
// replaced, never followed. 0 or the errno; on failure both names stay as they were.
int MoveFileOver(const std::string& from, const std::string& target);

} // namespace tsl
