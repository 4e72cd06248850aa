// The run step with the item-list update, offline LIST and the statistics receiver in place:
// the update fills the cache while the central server is there, and LIST is answered from it
// once the server is gone. One test per process: the update thread outlives its run.
#include "proxy_fixture.h"

#include "peers/tslsimtree/TreeBuilder.h"
#include "tslProxySRV/CtslService.h"

using namespace proxytest;

namespace {

TEST(ProxyRun, OfflineListFromTheListsTheUpdateFetched)
{
    tsltest::TempRoot root;
    const fs::path tree = root.path() / "tree", logs = root.path() / "logs", cache = root.path() / "cache";
    fs::create_directories(logs);
    const std::uint16_t proxyPort = FreePort();
    tslsimtree::BuildTree("object /PRX/p1 class=proxy\nproperties\nstring Port " + std::to_string(proxyPort) +
                              "\n"
                              "item / ROT ROT name.de=Router name.en=Routers\n"
                              "item / obj top.xml name.de=Oben\n"
                              "item /ROT/ srv r1.xml name.de=Erster production\n",
                          tree);
    tslsim::SimOptions o;
    o.root = tree;
    tslsim::CServerSim sim(o);
    ASSERT_EQ(sim.Start(), 0u);

    tsl::RegKey key;
    WriteProxyParameters(key, sim.Port(), "p1", cache, logs, 3);

    CtslService svc;
    svc.m_bIsDebug = 1;
    CtslService::RunTiming timing;
    timing.stopReportPauseMs = 0;
    timing.mainLoopWaitMs = 50;
    timing.workerWaitMs = 100;
    timing.statisticsWaitMs = 100;
    svc.SetRunTiming(timing);
    ASSERT_TRUE(svc.OnInit());
    std::thread run([&] { svc.Run(); });
    ASSERT_TRUE(tsltest::WaitUntil([&] { return ListenerPort() == proxyPort; }));
    ASSERT_TRUE(tsltest::WaitUntil([&] { return fs::exists(cache / "$$valid.txt"); }));
    ASSERT_TRUE(fs::exists(cache / "ROT" / "$$items.xml"));

    sim.Stop();
    EXPECT_EQ(Ask(proxyPort, "LIST / de\r\n"), "200-C ROT Router\r\n200 O top.xml Oben\r\n");
    EXPECT_EQ(Ask(proxyPort, "LIST /ROT/ en\r\n"), "200 S r1.xml Erster\r\n");
    EXPECT_EQ(Ask(proxyPort, "LIST /none/ de\r\n"), "550 Container /none/ not found\r\n");

    svc.OnStop();
    run.join();
}

} // namespace
