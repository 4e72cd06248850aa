// Rights, start and stop roads, the state query and first use of the settings key.
#include "tslRouterCPL/core/RouterValues.h"
#include "tslRouterCPL/core/ServiceRoads.h"

#include "platform/services.h"
#include "testing/seam.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace cpl;
using namespace tsl;

// Records each check by name in call order; failAt makes that numbered check throw 5.
class FakeRights : public RightsSource {
public:
    bool uac = true, runAsAdmin = false, elevated = false, inGroup = false;
    int failAt = 0; // 1..4: that check throws 5
    std::vector<std::string> calls;
    bool IsRunAsAdmin() override { return step(1, "admin", runAsAdmin); }
    bool IsProcessElevated() override { return step(2, "elevated", elevated); }
    // The step's value is fixed at true, so a passing check always reports high integrity.
    DWORD GetProcessIntegrityLevel() override { return step(3, "integrity", true) ? kIntegrityHigh : 0; }
    bool IsUserInAdminGroup() override { return step(4, "group", inGroup); }
    bool UacAvailable() override { return uac; }

private:
    bool step(int n, const char* name, bool value)
    {
        calls.push_back(name);
        if (failAt == n)
            throw DWORD(5);
        return value;
    }
};

// Checks 3 and 4 expect the same message.
TEST(Rights, FailuresNameTheirCheck)
{
    struct Case {
        int failAt;
        const char* message;
    } cases[] = {{1, "Get priveleges failed, error = 5"},
                 {2, "Get elevation level failed, error = 5"},
                 {3, "Get process integrity level failed, error = 5"},
                 {4, "Get process integrity level failed, error = 5"}};
    for (const Case& c : cases) {
        FakeRights r;
        r.failAt = c.failAt;
        RightsFlags flags;
        std::string message;
        EXPECT_FALSE(DetermineRights(r, flags, message));
        EXPECT_EQ(message, c.message);
    }
}

TEST(Rights, WithoutUacOnlyTheGroupIsAsked)
{
    FakeRights r;
    r.uac = false;
    // The fake would say true to everything, yet with UAC off only the group check is called and
    // the other flags stay false.
    r.runAsAdmin = r.elevated = r.inGroup = true;
    RightsFlags flags;
    std::string message;
    ASSERT_TRUE(DetermineRights(r, flags, message));
    EXPECT_EQ(r.calls, std::vector<std::string>{"group"});
    EXPECT_FALSE(flags.runAsAdmin);
    EXPECT_FALSE(flags.processElevated);
    EXPECT_TRUE(flags.userInAdminGroup);
    EXPECT_FALSE(flags.uacAvailable);
}

TEST(Rights, SystemSourceTreatsRootAsElevated)
{
    auto sys = MakeSystemRights();
    // Whether the process runs as root is taken from the effective uid; group membership is only
    // checked for root.
    bool root = geteuid() == 0;
    EXPECT_EQ(sys->IsRunAsAdmin(), root);
    EXPECT_EQ(sys->IsProcessElevated(), root);
    EXPECT_EQ(sys->GetProcessIntegrityLevel(), root ? kIntegrityHigh : kIntegrityMedium);
    if (root) {
        EXPECT_TRUE(sys->IsUserInAdminGroup());
    }
}

// Records the service manager calls.
class FakeServices : public ServiceCalls {
public:
    std::vector<std::string> log;
    bool managerOpens = true;
    DWORD error = 0;
    DWORD state = SERVICE_STOPPED;
    DWORD SendControl(DWORD code) override
    {
        log.push_back("control " + std::to_string(code));
        return 0;
    }
    // A closed manager gives false; a nonzero error forces state 0, as the system calls do.
    bool Query(DWORD& s, DWORD& e) override
    {
        if (!managerOpens)
            return false;
        s = error ? 0 : state;
        e = error;
        return true;
    }
    void StartIfStopped() override { log.push_back("start"); }
    void StopIfRunning() override { log.push_back("stop"); }
};

class FakeLauncher : public HandlerLauncher {
public:
    DWORD answer = 0;
    std::vector<std::vector<std::string>> launches;
    // Records the program followed by its arguments and gives back the configured answer.
    DWORD Launch(const std::string& program, const std::vector<std::string>& args) override
    {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        launches.push_back(all);
        return answer;
    }
};

class Roads : public ::testing::Test {
protected:
    tsltest::TempRoot root;
    FakeServices* services = nullptr;
    FakeLauncher* launcher = nullptr;
    tsltest::SeamGuard<std::unique_ptr<ServiceCalls>> servicesSeam{SetServiceCalls};
    tsltest::SeamGuard<std::unique_ptr<HandlerLauncher>> launcherSeam{SetLauncher};
    // Fresh fakes go in through the seams for each test; the raw pointers let the test read and
    // steer them.
    void SetUp() override
    {
        auto s = std::make_unique<FakeServices>();
        services = s.get();
        servicesSeam.Set(std::move(s));
        auto l = std::make_unique<FakeLauncher>();
        launcher = l.get();
        launcherSeam.Set(std::move(l));
    }
    std::uint64_t Value()
    {
        RegKey k;
        std::uint64_t v = 99;
        // 99 when the key or the value is missing, distinguishing "never written" from request 0.
        if (k.Open(HKEY_LOCAL_MACHINE, kActionKey) != ERROR_SUCCESS || k.GetQword("Value", v) != ERROR_SUCCESS)
            return 99;
        return v;
    }
};

// Each seam gives back the object it replaced, so that the one in force before comes back whole;
// null puts the system's own in.
TEST_F(Roads, SettersGiveBackTheObjectTheyReplaced)
{
    auto otherCalls = std::make_unique<FakeServices>();
    ServiceCalls* const other = otherCalls.get();
    // The fake installed in SetUp comes back.
    std::unique_ptr<ServiceCalls> replaced = SetServiceCalls(std::move(otherCalls));
    EXPECT_EQ(replaced.get(), services);
    EXPECT_EQ(&Services(), other);
    // Null puts the system's calls in and returns the one it displaced.
    replaced = SetServiceCalls(nullptr);
    EXPECT_EQ(replaced.get(), other);
    EXPECT_EQ(dynamic_cast<FakeServices*>(&Services()), nullptr) << "the system's calls";

    auto otherLauncher = std::make_unique<FakeLauncher>();
    HandlerLauncher* const second = otherLauncher.get();
    std::unique_ptr<HandlerLauncher> previous = SetLauncher(std::move(otherLauncher));
    EXPECT_EQ(previous.get(), launcher);
    EXPECT_EQ(&Launcher(), second);
    previous = SetLauncher(nullptr);
    EXPECT_EQ(previous.get(), second);
    EXPECT_EQ(dynamic_cast<FakeLauncher*>(&Launcher()), nullptr) << "the system's launcher";
}

// Every road of start and stop: a click while stopped, then one while running.
TEST_F(Roads, EveryRoadOfStartAndStop)
{
    struct Road {
        const char* who;
        bool uac, runAsAdmin, elevated, inGroup;
        DWORD consent; // the launcher's answer
        DialogButtons buttons;
        std::vector<std::string> serviceCalls; // over both clicks
        std::size_t launches;
        std::uint64_t valueAfterStart, valueAfterStop;
    } roads[] = {
        {"root", true, true, true, true, 0, {true, true, true, false}, {"start", "stop"}, 0, 99, 99},
        {"admin group, consent", true, false, false, true, 0, {true, true, true, true}, {}, 1, 1, 2},
        {"admin group, refusal", true, false, false, true, ERROR_CANCELLED, {true, true, true, true}, {}, 2, 0, 0},
        {"admin, no handler road",
         false,
         false,
         false,
         true,
         0,
         {true, true, true, true},
         {"start", "stop"},
         0,
         99,
         99},
        {"standard user", true, false, false, false, 0, {false, false, false, false}, {}, 0, 99, 99},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.who);
        RegKey action;
        ASSERT_EQ(action.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Handler"),
                  0);
        // Removing the Action subkey makes each road start with "Value" absent.
        action.DeleteTree("Action");
        services->log.clear();
        launcher->launches.clear();
        launcher->answer = r.consent;

        RightsFlags flags{r.uac, r.runAsAdmin, r.elevated, r.inGroup};
        DialogButtons b = ButtonsFor(flags);
        EXPECT_EQ(b.ok, r.buttons.ok);
        EXPECT_EQ(b.apply, r.buttons.apply);
        EXPECT_EQ(b.startStop, r.buttons.startStop);
        EXPECT_EQ(b.shield, r.buttons.shield);

        // handlerLaunched and serviceRunning start false, so the first click is a start.
        StartStopState state{flags.uacAvailable, flags.runAsAdmin, false, false};
        int saved = 0;
        // Validation counts its calls and always passes.
        StartStopHooks hooks{[&] { return ++saved > 0; }, [](const std::string&) {}, [] {}};
        std::uint64_t afterStart = 99, afterStop = 99;
        if (b.startStop) {
            StartStopResult first = ClickStartStop(state, "/opt/tsl/tslRouter.cpl", hooks);
            afterStart = Value();
            // Stands in for a state query that saw the service running before the second click.
            state.serviceRunning = true;
            ClickStartStop(state, "/opt/tsl/tslRouter.cpl", hooks);
            afterStop = Value();
            // removeShield is true only when the first click's launch succeeded.
            EXPECT_EQ(first.removeShield, r.launches == 1);
        }
        EXPECT_EQ(services->log, r.serviceCalls);
        EXPECT_EQ(launcher->launches.size(), r.launches);
        EXPECT_EQ(afterStart, r.valueAfterStart);
        EXPECT_EQ(afterStop, r.valueAfterStop);
        if (!launcher->launches.empty()) {
            EXPECT_EQ(launcher->launches[0],
                      (std::vector<std::string>{"/opt/tsl/ZELServiceHandler", "tslRouter", "tessaline\\tslRouter"}));
        }
        // A refused elevation writes nothing and saves nothing; every other start saves.
        EXPECT_EQ(saved, b.startStop && r.consent == 0 ? 1 : 0);
    }
}

TEST_F(Roads, FailedValidationStopsAStart)
{
    StartStopState state{false, false, false, false};
    // With UAC off the road is direct; failed validation means no start call, no request and an
    // enabled button.
    StartStopHooks hooks{[] { return false; }, nullptr, [] {}};
    StartStopResult r = ClickStartStop(state, "/x/tslRouter.cpl", hooks);
    EXPECT_EQ(r.request, kRequestNone);
    EXPECT_FALSE(r.disableButton);
    EXPECT_TRUE(services->log.empty());
}

TEST_F(Roads, HandlerPathMustFit)
{
    EXPECT_EQ(HandlerPath("/opt/a/tslRouter.cpl"), "/opt/a/ZELServiceHandler");
    // 241 characters; with "/ZELServiceHandler" (18) the path is 259, and one more "a" reaches
    // 260.
    const std::string longest = "/" + std::string(240, 'a');
    EXPECT_EQ(HandlerPath(longest + "/tslRouter.cpl"), longest + "/ZELServiceHandler"); // 259 characters
    EXPECT_EQ(HandlerPath(longest + "a/tslRouter.cpl"), "");                            // 260
    EXPECT_EQ(HandlerPath("/" + std::string(250, 'a') + "/tslRouter.cpl"), "");
    StartStopState state{true, false, false, false};
    StartStopHooks hooks{[] { return true; }, nullptr, [] {}};
    // A path that does not fit starts nothing, yet request 1 is still written.
    ClickStartStop(state, "/" + std::string(250, 'a') + "/tslRouter.cpl", hooks);
    EXPECT_TRUE(launcher->launches.empty()); // a path that does not fit is not started
    EXPECT_FALSE(state.handlerLaunched);
    EXPECT_EQ(Value(), kRequestStart); // the request is written all the same
}

TEST_F(Roads, StateQueryPasses)
{
    int lastShown = 0;
    // A manager that cannot be opened leaves lastShown unchanged.
    services->managerOpens = false;
    StateDisplay d = QueryState(*services, lastShown, true);
    EXPECT_FALSE(d.touched);
    EXPECT_EQ(lastShown, 0);

    services->managerOpens = true;
    services->error = ERROR_SERVICE_DOES_NOT_EXIST;
    d = QueryState(*services, lastShown, true);
    EXPECT_TRUE(d.setStateText);
    EXPECT_EQ(d.stateText, WinErrorMessage(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_FALSE(d.stateText.empty());
    EXPECT_EQ(d.startStopString, 201);
    EXPECT_EQ(d.enableApply, 0);
    // A service error leaves the start/stop button as it is.
    EXPECT_EQ(d.enableStartStop, -1);
    EXPECT_EQ(lastShown, 1);

    services->error = 0;
    services->state = SERVICE_STOPPED;
    d = QueryState(*services, lastShown, true);
    EXPECT_EQ(d.stateText, WinErrorMessage(ERROR_SERVICE_NOT_ACTIVE));
    // The state text is set again, but the button string is not, since lastShown is already 1.
    EXPECT_EQ(d.startStopString, 0); // already shown as not running
    EXPECT_EQ(d.enableStartStop, 1);

    services->state = SERVICE_START_PENDING;
    d = QueryState(*services, lastShown, true);
    EXPECT_EQ(d.enableStartStop, -1); // pending leaves the button as it is
    EXPECT_FALSE(d.running);

    services->state = SERVICE_RUNNING;
    // With userInAdminGroup false, enableApply stays -1.
    d = QueryState(*services, lastShown, false);
    EXPECT_TRUE(d.running);
    EXPECT_TRUE(d.stateTextIsActive);
    EXPECT_EQ(d.startStopString, 200);
    EXPECT_EQ(d.enableApply, -1); // a standard user's apply button stays off
    EXPECT_EQ(lastShown, 2);
    // A second running pass with lastShown 2 changes nothing.
    d = QueryState(*services, lastShown, true);
    EXPECT_FALSE(d.setStateText); // running again: nothing to change
}

class FirstUseTest : public ::testing::Test {
protected:
    tsltest::TempRoot root;
    tsltest::TempDir dirs;
    // Writes only the folder values that are given, each below the temporary folder.
    void Maker(const char* app, const char* user)
    {
        RegKey k;
        ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, kMakerKey), 0);
        if (app)
            k.SetString("SysAppData_Dir", (dirs.path() / app).string());
        if (user)
            k.SetString("SysUserData_Dir", (dirs.path() / user).string());
    }
    static mode_t Mode(const std::string& p)
    {
        struct stat st {};
        // Permission bits only, or 0 when the path does not exist.
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(FirstUseTest, BothOneOrNoFolderValues)
{
    struct Case {
        const char *app, *user;
        bool spool, log, key;
    } cases[] = {{"a", "u", true, true, true},
                 {"a", nullptr, true, false, false},
                 {nullptr, "u", false, true, false},
                 {nullptr, nullptr, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.app ? c.app : "-") + (c.user ? c.user : "-"));
        RegKey base;
        ASSERT_EQ(base.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik"), 0);
        // Removes the tessaline subtree and both folders so each case starts from nothing.
        base.DeleteTree("tessaline");
        std::filesystem::remove_all(dirs.path() / "a");
        std::filesystem::remove_all(dirs.path() / "u");
        Maker(c.app, c.user);
        FirstUseResult r = FirstUse();
        EXPECT_TRUE(r.keyMissing);
        EXPECT_EQ(r.keyCreated, c.key);
        std::string spool = (dirs.path() / "a/tslRouter/Spool").string(), log = (dirs.path() / "u/Logs").string();
        EXPECT_EQ(std::filesystem::is_directory(spool), c.spool);
        EXPECT_EQ(std::filesystem::is_directory(log), c.log);
        if (c.spool) {
            EXPECT_EQ(Mode(spool), 0700u);
        }
        if (c.log) {
            EXPECT_EQ(Mode(log), 0750u);
        }
        RegKey params;
        EXPECT_EQ(params.Open(HKEY_LOCAL_MACHINE, kParametersKey) == ERROR_SUCCESS, c.key);
        if (c.key) {
            EXPECT_EQ(params.StringOr("CachePath", "?"), spool);
            EXPECT_EQ(params.StringOr("LogPath", "?"), log);
        }
    }
}

TEST_F(FirstUseTest, PresentKeyIsLeftAlone)
{
    // With the parameters key present, FirstUse creates no folder and writes no value.
    Maker("a", "u");
    RegKey params;
    ASSERT_EQ(params.Create(HKEY_LOCAL_MACHINE, kParametersKey), 0);
    FirstUseResult r = FirstUse();
    EXPECT_FALSE(r.keyMissing);
    EXPECT_FALSE(std::filesystem::exists(dirs.path() / "a"));
    EXPECT_EQ(params.StringOr("CachePath", "none"), "none");
}

TEST(FirstUsePaths, BackslashesOfASettingAreSeparators)
{
    // Backslashes become separators and the trailing one is dropped before joining.
    EXPECT_EQ(JoinSettingPath("C:\\data\\", "Logs"), "C:/data/Logs");
    EXPECT_EQ(JoinSettingPath("/srv/tsl", "tslRouter/Spool"), "/srv/tsl/tslRouter/Spool");
}

TEST(Dpi, FactorIsClamped)
{
    // 86 is raised to 0.9 and 240 is capped at 2.0.
    EXPECT_DOUBLE_EQ(DpiFactorOf(86), 0.9);
    EXPECT_DOUBLE_EQ(DpiFactorOf(96), 1.0);
    EXPECT_DOUBLE_EQ(DpiFactorOf(120), 1.25);
    EXPECT_DOUBLE_EQ(DpiFactorOf(240), 2.0);
}

} // namespace
