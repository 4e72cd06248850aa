// The picker core through the proxy while the central server is gone: the proxy answers the
// listings from the item lists its update fetched before.
#include "tslRouterCPL/objtree/ObjTreeCore.h"

#include "peers/tslsimtree/TreeBuilder.h"
#include "tslProxySRV/CtslService.h"
#include "tslProxySRV/tests/proxy_fixture.h"

using namespace proxytest;

namespace {

// The proxy listens on the port stored in its tree object and fetches its lists from the simulated
// server, which is stopped before the picker connects, so every answer has to come from the
// proxy's cache.
TEST(PickerOffline, ListsAndPreselectsFromTheProxysCache)
{
    tsltest::TempRoot root;
    const fs::path tree = root.path() / "tree", logs = root.path() / "logs", cache = root.path() / "cache";
    fs::create_directories(logs);
    const std::uint16_t proxyPort = FreePort();
    // One proxy object p1 carrying the free port, then items named in German and English; Alpha,
    // Beta and Eins have only German names.
    tslsimtree::BuildTree("object /PRX/p1 class=proxy\nproperties\nstring Port " + std::to_string(proxyPort) +
                              "\n"
                              "item / srv central.xml name.de=Zentrale name.en=Central production\n"
                              "item / ROT ROT name.de=Router name.en=Routers\n"
                              "item /ROT/ ROT A name.de=Alpha\n"
                              "item /ROT/ obj B.XML name.de=Beta\n"
                              "item /ROT/A/ obj R1.XML name.de=Eins\n",
                          tree);
    tslsim::SimOptions o;
    o.root = tree;
    tslsim::CServerSim sim(o);
    ASSERT_EQ(sim.Start(), 0u);
    tsl::RegKey key;
    WriteProxyParameters(key, sim.Port(), "p1", cache, logs, 3);

    CtslService svc;
    // Waits cut to 50 to 100 ms so that the service's loops turn over quickly.
    svc.m_bIsDebug = 1;
    CtslService::RunTiming timing;
    timing.stopReportPauseMs = 0;
    timing.mainLoopWaitMs = 50;
    timing.workerWaitMs = 100;
    timing.statisticsWaitMs = 100;
    svc.SetRunTiming(timing);
    ASSERT_TRUE(svc.OnInit());
    std::thread run([&] { svc.Run(); });
    // The proxy is up once its listener uses the port from the tree.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return ListenerPort() == proxyPort; }));
    // The test takes this file in the cache folder as the sign that the update has stored its item
    // lists.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return fs::exists(cache / "$$valid.txt"); }));
    // From here on only the proxy's cache can answer.
    sim.Stop();

    objtree::Options options;
    options.host = "127.0.0.1";
    options.port = proxyPort;
    options.access.firstWaitMs = 5000;
    objtree::ObjTreeCore core(options);
    // Lists the root with A/R1.XML preselected; the German names are shown, and the id path
    // resolves to the node displayed as Alpha/Eins.
    ASSERT_EQ(core.ListRoot("A/R1.XML"), 0);
    ASSERT_NE(core.root(), nullptr);
    EXPECT_EQ(core.root()->text, "Zentrale");
    ASSERT_NE(core.found(), nullptr);
    EXPECT_EQ(objtree::ObjTreeCore::IdPath(core.found()).value(), "A/R1.XML");
    EXPECT_EQ(objtree::ObjTreeCore::DisplayPath(core.found()).value(), "Alpha/Eins");
    EXPECT_TRUE(core.Select(core.found()));
    // The root holds folder A and object B.XML, in the order the tree gives them.
    ASSERT_EQ(core.root()->children.size(), 2u);
    EXPECT_EQ(core.root()->children[0]->text, "Alpha");
    EXPECT_EQ(core.root()->children[1]->text, "Beta");

    // OnStop has to come before the join, or Run would not return.
    svc.OnStop();
    run.join();
}

} // namespace
