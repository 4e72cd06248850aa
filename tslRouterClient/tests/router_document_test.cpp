// The router's address from its object document on the central-server simulator, and the
// whole connect: document, login, listing with display names.
#include "recorders.h"
#include "test_root.h"

#include "peers/tslRouterSim/RouterSim.h"
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslsimtree/TreeBuilder.h"
#include "tslRouterClient/AccessNameSource.h"
#include "tslRouterClient/RouterClient.h"
#include "tslRouterClient/RouterDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ZEL;

namespace {

using namespace router;

// Each test gets two temporary folders: one holds the simulated server's object tree and one is
// exported as TMPDIR. Serve builds and starts the server, and Client opens an administrator access
// to it, so Serve has to run first because Client dereferences server.
class RouterDocument : public ::testing::Test {
protected:
    void Serve(const std::string& description)
    {
        tslsimtree::BuildTree(description, tree.path());
        tslsim::SimOptions options;
        options.root = tree.path();
        options.commandIdleMs = 100;
        options.commandWaitMs = 3000;
        server = std::make_unique<tslsim::CServerSim>(options);
        // An ASSERT inside this void helper only returns from Serve, so a server that fails to
        // start shows up as a failure here, and the calling test then goes on with a server that
        // is not running.
        ASSERT_EQ(server->Start(), 0u);
    }
    CtslAccess Client()
    {
        AccessOptions o = AccessOptions::For(AccessVariant::Admin);
        o.firstWaitMs = 3000;
        o.bodyWaitMs = 3000;
        o.connectWaitMs = 3000;
        // The first, body and connect waits are all raised to 3000 ms so that a slow simulator
        // does not turn into a timeout.
        return CtslAccess("127.0.0.1", server->Port(), o);
    }
    // TempFolderEmpty is true when nothing is left in the folder that TMPDIR points at, which is
    // how the tests check that a fetch removed any temporary file it made.
    bool TempFolderEmpty() const { return std::filesystem::is_empty(tmp.path()); }

    tsltest::TempDir tmp{"routerdoc-tmp"};
    tsltest::TempDir tree{"routerdoc-tree"};
    // Members initialise in declaration order, so tmp already exists when its path is copied into
    // TMPDIR here.
    tsltest::ScopedEnv tmpdir{"TMPDIR", tmp.path().c_str()};
    std::unique_ptr<tslsim::CServerSim> server;
};

// The tree holds two router objects of class ROT. RT01 has both RIPAdr and RCPort, while NOPORT
// has only an address, which lets a test check the fallback port of 0.
const char* const kTree = "item /ROT/ obj RT01.XML name.en=\"Router One\" production\n"
                          "object /ROT/RT01.XML class=ROT\n"
                          "properties\n"
                          "string RIPAdr 127.0.0.1\n"
                          "number RCPort 4711\n"
                          "object /ROT/NOPORT.XML class=ROT\n"
                          "properties\n"
                          "string RIPAdr 10.0.0.1\n";

TEST_F(RouterDocument, AddressAndPortOfBothForms)
{
    Serve(kTree);
    // The same router is fetched under both id forms: "RT01.XML" with console false and "RT01"
    // with console true. The command log below shows that both become the same GETF request.
    for (const auto& [id, console] : {std::pair<std::string, bool>{"RT01.XML", false}, {"RT01", true}}) {
        CtslAccess access = Client();
        RouterAddress address;
        RouterDocumentFailure failure;
        // The failure text and code are streamed only so that a failed fetch explains itself in
        // the test output.
        ASSERT_EQ(FetchRouterAddress(access, id, console, address, &failure), RouterDocumentResult::Ok)
            << failure.text << " " << failure.code;
        EXPECT_EQ(address.host, "127.0.0.1");
        EXPECT_EQ(address.port, 4711);
        EXPECT_TRUE(TempFolderEmpty());
    }
    // Each fetch sends exactly one command, with the file path built from the ROT folder and the
    // XML name.
    EXPECT_EQ(server->Commands(), (std::vector<std::string>{"GETF /ROT/RT01.XML D ", "GETF /ROT/RT01.XML D "}));
}

TEST_F(RouterDocument, FailuresLeaveNothingBehind)
{
    Serve(kTree);
    tsltest::WriteFile(tree.path() / "ROT/JUNK.XML", "not a document");
    struct Case {
        const char* id;
        RouterDocumentResult result;
    };
    // Ids containing a blank or a CR LF are refused before anything is sent. A missing file gives
    // NoFile, and a file that is not a document gives Unreadable.
    const Case cases[] = {
        {"RT 01.XML", RouterDocumentResult::BadRouterId},
        {"RT01.XML\r\nQUIT", RouterDocumentResult::BadRouterId},
        {"MISSING.XML", RouterDocumentResult::NoFile},
        {"JUNK.XML", RouterDocumentResult::Unreadable},
    };
    for (const auto& c : cases) {
        CtslAccess access = Client();
        RouterAddress address;
        EXPECT_EQ(FetchRouterAddress(access, c.id, false, address), c.result) << c.id;
        EXPECT_TRUE(TempFolderEmpty()) << c.id;
    }
    // The count is 2 because only MISSING.XML and JUNK.XML reached the server; the two bad ids
    // never opened a connection.
    EXPECT_EQ(server->ConnectionCount(), 2); // nothing was sent for the bad ids
    CtslAccess access = Client();
    RouterAddress address;
    ASSERT_EQ(FetchRouterAddress(access, "NOPORT.XML", false, address), RouterDocumentResult::Ok);
    EXPECT_EQ(address.host, "10.0.0.1");
    // With no RCPort in the document, the port comes back as 0 while the result is still Ok.
    EXPECT_EQ(address.port, 0);
    server->Stop();
    // Once the server has stopped, the same access reports ServerUnreachable instead of a file
    // error.
    EXPECT_EQ(FetchRouterAddress(access, "RT01.XML", false, address), RouterDocumentResult::ServerUnreachable);
}

TEST_F(RouterDocument, FromTheDocumentToTheListing)
{
    routersim::RouterSim router;
    // This is a listing in the router's wire form: a 200- line for the router, 201- lines for
    // devices and 202- lines for jobs.
    router.LoadListing("200- ROT/RT01\n201- PRT/P1 W\n202- 1 R 10:00 h u PRT/P1 \"\" Doc 1 1 1\n");
    ASSERT_EQ(router.Start(), 0u);
    // The router object's RCPort is set to the simulator's port, so the address fetched from the
    // document leads to the running RouterSim.
    Serve(std::string("item / PRT PRT name.en=Printers\n"
                      "item /PRT/ obj P1.XML name.en=\"Laser left\" production\n") +
          "item /ROT/ obj RT01.XML name.en=\"Router One\" production\n"
          "object /ROT/RT01.XML class=ROT\nproperties\nstring RIPAdr 127.0.0.1\nnumber RCPort " +
          std::to_string(router.Port()) + "\n");

    CtslAccess access = Client();
    RouterAddress address;
    ASSERT_EQ(FetchRouterAddress(access, "RT01.XML", false, address), RouterDocumentResult::Ok);

    AccessOptions listing = AccessOptions::For(AccessVariant::Admin);
    listing.firstWaitMs = 3000;
    // The name source asks the same central server for display names, and the cache below looks
    // names up through it.
    CAccessNameSource names("127.0.0.1", server->Port(), listing);
    RecordingLog log;
    CNameCache cache(names, NameCacheStyle::Administrator("en", &log));
    RecordingOwner owner;
    auto options = RouterClientOptions::Administrator(1, 0, 0, 1, "en");
    // A zero settle time keeps Connect from waiting before it goes on.
    options.timings.settle = std::chrono::milliseconds(0);
    CtslDatabase db(options, &log, &owner, &names, &cache);
    ASSERT_EQ(db.Connect(address.host, address.port, "u", "p"), 0);
    ASSERT_EQ(db.Load(), 0);
    // The router name comes from the name.en of ROT/RT01.XML rather than from the id in the
    // listing.
    EXPECT_EQ(db.GetRouterName(), "Router One");
    const CtslDevice* p1 = db.FindDevice("PRT/P1");
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->displayName, "Laser left");
    EXPECT_EQ(db.Containers()[0]->displayName, "Printers");
    // The job line carries PRT/P1, and the expected process is that object's display name, not the
    // raw path.
    EXPECT_EQ(p1->FindJob("1")->process, "Laser left");
}

} // namespace
