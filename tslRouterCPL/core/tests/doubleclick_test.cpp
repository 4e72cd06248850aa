// A double-click's order around the dialog, with the service manager and rights faked.
#include "tslRouterCPL/core/DoubleClick.h"
#include "tslRouterCPL/core/RouterValues.h"
#include "tslRouterCPL/core/ServiceRoads.h"

#include "testing/seam.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

namespace {

using namespace cpl;
using namespace tsl;

// Logs each control code in the order sent. Query answers false, so no state is ever reported.
class Recorder : public ServiceCalls {
public:
    std::vector<std::string>* log;
    explicit Recorder(std::vector<std::string>* l) : log(l) {}
    DWORD SendControl(DWORD code) override
    {
        log->push_back(std::to_string(code));
        return ERROR_SERVICE_DOES_NOT_EXIST; // nobody looks at it
    }
    bool Query(DWORD&, DWORD&) override { return false; }
    void StartIfStopped() override {}
    void StopIfRunning() override {}
};

// Only the elevation check fails, throwing 1314; every other check answers normally.
class Throwing : public RightsSource {
public:
    bool IsRunAsAdmin() override { return true; }
    bool IsProcessElevated() override { throw DWORD(1314); }
    DWORD GetProcessIntegrityLevel() override { return 0; }
    bool IsUserInAdminGroup() override { return true; }
    bool UacAvailable() override { return true; }
};

class DoubleClickTest : public ::testing::Test {
protected:
    tsltest::TempRoot root;
    std::vector<std::string> log;
    // The recorder goes in through SetServiceCalls for each test and shares the fixture's log.
    tsltest::SeamGuard<std::unique_ptr<ServiceCalls>> servicesSeam{SetServiceCalls, std::make_unique<Recorder>(&log)};
    tsltest::SeamGuard<std::unique_ptr<RightsSource>> rightsSeam{SetRightsSource};
    std::uint64_t Value()
    {
        RegKey k;
        // 99 marks a key or value that was never written, as distinct from any request.
        std::uint64_t v = 99;
        if (k.Open(HKEY_LOCAL_MACHINE, kActionKey) == 0)
            k.GetQword("Value", v);
        return v;
    }
};

// Control 131 goes between locale setup and the dialog. kIdOk closes with 132 and any other end, 2
// or 0, with 133. "Value" is then kRequestExit. DPI 120 gives a factor of 1.25.
TEST_F(DoubleClickTest, ControlsAroundTheDialogByItsEnd)
{
    struct Case {
        int end;
        const char* closing;
    } cases[] = {{kIdOk, "132"}, {2, "133"}, {0, "133"}};
    for (const Case& c : cases) {
        log.clear();
        DoubleClickHooks hooks;
        hooks.logicalDpi = [] { return 120; };
        hooks.initLocale = [&] { log.push_back("locale"); };
        hooks.runDialog = [&](const AppletState& s) {
            EXPECT_DOUBLE_EQ(s.dpiFactor, 1.25);
            log.push_back("dialog");
            return c.end;
        };
        EXPECT_EQ(DoubleClick(hooks), 0);
        EXPECT_EQ(log, (std::vector<std::string>{"locale", "131", "dialog", c.closing}));
        EXPECT_EQ(Value(), kRequestExit);
    }
}

TEST_F(DoubleClickTest, SettingARightsSourceGivesBackTheOneItReplaced)
{
    auto throwing = std::make_unique<Throwing>();
    RightsSource* const mine = throwing.get();
    // The first set hands back the system's source; setting that back returns the Throwing one.
    std::unique_ptr<RightsSource> system = SetRightsSource(std::move(throwing));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(dynamic_cast<Throwing*>(system.get()), nullptr) << "the system's source";
    EXPECT_EQ(&Rights(), mine);
    RightsSource* const systemPtr = system.get();
    EXPECT_EQ(SetRightsSource(std::move(system)).get(), mine);
    EXPECT_EQ(&Rights(), systemPtr);
}

TEST_F(DoubleClickTest, AFailedRightsCheckOpensNothing)
{
    // A throwing elevation check makes DoubleClick return 1 with a message naming that check. No
    // control is sent, no dialog runs and "Value" stays unwritten.
    rightsSeam.Set(std::make_unique<Throwing>());
    std::string shown;
    DoubleClickHooks hooks;
    hooks.runDialog = [&](const AppletState&) {
        log.push_back("dialog");
        return kIdOk;
    };
    hooks.message = [&](const std::string& m) { shown = m; };
    EXPECT_EQ(DoubleClick(hooks), 1);
    EXPECT_EQ(shown, "Get elevation level failed, error = 1314");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Value(), 99u); // "Value" not written
}

TEST_F(DoubleClickTest, FirstUseRunsBeforeTheDialog)
{
    tsltest::TempDir dirs;
    RegKey maker;
    // Both folder values point at the temporary folder, so FirstUse can create the parameters key.
    ASSERT_EQ(maker.Create(HKEY_LOCAL_MACHINE, kMakerKey), 0);
    maker.SetString("SysAppData_Dir", dirs.path().string());
    maker.SetString("SysUserData_Dir", dirs.path().string());
    std::string cache;
    DoubleClickHooks hooks;
    hooks.runDialog = [&](const AppletState&) {
        RegKey p;
        EXPECT_EQ(p.Open(HKEY_LOCAL_MACHINE, kParametersKey), 0);
        // Read inside the dialog to show the key already exists when the dialog runs.
        cache = p.StringOr("CachePath", "");
        return 2;
    };
    DoubleClick(hooks);
    EXPECT_EQ(cache, (dirs.path() / "tslRouter/Spool").string());
}

} // namespace
