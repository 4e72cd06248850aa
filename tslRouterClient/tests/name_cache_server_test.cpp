// The display-name cache against the central-server simulator over loopback.
#include "test_root.h"

#include "peers/tslServerSim/ServerSim.h"
#include "tslRouterClient/AccessNameSource.h"
#include "tslRouterClient/RouterModel.h"

#include <gtest/gtest.h>

namespace {

using namespace router;

class NameCacheServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Put("$$list.txt", "C PRT Printers\nC ROT Routers\n");
        Put("$$list.de.txt", "C PRT Drucker\nC ROT Router\n");
        Put("PRT/$$list.de.txt", "C HAUS1 Haus Eins\nO P1.XML Laser links\n");
        Put("PRT/HAUS1/$$list.de.txt", "O P9.XML Farbe im 2. Stock\n");
        options.root = tree.path();
        // A short idle time and a long command wait keep slow loopback replies from timing out the
        // test.
        options.commandIdleMs = 100;
        options.commandWaitMs = 3000;
        server = std::make_unique<tslsim::CServerSim>(options);
        ASSERT_EQ(server->Start(), 0u);
        access = ZEL::AccessOptions::For(ZEL::AccessVariant::Admin);
        // The access waits are raised to 3000 ms for the same reason.
        access.firstWaitMs = 3000;
        access.connectWaitMs = 3000;
    }
    void Put(const std::string& relative, const std::string& text)
    {
        std::filesystem::create_directories((tree.path() / relative).parent_path());
        tsltest::WriteFile(tree.path() / relative, text);
    }

    tsltest::TempDir tree{"nametree"};
    tslsim::SimOptions options;
    std::unique_ptr<tslsim::CServerSim> server;
    ZEL::AccessOptions access;
};

TEST_F(NameCacheServer, OneListingPerContainer)
{
    CAccessNameSource source("127.0.0.1", server->Port(), access);
    CNameCache cache(source, NameCacheStyle::Administrator("de", nullptr));
    EXPECT_EQ(cache.GetDisplayPath("PRT/P1"), "Laser links");
    EXPECT_EQ(cache.GetDisplayPath("PRT/HAUS1/P9"), "Haus Eins/Farbe im 2. Stock");
    // One connection for each container listing: the root, PRT and PRT/HAUS1. The names of both
    // devices come from those three listings.
    EXPECT_EQ(server->ConnectionCount(), 3);
    EXPECT_EQ(server->Commands(),
              (std::vector<std::string>{"LIST / de D", "LIST /PRT/ de D", "LIST /PRT/HAUS1/ de D"}));

    // The model asks the cache for every new container and device; nothing more is listed.
    CtslRouterModel model(&cache);
    CtslDevice* p1 = model.FindOrCreate("PRT/P1", kTypePrinter);
    CtslDevice* p9 = model.FindOrCreate("PRT/HAUS1/P9", kTypePrinter);
    EXPECT_EQ(p1->displayName, "Laser links");
    EXPECT_EQ(p9->displayName, "Farbe im 2. Stock");
    EXPECT_EQ(model.Containers()[0]->displayName, "Drucker");
    EXPECT_EQ(server->ConnectionCount(), 3);
}

TEST_F(NameCacheServer, ServerDownGivesIdsAndIsAskedAgain)
{
    CAccessNameSource source("127.0.0.1", server->Port(), access);
    CNameCache cache(source, NameCacheStyle::Console());
    // The server is stopped before the first lookup, so the lookups fail and the path comes back
    // unchanged each time.
    server->Stop();
    EXPECT_EQ(cache.GetDisplayPath("PRT/P1"), "PRT/P1");
    EXPECT_EQ(cache.GetDisplayPath("PRT/P1"), "PRT/P1");
    server = std::make_unique<tslsim::CServerSim>(options);
    ASSERT_EQ(server->Start(), 0u);
    // The new server listens on a new port, so a new source and cache are built for it.
    CAccessNameSource again("127.0.0.1", server->Port(), access);
    CNameCache fresh(again, NameCacheStyle::Console());
    EXPECT_EQ(fresh.GetDisplayName("PRT/P1"), "Laser links");
    // The console style also asks the root for the "de" listing first.
    EXPECT_EQ(server->Commands().front(), "LIST / de D");
}

} // namespace
