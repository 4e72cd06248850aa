#include "fixture.h"
#include "platform/syscalls.h"
#include "testing/wait.h"

#include <sys/stat.h>

namespace {

// Threads of this process with the writer's name (sanitizers add threads of their own).
int writerThreads()
{
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        if (tsltest::ReadFile(task.path() / "comm") == std::string(sap::kDataLogThreadName) + "\n")
            ++n;
    return n;
}

// A joined thread can still be listed for a moment: join returns when the thread has left its
// code, and the kernel takes its task entry away a little later.
bool noWriterThreadLeft()
{
    return tsltest::WaitUntil([] { return writerThreads() == 0; });
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A burst of jobs, then the writer's end: the file holds the last job whole, nothing else is
// left in the folder and the writer's thread is gone.
TEST(DataLogWriter, BurstEndsWithTheLastJobWholeAndNoThreadLeft)
{
    tsltest::TempRoot root;
    const auto path = root.path() / "logs" / "tsl4sap_data.log";
    std::string last;
    {
        sap::DataLogWriter writer;
        for (int i = 0; i < 20; ++i) {
            last = std::string(300000 + i, static_cast<char>('A' + i));
            writer.keep(path, last);
        }
        EXPECT_EQ(writerThreads(), 1);
    }
    EXPECT_EQ(tsltest::ReadFile(path), last);
    EXPECT_EQ(namesIn(path.parent_path()), std::vector<std::string>{"tsl4sap_data.log"});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(noWriterThreadLeft());
}

// Jobs handed in while a write runs replace each other: only the latest of them is written.
TEST(DataLogWriter, JobsHandedInDuringAWriteKeepOnlyTheLatest)
{
    tsltest::TempRoot root;
    const auto path = root.path() / "tsl4sap_data.log";
    saptest::HeldDataLog held;
    sap::DataLogWriter writer(held.write());
    writer.keep(path, "A");
    EXPECT_TRUE(tsltest::WaitUntil([&] { return held.startedCount() == 1; }));
    for (const char* job : {"B", "C", "D"})
        writer.keep(path, job);
    held.letGo();
    writer.finish();
    EXPECT_EQ(held.written, (std::vector<std::string>{"A", "D"}));
    EXPECT_EQ(tsltest::ReadFile(path), "D");
}

// finish() writes what is held and ends the thread; a later job starts it again. A file that
// cannot be written is skipped and the writer goes on.
TEST(DataLogWriter, FinishWritesWhatIsHeldAndALaterJobStartsAgain)
{
    tsltest::TempRoot root;
    const auto path = root.path() / "tsl4sap_data.log";
    const auto blocked = root.path() / "plain" / "tsl4sap_data.log";
    tsltest::WriteFile(root.path() / "plain", "a file where a folder should be");
    sap::DataLogWriter writer;
    writer.finish(); // nothing handed in yet
    struct Step {
        std::filesystem::path path;
        std::string job;
        std::string expected; // in `path` after finish()
    };
    const Step steps[] = {{path, "FIRST", "FIRST"}, {blocked, "LOST", ""}, {path, "SECOND", "SECOND"}};
    for (const auto& step : steps) {
        writer.keep(step.path, step.job);
        writer.finish();
        EXPECT_EQ(tsltest::ReadFile(step.path), step.expected) << step.job;
        EXPECT_TRUE(noWriterThreadLeft()) << step.job;
    }
    EXPECT_EQ(tsltest::ReadFile(path), "SECOND");
}

} // namespace

namespace {

// Without a thread to be had the connection writes the job itself: the file is whole when keep
// returns, and a later job starts the writer's thread again.
TEST(DataLogWriter, NoThreadToBeHadWritesInTheCaller)
{
    tsltest::TempRoot root;
    const auto file = root.path() / "tsl4sap_data.log";
    sap::DataLogWriter writer;
    {
        tsl::sys::FaultGuard noThread(tsl::sys::Fault::Error(tsl::sys::Call::ThreadStart, EAGAIN));
        writer.keep(file, "JOB ONE");
        EXPECT_EQ(noThread.Fired(), 1);
        EXPECT_EQ(tsltest::ReadFile(file), "JOB ONE");
        EXPECT_EQ(writerThreads(), 0);
    }
    writer.keep(file, "JOB TWO");
    writer.finish();
    EXPECT_EQ(tsltest::ReadFile(file), "JOB TWO");
}

} // namespace
