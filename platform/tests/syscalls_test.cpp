/*
 * Tests the table of system calls that the platform code goes through, and the fault injection
 * that swaps that table. A FaultGuard installs a table in which one chosen call fails with an
 * errno, is interrupted, or writes short, and it puts back the table it found when it goes out of
 * scope. Skip, Times, Always, On and ThenFail choose which calls the fault hits and how. Each test
 * drives a real operation under a fault: atomic replace, WriteAll, Pwrite, thread start, file
 * times, temporary files or sockets. It then checks the result code and also Fired, the count of
 * calls the guard hit.
 */
#include "platform/syscalls.h"

#include "platform/atomicfile.h"
#include "platform/fd.h"
#include "platform/filetime.h"
#include "platform/net.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using tsl::sys::Call;
using tsl::sys::Fault;
using tsl::sys::FaultGuard;

namespace {

// Each test gets its own temporary directory. File joins a name onto it, and Names lists its
// entries so tests can check that no temporary file was left behind.
class SyscallsTest : public ::testing::Test {
protected:
    tsltest::TempDir dir{"syscalls"};

    std::string File(const std::string& name) const { return (dir.path() / name).string(); }

    std::vector<std::string> Names() const { return dir.Names(); }

    // Read uses the standard library rather than tsl::sys calls, so checking contents while a
    // guard is active neither hits the fault nor changes Fired.
    static std::string Read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace

// A whole-file replace under each fault of each call it makes: a failure gives the call's
// error and leaves the old file and nothing else; an interrupted call or a short write is
// gone through and the new file is whole.
TEST_F(SyscallsTest, AtomicReplaceUnderEachFault)
{
    // An error other than EINTR becomes the replace's result. EINTR and a short write are gone
    // through inside the replace, so their result is 0.
    struct Case {
        Fault fault;
        int expected; // the replace's result
    } cases[] = {
        {Fault::Error(Call::Open, EIO), EIO},         {Fault::Error(Call::Open, ENOSPC), ENOSPC},
        {Fault::Error(Call::Open, EMFILE), EMFILE},   {Fault::Error(Call::Open, EINTR), 0},
        {Fault::Error(Call::Write, EIO), EIO},        {Fault::Error(Call::Write, ENOSPC), ENOSPC},
        {Fault::Error(Call::Write, EINTR), 0},        {Fault::ShortWrite(Call::Write), 0},
        {Fault::Error(Call::Fsync, EIO), EIO},        {Fault::Error(Call::Fsync, ENOSPC), ENOSPC},
        {Fault::Error(Call::Fsync, EINTR), 0},        {Fault::Error(Call::Rename, EIO), EIO},
        {Fault::Error(Call::Rename, ENOSPC), ENOSPC}, {Fault::Error(Call::Rename, EINTR), 0},
    };
    const std::string target = File("data.txt");
    const std::string fresh(10000, 'n');
    // Each case first writes the old contents with no fault active, so every case starts from the
    // same file.
    for (const auto& c : cases) {
        SCOPED_TRACE(tsl::sys::FaultName(c.fault));
        ASSERT_EQ(tsl::WriteFileAtomic(target, "old contents"), 0);
        int rc = -1;
        {
            FaultGuard guard(c.fault);
            rc = tsl::WriteFileAtomic(target, fresh);
            // Fired is 1 in every case because no case uses Always: the fault hits once, and the
            // call made again after EINTR or a short write goes through.
            EXPECT_EQ(guard.Fired(), 1);
        }
        EXPECT_EQ(rc, c.expected);
        EXPECT_EQ(Read(target), c.expected == 0 ? fresh : "old contents");
        // Names holding only data.txt shows the temporary was either renamed into place or removed
        // on every path.
        EXPECT_EQ(Names(), std::vector<std::string>{"data.txt"});
    }
}

// A temporary that cannot be removed after a failed step does not hide the step's error.
TEST_F(SyscallsTest, FailedCleanupKeepsTheFirstError)
{
    const std::string target = File("data.txt");
    // Two guards are active at once: fsync fails with ENOSPC, and the removal of the temporary
    // that follows fails with EIO, yet the result is still ENOSPC.
    FaultGuard unlink(Fault::Error(Call::Unlink, EIO));
    FaultGuard fsync(Fault::Error(Call::Fsync, ENOSPC));
    EXPECT_EQ(tsl::WriteFileAtomic(target, "x"), ENOSPC);
    EXPECT_EQ(unlink.Fired(), 1);
    // The target never existed and the rename was not reached, so the target still does not exist.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(SyscallsTest, GuardPutsBackTheTableItFound)
{
    // Current returns the table in force, so comparing addresses shows which table each guard
    // installed.
    const tsl::sys::Table* before = &tsl::sys::Current();
    {
        FaultGuard outer(Fault::Error(Call::Write, EIO).Always());
        const tsl::sys::Table* withOuter = &tsl::sys::Current();
        EXPECT_NE(withOuter, before);
        {
            FaultGuard inner(Fault::Error(Call::Open, EIO).Always());
            EXPECT_NE(&tsl::sys::Current(), withOuter);
            // A third guard on Open, while inner already faults Open, throws std::logic_error at
            // construction.
            EXPECT_THROW(FaultGuard(Fault::Error(Call::Open, EIO)), std::logic_error);
        }
        EXPECT_EQ(&tsl::sys::Current(), withOuter);
        // With inner gone, the outer write fault still applies, so a replace fails with EIO.
        EXPECT_EQ(tsl::WriteFileAtomic(File("a"), "x"), EIO);
    }
    EXPECT_EQ(&tsl::sys::Current(), before);
    EXPECT_EQ(tsl::WriteFileAtomic(File("a"), "x"), 0);
}

// skip lets calls through first, times bounds the failures, path picks the calls on one file.
TEST_F(SyscallsTest, SkipTimesAndPathPickTheCalls)
{
    // The first Skip calls pass, then Times calls fail (one if neither Times nor Always is given),
    // and Always makes every later call fail. With On, only matching calls are counted. For
    // Skip(1).On("/a"), the opens of a are the 1st, 3rd and 5th: the 1st passes and the 3rd fails.
    struct Case {
        Fault fault;
        std::vector<bool> fails; // of five opens, alternately of "a" and "b"
    } cases[] = {
        {Fault::Error(Call::Open, EIO), {true, false, false, false, false}},
        {Fault::Error(Call::Open, EIO).Skip(2), {false, false, true, false, false}},
        {Fault::Error(Call::Open, EIO).Skip(1).Times(2), {false, true, true, false, false}},
        {Fault::Error(Call::Open, EIO).Skip(3).Always(), {false, false, false, true, true}},
        {Fault::Error(Call::Open, EIO).Always().On("/b"), {false, true, false, true, false}},
        {Fault::Error(Call::Open, EIO).Skip(1).On("/a"), {false, false, true, false, false}},
    };
    for (const auto& c : cases) {
        FaultGuard guard(c.fault);
        std::vector<bool> fails;
        for (int i = 0; i < 5; ++i) {
            const tsl::UniqueFd fd(
                tsl::sys::Open(File(i % 2 ? "b" : "a").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            fails.push_back(!fd.valid());
            if (!fd) {
                EXPECT_EQ(errno, EIO);
            }
        }
        EXPECT_EQ(fails, c.fails) << tsl::sys::FaultName(c.fault) << " skip " << c.fault.skip << " path "
                                  << c.fault.path;
        // Fired counts exactly the opens that failed.
        EXPECT_EQ(guard.Fired(), std::count(c.fails.begin(), c.fails.end(), true));
    }
}

TEST_F(SyscallsTest, WriteFaultOnADescriptorPicksItsFile)
{
    const tsl::UniqueFd a(tsl::sys::Open(File("a.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const tsl::UniqueFd b(tsl::sys::Open(File("b.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(a && b);
    // The fault names a file while WriteAll is given only a descriptor. The write to a goes
    // through and the write to b fails, so the match is made through the file that the descriptor
    // was opened on.
    FaultGuard guard(Fault::Error(Call::Write, ENOSPC).Always().On("b.log"));
    EXPECT_EQ(tsl::WriteAll(a.fd(), "one"), 0);
    EXPECT_EQ(tsl::WriteAll(b.fd(), "two"), ENOSPC);
    EXPECT_EQ(guard.Fired(), 1);
    EXPECT_EQ(Read(File("a.log")), "one");
    // b.log stays empty because the failed write put nothing in it.
    EXPECT_EQ(Read(File("b.log")), "");
}

TEST_F(SyscallsTest, WriteAllGoesOnAfterShortWritesAndInterrupts)
{
    // A short write on every call and EINTR on three calls must both still get all 1000 bytes out,
    // with written reporting the total.
    for (const Fault& f : {Fault::ShortWrite(Call::Write).Always(), Fault::Error(Call::Write, EINTR).Times(3)}) {
        SCOPED_TRACE(tsl::sys::FaultName(f));
        const std::string file = File(f.shortWrite ? "short" : "eintr");
        const tsl::UniqueFd fd(tsl::sys::Open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        FaultGuard guard(f);
        std::size_t written = 0;
        EXPECT_EQ(tsl::WriteAll(fd.fd(), std::string(1000, 'x'), &written), 0);
        EXPECT_EQ(written, 1000u);
        // A short write passes half the bytes (4 gives 2, 100 gives 50), so 1000 bytes take many
        // calls, each of them a fire.
        EXPECT_GE(guard.Fired(), 3);
        EXPECT_EQ(Read(file), std::string(1000, 'x'));
    }
}

// pwrite is a write for the faults: the same fault fails it, shortens it, or picks its file.
TEST_F(SyscallsTest, PwriteTakesTheFaultsOfWrite)
{
    const tsl::UniqueFd fd(tsl::sys::Open(File("at").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    {
        // The first Pwrite on at fails with ENOSPC and writes nothing. The second writes abcd at
        // offset 2.
        FaultGuard guard(Fault::Error(Call::Write, ENOSPC).On("/at"));
        EXPECT_EQ(tsl::sys::Pwrite(fd.fd(), "abcd", 4, 2), -1);
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(tsl::sys::Pwrite(fd.fd(), "abcd", 4, 2), 4); // once only
        EXPECT_EQ(guard.Fired(), 1);
    }
    {
        FaultGuard guard(Fault::ShortWrite(Call::Write));
        // The shortened call writes half of wxyz, so wx lands at offset 0.
        EXPECT_EQ(tsl::sys::Pwrite(fd.fd(), "wxyz", 4, 0), 2);
        EXPECT_EQ(guard.Fired(), 1);
    }
    {
        // A fault on another path never fires, so ! lands at offset 6.
        FaultGuard guard(Fault::Error(Call::Write, EIO).Always().On("/other"));
        EXPECT_EQ(tsl::sys::Pwrite(fd.fd(), "!", 1, 6), 1);
        EXPECT_EQ(guard.Fired(), 0);
    }
    // wx at 0-1, abcd at 2-5 and ! at 6 give wxabcd!.
    EXPECT_EQ(Read(File("at")), "wxabcd!");
}

// A volume that fills in mid-write: half the bytes go, then the rest fails.
TEST_F(SyscallsTest, ShortWriteThenFailure)
{
    const std::string file = File("full");
    const tsl::UniqueFd fd(tsl::sys::Open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // ThenFail makes the shortened call pass 50 of the 100 bytes and the next call fail with
    // ENOSPC. written therefore stops at 50, and the fault counts once.
    FaultGuard guard(Fault::ShortWrite(Call::Write).ThenFail(ENOSPC));
    std::size_t written = 0;
    EXPECT_EQ(tsl::WriteAll(fd.fd(), std::string(100, 'x'), &written), ENOSPC);
    EXPECT_EQ(written, 50u);
    EXPECT_EQ(guard.Fired(), 1);
    // The fault is spent, so a later y goes on right after the 50 bytes.
    EXPECT_EQ(tsl::WriteAll(fd.fd(), "y"), 0); // once only
    EXPECT_EQ(Read(file), std::string(50, 'x') + "y");
    EXPECT_EQ(tsl::sys::FaultName(Fault::ShortWrite(Call::Write).ThenFail(ENOSPC)), "write short then ENOSPC");
}

TEST_F(SyscallsTest, ThreadStartFailureLeavesTheBodyUnrun)
{
    std::atomic<int> runs{0};
    {
        // StartThread returns the error rather than throwing, and it leaves the std::thread
        // unjoinable, so destroying it does not terminate the program.
        FaultGuard guard(Fault::Error(Call::ThreadStart, EAGAIN));
        std::thread t;
        EXPECT_EQ(tsl::sys::StartThread(t, [&] { ++runs; }), EAGAIN);
        EXPECT_FALSE(t.joinable());
        EXPECT_EQ(guard.Fired(), 1);
        // Once only: the next start works.
        EXPECT_EQ(tsl::sys::StartThread(t, [&] { ++runs; }), 0);
        t.join();
    }
    // runs is 1 because the failed start never ran its body.
    EXPECT_EQ(runs.load(), 1);
    // A body that owns what it needs takes it along, and frees it when it ends.
    auto owned = std::make_unique<int>(7);
    std::thread t;
    // The lambda captures a unique_ptr and so can only be moved. StartThread takes it anyway, and
    // runs goes from 1 to 1+7=8.
    ASSERT_EQ(tsl::sys::StartThread(t, [p = std::move(owned), &runs] { runs += *p; }), 0);
    t.join();
    EXPECT_EQ(runs.load(), 8);
}

// A file's times set through the table: a failure gives its Windows number and leaves the times
// as they were; an interrupted call is made again.
TEST_F(SyscallsTest, SetTimesUnderEachFault)
{
    const std::string file = File("stamped");
    ASSERT_EQ(tsl::WriteFileAtomic(file, "x"), 0);
    // The two times matter only in being different, so a time that did not change shows up as
    // kBefore.
    constexpr std::uint64_t kBefore = 0x01DA000011223344ull, kAfter = 0x01DB000055667788ull;
    // EPERM maps to access denied and EIO goes through WinErrorFromErrno. EINTR is retried to
    // success, and a fault on another path never fires.
    struct Case {
        Fault fault;
        tsl::DWORD expected;
    } cases[] = {
        {Fault::Error(Call::SetTimes, EPERM), tsl::ERROR_ACCESS_DENIED},
        {Fault::Error(Call::SetTimes, EIO), tsl::WinErrorFromErrno(EIO)},
        {Fault::Error(Call::SetTimes, EINTR), tsl::ERROR_SUCCESS},
        {Fault::Error(Call::SetTimes, EIO).On("other"), tsl::ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(tsl::sys::FaultName(c.fault));
        // Each case first sets kBefore with no fault active, so a failed set leaves kBefore in
        // place.
        ASSERT_EQ(tsl::SetFileWriteTime(file, kBefore), tsl::ERROR_SUCCESS);
        FaultGuard guard(c.fault);
        EXPECT_EQ(tsl::SetFileWriteTime(file, kAfter), c.expected);
        // Only On("other") fires zero times, because it names a different file.
        EXPECT_EQ(guard.Fired(), c.fault.path.empty() ? 1 : 0);
        std::uint64_t t = 0;
        ASSERT_EQ(tsl::GetFileWriteTime(file, &t), tsl::ERROR_SUCCESS);
        EXPECT_EQ(t, c.expected == tsl::ERROR_SUCCESS ? kAfter : kBefore);
    }
    EXPECT_EQ(tsl::sys::FaultName(Fault::Error(Call::SetTimes, EPERM)), "set times EPERM");
}

TEST_F(SyscallsTest, MakeTempGivesFreshPrivateFiles)
{
    // The template needs six trailing X's; tmpXXXX has only four and fails with EINVAL.
    std::string first = File("tmpXXXXXX"), second = first, bad = File("tmpXXXX");
    const tsl::UniqueFd a(tsl::sys::MakeTemp(first.data(), O_CLOEXEC));
    const tsl::UniqueFd b(tsl::sys::MakeTemp(second.data(), O_CLOEXEC));
    ASSERT_TRUE(a && b);
    EXPECT_NE(first, second);
    // The template's six letters were replaced (the random ones may hold an "X" themselves).
    EXPECT_NE(first.substr(first.size() - 6), "XXXXXX");
    // The permission bits, masked to all nine, must be exactly owner read and write.
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(tsl::sys::MakeTemp(bad.data(), O_CLOEXEC), -1);
    EXPECT_EQ(errno, EINVAL);
    // An Open fault reaches MakeTemp, which fails with errno EMFILE.
    FaultGuard guard(Fault::Error(Call::Open, EMFILE));
    std::string third = File("tmpXXXXXX");
    EXPECT_EQ(tsl::sys::MakeTemp(third.data(), O_CLOEXEC), -1);
    EXPECT_EQ(errno, EMFILE);
}

// The sockets: a connect or accept that fails gives its Windows Sockets number; an interrupted
// connect, accept, send or receive and short sends and receives still carry the whole exchange.
TEST_F(SyscallsTest, SocketsUnderEachFault)
{
    // A failed connect or accept maps errno to a Windows Sockets number. EINTR is retried, and
    // short sends and receives carry on until done.
    struct Case {
        Fault fault;
        tsl::DWORD expected; // of the connect, accept or send the fault hits
    } cases[] = {
        {Fault::Error(Call::Socket, EMFILE), tsl::WSAEMFILE},
        {Fault::Error(Call::Connect, EINTR), 0},
        {Fault::Error(Call::Connect, EIO), tsl::WsaErrorFromErrno(EIO)},
        {Fault::Error(Call::Accept, EMFILE), tsl::WSAEMFILE},
        {Fault::Error(Call::Accept, EINTR), 0},
        {Fault::ShortWrite(Call::Send).Always(), 0},
        {Fault::Error(Call::Send, EINTR), 0},
        {Fault::Error(Call::Send, EIO), tsl::WsaErrorFromErrno(EIO)},
        {Fault::ShortWrite(Call::Recv).Always(), 0},
        {Fault::Error(Call::Recv, EINTR), 0},
    };
    tsl::net::Socket listener;
    // Port 0 lets the system choose a port, and LocalPort reads back the one it chose. One
    // listener with a backlog of 4 serves all cases.
    ASSERT_EQ(tsl::net::Listen("127.0.0.1", 0, 4, listener), 0u);
    const std::uint16_t port = tsl::net::LocalPort(listener);
    const std::string message(5000, 'm');
    for (const auto& c : cases) {
        SCOPED_TRACE(tsl::sys::FaultName(c.fault));
        FaultGuard guard(c.fault);
        tsl::net::Socket client, server;
        const tsl::DWORD connected = tsl::net::Connect("127.0.0.1", port, 5000, client);
        // A Socket fault surfaces from Connect. A failed connect ends the case, but an interrupted
        // one goes on with the exchange.
        if (c.fault.call == Call::Socket || c.fault.call == Call::Connect) {
            EXPECT_EQ(connected, c.expected);
            EXPECT_EQ(guard.Fired(), 1);
            if (connected != 0)
                continue;
        }
        ASSERT_EQ(connected, 0u);
        const tsl::DWORD accepted = tsl::net::Accept(listener, 5000, server);
        // A failed accept leaves the connection queued, so a second accept takes it up.
        if (c.fault.call == Call::Accept) {
            EXPECT_EQ(accepted, c.expected);
            if (accepted != 0) { // the connection waits in the backlog still
                ASSERT_EQ(tsl::net::Accept(listener, 5000, server), 0u);
            }
        } else {
            ASSERT_EQ(accepted, 0u);
        }
        const tsl::DWORD sent = tsl::net::SendAll(client, message);
        // Shutting down the client's send side gives the server end of data after the message, so
        // the receive loop ends without running into its 5000 ms wait.
        client.ShutdownSend();
        if (c.fault.call == Call::Send) {
            EXPECT_EQ(sent, c.expected);
        }
        std::string got;
        char buffer[4096];
        long n;
        while ((n = tsl::net::RecvSome(server, buffer, sizeof buffer, 5000)) > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        // When the send failed, the server must receive nothing at all.
        EXPECT_EQ(got, sent == 0 ? message : std::string());
        // The faulted call happens in every case, so the guard fires at least once, and Always
        // faults fire many times.
        EXPECT_GE(guard.Fired(), 1);
    }
}
