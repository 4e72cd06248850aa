// The simulator's job port: what it keeps of a received job under each setting.
#include "peers/tslRouterXmlSim/RouterXmlSim.h"
#include "testing/receive_all.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One combination of the two keep switches, with a name that is used in the test names.
struct KeepCase {
    const char* name;
    bool keepJobData, keepRecords;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const KeepCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobPort : public ::testing::TestWithParam<KeepCase> {};

// A job larger than the head the simulator keeps when it does not keep the bytes.
std::string bigJob()
{
    // 200000 bytes with the PJL header at the front, so the header fits within the 65536-byte head
    // while the body runs past it.
    std::string job = "\x1b%-12345X@PJL\r\n@PJL SET PRINTER=\"3\"\r\n@PJL SET JOBID=\"J1\"\r\n"
                      "@PJL ENTER LANGUAGE = PCL\r\n";
    for (std::size_t i = 0; job.size() < 200000; ++i)
        job += static_cast<char>('a' + i % 26);
    return job;
}

// Sends one GET and returns the whole reply up to the server's close, or "" when connecting or
// sending fails.
std::string get(std::uint16_t port, const std::string& target)
{
    tsl::net::Socket s;
    if (tsl::net::Connect("127.0.0.1", port, 5000, s) != 0)
        return {};
    if (tsl::net::SendAll(s, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n", 5000) != 0)
        return {};
    return tsltest::ReceiveUntilClosed(s);
}

TEST_P(JobPort, KeepsWhatItIsToldAndCountsEveryJob)
{
    const KeepCase& c = GetParam();
    routersim::SimConfig cfg;
    cfg.printers = {{"3", "Printer A", "PCL"}};
    cfg.requireCookie = false;
    cfg.keepJobData = c.keepJobData;
    cfg.keepRecords = c.keepRecords;
    routersim::RouterXmlSim sim(cfg);
    ASSERT_TRUE(sim.start());

    const std::string job = bigJob();
    // Each socket closes at the end of its iteration, which ends the simulator's read of that job.
    for (int i = 0; i < 2; ++i) {
        tsl::net::Socket s;
        ASSERT_EQ(tsl::net::Connect("127.0.0.1", sim.jobPort(), 5000, s), 0u);
        ASSERT_EQ(tsl::net::SendAll(s, job, 5000), 0u);
    }
    ASSERT_TRUE(sim.waitForJobs(2));
    EXPECT_EQ(sim.receivedCount(), 2);

    const auto received = sim.receivedJobs();
    if (c.keepJobData) {
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[0], job);
        EXPECT_EQ(received[1], job);
    } else {
        EXPECT_TRUE(received.empty());
    }

    // The job list answers from the records; the answer comes either way.
    const std::string list = get(sim.httpPort(), "/jobs.xml?usr=*&que=3");
    ASSERT_NE(list.find("<jobs>"), std::string::npos) << list;
    const auto jobs = sim.jobs();
    if (c.keepRecords) {
        ASSERT_EQ(jobs.size(), 2u);
        // Ids start at 1000 and rise by one per received job.
        EXPECT_EQ(jobs[0].jobid, "1000");
        EXPECT_EQ(jobs[1].jobid, "1001");
        EXPECT_EQ(jobs[0].printerid, "3");
        EXPECT_EQ(jobs[0].printername, "Printer A");
        EXPECT_EQ(jobs[0].name, "J1");
        // The size comes from the byte count, not the kept head, so it matches even in
        // records_only.
        EXPECT_EQ(jobs[0].size, static_cast<std::int32_t>(job.size()));
        EXPECT_NE(list.find("<size>" + std::to_string(job.size()) + "</size>"), std::string::npos) << list;
        EXPECT_EQ(sim.requestCount("/jobs.xml"), 1);
    } else {
        // Without records the job list still answers, but it is empty and no requests are
        // recorded.
        EXPECT_TRUE(jobs.empty());
        EXPECT_EQ(list.find("<job>"), std::string::npos) << list;
        EXPECT_TRUE(sim.requests().empty());
    }
}

// The four cases cover every combination of keeping the bytes and keeping the records.
INSTANTIATE_TEST_SUITE_P(Settings, JobPort,
                         ::testing::Values(KeepCase{"everything", true, true}, KeepCase{"records_only", false, true},
                                           KeepCase{"bytes_only", true, false}, KeepCase{"count_only", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
