// The connect command through the central-server simulator and the router simulator.
#include "peers/tslRouterSim/RouterSim.h"
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslsimtree/TreeBuilder.h"
#include "testing/seam.h"
#include "tslRouterClient/AccessNameSource.h"
#include "tslRouterAdmin/core/AdminConnect.h"
#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterClient/tests/recorders.h"
#include "tslRouterClient/tests/test_root.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ZEL;

namespace {

using namespace std::chrono_literals;
using namespace router;
using namespace admin;

// Admin access with every wait at 3000 ms, so a failing step surfaces within seconds.
AccessOptions FastAccess()
{
    AccessOptions o = AccessOptions::For(AccessVariant::Admin);
    o.firstWaitMs = 3000;
    o.bodyWaitMs = 3000;
    o.connectWaitMs = 3000;
    return o;
}

// Records only the two calls the tests check, in order: the list's ShowDevices and the tree's
// FillTree.
class Views final : public IDocListView, public IDocTreeView {
public:
    void SetDatabase(CtslDatabase*) override {}
    void ShowDevices(CtslContainer*) override { calls.push_back("devices"); }
    int RemoveJobRow(CtslDevice&, CtslJob&) override { return -1; }
    void InsertJobRow(CtslDevice&, IRouterViews::Place, CtslJob*, CtslJob&) override {}
    void UpdateJobState(CtslDevice&, CtslJob&) override {}
    void RefreshDevices(CtslObject&) override {}
    void ForgetJob(CtslJob&) override {}
    void FillTree() override { calls.push_back("filltree"); }
    void Redraw() override {}
    std::vector<std::string> calls;
};

class AdminConnect : public ::testing::Test, public IDocHost {
protected:
    void SetUp() override
    {
        // The router simulator accepts user op with password pw and lists one printer with one
        // job. The tree gives RT01 a control port equal to the simulator's port and gives NOPORT
        // none, and JUNK is a file that is not a document.
        routersim::RouterSimConfig rc;
        rc.user = "op";
        rc.password = "pw";
        router = std::make_unique<routersim::RouterSim>(rc);
        router->LoadListing("200- ROT/RT01\n201- PRT/P1 W\n202- 1 R 10:00 h u \"\" Proc Doc 1 1 1\n");
        ASSERT_EQ(router->Start(), 0u);
        tslsimtree::BuildTree(std::string("item / PRT PRT name.en=Printers\n"
                                          "item /PRT/ obj P1.XML name.en=\"Laser left\" production\n"
                                          "item /ROT/ obj RT01.XML name.en=\"Router One\" production\n"
                                          "object /ROT/RT01.XML class=ROT\nproperties\nstring RIPAdr 127.0.0.1\n"
                                          "number RCPort ") +
                                  std::to_string(router->Port()) +
                                  "\nobject /ROT/NOPORT.XML class=ROT\nproperties\nstring RIPAdr 127.0.0.1\n",
                              tree.path());
        tsltest::WriteFile(tree.path() / "ROT/JUNK.XML", "not a document");
        tslsim::SimOptions so;
        so.root = tree.path();
        so.commandIdleMs = 100;
        so.commandWaitMs = 3000;
        server = std::make_unique<tslsim::CServerSim>(so);
        ASSERT_EQ(server->Start(), 0u);
        names = std::make_unique<CAccessNameSource>("127.0.0.1", server->Port(), FastAccess());
        cache = std::make_unique<CNameCache>(*names, NameCacheStyle::Administrator("en", &log));
        doc.SetListView(&views);
        doc.SetTreeView(&views);
    }
    // The fixture is its own document host. The databases it creates settle at once, wait for
    // replies in units of 20 ms, and share the name source and cache built in SetUp.
    std::unique_ptr<CtslDatabase> CreateDatabase() override
    {
        auto o = RouterClientOptions::Administrator(1, 0, 0, 1, "en");
        o.timings.settle = 0ms;
        o.timings.reader.replyUnit = 20ms;
        return std::make_unique<CtslDatabase>(o, &log, &owner, names.get(), cache.get());
    }
    void RouterQuit() override {}
    // Clears the recorded view calls so each connect is judged alone. The router name and user are
    // fixed; only the id and password vary.
    ConnectOutcome Connect(const std::string& id, const std::string& password = "pw")
    {
        views.calls.clear();
        return ConnectRouter(doc, "127.0.0.1", server->Port(), {id, "Router One", "op", password}, FastAccess());
    }

    tsltest::TempDir tmp{"adminconnect-tmp"};
    tsltest::TempDir tree{"adminconnect-tree"};
    // TMPDIR points into a test directory, so the first test can check that a connect leaves no
    // temporary file behind.
    tsltest::ScopedEnv tmpdir{"TMPDIR", tmp.path().c_str()};
    std::unique_ptr<routersim::RouterSim> router;
    std::unique_ptr<tslsim::CServerSim> server;
    std::unique_ptr<CAccessNameSource> names;
    std::unique_ptr<CNameCache> cache;
    RecordingLog log;
    RecordingOwner owner;
    Views views;
    // Declared last, so the document is destroyed before the views, log, owner and simulators it
    // uses.
    CtslDoc doc{*this};
};

TEST_F(AdminConnect, ConnectsLoadsAndShowsTheRouter)
{
    std::vector<bool> crossings;
    // Records the wait state at each listener call; a connect must show exactly one begin and one
    // end.
    tsltest::SeamGuard listener(tsl::ui::SetWaitCursorListener, [&] { crossings.push_back(tsl::ui::IsWaiting()); });
    EXPECT_TRUE(CanConnect("127.0.0.1", doc));
    EXPECT_FALSE(CanConnect("", doc));
    const ConnectOutcome out = Connect("RT01.XML");
    EXPECT_EQ(out.message, 0);
    ASSERT_NE(doc.Database(), nullptr);
    EXPECT_TRUE(doc.Database()->IsConnected());
    EXPECT_EQ(doc.GetTitle(), "Router One");
    EXPECT_EQ(doc.Database()->FindDevice("PRT/P1")->displayName, "Laser left");
    EXPECT_EQ(QueueOf(*doc.Database(), "PRT/P1"), "1");
    // Opened (empty tree and list), then shown after the load.
    EXPECT_EQ(views.calls, (std::vector<std::string>{"filltree", "devices", "devices", "filltree"}));
    listener.Set(nullptr);
    EXPECT_EQ(crossings, (std::vector<bool>{true, false}));
    // The first command to the central server fetches the router's document by its id.
    EXPECT_EQ(server->Commands().front(), "GETF /ROT/RT01.XML D ");
    EXPECT_EQ(router->LoggedIn(), 1);
    EXPECT_FALSE(CanConnect("127.0.0.1", doc));
    // No logged line begins with a PASS command and a quoted argument.
    EXPECT_FALSE(log.HasPrefix("4 UPDATE: PASS \""));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST_F(AdminConnect, EveryFailureIsOneMessage)
{
    // An unknown id fails while fetching the temporary copy. The outcome names the file and
    // carries an error code.
    ConnectOutcome out = Connect("MISSING.XML");
    EXPECT_EQ(out.message, admin::kStrTempFile);
    EXPECT_NE(out.error, 0);
    EXPECT_NE(out.file.find("rot.xml"), std::string::npos);

    EXPECT_EQ(Connect("JUNK.XML").message, admin::kStrRouterUnreadable);
    EXPECT_EQ(Connect("").message, admin::kStrRouterUnreadable);

    // No control port in the document: port 0, the connection fails in its step -3.
    out = Connect("NOPORT.XML");
    EXPECT_EQ(out.message, admin::kStrConnectFailed);
    EXPECT_EQ(out.step, -3);

    // A wrong password fails at step -11, yet leaves the document ready for another connect.
    out = Connect("RT01.XML", "wrong");
    EXPECT_EQ(out.message, admin::kStrConnectFailed);
    EXPECT_EQ(out.step, -11);
    EXPECT_FALSE(doc.Database()->IsConnected());
    EXPECT_TRUE(CanConnect("127.0.0.1", doc)); // a second connect may follow

    // A router that never answers the listing: the same message with the listing's step.
    router->Configure([](routersim::RouterSimConfig& c) { c.silent.insert("LIST"); });
    out = Connect("RT01.XML");
    EXPECT_EQ(out.message, admin::kStrConnectFailed);
    EXPECT_EQ(out.step, -1);
    EXPECT_EQ(out.error, int(tsl::WSAETIMEDOUT));
    EXPECT_EQ(doc.GetTitle(), "Router One"); // not the unknown router name
    EXPECT_FALSE(doc.Database()->IsConnected());
    EXPECT_TRUE(CanConnect("127.0.0.1", doc));
    // Restoring the listing shows that the document recovers fully after the failed attempt.
    router->Configure([](routersim::RouterSimConfig& c) { c.silent.clear(); });
    EXPECT_EQ(Connect("RT01.XML").message, 0);
    EXPECT_TRUE(doc.Database()->IsConnected());
    doc.Database()->Disconnect();

    // With the central server gone, the document cannot be fetched. After all these failures the
    // wait count is back at 0.
    server->Stop();
    EXPECT_EQ(Connect("RT01.XML").message, admin::kStrNoServer);
    EXPECT_EQ(tsl::ui::WaitCursorCount(), 0);
}

} // namespace
