// The router simulator as the registered service "tslRouter" under the service manager:
// what it logs at start, the controls it records, and who may start and stop it.
#include "peers/tslRouterSim/SimService.h"

#include "platform/registry.h"
#include "platform/rights.h"
#include "platform/services.h"
#include "platform/spawn.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tsl;
using ::testing::HasSubstr;

std::string Sim()
{
    return tsltest::BuiltProgram("peers/tslRouterSim/tslRouterSim").string();
}

// Each command is given up to 60 seconds.
CaptureResult Exec(std::vector<std::string> argv)
{
    return RunAndCapture(argv, std::chrono::seconds(60));
}

// tslsc as another user: nobody, optionally with one supplementary group.
CaptureResult ScAs(const std::vector<std::string>& args, std::optional<gid_t> group)
{
    // setpriv sets the real and effective user and group to 65534 and then runs tslsc, so the
    // service manager sees that user's credentials.
    std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534"};
    argv.push_back(group ? "--groups=" + std::to_string(*group) : "--clear-groups");
    argv.push_back(tsltest::BuiltProgram("tools/tslsc/tslsc").string());
    argv.insert(argv.end(), args.begin(), args.end());
    return Exec(argv);
}

// Each test gets its own TempRoot and installs the service with --port 0 before it runs; TearDown
// stops the service whether or not the test started it.
class SimService : public ::testing::Test {
protected:
    tsltest::TempRoot root;
    void SetUp() override
    {
        CaptureResult r = Exec({Sim(), "--install", "--port", "0"});
        ASSERT_EQ(r.wait.code, 0) << r.errors;
    }
    void TearDown() override
    {
        Exec({tsltest::BuiltProgram("tools/tslsc/tslsc").string(), "stop", routersim::kServiceName});
    }
    std::string Log() { return tsltest::ReadFile(routersim::ServiceLogPath()); }
    bool Running()
    {
        // The process can exist before the simulator listens, so both its id and the "port " line
        // in the log are required.
        return QueryServiceProcessId(routersim::kServiceName) != 0 && Log().find("port ") != std::string::npos;
    }
    void Start()
    {
        CaptureResult r = Exec({tsltest::BuiltProgram("tools/tslsc/tslsc").string(), "start", routersim::kServiceName});
        ASSERT_EQ(r.wait.code, 0) << r.output << r.errors;
        ASSERT_TRUE(tsltest::WaitUntil([&] { return Running(); }));
    }
};

TEST_F(SimService, LogsItsParametersAndEveryControl)
{
    RegKey params;
    // The parameters are written before Start, so the service logs them as it comes up.
    ASSERT_EQ(params.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters"), 0);
    params.SetString("ServerName", "central.example");
    params.SetDword("SaveTime", 90);
    Start();
    std::string sc = tsltest::BuiltProgram("tools/tslsc/tslsc").string();
    // Four control codes are sent in this order; the log must list them in the same order,
    // followed by code 1 from the stop.
    for (const char* code : {"131", "129", "130", "132"})
        EXPECT_EQ(Exec({sc, "control", routersim::kServiceName, code}).wait.code, 0) << code;
    EXPECT_EQ(Exec({sc, "stop", routersim::kServiceName}).wait.code, 0);
    // Waits for the final stop line before reading the log.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return Log().find("stop\n") != std::string::npos; }));
    std::string log = Log();
    EXPECT_THAT(log, HasSubstr("param ServerName REG_SZ central.example\n"));
    EXPECT_THAT(log, HasSubstr("param SaveTime REG_DWORD 90\n"));
    EXPECT_THAT(log, HasSubstr("control 131\ncontrol 129\ncontrol 130\ncontrol 132\ncontrol 1\n"));
}

// Start and stop need root or the administrators group; the service's own codes do not.
TEST_F(SimService, OnlyAdministratorsStartAndStop)
{
    // Acting as another user needs root and setpriv; otherwise the test is skipped.
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    // Mode 0755 lets user 65534 reach the files under the test root.
    chmod(root.path().c_str(), 0755);
    RegKey admins;
    ASSERT_EQ(admins.Create(HKEY_LOCAL_MACHINE, kAdministratorsKey), 0);
    // Names sudo as the administrators group in the key that decides who may start and stop the
    // service.
    ASSERT_EQ(admins.SetString("Group", "sudo"), 0);
    group* sudo = getgrnam("sudo");
    if (!sudo)
        GTEST_SKIP() << "no group sudo here";
    const gid_t admin = sudo->gr_gid;

    // Without the group, start is refused with code 5 and no process appears.
    CaptureResult r = ScAs({"start", routersim::kServiceName}, std::nullopt);
    EXPECT_NE(r.wait.code, 0);
    EXPECT_THAT(r.errors, HasSubstr("FAILED 5"));
    EXPECT_EQ(QueryServiceProcessId(routersim::kServiceName), 0);

    Start();
    r = ScAs({"stop", routersim::kServiceName}, std::nullopt);
    EXPECT_THAT(r.errors, HasSubstr("FAILED 5"));
    EXPECT_NE(QueryServiceProcessId(routersim::kServiceName), 0);
    r = ScAs({"control", routersim::kServiceName, "131"}, std::nullopt);
    EXPECT_EQ(r.wait.code, 0) << r.errors;

    // With sudo's id as a supplementary group, the same user may stop the service.
    r = ScAs({"stop", routersim::kServiceName}, admin);
    EXPECT_EQ(r.wait.code, 0) << r.errors;
    EXPECT_TRUE(tsltest::WaitUntil([] { return QueryServiceProcessId(routersim::kServiceName) == 0; }));
    std::string log = Log();
    // The refused stop logs nothing, so code 131 is followed directly by the stop's code 1.
    EXPECT_THAT(log, HasSubstr("control 131\ncontrol 1\nstop\n"));
}

// IsAdministrator takes a user id, a primary group id and the supplementary groups. In every case
// shown, root passes, and any other user passes only through the configured group, whether as
// primary or supplementary group.
TEST(AdministratorsGroup, RootOrAMemberOfTheConfiguredGroup)
{
    tsltest::TempRoot root;
    group* sudo = getgrnam("sudo");
    if (!sudo)
        GTEST_SKIP() << "no group sudo here";
    const gid_t g = sudo->gr_gid;
    EXPECT_EQ(AdminGroupName(), "sudo"); // the default
    EXPECT_TRUE(IsAdministrator(0, 0, {}));
    EXPECT_TRUE(IsAdministrator(1000, g, {}));
    EXPECT_TRUE(IsAdministrator(1000, 1000, {4, g}));
    EXPECT_FALSE(IsAdministrator(1000, 1000, {4, 24}));
    RegKey admins;
    ASSERT_EQ(admins.Create(HKEY_LOCAL_MACHINE, kAdministratorsKey), 0);
    // A group name that does not resolve, or an empty one, makes no non-root user an
    // administrator.
    admins.SetString("Group", "no-such-group-here");
    EXPECT_FALSE(IsAdministrator(1000, g, {g}));
    admins.SetString("Group", "");
    EXPECT_FALSE(IsAdministrator(1000, g, {g}));
    EXPECT_TRUE(IsAdministrator(0, 0, {}));
}

// HKLM follows the database file's rights: a user who cannot write the file cannot write a
// value, and the value stays as it was.
TEST(AdministratorsGroup, RegistryWritesNeedTheDatabaseRights)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    tsltest::TempRoot root;
    // Mode 0755 lets user 65534 reach the files, so the refusal below comes from the write rights.
    chmod(root.path().c_str(), 0755);
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters"), 0);
    ASSERT_EQ(key.SetString("ServerName", "kept"), 0);
    key.Close();
    std::string reg = tsltest::BuiltProgram("tools/tslreg/tslreg").string();
    // tslreg runs through setpriv with no supplementary groups, using its add form with /f.
    CaptureResult r = Exec({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", reg, "add",
                            "HKLM\\SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters", "/v",
                            "ServerName", "/t", "REG_SZ", "/d", "changed", "/f"});
    EXPECT_NE(r.wait.code, 0);
    EXPECT_THAT(r.errors, HasSubstr("error 5"));
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters"), 0);
    EXPECT_EQ(key.StringOr("ServerName", "?"), "kept");
}

} // namespace
