// The central server's database time as the whole run sees it: the update's greetings reach the
// proxy's own offline greeting and the saved offline copy, not only the sessions' greetings.
// One test per process: the update thread outlives its run.
#include "proxy_fixture.h"

using namespace proxy;

namespace {

TEST(ProxyRun, TheUpdatesDatabaseTimeReachesTheOfflineGreetingAndTheSavedCopy)
{
    constexpr std::uint64_t kRunTime = 0x01DA000011112222ull;    // Run's own connection
    constexpr std::uint64_t kUpdateTime = 0x01DA000133334444ull; // every later one
    tsltest::TempRoot root;
    tslsim::SimOptions o;
    o.databaseTimes = {kRunTime, kUpdateTime};
    ProxyOverTree proxy;
    ASSERT_NO_FATAL_FAILURE(proxy.Start(root.path(), "item / obj top.xml name.de=Oben\n", o));

    // No client has been served: only the update greeted after Run.
    proxy.StopServer();
    std::string greeting;
    EXPECT_EQ(Ask(proxy.port(), "USEV\r\n", &greeting), "200 OK\r\n");
    EXPECT_NE(greeting.find(tsl::Format(" %lu,%lu\r\n", static_cast<std::uint32_t>(kUpdateTime >> 32),
                                        static_cast<std::uint32_t>(kUpdateTime))),
              std::string::npos)
        << greeting;

    proxy.StopService();
    std::array<std::uint8_t, kObjectBlockSize> bytes{};
    ASSERT_EQ(LoadObjectBlock(kProxyParametersKey, kObjectValueName, bytes), 0);
    const ProxyObjectBlock block = ProxyObjectBlock::FromBytes(bytes);
    EXPECT_TRUE(block.IsSound(ObjectBlockSeed()));
    EXPECT_EQ(block.DatabaseTime(), kUpdateTime);
}

} // namespace
