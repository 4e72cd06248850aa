/*
 * Exercises tsl::WriteFileAtomic, tsl::AtomicFile, MoveFileOver and RemoveLeftovers, each test in
 * a fresh temporary folder. Each test writes through the library and then checks the target's
 * contents, its mode bits and, through Names(), that nothing but the expected names remains beside
 * it. An AtomicFile goes through Create or CreateUnnamed, then Write, an optional Finish, then
 * Commit, and a writer dropped before Commit must leave the target as it was. Failures come from
 * real conditions (a missing folder, a directory in the way, a file an ordinary user may not
 * write) or from tsl::sys::FaultGuard, which makes a named system call fail while the guard is in
 * scope. Forked children that kill themselves stand in for crashes.
 */
#include "platform/atomicfile.h"
#include "platform/syscalls.h"

#include "testing/ordinary_user.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every test gets its own TempDir named "atomic", and each check on Names() compares the whole
// listing, so a stray temporary file left by the library fails the test.
class AtomicFileTest : public ::testing::Test {
protected:
    tsltest::TempDir dir{"atomic"};

    std::string File(const std::string& name) const { return (dir.path() / name).string(); }

    std::vector<std::string> Names() const { return dir.Names(); }

    // Uses lstat, so a symlink at the path reports the link's own mode and not its target's.
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type. If lstat fails the EXPECT records it and st stays zeroed, so the result is 0.
    static unsigned Mode(const std::string& file)
    {
        struct stat st {};
        EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
        return st.st_mode & 07777;
    }
};

// Sets the umask for one test and restores it.
struct UmaskScope {
    // umask returns the mask it replaced; keeping it lets the destructor put it back, so later
    // cases and tests see the original mask.
    explicit UmaskScope(mode_t m) : old(::umask(m)) {}
    ~UmaskScope() { ::umask(old); }
    mode_t old;
};

} // namespace

TEST_F(AtomicFileTest, ReplacesWholeWithTheWantedMode)
{
    struct Case {
        mode_t umask, mode;
        unsigned expected;
    } cases[] = {
        {022, 0644, 0644}, {022, 0600, 0600}, {022, 0666, 0644}, {077, 0644, 0600}, {002, 0666, 0664},
    };
    // Every case reuses the same target, so each round also replaces the file left by the previous
    // round.
    for (const auto& c : cases) {
        UmaskScope scope(c.umask);
        const std::string target = File("doc.xml");
        // The old contents are longer than "new", so reading back exactly "new" shows the file was
        // replaced or truncated, not overwritten from the start.
        tsltest::WriteFile(target, "old contents that are longer");
        ASSERT_EQ(tsl::WriteFileAtomic(target, "new", c.mode), 0);
        EXPECT_EQ(tsltest::ReadFile(target), "new");
        // The mode asked for is filtered by the umask: 0666 with umask 022 gives 0666 & ~022 =
        // 0644, 0644 with 077 gives 0600, 0666 with 002 gives 0664.
        EXPECT_EQ(Mode(target), c.expected) << std::oct << c.umask << " " << c.mode;
        EXPECT_EQ(Names(), std::vector<std::string>{"doc.xml"});
    }
}

// The target name is a symlink pointing at victim; the write must replace the link itself rather
// than open it and write through it into victim.
TEST_F(AtomicFileTest, NeverWritesThroughAPlantedLink)
{
    const std::string victim = File("victim");
    tsltest::WriteFile(victim, "precious");
    const std::string target = File("out.reg");
    fs::create_symlink(victim, target);
    ASSERT_EQ(tsl::WriteFileAtomic(target, "exported"), 0);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(tsltest::ReadFile(target), "exported");
    EXPECT_EQ(tsltest::ReadFile(victim), "precious");
}

TEST_F(AtomicFileTest, FailuresLeaveTheTargetAndNoTemporaryFile)
{
    // No folder: nothing is created.
    EXPECT_EQ(tsl::WriteFileAtomic(File("no/such/dir.txt"), "x"), ENOENT);

    // A folder under the target name: the rename fails, the folder and its contents stay.
    fs::create_directories(dir.path() / "busy");
    tsltest::WriteFile(dir.path() / "busy" / "inside", "kept");
    const int err = tsl::WriteFileAtomic(File("busy"), "x");
    // Which errno a rename onto a non-empty directory gives varies between systems, so any of the
    // three is accepted.
    EXPECT_TRUE(err == EISDIR || err == ENOTEMPTY || err == EEXIST) << err;
    EXPECT_EQ(tsltest::ReadFile(dir.path() / "busy" / "inside"), "kept");
    EXPECT_EQ(Names(), std::vector<std::string>{"busy"});

    // Written but not committed: the target is untouched, the temporary file goes.
    tsltest::WriteFile(File("t.txt"), "before");
    {
        // f goes out of scope at the closing brace without Commit, which must delete its temporary
        // file and leave t.txt alone.
        tsl::AtomicFile f;
        ASSERT_EQ(f.Create(File("t.txt")), 0);
        ASSERT_EQ(f.Write("half"), 0);
        EXPECT_TRUE(fs::exists(f.TempPath()));
        // The temporary file lives in the target's own folder, since a rename only moves a name
        // within one file system.
        EXPECT_EQ(fs::path(f.TempPath()).parent_path(), dir.path());
    }
    EXPECT_EQ(tsltest::ReadFile(File("t.txt")), "before");
    EXPECT_EQ(Names(), (std::vector<std::string>{"busy", "t.txt"}));
}

// Write and Commit before Create give EBADF. An empty Write succeeds. Finish closes the file for
// writing, yet the target appears only on Commit, and a second Commit gives EBADF again.
TEST_F(AtomicFileTest, StepsInOrderAndAfterTheEnd)
{
    tsl::AtomicFile f;
    EXPECT_EQ(f.Write("x"), EBADF); // nothing created yet
    EXPECT_EQ(f.Commit(), EBADF);
    ASSERT_EQ(f.Create(File("s.txt")), 0);
    ASSERT_EQ(f.Write("one "), 0);
    ASSERT_EQ(f.Write(""), 0);
    ASSERT_EQ(f.Write("two"), 0);
    ASSERT_EQ(f.Finish(), 0);
    EXPECT_EQ(f.Write("late"), EBADF); // finished: closed for writing
    // After Finish the contents exist only in the temporary file; the target name is still absent.
    EXPECT_FALSE(fs::exists(File("s.txt")));
    ASSERT_EQ(f.Commit(), 0);
    EXPECT_EQ(tsltest::ReadFile(File("s.txt")), "one two");
    EXPECT_EQ(f.Commit(), EBADF); // once
    EXPECT_EQ(Names(), std::vector<std::string>{"s.txt"});
}

TEST_F(AtomicFileTest, LongNamesAndBareNames)
{
    // The longest name a folder holds still gets a temporary name that fits.
    const std::string longName(255, 'n');
    // A single name component of 255 characters; prefixing or suffixing it would exceed that
    // length, so success shows the temporary name is formed some other way.
    ASSERT_EQ(tsl::WriteFileAtomic(File(longName), "long"), 0);
    EXPECT_EQ(tsltest::ReadFile(File(longName)), "long");

    // A name without a folder is in the current folder.
    const fs::path before = fs::current_path();
    // The working directory is process-wide, so it is restored straight after the one call that
    // relies on it.
    fs::current_path(dir.path());
    EXPECT_EQ(tsl::WriteFileAtomic("bare.txt", "here"), 0);
    fs::current_path(before);
    EXPECT_EQ(tsltest::ReadFile(File("bare.txt")), "here");
    EXPECT_EQ(Names(), (std::vector<std::string>{"bare.txt", longName}));
}

// CreateUnnamed makes a file with no name in the folder. The child writes 200000 bytes and then
// sends itself SIGKILL, so no destructor or cleanup runs. Stage 0 dies right after the write;
// stage 1 also exits with status 2 if the file has a name (TempPath not empty), which the parent's
// WIFSIGNALED check turns into a failure showing that exit code.
TEST_F(AtomicFileTest, UnnamedFileLeavesNothingWhenTheWriterIsKilled)
{
    tsltest::WriteFile(File("Export.csv"), "old export");
    // Killed before the commit, at the points a crash may come: nothing but the old target.
    for (int stage : {0, 1}) {
        SCOPED_TRACE(stage);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit or a signal, never by returning, so it never runs the
        // copy of the test framework it inherited from the parent.
        if (child == 0) {
            tsl::AtomicFile f;
            if (f.CreateUnnamed(File("Export.csv")) != 0 || f.Write(std::string(200000, 'x')) != 0)
                ::_exit(1);
            if (stage == 1 && !f.TempPath().empty())
                ::_exit(2); // the file must have no name before the commit
            ::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Exit status 1 means CreateUnnamed or Write failed in the child; 2 means the file had a
        // name.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(Names(), std::vector<std::string>{"Export.csv"});
        EXPECT_EQ(tsltest::ReadFile(File("Export.csv")), "old export");
    }
    // Committed: the new contents under the target's name with the wanted mode, nothing else.
    UmaskScope mask(022);
    tsl::AtomicFile f;
    // umask 022 clears no bit of 0640, so the mode read back must be exactly 0640.
    ASSERT_EQ(f.CreateUnnamed(File("Export.csv"), 0640), 0);
    ASSERT_EQ(f.Write("new export"), 0);
    ASSERT_EQ(f.Commit(), 0);
    EXPECT_EQ(tsltest::ReadFile(File("Export.csv")), "new export");
    EXPECT_EQ(Mode(File("Export.csv")), 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"Export.csv"});
    // No folder: the error, nothing made.
    tsl::AtomicFile none;
    // A new object, since f has already committed.
    EXPECT_EQ(none.CreateUnnamed(File("no/such/x.csv")), ENOENT);
}

// MoveFileOver renames one name onto another: on success only the destination name holds the moved
// contents, on failure both names keep theirs.
TEST_F(AtomicFileTest, MoveFileOverReplacesTheNameOrLeavesBoth)
{
    // Onto an existing file: its contents are the moved file's, the old name is gone.
    tsltest::WriteFile(File("list.tmp"), "new list");
    tsltest::WriteFile(File("list.xml"), "old list");
    EXPECT_EQ(tsl::MoveFileOver(File("list.tmp"), File("list.xml")), 0);
    EXPECT_EQ(tsltest::ReadFile(File("list.xml")), "new list");
    EXPECT_EQ(Names(), std::vector<std::string>{"list.xml"});

    // Onto a planted link: the link is replaced, the file it pointed at stays.
    tsltest::WriteFile(File("victim"), "precious");
    fs::create_symlink(File("victim"), File("app.bak"));
    tsltest::WriteFile(File("app.log"), "last run");
    // app.bak is a symlink to victim; the move replaces the link itself, so victim keeps its
    // contents.
    EXPECT_EQ(tsl::MoveFileOver(File("app.log"), File("app.bak")), 0);
    EXPECT_FALSE(fs::is_symlink(File("app.bak")));
    EXPECT_EQ(tsltest::ReadFile(File("app.bak")), "last run");
    EXPECT_EQ(tsltest::ReadFile(File("victim")), "precious");

    // Nothing to move, or the move fails: both names stay as they were.
    EXPECT_EQ(tsl::MoveFileOver(File("missing"), File("list.xml")), ENOENT);
    EXPECT_EQ(tsltest::ReadFile(File("list.xml")), "new list");
    tsltest::WriteFile(File("next.tmp"), "next list");
    {
        // While this guard lives, rename fails with ENOSPC; the enclosing block ends it before the
        // checks that follow.
        tsl::sys::FaultGuard full(tsl::sys::Fault::Error(tsl::sys::Call::Rename, ENOSPC));
        EXPECT_EQ(tsl::MoveFileOver(File("next.tmp"), File("list.xml")), ENOSPC);
    }
    EXPECT_EQ(tsltest::ReadFile(File("list.xml")), "new list");
    EXPECT_EQ(tsltest::ReadFile(File("next.tmp")), "next list");
}

TEST_F(AtomicFileTest, AFileTheProcessMayNotWriteIsNeverReplaced)
{
    // As an ordinary user: root may write every file, so the refusal shows only there.
    const tsltest::OrdinaryUser user = tsltest::TestUser();
    // 0755 on a folder then owned by the ordinary user gives that user write and search access.
    fs::permissions(dir.path(), fs::perms(0755));
    const std::string locked = File("locked.txt"), open = File("open.txt"), link = File("link.txt");
    tsltest::WriteFile(locked, "kept");
    tsltest::WriteFile(open, "old");
    fs::create_symlink(locked, link);
    for (const std::string& f : {locked, open})
        ASSERT_EQ(::chown(f.c_str(), user.uid, user.gid), 0);
    // lchown changes the owner of the link itself; chown would follow it to locked.txt.
    ASSERT_EQ(::lchown(link.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const int code = tsltest::RunAsOrdinaryUser([&] {
        if (tsl::WriteFileAtomic(locked, "replaced") != EACCES)
            return 1;
        if (tsl::WriteFileAtomic(open, "new") != 0)
            return 2;
        // A link that is not followed is replaced itself, as before; followed, it is the file.
        tsl::ReplaceOptions follow;
        follow.followLink = true;
        tsl::AtomicFile f;
        // With followLink the link resolves to locked.txt, so the unnamed file is refused just as
        // a direct write is.
        if (f.CreateUnnamed(link, 0644, follow) != EACCES)
            return 3;
        return tsl::WriteFileAtomic(link, "link replaced") == 0 ? 0 : 4;
    });
    ASSERT_NE(code, 126) << "no ordinary user to run as";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tsltest::ReadFile(locked), "kept");
    // The unchanged mode 0444 shows locked.txt was not replaced even by a file with the same
    // contents.
    EXPECT_EQ(Mode(locked), 0444u);
    EXPECT_EQ(tsltest::ReadFile(open), "new");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(tsltest::ReadFile(link), "link replaced");
}

// keepAttributes makes the new file take the old file's mode (and, when run as root, its owner)
// instead of the mode asked for. The umask of 022 shows the difference: with keepAttributes an old
// mode of 0664 survives, without it the requested 0644 is used.
TEST_F(AtomicFileTest, ReplaceOptionsKeepTheModeOwnerAndLink)
{
    UmaskScope mask(022);
    tsl::ReplaceOptions keep;
    keep.keepAttributes = true;
    keep.followLink = true;
    struct Case {
        const char* what;
        bool link;
        bool keepAttributes;
        unsigned oldMode, mode;
    } cases[] = {
        {"kept: group-writable", false, true, 0664, 0664},
        {"kept: owner only", false, true, 0600, 0600},
        {"kept through a link", true, true, 0640, 0640},
        {"not asked: the mode asked for", false, false, 0664, 0644},
    };
    // Only root may change owners, so the owner part of each case runs only under root.
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the link case the target is link.csv pointing at real.csv; followLink in keep makes
        // the write land on real.csv and leaves link.csv a link.
        const std::string real = File("real.csv"), target = c.link ? File("link.csv") : real;
        tsltest::WriteFile(real, "old");
        ASSERT_EQ(::chmod(real.c_str(), c.oldMode), 0);
        if (root) {
            // An owner different from the root writer makes it visible whether the owner was
            // carried over; when not kept, the new file belongs to uid 0.
            ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
        }
        if (c.link)
            fs::create_symlink(real, target);
        tsl::ReplaceOptions options = keep;
        options.keepAttributes = c.keepAttributes;
        tsl::AtomicFile f;
        ASSERT_EQ(f.CreateUnnamed(target, 0644, options), 0);
        ASSERT_EQ(f.Write("new"), 0);
        ASSERT_EQ(f.Commit(), 0);
        EXPECT_EQ(tsltest::ReadFile(real), "new");
        EXPECT_EQ(Mode(real), c.mode);
        struct stat st {};
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        if (root) { // root may give the file its owner back
            EXPECT_EQ(st.st_uid, c.keepAttributes ? 65534u : 0u);
        }
        EXPECT_EQ(fs::is_symlink(target), c.link);
        // Both names are removed so the next case starts in an empty folder, which the Names()
        // check confirms.
        fs::remove(target);
        fs::remove(real);
        EXPECT_TRUE(Names().empty());
    }
}

// With inPlace, when the folder refuses a new file, CreateUnnamed falls back to rewriting the
// existing target. Writes are held back until Commit, and a failed commit puts the old contents
// back. In every case the target keeps its inode and the folder holds only Export.csv. The cases
// fail the commit at a partial write, at a full disk, at the flush and at the open.
TEST_F(AtomicFileTest, InPlaceWhereTheFolderTakesNoNewName)
{
    using tsl::sys::Call;
    using tsl::sys::Fault;
    tsl::ReplaceOptions inPlace;
    inPlace.inPlace = true;
    const std::string target = File("Export.csv");
    const std::string old = "the old export, longer than the new one";
    struct Case {
        const char* what;
        std::vector<Fault> faults; // besides the folder refusing a temporary file
        // 0 means the commit succeeds.
        int commit;                // what Commit gives
        bool restored;             // the old contents afterwards, else the new
    } cases[] = {
        {"done", {}, 0, false},
        {"a write fails midway", {Fault::ShortWrite(Call::Write).ThenFail(EIO)}, EIO, true},
        {"the disk fills midway", {Fault::ShortWrite(Call::Write).ThenFail(ENOSPC)}, ENOSPC, true},
        {"the flush fails", {Fault::Error(Call::Fsync, EIO)}, EIO, true},
        {"the open for writing fails", {Fault::Error(Call::Open, EMFILE)}, EMFILE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tsltest::WriteFile(target, old);
        struct stat before {};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        int commit = -1;
        {
            tsl::AtomicFile f;
            {
                // The folder refuses the temporary file, as a folder the user may not write does.
                tsl::sys::FaultGuard folder(Fault::Error(Call::Open, EACCES).On(dir.path().string()));
                ASSERT_EQ(f.CreateUnnamed(target, 0644, inPlace), 0);
            }
            EXPECT_TRUE(f.InPlace());
            // In place there is no temporary file, so TempPath is empty.
            EXPECT_TRUE(f.TempPath().empty());
            ASSERT_EQ(f.Write("new "), 0);
            ASSERT_EQ(f.Write("export"), 0);
            EXPECT_EQ(tsltest::ReadFile(target), old); // nothing changes before the commit
            // The faults are installed only around Commit, so they hit the commit's own calls and
            // none of the earlier ones.
            std::vector<std::unique_ptr<tsl::sys::FaultGuard>> guards;
            for (const Fault& fault : c.faults)
                guards.push_back(std::make_unique<tsl::sys::FaultGuard>(fault));
            commit = f.Commit();
            // Each fault must have fired at least once, so a case cannot pass because its fault
            // was never reached.
            for (const auto& g : guards)
                EXPECT_GE(g->Fired(), 1);
        }
        EXPECT_EQ(commit, c.commit);
        EXPECT_EQ(tsltest::ReadFile(target), c.restored ? old : "new export");
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        // The same inode on success and on failure shows the file was rewritten, not replaced by a
        // new one.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(Names(), std::vector<std::string>{"Export.csv"});
    }
    // Without the option the refusal is the caller's; a write that keeps failing is reported.
    {
        tsl::sys::FaultGuard folder(Fault::Error(Call::Open, EACCES).On(dir.path().string()));
        tsl::AtomicFile f;
        // Without inPlace the folder's EACCES goes straight back to the caller.
        EXPECT_EQ(f.CreateUnnamed(target, 0644), EACCES);
    }
    {
        tsl::AtomicFile f;
        {
            tsl::sys::FaultGuard folder(Fault::Error(Call::Open, EACCES).On(dir.path().string()));
            ASSERT_EQ(f.CreateUnnamed(target, 0644, inPlace), 0);
        }
        ASSERT_EQ(f.Write("new export"), 0);
        // Always makes every write fail, not only the first; only the EIO returned by Commit is
        // checked here.
        tsl::sys::FaultGuard broken(Fault::Error(Call::Write, EIO).Always());
        EXPECT_EQ(f.Commit(), EIO);
    }
    // No file to write in place: the folder's refusal.
    fs::remove(target);
    tsl::sys::FaultGuard folder(Fault::Error(Call::Open, EACCES).On(dir.path().string()));
    tsl::AtomicFile f;
    EXPECT_EQ(f.CreateUnnamed(target, 0644, inPlace), EACCES);
}

// A leftover is "." + target name + "." + mark + six letters or digits. Only such a name, and only
// a regular file with a single link, is deleted. The kept names differ in one respect each: no
// mark, a suffix too short, a "-" in the suffix, another target name. RemoveLeftovers returns the
// number of files it removed.
TEST_F(AtomicFileTest, LeftoversAreRemovedOnlyUnderTheCallersMark)
{
    tsl::ReplaceOptions marked;
    marked.mark = ".tslTest-";
    const std::vector<std::string> leftovers = {".Export.csv.tslTest-Ab12Cd", ".Export.csv.tslTest-zzzzzz"};
    const std::vector<std::string> kept = {
        ".Export.csv.backup",       ".Export.csv.old123",         ".Export.csv.2024v1",        ".Export.csv.Ab12Cd",
        ".Export.csv.tslTest-Ab12", ".Export.csv.tslTest-Ab-2Cd", ".Other.csv.tslTest-Ab12Cd", "Export.csv",
    };
    for (const auto& name : leftovers)
        tsltest::WriteFile(dir.path() / name, "left");
    for (const auto& name : kept)
        tsltest::WriteFile(dir.path() / name, "the user's");
    // Not a plain file of this user with one name: kept too.
    fs::create_directory(dir.path() / ".Export.csv.tslTest-Folder");
    // A hard link to Export.csv gives that file two links, so it is kept although its name
    // matches.
    fs::create_hard_link(dir.path() / "Export.csv", dir.path() / ".Export.csv.tslTest-Linked");
    // "." is everyone's mark: nothing goes.
    EXPECT_EQ(tsl::RemoveLeftovers(File("Export.csv"), tsl::ReplaceOptions{}), 0);
    EXPECT_EQ(tsl::RemoveLeftovers(File("Export.csv"), marked), 2);
    for (const auto& name : leftovers)
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& name : kept)
        EXPECT_EQ(tsltest::ReadFile(dir.path() / name), "the user's") << name;
    EXPECT_TRUE(fs::exists(dir.path() / ".Export.csv.tslTest-Folder"));
    EXPECT_TRUE(fs::exists(dir.path() / ".Export.csv.tslTest-Linked"));
    // A writer's temporary file carries the mark.
    tsl::AtomicFile f;
    // The third argument gives the temporary file the mark, so its name follows the pattern
    // RemoveLeftovers matches if a crash leaves it behind.
    ASSERT_EQ(f.Create(File("Export.csv"), 0644, marked.mark), 0);
    EXPECT_TRUE(fs::path(f.TempPath()).filename().string().starts_with(".Export.csv.tslTest-"));
}
