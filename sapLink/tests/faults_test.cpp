// The link's main path (a submit forwarded to the router, its job kept in the data log) with
// each call failing once: the submit is answered (or its connection closed), the next submit is
// served, and the data log holds one whole job.
#include "fixture.h"

#include "platform/syscalls.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;
using saptest::LinkFixture;
using tsl::sys::Call;
using tsl::sys::Fault;

struct Case {
    Fault fault;
    bool onFiles; // restricted to the link's folder (the data log)
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << tsl::sys::FaultName(c.fault) << " skip " << c.fault.skip;
}

class SapLinkFaults : public ::testing::TestWithParam<Case> {};

TEST_P(SapLinkFaults, SubmitUnderOneFaultThenTheNextIsServed)
{
    const Case& c = GetParam();
    LinkFixture f;
    f.start();
    std::string first;
    int fired = 0;
    {
        tsl::sys::FaultGuard guard(c.onFiles ? c.fault.On(f.root.path().string()) : c.fault);
        first = f.submit("Printer A", "G1", "1", "FIRSTJOB");
        f.ctx.dataLogWriter->finish(); // the data log is written behind the reply
        fired = guard.Fired();
    }
    EXPECT_EQ(fired, c.fault.times);
    // Answered with a status (a success or the link's failure), or the connection closed
    // without a frame when the fault hit the test's own side.
    EXPECT_TRUE(first.rfind("2.00 ", 0) == 0 || first.rfind("<no", 0) == 0) << first;

    EXPECT_EQ(f.submit("Printer A", "G1", "2", "SECONDJOB"), "2.00 4 5 2\n") << f.log.joined();
    f.ctx.dataLogWriter->finish();
    // The job as the router got it, whole (the router may list the jobs in any order).
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        const auto jobs = f.router.receivedJobs();
        return std::any_of(jobs.begin(), jobs.end(),
                           [](const std::string& j) { return j.find("SECONDJOB") != std::string::npos; });
    }));
    const auto jobs = f.router.receivedJobs();
    const auto second = std::find_if(jobs.begin(), jobs.end(),
                                     [](const std::string& j) { return j.find("SECONDJOB") != std::string::npos; });
    EXPECT_EQ(tsltest::ReadFile(f.ctx.dataLog), *second);
    // Nothing half-written beside it.
    for (const auto& e : fs::directory_iterator(f.root.path()))
        EXPECT_FALSE(e.path().filename().string().rfind(".tsl4sap_data.log", 0) == 0) << e.path();
}

TEST_P(SapLinkFaults, DataLogIsTheOldJobOrTheNewOneWhole)
{
    const Case& c = GetParam();
    if (!c.onFiles)
        GTEST_SKIP() << "not a file call";
    LinkFixture f;
    f.start();
    ASSERT_EQ(f.submit("Printer A", "G1", "1", "FIRSTJOB"), "2.00 4 5 1\n");
    f.ctx.dataLogWriter->finish();
    {
        tsl::sys::FaultGuard guard(c.fault.On(f.root.path().string()));
        EXPECT_EQ(f.submit("Printer A", "G1", "2", "SECONDJOB"), "2.00 4 5 2\n");
        f.ctx.dataLogWriter->finish();
        EXPECT_EQ(guard.Fired(), c.fault.times);
    }
    ASSERT_TRUE(f.router.waitForJobs(2));
    const auto jobs = f.router.receivedJobs();
    EXPECT_THAT(jobs, ::testing::Contains(tsltest::ReadFile(f.ctx.dataLog)));
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, SapLinkFaults,
    ::testing::Values(
        // The data log's temporary file, its bytes, its flush and its rename.
        Case{Fault::Error(Call::Open, EIO), true}, Case{Fault::Error(Call::Open, ENOSPC), true},
        Case{Fault::Error(Call::Open, EMFILE), true}, Case{Fault::Error(Call::Open, EINTR), true},
        Case{Fault::Error(Call::Write, EIO), true}, Case{Fault::Error(Call::Write, ENOSPC), true},
        Case{Fault::Error(Call::Write, EINTR), true}, Case{Fault::ShortWrite(Call::Write), true},
        Case{Fault::ShortWrite(Call::Write).ThenFail(ENOSPC), true}, Case{Fault::Error(Call::Fsync, EIO), true},
        Case{Fault::Error(Call::Fsync, ENOSPC), true}, Case{Fault::Error(Call::Rename, EIO), true},
        Case{Fault::Error(Call::Rename, EINTR), true},
        // The connection's thread (the connection is closed, as an accept failure), then the
        // data log writer's (the connection writes the file itself).
        Case{Fault::Error(Call::ThreadStart, EAGAIN), false},
        Case{Fault::Error(Call::ThreadStart, EAGAIN).Skip(1), false},
        // The link's accept of the SAP connection, its connects to the router (the first connect
        // is the test's own), sockets, sends and receives on whichever side comes first.
        Case{Fault::Error(Call::Accept, EMFILE), false}, Case{Fault::Error(Call::Accept, EINTR), false},
        Case{Fault::Error(Call::Connect, EINTR).Skip(1), false}, Case{Fault::Error(Call::Connect, EIO).Skip(1), false},
        Case{Fault::Error(Call::Socket, EMFILE).Skip(1), false}, Case{Fault::Error(Call::Send, EINTR), false},
        Case{Fault::ShortWrite(Call::Send).Times(4), false}, Case{Fault::Error(Call::Send, EIO).Skip(1), false}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = tsl::sys::FaultName(info.param.fault) + "_skip" + std::to_string(info.param.fault.skip);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name + "_" + std::to_string(info.index);
    });

// The link's own receives on the connection from SAP (picked by the link's port, so that the
// test's client and the router simulator read undisturbed): in order, the look at the length
// header, its taking, then the job. The link's receives from the router's XML interface cannot
// be picked so: it half-closes before it reads the reply, and a socket that has sent and got
// its end of stream no longer knows its peer's port.

struct RecvCase {
    const char* name;
    Fault fault;
    std::string first; // what SAP gets for the first submit
    bool forwarded;    // the first job reached the router
};

void PrintTo(const RecvCase& c, std::ostream* os)
{
    *os << c.name;
}

class SapLinkRecvFaults : public ::testing::TestWithParam<RecvCase> {};

TEST_P(SapLinkRecvFaults, EachReceiveOfTheLinkFailsAsItsRequestShows)
{
    const RecvCase& c = GetParam();
    LinkFixture f;
    f.start();
    std::string first;
    int fired = 0;
    {
        tsl::sys::FaultGuard guard(c.fault.On(tsl::sys::SocketLocalPort(f.port())));
        first = f.submit("Printer A", "G1", "1", "FIRSTJOB");
        f.ctx.dataLogWriter->finish();
        fired = guard.Fired();
    }
    EXPECT_EQ(fired, c.fault.times) << "the fault reached the link's own receive";
    EXPECT_EQ(first, c.first) << f.log.joined();
    EXPECT_EQ(f.submit("Printer A", "G1", "2", "SECONDJOB"), "2.00 4 5 2\n") << f.log.joined();
    ASSERT_TRUE(f.router.waitForJobs(c.forwarded ? 2 : 1));
    const auto jobs = f.router.receivedJobs();
    EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(),
                            [](const std::string& j) { return j.find("FIRSTJOB") != std::string::npos; }),
              c.forwarded ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Link, SapLinkRecvFaults,
                         ::testing::Values(
                             // A header that cannot be read is a wrong one: SAP is told, nothing goes to the router.
                             RecvCase{"header_look_EIO", Fault::Error(Call::Recv, EIO),
                                      "2.00 01 05 - invalid command transmitted!", false},
                             RecvCase{"header_take_EIO", Fault::Error(Call::Recv, EIO).Skip(1),
                                      "2.00 01 05 - invalid command transmitted!", false},
                             // A job that breaks off is no job: the connection is closed without an answer.
                             RecvCase{"job_EIO", Fault::Error(Call::Recv, EIO).Skip(2), "<no frame: >", false},
                             RecvCase{"job_reset", Fault::Error(Call::Recv, ECONNRESET).Skip(2), "<no frame: >", false},
                             RecvCase{"sap_EINTR", Fault::Error(Call::Recv, EINTR).Times(3), "2.00 4 5 1\n", true},
                             // Pieces shorter than asked for, the length header's among them, make the same job.
                             RecvCase{"sap_short", Fault::ShortWrite(Call::Recv).Times(4), "2.00 4 5 1\n", true}),
                         [](const ::testing::TestParamInfo<RecvCase>& info) { return std::string(info.param.name); });

} // namespace
