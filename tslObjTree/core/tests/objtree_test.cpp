// The picker core against the central-server simulator over loopback.
#include "tslObjTree/core/ObjTreeCore.h"

#include "peers/tslServerSim/ServerSim.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

namespace {

using namespace objtree;

// Each test gets a temporary tree of $$list.txt files for the simulator; tests that need other
// replies replace its LIST handler.
class Picker : public ::testing::Test {
protected:
    tsltest::TempDir tree;
    std::unique_ptr<tslsim::CServerSim> server;

    void SetUp() override
    {
        // The three folders answer the three listings the tests expect: the root's "S" line, the
        // root's children (command path /ROT/) and the children of container A.
        List("", "S tslServer Zentrale\n");
        // The third line has the name Empty and the text "aaa leer", so by its text it sorts
        // before Alpha and Beta.
        List("ROT", "C A Alpha\nO B.XML Beta\nC Empty aaa leer\n");
        List("ROT/A", "O R1.XML Router Eins\nO R2.XML Aardvark\n");
        Start();
    }
    void List(const std::string& folder, const std::string& lines)
    {
        auto dir = tree.path() / folder;
        std::filesystem::create_directories(dir);
        tsltest::WriteFile(dir / "$$list.txt", lines);
    }
    // A running simulator is stopped before a new one is made; `change` lets a test adjust the
    // options before start.
    void Start(std::function<void(tslsim::SimOptions&)> change = nullptr)
    {
        if (server)
            server->Stop();
        tslsim::SimOptions o;
        o.root = tree.path();
        o.commandIdleMs = 20; // the applet's listing commands carry no line end
        if (change)
            change(o);
        server = std::make_unique<tslsim::CServerSim>(o);
        ASSERT_EQ(server->Start(), 0u);
    }
    // The long first wait keeps a slow loopback start from turning into an empty listing.
    Options Opts(Variant v = Variant::Applet, const std::string& language = "de")
    {
        Options o;
        o.host = "127.0.0.1";
        o.port = server->Port();
        o.language = language;
        o.variant = v;
        o.access.firstWaitMs = 5000;
        return o;
    }
    // Entries are "type name text" in the children's stored order, i.e. after sorting, so the
    // expectations check the order as well.
    static std::vector<std::string> Texts(const Node* n)
    {
        std::vector<std::string> out;
        for (const auto& c : n->children)
            out.push_back(std::string(1, c->type) + " " + c->name + " " + c->text);
        return out;
    }
};

TEST_F(Picker, RootListingGivesSortedChildrenAndPaths)
{
    ObjTreeCore core(Opts());
    std::vector<Node*> listed;
    core.onChildrenListed = [&](Node* n) { listed.push_back(n); };
    ASSERT_EQ(core.ListRoot(""), 0);
    ASSERT_NE(core.root(), nullptr);
    EXPECT_EQ(core.root()->text, "Zentrale");
    EXPECT_EQ(core.root()->type, 's'); // listed
    // Case-insensitive order by display text: "aaa leer" < "Alpha" < "Beta".
    EXPECT_EQ(Texts(core.root()), (std::vector<std::string>{"C Empty aaa leer", "C A Alpha", "O B.XML Beta"}));
    // The root's children are asked for with an empty id path, hence "/ROT/" followed by the
    // language.
    EXPECT_EQ(server->Commands(), (std::vector<std::string>{"LIST / de", "LIST /ROT/ de"}));
    EXPECT_EQ(listed, std::vector<Node*>{core.root()});
    EXPECT_EQ(core.found(), nullptr);

    // Index 2 is Beta after sorting; an object's paths are its name and text, since the root is
    // not part of a path.
    Node* beta = core.root()->children[2].get();
    EXPECT_TRUE(core.Select(beta));
    EXPECT_EQ(core.IdPathResult(), "B.XML");
    EXPECT_EQ(core.DisplayPathResult(), "Beta");
    Node* alpha = core.root()->children[1].get();
    EXPECT_FALSE(core.Select(alpha)); // a container disables OK and is listed
    EXPECT_EQ(alpha->type, 'c');
    // "Aardvark" sorts before "Router Eins", so children[1] below is R1.XML.
    EXPECT_EQ(Texts(alpha), (std::vector<std::string>{"O R2.XML Aardvark", "O R1.XML Router Eins"}));
    EXPECT_EQ(core.IdPathResult(), "B.XML"); // the last object stays the result
    EXPECT_TRUE(core.Select(alpha->children[1].get()));
    EXPECT_EQ(core.IdPathResult(), "A/R1.XML");
    EXPECT_EQ(core.DisplayPathResult(), "Alpha/Router Eins");

    // Collapsing and expanding a listed container sends nothing.
    std::size_t sent = server->Commands().size();
    // Alpha is already lower case 'c', so Expanding returns without a command.
    core.Expanding(alpha);
    EXPECT_EQ(server->Commands().size(), sent);
    EXPECT_EQ(server->Commands().back(), "LIST /ROT/A de");
}

TEST_F(Picker, PreselectionListsThePathAndFindsTheObject)
{
    ObjTreeCore core(Opts(Variant::Applet, "en"));
    // The root's listing sees "A", lists it on the spot, and there finds "R2.XML".
    ASSERT_EQ(core.ListRoot("A/R2.XML"), 0);
    ASSERT_NE(core.found(), nullptr);
    EXPECT_EQ(core.found()->name, "R2.XML");
    EXPECT_EQ(ObjTreeCore::IdPath(core.found()).value(), "A/R2.XML");
    EXPECT_EQ(ObjTreeCore::DisplayPath(core.found()).value(), "Alpha/Aardvark");
    EXPECT_EQ(server->Commands(), (std::vector<std::string>{"LIST / en", "LIST /ROT/ en", "LIST /ROT/A en"}));
    // Only the containers on the path were fetched.
    EXPECT_EQ(core.root()->children[0]->type, 'C');
}

TEST_F(Picker, RootLinesOfAnotherTypeAreSkipped)
{
    // The root reply starts with a continued 'C' line that ListRoot must skip before it reaches
    // the 'S' line.
    server->SetHandler("LIST", [](tslsim::CSession& s) {
        if (s.arg(0) == "/") {
            s.Reply("200-C X Fremd");
            s.Reply("200 S srv Wurzel");
        } else {
            s.Reply("200 O Z.XML Zed");
        }
    });
    ObjTreeCore core(Opts());
    ASSERT_EQ(core.ListRoot(""), 0);
    ASSERT_NE(core.root(), nullptr);
    EXPECT_EQ(core.root()->text, "Wurzel");
    EXPECT_EQ(Texts(core.root()), std::vector<std::string>{"O Z.XML Zed"});
}

TEST_F(Picker, RefusedAndFailedListings)
{
    // No "S" line: no root.
    server->SetHandler("LIST", [](tslsim::CSession& s) { s.Reply("550 Container / not found"); });
    ObjTreeCore none(Opts());
    EXPECT_EQ(none.ListRoot(""), 0);
    EXPECT_EQ(none.root(), nullptr);

    // A server that is not there: the access client's error comes back.
    std::uint16_t port = server->Port();
    server->Stop();
    Options o = Opts();
    o.port = port;
    ObjTreeCore gone(o);
    EXPECT_NE(gone.ListRoot(""), 0);
}

TEST_F(Picker, AdminVariantEndsCommandsAndDropsTheMarkOfARefusedContainer)
{
    server->SetHandler("LIST", [](tslsim::CSession& s) {
        if (s.arg(0) == "/")
            s.Reply("200 S srv Wurzel");
        else if (s.arg(0) == "/ROT/")
            s.Reply("200 C Gone Weg");
        else
            s.Reply("550 Container " + s.arg(0) + " not found");
    });
    ObjTreeCore applet(Opts());
    ASSERT_EQ(applet.ListRoot(""), 0);
    Node* a = applet.root()->children.at(0).get();
    // The applet variant keeps the expander mark of a refused, empty container.
    applet.Expanding(a);
    EXPECT_TRUE(a->childrenMark);

    ObjTreeCore admin(Opts(Variant::Admin));
    std::vector<Node*> dropped;
    admin.onChildrenMarkRemoved = [&](Node* n) { dropped.push_back(n); };
    ASSERT_EQ(admin.ListRoot(""), 0);
    Node* b = admin.root()->children.at(0).get();
    // The admin variant drops the mark and calls onChildrenMarkRemoved once for that node.
    admin.Expanding(b);
    EXPECT_FALSE(b->childrenMark);
    EXPECT_EQ(dropped, std::vector<Node*>{b});
    // Both forms reach the server as the same command.
    EXPECT_EQ(server->Commands().back(), "LIST /ROT/Gone de");
}

TEST_F(Picker, OverlongNamesAreSkippedAndLongTextsCut)
{
    const std::string longText(300, 'x');
    server->SetHandler("LIST", [&](tslsim::CSession& s) {
        if (s.arg(0) == "/") {
            s.Reply("200 S srv Wurzel");
        } else {
            // Twenty characters exceed kMaxName, so this line is skipped.
            s.Reply("200-O ABCDEFGHIJKLMNOP.XML Zu lang");
            s.Reply("200-O LONG.XML " + longText);
            s.Reply("200 O OK.XML Gut");
        }
    });
    ObjTreeCore core(Opts());
    ASSERT_EQ(core.ListRoot(""), 0);
    // LONG.XML and OK.XML remain; "Gut" sorts before the run of 'x', so OK.XML comes first.
    ASSERT_EQ(core.root()->children.size(), 2u);
    EXPECT_EQ(core.root()->children[0]->name, "OK.XML");
    // The text is cut at kMaxText bytes as it is read, not refused.
    EXPECT_EQ(core.root()->children[1]->text, std::string(kMaxText, 'x'));
}

// Display texts come in the server's code page: shown and stored decoded, the letter kept.
TEST_F(Picker, DisplayTextsAreDecodedFromTheServersCodePage)
{
    const struct {
        std::string sent;
        std::string shown;
    } cases[] = {
        {"Router S\xFC"
         "d",
         "Router S\xC3\xBC"
         "d"},                              // ü
        {"Router \xB9", "Router \xC4\x85"}, // ą, which cp1252 lacks
        {"\x8A"
         "ablona \x9E"
         "lut\xE1",
         "\xC5\xA0"
         "ablona \xC5\xBE"
         "lut\xC3\xA1"}, // Š ž á
        {"Plain", "Plain"},
        {"Frei \x98", "Frei \xC2\x98"}, // unassigned in cp1250: its value kept
    };
    for (const auto& c : cases) {
        // The handler reads `c` by reference and is replaced on every pass, each pass with its own
        // core.
        server->SetHandler("LIST", [&](tslsim::CSession& s) {
            if (s.arg(0) == "/")
                s.Reply("200 S srv Zentrale \xE8"
                        "esk\xE1");
            else if (s.arg(0) == "/ROT/")
                s.Reply("200 C A " + c.sent);
            else
                s.Reply("200 O R.XML " + c.sent);
        });
        ObjTreeCore core(Opts());
        // The root, container A and object R.XML carry the same sent text, so the display path is
        // the shown text twice.
        ASSERT_EQ(core.ListRoot("A/R.XML"), 0);
        EXPECT_EQ(core.root()->text, "Zentrale \xC4\x8D"
                                     "esk\xC3\xA1");
        ASSERT_EQ(core.root()->children.size(), 1u);
        EXPECT_EQ(core.root()->children[0]->text, c.shown);
        ASSERT_NE(core.found(), nullptr) << c.sent;
        EXPECT_TRUE(core.Select(core.found()));
        EXPECT_EQ(core.IdPathResult(), "A/R.XML");
        // The id path keeps the server's bytes while the display path is built from the decoded
        // texts.
        EXPECT_EQ(core.DisplayPathResult(), c.shown + "/" + c.shown);
    }
}

// The room of a display path is counted in characters, as the server's single-byte text has them.
TEST(PickerPaths, ADisplayPathFitsByItsCharacters)
{
    // The root has no parent, so the item alone makes up the path.
    Node root;
    Node item;
    item.type = 'O';
    item.name = "R.XML";
    item.parent = &root;
    // Each character decodes to two bytes, so 259 characters fit room 260 although they take 518
    // bytes.
    item.text = ObjTreeCore::ServerText(std::string(259, '\xFC')); // 259 characters, 518 bytes
    EXPECT_EQ(ObjTreeCore::DisplayPath(&item).value().size(), 518u);
    // 260 characters reach the room, which must also hold the NUL, so the path is refused.
    item.text = ObjTreeCore::ServerText(std::string(260, '\xFC'));
    EXPECT_FALSE(ObjTreeCore::DisplayPath(&item).has_value());
}

TEST(PickerPaths, APathThatDoesNotFitIsNeverCut)
{
    Node root;
    Node* parent = &root;
    std::vector<std::unique_ptr<Node>> keep;
    // 20 levels of 12-character names: 20 * 13 - 1 = 259 characters.
    for (int i = 0; i < 20; ++i) {
        auto n = std::make_unique<Node>();
        n->type = i == 19 ? 'O' : 'C';
        n->name = std::string(12, char('a' + i));
        n->text = n->name;
        n->parent = parent;
        parent = n.get();
        keep.push_back(std::move(n));
    }
    // 20 names of 12 characters plus 19 slashes give 259, one less than kPathRoom.
    EXPECT_EQ(ObjTreeCore::IdPath(parent).value().size(), 259u);
    parent->name += "z"; // 260 characters no longer fit
    EXPECT_FALSE(ObjTreeCore::IdPath(parent).has_value());
    // Default options suffice because selecting an object sends no command.
    ObjTreeCore core(Options{});
    core.SetResults("old/ID.XML", "Old");
    // An object whose path does not fit returns false and leaves the seeded results as they were.
    EXPECT_FALSE(core.Select(parent)); // OK stays disabled
    EXPECT_EQ(core.IdPathResult(), "old/ID.XML");
    // The root alone gives an empty id path, not a missing one.
    EXPECT_EQ(ObjTreeCore::IdPath(&root).value(), "");
}

} // namespace
