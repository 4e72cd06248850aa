// LIST of the simulator from signed item lists: the lines of the simulator's own answer equal
// the lines made from the same list fetched with GETF, as a proxy answers offline.
#include "peers/tslServerSim/tests/sim_fixture.h"
#include "peers/tslsimtree/TreeBuilder.h"
#include "peers/tslsimtree/tests/alphabet_setting.h"
#include "platform/spawn.h"
#include "testing/temp_root.h"
#include "tslCommon/ItemListing.h"
#include "tslCommon/tslAccess/CtslAccess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

using namespace ZEL;

namespace {

const char* kTree = R"(item / ROT ROT name.de=Router name.en=Routers
item / PRX PRX name.de=Proxies
item / obj top.xml "name.de=Oben"
item / fil readme.txt name.de=Datei
item /ROT/ srv live.xml "name.de=Live M\u00fcnchen" name.en=Live production
item /ROT/ srv test.xml name.de=Test "name.it=Prova"
item /ROT/ obj r1.xml "name.de=Router eins" "name.en=Router one"
item /ROT/ obj old.xml name.de=Alt deleted
item /ROT/ nil empty
item /PRX/ fil only.txt name.de=Datei
)";

std::string Utf8(std::string s)
{
    for (size_t at; (at = s.find("\\u00fc")) != std::string::npos;)
        s.replace(at, 6, "\xc3\xbc");
    return s;
}

// The simulator fixture's tree, with signed item lists over its plain listings.
class SimListTest : public simtest::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        tslsimtree::BuildTree(Utf8(kTree), root);
        Start();
    }

    // The reply lines of one command, without their line ends.
    std::vector<std::string> Online(const std::string& command)
    {
        CtslAccess c = Client();
        EXPECT_EQ(c.SendCommand(command + "\r\n"), 0);
        std::vector<std::string> lines;
        std::string line;
        while (c.Receive3(line) == 1) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
            if (line.size() < 4 || line[3] != '-')
                break;
        }
        return lines;
    }

    // The lines made from the container's list as fetched with GETF.
    std::vector<std::string> Offline(const std::string& path, const std::string& language, const std::string& flags)
    {
        CtslAccess c = Client();
        EXPECT_EQ(c.SendCommand("GETF " + path + "$$items.xml en\r\n"), 0);
        const fs::path local = cache.path() / "$$itemstmp.xml";
        EXPECT_EQ(c.ReceiveFile(local.string()), 0) << c.GetErrorText();
        CItemList list;
        list.Load(cache.path().string() + "/", "$$itemstmp.xml");
        std::vector<std::string> lines;
        if (ListItemLines(list, ParseListRequest(language, flags), [&](const std::string& l) { lines.push_back(l); }) ==
            0)
            lines.push_back("300 nothing available");
        return lines;
    }

    tsltest::TempDir cache{"simcache"};
};

} // namespace

TEST_F(SimListTest, OnlineAndOfflineGiveTheSameLines)
{
    const struct {
        const char* path;
        const char* language;
        const char* flags;
    } requests[] = {
        {"/", "de", ""},      {"/", "en", ""},      {"/ROT/", "en", "D"}, {"/ROT/", "fr", ""},
        {"/ROT/", "deu", ""}, {"/ROT/", "de", "X"}, {"/PRX/", "de", ""},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(std::string(r.path) + " " + r.language + " " + r.flags);
        const std::string command = std::string("LIST ") + r.path + " " + r.language + " " + r.flags;
        EXPECT_EQ(Online(command), Offline(r.path, r.language, r.flags));
    }
    EXPECT_EQ(Online("LIST / de"),
              (std::vector<std::string>{"200-C PRX Proxies", "200-C ROT Router", "200 O top.xml Oben"}));
    EXPECT_EQ(Online("LIST /ROT/ en D"), (std::vector<std::string>{"200-S test.xml Test", "200 O r1.xml Router one"}));
    EXPECT_EQ(Online("LIST /ROT/ de"),
              (std::vector<std::string>{"200-S live.xml Live M\xfcnchen", "200 O r1.xml Router eins"}));
    EXPECT_EQ(Online("LIST /PRX/ de"), (std::vector<std::string>{"300 nothing available"}));
}

TEST_F(SimListTest, HandWrittenListInItsOwnOrder)
{
    // Items out of listing order, a server not in production, a name in code page 1250 alone
    // ("\xc5\xa0" is 0x8A there), and a server whose one name is in none of de, en and the
    // language asked for.
    const std::string text = simdocs::Sign(
        "<?xml version='1.0' encoding='UTF-8'?>\n<tsl-items version='1.0'>\n"
        "<item class='nil' fsname='z'/>\n"
        "<item class='obj' fsname='b.xml'><name><text lang='en'>Bee</text><text lang='de'>Be</text></name></item>\n"
        "<item class='srv' fsname='s.xml'><name><text lang='de'>\xc5\xa0koda</text></name><production/></item>\n"
        "<item class='obj' fsname='a.xml'><name><text lang='de'>Ah</text></name><deleted/></item>\n"
        "<item class='Gruppe' fsname='g'><name><text lang='de'>Gruppe</text></name></item>\n"
        "<item class='srv' fsname='t.xml'><name><text lang='fr'>Essai</text></name></item>\n"
        "<item class='fil' fsname='f.txt'><name><text lang='de'>F</text></name></item>\n"
        "<signature/>\n</tsl-items>\n",
        {});
    fs::create_directories(root / "HAND");
    tsltest::WriteFile(root / "HAND/$$items.xml", text);
    const struct {
        const char* language;
        const char* flags;
        std::vector<std::string> lines;
    } cases[] = {
        {"de", "", {"200-C g Gruppe", "200-S s.xml \x8akoda", "200 O b.xml Be"}},
        {"en", "", {"200-C g Gruppe", "200-S s.xml \x8akoda", "200 O b.xml Bee"}},
        {"fr", "D", {"200-C g Gruppe", "200-S t.xml Essai", "200 O b.xml Bee"}},
        {"de", "X", {"200 O a.xml Ah"}},
        {"it", "D", {"200-C g Gruppe", "550 Error 0 reading items"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.flags);
        EXPECT_EQ(Online(std::string("LIST /HAND/ ") + c.language + " " + c.flags), c.lines);
    }
    for (const auto& c : cases) {
        if (c.lines.back().rfind("550", 0) == 0)
            continue; // the offline helper stops at the failure without a reply line
        EXPECT_EQ(Offline("/HAND/", c.language, c.flags), c.lines) << c.language << " " << c.flags;
    }
}

TEST_F(SimListTest, BadListsAndPaths)
{
    // A list whose signature no longer holds is refused with the reader's code.
    const fs::path list = root / "ROT/$$items.xml";
    std::string text = tsltest::ReadFile(list);
    text.replace(text.find("r1.xml"), 6, "r9.xml");
    tsltest::WriteFile(list, text);
    EXPECT_EQ(Online("LIST /ROT/ de"), (std::vector<std::string>{"550 Error 10 reading items"}));

    // A name missing in every fallback language ends the listing after the lines so far.
    tslsimtree::BuildTree("item /IT/ obj a.xml name.de=A\nitem /IT/ obj b.xml name.it=B\n", root);
    EXPECT_EQ(Online("LIST /IT/ fr"), (std::vector<std::string>{"200-O a.xml A", "550 Error 0 reading items"}));

    EXPECT_EQ(Online("LIST /NONE/ de"), (std::vector<std::string>{"550 Container /NONE/ not found"}));
    EXPECT_EQ(Online("LIST /../ de"), (std::vector<std::string>{"550 Container /../ not found"}));
}

namespace {

// The simulator program on a tree; its port comes from its first line of output.
class SimProgram {
public:
    explicit SimProgram(const fs::path& root)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        tsl::SpawnOptions o;
        o.out = tsl::Redirect::ToFd(fds[1]);
        pid_ =
            tsl::Spawn({tsltest::BuiltProgram("peers/tslServerSim/tslServerSim").string(), "--root", root.string()}, o)
                .pid;
        ::close(fds[1]);
        std::string line;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(fds[0]);
        port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    }
    ~SimProgram()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            tsl::WaitForExit(pid_);
        }
    }
    std::uint16_t Port() const { return port_; }

    // The first reply line of one command.
    std::string Reply(const std::string& command) const
    {
        AccessOptions o;
        o.firstWaitMs = o.bodyWaitMs = o.connectWaitMs = 10000;
        CtslAccess c("127.0.0.1", port_, o);
        std::string line;
        if (c.SendCommand(command + "\r\n") != 0 || c.Receive3(line) != 1)
            return "failed: " + c.GetErrorText();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace

TEST(SimProgramSetting, ListsAreCheckedWithTheMachineSetting)
{
    tsltest::TempRoot machine; // the program's registry too
    tsltest::TempDir tree{"simtree"};
    simtest::SetAlphabetSetting(simtest::kOtherAlphabets);
    tslsimtree::BuildTree("item / obj a.xml name.de=A\n", tree.path(), simdocs::MachineAlphabets());
    {
        SimProgram sim(tree.path());
        ASSERT_NE(sim.Port(), 0);
        EXPECT_EQ(sim.Reply("LIST / de"), "200 O a.xml A");
    }
    // Without the setting the same list no longer holds.
    simtest::SetAlphabetSetting("");
    SimProgram sim(tree.path());
    ASSERT_NE(sim.Port(), 0);
    EXPECT_EQ(sim.Reply("LIST / de"), "550 Error 10 reading items");
}
