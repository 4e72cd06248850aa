#include "platform/atomicfile.h"
#include "platform/syscalls.h"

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

class AtomicFileTest : public ::testing::Test {
protected:
    tsltest::TempDir dir{"atomic"};

    std::string File(const std::string& name) const { return (dir.path() / name).string(); }

    std::vector<std::string> Names() const { return dir.Names(); }

    static unsigned Mode(const std::string& file)
    {
        struct stat st {};
        EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
        return st.st_mode & 07777;
    }
};

// Sets the umask for one test and restores it.
struct UmaskScope {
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
    for (const auto& c : cases) {
        UmaskScope scope(c.umask);
        const std::string target = File("doc.xml");
        tsltest::WriteFile(target, "old contents that are longer");
        ASSERT_EQ(tsl::WriteFileAtomic(target, "new", c.mode), 0);
        EXPECT_EQ(tsltest::ReadFile(target), "new");
        EXPECT_EQ(Mode(target), c.expected) << std::oct << c.umask << " " << c.mode;
        EXPECT_EQ(Names(), std::vector<std::string>{"doc.xml"});
    }
}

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
    EXPECT_TRUE(err == EISDIR || err == ENOTEMPTY || err == EEXIST) << err;
    EXPECT_EQ(tsltest::ReadFile(dir.path() / "busy" / "inside"), "kept");
    EXPECT_EQ(Names(), std::vector<std::string>{"busy"});

    // Written but not committed: the target is untouched, the temporary file goes.
    tsltest::WriteFile(File("t.txt"), "before");
    {
        tsl::AtomicFile f;
        ASSERT_EQ(f.Create(File("t.txt")), 0);
        ASSERT_EQ(f.Write("half"), 0);
        EXPECT_TRUE(fs::exists(f.TempPath()));
        EXPECT_EQ(fs::path(f.TempPath()).parent_path(), dir.path());
    }
    EXPECT_EQ(tsltest::ReadFile(File("t.txt")), "before");
    EXPECT_EQ(Names(), (std::vector<std::string>{"busy", "t.txt"}));
}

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
    ASSERT_EQ(tsl::WriteFileAtomic(File(longName), "long"), 0);
    EXPECT_EQ(tsltest::ReadFile(File(longName)), "long");

    // A name without a folder is in the current folder.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(tsl::WriteFileAtomic("bare.txt", "here"), 0);
    fs::current_path(before);
    EXPECT_EQ(tsltest::ReadFile(File("bare.txt")), "here");
    EXPECT_EQ(Names(), (std::vector<std::string>{"bare.txt", longName}));
}

TEST_F(AtomicFileTest, UnnamedFileLeavesNothingWhenTheWriterIsKilled)
{
    tsltest::WriteFile(File("Export.csv"), "old export");
    // Killed before the commit, at the points a crash may come: nothing but the old target.
    for (int stage : {0, 1}) {
        SCOPED_TRACE(stage);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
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
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(Names(), std::vector<std::string>{"Export.csv"});
        EXPECT_EQ(tsltest::ReadFile(File("Export.csv")), "old export");
    }
    // Committed: the new contents under the target's name with the wanted mode, nothing else.
    UmaskScope mask(022);
    tsl::AtomicFile f;
    ASSERT_EQ(f.CreateUnnamed(File("Export.csv"), 0640), 0);
    ASSERT_EQ(f.Write("new export"), 0);
    ASSERT_EQ(f.Commit(), 0);
    EXPECT_EQ(tsltest::ReadFile(File("Export.csv")), "new export");
    EXPECT_EQ(Mode(File("Export.csv")), 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"Export.csv"});
    // No folder: the error, nothing made.
    tsl::AtomicFile none;
    EXPECT_EQ(none.CreateUnnamed(File("no/such/x.csv")), ENOENT);
}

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
    EXPECT_EQ(tsl::MoveFileOver(File("app.log"), File("app.bak")), 0);
    EXPECT_FALSE(fs::is_symlink(File("app.bak")));
    EXPECT_EQ(tsltest::ReadFile(File("app.bak")), "last run");
    EXPECT_EQ(tsltest::ReadFile(File("victim")), "precious");

    // Nothing to move, or the move fails: both names stay as they were.
    EXPECT_EQ(tsl::MoveFileOver(File("missing"), File("list.xml")), ENOENT);
    EXPECT_EQ(tsltest::ReadFile(File("list.xml")), "new list");
    tsltest::WriteFile(File("next.tmp"), "next list");
    {
        tsl::sys::FaultGuard full(tsl::sys::Fault::Error(tsl::sys::Call::Rename, ENOSPC));
        EXPECT_EQ(tsl::MoveFileOver(File("next.tmp"), File("list.xml")), ENOSPC);
    }
    EXPECT_EQ(tsltest::ReadFile(File("list.xml")), "new list");
    EXPECT_EQ(tsltest::ReadFile(File("next.tmp")), "next list");
}
