// The picker core through the proxy while the central server is gone: the proxy answers the
// listings from the item lists its update fetched before.
#include "tslObjTree/core/ObjTreeCore.h"

#include "tslProxySRV/tests/proxy_fixture.h"

using namespace proxy;

namespace {

// The item lines give the root its texts per language, a container A under ROT and the objects
// B.XML and R1.XML.
TEST(PickerOffline, ListsAndPreselectsFromTheProxysCache)
{
    tsltest::TempRoot root;
    ProxyOverTree proxy;
    ASSERT_NO_FATAL_FAILURE(proxy.Start(root.path(),
                                        "item / srv central.xml name.de=Zentrale name.en=Central production\n"
                                        "item / ROT ROT name.de=Router name.en=Routers\n"
                                        "item /ROT/ ROT A name.de=Alpha\n"
                                        "item /ROT/ obj B.XML name.de=Beta\n"
                                        "item /ROT/A/ obj R1.XML name.de=Eins\n"));
    // The server is stopped before the core connects, so every listing below reaches only the
    // proxy.
    proxy.StopServer();

    objtree::Options options;
    options.host = "127.0.0.1";
    options.port = proxy.port();
    options.access.firstWaitMs = 5000;
    objtree::ObjTreeCore core(options);
    // The default language "de" selects the name.de texts, and the preselection makes the proxy
    // list "A" as well.
    ASSERT_EQ(core.ListRoot("A/R1.XML"), 0);
    ASSERT_NE(core.root(), nullptr);
    EXPECT_EQ(core.root()->text, "Zentrale");
    ASSERT_NE(core.found(), nullptr);
    EXPECT_EQ(objtree::ObjTreeCore::IdPath(core.found()).value(), "A/R1.XML");
    EXPECT_EQ(objtree::ObjTreeCore::DisplayPath(core.found()).value(), "Alpha/Eins");
    EXPECT_TRUE(core.Select(core.found()));
    // Alpha sorts before Beta, and only the two entries under /ROT/ are the root's children.
    ASSERT_EQ(core.root()->children.size(), 2u);
    EXPECT_EQ(core.root()->children[0]->text, "Alpha");
    EXPECT_EQ(core.root()->children[1]->text, "Beta");
}

} // namespace
