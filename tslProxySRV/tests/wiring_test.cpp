// The run step with the item-list update, offline LIST and the statistics receiver in place:
// the update fills the cache while the central server is there, and LIST is answered from it
// once the server is gone. One test per process: the update thread outlives its run.
#include "proxy_fixture.h"

using namespace proxy;

namespace {

TEST(ProxyRun, OfflineListFromTheListsTheUpdateFetched)
{
    tsltest::TempRoot root;
    ProxyOverTree proxy;
    ASSERT_NO_FATAL_FAILURE(proxy.Start(root.path(), "item / ROT ROT name.de=Router name.en=Routers\n"
                                                     "item / obj top.xml name.de=Oben\n"
                                                     "item /ROT/ srv r1.xml name.de=Erster production\n"));
    ASSERT_TRUE(fs::exists(proxy.cache() / "ROT" / "$$items.xml"));

    proxy.StopServer();
    const std::uint16_t proxyPort = proxy.port();
    EXPECT_EQ(Ask(proxyPort, "LIST / de\r\n"), "200-C ROT Router\r\n200 O top.xml Oben\r\n");
    EXPECT_EQ(Ask(proxyPort, "LIST /ROT/ en\r\n"), "200 S r1.xml Erster\r\n");
    EXPECT_EQ(Ask(proxyPort, "LIST /none/ de\r\n"), "550 Container /none/ not found\r\n");
}

} // namespace
